#pragma once

#include <stdexcept>

// A failure the simulated device reports on stderr before it exits with code 1.
// The message is complete as given and names the file or port involved.
class DevsimError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
