// The command dispatcher through the running program: the refusal while a
// document revoke waits, the transport commands and buttons, the save
// question before a recording, the panel's notifications, the help file,
// the Options toggles; and the state of the menus and buttons after them.
#include "shell_fixture.h"

#include <fstream>

#include "document/TempFiles.h"

#include "transport/Transport.h"
#include "view/WaveformView.h"
#include "support/status_text.h"

using namespace shelltest;

namespace {

class DispatchTest : public ShellTest {
 protected:
  void Open(const std::string& name = "a.wav", DWORD n = 800) {
    WriteWave(name, n);
    ASSERT_TRUE(Start({name}));
  }
  void Select(int from, int to) {
    HWND v = ViewWindow();
    ASSERT_NE(v, 0);
    zt::Drag(v, POINT{from, 20}, POINT{to, 20});
  }
};

TEST_F(DispatchTest, WhileADocumentRevokeWaitsEveryCommandIsRefused) {
  Open();
  DocRevokePending = 1;
  const std::pair<UINT, LPARAM> commands[] = {
      {IDM_EDIT_PANEL, MAKELONG(EditState.hwndPanel, PN_DONE)},
      {IDM_PLAY, 0},
      {IDM_NEW, 0},
      {IDM_ABOUT, 0},
      {IDM_DISPLAY_TOGGLE, 0}};
  BYTE flags = TransportFlags;
  for (auto [id, lp] : commands) {
    SCOPED_TRACE(id);
    zt::ReplyButton(IDOK);
    EXPECT_EQ(Command(id, lp), 0);
    EXPECT_EQ(zt::LastModalText(), "Waiting for a document to be revoked.\nPlease wait.\nOK");
  }
  DocRevokePending = 0;
  EXPECT_EQ(TransportFlags, flags);
  EXPECT_EQ(DisplayMode, 0);
  EXPECT_EQ(Caption(), "Zelwave - a.wav ");
  EXPECT_TRUE(VirtualWavePlayed().empty());
  EXPECT_EQ(zt::ModalHistory().size(), 5u);  // only the refusals: no About box
}

TEST_F(DispatchTest, RewindClearsTheSelectionAndStopKeepsIt) {
  Open();
  Select(10, 60);
  DWORD s = 0, e = 0;
  GetViewSelection(EditState.hView, &s, &e);
  ASSERT_LT(s, e);
  Command(IDC_BUTTON_STOP);  // stop: the selection stays
  DWORD s2 = 0, e2 = 0;
  GetViewSelection(EditState.hView, &s2, &e2);
  EXPECT_EQ(s2, s);
  EXPECT_EQ(e2, e);
  Command(IDM_STOP);  // Esc
  GetViewSelection(EditState.hView, &s2, &e2);
  EXPECT_EQ(e2, e);
  SetViewPosition(EditState.hView, 300);
  Command(IDC_BUTTON_REWIND);
  GetViewSelection(EditState.hView, &s2, &e2);
  EXPECT_EQ(s2, e2);
  EXPECT_EQ(GetViewPosition(EditState.hView), 0u);
}

TEST_F(DispatchTest, RecordOnAChangedDocumentAsksToSaveFirst) {
  Open();
  Change();
  zt::ReplyButton(IDCANCEL);
  EXPECT_EQ(Command(IDC_BUTTON_RECORD), 0);
  EXPECT_EQ(zt::LastModalText().rfind("The file a.wav has been changed.", 0), 0u);
  EXPECT_EQ(EditState.hWaveIn, 0);
  EXPECT_EQ(EditState.dataLength, 800u);
  EXPECT_EQ(DocumentDirty, 1);

  zt::ReplyButton(IDNO);
  EXPECT_EQ(Command(IDM_RECORD), 0);
  EXPECT_NE(EditState.hWaveIn, 0);
  EXPECT_TRUE(TransportFlags & TF_BUSY);
  zt::AdvanceMs(500);
  Command(IDM_STOP);
  EXPECT_EQ(EditState.hWaveIn, 0);
  EXPECT_GT(EditState.dataLength, 0u);
}

TEST_F(DispatchTest, PanelNotifications) {
  Open();
  HWND panel = EditState.hwndPanel;
  // A code the panel does not send only refreshes the buttons.
  ReplaceTransportFlags(TF_PLAYABLE | TF_RECORDABLE | TF_BUSY);
  Command(IDM_EDIT_PANEL, MAKELONG(panel, 7));
  EXPECT_EQ(TransportFlags, TF_PLAYABLE | TF_RECORDABLE | TF_BUSY);
  EXPECT_FALSE(ButtonEnabled(IDC_BUTTON_PLAY));
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_STOP));
  EXPECT_TRUE(zt::ModalHistory().empty());
  // Done: busy ends.
  Command(IDM_EDIT_PANEL, MAKELONG(panel, PN_DONE));
  EXPECT_EQ(TransportFlags, TF_PLAYABLE | TF_RECORDABLE);
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_PLAY));
  EXPECT_FALSE(ButtonEnabled(IDC_BUTTON_STOP));
  // The record limit: a message, playable, not busy.
  ReplaceTransportFlags(TF_RECORDABLE | TF_BUSY);
  zt::ReplyButton(IDOK);
  Command(IDM_EDIT_PANEL, MAKELONG(panel, PN_RECORD_LIMIT));
  EXPECT_EQ(zt::LastModalText(), "Record limit reached\nOK");
  EXPECT_EQ(TransportFlags, TF_PLAYABLE | TF_RECORDABLE);
}

