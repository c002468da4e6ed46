/*
 * Installs a private Hive as the current RegistryHive and keeps the one Install returns for
 * reinstalling on destruction. Keys are stored under their root and a case-folded path, so SetKey
 * and ReadKey agree regardless of case.
 */
#include "support/FixedRegistry.h"

#include <QString>

class ScopedFixedRegistry::Hive : public RegistryHive {
  public:
    std::optional<RegistryKey> ReadKey(HKEY root, const std::string& path) const override {
        const auto found = keys.find({root, Folded(path)});
        if (found == keys.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    // Case folding makes "Software\\Foo" and "SOFTWARE\\foo" the same key.
    static std::string Folded(const std::string& path) {
        return QString::fromStdString(path).toCaseFolded().toStdString();
    }

    std::map<std::pair<HKEY, std::string>, RegistryKey> keys;
};

ScopedFixedRegistry::ScopedFixedRegistry() {
    auto hive = std::make_unique<Hive>();
    // Ownership moves into Install; FHive is the pointer SetKey writes through.
    FHive = hive.get();
    FPrevious = RegistryHive::Install(std::move(hive));
}

ScopedFixedRegistry::~ScopedFixedRegistry() {
    RegistryHive::Install(std::move(FPrevious));
}

void ScopedFixedRegistry::SetKey(HKEY root, const std::string& path, RegistryKey key) {
    FHive->keys[{root, Hive::Folded(path)}] = std::move(key);
}
