// The temporary files: their names, the number that keeps two instances in
// one directory apart (another instance is this test program started
// again), links planted at the names, and their removal in order.
#include <fcntl.h>
#include <sys/wait.h>

#include <set>

#include "document/DocumentInternal.h"
#include "document/document_fixture.h"

namespace documenttest {
namespace {

std::string PendingUndoName(LPCSTR name) { return name ? name : ""; }

using TempFiles = DocumentTest;

// Run as a second instance: claims a number in the directory it is given,
// writes its undo file through the document's own operation, reports the
// number, and ends without giving the number up (as a crash would).
TEST(TempFilesChild, DISABLED_Instance) {
  const char* where = getenv("ZEL_TEMP_CHILD_DIR");
  if (!where) GTEST_SKIP();
  ASSERT_EQ(chdir(where), 0);
  WaveEditState& ws = EditState;
  memset(&ws, 0, sizeof ws);
  std::vector<BYTE> fmt = Pcm8Mono(), data = Ramp(5, 100);
  ws.hFormat = BlockOf(fmt);
  ws.lpFormat = (BYTE*)GlobalLock(ws.hFormat);
  ws.formatSize = (DWORD)fmt.size();
  ws.hData = BlockOf(data);
  ws.dataLength = (DWORD)data.size();
  UndoDisabled = 0;
  ASSERT_EQ(SaveUndo(ws), 0);
  ASSERT_TRUE(KeepUndo());
  WriteFile("child-number", std::to_string(TempFileNumber()));
  _exit(0);
}

int RunSecondInstance(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("ZEL_TEMP_CHILD_DIR", dir.c_str(), 1);
    execl("/proc/self/exe", "second-instance", "--gtest_filter=TempFilesChild.DISABLED_Instance",
          "--gtest_also_run_disabled_tests", (char*)NULL);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return atoi(ReadFile("child-number").c_str());
}

// Run as one of several instances claiming at once: claims a number in the
// directory it is given, reports it in the file it is given, and holds it
// until its standard input ends.
TEST(TempFilesChild, DISABLED_Holder) {
  const char* where = getenv("ZEL_TEMP_CHILD_DIR");
  const char* report = getenv("ZEL_TEMP_CHILD_REPORT");
  if (!where || !report) GTEST_SKIP();
  ASSERT_EQ(chdir(where), 0);
  std::string n = std::to_string(TempFileNumber()) + "\n";
  ssize_t put = write(atoi(report), n.data(), n.size());
  (void)put;
  char c;
  while (read(0, &c, 1) > 0) {
  }
  _exit(0);
}

// A second instance claiming a number in the folder, while ours has an undo
// image pending (written, not yet put in place), leaves it alone: its sweep
// passes over locked pending files and those of other numbers.
TEST_F(TempFiles, AClaimLeavesOtherInstancesPendingFilesAlone) {
  std::vector<BYTE> ours = Ramp(100);
  SetDoc(ours);
  ASSERT_EQ(SaveUndo(ws), 0);
  ASSERT_NE(PendingUndoName(PendingUndoImage()), "");
  // A crashed instance 5's pending clipboard: its own claimant's to sweep.
  WriteFile("~000005~.CLP.~zwAbC123", "theirs");
  EXPECT_EQ(RunSecondInstance(dir), 1);
  EXPECT_TRUE(Exists(PendingUndoName(PendingUndoImage()))) << "the second instance swept our pending undo image";
  EXPECT_TRUE(Exists("~000005~.CLP.~zwAbC123"));
  ASSERT_TRUE(KeepUndo());
  SetDoc(Ramp(10));
  SetEditFlags(EF_UNDO, true);
  ASSERT_EQ(RestoreUndo(ws), 0);
  EXPECT_EQ(Data(), ours);
}

// Four instances claiming at once, each holding its number: all different.
TEST_F(TempFiles, InstancesClaimingAtOnceGetDifferentNumbers) {
  ASSERT_EQ(TempFileNumber(), 0);
  std::vector<pid_t> pids;
  std::vector<int> pipes, reports;
  for (int i = 0; i < 4; i++) {
    int p[2], r[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(pipe(r), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(p[0], 0);
      close(p[1]);
      close(r[0]);
      setenv("ZEL_TEMP_CHILD_DIR", dir.c_str(), 1);
      setenv("ZEL_TEMP_CHILD_REPORT", std::to_string(r[1]).c_str(), 1);
      execl("/proc/self/exe", "holder", "--gtest_filter=TempFilesChild.DISABLED_Holder",
            "--gtest_also_run_disabled_tests", (char*)NULL);
      _exit(127);
    }
    close(p[0]);
    close(r[1]);
    pids.push_back(pid);
    pipes.push_back(p[1]);
    reports.push_back(r[0]);
  }
  // Each child's report ends with its line, or with its end.
  std::set<int> numbers;
  for (int fd : reports) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    close(fd);
    numbers.insert(line.empty() ? -1 : atoi(line.c_str()));
  }
  for (int fd : pipes) close(fd);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  EXPECT_EQ(numbers, (std::set<int>{1, 2, 3, 4}));
}

TEST_F(TempFiles, NamesFollowThePatterns) {
  EXPECT_EQ(TempFileNumber(), 0) << "a lone instance keeps the number 000000";
  EXPECT_EQ(TempName(TEMP_RECORD), "~000000~.REC");
  EXPECT_EQ(TempName(TEMP_UNDO), "~000000~.UND");
  EXPECT_EQ(TempName(TEMP_CLIPBOARD), "~000000~.CLP");
  EXPECT_EQ(TempName(TEMP_SCRATCH), "~000000~.TMP");
}

TEST_F(TempFiles, TwoInstancesInOneDirectoryKeepSeparateFiles) {
  std::vector<BYTE> ours = Ramp(100);
  SetDoc(ours);
  Select(10, 20);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  ASSERT_EQ(TempFileNumber(), 0);
  std::string ourUndo = ReadFile("~000000~.UND");

  EXPECT_EQ(RunSecondInstance(dir), 1) << "the next number no running instance holds";
  EXPECT_EQ(ReadFile("~000000~.UND"), ourUndo) << "our undo file untouched";
  HGLOBAL f = 0, d = 0;
  DWORD fs = 0, ds = 0;
  ASSERT_EQ(ReadWaveFile("~000001~.UND", &f, &fs, &d, &ds, 0), 0);
  EXPECT_EQ(ds, 5u);
  GlobalFree(f);
  GlobalFree(d);

  // The second instance ended without giving its number up: it is free
  // again for the next one.
  EXPECT_EQ(RunSecondInstance(dir), 1);
  // Our undo still holds our document.
  EXPECT_EQ(RestoreUndo(ws), 0);
  EXPECT_EQ(Data(), ours);

  // Once we give our number up, a newcomer takes 000000.
  DeleteTempFiles();
  EXPECT_EQ(RunSecondInstance(dir), 0);
}

TEST_F(TempFiles, LinksPlantedAtTheNamesAreLeftAlone) {
  WriteFile("victim", "precious");
  ASSERT_EQ(TempFileNumber(), 0);
  for (TempFileKind kind : {TEMP_UNDO, TEMP_CLIPBOARD, TEMP_SCRATCH})
    ASSERT_EQ(symlink("victim", TempName(kind).c_str()), 0);

  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  Select(10, 20);
  zt::ReplyButton(IDOK);  // the undo information cannot be saved: go on
  // The clipboard cannot be written through the link either, so nothing
  // is cut.
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 9);
  EXPECT_EQ(ws.dataLength, 100u);
  // Paste from the clipboard (also a link), as if an earlier copy had
  // filled it: nothing is read through it.
  SetEditFlags(EF_CLIPBOARD, true);
  // (The clipboard is checked before the undo information is saved, so
  // the question does not come.)
  SetViewPosition(ws.hView, 5);
  EXPECT_EQ(PasteAudio(ws), 9) << "a clipboard that cannot be read";
  EXPECT_EQ(ws.dataLength, 100u);
  // Undo does not read the link either.
  EXPECT_NE(RestoreUndo(ws), 0);
  EXPECT_EQ(ws.dataLength, 100u);

