// What a frame costs while a device sends: repaints held while the window is
// busy, captions that do not relay out the window, scroll bars painted in
// bands that look as the style paints them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "support/Await.h"
#include "support/TestApplication.h"
#include "widgets/BandedScrollBar.h"
#include "widgets/FramePacer.h"
#include "widgets/LayoutShield.h"
#include "widgets/Panel.h"

namespace {

using namespace std::chrono_literals;

// Counts the paint events a widget receives; for a label, keeps the text
// the last one painted.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    QString painted;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (const auto* label = qobject_cast<QLabel*>(watched)) {
                painted = label->text();
            }
        }
        return false;
    }
};

// A shown top-level window holding one label.
struct Window {
    Window() {
        TestApplication();
        top = std::make_unique<QWidget>();
        label = new QLabel(QStringLiteral("0"), top.get());
        top->resize(300, 200);
        top->show();
        EXPECT_TRUE(Await([&] { return top->isVisible(); }));
        KeepRunningFor(50ms);
    }
    std::unique_ptr<QWidget> top;
    QLabel* label;
};

}  // namespace

// Nothing busy: a change is painted on the next turn of the event loop.
// Busy: changes made every millisecond for 300 ms are painted about once per
// frame, and the last one is painted once the window goes quiet.
TEST(FramePacer, HoldsRepaintsWhileBusyAndPaintsTheLastChange) {
    Window window;
    auto* pacer = new FramePacer(window.top.get());
    PaintCounter counter(window.label);

    window.label->setText(QStringLiteral("idle"));
    EXPECT_TRUE(Await([&] { return counter.paints > 0; }, 1000ms));

    counter.paints = 0;
    const auto end = std::chrono::steady_clock::now() + 300ms;
    int changes = 0;
    while (std::chrono::steady_clock::now() < end) {
        pacer->Busy();
        window.label->setText(QString::number(++changes));
        KeepRunningFor(1ms);
    }
    const int whileBusy = counter.paints;
    EXPECT_GE(whileBusy, 1);  // a burst is still shown as it goes
    // 300 ms at one frame per 20 ms, with room for a slow machine's timers;
    // unpaced it would be a paint per change.
    EXPECT_LE(whileBusy, 300 / FramePacer::FrameMs + 3);
    EXPECT_GT(changes, 2 * (300 / FramePacer::FrameMs + 3)) << "too few changes to tell";

    const QString last = window.label->text();
    EXPECT_TRUE(Await([&] { return counter.painted == last; }, 1000ms))
        << "the last change was never painted";
}

// A label whose text changes inside a tab page: unshielded, the tab widget
// repaints all of itself each time; shielded, only the label repaints. The
// shield keeps the label filling it and takes its size hints.
TEST(LayoutShield, TextChangesDoNotRepaintTheWindow) {
    TestApplication();
    for (const bool shielded : {false, true}) {
        SCOPED_TRACE(shielded);
        QTabWidget tabs;
        auto* page = new QWidget;
        auto* label = new QLabel(QStringLiteral("Caret : X=0 Y=1"));
        label->setAutoFillBackground(true);  // opaque, as a panel is
        auto* below = new QWidget;
        auto* layout = new QVBoxLayout(page);
        QWidget* placed = shielded ? new LayoutShield(label) : static_cast<QWidget*>(label);
        layout->addWidget(placed);
        layout->addWidget(below, 1);
        tabs.addTab(page, QStringLiteral("page"));
        tabs.resize(400, 300);
        tabs.show();
        KeepRunningFor(50ms);
        if (shielded) {
            EXPECT_EQ(placed->sizeHint(), label->sizeHint());
            EXPECT_EQ(label->geometry(), placed->rect());
        }

        PaintCounter tabPaints(&tabs);
        PaintCounter belowPaints(below);
        for (int i = 1; i <= 20; ++i) {
            label->setText(QStringLiteral("Caret : X=%1 Y=1").arg(i * 1000));
            KeepRunningFor(2ms);
        }
        KeepRunningFor(50ms);
        if (shielded) {
            EXPECT_EQ(tabPaints.paints, 0);
            EXPECT_EQ(belowPaints.paints, 0);
        } else {
            EXPECT_GT(tabPaints.paints, 0) << "the unshielded case no longer shows the cost";
        }
    }
}

