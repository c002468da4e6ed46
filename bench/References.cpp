/*
 * Measures the two reference rates. DrainRate times a bare poll-and-read loop on the
 * pseudo-terminal's slave side while the device writes. NaiveRate times inserting the bytes one
 * character at a time into a shown QPlainTextEdit, handling events after each block. Both stop at
 * a time limit, so bytesTaken can fall short of the workload.
 */
#include "References.h"

#include <poll.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <algorithm>
#include <vector>

#include "BenchApplication.h"
#include "DevicePty.h"
#include "Usage.h"

namespace {

// Upper bound on a drain, so a writer that stalls ends the loop here instead of leaving it waiting
// forever.
constexpr double kDrainLimitSeconds = 60;
constexpr size_t kBlock = 257;

}  // namespace

ReferenceRate DrainRate(std::string_view bytes) {
    DevicePty device;
    std::vector<char> buffer(1 << 16);
    ReferenceRate rate;
    const double start = Now();
    device.StartWriting(bytes);
    while (rate.bytesTaken < bytes.size() && Now() - start < kDrainLimitSeconds) {
        pollfd readable{device.SlaveFd(), POLLIN, 0};
        // The 100 ms poll timeout lets the loop recheck the time limit even when nothing arrives.
        if (poll(&readable, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = read(device.SlaveFd(), buffer.data(), buffer.size());
        if (n > 0) {
            rate.bytesTaken += static_cast<size_t>(n);
        }
    }
    rate.seconds = Now() - start;
    device.StopWriting();
    device.JoinWriter();
    rate.bytesPerSecond = rate.bytesTaken / rate.seconds;
    return rate;
}

ReferenceRate NaiveRate(BenchApplication& application, std::string_view bytes,
                        double budgetSeconds) {
    QPlainTextEdit edit;
    edit.resize(800, 600);
    edit.show();
    application.processEvents();

    ReferenceRate rate;
    const double start = Now();
    while (rate.bytesTaken < bytes.size() && Now() - start < budgetSeconds) {
        const size_t end = std::min(bytes.size(), rate.bytesTaken + kBlock);
        for (; rate.bytesTaken < end; ++rate.bytesTaken) {
            edit.insertPlainText(QString(QChar(static_cast<uchar>(bytes[rate.bytesTaken]))));
        }
        application.processEvents();
    }
    rate.seconds = Now() - start;
    rate.bytesPerSecond = rate.bytesTaken / rate.seconds;
    return rate;
}
