// zelwave-embed, the command-line container, run as the user runs it: it
// starts the built Zelwave as its server (headless, virtual wave driver,
// a scratch folder of its own); the test probe plays the user inside the
// server, and the test checks what the tool writes and prints.
#include <sys/wait.h>

#include "core/EditState.h"
#include "oleserver/server_process.h"
#include "resources/ResourceIds.h"

namespace {

using namespace embedtest;

#define VK_RETURN_KEY 13
#define VK_DELETE_KEY 0x2E

// Fixture that runs the tool as a child process and drives the server it starts through the probe.
// A test either calls Run for a command that ends by itself, or Start, then the probe's questions
// and keys, then Wait for one that needs a user.
class EmbedTool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch.Make()); }

  // Starts the tool with its words (the server is the scratch copy).
  pid_t Start(std::vector<std::string> words) {
    EXPECT_TRUE(probe.Open());
    words.insert(words.begin(), {tool, "--server", scratch.Program()});
    pid_t pid = fork();
    if (pid == 0) {
      // Truncated at each start, so a test that runs the tool several times reads the output of
      // the latest run alone.
      int out = open(scratch.Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(scratch.Path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      // The pointers lead into the strings of words, which must stay unchanged until execv; the
      // null at the end is what tells execv where the list stops.
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      // Reached only when execv fails. _exit keeps the forked copy of the test program from
      // running its exit handlers or going on with the tests; the parent sees 127.
      _exit(127);
    }
    probe.ServerStarted();
    return pid;
  }
  // Blocks until the tool ends and folds its end into one number, as a shell does: the exit code,
  // or 128 plus the signal, so a kill by SIGKILL (9) gives 137. -1 means that waitpid itself
  // failed.
  int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Run(std::vector<std::string> words) { return Wait(Start(std::move(words))); }
  // Complete only once Wait has returned; before that it holds what the tool has written so far.
  std::string Out() {
    std::vector<uint8_t> b = ReadAll(scratch.Path("out.txt"));
    return std::string(b.begin(), b.end());
  }
  std::string Err() {
    std::vector<uint8_t> b = ReadAll(scratch.Path("err.txt"));
    return std::string(b.begin(), b.end());
  }

  const std::string tool = std::string(ZEL_BINARY_DIR) + "/zelwave-embed";
  // Declared before the probe, so it is destroyed after it.
  Scratch scratch;
  Probe probe;
};

// Each case makes the same edit and leaves by a different way. The expected bytes are worked out
// from the selection the server reports, not from fixed positions, so the test does not depend on
// how pixels map to samples.
TEST_F(EmbedTool, EditWritesBackExactlyWhatTheEditDid) {
  struct Case {
    const char* what;
    bool updateOnClose;
    bool updateItem;   // File, Update before leaving
    int promptAnswer;  // key for the update prompt at Exit & Return (0: no prompt)
    // True when the file must hold the edited samples at the end, false when it must be the
    // original byte for byte.
    bool changed;
    const char* said;
  } cases[] = {
      {"Update, then Exit & Return", false, true, 0, true, "updated: "},
      {"Exit & Return, Yes to the prompt", false, false, VK_RETURN_KEY, true, "updated: "},
      {"update on close, Yes to the prompt", true, false, VK_RETURN_KEY, true, "closed, saved: "},
      {"Exit & Return, No to the prompt", false, false, 'N', false, "closed without an update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = scratch.Path("sound.wav");
    std::vector<uint8_t> samples = Ramp(6000, 2);
    std::vector<uint8_t> original = Wave(samples);
    ASSERT_TRUE(WriteAll(file, original));
    std::vector<std::string> words{"edit", file};
    // Options stand before the command word, so this goes in front of "edit".
    if (c.updateOnClose) words.insert(words.begin(), "--update-on-close");
    pid_t pid = Start(words);
    ASSERT_EQ(probe.WaitEvent("show 1"), "show 1") << Err();

    // The user selects a stretch and presses Del.
    ASSERT_EQ(probe.Ask("drag 40 110"), "ok");
    unsigned s = 0, e = 0;
    ASSERT_EQ(sscanf(probe.Ask("selection").c_str(), "%u %u", &s, &e), 2);
    // An empty selection would leave nothing to delete, and the comparison at the end would prove
    // nothing.
    ASSERT_LT(s, e);
    ASSERT_EQ(probe.Ask("key " + std::to_string(VK_DELETE_KEY)), "ok");
    ASSERT_EQ(probe.Ask("dirty"), "1") << ::testing::PrintToString(probe.Events());
    std::vector<uint8_t> edited = samples;
    // The selection is half open and one sample is one byte here (8-bit mono): 1000 to 2500 would
    // remove 1500 bytes and leave 4500 of the 6000.
    edited.erase(edited.begin() + s, edited.begin() + e);

    if (c.updateItem) {
      ASSERT_EQ(probe.Post(IDM_UPDATE), "ok");
      // With the change handed over, the sound no longer counts as changed, which is why this case
      // expects no prompt on leaving.
      ASSERT_EQ(probe.Ask("dirty"), "0") << "the container has taken the sound";
    }
    ASSERT_EQ(probe.Post(IDM_EXIT), "ok");  // File, Exit & Return
    if (c.promptAnswer) {
      std::string prompt = probe.WaitEvent("modal ");
      EXPECT_NE(prompt.find("The object has been changed."), std::string::npos) << prompt;
      EXPECT_NE(prompt.find("Update sound.wav before closing the object?"), std::string::npos)
          << prompt;
      // The key travels as its decimal code: 'N' is sent as "key 78", Return as "key 13".
      ASSERT_EQ(probe.Ask("key " + std::to_string(c.promptAnswer)), "ok");
    }
    // The file is read only after the tool has ended, when its writing is over.
    EXPECT_EQ(Wait(pid), 0) << Err();
    WaveParts got = ParseWave(ReadAll(file));
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.formatTag, 1);
    EXPECT_EQ(got.rate, 8000u);
    EXPECT_EQ(got.channels, 1);
    EXPECT_EQ(got.bits, 8);
    if (c.changed) {
      EXPECT_EQ(got.data, edited) << "the stretch " << s << ".." << e << " is gone, nothing else";
    } else {
      EXPECT_EQ(ReadAll(file), original);
    }
    EXPECT_NE(Out().find(c.said), std::string::npos) << Out();
    EXPECT_TRUE(LeftFiles(scratch.Dir()).empty());
    probe.Reset();
  }
}

TEST_F(EmbedTool, InfoListsTheFormatsAndWritesPictureAndBitmap) {
  std::string file = scratch.Path("bell.wav");
  ASSERT_TRUE(WriteAll(file, Wave(Ramp(400))));
  std::string wmf = scratch.Path("bell.wmf"), bmp = scratch.Path("bell.bmp");
  ASSERT_EQ(Run({"--picture", wmf, "--bitmap", bmp, "info", file}), 0) << Err();
  // The whole output is compared, so the order of the formats, the indents and the line ends all
  // count.
  EXPECT_EQ(Out(),
            "formats:\n  Native\n  OwnerLink\n  Metafile picture\n  Bitmap\n  ObjectLink\n"
            "link: class ZELWV, document " + file + ", item WAVEOBJECT\n"
            "protocol StdFileEditing: yes\n"
            "picture: " + wmf + " (847 x 847 hundredths of a millimetre)\n"
            "bitmap: " + bmp + "\n");
  std::vector<uint8_t> w = ReadAll(wmf);
  // 18 bytes is the length of a metafile header; the check also keeps the reads below inside the
  // buffer.
  ASSERT_GE(w.size(), 18u);
  // The header gives its own length in 16-bit words, low byte first: 9 words are 18 bytes.
  EXPECT_EQ(w[2] | w[3] << 8, 9) << "a Windows Metafile header";
  // The file size at offset 6 is counted in 16-bit words too, hence the doubling.
  EXPECT_EQ((size_t)Get32(&w[6]) * 2, w.size());
  std::vector<uint8_t> b = ReadAll(bmp);
  // 54 bytes are the 14-byte file header and the 40-byte info header; the file's size in bytes
  // stands at offset 2.
  ASSERT_GE(b.size(), 54u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 2), "BM");
  EXPECT_EQ(Get32(&b[2]), b.size());
  EXPECT_EQ(ReadAll(file), Wave(Ramp(400))) << "info leaves the sound alone";
}

