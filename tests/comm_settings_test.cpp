// TComm's settings, opening and closing, checked against the scripted device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "app/Comm.h"
#include "support/FakeCommApi.h"

namespace {

// The exact purge call string the fake records; OpenPort issues it after SetupComm, and ClosePort
// issues it after dropping DTR.
const std::string kPurgeAll = "PurgeComm(15)";

// Each test gets a fresh scripted device that records every call and every DCB it is given, shared
// with a TComm that has no owner.
class CommSettings : public ::testing::Test {
  protected:
    std::shared_ptr<FakeCommApi> device = std::make_shared<FakeCommApi>();
    // With a null owner the unique_ptr alone controls the component's lifetime, so resetting it
    // runs the destructor, as DestroyingAnOpenComponentClosesThePort relies on.
    std::unique_ptr<TComm> comm = std::make_unique<TComm>(nullptr, device);

    // Returns the DCB most recently passed to SetCommState. The expectation is non-fatal, so an
    // empty list yields a zeroed DCB instead of calling back() on an empty vector, and the
    // caller's field checks then fail one by one.
    DCB LastWritten() const {
        const std::vector<DCB> dcbs = device->WrittenDcbs();
        EXPECT_FALSE(dcbs.empty());
        return dcbs.empty() ? DCB{} : dcbs.back();
    }
};

TEST_F(CommSettings, NewComponentHasTheDefaultsAndNoDevice) {
    EXPECT_EQ(comm->Port(), 1);
    EXPECT_EQ(comm->BaudRate(), 9600u);
    EXPECT_EQ(comm->BaudRateUserDefined(), 9600u);
    EXPECT_EQ(comm->byteSize(), cbs8);
    EXPECT_EQ(comm->ParityBits(), cpbNone);
    EXPECT_EQ(comm->StopBits(), csb1);
    // The default handshake is RTS/CTS alone.
    EXPECT_EQ(comm->FlowControls(), TCommFlowControls().set(cfcRtsCts));
    EXPECT_EQ(comm->InQueueSize(), 4096);
    EXPECT_EQ(comm->OutQueueSize(), 4096);
    // Against InQueueSize 4096, this default gives XoffLim 4096 - 3072 = 1024 once the port opens.
    EXPECT_EQ(comm->ReceiveNotifySize(), 3072);
    EXPECT_EQ(comm->SendNotifySize(), 1024);
    EXPECT_TRUE(comm->EventMask().none());
    EXPECT_FALSE(comm->Connected());
    EXPECT_FALSE(comm->IsOpen());
    EXPECT_EQ(comm->Handle(), INVALID_HANDLE_VALUE);
    // The constructor makes no device call at all.
    EXPECT_TRUE(device->Calls().empty());
}

TEST_F(CommSettings, WritersOnAClosedPortTouchNoDeviceAndOpenPortAppliesThem) {
    comm->SetPort(7);
    comm->SetBaudRate(256000);
    comm->SetbyteSize(cbs7);
    comm->SetParityBits(cpbSpace);
    comm->SetStopBits(csb2);
    comm->SetFlowControls(TCommFlowControls().set(cfcXonXoff));
    comm->SetInQueueSize(2000);
    comm->SetOutQueueSize(3000);
    comm->SetReceiveNotifySize(9999);  // no range check while closed
    comm->SetSendNotifySize(100);
    comm->SetEventMask(TCommEventMask().set(evCts));
    EXPECT_TRUE(device->Calls().empty());
    EXPECT_EQ(comm->ReceiveNotifySize(), 9999);

    // The value is brought back in range before opening; with 9999 the derived limit 2000 - 9999
    // would be negative and OpenPort would raise ERangeError.
    comm->SetReceiveNotifySize(1500);
    comm->OpenPort();
    const DCB dcb = device->State();
    EXPECT_EQ(dcb.BaudRate, 256000u);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.Parity, SPACEPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_EQ(dcb.fOutX, 1u);
    // InQueueSize 2000 minus ReceiveNotifySize 1500.
    EXPECT_EQ(dcb.XoffLim, 500);
    // XonLim takes SendNotifySize unchanged.
    EXPECT_EQ(dcb.XonLim, 100);
    const std::vector<std::string> calls = device->CallsOnThisThread();
    // The indices follow the order pinned in OpenPortRunsItsStepsInOrder: two events, CreateFile,
    // SetCommMask, then SetupComm with the stored queue sizes.
    EXPECT_EQ(calls[2], "CreateFile(\\\\.\\COM7)");
    EXPECT_EQ(calls[4], "SetupComm(2000,3000)");
}

// CallsOnThisThread keeps only the test thread's calls, so the watcher's own WaitCommEvent calls
// cannot shift this sequence.
TEST_F(CommSettings, OpenPortRunsItsStepsInOrder) {
    comm->OpenPort();
    std::vector<std::string> expected = {
        "CreateEvent() -> 1",
        "CreateEvent() -> 2",
        "CreateFile(\\\\.\\COM1)",
        "SetCommMask(1)",
        "SetupComm(4096,4096)",
        kPurgeAll,
        "SetCommTimeouts(4294967295,0,1000,0,1000)",
        "GetCommState",
    };
    // BaudRate, byteSize, ParityBits, StopBits, FlowControls,
    // ReceiveNotifySize, SendNotifySize: each reads and writes the DCB.
    for (int writer = 0; writer < 7; ++writer) {
        expected.push_back("GetCommState");
        expected.push_back("SetCommState");
    }
    expected.push_back("SetCommMask(0)");  // the empty EventMask
    expected.push_back("GetCommState");
    // Value 1 is EV_RXCHAR, the mask the device is left with even though EventMask is empty; the
    // next test checks Mask for it.
    expected.push_back("SetCommMask(1)");  // the watcher starts
    // DTR is raised last, after the watcher is running.
    expected.push_back("EscapeCommFunction(SETDTR)");
    EXPECT_EQ(device->CallsOnThisThread(), expected);
    EXPECT_TRUE(comm->Connected());
    EXPECT_TRUE(comm->IsOpen());
    EXPECT_EQ(comm->Handle(), FakeCommApi::kDevice);
}

TEST_F(CommSettings, OpenPortWithTheDefaultsSetsTheDeviceUp) {
    comm->OpenPort();
    const DCB dcb = device->State();
    // Matches the size of the Win32 DCB structure, so OpenPort fills DCBlength in.
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    // XoffLim is 4096 - 3072 = 1024 from the default queue and notify sizes, and XonLim is
    // SendNotifySize 1024.
    EXPECT_EQ(dcb.XoffLim, 1024);
    EXPECT_EQ(dcb.XonLim, 1024);
    EXPECT_EQ(dcb.XonChar, 17);
    EXPECT_EQ(dcb.XoffChar, 19);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fParity, 1u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_HANDSHAKE);
    EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_ENABLE);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(device->Mask(), EV_RXCHAR);
    EXPECT_EQ(device->CallsOnThisThread().back(), "EscapeCommFunction(SETDTR)");
}

