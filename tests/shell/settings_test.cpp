// The settings file and the recent-file list: what each key accepts, the
// place of the file, the window's place kept across a minimised end, and
// the order, length and case rules of the list in the file and the menu.
#include "shell_fixture.h"

using namespace shelltest;

namespace {

class SettingsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    NoteModulePath();
  }
};

TEST_F(SettingsTest, EachKeyTakesOnlyWhatItAccepts) {
  struct Case {
    const char* ini;
    std::function<bool()> check;
  };
  const Case cases[] = {
      {"CHANNELS=3\n", [] { return DefaultRecordingFormat.nChannels == 1; }},
      {"CHANNELS=2\n", [] { return DefaultRecordingFormat.nChannels == 2; }},
      {"CHANNELS=abc\n", [] { return DefaultRecordingFormat.nChannels == 1; }},
      {"CHANNELS=65537\n", [] { return DefaultRecordingFormat.nChannels == 1; }},
      {"DISPLAYMODE=2\n", [] { return DisplayMode == 0; }},
      {"DISPLAYMODE=1\n", [] { return DisplayMode == 1; }},
      {"SAMPLERATE=12000\n", [] { return DefaultRecordingFormat.nSamplesPerSec == 12000; }},
      {"SHOW=7\n", [] { return PlayShow == 2; }},
      {"", [] { return PlayShow == 0 && PlaySync == 1; }},
      {"SYNC=abc\n", [] { return PlaySync == 0; }},
      {"NOUNDO=1\n", [] { return UndoDisabled == 1; }},
      {"FORMAT=65543\n", [] { return DefaultRecordingFormat.wFormatTag == 7; }},
      {"STARTX=-32768\nSTARTY=  +25x\n", [] { return StartX == -32768 && StartY == 25; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    ResetSettings();
    WriteIni(c.ini);
    LoadSettings();
    EXPECT_TRUE(c.check());
  }
}

TEST_F(SettingsTest, ReadSettingParsesAsTheFormattingFunctionWrites) {
  const std::pair<const char*, LONG> cases[] = {
      {"42", 42}, {" \t-7", -7}, {"+3abc", 3}, {"abc", 0}, {"4294967297", 1}, {"-2147483648", INT32_MIN}};
  for (auto [text, value] : cases) {
    WriteIni(std::string("K=") + text + "\n");
    EXPECT_EQ(ReadSetting("K", 99), value) << text;
  }
  WriteIni("K=\n");
  EXPECT_EQ(ReadSetting("K", 99), 99);
  WriteSetting("K", -12345);
  EXPECT_EQ(IniValue("K"), "-12345");
}

TEST_F(SettingsTest, ShownAsNumbersFromTheStartAndUndoSwitchedOff) {
  WriteIni("DISPLAYMODE=1\nNOUNDO=1\n");
  WriteWave("a.wav", 8000);
  ASSERT_TRUE(Start({"a.wav"}));
  EXPECT_EQ(zt::ControlText(EditState.hwndPanel, IDC_LENGTH_TEXT), "8000");
  EXPECT_EQ(zt::MenuText(Main(), IDM_DISPLAY_TOGGLE), "&Display as Time");
  EXPECT_EQ(zt::MenuText(Main(), IDM_UNDO_TOGGLE), "Enable &Undo");
}

TEST_F(SettingsTest, AMinimisedEndKeepsTheStoredPlace) {
  WriteIni("STARTX=33\nSTARTY=44\n");
  ASSERT_TRUE(Start());
  RECT r;
  GetWindowRect(Main(), &r);
  EXPECT_EQ(r.left, 33);
  EXPECT_EQ(r.top, 44);
  SetWindowPos(Main(), 0, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(Main(), SW_MINIMIZE);
  zt::RunUntilIdle();
  ASSERT_TRUE(Close());
  EXPECT_EQ(IniValue("STARTX"), "33");
  EXPECT_EQ(IniValue("STARTY"), "44");
  EXPECT_EQ(IniValue("NOUNDO"), "0");

  // Not minimised: the place is written.
  ResetProgram();
  ASSERT_TRUE(Start());
  SetWindowPos(Main(), 0, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ASSERT_TRUE(Close());
  EXPECT_EQ(IniValue("STARTX"), "200");
  EXPECT_EQ(IniValue("STARTY"), "150");
}

TEST_F(SettingsTest, TheFileStaysBesideTheProgramOrGoesToTheUsersFolder) {
  EXPECT_EQ(std::string(SettingsFilePath()), Ini());
  // A program whose folder cannot be written keeps the same file name in
  // the user's configuration folder.
  SetModuleFileNameForTests(Path("installed/bin/zelwave").c_str());
  NoteModulePath();
  EXPECT_EQ(std::string(SettingsFilePath()), Path("config/zelwave/zelwave.INI"));
  WriteSetting("SYNC", 0);
  EXPECT_TRUE(Exists(Path("config/zelwave/zelwave.INI")));
  // An installed program is one in a "bin" folder, even where it could
  // write there (root running /usr/bin/zelwave).
  std::filesystem::create_directories(Path("usr/bin"));
  SetModuleFileNameForTests(Path("usr/bin/zelwave").c_str());
  NoteModulePath();
  EXPECT_EQ(std::string(SettingsFilePath()), Path("config/zelwave/zelwave.INI"));
  EXPECT_FALSE(Exists(Path("usr/bin/zelwave.INI")));
  // A program file with an extension has it replaced; a '.' in a folder
  // name is left alone.
  SetModuleFileNameForTests(Path("my.folder/zelwave").c_str());
  NoteModulePath();
  EXPECT_EQ(std::string(HelpFilePath()), Path("my.folder/zelwave.HLP"));
  SetModuleFileNameForTests(Path("prog.exe").c_str());
  NoteModulePath();
  EXPECT_EQ(std::string(HelpFilePath()), Path("prog.HLP"));
  EXPECT_EQ(std::string(SettingsFilePath()), Path("prog.INI"));
}

class RecentFilesTest : public ShellTest {
 protected:
  std::vector<std::string> Keys() {
    std::vector<std::string> v;
    for (int i = 1; i <= 4; i++) v.push_back(IniValue("FILE" + std::to_string(i)));
    return v;
  }
  std::vector<std::string> Items() {
    std::vector<std::string> v;
    for (UINT id = 131; id <= 134; id++)
      if (zt::MenuState(Main(), id) != (UINT)-1) v.push_back(zt::MenuText(Main(), id));
    return v;
  }
};

TEST_F(RecentFilesTest, SequencesOfOpenedFiles) {
  ASSERT_TRUE(Start());
  for (const char* f : {"A", "B", "C", "D", "E"}) AddRecentFile(f);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"E", "D", "C", "B"}));
  EXPECT_EQ(Items(), (std::vector<std::string>{"&1 E", "&2 D", "&3 C", "&4 B"}));
  AddRecentFile("C");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"C", "E", "D", "B"}));
  EXPECT_EQ(Items(), (std::vector<std::string>{"&1 C", "&2 E", "&3 D", "&4 B"}));
  EXPECT_NE(zt::MenuState(Main(), IDM_RECENT_SEPARATOR), (UINT)-1);  // one separator
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(GetMenu(Main()), 0)), 6 + 1 + 4);
}

