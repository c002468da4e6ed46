#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/TransferEngine.h"
#include "transfer/TransferFiles.h"

enum class BlockProtocol : uint8_t { Xmodem, Xmodem1K, Ymodem };

// Sends by XMODEM (the source's first file), XMODEM-1K (the same in
// 1024-byte blocks) or YMODEM (every file of the source, then the empty
// block 0 that ends the batch).
//
// The receiver chooses the check: 'C' asks for CRC-16 and NAK for the 8-bit
// checksum, at every point where it asks to begin. Any number of such
// requests may come before the first block is answered; a run of them that
// arrives together is one request, and until the first ACK they count
// against the start wait, not the retries (boot ROMs queue many). 1024-byte
// blocks go only in CRC mode and only while 1024 bytes are left; the rest
// goes in 128-byte blocks padded with SUB. A block is sent again on NAK or
// when its answer does not come within the block time; EOT is sent until it
// is ACKed (the NAK after the first EOT is normal). Success needs the
// receiver's ACK of the last EOT (XMODEM) or of the batch's end (YMODEM).
// When both ends' time limits run out together, the receiver's NAK crosses
// our resend; the first NAK after a resend by time is therefore not answered
// again (the next time limit covers a resend that really was bad).
//
// An ACK carries no block number, and a receiver ACKs a repeated block as it
// should, so once a block (or a YMODEM file's EOT) has gone out more than
// once without a NAK for the extra copy, the answer to another copy may still
// be on its way when the first ACK comes; taken for the next block's, it
// would skip that block (or, before EOT, end the file short). What follows
// such an ACK therefore waits until the line has been quiet for a second, or
// for the longest round trip seen if that is longer (a slow line takes longer
// to carry the other copy), but never more than half the block time, after
// which the receiver would ask again; what comes meanwhile is dropped, but
// for the request to begin that follows block 0 or a file's EOT.
//
// Fails, naming the block, when retries run out, when the receiver does not
// begin within the start wait, on CAN CAN, or when a file cannot be read (the
// receiver is then sent CANs).
class BlockSender : public TransferEngine {
  public:
    BlockSender(BlockProtocol protocol, TransferSource& source, TransferLimits limits = {});

    void Start(int64_t now) override;
    void Feed(std::span<const uint8_t> bytes, int64_t now) override;
    void Tick(int64_t now) override;

  private:
    enum class Phase : uint8_t { WaitHeaderStart, WaitDataStart, WaitAck, Settle };
    enum class Sent : uint8_t { Header, Data, Eot, End };

    void Answer(uint8_t byte, int64_t now);
    void Begin(int64_t now);
    void Acked(int64_t now);
    void GoOn(int64_t now);
    void Settled(int64_t now);
    void Resend(const std::string& why, const std::string& failure, bool counted, int64_t now);
    void SendHeader(int64_t now);
    void SendNext(int64_t now);
    void Transmit(int64_t now);
    bool FillAhead();
    int64_t SettleTime() const;
    std::string BlockName() const;

    BlockProtocol FProtocol;
    TransferSource& FSource;
    Phase FPhase = Phase::WaitDataStart;
    Sent FSent = Sent::Data;
    bool FCrc = true;
    bool FFirstOfPhase = false;  // the block sent is the first after a request to begin
    bool FAnyAck = false;
    int64_t FStartDeadline = 0;
    uint8_t FPendingStart = 0;   // the last request to begin of this Feed, 0 if none
    int FTries = 0;              // resends of the block now in flight
    int FCopies = 0;             // copies of the block in flight the receiver may ACK
    int64_t FSentAt = 0;         // when it last went out
    int64_t FRoundTrip = 0;      // the longest from a block's one copy to its ACK
    int64_t FSettleEnd = 0;      // Settle: the next block goes at the latest then
    uint8_t FSettleRequest = 0;  // Settle: the last request to begin, 0 if none
    bool FResentByTime = false;  // the block in flight was resent when no answer came
    std::string FHeader;         // block 0's text for the current file
    size_t FFrameData = 0;       // file bytes in the block in flight
    std::vector<uint8_t> FAhead;
    bool FEnd = false;  // the current file has been read to its end
};
