#pragma once

// Makes a file-size limit (ulimit -f, RLIMIT_FSIZE) an error of the write
// that meets it instead of the end of the program: the kernel's SIGXFSZ is
// ignored, so that write fails with EFBIG, which the session log and the text
// store handle as they handle a full disk. Call it once at start-up, before
// any thread is made; it cannot fail.
void IgnoreFileSizeSignal();
