/*
 * Tests a settings-file reader and writer against files in a temporary folder made for each test.
 * Each test writes raw bytes with Put and opens them through TIniFile or TMemIniFile. It then
 * checks both what the reads return and the exact bytes left on disk, using Contents. The
 * fixture's helpers share only Folder, which SetUp fills before the test body runs and TearDown
 * deletes. The tests cover value parsing, case-blind names, duplicates, in-place rewriting with
 * CRLF line ends, quoting, length and size limits, garbage input, refused and failed writes, and
 * the memory variant that reads once and writes on UpdateFile.
 */
#include "files/IniFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "base/Exception.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A fresh folder per test, removed afterwards.
class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must end with those six
        // characters and sit in a writable buffer, which data() of a non-const string gives.
        std::string pattern = (fs::temp_directory_path() / "inifile-XXXXXX").string();
        // A null return means no folder was made; the fatal assertion ends SetUp, and gtest then
        // skips the test body.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Folder = pattern;
    }
    void TearDown() override {
        // Owner rights are added back on the folder before removal, so remove_all can list and
        // delete its entries.
        fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(Folder);
    }

    std::string PathOf(const std::string& name) const { return (Folder / name).string(); }

    // Put replaces any earlier file of that name with the bytes exactly as given, CRs and NULs
    // included, because of binary mode. The temporary stream is closed at the end of its
    // statement, before the path is returned.
    std::string Put(const std::string& name, const std::string& bytes) const {
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
        return PathOf(name);
    }

    // Binary mode keeps CR bytes, so tests can compare line ends exactly as written.
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Lists only the names directly in Folder, sorted so the comparison does not depend on
    // directory order; tests use it to check that no extra file was left behind.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(Folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path Folder;
};

// Every form a value may take in a file, read as an integer, a bool and a
// string. An unreadable number gives the caller's default.
TEST_F(IniFileTest, ReadsValueForms) {
    // Each row gives a value line, the integer it must read as, and the text ReadString must
    // return for it.
    struct Case {
        std::string line;           // as it stands in the file
        std::optional<int> number;  // nothing: unreadable as a number
        std::string text;
    } cases[] = {
        {"V=1", 1, "1"},
        {"V=0", 0, "0"},
        {"V=2", 2, "2"},
        {"V=yes", std::nullopt, "yes"},
        {"V=0x10", 16, "0x10"},
        {"V=0X10", 16, "0X10"},
        {"V=$10", 16, "$10"},
        {"V=$ff", 255, "$ff"},
        {"V=-5", -5, "-5"},
        {"V=+5", 5, "+5"},
        {"V=007", 7, "007"},
        {"  V  =   42  ", 42, "42"},
        {"V\t=\t42\t", 42, "42"},
        {"V=\"42\"", 42, "42"},
        {"V=2147483647", INT_MAX, "2147483647"},
        {"V=-2147483648", INT_MIN, "-2147483648"},
        {"V=2147483648", std::nullopt, "2147483648"},
        {"V=-2147483649", std::nullopt, "-2147483649"},
        {"V=99999999999999999999", std::nullopt, "99999999999999999999"},
        {"V=$FFFFFFFF", -1, "$FFFFFFFF"},
        {"V=0x000000010", 16, "0x000000010"},
        {"V=$100000000", std::nullopt, "$100000000"},
        {"V=-0x10", std::nullopt, "-0x10"},
        {"V=0x", std::nullopt, "0x"},
        {"V=$", std::nullopt, "$"},
        {"V=-", std::nullopt, "-"},
        {"V=12abc", std::nullopt, "12abc"},
        {"V=1 2", std::nullopt, "1 2"},
        {"V=", std::nullopt, ""},
        {"V=a=b", std::nullopt, "a=b"},
        {"V=\x01\xff", std::nullopt, "\x01\xff"},
    };
    // Every row gets a freshly written file with a CRLF-ended [S] section. An unreadable number
    // gives the default 77. For example, "$FFFFFFFF" has all 32 bits set and reads as -1, while
    // "$100000000" needs 33 bits and falls back to 77.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TIniFile ini(Put("forms.ini", "[S]\r\n" + c.line + "\r\n"));
        EXPECT_EQ(ini.ReadInteger("S", "V", 77), c.number.value_or(77));
        // For a number, ReadBool is true exactly when it is nonzero; otherwise both a true and a
        // false default are passed to show the default comes back unchanged, so "yes" is not read
        // as true.
        EXPECT_EQ(ini.ReadBool("S", "V", true), c.number ? *c.number != 0 : true);
        EXPECT_EQ(ini.ReadBool("S", "V", false), c.number ? *c.number != 0 : false);
        // The text is what follows the first '=', trimmed, with one enclosing pair of quotes
        // removed: "  V  =   42  " gives "42" and "V=a=b" gives "a=b".
        EXPECT_EQ(ini.ReadString("S", "V", "default"), c.text);
    }
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesDefault) {
    TIniFile missing(PathOf("none.ini"));
    EXPECT_EQ(missing.ReadString("S", "K", "COM1"), "COM1");
    EXPECT_EQ(missing.ReadInteger("S", "K", 6), 6);
    EXPECT_TRUE(missing.ReadBool("S", "K", true));
    // Reading a missing file must not create it.
    EXPECT_FALSE(fs::exists(PathOf("none.ini")));

    // None of the K lines outside [S2] count for [S]: one stands before any section, one is in
    // [Other], ";K=2" is a comment, "KX" is a longer key, and a bare "K" has no '='.
    TIniFile ini(
        Put("some.ini", "K=before any section\n[Other]\nK=1\n[S]\n;K=2\nKX=3\nK\n[S2]\nK=4\n"));
    EXPECT_EQ(ini.ReadInteger("Missing", "K", -1), -1);
    EXPECT_EQ(ini.ReadInteger("S", "K", -1), -1) << "a comment, a longer key, a line without '='";
    EXPECT_EQ(ini.ReadInteger("S2", "K", -1), 4);
    // An empty key name finds nothing and gives the default.
    EXPECT_EQ(ini.ReadString("S", "", "d"), "d");
}

