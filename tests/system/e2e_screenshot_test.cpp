// The screenshot mode's options on the real program: a selection made with
// the mouse, the About box and the format dialog alone, a pulled-down
// menu, the embedded-editing File menu; what they must refuse; and that
// no picture is saved over the sound it shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "system/e2e_harness.h"

namespace {

using namespace e2e;

// Width and height from a PNG's header.
bool PngSize(const std::string& path, int* w, int* h) {
  std::string s = ReadText(path);
  if (s.size() < 24 || s.compare(1, 3, "PNG") != 0) return false;
  auto be32 = [&](size_t at) {
    return (int)((uint8_t)s[at] << 24 | (uint8_t)s[at + 1] << 16 | (uint8_t)s[at + 2] << 8 |
                 (uint8_t)s[at + 3]);
  };
  *w = be32(16);
  *h = be32(20);
  return true;
}

struct Shots : ::testing::Test {
  TempDir dir;
  std::string exe, sound;
  void SetUp() override {
    exe = InstallProgram(dir.path);
    ASSERT_FALSE(exe.empty()) << "build/zelwave has not been built";
    sound = dir.path + "/tone.wav";
    WriteText(sound, MonoWave8k(KnownInput(16000)));
  }
  int Shot(const std::vector<std::string>& args, std::string* err = nullptr) {
    Program p;
    if (!p.Start(exe, args,
                 {"ZELWAVE_AUDIO=virtual", "ZELWAVE_SCALE=1", "ZELWAVE_REGISTRY=" + dir.path + "/r",
                  "XDG_CONFIG_HOME=" + dir.path + "/config"},
                 dir.path))
      return -2;
    int rc = p.Wait(30);
    if (err) *err = p.stderrText;
    return rc;
  }
};

TEST_F(Shots, EachOptionMakesItsPicture) {
  int mainW = 0, mainH = 0;
  std::string plain = dir.path + "/plain.png";
  ASSERT_EQ(Shot({"--screenshot", plain, sound}), 0);
  ASSERT_TRUE(PngSize(plain, &mainW, &mainH));
  ASSERT_GT(mainW, 300);
  struct Case {
    std::vector<std::string> args;
    bool sameSizeAsMain;
  };
  const Case cases[] = {
      {{"--select", "0.5:1.2", sound}, true},
      {{"--dialog", "about"}, false},
      {{"--dialog", "format"}, false},
      {{"--menu", "file", sound}, false},
      {{"--embedded", "--menu", "file", sound}, false},
  };
  std::string selected;
  for (const Case& c : cases) {
    std::string png = dir.path + "/shot.png";
    unlink(png.c_str());
    std::vector<std::string> args = {"--screenshot", png};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::string err;
    ASSERT_EQ(Shot(args, &err), 0) << err;
    EXPECT_EQ(err, "");  // nothing was asked on the way
    int w = 0, h = 0;
    ASSERT_TRUE(PngSize(png, &w, &h));
    if (c.sameSizeAsMain) {
      EXPECT_EQ(w, mainW);
      EXPECT_EQ(h, mainH);
      selected = ReadText(png);
    } else if (c.args[0] == "--dialog") {
      EXPECT_TRUE(w != mainW || h != mainH) << "the picture is of the main window";
    } else {
      // The pulled-down menu lies over the main window, or reaches past it.
      EXPECT_GE(w, mainW);
      EXPECT_GE(h, mainH);
      EXPECT_NE(ReadText(png), ReadText(plain)) << "no menu in the picture";
    }
  }
  // The selection changed the picture.
  EXPECT_NE(selected, ReadText(plain));
  // The embedded File menu differs from the file menu of the same sound.
  std::string a = dir.path + "/a.png", b = dir.path + "/b.png";
  ASSERT_EQ(Shot({"--screenshot", a, "--menu", "file", sound}), 0);
  ASSERT_EQ(Shot({"--screenshot", b, "--embedded", "--menu", "file", sound}), 0);
  EXPECT_NE(ReadText(a), ReadText(b));
}

TEST_F(Shots, ACutInThePictureLeavesTheSoundAsItWas) {
  std::string before = ReadText(sound);
  std::string err;
  ASSERT_EQ(Shot({"--screenshot", dir.path + "/cut.png", "--select", "0.2:1", "--command", "112",
                  sound},
                 &err),
            0)
      << err;
  EXPECT_EQ(err, "");  // no save question either
  EXPECT_EQ(ReadText(sound), before);
}

TEST_F(Shots, ATakeACrashLeftInTheFolderIsNotAnsweredAway) {
  // What a recording killed in this folder leaves: the picture answers its
  // questions by itself, and must leave the take to the user's next start.
  const std::string rcf = "kind=recording\nformat=01000100401f0000401f0000010008000000\n";
  WriteText(dir.path + "/~000000~.LCK", "");
  WriteText(dir.path + "/~000000~.RCF", rcf);
  WriteText(dir.path + "/~000000~.REC", KnownInput(8000));
  std::string err;
  ASSERT_EQ(Shot({"--screenshot", dir.path + "/plain.png", sound}, &err), 0) << err;
  EXPECT_EQ(err.find("recording"), std::string::npos) << err;
  EXPECT_EQ(ReadText(dir.path + "/~000000~.RCF"), rcf);
  EXPECT_EQ(ReadText(dir.path + "/~000000~.REC"), KnownInput(8000));
}

TEST_F(Shots, WrongOptionsAreRefusedWithExitCodeTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--select", "1:2"},                                   // without --screenshot
      {"--screenshot", "x.png", "--select", "one:two"},      // not seconds
      {"--screenshot", "x.png", "--dialog", "open"},         // no such dialog
      {"--screenshot", "x.png", "--menu", "window"},         // no such menu
      {"--screenshot", "x.png", "--command", "0"},           // no such command
      {"--screenshot", "x.png", "--dialog", "about", "--menu", "file"},
      {"--screenshot", "x.png", "--menu"},                   // value missing
  };
  for (const auto& args : cases) {
    std::string err;
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Shot(args, &err), 2);
    EXPECT_EQ(err.rfind("zelwave: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(FileSize(dir.path + "/x.png"), -1);
  }
}

}  // namespace
