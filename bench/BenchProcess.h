#pragma once
// What the benchmarks read about their own process.
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

} // namespace benchsupport
