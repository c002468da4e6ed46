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
    enum class Phase : uint8_t { WaitHeaderStart, WaitDataStart, WaitAck };
    enum class Sent : uint8_t { Header, Data, Eot, End };

    void Answer(uint8_t byte, int64_t now);
    void Begin(int64_t now);
    void Acked(int64_t now);
    void Resend(const std::string& why, const std::string& failure, bool counted, int64_t now);
    void SendHeader(int64_t now);
    void SendNext(int64_t now);
    void Transmit(int64_t now);
    bool FillAhead();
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
    bool FResentByTime = false;  // the block in flight was resent when no answer came
    std::string FHeader;         // block 0's text for the current file
    size_t FFrameData = 0;       // file bytes in the block in flight
    std::vector<uint8_t> FAhead;
    bool FEnd = false;  // the current file has been read to its end
};
