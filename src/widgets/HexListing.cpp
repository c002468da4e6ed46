/*
 * Appends each byte's zero-padded, two-digit hex pair and a blank, then upper-cases it.
 */
#include "widgets/HexListing.h"

QString HexListing(const std::string& bytes) {
    QString listing;
    for (const char c : bytes) {
        listing += QString("%1 ").arg(static_cast<unsigned char>(c), 2, 16, QChar('0')).toUpper();
    }
    return listing;
}
