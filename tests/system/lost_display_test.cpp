// The X server killed under the real program: it ends by itself with
// status 1 and says "the display was lost" (no abort, no core dump), its
// temporary files are gone, and a changed document is kept as a recovery
// image that the next start offers and Yes opens.  And a start without
// HOME: the window opens and the failed embedding registration is said
// once.
#include <gtest/gtest.h>

#include "system/e2e_rig.h"

namespace {

using namespace e2e;

struct LostDisplay : OnASound {
  // The program's environment; without a home, HOME and every other way
  // to the registration file are taken away.
  std::vector<std::string> Env(bool home) {
    std::vector<std::string> env = ProgramEnv();
    if (!home)
      for (const char* v : {"ZELWAVE_REGISTRY", "XDG_DATA_HOME", "HOME"}) env.push_back(v);
    return env;
  }

  // A fresh X server, and the program on it showing a window whose title
  // begins with `title`, painted (the record button's red face is there)
  // unless a message is to cover it.
  void StartOn(const std::vector<std::string>& args, const std::string& title, bool home = true,
               bool covered = false) {
    StartDesk();
    if (Done()) return;
    ASSERT_TRUE(Launch(program, args, Env(home), &probe));
    main = WaitPainted(title, &map, covered);
    ASSERT_NE(main.id, 0u) << "the main window is not shown; stderr: "
                           << (program.Drain(), program.stderrText);
  }

  // The X server dies as a crash would take it; the probe cannot serve
  // from here on (the program is ending without its display).
  void KillTheDisplay() { KillDesk(); }

  void ExpectCleanEnd() {
    int status = program.Wait(20);
    EXPECT_EQ(status, 1) << "stderr: " << program.stderrText;
    EXPECT_NE(program.stderrText.find("zelwave: the display was lost"), std::string::npos)
        << program.stderrText;
    EXPECT_EQ(program.stderrText.find("terminate called"), std::string::npos) << program.stderrText;
    for (const std::string& f : FilesIn(work)) EXPECT_EQ(f.find("core"), std::string::npos) << f;
  }
};

TEST_F(LostDisplay, AChangedDocumentIsKeptAndTheNextStartOffersIt) {
  StartOn({sound}, "Zelwave - take.wav");
  ChangeTheSound();
  KillTheDisplay();
  ExpectCleanEnd();
  EXPECT_EQ(FilesIn(work), (std::vector<std::string>{"take.wav", "~000000~.RCI", "~000000~.RCV"}))
      << "the temporary files stay, or no recovery image";
  EXPECT_NE(program.stderrText.find(work + "/~000000~.RCV"), std::string::npos)
      << "the message names where the document is: " << program.stderrText;
  EXPECT_EQ(ReadText(work + "/~000000~.RCI"), "kind=document\nname=" + sound + "\n");
  Wave kept = ReadWave(work + "/~000000~.RCV");
  Wave was = ReadWave(sound);
  ASSERT_TRUE(kept.ok && was.ok);
  EXPECT_EQ(kept.rate, was.rate);
  EXPECT_GT(kept.data.size(), was.data.size() / 2);
  EXPECT_LT(kept.data.size(), was.data.size() * 3 / 4) << "the deleted third is in the image";
  EXPECT_EQ(kept.data.substr(0, 1000), was.data.substr(0, 1000));
  EXPECT_EQ(kept.data.substr(kept.data.size() - 1000), was.data.substr(was.data.size() - 1000));
  EXPECT_EQ(ReadText(sound), original) << "the unsaved change reached the file";

  // The next start asks; Yes opens the kept sound, untitled and changed.
  StartOn({}, "Zelwave - (Untitled)", true, true);
  unsigned long question = 0;
  ASSERT_TRUE(WaitFor([&] {
    for (const XWin& w : x->Windows())
      if (w.title == "Zelwave" && w.id != main.id) question = w.id;
    return question != 0;
  }, 20)) << "no offer of the kept document";
  in.Focus(question);
  ASSERT_TRUE(in.WaitFocus(question));
  ASSERT_TRUE(in.Key("Return"));  // Yes
  EXPECT_TRUE(WaitGone(*x, question));
  EXPECT_TRUE(WaitTitle(*x, main.id, "Zelwave - (Untitled)*")) << TitleOf(*x, main.id);
  EXPECT_TRUE(WaitFor([&] { return FileSize(work + "/~000000~.RCV") < 0; }, 10));
  EXPECT_LT(FileSize(work + "/~000000~.RCI"), 0);

  // Offered once: the user lets it go (No to saving it), and the next
  // start offers nothing and finds no journal.
  ASSERT_TRUE(in.WaitFocus(main.id));
  ASSERT_TRUE(in.Key("alt+F4"));
  XWin save = WaitWindowTitled(*x, "Zelwave");
  ASSERT_NE(save.id, 0u) << "no question whether to save the changed document";
  ASSERT_TRUE(in.WaitFocus(save.id));
  ASSERT_TRUE(in.Key("n"));
  EXPECT_EQ(program.Wait(), 0) << program.stderrText;
  EXPECT_EQ(FilesIn(work), std::vector<std::string>{"take.wav"});
  ASSERT_TRUE(Launch(program, {}, Env(true)));
  main = XWin();
  ASSERT_TRUE(WaitFor([&] {
    for (const XWin& w : x->Windows())
      if (w.title.rfind("Zelwave - (Untitled)", 0) == 0) main = w;
    return main.id && in.WaitFocus(main.id, 0.2);
  }, 20)) << "no main window with the keyboard";
  // An offer would hold the keyboard: Ctrl+A reaches the main window.
  ASSERT_TRUE(in.Key("ctrl+a"));
  EXPECT_NE(WaitWindow(*x, "About Zelwave").id, 0u) << "something was offered again";
  for (const std::string& f : FilesIn(work))  // the running one's lock at most
    EXPECT_TRUE(f == "take.wav" || f == "~000000~.LCK") << f << " is left";
}

TEST_F(LostDisplay, NothingChangedEndsWithNothingLeft) {
  StartOn({sound}, "Zelwave - take.wav");
  KillTheDisplay();
  ExpectCleanEnd();
  EXPECT_EQ(FilesIn(work), std::vector<std::string>{"take.wav"});
}

// No HOME: no place for the registration file.  The window opens all the
// same, with one message that says why embedding is off.
TEST_F(LostDisplay, WithoutHomeTheWindowOpensAndSaysWhyItCannotBeEmbedded) {
  StartOn({sound}, "Zelwave - take.wav", false, true);
  EXPECT_TRUE(program.Running());
  // The message: a window of its own captioned with the product's name.
  ASSERT_TRUE(WaitFor([&] {
    for (const XWin& w : x->Windows())
      if (w.title == "Zelwave" && w.id != main.id) return true;
    return false;
  }, 20)) << "no message about the registration";
  EXPECT_TRUE(program.Running()) << program.stderrText;
}

}  // namespace
