#pragma once

#include <sys/types.h>

#include <string>

// A real ser2net (the Debian package) on loopback, serving one device: it
// listens on a free TCP port of 127.0.0.1 with a configuration of its own,
// speaking Telnet with RFC 2217 or raw TCP. Started by the constructor, which
// returns once the port listens (Running() says whether it came up); stopped
// by Kill or the destructor. Needs nothing but the C++ library, so the
// benchmark uses it too.
//
// The configuration (ser2net 4 YAML), for example:
//   connection: &port
//     accepter: telnet(rfc2217),tcp,127.0.0.1,40123
//     connector: serialdev,/dev/pts/7,9600n81,local,nobreak
class Ser2net {
  public:
    enum class Protocol { Rfc2217, Tcp };

    Ser2net(const std::string& device, Protocol protocol);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    bool Running() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }
    int Port() const { return FPort; }
    // "rfc2217://127.0.0.1:PORT" or "tcp://127.0.0.1:PORT".
    std::string Address() const;
    // Waits (five seconds at most) until ser2net holds the device open, as
    // it does once a client has connected; bytes the device sends before that
    // are lost, as on a real line nobody listens to.
    bool AwaitDeviceOpen() const;
    // Ends ser2net at once (SIGKILL), as a crash or a pulled cable would.
    void Kill();

    // A TCP port of 127.0.0.1 that nothing listens on just now.
    static int FreePort();

  private:
    Protocol FProtocol;
    int FPort = 0;
    pid_t FPid = -1;
    std::string FFolder;
    std::string FDevice;
};
