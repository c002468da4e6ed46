/*
 * Benchmarks file transfer. In each run, the program's BlockSender sends a generated file to an
 * lrzsz receiver through a TransferPeer. Then lrzsz's own sender and receiver exchange the same
 * file through a relay loop, and each received copy is checked against the data. The result line
 * gives file size over the median time of each side. Any failure stops the runs and leaves only
 * the failure text, and the temporary folder is removed either way.
 */
#include "TransferBench.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/MemoryFiles.h"
#include "support/TransferPeer.h"
#include "transfer/BlockSender.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// Per-transfer wall-clock cap; both transfer loops give up after it, and the exit statuses then
// decide whether the run failed.
constexpr auto kLimit = std::chrono::seconds(600);

// Milliseconds on the steady clock, the one time base that BlockSender's Start, Feed, Tick and
// NextTick all share.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Contents(size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed makes the xorshift sequence, and so the file, the same on every run for a given
    // size.
    uint32_t state = 2463534242u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return bytes;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// What the receiver must hold: the file, for XMODEM padded with SUB to a
// whole 128-byte block.
bool Received(const fs::path& path, const std::string& data, bool xmodem) {
    const std::string got = ReadAll(path);
    if (!xmodem) {
        return got == data;
    }
    // Example: for 1000 data bytes, a received size of 1000 to 1127 passes, provided the first
    // 1000 bytes match and every extra byte is SUB.
    return got.size() >= data.size() && got.size() - data.size() < 128 &&
           got.compare(0, data.size(), data) == 0 &&
           got.find_first_not_of('\x1a', data.size()) == std::string::npos;
}

// Reads what the program wrote, waiting up to timeoutMs; empty if nothing.
std::string Take(TransferPeer& peer, int timeoutMs) {
    pollfd ready{peer.FromPeer(), POLLIN, 0};
    // A timeout, a poll error, or readiness without POLLIN all yield an empty string, which
    // callers treat as nothing to feed.
    if (poll(&ready, 1, timeoutMs) <= 0 || (ready.revents & POLLIN) == 0) {
        if ((ready.revents & (POLLHUP | POLLERR)) != 0) {
            usleep(1000);  // the program has gone; don't spin
        }
        return {};
    }
    char buffer[4096];
    const ssize_t n = read(peer.FromPeer(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Our sender against receiverArgv: seconds, or a negative number on failure.
double Ours(BlockProtocol protocol, const std::vector<std::string>& receiverArgv,
            const std::string& data, const fs::path& folder, std::string& failure) {
    const auto start = Clock::now();
    MemorySource source({MemoryFile{"data.bin", data, 1700000000}}, 64 * 1024);
    BlockSender sender(protocol, source);
    TransferPeer peer(receiverArgv, folder.string(), (folder / "peer.log").string());
    sender.Start(NowMs());
    // Each pass flushes the sender's output to the receiver and waits for a reply at most until
    // the sender's next tick or 20 ms. It then feeds any reply and ticks, so the sender's timeouts
    // fire even when the peer is silent.
    while (SecondsSince(start) < kLimit.count()) {
        peer.Give(sender.TakeOutput());
        // Ends only once the sender has left Running and the receiver process has exited, so the
        // receiver's exit status is final when checked.
        if (sender.State() != TransferState::Running && peer.Exited()) {
            break;
        }
        // A tick that is already due gives a negative wait, which is clamped to 0 on the next line
        // so poll returns at once.
        const int64_t wait = std::min<int64_t>(sender.NextTick() - NowMs(), 20);
        const std::string bytes = Take(peer, static_cast<int>(std::max<int64_t>(wait, 0)));
        if (!bytes.empty()) {
            sender.Feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, NowMs());
        }
        sender.Tick(NowMs());
    }
    const double seconds = SecondsSince(start);
    // Both sides must agree: the sender must report success and the receiver must exit with status
    // 0.
    if (sender.State() != TransferState::Succeeded || peer.Status() != 0) {
        failure = "our sender: " + sender.FailureReason() + "; " + receiverArgv[0] +
                  " exited with " + std::to_string(peer.Status());
        return -1;
    }
    return seconds;
}

// lrzsz to lrzsz, the relay writing each way only once the reader waits.
double Reference(const std::vector<std::string>& senderArgv,
                 const std::vector<std::string>& receiverArgv, const fs::path& from,
                 const fs::path& to, std::string& failure) {
    const auto start = Clock::now();
    TransferPeer sender(senderArgv, from.string(), (from / "peer.log").string());
    TransferPeer receiver(receiverArgv, to.string(), (to / "peer.log").string());
    // Bytes read from the sender go to the receiver and the other way round; the loop ends when
    // both processes have exited or time runs out.
    while (SecondsSince(start) < kLimit.count() && !(sender.Exited() && receiver.Exited())) {
        pollfd ends[2] = {{sender.FromPeer(), POLLIN, 0}, {receiver.FromPeer(), POLLIN, 0}};
        if (poll(ends, 2, 20) <= 0) {
            continue;
        }
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if ((ends[i].revents & POLLIN) == 0) {
                continue;
            }
            const ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? receiver : sender).Give({buffer, static_cast<size_t>(n)});
            }
        }
        // After a hang-up, poll keeps returning at once, so a short sleep keeps the loop from
        // spinning until the exit is noticed.
        if ((ends[0].revents & POLLHUP) != 0 || (ends[1].revents & POLLHUP) != 0) {
            usleep(1000);
        }
    }
    const double seconds = SecondsSince(start);
    if (sender.Status() != 0 || receiver.Status() != 0) {
        failure = "reference: " + senderArgv[0] + " exited with " +
                  std::to_string(sender.Status()) + ", " + receiverArgv[0] + " with " +
                  std::to_string(receiver.Status());
        return -1;
    }
    return seconds;
}

