// New, load and save of the whole document, the selection in bytes, the
// caption, and the messages and status texts the operations show.
#include "document/document_fixture.h"
#include "platform/mmsystem/mmsystem.h"
#include "support/status_text.h"

namespace documenttest {
namespace {

using DocTest = DocumentTest;

// Only the rate of the default format is changed, so comparing all 20 bytes shows that the record
// is taken over as it stands. The 11025 also tells it apart from the 8000 Hz document that SetDoc
// puts there first.
TEST_F(DocTest, NewDocumentIsEmptyInTheDefaultFormat) {
  SetDoc(Ramp(100));
  DefaultRecordingFormat.nSamplesPerSec = 11025;
  ASSERT_EQ(NewDocument(ws, TRUE), 0);
  EXPECT_EQ(ws.hData, 0);
  EXPECT_EQ(ws.dataLength, 0u);
  EXPECT_EQ(ws.formatSize, 20u);
  EXPECT_EQ(memcmp(ws.lpFormat, &DefaultRecordingFormat, 20), 0);
  ShowIdleStatus();
  EXPECT_EQ(zt::ControlText(panel, 210), zt::IdleStatus("PCM", 11025, 8, 1));
  // With no data block there is nothing to write: the save returns 1 and must not leave an empty
  // file behind.
  EXPECT_EQ(SaveDocument(ws, "empty.wav"), 1);
  EXPECT_FALSE(Exists("empty.wav"));
}

TEST_F(DocTest, NewDocumentWithoutMemoryKeepsTheOldOne) {
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  // Armed only after SetDoc, whose own blocks have to be allocated, and set back to 0 before the
  // checks so that nothing later in the test fails with it.
  KernelFailAllocation(1);
  EXPECT_EQ(NewDocument(ws, TRUE), 5);
  KernelFailAllocation(0);
  EXPECT_EQ(LastError, ERR_CLASS);
  EXPECT_EQ(Data(), old);
}

// The format chunk has to keep its 16 bytes instead of growing to the 20 of the default record.
// With 64 data bytes the RIFF body is 8 + 4 + 16 + 4 + 4 + 64 = 100 bytes, and any widening would
// break the byte comparison at the end.
TEST_F(DocTest, SixteenByteFormatSurvivesLoadAndSave) {
  std::vector<BYTE> fmt = Format(1, 2, 22050, 16, 4, 16), data = Ramp(64);
  WriteFile("in.wav", WaveImage(fmt, data));
  EXPECT_EQ(LoadDocument(ws, "in.wav"), 0);
  EXPECT_EQ(ws.formatSize, 16u);
  EXPECT_EQ(Data(), data);
  EXPECT_TRUE(StatusShown("Loading file..."));
  // The last text counts here: the loading message has to be replaced by the description of the
  // new format before LoadDocument returns.
  EXPECT_EQ(StatusTexts().back(), zt::IdleStatus("PCM", 22050, 16, 2));
  EXPECT_EQ(SaveDocument(ws, "out.wav"), 0);
  EXPECT_EQ(ReadFile("out.wav"), WaveImage(fmt, data)) << "written back byte for byte";
  EXPECT_TRUE(StatusShown("Saving file..."));
}

TEST_F(DocTest, FailedLoadLeavesTheDocument) {
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  // Marked as changed beforehand, so that a load which clears the mark before it fails would be
  // noticed.
  SetDocumentDirty(true);
  WriteFile("bad.wav", "RIFF\x04\0\0\0WAVE");
  struct {
    const char* path;
    WORD status;
  } cases[] = {{"missing.wav", 1}, {"bad.wav", 2}};
  for (auto& c : cases) {
    EXPECT_EQ(LoadDocument(ws, c.path), c.status) << c.path;
    // LastError is not reset between the rows, so the second failure has to replace the 1 left by
    // the first.
    EXPECT_EQ(LastError, c.status) << c.path;
    EXPECT_EQ(Data(), old) << c.path;
    EXPECT_EQ(DocumentDirty, 1) << c.path;
    EXPECT_EQ(StatusTexts().back(), zt::IdleStatus("PCM", 8000, 8, 1)) << "not left at Loading file...";
  }
}

// Playback reads straight from the data block: a load meanwhile stops the
// device, and only then frees the old block.
TEST_F(DocTest, LoadWhilePlayingStopsTheDeviceBeforeFreeingTheBlock) {
  SetDoc(Ramp(100));
  WriteFile("in.wav", WaveImage(Pcm8Mono(), Ramp(10, 50)));
  // Kept apart because ws.hData names the new block after the load, while the old handle is still
  // needed to see when its memory goes.
  HGLOBAL oldBlock = ws.hData;
  bool closedWhileBlockAlive = false;
  // The panel's part of playback: close once the header is back.
  PanelHook() = [&](UINT msg, WPARAM, LPARAM lParam) {
    if (msg == MM_WOM_DONE) {
      // A header has to be unprepared while its device is still open, so this comes before the
      // close, which in turn brings the MM_WOM_CLOSE handled below.
      waveOutUnprepareHeader(ws.hWaveOut, (WAVEHDR*)lParam, sizeof(WAVEHDR));
      waveOutClose(ws.hWaveOut);
      return true;
    }
    if (msg == MM_WOM_CLOSE) {
      // The old block must still have its 100 bytes when the close arrives. The unlock pairs with
      // the GlobalLock that filled playHeader.lpData.
      closedWhileBlockAlive = GlobalSize(oldBlock) == 100;
      GlobalUnlock(oldBlock);
      // Clearing the handle and both state bits tells the document that the device is gone.
      // TF_BUSY is left alone here, so its later check covers what the stop itself does.
      ws.hWaveOut = 0;
      ws.TransportState &= (BYTE) ~(TS_STOPPING | TS_PLAYING);
      return true;
    }
    return false;
  };
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, (const WAVEFORMATEX*)ws.lpFormat, (uintptr_t)panel, 0,
                        CALLBACK_WINDOW),
            0u);
  ws.hWaveOut = h;
  ws.playHeader = WAVEHDR{};
  // The device gets a pointer into the document's own block, not a copy, so the block stays locked
  // until the close is handled.
  ws.playHeader.lpData = (char*)GlobalLock(ws.hData);
  ws.playHeader.dwBufferLength = ws.dataLength;
  ASSERT_EQ(waveOutPrepareHeader(h, &ws.playHeader, sizeof(WAVEHDR)), 0u);
  ASSERT_EQ(waveOutWrite(h, &ws.playHeader, sizeof(WAVEHDR)), 0u);
  ws.TransportState = TS_PLAYING;
  SetTransportFlags(TF_BUSY, true);
  zt::RunUntilIdle();

