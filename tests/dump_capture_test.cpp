// Which received bytes reach the dump list, and the page's start/stop, mode,
// trigger and "Clear/Reset" controls.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <vector>

#include "support/DumpWindow.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"
#include "widgets/RadioGroup.h"
#include "widgets/StatusBar.h"

namespace {

const QString TooShort = "Error HEX string is too short. ";
const QString Invalid = "Error HEX Sring is Invalid characters";

}  // namespace

class DumpCapture : public DumpWindowTest {
  protected:
    // "Trigger Mode" with the given boxes, started by a press of Button1.
    void StartTriggerMode(bool startTicked, const char* startText, bool endTicked,
                          const char* endText) {
        form->DUMP_Mode->SetItemIndex(1);
        form->CheckBox5->setChecked(startTicked);
        form->Edit1->setText(startText);
        form->CheckBox6->setChecked(endTicked);
        form->Edit2->setText(endText);
        form->Button1->click();
    }
    QString Status() const { return form->StatusBar1->PanelText(3); }
    QString Caption() const { return form->Button1->text(); }
};

TEST_F(DumpCapture, HexDigitsAreUpperCaseOnly) {
    for (char c : std::string("0123456789ABCDEF")) {
        EXPECT_TRUE(TForm1::IsHexDigit(QChar(c))) << c;
    }
    for (char c : std::string("abcdefG/:@`xX \0", 15)) {
        EXPECT_FALSE(TForm1::IsHexDigit(QChar(c))) << int(c);
    }
}

// The check upper-cases a copy, needs exactly two characters and shows one
// message when it fails.
TEST_F(DumpCapture, TriggerTextValidation) {
    struct Case {
        QString text;
        bool valid;
        QString message;
    } cases[] = {
        {"0D", true, ""},       {"0d", true, ""},       {"fF", true, ""},
        {"", false, TooShort},  {"A", false, TooShort}, {"123", false, TooShort},
        {"G1", false, Invalid}, {"0X", false, Invalid}, {" 1", false, Invalid},
    };
    for (const Case& c : cases) {
        ScopedScriptedDialogs boxes;
        TEdit box;
        box.setText(c.text);
        EXPECT_EQ(form->CheckTriggerText(box.text()), c.valid) << c.text.toStdString();
        EXPECT_EQ(box.text(), c.text);
        EXPECT_EQ(boxes->Messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message})
            << c.text.toStdString();
    }
}

