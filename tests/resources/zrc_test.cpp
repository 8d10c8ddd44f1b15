// The resource compiler's language: small scripts and pictures run through
// the real zrc program, checked through its readable listing (--dump) and
// its error messages, which must name the file and line at fault.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"

namespace {

// A status of -1 means the command could not be started or did not exit normally, so a test that
// expects 1 accepts only a run that ended by itself with that code.
struct RunResult {
  int status;
  std::string out;  // standard output and error together
};

// gtest builds a new fixture for each test, so tests share no files through it. Within one test
// the directory stays, and a loop over cases writes the same file names again and again.
class ZrcTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. With an empty dir_ every path would
  // otherwise start at the root of the file system.
  void SetUp() override {
    dir_ = scratch_.path;
    ASSERT_FALSE(dir_.empty());
  }
  // Replaces a file of the same name. The unnamed stream is destroyed at the end of its statement,
  // which flushes and closes it, so zrc sees the whole text once the path is returned. Binary mode
  // keeps each byte as given, which matters for tests that count lines.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Runs zrc with the platform's names on the given scripts.
  RunResult Run(const std::vector<std::string>& scripts, const std::string& mode = "--dump") {
    // The mode goes in unquoted so that it can carry several options, as in "--png 'dir' --size
    // 5"; a caller therefore quotes the paths inside it.
    std::string cmd = std::string(ZEL_BINARY_DIR) + "/tools/zrc/zrc " + mode + " --names " +
                      ZEL_SOURCE_DIR + "/src/platform/user/user.h";
    // The quotes keep a path with spaces in one piece for the shell; the path itself must hold no
    // single quote.
    for (auto& s : scripts) cmd += " '" + s + "'";
    // popen's pipe carries standard output only, so the messages on standard error have to be
    // joined to it here.
    cmd += " 2>&1";
    RunResult r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    // The pipe is emptied before pclose, so a long listing cannot leave zrc blocked on a full
    // pipe. The buffer has no terminating zero, hence the append by count.
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the command and returns a wait status, not an exit code; the code may be
    // taken from it only when WIFEXITED holds.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }
  // The script is t.rc each time, which is why expected messages start with that name. Picture
  // names in a script have no folder and are found beside it, so a test writes its pictures with
  // Write first.
  RunResult RunText(const std::string& script) { return Run({Write("t.rc", script)}); }

  ScratchDir scratch_;
  std::string dir_;
};

// ---- Scripts that compile: what the listing must contain -----------------

struct GoodCase {
  // Shown by SCOPED_TRACE on a failure, to tell which row of the table was running.
  const char* name;
  const char* script;
  // Each entry is looked for by itself, anywhere in the output. Where order matters, one entry
  // holds several lines joined by \n, as for the sorted strings and the nested menu.
  std::vector<const char*> expect;  // lines (or parts of lines) of the listing
};

// In the accelerator flags VIRTKEY is 1, NOINVERT 2, SHIFT 4, CONTROL 8 and ALT 0x10, so VK_F4
// with VIRTKEY, ALT and NOINVERT gives 0x13. "^a" becomes control code 1, and "z" with VIRTKEY
// becomes the capital, 90. Control styles start from defaults: LTEXT has child, visible and group,
// 0x50020000, and NOT takes a bit away, so RTEXT without WS_GROUP is 0x50000002. The id -1 is
// listed as its 16-bit value 65535. A STYLE line replaces the dialog's default style, leaving just
// 0x40800000.
const GoodCase kGood[] = {
    {"string escapes and quotes",
     "STRINGTABLE\nBEGIN\n 1, \"a\\tb\\n\"\n 2 \"say \"\"hi\"\"\"\n 3, \"x\\by\"\n"
     " 4, \"long \" \"text\"\nEND\n",
     {"string 1 \"a\\tb\\n\"", "string 2 \"say \\\"hi\\\"\"", "string 3 \"x\\010y\"",
      "string 4 \"long text\""}},
    {"strings sorted by id across tables",
     "STRINGTABLE { 30 \"c\" }\nSTRINGTABLE\nBEGIN\n 10 \"a\"\n 20 \"b\"\nEND\n",
     {"string 10 \"a\"\nstring 20 \"b\"\nstring 30 \"c\"\n"}},
    {"comments and load options",
     "// line\n/* block\n comment */ STRINGTABLE DISCARDABLE\nBEGIN\n 5, \"five\" // tail\nEND\n",
     {"string 5 \"five\""}},
    {"nested menu with flags",
     "7 MENU\nBEGIN\n POPUP \"&File\"\n BEGIN\n  MENUITEM \"&Open\", 105\n  MENUITEM SEPARATOR\n"
     "  POPUP \"More\"\n  BEGIN\n   MENUITEM \"Deep\", 9, GRAYED CHECKED\n  END\n END\n"
     " MENUITEM \"Bar\", 3\nEND\n",
     {"menu 7\n  0 popup \"&File\"\n  1 item 105 \"&Open\"\n  1 separator\n  1 popup \"More\"\n"
      "  2 item 9 \"Deep\" grayed checked\n  0 item 3 \"Bar\"\n"}},
    {"accelerators: control letters, characters and virtual keys",
     "9 ACCELERATORS\nBEGIN\n \"^a\", 118, NOINVERT\n \"q\", 5\n VK_F4, 109, VIRTKEY, ALT, NOINVERT\n"
     " 0x41, 6, VIRTKEY, SHIFT, CONTROL\n \"z\", 7, VIRTKEY\n 65, 8, ASCII\nEND\n",
     {"key 1 flags 0x2 cmd 118", "key 113 flags 0x0 cmd 5", "key 115 flags 0x13 cmd 109",
      "key 65 flags 0xd cmd 6", "key 90 flags 0x1 cmd 7", "key 65 flags 0x0 cmd 8"}},
    {"dialog defaults and styles",
     "5 DIALOG 1, 2, 30, 40\nCAPTION \"Hi\"\nFONT 8, \"System\"\nBEGIN\n"
     " LTEXT \"L\", -1, 1, 2, 3, 4\n"
     " RTEXT \"R\", 10, 1, 2, 3, 4, NOT WS_GROUP\n"
     " COMBOBOX 11, 0, 0, 9, 9, CBS_DROPDOWN\n"
     " SCROLLBAR 12, 0, 0, 9, 9, SBS_VERT\n"
     " CONTROL \"\", 13, \"ZELBistate\", NOT WS_VISIBLE, 5, 6, 7, 8\n"
     " CONTROL \"x\", 14, BUTTON, BS_OWNERDRAW | WS_TABSTOP, 0, 0, 1, 1\n"
     " ICON 500, 15, 3, 4, 18, 20\n"
     " DEFPUSHBUTTON \"OK\", 1, 0, 0, 1, 1\n"
     "END\n",
     // No STYLE: pop-up, border, system menu; CAPTION adds the caption bar
     // (WS_CAPTION includes WS_BORDER) and FONT adds DS_SETFONT.
     {"dialog 5 1,2 30x40 style 0x80C80040 caption \"Hi\" font 8 \"System\"",
      "\"STATIC\" \"L\" id 65535 1,2 3x4 style 0x50020000",
      "\"STATIC\" \"R\" id 10 1,2 3x4 style 0x50000002",
      "\"COMBOBOX\" \"\" id 11 0,0 9x9 style 0x50010002",
      "\"SCROLLBAR\" \"\" id 12 0,0 9x9 style 0x50000001",
      "\"ZELBistate\" \"\" id 13 5,6 7x8 style 0x40000000",
      "\"BUTTON\" \"x\" id 14 0,0 1x1 style 0x5001000B",
      "\"STATIC\" \"#500\" id 15 3,4 18x20 style 0x50000003",
      "\"BUTTON\" \"OK\" id 1 0,0 1x1 style 0x50010001"}},
    {"dialog with STYLE and CLASS",
     "6 DIALOG 0, 0, 10, 10\nSTYLE WS_CHILD | WS_BORDER\nCLASS \"classWaveEdit\"\nBEGIN\nEND\n",
     {"dialog 6 0,0 10x10 style 0x40800000 caption \"\" class \"classWaveEdit\"\n"}},
};

// Checks inside the loop are EXPECT, so one failing script does not hide the results of those
// after it.
TEST_F(ZrcTest, GoodScriptsGiveTheirListing) {
  for (const GoodCase& c : kGood) {
    SCOPED_TRACE(c.name);
    RunResult r = RunText(c.script);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* e : c.expect) EXPECT_NE(r.out.find(e), std::string::npos) << "missing: " << e << "\nin:\n" << r.out;
  }
}

