// The Telnet and RFC 2217 side of network serial ports, byte by byte, and
// the addresses that name such ports.

#include <gtest/gtest.h>

#include <vector>

#include "serial/NetworkAddress.h"
#include "serial/Rfc2217Commands.h"
#include "serial/TelnetSession.h"

namespace {

// Each int becomes one byte, so 255 (IAC) gives 0xFF; the values used here stay within 0 to 255.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) {
        out += static_cast<char>(value);
    }
    return out;
}

// These are the Telnet command bytes that the expected wire strings are built from.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

struct Received {
    std::string data;
    std::string replies;
};

// Collects the session's decoded data and its replies for the peer separately, so a test can check
// either one alone.
Received Feed(TelnetSession& session, const std::string& bytes) {
    Received out;
    session.Receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data,
                    out.replies);
    return out;
}

TEST(TelnetSession, OpeningAsksForBinarySuppressGoAheadAndTheComPortOption) {
    TelnetSession session(true);
    // With true, options 0 and 3 are offered and requested both ways, while option 44 is only
    // offered: WILL without DO.
    EXPECT_EQ(session.Opening(),
              Bytes({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 44}));
}

TEST(TelnetSession, TheServersAnswerToTheComPortOption) {
    // Each answer gets a fresh session. ComPortAccepted stays unset until the WILL 44 from Opening
    // is answered, and a reply about option 3 does not settle it.
    for (const auto& [answer, accepted] : {std::pair{DO, true}, std::pair{DONT, false}}) {
        TelnetSession session(true);
        session.Opening();
        EXPECT_EQ(session.ComPortAccepted(), std::nullopt);
        Feed(session, Bytes({IAC, WILL, 3}));
        EXPECT_EQ(session.ComPortAccepted(), std::nullopt);
        Feed(session, Bytes({IAC, answer, 44}));
        EXPECT_EQ(session.ComPortAccepted(), accepted);
    }
}

TEST(TelnetSession, DataEscapingBothWays) {
    TelnetSession session(true);
    session.Opening();
    std::string all;
    for (int value = 0; value < 256; ++value) {
        all += static_cast<char>(value);
    }
    std::string wire;
    session.Send(reinterpret_cast<const uint8_t*>(all.data()), all.size(), wire);
    // All 256 values give a 257-byte wire, because 0xFF comes out as IAC IAC.
    EXPECT_EQ(wire, all + Bytes({IAC}));  // only 0xFF doubled; it is the last value
    // Back in, split at every point: a command cut between two reads carries over.
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        // Cuts run from 0 to 257, empty halves included. Cut 256 falls between the two 0xFF bytes,
        // so the first read ends on a lone IAC.
        TelnetSession receiver(true);
        receiver.Opening();
        Received first = Feed(receiver, wire.substr(0, cut));
        const Received second = Feed(receiver, wire.substr(cut));
        EXPECT_EQ(first.data + second.data, all) << cut;
    }
}

TEST(TelnetSession, AnswersOnceAndRefusesUnknownOptions) {
    TelnetSession session(true);
    session.Opening();
    // Grants of what was asked need no answer; a repeat neither.
    const Received grants =
        Feed(session,
             Bytes({IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44, IAC, DO, 44, IAC, WILL, 3, IAC, DO, 3}));
    EXPECT_EQ(grants.replies, "");
    // Echo and terminal type are refused; a server's own SGA offer is taken.
    TelnetSession fresh(false);
    // The false session ran no Opening. It refuses WILL 1 with DONT and DO 24 with WONT, accepts
    // WILL 3 with DO, refuses DO 44 with WONT, and sends nothing for DONT 1, an option it never
    // had on.
    const Received offers =
        Feed(fresh, Bytes({IAC, WILL, 1, IAC, DO, 24, IAC, WILL, 3, IAC, DO, 44, IAC, DONT, 1}));
    EXPECT_EQ(offers.replies, Bytes({IAC, DONT, 1, IAC, WONT, 24, IAC, DO, 3, IAC, WONT, 44}));
    // Turning off what was on is acknowledged once.
    const Received off = Feed(session, Bytes({IAC, DONT, 0, IAC, DONT, 0}));
    // The second DONT 0 finds option 0 already off and gets no reply.
    EXPECT_EQ(off.replies, Bytes({IAC, WONT, 0}));
}

