// Recording on the virtual driver, whose input writes byte n of a
// recording as n % 251: the two ten-second buffers, the record file, what
// is loaded at the end (every byte once, in order), pause and resume, the
// record limit, and the failures that must leave the document alone.
#include <fcntl.h>
#include <time.h>

#include <fstream>
#include <iterator>

#include "transport_fixture.h"
#include "view/ViewRecord.h"
#include "wavefile/Chunks.h"

using namespace transporttest;

namespace {

struct RecordingTest : TransportTest {
  // Stops and checks the recording became the document.
  void StopAndExpectLoaded(DWORD bytes) {
    ASSERT_EQ(StopTransport(), 0);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(ws.dataLength, bytes);
    EXPECT_EQ(Data(), Pattern(bytes));
  }
};

size_t g_room = 0;
size_t FakeRoom(size_t) { return g_room; }

// A heap that gives no block above `g_largest` bytes, noting every size asked.
size_t g_largest = 0;
std::vector<size_t> g_asked;
HGLOBAL SmallHeap(UINT flags, size_t bytes) {
  g_asked.push_back(bytes);
  return bytes <= g_largest ? GlobalAlloc(flags, bytes) : 0;
}

// The block the view draws from.
HGLOBAL ViewBlock(ViewHandle h) {
  const WaveformView* v = (const WaveformView*)LocalLock(h);
  HGLOBAL data = v ? v->data : 0;
  LocalUnlock(h);
  return data;
}

TEST_F(RecordingTest, BuffersHoldTenSecondsOfTheDocumentsFormat) {
  struct Case {
    std::vector<BYTE> format;
    DWORD size;
  } cases[] = {{Pcm8Mono(), 80000}, {Pcm16Stereo(44100), 1764000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SetDoc({}, c.format);
    SetDocumentDirty(false);
    ASSERT_EQ(StartRecording(), 0);
    for (WORD i = 0; i < 2; i++) {
      const RecordBufferSlot& slot = ws.recordBuffers[i];
      EXPECT_EQ(slot.header.dwBufferLength, c.size);
      EXPECT_EQ(slot.header.dwUser, i);
      EXPECT_EQ(GlobalSize(slot.hBuffer), c.size);
      EXPECT_EQ((BYTE*)slot.header.lpData, (BYTE*)GlobalLock(slot.hBuffer));
      GlobalUnlock(slot.hBuffer);
    }
    EXPECT_EQ(ws.queuedCount, 2);
    EXPECT_TRUE(ws.TransportState & TS_RECORDING);
    EXPECT_TRUE(TransportFlags & TF_BUSY);
    EXPECT_FALSE(EditFlags & EF_EDITING);
    EXPECT_EQ(DocumentDirty, 1);
    EXPECT_EQ(StatusText(), "Recording...");
    zt::AdvanceMs(100);
    StopAndExpectLoaded(c.size / 100);
  }
}

TEST_F(RecordingTest, AThreeSecondRecordingLoadsThreeSeconds) {
  for (const std::vector<BYTE>& format : {Pcm8Mono(), Pcm16Stereo(44100)}) {
    SetDoc(Pattern(1000, 9), format);
    DWORD second = AvgBytes();
    ASSERT_EQ(StartRecording(), 0);
    zt::AdvanceMs(3000);
    StopAndExpectLoaded(3 * second);  // not a whole ten-second buffer
    EXPECT_EQ(ws.recordBuffers[0].hBuffer, 0);
    EXPECT_EQ(ws.recordBuffers[1].hBuffer, 0);
    EXPECT_TRUE(TransportFlags & TF_PLAYABLE);
    EXPECT_FALSE(TransportFlags & TF_BUSY);
    EXPECT_TRUE(EditFlags & EF_EDITING);
    EXPECT_EQ(StatusText(), IdleText());
    EXPECT_TRUE(StatusShown("Processing data..."));
    EXPECT_EQ(DataFormat(), format);  // recorded in the document's own format
  }
}

// A recording's file tells when it was taken and what took it; the
// chunks of the file it replaced (its title) are gone with its sound.
TEST_F(RecordingTest, ARecordingsFileGetsItsDateAndOurName) {
  const std::vector<BYTE> record = Pcm8Mono();
  std::string fmt(record.begin(), record.end());
  auto ck = [](const std::string& id, const std::string& body) {
    std::string s = id;
    for (int i = 0; i < 4; i++) s += (char)(body.size() >> (8 * i));
    return s + body + (body.size() & 1 ? std::string(1, '\0') : "");
  };
  std::string body = "WAVE" + ck("fmt ", fmt) +
                     ck("LIST", "INFO" + ck("INAM", std::string("Old title") + '\0')) +
                     ck("data", std::string(500, 'x'));
  std::ofstream("titled.wav", std::ios::binary) << ck("RIFF", body);
  ASSERT_EQ(LoadDocument(ws, "titled.wav"), 0);
  EXPECT_EQ(ChunkListInfo(DocumentChunks(), "INAM"), "Old title");

  time_t before = time(nullptr);
  ASSERT_EQ(StartRecording(), 0);
  zt::AdvanceMs(500);
  StopAndExpectLoaded(4000);
  time_t after = time(nullptr);
  auto day = [](time_t t) {
    char d[16];
    struct tm local;
    localtime_r(&t, &local);
    strftime(d, sizeof d, "%Y-%m-%d", &local);
    return std::string(d);
  };
  std::string date = ChunkListInfo(DocumentChunks(), "ICRD");
  EXPECT_TRUE(date == day(before) || date == day(after)) << date;
  EXPECT_EQ(ChunkListInfo(DocumentChunks(), "ISFT").rfind("Zelwave ", 0), 0u);
  EXPECT_EQ(ChunkListInfo(DocumentChunks(), "INAM"), "");

  // Saved after "fmt ", before the samples.
  ASSERT_EQ(SaveDocument(ws, "take.wav"), 0);
  std::ifstream in("take.wav", std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t fmtAt = saved.find("fmt "), listAt = saved.find("LIST"), dataAt = saved.find("data");
  ASSERT_NE(listAt, std::string::npos);
  EXPECT_LT(fmtAt, listAt);
  EXPECT_LT(listAt, dataAt);
  EXPECT_EQ(saved.compare(listAt + 8, 8, "INFOICRD"), 0);
  EXPECT_NE(saved.find(date), std::string::npos);
  EXPECT_NE(saved.find("ISFT"), std::string::npos);
}

TEST_F(RecordingTest, LongRecordingsCycleTheBuffersThroughTheFile) {
  ASSERT_EQ(StartRecording(), 0);
  zt::AdvanceMs(12500);
  // The view shows the buffer the device fills now, up to what it holds.
  DWORD shown = GetViewPosition(ws.hView);
  EXPECT_GT(shown, 19000u);
  EXPECT_LE(shown, 20000u);
  EXPECT_EQ(ws.bytesRecorded, 80000u);
  // The block on display is the one the device fills now, the second, not
  // the first that has just come back; then the first again.
  EXPECT_EQ(ViewBlock(ws.hView), ws.recordBuffers[1].hBuffer);
  zt::AdvanceMs(10000);
  EXPECT_EQ(ViewBlock(ws.hView), ws.recordBuffers[0].hBuffer);
  zt::AdvanceMs(2500);
  StopAndExpectLoaded(200000);
  EXPECT_EQ(ReadFile(RecordFileName()), Pattern(200000));
}

TEST_F(RecordingTest, PauseAndResumeLoseAndDuplicateNothing) {
  ASSERT_EQ(StartRecording(), 0);
  zt::AdvanceMs(2000);
  ASSERT_EQ(PauseResume(), 0);
  zt::RunUntilIdle();  // the part-filled buffer comes back and is written
  EXPECT_EQ(ws.bytesRecorded, 16000u);
  EXPECT_EQ(StatusText(), "Recording paused");
  uint64_t captured = VirtualWaveCaptured();
  zt::AdvanceMs(3000);
  EXPECT_EQ(VirtualWaveCaptured(), captured);
  ASSERT_EQ(PauseResume(), 0);
  EXPECT_EQ(StatusText(), "Recording...");
  // Across the end of a buffer, and paused once more.
  zt::AdvanceMs(10000);
  ASSERT_EQ(PauseResume(), 0);
  zt::AdvanceMs(500);
  ASSERT_EQ(PauseResume(), 0);
  zt::AdvanceMs(1000);
  StopAndExpectLoaded(13 * 8000);
}

TEST_F(RecordingTest, BusyWhileAnotherDeviceIsOpen) {
  SetDoc(Pattern(1000));
  ASSERT_EQ(StartRecording(), 0);
  EXPECT_EQ(StartRecording(), 8);
  EXPECT_EQ(StartPlayback(), 8);
  EXPECT_EQ(LastError, ERR_BUSY);
  zt::AdvanceMs(100);
  StopAndExpectLoaded(800);
}

TEST_F(RecordingTest, TheRecordFileStaysUntilThePanelGoes) {
  ASSERT_EQ(StartRecording(), 0);
  zt::AdvanceMs(1000);
  StopAndExpectLoaded(8000);
  std::string name = RecordFileName();
  EXPECT_EQ(ReadFile(name), Pattern(8000));
  zt::AdvanceMs(1000);
  EXPECT_TRUE(Exists(name));
  // A second recording starts the file afresh.
  ASSERT_EQ(StartRecording(), 0);
  zt::AdvanceMs(500);
  StopAndExpectLoaded(4000);
  EXPECT_EQ(ReadFile(name), Pattern(4000));
  DestroyPanel();
  EXPECT_FALSE(Exists(name));
}

TEST_F(RecordingTest, TheRecordLimitStopsAndKeepsEverythingRecorded) {
  g_room = 200000;  // the limit: more than 100000 bytes written
  RecordHeapRoom = FakeRoom;
  zt::ReplyButton(IDOK);  // "Record limit reached"
  ASSERT_EQ(StartRecording(), 0);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }, 60000));
  EXPECT_EQ(Notified(PN_RECORD_LIMIT), 1u);
  EXPECT_TRUE(ModalSaid("Record limit reached"));
  EXPECT_TRUE(StatusShown("Record limit reached"));
  // The third buffer crossed the limit; its bytes are kept too.
  EXPECT_EQ(ws.dataLength, 240000u);
  EXPECT_EQ(Data(), Pattern(240000));
  EXPECT_TRUE(TransportFlags & TF_PLAYABLE);
  EXPECT_FALSE(TransportFlags & TF_BUSY);
  EXPECT_EQ(ws.queuedCount, 0);
}