// ---- Scripts that must stop the build, and where -------------------------

struct BadCase {
  const char* name;
  const char* script;
  // Texts that end in " at " stop there because the earlier place follows with the scratch
  // directory's path, known only at run time.
  const char* expect;  // the start of the message, after the directory
};

const BadCase kBad[] = {
    {"unterminated string", "STRINGTABLE\nBEGIN\n 1, \"open\nEND\n", "t.rc:3: error: unterminated string"},
    {"unknown escape", "STRINGTABLE\nBEGIN\n\n 1, \"a\\qb\"\nEND\n", "t.rc:4: error: unknown escape"},
    {"string table without END", "STRINGTABLE\nBEGIN\n 1, \"a\"\n", "t.rc:4: error: STRINGTABLE without END"},
    {"duplicate string", "STRINGTABLE\nBEGIN\n 1, \"a\"\n 1, \"b\"\nEND\n",
     "t.rc:4: error: string 1 already defined at "},
    {"string id out of range", "STRINGTABLE\nBEGIN\n 70000, \"a\"\nEND\n", "t.rc:3: error: string id 70000 out of range"},
    {"missing text", "STRINGTABLE\nBEGIN\n 1, 2\nEND\n", "t.rc:3: error: expected the string's text"},
    {"unknown resource type", "\n12 VERSIONINFO\n", "t.rc:2: error: unknown resource type 'VERSIONINFO'"},
    {"word where an id belongs", "HELLO MENU\n", "t.rc:1: error: expected a resource id or STRINGTABLE"},
    {"preprocessor line", "#include \"x.h\"\n", "t.rc:1: error: preprocessor lines are not supported"},
    {"empty pop-up", "1 MENU\nBEGIN\n POPUP \"&File\"\n BEGIN\n END\nEND\n", "t.rc:3: error: empty pop-up"},
    {"unknown menu option", "1 MENU\nBEGIN\n MENUITEM \"a\", 2, BOLD\nEND\n", "t.rc:3: error: unknown menu option 'BOLD'"},
    {"duplicate menu", "1 MENU { MENUITEM \"a\", 1 }\n\n1 MENU { MENUITEM \"b\", 2 }\n",
     "t.rc:3: error: menu 1 already defined at "},
    {"shift without virtual key", "1 ACCELERATORS\nBEGIN\n \"a\", 5, SHIFT\nEND\n",
     "t.rc:3: error: SHIFT, CONTROL and ALT need VIRTKEY"},
    {"key number without a kind", "1 ACCELERATORS\nBEGIN\n\n 65, 5\nEND\n",
     "t.rc:4: error: a key given by number needs VIRTKEY or ASCII"},
    {"bad control letter", "1 ACCELERATORS\nBEGIN\n \"^1\", 5\nEND\n", "t.rc:3: error: \"^x\" needs a letter"},
    {"unknown style name", "1 DIALOG 0, 0, 9, 9\nSTYLE WS_CHILD |\n  WS_FANCY\nBEGIN\nEND\n",
     "t.rc:3: error: unknown name 'WS_FANCY'"},
    {"missing comma in a control", "1 DIALOG 0, 0, 9, 9\nBEGIN\n LTEXT \"a\" -1, 0, 0, 1, 1\nEND\n",
     "t.rc:3: error: expected ','"},
    {"unknown control statement", "1 DIALOG 0, 0, 9, 9\nBEGIN\n SLIDER 3, 0, 0, 1, 1\nEND\n",
     "t.rc:3: error: unknown control statement 'SLIDER'"},
    {"unquoted unknown class", "1 DIALOG 0, 0, 9, 9\nBEGIN\n CONTROL \"\", 3, ZELBistate, 0, 0, 0, 1, 1\nEND\n",
     "t.rc:3: error: unknown control class 'ZELBistate'"},
    {"duplicate control id",
     "1 DIALOG 0, 0, 9, 9\nBEGIN\n LTEXT \"a\", 4, 0, 0, 1, 1\n LTEXT \"b\", 4, 0, 0, 1, 1\nEND\n",
     "t.rc:1: error: dialog 1 has control id 4 twice"},
    {"dialog without END", "1 DIALOG 0, 0, 9, 9\nBEGIN\n LTEXT \"a\", 4, 0, 0, 1, 1\n",
     "t.rc:4: error: DIALOG without END"},
    {"missing picture file", "\n3 BITMAP \"nothere.zpm\"\n", "t.rc:2: error: picture file \"nothere.zpm\" not found"},
    {"other preprocessor lines", "#line 3\n", "t.rc:1: error: preprocessor lines are not supported"},
    // A key pressed one way gives one command: "^A" and the virtual key A
    // with CONTROL are the same keys.
    {"key bound twice", "1 ACCELERATORS\nBEGIN\n \"^A\", 5\n VK_F4, 6, VIRTKEY, ALT\n 0x41, 7, VIRTKEY, CONTROL\nEND\n",
     "t.rc:5: error: key Ctrl+A is bound twice: to command 7 here and to command 5 at "},
    {"virtual key bound twice", "1 ACCELERATORS\nBEGIN\n VK_F4, 6, VIRTKEY, ALT\n VK_F4, 6, VIRTKEY, ALT, NOINVERT\nEND\n",
     "t.rc:4: error: key Alt+F4 is bound twice: to command 6 here and to command 6 at "},
    {"label shows a key bound to nothing",
     "1 MENU\nBEGIN\n MENUITEM \"&New\\bCtrl+N\", 5\n MENUITEM \"&Open\\bCtrl+O\", 6\nEND\n"
     "2 ACCELERATORS\nBEGIN\n \"^N\", 5\nEND\n",
     "t.rc:4: error: the label of command 6 shows Ctrl+O, but no key Ctrl+O is bound"},
    {"label shows another command's key",
     "1 MENU\nBEGIN\n POPUP \"&Edit\"\n BEGIN\n  MENUITEM \"Select &All\\tCtrl+A\", 119\n END\nEND\n"
     "2 ACCELERATORS\nBEGIN\n \"^A\", 118\nEND\n",
     "t.rc:5: error: the label of command 119 shows Ctrl+A, but Ctrl+A gives command 118 ("},
    {"label naming no key", "1 MENU\nBEGIN\n MENUITEM \"&Find\\bCtrl+Find\", 5\nEND\n",
     "t.rc:3: error: the label of command 5 shows \"Ctrl+Find\", which names no key"},
};

