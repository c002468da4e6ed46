#pragma once

#include <exception>
#include <string>

// The general exception class every error of the program derives from. The
// message is the text the standard error box shows, exactly as given.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const { return FMessage; }

  private:
    std::string FMessage;
};

// A value that does not fit the field it is stored in (a byte-sized property,
// a 16-bit count, an index outside a list).
class ERangeError : public Exception {
  public:
    ERangeError() : Exception("Range check error") {}
};

// A text that is no valid 32-bit integer.
class EConvertError : public Exception {
  public:
    explicit EConvertError(const std::string& text)
        : Exception("'" + text + "' is not a valid integer value") {}
};

// A file that cannot be created, read or written. The message names the file.
class EFileError : public Exception {
  public:
    using Exception::Exception;
};
