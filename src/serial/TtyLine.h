#pragma once

#include <array>
#include <cstdint>

// The line settings of a tty, read and written through termios2. A rate with
// a standard constant (9600, 115200 ...) is set with that constant, so other
// tools read it back; any other rate (14400, 56000, 128000, 256000) through
// BOTHER, which termios2 takes for any number. Kept apart from the
// rest of the device code because the kernel's termios2 header and the C
// library's <termios.h> cannot be included in one file.
struct TtyLine {
    enum class Parity : uint8_t { None, Odd, Even, Mark, Space };

    uint32_t BaudRate = 0;
    uint8_t DataBits = 8;  // 5..8
    Parity LineParity = Parity::None;
    bool TwoStopBits = false;
    bool RtsCts = false;      // hardware handshake both ways
    bool XonXoffOut = false;  // our output obeys XON/XOFF from the device
    bool XonXoffIn = false;   // we send XON/XOFF when our input fills
    uint8_t XonChar = 17;
    uint8_t XoffChar = 19;

    // The termios2 flag bits that carry the data bits, parity, stop bits and
    // handshakes: Control for c_cflag, Input for c_iflag. (Data bits outside
    // 5..8 encode as 8; Write refuses them.)
    struct Flags {
        uint32_t Control = 0;
        uint32_t Input = 0;
    };
    Flags Encode() const;
    // Sets those settings from flag bits; BaudRate and the characters stay.
    void Decode(const Flags& flags);

    // false (errno set) when fd is no tty.
    static bool Read(int fd, TtyLine& line);
    // Raw mode (no echo, no line editing, no character translation, receiver
    // on, modem lines ignored for opening) with these settings. false when the
    // driver refuses them; what it accepted partially is its own choice.
    static bool Write(int fd, const TtyLine& line);
    // Empties the input queue, the output queue, or both.
    static bool Flush(int fd, bool input, bool output);
};

// Every setting of a tty (flags, control characters, speeds), taken when the
// program starts using the device and put back when it lets go, so the device
// is left as it was found.
class TtySnapshot {
  public:
    // false (errno set) when fd is no tty.
    bool Take(int fd);
    // Puts the taken settings back; false (errno set) when the driver refuses
    // them or nothing was taken.
    bool Restore(int fd) const;

  private:
    std::array<unsigned char, 64> FSettings{};  // a termios2, which fits
    bool FTaken = false;
};