TEST_F(ZrcTest, BadScriptsStopWithFileAndLine) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.name);
    RunResult r = RunText(c.script);
    // Exactly 1 is wanted, so a crash or a command that never started does not pass for a reported
    // error.
    EXPECT_EQ(r.status, 1) << r.out;
    std::string want = dir_ + "/" + c.expect;
    // rfind with position 0 can match only at the very start, so the expected message must be the
    // first thing printed; find would also accept it after other output.
    EXPECT_EQ(r.out.rfind(want, 0), 0u) << "want: " << want << "\ngot:  " << r.out;
  }
}

// Labels name their keys as the menu shows them; each must be a key of
// the item's own command, not necessarily its only one.
TEST_F(ZrcTest, LabelsThatShowTheirOwnKeysCompile) {
  // The key may follow the label after either \b or \t. Ctrl+S is matched by the virtual key 0x53
  // with CONTROL, just as Ctrl+N is by "^N". Command 111 has both ^U and ^Z and shows one of them;
  // command 121 has keys, but its label shows none, which is allowed.
  RunResult r = RunText(
      "1 MENU\nBEGIN\n POPUP \"&File\"\n BEGIN\n"
      "  MENUITEM \"&New\\bCtrl+N\", 103\n  MENUITEM \"&Save\\tCtrl+S\", 106\n"
      "  MENUITEM \"&Undo\\bCtrl+Z\", 111\n  MENUITEM \"E&xit\\bAlt+F4\", 109\n"
      "  MENUITEM \"&Delete\\bDel\", 115\n  MENUITEM \"&Help\\bF1\", 117\n"
      "  MENUITEM \"Find &Next\\bShift+F3\", 120\n  MENUITEM \"No key\", 121\n END\nEND\n"
      "2 ACCELERATORS\nBEGIN\n \"^N\", 103\n 0x53, 106, VIRTKEY, CONTROL\n \"^U\", 111\n \"^Z\", 111\n"
      " VK_F4, 109, VIRTKEY, ALT\n VK_DELETE, 115, VIRTKEY\n VK_F1, 117, VIRTKEY\n"
      " VK_F3, 120, VIRTKEY, SHIFT\n \"a\", 121\n \"^A\", 121\nEND\n");
  EXPECT_EQ(r.status, 0) << r.out;
}