TEST_F(IniFileTest, NamesMatchRegardlessOfCase) {
    std::string path = Put("case.ini", "[SERIALPORT]\r\nPORTNO=3\r\n[mode]\r\nlocalecho=1\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Serialport", "PortNo", 1), 3);
    EXPECT_TRUE(ini.ReadBool("Mode", "LocalEcho", false));
    EXPECT_TRUE(ini.ReadBool("MODE", "LOCALECHO", false));

    // The rewritten line takes the caller's spelling "PortNo" in place of "PORTNO", while the
    // section header keeps the file's spelling.
    ini.WriteInteger("Serialport", "PortNo", 4);
    EXPECT_EQ(Contents(path), "[SERIALPORT]\r\nPortNo=4\r\n[mode]\r\nlocalecho=1\r\n");
}

// The first of two sections or keys of one name counts, for reading and for
// writing.
TEST_F(IniFileTest, FirstOfDuplicatesWins) {
    // Since names ignore case, [a] is a second [A]; only the first counts, so its J is invisible.
    std::string path = Put("dup.ini", "[A]\nK=1\nK=2\n[a]\nK=3\nJ=4\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("A", "K", 0), 1);
    EXPECT_EQ(ini.ReadInteger("A", "J", 0), 0) << "J is only in the second [a]";

    // K changes only on its first line; J, absent from the first [A], is added after that
    // section's last key, before [a].
    ini.WriteInteger("A", "K", 9);
    ini.WriteInteger("A", "J", 8);
    EXPECT_EQ(Contents(path), "[A]\r\nK=9\r\nK=2\r\nJ=8\r\n[a]\r\nK=3\r\nJ=4\r\n");
}

// Writing changes exactly one line (or adds one, or adds a section) and keeps
// every other line of the file, comments and blank lines included, in order.
TEST_F(IniFileTest, WritesKeepTheRestOfTheFile) {
    // The last line has no line end; every expected result ends it with CRLF, so any write turns
    // all line ends into CRLF.
    const std::string original =
        "; settings\n"
        "[Serialport]\n"
        "PortNo=1\n"
        "Unknown = kept as is  \n"
        "\n"
        "; about Mode\n"
        "[Mode]\n"
        "LocalEcho=0\n"
        "[Extra]\n"
        "X=y";  // no line end at the end of the file
    struct Case {
        std::string what, section, key, value, expected;
    } cases[] = {
        {"existing key rewritten in place", "Serialport", "PortNo", "7",
         "; settings\r\n[Serialport]\r\nPortNo=7\r\nUnknown = kept as is  \r\n\r\n"
         "; about Mode\r\n[Mode]\r\nLocalEcho=0\r\n[Extra]\r\nX=y\r\n"},
        {"new key after the last key of its section", "Serialport", "Boundrate", "6",
         "; settings\r\n[Serialport]\r\nPortNo=1\r\nUnknown = kept as is  \r\nBoundrate=6\r\n"
         "\r\n; about Mode\r\n[Mode]\r\nLocalEcho=0\r\n[Extra]\r\nX=y\r\n"},
        {"new key in a section followed by another", "Mode", "SendCR", "1",
         "; settings\r\n[Serialport]\r\nPortNo=1\r\nUnknown = kept as is  \r\n\r\n"
         "; about Mode\r\n[Mode]\r\nLocalEcho=0\r\nSendCR=1\r\n[Extra]\r\nX=y\r\n"},
        {"new section at the end of the file", "DUMP", "Mode", "0",
         "; settings\r\n[Serialport]\r\nPortNo=1\r\nUnknown = kept as is  \r\n\r\n"
         "; about Mode\r\n[Mode]\r\nLocalEcho=0\r\n[Extra]\r\nX=y\r\n[DUMP]\r\nMode=0\r\n"},
    };
    // Each case starts again from the original, so writes do not add up. In the second case the
    // new key follows "Unknown", the last key, so the blank line and comment before [Mode] stay
    // with [Mode].
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Put("keep.ini", original);
        TIniFile(path).WriteString(c.section, c.key, c.value);
        EXPECT_EQ(Contents(path), c.expected);
    }
}