TEST_F(EmbedTool, PlayPlaysHiddenAndEnds) {
  ASSERT_TRUE(scratch.Settings("SHOW=0\nSYNC=1\n"));
  std::string file = scratch.Path("chime.wav");
  ASSERT_TRUE(WriteAll(file, Wave(Ramp(1600))));
  ASSERT_EQ(Run({"play", file}), 0) << Err();
  // Takes in the reports still waiting from the server before Saw looks through them.
  probe.Drain();
  EXPECT_TRUE(probe.Saw("doverb 0 0 busy 0")) << "played to the end before answering";
  EXPECT_TRUE(probe.Saw(Probe::CommandReport(IDM_EDIT_PANEL) + " " + std::to_string(PN_DONE)))
      << "the panel reported the end of playback";
  EXPECT_FALSE(probe.Saw("show 1"));
  EXPECT_EQ(ReadAll(file), Wave(Ramp(1600)));
}

// The exit code tells the two kinds of failure apart: 1 for a file that cannot be opened, 2 for a
// wrong command line.
TEST_F(EmbedTool, WrongUseSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> words;
    int code;
    const char* says;
  } cases[] = {
      {{"edit", "/no/such/dir/x.wav"}, 1, "/no/such/dir/x.wav: No such file or directory"},
      {{"dance", "x.wav"}, 2, "unknown command dance"},
      {{"edit"}, 2, "Usage: zelwave-embed"},
      {{"--frobnicate", "edit", "x.wav"}, 2, "unknown option --frobnicate"},
  };
  ASSERT_TRUE(WriteAll(scratch.Path("x.wav"), Wave(Ramp(10))));
  for (const Case& c : cases) {
    // Run takes the words by value, so what Start puts in front does not reach the case, and
    // words[0] still names it.
    EXPECT_EQ(Run(c.words), c.code) << c.words[0];
    EXPECT_NE(Err().find(c.says), std::string::npos) << Err();
    probe.Reset();
  }
}

}  // namespace

