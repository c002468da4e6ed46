// The console's character sets: each set's text both ways, malformed and cut
// sequences, sequences split between reads, characters a set cannot hold,
// and the cells the text takes.

#include "text/Charset.h"

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <string>
#include <vector>

#include "support/QStringPrinter.h"
#include "text/TextBuffer.h"
#include "widgets/CharsetCodec.h"

namespace {

struct Sample {
    Charset set;
    QString text;
    std::string bytes;
};

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = {
        {Charset::Utf8, QStringLiteral("21\u00b0C caf\u00e9 \u2192 \u20ac \u4e2d \U0001F600"),
         "21\xC2\xB0"
         "C caf\xC3\xA9 \xE2\x86\x92 \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {Charset::Latin1, QStringLiteral("21\u00b0C caf\u00e9 \u00ff"),
         "21\xB0"
         "C caf\xE9 \xFF"},
        {Charset::Cp437, QStringLiteral("\u2554\u2550\u2557 21\u00b0C \u00e9 \u2591\u03b1"),
         "\xC9\xCD\xBB 21\xF8"
         "C \x82 \xB0\xE0"},
        {Charset::Windows1252, QStringLiteral("\u20ac \u201cok\u201d \u00e9 \u2122"),
         "\x80 \x93ok\x94 \xE9 \x99"},
        {Charset::Gb18030, QStringLiteral("\u4e2d\u6587 ok \u00e9"),
         "\xD6\xD0\xCE\xC4 ok \xA8\xA6"},
        {Charset::ShiftJis, QStringLiteral("\u65e5\u672c ok \uff71"), "\x93\xFA\x96\x7B ok \xB1"},
    };
    return samples;
}

std::string Bytes(const QString& text, Charset set) {
    const EncodedText encoded = EncodeText(set, text);
    EXPECT_EQ(encoded.refused, -1) << text.toStdString();
    return encoded.bytes;
}

}  // namespace

TEST(Charset, EachSetTakesItsTextBothWays) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(std::string(CharsetName(sample.set)));
        if (!CharsetAvailable(sample.set)) {
            GTEST_SKIP() << "this Qt has no codec for " << CharsetName(sample.set);
        }
        EXPECT_EQ(Bytes(sample.text, sample.set), sample.bytes);
        EXPECT_EQ(DecodeText(sample.set, sample.bytes), sample.text);
    }
}

TEST(Charset, SingleByteSetsHoldEveryByteAndAgreeWithTheSystemCodec) {
    const std::pair<Charset, const char*> sets[] = {{Charset::Latin1, "ISO-8859-1"},
                                                    {Charset::Cp437, "IBM437"},
                                                    {Charset::Windows1252, "windows-1252"}};
    for (const auto& [set, systemName] : sets) {
        SCOPED_TRACE(systemName);
        std::string all;
        for (int b = 0; b < 256; ++b) {
            all += static_cast<char>(b);
        }
        const QString text = DecodeText(set, all);
        EXPECT_EQ(Bytes(text, set), all);
        QStringDecoder system(systemName);
        if (system.isValid() && set != Charset::Windows1252) {
            // The system's C0 and DEL are controls here too; the rest must
            // match its table, but for CP437's 0xE6, which Unicode's table
            // reads as the micro sign and ICU's as the Greek mu.
            QString expected = system.decode(QByteArray(all.data(), 256));
            if (set == Charset::Cp437) {
                EXPECT_EQ(expected.at(0xE6), QChar(0x03BC));
                expected[0xE6] = QChar(0x00B5);
                EXPECT_EQ(Bytes(QString(QChar(0x03BC)), set), "\xE6") << "both are typed";
            }
            EXPECT_EQ(text.mid(0x80), expected.mid(0x80));
        }
    }
}

