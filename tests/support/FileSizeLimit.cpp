/*
 * Ignores SIGXFSZ and lowers only the soft RLIMIT_FSIZE, saving both; the destructor restores the
 * limit, then the handler.
 */
#include "support/FileSizeLimit.h"

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t Bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &FPreviousAction);
    getrlimit(RLIMIT_FSIZE, &FPrevious);
    rlimit limited = FPrevious;
    limited.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FPrevious);
    sigaction(SIGXFSZ, &FPreviousAction, nullptr);
}