TEST_F(RecordingTest, RecordThenStopAtOnceLeavesEverythingAsItWas) {
  // Saved and played before (not changed, playable), or changed and never
  // played: either way Record and an immediate Stop change nothing.
  struct Case {
    WORD dirty;
    BYTE flags;
  } cases[] = {{0, TF_RECORDABLE | TF_PLAYABLE}, {1, TF_RECORDABLE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dirty);
    SetDoc(Pattern(5000, 3));
    SetDocumentDirty(c.dirty);
    ReplaceTransportFlags(c.flags);
    Seen().notifications.clear();
    ASSERT_EQ(StartRecording(), 0);
    EXPECT_EQ(DocumentDirty, 1);
    ASSERT_EQ(StopTransport(), 0);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(Seen().notifications.empty());  // no message
    EXPECT_EQ(zt::LastModalText(), "");
    EXPECT_EQ(DocumentDirty, c.dirty);
    EXPECT_EQ(TransportFlags, c.flags);
    EXPECT_TRUE(EditFlags & EF_EDITING);
    EXPECT_EQ(StatusText(), IdleText());
    EXPECT_EQ(Data(), Pattern(5000, 3));
    // The view shows the document again, not a freed buffer.
    SetViewPosition(ws.hView, 999999);
    EXPECT_EQ(GetViewPosition(ws.hView), 5000u);
  }
  // And the next recording works.
  ASSERT_EQ(StartRecording(), 0);
  zt::AdvanceMs(500);
  StopAndExpectLoaded(4000);
  EXPECT_EQ(DocumentDirty, 1);
  EXPECT_TRUE(TransportFlags & TF_PLAYABLE);
}

