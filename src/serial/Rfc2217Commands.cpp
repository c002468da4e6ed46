/*
 * Builds the RFC 2217 COM-PORT-OPTION subnegotiations for a remote serial port, each one wrapped
 * by TelnetSession::ComPort. Line turns a DCB into a fixed sequence: baud rate, data size, parity,
 * stop size, then outbound flow, inbound flow, DTR and, unless RTS does the handshake, RTS. Escape
 * and Purge map single requests. Notifications asks the server which state reports to send.
 * ModemStatus and Count decode those reports into MS_* bits and running error counts.
 */
#include "serial/Rfc2217Commands.h"

#include "serial/TelnetSession.h"

namespace {

using T = TelnetSession;

std::string Byte(int value) {
    return std::string(1, static_cast<char>(value));
}

// Most significant byte first, the four-byte order RFC 2217 uses for the baud rate: 115200
// (0x0001C200) becomes 00 01 C2 00.
std::string BigEndian(DWORD value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// SET-CONTROL values.
constexpr int kNoFlowOut = 1;
constexpr int kXonXoffOut = 2;
constexpr int kHardwareOut = 3;
constexpr int kBreakOn = 5;
constexpr int kBreakOff = 6;
constexpr int kDtrOn = 8;
constexpr int kDtrOff = 9;
constexpr int kRtsOn = 11;
constexpr int kRtsOff = 12;
constexpr int kNoFlowIn = 14;
constexpr int kXonXoffIn = 15;
constexpr int kHardwareIn = 16;

}  // namespace

std::string Rfc2217Commands::Line(const DCB& dcb) {
    // Indexed by the DCB's StopBits: one, one and a half, two.
    static constexpr int kStopSize[] = {1, 3, 2};
    const bool rtsHandshake = dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    // Hardware flow wins over XON/XOFF. A DCB with both fOutxCtsFlow and fOutX set sends 3.
    const int outbound = dcb.fOutxCtsFlow || rtsHandshake ? kHardwareOut
                         : dcb.fOutX                      ? kXonXoffOut
                                                          : kNoFlowOut;
    const int inbound = rtsHandshake ? kHardwareIn : dcb.fInX ? kXonXoffIn : kNoFlowIn;
    std::string out =
        T::ComPort(T::SetBaudRate, BigEndian(dcb.BaudRate)) +
        T::ComPort(T::SetDataSize, Byte(dcb.ByteSize)) +
        // The DCB counts none, odd, even, mark, space from 0; RFC 2217 from 1.
        T::ComPort(T::SetParity, Byte(dcb.Parity + 1)) +
        T::ComPort(T::SetStopSize, Byte(kStopSize[dcb.StopBits])) +
        T::ComPort(T::SetControl, Byte(outbound)) + T::ComPort(T::SetControl, Byte(inbound)) +
        T::ComPort(T::SetControl, Byte(dcb.fDtrControl == DTR_CONTROL_DISABLE ? kDtrOff : kDtrOn));
    // Under RTS handshake the flow control drives RTS, so no RTS on or off is sent. Any other
    // setting except DISABLE sends RTS on, just as any DTR setting except DISABLE sends DTR on.
    if (!rtsHandshake) {
        out += T::ComPort(T::SetControl,
                          Byte(dcb.fRtsControl == RTS_CONTROL_DISABLE ? kRtsOff : kRtsOn));
    }
    return out;
}

// Only these six functions have a SET-CONTROL value. Any other code gives nullopt.
std::optional<std::string> Rfc2217Commands::Escape(DWORD function) {
    switch (function) {
        case SETDTR:
            return T::ComPort(T::SetControl, Byte(kDtrOn));
        case CLRDTR:
            return T::ComPort(T::SetControl, Byte(kDtrOff));
        case SETRTS:
            return T::ComPort(T::SetControl, Byte(kRtsOn));
        case CLRRTS:
            return T::ComPort(T::SetControl, Byte(kRtsOff));
        case SETBREAK:
            return T::ComPort(T::SetControl, Byte(kBreakOn));
        case CLRBREAK:
            return T::ComPort(T::SetControl, Byte(kBreakOff));
        default:
            return std::nullopt;
    }
}

std::string Rfc2217Commands::Purge(bool receive, bool transmit) {
    // With nothing to purge, no subnegotiation is built.
    if (!receive && !transmit) {
        return {};
    }
    // 1 the receive buffer, 2 the transmit buffer, 3 both.
    return T::ComPort(T::PurgeData, Byte((receive ? 1 : 0) | (transmit ? 2 : 0)));
}

std::string Rfc2217Commands::Notifications() {
    // Modem state: every line and every change. Line state: break, framing,
    // parity and overrun errors.
    return T::ComPort(T::SetModemstateMask, Byte(0xFF)) +
           T::ComPort(T::SetLinestateMask, Byte(0x1E));
}

// Only the upper four bits, the current line states, are read, and the change bits are ignored.
// For example, 0x30 gives MS_CTS_ON | MS_DSR_ON.
DWORD Rfc2217Commands::ModemStatus(uint8_t modemState) {
    return (modemState & 0x10 ? MS_CTS_ON : 0) | (modemState & 0x20 ? MS_DSR_ON : 0) |
           (modemState & 0x40 ? MS_RING_ON : 0) | (modemState & 0x80 ? MS_RLSD_ON : 0);
}

// Each report adds at most one to each counter. 0x0A adds one to Frame and one to Overrun. Bits
// outside the 0x1E mask requested by Notifications are not counted.
void Rfc2217Commands::Count(uint8_t lineState, LineCounts& counts) {
    counts.Break += (lineState & 0x10) != 0;
    counts.Frame += (lineState & 0x08) != 0;
    counts.Parity += (lineState & 0x04) != 0;
    counts.Overrun += (lineState & 0x02) != 0;
}
