#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The device's end of a pseudo-terminal, writing a workload from a thread of
// its own as fast as the other end takes it. The other end (the slave, a real
// tty device) is in raw mode; this object keeps it open too, without reading,
// so writes never fail for want of a reader. Throws std::runtime_error when no
// pseudo-terminal can be had.
class DevicePty {
  public:
    DevicePty();
    ~DevicePty();
    DevicePty(const DevicePty&) = delete;
    DevicePty& operator=(const DevicePty&) = delete;

    const std::string& SlavePath() const { return FSlavePath; }
    int SlaveFd() const { return FSlave; }

    // Starts writing all of bytes (which must outlive the writing).
    void StartWriting(std::string_view bytes);
    // Starts writing total bytes of bytes repeated, in pieces of chunk bytes;
    // with interval > 0 a piece starts every interval seconds (the line
    // rate of a device), otherwise as fast as the other end takes them.
    void StartWriting(std::string_view bytes, size_t total, size_t chunk, double interval);
    // Once joined: when each piece's write began (Usage.h Now), in order.
    const std::vector<double>& ChunkTimes() const { return FChunkTimes; }
    // Makes the writer give up at its next wait for room.
    void StopWriting() { FStop = true; }
    // Waits for the writer; returns its CPU seconds and whether it wrote everything.
    struct Written {
        double cpuSeconds = 0;
        bool complete = false;
    };
    Written JoinWriter();

  private:
    void Write(std::string_view bytes, size_t total, size_t chunk, double interval);

    int FMaster = -1;
    int FSlave = -1;
    std::string FSlavePath;
    std::thread FWriter;
    std::atomic<bool> FStop{false};
    Written FWritten;
    std::vector<double> FChunkTimes;
};