TEST_F(RecordingTest, ARecordFileThatCannotBeReadBackKeepsTheOldDocument) {
  SetDoc(Pattern(5000, 3));
  ASSERT_EQ(StartRecording(), 0);
  // Writes still land in the file; the read at the end fails.
  int writeOnly = open(RecordFileName().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writeOnly, 0);
  ASSERT_GE(dup2(writeOnly, ws.hRecordFile), 0);
  close(writeOnly);
  zt::AdvanceMs(1000);
  zt::ReplyButton(IDOK);
  ASSERT_EQ(StopTransport(), 0);
  ASSERT_EQ(Notified(PN_ERROR), 1u);
  EXPECT_EQ(Seen().notifications.back().lastError, 9);
  EXPECT_EQ(Data(), Pattern(5000, 3));
  EXPECT_EQ(ReadFile(RecordFileName()), Pattern(8000));
}

TEST_F(RecordingTest, AFullDiskStopsAndLoadsWhatWasWritten) {
  ASSERT_EQ(StartRecording(), 0);
  zt::AdvanceMs(12000);  // the first buffer is in the file
  int saved = dup(ws.hRecordFile);
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ASSERT_GE(dup2(full, ws.hRecordFile), 0);
  close(full);
  // The main window stops the recording when told; give it the file back
  // first so the end can read what was written.
  Seen().onNotify = [&](WORD code) {
    if (code == PN_ERROR && saved >= 0) {
      dup2(saved, ws.hRecordFile);
      close(saved);
      saved = -1;
    }
  };
  zt::ReplyButton(IDOK);  // "Disk full, cannot save file."
  ASSERT_TRUE(RunUntil([&] { return Idle(); }, 20000));
  ASSERT_EQ(Notified(PN_ERROR), 1u);
  EXPECT_EQ(Seen().notifications[0].lastError, 14);
  EXPECT_TRUE(ModalSaid("Disk full, cannot save file."));
  // What reached the file before the disk filled: the first buffer and
  // what the timer wrote of the second, at most a quarter of a second
  // short of the twelve seconds.
  EXPECT_GE(ws.dataLength, 96000u - 2000u);
  EXPECT_LE(ws.dataLength, 96000u);
  EXPECT_EQ(Data(), Pattern(ws.dataLength));
}

