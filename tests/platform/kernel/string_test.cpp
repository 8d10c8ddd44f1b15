// wsprintf's conversions and its buffer limit, MulDiv's rounding, the
// lstr* calls and atoms.
#include <gtest/gtest.h>
#include <string.h>

#include "platform/kernel/kernel.h"

namespace {

// Turns each format call into a table entry: a variadic argument list cannot be stored, so it is
// baked into a lambda without captures, which one loop then runs and checks for text and length.
// The later tests put guard bytes around a buffer, walk a table of products and divisors, and add
// and delete one atom in a fixed order. Atoms outlive the call that adds them, so each string add
// there is matched by a delete.
#define CASE(expect, ...) \
  Case { expect, #__VA_ARGS__, [](char* o, size_t n) { return wsprintfn(o, n, __VA_ARGS__); } }
struct Case {
  const char* expect;
  // The arguments as source text, printed when a case fails.
  const char* call;
  int (*run)(char* out, size_t size);
};

TEST(Wsprintf, Conversions) {
  const Case cases[] = {
      CASE("Mono|x", "%s|%c", "Mono", 'x'),
      CASE("42 -7 0", "%d %i %d", 42, -7, 0),
      CASE("-2147483648 4294967295", "%ld %lu", (LONG)INT32_MIN, (DWORD)0xFFFFFFFF),
      CASE("4294967289", "%u", -7),
      CASE("ff FF deadbeef DEADBEEF", "%x %X %lx %lX", 255, 255, (DWORD)0xDEADBEEF, (DWORD)0xDEADBEEF),
      CASE("0xff", "%#x", 255),
      CASE("000042|-00007|00", "%06d|%06d|%02d", 42, -7, 0),
      CASE("    42|42    |", "%6d|%-6d|", 42, 42),
      CASE("Mono    |    Mono|", "%-8s|%8s|", "Mono", "Mono"),
      CASE("Mo|Mono|", "%.2s|%-1.120s|", "Mono", "Mono"),
      CASE("042", "%.3d", 42),
      CASE("100% %q", "100%% %q"),
      CASE("PCM, 8000Hz, 8 bit, Mono", "%s, %ldHz, %d bit, %s", "PCM", (LONG)8000, 8, "Mono"),
      CASE("Unknown, 22050Hz, 16 bit, Stereo", "%s, %ldHz, %d bit, %s", "Unknown", (LONG)22050, 16,
           "Stereo"),
      // A long passed where %ld reads 32 bits still prints right.
      CASE("-5 7", "%ld %d", (long)-5, 7),
  };
  for (const Case& c : cases) {
    char out[128];
    int n = c.run(out, sizeof out);
    EXPECT_STREQ(out, c.expect) << c.call;
    EXPECT_EQ(n, (int)strlen(c.expect)) << c.call;
  }
}

TEST(Wsprintf, TheTemporaryNamePatterns) {
  char out[16];
  wsprintf(out, "~%06d~.REC", 0);
  EXPECT_STREQ(out, "~000000~.REC");
  wsprintf(out, "~%06d~.CLP", 123456);
  EXPECT_STREQ(out, "~123456~.CLP");
}

// The buffer size is a limit: a longer text is cut and nothing past the
// buffer is touched, whatever produced the overflow.
TEST(Wsprintf, NeverWritesPastTheBuffer) {
  struct Cut {
    size_t size;
    const char* expect;
  };
  // The full text is "abcd  1234", ten characters. The terminator counts against the size, so size
  // 10 still loses the last digit, and size 9 cuts inside the padded number.
  const Cut cuts[] = {{1, ""}, {2, "a"}, {5, "abcd"}, {9, "abcd  12"}, {10, "abcd  123"}, {64, "abcd  1234"}};
  for (const Cut& c : cuts) {
    char buf[80];
    memset(buf, '#', sizeof buf);
    // Writing 8 bytes into buf leaves guard bytes on both sides of the space allowed.
    int n = wsprintfn(buf + 8, c.size, "%s%6d", "abcd", 1234);
    EXPECT_STREQ(buf + 8, c.expect) << c.size;
    EXPECT_EQ(n, (int)strlen(c.expect));
    for (size_t i = 0; i < 8; i++) EXPECT_EQ(buf[i], '#');
    for (size_t i = 8 + c.size; i < sizeof buf; i++) ASSERT_EQ(buf[i], '#') << c.size << " at " << i;
  }
  char buf[4] = {'#', '#', '#', '#'};
  // With size 0 there is no room even for a terminator, so the buffer stays as it was.
  EXPECT_EQ(wsprintfn(buf, 0, "%s", "abc"), 0);
  EXPECT_EQ(buf[0], '#');
  // The array form takes the array's size.
  char small[6];
  wsprintf(small, "%-1.120s", "A long file name.WAV");
  EXPECT_STREQ(small, "A lon");
  // A null string prints as "(null)", and that text is cut like any other: five of its six
  // characters fit.
  EXPECT_EQ(wsprintfn(small, sizeof small, "%s", (const char*)nullptr), 5);
  EXPECT_STREQ(small, "(null");
}

TEST(MulDiv, RoundsAndRefusesWhatDoesNotFit) {
  struct M {
    int a, b, c, r;
  };
  // Halves round away from zero: 5*1/2 is 2.5 and gives 3, -2.5 gives -3. The product may exceed
  // 32 bits as long as the quotient fits, as 44100*60000 = 2646000000 does. A zero divisor, or a
  // quotient such as 2^31 from the 0x40000000 case, gives -1.
  const M cases[] = {
      {10, 10, 3, 33},      {10, 10, 6, 17},   {-10, 10, 6, -17},  {10, -10, -6, 17},
      {5, 1, 2, 3},         {-5, 1, 2, -3},    {1, 1, 0, -1},      {0, 5, 7, 0},
      {0x40000000, 4, 2, -1}, {44100, 60000, 1000, 2646000}, {2147483647, 2, 2, 2147483647},
  };
  for (const M& m : cases) EXPECT_EQ(MulDiv(m.a, m.b, m.c), m.r) << m.a << "*" << m.b << "/" << m.c;
}

TEST(Lstr, CopyCompareAndCase) {
  char buf[16];
  EXPECT_EQ(lstrlen("abc"), 3);
  EXPECT_EQ(lstrlen(nullptr), 0);
  lstrcpy(buf, "Wave");
  lstrcat(buf, "File");
  EXPECT_STREQ(buf, "WaveFile");
  // The count includes the terminator, so 4 copies three characters.
  lstrcpyn(buf, "abcdef", 4);
  EXPECT_STREQ(buf, "abc");
  lstrcpyn(buf, "ab", 10);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(lstrcmpi("ZelWave", "zELwAVE"), 0);
  EXPECT_LT(lstrcmpi("abc", "ABD"), 0);
  EXPECT_GT(lstrcmp("b", "a"), 0);
  EXPECT_LT(lstrcmp("B", "a"), 0);  // case counts here
  lstrcpy(buf, "Mixed.Wav");
  EXPECT_STREQ(AnsiUpper(buf), "MIXED.WAV");
  EXPECT_STREQ(AnsiLower(buf), "mixed.wav");
}

TEST(Atoms, CountedAndMatchedWithoutCase) {
  ATOM a = GlobalAddAtom("C:\\Docs\\Sound.wav");
  // Atoms made from strings start at 0xC000, which keeps them apart from the plain numbers used
  // below.
  ASSERT_GE(a, 0xC000);
  EXPECT_EQ(GlobalAddAtom("c:\\docs\\SOUND.WAV"), a);
  EXPECT_EQ(GlobalFindAtom("C:\\DOCS\\sound.wav"), a);
  char name[64];
  EXPECT_EQ(GlobalGetAtomName(a, name, sizeof name), 17u);
  EXPECT_STREQ(name, "C:\\Docs\\Sound.wav");  // as first added
  EXPECT_EQ(GlobalGetAtomName(a, name, 5), 4u);
  EXPECT_STREQ(name, "C:\\D");
  // 0 means success, even when the delete only lowers the count. The two adds above need two
  // deletes; a failed delete returns the atom itself.
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtom("c:\\docs\\sound.wav"), a);  // one add still holds it
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtom("c:\\docs\\sound.wav"), 0);
  EXPECT_EQ(GlobalDeleteAtom(a), a);  // gone: deleting again fails
  EXPECT_EQ(GlobalGetAtomName(a, name, sizeof name), 0u);

  // A "#" followed by digits gives that number as the atom, and the name is read back in the same
  // form.
  EXPECT_EQ(GlobalAddAtom("#123"), 123);
  EXPECT_EQ(GlobalGetAtomName(123, name, sizeof name), 4u);
  EXPECT_STREQ(name, "#123");
  EXPECT_EQ(GlobalAddAtom(""), 0);
  EXPECT_EQ(GlobalAddAtom(nullptr), 0);
}

}  // namespace
