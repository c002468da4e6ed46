// The baud rates of the port page and of its "Other:" box as other tools read
// them back: the plain termios API and stty, from the other side of a
// pseudo-terminal, and the rate the driver reports to the component.

#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "app/Comm.h"
#include "support/CommandOutput.h"
#include "support/PtyDevice.h"

namespace {

// What `stty -F device` says of the speed, e.g. "speed 9600 baud;".
std::string SttySpeed(const std::string& device) {
    const std::string output = CommandOutput("stty -F " + device + " 2>&1");
    const size_t end = output.find(';');
    return output.substr(0, end == std::string::npos ? output.size() : end + 1);
}

TEST(CommSpeed, StandardRatesUseTheirConstantsAndTheOthersTheArbitraryRate) {
    struct Case {
        uint32_t rate;
        speed_t constant;  // what tcgetattr gives; BOTHER for none
    };
    // BOTHER, the kernel's "rate given as a number" marker in c_cflag; the
    // termios header has no name for it.
    constexpr speed_t kOther = 0010000;
    const Case cases[] = {
        {110, B110},
        {300, B300},
        {600, B600},
        {1200, B1200},
        {2400, B2400},
        {4800, B4800},
        {9600, B9600},
        {14400, kOther},
        {19200, B19200},
        {38400, B38400},
        {56000, kOther},
        {57600, B57600},
        {115200, B115200},
        {128000, kOther},
        {256000, kOther},
        // Beyond the group: the "Other:" box's drop-down and rates typed there.
        {230400, B230400},
        {460800, B460800},
        {500000, B500000},
        {576000, B576000},
        {921600, B921600},
        {1000000, B1000000},
        {1500000, B1500000},
        {2000000, B2000000},
        {3000000, B3000000},
        {4000000, B4000000},
        {250000, kOther},
        {1843200, kOther},
        {12345678, kOther},
        {1, kOther},
    };
    PtyDevice device(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TComm comm;
        comm.SetPort(3);
        comm.SetBaudRate(c.rate);
        comm.OpenPort();

        termios seen{};
        ASSERT_EQ(tcgetattr(device.MasterFd(), &seen), 0);
        EXPECT_EQ(cfgetospeed(&seen), c.constant);
        EXPECT_EQ(cfgetispeed(&seen), c.constant);
        EXPECT_EQ(device.Line().BaudRate, c.rate);
        uint32_t reported = 0;
        EXPECT_TRUE(comm.ReadLineRate(reported));
        EXPECT_EQ(reported, c.rate);
        if (c.constant != kOther) {
            EXPECT_EQ(SttySpeed(device.SlavePath()), "speed " + std::to_string(c.rate) + " baud;");
        }
        comm.ClosePort();
    }
}

}  // namespace
