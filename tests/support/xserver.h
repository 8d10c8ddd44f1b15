// What the tests on a real X server share: finding a tool, running a shell
// command for its output, an Xvfb of their own (it picks a free display and
// says when it is ready, so nothing waits on a guess), a real window manager
// on it when the bench asks for one, a window's pixels read straight from
// the server, and a program run as a child with its standard error
// collected.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Last: X11 names (None, Bool) clash with the test framework.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#undef None
#undef Bool

namespace zx {

inline bool OnPath(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

inline std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

inline void Nap(int ms) {
  pollfd none{-1, 0, 0};
  poll(&none, 0, ms);
}

// Polls `done` every 10 ms for at most `seconds`.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    Nap(10);
  }
}

// Xvfb writes its display number to a pipe once it accepts connections
// (-displayfd).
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
      // -noreset: the server would start over whenever its last client
      // leaves (a probe that looked and went), refusing the next one
      // meanwhile.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", "-noreset", (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string num;
    // Bounded: up to 100 polls of at most 100 ms each for the number.
    for (int tries = 0; tries < 100 && num.find('\n') == std::string::npos; tries++) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      num.append(c, (size_t)n);
    }
    close(fds[0]);
    if (num.empty() || num.find('\n') == std::string::npos) return false;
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

// The desks a test on a real X server runs on: a bare X server (nobody
// moves, stacks or focuses windows but the program) and the same server
// under openbox, where focus, stacking, decoration and closing are the
// window manager's, as on a person's desktop.
enum class Bench { kBareX, kOpenbox };

inline const char* BenchName(Bench b) { return b == Bench::kOpenbox ? "Openbox" : "BareX"; }

// The window that a window manager names on the root window as its own
// (_NET_SUPPORTING_WM_CHECK), once that window names itself the same way
// (so a stale property of a manager gone is not taken); 0 while there is none.
inline unsigned long SupportingWmCheck(const std::string& display) {
  void* lib = dlopen("libX11.so.6", RTLD_NOW);
  if (!lib) return 0;
  auto open = (Display * (*)(const char*)) dlsym(lib, "XOpenDisplay");
  auto close = (int (*)(Display*))dlsym(lib, "XCloseDisplay");
  auto atom = (Atom(*)(Display*, const char*, int))dlsym(lib, "XInternAtom");
  auto prop = (int (*)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
                       unsigned long*, unsigned char**))dlsym(lib, "XGetWindowProperty");
  auto xfree = (int (*)(void*))dlsym(lib, "XFree");
  auto handler = (void* (*)(int (*)(Display*, XErrorEvent*)))dlsym(lib, "XSetErrorHandler");
  unsigned long found = 0;
  if (open && close && atom && prop && xfree && handler) {
    // The check window may be gone between the two looks.
    handler([](Display*, XErrorEvent*) { return 0; });
    if (Display* d = open(display.c_str())) {
      Atom check = atom(d, "_NET_SUPPORTING_WM_CHECK", 0);
      auto read = [&](Window w) -> unsigned long {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, left = 0;
        unsigned char* data = nullptr;
        unsigned long v = 0;
        if (prop(d, w, check, 0, 1, 0, XA_WINDOW, &type, &format, &n, &left, &data) == 0 && data) {
          if (type == XA_WINDOW && format == 32 && n == 1) v = *(unsigned long*)data;
          xfree(data);
        }
        return v;
      };
      unsigned long w = read(DefaultRootWindow(d));
      if (w && read(w) == w) found = w;
      close(d);
    }
  }
  dlclose(lib);
  return found;
}

// openbox on an X server, with a configuration of its own written into a
// folder of its own (HOME and the XDG folders point there too, so nothing
// of the user's is read): click to focus (a plain click on the frame would
// be the manager's and never reach the program), new windows focused, Alt+F4
// closes.  Ready when it has claimed the screen.
struct WindowManager {
  pid_t pid = -1;
  std::string dir;

