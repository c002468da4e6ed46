#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The Telnet side of a network serial port (RFC 854, 855, 856, 858, 2217),
// without any I/O: it turns the bytes received into the port's data bytes
// plus the replies owed to the server, and the port's data into what goes on
// the wire. It asks for BINARY both ways and SUPPRESS-GO-AHEAD, and with the
// COM-PORT-OPTION offers that too; any other option is refused. Options are
// agreed as RFC 1143 says, so neither side can start a negotiation loop.
//
// Every byte value passes: IAC (0xFF) is doubled going out and undoubled
// coming in. Only a server that refuses BINARY gets the network virtual
// terminal's CR NUL (a NUL added after CR going out, dropped coming in);
// until it answers, bytes pass as binary, as a serial line needs. Of the
// subnegotiations from the server, the COM-PORT-OPTION's commands with a
// one-byte value (confirmations, NOTIFY-LINESTATE, NOTIFY-MODEMSTATE) are
// kept for TakeNotices; the rest are read and dropped.
class TelnetSession {
  public:
    // RFC 2217 command numbers, client to server.
    enum ComPortCommand : uint8_t {
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        SetLinestateMask = 10,
        SetModemstateMask = 11,
        PurgeData = 12,
    };
    // Server to client: the client's command number plus 100.
    enum ComPortNotice : uint8_t {
        ControlSet = 105,
        NotifyLinestate = 106,
        NotifyModemstate = 107,
    };
    // A COM-PORT-OPTION command from the server with its first value byte.
    struct Notice {
        uint8_t Command;
        uint8_t Value;
    };

    explicit TelnetSession(bool comPortOption);

    // What to send right after connecting: the options asked for.
    std::string Opening();
    // Takes bytes as they came from the server; appends the data bytes to
    // data and the protocol's replies to replies. A command split between two
    // calls is carried over.
    void Receive(const uint8_t* bytes, size_t count, std::string& data, std::string& replies);
    // Whether the server has answered the COM-PORT-OPTION offer of Opening:
    // nullopt while it has not, else whether it took it.
    std::optional<bool> ComPortAccepted() const;
    // The server's COM-PORT-OPTION commands received since the last call, in
    // order.
    std::vector<Notice> TakeNotices();
    // Appends the data bytes to out as they go on the wire.
    void Send(const uint8_t* bytes, size_t count, std::string& out) const;
    // IAC SB COM-PORT-OPTION command value IAC SE, value escaped.
    static std::string ComPort(ComPortCommand command, const std::string& value);

  private:
    enum class Agreement : uint8_t { No, WantYes, Yes };
    enum class State : uint8_t { Data, Iac, Verb, Sub, SubIac, AfterCr };

    void Ask(std::map<uint8_t, Agreement>& side, uint8_t option, uint8_t verb, std::string& out);
    void Answer(uint8_t verb, uint8_t option, std::string& replies);
    void KeepSub(uint8_t byte);
    void EndSub();

    bool comPortOption_;
    std::map<uint8_t, Agreement> us_;   // options we perform
    std::map<uint8_t, Agreement> him_;  // options the server performs
    State state_ = State::Data;
    uint8_t verb_ = 0;
    std::string sub_;  // the subnegotiation so far, its first bytes only
    std::vector<Notice> notices_;
};