// With no key in [A], the new line goes directly under its header, ahead of the blank line and the
// comment.
TEST_F(IniFileTest, NewKeyGoesRightAfterAnEmptySectionsHeader) {
    std::string path = Put("empty.ini", "[A]\n\n; note\n[B]\n");
    TIniFile(path).WriteString("A", "K", "v");
    EXPECT_EQ(Contents(path), "[A]\r\nK=v\r\n\r\n; note\r\n[B]\r\n");
}

// Writing creates the missing file; sections appear in order of their first write, later keys join
// the end of their existing section, and bools are written as 0 and 1.
TEST_F(IniFileTest, FileWrittenFromNothingHasSectionsInOrderOfFirstWrite) {
    std::string path = PathOf("new.ini");
    TIniFile ini(path);
    ini.WriteBool("Serialport", "DTR/DSR", false);
    ini.WriteBool("Mode", "ConsoleMode", true);
    ini.WriteBool("Serialport", "RTS/CTS", true);
    ini.WriteInteger("Serialport", "PortNo", -5);
    ini.WriteString("Mode", "Name", "");
    EXPECT_EQ(Contents(path),
              "[Serialport]\r\nDTR/DSR=0\r\nRTS/CTS=1\r\nPortNo=-5\r\n"
              "[Mode]\r\nConsoleMode=1\r\nName=\r\n");
    EXPECT_EQ(ini.ReadInteger("Serialport", "PortNo", 0), -5);
    // An empty value is present, so ReadString returns it instead of the default.
    EXPECT_EQ(ini.ReadString("Mode", "Name", "default"), "") << "present but empty";
    EXPECT_EQ(ini.FileName(), path);
}

