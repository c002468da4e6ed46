#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transfer/TransferEngine.h"
#include "transfer/TransferFiles.h"

// Receives by XMODEM (any block size, into the one file named by the caller)
// or YMODEM (a batch, each file named by its block 0).
//
// Asks to begin with 'C' (CRC-16) every startTry; XMODEM falls back to NAK
// (8-bit checksum) after three unanswered tries, YMODEM keeps asking for CRC
// (its blocks always carry one). A block is ACKed when its number, complement
// and check are right: the expected number is kept, the previous number (a
// resend after a lost ACK) is ACKed and dropped but counts as a retry, any
// other number cancels the transfer. A bad block is NAKed once the line has
// been quiet for a second (or the block time passed), so a resend is not
// mistaken for the rest of the bad one; a block not arriving within the
// block time is NAKed too. The first EOT of a file is
// NAKed and the repeated one ACKed, so a stray 0x04 never ends a file early.
//
// XMODEM keeps whole blocks (stripSub drops the SUB padding from the end of
// the last one). YMODEM stores under SafeName/FreeName of the announced name,
// cuts the padding at the announced size, sets the announced modification
// time, and fails if a file ends short of its size.
//
// Fails, naming the block, when retries run out, when nothing comes within
// the start wait, on CAN CAN, on a block out of sequence, or when the sink
// fails (the sender is then sent CANs and the open file abandoned).
class BlockReceiver : public TransferEngine {
  public:
    struct Options {
        bool ymodem = false;
        std::string xmodemName;  // XMODEM: the file to create
        bool stripSub = false;   // XMODEM: drop trailing SUB bytes
    };

    BlockReceiver(Options options, TransferSink& sink, TransferLimits limits = {});

    void Start(int64_t now) override;
    size_t Feed(std::span<const uint8_t> bytes, int64_t now) override;
    void Tick(int64_t now) override;

  private:
    enum class Phase : uint8_t { Waiting, InFrame, Purging };

    void Take(uint8_t byte, int64_t now);
    void FrameDone(int64_t now);
    void Header(std::span<const uint8_t> payload, int64_t now);
    void Data(std::span<const uint8_t> payload);
    void EndOfFile(int64_t now);
    void Ask(uint8_t byte, int64_t now);
    void Retry(const std::string& why, int64_t now);
    bool Write(std::span<const uint8_t> bytes);
    bool Flush(bool last);
    void Ended() override;
    uint8_t AskByte() const { return FCrc ? uint8_t{'C'} : uint8_t{0x15}; }
    std::string BlockName() const;

    Options FOptions;
    TransferSink& FSink;
    Phase FPhase = Phase::Waiting;
    bool FCrc = true;
    bool FAsking = true;        // nothing has come yet: ask to begin
    bool FWantHeader = false;   // YMODEM: the next block is a block 0
    bool FFirstOfFile = false;  // YMODEM: block 0 ACKed, data asked for with 'C'
    bool FEotSeen = false;
    int FAsks = 0;
    int FTries = 0;
    int64_t FStartDeadline = 0;
    int64_t FPurgeEnd = 0;  // a bad block's rest is waited for until then at most
    uint32_t FExpect = 1;   // the next block's number, not wrapped
    std::vector<uint8_t> FFrame;
    size_t FFrameSize = 0;
    std::vector<uint8_t> FPending;  // XMODEM: the last block, held for stripSub
    bool FOpen = false;
    std::optional<uint64_t> FSize;
    std::optional<int64_t> FMtime;
};