  // No messages are pumped between this call and the checks, so the done and close notifications
  // must reach the panel while LoadDocument is still running.
  EXPECT_EQ(LoadDocument(ws, "in.wav"), 0);
  EXPECT_TRUE(closedWhileBlockAlive);
  EXPECT_EQ(ws.hWaveOut, 0);
  EXPECT_EQ(GlobalSize(oldBlock), 0u) << "freed once the device let go of it";
  EXPECT_EQ(Data(), Ramp(10, 50));
  EXPECT_FALSE(TransportFlags & TF_BUSY);
  EXPECT_TRUE(StatusShown("Stopping..."));
}

TEST_F(DocTest, SaveAsksBeforeOverwriting) {
  struct {
    int answer;
    WORD status;
  } cases[] = {{IDYES, 0}, {IDNO, 1}, {IDCANCEL, 1}};
  std::vector<BYTE> data = Ramp(10);
  for (auto& c : cases) {
    // Document, mark and target file are set up anew for each answer, since the IDYES row
    // overwrites the file and clears the mark.
    SetDoc(data);
    SetDocumentDirty(true);
    WriteFile("there.wav", "old contents");
    // The answer is queued first because SaveDocument does not return until its question has been
    // answered.
    zt::ReplyButton(c.answer);
    EXPECT_EQ(SaveDocument(ws, "there.wav"), c.status) << c.answer;
    EXPECT_NE(zt::LastModalText().find("Target file exists, overwrite with new data?"),
              std::string::npos);
    EXPECT_EQ(LastError, c.status);
    if (c.status == 0) {
      EXPECT_EQ(ReadFile("there.wav"), WaveImage(Pcm8Mono(), data));
      EXPECT_EQ(DocumentDirty, 0);
    } else {
      EXPECT_EQ(ReadFile("there.wav"), "old contents");
      EXPECT_EQ(DocumentDirty, 1) << "still asked to save on leaving";
    }
  }
  // A new file needs no question.
  EXPECT_EQ(SaveDocument(ws, "fresh.wav"), 0);
  // Each queued answer was used up by its own question; one left over would mean that a save went
  // ahead without asking.
  EXPECT_EQ(zt::PendingReplies(), 0u);
}

