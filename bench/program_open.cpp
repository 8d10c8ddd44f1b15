// The whole program on a one-hour sound (635 MB, or ZELWAVE_BENCH_BYTES):
// started as a process, the file opened and its first picture drawn and
// written out (the screenshot mode, which ends once the main window has
// been painted), against `cat` of the same file in the same iteration.
// A second pair: the program opening the file, cutting about ten seconds
// from its middle and saving it (File, Save, durable on the disk), against
// `cp` of the file followed by `sync` of the copy, alternating.
// The goal row runs the program with the virtual wave driver, so that a
// machine without a sound card does not count the sound system's failed
// probing; the second row is the program as the environment starts it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_table.h"
#include "platform/kernel/kernel.h"
#include "wavefile/WaveFile.h"

extern char** environ;

namespace {

const DWORD kBytes = benchtable::BigFileBytes();
std::string g_dir, g_wave, g_png, g_program;

struct Pairs {
  std::vector<double> ours, floor;
};
Pairs g_virtual, g_default, g_editSave;
std::string g_edit, g_copy;

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Runs `argv` with its output (and errors) thrown away and `env` added;
// the time until it has ended, or -1 when it failed.
double RunMs(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back((char*)a.c_str());
  argv.push_back(nullptr);
  std::vector<std::string> keep;
  for (char** e = environ; *e; e++) keep.push_back(*e);
  for (const std::string& e : env) keep.push_back(e);
  std::vector<char*> envp;
  for (const std::string& e : keep) envp.push_back((char*)e.c_str());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = Clock::now();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ms(t0, t1) : -1;
}

void Run(benchmark::State& state, Pairs& pairs, const std::vector<std::string>& env) {
  for (auto _ : state) {
    double floor = RunMs({"/bin/cat", g_wave}, {});
    unlink(g_png.c_str());
    double ours = RunMs({g_program, "--screenshot", g_png, g_wave}, env);
    struct stat st;
    if (floor < 0 || ours < 0 || stat(g_png.c_str(), &st) != 0) {
      state.SkipWithError("a run failed");
      break;
    }
    pairs.floor.push_back(floor);
    pairs.ours.push_back(ours);
    state.SetIterationTime(ours / 1000);
  }
}

void BM_StartOpenPictureVirtualAudio(benchmark::State& state) {
  Run(state, g_virtual, {"ZELWAVE_AUDIO=virtual"});
}
void BM_StartOpenPicture(benchmark::State& state) { Run(state, g_default, {}); }

void BM_OpenCutSave(benchmark::State& state) {
  double seconds = (double)kBytes / (44100.0 * 4);
  char select[64];
  snprintf(select, sizeof select, "%.3f:%.3f", seconds / 2, seconds / 2 + 10);
  for (auto _ : state) {
    // A fresh copy to edit, made (and in the page cache) outside the time.
    unlink(g_edit.c_str());
    unlink(g_copy.c_str());
    if (RunMs({"/bin/cp", g_wave, g_edit}, {}) < 0) {
      state.SkipWithError("no copy to edit");
      break;
    }
    double floor = RunMs({"/bin/sh", "-c", "cp \"$0\" \"$1\" && sync \"$1\"", g_wave, g_copy}, {});
    unlink(g_png.c_str());
    double ours = RunMs({g_program, "--screenshot", g_png, "--select", select, "--command", "112",
                         "--command", "106", g_edit},
                        {"ZELWAVE_AUDIO=virtual"});
    struct stat st, orig;
    if (floor < 0 || ours < 0 || stat(g_edit.c_str(), &st) != 0 ||
        stat(g_wave.c_str(), &orig) != 0 || st.st_size >= orig.st_size) {
      state.SkipWithError("a run failed, or the file was not saved shorter");
      break;
    }
    g_editSave.floor.push_back(floor);
    g_editSave.ours.push_back(ours);
    state.SetIterationTime(ours / 1000);
  }
  unlink(g_edit.c_str());
  unlink(g_copy.c_str());
}

int Repetitions() {
  const char* v = getenv("ZELWAVE_BENCH_REPS");
  int n = v ? atoi(v) : 0;
  return n > 0 ? n : 7;
}

BENCHMARK(BM_StartOpenPictureVirtualAudio)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(Repetitions());
BENCHMARK(BM_StartOpenPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());
BENCHMARK(BM_OpenCutSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

bool Setup() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = 0;
  std::string dir = self;
  dir = dir.substr(0, dir.rfind('/'));  // build/bench
  g_program = dir.substr(0, dir.rfind('/')) + "/zelwave";
  if (access(g_program.c_str(), X_OK) != 0) return false;
  const char* t = getenv("TMPDIR");
  g_dir = std::string(t && t[0] ? t : "/tmp") + "/zelwave-bench-XXXXXX";
  if (!mkdtemp(g_dir.data())) return false;
  g_wave = g_dir + "/hour.wav";
  g_png = g_dir + "/first.png";
  g_edit = g_dir + "/edit.wav";
  g_copy = g_dir + "/copy.wav";
  // The program's temporary files go where it runs.
  if (chdir(g_dir.c_str()) != 0) return false;
  WaveFormatRecord rec = {1, 2, 44100, 44100 * 4, 4, 16, 0, 0};
  HGLOBAL format = GlobalAlloc(GMEM_MOVEABLE, sizeof rec);
  memcpy(GlobalLock(format), &rec, sizeof rec);
  GlobalUnlock(format);
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, kBytes);
  if (!data) return false;
  // A tone with slow swells, so the picture has something to draw.
  int16_t* p = (int16_t*)GlobalLock(data);
  uint32_t s = 12345;
  for (size_t i = 0; i < kBytes / 2; i++) {
    s = s * 1664525u + 1013904223u;
    p[i] = (int16_t)((int)((s >> 18) & 0x3FFF) - 0x2000 + (int)((i >> 21) & 0x1FFF));
  }
  GlobalUnlock(data);
  bool ok = WriteWaveFile(g_wave.c_str(), format, sizeof rec, data, 0, kBytes, FALSE) == 0;
  GlobalFree(data);
  GlobalFree(format);
  return ok;
}

void Cleanup() {
  unlink(g_wave.c_str());
  unlink(g_edit.c_str());
  unlink(g_copy.c_str());
  unlink(g_png.c_str());
  rmdir(g_dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Setup()) {
    fprintf(stderr, "program_open: no program beside the benchmarks, or no room for the file\n");
    Cleanup();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  Cleanup();
  char what[160];
  snprintf(what, sizeof what, "The whole program on a %.0f MB file (medians of per-iteration ratios)",
           kBytes / 1e6);
  benchtable::Header(what);
  benchtable::Ratio("start, open, first picture / cat of the file", g_virtual.ours,
                    g_virtual.floor, 2.5);
  benchtable::Info("  the same with the environment's sound system", g_default.ours,
                   g_default.floor);
  benchtable::Ratio("open, cut 10 s, save / cp + sync of the copy", g_editSave.ours,
                    g_editSave.floor, 1.5);
  benchmark::Shutdown();
  return 0;
}
