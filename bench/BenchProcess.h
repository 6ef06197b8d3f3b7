#pragma once
// What the benchmarks read about their own process.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace benchsupport {

// Resident set size of this process in MiB (from /proc/self/status).
inline double residentMiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0.0;
  char line[256];
  double kib = 0.0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atof(line + 6);
  std::fclose(f);
  return kib / 1024.0;
}

// Where this thread's wall time went besides running: its waits (voluntary
// context switches), the times it was taken off a core (involuntary ones),
// its page faults, and the time it was ready to run but queued
// (/proc/thread-self/schedstat). Differences of two readings.
struct ThreadWaits {
  long voluntary = 0;
  long involuntary = 0;
  long minorFaults = 0;
  long majorFaults = 0;
  double queuedMs = 0.0;

  static ThreadWaits now() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    ThreadWaits w;
    w.voluntary = u.ru_nvcsw;
    w.involuntary = u.ru_nivcsw;
    w.minorFaults = u.ru_minflt;
    w.majorFaults = u.ru_majflt;
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
      unsigned long long ran = 0, queued = 0;
      if (std::fscanf(f, "%llu %llu", &ran, &queued) == 2) w.queuedMs = static_cast<double>(queued) * 1e-6;
      std::fclose(f);
    }
    return w;
  }
  ThreadWaits& operator+=(const ThreadWaits& o) {
    voluntary += o.voluntary;
    involuntary += o.involuntary;
    minorFaults += o.minorFaults;
    majorFaults += o.majorFaults;
    queuedMs += o.queuedMs;
    return *this;
  }
  ThreadWaits operator-(const ThreadWaits& o) const {
    ThreadWaits d;
    d.voluntary = voluntary - o.voluntary;
    d.involuntary = involuntary - o.involuntary;
    d.minorFaults = minorFaults - o.minorFaults;
    d.majorFaults = majorFaults - o.majorFaults;
    d.queuedMs = queuedMs - o.queuedMs;
    return d;
  }
};

} // namespace benchsupport
