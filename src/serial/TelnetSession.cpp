#include "serial/TelnetSession.h"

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

std::string Command(uint8_t verb, uint8_t option) {
    return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

TelnetSession::TelnetSession(bool comPortOption) : FComPortOption(comPortOption) {}

void TelnetSession::Ask(std::map<uint8_t, Agreement>& side, uint8_t option, uint8_t verb,
                        std::string& out) {
    side[option] = Agreement::WantYes;
    out += Command(verb, option);
}

std::string TelnetSession::Opening() {
    std::string out;
    Ask(FUs, kBinary, kWill, out);
    Ask(FHim, kBinary, kDo, out);
    Ask(FUs, kSuppressGoAhead, kWill, out);
    Ask(FHim, kSuppressGoAhead, kDo, out);
    if (FComPortOption) {
        Ask(FUs, kComPortOption, kWill, out);
    }
    return out;
}

void TelnetSession::Answer(uint8_t verb, uint8_t option, std::string& replies) {
    const bool aboutUs = verb == kDo || verb == kDont;
    const bool enable = verb == kDo || verb == kWill;
    const bool acceptable = option == kBinary || option == kSuppressGoAhead ||
                            (aboutUs && FComPortOption && option == kComPortOption);
    Agreement& state = (aboutUs ? FUs : FHim)[option];
    const uint8_t yes = aboutUs ? kWill : kDo;
    const uint8_t no = aboutUs ? kWont : kDont;
    if (enable) {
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
        switch (FState) {
            case State::AfterCr:
                FState = State::Data;
                if (byte == 0) {
                    break;  // the NUL that pads a bare CR
                }
                [[fallthrough]];
            case State::Data:
                if (byte == kIac) {
                    FState = State::Iac;
                } else {
                    data += static_cast<char>(byte);
                    if (byte == kCr && FHim[kBinary] == Agreement::No) {
                        FState = State::AfterCr;
                    }
                }
                break;
            case State::Iac:
                if (byte == kIac) {
                    data += static_cast<char>(kIac);
                    FState = State::Data;
                } else if (byte >= kWill) {
                    FVerb = byte;
                    FState = State::Verb;
                } else if (byte == kSb) {
                    FState = State::Sub;
                } else {
                    FState = State::Data;  // NOP, GA and the like: nothing to do
                }
                break;
            case State::Verb:
                Answer(FVerb, byte, replies);
                FState = State::Data;
                break;
            case State::Sub:
                if (byte == kIac) {
                    FState = State::SubIac;
                }
                break;
            case State::SubIac:
                FState = byte == kSe ? State::Data : State::Sub;
                break;
        }
    }
}

std::optional<bool> TelnetSession::ComPortAccepted() const {
    const auto found = FUs.find(kComPortOption);
    if (found == FUs.end() || found->second == Agreement::WantYes) {
        return std::nullopt;
    }
    return found->second == Agreement::Yes;
}

void TelnetSession::Send(const uint8_t* bytes, size_t count, std::string& out) const {
    const auto binary = FUs.find(kBinary);
    const bool padCr = binary != FUs.end() && binary->second == Agreement::No;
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
        if (static_cast<uint8_t>(c) == kIac) {
            out += c;
        }
    }
    out += static_cast<char>(kIac);
    out += static_cast<char>(kSe);
    return out;
}