TEST_F(DocTest, SaveRefreshesTheCaption) {
  SetTitle("/home/user/WAVES/BELL.WAV", FALSE);
  SetDoc(Ramp(10));
  SetDocumentDirty(true);
  // NULL keeps the stored name and only composes the caption again, which brings in the star for
  // the change.
  SetTitle(NULL, FALSE);
  EXPECT_EQ(Caption(), "Zelwave - BELL.WAV*");
  // The file is written under a lower-case name, yet the caption keeps BELL.WAV: a save refreshes
  // the mark, not the title. The unchanged mark is a space, so the caption keeps its length.
  EXPECT_EQ(SaveDocument(ws, "bell.wav"), 0);
  EXPECT_EQ(Caption(), "Zelwave - BELL.WAV ");
}

TEST_F(DocTest, SelectionInBytes) {
  SetDoc(Ramp(100));
  // Unequal values to start with, so that the equality below cannot hold merely because the call
  // left them alone.
  DWORD s = 1, e = 2;
  EXPECT_EQ(GetSelectionBytes(ws, &s, &e), 0);
  EXPECT_EQ(s, e) << "nothing selected";
  // Dragged from right to left: start and end must still come back in ascending order. With 100
  // bytes over 100 columns, columns 25 and 40 are bytes 25 and 40.
  Select(40, 25);
  EXPECT_EQ(GetSelectionBytes(ws, &s, &e), 0);
  EXPECT_EQ(s, 25u);
  EXPECT_EQ(e, 40u);
}

// The rows depend on their order, as the title is kept from one to the next: both the NULL and the
// empty name fall back on the MEMO.WRI of the row before. When embedded, the mark follows "WAVE
// File" instead of the document's name.
TEST_F(DocTest, CaptionNamesTheDocumentAndItsChange) {
  struct {
    const char* name;
    BOOL embedded;
    WORD dirty;
    const char* caption;
  } cases[] = {
      {"C:\\WAVES\\BELL.WAV", FALSE, 1, "Zelwave - BELL.WAV*"},
      {"C:\\WAVES\\BELL.WAV", FALSE, 0, "Zelwave - BELL.WAV "},
      {"BELL.WAV", FALSE, 0, "Zelwave - BELL.WAV "},
      {"/tmp/sounds/ring.wav", FALSE, 1, "Zelwave - ring.wav*"},
      {"C:\\DOCS\\MEMO.WRI", TRUE, 1, "Zelwave - WAVE File* in MEMO.WRI"},
      {NULL, TRUE, 0, "Zelwave - WAVE File  in MEMO.WRI"},  // no name: the old one stays
      {"", FALSE, 1, "Zelwave - MEMO.WRI*"},
  };
  for (auto& c : cases) {
    // The mark is set first because the caption is composed from it when SetTitle runs.
    SetDocumentDirty(c.dirty);
    SetTitle(c.name, c.embedded);
    EXPECT_EQ(Caption(), c.caption);
  }
  EXPECT_STREQ(FileNamePart(""), "");
  EXPECT_STREQ(FileNamePart("NAME"), "NAME");
  EXPECT_STREQ(FileNamePart("A:\\B\\"), "");
}

// The high byte picks the table and the low byte the entry: 0x120 is entry 32 of the multimedia
// errors. A low byte of 0 means success and shows no box.
TEST_F(DocTest, ShowErrorShowsTheTextOfItsCode) {
  struct {
    WORD code;
    const char* text;  // NULL: no message
  } cases[] = {
      {0, NULL},
      {0x100, NULL},
      {0x120, "The audio device does not support this audio format."},
      {0x10C, "Unknown error."},
      {7, "No audio selected."},
      {11, "Cannot perform this operation without a waveform."},
      {99, "Unknown error."},
  };
  for (auto& c : cases) {
    // The history grows over all rows, so only the difference tells whether this code opened a
    // box.
    size_t before = zt::ModalHistory().size();
    // Queued only where a box is expected, since an unused answer would stay behind for the next
    // row's box.
    if (c.text) zt::ReplyButton(IDOK);
    ShowError(c.code);
    ASSERT_EQ(zt::ModalHistory().size(), before + (c.text ? 1 : 0)) << c.code;
    if (c.text) {
      EXPECT_EQ(zt::LastModalCaption(), "Zelwave") << c.code;
      EXPECT_NE(zt::LastModalText().find(c.text), std::string::npos) << c.code;
    }
  }
}

