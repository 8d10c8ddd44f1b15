// Playback on the virtual driver: the selection, or the position to the
// end, played exactly and straight from the document; the marker moving
// and returning; the failures that must leave no device open.
#include <cmath>

#include "transport_fixture.h"

using namespace transporttest;

namespace {

struct PlaybackTest : TransportTest {};

TEST_F(PlaybackTest, SelectionIsPlayedExactlyAndTheMarkerReturns) {
  std::vector<BYTE> doc = Pattern(24000);  // three seconds
  SetDoc(doc);
  SelectColumns(60, 150);
  DWORD a = 0, b = 0;
  GetViewSelection(ws.hView, &a, &b);
  ASSERT_LT(a, b);

  ASSERT_EQ(StartPlayback(), 0);
  EXPECT_TRUE(ws.TransportState & TS_PLAYING);
  EXPECT_TRUE(TransportFlags & TF_BUSY);
  EXPECT_FALSE(EditFlags & EF_EDITING);
  EXPECT_EQ(StatusText(), "Playing...");
  // Straight from the block, not from a copy.
  const BYTE* block = (const BYTE*)GlobalLock(ws.hData);
  GlobalUnlock(ws.hData);
  EXPECT_EQ((const BYTE*)ws.playHeader.lpData, block + a);

  // Half-way the timer has moved the marker into the selection.
  zt::AdvanceMs((b - a) * 1000 / 8000 / 2);
  DWORD mid = GetViewPosition(ws.hView);
  EXPECT_GT(mid, a);
  EXPECT_LT(mid, b);

  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  std::vector<BYTE> played = VirtualWavePlayedBytes();
  EXPECT_EQ(played, std::vector<BYTE>(doc.begin() + a, doc.begin() + b));
  EXPECT_EQ(GetViewPosition(ws.hView), a);
  DWORD a2 = 0, b2 = 0;
  GetViewSelection(ws.hView, &a2, &b2);
  EXPECT_EQ(a2, a);  // the selection is still there
  EXPECT_EQ(b2, b);
  EXPECT_EQ(Notified(PN_DONE), 1u);
  EXPECT_FALSE(TransportFlags & TF_BUSY);
  EXPECT_TRUE(EditFlags & EF_EDITING);
  EXPECT_EQ(StatusText(), IdleText());
  EXPECT_EQ(GlobalFlags(ws.hData) & 0xFF, 0u);  // unlocked again
}

TEST_F(PlaybackTest, WithoutSelectionPlaysFromThePositionToTheEnd) {
  struct Case {
    std::vector<BYTE> format;
    DWORD length, position;
  } cases[] = {
      {Pcm8Mono(), 16000, 5000},
      {Pcm16Stereo(22050), 88200, 30000},  // a multiple of 4: whole blocks
      {Pcm8Mono(), 4000, 4000},            // at the end: nothing to play
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    VirtualWaveClearPlayed();
    Seen().notifications.clear();
    std::vector<BYTE> doc = Pattern(c.length, 7);
    SetDoc(doc, c.format);
    SetViewPosition(ws.hView, c.position);
    ASSERT_EQ(StartPlayback(), 0);
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(VirtualWavePlayedBytes(), std::vector<BYTE>(doc.begin() + c.position, doc.end()));
    EXPECT_EQ(GetViewPosition(ws.hView), c.position);
    EXPECT_EQ(Notified(PN_DONE), 1u);
  }
}

TEST_F(PlaybackTest, PlaybackStartsAndEndsOnWholeSampleBlocks) {
  // 16-bit stereo: four bytes a block.  A start inside a block would swap
  // the channels of all that follows.
  std::vector<BYTE> doc = Pattern(40000, 7);
  SetDoc(doc, Pcm16Stereo(22050));
  struct Case {
    DWORD position;
    DWORD first;
  } cases[] = {{146, 144}, {150, 148}, {2, 0}, {148, 148}};  // the view keeps 16-bit positions even
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    VirtualWaveClearPlayed();
    ClearViewSelection(ws.hView);
    SetViewPosition(ws.hView, c.position);
    ASSERT_EQ(GetViewPosition(ws.hView), c.position);
    ASSERT_EQ(StartPlayback(), 0);
    EXPECT_EQ(ws.playStart, c.first);
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(VirtualWavePlayedBytes(), std::vector<BYTE>(doc.begin() + c.first, doc.end()));
    EXPECT_EQ(GetViewPosition(ws.hView), c.first);
  }
  // A selection made by the mouse that ends inside a block.
  DWORD a = 0, b = 0;
  for (int end = 30; end < 60 && b % 4 == 0; end++) {
    SelectColumns(11, end);
    GetViewSelection(ws.hView, &a, &b);
  }
  ASSERT_LT(a, b);
  ASSERT_NE(b % 4, 0u) << "no column ends inside a block";
  DWORD first = a - a % 4, end = (b + 3) / 4 * 4;
  VirtualWaveClearPlayed();
  ASSERT_EQ(StartPlayback(), 0);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(VirtualWavePlayedBytes(), std::vector<BYTE>(doc.begin() + first, doc.begin() + end));
  // The restart after the position was moved while paused, too.
  ClearViewSelection(ws.hView);
  SetViewPosition(ws.hView, 0);
  VirtualWaveClearPlayed();
  ASSERT_EQ(StartPlayback(), 0);
  zt::AdvanceMs(100);
  ASSERT_EQ(PauseResume(), 0);
  SetViewPosition(ws.hView, 20002);
  ASSERT_EQ(PauseResume(), 0);
  EXPECT_EQ(ws.playStart, 20000u);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  ASSERT_EQ(VirtualWavePlayed().size(), 2u);
  EXPECT_EQ(VirtualWavePlayed()[1].bytes, std::vector<BYTE>(doc.begin() + 20000, doc.end()));
}

