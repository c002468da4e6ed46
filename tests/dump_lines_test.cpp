// The dump list's lines: sixteen bytes to a line with a character column,
// timestamp lines, and the list's menu.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <vector>

#include "base/Exception.h"
#include "mainwindow/TextSaves.h"
#include "support/Await.h"
#include "support/DumpWindow.h"
#include "support/FileSizeLimit.h"
#include "widgets/Memo.h"
#include "widgets/StatusBar.h"

using DumpLines = DumpWindowTest;

namespace {

const std::string FullLine =
    DumpLine("30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F", "0123456789:;<=>?");

std::string ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<unreadable>";
    }
    return file.readAll().toStdString();
}

}  // namespace

// Each byte opens a 65-character line or rewrites the last one; the text keeps
// the line break that the opening append wrote.
TEST_F(DumpLines, BuildsSixteenByteLinesWithACharacterColumn) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string text;
    } cases[] = {
        {"partial line keeps its trailing blanks",
         {0x41, 0x42, 0x0D},
         DumpLine("41 42 0D", "AB.") + CRLF},
        {"sixteen bytes fill one line",
         {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,
          0x3F},
         FullLine + CRLF},
        {"the seventeenth byte opens the next line",
         {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,
          0x3F, 0x40},
         FullLine + CRLF + DumpLine("40", "@") + CRLF},
        {"bytes below 0x1C show as full stops, the rest as themselves",
         {0x00, 0x0A, 0x1B, 0x1C, 0x1F, 0x20, 0x7F, 0x80, 0xFF},
         DumpLine("00 0A 1B 1C 1F 20 7F 80 FF", "...\x1C\x1F \x7F\x80\xFF") + CRLF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewWindow();
        for (uint8_t b : c.bytes) {
            form->DumpByte(b);
        }
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(form->Memo2->LineLength(form->Memo2->LineCount() - 1), 65);
    }
}

TEST_F(DumpLines, StampAfterFiveBytesLeavesThatLineAndOpensANewOne) {
    Dump({1, 2, 3, 4, 5});
    form->AddTimeStamp();
    Dump({6});
    EXPECT_EQ(Text(), DumpLine("01 02 03 04 05", ".....") + CRLF + Stamp() + CRLF +
                          DumpLine("06", ".") + CRLF);
    EXPECT_EQ(form->FLastStamp, Stamp());
}

// Stamps are compared with the last stamp added, not with the list.
TEST_F(DumpLines, AStampTextIsAddedOnlyOnce) {
    const std::string first = Stamp();
    form->AddTimeStamp();
    form->AddTimeStamp();
    EXPECT_EQ(Text(), first + CRLF);

    form->ClearAll2->trigger();
    form->AddTimeStamp();
    EXPECT_EQ(Text(), "");

    ++Now;
    form->AddTimeStamp();
    EXPECT_EQ(Text(), Stamp() + CRLF);
    EXPECT_NE(Stamp(), first);
}