// A file written by hand the Windows way reads the same as one we wrote.
TEST_F(IniFileTest, HandWrittenWindowsFileReadsAlike) {
    // Blanks around '=', names in other case and "0x1" as a bool must all read the same as the
    // values written by TIniFile itself.
    TIniFile hand(Put("hand.ini",
                      "; Tarnvale settings, edited in Notepad\r\n"
                      "[SERIALPORT]\r\n"
                      "DTR/DSR = 1\r\n"
                      "Boundrate = 12\r\n"
                      "PortNoStr = COM3\r\n"
                      "\r\n"
                      "[TESTSTRING]\r\n"
                      "TestString = Hello World\r\n"
                      "+CR = 0x1\r\n"));
    TIniFile ours(PathOf("ours.ini"));
    ours.WriteBool("Serialport", "DTR/DSR", true);
    ours.WriteInteger("Serialport", "Boundrate", 12);
    ours.WriteString("Serialport", "PortNoStr", "COM3");
    ours.WriteString("TestString", "TestString", "Hello World");
    ours.WriteBool("TestString", "+CR", true);
    // Both files must answer alike, including a key neither has.
    for (const TIniFile* ini : {&hand, &ours}) {
        SCOPED_TRACE(ini->FileName());
        EXPECT_TRUE(ini->ReadBool("Serialport", "DTR/DSR", false));
        EXPECT_EQ(ini->ReadInteger("Serialport", "Boundrate", 6), 12);
        EXPECT_EQ(ini->ReadString("Serialport", "PortNoStr", "COM1"), "COM3");
        EXPECT_EQ(ini->ReadString("TestString", "TestString", ""), "Hello World");
        EXPECT_TRUE(ini->ReadBool("TestString", "+CR", false));
        EXPECT_FALSE(ini->ReadBool("TestString", "+LF", false));
    }
}

// Values whose blanks or quotes a reader would strip are written quoted, so
// everything reads back exactly as written.
TEST_F(IniFileTest, EveryValueReadsBackAsWritten) {
    struct Case {
        std::string value, line;  // line: how it stands in the file
    } cases[] = {
        {" AT ", "K=\" AT \""},
        {"\"q\"", "K=\"\"q\"\""},
        {"plain", "K=plain"},
        {"in side", "K=in side"},
        {"", "K="},
        {"\"", "K=\""},
        {"\"\"", "K=\"\"\"\""},
        {"\"open", "K=\"open"},
        {"\ttab", "K=\"\ttab\""},
        {"a \"b\" c", "K=a \"b\" c"},
        {"x\x01\x1b[2J\x7f\xff", "K=x\x01\x1b[2J\x7f\xff"},
        {"nul\0inside"s, "K=nul\0inside"s},
        {"=;[]", "K==;[]"},
    };
    // Per the table, values with blanks or tabs at an end get enclosing quotes, as do values both
    // starting and ending with a quote. "\"q\"" becomes K=""q"" and reads back whole, because
    // reading strips only one pair. A lone quote, "\"open" and inner quotes stay bare.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string path = Put("quote.ini", "[S]\r\nK=old\r\n");
        TIniFile ini(path);
        ini.WriteString("S", "K", c.value);
        EXPECT_EQ(ini.ReadString("S", "K", "default"), c.value);
        EXPECT_EQ(Contents(path), "[S]\r\n" + c.line + "\r\n");
    }
}