TEST_F(PlaybackTest, RefusedWithoutWaveformOrWhileBusy) {
  // A new document has no data block.
  EXPECT_EQ(StartPlayback(), 11);
  EXPECT_EQ(LastError, ERR_NO_WAVEFORM);
  SetDoc(Pattern(8000));
  SelectColumns(0, 300);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);  // everything cut
  EXPECT_EQ(StartPlayback(), 11);

  SetDoc(Pattern(8000));
  ASSERT_EQ(StartPlayback(), 0);
  EXPECT_EQ(StartPlayback(), 8);
  EXPECT_EQ(LastError, ERR_BUSY);
  EXPECT_EQ(StartRecording(), 8);  // record while playing
  EXPECT_EQ(zt::ModalHistory().size(), 0u);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(VirtualWavePlayed().size(), 1u);
}

// A new document (like an edit or an undo) stops a playback first, though
// the document sits below the transport: opening the device hands the
// document the transport's stop, and no stop is known before.
TEST_F(PlaybackTest, ANewDocumentStopsThePlaybackOrRecordingFirst) {
  for (bool record : {false, true}) {
    SCOPED_TRACE(record ? "recording" : "playing");
    SetTransportStopper(nullptr);  // as in a program that never opened a device
    SetDoc(Pattern(8000));
    Seen().status.clear();
    ASSERT_EQ(record ? StartRecording() : StartPlayback(), 0);
    ASSERT_TRUE(ws.hWaveOut || ws.hWaveIn);
    ASSERT_EQ(NewDocument(ws, FALSE), 0);
    EXPECT_EQ(ws.hWaveOut, 0);
    EXPECT_EQ(ws.hWaveIn, 0);
    EXPECT_FALSE(TransportFlags & TF_BUSY);
    EXPECT_TRUE(StatusShown("Stopping..."));
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  }
}