TEST_F(DispatchTest, PlayFailureShowsTheErrorAndAnswersOne) {
  ASSERT_TRUE(Start());
  zt::ReplyButton(IDOK);
  EXPECT_EQ(Command(IDM_PLAY), 1);
  EXPECT_EQ(zt::LastModalText(), "Cannot perform this operation without a waveform.\nOK");
}

TEST_F(DispatchTest, PlayingAndTheStateOfMenusAndButtons) {
  Open();
  EXPECT_TRUE(Grayed(IDM_SAVE));
  EXPECT_FALSE(Grayed(IDM_SAVEAS));
  EXPECT_FALSE(Grayed(IDM_NEW));
  EXPECT_FALSE(Grayed(IDM_CUT));
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_PLAY));
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_RECORD));
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_REWIND));
  EXPECT_FALSE(ButtonEnabled(IDC_BUTTON_PAUSE));
  EXPECT_FALSE(ButtonEnabled(IDC_BUTTON_STOP));

  EXPECT_EQ(Command(IDC_BUTTON_PLAY), 0);
  ASSERT_TRUE(TransportFlags & TF_BUSY);
  UpdateMenuState();  // as a command does after playback started
  for (UINT cmd : {112u, 113u, 114u, 115u}) EXPECT_TRUE(Grayed(cmd)) << cmd;
  EXPECT_FALSE(ButtonEnabled(IDC_BUTTON_PLAY));
  EXPECT_FALSE(ButtonEnabled(IDC_BUTTON_RECORD));
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_PAUSE));
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_STOP));
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_REWIND));

  zt::AdvanceMs(300);  // 800 bytes at 8000 a second: played out
  EXPECT_FALSE(TransportFlags & TF_BUSY);
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_PLAY));
  EXPECT_FALSE(ButtonEnabled(IDC_BUTTON_STOP));
  EXPECT_EQ(VirtualWavePlayedBytes().size(), 800u);
}

TEST_F(DispatchTest, EmptyDocumentMenus) {
  ASSERT_TRUE(Start());
  for (UINT cmd : {106u, 107u, 103u, 111u, 112u, 113u, 115u, 114u}) EXPECT_TRUE(Grayed(cmd)) << cmd;
  EXPECT_FALSE(Grayed(IDM_OPEN));
  EXPECT_FALSE(Grayed(IDM_EXIT));
  EXPECT_FALSE(ButtonEnabled(IDC_BUTTON_PLAY));
  EXPECT_FALSE(ButtonEnabled(IDC_BUTTON_REWIND));
  EXPECT_TRUE(ButtonEnabled(IDC_BUTTON_RECORD));
  // The audio clipboard holds audio: Paste is offered while the view edits.
  SetEditFlags(EF_CLIPBOARD, true);
  UpdateMenuState();
  EXPECT_FALSE(Grayed(IDM_PASTE));
  SetEditFlags(EF_EDITING, false);
  UpdateMenuState();
  EXPECT_TRUE(Grayed(IDM_PASTE));
}

TEST_F(DispatchTest, UndoFollowsItsSwitch) {
  Open();
  SetEditFlags(EF_UNDO, true);
  UpdateMenuState();
  EXPECT_FALSE(Grayed(IDM_UNDO));
  Command(IDM_UNDO_TOGGLE);
  EXPECT_EQ(UndoDisabled, 1);
  EXPECT_EQ(zt::MenuText(Main(), IDM_UNDO_TOGGLE), "Enable &Undo");
  EXPECT_TRUE(Grayed(IDM_UNDO));
  Command(IDM_UNDO_TOGGLE);
  EXPECT_EQ(zt::MenuText(Main(), IDM_UNDO_TOGGLE), "Disable &Undo");
  EXPECT_FALSE(Grayed(IDM_UNDO));
}

