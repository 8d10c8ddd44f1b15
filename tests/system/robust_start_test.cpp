// The real program where a machine lacks something: no sound device, no
// display, a current directory or a program folder it may not write, a
// file on the command line that is missing or no sound.  Each gives a clear
// message and no crash.  The screenshot mode prints its message boxes on
// standard error, so their texts can be read.
#include <gtest/gtest.h>

#include <sstream>

#include "system/e2e_harness.h"

namespace {

using namespace e2e;

// The lines the program itself wrote ("zelwave: ..."), without what
// libraries underneath may add.
std::vector<std::string> OwnLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("zelwave: ", 0) == 0) out.push_back(line);
  return out;
}

struct Robust : ::testing::Test {
  TempDir dir;
  std::string exe, sound;
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    mkdir((dir.path + "/prog").c_str(), 0755);
    exe = InstallProgram(dir.path + "/prog");
    ASSERT_FALSE(exe.empty()) << "build/zelwave has not been built";
    sound = dir.path + "/two seconds.wav";
    WriteText(sound, MonoWave8k(KnownInput(16000)));
    chmod(sound.c_str(), 0644);
  }
  // A folder for the program's own use, writable by whoever runs it.
  std::string Folder(const std::string& name, mode_t mode = 0755) {
    std::string p = dir.path + "/" + name;
    mkdir(p.c_str(), 0755);
    if (geteuid() == 0 && chown(p.c_str(), 65534, 65534) != 0) return std::string();
    chmod(p.c_str(), mode);
    return p;
  }
  // Runs the program to its end, as "nobody" when the test runs as root
  // (root would write where nobody may).
  int Run(Program& p, const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& cwd) {
    std::vector<std::string> all = {"ZELWAVE_SCALE=1", "ZELWAVE_REGISTRY=" + Folder("registry") + "/r",
                                    "HOME=" + Folder("home"),
                                    "XDG_CONFIG_HOME=" + Folder("config")};
    all.insert(all.end(), env.begin(), env.end());
    if (!p.Start(exe, args, all, cwd, true)) return -2;
    return p.Wait(30);
  }
};

TEST_F(Robust, WithoutASoundDeviceItStartsAndRecordingAndPlaybackSaySo) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* note;
  };
  const Case cases[] = {
      {"an SDL driver that does not exist", {"ZELWAVE_AUDIO=sdl", "SDL_AUDIODRIVER=nosuch"},
       "zelwave: no sound device: the sound back-end \"sdl\" does not start"},
      {"a sound back-end that does not exist", {"ZELWAVE_AUDIO=nosuch"},
       "zelwave: no sound device: the sound back-end \"nosuch\" does not start"},
  };
  std::string cwd = Folder("cwd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* command : {"104", "100"}) {  // record, play
      Program p;
      std::string png = cwd + "/shot.png";
      unlink(png.c_str());
      EXPECT_EQ(Run(p, {"--screenshot", png, "--command", command, sound}, c.env, cwd), 0)
          << p.stderrText;
      std::vector<std::string> lines = OwnLines(p.stderrText);
      ASSERT_EQ(lines.size(), 2u) << p.stderrText;
      EXPECT_EQ(lines[0], c.note);
      EXPECT_EQ(lines[1], "zelwave: Zelwave: System error: Did not detect an audio driver.");
      EXPECT_GT(FileSize(png), 0) << "no picture";
    }
  }
}

// SDL's ALSA driver on a machine without a sound card (one named that no
// machine has): ALSA's own complaints ("ALSA lib confmisc.c:855:(parse_card)
// cannot find card ...") never reach standard error, at a start, a
// recording or a playback; the program's own messages still do.
TEST_F(Robust, WithoutASoundCardNoLibraryWritesOnStandardError) {
  const std::vector<std::string> env = {"ZELWAVE_AUDIO=sdl", "SDL_AUDIODRIVER=alsa",
                                        "ALSA_CARD=ZelwaveNoSuchCard", "ALSA_PCM_CARD=ZelwaveNoSuchCard",
                                        "PULSE_SERVER=unix:/nonexistent/zelwave"};
  struct Case {
    const char* what;
    std::vector<std::string> command;
    size_t ownLines;
  } cases[] = {{"a start", {}, 0}, {"a recording", {"--command", "104"}, 1}, {"a playback", {"--command", "100"}, 1}};
  std::string cwd = Folder("cwd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    std::string png = cwd + "/shot.png";
    std::vector<std::string> args = {"--screenshot", png};
    args.insert(args.end(), c.command.begin(), c.command.end());
    args.push_back(sound);
    EXPECT_EQ(Run(p, args, env, cwd), 0) << p.stderrText;
    std::istringstream in(p.stderrText);
    size_t lines = 0;
    for (std::string line; std::getline(in, line); lines++)
      EXPECT_EQ(line.rfind("zelwave: ", 0), 0u) << "not the program's own: " << line;
    EXPECT_EQ(lines, c.ownLines) << p.stderrText;
  }
}