TEST(TelnetSession, SubnegotiationsAndCommandsAreNotData) {
    TelnetSession session(true);
    session.Opening();
    // The option 44 subnegotiation, its doubled IAC included, is dropped, as are the two-byte
    // commands IAC 241 and IAC 249, leaving only the four letters between them.
    const Received got = Feed(session, Bytes({'a', IAC, SB, 44, 107, IAC, IAC, 0, IAC, SE, 'b', IAC,
                                              241, 'c', IAC, 249, 'd'}));
    EXPECT_EQ(got.data, "abcd");
    EXPECT_EQ(got.replies, "");
}

TEST(TelnetSession, ServerWithoutBinaryGetsCrNul) {
    TelnetSession session(false);
    session.Opening();
    // With option 0 refused both ways, CR carries NUL padding. Incoming CR NUL becomes CR while CR
    // LF stays as it is, and on the way out every CR is followed by NUL, even before an LF.
    Feed(session, Bytes({IAC, DONT, 0, IAC, WONT, 0}));
    const Received got = Feed(session, Bytes({'\r', 0, '\r', '\n', 'x'}));
    EXPECT_EQ(got.data, "\r\r\nx");
    const std::string out = "\r\n\r";
    std::string wire;
    session.Send(reinterpret_cast<const uint8_t*>(out.data()), out.size(), wire);
    EXPECT_EQ(wire, Bytes({'\r', 0, '\n', '\r', 0}));
}

// A line with DTR and RTS enabled and every other field zero; the flowDtrRts tail below expects
// this.
DCB Line(DWORD baud, BYTE size, BYTE parity, BYTE stop) {
    DCB dcb{};
    dcb.BaudRate = baud;
    dcb.ByteSize = size;
    dcb.Parity = parity;
    dcb.StopBits = stop;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    return dcb;
}

// Wraps a body in the subnegotiation frame IAC SB 44 ... IAC SE.
std::string Sub(std::initializer_list<int> body) {
    return Bytes({IAC, SB, 44}) + Bytes(body) + Bytes({IAC, SE});
}

TEST(Rfc2217Commands, LineSettings) {
    // These four subcommand-5 settings end every case here. Values 8 and 11 are the ones Escape
    // gives for SETDTR and SETRTS further down.
    const std::string flowDtrRts = Sub({5, 1}) + Sub({5, 14}) + Sub({5, 8}) + Sub({5, 11});
    // Each case gives the baud as four big-endian bytes, then data bits, parity and stop bits as
    // subcommands 2, 3 and 4. For example, 9600 is 0x00002580, 115200 is 0x0001C200, 300 is
    // 0x0000012C and 1500000 is 0x0016E360.
    const struct {
        DCB dcb;
        std::string wire;
    } cases[] = {
        {Line(9600, 8, NOPARITY, ONESTOPBIT),
         Sub({1, 0, 0, 0x25, 0x80}) + Sub({2, 8}) + Sub({3, 1}) + Sub({4, 1}) + flowDtrRts},
        {Line(115200, 7, MARKPARITY, ONE5STOPBITS),
         Sub({1, 0, 1, 0xC2, 0}) + Sub({2, 7}) + Sub({3, 4}) + Sub({4, 3}) + flowDtrRts},
        {Line(300, 5, SPACEPARITY, TWOSTOPBITS),
         Sub({1, 0, 0, 1, 0x2C}) + Sub({2, 5}) + Sub({3, 5}) + Sub({4, 2}) + flowDtrRts},
        {Line(1500000, 8, NOPARITY, ONESTOPBIT),
         Sub({1, 0, 0x16, 0xE3, 0x60}) + Sub({2, 8}) + Sub({3, 1}) + Sub({4, 1}) + flowDtrRts},
        // A 0xFF in a value is doubled.
        {Line(0xFF, 6, ODDPARITY, ONESTOPBIT),
         Sub({1, 0, 0, 0, IAC, IAC}) + Sub({2, 6}) + Sub({3, 2}) + Sub({4, 1}) + flowDtrRts},
    };
    for (const auto& c : cases) {
        // The baud is streamed into any failure message to tell the cases apart.
        EXPECT_EQ(Rfc2217Commands::Line(c.dcb), c.wire) << c.dcb.BaudRate;
    }
}

