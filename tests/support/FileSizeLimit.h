#pragma once

#include <sys/resource.h>

#include <csignal>

// A full disk for the tests: while the object lives, no file of this process
// may grow beyond Bytes (RLIMIT_FSIZE), and a write past it fails with EFBIG
// instead of ending the process with SIGXFSZ. The limit and the signal's
// handling come back afterwards.
class ScopedFileSizeLimit {
  public:
    explicit ScopedFileSizeLimit(rlim_t Bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    rlimit FPrevious{};
    struct sigaction FPreviousAction {};
};
