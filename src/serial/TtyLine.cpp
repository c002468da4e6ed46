/*
 * Converts TtyLine's fields to and from termios2 flag bits and applies them with the TCGETS2 and
 * TCSETS2 ioctls. Write reads the current termios2 first and changes only the bits it sets, so
 * other driver settings survive. TtySnapshot keeps a raw byte copy of the whole termios2, so its
 * header needs no kernel type.
 */
#include "serial/TtyLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace {

// Indexed by data bits minus 5.
constexpr tcflag_t kDataBits[] = {CS5, CS6, CS7, CS8};

struct StandardSpeed {
    uint32_t Rate;
    tcflag_t Constant;
};
// The rates the tty has a constant for. Other tools (stty, tcgetattr, and
// everything built on them) read only these from c_cflag; any other rate
// goes through BOTHER, which they show as an unknown speed.
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000}};

// The c_cflag speed bits for rate: its constant, or BOTHER.
tcflag_t SpeedBits(uint32_t rate) {
    for (const StandardSpeed& speed : kStandardSpeeds) {
        if (speed.Rate == rate) {
            return speed.Constant;
        }
    }
    return BOTHER;
}

}  // namespace

TtyLine::Flags TtyLine::Encode() const {
    Flags flags;
    // Out-of-range DataBits falls to index 3, CS8; Write refuses such values before ever encoding
    // them.
    flags.Control = kDataBits[DataBits >= 5 && DataBits <= 8 ? DataBits - 5 : 3];
    switch (LineParity) {
        case Parity::None:
            break;
        case Parity::Odd:
            flags.Control |= PARENB | PARODD;
            break;
        case Parity::Even:
            flags.Control |= PARENB;
            break;
        case Parity::Mark:
            // CMSPAR makes the parity bit fixed: with PARODD it is always 1 (mark), without it
            // always 0 (space).
            flags.Control |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            flags.Control |= PARENB | CMSPAR;
            break;
    }
    if (TwoStopBits) {
        flags.Control |= CSTOPB;
    }
    if (RtsCts) {
        flags.Control |= CRTSCTS;
    }
    if (XonXoffOut) {
        flags.Input |= IXON;
    }
    if (XonXoffIn) {
        flags.Input |= IXOFF;
    }
    return flags;
}

void TtyLine::Decode(const Flags& flags) {
    DataBits = 8;
    for (int bits = 5; bits <= 8; ++bits) {
        // Compared after masking with CSIZE, because CS5 is zero and would otherwise match any
        // flags.
        if ((flags.Control & CSIZE) == kDataBits[bits - 5]) {
            DataBits = static_cast<uint8_t>(bits);
        }
    }
    const bool odd = flags.Control & PARODD;
    if (!(flags.Control & PARENB)) {
        LineParity = Parity::None;
    } else if (flags.Control & CMSPAR) {
        // Mirrors Encode: CMSPAR selects mark or space, and PARODD then picks mark; e.g.
        // PARENB|CMSPAR|PARODD reads back as Mark.
        LineParity = odd ? Parity::Mark : Parity::Space;
    } else {
        LineParity = odd ? Parity::Odd : Parity::Even;
    }
    TwoStopBits = flags.Control & CSTOPB;
    RtsCts = flags.Control & CRTSCTS;
    XonXoffOut = flags.Input & IXON;
    XonXoffIn = flags.Input & IXOFF;
}

bool TtyLine::Read(int fd, TtyLine& line) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    // termios2 carries the numeric output rate, so rates set through BOTHER read back exactly.
    line.BaudRate = tio.c_ospeed;
    line.Decode({tio.c_cflag, tio.c_iflag});
    line.XonChar = tio.c_cc[VSTART];
    line.XoffChar = tio.c_cc[VSTOP];
    return true;
}

bool TtyLine::Write(int fd, const TtyLine& line) {
    // Checked here because Encode would silently turn out-of-range data bits into 8.
    if (line.DataBits < 5 || line.DataBits > 8) {
        return false;
    }
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    const Flags flags = line.Encode();
    // Clears input translation, parity marking and stripping, and the XON/XOFF bits, so that
    // flags.Input alone decides the software handshake.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                     IXANY | INPCK | IGNPAR);
    tio.c_iflag |= flags.Input;
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CBAUD is cleared so that only SpeedBits' constant or BOTHER ends up set.
    tio.c_cflag &= ~(CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // Input speed bits (CIBAUD) stay 0: input at the output speed.
    tio.c_cflag |= CREAD | CLOCAL | SpeedBits(line.BaudRate) | flags.Control;
    tio.c_ispeed = line.BaudRate;
    tio.c_ospeed = line.BaudRate;
    tio.c_cc[VSTART] = line.XonChar;
    tio.c_cc[VSTOP] = line.XoffChar;
    // A read returns as soon as one byte is available and waits with no timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

bool TtyLine::Flush(int fd, bool input, bool output) {
    if (!input && !output) {
        return true;
    }
    // Both flags clear both queues with one call.
    const int queue = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    return ioctl(fd, TCFLSH, queue) == 0;
}

// FSettings must hold a whole termios2 for the memcpy in Take and Restore.
static_assert(sizeof(termios2) <= std::tuple_size_v<std::array<unsigned char, 64>>);

bool TtySnapshot::Take(int fd) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    std::memcpy(FSettings.data(), &tio, sizeof tio);
    FTaken = true;
    return true;
}

bool TtySnapshot::Restore(int fd) const {
    if (!FTaken) {
        // Without a Take there is nothing to put back, so the call fails instead of writing zeroed
        // settings.
        errno = EINVAL;
        return false;
    }
    termios2 tio{};
    std::memcpy(&tio, FSettings.data(), sizeof tio);
    return ioctl(fd, TCSETS2, &tio) == 0;
}
