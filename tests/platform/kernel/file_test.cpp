// Plain files, OpenFile's styles, the refusal to follow a link at a name
// we create, temporary names and the module file name.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/kernel/kernel.h"
#include "support/scratch_dir.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(Files, CreateWriteSeekRead) {
  ScratchDir dir;
  std::string path = dir / "a.bin";
  HFILE f = _lcreat(path.c_str(), 0);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(_lwrite(f, "hello world", 11), 11u);
  EXPECT_EQ(_llseek(f, 0, 2), 11);
  EXPECT_EQ(_llseek(f, 6, 0), 6);
  char buf[16] = {0};
  EXPECT_EQ(_lread(f, buf, 16), 5u);  // to the end of the file, no further
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(_lread(f, buf, 16), 0u);
  EXPECT_EQ(_llseek(f, -5, 1), 6);
  EXPECT_EQ(_lclose(f), 0);

  // _lcreat truncates an existing file.
  f = _lcreat(path.c_str(), 0);
  EXPECT_EQ(_hwrite(f, "xy", 2), 2u);
  _lclose(f);
  EXPECT_EQ(Slurp(path), "xy");

  f = _lopen(path.c_str(), READ);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(_lwrite(f, "z", 1), (UINT)-1);  // opened for reading only
  EXPECT_EQ(_hread(f, buf, 2), 2u);
  _lclose(f);
  EXPECT_EQ(_lopen((dir / "missing").c_str(), READ), HFILE_ERROR);
  EXPECT_EQ(_lread(-1, buf, 1), (UINT)-1);
}

TEST(Files, OpenFileStyles) {
  ScratchDir dir;
  std::string path = dir / "b.txt";
  OFSTRUCT of;
  EXPECT_EQ(OpenFile(path.c_str(), &of, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 2);  // file not found

  HFILE f = OpenFile(path.c_str(), &of, OF_CREATE | OF_WRITE);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_STREQ(of.szPathName, path.c_str());
  _lwrite(f, "abc", 3);
  _lclose(f);
  EXPECT_GE(OpenFile(path.c_str(), &of, OF_EXIST), 0);

  f = OpenFile(path.c_str(), &of, OF_READWRITE);
  ASSERT_NE(f, HFILE_ERROR);
  _llseek(f, 0, 2);
  _lwrite(f, "d", 1);
  _lclose(f);
  EXPECT_EQ(Slurp(path), "abcd");

  f = OpenFile(nullptr, &of, OF_REOPEN | OF_READ);
  ASSERT_NE(f, HFILE_ERROR);  // reopened by the name kept in the record
  _lclose(f);

  EXPECT_GE(OpenFile(path.c_str(), &of, OF_DELETE), 0);
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(OpenFile(path.c_str(), &of, OF_DELETE), HFILE_ERROR);
}

TEST(Files, RelativeNamesGetTheirFullPath) {
  ScratchDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  OFSTRUCT of;
  HFILE f = OpenFile("rel.txt", &of, OF_CREATE);
  char real[4096];
  ASSERT_NE(realpath(dir.path.c_str(), real), nullptr);
  EXPECT_EQ(std::string(of.szPathName), std::string(real) + "/rel.txt");
  _lclose(f);
  ASSERT_EQ(chdir(old), 0);
}

// A link planted at a name we create is neither followed nor replaced.
TEST(Files, CreatingNeverFollowsALinkAtTheName) {
  ScratchDir dir;
  std::string target = dir / "target";
  std::string link = dir / "link";
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(_lcreat(link.c_str(), 0), HFILE_ERROR);
  OFSTRUCT of;
  EXPECT_EQ(OpenFile(link.c_str(), &of, OF_CREATE | OF_WRITE), HFILE_ERROR);
  EXPECT_EQ(Slurp(target), "keep");
  // Opening an existing file through a link is the user's choice and works.
  HFILE f = _lopen(link.c_str(), READ);
  EXPECT_NE(f, HFILE_ERROR);
  _lclose(f);
  // Deleting removes the link, not what it points at.
  EXPECT_GE(OpenFile(link.c_str(), &of, OF_DELETE), 0);
  EXPECT_EQ(Slurp(target), "keep");
}

TEST(Files, TempFileNamesAreUniqueAndCreatedInTheTempDirectory) {
  ScratchDir dir;
  const char* old = getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", dir.path.c_str(), 1);
  std::set<std::string> names;
  for (int i = 0; i < 20; i++) {
    char name[TEMPFILENAME_SIZE];
    int n = GetTempFileName(0, "ZELWAVE", 0, name);
    ASSERT_NE(n, 0);
    std::string s = name;
    EXPECT_EQ(s.rfind(dir.path + "/ZEL", 0), 0u) << s;
    EXPECT_EQ(s.substr(s.size() - 4), ".TMP");
    struct stat st;
    ASSERT_EQ(lstat(name, &st), 0);  // it exists, as an ordinary private file
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    names.insert(s);
  }
  EXPECT_EQ(names.size(), 20u);
  // A chosen number only builds the name.
  char name[TEMPFILENAME_SIZE];
  EXPECT_EQ(GetTempFileName(0, "AB", 0x1F, name), 0x1F);
  EXPECT_EQ(std::string(name), dir / "AB1F.TMP");
  EXPECT_FALSE(Exists(name));
  // A name that would not fit the buffer is refused, not cut.
  char tiny[8];
  EXPECT_EQ(GetTempFileNameN(0, "AB", 0, tiny, sizeof tiny), 0);
  // The same, handed back open: what is written through it is the file
  // at the name, no other.
  char made[TEMPFILENAME_SIZE];
  HFILE f = OpenTempFile("WAV", made, sizeof made);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_EQ(std::string(made).rfind(dir.path + "/WAV", 0), 0u) << made;
  EXPECT_FALSE(names.count(made));
  EXPECT_EQ(_lwrite(f, "image", 5), 5u);
  struct stat held, named;
  ASSERT_EQ(fstat(f, &held), 0);
  ASSERT_EQ(lstat(made, &named), 0);
  EXPECT_EQ(held.st_ino, named.st_ino);
  EXPECT_EQ(named.st_mode & 077, 0u);
  EXPECT_EQ(_lclose(f), 0);
  EXPECT_EQ(Slurp(made), "image");
  EXPECT_EQ(OpenTempFile("WAV", tiny, sizeof tiny), HFILE_ERROR);
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

TEST(Files, ModuleFileName) {
  char buf[4096];
  SetModuleFileNameForTests(nullptr);
  int n = GetModuleFileName(ZEL_HINSTANCE, buf, sizeof buf);
  ASSERT_GT(n, 0);
  char real[4096];
  ssize_t m = readlink("/proc/self/exe", real, sizeof real - 1);
  ASSERT_GT(m, 0);
  real[m] = 0;
  EXPECT_STREQ(buf, real);

  SetModuleFileNameForTests("/opt/zelwave/ZELWV");
  EXPECT_EQ(GetModuleFileName(ZEL_HINSTANCE, buf, sizeof buf), 18);
  EXPECT_STREQ(buf, "/opt/zelwave/ZELWV");
  EXPECT_EQ(GetModuleFileName(ZEL_HINSTANCE, buf, 5), 4);  // cut to the buffer
  EXPECT_STREQ(buf, "/opt");
  SetModuleFileNameForTests(nullptr);
}

}  // namespace
