#pragma once

#include <memory>

#include "serial/HostLookup.h"
#include "serial/NetworkAddress.h"

// Whether a network port's server takes connections again, asked from the
// window's thread without blocking it: an attempt connects (within the
// connect limit, the host's lookup included) on a thread of its own and
// closes its connection at once; at most one attempt runs at a time. A probe
// destroyed or reset while an attempt runs leaves it to end alone.
class ServerProbe {
  public:
    explicit ServerProbe(HostLookup lookup = HostLookup());

    // True once an attempt has connected since the last call (and that answer
    // is used up); otherwise false, starting an attempt unless one is running.
    bool Answered(const NetworkAddress& address);
    // Forgets the attempt running and any answer not yet taken.
    void Reset();

  private:
    struct Attempt;  // shared with the attempt's thread
    HostLookup lookup_;
    std::shared_ptr<Attempt> attempt_;
};