TEST_F(RecentFilesTest, ADuplicateDiffersOnlyInCase) {
  WriteIni("FILE1=C:\\OTHER.WAV\nFILE2=C:\\SOUNDS\\A.WAV\n");
  ASSERT_TRUE(Start());
  AddRecentFile("c:\\sounds\\a.wav");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"c:\\sounds\\a.wav", "C:\\OTHER.WAV", "", ""}));
}

TEST_F(RecentFilesTest, AnEmptyFirstKeyHidesTheRest) {
  WriteIni("FILE1=\nFILE2=old.wav\n");
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(zt::MenuState(Main(), IDM_RECENT_SEPARATOR), (UINT)-1);
  AddRecentFile("new.wav");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"new.wav", "old.wav", "", ""}));
  EXPECT_EQ(Items(), (std::vector<std::string>{"&1 new.wav", "&2 old.wav"}));
}

TEST_F(RecentFilesTest, ALongPathShowsItsFirst120Characters) {
  std::string path = "/" + std::string(199, 'p');
  WriteIni("FILE1=" + path + "\n");
  ASSERT_TRUE(Start());
  EXPECT_EQ(zt::MenuText(Main(), IDM_RECENT_FIRST), "&1 " + path.substr(0, 120));
  EXPECT_EQ(std::string(RecentFiles[0]), path);
}

