// The end of a desktop session with the real program on a real X server:
// SIGTERM, SIGHUP or SIGINT (what a log-out, `kill`, a closed terminal and
// Ctrl+C send) ask the save question on the screen instead of killing the
// program; Cancel keeps it running, a second signal while the question is
// open ends it at once the normal way, and Yes saves before the end.
#include <dirent.h>
#include <gtest/gtest.h>

#include "system/e2e_harness.h"

namespace {

using namespace e2e;

struct SessionEnd : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Xvfb> xvfb;
  std::unique_ptr<XClient> x;
  Input in;
  Program program;
  std::string exe, work, sound, original;
  XWin main;
  DialogMap map;

  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(OnPath("xdotool")) << "xdotool is needed";
    ASSERT_FALSE(dir.path.empty());
    exe = InstallProgram(dir.path);
    ASSERT_FALSE(exe.empty()) << "build/zelwave has not been built";
    work = dir.path + "/work";
    mkdir(work.c_str(), 0755);
    sound = work + "/take.wav";
    original = MonoWave8k(KnownInput(16000));
    WriteText(sound, original);
    xvfb = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb->Start()) << "Xvfb did not start";
    x = std::make_unique<XClient>(xvfb->display);
    ASSERT_TRUE(x->Ok()) << "cannot reach the X server";
    in.display = xvfb->display;
    ASSERT_TRUE(program.Start(exe, {sound},
                              {"DISPLAY=" + xvfb->display, "SDL_VIDEODRIVER=x11",
                               "ZELWAVE_DISPLAY=sdl", "ZELWAVE_AUDIO=virtual", "ZELWAVE_SCALE=1",
                               "ZELWAVE_REGISTRY=" + dir.path + "/registry",
                               "XDG_CONFIG_HOME=" + dir.path + "/config", "HOME=" + dir.path},
                              work));
    // Shown and painted: the record button's red face is on the screen.
    XPixels shot;
    ASSERT_TRUE(WaitFor([&] {
      for (const XWin& w : x->Windows()) {
        if (w.title.rfind("Zelwave - take.wav", 0) != 0 || !x->Grab(w.id, &shot)) continue;
        map = MainMap(shot);
        if (map.top > 0 && RedNear(shot, map.X(173), map.Y(74)) > 5) {
          main = w;
          return true;
        }
      }
      return false;
    }, 20)) << "the main window is not shown; stderr: " << (program.Drain(), program.stderrText);
  }

  // Selects a third of the sound with the mouse and deletes it with the
  // Delete key: the caption gets its change mark.
  void ChangeTheSound() {
    ASSERT_TRUE(in.WaitFocus(main.id)) << "the main window never took the keyboard";
    int x0 = map.X(5) + 2, x1 = map.X(191) - 2, y = map.Y(31);
    ASSERT_TRUE(in.Drag(main.id, x0 + (x1 - x0) / 3, y, x0 + (x1 - x0) * 2 / 3, y));
    ASSERT_TRUE(WaitFor([&] {
      XPixels p;
      if (!x->Grab(main.id, &p)) return false;
      int mid = (x0 + x1) / 2;
      return Count(p, mid, map.Y(5), mid + 1, map.Y(57), [](uint32_t c) { return c == 0x3F3F3F; }) > 3;
    })) << "the drag selected nothing";
    ASSERT_TRUE(in.Key("Delete"));
    ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - take.wav*")) << TitleOf(*x, main.id);
  }

  // A question: a window of its own captioned with the program's name
  // (not `other`, one already answered), once it has the keyboard.  A
  // desktop window may be made anew while it opens, and without a window
  // manager the keyboard is given to it as one would.
  XWin WaitQuestion(unsigned long other = 0) {
    XWin found;
    int looks = 0;
    WaitFor([&] {
      for (const XWin& w : x->Windows()) {
        if (w.title != "Zelwave" || w.id == other) continue;
        std::string focus = Shell("DISPLAY=" + xvfb->display + " xdotool getwindowfocus 2>/dev/null");
        if (std::stoul("0" + focus) == w.id) {
          found = w;
          return true;
        }
        if (++looks % 20 == 0) in.Focus(w.id);
      }
      return false;
    }, 20);
    return found;
  }

  void Signal(int sig) {
    ASSERT_GT(program.pid, 0);
    ASSERT_EQ(kill(program.pid, sig), 0);
  }

  // The program's temporary files ("~000000~.UND" ...) left in its folder.
  std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> left;
    if (DIR* d = opendir(work.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] == '~') left.push_back(e->d_name);
      closedir(d);
    }
    return left;
  }

  std::string Describe() {
    std::string text = "focus " + Shell("DISPLAY=" + xvfb->display + " xdotool getwindowfocus 2>&1") +
                       " main " + std::to_string(main.id) + "; windows:";
    for (const XWin& w : x->Windows(true)) text += " " + std::to_string(w.id) + "\"" + w.title + "\"";
    program.Drain();
    return text + "; stderr: " + program.stderrText;
  }

  void ExpectSettingsWritten() {
    std::string ini = ReadText(dir.path + "/zelwave.INI");
    EXPECT_NE(ini.find("FILE1=" + sound + "\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("STARTX="), std::string::npos) << ini;
  }
};

TEST_F(SessionEnd, TermAsksCancelKeepsTheProgramAndASecondTermEndsItCleanly) {
  ChangeTheSound();
  ASSERT_FALSE(TemporaryFiles().empty()) << "the edit left no undo file to clean up";

  Signal(SIGTERM);
  XWin question = WaitQuestion();
  ASSERT_NE(question.id, 0u) << "no save question with the keyboard after SIGTERM; "
                             << Describe();
  ASSERT_TRUE(program.Running()) << "SIGTERM ended the program with " << program.status;
  ASSERT_TRUE(in.Key("Escape"));  // Cancel
  ASSERT_TRUE(WaitGone(*x, question.id)) << "Cancel did not close the question";
  EXPECT_TRUE(program.Running()) << "Cancel ended the program";
  EXPECT_EQ(TitleOf(*x, main.id), "Zelwave - take.wav*");
  // Opening the file wrote the recent-file list; the rest waits for the end.
  EXPECT_EQ(ReadText(dir.path + "/zelwave.INI").find("STARTX="), std::string::npos)
      << "the settings were written on Cancel";

  // Asked again; the session manager does not wait for the answer.
  Signal(SIGTERM);
  question = WaitQuestion();
  ASSERT_NE(question.id, 0u) << "no save question after the second SIGTERM";
  Signal(SIGTERM);
  EXPECT_EQ(program.Wait(20), 0) << program.stderrText;
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  ExpectSettingsWritten();
  EXPECT_EQ(ReadText(sound), original) << "the unsaved change reached the file";
}

TEST_F(SessionEnd, HangUpAsksAndYesSavesBeforeTheEnd) {
  ChangeTheSound();
  Signal(SIGHUP);
  XWin question = WaitQuestion();
  ASSERT_NE(question.id, 0u) << "no save question after SIGHUP";
  ASSERT_TRUE(in.Key("Return"));  // Yes, the default
  // The writer asks before it overwrites the file.
  ASSERT_TRUE(WaitGone(*x, question.id));
  XWin overwrite = WaitQuestion(question.id);
  ASSERT_NE(overwrite.id, 0u) << "no overwrite question with the keyboard; " << Describe();
  ASSERT_TRUE(in.Key("Return"));
  EXPECT_EQ(program.Wait(20), 0) << program.stderrText;
  Wave saved = ReadWave(sound);
  ASSERT_TRUE(saved.ok);
  EXPECT_GT(saved.data.size(), 16000u / 2);
  EXPECT_LT(saved.data.size(), 16000u * 3 / 4) << "the deleted third is still in the file";
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  ExpectSettingsWritten();
}

TEST_F(SessionEnd, InterruptWithNothingChangedEndsAtOnce) {
  Signal(SIGINT);
  EXPECT_EQ(program.Wait(20), 0) << program.stderrText;
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  ExpectSettingsWritten();
  EXPECT_EQ(ReadText(sound), original);
}

}  // namespace
