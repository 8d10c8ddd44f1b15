// Private profile files: a round trip that keeps everything it was not
// asked to change, case-insensitive names, removal, enumeration and the
// atomic replacement of the file.
#include <gtest/gtest.h>
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/kernel/kernel.h"
#include "support/scratch_dir.h"

namespace {

// Each test seeds an INI file in a directory of its own, changes it through the profile calls,
// then compares the raw bytes on disk with the full expected text, so a change to an untouched
// line fails too. Values are also read back through the profile calls, which shows what a caller
// sees, including writes still held in memory. The write counter and the holds live outside the
// fixture, so tests compare the counter with an earlier reading and pair each hold with a flush.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Names starting with a dot count too, so a hidden temporary file would raise the result above 1.
int EntriesIn(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) n++;
  closedir(d);
  return n;
}

class Profile : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Must stay declared after dir, because members are initialised in declaration order and this
  // one uses dir. Only the path is made here; the file does not exist until something writes it.
  std::string file = dir / "ZELWV.INI";
  // Binary mode keeps \r\n as given, and the temporary stream closes at the end of the statement,
  // so the text is on disk before the next call.
  void Write(const char* text) { std::ofstream(file, std::ios::binary) << text; }
  std::string Get(const char* section, const char* key, const char* def = "dflt") {
    char buf[256];
    GetPrivateProfileString(section, key, def, buf, sizeof buf, file.c_str());
    return buf;
  }
};

