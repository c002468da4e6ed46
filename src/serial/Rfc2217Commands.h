#pragma once

#include <optional>
#include <string>

#include "serial/CommApi.h"

// What the comm interface's calls become on an RFC 2217 connection: the
// COM-PORT-OPTION subnegotiations, ready for the wire (values escaped).
class Rfc2217Commands {
  public:
    // SET-BAUDRATE, SET-DATASIZE, SET-PARITY (none, odd, even, mark, space),
    // SET-STOPSIZE (1, 1.5, 2), then SET-CONTROL for outbound and inbound
    // flow control, DTR and (unless RTS is the handshake) RTS. The DCB must
    // hold a line a serial port can have (data size 5..8, known parity and
    // stop bits).
    static std::string Line(const DCB& dcb);
    // SET-CONTROL for SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK;
    // nullopt for any other.
    static std::optional<std::string> Escape(DWORD function);
    // PURGE-DATA for the server's receive buffer, transmit buffer or both;
    // empty when neither.
    static std::string Purge(bool receive, bool transmit);
    // SET-MODEMSTATE-MASK and SET-LINESTATE-MASK asking the server to tell
    // every modem-line change and every break, framing, parity and overrun
    // error.
    static std::string Notifications();
    // A NOTIFY-MODEMSTATE value as GetCommModemStatus bits.
    static DWORD ModemStatus(uint8_t modemState);
    // Adds what a NOTIFY-LINESTATE value reports to counts.
    static void Count(uint8_t lineState, LineCounts& counts);
};
