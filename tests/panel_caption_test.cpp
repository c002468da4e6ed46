// A panel draws its caption itself where it can: to the very pixels the
// label draws, for the captions, alignments, fonts and margins panels use,
// leaving the others to the label.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProxyStyle>
#include <QStyleFactory>
#include <memory>
#include <vector>

#include "support/TestApplication.h"
#include "widgets/Panel.h"

namespace {

// Counts the style's text drawing, which only the label's own paint uses.
class TextCountingStyle : public QProxyStyle {
  public:
    TextCountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    mutable int texts = 0;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                      bool enabled, const QString& text, QPalette::ColorRole role) const override {
        ++texts;
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
};

struct Look {
    const char* name;
    Qt::Alignment alignment;
    int indent;
    bool bold;
    int pointSize;    // 0: the application's
    int rightMargin;  // the part beside a panel's controls
};

// Who draws a caption: the panel from its glyphs, the label, or either
// (a font may join letters, and an empty caption draws no text at all).
enum class Drawer { Panel, Label, Either };

struct Caption {
    QString text;
    Drawer drawer;
};

// A label set up as a panel is, so that the two paint the same contents.
void LikeAPanel(QLabel& label, const Look& look, const QString& caption) {
    label.setTextFormat(Qt::PlainText);
    label.setFrameStyle(QFrame::Panel | QFrame::Raised);
    label.setAlignment(look.alignment);
    label.setIndent(look.indent);
    QPalette colours = label.palette();
    colours.setColor(QPalette::Window, Qt::gray);
    colours.setColor(QPalette::WindowText, Qt::yellow);
    label.setPalette(colours);
    label.setAutoFillBackground(true);
    QFont font = label.font();
    font.setBold(look.bold);
    if (look.pointSize > 0) {
        font.setPointSize(look.pointSize);
    }
    label.setFont(font);
    label.setText(caption);
    label.resize(260, 30);
    label.setContentsMargins(0, 0, look.rightMargin, 0);
}

}  // namespace

TEST(PanelCaption, LooksAsTheLabelDrawsIt) {
    TestApplication();
    const std::vector<Look> looks = {
        {"console", Qt::AlignLeft | Qt::AlignVCenter, 8, true, 0, 0},
        {"beside controls", Qt::AlignLeft | Qt::AlignVCenter, 8, true, 0, 120},
        {"centred", Qt::AlignCenter, -1, false, 0, 0},
        {"right", Qt::AlignRight | Qt::AlignVCenter, 4, false, 0, 0},
        {"top left, large", Qt::AlignLeft | Qt::AlignTop, 2, false, 15, 0},
        {"bottom centred", Qt::AlignHCenter | Qt::AlignBottom, 0, true, 7, 0},
    };
    const std::vector<Caption> captions = {
        {QStringLiteral("Caret : X=0 Y=1"), Drawer::Panel},
        {QStringLiteral("Caret : X=1234 Y=9876543210"), Drawer::Panel},
        {QStringLiteral("  spaced   out  "), Drawer::Panel},
        {QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"), Drawer::Panel},
        {QStringLiteral("AVAWAY To. Ta, LT Yo Wa \"A\" r. y, f.7/4 11"), Drawer::Panel},
        {QStringLiteral("fi fl ffi ffl Th"), Drawer::Either},
        {QStringLiteral("Caret : X=80 Y=123456 and a caption much longer than its part"),
         Drawer::Panel},
        {QStringLiteral("\u00C4rger \u00FCber \u00DF \u00D7\u00F7 \u00A9\u00AE \u00A0\u00BF\u00E9"),
         Drawer::Panel},
        {QString(), Drawer::Either},
        {QStringLiteral("Tab\there"), Drawer::Label},
        {QStringLiteral("soft\u00ADhyphen"), Drawer::Label},
        {QStringLiteral("\u6F22\u5B57 \u03B1\u03B2\u03B3"), Drawer::Label},
        {QStringLiteral("\u20AC 5"), Drawer::Label},
    };
    TextCountingStyle style;
    for (const Look& look : looks) {
        for (const Caption& caption : captions) {
            SCOPED_TRACE(std::string(look.name) + ": " + caption.text.toStdString());
            TPanel panel;
            QLabel label;
            panel.setStyle(&style);
            label.setStyle(&style);
            LikeAPanel(panel, look, caption.text);
            LikeAPanel(label, look, caption.text);

            style.texts = 0;
            const QImage drawn = panel.grab().toImage();
            if (caption.drawer != Drawer::Either) {
                EXPECT_EQ(style.texts == 0, caption.drawer == Drawer::Panel);
            }
            EXPECT_EQ(drawn, label.grab().toImage());
            // A second caption in the same font, repainted in the caption's
            // part alone as on screen: the glyphs the panel kept place it as
            // well as the first, and the frame around is kept.
            QImage repainted = drawn;
            panel.SetCaption(caption.text + QStringLiteral(" 42"));
            panel.render(&repainted, {}, QRegion(panel.contentsRect()));
            label.setText(caption.text + QStringLiteral(" 42"));
            EXPECT_EQ(repainted, label.grab().toImage());
        }
    }
}

// What the panel does not draw itself the label draws, as it always did: a
// disabled panel, a style sheet's, one whose caption wraps.
TEST(PanelCaption, LeavesToTheLabelWhatTheStyleDrawsItsOwnWay) {
    TestApplication();
    const Look look{"console", Qt::AlignLeft | Qt::AlignVCenter, 8, true, 0, 0};
    const QString caption = QStringLiteral("Caret : X=3 Y=14");
    const std::vector<std::pair<const char*, void (*)(QLabel&)>> changes = {
        {"disabled", [](QLabel& label) { label.setEnabled(false); }},
        {"style sheet", [](QLabel& label) { label.setStyleSheet("QLabel { color: red; }"); }},
        {"wrapped", [](QLabel& label) { label.setWordWrap(true); }},
        {"selectable",
         [](QLabel& label) { label.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        TPanel panel;
        QLabel label;
        LikeAPanel(panel, look, caption);
        LikeAPanel(label, look, caption);
        change(panel);
        change(label);
        EXPECT_EQ(panel.grab().toImage(), label.grab().toImage());
    }
}

// Assistive technology reads the caption as the panel's name.
TEST(PanelCaption, IsThePanelsAccessibleName) {
    TestApplication();
    TPanel panel(QStringLiteral("Serial Console Panel"));
    panel.SetCaption(QStringLiteral("Caret : X=5 Y=2"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&panel);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Caret : X=5 Y=2"));
}
