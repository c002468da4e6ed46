#pragma once

#include <cstdint>
#include <vector>

#include "transfer/TransferEngine.h"
#include "transfer/TransferFiles.h"

enum class LineEnd : uint8_t { AsIs, Cr, Lf, CrLf };

struct RawPacing {
    int64_t charDelay = 0;  // after each character, in milliseconds
    int64_t lineDelay = 0;  // after each line end (the longer of the two applies)
    LineEnd lineEnd = LineEnd::AsIs;
};

// Sends the source's first file as it is, paced for a slow command line: a
// line end (CR, LF or CR LF in the file) is one unit, written as the chosen
// translation, and after each unit the engine waits its delay before the next;
// the caller's Tick drives the pacing, at most one unit per Tick while a delay
// applies (a late Tick never sends a burst). Without delays it writes up to
// 4 KB per call, and more only once the last was taken. Received bytes are
// not its business: Feed takes none of them. Succeeds when the last byte is
// in the output; fails if the file cannot be read, and Cancel sends nothing.
class RawSender : public TransferEngine {
  public:
    RawSender(TransferSource& source, RawPacing pacing);

    void Start(int64_t now) override;
    size_t Feed(std::span<const uint8_t> bytes, int64_t now) override;
    void Tick(int64_t now) override;
    void Cancel() override;

  private:
    void Pump(int64_t now);
    // Makes the next unit's bytes available (unless the file ends first): a
    // CR needs the byte after it, to see whether an LF makes it CR LF.
    bool Fill();
    size_t Needed() const;
    // Appends the next unit to the output; returns its delay.
    int64_t SendUnit();

    TransferSource& FSource;
    RawPacing FPacing;
    std::vector<uint8_t> FBuffer;
    size_t FPos = 0;
    bool FEnd = false;
};