// Captions, status, enabled controls and flags that starting and stopping
// leave in each mode.
TEST_F(DumpCapture, StartedAndStoppedStates) {
    struct Case {
        const char* name;
        int mode;
        bool start;
        QString caption, status;
        bool timeEnabled, triggersEnabled, active, armed;
    } cases[] = {
        {"Every Time started", 0, true, "ACTIVE", "", true, false, true, false},
        {"Every Time stopped", 0, false, "Disable", "", true, false, false, false},
        {"Trigger Mode started", 1, true, "Waiting..", "Waiting for Trigger", false, true, true,
         true},
        {"Trigger Mode stopped", 1, false, "STOP", "Stoped", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewWindow();
        form->Edit1->setText("02");
        form->Edit2->setText("03");
        form->DUMP_Mode->SetItemIndex(c.mode);
        form->StatusBar1->SetPanelText(3, "DUMP Writing");
        c.start ? form->StartDump() : form->StopDump();
        EXPECT_EQ(Caption(), c.caption);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(form->CheckBox13->isEnabled(), c.timeEnabled);
        for (QWidget* control :
             {static_cast<QWidget*>(form->CheckBox5), static_cast<QWidget*>(form->CheckBox6),
              static_cast<QWidget*>(form->Edit1), static_cast<QWidget*>(form->Edit2),
              static_cast<QWidget*>(form->Label6), static_cast<QWidget*>(form->Label7)}) {
            EXPECT_EQ(control->isEnabled(), c.triggersEnabled)
                << control->objectName().toStdString();
        }
        EXPECT_EQ(form->FDumpActive, c.active);
        EXPECT_EQ(form->FTriggerArmed, c.armed);
        EXPECT_TRUE(dialogs->Messages().isEmpty());
    }
}

// With no item selected the flags change and nothing on the page does.
TEST_F(DumpCapture, NoModeSelectedChangesOnlyTheFlags) {
    form->DUMP_Mode->SetItemIndex(-1);
    form->Button1->setText("before");
    form->StartDump();
    EXPECT_TRUE(form->FDumpActive);
    EXPECT_FALSE(form->FTriggerArmed);
    EXPECT_EQ(Caption(), "before");
    Capture({0x41});
    EXPECT_EQ(Text(), "");
    form->StopDump();
    EXPECT_FALSE(form->FDumpActive);
    EXPECT_EQ(Caption(), "before");
}

// Trigger capture, the bytes arriving in one go: what is dumped (after one
// stamp line when the start check ran), where status and caption end.
TEST_F(DumpCapture, TriggerModeDumpsFromStartToEndByte) {
    struct Case {
        const char* name;
        bool startTicked;
        const char* startText;
        bool endTicked;
        const char* endText;
        std::vector<uint8_t> bytes;
        bool stamped;
        std::string hex, characters;
        QString status, caption;
        bool active;
    } cases[] = {
        {"start and end",
         true,
         "02",
         true,
         "03",
         {0x41, 0x02, 0x42, 0x03, 0x44},
         true,
         "02 42 03",
         ".B.",
         "DUMP Stop",
         "STOP",
         false},
        {"end byte before the start byte",
         true,
         "02",
         true,
         "03",
         {0x03, 0x02, 0x41},
         false,
         "03",
         ".",
         "DUMP Stop",
         "STOP",
         false},
        {"lower-case trigger never matches",
         true,
         "0d",
         true,
         "03",
         {0x0D, 0x41},
         false,
         "",
         "",
         "Waiting for Trigger",
         "Waiting..",
         true},
        {"upper-case trigger matches",
         true,
         "0D",
         true,
         "03",
         {0x41, 0x0D, 0x42},
         true,
         "0D 42",
         ".B",
         "DUMP Writing",
         "Waiting..",
         true},
        {"without start trigger every byte writes",
         false,
         "02",
         true,
         "03",
         {0x41, 0x42, 0x03, 0x44},
         true,
         "41 42 03",
         "AB.",
         "DUMP Stop",
         "STOP",
         false},
        {"one byte matching both triggers",
         true,
         "05",
         true,
         "05",
         {0x41, 0x05, 0x42},
         true,
         "05",
         ".",
         "DUMP Stop",
         "STOP",
         false},
        {"without end trigger the capture goes on",
         true,
         "02",
         false,
         "03",
         {0x02, 0x41, 0x03},
         true,
         "02 41 03",
         ".A.",
         "DUMP Writing",
         "Waiting..",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewWindow();
        StartTriggerMode(c.startTicked, c.startText, c.endTicked, c.endText);
        ASSERT_TRUE(form->FTriggerArmed);
        for (uint8_t b : c.bytes) {
            form->CaptureByte(b);
        }
        std::string expected;
        if (c.stamped) {
            expected += Stamp() + CRLF;
        }
        if (!c.hex.empty()) {
            expected += DumpLine(c.hex, c.characters) + CRLF;
        }
        EXPECT_EQ(Text(), expected);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(Caption(), c.caption);
        EXPECT_EQ(form->FDumpActive, c.active);
    }
}

// A further start byte while writing asks for a stamp again: a new time text
// gives a stamp line and a new dump line.
TEST_F(DumpCapture, StartByteWhileWritingStampsAgain) {
    StartTriggerMode(true, "02", true, "03");
    Capture({0x02, 0x41});
    const std::string first = Stamp();
    ++Now;
    Capture({0x02, 0x42, 0x03});
    EXPECT_EQ(Text(), first + CRLF + DumpLine("02 41", ".A") + CRLF + Stamp() + CRLF +
                          DumpLine("02 42 03", ".B.") + CRLF);
}

// "Every Time" dumps every byte; with "Display at time" a new time text puts a
// stamp line first and opens a new dump line.
TEST_F(DumpCapture, EveryTimeDumpsEveryByteWithOptionalStamps) {
    for (bool displayTime : {false, true}) {
        SCOPED_TRACE(displayTime);
        NewWindow();
        form->CheckBox13->setChecked(displayTime);
        form->Button1->click();
        ASSERT_EQ(Caption(), "ACTIVE");
        const std::string first = Stamp();
        Capture({0x41, 0x1B, 0x5B});
        ++Now;
        Capture({0x4A});
        if (displayTime) {
            EXPECT_EQ(Text(), first + CRLF + DumpLine("41 1B 5B", "A.[") + CRLF + Stamp() + CRLF +
                                  DumpLine("4A", "J") + CRLF);
        } else {
            EXPECT_EQ(Text(), DumpLine("41 1B 5B 4A", "A.[J") + CRLF);
        }
    }
}

TEST_F(DumpCapture, StoppedCaptureDumpsNothing) {
    form->CheckBox13->setChecked(true);
    form->Button1->click();
    form->Button1->click();
    ASSERT_EQ(Caption(), "Disable");
    Capture({0x41, 0x42});
    EXPECT_EQ(Text(), "");
}

// A refused start leaves the capture "active" but capturing nothing; the next
// press only stops it, the one after validates again.
TEST_F(DumpCapture, RefusedStartNeedsTwoPresses) {
    form->DUMP_Mode->SetItemIndex(1);
    form->CheckBox5->setChecked(false);
    form->Edit1->setText("");
    form->Edit2->setText("03");
    form->Button1->click();
    EXPECT_EQ(dialogs->Messages(), QStringList{TooShort});
    EXPECT_TRUE(form->FDumpActive);
    EXPECT_FALSE(form->FTriggerArmed);
    EXPECT_EQ(Caption(), "STOP");
    EXPECT_EQ(Status(), "Stoped");
    Capture({0x41, 0x03});
    EXPECT_EQ(Text(), "");

    form->Edit1->setText("02");
    form->Button1->click();
    EXPECT_FALSE(form->FDumpActive);
    EXPECT_EQ(Caption(), "STOP");
    EXPECT_EQ(dialogs->Messages().size(), 1);

    form->Button1->click();
    EXPECT_TRUE(form->FTriggerArmed);
    EXPECT_EQ(Caption(), "Waiting..");
    EXPECT_EQ(Status(), "Waiting for Trigger");
    EXPECT_EQ(dialogs->Messages().size(), 1);
}

// The end text is not looked at once the start text failed.
TEST_F(DumpCapture, OnlyTheFirstFailingTriggerIsReported) {
    form->DUMP_Mode->SetItemIndex(1);
    form->Edit1->setText("G1");
    form->Edit2->setText("");
    form->Button1->click();
    EXPECT_EQ(dialogs->Messages(), QStringList{Invalid});

    form->Button1->click();
    form->Edit1->setText("02");
    form->Button1->click();
    EXPECT_EQ(dialogs->Messages(), (QStringList{Invalid, TooShort}));
}

// Choosing another mode stops the capture and shows the new mode's stopped
// state; choosing the selected mode again runs nothing.
TEST_F(DumpCapture, ModeChangeStopsTheCapture) {
    form->Button1->click();
    ASSERT_EQ(Caption(), "ACTIVE");
    form->DUMP_Mode->SetItemIndex(1);
    EXPECT_FALSE(form->FDumpActive);
    EXPECT_EQ(Caption(), "STOP");
    EXPECT_EQ(Status(), "Stoped");
    EXPECT_FALSE(form->CheckBox13->isEnabled());
    EXPECT_TRUE(form->Edit1->isEnabled());

    form->Edit1->setText("");
    form->Button1->click();  // refused: active, not armed
    ASSERT_TRUE(form->FDumpActive);
    form->DUMP_Mode->SetItemIndex(1);
    EXPECT_TRUE(form->FDumpActive);

    form->DUMP_Mode->SetItemIndex(0);
    EXPECT_FALSE(form->FDumpActive);
    EXPECT_EQ(Caption(), "Disable");
    EXPECT_EQ(Status(), "");
}

// "Clear/Reset" empties the list and stops; the line in progress and the
// writing flag stay.
TEST_F(DumpCapture, ClearResetEmptiesAndStops) {
    StartTriggerMode(true, "02", true, "03");
    Capture({0x02, 0x41});
    const int32_t column = form->FDumpColumn;
    form->Button5->click();
    EXPECT_EQ(Text(), "");
    EXPECT_FALSE(form->FDumpActive);
    EXPECT_EQ(Caption(), "STOP");
    EXPECT_EQ(Status(), "Stoped");
    EXPECT_TRUE(form->FDumpWriting);
    EXPECT_EQ(form->FDumpColumn, column);
}

// Without a settings file the window starts with the dump stopped in "Every
// Time".
TEST_F(DumpCapture, StartsStoppedInEveryTime) {
    EXPECT_EQ(form->DUMP_Mode->ItemIndex(), 0);
    EXPECT_FALSE(form->FDumpActive);
    EXPECT_EQ(Caption(), "Disable");
    EXPECT_EQ(Status(), "");
    EXPECT_TRUE(form->CheckBox13->isEnabled());
    EXPECT_FALSE(form->Edit1->isEnabled());
    EXPECT_EQ(Text(), "");
}
