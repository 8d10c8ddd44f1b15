// Reading an hour of CD-quality stereo (about 600 MB) from the files whose
// headers do not tell the size: written to a pipe (sizes 0xFFFFFFFF), cut
// short mid-block by a crash, and RF64 with its sizes in "ds64"; against
// a plain read() of the same file into a buffer already touched, in the
// same run.  Prints the ratios at the end.  The files live in $TMPDIR
// (else /tmp) and are removed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "wavefile/WaveFile.h"

namespace {

// Equals 635040000. Twice this, as the cut file's header claims, still fits in 32 bits.
const DWORD kBytes = 44100u * 2 * 2 * 3600;  // one hour, 16-bit stereo
std::string g_dir;
// Filled by Setup, looked up by the benchmarks and walked by Cleanup to remove the files.
std::map<std::string, std::string> g_files;  // form -> path

// Appends the low byte first, as RIFF wants: 44100 (0xAC44) becomes 44 AC 00 00.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i));
}

// A 24-byte chunk: 8 bytes of header and 16 of PCM format. The two literals pass their length of 4
// because they contain zero bytes, which would otherwise end the string early.
std::string Fmt() {
  std::string s = "fmt ";
  Put32(s, 16);
  s += std::string("\x01\x00\x02\x00", 4);
  Put32(s, 44100);
  Put32(s, 44100 * 4);
  s += std::string("\x04\x00\x10\x00", 4);
  return s;
}

// Writes `head`, then `count` bytes of samples.
bool Make(const std::string& path, const std::string& head, size_t count) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure here and in the loop below.
  bool ok = write(fd, head.data(), head.size()) == (ssize_t)head.size();
  // One block of 1 MiB is written over and over; the last pass takes only what is left, 651520
  // bytes for a full hour.
  std::vector<uint32_t> block(1 << 18);
  for (size_t i = 0; i < block.size(); i++) block[i] = (uint32_t)(i * 2654435761u);
  size_t left = count;
  while (ok && left) {
    size_t n = std::min(left, block.size() * 4);
    ok = write(fd, block.data(), n) == (ssize_t)n;
    left -= n;
  }
  close(fd);
  return ok;
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = g_files["streamed"];
  // The 44 bytes are the header of the streamed file: 12 for RIFF and WAVE, 24 for the format
  // chunk, 8 for the data chunk's header.
  size_t size = kBytes + 44;
  char* buf = (char*)mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (buf == MAP_FAILED) {
    state.SkipWithError("no memory");
    return;
  }
  // The hint must precede the memset, whose first touch is what brings the pages in. After that
  // the timed reads meet no fresh pages.
  madvise(buf, size, MADV_HUGEPAGE);
  memset(buf, 1, size);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    size_t done = 0;
    // A read may return fewer bytes than asked for, so it continues from where the last one ended.
    while (done < size) {
      ssize_t r = read(fd, buf + done, size - done);
      if (r <= 0) break;
      done += (size_t)r;
    }
    close(fd);
    benchmark::DoNotOptimize(buf);
  }
  munmap(buf, size);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}

// `form` is a key of g_files and `want` the exact number of sample bytes the reader must report;
// any other count marks the run as failed.
void BM_Read(benchmark::State& state, const char* form, DWORD want) {
  const std::string& path = g_files[form];
  for (auto _ : state) {
    // The handles start at zero in each iteration, so no block is reused from the last one;
    // freeing them is kept out of the time.
    HGLOBAL f = 0, d = 0;
    DWORD fs = 0, ds = 0;
    if (ReadWaveFile(path.c_str(), &f, &fs, &d, &ds, 0) != 0 || ds != want)
      state.SkipWithError("read failed");
    state.PauseTiming();
    GlobalFree(f);
    GlobalFree(d);
    state.ResumeTiming();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)want);
}

// Real time is used because waiting for the file would not show up as processor time.
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_Read, Streamed, "streamed", kBytes)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
// The file holds kBytes - 1 sample bytes, whose last 3 are not a whole 4-byte frame, so kBytes - 4
// are expected.
BENCHMARK_CAPTURE(BM_Read, Cut, "cut", kBytes - 4)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_Read, Rf64, "rf64", kBytes)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// Keeps the time of each run without an error, then prints as usual. No unit conversion is needed,
// since all the benchmarks here report milliseconds.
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
  // mkdtemp replaces the X's in place, so g_dir holds the real name afterwards.
  if (!mkdtemp(g_dir.data())) return false;
  std::string streamed = "RIFF";
  Put32(streamed, 0xFFFFFFFF);
  streamed += "WAVE" + Fmt() + "data";
  Put32(streamed, 0xFFFFFFFF);
  // A recorder that died three bytes into the last frame it wrote, having
  // promised another hour.
  std::string cut = "RIFF";
  // The 36 covers WAVE (4), the format chunk (24) and the data chunk's header (8).
  Put32(cut, 36 + 2 * kBytes);
  cut += "WAVE" + Fmt() + "data";
  Put32(cut, 2 * kBytes);
  std::string rf64 = "RF64";
  Put32(rf64, 0xFFFFFFFF);
  rf64 += "WAVEds64";
  // Three 64-bit values and a 32-bit table length: 3 * 8 + 4 = 28.
  Put32(rf64, 28);
  // RIFF size, data size and frame count, each written low half first. The 72 is WAVE (4), the
  // ds64 chunk (36), the format chunk (24) and the data header (8).
  for (uint64_t v : {(uint64_t)kBytes + 72, (uint64_t)kBytes, (uint64_t)kBytes / 4}) {
    Put32(rf64, (uint32_t)v);
    Put32(rf64, (uint32_t)(v >> 32));
  }
  Put32(rf64, 0);
  rf64 += Fmt() + "data";
  Put32(rf64, 0xFFFFFFFF);
  g_files["streamed"] = g_dir + "/streamed.wav";
  g_files["cut"] = g_dir + "/cut.wav";
  g_files["rf64"] = g_dir + "/rf64.wav";
  return Make(g_files["streamed"], streamed, kBytes) && Make(g_files["cut"], cut, kBytes - 1) &&
         Make(g_files["rf64"], rf64, kBytes);
}

// The files go first because rmdir removes only an empty directory. After a failed Setup some may
// not exist, and unlink then just returns an error.
void Cleanup() {
  for (auto& [form, path] : g_files) unlink(path.c_str());
  rmdir(g_dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Setup()) {
    fprintf(stderr, "wavefile_cut: cannot make the test files in %s\n", g_dir.c_str());
    Cleanup();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Cleanup();
  // Stays 0 if the plain read was filtered out or failed, and then no ratio is printed.
  double floor = 0;
  for (auto& [name, t] : reporter.ms)
    if (name.rfind("BM_PlainRead/", 0) == 0) floor = t;
  printf("\nRatios, real time per iteration, against a plain read():\n");
  // "BM_Read/" is 8 characters long, so "BM_Read/Cut/..." prints as "Cut".
  for (auto& [name, t] : reporter.ms)
    if (floor > 0 && name.rfind("BM_Read/", 0) == 0)
      printf("%-10s %.2fx (goal at most 2.0x, as for a whole file)\n",
             name.substr(8, name.find('/', 8) - 8).c_str(), t / floor);
  benchmark::Shutdown();
  return 0;
}
