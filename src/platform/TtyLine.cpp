#include "platform/TtyLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

constexpr tcflag_t kDataBits[] = {CS5, CS6, CS7, CS8};

}  // namespace

bool TtyLine::Read(int fd, TtyLine& line) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    line.BaudRate = tio.c_ospeed;
    line.DataBits = 8;
    for (int bits = 5; bits <= 8; ++bits) {
        if ((tio.c_cflag & CSIZE) == kDataBits[bits - 5]) {
            line.DataBits = static_cast<uint8_t>(bits);
        }
    }
    if (!(tio.c_cflag & PARENB)) {
        line.LineParity = Parity::None;
    } else if (tio.c_cflag & CMSPAR) {
        line.LineParity = (tio.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
    } else {
        line.LineParity = (tio.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    }
    line.TwoStopBits = tio.c_cflag & CSTOPB;
    line.RtsCts = tio.c_cflag & CRTSCTS;
    line.XonXoffOut = tio.c_iflag & IXON;
    line.XonXoffIn = tio.c_iflag & IXOFF;
    line.XonChar = tio.c_cc[VSTART];
    line.XoffChar = tio.c_cc[VSTOP];
    return true;
}

bool TtyLine::Write(int fd, const TtyLine& line) {
    if (line.DataBits < 5 || line.DataBits > 8) {
        return false;
    }
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                     IXANY | INPCK | IGNPAR);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL | BOTHER | kDataBits[line.DataBits - 5];
    tio.c_ispeed = line.BaudRate;
    tio.c_ospeed = line.BaudRate;
    switch (line.LineParity) {
        case Parity::None:
            break;
        case Parity::Odd:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Even:
            tio.c_cflag |= PARENB;
            break;
        case Parity::Mark:
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (line.TwoStopBits) {
        tio.c_cflag |= CSTOPB;
    }
    if (line.RtsCts) {
        tio.c_cflag |= CRTSCTS;
    }
    if (line.XonXoffOut) {
        tio.c_iflag |= IXON;
    }
    if (line.XonXoffIn) {
        tio.c_iflag |= IXOFF;
    }
    tio.c_cc[VSTART] = line.XonChar;
    tio.c_cc[VSTOP] = line.XoffChar;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

bool TtyLine::Flush(int fd, bool input, bool output) {
    if (!input && !output) {
        return true;
    }
    const int queue = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    return ioctl(fd, TCFLSH, queue) == 0;
}