// Each maximal part of a malformed sequence is one replacement mark, and the
// byte that broke it is read again as itself.
TEST(Charset, MalformedUtf8ShowsReplacementsAndKeepsTheBytesAfter) {
    const QString r(QChar(0xFFFD));
    const std::pair<std::string, QString> cases[] = {
        {"\xE2\x82"
         "A",
         r + "A"},        // cut three-byte sequence
        {"\xE2\x82", r},  // cut at the end
        {"\x80"
         "b",
         r + "b"},                            // lone continuation byte
        {"\xC0\xAF", r + r},                  // overlong slash
        {"\xE0\x80\xAF", r + r + r},          // overlong, three bytes
        {"\xED\xA0\x80", r + r + r},          // a surrogate's encoding
        {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\xF0\x9F\x98"
         "x\r",
         r + "x\r"},  // cut four-byte sequence
        {"\xFF\xFE"
         "ok",
         r + r + "ok"},                    // bytes UTF-8 never uses
        {"a\xC3\xA9\xC3", "a\u00e9" + r},  // good, then cut
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(DecodeText(Charset::Utf8, bytes), text) << bytes;
    }
}

TEST(Charset, MalformedMultiByteSequencesOfTheCodecSetsKeepTheBytesAfter) {
    const QString r(QChar(0xFFFD));
    // Each: the set, a malformed start, what follows it.
    const std::tuple<Charset, std::string, std::string> cases[] = {
        {Charset::ShiftJis, "\x93", " A"},    // lead, then no trail
        {Charset::ShiftJis, "\x93", ""},      // lead cut at the end
        {Charset::ShiftJis, "\xFD", "z"},     // never a lead
        {Charset::Gb18030, "\xD6", "\r\n"},   // lead before a line break
        {Charset::Gb18030, "\x81\x30", "q"},  // cut four-byte form
        {Charset::Gb18030, "\x80", "q"},      // never a lead
    };
    for (const auto& [set, malformed, after] : cases) {
        if (CharsetAvailable(set)) {
            EXPECT_EQ(DecodeText(set, malformed + after), r + QString::fromLatin1(after))
                << CharsetName(set) << " " << malformed << after;
        }
    }
}

TEST(Charset, SequencesSplitBetweenReadsDecodeWhole) {
    for (const Sample& sample : Samples()) {
        if (!CharsetAvailable(sample.set)) {
            continue;
        }
        const QByteArray whole = sample.text.toUtf8();
        for (size_t cut = 0; cut <= sample.bytes.size(); ++cut) {
            std::string pending;
            std::string out = StreamToUtf8(sample.set, pending, sample.bytes.substr(0, cut));
            out += StreamToUtf8(sample.set, pending, sample.bytes.substr(cut));
            EXPECT_EQ(QByteArray::fromStdString(out), whole)
                << CharsetName(sample.set) << " cut at " << cut;
        }
    }
    // A malformed byte at the end of one read still shows once the next one
    // cannot complete it.
    std::string pending;
    EXPECT_EQ(StreamToUtf8(Charset::Utf8, pending, "a\xE2"), "a");
    EXPECT_EQ(StreamToUtf8(Charset::Utf8, pending, "b"),
              "\xEF\xBF\xBD"
              "b");
}

TEST(Charset, TypedCharactersOutsideTheSetAreRefusedNotReplaced) {
    const std::tuple<Charset, QString, qsizetype> cases[] = {
        {Charset::Latin1, QStringLiteral("caf\u00e9 \u2192"), 5},
        {Charset::Latin1, QStringLiteral("\u20ac"), 0},
        {Charset::Cp437, QStringLiteral("ok\u20ac"), 2},
        {Charset::Windows1252, QStringLiteral("\u2554"), 0},
        {Charset::ShiftJis, QStringLiteral("\u65e5\u00e9"), 1},
        {Charset::Utf8, QString(QChar(0xD800)) + "x", 0},  // a lone surrogate
        {Charset::Gb18030, QStringLiteral("a") + QChar(0xDC00), 1},
    };
    for (const auto& [set, text, refused] : cases) {
        if (!CharsetAvailable(set)) {
            continue;
        }
        const EncodedText encoded = EncodeText(set, text);
        EXPECT_EQ(encoded.refused, refused) << CharsetName(set) << " " << text.toStdString();
        EXPECT_EQ(encoded.bytes, "") << "nothing of the text goes, not even a '?'";
    }
    EXPECT_EQ(RefusedMessage(Charset::Latin1, QStringLiteral("x\u20ac"), 1),
              QStringLiteral("The character \u20ac (U+20ac) is not in the character set "
                             "Latin-1; nothing was sent."));
}