TEST_F(PlaybackTest, AFormatTheDeviceCannotPlayIsTriedTwiceAndReported) {
  const VirtualWaveFormat only8[] = {{WAVE_FORMAT_PCM, 0, 0, 8}};
  VirtualWaveSetFormats(false, only8, 1);
  SetDoc(Pattern(8000), Pcm16Stereo());
  EXPECT_EQ(StartPlayback(), 0x120);
  EXPECT_EQ(LastError, 0x120);
  EXPECT_EQ(VirtualWaveCallCount(WC_OUT_OPEN), 2);  // the mapper, then device 0
  EXPECT_EQ(ws.hWaveOut, 0);
  EXPECT_FALSE(TransportFlags & TF_BUSY);
  EXPECT_EQ(GlobalFlags(ws.hData) & 0xFF, 0u);
}

TEST_F(PlaybackTest, FailureAfterTheOpenClosesTheDevice) {
  // Whatever step after the open fails, the device is closed at once, so a
  // later stop does not wait for a close that never comes, and nothing of
  // the failed start turns up afterwards.
  for (WaveCall call : {WC_OUT_PREPARE, WC_OUT_WRITE}) {
    SCOPED_TRACE(WaveCallName(call));
    SetDoc(Pattern(8000));
    VirtualWaveFailNext(call, MMSYSERR_NOMEM);
    Seen().notifications.clear();
    EXPECT_EQ(StartPlayback(), 0x107);
    EXPECT_EQ(LastError, 0x107);
    EXPECT_EQ(ws.hWaveOut, 0);
    EXPECT_EQ(GlobalFlags(ws.hData) & 0xFF, 0u);
    EXPECT_FALSE(ws.TransportState & TS_PLAYING);
    EXPECT_EQ(StopTransport(), 0);
    zt::RunUntilIdle();
    EXPECT_TRUE(Seen().notifications.empty());
    EXPECT_EQ(GlobalFlags(ws.hData) & 0xFF, 0u);  // no stray close unlocked it twice

    ASSERT_EQ(StartPlayback(), 0);
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(Notified(PN_DONE), 1u);
  }
}

TEST_F(PlaybackTest, StartSetsTheVolumeBarFromTheDevice) {
  SetDoc(Pattern(8000));
  waveOutSetVolume(0, 0x4000C000);  // left 0xC000: level 24
  ASSERT_EQ(StartPlayback(), 0);
  EXPECT_EQ(volumePos, 31 - 24);
  EXPECT_EQ(GetScrollPos(volBar, SB_CTL), 31 - 24);
  EXPECT_EQ(StopTransport(), 0);
}

// ---- The formats the mapper converts ------------------------------------------

// The record of a file's "fmt " chunk as it may be: 16 bytes (no count of
// extra bytes at all), or 18 with the count.
std::vector<BYTE> Record(WORD tag, WORD channels, DWORD rate, WORD bits, size_t size) {
  std::vector<BYTE> f = Format(tag, channels, rate, bits);
  f.resize(size);
  if (size >= 18) f[16] = f[17] = 0;
  return f;
}

std::vector<BYTE> Widen24(const std::vector<BYTE>& d) {
  std::vector<BYTE> o;
  for (size_t i = 0; i + 3 <= d.size(); i += 3) {
    o.push_back(0);
    o.insert(o.end(), d.begin() + (long)i, d.begin() + (long)i + 3);
  }
  return o;
}

std::vector<BYTE> Narrow64(const std::vector<BYTE>& d) {
  std::vector<BYTE> o(d.size() / 2);
  for (size_t i = 0; i * 8 < d.size(); i++) {
    double x;
    memcpy(&x, &d[i * 8], 8);
    float f = (float)x;
    memcpy(&o[i * 4], &f, 4);
  }
  return o;
}

std::vector<BYTE> DoubleSine(size_t count) {
  std::vector<BYTE> v(count * 8);
  for (size_t i = 0; i < count; i++) {
    double x = 0.7 * sin(0.05 * (double)i);
    memcpy(&v[i * 8], &x, 8);
  }
  return v;
}