// Clearing keeps the line in progress: the next byte continues it, written as
// the only line of the empty list, without a line break after it.
TEST_F(DumpLines, ClearAllKeepsTheLineInProgress) {
    struct Case {
        const char* name;
        std::vector<uint8_t> before, after;
        std::string text;
    } cases[] = {
        {"line in progress", {0x41, 0x42, 0x43}, {0x44}, DumpLine("41 42 43 44", "ABCD")},
        {"line in progress, filled and followed",
         {0x30, 0x31, 0x32, 0x33, 0x34},
         {0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41},
         FullLine + CRLF + DumpLine("40 41", "@A")},
        {"line complete",
         {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,
          0x3F},
         {0x41},
         DumpLine("41", "A") + CRLF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewWindow();
        for (uint8_t b : c.before) {
            form->DumpByte(b);
        }
        const int32_t column = form->FDumpColumn;
        const std::string hex = form->FDumpHex, ascii = form->FDumpAscii;
        form->ClearAll2->trigger();
        EXPECT_EQ(Text(), "");
        EXPECT_EQ(form->FDumpColumn, column);
        EXPECT_EQ(form->FDumpHex, hex);
        EXPECT_EQ(form->FDumpAscii, ascii);
        for (uint8_t b : c.after) {
            form->DumpByte(b);
        }
        EXPECT_EQ(Text(), c.text);
    }
}

TEST_F(DumpLines, SelectAllSelectsTheWholeList) {
    Dump({0x41, 0x42});
    form->AddTimeStamp();
    Dump({0x43});
    form->SelectALL2->trigger();
    const TextBuffer& buffer = form->Memo2->Buffer();
    EXPECT_EQ(buffer.OffsetOf(buffer.SelectionStart()), 0u);
    EXPECT_EQ(buffer.OffsetOf(buffer.SelectionEnd()), Text().size());
}

// The file holds the list's text exactly: trailing blanks, CR LF after every
// appended line, none after a line written into an emptied list.
TEST_F(DumpLines, SaveToFileWritesTheListExactly) {
    QTemporaryDir folder;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool clearMidLine;
        std::string file;
    } cases[] = {
        {"empty list", {}, false, ""},
        {"partial line", {0x41, 0x42, 0x0D}, false, DumpLine("41 42 0D", "AB.") + CRLF},
        {"line rewritten into an emptied list", {0x41, 0x42}, true, DumpLine("41 42 43", "ABC")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewWindow();
        for (uint8_t b : c.bytes) {
            form->DumpByte(b);
        }
        if (c.clearMidLine) {
            form->ClearAll2Click(form.get());
            form->DumpByte(0x43);
        }
        const QString chosen = folder.filePath(QString("dump%1").arg(++n));
        dialogs->fileAnswers.push_back(chosen);
        form->SavetoFile2->trigger();
        EXPECT_EQ(ReadFile(chosen + ".txt"), c.file);
    }
    ASSERT_FALSE(dialogs->shown.empty());
    const FileDialogRequest& request = dialogs->shown.back().request;
    EXPECT_EQ(request.Title, "Enter Save File name?");
    EXPECT_EQ(request.Filter, "txt");
    EXPECT_EQ(request.DefaultExt, "txt");
}

TEST_F(DumpLines, SaveToFileReplacesAFileAndWritesNothingOnCancel) {
    QTemporaryDir folder;
    const QString path = folder.filePath("dump.txt");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older and longer content than the list's");
    }
    Dump({0x41});
    dialogs->fileAnswers.push_back(path);
    form->SavetoFile2Click(form.get());
    EXPECT_EQ(ReadFile(path), DumpLine("41", "A") + CRLF);

    Dump({0x42});
    dialogs->fileAnswers.push_back(QString());  // cancel
    form->SavetoFile2Click(form.get());
    EXPECT_EQ(ReadFile(path), DumpLine("41", "A") + CRLF);
}

TEST_F(DumpLines, SaveToFileFailureNamesTheFileAndKeepsTheList) {
    QTemporaryDir folder;
    const QString path = folder.filePath("missing/dump.txt");
    Dump({0x41});
    dialogs->fileAnswers.push_back(path);
    try {
        form->SavetoFile2Click(form.get());
        FAIL() << "no error";
    } catch (const EFileError& error) {
        EXPECT_NE(error.Message().find(path.toStdString()), std::string::npos) << error.Message();
    }
    EXPECT_EQ(Text(), DumpLine("41", "A") + CRLF);
}

// A list larger than what is written while the window waits is saved in the
// background, exactly as it was at the command, while the list goes on
// changing, with its progress in the status bar until it ends; a save that
// fails shows why and leaves the file as it was.
TEST_F(DumpLines, ALargeListIsSavedInTheBackgroundAsItWasAtTheCommand) {
    std::string text;
    while (text.size() < (size_t{24} << 20)) {
        text += FullLine + CRLF;
    }
    text += "last, unfinished";
    QTemporaryDir folder;
    const QString path = folder.filePath("large.txt");
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "succeeds");
        form->Memo2->SetText(text);
        dialogs->fileAnswers.push_back(path);
        std::optional<ScopedFileSizeLimit> limit;
        if (fails) {
            limit.emplace(1 << 20);
        }
        form->SavetoFile2->trigger();
        EXPECT_EQ(form->StatusBar1->PanelText(4), "Saving large.txt: 0%");
        form->Memo2->SetText("changed at once");
        EXPECT_TRUE(Await([&] { return form->FTextSaves->Running() == 0; },
                          std::chrono::milliseconds(60000)));
        limit.reset();
        EXPECT_TRUE(ReadFile(path) == text) << ReadFile(path).size();
        EXPECT_EQ(form->StatusBar1->PanelText(4), "");
        EXPECT_EQ(dialogs->Errors(),
                  fails ? QStringList{"Cannot create file \"" + path + "\": it is too large"}
                        : QStringList{});
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"large.txt"});
    }
}
