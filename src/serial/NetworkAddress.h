#pragma once

#include <optional>
#include <string>

// A serial port on another machine, as a ports-folder entry names it:
// "rfc2217://HOST:PORT" (Telnet with the COM-PORT-OPTION, so the line
// settings travel too) or "tcp://HOST:PORT" (the bytes only). HOST is a name,
// an IPv4 address or a bracketed IPv6 address ("[::1]").
struct NetworkAddress {
    enum class Protocol { Tcp, Rfc2217 };

    Protocol Kind = Protocol::Tcp;
    std::string Host;  // without the brackets
    std::string Port;  // 1..65535, as digits

    // nullopt for text that is no such address (a device path, a typo).
    static std::optional<NetworkAddress> Parse(const std::string& text);
};