// A script written by a program carries #line lines, and what is wrong is
// said at the line of its source (here a table of keys).
TEST_F(ZrcTest, LineDirectivesNameTheSourceOfAnError) {
  // This file is never created: zrc takes the name from the #line text alone.
  std::string table = dir_ + "/table.def";
  RunResult r = RunText("1 ACCELERATORS\nBEGIN\n#line 7 \"" + table + "\"\n  \"^A\", 118\n#line 12 \"" + table +
                        "\"\n  \"^N\", 103\n  \"^A\", 119\nEND\n");
  EXPECT_EQ(r.status, 1);
  // The closing newline in the expected text makes the whole first line match, with nothing after
  // the second line number.
  EXPECT_EQ(r.out.rfind(table + ":13: error: key Ctrl+A is bound twice: to command 119 here and to command 118 at " +
                            table + ":7\n", 0), 0u) << r.out;
}

// The program's menu and keys are written from the command table; each
// line points at the row it came from, so zrc's errors name that row: the
// row holds the item's text, or the id the key gives.
TEST_F(ZrcTest, TheWrittenMenuPointsEachLineAtItsRowOfTheCommandTable) {
  std::string out = dir_ + "/menus.rc";
  std::string cmd = std::string(ZEL_BINARY_DIR) + "/tools/zrc/menus_from_commands '" + out + "'";
  // Everything below reads the file this command writes, so the test stops here if it fails.
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::vector<std::string> table;
  {
    std::ifstream in(std::string(ZEL_SOURCE_DIR) + "/src/resources/commands.def");
    for (std::string l; std::getline(in, l);) table.push_back(l);
  }
  std::ifstream in(out);
  // row keeps the table row of the latest #line and applies to the lines after it until the next
  // one.
  std::string line, row;
  int items = 0, keys = 0;
  while (std::getline(in, line)) {
    if (line.rfind("#line ", 0) == 0) {
      // Skips the six characters of "#line "; stoul then reads the digits and stops at the blank
      // before the file name.
      size_t n = std::stoul(line.substr(6));
      ASSERT_NE(line.find("src/resources/commands.def\""), std::string::npos) << line;
      // Rows are numbered from 1 while the vector starts at 0, so a 0 here would make n - 1 wrap
      // round. Both bounds are fatal checks because the index is used next.
      ASSERT_GE(n, 1u);
      ASSERT_LE(n, table.size());
      row = table[n - 1];
      continue;
    }
    SCOPED_TRACE(line + "  <-  " + row);
    // The opening quote is part of the search, so MENUITEM SEPARATOR, which has no text to
    // compare, is not counted as an item.
    size_t q = line.find("MENUITEM \"");
    if (q != std::string::npos) {
      // The text up to its key label, as the row writes it.
      std::string text = line.substr(q + 10);
      // Cuts at the first backslash or quote: MENUITEM "&New\bCtrl+N", 103 leaves &New. The search
      // in the row puts a quote in front, so the text must begin a string there.
      text = text.substr(0, text.find_first_of("\\\""));
      EXPECT_NE(row.find("\"" + text), std::string::npos);
      items++;
    } else if (line.find("NOINVERT") != std::string::npos) {
      // The id is what stands between the first comma and the next: "^N", 103, NOINVERT gives 103.
      std::string id = line.substr(line.find(", ") + 2);
      id = id.substr(0, id.find(','));
      // The commas on both sides make the id match as a whole field, so 103 is not found inside
      // 1103.
      EXPECT_TRUE(std::regex_search(row, std::regex(",\\s*" + id + ","))) << "the row of command " << id;
      keys++;
    }
  }
  // Without these lower limits, output in which no line was recognised would pass with nothing
  // checked.
  EXPECT_GE(items, 10);
  EXPECT_GE(keys, 10);
}

