/*
 * Reads what the process and the calling thread have used. CPU time comes from getrusage and the
 * per-thread clock, and memory from named kB lines of /proc/self/status. The peak is reset through
 * /proc/self/clear_refs, and glibc's malloc is pinned and trimmed. The readers share nothing but
 * those /proc files, so calls may come in any order.
 */
#include "Usage.h"

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

// A "Vm...:  1234 kB" line of /proc/self/status, in bytes.
size_t StatusKilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    // Words are split on whitespace, so a key matches only with its colon, as in "VmRSS:", and the
    // number after it is kilobytes; a missing key or an unreadable file gives 0.
    while (status >> word) {
        if (word == key) {
            size_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

}  // namespace

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

size_t ResidentBytes() {
    return StatusKilobytes("VmRSS:");
}

size_t AnonResidentBytes() {
    return StatusKilobytes("RssAnon:");
}

size_t PeakResidentBytes() {
    return StatusKilobytes("VmHWM:");
}

bool ResetPeakResident() {
    // Writing 5 to clear_refs starts the peak (VmHWM) afresh.
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5" << std::flush;
    return static_cast<bool>(clearRefs);
}

void FixLargeBlockThreshold() {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void TrimHeap() {
    malloc_trim(0);
}

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