// Each row maps a set of flow controls to the five DCB handshake fields; a handshake that is not
// selected leaves its RTS or DTR line enabled rather than disabled.
TEST_F(CommSettings, FlowControlTable) {
    struct Case {
        TCommFlowControls set;
        DWORD ctsFlow, rtsControl, dsrFlow, dtrControl, xonXoff;
    };
    // Builds a bitset from the listed members; an empty list gives an empty set.
    const auto setOf = [](std::initializer_list<TCommFlowControl> members) {
        TCommFlowControls set;
        for (TCommFlowControl member : members) {
            set.set(member);
        }
        return set;
    };
    const Case cases[] = {
        {setOf({}), 0, RTS_CONTROL_ENABLE, 0, DTR_CONTROL_ENABLE, 0},
        {setOf({cfcRtsCts}), 1, RTS_CONTROL_HANDSHAKE, 0, DTR_CONTROL_ENABLE, 0},
        {setOf({cfcDtrDsr}), 0, RTS_CONTROL_ENABLE, 1, DTR_CONTROL_HANDSHAKE, 0},
        {setOf({cfcXonXoff}), 0, RTS_CONTROL_ENABLE, 0, DTR_CONTROL_ENABLE, 1},
        {setOf({cfcDtrDsr, cfcXonXoff}), 0, RTS_CONTROL_ENABLE, 1, DTR_CONTROL_HANDSHAKE, 1},
        {setOf({cfcDtrDsr, cfcRtsCts, cfcXonXoff}), 1, RTS_CONTROL_HANDSHAKE, 1,
         DTR_CONTROL_HANDSHAKE, 1},
    };
    // The device reports flags the writer must clear, and reserved bits and
    // fields it must leave alone.
    DCB reported{};
    reported.fDsrSensitivity = 1;
    reported.fTXContinueOnXoff = 1;
    reported.fErrorChar = 1;
    reported.fNull = 1;
    reported.fAbortOnError = 1;
    // 0x1ABCD does not fit the 15 bits of flags before it, so it shows whether all 17 reserved
    // bits survive the writer.
    reported.fDummy2 = 0x1ABCD;
    reported.ErrorChar = '?';
    reported.EvtChar = 7;
    // The port is opened with no handshake set.
    comm->SetFlowControls(TCommFlowControls());
    comm->OpenPort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.to_string());
        DCB before = reported;
        // OpenPort never set this baud rate, so finding 4800 in the written DCB proves the writer
        // read the device state fresh instead of writing a cached copy.
        before.BaudRate = 4800;
        device->SetState(before);
        comm->SetFlowControls(c.set);
        const DCB dcb = LastWritten();
        EXPECT_EQ(dcb.fBinary, 1u);
        EXPECT_EQ(dcb.fParity, 1u);
        EXPECT_EQ(dcb.fOutxCtsFlow, c.ctsFlow);
        EXPECT_EQ(dcb.fRtsControl, c.rtsControl);
        EXPECT_EQ(dcb.fOutxDsrFlow, c.dsrFlow);
        EXPECT_EQ(dcb.fDtrControl, c.dtrControl);
        EXPECT_EQ(dcb.fOutX, c.xonXoff);
        // Both XON/XOFF directions follow the single cfcXonXoff member.
        EXPECT_EQ(dcb.fInX, c.xonXoff);
        EXPECT_EQ(dcb.fDsrSensitivity, 0u);
        EXPECT_EQ(dcb.fTXContinueOnXoff, 0u);
        EXPECT_EQ(dcb.fErrorChar, 0u);
        EXPECT_EQ(dcb.fNull, 0u);
        EXPECT_EQ(dcb.fAbortOnError, 0u);
        // The reported DCB had zero here, so the writer sets both characters itself.
        EXPECT_EQ(dcb.XonChar, 17);
        EXPECT_EQ(dcb.XoffChar, 19);
        EXPECT_EQ(dcb.fDummy2, 0x1ABCDu);
        EXPECT_EQ(dcb.ErrorChar, '?');
        EXPECT_EQ(dcb.EvtChar, 7);
        EXPECT_EQ(dcb.BaudRate, 4800u);
    }
}