// The server's COM-PORT-OPTION notices are kept, whole and in order, however
// the bytes are split; other subnegotiations and data are not notices.
TEST(TelnetSession, TheServersNoticesAreKept) {
    using N = std::vector<std::pair<int, int>>;
    const std::pair<std::string, N> table[] = {
        {Bytes({IAC, SB, 44, 107, 0xB0, IAC, SE}), {{107, 0xB0}}},
        {Bytes({IAC, SB, 44, 107, IAC, IAC, IAC, SE}), {{107, 255}}},  // a doubled IAC value
        {Bytes({IAC, SB, 44, 106, 0x18, IAC, SE, 'x', IAC, SB, 44, 105, 5, IAC, SE}),
         {{106, 0x18}, {105, 5}}},
        {Bytes({IAC, SB, 24, 1, 2, IAC, SE}), {}},                   // not the COM-PORT-OPTION
        {Bytes({IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE}), {}},  // not a one-byte value
        {Bytes({IAC, SB, 44, 107, IAC, SE}), {}},                    // no value
    };
    for (const auto& [bytes, notices] : table) {
        // Every row is fed in two reads, split at every point from all bytes in the second read to
        // all in the first.
        for (size_t split = 0; split <= bytes.size(); ++split) {
            TelnetSession session(true);
            Feed(session, bytes.substr(0, split));
            Feed(session, bytes.substr(split));
            N taken;
            for (const TelnetSession::Notice& notice : session.TakeNotices()) {
                taken.push_back({notice.Command, notice.Value});
            }
            EXPECT_EQ(taken, notices) << "split at " << split;
            // Taking the notices empties them, so a second call returns none.
            EXPECT_TRUE(session.TakeNotices().empty());
        }
    }
}