TEST_F(Profile, RoundTripKeepsOtherSectionsAndComments) {
  Write("; settings of the sound recorder\n"
        "[Other]\n"
        "Alpha=1\n"
        "\n"
        "[Zelwave]\n"
        "; the format\n"
        "FORMAT=1\n"
        "SampleRate = 8000\n"
        "\n"
        "[Tail]\n"
        "junk line without equals\n"
        "Beta=2\n");
  // The matched line is rewritten whole: "SampleRate = 8000" becomes "samplerate=22050", taking
  // the caller's spelling and losing the spaces, while the [Zelwave] header stays as it was.
  EXPECT_TRUE(WritePrivateProfileString("zelwave", "samplerate", "22050", file.c_str()));
  // A new key goes after the section's last non-blank line, so the blank line before [Tail] still
  // separates the two sections.
  EXPECT_TRUE(WritePrivateProfileString("ZELWAVE", "FILE1", "/home/u/a b.wav", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("New", "Gamma", "3", file.c_str()));
  EXPECT_EQ(Slurp(file),
            "; settings of the sound recorder\n"
            "[Other]\n"
            "Alpha=1\n"
            "\n"
            "[Zelwave]\n"
            "; the format\n"
            "FORMAT=1\n"
            "samplerate=22050\n"
            "FILE1=/home/u/a b.wav\n"
            "\n"
            "[Tail]\n"
            "junk line without equals\n"
            "Beta=2\n"
            "\n"
            "[New]\n"
            "Gamma=3\n");
  EXPECT_EQ(Get("ZelWave", "SAMPLERATE"), "22050");
  EXPECT_EQ(Get("zelwave", "file1"), "/home/u/a b.wav");
  EXPECT_EQ(GetPrivateProfileInt("Zelwave", "SampleRate", 0, file.c_str()), 22050u);
  EXPECT_EQ(Get("Tail", "Beta"), "2");
  EXPECT_EQ(EntriesIn(dir.path), 1);  // no temporary file left behind
}

TEST_F(Profile, MissingValuesAndNumbers) {
  Write("[S]\r\nN=-20\r\nX=abc\r\nE=\r\nBig=123456789012\r\nLead=42 px\r\n");
  EXPECT_EQ(Get("S", "nokey"), "dflt");
  EXPECT_EQ(Get("nosection", "N"), "dflt");
  // A key that is present but empty gives the empty string, not the default.
  EXPECT_EQ(Get("S", "E"), "");
  EXPECT_EQ(Get("S", "nokey", nullptr), "");
  // The result is unsigned, so the cast is needed to get -20 back.
  EXPECT_EQ((int)GetPrivateProfileInt("S", "N", 5, file.c_str()), -20);
  // The default 5 stands in only for a missing key or file; text without leading digits gives 0,
  // and "42 px" below gives 42.
  EXPECT_EQ(GetPrivateProfileInt("S", "X", 5, file.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileInt("S", "missing", 5, file.c_str()), 5u);
  EXPECT_EQ(GetPrivateProfileInt("S", "Lead", 5, file.c_str()), 42u);
  EXPECT_EQ(GetPrivateProfileInt("S", "N", 5, (dir / "nofile").c_str()), 5u);
  char small[4];
  EXPECT_EQ(GetPrivateProfileString("S", "X", "", small, sizeof small, file.c_str()), 3);
  EXPECT_STREQ(small, "abc");
  // A size of 2 leaves room for one character and the terminator, so "-20" is cut to "-" and the
  // count returned is 1.
  EXPECT_EQ(GetPrivateProfileString("S", "N", "", small, 2, file.c_str()), 1);
  EXPECT_STREQ(small, "-");
  // Line endings of the file are kept on write.
  EXPECT_TRUE(WritePrivateProfileString("S", "X", "def", file.c_str()));
  EXPECT_EQ(Slurp(file), "[S]\r\nN=-20\r\nX=def\r\nE=\r\nBig=123456789012\r\nLead=42 px\r\n");
}

TEST_F(Profile, RemovingKeysAndSections) {
  Write("[A]\nk=1\nj=2\n[B]\nk=3\n");
  EXPECT_TRUE(WritePrivateProfileString("a", "K", nullptr, file.c_str()));
  EXPECT_EQ(Slurp(file), "[A]\nj=2\n[B]\nk=3\n");
  // A null key removes the header and everything left under it.
  EXPECT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(Slurp(file), "[B]\nk=3\n");
  // Removing from a section that does not exist succeeds and must not create it.
  EXPECT_TRUE(WritePrivateProfileString("none", "x", nullptr, file.c_str()));
  EXPECT_EQ(Slurp(file), "[B]\nk=3\n");
}

TEST_F(Profile, EnumeratesSectionsAndKeys) {
  Write("[One]\na=1\nb=2\n[Two]\nc=3\n");
  char buf[64];
  int n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, file.c_str());
  // Each name is counted with its terminator, 4 + 4 = 8; the extra zero that ends the list is not
  // counted, hence the 9 bytes compared below.
  EXPECT_EQ(n, 8);
  EXPECT_EQ(memcmp(buf, "One\0Two\0\0", 9), 0);
  n = GetPrivateProfileString("one", nullptr, "", buf, sizeof buf, file.c_str());
  EXPECT_EQ(n, 4);
  EXPECT_EQ(memcmp(buf, "a\0b\0\0", 5), 0);
}

TEST_F(Profile, CreatesTheFileAndRefusesTextThatBreaksLines) {
  EXPECT_TRUE(WritePrivateProfileString("Zelwave", "SHOW", "1", file.c_str()));
  EXPECT_EQ(Slurp(file), "[Zelwave]\nSHOW=1\n");
  // Written as it is, this value would add an [Evil] section; a "]" in a section name or "=" in a
  // key would likewise read back as something else.
  EXPECT_FALSE(WritePrivateProfileString("Zelwave", "FILE1", "a\n[Evil]\nx=1", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("Zel]wave", "k", "v", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("Zelwave", "a=b", "v", file.c_str()));
  EXPECT_EQ(Slurp(file), "[Zelwave]\nSHOW=1\n");
}

// The write goes to a new file that replaces the old one by rename: a link
// at the name is replaced, never written through, and a reader holding the
// old file sees it whole.
TEST_F(Profile, ReplacesTheFileInOneStep) {
  Write("[S]\nk=old\n");
  // Opened before the write but read after it, so it shows which file the old handle still refers
  // to.
  std::ifstream held(file);
  std::string target = dir / "elsewhere";
  std::string link = dir / "link.ini";
  { std::ofstream(target) << "[S]\nk=target\n"; }
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_TRUE(WritePrivateProfileString("S", "k", "new", file.c_str()));
  std::stringstream ss;
  ss << held.rdbuf();
  EXPECT_EQ(ss.str(), "[S]\nk=old\n");
  EXPECT_EQ(Get("S", "k"), "new");
  EXPECT_TRUE(WritePrivateProfileString("S", "k", "via link", link.c_str()));
  EXPECT_EQ(Slurp(target), "[S]\nk=target\n");
  struct stat st;
  // lstat looks at the name itself; stat would follow a surviving link and report a regular file
  // either way.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace

namespace {

// A write that changes nothing leaves the file alone; held writes change
// the file once at the flush, and reads meanwhile see them.
TEST_F(Profile, UnchangedValuesAndHeldWritesWriteOnce) {
  Write("[S]\nA=1\nB = 2\n");
  int before = ProfileFileWrites();
  EXPECT_TRUE(WritePrivateProfileString("S", "A", "1", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("S", "C", nullptr, file.c_str()));
  EXPECT_EQ(ProfileFileWrites(), before) << "the same line, and a key that is not there";
  // The value is equal but the line "B = 2" is not, so this counts as a write.
  EXPECT_TRUE(WritePrivateProfileString("S", "B", "2", file.c_str()));
  EXPECT_EQ(ProfileFileWrites(), before + 1) << "the line reads B=2 now";
  EXPECT_EQ(Slurp(file), "[S]\nA=1\nB=2\n");

  before = ProfileFileWrites();
  ProfileHoldWrites(file.c_str());
  ProfileHoldWrites(file.c_str());  // nested
  EXPECT_TRUE(WritePrivateProfileString("S", "A", "5", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("S", "D", "7", file.c_str()));
  EXPECT_EQ(Get("S", "A"), "5");
  EXPECT_EQ(Slurp(file), "[S]\nA=1\nB=2\n") << "held";
  // Holds nest: the inner flush succeeds without touching the disk, and only the second one
  // writes.
  EXPECT_TRUE(ProfileFlushWrites());
  EXPECT_EQ(Slurp(file), "[S]\nA=1\nB=2\n") << "still held by the outer pair";
  EXPECT_TRUE(ProfileFlushWrites());
  // Two changed keys, A and D, cost one file write.
  EXPECT_EQ(ProfileFileWrites(), before + 1);
  EXPECT_EQ(Slurp(file), "[S]\nA=5\nB=2\nD=7\n");
  EXPECT_EQ(EntriesIn(dir.path), 1) << "no temporary file left";

  // Held writes that change nothing write nothing.
  before = ProfileFileWrites();
  ProfileHoldWrites(file.c_str());
  EXPECT_TRUE(WritePrivateProfileString("S", "A", "5", file.c_str()));
  EXPECT_TRUE(ProfileFlushWrites());
  EXPECT_EQ(ProfileFileWrites(), before);

  // A flush that cannot be written keeps the old file and says so.
  ProfileHoldWrites(file.c_str());
  EXPECT_TRUE(WritePrivateProfileString("S", "A", "6", file.c_str()));
  KernelFailWrite(1);
  EXPECT_FALSE(ProfileFlushWrites());
  // Switches the injected failure off so that later writes are not affected.
  KernelFailWrite(0);
  EXPECT_EQ(Slurp(file), "[S]\nA=5\nB=2\nD=7\n");
  EXPECT_EQ(EntriesIn(dir.path), 1);
  // Another file is not held.
  std::string other = dir / "OTHER.INI";
  ProfileHoldWrites(file.c_str());
  EXPECT_TRUE(WritePrivateProfileString("S", "A", "1", other.c_str()));
  EXPECT_TRUE(ProfileFlushWrites());
  char buf[16];
  GetPrivateProfileString("S", "A", "", buf, sizeof buf, other.c_str());
  EXPECT_STREQ(buf, "1");
}

}  // namespace
