#pragma once

#include <cstdint>
#include <span>
#include <string>

// What every transfer engine shares, and the few calls a window drives one
// with. An engine does no I/O and reads no clock: the caller hands it the
// bytes received with Feed, calls Tick when NextTick says, sends whatever
// TakeOutput returns, and gives every call the same monotonic millisecond
// count. The engine's memory stays bounded whatever the peer sends: it keeps
// at most one block in each direction and a short line of text.
//
//   engine.Start(now);
//   on bytes received:   used = engine.Feed(bytes, now);  send(engine.TakeOutput());
//                        (bytes from used on came after the end: not the engine's)
//   at engine.NextTick(): engine.Tick(now);         send(engine.TakeOutput());
//   until engine.State() != TransferState::Running.
//
// A transfer ends exactly once: a protocol engine Succeeded only when the
// peer confirmed all of it (the raw sender once every byte is in the output),
// otherwise Failed with a reason that names the block where it stopped.

enum class TransferState : uint8_t { Running, Succeeded, Failed };

// How long to wait, and how often to try again. All in milliseconds.
struct TransferLimits {
    int64_t startWait = 60000;  // for the peer to begin
    int64_t blockTime = 10000;  // for each answer or block once begun
    int retries = 10;           // per block, after the first try
    int64_t startTry = 3000;    // a receiver asks to begin this often
};

struct TransferProgress {
    std::string fileName;  // the current file's name, empty if none yet
    uint64_t bytesDone = 0;
    int64_t bytesTotal = -1;  // -1 while unknown
    uint32_t block = 0;       // the current block's number, not wrapped
    uint32_t retries = 0;     // resends and re-asks, all blocks together
    int files = 0;            // files completed
    std::string lastEvent;    // "NAK on block 37, resent"
};

class TransferEngine {
  public:
    virtual ~TransferEngine() = default;

    virtual void Start(int64_t now) = 0;
    // Returns how many of the bytes it took: all of them while it runs, up
    // to and including the byte that ended it, none once ended. What follows
    // the end in the same read (a boot loader's next line after the last
    // ACK) is the caller's to show.
    virtual size_t Feed(std::span<const uint8_t> bytes, int64_t now) = 0;
    virtual void Tick(int64_t now) = 0;
    // When Tick must be called next at the latest; the engine may be ticked
    // earlier or more often. INT64_MAX once nothing is awaited.
    int64_t NextTick() const { return State() == TransferState::Running ? FDeadline : INT64_MAX; }
    // The user's Cancel: the transfer ends at once as failed; a protocol
    // engine also sends CAN CAN (more, as lrzsz does, so a peer between reads
    // still sees two). Take the output after it, as after every call.
    virtual void Cancel();
    // After Cancel, CAN CAN once more (nothing if the peer was never sent
    // any): a receiver that answers a block and then discards its input
    // loses the CANs that came right behind the block.
    void CancelAgain();

    // The bytes to send to the peer, in order; each byte is returned once.
    std::string TakeOutput();
    TransferState State() const { return FState; }
    const TransferProgress& Progress() const { return FProgress; }
    // Why the transfer failed; empty unless State() is Failed.
    const std::string& FailureReason() const { return FReason; }

  protected:
    void Send(uint8_t byte) { FOutput.push_back(static_cast<char>(byte)); }
    void Event(std::string text) { FProgress.lastEvent = std::move(text); }
    void Succeed();
    // Ends as failed; with cancelPeer the peer is told with CAN CAN.
    void Fail(std::string reason, bool cancelPeer);
    // The engine's own files are closed when it ends early.
    virtual void Ended() {}
    // Counts CAN bytes where the protocol expects a control byte: the second
    // in a row ends the transfer. Returns true if the byte was a CAN.
    bool CountCancel(uint8_t byte);

    TransferProgress FProgress;
    int64_t FDeadline = INT64_MAX;
    TransferLimits FLimits;
    std::string FOutput;  // what TakeOutput returns next

  private:
    void SendCancel();

    TransferState FState = TransferState::Running;
    std::string FReason;
    int FCans = 0;
    bool FCancelledPeer = false;  // the peer was sent CAN CAN
};