  DeleteTempFiles();
  EXPECT_EQ(ReadFile("victim"), "precious");
  for (TempFileKind kind : {TEMP_UNDO, TEMP_CLIPBOARD, TEMP_SCRATCH}) {
    char target[64] = "";
    EXPECT_EQ(readlink(TempName(kind).c_str(), target, sizeof target - 1), 6) << kind;
    EXPECT_STREQ(target, "victim");
  }
}

TEST_F(TempFiles, DeletedInOrderAndMissingOnesAreNoError) {
  ASSERT_EQ(TempFileNumber(), 0);
  for (TempFileKind kind : {TEMP_RECORD, TEMP_UNDO, TEMP_SCRATCH}) WriteFile(TempName(kind), "x");
  DeleteTempFiles();  // the clipboard file is missing
  EXPECT_FALSE(Exists("~000000~.LCK")) << "the number is given up with the files";
  for (const char* name : {"~000000~.REC", "~000000~.UND", "~000000~.CLP", "~000000~.TMP"})
    EXPECT_FALSE(Exists(name)) << name;
}

// The names live in the current directory of each use.
TEST_F(TempFiles, FollowTheCurrentDirectory) {
  SetDoc(Ramp(10));
  ASSERT_EQ(EditSelection(ws, EDIT_COPY), 0);
  ASSERT_TRUE(Exists("~000000~.CLP"));
  ASSERT_EQ(mkdir("elsewhere", 0700), 0);
  ASSERT_EQ(chdir("elsewhere"), 0);
  ASSERT_EQ(EditSelection(ws, EDIT_COPY), 0);
  EXPECT_TRUE(Exists("~000000~.CLP"));
  EXPECT_TRUE(Exists("~000000~.LCK"));
  ASSERT_EQ(chdir(dir.c_str()), 0);
}

}  // namespace
}  // namespace documenttest
