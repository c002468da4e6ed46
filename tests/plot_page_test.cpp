/*
 * Drives a PlotPage widget directly, handing it text through Receive in pieces of random length,
 * and checks what comes out: the exported CSV and PNG files, the pixels of each series' colour
 * inside the view's plot area, the status line, the mouse readout, and the settings as they pass
 * through the controls and an ini file. Scripted dialogs answer each file dialog with a queued
 * path and record every error dialog shown. An event filter counts the view's paints to show that
 * new rows are drawn by partial repaints that end up matching a whole repaint. A last test checks
 * the sixteen series colours against the plot background and against each other.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "files/IniFile.h"
#include "plot/PlotPage.h"
#include "plot/PlotView.h"
#include "plot/SeriesColours.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"

namespace {

// Each test gets one PlotPage shown at 900 by 500. Its input is fed by a seeded generator, and its
// file and error dialogs are answered and recorded by the scripted dialogs.
class PlotPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        page.resize(900, 500);
        page.show();
    }

    // Hands text to the page in pieces of random length, as reads cut it.
    void Feed(const std::string& text) {
        // Pieces run from 1 to 97 bytes and come from seed 11, so a line can be cut anywhere, even
        // inside a CR LF, and the cuts repeat from run to run.
        size_t at = 0;
        while (at < text.size()) {
            const size_t piece = std::min<size_t>(text.size() - at, 1 + random() % 97);
            page.Receive(std::span(reinterpret_cast<const uint8_t*>(text.data()) + at, piece));
            at += piece;
        }
    }

    // Pixels of series' colour inside the plot area as now painted.
    int PixelsOf(int series) {
        // grab() paints the view afresh into an image. Only pixels exactly equal to the series'
        // colour count, so blended edge pixels are left out.
        const QImage image = page.View->grab().toImage();
        const QRect area = page.View->PlotArea();
        const QRgb colour = SeriesColour(series).rgb();
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                count += image.pixel(x, y) == colour ? 1 : 0;
            }
        }
        return count;
    }

    // Sends a press alone straight to the view, with its local and global position; no release
    // follows.
    void Click(QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, page.View->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page.View, &press);
    }

    // A move with no button held, as when hovering.
    void MoveMouse(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, page.View->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page.View, &move);
    }

    // Members are built in declaration order, so the application exists before the page; page is
    // built last and so is destroyed first.
    QApplication& application = TestApplication();  // before any widget
    std::minstd_rand random{11};
    ScopedScriptedDialogs dialogs;
    QTemporaryDir folder;
    PlotPage page;
};

// QString::split keeps empty parts, so text that ends in the separator gives a last part of "".
std::vector<std::string> Split(const QString& text, const QString& separator) {
    std::vector<std::string> parts;
    for (const QString& part : text.split(separator)) {
        parts.push_back(part.toStdString());
    }
    return parts;
}

TEST_F(PlotPageTest, ExportedCsvHoldsEveryLineFed) {
    // temp values spread over ±1e6 and hum values are those scaled down by 2^40. Both are printed
    // with 17 significant digits so each reads back as the same double. Lines alternate "temp:..
    // hum=.." and "hum=..,temp:..", and the leading "booting..." line adds no row.
    std::mt19937_64 values(3);
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    std::vector<std::pair<double, double>> fed;
    std::string text = "booting...\r\n";
    for (int i = 0; i < 3000; ++i) {
        fed.emplace_back(any(values), std::ldexp(any(values), -40));
        char line[128];
        std::snprintf(line, sizeof line,
                      i % 2 ? "temp:%.17g hum=%.17g\r\n" : "hum=%.17g,temp:%.17g\n",
                      i % 2 ? fed.back().first : fed.back().second,
                      i % 2 ? fed.back().second : fed.back().first);
        text += line;
    }
    Feed(text);
    // The answer has no extension. The request asks for csv by default, and the file is then
    // looked for with ".csv" added.
    const QString path = folder.filePath(QStringLiteral("data"));
    dialogs->fileAnswers.push_back(path);
    page.ExportCsvButton->click();

    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].request.DefaultExt, QStringLiteral("csv"));
    QFile file(path + ".csv");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<std::string> lines = Split(QString::fromUtf8(file.readAll()), "\r\n");
    ASSERT_EQ(lines.size(), fed.size() + 2);  // the header, and nothing after the last CR LF
    // Columns go by first appearance. The first numbered line, i = 0, names hum before temp, and
    // later lines written in the other order still land in the same columns.
    EXPECT_EQ(lines.front(), "sample,time_s,hum,temp");
    EXPECT_EQ(lines.back(), "");
    double lastTime = 0;
    for (size_t i = 0; i < fed.size(); ++i) {
        const std::vector<std::string> cells = Split(QString::fromStdString(lines[i + 1]), ",");
        ASSERT_EQ(cells.size(), 4u) << lines[i + 1];
        // The sample column counts rows from 0, and time_s must never go down.
        EXPECT_EQ(cells[0], std::to_string(i));
        const double time = std::stod(cells[1]);
        EXPECT_GE(time, lastTime);
        lastTime = time;
        // An exact comparison: the export must keep enough digits for each value to read back
        // unchanged.
        EXPECT_EQ(std::stod(cells[2]), fed[i].second) << lines[i + 1];
        EXPECT_EQ(std::stod(cells[3]), fed[i].first) << lines[i + 1];
    }
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(PlotPageTest, EachShownSeriesIsDrawnInItsColourAlongSamplesOrTimeAndTheLegendHidesIt) {
    std::string text;
    for (int i = 0; i < 500; ++i) {
        // Two unlabelled series, running 10 to 16 and 40 to 44, named "series 1" and "series 2" by
        // position.
        text += std::to_string(10 + i % 7) + " " + std::to_string(40 + i % 5) + "\n";
    }
    Feed(text);
    const int width = page.View->PlotArea().width();
    // A line across the whole area puts more than half its width in pixels of each colour.
    EXPECT_GT(PixelsOf(0), width / 2);
    EXPECT_GT(PixelsOf(1), width / 2);

    // Clicking the second legend entry hides "series 2": none of its colour is left, while series
    // 1 still draws. A second click shows it again.
    Click(page.View->LegendEntry(1).center());
    EXPECT_EQ(page.Settings().hidden, QStringList{QStringLiteral("series 2")});
    EXPECT_GT(PixelsOf(0), width / 2);
    EXPECT_EQ(PixelsOf(1), 0);

    Click(page.View->LegendEntry(1).center());
    EXPECT_TRUE(page.Settings().hidden.isEmpty());
    EXPECT_GT(PixelsOf(1), width / 2);

    page.XAxisBox->setCurrentIndex(1);  // time since start
    EXPECT_EQ(page.Settings().xAxis, PlotSettings::XAxis::Time);
    // Along time the series must still draw; their pixel counts are not compared with the width.
    EXPECT_GT(PixelsOf(0), 0);
    EXPECT_GT(PixelsOf(1), 0);
}

TEST_F(PlotPageTest, ASingleSampleSpikeAmongAHundredThousandIsDrawn) {
    // Checking AllBox shows every row rather than a window; the settings test shows that window 0
    // checks it.
    page.AllBox->setChecked(true);
    std::string text;
    for (int i = 0; i < 100'000; ++i) {
        // 100,000 rows of 0 with a single 100 at row 61,803, which is far more rows than the area
        // has pixel columns. That one sample must still reach the top of the plot.
        text += i == 61'803 ? "100\n" : "0\n";
    }
    Feed(text);
    const QImage image = page.View->grab().toImage();
    const QRect area = page.View->PlotArea();
    const QRgb colour = SeriesColour(0).rgb();
    // The automatic range puts 100 near the top: some column reaches there.
    int top = area.bottom();
    // Scans rows from the top and stops at the first one that holds the series' colour; top stays
    // at the bottom edge if none does.
    for (int y = area.top(); y <= area.bottom() && top == area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) == colour) {
                top = y;
                break;
            }
        }
    }
    EXPECT_LT(top, area.top() + area.height() / 10);
}

// Counts a plot view's paints, and those that took in all of its plot area.
class Paints : public QObject {
  public:
    int count = 0;
    int whole = 0;

  protected:
    // Returns false so every event goes on to the view; the filter only counts paints.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            // A paint covers the whole area when taking its region away from the area leaves
            // nothing.
            const QRect area = static_cast<PlotView*>(watched)->PlotArea();
            // (QRegion::contains(QRect) tells only whether they overlap.)
            whole += (QRegion(area) - static_cast<QPaintEvent*>(event)->region()).isEmpty() ? 1 : 0;
        }
        return false;
    }
};

// A column holds a fixed number of rows, so unless the window is a multiple
// of the area's width the newest column ends short of the area's right edge,
// by a few columns or by a fifth of them. The sizes include one near the
// window's design width, and a tall, narrow one.
TEST_F(PlotPageTest, RepaintingOnlyTheNewColumnsShowsWhatAWholeRepaintShows) {
    // A page size and a window of rows for each case. Every window is more than twice the area's
    // width, which the ASSERT below checks.
    struct Case {
        QSize page;
        int window;
    };
    const Case cases[] = {
        {QSize(900, 500), 20'000},
        {QSize(690, 420), 3'000},
        {QSize(560, 700), 1'500},
        {QSize(1200, 300), 51'234},
    };
    // line counts rows across every call and every case, so each case gets new values. The first
    // column is a sine of amplitude 50 plus line % 13; the second is line % 17, with a spike of 90
    // on every 1000th row.
    int line = 0;
    const auto lines = [&](int count) {
        std::string text;
        for (int end = line + count; line < end; ++line) {
            text += std::to_string(std::sin(line * 0.01) * 50 + line % 13) + "," +
                    std::to_string(line % 1000 == 999 ? 90 : line % 17) + "\n";
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("page %1x%2, window %3")
                         .arg(c.page.width())
                         .arg(c.page.height())
                         .arg(c.window)
                         .toStdString());
        // Each case starts from an empty page at its own size and window, then gets 5,000 rows
        // more than the window, so the window is full and moving.
        page.Clear();
        page.resize(c.page);
        PlotSettings settings;
        settings.window = c.window;
        page.SetSettings(settings);
        Feed(lines(c.window + 5'000));
        // Painting caused by the resize and the fill runs here, before the filter is installed, so
        // only the later paints are counted.
        QCoreApplication::processEvents();
        const QRect area = page.View->PlotArea();
        ASSERT_LT(2 * area.width(), c.window);  // drawn as columns
        Paints paints;
        page.View->installEventFilter(&paints);
        // A few hundred rows in small pieces as a device sends them; the
        // window is full, so the columns move on too, without a whole repaint.
        for (int piece = 0; piece < 400; ++piece) {
            Feed(lines(3 + piece % 5));
            QCoreApplication::processEvents();
        }
        page.View->removeEventFilter(&paints);
        // Over 100 paints across 400 pieces, and none of them covered the whole area: the new rows
        // were drawn by partial repaints.
        EXPECT_GT(paints.count, 100);
        EXPECT_EQ(paints.whole, 0);

        // The window grab holds what the partial repaints left on screen, while whole is a fresh
        // paint of the same area. Both are brought to one pixel format so their pixel values
        // compare.
        const QImage shown =
            page.screen()
                ->grabWindow(page.winId(), page.View->x() + area.x(), page.View->y() + area.y(),
                             area.width(), area.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage whole = page.View->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), whole.size());
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                differing += shown.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0) << "area " << area.width() << "x" << area.height();
    }
}

TEST_F(PlotPageTest, PausedTheViewStaysWhileRowsAreKeptAndShowsTheValuesUnderTheMouse) {
    std::string text;
    for (int i = 0; i < 10; ++i) {
        // Ten rows of v: 0, 3, and so on up to 27.
        text += "v:" + std::to_string(i * 3) + "\n";
    }
    Feed(text);
    // While paused, rows are still stored, 20 in all, but the view keeps showing the first 10.
    page.PauseButton->click();
    EXPECT_EQ(page.PauseButton->text(), QStringLiteral("Resume"));
    Feed(text);
    EXPECT_EQ(page.Ring().Count(), 20u);
    EXPECT_TRUE(page.StatusText().contains(QStringLiteral("Paused")));

    const QRect area = page.View->PlotArea();
    // Near the right edge the readout names the last shown sample, 9 with value 27, not the 20th
    // stored row. At the left edge it names sample 0 with 0.
    MoveMouse(QPoint(area.right() - 1, area.center().y()));
    EXPECT_TRUE(page.View->Readout().startsWith(QStringLiteral("sample 9, ")))
        << page.View->Readout().toStdString();
    EXPECT_TRUE(page.View->Readout().endsWith(QStringLiteral("\nv: 27")));
    MoveMouse(QPoint(area.left(), area.center().y()));
    EXPECT_TRUE(page.View->Readout().endsWith(QStringLiteral("\nv: 0")));

    page.PauseButton->click();
    // Resuming clears the readout.
    EXPECT_EQ(page.View->Readout(), QString());
}

TEST_F(PlotPageTest, TheStatusLineSaysWhyThePlotIsBlank) {
    // The status goes through each reason in turn: nothing received, a line not yet ended, lines
    // with no number (naming the first such line and quoting it), every series hidden, all values
    // outside a fixed range, and a fixed range the wrong way round.
    EXPECT_TRUE(page.StatusText().startsWith(QStringLiteral("Nothing received yet.")));
    Feed("12 13");
    EXPECT_TRUE(page.StatusText().contains(QStringLiteral("no line has ended yet")))
        << page.StatusText().toStdString();
    page.Clear();
    Feed("booting...\r\n");
    EXPECT_TRUE(page.StatusText().contains(QStringLiteral("none with a number")));
    EXPECT_TRUE(page.StatusText().contains(QStringLiteral("line 1: no number in 'booting...'")));

    Feed("5\n6\n");
    EXPECT_FALSE(page.StatusText().contains(QStringLiteral("Blank:")));
    Click(page.View->LegendEntry(0).center());
    EXPECT_TRUE(page.StatusText().contains(QStringLiteral("every series is hidden")))
        << page.StatusText().toStdString();
    // Shows the series again, so the range checks below run with it visible.
    Click(page.View->LegendEntry(0).center());

    page.YAutomaticBox->setChecked(false);
    page.YMinBox->setValue(10);
    page.YMaxBox->setValue(20);
    // The values 5 and 6 fall below the fixed range of 10 to 20.
    EXPECT_TRUE(page.StatusText().contains(QStringLiteral("outside the fixed range 10 to 20")))
        << page.StatusText().toStdString();
    // A minimum of 30 lies above the maximum of 20.
    page.YMinBox->setValue(30);
    EXPECT_TRUE(page.StatusText().contains(QStringLiteral("Y min must be below Y max")));
}

TEST_F(PlotPageTest, ClearDropsTheRowsAndFreesTheirMemory) {
    Feed("1 2 3\n4 5 6\n");
    // Something must be reserved first, or the zero after Clear would prove nothing.
    ASSERT_GT(page.Ring().ReservedBytes(), 0u);
    page.ClearButton->click();
    EXPECT_EQ(page.Ring().Count(), 0u);
    EXPECT_EQ(page.Ring().ReservedBytes(), 0u);
    EXPECT_EQ(page.Parser().Lines(), 0u);
    Feed("7\n");
    // New rows start again at the front of the ring, and the first stored value reads 7.
    EXPECT_EQ(page.Ring().Begin(), 0u);
    EXPECT_EQ(page.Ring().Value(0, 0), 7);
}

TEST_F(PlotPageTest, ExportPngSavesThePlotAsShownAndAFailureNamesTheFile) {
    Feed("1\n2\n3\n");
    const QString path = folder.filePath(QStringLiteral("plot.png"));
    dialogs->fileAnswers.push_back(path);
    page.ExportPngButton->click();
    const QImage saved(path);
    // The saved image has the view's size and the same pixels as a fresh grab.
    EXPECT_EQ(saved.size(), page.View->size());
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              page.View->grab().toImage().convertToFormat(QImage::Format_RGB32));

    // A path inside a folder that does not exist makes the write fail. Exactly one error dialog
    // follows, naming the file in quotes.
    const QString missing = folder.filePath(QStringLiteral("no/such/folder/plot.csv"));
    dialogs->fileAnswers.push_back(missing);
    page.ExportCsvButton->click();
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors()[0].startsWith("Cannot write file \"" + missing + "\": "))
        << dialogs->Errors()[0].toStdString();
}

TEST_F(PlotPageTest, SettingsGoToTheControlsAndThroughTheSettingsFile) {
    // Every field takes a value other than its default. A window of 0 means all rows, which checks
    // AllBox and disables WindowBox.
    PlotSettings settings;
    settings.hidden = QStringList{QStringLiteral("temp"), QStringLiteral("hum")};
    settings.xAxis = PlotSettings::XAxis::Time;
    settings.window = 0;
    settings.yAutomatic = false;
    settings.yMin = -2.5;
    settings.yMax = 1e-3;
    page.SetSettings(settings);
    EXPECT_EQ(page.Settings(), settings);
    EXPECT_EQ(page.XAxisBox->currentIndex(), 1);
    EXPECT_TRUE(page.AllBox->isChecked());
    EXPECT_FALSE(page.WindowBox->isEnabled());
    EXPECT_FALSE(page.YAutomaticBox->isChecked());

    const std::string file = folder.filePath(QStringLiteral("tarnvale.ini")).toStdString();
    {
        TMemIniFile ini(file);
        WritePlotSettings(ini, page.Settings());
        ini.UpdateFile();
    }
    EXPECT_EQ(ReadPlotSettings(TMemIniFile(file)), settings);
    // A file that does not exist reads as the default settings.
    EXPECT_EQ(ReadPlotSettings(TMemIniFile(folder.filePath("none.ini").toStdString())),
              PlotSettings());

    // WindowBox takes 5000 first; unchecking AllBox then makes that value the window.
    page.WindowBox->setValue(5000);
    page.AllBox->setChecked(false);
    EXPECT_EQ(page.Settings().window, 5000);
}

}  // namespace

namespace {

// Relative luminance of an sRGB colour: each channel, from 0 to 1, is linearised and then weighted
// 0.2126, 0.7152 and 0.0722.
double Luminance(const QColor& colour) {
    const auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

TEST(PlotColours, SixteenDistinctColoursReadableOnTheNavy) {
    // Each of the 16 series colours needs a contrast ratio (L1 + 0.05) / (L2 + 0.05) of at least
    // 4.5 against the plot background. Each pair must also lie at least 45 apart as straight-line
    // distance in 0 to 255 RGB.
    const double navy = Luminance(PlotBackground());
    for (int i = 0; i < 16; ++i) {
        const QColor colour = SeriesColour(i);
        EXPECT_GE((Luminance(colour) + 0.05) / (navy + 0.05), 4.5) << colour.name().toStdString();
        for (int j = 0; j < i; ++j) {
            const QColor other = SeriesColour(j);
            const double distance =
                std::hypot(colour.red() - other.red(), colour.green() - other.green(),
                           colour.blue() - other.blue());
            EXPECT_GE(distance, 45)
                << colour.name().toStdString() << " " << other.name().toStdString();
        }
    }
}

}  // namespace
