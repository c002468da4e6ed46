// The plot page starts afresh with each port "Try Port Open" opens: a board's
// boot log leaves no series behind for the next device, and the automatic
// range, the full legend and the exported CSV hold against what devices send.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/Comm.h"
#include "mainwindow/MainWindow.h"
#include "plot/PlotPage.h"
#include "plot/PlotView.h"
#include "plot/RobustRange.h"
#include "plot/SeriesColours.h"
#include "support/Await.h"
#include "support/PtyDevice.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestApplication.h"
#include "widgets/CommPortNoBox.h"

namespace {

using Names = std::vector<std::string>;

// Reads a fixture file whole. A file that cannot be opened gives an empty string, which the test
// using it turns into a failure instead of a run on no data.
std::string Fixture(const char* name) {
    QFile file(QStringLiteral(FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The lines the simulated board's plot mode prints.
std::string PlotLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        char line[96];
        // Each line holds three labelled values. sine swings 10 to 90 around 50, slow climbs by
        // 0.1 per line (20 to 39.9 over 200 lines), and noisy steps over 70 to 80 as i * 37 % 11
        // cycles.
        std::snprintf(line, sizeof line, "sine:%.3f slow:%.3f noisy:%.3f\r\n",
                      50 + 40 * std::sin(i / 8.0), 20 + i / 10.0, 70.0 + (i * 37 % 11));
        lines += line;
    }
    return lines;
}

// Each test gets a fresh form working in its own temporary folder, two simulated devices on ports
// 3 and 4 under a scoped ports folder, and dialogs answered by script. Members are built in
// declaration order, so the test application exists before any device or widget.
class PlotAfreshTest : public ::testing::Test {
  protected:
    // The current folder moves to the temporary one before the form is built, so whatever the form
    // reads or writes by relative path lands there.
    PlotAfreshTest() : previousDir(QDir::currentPath()) {
        QDir::setCurrent(workDir.path());
        form = std::make_unique<TForm1>();
    }
    ~PlotAfreshTest() override {
        // The form is destroyed first, while the temporary folder is still current and before the
        // other members are destroyed in reverse order after this body.
        form.reset();
        QDir::setCurrent(previousDir);
    }

    // Types "COMn" into the port box and presses the open button, as a user would. On failure the
    // ASSERT leaves only this helper, and its message lists the error dialogs the script caught.
    void Open(int port) {
        form->CommPortNoBox1->setEditText(QStringLiteral("COM%1").arg(port));
        form->TryPortOpenBtn->click();
        ASSERT_TRUE(form->Comm1->Connected()) << dialogs->Errors().join("\n").toStdString();
    }

    QApplication& app = TestApplication();
    ScopedScriptedDialogs dialogs;
    ScopedPortsFolder ports;
    PtyDevice board{3, &ports};
    PtyDevice plotter{4, &ports};
    QString previousDir;
    QTemporaryDir workDir;
    std::unique_ptr<TForm1> form;
};

// A kernel's boot log on one port, then the plot device on another: the
// plot shows the device's three series and nothing of the boot log.
TEST_F(PlotAfreshTest, AfterABootLogThePlotDeviceShowsItsThreeSeries) {
    const std::string boot = Fixture("kernel_boot.log");
    ASSERT_FALSE(boot.empty());
    Open(3);
    ASSERT_TRUE(board.Send(boot));
    // The parser counts every ended line of the log, 81 here, whether or not the line took a
    // number. Waiting on that count makes sure the whole log was read before the names are
    // checked.
    ASSERT_TRUE(Await([&] { return form->PlotPage1->Parser().Lines() == 81; }))
        << form->PlotPage1->Parser().Lines();
    // Lines of words took no series; only numbers and labelled numbers did.
    for (const std::string& name : form->PlotPage1->Parser().Names()) {
        // Leading words of the log's lines; none may have become a series name through a header or
        // a label.
        for (const char* word : {"Freeing", "Run", "Zone", "devtmpfs", "Policy"}) {
            EXPECT_NE(name, word);
        }
    }

    // Opening the second port is what must reset the page: no names and no stored rows remain from
    // the boot log before the plotter sends anything.
    Open(4);
    EXPECT_EQ(form->PlotPage1->Parser().Names(), Names{});
    EXPECT_EQ(form->PlotPage1->Ring().Count(), 0u);
    ASSERT_TRUE(plotter.Send(PlotLines(200)));
    // 200 rows means one per line sent, each with all three values.
    ASSERT_TRUE(Await([&] { return form->PlotPage1->Ring().Count() == 200; }));
    EXPECT_EQ(form->PlotPage1->Parser().Names(), (Names{"sine", "slow", "noisy"}));
    // Legend entries are indexed from 0, so entry 2 is the third series and entry 3 must be empty.
    EXPECT_FALSE(form->PlotPage1->View->LegendEntry(2).isEmpty());
    EXPECT_TRUE(form->PlotPage1->View->LegendEntry(3).isEmpty());
    // An empty blank reason means the view found something to draw.
    EXPECT_TRUE(form->PlotPage1->View->BlankReason().isEmpty())
        << form->PlotPage1->View->BlankReason().toStdString();
}

// "Clear" forgets the names too: what follows is named afresh.
TEST_F(PlotAfreshTest, ClearForgetsTheSeriesAndTheirNames) {
    // Labelled values name the series temp and hum; they are fed straight to the page, with no
    // port involved.
    const std::string lines = "temp:1 hum:2\r\n";
    form->PlotPage1->Receive(
        std::span(reinterpret_cast<const uint8_t*>(lines.data()), lines.size()));
    ASSERT_EQ(form->PlotPage1->Parser().Names(), (Names{"temp", "hum"}));
    form->PlotPage1->ClearButton->click();
    // After Clear the first legend entry is empty, so no series is left.
    EXPECT_TRUE(form->PlotPage1->View->LegendEntry(0).isEmpty());
    const std::string next = "5 6 7\r\n";
    form->PlotPage1->Receive(std::span(reinterpret_cast<const uint8_t*>(next.data()), next.size()));
    // Unlabelled values get default names by position, not temp and hum in their old places.
    EXPECT_EQ(form->PlotPage1->Parser().Names(), (Names{"series 1", "series 2", "series 3"}));
}

// Hands the whole text to the page in one Receive call.
void Feed(PlotPage& page, const std::string& text) {
    page.Receive(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// One sample of 1.7e308 (or 5e9 among values of tens) no longer flattens
// every series: the automatic range leaves it out and the status says so.
TEST_F(PlotAfreshTest, AnExtremeSampleLeavesTheOtherSeriesTheirHeight) {
    // The form is shown at a fixed size with the plot tab current, so that grab() paints the view
    // as laid out.
    PlotPage& page = *form->PlotPage1;
    form->PageControl1->setCurrentWidget(&page);
    form->resize(1000, 700);
    form->show();
    // Each pair is the sample as sent and the way the status text writes it.
    const std::pair<const char*, const char*> extremes[] = {{"1.7e308", "1.7e+308"},
                                                            {"5e9", "5e+09"}};
    for (const auto& [extreme, shown] : extremes) {
        SCOPED_TRACE(extreme);
        // Clear between rounds, so each extreme is judged alone.
        page.Clear();
        std::string text;
        for (int i = 0; i < 300; ++i) {
            // Row 150 of 300 carries the extreme in series a. Otherwise a runs 20 to 26 and b runs
            // 30 to 40, so b's range must not be stretched by a's extreme.
            text += "a:" + std::string(i == 150 ? extreme : std::to_string(20 + i % 7)) +
                    " b:" + std::to_string(30 + i % 11) + "\n";
        }
        Feed(page, text);
        // Lets pending updates run, so the status and the view reflect all 300 rows.
        QCoreApplication::processEvents();
        const QString status = page.StatusText();
        EXPECT_TRUE(status.contains(QStringLiteral("the farthest %1)").arg(shown)))
            << status.toStdString();
        // 5e9 is a finite outlier left out of the range, while 1.7e308 is reported as beyond
        // scaling; the RobustRange table below tells the same two cases apart.
        EXPECT_TRUE(status.contains(std::string(extreme) == "5e9"
                                        ? QStringLiteral("left out of the automatic range")
                                        : QStringLiteral("beyond what the plot can scale")))
            << status.toStdString();
        EXPECT_FALSE(status.contains(QStringLiteral("Blank:"))) << status.toStdString();
        // b spans 30..40 over most of the area's height, not a flat line.
        const QImage image = page.View->grab().toImage();
        const QRect area = page.View->PlotArea();
        const QRgb colour = SeriesColour(1).rgb();
        // top and bottom start crossed, at the opposite edges, so the first pixel of b's colour
        // sets both.
        int top = area.bottom();
        int bottom = area.top();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixel(x, y) == colour) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        // b must cover more than a third of the area's height.
        EXPECT_GT(bottom - top, area.height() / 3);
    }
}

// With all sixteen series the legend holds hidden, the status names the limit.
TEST_F(PlotAfreshTest, AFullLegendIsNamedWithItsLimit) {
    PlotPage& page = *form->PlotPage1;
    std::string line;
    // Builds "v1:1 v2:2 ... v17:17 ": one series more than the legend holds, so the first 16 fill
    // it.
    for (int i = 1; i <= 17; ++i) {
        line += "v" + std::to_string(i) + ":" + std::to_string(i) + " ";
    }
    Feed(page, line + "\n");
    // Hiding goes through the settings by name, all 16 at once.
    PlotSettings settings = page.Settings();
    for (int i = 1; i <= 16; ++i) {
        settings.hidden << QStringLiteral("v%1").arg(i);
    }
    page.SetSettings(settings);
    EXPECT_TRUE(page.StatusText().contains(
        QStringLiteral("the legend is full (16 series, the most it holds) and every series in it "
                       "is hidden")))
        << page.StatusText().toStdString();
}

// Names a device chose that a spreadsheet would run as formulas are written
// as text.
TEST_F(PlotAfreshTest, ExportedNamesNeverRunAsFormulas) {
    PlotPage& page = *form->PlotPage1;
    // The first label is the text before ":5". It and the labels -y and +z begin with characters a
    // spreadsheet reads as the start of a formula; ok does not.
    Feed(page, "@SUM(1+1)*cmd|'/C_calc'!A0:5 -y:2 +z:3 ok:4\n");
    const QString path = workDir.filePath(QStringLiteral("plot.csv"));
    dialogs->fileAnswers.push_back(path);
    page.ExportCsvButton->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The header is sample and time_s, then each name in order. The three risky names get a
    // leading apostrophe, and the row ends in CR LF.
    EXPECT_EQ(file.readLine(), "sample,time_s,'@SUM(1+1)*cmd|'/C_calc'!A0,'-y,'+z,ok\r\n");
}

// ordinary holds 100 values cycling 20 to 36, and each case adds a few values to it. Non-finite
// values are ignored. ±1.7e308 leave the range at 20 to 36 and set beyond. 5e9 and -3e8 set
// outliers, with 5e9 as the farthest. Four equal 4e7 still count as outliers. A lone 36000, or one
// 100 among 99 zeros, widens the range instead.
TEST(PlotRange, OutliersAndValuesBeyondScalingAreLeftOut) {
    std::vector<double> ordinary;
    for (int i = 0; i < 100; ++i) {
        ordinary.push_back(20 + i % 17);
    }
    const auto with = [&](std::vector<double> extra) {
        std::vector<double> values = ordinary;
        values.insert(values.end(), extra.begin(), extra.end());
        return RobustRange::Of(values);
    };
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const struct {
        const char* what;
        RobustRange range;
        double min, max;
        bool outliers, beyond;
        double farthest;
    } cases[] = {
        {"ordinary", with({}), 20, 36, false, false, 0},
        {"not finite", with({nan, inf, -inf}), 20, 36, false, false, 0},
        {"beyond scaling", with({1.7e308, -1.7e308}), 20, 36, false, true, 1.7e308},
        {"an extreme outlier each way", with({5e9, -3e8}), 20, 36, true, false, 5e9},
        {"a cluster of outliers", with({4e7, 4e7, 4e7, 4e7}), 20, 36, true, false, 4e7},
        {"a spike a thousand times the rest stays", with({36000}), 20, 36000, false, false, 0},
        {"zeros with a spike", RobustRange::Of([] {
             std::vector<double> values(99, 0.0);
             values.push_back(100);
             return values;
         }()),
         0, 100, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.range.any);
        EXPECT_EQ(c.range.min, c.min);
        EXPECT_EQ(c.range.max, c.max);
        EXPECT_EQ(c.range.outliers, c.outliers);
        EXPECT_EQ(c.range.beyond, c.beyond);
        EXPECT_EQ(c.range.farthest, c.farthest);
    }
    // A NaN and 2e300 together yield no range at all, so any is false.
    EXPECT_FALSE(RobustRange::Of({nan, 2e300}).any);
}

}  // namespace
