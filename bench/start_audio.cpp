// The program's start with the machine's own audio against the same start
// on the virtual wave driver, which asks no sound system anything: started
// as a process in the screenshot mode (it ends once the window has been
// painted), on an empty document, and on a one-second sound with a
// selection cut, pasted back, copied and pasted ten times and undone.  On
// a machine without a sound card (or without a capture device) the real
// audio must cost next to nothing: no input looked for on every edit, no
// restart of the sound system.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench_table.h"

extern char** environ;

namespace {

std::string g_dir, g_program, g_wave, g_png;

struct Pairs {
  std::vector<double> ours, floor;
};
Pairs g_empty, g_edits;

using Clock = std::chrono::steady_clock;

// Runs the program with `args`, its output thrown away; ZELWAVE_AUDIO is
// taken from the environment unless `audio` names one.  The time until it
// ended, or -1 when it failed.
double RunMs(const std::vector<std::string>& args, const char* audio) {
  std::vector<std::string> strs = {g_program};
  strs.insert(strs.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : strs) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> keep;
  for (char** e = environ; *e; e++)
    if (std::string(*e).rfind("ZELWAVE_AUDIO=", 0) != 0) keep.push_back(*e);
  if (audio) keep.push_back(std::string("ZELWAVE_AUDIO=") + audio);
  std::vector<char*> envp;
  for (std::string& e : keep) envp.push_back(e.data());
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
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void Run(benchmark::State& state, Pairs& pairs, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--screenshot", g_png};
  all.insert(all.end(), args.begin(), args.end());
  for (auto _ : state) {
    double floor = RunMs(all, "virtual");
    double ours = RunMs(all, getenv("ZELWAVE_AUDIO"));
    if (floor < 0 || ours < 0) {
      state.SkipWithError("a run failed");
      break;
    }
    pairs.floor.push_back(floor);
    pairs.ours.push_back(ours);
    state.SetIterationTime(ours / 1000);
  }
}

void BM_StartEmpty(benchmark::State& state) { Run(state, g_empty, {}); }

void BM_StartAndEdit(benchmark::State& state) {
  std::vector<std::string> args = {"--select", "0.2:0.6"};
  for (int id : {112, 114, 111}) args.insert(args.end(), {"--command", std::to_string(id)});
  for (int i = 0; i < 10; i++) args.insert(args.end(), {"--command", "113", "--command", "114"});
  args.insert(args.end(), {"--command", "111", g_wave});
  Run(state, g_edits, args);
}

int Repetitions() {
  const char* v = getenv("ZELWAVE_BENCH_REPS");
  int n = v ? atoi(v) : 0;
  return n > 0 ? n : 15;
}

BENCHMARK(BM_StartEmpty)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());
BENCHMARK(BM_StartAndEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());

// One second of 8-bit mono at 8000 Hz.
std::string OneSecondWave() {
  std::string s;
  auto le32 = [&](unsigned v) { for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i)); };
  auto le16 = [&](unsigned v) { s += (char)v; s += (char)(v >> 8); };
  s += "RIFF";
  le32(36 + 8000);
  s += "WAVEfmt ";
  le32(16);
  le16(1), le16(1), le32(8000), le32(8000), le16(1), le16(8);
  s += "data";
  le32(8000);
  for (int i = 0; i < 8000; i++) s += (char)(i % 50 < 25 ? 0x30 : 0xD0);
  return s;
}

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
  g_wave = g_dir + "/second.wav";
  g_png = g_dir + "/first.png";
  std::ofstream(g_wave, std::ios::binary) << OneSecondWave();
  return true;
}

// What the machine's audio is here, for the table's heading.
std::string Machine() {
  std::ifstream cards("/proc/asound/cards");
  std::string first;
  std::getline(cards, first);
  bool card = cards.good() && first.find("no soundcards") == std::string::npos && !first.empty();
  return card ? "a sound card" : "no sound card";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Setup()) {
    fprintf(stderr, "start_audio: no program beside the benchmarks\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  unlink(g_wave.c_str());
  unlink(g_png.c_str());
  rmdir(g_dir.c_str());
  std::string what = "The program's start with the machine's audio (" + Machine() +
                     ") against the virtual wave driver (medians of per-iteration ratios)";
  benchtable::Header(what.c_str());
  benchtable::Ratio("start, empty document, first picture", g_empty.ours, g_empty.floor, 1.3);
  benchtable::Ratio("start, cut, paste, 10 copy+paste, undo", g_edits.ours, g_edits.floor, 1.3);
  benchmark::Shutdown();
  return 0;
}
