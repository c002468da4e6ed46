/*
 * Sets SIGXFSZ to ignored, so a write past the file-size limit fails instead of ending the
 * process.
 */
#include "app/FileSizeSignal.h"

#include <csignal>

void IgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
}