TEST(Rfc2217Commands, NoticesAsLinesAndCounts) {
    EXPECT_EQ(Rfc2217Commands::ModemStatus(0x00), 0u);
    // 0x1F is 0x10 plus the low four bits, and of these only 0x10 maps to a line.
    EXPECT_EQ(Rfc2217Commands::ModemStatus(0x1F), MS_CTS_ON);  // the deltas are not lines
    EXPECT_EQ(Rfc2217Commands::ModemStatus(0xF0), MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
    // Count adds to the counts it is given, so the three calls accumulate into one LineCounts.
    LineCounts counts;
    Rfc2217Commands::Count(0x10, counts);  // break
    Rfc2217Commands::Count(0x0E, counts);  // framing, parity, overrun
    Rfc2217Commands::Count(0x61, counts);  // data ready, shift registers empty: no error
    LineCounts expected;
    expected.Break = 1;
    expected.Frame = 1;
    expected.Parity = 1;
    expected.Overrun = 1;
    EXPECT_EQ(counts, expected);
}

TEST(Rfc2217Commands, FlowControlDtrAndRts) {
    DCB hardware = Line(9600, 8, EVENPARITY, ONESTOPBIT);
    hardware.fOutxCtsFlow = 1;
    hardware.fRtsControl = RTS_CONTROL_HANDSHAKE;
    hardware.fDtrControl = DTR_CONTROL_DISABLE;
    // Hardware flow control with DTR disabled ends the line with 3, 16 and 9; 9 is also what
    // Escape(CLRDTR) gives.
    EXPECT_TRUE(
        Rfc2217Commands::Line(hardware).ends_with(Sub({5, 3}) + Sub({5, 16}) + Sub({5, 9})));
    DCB xonXoff = Line(9600, 8, EVENPARITY, ONESTOPBIT);
    xonXoff.fOutX = 1;
    xonXoff.fInX = 1;
    xonXoff.fRtsControl = RTS_CONTROL_DISABLE;
    // XON/XOFF gives 2 and 15, then DTR still on (8) and RTS off (12, as Escape(CLRRTS) gives).
    EXPECT_TRUE(Rfc2217Commands::Line(xonXoff).ends_with(Sub({5, 2}) + Sub({5, 15}) + Sub({5, 8}) +
                                                         Sub({5, 12})));
    EXPECT_EQ(Rfc2217Commands::Escape(SETDTR), Sub({5, 8}));
    EXPECT_EQ(Rfc2217Commands::Escape(CLRDTR), Sub({5, 9}));
    EXPECT_EQ(Rfc2217Commands::Escape(SETRTS), Sub({5, 11}));
    EXPECT_EQ(Rfc2217Commands::Escape(CLRRTS), Sub({5, 12}));
    EXPECT_EQ(Rfc2217Commands::Escape(SETBREAK), Sub({5, 5}));
    EXPECT_EQ(Rfc2217Commands::Escape(CLRBREAK), Sub({5, 6}));
    // A function code that Escape does not know gives no command.
    EXPECT_EQ(Rfc2217Commands::Escape(99), std::nullopt);
    EXPECT_EQ(Rfc2217Commands::Notifications(), Sub({11, 255, 255}) + Sub({10, 0x1E}));
    EXPECT_EQ(Rfc2217Commands::Purge(true, false), Sub({12, 1}));
    EXPECT_EQ(Rfc2217Commands::Purge(false, true), Sub({12, 2}));
    EXPECT_EQ(Rfc2217Commands::Purge(true, true), Sub({12, 3}));
    // Purge counts receive as 1 and transmit as 2, so both together give 3; with nothing to purge,
    // no subnegotiation is sent at all.
    EXPECT_EQ(Rfc2217Commands::Purge(false, false), "");
}

TEST(NetworkAddress, Parse) {
    using P = NetworkAddress::Protocol;
    const struct {
        std::string text;
        bool valid;
        P kind;
        std::string host;
        std::string port;
    } cases[] = {
        {"rfc2217://rack7:2001", true, P::Rfc2217, "rack7", "2001"},
        {"tcp://192.168.1.20:4000", true, P::Tcp, "192.168.1.20", "4000"},
        {"rfc2217://[::1]:65535", true, P::Rfc2217, "::1", "65535"},
        {"/dev/ttyUSB0", false, P::Tcp, "", ""},
        {"rfc2217://rack7", false, P::Tcp, "", ""},
        {"rfc2217://rack7:0", false, P::Tcp, "", ""},
        {"rfc2217://rack7:65536", false, P::Tcp, "", ""},
        {"rfc2217://rack7:20a1", false, P::Tcp, "", ""},
        {"tcp://:2001", false, P::Tcp, "", ""},
        {"tcp://::1:2001", false, P::Tcp, "", ""},
        {"tcp://[]:2001", false, P::Tcp, "", ""},
        {"tcp://rack 7:2001", false, P::Tcp, "", ""},
        {"udp://rack7:2001", false, P::Tcp, "", ""},
        {"RFC2217://rack7:2001", false, P::Tcp, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<NetworkAddress> address = NetworkAddress::Parse(c.text);
        // ASSERT stops at the first validity mismatch, so a missing address is never dereferenced;
        // for invalid rows the kind, host and port fields go unread.
        ASSERT_EQ(address.has_value(), c.valid);
        if (address) {
            EXPECT_EQ(address->Kind, c.kind);
            EXPECT_EQ(address->Host, c.host);
            EXPECT_EQ(address->Port, c.port);
        }
    }
}

}  // namespace
