/*
 * Splits a scheme-prefixed address into its kind, host and port, and returns nullopt for any text
 * not exactly of that form.
 */
#include "serial/NetworkAddress.h"

#include <algorithm>
#include <cctype>

std::optional<NetworkAddress> NetworkAddress::Parse(const std::string& text) {
    struct Scheme {
        const char* prefix;
        Protocol kind;
    };
    static constexpr Scheme kSchemes[] = {{"rfc2217://", Protocol::Rfc2217},
                                          {"tcp://", Protocol::Tcp}};
    NetworkAddress address;
    std::string rest;
    // Text with neither prefix leaves rest empty, so the colon check below returns nullopt; the
    // size test also rejects a bare prefix with nothing after it.
    for (const Scheme& scheme : kSchemes) {
        const std::string prefix = scheme.prefix;
        if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0) {
            address.Kind = scheme.kind;
            rest = text.substr(prefix.size());
            break;
        }
    }
    // The last colon splits host from port, so "[::1]:4000" gives host "[::1]" and port "4000"; a
    // colon at position 0 means an empty host.
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    address.Host = rest.substr(0, colon);
    address.Port = rest.substr(colon + 1);
    if (address.Host.front() == '[') {
        if (address.Host.size() < 3 || address.Host.back() != ']') {
            return std::nullopt;
        }
        address.Host = address.Host.substr(1, address.Host.size() - 2);
    } else if (address.Host.find(':') != std::string::npos) {
        return std::nullopt;  // an IPv6 address needs its brackets
    }
    // Allowing at most five digits keeps stoi within range before the 1..65535 test; "0" and
    // "70000" both fail that test.
    const bool digits = !address.Port.empty() && address.Port.size() <= 5 &&
                        std::all_of(address.Port.begin(), address.Port.end(), [](char c) {
                            return std::isdigit(static_cast<unsigned char>(c));
                        });
    if (!digits || std::stoi(address.Port) < 1 || std::stoi(address.Port) > 65535 ||
        std::any_of(address.Host.begin(), address.Host.end(),
                    [](char c) { return std::isspace(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    return address;
}
