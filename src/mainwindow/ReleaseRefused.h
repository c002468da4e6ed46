#pragma once

#include <string>

#include "base/Exception.h"

// A release of the port for another program, refused because a file
// transfer runs on it; the message names the port and says so.
class EReleaseRefused : public Exception {
  public:
    explicit EReleaseRefused(const std::string& Port)
        : Exception(Port +
                    " was not released: a file transfer is running on it (cancel it, or wait "
                    "for its end)") {}
};
