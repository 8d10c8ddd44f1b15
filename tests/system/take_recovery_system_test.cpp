// A recording killed with SIGKILL at random moments, on a real X server with
// SDL's disk audio driver reading a known input file in real time: the next
// start offers the take, Yes opens it, and saved it is the input's start,
// whole, ending at most a second before the moment of the kill.  The number
// of moments is ZELWAVE_KILL_MOMENTS (5 by default), the seed of their
// choice ZELWAVE_KILL_SEED (random by default; a failure names it).
#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <random>

#include "system/e2e_rig.h"

namespace {

using namespace e2e;

// 16-bit stereo at 22050 Hz, so that SDL's reads of the input file (4 KB
// at a time) run ahead of what it has delivered by less than 50 ms.
const size_t kPerSecond = 88200;
const size_t kInputBytes = 12 * kPerSecond;

// Bytes no stretch of which repeats elsewhere, so that a take that starts
// late, skips or repeats shows.
std::string UniqueInput(size_t n) {
  std::string s(n, 0);
  uint32_t v = 12345;
  for (size_t i = 0; i < n; i++) {
    v = v * 1103515245u + 12345u;
    s[i] = (char)(v >> 24);
  }
  return s;
}

// The size of the one temporary file of the program's with `extension` in
// `folder` (whichever number the instance held), -1 when there is none.
long long TempFileSize(const std::string& folder, const char* extension) {
  long long size = -1;
  if (DIR* dir = opendir(folder.c_str())) {
    while (struct dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() == 12 && name[0] == '~' && name[7] == '~' && name.substr(8) == extension)
        size = FileSize(folder + "/" + name);
    }
    closedir(dir);
  }
  return size;
}

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

struct TakeRecovery : ::testing::Test, Rig {
  std::string input;

  void SetUp() override {
    Prepare();
    if (Done()) return;
    ASSERT_NE(RealDir(), "");
    input = RealDir() + "/input.raw";
    WriteText(input, UniqueInput(kInputBytes));
    WriteText(dir.path + "/zelwave.INI",
              "[Zelwave]\nFORMAT=1\nCHANNELS=2\nSAMPLERATE=22050\nAVGBYTES=88200\nALIGN=4\n"
              "BITS=16\n");
    StartDesk();
  }

  // The program on the X server, recording from the input file in real
  // time; returns its main window.  The wave driver is the program's own
  // choice: with SDL's disk driver named, that is SDL's (the libpulse
  // driver stands aside for SDL's drivers that are no sound server).
  XWin Start(Program& p) {
    std::vector<std::string> env = ProgramEnv("");
    env.insert(env.end(), {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + input,
                           "SDL_DISKAUDIOFILE=" + dir.path + "/output.raw"});
    EXPECT_TRUE(Launch(p, {}, env));
    XWin main = WaitWindow(*x, "Zelwave - ", 20);
    p.Drain();
    EXPECT_NE(main.id, 0u) << "no Zelwave window appeared; stderr: " << p.stderrText;
    return main;
  }

  // How far the program has read the input file, -1 while it has it not open.
  long long InputRead(pid_t pid) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fds.c_str());
    if (!d) return -1;
    long long pos = -1;
    while (struct dirent* e = readdir(d)) {
      char target[PATH_MAX];
      ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      if (input != target) continue;
      std::string info = ReadText("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name);
      if (info.rfind("pos:", 0) == 0) pos = atoll(info.c_str() + 4);
    }
    closedir(d);
    return pos;
  }

  // Answers the offer of the last take Yes and saves what it opened as
  // `path`; the program keeps running.
  void OpenOfferedTakeAndSave(Program& p, const XWin& main, const std::string& path) {
    XWin box = WaitWindowTitled(*x, "Zelwave", 20);
    ASSERT_NE(box.id, 0u) << "no offer of the killed take; stderr: " << p.stderrText;
    ASSERT_TRUE(in.WaitFocus(box.id)) << "the offer never took the keyboard";
    ASSERT_TRUE(in.Key("y"));
    ASSERT_TRUE(WaitGone(*x, box.id));
    ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - (Untitled)*"))
        << "Yes did not open a changed untitled document: " << TitleOf(*x, main.id);
    ASSERT_TRUE(in.WaitFocus(main.id));
    SaveUntitledAs(p, main, path);
  }
};

