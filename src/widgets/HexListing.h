#pragma once

#include <QString>
#include <string>

// Each byte as two upper-case hexadecimal digits and a blank ("0D 0A "): how
// the Character Edit Box and the macro editor show the bytes a line sends.
QString HexListing(const std::string& bytes);
