// The real program on a real X server: Xvfb is started here, build/zelwave
// runs on the SDL display with a file named on its command line, and the
// test reads the X window's title and pixels, then closes it with Alt+F4
// and checks that it ended through its normal shut-down.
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

// Last: X11 names (None, Bool) clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool

namespace {

bool OnPath(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// Xvfb picks a free display and writes its number to a pipe once it
// accepts connections (-displayfd).
struct Xvfb {
  pid_t pid = -1;
  std::string display;
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string num;
    for (int tries = 0; tries < 100 && num.find('\n') == std::string::npos; tries++) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      num.append(c, (size_t)n);
    }
    close(fds[0]);
    if (num.find('\n') == std::string::npos) return false;
    display = ":" + num.substr(0, num.find('\n'));
    return true;
  }
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The program under test, its standard error collected through a pipe
// whose end (EOF) also tells when it has exited.
struct Program {
  pid_t pid = -1;
  int err = -1;
  std::string stderrText;
  bool Start(const std::string& exe, const std::vector<std::string>& args,
             const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      close(fds[0]);
      dup2(fds[1], 2);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      for (const std::string& e : env) putenv(strdup(e.c_str()));
      std::vector<char*> argv{(char*)exe.c_str()};
      for (const std::string& a : args) argv.push_back((char*)a.c_str());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    err = fds[0];
    return true;
  }
  // Waits (bounded, up to 20 s) for the end; returns the exit status or -1.
  int Wait() {
    for (int tries = 0; tries < 200 && err >= 0; tries++) {
      pollfd p{err, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c[256];
      ssize_t n = read(err, c, sizeof c);
      if (n <= 0) {
        close(err);
        err = -1;
        break;
      }
      stderrText.append(c, (size_t)n);
    }
    if (err >= 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (err >= 0) close(err);
  }
};

struct XPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

bool GrabWindow(const std::string& display, unsigned long window, XPixels* out) {
  void* lib = dlopen("libX11.so.6", RTLD_NOW);
  if (!lib) return false;
  auto open = (Display * (*)(const char*)) dlsym(lib, "XOpenDisplay");
  auto close = (int (*)(Display*))dlsym(lib, "XCloseDisplay");
  auto attrs = (Status(*)(Display*, Window, XWindowAttributes*))dlsym(lib, "XGetWindowAttributes");
  auto get = (XImage * (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int))
      dlsym(lib, "XGetImage");
  bool ok = false;
  if (open && close && attrs && get) {
    if (Display* d = open(display.c_str())) {
      XWindowAttributes a;
      if (attrs(d, window, &a)) {
        if (XImage* img = get(d, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
          out->width = a.width;
          out->height = a.height;
          out->pixels.resize((size_t)a.width * a.height);
          for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++)
              out->pixels[(size_t)y * a.width + x] = (uint32_t)(img->f.get_pixel(img, x, y) & 0xFFFFFF);
          img->f.destroy_image(img);
          ok = true;
        }
      }
      close(d);
    }
  }
  dlclose(lib);
  return ok;
}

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

TEST(ZelwaveSystem, OpensTheFileOnItsCommandLineOnARealDisplayAndEndsOnAltF4) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(OnPath("xdotool") && OnPath("xprop")) << "xdotool and xprop are needed";
  std::string built = std::string(ZEL_BINARY_DIR) + "/zelwave";
  ASSERT_TRUE(std::filesystem::exists(built)) << built << " has not been built";

  // A folder of its own: the settings file goes beside the program.
  std::string pattern = std::string(ZEL_BINARY_DIR) + "/system-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  std::string dir = buf.data();
  std::string exe = dir + "/zelwave";
  std::filesystem::copy_file(built, exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  {
    std::ofstream f(dir + "/door bell.wav", std::ios::binary);
    f << SquareWave(16000);
  }

  Xvfb x;
  ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  Program p;
  ASSERT_TRUE(p.Start(exe, {dir + "/door bell.wav"},
                      {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "ZELWAVE_DISPLAY=sdl",
                       "ZELWAVE_AUDIO=virtual", "SDL_AUDIODRIVER=dummy", "ZELWAVE_SCALE=1",
                       "ZELWAVE_REGISTRY=" + dir + "/registry", "XDG_CONFIG_HOME=" + dir + "/config"}));

  const std::string title = "Zelwave - door bell.wav ";
  std::string env = "DISPLAY=" + x.display + " ";
  std::string id = Shell(env + "timeout 20 xdotool search --sync --name '^Zelwave - ' | head -n 1");
  ASSERT_FALSE(id.empty()) << "no Zelwave window appeared; stderr: " << p.stderrText;
  unsigned long xid = strtoul(id.c_str(), nullptr, 10);
  std::string name = Shell(env + "xprop -id " + std::to_string(xid) + " WM_NAME");
  EXPECT_NE(name.find("\"" + title + "\""), std::string::npos) << name;

  // Painted: wait until the panel's light grey is on the screen.
  XPixels shown;
  int grey = 0, other = 0;
  for (int tries = 0; tries < 100; tries++) {
    ASSERT_TRUE(GrabWindow(x.display, xid, &shown));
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
  GdiWritePng((std::string(ZEL_BINARY_DIR) + "/screenshots/system_zelwave.png").c_str(),
              shown.pixels.data(), shown.width, shown.height, shown.width);

  // Only the key going down: the program closes on it, so a key-up sent
  // after it would find the window gone (and xdotool would fail on that).
  ASSERT_EQ(system((env + "xdotool keydown --window " + std::to_string(xid) + " alt+F4").c_str()), 0);
  EXPECT_EQ(p.Wait(), 0) << p.stderrText;
  // The normal end wrote the settings, and the open went into the list.
  std::string ini = dir + "/zelwave.INI";
  std::ifstream in(ini);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("FILE1=" + dir + "/door bell.wav"), std::string::npos) << text;
  EXPECT_NE(text.find("SAMPLERATE=8000"), std::string::npos) << text;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
