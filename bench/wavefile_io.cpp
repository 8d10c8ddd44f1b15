// Reading and writing an hour of CD-quality stereo (about 600 MB) as a
// WAVE file, against the floors in the same run: a plain read() of the
// same file into a buffer already touched, and a plain write() of the
// same bytes to a fresh file.  Prints the ratios at the end.  The files
// live in $TMPDIR (else /tmp) and are removed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "wavefile/WaveFile.h"

namespace {

const DWORD kBytes = 44100u * 2 * 2 * 3600;  // one hour, 16-bit stereo
std::string g_dir, g_source, g_target;
HGLOBAL g_format = 0, g_data = 0;

void ReadAll(int fd, char* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = read(fd, p + done, n - done);
    if (r <= 0) break;
    done += (size_t)r;
  }
}

void WriteAll(int fd, const char* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = write(fd, p + done, n - done);
    if (r <= 0) break;
    done += (size_t)r;
  }
}

void BM_PlainRead(benchmark::State& state) {
  size_t size = kBytes + 44;
  // The best a plain read gets: large pages where the machine has them,
  // every page touched before timing.
  char* buf = (char*)mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (buf == MAP_FAILED) {
    state.SkipWithError("no memory");
    return;
  }
  madvise(buf, size, MADV_HUGEPAGE);
  memset(buf, 1, size);
  for (auto _ : state) {
    int fd = open(g_source.c_str(), O_RDONLY);
    ReadAll(fd, buf, size);
    close(fd);
    benchmark::DoNotOptimize(buf);
  }
  munmap(buf, size);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

void BM_ReadWaveFile(benchmark::State& state) {
  for (auto _ : state) {
    HGLOBAL f = 0, d = 0;
    DWORD fs = 0, ds = 0;
    if (ReadWaveFile(g_source.c_str(), &f, &fs, &d, &ds, 0) != 0 || ds != kBytes)
      state.SkipWithError("read failed");
    state.PauseTiming();
    GlobalFree(f);
    GlobalFree(d);
    state.ResumeTiming();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(kBytes + 44));
}

void BM_PlainWrite(benchmark::State& state) {
  const char* p = (const char*)GlobalLock(g_data);
  for (auto _ : state) {
    state.PauseTiming();
    unlink(g_target.c_str());
    state.ResumeTiming();
    int fd = open(g_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    WriteAll(fd, p, kBytes);
    close(fd);
  }
  GlobalUnlock(g_data);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}

void BM_WriteWaveFile(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    unlink(g_target.c_str());
    state.ResumeTiming();
    if (WriteWaveFile(g_target.c_str(), g_format, 20, g_data, 0, kBytes, FALSE) != 0)
      state.SkipWithError("write failed");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(kBytes + 48));
}

// A document's save: written, flushed to the disk and renamed over the
// old file; its floor is the same with plain calls.
void BM_PlainWriteSyncRename(benchmark::State& state) {
  const char* p = (const char*)GlobalLock(g_data);
  std::string temp = g_target + ".tmp";
  for (auto _ : state) {
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    WriteAll(fd, p, kBytes);
    fsync(fd);
    close(fd);
    rename(temp.c_str(), g_target.c_str());
  }
  GlobalUnlock(g_data);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}

void BM_SaveWaveFile(benchmark::State& state) {
  for (auto _ : state) {
    if (SaveWaveFile(g_target.c_str(), g_format, 20, g_data, 0, kBytes, FALSE) != 0)
      state.SkipWithError("save failed");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(kBytes + 48));
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_ReadWaveFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WriteWaveFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PlainWriteSyncRename)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SaveWaveFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

bool Setup() {
  const char* t = getenv("TMPDIR");
  g_dir = std::string(t && t[0] ? t : "/tmp") + "/zelwave-bench-XXXXXX";
  if (!mkdtemp(g_dir.data())) return false;
  g_source = g_dir + "/hour.wav";
  g_target = g_dir + "/out.wav";
  WaveFormatRecord rec = {1, 2, 44100, 44100 * 4, 4, 16, 0, 0};
  g_format = GlobalAlloc(GMEM_MOVEABLE, sizeof rec);
  memcpy(GlobalLock(g_format), &rec, sizeof rec);
  GlobalUnlock(g_format);
  g_data = GlobalAlloc(GMEM_MOVEABLE, kBytes);
  if (!g_data) return false;
  uint32_t* p = (uint32_t*)GlobalLock(g_data);
  for (size_t i = 0; i < kBytes / 4; i++) p[i] = (uint32_t)(i * 2654435761u);
  GlobalUnlock(g_data);
  return WriteWaveFile(g_source.c_str(), g_format, 20, g_data, 0, kBytes, FALSE) == 0;
}

void Cleanup() {
  unlink(g_source.c_str());
  unlink(g_target.c_str());
  rmdir(g_dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Setup()) {
    fprintf(stderr, "wavefile_io: cannot make the %u-byte test file in %s\n", kBytes, g_dir.c_str());
    Cleanup();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Cleanup();
  auto ratio = [&](const char* ours, const char* floor, double goal) {
    double a = 0, b = 0;
    for (auto& [name, t] : reporter.ms) {
      if (name.rfind(std::string(ours) + "/", 0) == 0) a = t;
      if (name.rfind(std::string(floor) + "/", 0) == 0) b = t;
    }
    if (a <= 0 || b <= 0) return;
    printf("%-17s / %-13s %.2fx (goal at most %.1fx)\n", ours + 3, floor + 3, a / b, goal);
  };
  printf("\nRatios, real time per iteration:\n");
  ratio("BM_ReadWaveFile", "BM_PlainRead", 2.0);
  ratio("BM_WriteWaveFile", "BM_PlainWrite", 1.3);
  ratio("BM_SaveWaveFile", "BM_PlainWriteSyncRename", 1.3);
  benchmark::Shutdown();
  return 0;
}