// A selection of a 24-bit stereo and of a 64-bit float document plays as
// the device takes them, the marker moving through the document's own
// bytes on whole frames, and returning to the selection's start.
TEST_F(PlaybackTest, WiderFormatsPlayConvertedWithTheMarkerInTheDocumentsBytes) {
  struct Case {
    const char* name;
    std::vector<BYTE> format;
    std::vector<BYTE> doc;
    std::vector<BYTE> (*device)(const std::vector<BYTE>&);
    DWORD frame;
  } cases[] = {
      {"24-bit stereo, 16-byte record", Record(1, 2, 8000, 24, 16), Pattern(6 * 24000, 3),
       Widen24, 6},
      {"64-bit float mono, 18-byte record", Record(3, 1, 8000, 64, 18), DoubleSine(24000),
       Narrow64, 8},
      {"float stereo, 16-byte record", Record(3, 2, 8000, 32, 16), DoubleSine(24000),
       [](const std::vector<BYTE>& d) { return d; }, 8},
      // The average field as a writer left it (the rate): played at the
      // rate all the same.
      {"16-bit mono, average = the rate",
       [] {
         std::vector<BYTE> f = Record(1, 1, 8000, 16, 16);
         f[8] = 0x40, f[9] = 0x1F, f[10] = f[11] = 0;
         return f;
       }(),
       Pattern(2 * 24000, 5), [](const std::vector<BYTE>& d) { return d; }, 2},
      // 24 bits at the top of 4-byte slots: played as 32-bit samples.
      {"24 bits in 4-byte slots",
       [] {
         std::vector<BYTE> f = Record(1, 1, 8000, 24, 16);
         f[12] = 4, f[8] = 0x00, f[9] = 0x7D, f[10] = f[11] = 0;  // 32000 bytes a second
         return f;
       }(),
       Pattern(4 * 24000, 6), [](const std::vector<BYTE>& d) { return d; }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualWaveClearPlayed();
    Seen().notifications.clear();
    SetDoc(c.doc, c.format);
    SelectColumns(60, 150);
    DWORD a = 0, b = 0;
    GetViewSelection(ws.hView, &a, &b);
    ASSERT_LT(a, b);
    EXPECT_EQ(a % c.frame, 0u);
    EXPECT_EQ(b % c.frame, 0u);
    ASSERT_EQ(StartPlayback(), 0);
    zt::AdvanceMs((b - a) / c.frame * 1000 / 8000 / 2);
    DWORD mid = GetViewPosition(ws.hView);
    // The marker moves on the transport's timer, which runs in whole
    // 10 ms ticks: it may be up to one tick (80 frames) behind the sound.
    EXPECT_NEAR((double)mid, (a + b) / 2.0, 81.0 * c.frame);
    EXPECT_EQ(mid % c.frame, 0u);
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    std::vector<BYTE> selected(c.doc.begin() + a, c.doc.begin() + b);
    EXPECT_TRUE(VirtualWavePlayedBytes() == c.device(selected));
    EXPECT_EQ(GetViewPosition(ws.hView), a);
    EXPECT_EQ(Notified(PN_DONE), 1u);
  }
}

// A count of extra bytes that claims more than the record holds is cut to
// what is there: no byte past the document's record is read, and an
// ADPCM header left without its coefficients is refused.
TEST_F(PlaybackTest, ARecordClaimingMoreExtraBytesThanItHoldsIsRefusedSafely) {
  std::vector<BYTE> f = Record(WAVE_FORMAT_ADPCM, 1, 8000, 4, 20);
  f[12] = 0;  // block of 256
  f[13] = 1;
  f[16] = 32;  // 32 extra bytes claimed, 2 there
  f[18] = 0xF4;
  f[19] = 0x01;
  SetDoc(Pattern(2560), f);
  EXPECT_EQ(StartPlayback(), 0x120);
  EXPECT_EQ(ws.hWaveOut, 0);
}

}  // namespace
