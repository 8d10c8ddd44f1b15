// What the tests on a real X server share: finding a tool, running a shell
// command for its output, an Xvfb of their own (it picks a free display and
// says when it is ready, so nothing waits on a guess), a window's pixels
// read straight from the server, and a program run as a child with its
// standard error collected.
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
#include <functional>
#include <string>
#include <vector>

// Last: X11 names (None, Bool) clash with the test framework.
#include <X11/Xlib.h>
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
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", (char*)nullptr);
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