// Edits that cannot be done say why and leave the document and its
// change mark alone; an undo that lacks memory stays on offer.
TEST_F(DispatchTest, FailedEditsSayWhy) {
  Open();
  Select(10, 20);
  Command(IDM_COPY);
  ASSERT_TRUE(EditFlags & EF_CLIPBOARD);
  char clip[TEMP_NAME_SIZE];
  TempFileName(TEMP_CLIPBOARD, clip, sizeof clip);
  std::ofstream(clip, std::ios::trunc) << "RIFF and no more";
  zt::ReplyButton(IDOK);
  Command(IDM_PASTE);
  EXPECT_EQ(zt::LastModalText(), "Internal error: Error in temporary file.\nOK");
  EXPECT_EQ(EditState.dataLength, 800u);
  EXPECT_EQ(Caption(), "Zelwave - a.wav ") << "not marked changed";

  Command(IDM_DELETE);
  DWORD afterDelete = EditState.dataLength;
  ASSERT_LT(afterDelete, 800u);
  ASSERT_FALSE(Grayed(IDM_UNDO));
  KernelFailAllocation(1);
  zt::ReplyButton(IDOK);
  Command(IDM_UNDO);
  KernelFailAllocation(0);
  EXPECT_EQ(zt::LastModalText(), "Not enough memory for this operation.\nOK");
  EXPECT_EQ(EditState.dataLength, afterDelete);
  EXPECT_FALSE(Grayed(IDM_UNDO)) << "still offered";
  Command(IDM_UNDO);
  EXPECT_EQ(EditState.dataLength, 800u);
  EXPECT_TRUE(Grayed(IDM_UNDO));
}

TEST_F(DispatchTest, DisplayModeToggleRewritesTheReadouts) {
  Open("a.wav", 8000);
  EXPECT_EQ(zt::ControlText(EditState.hwndPanel, IDC_LENGTH_TEXT), "00:01.00");
  Command(IDM_DISPLAY_TOGGLE);
  EXPECT_EQ(DisplayMode, 1);
  EXPECT_EQ(zt::MenuText(Main(), IDM_DISPLAY_TOGGLE), "&Display as Time");
  EXPECT_EQ(zt::ControlText(EditState.hwndPanel, IDC_LENGTH_TEXT), "8000");
  Command(IDM_DISPLAY_TOGGLE);
  EXPECT_EQ(zt::MenuText(Main(), IDM_DISPLAY_TOGGLE), "&Display in Samples");
  EXPECT_EQ(zt::ControlText(EditState.hwndPanel, IDC_LENGTH_TEXT), "00:01.00");
}

TEST_F(DispatchTest, HelpOpensTheProgramsHelpFile) {
  std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/resources/zelwave.HLP", Path("zelwave.HLP"));
  ASSERT_TRUE(Start());
  Command(IDM_FORMAT_HELP, MAKELONG(0, 5));  // not the format dialog's Help button
  EXPECT_EQ(HelpWindow(), 0);
  Command(IDM_FORMAT_HELP, MAKELONG(0, IDC_FORMAT_HELP));
  ASSERT_NE(HelpWindow(), 0);
  EXPECT_EQ(HelpShownContext(), 1u);
  EXPECT_STREQ(HelpShownTitle(), "Default Recording Format");
  EXPECT_TRUE(zt::SavePng(HelpWindow(), std::string(ZEL_BINARY_DIR) + "/screenshots/shell_help_format_topic.png"));
  zt::PressKey(VK_F1);
  EXPECT_STREQ(HelpShownTitle(), "Contents");
  WinHelp(Main(), HelpFilePath(), HELP_QUIT, 0);
  zt::RunUntilIdle();
  EXPECT_TRUE(zt::ModalHistory().empty());
}

