#pragma once

#include "serial/CommApi.h"

// The code of the last failed comm call, kept per thread for every transport
// alike, so GetLastError gives the last failure on this thread whichever
// layer took the call. It cannot fail.
namespace CommError {

// Records code as this thread's last error; always false, so a failing call
// can end with `return CommError::Fail(code);`.
bool Fail(DWORD code);
DWORD Last();

}  // namespace CommError