TEST_F(TakeRecovery, AKilledRecordingIsOfferedAndYesOpensItWholeToWithinASecond) {
  const int moments = EnvInt("ZELWAVE_KILL_MOMENTS", 5);
  const unsigned seed = (unsigned)EnvInt("ZELWAVE_KILL_SEED", (int)std::random_device{}());
  SCOPED_TRACE("ZELWAVE_KILL_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  // Killed from one second and a quarter on: the first writes of a take
  // are due half a second after it starts.
  std::uniform_int_distribution<long long> when(kPerSecond * 5 / 4, kPerSecond * 4);
  const std::string known = UniqueInput(kInputBytes);

  std::vector<long long> fedAtKill;
  std::unique_ptr<Program> program;
  for (int k = 0; k <= moments; k++) {
    program = std::make_unique<Program>();
    XWin main = Start(*program);
    ASSERT_NE(main.id, 0u);
    if (k > 0) {
      // The take the last one left, as Yes opens it.
      std::string saved = dir.path + "/take" + std::to_string(k) + ".wav";
      OpenOfferedTakeAndSave(*program, main, saved);
      Wave w = ReadWave(saved);
      ASSERT_TRUE(w.ok) << "the saved take is no WAVE file";
      EXPECT_EQ(w.rate, 22050u);
      EXPECT_EQ(w.bits, 16);
      EXPECT_EQ(w.channels, 2);
      long long fed = fedAtKill[k - 1];
      SCOPED_TRACE("moment " + std::to_string(k) + ": " + std::to_string(fed) +
                   " bytes fed at the kill, " + std::to_string(w.data.size()) + " recovered");
      std::printf("moment %d: %lld bytes fed at the kill, %zu recovered (%lld ms short)\n", k, fed,
                  w.data.size(), (fed - (long long)w.data.size()) * 1000 / (long long)kPerSecond);
      ASSERT_LE(w.data.size(), (size_t)fed) << "more than was fed";
      EXPECT_TRUE(w.data == known.substr(0, w.data.size()))
          << "the take is not the input's start, whole and in order";
      EXPECT_LE(fed - (long long)w.data.size(), (long long)kPerSecond)
          << "the take ends more than a second before the kill";
    }
    if (k == moments) break;

    // Record, and kill it once the input has been read up to a random point.
    ASSERT_TRUE(in.WaitFocus(main.id));
    ASSERT_TRUE(in.Key("ctrl+r"));
    long long target = when(rng);
    long long fed = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
          fed = InputRead(program->pid);
          return fed >= target;
        },
        30))
        << "the recording did not read the input to " << target << " (at " << fed << ")";
    ASSERT_EQ(kill(program->pid, SIGKILL), 0);
    fed = std::max(fed, InputRead(program->pid));  // what it read up to the last moment
    EXPECT_EQ(program->Wait(), 128 + SIGKILL);
    fedAtKill.push_back(fed);
    // The take's format and samples are where the next start finds them.
    EXPECT_GT(TempFileSize(work, ".RCF"), 0);
    EXPECT_GT(TempFileSize(work, ".REC"), 0);
  }
  // Offered once: gone after Yes, and a clean end leaves nothing behind.
  program->Drain();
  EXPECT_EQ(TempFileSize(work, ".RCF"), -1);
  ASSERT_TRUE(in.Key("alt+F4"));
  EXPECT_EQ(program->Wait(), 0) << program->stderrText;
  EXPECT_EQ(TempFileSize(work, ".REC"), -1);
  EXPECT_EQ(TempFileSize(work, ".LCK"), -1);
}

}  // namespace
