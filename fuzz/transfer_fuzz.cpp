// The transfer engines against hostile peers, and against each other over a
// line that loses messages.
//
// Byte 0 chooses. Even: one engine (byte 1: XMODEM, XMODEM-1K or YMODEM
// sender, XMODEM or YMODEM receiver, raw sender) fed a script from byte 2
// on, steps of [kind][length][bytes]: kind 0-5 feeds the next length bytes,
// 6 lets length x 100 ms pass and ticks, 7 cancels. Checks: each step's
// output is bounded; once the script is over, the engine ends within a
// bounded time while the peer repeats its last words, and within a bounded
// number of ticks once it is quiet.
// Odd: our sender and receiver over a simulated line (byte 1: protocol;
// bytes 2-3: which messages the line loses; byte 4: the delivery piece
// size; the rest is the file). Checks: the run ends within a bounded number
// of steps, a receive that completed holds exactly the file sent, and the
// sender succeeds only if the receiver did.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "support/MemoryFiles.h"
#include "support/TransferLink.h"
#include "transfer/BlockReceiver.h"
#include "transfer/BlockSender.h"
#include "transfer/RawSender.h"
#include "transfer/XmodemBlock.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "transfer_fuzz: %s\n", what);
    abort();
}

void Check(bool condition, const char* what) {
    if (!condition) {
        Fail(what);
    }
}

// Short limits so a run reaches its ends quickly; the logic is the same.
const TransferLimits kLimits{.startWait = 6000, .blockTime = 1000, .retries = 3, .startTry = 300};

std::string File(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 256);
    }
    return bytes;
}

void Hostile(const uint8_t* data, size_t size) {
    MemorySource source({MemoryFile{"f.bin", File(3000), 1}, MemoryFile{"g.bin", File(5), 0}}, 700);
    MemorySink sink;
    std::unique_ptr<TransferEngine> engine;
    const uint8_t choice = data[1] % 7;
    switch (choice) {
        case 0:
        case 1:
        case 2:
            engine =
                std::make_unique<BlockSender>(static_cast<BlockProtocol>(choice), source, kLimits);
            break;
        case 3:
        case 4:
            engine = std::make_unique<BlockReceiver>(
                BlockReceiver::Options{.ymodem = choice == 4,
                                       .xmodemName = "in.bin",
                                       .stripSub = (data[1] & 0x80) != 0},
                sink, kLimits);
            break;
        case 5:
            engine = std::make_unique<RawSender>(source, RawPacing{});
            break;
        default:
            engine = std::make_unique<RawSender>(
                source, RawPacing{.charDelay = 3, .lineDelay = 50, .lineEnd = LineEnd::CrLf});
            break;
    }
    int64_t now = 0;
    engine->Start(now);
    engine->TakeOutput();
    // A Feed answers each block or request at most once, and a sender resends
    // at most its retries within one Feed.
    const size_t kFrames = (kLimits.retries + 2) * xmodem::kMaxFrame + 64;
    std::span<const uint8_t> last;  // what the peer said last
    size_t i = 2;
    while (i + 1 < size) {
        const uint8_t kind = data[i] % 8;
        const size_t length = data[i + 1];
        i += 2;
        if (kind <= 5) {
            const size_t n = std::min(length, size - i);
            last = {data + i, n};
            engine->Feed(last, now);
            Check(engine->TakeOutput().size() <= 2 * n + kFrames, "a Feed's output is unbounded");
            i += n;
        } else if (kind == 6) {
            now += static_cast<int64_t>(length) * 100;
            engine->Tick(now);
            Check(engine->TakeOutput().size() <= kFrames + 4096, "a Tick's output is unbounded");
        } else {
            const TransferState before = engine->State();
            engine->Cancel();
            Check(engine->State() ==
                      (before == TransferState::Running ? TransferState::Failed : before),
                  "Cancel did not end a running transfer, or changed an ended one");
            engine->TakeOutput();
        }
    }
    // The peer says its last words again every 100 ms, whatever the engine
    // answers: no such loop holds an engine for ever.
    for (int times = 0; !last.empty() && engine->State() == TransferState::Running; ++times) {
        Check(times < 20000, "a peer that repeats itself holds the engine for ever");
        now += 100;
        engine->Feed(last, now);
        engine->Tick(now);
        engine->TakeOutput();
    }
    // The peer has gone quiet: every engine ends by its own limits.
    for (int ticks = 0; engine->State() == TransferState::Running; ++ticks) {
        Check(ticks < 100000, "the engine never ends");
        now = std::max(now, engine->NextTick());
        Check(now != INT64_MAX, "a running engine awaits nothing");
        engine->Tick(now);
        engine->TakeOutput();
    }
    if (engine->State() == TransferState::Failed) {
        Check(!engine->FailureReason().empty(), "a failure without a reason");
    }
}

void Honest(const uint8_t* data, size_t size) {
    const auto protocol = static_cast<BlockProtocol>(data[1] % 3);
    const unsigned losses = data[2] | (data[3] << 8);
    const size_t piece = data[4] == 0 ? SIZE_MAX : data[4];
    const std::string file(reinterpret_cast<const char*>(data) + 5, size - 5);
    MemorySource source({MemoryFile{"f.bin", file, 1234}}, 100);
    MemorySink sink;
    BlockSender sender(protocol, source, kLimits);
    BlockReceiver receiver(
        {.ymodem = protocol == BlockProtocol::Ymodem, .xmodemName = "in.bin", .stripSub = false},
        sink, kLimits);
    // The first 16 messages each way are lost as the bits say.
    TransferLink link{.lose =
                          [losses](bool fromSender, size_t index) {
                              return index < 8 && (losses >> (index + (fromSender ? 0 : 8)) & 1);
                          },
                      .piece = piece,
                      .maxSteps = 1000000};
    const size_t steps = link.Run(sender, receiver);
    Check(steps < link.maxSteps, "the transfer never ends");
    Check(sender.State() != TransferState::Running && receiver.State() != TransferState::Running,
          "a side still runs though nothing is awaited");
    // The sender's success rests on the receiver's last ACK, which an honest
    // receiver gives only once it has it all.
    Check(
        sender.State() != TransferState::Succeeded || receiver.State() == TransferState::Succeeded,
        "the sender succeeded but the receiver did not");
    if (receiver.State() != TransferState::Succeeded) {
        return;
    }
    if (protocol == BlockProtocol::Ymodem) {
        Check(sink.files["f.bin"] == file, "the received file is not the file sent");
        Check(sink.mtimes["f.bin"] == 1234, "the received time is not the time sent");
    } else {
        const std::string& received = sink.files["in.bin"];
        Check(received.compare(0, file.size(), file) == 0 && received.size() % 128 == 0 &&
                  received.size() - file.size() < 128 &&
                  received.find_first_not_of('\x1a', file.size()) == std::string::npos,
              "the received file is not the file sent in whole blocks");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        Hostile(data, size);
    } else {
        Honest(data, size);
    }
    return 0;
}