double Median(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    // Upper median: with an even count, the larger of the two middle values is taken, so 4 runs
    // give the third smallest.
    return seconds[seconds.size() / 2];
}

}  // namespace

SessionFigures RunTransfer(const std::string& name, double scale, int runs) {
    SessionFigures figures;
    for (const char* program : {"sx", "sb", "rx", "rb"}) {
        if (!InPath(program)) {
            figures.failure = std::string("lrzsz is not installed (") + program + ")";
            return figures;
        }
    }
    const bool xmodem = name == "xmodem1k";
    // 8 MiB times scale; with scale 0.5 the file is 4,194,304 bytes.
    const std::string data = Contents(static_cast<size_t>(8.0 * 1024 * 1024 * scale));
    char pattern[] = "/tmp/tarnvale-bench-transfer-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    for (const char* folder : {"ours", "from", "to"}) {
        fs::create_directory(root / folder);
    }
    std::ofstream(root / "from" / "data.bin", std::ios::binary) << data;

    const std::vector<std::string> receiver =
        xmodem ? std::vector<std::string>{"rx", "-b", "-c", "data.bin"}
               : std::vector<std::string>{"rb", "-b"};
    const std::vector<std::string> sender =
        xmodem ? std::vector<std::string>{"sx", "-b", "-k", "data.bin"}
               : std::vector<std::string>{"sb", "-b", "-k", "data.bin"};
    // Turn about, so a busy moment of the machine falls on both alike.
    std::vector<double> ours;
    std::vector<double> references;
    for (int run = 0; run < runs && figures.failure.empty(); ++run) {
        for (const char* folder : {"ours", "to"}) {
            // ours and to are emptied before each run so that Received reads only this run's file;
            // from keeps the source file throughout.
            fs::remove_all(root / folder);
            fs::create_directory(root / folder);
        }
        const double mine = Ours(xmodem ? BlockProtocol::Xmodem1K : BlockProtocol::Ymodem, receiver,
                                 data, root / "ours", figures.failure);
        if (mine < 0) {
            break;
        }
        if (!Received(root / "ours" / "data.bin", data, xmodem)) {
            figures.failure = "our sender: the received file is not the file sent";
            break;
        }
        const double theirs =
            Reference(sender, receiver, root / "from", root / "to", figures.failure);
        if (theirs >= 0 && !Received(root / "to" / "data.bin", data, xmodem)) {
            figures.failure = "reference: the received file is not the file sent";
        }
        ours.push_back(mine);
        references.push_back(theirs);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (!figures.failure.empty()) {
        return figures;
    }
    const auto size = static_cast<double>(data.size());
    // Throughput is the file size over the median run time, truncated to whole bytes per second.
    figures.result = name +
                     " bytes_per_s=" + std::to_string(static_cast<long long>(size / Median(ours))) +
                     " reference_bytes_per_s=" +
                     std::to_string(static_cast<long long>(size / Median(references)));
    return figures;
}