// An installed program keeps its help file in the data folder beside its
// own (bin/zelwave, share/zelwave/zelwave.HLP); one beside the program
// still comes first, and with none the missing name is the one beside it.
TEST_F(DispatchTest, HelpIsFoundBesideTheProgramThenInTheSharedDataFolder) {
  namespace fs = std::filesystem;
  const std::string help = std::string(ZEL_SOURCE_DIR) + "/resources/zelwave.HLP";
  fs::create_directories(Path("inst/bin"));
  fs::create_directories(Path("inst/share/zelwave"));
  fs::copy_file(help, Path("inst/share/zelwave/zelwave.HLP"));
  SetModuleFileNameForTests(Path("inst/bin/zelwave").c_str());
  ASSERT_TRUE(Start());
  Command(IDM_FORMAT_HELP, MAKELONG(0, IDC_FORMAT_HELP));
  ASSERT_NE(HelpWindow(), 0);
  EXPECT_EQ(HelpShownContext(), 1u);
  EXPECT_EQ(std::string(HelpFilePath()), Path("inst/share/zelwave/zelwave.HLP"));
  WinHelp(Main(), HelpFilePath(), HELP_QUIT, 0);
  zt::RunUntilIdle();
  EXPECT_TRUE(zt::ModalHistory().empty());

  fs::copy_file(help, Path("inst/bin/zelwave.HLP"));
  EXPECT_EQ(std::string(HelpFilePath()), Path("inst/bin/zelwave.HLP"));
  // A folder of that name is no help file.
  fs::remove(Path("inst/bin/zelwave.HLP"));
  fs::create_directories(Path("inst/bin/zelwave.HLP"));
  EXPECT_EQ(std::string(HelpFilePath()), Path("inst/share/zelwave/zelwave.HLP"));

  fs::remove(Path("inst/share/zelwave/zelwave.HLP"));
  fs::remove(Path("inst/bin/zelwave.HLP"));
  zt::ReplyButton(IDOK);
  zt::PressKey(VK_F1);
  EXPECT_EQ(HelpWindow(), 0);
  EXPECT_EQ(zt::LastModalText().rfind("Cannot open the help file " + Path("inst/bin/zelwave.HLP") + ".", 0), 0u)
      << zt::LastModalText();
}

}  // namespace

namespace {

// Picks the rate in the Default Recording Format dialog and presses OK.
void ChooseRateInTheDialog(const char* label) {
  zt::ReplyWith([label](HWND d) {
    EXPECT_EQ(zt::Text(d), "Default Recording Format");
    HWND combo = GetDlgItem(d, IDC_SAMPLE_RATE);
    LRESULT i = SendMessage(combo, CB_FINDSTRING, (WPARAM)-1, (LPARAM)label);
    ASSERT_NE(i, CB_ERR) << label;
    SendMessage(combo, CB_SETCURSEL, (WPARAM)i, 0);
    SendMessage(d, WM_COMMAND, IDC_SAMPLE_RATE, MAKELPARAM(combo, CBN_SELCHANGE));
    zt::RunUntilIdle();
    zt::Click(d, IDOK);
  });
}

std::string Status() { return zt::ControlText(EditState.hwndPanel, IDC_STATUS_LINE); }

// Options, Recording Format sets the default format; an empty document is
// made anew in it, a document with samples keeps its own.
TEST_F(DispatchTest, RecordingFormatRenewsAnEmptyDocument) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(Status(), zt::IdleStatus("PCM", 8000, 8, 1));
  ChooseRateInTheDialog("11,025 Hz");
  Command(IDM_RECORDING_FORMAT);
  EXPECT_EQ(DefaultRecordingFormat.nSamplesPerSec, 11025u);
  EXPECT_EQ(DefaultRecordingFormat.nAvgBytesPerSec, 11025u);
  EXPECT_EQ(Status(), zt::IdleStatus("PCM", 11025, 8, 1));
  EXPECT_EQ(FormatRecordDword((const BYTE*)EditState.lpFormat, EditState.formatSize, WFR_RATE),
            11025u);
  EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
}

TEST_F(DispatchTest, RecordingFormatLeavesADocumentWithSamples) {
  Open("b.wav");
  ChooseRateInTheDialog("22,050 Hz");
  Command(IDM_RECORDING_FORMAT);
  EXPECT_EQ(DefaultRecordingFormat.nSamplesPerSec, 22050u);
  EXPECT_EQ(FormatRecordDword((const BYTE*)EditState.lpFormat, EditState.formatSize, WFR_RATE),
            8000u);
  EXPECT_EQ(Status(), zt::IdleStatus("PCM", 8000, 8, 1));
  EXPECT_EQ(Caption(), "Zelwave - b.wav ");
}

// The dialog's Help button reaches the dispatcher, which opens the help
// file at the recording-format topic; the dialog stays open.
TEST_F(DispatchTest, RecordingFormatHelpOpensItsTopic) {
  std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/resources/zelwave.HLP",
                             Path("zelwave.HLP"));
  ASSERT_TRUE(Start());
  bool stayed = false;
  zt::ReplyWith([&](HWND d) {
    zt::Click(d, IDC_FORMAT_HELP);
    stayed = IsWindow(d) && IsWindowVisible(d);
    zt::Click(d, IDCANCEL);
  });
  Command(IDM_RECORDING_FORMAT);
  EXPECT_TRUE(stayed);
  ASSERT_NE(HelpWindow(), 0);
  EXPECT_EQ(HelpShownContext(), 1u);
  WinHelp(Main(), HelpFilePath(), HELP_QUIT, 0);
  zt::RunUntilIdle();
}

}  // namespace
