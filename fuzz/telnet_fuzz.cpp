// Feeds what a Telnet/RFC 2217 server (or anything listening at the address
// typed) could send to a TelnetSession, cut into reads at points the input
// chooses, and checks it against a plain reference reading of the whole
// stream at once:
//
//   - the data is exactly the server's data bytes, once each and in order:
//     everything outside commands and subnegotiations, IAC IAC as one 0xFF,
//     the NUL after a CR dropped while the server does not send BINARY; and
//     each byte comes out of the read that completes it, none held back;
//   - the replies are exactly what RFC 1143 owes, read by read. That bounds
//     them: each is one 3-byte command answering one negotiation command
//     completed in the same read (only its last byte need be in it), so a
//     read of n bytes owes at most n + 2 bytes (what the network port lets
//     one read add on top of its output limit) and the session never more
//     than the server sent; subnegotiations and data are never answered, and
//     an option already agreed is never answered again, so no exchange loops;
//   - whether the server took the COM-PORT-OPTION is the last DO or DONT it
//     sent for it;
//   - no state loses a later IAC: after the input, whatever it left open is
//     ended the way the protocol ends it, then IAC IAC, IAC WILL ECHO and a
//     byte must come out as 0xFF, a refusal (IAC DONT ECHO) and that byte.
//
// Input: byte 0 chooses the session (bit 0 set: without the COM-PORT-OPTION;
// bit 1 set: Opening not called, so nothing was asked); byte 1 % 8 + 1 is the
// number of read sizes that follow, used in turn (0 makes an empty read); the
// rest is what the server sent.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "serial/TelnetSession.h"

namespace {

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, NOP = 241,
                  SE = 240;
constexpr uint8_t BINARY = 0, ECHO = 1, SGA = 3, COM_PORT = 44;
constexpr uint8_t CR = 13;

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "telnet_fuzz: %s\n", what);
    abort();
}

void Check(bool condition, const char* what) {
    if (!condition) {
        Fail(what);
    }
}

// What the reference expects, each piece with the stream offset of the byte
// that completes it.
struct Expected {
    std::vector<std::pair<size_t, char>> Data;
    std::vector<std::pair<size_t, std::string>> Replies;
    std::optional<bool> ComPortAccepted;
    // What the stream's end leaves open.
    enum class Open { Nothing, Iac, Verb, Sub, SubIac } Left = Open::Nothing;
};

// One side of RFC 1143's option agreement, as its tables say for a side that
// only ever asks to enable: NO, WANTYES, YES.
struct Options {
    enum class Q { No, WantYes, Yes };
    std::array<Q, 256> State{};
    std::array<bool, 256> Agreeable{};
};

class Reference {
  public:
    Reference(bool comPortOption, bool opening) : comPortOption_(comPortOption) {
        ours_.Agreeable[BINARY] = ours_.Agreeable[SGA] = true;
        his_.Agreeable[BINARY] = his_.Agreeable[SGA] = true;
        ours_.Agreeable[COM_PORT] = comPortOption;
        if (opening) {
            ours_.State[BINARY] = ours_.State[SGA] = Options::Q::WantYes;
            his_.State[BINARY] = his_.State[SGA] = Options::Q::WantYes;
            if (comPortOption) {
                ours_.State[COM_PORT] = Options::Q::WantYes;
            }
        }
    }

    Expected Read(const std::string& stream) {
        Expected out;
        const size_t n = stream.size();
        auto at = [&](size_t i) { return static_cast<uint8_t>(stream[i]); };
        size_t i = 0;
        while (i < n) {
            if (at(i) != IAC) {
                out.Data.emplace_back(i, stream[i]);
                // A server without BINARY pads a bare CR with a NUL.
                const bool padded = his_.State[BINARY] == Options::Q::No;
                i += at(i) == CR && padded && i + 1 < n && at(i + 1) == 0 ? 2 : 1;
                continue;
            }
            if (i + 1 == n) {
                out.Left = Expected::Open::Iac;
                break;
            }
            const uint8_t command = at(i + 1);
            if (command == IAC) {
                out.Data.emplace_back(i + 1, static_cast<char>(IAC));
                i += 2;
            } else if (command >= WILL) {
                if (i + 2 == n) {
                    out.Left = Expected::Open::Verb;
                    break;
                }
                const std::string reply = Negotiate(command, at(i + 2), out);
                if (!reply.empty()) {
                    out.Replies.emplace_back(i + 2, reply);
                }
                i += 3;
            } else if (command == SB) {
                // Up to IAC SE; inside, IAC and the byte after it go together.
                size_t k = i + 2;
                while (k < n && !(at(k) == IAC && k + 1 < n && at(k + 1) == SE)) {
                    k += at(k) == IAC ? 2 : 1;
                }
                if (k >= n) {
                    // Past the end: the last byte is an IAC waiting for its pair.
                    out.Left = k > n ? Expected::Open::SubIac : Expected::Open::Sub;
                    break;
                }
                i = k + 2;
            } else {
                i += 2;  // NOP, GA, DM and the like carry nothing
            }
        }
        return out;
    }