TEST_F(IniFileTest, ReadsAtMost2047Characters) {
    // ReadString returns at most 2047 characters; longer values are cut to that, and the After
    // line still reads, so an overlong line does not run into the next.
    const std::string longest(2047, 'a');
    struct Case {
        std::string line, expected;
    } cases[] = {
        {"K=" + longest, longest},
        {"K=" + longest + "b", longest},
        {"K=\"" + longest + "\"", longest},
        {"K=" + std::string((1 << 20) - 64, 'x'), std::string(2047, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.size());
        TIniFile ini(Put("long.ini", "[S]\n" + c.line + "\nAfter=1\n"));
        EXPECT_EQ(ini.ReadString("S", "K", ""), c.expected);
        EXPECT_EQ(ini.ReadInteger("S", "After", 0), 1);
    }
    TIniFile ini(PathOf("blanks.ini"));
    // 2047 characters with blanks at both ends are written quoted as 2049, yet read back whole.
    const std::string blanks = " " + std::string(2045, 'b') + " ";
    ini.WriteString("S", "K", blanks);
    EXPECT_EQ(ini.ReadString("S", "K", ""), blanks) << "the quotes do not count";
}

// Binary garbage, NULs and control bytes, a line of almost 1 MiB (the most a
// settings file may hold): whatever can be found
// is read, the rest takes its default, and a write keeps the garbage.
TEST_F(IniFileTest, GarbageFilesReadWithoutHarm) {
    // 64 KiB of bytes from a fixed formula, the same on every run, so a failure can be reproduced.
    std::string garbage;
    for (int i = 0; i < 65536; ++i) {
        garbage += static_cast<char>((i * 7919 + i / 256) & 0xff);
    }
    // No case holds a readable K in [S]: the header is followed by a line of '[' or '=', spelled
    // with NULs between bytes, or separated by lone CRs, which the last case shows are not taken
    // as line ends.
    const std::string cases[] = {
        garbage,
        "\0\0\0\0"s,
        "[S]\n" + std::string((1 << 20) - 64, '[') + "\n",
        "[S]\n" + std::string((1 << 20) - 64, '=') + "\n",
        "\xff\xfe[\0S\0]\0"s,
        "\r\r\r[S]\r\rK=1\r",
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content.size());
        std::string path = Put("garbage.ini", content);
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("S", "K", 5), 5);
        EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
        // After the write, K reads back as 3 from the same object.
        ini.WriteInteger("S", "K", 3);
        EXPECT_EQ(ini.ReadInteger("S", "K", 5), 3);
        std::string after = Contents(path);
        // The prefix runs up to the first CR or LF, or is the whole content when there is none; a
        // find result of 0 means the file still starts with it, so the garbage was kept ahead of
        // the added lines.
        EXPECT_EQ(after.find(content.substr(0, content.find_first_of("\r\n"))), 0u);
    }

    // A NUL and control bytes inside a value are returned as they stand.
    TIniFile controls(Put("controls.ini", "[S]\r\nK=a\0b\x01\x1b\r\n"s));
    EXPECT_EQ(controls.ReadString("S", "K", ""), "a\0b\x01\x1b"s);
}

TEST_F(IniFileTest, FolderOrPipeReadsAsMissingAndCannotBeWritten) {
    fs::create_directory(PathOf("folder.ini"));
    ASSERT_EQ(::mkfifo(PathOf("pipe.ini").c_str(), 0600), 0);
    for (const std::string& path : {PathOf("folder.ini"), PathOf("pipe.ini")}) {
        SCOPED_TRACE(path);
        TIniFile ini(path);
        // A pipe with no writer must not block the read.
        std::future<int> read =
            std::async(std::launch::async, [&] { return ini.ReadInteger("S", "K", 6); });
        // If the read hangs, opening the pipe for writing releases the blocked reader, so the
        // async task ends and the future's destructor, which waits for it, does not hang the test.
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            int unblock = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            ::close(unblock);
            FAIL() << "reading blocked";
        }
        EXPECT_EQ(read.get(), 6);
        // A write must throw EFileError whose message names the path.
        try {
            ini.WriteInteger("S", "K", 1);
            ADD_FAILURE() << "no error";
        } catch (const EFileError& error) {
            EXPECT_NE(error.Message().find(path), std::string::npos) << error.Message();
        }
    }
    // Neither the folder nor the pipe may be replaced by a file, and no other entry may appear.
    EXPECT_TRUE(fs::is_directory(PathOf("folder.ini")));
    EXPECT_TRUE(fs::is_fifo(PathOf("pipe.ini")));
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"folder.ini", "pipe.ini"}));
}

