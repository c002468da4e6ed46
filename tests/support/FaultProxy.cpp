/*
 * A 10 ms poll loop moves bytes between the peer's output and the device descriptor, routing only
 * the sending side's stream through Pass. Pass keeps a partly gathered block in FFrame and FLeft
 * between reads, so a block split over several reads is still seen whole. Only the first frame
 * carrying the chosen number is spoiled; later frames, including a resent copy, pass untouched.
 */
#include "support/FaultProxy.h"

#include <poll.h>
#include <unistd.h>

#include "transfer/XmodemBlock.h"

using namespace xmodem;

FaultProxy::FaultProxy(TransferPeer& peer, int deviceFd, Spoil spoil)
    : FPeer(peer), FDevice(deviceFd), FSpoil(spoil), FThread([this] { Run(); }) {}

FaultProxy::~FaultProxy() {
    FStop = true;
    FThread.join();
}

void FaultProxy::Run() {
    char buffer[4096];
    while (!FStop) {
        pollfd ends[2] = {{FPeer.FromPeer(), POLLIN, 0}, {FDevice, POLLIN, 0}};
        if (poll(ends, 2, 10) <= 0) {
            continue;
        }
        if ((ends[0].revents & POLLIN) != 0) {
            const ssize_t n = read(ends[0].fd, buffer, sizeof buffer);
            if (n > 0) {
                const std::string bytes(buffer, static_cast<size_t>(n));
                WriteAll(FDevice, FSpoil.fromPeer ? Pass(bytes) : bytes, std::chrono::seconds(1));
            }
        }
        if ((ends[1].revents & POLLIN) != 0) {
            const ssize_t n = read(ends[1].fd, buffer, sizeof buffer);
            if (n > 0) {
                const std::string bytes(buffer, static_cast<size_t>(n));
                FPeer.Give(FSpoil.fromPeer ? bytes : Pass(bytes));
            }
        }
        if ((ends[0].revents & (POLLHUP | POLLERR)) != 0) {
            usleep(5000);  // the program has gone; don't spin
        }
    }
}

std::string FaultProxy::Pass(const std::string& bytes) {
    if (FSpoil.fault == Fault::None) {
        return bytes;
    }
    std::string out;
    for (const char c : bytes) {
        // Between blocks, SOH or STX starts a frame; any other byte passes at once.
        if (FLeft == 0) {
            const auto byte = static_cast<uint8_t>(c);
            if (byte == SOH || byte == STX) {
                FFrame.assign(1, c);
                // Bytes after the header: number and complement, then kLong data bytes for STX or
                // kShort for SOH, then the two CRC bytes.
                FLeft = 2 + (byte == STX ? kLong : kShort) + 2;
            } else {
                out += c;
            }
            continue;
        }
        FFrame += c;
        // The frame is still incomplete; the rest may come in a later read.
        if (--FLeft > 0) {
            continue;
        }
        // FFrame[1] is the block number on the wire.
        if (!FSpoiled && static_cast<uint8_t>(FFrame[1]) == FSpoil.block) {
            FSpoiled = true;
            if (FSpoil.fault == Fault::Drop) {
                // The whole frame, header included, is never emitted.
                continue;
            }
            // Index 3 is the first data byte, so this flips bits of the eleventh data byte and
            // leaves the CRC as it was, making the receiver's check fail.
            FFrame[3 + 10] = static_cast<char>(FFrame[3 + 10] ^ 0x55);
        }
        out += FFrame;
    }
    return out;
}