TEST_F(ZrcTest, DuplicateAcrossFilesNamesBothPlaces) {
  std::string a = Write("a.rc", "STRINGTABLE\nBEGIN\n 9, \"one\"\nEND\n");
  std::string b = Write("b.rc", "\nSTRINGTABLE\nBEGIN\n\n 9, \"two\"\nEND\n");
  RunResult r = Run({a, b});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(b + ":5: error: string 9 already defined at " + a + ":3"), std::string::npos) << r.out;
}

// ---- Pictures ---------------------------------------------------------

const char kCursorPicture[] =
    "// a tiny cursor\n"
    "ZPM 4 3\n"
    "HOTSPOT 2 1\n"
    "COLOR . NONE\n"
    "COLOR k #000000\n"
    "COLOR w #FFFFFF\n"
    "PIXELS\n"
    ".kk.\n"
    "kwwk\n"
    ".kk.\n";

// A NONE entry counts as a colour: the cursor has three with its dot, the icon two. Pictures
// without BITS are listed with 4 bits, while b.zpm asks for 1.
TEST_F(ZrcTest, PicturesGiveSizeBitsAndHotSpot) {
  Write("c.zpm", kCursorPicture);
  Write("b.zpm", "ZPM 2 2 BITS 1\nCOLOR a #102030\nCOLOR b #FFFFFF\nPIXELS\nab\nba\n");
  Write("i.zpm", "ZPM 3 1\nCOLOR . NONE\nCOLOR r #FF0000\nPIXELS\n.r.\n");
  RunResult r = RunText("600 CURSOR \"c.zpm\"\n400 BITMAP \"b.zpm\"\n500 ICON \"i.zpm\"\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("cursor 600 4x3 bits 4 hotspot 2,1 colours 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bitmap 400 2x2 bits 1 colours 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("icon 500 3x1 bits 4 colours 2"), std::string::npos) << r.out;
}