TEST_F(RecordingTest, AFailedStartLeavesNothingOpen) {
  struct Case {
    const char* what;
    WaveCall call;
    int skip;
    MMRESULT rc;
    int failAllocation;
    WORD expected;
  } cases[] = {
      {"open", WC_IN_OPEN, 0, WAVERR_BADFORMAT, 0, 0x120},
      {"first prepare", WC_IN_PREPARE, 0, MMSYSERR_NOMEM, 0, 0x107},
      {"second buffer", WC_IN_ADDBUFFER, 1, MMSYSERR_INVALPARAM, 0, 0x10B},
      {"start", WC_IN_START, 0, MMSYSERR_ERROR, 0, 0x101},
      {"first block", WC_COUNT, 0, 0, 1, 2},
      {"second block", WC_COUNT, 0, 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDoc(Pattern(5000, 3));
    Seen().notifications.clear();
    Seen().status.clear();
    if (c.call != WC_COUNT) VirtualWaveFailNext(c.call, c.rc, c.skip);
    KernelFailAllocation(c.failAllocation);
    EXPECT_EQ(StartRecording(), c.expected);
    KernelFailAllocation(0);
    EXPECT_EQ(LastError, c.expected);
    EXPECT_EQ(ws.hWaveIn, 0);
    EXPECT_EQ(ws.recordBuffers[0].hBuffer, 0);
    EXPECT_EQ(ws.recordBuffers[1].hBuffer, 0);
    EXPECT_EQ(ws.hRecordFile, HFILE_ERROR);
    EXPECT_FALSE(TransportFlags & TF_BUSY);
    EXPECT_FALSE(ws.TransportState & TS_RECORDING);
    EXPECT_EQ(StopTransport(), 0);
    zt::AdvanceMs(100);
    EXPECT_TRUE(Seen().notifications.empty());
    EXPECT_FALSE(StatusShown("Recording..."));
    EXPECT_EQ(Data(), Pattern(5000, 3));
  }
  ASSERT_EQ(StartRecording(), 0);  // and the next one works
  zt::AdvanceMs(250);
  StopAndExpectLoaded(2000);
}

TEST_F(RecordingTest, NotEnoughMemoryToLoadIsSaidOnceAndTheRecordingKept) {
  ASSERT_EQ(StartRecording(), 0);
  zt::AdvanceMs(2000);
  zt::ReplyButton(IDOK);  // "Not enough memory for this operation."
  // The stop asks for no memory before the block of the recording.
  KernelFailAllocation(1);
  ASSERT_EQ(StopTransport(), 0);
  KernelFailAllocation(0);
  ASSERT_EQ(Notified(PN_ERROR), 1u);
  EXPECT_EQ(Seen().notifications[0].lastError, 2);
  EXPECT_TRUE(ModalSaid("Not enough memory for this operation."));
  EXPECT_EQ(Data(), Pattern(16000));
}

TEST_F(RecordingTest, LoadingShrinksInStepsDownToTheFloor) {
  // 100000 bytes recorded; the heap gives at most `largest`.  The sizes
  // tried go down by 16384 while they stay above 32768.
  struct Case {
    size_t largest;
    DWORD loaded;  // 0: nothing could be had
    size_t errors;
  } cases[] = {{70000, 67232, 1}, {34464, 34464, 1}, {34463, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.largest);
    SetDoc(Pattern(5000, 3));
    Seen().notifications.clear();
    ASSERT_EQ(StartRecording(), 0);
    zt::AdvanceMs(12500);
    g_largest = c.largest;
    g_asked.clear();
    RecordAlloc = SmallHeap;
    for (size_t i = 0; i < c.errors; i++) zt::ReplyButton(IDOK);  // "Not enough memory ..."

    ASSERT_EQ(StopTransport(), 0);
    RecordAlloc = GlobalAlloc;
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Notified(PN_ERROR), c.errors);
    ASSERT_GE(g_asked.size(), 2u);
    EXPECT_EQ(g_asked[0], 100000u);
    EXPECT_EQ(g_asked[1], 100000u);
    for (size_t i = 2; i < g_asked.size(); i++) EXPECT_EQ(g_asked[i], g_asked[i - 1] - 16384);
    EXPECT_GT(g_asked.back(), 32768u) << "a size at or below the floor was tried";
    if (c.loaded) {
      EXPECT_EQ(g_asked.back(), c.loaded);
      EXPECT_EQ(Data(), Pattern(c.loaded));
    } else {
      EXPECT_EQ(g_asked.back(), 34464u) << "the last size above the floor was not tried";
      EXPECT_EQ(Data(), Pattern(5000, 3));
    }
  }
}

}  // namespace

