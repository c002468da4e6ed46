#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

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
    // Makes the writer give up at its next wait for room.
    void StopWriting() { FStop = true; }
    // Waits for the writer; returns its CPU seconds and whether it wrote everything.
    struct Written {
        double cpuSeconds = 0;
        bool complete = false;
    };
    Written JoinWriter();

  private:
    void Write(std::string_view bytes);

    int FMaster = -1;
    int FSlave = -1;
    std::string FSlavePath;
    std::thread FWriter;
    std::atomic<bool> FStop{false};
    Written FWritten;
};