namespace {

// What is no sound Zelwave can read: the tool says so, ends with an
// error, and the file is as it was (before this, info listed formats and
// ended well, play never ended and edit opened an empty sound that an
// Update wrote over the file).
TEST_F(EmbedTool, ANonSoundIsRefusedWithAReasonAndTheFileStays) {
  // A header without channels: nothing can be played or drawn from it.
  std::vector<uint8_t> noChannels = Wave(Ramp(400));
  // The channel count is at offset 22: 12 bytes of RIFF header, 8 of chunk header and 2 of format
  // tag come before it.
  noChannels[22] = noChannels[23] = 0;
  std::string text = "Dear colleague,\nthe report is attached.\n";
  struct File {
    const char* what;
    std::vector<uint8_t> bytes;
  } files[] = {{"a text file", std::vector<uint8_t>(text.begin(), text.end())},
               {"a header without channels", noChannels},
               {"an empty file", {}}};
  for (const File& f : files) {
    for (const char* command : {"info", "play", "edit"}) {
      SCOPED_TRACE(std::string(command) + " of " + f.what);
      std::string file = scratch.Path("report.wav");
      ASSERT_TRUE(WriteAll(file, f.bytes));
      // Even edit can go through Run here, since the refusal comes before anything waits for a
      // user.
      EXPECT_EQ(Run({command, file}), 1);
      EXPECT_NE(Err().find("report.wav: Zelwave could not load it as a sound"), std::string::npos)
          << Err();
      EXPECT_EQ(Out().find("formats:"), std::string::npos) << Out();
      EXPECT_EQ(ReadAll(file), f.bytes) << "the file is untouched";
      // Drained first, as an absent report means something only once all that arrived has been
      // read.
      probe.Drain();
      EXPECT_FALSE(probe.Saw("show 1")) << "the user was never shown a sound";
      EXPECT_FALSE(probe.Saw("modal ")) << "nothing was asked of the user";
      probe.Reset();
    }
  }
}

}  // namespace