namespace {

// An input that stops delivering (a server that sends nothing more, a
// stream that never starts): after three seconds of nothing the user is
// told and the take ends with what came; a pause is no silence of the
// input, and nor is a recording that keeps coming.
TEST_F(RecordingTest, AnInputThatGivesNoSoundIsToldAndWhatCameIsKept) {
  struct Case {
    const char* what;
    uint64_t stallAfter;  // bytes, UINT64_MAX: never
    DWORD waitMs;
    bool told;
  } cases[] = {
      {"nothing ever comes", 0, 3100, true},
      {"stops after half a second", 4000, 3600, true},
      {"not yet three seconds of nothing", 4000, 3400, false},
      {"keeps coming", UINT64_MAX, 8000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDoc(Pattern(1000, 9));
    Seen().notifications.clear();
    VirtualWaveStallInputAfter(c.stallAfter);
    if (c.told) zt::ReplyButton(IDOK);  // the message
    ASSERT_EQ(StartRecording(), 0);
    zt::AdvanceMs(c.waitMs);
    if (c.told) {
      ASSERT_TRUE(RunUntil([&] { return Idle(); }, 1000)) << "the take did not end";
      ASSERT_EQ(Notified(PN_ERROR), 1u);
      EXPECT_EQ(Seen().notifications[0].lastError, ERR_NO_INPUT_SOUND);
      EXPECT_TRUE(ModalSaid("The audio input gives no sound. What came is kept."));
      if (c.stallAfter) {
        EXPECT_EQ(ws.dataLength, c.stallAfter);
        EXPECT_EQ(Data(), Pattern(c.stallAfter));
      } else {
        EXPECT_EQ(Data(), Pattern(1000, 9)) << "nothing came: the document stays";
      }
    } else {
      EXPECT_EQ(Notified(PN_ERROR), 0u);
      EXPECT_FALSE(Idle());
      DWORD want = c.stallAfter == UINT64_MAX ? c.waitMs * 8 : (DWORD)c.stallAfter;
      StopAndExpectLoaded(want);
    }
  }
  VirtualWaveStallInputAfter(UINT64_MAX);
}

TEST_F(RecordingTest, APausedRecordingIsNoSilentInput) {
  ASSERT_EQ(StartRecording(), 0);
  zt::AdvanceMs(1000);
  ASSERT_EQ(PauseResume(), 0);
  zt::AdvanceMs(5000);  // paused: the input gives nothing, rightly
  VirtualWaveStallInputAfter(8000);  // nothing more after the resume
  ASSERT_EQ(PauseResume(), 0);
  zt::AdvanceMs(2900);
  EXPECT_EQ(Notified(PN_ERROR), 0u) << "the pause counted as silence";
  zt::ReplyButton(IDOK);
  zt::AdvanceMs(400);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }, 1000));
  ASSERT_EQ(Notified(PN_ERROR), 1u);
  EXPECT_EQ(ws.dataLength, 8000u);
  VirtualWaveStallInputAfter(UINT64_MAX);
}

}  // namespace
