// What the benchmarks on long recordings share: the size of the big file
// (one hour of 44.1 kHz 16-bit stereo unless ZELWAVE_BENCH_BYTES says
// otherwise), medians of per-iteration figures, the peak resident memory,
// and the goal table: each row printed and, when ZELWAVE_BENCH_TABLE
// names a file, appended to it so `make bench` can show all rows at once.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace benchtable {

// One hour at 44100 Hz, 2 channels of 16 bits: 635 MB.
constexpr uint32_t kHourBytes = 44100u * 2u * 2u * 3600u;

// The big file's data size, on whole 4-byte frames, at least 4 MB.
inline uint32_t BigFileBytes() {
  const char* v = getenv("ZELWAVE_BENCH_BYTES");
  if (!v || !*v) return kHourBytes;
  unsigned long long n = strtoull(v, nullptr, 10);
  if (n < (4u << 20)) n = 4u << 20;
  if (n > 0xFFF00000ull) n = 0xFFF00000ull;
  return (uint32_t)(n & ~3ull);
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The resident size now and its peak since the last ResetPeak, in bytes.
inline size_t StatusKb(const char* key) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  size_t kb = 0, len = strlen(key);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, key, len) == 0) kb = strtoul(line + len, nullptr, 10);
  fclose(f);
  return kb;
}
inline size_t Rss() { return StatusKb("VmRSS:") * 1024; }
inline size_t PeakRss() { return StatusKb("VmHWM:") * 1024; }
inline void ResetPeak() {
  int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd >= 0) {
    (void)!write(fd, "5", 1);
    close(fd);
  }
}

inline void Emit(const std::string& line) {
  fputs(line.c_str(), stdout);
  const char* table = getenv("ZELWAVE_BENCH_TABLE");
  if (table && *table)
    if (FILE* f = fopen(table, "a")) {
      fputs(line.c_str(), f);
      fclose(f);
    }
}

// A ratio row: the step, the medians of ours and of the floor, the median
// of the per-iteration ratios, and the goal (at most).
inline void Ratio(const char* step, const std::vector<double>& oursMs,
                  const std::vector<double>& floorMs, double goal) {
  std::vector<double> r;
  for (size_t i = 0; i < oursMs.size() && i < floorMs.size(); i++)
    if (floorMs[i] > 0) r.push_back(oursMs[i] / floorMs[i]);
  double ratio = Median(r);
  char line[320];
  if (r.empty()) {
    snprintf(line, sizeof line, "%-48s %35s  <= %.1fx  not run\n", step, "", goal);
    Emit(line);
    return;
  }
  snprintf(line, sizeof line, "%-48s %8.1f ms %8.1f ms %6.3fx  <= %.1fx  %s\n", step,
           Median(oursMs), Median(floorMs), ratio, goal, ratio <= goal ? "met" : "MISSED");
  Emit(line);
}

// A ratio row that has no goal: shown for where the time goes.
inline void Info(const char* step, const std::vector<double>& oursMs,
                 const std::vector<double>& floorMs) {
  std::vector<double> r;
  for (size_t i = 0; i < oursMs.size() && i < floorMs.size(); i++)
    if (floorMs[i] > 0) r.push_back(oursMs[i] / floorMs[i]);
  char line[320];
  snprintf(line, sizeof line, "%-48s %8.1f ms %8.1f ms %6.3fx  (no goal)\n", step,
           Median(oursMs), Median(floorMs), Median(r));
  Emit(line);
}

// A row of a size in MB against its goal (at most).
inline void Megabytes(const char* step, double mb, double goal) {
  char line[320];
  snprintf(line, sizeof line, "%-48s %8.1f MB %11s %7s  <= %.0f MB  %s\n", step, mb, "", "", goal,
           mb <= goal ? "met" : "MISSED");
  Emit(line);
}

inline void Header(const char* what) {
  char line[320];
  snprintf(line, sizeof line, "\n%s\n%-48s %11s %11s %7s   %-7s\n", what, "step", "ours", "floor",
           "ratio", "goal");
  Emit(line);
}

}  // namespace benchtable
