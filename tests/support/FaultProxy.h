#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "support/TransferPeer.h"

// The cable between a program run by TransferPeer and the master of a
// device's pseudo-terminal (the end ser2net serves, say): carries bytes both
// ways on a thread of its own, and spoils one chosen XMODEM/YMODEM block on
// its way from the sending end, once: drops it whole or changes one byte of
// its data. Blocks are found by their headers in the sender's stream (SOH or
// STX, number, complement, data, CRC-16), so the sender must be in CRC mode;
// everything else passes unchanged. Stops with the destructor.
class FaultProxy {
  public:
    enum class Fault : uint8_t { None, Drop, Corrupt };
    struct Spoil {
        Fault fault = Fault::None;
        bool fromPeer = true;  // the program sends the blocks (else the device end)
        uint8_t block = 0;     // the number on the wire of the block to spoil
    };

    FaultProxy(TransferPeer& peer, int deviceFd, Spoil spoil);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // Whether the chosen block has come by and been spoiled.
    bool Spoiled() const { return FSpoiled; }

  private:
    void Run();
    std::string Pass(const std::string& bytes);

    TransferPeer& FPeer;
    int FDevice;
    Spoil FSpoil;
    std::string FFrame;  // the block being gathered
    size_t FLeft = 0;    // its bytes still to come; 0 between blocks
    std::atomic<bool> FSpoiled = false;
    std::atomic<bool> FStop = false;
    std::thread FThread;
};