struct BadPicture {
  const char* name;
  const char* kind;  // BITMAP, ICON or CURSOR
  // A std::string, unlike the other members, because some pictures are put together with Palette
  // at run time.
  std::string picture;
  const char* expect;  // after "<dir>/p.zpm:"
};

// Gives n colour lines named from 'A' on, each a different grey: i = 2 gives "COLOR C #020202".
// The letters used here end at 'Q' for n = 17.
std::string Palette(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    char b[40];
    snprintf(b, sizeof b, "COLOR %c #%06X\n", 'A' + i, i * 0x010101);
    s += b;
  }
  return s;
}

TEST_F(ZrcTest, BadPicturesStopWithTheirLine) {
  const BadPicture cases[] = {
      {"seventeen colours", "BITMAP", "ZPM 1 1\n" + Palette(17) + "PIXELS\nA\n",
       "18: error: more than 16 colours"},
      {"three colours in one bit", "BITMAP", "ZPM 1 1 BITS 1\n" + Palette(3) + "PIXELS\nA\n",
       "4: error: more than 2 colours"},
      {"short row", "BITMAP", "ZPM 3 2\nCOLOR a #000000\nPIXELS\naaa\naa\n", "5: error: row has 2 pixels, expected 3"},
      {"missing rows", "BITMAP", "ZPM 1 3\nCOLOR a #000000\nPIXELS\na\n", "4: error: picture has 1 rows, expected 3"},
      {"colour not in palette", "ICON", "ZPM 2 1\nCOLOR a #000000\nPIXELS\nab\n",
       "4: error: colour 'b' is not in the palette"},
      {"transparent bitmap", "BITMAP", "ZPM 1 1\nCOLOR a NONE\nPIXELS\na\n",
       "4: error: a bitmap cannot have transparent pixels"},
      {"hot spot on a bitmap", "BITMAP", "ZPM 1 1\nHOTSPOT 0 0\nCOLOR a #000000\nPIXELS\na\n",
       "5: error: HOTSPOT is only for cursors"},
      {"hot spot outside", "CURSOR", "ZPM 2 2\nHOTSPOT 2 0\n", "2: error: hot spot outside the picture"},
      {"bad colour", "ICON", "ZPM 1 1\nCOLOR a red\n", "2: error: colour must be #RRGGBB or NONE"},
      {"no size line", "ICON", "\nCOLOR a #000000\n", "2: error: a picture starts with ZPM"},
      {"text after the rows", "ICON", "ZPM 1 1\nCOLOR a #000000\nPIXELS\na\nmore\n", "5: error: text after the last row"},
  };
  for (const BadPicture& c : cases) {
    SCOPED_TRACE(c.name);
    Write("p.zpm", c.picture);
    RunResult r = RunText(std::string("7 ") + c.kind + " \"p.zpm\"\n");
    EXPECT_EQ(r.status, 1) << r.out;
    // The message must name the picture file and its line, not the script that refers to it.
    std::string want = dir_ + "/p.zpm:" + c.expect;
    EXPECT_EQ(r.out.rfind(want, 0), 0u) << "want: " << want << "\ngot:  " << r.out;
  }
}

