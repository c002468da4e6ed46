#pragma once

#include <memory>
#include <optional>

#include "serial/HostLookup.h"
#include "serial/NetworkAddress.h"

// Whether a network port's server can be opened again, asked from the
// window's thread without blocking it: an attempt opens the port's
// connection, the Telnet negotiation included, within the connect limit on a
// thread of its own and keeps it for the next open of that address
// (NetworkCommApi::Prepare), so that open does not wait either. At most one
// attempt runs at a time. A probe reset or destroyed lets go of a connection
// it kept and no open took; an attempt still running then ends alone and
// lets go of its own.
class ServerProbe {
  public:
    explicit ServerProbe(HostLookup lookup = HostLookup());
    ~ServerProbe();
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;

    // True once an attempt has opened a connection since the last call (and
    // that answer is used up); otherwise false, starting an attempt unless
    // one is running.
    bool Answered(const NetworkAddress& address);
    // Forgets the attempt running and any answer not yet taken, and lets go
    // of the connection kept for the address last asked about.
    void Reset();

  private:
    struct Attempt;  // shared with the attempt's thread
    HostLookup lookup_;
    std::shared_ptr<Attempt> attempt_;
    std::optional<NetworkAddress> asked_;
};
