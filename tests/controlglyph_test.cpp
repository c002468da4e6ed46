// Control bytes drawn in the byte views: each one readable apart from the
// others, inside its cell, and alike in the console and the edit box's line.

#include "widgets/ControlGlyph.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <map>
#include <string>

#include "support/TestApplication.h"
#include "widgets/ByteLineEdit.h"
#include "widgets/TextView.h"

namespace {

const QColor kPaper(0, 0, 128);
const QColor kInk(0, 255, 0);
const QColor kOutside(255, 0, 255);

std::string ControlBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        if (ControlGlyph::IsControl(static_cast<uint8_t>(b))) {
            bytes += static_cast<char>(b);
        }
    }
    return bytes;
}

// The bits of a picture, to compare pictures by value.
QByteArray Bits(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return QByteArray(reinterpret_cast<const char*>(rgb.constBits()), rgb.sizeInBytes());
}

TEST(ControlGlyph, ControlBytesAreTheC0AndC1CodesAndDelete) {
    EXPECT_EQ(ControlBytes().size(), 0x20u + 0x21u);
    for (const int b : {0x00, 0x1F, 0x7F, 0x80, 0x9F}) {
        EXPECT_TRUE(ControlGlyph::IsControl(static_cast<uint8_t>(b))) << b;
    }
    for (const int b : {0x20, 0x7E, 0xA0, 0xAD, 0xFF}) {
        EXPECT_FALSE(ControlGlyph::IsControl(static_cast<uint8_t>(b))) << b;
    }
}

// BEL, ESC and SOH once all showed the same empty box. Every control byte
// must have a picture of its own, drawn within its cell, at the cell sizes of
// the fonts in use and of small ones.
TEST(ControlGlyph, EachControlByteHasItsOwnPictureInsideItsCell) {
    TestApplication();
    for (const QSize cell : {QSize(8, 17), QSize(8, 19), QSize(7, 15), QSize(12, 26)}) {
        SCOPED_TRACE(QString("cell %1x%2").arg(cell.width()).arg(cell.height()).toStdString());
        const ControlGlyph glyph(cell);
        const QRect place(QPoint(3, 2), cell);
        std::map<QByteArray, int> pictures;
        for (const char c : ControlBytes()) {
            const auto byte = static_cast<uint8_t>(c);
            QImage image(cell + QSize(6, 4), QImage::Format_RGB32);
            image.fill(kOutside);
            QPainter painter(&image);
            painter.fillRect(place, kPaper);
            glyph.Draw(painter, place, byte, kInk, kPaper);
            painter.end();

            int outside = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    outside += !place.contains(x, y) && image.pixelColor(x, y) != kOutside;
                }
            }
            EXPECT_EQ(outside, 0) << "byte " << int(byte);
            const auto [seen, added] = pictures.emplace(Bits(image.copy(place)), byte);
            EXPECT_TRUE(added) << "byte " << int(byte) << " looks like byte " << seen->second;
        }
    }
}

// The console and the edit box's line draw a control byte the same way: given
// the same font and colours, the same pixels in the byte's cell.
TEST(ControlGlyph, TheConsoleAndTheEditLineDrawControlBytesAlike) {
    TestApplication();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    QPalette colours;
    colours.setColor(QPalette::Base, kPaper);
    colours.setColor(QPalette::Text, kInk);
    const std::string text = "A\x07\x1B\x01\x85";

    TextView view;
    view.setFont(font);
    view.SetColors(kPaper, kInk);
    view.resize(40 * view.CharWidth(), 4 * view.LineHeight());
    view.SetText(text);
    view.UpdateNow();
    const QImage console = view.viewport()->grab().toImage();

    ByteLineEdit edit;
    edit.setFont(font);
    edit.setPalette(colours);
    edit.resize(40 * view.CharWidth(), view.LineHeight() + 12);
    edit.SetText(text);
    const QImage line = edit.grab().toImage();

    ASSERT_EQ(edit.CharacterRect(0).size(), QSize(view.CharWidth(), view.LineHeight()));
    for (int i = 1; i < static_cast<int>(text.size()); ++i) {
        SCOPED_TRACE("byte " + std::to_string(static_cast<uint8_t>(text[i])));
        const QImage inConsole =
            console.copy(QRect(QPoint(i * view.CharWidth(), 0), edit.CharacterRect(i).size()));
        const QImage inLine = line.copy(edit.CharacterRect(i));
        EXPECT_EQ(Bits(inConsole), Bits(inLine));
        EXPECT_NE(Bits(inConsole), Bits(console.copy(QRect(QPoint(0, 0), inConsole.size()))))
            << "drawn like the letter A";
    }
}

}  // namespace