// ---- Pictures as PNG at the desktop's icon sizes ------------------------

// The RGBA pixels (0xRRGGBBAA) of a PNG that zrc wrote, and its width.
bool ReadZrcPng(const std::string& path, std::vector<uint32_t>* px, uint32_t* w, uint32_t* h) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string b = ss.str(), idat;
  // PNG numbers are stored high byte first. Each char goes through uint8_t because a signed char
  // of 0x80 or more would otherwise spread its sign into the higher bits.
  auto be32 = [&](size_t at) {
    return (uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 |
           (uint32_t)(uint8_t)b[at + 2] << 8 | (uint8_t)b[at + 3];
  };
  // 33 bytes are the 8 of the signature and the 25 of the IHDR chunk, the least needed to read a
  // size.
  if (b.size() < 33 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence 12 plus the
  // length. IHDR holds 13 bytes, so the walk goes from 8 to 33. Checksums are passed over
  // unchecked.
  for (size_t at = 8; at + 12 <= b.size(); at += 12 + be32(at)) {
    std::string type = b.substr(at + 4, 4);
    if (type == "IHDR") *w = be32(at + 8), *h = be32(at + 12);
    // The data of all IDAT chunks forms one zlib stream, so the pieces are joined before
    // unpacking.
    if (type == "IDAT") idat += b.substr(at + 8, be32(at));
  }
  // Each row is a filter byte followed by four bytes a pixel; a 5x5 icon needs 5 * 21 = 105 bytes.
  std::vector<uint8_t> raw((size_t)*h * (1 + *w * 4));
  uLongf size = raw.size();
  // size goes in as the room available and comes back as the length unpacked. A picture with less
  // data than its header promises is refused too.
  if (uncompress(raw.data(), &size, (const Bytef*)idat.data(), idat.size()) != Z_OK || size != raw.size())
    return false;
  px->clear();
  for (uint32_t y = 0; y < *h; y++)
    for (uint32_t x = 0; x < *w; x++) {
      // The 1 steps over the row's filter byte. No filter is undone, so the values are true pixels
      // only for rows written with filter 0.
      const uint8_t* q = &raw[(size_t)y * (1 + *w * 4) + 1 + x * 4];
      px->push_back((uint32_t)q[0] << 24 | (uint32_t)q[1] << 16 | (uint32_t)q[2] << 8 | q[3]);
    }
  return true;
}

// An icon drawn at a size that is no whole multiple of it takes whole
// pixels (only its own colours), keeps its outline on every side and its
// one-pixel strokes (the white column and row at 6 here, which taking
// the pixel nearest each evenly spread place would lose at 5 pixels);
// whole multiples make each pixel a square.
TEST_F(ZrcTest, IconsAtOtherSizesKeepWholePixelsOutlineAndStrokes) {
  Write("i.zpm",
        "ZPM 8 8\nCOLOR k #000000\nCOLOR r #FF0000\nCOLOR w #FFFFFF\nPIXELS\n"
        "kkkkkkkk\nkrrrrrwk\nkrrrrrwk\nkrrrrrwk\nkrrrrrwk\nkrrrrrwk\nkwwwwwwk\nkkkkkkkk\n");
  std::string script = Write("t.rc", "500 ICON \"i.zpm\"\n");
  // Alpha is the lowest byte, so all three colours are fully opaque.
  const uint32_t K = 0x000000FF, R = 0xFF0000FF, W = 0xFFFFFFFF;
  // 5 and 6 shrink the 8-pixel icon, 12 enlarges it by one and a half, and 16 doubles it.
  for (uint32_t size : {5u, 6u, 12u, 16u}) {
    SCOPED_TRACE(size);
    std::string out = dir_ + "/png" + std::to_string(size);
    mkdir(out.c_str(), 0755);
    RunResult r = Run({script}, "--png '" + out + "' --size " + std::to_string(size));
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    // The file is named after the resource's kind and id. This check and the two on the size are
    // fatal because at() indexes px without a bounds check.
    ASSERT_TRUE(ReadZrcPng(out + "/icon500.png", &px, &w, &h));
    ASSERT_EQ(w, size);
    ASSERT_EQ(h, size);
    auto at = [&](uint32_t x, uint32_t y) { return px[(size_t)y * w + x]; };
    std::set<uint32_t> colours(px.begin(), px.end());
    // Equal sets rule out both a blended colour and one of the three being lost.
    EXPECT_EQ(colours, (std::set<uint32_t>{K, R, W}));
    for (uint32_t i = 0; i < size; i++) {
      EXPECT_EQ(at(i, 0), K);
      EXPECT_EQ(at(i, size - 1), K);
      EXPECT_EQ(at(0, i), K);
      EXPECT_EQ(at(size - 1, i), K);
    }
    // A white column through the top rows and a white row across.
    // (probed within the picture's second row and column)
    uint32_t in = std::max(1u, size * 3 / 16);
    int whiteColumns = 0, whiteRows = 0;
    // Counts white pixels along one probe row, leaving out the outline at both ends, which gives
    // the stroke's width in pixels.
    for (uint32_t x = 1; x + 1 < size; x++) whiteColumns += at(x, in) == W;
    for (uint32_t y = 1; y + 1 < size; y++) whiteRows += at(in, y) == W;
    EXPECT_GE(whiteColumns, 1);
    // The limit is size / 8 rounded up: 1 at sizes 5 and 6, 2 at 12 and 16. A stroke may thus grow
    // with the icon but not beyond its scale.
    EXPECT_LE(whiteColumns, (int)(size + 7) / 8);
    EXPECT_GE(whiteRows, 1);
    EXPECT_LE(whiteRows, (int)(size + 7) / 8);
    // Clearing the lowest bit of x and y finds the top left pixel of each 2x2 square: (5, 3) is
    // compared with (4, 2).
    if (size == 16) {
      for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 0; x < 16; x++) ASSERT_EQ(at(x, y), at(x & ~1u, y & ~1u)) << x << "," << y;
    }
  }
}

// ---- Output file ------------------------------------------------------

TEST_F(ZrcTest, FailedRunLeavesNoOutputAndGoodRunWritesTable) {
  std::string out = dir_ + "/out.cpp";
  std::string good = Write("g.rc", "STRINGTABLE\nBEGIN\n 3, \"three\"\nEND\n");
  // "-o" takes the place of the default "--dump", so the table goes to a file instead of the
  // listing.
  RunResult ok = Run({good}, "-o '" + out + "'");
  ASSERT_EQ(ok.status, 0) << ok.out;
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("{3, \"three\"}"), std::string::npos);
  EXPECT_NE(text.find("const ResourceTable g_zelResources"), std::string::npos);

  std::string bad = Write("x.rc", "STRINGTABLE\nBEGIN\n 3, \"three\nEND\n");
  // Uses the path the good run has just filled, so the failing run has to remove an existing file,
  // not merely avoid creating one.
  RunResult fail = Run({bad}, "-o '" + out + "'");
  EXPECT_EQ(fail.status, 1);
  struct stat st;
  // stat returns 0 when the file exists, so a result other than 0 is what shows it is gone.
  EXPECT_NE(stat(out.c_str(), &st), 0) << "a stale output would look up to date";
}

}  // namespace
