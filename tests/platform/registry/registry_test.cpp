// The registration database: values survive in the file alone, keys are
// found without regard to case, odd texts round-trip, writes are atomic
// and a damaged or unwritable file loses nothing and crashes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/registry.h"
#include "support/scratch_dir.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  std::string dir;
  std::string file;
  void SetUp() override {
    dir = scratch.path;
    ASSERT_FALSE(dir.empty());
    file = dir + "/registry";
    setenv("ZELWAVE_REGISTRY", file.c_str(), 1);
  }
  void TearDown() override {
    chmod(dir.c_str(), 0700);  // a test may have closed it; the scratch folder goes after
    unsetenv("ZELWAVE_REGISTRY");
  }
  std::string Query(const char* key, LONG* rc = nullptr) {
    char buf[256] = "unchanged";
    LONG size = sizeof buf;
    LONG r = RegQueryValue(HKEY_CLASSES_ROOT, key, buf, &size);
    if (rc) *rc = r;
    return r == ERROR_SUCCESS ? std::string(buf) : std::string("<") + std::to_string(r) + ">";
  }
  std::string FileText() {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(RegistryTest, ClassEntriesSurviveInTheFileAlone) {
  const char* entries[][2] = {
      {".WAV", "ZELWV"},
      {"ZELWV", "Zelwave"},
      {"ZELWV\\protocol\\StdFileEditing\\verb\\0", "Play"},
      {"ZELWV\\protocol\\StdFileEditing\\verb\\1", "Edit"},
      {"ZELWV\\protocol\\StdFileEditing\\server", "/opt/zel wave/zelwave"},
  };
  for (auto& e : entries)
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, e[0], REG_SZ, e[1], 0), ERROR_SUCCESS) << e[0];

  // A restart has nothing but the file: move it elsewhere and read it there.
  std::string moved = dir + "/moved";
  ASSERT_EQ(rename(file.c_str(), moved.c_str()), 0);
  EXPECT_EQ(Query(".WAV"), "<2>");  // the old place is empty now: nothing was cached
  setenv("ZELWAVE_REGISTRY", moved.c_str(), 1);
  for (auto& e : entries) EXPECT_EQ(Query(e[0]), e[1]) << e[0];

  // Through an opened key, with relative names.
  HKEY k = 0;
  ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "zelwv\\PROTOCOL", &k), ERROR_SUCCESS);
  char buf[64];
  LONG size = sizeof buf;
  ASSERT_EQ(RegQueryValue(k, "StdFileEditing\\verb\\1", buf, &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "Edit");
  EXPECT_EQ(size, 5);
  char name[32];
  ASSERT_EQ(RegEnumKey(HKEY_CLASSES_ROOT, 1, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "ZELWV");
  EXPECT_EQ(RegEnumKey(HKEY_CLASSES_ROOT, 2, name, sizeof name), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(k), ERROR_BADKEY);
}

TEST_F(RegistryTest, LookupsAndErrors) {
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "Odd\\Key", REG_SZ, "a=b %41\nsecond line", 0),
            ERROR_SUCCESS);
  HKEY k = 0;
  ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "Empty\\Leaf", &k), ERROR_SUCCESS);
  RegCloseKey(k);
  struct Case {
    const char* key;
    std::string want;
  } cases[] = {
      {"odd\\KEY", "a=b %41\nsecond line"},  // case-insensitive, text kept exactly
      {"Odd", ""},                            // a key without a value reads as ""
      {"Empty\\Leaf", ""},
      {"Missing", "<2>"},
      {"Odd\\Key\\Deeper", "<2>"},
      {"\\Odd", "<2>"},
      {"Odd\\\\Key", "<2>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.key), c.want) << c.key;

  // A buffer too small gets what fits and the size it needs.
  char small[4];
  LONG size = sizeof small;
  EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "Odd\\Key", small, &size), ERROR_MORE_DATA);
  EXPECT_STREQ(small, "a=b");
  EXPECT_EQ(size, 20);

  EXPECT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "X", 7, "v", 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "X", REG_SZ, nullptr, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValue((HKEY)0x7777, "X", REG_SZ, "v", 0), ERROR_BADKEY);

  // Replacing a value keeps one entry; deleting takes the sub-keys too.
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "ODD\\key", REG_SZ, "new", 0), ERROR_SUCCESS);
  EXPECT_EQ(Query("Odd\\Key"), "new");
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "odd"), ERROR_SUCCESS);
  EXPECT_EQ(Query("Odd\\Key"), "<2>");
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "odd"), ERROR_BADKEY);
  EXPECT_EQ(Query("Empty\\Leaf"), "");
}

TEST_F(RegistryTest, WritesAreAtomicAndFailuresLoseNothing) {
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, ".WAV", REG_SZ, "ZELWV", 0), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "ZELWV", REG_SZ, "Zelwave", 0), ERROR_SUCCESS);
  // Only the file and its lock are left: no temporary file stays behind.
  int others = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && n != "registry" && n != "registry.lock") others++;
  }
  closedir(d);
  EXPECT_EQ(others, 0);

  if (geteuid() != 0) {  // root writes anywhere; the check means nothing then
    std::string before = FileText();
    ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
    EXPECT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "ZELWV", REG_SZ, "lost?", 0), ERROR_CANTWRITE);
    chmod(dir.c_str(), 0700);
    EXPECT_EQ(FileText(), before);
    EXPECT_EQ(Query("ZELWV"), "Zelwave");
  }

  // A damaged file: binary junk, lines without keys; the good lines read.
  {
    std::ofstream out(file, std::ios::binary);
    out << "garbage \x01\x02\xff\n=no key\n\\\\\n.WAV=ZELWV\nZELWV=Zelwave\n";
    out.write("\0\0junk", 6);
  }
  EXPECT_EQ(Query(".WAV"), "ZELWV");
  EXPECT_EQ(Query("ZELWV"), "Zelwave");
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "New", REG_SZ, "v", 0), ERROR_SUCCESS);
  EXPECT_EQ(Query("New"), "v");
  EXPECT_EQ(Query(".WAV"), "ZELWV");
}

TEST_F(RegistryTest, DefaultPlaceFollowsTheDataHome) {
  unsetenv("ZELWAVE_REGISTRY");
  std::string xdg = dir + "/data";
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  EXPECT_EQ(std::string(RegistryFilePath()), xdg + "/zelwave/registry");
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "K", REG_SZ, "v", 0), ERROR_SUCCESS);
  struct stat st;
  EXPECT_EQ(stat((xdg + "/zelwave/registry").c_str(), &st), 0);
  unsetenv("XDG_DATA_HOME");
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", dir.c_str(), 1);
  EXPECT_EQ(std::string(RegistryFilePath()), dir + "/.local/share/zelwave/registry");
  setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