TEST_F(Robust, WithoutADisplayItSaysSoInOneLineAndEnds) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"no DISPLAY", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
      {"a DISPLAY nobody serves", {"DISPLAY=:731", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
  };
  std::string cwd = Folder("cwd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env = c.env;
    env.push_back("ZELWAVE_DISPLAY=sdl");
    env.push_back("ZELWAVE_AUDIO=virtual");
    Program p;
    EXPECT_EQ(Run(p, {sound}, env, cwd), 1) << p.stderrText;
    std::vector<std::string> lines = OwnLines(p.stderrText);
    ASSERT_EQ(lines.size(), 1u) << p.stderrText;
    EXPECT_EQ(lines[0].rfind("zelwave: cannot open the display", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("--screenshot"), std::string::npos) << lines[0];
  }
}

// A current directory the user cannot write used to make every edit blame
// memory or an internal error.  The temporary files now go to the user's
// private folder and all works without a word; only when no folder at all
// can hold them do recording and editing fail, saying that.
TEST_F(Robust, AReadOnlyCurrentDirectorySendsTheFilesToThePrivateFolder) {
  std::string cwd = Folder("readonly", 0555);
  ASSERT_FALSE(cwd.empty());
  std::string run = Folder("run", 0700);
  const std::string noFolder =
      "zelwave: Zelwave: No folder can hold the temporary files: the current folder and the "
      "private folder refuse them.";
  struct Case {
    const char* where;
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::vector<std::string> messages;
  };
  const std::vector<std::string> withRuntime = {"ZELWAVE_AUDIO=virtual", "XDG_RUNTIME_DIR=" + run};
  const std::vector<std::string> nowhere = {"ZELWAVE_AUDIO=virtual", "XDG_RUNTIME_DIR",
                                            "XDG_CACHE_HOME", "HOME=" + Folder("shut-home", 0555)};
  const Case cases[] = {
      // Recording, and a cut with its undo: nothing to say.
      {"the runtime folder", withRuntime, {"--command", "104"}, {}},
      {"the runtime folder", withRuntime,
       {"--select", "0.5:1", "--command", "112", "--command", "111"}, {}},
      // No folder at all: recording cannot make its record file; a cut
      // cannot keep its undo copy and is not done; an undo finds nothing.
      {"no folder", nowhere, {"--command", "104"}, {noFolder}},
      {"no folder", nowhere, {"--select", "0.5:1", "--command", "112", "--command", "111"},
       {noFolder, "zelwave: Zelwave: There is nothing to undo !"}},
  };
  for (const Case& c : cases) {
    Program p;
    std::string png = Folder("pictures") + "/shot.png";
    std::vector<std::string> args = {"--screenshot", png};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(sound);
    SCOPED_TRACE(std::string(c.where) + " " + args[2]);
    EXPECT_EQ(Run(p, args, c.env, cwd), 0) << p.stderrText;
    EXPECT_EQ(OwnLines(p.stderrText), c.messages) << p.stderrText;
    EXPECT_GT(FileSize(png), 0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(cwd)) << "something was written where nothing may be";
  struct stat st;
  ASSERT_EQ(stat((run + "/zelwave").c_str(), &st), 0) << "the private folder was never made";
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(run + "/zelwave")) << "the files stayed after the end";
}

TEST_F(Robust, AReadOnlyProgramFolderKeepsTheSettingsInTheConfigFolder) {
  chmod((dir.path + "/prog").c_str(), 0555);
  std::string cwd = Folder("cwd");
  Program p;
  EXPECT_EQ(Run(p, {"--screenshot", cwd + "/shot.png", sound}, {"ZELWAVE_AUDIO=virtual"}, cwd), 0)
      << p.stderrText;
  EXPECT_EQ(FileSize(dir.path + "/prog/zelwave.INI"), -1);
  std::string ini = ReadText(dir.path + "/config/zelwave/zelwave.INI");
  EXPECT_NE(ini.find("[Zelwave]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("FILE1=" + sound + "\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SAMPLERATE=8000\n"), std::string::npos) << ini;
}

TEST_F(Robust, AFileOnTheCommandLineThatIsMissingOrNoSoundIsNamed) {
  std::string cwd = Folder("cwd");
  std::string text = cwd + "/notes.wav";
  WriteText(text, "these are words, not samples\n");
  chmod(text.c_str(), 0644);
  struct Case {
    std::string file, message;
  };
  const Case cases[] = {
      {"/nonexistent.wav", "zelwave: Zelwave: File /nonexistent.wav not found."},
      {cwd + "/missing.wav", "zelwave: Zelwave: File " + cwd + "/missing.wav not found."},
      {text, "zelwave: Zelwave: File " + text + " not in proper format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Program p;
    std::string png = cwd + "/shot.png";
    unlink(png.c_str());
    // The program goes on with the empty document, so the picture is made.
    EXPECT_EQ(Run(p, {"--screenshot", png, c.file}, {"ZELWAVE_AUDIO=virtual"}, cwd), 0);
    EXPECT_EQ(OwnLines(p.stderrText), std::vector<std::string>{c.message}) << p.stderrText;
    EXPECT_GT(FileSize(png), 0);
  }
}

}  // namespace
