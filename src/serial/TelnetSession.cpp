/*
 * Receive is a byte-at-a-time state machine whose state (state_, verb_, sub_) persists between
 * calls, so a command split across reads resumes where it stopped. Option verbs go to Answer,
 * which updates the us_ and him_ agreement maps. Finished COM-PORT-OPTION subnegotiations go to
 * notices_. Opening should be sent first: the WantYes entries it records let Answer take the
 * server's DO or WILL as grants rather than as new requests. Send reads us_ to decide CR padding,
 * and ComPort builds subnegotiations on its own.
 */
#include "serial/TelnetSession.h"

#include <utility>

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPortOption = 44;

constexpr uint8_t kCr = 13;

// A COM-PORT-OPTION subnegotiation kept for its notice: the option, the
// command and one value byte. Longer ones are no notice.
constexpr size_t kSubKept = 3;

std::string Command(uint8_t verb, uint8_t option) {
    return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

TelnetSession::TelnetSession(bool comPortOption) : comPortOption_(comPortOption) {}

void TelnetSession::Ask(std::map<uint8_t, Agreement>& side, uint8_t option, uint8_t verb,
                        std::string& out) {
    // WantYes marks the request as ours, so the DO or WILL coming back counts as the grant and
    // gets no reply.
    side[option] = Agreement::WantYes;
    out += Command(verb, option);
}

std::string TelnetSession::Opening() {
    std::string out;
    Ask(us_, kBinary, kWill, out);
    Ask(him_, kBinary, kDo, out);
    Ask(us_, kSuppressGoAhead, kWill, out);
    Ask(him_, kSuppressGoAhead, kDo, out);
    if (comPortOption_) {
        Ask(us_, kComPortOption, kWill, out);
    }
    return out;
}

void TelnetSession::Answer(uint8_t verb, uint8_t option, std::string& replies) {
    // DO and DONT concern options we perform (us_), WILL and WONT those the server performs
    // (him_); the reply verbs flip the same way.
    const bool aboutUs = verb == kDo || verb == kDont;
    const bool enable = verb == kDo || verb == kWill;
    const bool acceptable = option == kBinary || option == kSuppressGoAhead ||
                            (aboutUs && comPortOption_ && option == kComPortOption);
    // operator[] creates an unseen option value-initialized, which is Agreement::No, so an option
    // never asked about starts off.
    Agreement& state = (aboutUs ? us_ : him_)[option];
    const uint8_t yes = aboutUs ? kWill : kDo;
    const uint8_t no = aboutUs ? kWont : kDont;
    if (enable) {
        // The server asks for something we never requested: WILL or DO only for BINARY,
        // SUPPRESS-GO-AHEAD or an offered COM-PORT-OPTION, else a refusal; exactly one reply
        // either way.
        if (state == Agreement::No) {
            if (acceptable) {
                state = Agreement::Yes;
                replies += Command(yes, option);
            } else {
                replies += Command(no, option);
            }
        } else {
            state = Agreement::Yes;  // our own request granted, or a repeat
        }
    } else {
        // Only turning off an option that was on earns a reply. A refusal of our own WantYes
        // request, or a repeated refusal, is silent, which is what stops loops; e.g. DONT
        // COM-PORT-OPTION after Opening moves WantYes to No with no reply, and ComPortAccepted
        // then gives false.
        if (state == Agreement::Yes) {
            replies += Command(no, option);
        }
        state = Agreement::No;
    }
}

void TelnetSession::Receive(const uint8_t* bytes, size_t count, std::string& data,
                            std::string& replies) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (state_) {
            case State::AfterCr:
                state_ = State::Data;
                if (byte == 0) {
                    break;  // the NUL that pads a bare CR
                }
                [[fallthrough]];
            case State::Data:
                if (byte == kIac) {
                    state_ = State::Iac;
                } else {
                    data += static_cast<char>(byte);
                    // NUL padding is expected only once the server has refused BINARY (No); while
                    // the answer is pending (WantYes), a CR passes like any byte.
                    if (byte == kCr && him_[kBinary] == Agreement::No) {
                        state_ = State::AfterCr;
                    }
                }
                break;
            case State::Iac:
                if (byte == kIac) {
                    data += static_cast<char>(kIac);
                    state_ = State::Data;
                } else if (byte >= kWill) {
                    verb_ = byte;
                    state_ = State::Verb;
                } else if (byte == kSb) {
                    sub_.clear();
                    state_ = State::Sub;
                } else {
                    state_ = State::Data;  // NOP, GA and the like: nothing to do
                }
                break;
            case State::Verb:
                // The option byte completes the three-byte negotiation command.
                Answer(verb_, byte, replies);
                state_ = State::Data;
                break;
            case State::Sub:
                if (byte == kIac) {
                    state_ = State::SubIac;
                } else {
                    KeepSub(byte);
                }
                break;
            case State::SubIac:
                // IAC SE ends the subnegotiation and IAC IAC is a literal 255; any other IAC
                // command inside one is skipped and collection goes on.
                if (byte == kSe) {
                    EndSub();
                    state_ = State::Data;
                } else {
                    if (byte == kIac) {
                        KeepSub(byte);  // a doubled IAC: one value byte
                    }
                    state_ = State::Sub;
                }
                break;
        }
    }
}

void TelnetSession::KeepSub(uint8_t byte) {
    // Keeps up to kSubKept + 1 bytes, so a size of 4 marks a longer subnegotiation that EndSub's
    // size test rejects. E.g. 44 106 16 becomes notice {106, 16}; 44 1 0 0 37 128 stops at four
    // bytes and is dropped.
    if (sub_.size() <= kSubKept) {
        sub_ += static_cast<char>(byte);  // one more than kept marks a longer one
    }
}

void TelnetSession::EndSub() {
    if (sub_.size() == kSubKept && static_cast<uint8_t>(sub_[0]) == kComPortOption) {
        notices_.push_back({static_cast<uint8_t>(sub_[1]), static_cast<uint8_t>(sub_[2])});
    }
}

std::vector<TelnetSession::Notice> TelnetSession::TakeNotices() {
    return std::exchange(notices_, {});
}

std::optional<bool> TelnetSession::ComPortAccepted() const {
    const auto found = us_.find(kComPortOption);
    // Absent or still WantYes means the server has given no answer to report.
    if (found == us_.end() || found->second == Agreement::WantYes) {
        return std::nullopt;
    }
    return found->second == Agreement::Yes;
}

void TelnetSession::Send(const uint8_t* bytes, size_t count, std::string& out) const {
    const auto binary = us_.find(kBinary);
    // CR is padded only after the server refused our BINARY (No); an absent entry or a pending
    // WantYes sends bytes raw.
    const bool padCr = binary != us_.end() && binary->second == Agreement::No;
    for (size_t i = 0; i < count; ++i) {
        out += static_cast<char>(bytes[i]);
        if (bytes[i] == kIac) {
            out += static_cast<char>(kIac);
        } else if (bytes[i] == kCr && padCr) {
            out += '\0';
        }
    }
}

std::string TelnetSession::ComPort(ComPortCommand command, const std::string& value) {
    std::string out{static_cast<char>(kIac), static_cast<char>(kSb),
                    static_cast<char>(kComPortOption), static_cast<char>(command)};
    for (const char c : value) {
        out += c;
        // A 255 in the value is doubled so the server does not read it as a command.
        if (static_cast<uint8_t>(c) == kIac) {
            out += c;
        }
    }
    out += static_cast<char>(kIac);
    out += static_cast<char>(kSe);
    return out;
}
