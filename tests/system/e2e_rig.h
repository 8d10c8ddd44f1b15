// How the system tests start the real program: a scratch folder holding a
// copy of it (so its settings file is the test's) and the folder it works
// in, an X server of its own (bare or under openbox), the environment it
// runs in there, its main window waited for until painted, and the
// selection read back through its test probe instead of off the screen.
#pragma once

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_probe.h"
#include "system/e2e_harness.h"

namespace e2e {

using zt::Probe;

// The names in `folder` (those starting with `prefix`), sorted; dot files
// left out.
inline std::vector<std::string> FilesIn(const std::string& folder, const std::string& prefix = "") {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.' && std::string(e->d_name).rfind(prefix, 0) == 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The program's temporary and recovery files ("~000000~.UND" ...) in `folder`.
inline std::vector<std::string> TemporaryFiles(const std::string& folder) {
  return FilesIn(folder, "~");
}

// What the program holds as selected, in bytes of the sound, and the
// sound's length, read through its probe.
struct Selection {
  unsigned long start = 0, end = 0, length = 0;
  std::string Text() const {
    return std::to_string(start) + ".." + std::to_string(end) + " of " + std::to_string(length);
  }
};

// The selection a drag over a view with nothing selected made, once the
// drag is over: the mouse let go around two equal readings of a stretch,
// so a reading taken while the drag was still under way cannot pass.
// False when no stretch is selected within the time; `got` holds the last
// reading (or the probe's word) either way.
inline bool WaitDragSelection(Probe& probe, Selection* got, std::string* last = nullptr,
                              double seconds = 10) {
  return WaitFor([&] {
    if (probe.Ask("capture") != "0") return false;
    std::string first = probe.Ask("selection");
    if (last) *last = first;
    if (probe.Ask("capture") != "0" || probe.Ask("selection") != first) return false;
    if (sscanf(first.c_str(), "%lu %lu", &got->start, &got->end) != 2 || got->start >= got->end)
      return false;
    got->length = strtoul(probe.Ask("length").c_str(), nullptr, 10);
    return true;
  }, seconds);
}

// Whether `s` is about the middle third of the sound, as a drag from a
// third of the view to two thirds selects.
inline bool IsMiddleThird(const Selection& s) {
  return s.length > 0 && s.start > s.length / 4 && s.start < s.length / 2 &&
         s.end > s.length / 2 && s.end < s.length * 3 / 4;
}

// One test's world.  A fixture holds one (as a base beside ::testing::Test)
// and calls Prepare() and StartDesk() from its SetUp; each of them may skip
// or fail the test, so the caller returns when the test is done for.
struct Rig {
  TempDir dir;
  std::string exe, work;  // the program's copy; the folder it runs in
  std::unique_ptr<zx::Desk> desk;
  std::unique_ptr<XClient> x;
  Input in;

  static bool Done() {
    return ::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure();
  }

  // The tools there, the program copied in, its work folder made.
  void Prepare() {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(OnPath("xdotool")) << "xdotool is needed";
    ASSERT_FALSE(dir.path.empty());
    exe = InstallProgram(dir.path);
    ASSERT_FALSE(exe.empty()) << "build/zelwave has not been built";
    work = dir.path + "/work";
    mkdir(work.c_str(), 0755);
  }

  // A fresh X server (the one before goes first), under openbox on that
  // bench, looked at through `x` and driven through `in`.
  void StartDesk(zx::Bench bench = zx::Bench::kBareX) {
    x.reset();
    desk.reset();
    std::string wmDir = dir.path + "/wm";
    mkdir(wmDir.c_str(), 0755);
    desk = std::make_unique<zx::Desk>();
    std::string why;
    ASSERT_TRUE(desk->Start(bench, wmDir, &why)) << why;
    x = std::make_unique<XClient>(desk->display());
    ASSERT_TRUE(x->Ok()) << "cannot reach the X server";
    in.display = desk->display();
  }

  const std::string& display() const { return desk->display(); }

  // The scratch folder's path with its links resolved, as the kernel
  // names the program's open files ("" if it cannot be had).
  std::string RealDir() const {
    char real[PATH_MAX];
    return realpath(dir.path.c_str(), real) ? std::string(real) : std::string();
  }

  // The X server dies as a crash would take it.
  void KillDesk() {
    x.reset();
    ASSERT_TRUE(desk && desk->x.pid > 0);
    kill(desk->x.pid, SIGKILL);
    waitpid(desk->x.pid, nullptr, 0);
    desk->x.pid = -1;
  }

  // The program's environment on this X server: SDL's X11 video, `audio`
  // as its wave driver ("" for its own choice), one pixel per pixel, and
  // its registration, settings and home in the scratch folder.  A test
  // adds its own after these: a later entry wins, a bare name unsets.
  std::vector<std::string> ProgramEnv(const std::string& audio = "virtual") const {
    return {"DISPLAY=" + desk->display(), "SDL_VIDEODRIVER=x11", "ZELWAVE_DISPLAY=sdl",
            "ZELWAVE_AUDIO=" + audio, "ZELWAVE_SCALE=1",
            "ZELWAVE_REGISTRY=" + dir.path + "/registry",
            "XDG_CONFIG_HOME=" + dir.path + "/config", "HOME=" + dir.path};
  }

  // Starts `p` in the work folder; with `probe`, the program gets the
  // other end of it (the probe opened anew for each program).
  bool Launch(Program& p, const std::vector<std::string>& args, const std::vector<std::string>& env,
              Probe* probe = nullptr) {
    if (probe) {
      probe->Reset();
      if (!probe->Open()) return false;
    }
    bool ok = p.Start(exe, args, env, work);
    if (probe) probe->ServerStarted();
    return ok;
  }

  // The main window, its title beginning with `title`, once it is painted
  // (the record button's red face is on the screen) or, `covered` (a
  // message will be over it), once it shows; its panel's map in `map`.
  // The window looked at is found again each time: a desktop window may
  // be made anew while the program starts.  Id 0 when none came in time.
  XWin WaitPainted(const std::string& title, DialogMap* map, bool covered = false,
                   double seconds = 20) {
    XWin main;
    XPixels shot;
    WaitFor([&] {
      for (const XWin& w : x->Windows()) {
        if (w.title.rfind(title, 0) != 0 || !x->Grab(w.id, &shot)) continue;
        *map = MainMap(shot);
        if (covered || (map->top > 0 && RedNear(shot, map->X(173), map->Y(74)) > 5)) {
          main = w;
          return true;
        }
      }
      return false;
    }, seconds);
    return main;
  }

  // The drag across the waveform from `from` to `to` (shares of its
  // width), with the mouse.
  void DragOverView(const XWin& main, const DialogMap& map, double from, double to) {
    int x0 = map.X(5) + 2, x1 = map.X(191) - 2, y = map.Y(31);
    ASSERT_TRUE(in.Drag(main.id, x0 + (int)((x1 - x0) * from), y, x0 + (int)((x1 - x0) * to), y));
  }

  // Ctrl+S on an untitled document: Save As, `path` typed, and the main
  // window named after it once the file is on the disk and the keyboard
  // is back.
  void SaveUntitledAs(Program& p, const XWin& main, const std::string& path) {
    ASSERT_TRUE(in.Key("ctrl+s"));
    XWin dlg = WaitWindow(*x, "Save As");
    ASSERT_NE(dlg.id, 0u) << "no Save As dialog; stderr: " << (p.Drain(), p.stderrText);
    ASSERT_TRUE(in.WaitFocus(dlg.id));
    ASSERT_TRUE(in.Type(path));
    ASSERT_TRUE(in.Key("Return"));
    ASSERT_TRUE(WaitGone(*x, dlg.id));
    ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - " + path.substr(path.rfind('/') + 1)));
    ASSERT_TRUE(WaitFor([&] { return FileSize(path) > 44; }));
    ASSERT_TRUE(in.WaitFocus(main.id));
  }

  // Selects the middle third of the sound with the mouse (the program's
  // probe says what it selected) and deletes it with the Delete key: the
  // caption, `title` before, gets its change mark.
  void DeleteMiddleThird(Probe& probe, const XWin& main, const DialogMap& map,
                         const std::string& title) {
    ASSERT_TRUE(in.WaitFocus(main.id)) << "the main window never took the keyboard";
    DragOverView(main, map, 1.0 / 3, 2.0 / 3);
    if (Done()) return;
    Selection s;
    std::string last;
    ASSERT_TRUE(WaitDragSelection(probe, &s, &last)) << "the drag selected nothing: " << last;
    ASSERT_TRUE(IsMiddleThird(s)) << "the drag over the middle third selected " << s.Text();
    ASSERT_TRUE(in.Key("Delete"));
    ASSERT_TRUE(WaitTitle(*x, main.id, title + "*")) << TitleOf(*x, main.id);
  }
};

// A fixture for one program at a time on a sound of its own: two seconds
// of a known input as 8-bit mono, "take.wav" in the work folder, which
// the program is started on and its probe handed.
struct OnASound : ::testing::Test, Rig {
  Program program;
  Probe probe;
  std::string sound, original;
  XWin main;
  DialogMap map;

  void SetUp() override {
    Prepare();
    if (Done()) return;
    sound = work + "/take.wav";
    original = MonoWave8k(KnownInput(16000));
    WriteText(sound, original);
  }

  // Selects a third of the sound with the mouse and deletes it with the
  // Delete key: the caption gets its change mark.
  void ChangeTheSound() { DeleteMiddleThird(probe, main, map, "Zelwave - take.wav"); }
};

}  // namespace e2e