  private:
    // RFC 1143: an offer or request to enable is agreed to or refused once
    // while the option is off, and needs no answer when it was asked for or
    // is on; turning off an option that is on is acknowledged once.
    std::string Negotiate(uint8_t verb, uint8_t option, Expected& out) {
        const bool aboutUs = verb == DO || verb == DONT;
        const bool enable = verb == DO || verb == WILL;
        Options& side = aboutUs ? ours_ : his_;
        Options::Q& q = side.State[option];
        const uint8_t yes = aboutUs ? WILL : DO;
        const uint8_t no = aboutUs ? WONT : DONT;
        uint8_t reply = 0;
        if (enable) {
            if (q == Options::Q::No) {
                reply = side.Agreeable[option] ? yes : no;
            }
            if (q != Options::Q::No || side.Agreeable[option]) {
                q = Options::Q::Yes;
            }
        } else {
            if (q == Options::Q::Yes) {
                reply = no;
            }
            q = Options::Q::No;
        }
        if (aboutUs && option == COM_PORT) {
            out.ComPortAccepted = comPortOption_ && enable;
        }
        if (reply == 0) {
            return {};
        }
        return {static_cast<char>(IAC), static_cast<char>(reply), static_cast<char>(option)};
    }

    bool comPortOption_;
    Options ours_;
    Options his_;
};

// The bytes that end what the stream left open, so the next byte is read as
// data or a new command again.
std::string Closing(Expected::Open open) {
    switch (open) {
        case Expected::Open::Iac:
            return {static_cast<char>(NOP)};
        case Expected::Open::Verb:
            return {static_cast<char>(ECHO)};
        case Expected::Open::Sub:
            return {static_cast<char>(IAC), static_cast<char>(SE)};
        case Expected::Open::SubIac:
            return {static_cast<char>(SE)};
        case Expected::Open::Nothing:
            break;
    }
    return {};
}

struct Read {
    size_t Begin, End;
    std::string Data, Replies;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) {
        return 0;
    }
    const bool comPortOption = (input[0] & 1) == 0;
    const bool opening = (input[0] & 2) == 0;
    const size_t sizeCount = std::min<size_t>(input[1] % 8 + 1, size - 2);
    const uint8_t* sizes = input + 2;
    const size_t start = 2 + sizeCount;
    std::string stream(reinterpret_cast<const char*>(input) + start, size - start);

    // Where the input ends, the probe: end whatever is open, then an escaped
    // 0xFF, an offer every session refuses, and a plain byte.
    const Expected::Open left = Reference(comPortOption, opening).Read(stream).Left;
    const size_t probeBegin = stream.size();
    const std::string probe =
        Closing(left) + std::string{static_cast<char>(IAC),  static_cast<char>(IAC),
                                    static_cast<char>(IAC),  static_cast<char>(WILL),
                                    static_cast<char>(ECHO), 'z'};
    stream += probe;

    TelnetSession session(comPortOption);
    if (opening) {
        session.Opening();
    }
    std::vector<Read> reads;
    size_t next = 0;
    bool lastEmpty = false;
    for (size_t k = 0; next < probeBegin; ++k) {
        size_t length = sizeCount == 0 ? probeBegin : sizes[k % sizeCount];
        if (length == 0 && lastEmpty) {
            length = 1;  // an empty read now and then, but always progress
        }
        length = std::min(length, probeBegin - next);
        lastEmpty = length == 0;
        reads.push_back({next, next + length, {}, {}});
        session.Receive(reinterpret_cast<const uint8_t*>(stream.data()) + next, length,
                        reads.back().Data, reads.back().Replies);
        next += length;
    }
    reads.push_back({probeBegin, stream.size(), {}, {}});
    session.Receive(reinterpret_cast<const uint8_t*>(probe.data()), probe.size(), reads.back().Data,
                    reads.back().Replies);

    const Expected expected = Reference(comPortOption, opening).Read(stream);
    Check(expected.Left == Expected::Open::Nothing, "the probe left something open");
    size_t dataAt = 0;
    size_t replyAt = 0;
    size_t repliesTotal = 0;
    for (const Read& read : reads) {
        std::string data;
        for (; dataAt < expected.Data.size() && expected.Data[dataAt].first < read.End; ++dataAt) {
            data += expected.Data[dataAt].second;
        }
        Check(read.Data == data, "a read's data is not the server's data bytes");
        std::string replies;
        for (; replyAt < expected.Replies.size() && expected.Replies[replyAt].first < read.End;
             ++replyAt) {
            replies += expected.Replies[replyAt].second;
        }
        Check(read.Replies == replies, "a read's replies are not what RFC 1143 owes");
        Check(read.Replies.size() <= read.End - read.Begin + 2, "a read owes more than it read");
        repliesTotal += read.Replies.size();
    }
    Check(repliesTotal <= stream.size(), "the replies outgrow what the server sent");
    Check(session.ComPortAccepted() == expected.ComPortAccepted,
          "the COM-PORT-OPTION's answer is not the server's last word on it");

    // Stated on its own, not only through the reference: the probe reads back.
    const Read& last = reads.back();
    const std::string tail{static_cast<char>(IAC), 'z'};
    Check(last.Data.ends_with(tail), "a later IAC IAC was lost");
    const std::string refusal{static_cast<char>(IAC), static_cast<char>(DONT),
                              static_cast<char>(ECHO)};
    Check(last.Replies.ends_with(refusal), "a later IAC WILL went unanswered");
    return 0;
}
