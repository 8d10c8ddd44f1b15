// Reading and writing a one-hour sound (635 MB of 44.1 kHz 16-bit stereo,
// or ZELWAVE_BENCH_BYTES) as a WAVE file, each iteration against its own
// floor measured just before it: a plain read() of the same file into a
// block whose pages were all touched before, a plain write() of the same
// bytes to a new file, and for a document's save the same write with an
// fsync and a rename.  Also the reader into a block the caller already
// holds, which shows what the fresh pages of a new block cost.  The
// ratios are medians of the per-iteration ratios.  The files live in
// $TMPDIR (else /tmp) and are removed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_table.h"
#include "platform/kernel/kernel.h"
#include "wavefile/WaveFile.h"

namespace {

const DWORD kBytes = benchtable::BigFileBytes();
std::string g_dir, g_source, g_target;
HGLOBAL g_format = 0, g_data = 0;

struct Pairs {
  std::vector<double> ours, floor;
};
Pairs g_read, g_readInto, g_write, g_save;

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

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

// A plain read of the whole file into `touched`.
double PlainReadMs(char* touched, size_t size) {
  auto t0 = Clock::now();
  int fd = open(g_source.c_str(), O_RDONLY);
  ReadAll(fd, touched, size);
  close(fd);
  auto t1 = Clock::now();
  benchmark::DoNotOptimize(touched);
  return Ms(t0, t1);
}

// A plain write of the data to a new file (removed outside the time).
double PlainWriteMs(bool sync) {
  const char* p = (const char*)GlobalLock(g_data);
  std::string temp = g_target + ".tmp";
  // A save replaces the file there (its removal counted, as in ours); a
  // plain write makes a new one.
  if (!sync) unlink(g_target.c_str());
  auto t0 = Clock::now();
  int fd = open(sync ? temp.c_str() : g_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  WriteAll(fd, p, kBytes);
  if (sync) fsync(fd);
  close(fd);
  if (sync) rename(temp.c_str(), g_target.c_str());
  auto t1 = Clock::now();
  GlobalUnlock(g_data);
  return Ms(t0, t1);
}

void BM_ReadWaveFile(benchmark::State& state) {
  // The best a plain read gets: the memory's own pages, every one touched
  // before timing.
  size_t size = kBytes + 44;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  char* touched = (char*)GlobalLock(h);
  memset(touched, 1, size);
  for (auto _ : state) {
    g_read.floor.push_back(PlainReadMs(touched, size));
    HGLOBAL f = 0, d = 0;
    DWORD fs = 0, ds = 0;
    auto t0 = Clock::now();
    WORD rc = ReadWaveFile(g_source.c_str(), &f, &fs, &d, &ds, 0);
    auto t1 = Clock::now();
    if (rc != 0 || ds != kBytes) state.SkipWithError("read failed");
    GlobalFree(f);
    GlobalFree(d);
    g_read.ours.push_back(Ms(t0, t1));
    state.SetIterationTime(Ms(t0, t1) / 1000);
  }
  GlobalUnlock(h);
  GlobalFree(h);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

// The reader into a block the caller holds (as an undo reads), against
// the same floor: no fresh pages to fault in.
void BM_ReadWaveFileIntoBlock(benchmark::State& state) {
  size_t size = kBytes + 44;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  char* touched = (char*)GlobalLock(h);
  memset(touched, 1, size);
  GlobalUnlock(h);
  for (auto _ : state) {
    g_readInto.floor.push_back(PlainReadMs((char*)GlobalLock(h), size));
    GlobalUnlock(h);
    HGLOBAL f = 0;
    DWORD fs = 0, ds = 0;
    auto t0 = Clock::now();
    WORD rc = ReadWaveFile(g_source.c_str(), &f, &fs, &h, &ds, 0);
    auto t1 = Clock::now();
    if (rc != 0 || ds != kBytes) state.SkipWithError("read failed");
    GlobalFree(f);
    g_readInto.ours.push_back(Ms(t0, t1));
    state.SetIterationTime(Ms(t0, t1) / 1000);
  }
  GlobalFree(h);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

void BM_WriteWaveFile(benchmark::State& state) {
  for (auto _ : state) {
    g_write.floor.push_back(PlainWriteMs(false));
    unlink(g_target.c_str());
    auto t0 = Clock::now();
    WORD rc = WriteWaveFile(g_target.c_str(), g_format, 20, g_data, 0, kBytes, FALSE);
    auto t1 = Clock::now();
    if (rc != 0) state.SkipWithError("write failed");
    g_write.ours.push_back(Ms(t0, t1));
    state.SetIterationTime(Ms(t0, t1) / 1000);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(kBytes + 48));
}

// A document's save: written, flushed to the disk and renamed over the
// old file; its floor is the same with plain calls.
void BM_SaveWaveFile(benchmark::State& state) {
  for (auto _ : state) {
    g_save.floor.push_back(PlainWriteMs(true));
    auto t0 = Clock::now();
    WORD rc = SaveWaveFile(g_target.c_str(), g_format, 20, g_data, 0, kBytes, FALSE);
    auto t1 = Clock::now();
    if (rc != 0) state.SkipWithError("save failed");
    g_save.ours.push_back(Ms(t0, t1));
    state.SetIterationTime(Ms(t0, t1) / 1000);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(kBytes + 48));
}

int Repetitions(int def) {
  const char* v = getenv("ZELWAVE_BENCH_REPS");
  int n = v ? atoi(v) : 0;
  return n > 0 ? n : def;
}

BENCHMARK(BM_ReadWaveFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions(7));
BENCHMARK(BM_ReadWaveFileIntoBlock)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(Repetitions(7));
BENCHMARK(BM_WriteWaveFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions(5));
BENCHMARK(BM_SaveWaveFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions(3));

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
  unlink((g_target + ".tmp").c_str());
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
  benchmark::RunSpecifiedBenchmarks();
  Cleanup();
  char what[160];
  snprintf(what, sizeof what, "WAVE files of %.0f MB (ratios: medians of per-iteration ratios)",
           kBytes / 1e6);
  benchtable::Header(what);
  benchtable::Ratio("ReadWaveFile / plain read into a touched block", g_read.ours, g_read.floor,
                    2.0);
  benchtable::Info("  the same into a block already held", g_readInto.ours, g_readInto.floor);
  benchtable::Ratio("WriteWaveFile / plain write to a new file", g_write.ours, g_write.floor, 1.3);
  benchtable::Ratio("SaveWaveFile / plain write, fsync, rename", g_save.ours, g_save.floor, 1.3);
  benchmark::Shutdown();
  return 0;
}
