// The user's files through the running program: a file too large to be
// held is refused and never saved over; a save that fails at any write
// leaves the file as it was and says why; a document opened through a
// link is saved through it; the temporary files of the user's audio are
// private; a crashed instance's leftovers go; and paths of any length keep
// the document's name in the caption, the messages and the settings.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <dirent.h>

#include "shell_fixture.h"
#include "document/TempFiles.h"

using namespace shelltest;

namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class FileSafetyTest : public ShellTest {
 protected:
  void TearDown() override {
    KernelFailWrite(0, 0);
    ShellTest::TearDown();
  }
  void Select(int from, int to) {
    HWND v = ViewWindow();
    ASSERT_NE(v, 0);
    zt::Drag(v, POINT{from, 20}, POINT{to, 20});
  }
  // Changes the samples in memory, as an edit would, so a save that
  // happened can be told from one that did not.
  void Edit(BYTE value) {
    BYTE* p = (BYTE*)GlobalLock(EditState.hData);
    ASSERT_NE(p, nullptr);
    memset(p, value, EditState.dataLength / 2);
    GlobalUnlock(EditState.hData);
    Change();
  }
  std::string SettingsText() { return ReadFile(Ini()); }
};

// A 4.5 GB WAVE file whose sizes wrapped, as a writer without 64-bit sizes
// leaves it, would open as its first 205 MB; it is refused as too large,
// on the command line and through Open, and a later Save cannot reach it.
TEST_F(FileSafetyTest, AFileTooLargeIsRefusedAndNeverSavedOver) {
  const int64_t size = 4500000000LL, data = size - 44;
  std::string head = "RIFF";
  for (int i = 0; i < 4; i++) head += (char)((36 + data) >> (8 * i));
  std::string tail = WaveBytes(0).substr(8, 28);  // "WAVEfmt " and the record
  head += tail + "data";
  for (int i = 0; i < 4; i++) head += (char)(data >> (8 * i));
  std::string big = Path("big.wav");
  WriteFile(big, head);
  ASSERT_EQ(truncate(big.c_str(), (off_t)size), 0);
  struct stat before;
  ASSERT_EQ(stat(big.c_str(), &before), 0);
  const std::string told = "File too large.\nZelwave cannot open sound files of more than 4 GB.\nOK";

  zt::ReplyButton(IDOK);
  ASSERT_TRUE(Start({"big.wav"}));
  EXPECT_EQ(zt::LastModalText(), told);
  EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");

  std::string a = WriteWave("a.wav", 500);
  ASSERT_TRUE(OpenCommand(a.c_str()));
  zt::ReplyButton(IDOK);
  EXPECT_FALSE(OpenCommand(big.c_str()));
  EXPECT_EQ(zt::LastModalText(), told);
  EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
  EXPECT_EQ(EditState.dataLength, 500u);  // the waveform that was there

  // Save now asks for a name: nothing goes to the large file.
  Change();
  zt::ReplyKey(VK_ESCAPE);
  Command(IDM_SAVE);
  EXPECT_EQ(zt::LastModalCaption(), "Save As");
  struct stat after;
  ASSERT_EQ(stat(big.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(IniValue("FILE1"), a);
  EXPECT_EQ(IniValue("FILE2"), "");
}

// Each write of a save failing in turn, for each reason a disk gives: the
// file stays byte for byte, the document stays changed, no temporary is
// left, and the message says why.  The run after the last failure saves.
TEST_F(FileSafetyTest, ASaveFailingAtAnyWriteKeepsTheFileAndSaysWhy) {
  std::string take = WriteWave("take.wav", 100000);
  ASSERT_TRUE(Start({"take.wav"}));
  struct Reason {
    int error;
    const char* words;
  } reasons[] = {
      {ENOSPC, "the disk is full."},
      {EDQUOT, "the disk is full."},
      {EACCES, "permission denied."},
      {EROFS, "the file system is read-only."},
      {EIO, "the disk reported an error."},
      {EFBIG, "it would be larger than the system allows."},
  };
  BYTE value = 1;
  for (const Reason& r : reasons) {
    Edit(value++);
    const std::string before = ReadFile(take);
    int failures = 0;
    for (int n = 1; n < 100; n++) {
      KernelFailWrite(n, r.error);
      zt::ReplyButton(IDYES);  // overwrite the file of the document's own name
      zt::ReplyButton(IDOK);   // the failure's message, when there is one
      Command(IDM_SAVE);
      KernelFailWrite(0, 0);
      if (!DocumentDirty) {
        EXPECT_EQ(zt::DropReplies(), 1u);  // no message for a save that worked
        break;
      }
      failures++;
      EXPECT_EQ(zt::LastModalText(), std::string("The file take.wav could not be saved: ") +
                                         r.words + "\nOK")
          << "write " << n;
      EXPECT_EQ(ReadFile(take), before) << r.words << " at write " << n;
      for (const std::string& name : Names(dir))
        EXPECT_EQ(name.find(".~zw"), std::string::npos) << name << " left at write " << n;
      EXPECT_EQ(Caption(), "Zelwave - take.wav*");
    }
    EXPECT_GE(failures, 3) << r.words;
    std::string saved = ReadFile(take);
    ASSERT_EQ(saved.size(), before.size());
    EXPECT_EQ((BYTE)saved[44], (BYTE)(value - 1)) << r.words;
    EXPECT_EQ(Caption(), "Zelwave - take.wav ");
  }
  // More sound than a WAVE file can hold (the limit lowered for the test)
  // is not written with a wrapped size: refused before anything is asked.
  Edit(value++);
  const std::string kept = ReadFile(take);
  SetWaveDataLimitForTest(1000);
  zt::ReplyButton(IDOK);
  Command(IDM_SAVE);
  SetWaveDataLimitForTest(0);
  EXPECT_EQ(zt::LastModalText(), "The file take.wav could not be saved: a WAVE file cannot hold "
                                 "more than 4 GB of sound.\nOK");
  EXPECT_EQ(ReadFile(take), kept);
  EXPECT_EQ(DocumentDirty, 1);
  // What is not a plain file is not replaced, and says so.
  std::filesystem::create_directory(Path("folder.wav"));
  zt::ReplyButton(IDYES);
  zt::ReplyButton(IDOK);
  EXPECT_FALSE(SaveUnderName(Path("folder.wav").c_str()));
  EXPECT_EQ(zt::LastModalText(), "The file folder.wav could not be saved: it is not a regular file.\nOK");
}

// A document opened through a symbolic link is saved into the file the
// link leads to; the link stays a link.
TEST_F(FileSafetyTest, ADocumentOpenedThroughALinkIsSavedThroughIt) {
  std::filesystem::create_directory(Path("sounds"));
  std::string real = WriteWave("sounds/real.wav", 800);
  ASSERT_EQ(symlink("sounds/real.wav", Path("link.wav").c_str()), 0);
  ASSERT_TRUE(Start({"link.wav"}));
  EXPECT_EQ(Caption(), "Zelwave - link.wav ");
  Edit(0x55);
  zt::ReplyButton(IDYES);
  Command(IDM_SAVE);
  EXPECT_EQ(DocumentDirty, 0);
  EXPECT_EQ(zt::ModalHistory().size(), 1u);  // the overwrite question only
  EXPECT_EQ((BYTE)ReadFile(real)[44], 0x55);
  struct stat st;
  ASSERT_EQ(lstat(Path("link.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Names(Path("sounds")), std::vector<std::string>{"real.wav"});
}

// Under a umask that gives everything to everyone, the files that hold the
// user's audio in the current folder are still the user's alone; a new
// document gets the usual permissions.
TEST_F(FileSafetyTest, TheTemporaryFilesOfTheAudioArePrivate) {
  mode_t old = umask(0);
  ASSERT_TRUE(Start());
  Command(IDM_RECORD);
  zt::AdvanceMs(250);
  Command(IDM_STOP);
  ASSERT_GT(EditState.dataLength, 200u);
  Select(10, 60);
  Command(IDM_CUT);  // cut: the undo file and the clipboard
  Select(5, 5);
  Command(IDM_PASTE);  // paste in the middle: the undo file again
  zt::ReplyType("take.wav\n");
  EXPECT_TRUE(SaveAs());
  umask(old);
  for (TempFileKind kind : {TEMP_RECORD, TEMP_UNDO, TEMP_CLIPBOARD}) {
    char name[TEMP_NAME_SIZE];
    TempFileName(kind, name, sizeof name);
    EXPECT_TRUE(Present(Path(name))) << name;
  }
  // Whatever else the edits left in the folder (a scratch file, a pending
  // name) is private too.
  for (const std::string& name : Names(Path(""))) {
    if (name == "take.wav" || name.find('~') != 0) continue;
    EXPECT_EQ(ModeOf(Path(name)), 0600u) << name;
  }
  EXPECT_EQ(ModeOf(Path("take.wav")), 0666u);
}

// What a crashed instance left (kill -9 during a cut or a save) goes when
// the next instance in the folder claims the same number: plain files of
// the user's only; links, folders, other users' files, another number's
// files and a save still being written stay.
TEST_F(FileSafetyTest, ACrashedInstancesLeftoversGo) {
  WriteWave("a.wav", 800);
  WriteFile(Path("precious.wav"), "precious");
  const char* gone[] = {"~000000~.TMP", "~000000~.REC", "~000000~.UND.~zwAb12Cd",
                        "song.wav.~zwQw34Er"};
  for (const char* name : gone) WriteFile(Path(name), std::string(1000, 'x'));
  std::vector<std::string> stay = {"~000001~.TMP", "notes.~zw1", "busy.wav.~zwBu56Sy"};
  for (const std::string& name : stay) WriteFile(Path(name), "keep");
  int busy = open(Path("busy.wav.~zwBu56Sy").c_str(), O_RDWR);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(flock(busy, LOCK_EX), 0);  // a save in another instance, running
  ASSERT_EQ(symlink("precious.wav", Path("link.wav.~zwLi78Nk").c_str()), 0);
  stay.push_back("link.wav.~zwLi78Nk");
  std::filesystem::create_directory(Path("dir.wav.~zwDi90Rr"));
  stay.push_back("dir.wav.~zwDi90Rr");
  if (geteuid() == 0) {
    WriteFile(Path("other.wav.~zwOt12Hr"), "theirs");
    ASSERT_EQ(chown(Path("other.wav.~zwOt12Hr").c_str(), 4321, 4321), 0);
    stay.push_back("other.wav.~zwOt12Hr");
  }

  ASSERT_TRUE(Start({"a.wav"}));
  Select(10, 60);
  Command(IDM_COPY);  // copy: the first use of the temporary files
  close(busy);
  for (const char* name : gone) EXPECT_FALSE(Present(Path(name))) << name;
  for (const std::string& name : stay) EXPECT_TRUE(Present(Path(name))) << name;
  EXPECT_EQ(ReadFile(Path("precious.wav")), "precious");
  EXPECT_EQ(EF_CLIPBOARD & EditFlags, EF_CLIPBOARD);
}

// A path far longer than 255 bytes keeps the document's name: in the
// caption, in the save question and the save message, in the settings
// (read back whole by the next run), and the recent-file entry opens it.
// A path ending in a blank survives the settings too.
TEST_F(FileSafetyTest, PathsOfAnyLengthKeepTheName) {
  std::string deep = dir;
  for (char c : {'x', 'y', 'z'}) {
    deep += "/" + std::string(200, c);
    std::filesystem::create_directory(deep);
  }
  const std::string name = std::string(200, 'n') + ".wav";
  const std::string path = deep + "/" + name;
  ASSERT_GT(path.size(), 800u);
  WriteFile(path, WaveBytes(800));
  ASSERT_TRUE(Start({path}));
  EXPECT_EQ(Caption(), "Zelwave - " + name + " ");
  EXPECT_NE(SettingsText().find("FILE1=" + path + "\n"), std::string::npos);

  Change();
  EXPECT_EQ(Caption(), "Zelwave - " + name + "*");
  zt::ReplyButton(IDCANCEL);
  EXPECT_FALSE(Close());
  EXPECT_EQ(zt::LastModalText().rfind("The file " + name + " has been changed.", 0), 0u);
  KernelFailWrite(1, EACCES);
  zt::ReplyButton(IDYES);
  zt::ReplyButton(IDOK);
  Command(IDM_SAVE);
  KernelFailWrite(0, 0);
  EXPECT_EQ(zt::LastModalText(), "The file " + name + " could not be saved: permission denied.\nOK");
  zt::ReplyButton(IDYES);
  Command(IDM_SAVE);
  EXPECT_EQ(DocumentDirty, 0);

  std::string edge = WriteWave("edge.wav ", 300);
  EXPECT_TRUE(OpenCommand(edge.c_str()));

  ResetProgram();
  ASSERT_TRUE(Start());
  EXPECT_EQ(RecentCount, 2);
  EXPECT_EQ(std::string(RecentFiles[0]), edge);
  EXPECT_EQ(std::string(RecentFiles[1]), path);
  EXPECT_EQ(zt::MenuText(Main(), IDM_RECENT_FIRST + 1), "&2 " + path.substr(0, 120));
  Command(IDM_RECENT_FIRST + 1);
  EXPECT_EQ(Caption(), "Zelwave - " + name + " ");
  EXPECT_EQ(EditState.dataLength, 800u);
}

}  // namespace
