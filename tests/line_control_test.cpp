// Line control on the scripted device: the strip's indicators, toggles,
// timed commands and counts, driven by a table of line changes and answers;
// the timings are read from the device's recorded timeline.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/Comm.h"
#include "support/Await.h"
#include "support/FakeCommApi.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"
#include "widgets/ModemLinesStrip.h"

namespace {

using Names = std::vector<std::string>;
using std::chrono::milliseconds;

// Members are built in declaration order and destroyed in reverse, so the application exists
// before the strip, and the strip is bound to a TComm that uses the scripted device.
class LineControl : public ::testing::Test {
  protected:
    // The port is closed before any member is destroyed.
    ~LineControl() override { comm->ClosePort(); }

    // Opens the port and waits for the strip to show the first reading.
    void Open() {
        // The first wait lets either the device reach its modem wait or the strip already show
        // lines; the second waits for the strip's first reading.
        comm->OpenPort();
        ASSERT_TRUE(Await([this] { return device->ModemWaitInProgress() || LinesShown(); }));
        ASSERT_TRUE(Await([this] { return LinesShown(); }));
    }
    // Lines count as shown once the CTS label's name differs from "CTS: unavailable", or its
    // tooltip no longer says "not reported".
    bool LinesShown() const {
        return strip.Cts->accessibleName() != "CTS: unavailable" ||
               !strip.Cts->toolTip().contains("not reported");
    }
    // The escapes made since the port opened (the open's own first).
    Names Escapes() const { return device->EscapeNames(); }
    // Joins the four names in the order CTS, DSR, DCD, RI, for comparison with one string.
    QString States() const {
        QStringList states;
        for (QLabel* line : {strip.Cts, strip.Dsr, strip.Dcd, strip.Ri}) {
            states << line->accessibleName();
        }
        return states.join(", ");
    }
    // The time between the first escape named first and the next named second.
    static milliseconds Gap(const std::vector<FakeCommApi::Escape>& escapes, size_t from,
                            size_t to) {
        // at() throws on an index past the recorded escapes, so a shorter sequence fails the test
        // instead of reading past the end.
        return std::chrono::duration_cast<milliseconds>(escapes.at(to).At - escapes.at(from).At);
    }