  bool Start(const std::string& display, const std::string& folder, std::string* why) {
    dir = folder;
    std::string rc = dir + "/rc.xml";
    {
      std::ofstream f(rc, std::ios::trunc);
      f << R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout></theme>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <context name="Frame">
      <mousebind button="A-Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="A-Left" action="Drag"><action name="Move"/></mousebind>
    </context>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
    </context>
    <context name="Close">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Click"><action name="Close"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";
      if (!f) {
        if (why) *why = "cannot write " + rc;
        return false;
      }
    }
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      int devnull = open("/dev/null", O_RDWR);
      int log = open((dir + "/openbox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(log >= 0 ? log : devnull, 2);
      setenv("DISPLAY", display.c_str(), 1);
      setenv("HOME", dir.c_str(), 1);
      setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
      setenv("XDG_CONFIG_DIRS", dir.c_str(), 1);
      setenv("XDG_CACHE_HOME", dir.c_str(), 1);
      setenv("XDG_DATA_HOME", dir.c_str(), 1);
      execlp("openbox", "openbox", "--config-file", rc.c_str(), (char*)nullptr);
      _exit(127);
    }
    bool up = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);;) {
      if (SupportingWmCheck(display)) {
        up = true;
        break;
      }
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        if (why)
          *why = "openbox ended at once (status " + std::to_string(st) + "): " +
                 Shell("cat '" + dir + "/openbox.log' '" + dir + "/openbox/openbox.log' 2>&1");
        return false;
      }
      if (std::chrono::steady_clock::now() > until) break;
      Nap(10);
    }
    if (!up && why) *why = "openbox did not claim the screen: " + Shell("cat '" + dir + "/openbox.log' '" + dir + "/openbox/openbox.log' 2>&1");
    return up;
  }

  ~WindowManager() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// An X server of its own for a test, bare or under a window manager.
struct Desk {
  Xvfb x;
  WindowManager wm;  // after the server: it goes first
  Bench bench = Bench::kBareX;

  // `folder` holds the window manager's configuration.
  bool Start(Bench b, const std::string& folder, std::string* why) {
    bench = b;
    if (!x.Start()) {
      if (why) *why = "Xvfb did not start";
      return false;
    }
    if (b == Bench::kBareX) return true;
    if (!OnPath("openbox")) {
      if (why) *why = "openbox is not installed (scripts/install-deps.sh installs it)";
      return false;
    }
    return wm.Start(x.display, folder, why);
  }
  const std::string& display() const { return x.display; }
};

struct XPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

// libX11 is opened at run time, so the test programs need no X library to link.
inline bool GrabWindow(const std::string& display, unsigned long window, XPixels* out) {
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
              out->pixels[(size_t)y * a.width + x] =
                  (uint32_t)(img->f.get_pixel(img, x, y) & 0xFFFFFF);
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

// A program run as a child in its own current directory, its standard
// error collected through a pipe whose end also tells when it has exited.
// As root it can run as "nobody", so that folder permissions hold for it.
struct Program {
  pid_t pid = -1;
  int err = -1;
  std::string stderrText;
  int status = -1;

  bool Start(const std::string& exe, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& cwd = std::string(), bool asNobody = false) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      close(fds[0]);
      dup2(fds[1], 2);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      if (asNobody && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
      }
      for (const std::string& e : env) {
        size_t eq = e.find('=');
        if (eq == std::string::npos) unsetenv(e.c_str());
        else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      std::vector<char*> argv{(char*)exe.c_str()};
      for (const std::string& a : args) argv.push_back((char*)a.c_str());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    err = fds[0];
    fcntl(err, F_SETFL, O_NONBLOCK);
    return true;
  }
  // Takes what the program has written to standard error so far.
  void Drain() {
    if (err < 0) return;
    char c[512];
    for (;;) {
      ssize_t n = read(err, c, sizeof c);
      if (n > 0) {
        stderrText.append(c, (size_t)n);
        continue;
      }
      if (n == 0) {
        close(err);
        err = -1;
      }
      return;
    }
  }
  bool Running() {
    if (pid <= 0) return false;
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
      pid = -1;
      Drain();
      return false;
    }
    return true;
  }
  // Waits (bounded) for the end; the exit status, or -1 if it did not end.
  int Wait(double seconds = 20) {
    WaitFor([&] {
      Drain();
      return !Running();
    }, seconds);
    return pid > 0 ? -1 : status;
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (err >= 0) close(err);
  }
};

}  // namespace zx