// Banded or whole, a scroll bar looks the same: at either end, in the
// middle, with a short and a long slider, either way round (a horizontal bar
// is a single band).
TEST(BandedScrollBar, LooksAsTheStylePaintsItWhole) {
    TestApplication();
    struct Case {
        Qt::Orientation orientation;
        QSize size;
        int maximum, page, value;
    };
    const Case cases[] = {
        {Qt::Vertical, QSize(14, 668), 1000, 37, 0},
        {Qt::Vertical, QSize(14, 668), 1000, 37, 500},
        {Qt::Vertical, QSize(14, 700), 3, 37, 3},
        {Qt::Vertical, QSize(14, 130), 10, 5, 7},
        {Qt::Horizontal, QSize(1004, 14), 200000, 1004, 123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.size.width() << "x" << c.size.height() << " " << c.value);
        QScrollBar whole(c.orientation);
        BandedScrollBar banded(c.orientation);
        for (QScrollBar* bar : {&whole, static_cast<QScrollBar*>(&banded)}) {
            bar->resize(c.size);
            bar->setRange(0, c.maximum);
            bar->setPageStep(c.page);
            bar->setValue(c.value);
        }
        const QImage expected = whole.grab().toImage();
        const QImage actual = banded.grab().toImage();
        EXPECT_EQ(actual, expected);
    }
}

namespace {

// The style of the moment, counting the scroll bars it draws.
class CountingStyle : public QProxyStyle {
  public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        draws += control == CC_ScrollBar ? 1 : 0;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    mutable int draws = 0;
};

}  // namespace

// A scroll bar whose range changes without moving its slider by a pixel is
// painted again from the bands it drew before; one whose slider moves, or
// that reaches an end, is drawn afresh. Either way it looks as the style
// paints it whole.
TEST(BandedScrollBar, PaintsItsBandsAgainWhileItLooksTheSame) {
    TestApplication();
    auto* style = new CountingStyle;  // the application's style is its base
    QScrollBar whole(Qt::Vertical);
    BandedScrollBar banded(Qt::Vertical);
    banded.setStyle(style);
    struct Step {
        int maximum, value;
        bool drawn;
    };
    const Step steps[] = {
        {1'000'000, 0, true},           // the first paint
        {1'000'000, 0, false},          // nothing changed
        {2'000'000, 0, false},          // at the start, the slider stays on its pixels
        {2'000'000, 900'000, true},     // the slider moves
        {2'000'000, 2'000'000, true},   // to the end
        {2'000'100, 2'000'100, false},  // following the end, it stays there
    };
    for (QScrollBar* bar : {&whole, static_cast<QScrollBar*>(&banded)}) {
        bar->resize(14, 668);
        bar->setPageStep(37);
    }
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.maximum << " " << step.value);
        for (QScrollBar* bar : {&whole, static_cast<QScrollBar*>(&banded)}) {
            bar->setRange(0, step.maximum);
            bar->setValue(step.value);
        }
        const int before = style->draws;
        const QImage actual = banded.grab().toImage();
        EXPECT_EQ(style->draws > before, step.drawn);
        EXPECT_EQ(actual, whole.grab().toImage());
    }
}

// A panel's caption beside its check boxes, changed many times: the check
// boxes are not painted again, and the panel looks as one made with the last
// caption and sizes itself as one that was never laid out.
TEST(Panel, ACaptionBesideControlsRepaintsNoControl) {
    TestApplication();
    const auto makePanel = [](QWidget* parent, const QString& caption) {
        auto* panel = new TPanel(caption, parent);
        panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        panel->setIndent(8);
        panel->SetColor(Qt::gray);
        auto* strip = new QHBoxLayout(panel);
        strip->setContentsMargins(8, 2, 8, 2);
        strip->addStretch(1);
        for (const char* name : {"Escape Sequence", "Local Echo", "Character Edit Box Mode"}) {
            strip->addWidget(new QCheckBox(QString::fromLatin1(name), panel));
        }
        panel->setGeometry(0, 0, 800, 30);
        return panel;
    };
    QWidget top;
    TPanel* panel = makePanel(&top, QStringLiteral("Caret : X=0 Y=1"));
    const std::unique_ptr<TPanel> unlaid(makePanel(nullptr, QStringLiteral("Caret : X=0 Y=1")));
    const QSize unlaidHint = unlaid->sizeHint();
    top.resize(800, 30);
    top.show();
    KeepRunningFor(50ms);
    std::vector<std::unique_ptr<PaintCounter>> boxes;
    for (QCheckBox* box : panel->findChildren<QCheckBox*>()) {
        boxes.push_back(std::make_unique<PaintCounter>(box));
    }
    PaintCounter caption(panel);
    for (int i = 1; i <= 20; ++i) {
        panel->SetCaption(QStringLiteral("Caret : X=%1 Y=%2").arg(i * 7).arg(i * 1000));
        KeepRunningFor(2ms);
    }
    KeepRunningFor(50ms);
    EXPECT_GT(caption.paints, 0);
    for (const auto& box : boxes) {
        EXPECT_EQ(box->paints, 0);
    }
    EXPECT_EQ(panel->sizeHint(), unlaidHint);

    QWidget other;
    TPanel* fresh = makePanel(&other, panel->Caption());
    other.resize(800, 30);
    other.show();
    KeepRunningFor(50ms);
    EXPECT_EQ(panel->grab().toImage(), fresh->grab().toImage());
}
