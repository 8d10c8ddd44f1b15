// The real program on a real X server, bare or under openbox: Xvfb is
// started here, build/zelwave runs on the SDL display with a file named on
// its command line, and the test reads the X window's title and pixels,
// then closes it with Alt+F4 through XTEST (the window manager's close
// under openbox) and checks that it ended through its normal shut-down.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

#include "support/scratch_dir.h"
#include "support/xserver.h"

namespace {

using namespace zx;

// A WAVE file of 8-bit mono PCM: a loud square wave, so the view has
// something to draw.
std::string SquareWave(int n) {
  std::string s;
  auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i)); };
  auto le16 = [&](uint16_t v) { s += (char)v; s += (char)(v >> 8); };
  s += "RIFF";
  le32(36 + n);
  s += "WAVEfmt ";
  le32(16);
  le16(1), le16(1), le32(8000), le32(8000), le16(1), le16(8);
  s += "data";
  le32(n);
  for (int i = 0; i < n; i++) s += (char)((i / 20) % 2 ? 230 : 26);
  return s;
}

class ZelwaveSystem : public ::testing::TestWithParam<Bench> {};

TEST_P(ZelwaveSystem, OpensTheFileOnItsCommandLineOnARealDisplayAndEndsOnAltF4) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(OnPath("xdotool") && OnPath("xprop")) << "xdotool and xprop are needed";
  std::string built = std::string(ZEL_BINARY_DIR) + "/zelwave";
  ASSERT_TRUE(std::filesystem::exists(built)) << built << " has not been built";

  // A folder of its own: the settings file goes beside the program.
  ScratchDir scratch(ZEL_BINARY_DIR, "system-test");
  ASSERT_FALSE(scratch.path.empty());
  const std::string& dir = scratch.path;
  std::string exe = dir + "/zelwave";
  std::filesystem::copy_file(built, exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  {
    std::ofstream f(dir + "/door bell.wav", std::ios::binary);
    f << SquareWave(16000);
  }

  mkdir((dir + "/wm").c_str(), 0755);
  Desk x;
  std::string why;
  ASSERT_TRUE(x.Start(GetParam(), dir + "/wm", &why)) << why;
  Program p;
  ASSERT_TRUE(p.Start(exe, {dir + "/door bell.wav"},
                      {"DISPLAY=" + x.display(), "SDL_VIDEODRIVER=x11", "ZELWAVE_DISPLAY=sdl",
                       "ZELWAVE_AUDIO=virtual", "SDL_AUDIODRIVER=dummy", "ZELWAVE_SCALE=1",
                       "ZELWAVE_REGISTRY=" + dir + "/registry", "XDG_CONFIG_HOME=" + dir + "/config"}));

  const std::string title = "Zelwave - door bell.wav ";
  std::string env = "DISPLAY=" + x.display() + " ";
  std::string id = Shell(env + "timeout 20 xdotool search --sync --name '^Zelwave - ' | head -n 1");
  ASSERT_FALSE(id.empty()) << "no Zelwave window appeared; stderr: " << p.stderrText;
  unsigned long xid = strtoul(id.c_str(), nullptr, 10);
  std::string name = Shell(env + "xprop -id " + std::to_string(xid) + " WM_NAME");
  EXPECT_NE(name.find("\"" + title + "\""), std::string::npos) << name;

  // Painted: wait until the panel's light grey is on the screen.
  XPixels shown;
  int grey = 0, other = 0;
  for (int tries = 0; tries < 100; tries++) {
    ASSERT_TRUE(GrabWindow(x.display(), xid, &shown));
    grey = other = 0;
    for (uint32_t px : shown.pixels) {
      if (px == 0xC0C0C0) grey++;
      else if (px != 0 && px != 0xFFFFFF) other++;
    }
    if (grey > (int)shown.pixels.size() / 4) break;
    pollfd none{-1, 0, 0};
    poll(&none, 0, 100);
  }
  ASSERT_GT(shown.width, 300);
  ASSERT_GT(shown.height, 150);
  EXPECT_GT(grey, (int)shown.pixels.size() / 4) << "the light-grey panel is not shown";
  EXPECT_GT(other, 500) << "no waveform, read-outs or faces drawn";
  mkdir((std::string(ZEL_BINARY_DIR) + "/screenshots").c_str(), 0755);
  std::string png = std::string(ZEL_BINARY_DIR) + "/screenshots/system_zelwave" +
                    (GetParam() == Bench::kOpenbox ? "_openbox" : "") + ".png";
  GdiWritePng(png.c_str(), shown.pixels.data(), shown.width, shown.height, shown.width);

  // The keys go where the keyboard is: wait until that is the program's
  // window (the program gives it on a bare server, the manager under one).
  ASSERT_TRUE(WaitFor([&] {
    std::string f = Shell(env + "xdotool getwindowfocus 2>/dev/null");
    return strtoul(f.c_str(), nullptr, 10) == xid;
  })) << "the window never took the keyboard";
  ASSERT_EQ(system((env + "xdotool key alt+F4").c_str()), 0);
  EXPECT_EQ(p.Wait(), 0) << p.stderrText;
  // The normal end wrote the settings, and the open went into the list.
  std::string ini = dir + "/zelwave.INI";
  std::ifstream in(ini);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("FILE1=" + dir + "/door bell.wav"), std::string::npos) << text;
  EXPECT_NE(text.find("SAMPLERATE=8000"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Benches, ZelwaveSystem, ::testing::Values(Bench::kBareX, Bench::kOpenbox),
                         [](const ::testing::TestParamInfo<Bench>& i) {
                           return std::string(BenchName(i.param));
                         });

}  // namespace
