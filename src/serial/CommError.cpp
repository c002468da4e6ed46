/*
 * Fail records the thread's last error code; Last reads it back.
 */
#include "serial/CommError.h"

namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;

}  // namespace

bool CommError::Fail(DWORD code) {
    tLastError = code;
    return false;
}

DWORD CommError::Last() {
    return tLastError;
}