    // The application comes before the strip.
    struct Application {
        // The constructor body runs TestApplication before any later member is built.
        Application() { TestApplication(); }
    } application;
    ScopedScriptedDialogs dialogs;
    std::shared_ptr<FakeCommApi> device = std::make_shared<FakeCommApi>();
    std::unique_ptr<TComm> comm = std::make_unique<TComm>(nullptr, device);
    ModemLinesStrip strip{comm.get()};
};

TEST_F(LineControl, TheIndicatorsFollowEachChangeOfTheLines) {
    comm->SetFlowControls({});
    Open();
    EXPECT_EQ(States(), "CTS: off, DSR: off, DCD: off, RI: off");
    const std::pair<DWORD, const char*> table[] = {
        {MS_CTS_ON, "CTS: on, DSR: off, DCD: off, RI: off"},
        {MS_CTS_ON | MS_RLSD_ON, "CTS: on, DSR: off, DCD: on, RI: off"},
        {MS_RING_ON, "CTS: off, DSR: off, DCD: off, RI: on"},
        {MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | MS_RING_ON, "CTS: on, DSR: on, DCD: on, RI: on"},
        {0, "CTS: off, DSR: off, DCD: off, RI: off"},
    };
    // Each status is set only once the device waits for a modem change, so each row arrives as its
    // own change; the indicator names must then match that row.
    for (const auto& [status, shown] : table) {
        ASSERT_TRUE(device->AwaitModemWaiting());
        device->SetModemStatus(status);
        EXPECT_TRUE(Await([&] { return States() == shown; })) << States().toStdString();
    }
    EXPECT_TRUE(strip.Cts->isEnabled());
    EXPECT_TRUE(strip.DtrButton->isEnabled());
    EXPECT_TRUE(strip.RtsButton->isEnabled());
}

// A pseudo-terminal or a raw TCP port has no lines; a server that has not
// told them yet still takes DTR and RTS. Never "off".
TEST_F(LineControl, LinesThatCannotBeReadAreGreyedWithTheReason) {
    struct Case {
        DWORD answer;
        const char* reason;
        bool outputs;
    };
    // With ERROR_NOT_READY, DTR and RTS stay usable; the other two answers disable them. Break
    // stays enabled, and counts are unavailable because the counts answer is ERROR_NOT_SUPPORTED.
    const Case table[] = {
        {ERROR_NOT_SUPPORTED, "no modem lines", false},
        {ERROR_NOT_READY, "not reported the modem lines yet", true},
        {ERROR_GEN_FAILURE, "could not report its lines (error 31)", false},
    };
    comm->SetFlowControls({});
    for (const Case& c : table) {
        device->SetModemAnswer(c.answer);
        device->SetCountsAnswer(ERROR_NOT_SUPPORTED);
        comm->OpenPort();
        EXPECT_TRUE(Await([&] { return strip.Cts->toolTip().contains(c.reason); }))
            << c.reason << ": " << strip.Cts->toolTip().toStdString();
        EXPECT_EQ(States(),
                  "CTS: unavailable, DSR: unavailable, DCD: unavailable, RI: unavailable");
        EXPECT_FALSE(strip.Ri->isEnabled());
        EXPECT_EQ(strip.DtrButton->isEnabled(), c.outputs) << c.reason;
        EXPECT_EQ(strip.PulseDtr1->isEnabled(), c.outputs) << c.reason;
        EXPECT_TRUE(strip.SendBreak1->isEnabled());
        EXPECT_FALSE(strip.Counts->isEnabled());
        EXPECT_EQ(strip.Counts->text(), "Line errors: unavailable");
        EXPECT_TRUE(strip.Counts->toolTip().contains("keeps no error counts"));
        comm->ClosePort();
    }
    // Once closed, the DTR toggle and the break are disabled.
    EXPECT_FALSE(strip.DtrButton->isEnabled());
    EXPECT_FALSE(strip.SendBreak1->isEnabled());
}

TEST_F(LineControl, TheTogglesSetDtrAndRtsAndShowWhatIsSet) {
    comm->SetFlowControls({});
    Open();
    // The open makes one escape, SETDTR, while both toggles show raised.
    EXPECT_EQ(Escapes(), Names{"SETDTR"});
    EXPECT_TRUE(strip.DtrButton->isChecked());
    EXPECT_TRUE(strip.RtsButton->isChecked());
    strip.DtrButton->click();
    strip.RtsButton->click();
    strip.DtrButton->click();
    // Each click sends one escape: DTR cleared, RTS cleared, then DTR set again.
    EXPECT_EQ(Escapes(), (Names{"SETDTR", "CLRDTR", "CLRRTS", "SETDTR"}));
    EXPECT_TRUE(strip.DtrButton->isChecked());
    EXPECT_FALSE(strip.RtsButton->isChecked());
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(LineControl, ARefusedToggleIsReportedAndTheButtonShowsTheLineAsItIs) {
    comm->SetFlowControls({});
    // The device refuses CLRDTR, so after the click DTR stays raised, the button stays checked,
    // and one error is reported.
    device->SetEscapeAnswer(CLRDTR, ERROR_INVALID_PARAMETER);
    Open();
    strip.DtrButton->click();
    EXPECT_TRUE(strip.DtrButton->isChecked());
    EXPECT_EQ(dialogs->Errors(), QStringList{"DTR cannot be set: the device has no modem lines"});
}

TEST_F(LineControl, WithHardwareFlowControlRtsIsTheDriversAndSaysSo) {
    // With RTS/CTS the RTS toggle, RTS pulse and reset are disabled, and SetLine(CLRRTS) throws
    // ECommError without sending an escape.
    comm->SetFlowControls(TCommFlowControls().set(cfcRtsCts));
    Open();
    EXPECT_TRUE(strip.DtrButton->isEnabled());
    EXPECT_FALSE(strip.RtsButton->isEnabled());
    EXPECT_TRUE(strip.RtsButton->toolTip().contains("RTS/CTS flow control"));
    EXPECT_FALSE(strip.PulseRts1->isEnabled());
    EXPECT_FALSE(strip.ResetBoot1->isEnabled());
    EXPECT_THROW(comm->SetLine(CLRRTS), ECommError);
    EXPECT_EQ(Escapes(), Names{"SETDTR"});
}

TEST_F(LineControl, PulsesResetAndBreakHoldTheLinesForTheirSettings) {
    comm->SetFlowControls({});
    Open();
    struct Case {
        QAction* action;
        Names escapes;                  // after the open's SETDTR
        std::vector<size_t> heldAfter;  // escapes (index) followed by a hold
        std::vector<int> holdMs;
    };
    // With these timings the table expects pulses held 60 ms, the break 120 ms, and the reset's
    // two holds 80 ms and 40 ms.
    strip.Timings = {60, 120, 80, 40};
    const Case table[] = {
        {strip.PulseDtr1, {"CLRDTR", "SETDTR"}, {0}, {60}},
        {strip.PulseRts1, {"CLRRTS", "SETRTS"}, {0}, {60}},
        {strip.ResetBoot1, {"CLRDTR", "SETRTS", "SETDTR", "CLRRTS", "CLRDTR"}, {1, 3}, {80, 40}},
        {strip.SendBreak1, {"SETBREAK", "CLRBREAK"}, {0}, {120}},
    };
    for (const Case& c : table) {
        // Escapes already recorded are counted first, so only this action's escapes are compared.
        const size_t before = device->Escapes().size();
        c.action->trigger();
        ASSERT_TRUE(Await([&] { return !strip.Sequence->Running(); }));
        const std::vector<FakeCommApi::Escape> all = device->Escapes();
        const std::vector<FakeCommApi::Escape> made(all.begin() + before, all.end());
        Names names;
        for (const auto& escape : made) {
            names.push_back(escape.Function);
        }
        EXPECT_EQ(names, c.escapes) << c.action->text().toStdString();
        // Gaps are checked only when the names match, since the indices would otherwise point at
        // other steps. In the reset, SETRTS at index 1 to SETDTR at index 2 must take at least 80
        // ms.
        for (size_t i = 0; i < c.heldAfter.size() && names == c.escapes; ++i) {
            EXPECT_GE(Gap(made, c.heldAfter[i], c.heldAfter[i] + 1), milliseconds(c.holdMs[i]))
                << c.action->text().toStdString() << " step " << c.heldAfter[i];
        }
    }
    // The reset leaves both lines released.
    EXPECT_FALSE(strip.DtrButton->isChecked());
    EXPECT_FALSE(strip.RtsButton->isChecked());
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(LineControl, ACommandWhileAnotherHoldsTheLineIsRefused) {
    comm->SetFlowControls({});
    Open();
    // The break is still being held when the pulse is triggered; the pulse is refused with "still
    // busy" and sends nothing.
    strip.SendBreak1->trigger();
    EXPECT_TRUE(strip.Sequence->Running());
    strip.PulseDtr1->trigger();
    ASSERT_TRUE(Await([&] { return !strip.Sequence->Running(); }));
    EXPECT_EQ(Escapes(), (Names{"SETDTR", "SETBREAK", "CLRBREAK"}));
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors()[0].contains("still busy"));
}

TEST_F(LineControl, ClosingDuringABreakEndsTheBreakFirst) {
    comm->SetFlowControls({});
    Open();
    strip.SendBreak1->trigger();
    // Closing mid-break stops the sequence at once; the close ends the break before it drops DTR,
    // purges and closes the handle, in that order.
    comm->ClosePort();
    EXPECT_FALSE(strip.Sequence->Running());
    const Names calls = device->Calls();
    const Names ending = {"EscapeCommFunction(CLRBREAK)", "EscapeCommFunction(CLRDTR)",
                          "PurgeComm(15)", "CloseHandle(device)"};
    EXPECT_NE(std::search(calls.begin(), calls.end(), ending.begin(), ending.end()), calls.end());
    // 300 ms outlasts any hold still pending; no further escape may follow.
    KeepRunningFor(milliseconds(300));  // the break's hold passes: nothing more is sent
    EXPECT_EQ(Escapes(), (Names{"SETDTR", "SETBREAK", "CLRBREAK", "CLRDTR"}));
}

// Unticked, the open and the close leave DTR and RTS as the driver has them
// (raised by a Linux open), so the program itself resets no board; a line
// dropped by hand stays dropped in the settings a network port is sent.
TEST_F(LineControl, WithoutRaiseAtOpenTheLinesAreLeftAsTheDriverHasThem) {
    // Unticked, the open sends no escape, and DTR shows raised from the device state.
    strip.RaiseAtOpen1->setChecked(false);
    EXPECT_FALSE(comm->RaiseLinesAtOpen());
    comm->SetFlowControls({});
    Open();
    EXPECT_EQ(Escapes(), Names{});
    EXPECT_TRUE(strip.DtrButton->isChecked());
    EXPECT_EQ(device->State().fDtrControl, DTR_CONTROL_ENABLE);
    strip.DtrButton->click();
    // Settings written while open carry the hand-dropped DTR as DTR_CONTROL_DISABLE, while RTS
    // stays enabled.
    comm->SetFlowControls({});  // the settings written again while open
    EXPECT_EQ(device->State().fDtrControl, DTR_CONTROL_DISABLE);
    EXPECT_EQ(device->State().fRtsControl, RTS_CONTROL_ENABLE);
    comm->ClosePort();
    EXPECT_EQ(Escapes(), Names{"CLRDTR"});  // the toggle's; none at the close
}

TEST_F(LineControl, TheCountsShowWhatChangedSinceTheOpenWithTheLikelyCauses) {
    comm->SetFlowControls({});
    // The counts at open are the baseline, so Frame 5 and Break 1 still show as "No line errors".
    LineCounts atOpen;
    atOpen.Frame = 5;
    atOpen.Break = 1;
    device->SetLineCounts(atOpen);
    Open();
    EXPECT_EQ(strip.Counts->text(), "No line errors");
    LineCounts later = atOpen;
    later.Frame = 17;
    later.Parity = 2;
    later.Overrun = 1;
    later.Break = 2;
    device->SetLineCounts(later);
    strip.RefreshCounts();
    // Differences from the open: Frame 17-5=12, Break 2-1=1, Parity 2 and Overrun 1 from zero.
    EXPECT_EQ(strip.Counts->text(), "Frame errors: 12  Parity errors: 2  Overruns: 1  Breaks: 1");
    EXPECT_TRUE(strip.Counts->toolTip().contains("baud rate or the stop bits"));
    EXPECT_TRUE(strip.Counts->toolTip().contains("use flow control"));
    // Read again by the strip's own timer.
    later.BufferOverrun = 3;
    device->SetLineCounts(later);
    // No RefreshCounts call here: the strip's own timer must pick up the new buffer overrun count.
    EXPECT_TRUE(Await([&] { return strip.Counts->text().contains("Buffer overruns: 3"); }));
}

}  // namespace
