// Where the temporary files go when the current folder cannot hold them: a
// folder whose file system refuses locks (played by the lock call of the
// temporary files), a folder the user cannot write (a child that is not
// root), and no folder at all; what the user is told then.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

#include "document/document_fixture.h"
#include "resources/ResourceIds.h"

namespace documenttest {
namespace {

// The folder whose files the lock call refuses ("" for every folder) and
// the errno it refuses them with.
std::string g_refusedFolder;
int g_refusal = ENOLCK;
int g_lockCalls = 0;

int RefusingLock(int fd, int op) {
  g_lockCalls++;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  std::string where = n > 0 ? std::string(path, (size_t)n) : std::string();
  where = where.substr(0, where.rfind('/'));
  if (g_refusedFolder.empty() || where == g_refusedFolder) {
    errno = g_refusal;
    return -1;
  }
  return ::flock(fd, op);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct TempFolderTest : DocumentTest {
  std::string run, home;
  std::string oldRuntime, oldHome, oldCache;
  bool hadRuntime = false, hadHome = false, hadCache = false;

  void SetUp() override {
    DocumentTest::SetUp();
    Keep("XDG_RUNTIME_DIR", &oldRuntime, &hadRuntime);
    Keep("HOME", &oldHome, &hadHome);
    Keep("XDG_CACHE_HOME", &oldCache, &hadCache);
    unsetenv("XDG_CACHE_HOME");
    // Beside the current folder, not in it.
    run = dir + "-run";
    home = dir + "-home";
    ASSERT_EQ(mkdir(run.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0777), 0);
    chmod(run.c_str(), 0777);
    chmod(home.c_str(), 0777);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    g_refusedFolder = dir;
    g_refusal = ENOLCK;
    g_lockCalls = 0;
  }
  void TearDown() override {
    DocumentTest::TearDown();
    SetTempFileLockCall(nullptr);
    std::filesystem::remove_all(run);
    std::filesystem::remove_all(home);
    Restore("XDG_RUNTIME_DIR", oldRuntime, hadRuntime);
    Restore("HOME", oldHome, hadHome);
    Restore("XDG_CACHE_HOME", oldCache, hadCache);
  }
  static void Keep(const char* name, std::string* value, bool* had) {
    const char* v = getenv(name);
    *had = v != nullptr;
    if (v) *value = v;
  }
  static void Restore(const char* name, const std::string& value, bool had) {
    if (had) setenv(name, value.c_str(), 1);
    else unsetenv(name);
  }
};

TEST_F(TempFolderTest, AFolderThatRefusesLocksSendsTheFilesToThePrivateFolder) {
  for (int refusal : {ENOLCK, EOPNOTSUPP}) {
    SCOPED_TRACE(refusal);
    g_refusal = refusal;
    SetTempFileLockCall(RefusingLock);
    ASSERT_EQ(TempFileNumber(), 0);
    EXPECT_EQ(Names(dir), std::vector<std::string>{}) << "a lock file left where locks fail";
    std::string privateFolder = run + "/zelwave";
    EXPECT_EQ(TempName(TEMP_UNDO), privateFolder + "/~000000~.UND");
    EXPECT_STREQ(TempFolder(), privateFolder.c_str());
    struct stat st;
    ASSERT_EQ(stat(privateFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The files work there: a cut keeps its undo image and clipboard.
    std::vector<BYTE> old = Ramp(100);
    SetDoc(old);
    Select(10, 20);
    ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
    EXPECT_EQ(ws.dataLength, 90u);
    EXPECT_TRUE(Exists(privateFolder + "/~000000~.UND"));
    EXPECT_TRUE(Exists(privateFolder + "/~000000~.CLP"));
    EXPECT_EQ(RestoreUndo(ws), 0);
    EXPECT_EQ(Data(), old);
    EXPECT_EQ(Names(dir), std::vector<std::string>{});

    DeleteTempFiles();
    EXPECT_EQ(Names(privateFolder), std::vector<std::string>{}) << "the lock file went with the rest";
    SetTempFileLockCall(nullptr);
  }
}

// Without XDG_RUNTIME_DIR the cache folder takes them.
TEST_F(TempFolderTest, WithoutARuntimeFolderTheCacheFolderHoldsThem) {
  unsetenv("XDG_RUNTIME_DIR");
  SetTempFileLockCall(RefusingLock);
  ASSERT_EQ(TempFileNumber(), 0);
  EXPECT_EQ(TempName(TEMP_CLIPBOARD), home + "/.cache/zelwave/~000000~.CLP");
  EXPECT_FALSE(TempFolderUnusable());
}

// Nowhere to go: the claim gives up at once (no lock file anywhere, no
// million tries), and the edit's message names the folder, not memory.
TEST_F(TempFolderTest, NoFolderAtAllFailsAtOnceAndSaysSo) {
  g_refusedFolder.clear();  // every folder refuses
  SetTempFileLockCall(RefusingLock);
  EXPECT_EQ(TempFileNumber(), -1);
  EXPECT_LE(g_lockCalls, 3) << "one try a folder";
  EXPECT_TRUE(TempFolderUnusable());
  EXPECT_EQ(Names(dir), std::vector<std::string>{});
  EXPECT_EQ(Names(run + "/zelwave"), std::vector<std::string>{});
  EXPECT_EQ(Names(home + "/.cache/zelwave"), std::vector<std::string>{});

  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  Select(10, 20);
  zt::ReplyButton(IDOK);
  EXPECT_EQ(EditSelection(ws, EDIT_CUT), 0) << "abandoned, not failed";
  char want[256];
  LoadString(ZEL_HINSTANCE, IDS_ERR_TEMP_FOLDER, want, sizeof want);
  EXPECT_EQ(zt::LastModalText(), std::string(want) + "\nOK");
  EXPECT_EQ(Data(), old);
  EXPECT_EQ(DocumentDirty, 0);
  // A copy says the same and fills no clipboard.
  zt::ReplyButton(IDOK);
  EXPECT_EQ(EditSelection(ws, EDIT_COPY), 0);
  EXPECT_EQ(zt::LastModalText(), std::string(want) + "\nOK");
  EXPECT_FALSE(EditFlags & EF_CLIPBOARD);
  // With undo off the clipboard's own failure is the temporary file's
  // error; the shell says it as the folder's (TempFolderUnusable).
  UndoDisabled = 1;
  EXPECT_EQ(EditSelection(ws, EDIT_COPY), ERR_TEMP_FILE);
  EXPECT_FALSE(EditFlags & EF_CLIPBOARD);
}

// A current folder the user cannot write: run in a child that is not root
// (root writes anywhere), the files go to the private folder and the cut
// works without a word.
TEST_F(TempFolderTest, AReadOnlyCurrentFolderSendsTheFilesToThePrivateFolder) {
  std::string ro = dir + "/readonly";
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // the child may come in
  ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  Select(10, 20);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    if (chmod(ro.c_str(), 0555) != 0 && geteuid() != 65534) _exit(101);
    if (chdir(ro.c_str()) != 0) _exit(102);
    int bad = 0;
    if (TempFileNumber() != 0) bad |= 1;
    if (TempName(TEMP_UNDO) != run + "/zelwave/~000000~.UND") bad |= 2;
    size_t shown = zt::ModalHistory().size();
    if (EditSelection(ws, EDIT_CUT) != 0 || ws.dataLength != 90) bad |= 4;
    if (zt::ModalHistory().size() != shown) bad |= 8;  // no question, no message
    if (!Exists(run + "/zelwave/~000000~.UND") || !Exists(run + "/zelwave/~000000~.CLP")) bad |= 16;
    if (!Names(ro).empty()) bad |= 32;
    DeleteTempFiles();
    _exit(bad);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 number, 2 name, 4 cut, 8 message, 16 files, 32 left";
}

}  // namespace
}  // namespace documenttest
