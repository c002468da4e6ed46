/*
 * Converts a TtyLine's framing and flow-control fields to and from the c_cflag and c_iflag bits of
 * a Linux termios2. It reads and applies them on a descriptor with the TCGETS2 and TCSETS2 ioctls,
 * which also carry a numeric baud rate.
 */
#include "platform/TtyLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

constexpr tcflag_t kDataBits[] = {CS5, CS6, CS7, CS8};

}  // namespace

TtyLine::Flags TtyLine::Encode() const {
    Flags flags;
    // Data bits outside 5 to 8 encode as CS8.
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
            // CMSPAR fixes the parity bit: with PARODD it is mark, and without PARODD it is space.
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
        if ((flags.Control & CSIZE) == kDataBits[bits - 5]) {
            DataBits = static_cast<uint8_t>(bits);
        }
    }
    const bool odd = flags.Control & PARODD;
    if (!(flags.Control & PARENB)) {
        LineParity = Parity::None;
    } else if (flags.Control & CMSPAR) {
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
    // Only the output speed is read back as the baud rate.
    line.BaudRate = tio.c_ospeed;
    line.Decode({tio.c_cflag, tio.c_iflag});
    line.XonChar = tio.c_cc[VSTART];
    line.XoffChar = tio.c_cc[VSTOP];
    return true;
}

bool TtyLine::Write(int fd, const TtyLine& line) {
    // Write refuses such values, whereas Encode would fall back to 8.
    if (line.DataBits < 5 || line.DataBits > 8) {
        return false;
    }
    termios2 tio{};
    // Starting from the current settings keeps every field not set below.
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    const Flags flags = line.Encode();
    // Clears break handling, parity checks, stripping and CR/LF translation so received bytes pass
    // unchanged. Then only the chosen XON/XOFF bits are set.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                     IXANY | INPCK | IGNPAR);
    tio.c_iflag |= flags.Input;
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // BOTHER makes the kernel take c_ispeed and c_ospeed as the numeric rate. CLOCAL ignores modem
    // status lines, and CREAD enables the receiver.
    tio.c_cflag |= CREAD | CLOCAL | BOTHER | flags.Control;
    tio.c_ispeed = line.BaudRate;
    tio.c_ospeed = line.BaudRate;
    tio.c_cc[VSTART] = line.XonChar;
    tio.c_cc[VSTOP] = line.XoffChar;
    // A read returns as soon as one byte arrives, with no inter-byte timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

bool TtyLine::Flush(int fd, bool input, bool output) {
    // Nothing to flush counts as success, and no ioctl is made.
    if (!input && !output) {
        return true;
    }
    const int queue = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    return ioctl(fd, TCFLSH, queue) == 0;
}
