// The microphone on a desktop: the real program on the SDL display under
// openbox, its sound on a private PulseAudio server, whose capture streams
// (`pactl list short source-outputs`) are the microphone as the desktop
// shows it in use.  The input stands by while the program's window has
// the keyboard, and lets go when another program takes it or the window
// is minimised.
#include <sys/wait.h>

#include "oleserver/server_process.h"
#include "support/soundserver.h"
#include "support/xserver.h"

namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

TEST(DesktopStandby, HeldWhileTheWindowHasTheKeyboardAndLetGoOtherwise) {
  if (!zx::OnPath("Xvfb") || !zx::OnPath("xmessage")) GTEST_SKIP() << "Xvfb or xmessage is not installed";
  ASSERT_TRUE(zx::OnPath("xdotool")) << "xdotool is needed";
  zs::SoundServer server;
  std::string missing = server.Missing();
  if (!missing.empty()) GTEST_SKIP() << "PulseAudio cannot be started here: " << missing;
  ASSERT_TRUE(server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server.Error();
  embedtest::Scratch scratch;
  ASSERT_TRUE(scratch.Make());
  mkdir(scratch.Path("wm").c_str(), 0755);
  zx::Desk desk;
  std::string why;
  ASSERT_TRUE(desk.Start(zx::Bench::kOpenbox, scratch.Path("wm"), &why)) << why;
  const std::string env = "DISPLAY=" + desk.display() + " ";
  auto streams = [&] {
    return zx::Shell("PULSE_SERVER=unix:" + server.SocketPath() +
                     " timeout 5 pactl list short source-outputs | wc -l");
  };
  auto streamsAre = [&](int n) {
    return zs::WaitFor([&] { return Trimmed(streams()) == std::to_string(n); }, 10);
  };
  std::vector<std::string> vars = {"DISPLAY=" + desk.display(), "ZELWAVE_DISPLAY=sdl", "ZELWAVE_AUDIO=",  // its own driver
                                   "SDL_VIDEODRIVER=x11", "ZELWAVE_SCALE=1"};
  for (const std::string& e : server.ClientEnv()) vars.push_back(e);
  zs::Child program, other;
  ASSERT_TRUE(program.Start({scratch.Program()}, vars, false));
  std::string main = Trimmed(zx::Shell(env + "timeout 20 xdotool search --sync --name 'Zelwave - ' | head -n 1"));
  ASSERT_FALSE(main.empty()) << "the program's window did not appear";
  EXPECT_TRUE(streamsAre(1)) << "the shown, active window holds no standby: " << streams();
  ASSERT_TRUE(other.Start({"xmessage", "-geometry", "200x80+700+500", "another program"},
                          {"DISPLAY=" + desk.display()}, false));
  ASSERT_FALSE(Trimmed(zx::Shell(env + "timeout 20 xdotool search --sync --name xmessage | head -n 1")).empty());
  struct Step {
    const char* what;
    std::string command;
    int streams;
  } steps[] = {
      {"another program has the keyboard", "xdotool search --name xmessage windowactivate --sync", 0},
      {"the window has it again", "xdotool windowactivate --sync " + main, 1},
      {"minimised", "xdotool windowminimize --sync " + main, 0},
      {"restored", "xdotool windowactivate --sync " + main, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    zx::Shell(env + "timeout 10 " + s.command + " >/dev/null 2>&1");
    EXPECT_TRUE(streamsAre(s.streams)) << streams() << " capture streams";
  }
  program.Stop(SIGKILL);
  other.Stop();
}

}  // namespace