TEST_F(DocTest, UndoMessages) {
  // A nonzero code to start from shows the difference between the kinds: kind 2 keeps it and
  // returns -1 without a box, while kind 0 clears it.
  LastError = 9;
  EXPECT_EQ(ShowUndoMessage(2), -1);
  EXPECT_EQ(LastError, ERR_TEMP_FILE) << "kind 2 shows nothing and leaves the error";
  zt::ReplyButton(IDCANCEL);
  EXPECT_EQ(ShowUndoMessage(0), IDCANCEL);
  EXPECT_EQ(LastError, 0);
  EXPECT_NE(zt::LastModalText().find("There is not enough memory to save undo information !"),
            std::string::npos);
  zt::ReplyButton(IDOK);
  EXPECT_EQ(ShowUndoMessage(1), IDOK);
  EXPECT_NE(zt::LastModalText().find("There is nothing to undo !"), std::string::npos);
}

TEST_F(DocTest, MessagesWithAnArgumentAndFetchedStrings) {
  char own[128];
  EXPECT_STREQ(FetchString(IDS_PRODUCT_NAME, own), "Zelwave");
  LPSTR shared = FetchString(IDS_ERR_NO_SELECTION, NULL);
  EXPECT_STREQ(shared, "No audio selected.");
  // The second fetch overwrites the text the first one returned, so a caller that needs a string
  // beyond the next fetch has to pass its own buffer.
  EXPECT_EQ(FetchString(IDS_ERR_LOCK, NULL), shared) << "one shared buffer";
  EXPECT_STREQ(shared, "Unable to lock global memory.");
  // String 1205 takes no argument; a format of our own table shows one.
  static const ResString strings[] = {{60001, "Cannot open %s."}, {60002, "%ld bytes"}};
  ResourceTable table = {strings, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  RegisterResourceTable(&table);
  zt::ReplyButton(IDOK);
  // The one LPARAM carries either a pointer for %s or a number for %ld, so the string's conversion
  // has to match what the caller passes. The -5 further down shows that the sign survives.
  ShowMessageArg(60001, (LPARAM) "BELL.WAV", MB_OK);
  EXPECT_NE(zt::LastModalText().find("Cannot open BELL.WAV."), std::string::npos);
  zt::ReplyButton(IDOK);
  ShowMessageArg(60002, (LPARAM)-5, MB_OK);
  EXPECT_NE(zt::LastModalText().find("-5 bytes"), std::string::npos);
  // The table is a local variable, so it has to be taken out before the test returns.
  UnregisterResourceTable(&table);
}

TEST_F(DocTest, StatusTexts) {
  ShowStatus(9015);
  EXPECT_EQ(zt::ControlText(panel, 210), "Loading file...");
  // Tag 99 has no row in the name table, so the name becomes "Unknown" while rate, bits and
  // channels still come from the record.
  SetDoc(Ramp(4), Format(99, 2, 22050, 16, 4));
  ShowIdleStatus();
  EXPECT_EQ(zt::ControlText(panel, 210), zt::IdleStatus("Unknown", 22050, 16, 2));
}

TEST_F(DocTest, BusyCursorDoesNotNest) {
  HCURSOR arrow = LoadCursor(0, IDC_ARROW), wait = LoadCursor(0, IDC_WAIT),
          cross = LoadCursor(0, IDC_CROSS);
  SetCursor(arrow);
  SetBusyCursor(TRUE);
  EXPECT_EQ(GetCursor(), wait);
  // The second call must not remember the hourglass as the cursor to restore, or the first FALSE
  // would bring back the hourglass instead of the arrow.
  SetBusyCursor(TRUE);
  EXPECT_EQ(GetCursor(), wait);
  SetBusyCursor(FALSE);
  EXPECT_EQ(GetCursor(), arrow) << "the first off ends the hourglass";
  // A cursor unlike the remembered arrow, so that a second restore would show.
  SetCursor(cross);
  SetBusyCursor(FALSE);
  EXPECT_EQ(GetCursor(), cross) << "a second off changes nothing";
}

}  // namespace
}  // namespace documenttest