TEST_F(RecentFilesTest, ChoosingAnEntryOpensItsFile) {
  std::string a = WriteWave("a.wav", 400), b = WriteWave("b.wav", 600);
  WriteIni("FILE1=" + b + "\nFILE2=" + a + "\n");
  ASSERT_TRUE(Start());
  EXPECT_TRUE(zt::ChooseMenu(Main(), 132));
  EXPECT_EQ(Caption(), "Zelwave - a.wav ");
  EXPECT_EQ(EditState.dataLength, 400u);
  EXPECT_EQ(TransportFlags, TF_PLAYABLE | TF_RECORDABLE);
  EXPECT_EQ(Keys(), (std::vector<std::string>{a, b, "", ""}));
}

}  // namespace

namespace {

// The end of a run writes the settings file once, and not at all when no
// setting changed; the values are those of the run; a recent-file change
// is one write too, and opening the first file again none.
TEST_F(SettingsTest, EachSaveWritesTheFileOnceAndOnlyWhenSomethingChanged) {
  ASSERT_TRUE(Start());
  int before = ProfileFileWrites();
  SaveSettings(Main());
  EXPECT_EQ(ProfileFileWrites() - before, 1) << "fourteen keys, one write";
  EXPECT_EQ(IniValue("SAMPLERATE"), "8000");
  EXPECT_EQ(IniValue("NOUNDO"), "0");
  std::string saved = ReadFile(Ini());

  before = ProfileFileWrites();
  SaveSettings(Main());
  EXPECT_EQ(ProfileFileWrites() - before, 0) << "nothing changed";
  EXPECT_EQ(ReadFile(Ini()), saved);

  DefaultRecordingFormat.nSamplesPerSec = 22050;
  UndoDisabled = 1;
  before = ProfileFileWrites();
  SaveSettings(Main());
  EXPECT_EQ(ProfileFileWrites() - before, 1);
  EXPECT_EQ(IniValue("SAMPLERATE"), "22050");
  EXPECT_EQ(IniValue("NOUNDO"), "1");
  EXPECT_EQ(IniValue("CHANNELS"), "1") << "the others kept";

  before = ProfileFileWrites();
  AddRecentFile("a.wav");
  AddRecentFile("b.wav");
  EXPECT_EQ(ProfileFileWrites() - before, 2) << "one write per change of the list";
  before = ProfileFileWrites();
  AddRecentFile("b.wav");
  EXPECT_EQ(ProfileFileWrites() - before, 0) << "the list as it was";
  EXPECT_EQ(IniValue("FILE1"), "b.wav");
  EXPECT_EQ(IniValue("FILE2"), "a.wav");
}

// A save whose write fails at any step leaves the old file whole.
TEST_F(SettingsTest, ASaveThatCannotBeWrittenKeepsTheOldFile) {
  ASSERT_TRUE(Start());
  SaveSettings(Main());
  std::string saved = ReadFile(Ini());
  DefaultRecordingFormat.nSamplesPerSec = 11025;
  for (int nth = 1; nth <= 2; nth++) {  // the write, then the flush to the disk
    KernelFailWrite(nth);
    SaveSettings(Main());
    EXPECT_EQ(KernelFailWrite(0), 0) << nth << ": the fault was met";
    EXPECT_EQ(ReadFile(Ini()), saved) << nth;
  }
  SaveSettings(Main());
  EXPECT_EQ(IniValue("SAMPLERATE"), "11025");
}

}  // namespace
