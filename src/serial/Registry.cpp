/*
 * Serves registry keys through one replaceable, process-wide hive. The default hive answers only
 * HKEY_LOCAL_MACHINE "HARDWARE\DEVICEMAP\SERIALCOMM", which it builds from the PortNames table.
 * TRegistry copies a key's contents when it is opened and answers every later query from that
 * copy. Key paths and value names are compared without regard to case.
 */
#include "serial/Registry.h"

#include <QString>
#include <algorithm>

#include "serial/PortNames.h"

namespace {

// The comparison goes through QString, so case folding is not limited to ASCII letters.
bool SameName(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The machine's registry: the serial ports PortNames knows, and nothing else.
class PortNamesHive : public RegistryHive {
  public:
    // The key is rebuilt from PortNames on every call, so each open sees the table as it is at
    // that moment. Any other root or path gives nullopt.
    std::optional<RegistryKey> ReadKey(HKEY root, const std::string& path) const override {
        if (root != HKEY_LOCAL_MACHINE || !SameName(path, "HARDWARE\\DEVICEMAP\\SERIALCOMM")) {
            return std::nullopt;
        }
        RegistryKey key;
        for (const PortNames::Entry& port : PortNames::Table()) {
            key.Values.push_back({port.Device, PortNames::ComName(port.Number)});
        }
        return key;
    }
};

// The hive is a function-local static, so it exists before its first use whatever the static
// initialization order. Install swaps into this same slot.
std::unique_ptr<RegistryHive>& Installed() {
    static std::unique_ptr<RegistryHive> installed = std::make_unique<PortNamesHive>();
    return installed;
}

}  // namespace

const RegistryHive& RegistryHive::Current() {
    return *Installed();
}

// After the swap, the parameter holds the previous hive, which is then returned to the caller.
std::unique_ptr<RegistryHive> RegistryHive::Install(std::unique_ptr<RegistryHive> hive) {
    std::swap(Installed(), hive);
    return hive;
}

bool TRegistry::OpenKeyReadOnly(const std::string& path) {
    CloseKey();
    // One leading backslash is stripped, so "\HARDWARE\..." and "HARDWARE\..." open the same key.
    const bool absolute = !path.empty() && path.front() == '\\';
    FKey = RegistryHive::Current().ReadKey(RootKey, absolute ? path.substr(1) : path);
    return FKey.has_value();
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& info) const {
    info = {};
    if (!FKey || !FKey->InfoReadable) {
        return false;
    }
    // Lengths count bytes. With values "a"="COM1" and "/dev/ttyS0"="COM10", this gives NumValues
    // 2, MaxValueLen 10 and MaxDataLen 5.
    info.NumValues = static_cast<int32_t>(FKey->Values.size());
    for (const RegistryValue& value : FKey->Values) {
        info.MaxValueLen = std::max(info.MaxValueLen, static_cast<int32_t>(value.Name.size()));
        if (value.Data) {
            info.MaxDataLen = std::max(info.MaxDataLen, static_cast<int32_t>(value.Data->size()));
        }
    }
    return true;
}

void TRegistry::GetValueNames(std::vector<std::string>& names) const {
    names.clear();
    if (!FKey) {
        return;
    }
    for (const RegistryValue& value : FKey->Values) {
        names.push_back(value.Name);
    }
}

// The first value whose name matches is used. If no key is open or no name matches, the loop falls
// through to the final throw.
std::string TRegistry::ReadString(const std::string& name) const {
    if (FKey) {
        for (const RegistryValue& value : FKey->Values) {
            if (!SameName(value.Name, name)) {
                continue;
            }
            if (!value.Data) {
                throw ERegistryException("Invalid data type for '" + name + "'");
            }
            return *value.Data;
        }
    }
    throw ERegistryException("Failed to get data for '" + name + "'");
}

void TRegistry::CloseKey() {
    FKey.reset();
}
