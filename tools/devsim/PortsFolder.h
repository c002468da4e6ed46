#pragma once

#include <filesystem>

// The folder where Tarnvale looks for comN links: $TARNVALE_PORTS if set, else
// $XDG_CONFIG_HOME/tarnvale/ports, else ~/.config/tarnvale/ports. Empty
// variables count as unset. The folder may not exist yet.
std::filesystem::path PortsFolder();