// Each line writer on an open port reads the DCB fresh, changes its own field
// and writes it back.
TEST_F(CommSettings, LineWritersChangeOnlyTheirField) {
    comm->OpenPort();
    // Zero-initialised, so every field the writers should not touch starts at a known value.
    DCB base{};
    base.BaudRate = 1200;
    base.ByteSize = 8;
    base.Parity = NOPARITY;
    base.StopBits = ONESTOPBIT;
    // The two limits are distinct and nonzero, so a writer that rewrote the other limit, or both,
    // is caught.
    base.XonLim = 11;
    base.XoffLim = 22;
    struct Case {
        const char* name;
        std::function<void()> write;
        std::function<void(DCB&)> expect;
    };
    // The notify rows rely on the default InQueueSize 4096: XoffLim = 4096 - 4096 = 0 and 4096 -
    // (-61439) = 65535, the two ends of the allowed range; SendNotifySize 65535 reaches XonLim as
    // is.
    const Case cases[] = {
        {"cbs4", [&] { comm->SetbyteSize(cbs4); }, [](DCB& d) { d.ByteSize = 4; }},
        {"cbs5", [&] { comm->SetbyteSize(cbs5); }, [](DCB& d) { d.ByteSize = 5; }},
        {"cbs7", [&] { comm->SetbyteSize(cbs7); }, [](DCB& d) { d.ByteSize = 7; }},
        {"cpbOdd", [&] { comm->SetParityBits(cpbOdd); }, [](DCB& d) { d.Parity = ODDPARITY; }},
        {"cpbMark", [&] { comm->SetParityBits(cpbMark); }, [](DCB& d) { d.Parity = MARKPARITY; }},
        {"cpbSpace", [&] { comm->SetParityBits(cpbSpace); },
         [](DCB& d) { d.Parity = SPACEPARITY; }},
        {"csb15", [&] { comm->SetStopBits(csb15); }, [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
        {"csb2", [&] { comm->SetStopBits(csb2); }, [](DCB& d) { d.StopBits = TWOSTOPBITS; }},
        {"ReceiveNotifySize 4096", [&] { comm->SetReceiveNotifySize(4096); },
         [](DCB& d) { d.XoffLim = 0; }},
        {"ReceiveNotifySize -61439", [&] { comm->SetReceiveNotifySize(-61439); },
         [](DCB& d) { d.XoffLim = 65535; }},
        {"SendNotifySize 65535", [&] { comm->SetSendNotifySize(65535); },
         [](DCB& d) { d.XonLim = 65535; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device is reset to the base DCB before each case, so the changes of earlier rows do
        // not accumulate.
        device->SetState(base);
        const size_t callsBefore = device->CallsOnThisThread().size();
        c.write();
        DCB expected = base;
        c.expect(expected);
        const DCB written = device->State();
        // Comparing the whole structure catches any field besides the expected one that the writer
        // changed.
        EXPECT_EQ(std::memcmp(&expected, &written, sizeof(DCB)), 0);
        const std::vector<std::string> calls = device->CallsOnThisThread();
        // Exactly one read and one write per setter, with nothing in between.
        EXPECT_EQ(std::vector<std::string>(calls.begin() + callsBefore, calls.end()),
                  (std::vector<std::string>{"GetCommState", "SetCommState"}));
    }
}

// A notify size whose limit does not fit 0..65535 is stored, then raises a
// range error before the device is written.
TEST_F(CommSettings, NotifySizesOutOfRangeLeaveTheDeviceUnchanged) {
    struct Case {
        const char* name;
        std::function<void()> write;
        std::function<int32_t()> stored;
        int32_t value;
    };
    // The limits are 4096 - 5000 = -904, below 0, and 4096 - (-61440) = 65536, above 65535;
    // SendNotifySize maps straight to XonLim, so -1 and 65536 sit just outside its range.
    const Case cases[] = {
        {"ReceiveNotifySize above InQueueSize", [&] { comm->SetReceiveNotifySize(5000); },
         [&] { return comm->ReceiveNotifySize(); }, 5000},
        {"ReceiveNotifySize too small", [&] { comm->SetReceiveNotifySize(-61440); },
         [&] { return comm->ReceiveNotifySize(); }, -61440},
        {"SendNotifySize negative", [&] { comm->SetSendNotifySize(-1); },
         [&] { return comm->SendNotifySize(); }, -1},
        {"SendNotifySize above 65535", [&] { comm->SetSendNotifySize(65536); },
         [&] { return comm->SendNotifySize(); }, 65536},
    };
    comm->OpenPort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t dcbsBefore = device->WrittenDcbs().size();
        const DCB before = device->State();
        EXPECT_THROW(c.write(), ERangeError);
        // The property keeps the rejected value even though the device is left alone.
        EXPECT_EQ(c.stored(), c.value);
        // No SetCommState was issued for the rejected value.
        EXPECT_EQ(device->WrittenDcbs().size(), dcbsBefore);
        EXPECT_EQ(device->State().XoffLim, before.XoffLim);
        EXPECT_EQ(device->State().XonLim, before.XonLim);
    }
}

TEST_F(CommSettings, EventMaskOnAnOpenPortReplacesTheDeviceMask) {
    comm->OpenPort();
    comm->SetEventMask(TCommEventMask().set(evCts).set(evRingte));
    // 0x2000 is the bit evRingte maps to; together with EV_CTS (8) it makes 0x2008, the decimal
    // 8200 the fake records.
    EXPECT_EQ(device->Mask(), EV_CTS | 0x2000u);
    EXPECT_EQ(device->CallsOnThisThread().back(), "SetCommMask(8200)");
}

TEST_F(CommSettings, SecondOpenPortChangesNothing) {
    comm->OpenPort();
    // Waiting for the watcher's first wait makes WaitsStarted stable before it is compared.
    ASSERT_TRUE(device->AwaitWaiting());
    const size_t callsBefore = device->CallsOnThisThread().size();
    comm->OpenPort();
    EXPECT_EQ(device->CallsOnThisThread().size(), callsBefore);
    // Still one wait, so no second watcher was started.
    EXPECT_EQ(device->WaitsStarted(), 1);
}

TEST_F(CommSettings, MissingDeviceRaisesOpenErrorAndReleasesTheEvents) {
    // Makes the scripted CreateFile fail.
    device->SetOpenFails(true);
    try {
        comm->OpenPort();
        FAIL() << "OpenPort succeeded";
    } catch (const ECommOpenError& error) {
        EXPECT_EQ(error.Message(), "Open ErrorCode = -1");
        // The raw code 0xFFFFFFFF appears in the message as the signed 32-bit number -1.
        EXPECT_EQ(error.ErrorCode, 0xFFFFFFFFu);
    }
    EXPECT_FALSE(comm->Connected());
    EXPECT_FALSE(comm->IsOpen());
    EXPECT_TRUE(device->OpenEvents().empty());
    EXPECT_EQ(device->CallsOnThisThread(),
              (std::vector<std::string>{"CreateEvent() -> 1", "CreateEvent() -> 2",
                                        "CreateFile(\\\\.\\COM1)", "CloseHandle(event 1)",
                                        "CloseHandle(event 2)"}));
    EXPECT_EQ(device->WaitsStarted(), 0);

    // The failure leaves no state behind, so a retry on the same component succeeds.
    device->SetOpenFails(false);
    comm->OpenPort();
    EXPECT_TRUE(comm->Connected());
}

// A range error inside OpenPort leaves the device open without a watcher;
// ClosePort releases it.
TEST_F(CommSettings, RangeErrorDuringOpenPortLeavesItOpeningUntilClosePort) {
    // 5000 exceeds InQueueSize 4096, making XoffLim 4096 - 5000 = -904, so the ReceiveNotifySize
    // writer inside OpenPort throws after CreateFile has succeeded.
    comm->SetReceiveNotifySize(5000);
    EXPECT_THROW(comm->OpenPort(), ERangeError);
    EXPECT_TRUE(comm->IsOpen());
    // IsOpen reports the open handle, while Connected stays false because OpenPort never finished.
    EXPECT_FALSE(comm->Connected());
    EXPECT_EQ(device->WaitsStarted(), 0);
    comm->ClosePort();
    EXPECT_FALSE(comm->IsOpen());
    EXPECT_TRUE(device->OpenEvents().empty());
    EXPECT_EQ(device->CallsOnThisThread().back(), "CloseHandle(event 2)");
}

TEST_F(CommSettings, ClosePortStopsTheWatcherThenDropsDtrPurgesAndCloses) {
    comm->OpenPort();
    ASSERT_TRUE(device->AwaitWaiting());
    const size_t callsBefore = device->CallsOnThisThread().size();
    comm->ClosePort();
    const std::vector<std::string> calls = device->CallsOnThisThread();
    // The watcher is stopped through SetCommMask(0) before DTR is dropped; the device handle is
    // closed before the events.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + callsBefore, calls.end()),
              (std::vector<std::string>{"SetCommMask(0)", "EscapeCommFunction(CLRDTR)", kPurgeAll,
                                        "CloseHandle(device)", "CloseHandle(event 1)",
                                        "CloseHandle(event 2)"}));
    EXPECT_FALSE(comm->Connected());
    EXPECT_FALSE(comm->IsOpen());
    EXPECT_EQ(comm->Handle(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(device->WaitInProgress());
    // The watcher's last wait ended before the handle was closed.
    const std::vector<std::string> all = device->Calls();
    const auto lastWait = std::find(all.rbegin(), all.rend(), "WaitCommEvent");
    const auto close = std::find(all.rbegin(), all.rend(), "CloseHandle(device)");
    // Distances are counted from the end, so the larger one belongs to the earlier call: the last
    // WaitCommEvent precedes CloseHandle(device).
    EXPECT_GT(lastWait - all.rbegin(), close - all.rbegin());

    comm->ClosePort();
    // ClosePort on an already closed port adds no calls.
    EXPECT_EQ(device->CallsOnThisThread().size(), calls.size());
}

TEST_F(CommSettings, DestroyingAnOpenComponentClosesThePort) {
    comm->OpenPort();
    // The destructor alone has to close the port and stop the watcher.
    comm.reset();
    EXPECT_EQ(device->CallsOnThisThread().back(), "CloseHandle(event 2)");
    EXPECT_TRUE(device->OpenEvents().empty());
    EXPECT_FALSE(device->WaitInProgress());
}

TEST_F(CommSettings, OwnerDestroysTheComponent) {
    auto owner = std::make_unique<QObject>();
    // The test never deletes this component; resetting the owner has to destroy it, which closes
    // the port as in the previous test.
    auto* owned = new TComm(owner.get(), device);
    owned->OpenPort();
    owner.reset();
    EXPECT_TRUE(device->OpenEvents().empty());
    // Calls() covers every thread, so the event close is the very last device call.
    EXPECT_EQ(device->Calls().back(), "CloseHandle(event 2)");
}

TEST_F(CommSettings, ApplyBaudRateOnAClosedPortZeroesTheProperty) {
    try {
        comm->ApplyBaudRate(19200);
        FAIL() << "no error";
    } catch (const ECommError& error) {
        EXPECT_EQ(error.Message(), "Set BaundRate Error");
    }
    // A failed apply leaves 0 in BaudRate, neither the old 9600 nor the requested 19200.
    EXPECT_EQ(comm->BaudRate(), 0u);
    // A closed port is rejected before any device call.
    EXPECT_TRUE(device->Calls().empty());
}

TEST(CommErrors, MessagesShowTheCodeAsASignedNumber) {
    EXPECT_EQ(ECommOpenError(0xFFFFFFFF).Message(), "Open ErrorCode = -1");
    EXPECT_EQ(ECommReadWriteError(8).Message(), "I/O ErrorCode = 8");
    // 0x80000000 read as an int32 is -2147483648.
    EXPECT_EQ(ECommReadWriteError(0x80000000).Message(), "I/O ErrorCode = -2147483648");
    // ErrorCode keeps the raw unsigned value; only the message is signed.
    EXPECT_EQ(ECommReadWriteError(8).ErrorCode, 8u);
}

}  // namespace