TEST_F(IniFileTest, UnwritablePathRaisesNamingTheFile) {
    // A path through a plain file, or through a missing folder, cannot be created.
    Put("plain-file", "x");
    const std::string paths[] = {
        PathOf("plain-file/settings.ini"),
        PathOf("no-such-folder/settings.ini"),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        TIniFile ini(path);
        try {
            ini.WriteString("S", "K", "v");
            ADD_FAILURE() << "no error";
        } catch (const EFileError& error) {
            // rfind with position 0 checks that the message begins with "Unable to write to
            // <path>: ", followed by a reason.
            EXPECT_EQ(error.Message().rfind("Unable to write to " + path + ": ", 0), 0u)
                << error.Message();
        }
        EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
    }
    // The plain file standing in the path keeps its content.
    EXPECT_EQ(Contents(PathOf("plain-file")), "x");
}

// A write that fails half way (here: the file size limit, as a full disk
// would) leaves the previous file exactly as it was and no debris.
TEST_F(IniFileTest, FailedWriteLeavesPreviousContentIntact) {
    const std::string before = "; keep me\r\n[S]\r\nK=old\r\n";
    std::string path = Put("atomic.ini", before);
    TIniFile ini(path);

    // The soft file-size limit drops to 4096 bytes and SIGXFSZ is ignored, so writing past it
    // fails the write instead of ending the process. Both are restored before any assertion can
    // return early.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    sighandler_t savedSignal = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::optional<std::string> message;
    try {
        // The 8192-byte value cannot fit under the 4096-byte limit, so the write fails part way.
        ini.WriteString("S", "K", std::string(8192, 'n'));
    } catch (const EFileError& error) {
        message = error.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedSignal);

    ASSERT_TRUE(message) << "no error";
    EXPECT_NE(message->find(path), std::string::npos) << *message;
    // The old bytes stay, no other file is left in the folder, and the object still reads the old
    // value.
    EXPECT_EQ(Contents(path), before);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"atomic.ini"});
    EXPECT_EQ(ini.ReadString("S", "K", ""), "old");
}

// What a line cannot hold is refused before the file is touched: a line break
// in a value would otherwise plant keys and sections of its own.
TEST_F(IniFileTest, RefusesNamesAndValuesALineCannotHold) {
    // Each row holds something a line cannot carry: a line break in the value, '=' or a leading
    // ';' or '[' in a key, blanks at an end, an empty name, or ']' in a section.
    struct Case {
        std::string section, key, value;
    } cases[] = {
        {"S", "K", "a\r\n[Mode]\r\nLocalEcho=1"},
        {"S", "K", "a\nb"},
        {"S", "K", "a\rb"},
        {"S", "a=b", "v"},
        {"S", ";K", "v"},
        {"S", "[K", "v"},
        {"S", " K", "v"},
        {"S", "K\t", "v"},
        {"S", "", "v"},
        {"a]b", "K", "v"},
        {"", "K", "v"},
        {"S ", "K", "v"},
        {"S\n", "K", "v"},
    };
    const std::string before = "[S]\nK=old\n";
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.section + "] " + c.key + "=" + c.value);
        std::string path = Put("refuse.ini", before);
        // Each is refused with EFileError, and the file's bytes stay as they were.
        EXPECT_THROW(TIniFile(path).WriteString(c.section, c.key, c.value), EFileError);
        EXPECT_EQ(Contents(path), before);
    }
}

// Each write is a whole-file replacement; keep it cheap where nothing
// changes, and keep what the user set up around the file.
TEST_F(IniFileTest, ReplacementKeepsFileAttributesAndSkipsNoChange) {
    // The target gets mode 0640 and is reached through a symlink: after a write the link must
    // still be a link, the target must hold the new content, and the mode must survive.
    std::string target = Put("real.ini", "[S]\nK=1\n");
    ::chmod(target.c_str(), 0640);
    fs::create_symlink(target, PathOf("link.ini"));
    TIniFile ini(PathOf("link.ini"));

    ini.WriteInteger("S", "K", 2);
    EXPECT_TRUE(fs::is_symlink(PathOf("link.ini")));
    EXPECT_EQ(Contents(target), "[S]\r\nK=2\r\n");
    struct stat first;
    ASSERT_EQ(::stat(target.c_str(), &first), 0);
    EXPECT_EQ(first.st_mode & 07777, 0640u);

    // Writing the value the file already holds must not replace it; an unchanged inode shows no
    // new file was put in place.
    ini.WriteInteger("S", "K", 2);
    struct stat second;
    ASSERT_EQ(::stat(target.c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, first.st_ino) << "an unchanged value rewrote the file";
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"link.ini", "real.ini"}));
}

