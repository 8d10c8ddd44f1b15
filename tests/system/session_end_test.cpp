// The end of a desktop session with the real program on a real X server:
// SIGTERM, SIGHUP or SIGINT (what a log-out, `kill`, a closed terminal and
// Ctrl+C send) ask the save question on the screen instead of killing the
// program; Cancel keeps it running, a second signal while the question is
// open ends it at once the normal way, and Yes saves before the end.
#include <gtest/gtest.h>

#include "system/e2e_rig.h"

namespace {

using namespace e2e;

struct SessionEnd : OnASound {
  void SetUp() override {
    OnASound::SetUp();
    if (Done()) return;
    StartDesk();
    if (Done()) return;
    ASSERT_TRUE(Launch(program, {sound}, ProgramEnv(), &probe));
    // Shown and painted: the record button's red face is on the screen.
    main = WaitPainted("Zelwave - take.wav", &map);
    ASSERT_NE(main.id, 0u) << "the main window is not shown; stderr: "
                           << (program.Drain(), program.stderrText);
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
        std::string focus = Shell("DISPLAY=" + display() + " xdotool getwindowfocus 2>/dev/null");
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
  std::vector<std::string> TemporaryFiles() { return e2e::TemporaryFiles(work); }

  std::string Describe() {
    std::string text = "focus " + Shell("DISPLAY=" + display() + " xdotool getwindowfocus 2>&1") +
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