TEST(Charset, NamesReadBackAndUnknownNamesAreNone) {
    for (const Charset set : kCharsets) {
        EXPECT_EQ(CharsetNamed(CharsetName(set)), set);
    }
    EXPECT_EQ(CharsetNamed("utf8"), std::nullopt);
    EXPECT_EQ(CharsetNamed("shift_jis"), Charset::ShiftJis);
    EXPECT_EQ(CharsetNamed("latin-1"), Charset::Latin1);
    EXPECT_EQ(CharsetNamed(""), std::nullopt);
}

// --- Cells of the text --------------------------------------------------------

TEST(CharsetCells, WideCharactersTakeTwoCellsAndMalformedOnesOne) {
    TextBuffer text;
    text.SetCharset(Charset::Utf8);
    text.TypeRunAtEnd(
        "a\xE4\xB8\xAD"
        "b\xE2\x82"
        "c");  // a, 中, b, a cut sequence, c
    EXPECT_EQ(text.LineCells(0), 6u);
    EXPECT_EQ(text.CellOf({0, 1}), 1u);
    EXPECT_EQ(text.CellOf({0, 4}), 3u);
    EXPECT_EQ(text.CellOf({0, 7}), 5u);
    // A cell of the wide character is the character's start.
    EXPECT_EQ(text.ColumnAtCell(0, 1), 1u);
    EXPECT_EQ(text.ColumnAtCell(0, 2), 1u);
    EXPECT_EQ(text.ColumnAtCell(0, 3), 4u);
    EXPECT_EQ(text.CharAfter(0, 1), 4u);
    EXPECT_EQ(text.CharBefore(0, 4), 1u);
    EXPECT_EQ(text.CharStart({0, 3}).column, 1u);
    EXPECT_EQ(text.WidestLine(), 6u);
}

TEST(CharsetCells, ASequenceSplitBetweenReadsLaysOutWhole) {
    const std::string euro =
        "x\xE2\x82\xAC"
        "y";
    for (size_t cut = 0; cut <= euro.size(); ++cut) {
        TextBuffer text;
        text.SetCharset(Charset::Utf8);
        text.TypeRunAtEnd(euro.substr(0, cut));
        for (const char c : euro.substr(cut)) {
            text.TypeAtEnd(static_cast<uint8_t>(c));
        }
        EXPECT_EQ(text.LineCells(0), 3u) << "cut at " << cut;
        EXPECT_EQ(text.Text(), euro);
    }
    TextBuffer wide;
    wide.SetCharset(Charset::Utf8);
    wide.TypeRunAtEnd("\xE4");
    EXPECT_EQ(wide.LineCells(0), 1u) << "a cut sequence is one replacement cell";
    wide.TypeRunAtEnd("\xB8\xAD");
    EXPECT_EQ(wide.LineCells(0), 2u);
}

TEST(CharsetCells, BackspaceTakesTheWholeCharacterAndTheSetCanChange) {
    TextBuffer text;
    text.SetCharset(Charset::Utf8);
    text.TypeRunAtEnd("21\xC2\xB0");
    text.TypeAtEnd('\b');
    EXPECT_EQ(text.Text(), "21");
    EXPECT_EQ(text.LineCells(0), 2u);
    text.TypeRunAtEnd("\xE4\xB8\xAD\xE6\x96\x87");
    text.SetCaret({0, 5});
    text.DeleteBackward();  // from inside the text: 中 goes
    EXPECT_EQ(text.Text(), "21\xE6\x96\x87");
    text.SetCharset(Charset::Latin1);
    EXPECT_EQ(text.LineCells(0), 5u) << "the same bytes, one cell each";
}
