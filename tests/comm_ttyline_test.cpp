// The termios2 flag bits behind each line setting. The kernel header is used
// for the expected values; it cannot share a file with <termios.h>.

#include <asm/termbits.h>
#include <gtest/gtest.h>

#include "serial/TtyLine.h"

namespace {

using Parity = TtyLine::Parity;

// Each row encodes a TtyLine to termios2 c_cflag and c_iflag bits and decodes them back, so Encode
// and Decode must be exact inverses over these six combinations.
TEST(TtyLineFlags, DataBitsParityStopBitsAndHandshakes) {
    struct Case {
        uint8_t dataBits;
        Parity parity;
        bool twoStop, rtsCts, xonOut, xonIn;
        uint32_t control, input;
    };
    // Mark parity is PARENB|CMSPAR|PARODD and Space is PARENB|CMSPAR; the last row shows that the
    // two XON/XOFF directions map to IXON and IXOFF separately.
    const Case cases[] = {
        {8, Parity::None, false, false, false, false, CS8, 0},
        {7, Parity::Odd, false, false, false, false, CS7 | PARENB | PARODD, 0},
        {6, Parity::Even, true, false, false, false, CS6 | PARENB | CSTOPB, 0},
        {5, Parity::Mark, false, true, false, false, CS5 | PARENB | CMSPAR | PARODD | CRTSCTS, 0},
        {8, Parity::Space, false, false, true, true, CS8 | PARENB | CMSPAR, IXON | IXOFF},
        {8, Parity::None, false, false, false, true, CS8, IXOFF},
    };
    for (const Case& c : cases) {
        // The casts keep the uint8_t data bits and the parity enum printing as numbers in the
        // trace.
        SCOPED_TRACE(testing::Message() << int(c.dataBits) << " bits, parity " << int(c.parity));
        TtyLine line;
        line.DataBits = c.dataBits;
        line.LineParity = c.parity;
        line.TwoStopBits = c.twoStop;
        line.RtsCts = c.rtsCts;
        line.XonXoffOut = c.xonOut;
        line.XonXoffIn = c.xonIn;
        const TtyLine::Flags flags = line.Encode();
        EXPECT_EQ(flags.Control, c.control);
        EXPECT_EQ(flags.Input, c.input);

        // A fresh TtyLine, so nothing from the encoded one carries into the decoded values.
        TtyLine decoded;
        decoded.Decode(flags);
        EXPECT_EQ(decoded.DataBits, c.dataBits);
        EXPECT_EQ(decoded.LineParity, c.parity);
        EXPECT_EQ(decoded.TwoStopBits, c.twoStop);
        EXPECT_EQ(decoded.RtsCts, c.rtsCts);
        EXPECT_EQ(decoded.XonXoffOut, c.xonOut);
        EXPECT_EQ(decoded.XonXoffIn, c.xonIn);
    }
}

}  // namespace
