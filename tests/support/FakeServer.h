#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// A TCP server on a free port of 127.0.0.1 that plays a scripted peer: each
// connection it accepts is handed, blocking, to the script on the server's
// own thread, and closed when the script returns. The destructor stops
// accepting and waits for the script in progress, which should watch
// Stopping() if it can run long.
class FakeServer {
  public:
    using Script = std::function<void(int client, const FakeServer& server)>;

    explicit FakeServer(Script script);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int Port() const { return port_; }
    int Accepted() const { return accepted_; }
    bool Stopping() const { return stopping_; }

    // Writes all of bytes, blocking; false once the peer is gone or the
    // server stops.
    bool Send(int client, const std::string& bytes) const;

  private:
    void Serve();

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};
