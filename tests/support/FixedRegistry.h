#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "serial/Registry.h"

// A registry with fixed keys, installed for the lifetime of the guard; the
// previous hive comes back afterwards. Paths are compared without regard to
// case, as the registry does.
class ScopedFixedRegistry {
  public:
    ScopedFixedRegistry();
    ~ScopedFixedRegistry();

    // Adds or replaces the key at path below root.
    void SetKey(HKEY root, const std::string& path, RegistryKey key);

  private:
    class Hive;
    Hive* FHive;
    std::unique_ptr<RegistryHive> FPrevious;
};
