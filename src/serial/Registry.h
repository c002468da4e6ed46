#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Exception.h"

// A read-only view of a Windows-style registry: keys named by a root and a path
// of names separated by backslashes (compared without regard to case), each
// holding named values. This machine has no registry; the installed
// RegistryHive decides what it holds. The default one serves exactly one key,
// HKEY_LOCAL_MACHINE "HARDWARE\DEVICEMAP\SERIALCOMM", from PortNames: one value
// per serial port, named by its device path, whose string data is its "COMn"
// name. Tests install a hive with fixed contents.

using HKEY = uintptr_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

// One value of a key. Data is empty (nullopt) for a value that cannot be read
// as a string.
struct RegistryValue {
    std::string Name;
    std::optional<std::string> Data;
};

// The contents of one key as read at one moment. InfoReadable is false for a
// key that opens but whose information cannot be read.
struct RegistryKey {
    bool InfoReadable = true;
    std::vector<RegistryValue> Values;  // in enumeration order
};

class RegistryHive {
  public:
    virtual ~RegistryHive() = default;
    // The key at path below root as it is now; nullopt when it does not exist
    // or cannot be opened for reading. path has no leading backslash.
    virtual std::optional<RegistryKey> ReadKey(HKEY root, const std::string& path) const = 0;

    static const RegistryHive& Current();
    // Replaces the hive; returns the previous one so a test can put it back.
    static std::unique_ptr<RegistryHive> Install(std::unique_ptr<RegistryHive> hive);
};

// The registry's failure to read a value.
class ERegistryException : public Exception {
  public:
    using Exception::Exception;
};

struct TRegKeyInfo {
    int32_t NumValues = 0;
    int32_t MaxValueLen = 0;
    int32_t MaxDataLen = 0;
};

// The registry object: opens one key at a time, read-only, below RootKey.
// Opening takes the key's contents as they are at that moment.
class TRegistry {
  public:
    HKEY RootKey = HKEY_CURRENT_USER;

    // True when the key exists and could be opened; a leading backslash is
    // allowed. Opening closes the key opened before.
    bool OpenKeyReadOnly(const std::string& path);
    // False when no key is open or its information cannot be read.
    bool GetKeyInfo(TRegKeyInfo& info) const;
    // The open key's value names in enumeration order; none without an open key.
    void GetValueNames(std::vector<std::string>& names) const;
    // The value's string data, empty for an empty value. Throws
    // ERegistryException when no key is open, the value does not exist or it
    // is not a string.
    std::string ReadString(const std::string& name) const;
    void CloseKey();

  private:
    std::optional<RegistryKey> FKey;
};
