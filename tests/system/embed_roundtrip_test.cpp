// The embedding round trip on a real X server, bare or under openbox:
// zelwave-embed hands a WAVE file to the built Zelwave on the SDL display
// (SDL's dummy audio), and the user's part is played with real X input
// through XTEST from xdotool (keys go where the keyboard is): a drag over
// the waveform, Del, File > Update (the container takes updates only on
// close, so the Object Update dialog comes and Esc keeps editing), then
// Alt+F4 and Yes to the update prompt.  The file must then hold the sound
// without the stretch that was deleted, and nothing else changed.  The
// test probe only reads the server's state; every action is real input.
#include <sys/wait.h>

#include "oleserver/server_process.h"
#include "resources/ResourceIds.h"
#include "support/xserver.h"

namespace {

using namespace embedtest;

// Bounded waits for X input to reach the program: up to 200 looks, 50 ms
// apart, for the state it must cause.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 200; i++) {
    if (done()) return true;
    poll(nullptr, 0, 50);
  }
  return done();
}

std::string WindowId(const std::string& env, const std::string& name) {
  std::string id =
      zx::Shell(env + "timeout 20 xdotool search --sync --name '" + name + "' | head -n 1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

bool WindowGone(const std::string& env, const std::string& name) {
  return zx::Shell(env + "xdotool search --name '" + name + "' 2>/dev/null").empty();
}

// Waits until the keyboard is with window `id` (a decimal X id): keys sent
// through XTEST before that would reach the window that had it.
bool HasKeyboard(const std::string& env, const std::string& id) {
  return Eventually([&] {
    std::string f = zx::Shell(env + "xdotool getwindowfocus 2>/dev/null");
    while (!f.empty() && (f.back() == '\n' || f.back() == ' ')) f.pop_back();
    return f == id;
  });
}

class EmbedSystem : public ::testing::TestWithParam<zx::Bench> {};

TEST_P(EmbedSystem, EditRoundTripWithRealInputOnTheSdlDisplay) {
  if (!zx::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(zx::OnPath("xdotool")) << "xdotool is needed";
  setenv("ZELWAVE_AUDIO", "sdl", 1);
  Scratch scratch;
  ASSERT_TRUE(scratch.Make());
  mkdir(scratch.Path("wm").c_str(), 0755);
  zx::Desk x;
  std::string why;
  ASSERT_TRUE(x.Start(GetParam(), scratch.Path("wm"), &why)) << why;
  setenv("ZELWAVE_DISPLAY", "sdl", 1);
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("ZELWAVE_SCALE", "1", 1);
  const std::string env = "DISPLAY=" + x.display() + " ";

  std::string file = scratch.Path("sound.wav");
  std::vector<uint8_t> samples = Ramp(16000, 4);
  ASSERT_TRUE(WriteAll(file, Wave(samples)));

  Probe probe;
  ASSERT_TRUE(probe.Open());
  std::string tool = std::string(ZEL_BINARY_DIR) + "/zelwave-embed";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int out = open(scratch.Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    execl(tool.c_str(), tool.c_str(), "--server", scratch.Program().c_str(), "--update-on-close",
          "edit", file.c_str(), (char*)nullptr);
    _exit(127);
  }
  probe.ServerStarted();
  // A failure on the way must not leave the tool (and so its server)
  // running, and the scratch folder goes only once the server is gone:
  // the probe's stream ends when the server's process does.
  struct Reaper {
    pid_t* pid;
    Probe* probe;
    ~Reaper() {
      if (*pid > 0 && waitpid(*pid, nullptr, WNOHANG) == 0) {
        kill(*pid, SIGTERM);
        waitpid(*pid, nullptr, 0);
      }
      probe->Drain();
    }
  } reaper{&pid, &probe};
  auto output = [&] {
    std::vector<uint8_t> b = ReadAll(scratch.Path("out.txt"));
    return std::string(b.begin(), b.end());
  };

  std::string main = WindowId(env, "^Zelwave - WAVE File");
  ASSERT_FALSE(main.empty()) << "no server window appeared: " << output();
  std::string name = zx::Shell(env + "xdotool getwindowname " + main);
  EXPECT_EQ(name, "Zelwave - WAVE File  in sound.wav\n");

  // Drag across the middle of the waveform.
  int vx, vy, vw, vh;
  ASSERT_EQ(sscanf(probe.Ask("viewrect").c_str(), "%d %d %d %d", &vx, &vy, &vw, &vh), 4);
  ASSERT_GT(vw, 100);
  int y = vy + vh / 2, x1 = vx + vw / 4, x2 = vx + vw / 2;
  std::string w = " --window " + main + " ";
  auto xdo = [&](const std::string& args) {
    return system((env + "xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
  };
  ASSERT_TRUE(xdo("mousemove" + w + std::to_string(x1) + " " + std::to_string(y)));
  ASSERT_TRUE(xdo("mousedown 1"));
  for (int i = 1; i <= 4; i++)
    ASSERT_TRUE(xdo("mousemove" + w + std::to_string(x1 + (x2 - x1) * i / 4) + " " +
                    std::to_string(y)));
  ASSERT_TRUE(xdo("mouseup 1"));
  unsigned s = 0, e = 0;
  // Done when something is selected and the button's release has let go
  // of the mouse.
  // Done when the button is up around two equal readings of a selection
  // (a reading taken while the drag was still under way cannot pass).
  ASSERT_TRUE(Eventually([&] {
    if (probe.Ask("capture") != "0") return false;
    std::string first = probe.Ask("selection");
    if (probe.Ask("capture") != "0" || probe.Ask("selection") != first) return false;
    return sscanf(first.c_str(), "%u %u", &s, &e) == 2 && s < e;
  })) << "the drag selected nothing";
  ASSERT_EQ(probe.Ask("selection"), std::to_string(s) + " " + std::to_string(e));

  ASSERT_TRUE(HasKeyboard(env, main)) << "the server's window never took the keyboard";
  ASSERT_TRUE(xdo("key Delete"));
  EXPECT_EQ(probe.WaitEvent(Probe::CommandReport(IDM_DELETE)),
            Probe::CommandReport(IDM_DELETE) + " 1")
      << "Del is the Delete command";
  ASSERT_EQ(probe.Ask("dirty"), "1");
  EXPECT_TRUE(Eventually([&] {
    return zx::Shell(env + "xdotool getwindowname " + main) ==
           "Zelwave - WAVE File* in sound.wav\n";
  })) << "the caption shows the change";

  // File > Update: the container takes the sound only on close.
  // Alt alone enters the menu bar, F opens File, U chooses Update.
  ASSERT_TRUE(xdo("key alt"));
  EXPECT_EQ(probe.WaitEvent("modal Zelwave - WAVE File"), "modal Zelwave - WAVE File* in sound.wav")
      << "the menu bar takes the keys";
  ASSERT_TRUE(xdo("key f"));
  ASSERT_TRUE(xdo("key u"));
  EXPECT_EQ(probe.WaitEvent(Probe::CommandReport(IDM_UPDATE)),
            Probe::CommandReport(IDM_UPDATE) + " 0");
  std::string dialog = WindowId(env, "^Object Update$");
  ASSERT_FALSE(dialog.empty()) << "no Object Update dialog";
  EXPECT_EQ(probe.WaitEvent("modal "),
            "modal Object Update|&Continue Editing|Update && E&xit|"
            "This zelwave-embed document can only be updated when you exit Zelwave.");
  // Escape closes the dialog as it goes down; its release goes to the
  // main window, which does nothing with it.
  ASSERT_TRUE(HasKeyboard(env, dialog)) << "the Object Update dialog never took the keyboard";
  ASSERT_TRUE(xdo("key Escape"));
  EXPECT_TRUE(Eventually([&] { return WindowGone(env, "^Object Update$"); }));
  EXPECT_EQ(probe.Ask("modal"), "(none)");
  EXPECT_EQ(probe.Ask("dirty"), "1") << "still editing, nothing sent";
  EXPECT_EQ(ReadAll(file), Wave(samples));

  // Exit & Return (Alt+F4: the window manager's close under openbox), Yes
  // to the update prompt.
  ASSERT_TRUE(HasKeyboard(env, main)) << "the keyboard did not come back";
  ASSERT_TRUE(xdo("key alt+F4"));
  std::string prompt = probe.WaitEvent("modal ");
  EXPECT_NE(prompt.find("Update sound.wav before closing the object?"), std::string::npos)
      << prompt;
  std::string box = WindowId(env, "^Zelwave$");
  ASSERT_FALSE(box.empty());
  ASSERT_TRUE(HasKeyboard(env, box)) << "the update prompt never took the keyboard";
  ASSERT_TRUE(xdo("key Return"));

  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
  EXPECT_NE(output().find("closed, saved: " + file), std::string::npos) << output();
  WaveParts got = ParseWave(ReadAll(file));
  ASSERT_TRUE(got.ok);
  std::vector<uint8_t> edited = samples;
  edited.erase(edited.begin() + s, edited.begin() + e);
  EXPECT_EQ(got.data, edited) << "deleted " << s << ".." << e;
  EXPECT_EQ(got.rate, 8000u);
  EXPECT_EQ(got.bits, 8);
  EXPECT_TRUE(LeftFiles(scratch.Dir()).empty());
  for (const char* v : {"ZELWAVE_DISPLAY", "ZELWAVE_AUDIO", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER",
                        "ZELWAVE_SCALE"})
    unsetenv(v);
}

INSTANTIATE_TEST_SUITE_P(Benches, EmbedSystem,
                         ::testing::Values(zx::Bench::kBareX, zx::Bench::kOpenbox),
                         [](const ::testing::TestParamInfo<zx::Bench>& i) {
                           return std::string(zx::BenchName(i.param));
                         });

}  // namespace