// A load or save of many keys reads the file once: answers come from the
// content read at the start, and writes reach the file in one replacement.
TEST_F(IniFileTest, MemoryFileReadsOnceAndWritesOnce) {
    // The file changes after construction, yet reads answer from the content as it was at
    // construction.
    const std::string path = Put("mem.ini", "[S]\r\nA=1\r\n");
    TMemIniFile ini(path);
    Put("mem.ini", "[S]\r\nA=2\r\n");  // changed behind its back
    EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1);
    ini.WriteInteger("S", "B", 3);
    ini.WriteString("T", "C", " x ");
    EXPECT_EQ(ini.ReadString("T", "C", ""), " x ");
    // Writes stay in memory until UpdateFile, which writes the content read at the start plus the
    // writes, so A=1 replaces the change made in between.
    EXPECT_EQ(Contents(path), "[S]\r\nA=2\r\n") << "written before UpdateFile";
    ini.UpdateFile();
    EXPECT_EQ(Contents(path), "[S]\r\nA=1\r\nB=3\r\n[T]\r\nC=\" x \"\r\n");
}

// Larger than 1 MiB: read as missing (and said so), never replaced.
TEST_F(IniFileTest, FileLargerThanTheLimitIsNeitherReadNorWritten) {
    // The 10-byte header plus MaxFileSize semicolons exceeds the limit by 10 bytes.
    const std::string big = "[S]\r\nA=1\r\n" + std::string(TMemIniFile::MaxFileSize, ';');
    const std::string path = Put("big.ini", big);
    TMemIniFile ini(path);
    // ReadError reports EFBIG, and the contents are treated as missing.
    EXPECT_EQ(ini.ReadError(), EFBIG);
    EXPECT_EQ(ini.ReadInteger("S", "A", 7), 7);
    EXPECT_EQ(TIniFile(path).ReadInteger("S", "A", 7), 7);
    ini.WriteInteger("S", "A", 2);
    // UpdateFile refuses to replace the oversize file and says why.
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "no error";
    } catch (const EFileError& error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + path + ": it is too large");
    }
    EXPECT_EQ(Contents(path), big);
    // At the limit it is still a settings file.
    const std::string limit = "[S]\r\nA=1\r\n" + std::string(TMemIniFile::MaxFileSize - 10, ';');
    EXPECT_EQ(TIniFile(Put("limit.ini", limit)).ReadInteger("S", "A", 7), 1);
}

// DeleteKey takes out the first line of the key (the one that counts),
// whatever its case, and leaves every other line, comments included.
TEST_F(IniFileTest, DeleteKeyTakesOutTheKeyThatCounts) {
    // "a" and "RATE" match [A] and Rate despite the case; only the first Rate line goes, after
    // which rate=2 counts.
    const std::string path =
        Put("delete.ini", "; kept\r\n[A]\r\nRate=1\r\nrate=2\r\nOther=3\r\n[B]\r\nRate=4\r\n");
    TMemIniFile ini(path);
    ini.DeleteKey("a", "RATE");
    EXPECT_EQ(ini.ReadInteger("A", "Rate", 0), 2);
    // Deleting a missing key, or a key in a missing section, changes nothing and raises nothing.
    ini.DeleteKey("A", "Missing");
    ini.DeleteKey("C", "Rate");
    ini.UpdateFile();
    EXPECT_EQ(Contents(path), "; kept\r\n[A]\r\nrate=2\r\nOther=3\r\n[B]\r\nRate=4\r\n");
}

}  // namespace
