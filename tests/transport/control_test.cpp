// Transport control on the virtual driver: stopping with its wait, pausing
// and resuming (also from a moved position), the device position, and the
// position and volume scroll bars.
#include "transport_fixture.h"

using namespace transporttest;

namespace {

// Adds to the shared fixture two helpers that drive the panel's scroll bars by message and two
// that compare played bytes with the document. The tests run on a virtual clock, so a span of time
// fixes an exact byte count: at 8000 bytes a second, 250 ms is 2000 bytes.
struct ControlTest : TransportTest {
  // Sends the panel a position bar message as the bar itself would.
  void Scroll(WORD code, WORD thumb = 0) {
    // The scroll code travels in wParam; the thumb position and the bar's handle share lParam as
    // low and high word, so a thumb value is limited to 16 bits.
    SendMessage(panel, WM_HSCROLL, code, MAKELPARAM(thumb, posBar));
  }
  void Volume(WORD code, WORD thumb = 0) {
    SendMessage(panel, WM_VSCROLL, code, MAKELPARAM(thumb, volBar));
  }
  // The bytes of the document from `from` to the end.
  static std::vector<BYTE> Tail(const std::vector<BYTE>& doc, DWORD from) {
    // `from` must not exceed the document's size, or the iterator range is invalid.
    return std::vector<BYTE>(doc.begin() + from, doc.end());
  }
  // Tells whether `part` appears in `whole` at offset `at`. The length test comes first and
  // short-circuits, so std::equal cannot read past the end of `whole`. An empty `part` matches at
  // any offset up to the end, which is why callers check the size as well where it matters.
  static bool IsPrefix(const std::vector<BYTE>& part, const std::vector<BYTE>& whole, DWORD at) {
    return at + part.size() <= whole.size() &&
           std::equal(part.begin(), part.end(), whole.begin() + at);
  }
};

TEST_F(ControlTest, StopWhileNothingPlaysTouchesNothing) {
  LastError = 0;
  EXPECT_EQ(StopTransport(), 0);
  EXPECT_TRUE(Seen().status.empty());
  EXPECT_EQ(PauseResume(), 0);
  EXPECT_TRUE(Seen().status.empty());
  WaitTransportIdle();  // returns at once
}

TEST_F(ControlTest, StopWaitsUntilTheDeviceHasClosed) {
  std::vector<BYTE> doc = Pattern(40000);
  SetDoc(doc);
  SetViewPosition(ws.hView, 1000);
  ASSERT_EQ(StartPlayback(), 0);
  zt::AdvanceMs(300);
  EXPECT_EQ(GetDevicePosition(), 2400u);  // 300 ms at 8000 bytes a second
  EXPECT_EQ(GetViewPosition(ws.hView), 1000u + 2400u);

  // No time is advanced and no messages are pumped between this call and the checks below, so the
  // stop itself has to see the device closed before it returns.
  EXPECT_EQ(StopTransport(), 0);
  // Everything happened inside the stop.
  EXPECT_EQ(ws.hWaveOut, 0);
  EXPECT_FALSE(ws.TransportState & (TS_PLAYING | TS_STOPPING));
  EXPECT_EQ(Notified(PN_DONE), 1u);
  // A stop puts the marker back where playback began, at 1000, not at the 3400 it had reached.
  EXPECT_EQ(GetViewPosition(ws.hView), 1000u);
  EXPECT_FALSE(TransportFlags & TF_BUSY);
  // StatusShown finds a text that has since been replaced, while StatusText gives the current one,
  // so the passing message and the final one can both be checked.
  EXPECT_TRUE(StatusShown("Stopping..."));
  EXPECT_EQ(StatusText(), IdleText());
  std::vector<BYTE> played = VirtualWavePlayedBytes();
  EXPECT_EQ(played.size(), 2400u);
  EXPECT_TRUE(IsPrefix(played, doc, 1000));
  // The timer went with the device: time moves, the marker stays.
  zt::AdvanceMs(100);
  EXPECT_EQ(GetViewPosition(ws.hView), 1000u);
}

TEST_F(ControlTest, StopWhilePausedEndsThePlayback) {
  SetDoc(Pattern(16000));
  SetViewPosition(ws.hView, 800);
  ASSERT_EQ(StartPlayback(), 0);
  zt::AdvanceMs(200);
  ASSERT_EQ(PauseResume(), 0);
  SetViewPosition(ws.hView, 9000);  // moved while paused, then stopped
  EXPECT_EQ(StopTransport(), 0);
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(ws.TransportState & TS_PAUSED);
  EXPECT_EQ(Notified(PN_DONE), 1u);
  // The stop returns to 800, where playback started, and drops the move to 9000 made during the
  // pause.
  EXPECT_EQ(GetViewPosition(ws.hView), 800u);
  // A single played header shows that the moved marker did not cause a restart on the way to the
  // stop.
  EXPECT_EQ(VirtualWavePlayed().size(), 1u);
  // The low byte of GlobalFlags is the lock count of the block. Zero means each lock taken on the
  // document's data for playing has been released.
  EXPECT_EQ(GlobalFlags(ws.hData) & 0xFF, 0u);
}

TEST_F(ControlTest, StopInsideAStopSaysAlreadyStopping) {
  SetDoc(Pattern(16000));
  ASSERT_EQ(StartPlayback(), 0);
  zt::AdvanceMs(100);
  // Starts at a value the stop is not expected to return, so the later comparison with 0 also
  // proves that the hook ran.
  WORD inner = 99;
  // Calls StopTransport again from the device's done message, which arrives while the outer stop
  // is still waiting. The nested call must return at once with a status text; waiting there would
  // hold up the very message handling that the outer call depends on.
  Seen().onDevice = [&](UINT msg) {
    if (msg == MM_WOM_DONE) inner = StopTransport();
  };
  EXPECT_EQ(StopTransport(), 0);
  EXPECT_EQ(inner, 0);
  EXPECT_TRUE(StatusShown("Already stopping!"));
  EXPECT_TRUE(Idle());
}

TEST_F(ControlTest, AFailedResetIsReportedAndALaterStopStillWorks) {
  SetDoc(Pattern(16000));
  ASSERT_EQ(StartPlayback(), 0);
  VirtualWaveFailNext(WC_OUT_RESET, MMSYSERR_NOTSUPPORTED);
  // The driver's own code is the return value, while LastError holds the program's number for the
  // failed step.
  EXPECT_EQ(StopTransport(), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(LastError, 0x108);
  EXPECT_NE(ws.hWaveOut, 0);
  // The device is still open, but the stopping flag has to be taken back. If it stayed set, the
  // second stop below would be answered with "Already stopping!" and playback could not be ended.
  EXPECT_FALSE(ws.TransportState & TS_STOPPING);
  LastError = 0;
  EXPECT_EQ(StopTransport(), 0);
  EXPECT_FALSE(StatusShown("Already stopping!"));
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Notified(PN_DONE), 1u);
}

TEST_F(ControlTest, PauseAndResumeInPlacePlaysEverythingOnce) {
  std::vector<BYTE> doc = Pattern(16000);
  SetDoc(doc);
  ASSERT_EQ(StartPlayback(), 0);
  zt::AdvanceMs(500);
  ASSERT_EQ(PauseResume(), 0);
  EXPECT_TRUE(ws.TransportState & TS_PAUSED);
  EXPECT_EQ(StatusText(), "Playback paused");
  EXPECT_TRUE(EditFlags & EF_EDITING);  // the user may select meanwhile
  DWORD at = GetViewPosition(ws.hView);
  zt::AdvanceMs(1000);
  EXPECT_EQ(GetViewPosition(ws.hView), at);
  // 500 ms at 8000 bytes a second is 4000 bytes; the 1000 ms spent paused add none.
  EXPECT_EQ(VirtualWavePlayedBytes().size(), 4000u);

  ASSERT_EQ(PauseResume(), 0);
  EXPECT_FALSE(ws.TransportState & TS_PAUSED);
  EXPECT_EQ(StatusText(), "Playing...");
  EXPECT_FALSE(EditFlags & EF_EDITING);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(VirtualWavePlayed().size(), 1u);  // one header, restarted
  EXPECT_EQ(VirtualWavePlayedBytes(), doc);
  EXPECT_EQ(Notified(PN_DONE), 1u);
}

// A resume from a moved marker cannot just restart the device, because the header it holds
// continues from the old place. The old playback is ended and a second one begins at the marker,
// without a PN_DONE in between, so the user sees one playback.
TEST_F(ControlTest, ResumeAfterMovingThePositionPlaysFromThere) {
  std::vector<BYTE> doc = Pattern(16000);
  SetDoc(doc);
  ASSERT_EQ(StartPlayback(), 0);
  zt::AdvanceMs(250);
  ASSERT_EQ(PauseResume(), 0);
  SetViewPosition(ws.hView, 9000);  // the user moves the marker
  ASSERT_EQ(PauseResume(), 0);
  EXPECT_EQ(ws.playStart, 9000u);
  EXPECT_EQ(Notified(PN_DONE), 0u);  // one playback for the user, no end between
  EXPECT_TRUE(TransportFlags & TF_BUSY);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  ASSERT_EQ(VirtualWavePlayed().size(), 2u);
  // The first header was cut off after 250 ms, which is 2000 bytes; the second holds everything
  // from 9000 to the end.
  EXPECT_EQ(VirtualWavePlayed()[0].bytes, std::vector<BYTE>(doc.begin(), doc.begin() + 2000));
  EXPECT_EQ(VirtualWavePlayed()[1].bytes, Tail(doc, 9000));
  // The restart also moves the place the marker returns to: 9000, not the original start at 0.
  EXPECT_EQ(GetViewPosition(ws.hView), 9000u);
  EXPECT_EQ(Notified(PN_DONE), 1u);
}

// By the time the new open fails, the old playback is already gone, so nothing is left to resume.
// The failure must therefore finish the playback completely: flags cleared, editing allowed again,
// data unlocked and one PN_DONE sent.
TEST_F(ControlTest, ARestartThatCannotOpenEndsThePlayback) {
  SetDoc(Pattern(16000));
  ASSERT_EQ(StartPlayback(), 0);
  zt::AdvanceMs(100);
  ASSERT_EQ(PauseResume(), 0);
  SetViewPosition(ws.hView, 8000);
  VirtualWaveFailNext(WC_OUT_OPEN, MMSYSERR_ALLOCATED);
  VirtualWaveFailNext(WC_OUT_OPEN, MMSYSERR_ALLOCATED);
  // Unlike a refused reset or pause, a refused open returns the program's number, not the driver's
  // code.
  EXPECT_EQ(PauseResume(), 0x104);
  EXPECT_EQ(LastError, 0x104);
  // Not left busy with nothing playing.
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(ws.TransportState & (TS_PAUSED | TS_STOPPING));
  EXPECT_FALSE(TransportFlags & TF_BUSY);
  EXPECT_TRUE(EditFlags & EF_EDITING);
  EXPECT_EQ(Notified(PN_DONE), 1u);
  EXPECT_EQ(GlobalFlags(ws.hData) & 0xFF, 0u);
  EXPECT_EQ(StartPlayback(), 0);  // and the next play works
  EXPECT_EQ(StopTransport(), 0);
}

TEST_F(ControlTest, DeviceFailuresOfPauseAndResumeAreReported) {
  SetDoc(Pattern(16000));
  ASSERT_EQ(StartPlayback(), 0);
  VirtualWaveFailNext(WC_OUT_PAUSE, MMSYSERR_ERROR);
  EXPECT_EQ(PauseResume(), MMSYSERR_ERROR);
  EXPECT_EQ(LastError, 0x101);
  // The paused flag follows the device, not the request: a refused pause leaves it clear, so the
  // next PauseResume tries to pause again, and a refused restart below leaves it set.
  EXPECT_FALSE(ws.TransportState & TS_PAUSED);
  ASSERT_EQ(PauseResume(), 0);
  VirtualWaveFailNext(WC_OUT_RESTART, MMSYSERR_ERROR);
  EXPECT_EQ(PauseResume(), MMSYSERR_ERROR);
  EXPECT_TRUE(ws.TransportState & TS_PAUSED);
  EXPECT_EQ(StopTransport(), 0);
  EXPECT_TRUE(Idle());
}

TEST_F(ControlTest, WaitTransportIdleReturnsWhenPlaybackHasEnded) {
  std::vector<BYTE> doc = Pattern(12000);
  SetDoc(doc);
  ASSERT_EQ(StartPlayback(), 0);
  uint64_t t0 = zt::NowMs();
  WaitTransportIdle();
  EXPECT_TRUE(Idle());
  // 12000 bytes at 8000 a second last 1500 ms. The test advances no time itself, so the wait has
  // to move the virtual clock.
  EXPECT_GE(zt::NowMs() - t0, 1500u);  // the device's time passed inside the wait
  EXPECT_EQ(VirtualWavePlayedBytes(), doc);
  EXPECT_EQ(Notified(PN_DONE), 1u);
}

TEST_F(ControlTest, DevicePositionKeepsTheLastFigureWhenTheDeviceCannotSay) {
  SetDoc(Pattern(16000));
  ASSERT_EQ(StartPlayback(), 0);
  zt::AdvanceMs(250);
  DWORD p = GetDevicePosition();
  EXPECT_EQ(p, 2000u);
  // The transport timer also asks for the position, and during the 100 ms below or later it could
  // use up the single failure meant for the explicit call.
  KillTimer(panel, TRANSPORT_TIMER);  // only this test asks the device meanwhile
  zt::AdvanceMs(100);
  VirtualWaveFailNext(WC_OUT_GETPOSITION, MMSYSERR_ERROR);
  EXPECT_EQ(GetDevicePosition(), p);
  // The failure applied to one call only. The next gets a real answer: 250 + 100 ms at 8 bytes a
  // millisecond is 2800.
  EXPECT_EQ(GetDevicePosition(), 2800u);
  EXPECT_EQ(StopTransport(), 0);
}

TEST_F(ControlTest, ADevicePositionInSamplesCountsEveryChannel) {
  // 16-bit stereo: a sample of each channel is four bytes, of mono two.
  struct Case {
    std::vector<BYTE> format;
    // Each format runs at 8000 samples a second, so 250 ms is 2000 samples. Multiplied by the
    // block size that gives 2000 * 4 = 8000 for 16-bit stereo and 2000 * 2 = 4000 for the other
    // two.
    DWORD bytesIn250ms;
  } cases[] = {{Pcm16Stereo(8000), 8000}, {Format(WAVE_FORMAT_PCM, 1, 8000, 16), 4000},
               {Format(WAVE_FORMAT_PCM, 2, 8000, 8), 4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytesIn250ms);
    SetDoc(Pattern(64000), c.format);
    VirtualWaveSetPositionType(TIME_SAMPLES);
    ASSERT_EQ(StartPlayback(), 0);
    zt::AdvanceMs(250);
    // Bytes are requested, but waveOutGetPosition may answer in another unit and then changes
    // wType, so a caller has to read wType before using the figure.
    MMTIME t = {TIME_BYTES, {0}};
    ASSERT_EQ(waveOutGetPosition(ws.hWaveOut, &t, sizeof t), (MMRESULT)0);
    ASSERT_EQ(t.wType, (UINT)TIME_SAMPLES);  // the device answers in samples
    EXPECT_EQ(GetDevicePosition(), c.bytesIn250ms);
    zt::RunUntilIdle();
    EXPECT_EQ(GetViewPosition(ws.hView), c.bytesIn250ms);  // the caret too
    EXPECT_EQ(StopTransport(), 0);
    VirtualWaveSetPositionType(TIME_BYTES);
  }
}

// ---- The position bar ----------------------------------------------------------

TEST_F(ControlTest, PositionBarStepsFollowTheDocument) {
  // `unit` is the bytes per bar step, `max` is length / unit and `page` is an eighth of the length
  // in bytes, rounded down: 100000 / 4 = 25000 and 100000 / 8 = 12500; for the short document 100
  // / 8 = 12.
  struct Case {
    DWORD length;
    std::vector<BYTE> format;
    DWORD unit;
    int max;
    DWORD page;
  } cases[] = {
      {100000, Format(WAVE_FORMAT_PCM, 1, 8000, 16), 4, 25000, 12500},
      {100, Pcm8Mono(), 1, 100, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    SetDoc(Pattern(c.length), c.format);
    int lo = -1, hi = -1;
    GetScrollRange(posBar, SB_CTL, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, c.max);
    EXPECT_EQ(scrollUnit, c.unit);
    EXPECT_EQ(scrollPage, c.page);
    SetViewPosition(ws.hView, c.length / 2);
    EXPECT_EQ(GetScrollPos(posBar, SB_CTL), (int)(c.length / 2 / c.unit));
  }
}

TEST_F(ControlTest, ScrollCodesMoveThePosition) {
  // Unit 4, page 12500 bytes.
  SetDoc(Pattern(100000), Format(WAVE_FORMAT_PCM, 1, 8000, 16));
  // Results are clamped to the document: a line left from 2 stops at 0, and a page right from
  // 95000 stops at 100000, not 107500. SB_THUMBTRACK sets the position to thumb * unit, 1234 * 4 =
  // 4936, while SB_THUMBPOSITION changes nothing.
  struct Case {
    WORD code;
    WORD thumb;
    DWORD from, to;
  } cases[] = {
      {SB_LINELEFT, 0, 50000, 49996},      {SB_LINELEFT, 0, 2, 0},
      {SB_LINERIGHT, 0, 50000, 50004},     {SB_LINERIGHT, 0, 99998, 100000},
      {SB_PAGELEFT, 0, 50000, 37500},      {SB_PAGELEFT, 0, 10000, 0},
      {SB_PAGERIGHT, 0, 50000, 62500},     {SB_PAGERIGHT, 0, 95000, 100000},
      {SB_THUMBPOSITION, 77, 50000, 50000}, {SB_THUMBTRACK, 1234, 50000, 4936},
      {SB_LEFT, 0, 50000, 0},              {SB_RIGHT, 0, 50000, 100000},
      {SB_ENDSCROLL, 0, 50000, 50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " from " << c.from);
    SetViewPosition(ws.hView, c.from);
    SelectColumns(10, 60);
    DWORD s = 0, e = 0;
    ASSERT_GT(GetViewSelection(ws.hView, &s, &e), 0u);
    // Set again because selecting may have moved the marker; the scroll must start from `from`
    // with the selection still in place.
    SetViewPosition(ws.hView, c.from);
    Scroll(c.code, c.thumb);
    // Ends the drag that the code before it may have begun; otherwise TS_POSDRAG would carry over
    // into the next case.
    Scroll(SB_ENDSCROLL);
    EXPECT_FALSE(ws.TransportState & TS_POSDRAG);
    EXPECT_EQ(GetViewPosition(ws.hView), c.to);
    EXPECT_EQ(GetScrollPos(posBar, SB_CTL), (int)(c.to / 4));
    // A move clears the selection; no move leaves it.
    EXPECT_EQ(GetViewSelection(ws.hView, &s, &e) == 0, c.to != c.from);
  }
}

TEST_F(ControlTest, ThumbTrackingOnSixteenBitStereoStaysOnWholeSamples) {
  const DWORD length = 999996;  // unit 32: steps beyond the last whole one exist
  SetDoc(std::vector<BYTE>(length, 0), Pcm16Stereo());
  int lo, hi;
  GetScrollRange(posBar, SB_CTL, &lo, &hi);
  // The range has to fit a signed 16-bit value. With steps of 16 bytes this document would need
  // 62499 of them; with 32 it needs about 31250.
  ASSERT_LE(hi, 32767);
  for (int thumb = 0; thumb <= hi + 2; thumb += 7) {
    Scroll(SB_THUMBTRACK, (WORD)thumb);
    DWORD p = GetViewPosition(ws.hView);
    // One 16-bit stereo frame is four bytes. A position off that grid would swap the channels or
    // split a sample.
    ASSERT_EQ(p % 4, 0u) << thumb;
    ASSERT_LE(p, length) << thumb;
  }
  Scroll(SB_ENDSCROLL);
  // And a document whose unit is not a whole number of stereo blocks by
  // itself (a short one, unit 4): still whole blocks.
  SetDoc(std::vector<BYTE>(1000, 0), Pcm16Stereo());
  for (int thumb = 0; thumb <= 300; thumb++) {
    Scroll(SB_THUMBTRACK, (WORD)thumb);
    ASSERT_EQ(GetViewPosition(ws.hView) % 4, 0u) << thumb;
  }
  Scroll(SB_ENDSCROLL);
}

TEST_F(ControlTest, DraggingDuringPlaybackPausesAndResumesFromTheNewPosition) {
  std::vector<BYTE> doc = Pattern(352800);  // four seconds of 22050 Hz 16-bit stereo
  SetDoc(doc, Pcm16Stereo(22050));
  ASSERT_EQ(StartPlayback(), 0);
  zt::AdvanceMs(500);
  // The first tracking message pauses the playback and marks the drag; later ones only move the
  // marker.
  Scroll(SB_THUMBTRACK, 100);
  EXPECT_TRUE(ws.TransportState & TS_PAUSED);
  EXPECT_TRUE(ws.TransportState & TS_POSDRAG);
  zt::AdvanceMs(200);  // the timer leaves the dragged position alone
  Scroll(SB_THUMBTRACK, 2000);
  DWORD target = GetViewPosition(ws.hView);
  EXPECT_EQ(target, 2000 * scrollUnit);
  zt::AdvanceMs(200);
  EXPECT_EQ(GetViewPosition(ws.hView), target);
  // 500 ms at 88200 bytes a second is 44100 bytes, all played before the drag began.
  EXPECT_EQ(VirtualWavePlayedBytes().size(), 44100u);  // nothing played while held

  // Letting go resumes the playback, and since the marker has moved, it does so through a second
  // header starting at the target.
  Scroll(SB_ENDSCROLL);
  EXPECT_FALSE(ws.TransportState & (TS_PAUSED | TS_POSDRAG));
  EXPECT_EQ(ws.playStart, target);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  ASSERT_EQ(VirtualWavePlayed().size(), 2u);
  EXPECT_TRUE(IsPrefix(VirtualWavePlayed()[0].bytes, doc, 0));
  EXPECT_EQ(VirtualWavePlayed()[1].bytes, Tail(doc, target));
  EXPECT_EQ(GetViewPosition(ws.hView), target);
}

TEST_F(ControlTest, APausedPlaybackStaysPausedAfterADrag) {
  std::vector<BYTE> doc = Pattern(32000);
  SetDoc(doc);
  ASSERT_EQ(StartPlayback(), 0);
  zt::AdvanceMs(500);
  ASSERT_EQ(PauseResume(), 0);
  Scroll(SB_LINERIGHT);
  Scroll(SB_PAGERIGHT);
  Scroll(SB_ENDSCROLL);
  DWORD moved = GetViewPosition(ws.hView);
  EXPECT_NE(moved, 4000u);
  // Ending a drag resumes only a pause that the drag itself made; this one was the user's and has
  // to last until PauseResume.
  EXPECT_TRUE(ws.TransportState & TS_PAUSED);
  zt::AdvanceMs(500);
  EXPECT_EQ(VirtualWavePlayed().size(), 1u);
  EXPECT_EQ(VirtualWavePlayedBytes().size(), 4000u);
  // Resuming now plays from where the drag left the marker.
  ASSERT_EQ(PauseResume(), 0);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  ASSERT_EQ(VirtualWavePlayed().size(), 2u);
  EXPECT_EQ(VirtualWavePlayed()[1].bytes, Tail(doc, moved));
}

TEST_F(ControlTest, AnEmptyDocumentIgnoresThePositionBar) {
  Scroll(SB_THUMBTRACK, 10);
  // With nothing to scroll, no drag may begin, not even for a tracking message with a nonzero
  // thumb.
  EXPECT_FALSE(ws.TransportState & TS_POSDRAG);
  Scroll(SB_ENDSCROLL);
  EXPECT_EQ(GetViewPosition(ws.hView), 0u);
}

// ---- The volume bar ----------------------------------------------------------------

TEST_F(ControlTest, VolumeBarSetsTheDeviceVolume) {
  // The bar runs from 0 at the top, loudest, to 31 at the bottom, silent. A line is 1 and a page
  // 7, clamped at both ends: 28 + 7 gives 31 and 5 - 7 gives 0. SB_THUMBPOSITION is ignored, so 9
  // stays 9.
  struct Case {
    WORD from, code, thumb, to;
  } cases[] = {
      {28, SB_PAGEDOWN, 0, 31}, {10, SB_PAGEDOWN, 0, 17}, {10, SB_PAGEUP, 0, 3},
      {5, SB_PAGEUP, 0, 0},     {10, SB_LINEUP, 0, 9},    {0, SB_LINEUP, 0, 0},
      {30, SB_LINEDOWN, 0, 31}, {31, SB_LINEDOWN, 0, 31}, {3, SB_THUMBTRACK, 20, 20},
      {7, SB_TOP, 0, 0},        {7, SB_BOTTOM, 0, 31},    {9, SB_THUMBPOSITION, 4, 9},
      {9, SB_ENDSCROLL, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " from " << c.from);
    volumePos = c.from;
    // A value the bar cannot produce, so that any write to the device shows. The calls are counted
    // after it, which keeps this one out of the comparison.
    waveOutSetVolume(0, 0x12345678);
    int calls = VirtualWaveCallCount(WC_OUT_SETVOLUME);
    Volume(c.code, c.thumb);
    EXPECT_EQ(volumePos, c.to);
    // When the bar does not move, the device must not be called, or a volume set elsewhere would
    // be rounded to a bar step.
    if (c.to == c.from) {
      EXPECT_EQ(VirtualWaveCallCount(WC_OUT_SETVOLUME), calls);
      EXPECT_EQ(VirtualWaveVolume(), 0x12345678u);
      continue;
    }
    // The same level goes into the left and right words. For position 17 it is (31 - 17) * 2048 =
    // 0x7000, giving 0x70007000; position 31 gives 0.
    DWORD word = (31u - c.to) * 2048u;
    EXPECT_EQ(VirtualWaveVolume(), word | word << 16);
    EXPECT_EQ(GetScrollPos(volBar, SB_CTL), (int)c.to);
    EXPECT_EQ(GetVolumeLevel(), 31 - c.to);
  }
  volumePos = 31;
  Volume(SB_TOP);
  // The loudest setting is 31 * 2048 = 0xF800 in each word, not 0xFFFF.
  EXPECT_EQ(VirtualWaveVolume(), 0xF800F800u);
}

TEST_F(ControlTest, VolumeLevelIsTheLeftWordInThirtyTwoSteps) {
  // The level is the low word divided by 2048, rounded down: 0x07FF gives 0, 0x0800 gives 1 and
  // 0xF7FF gives 30. The high word, the right channel, has no influence.
  struct Case {
    DWORD volume;
    WORD level;
  } cases[] = {{0xFFFFFFFF, 31}, {0x0000FFFF, 31}, {0xFFFF0000, 0},
               {0x000007FF, 0},  {0x00000800, 1},  {0x0000F7FF, 30}};
  for (const Case& c : cases) {
    waveOutSetVolume(0, c.volume);
    EXPECT_EQ(GetVolumeLevel(), c.level) << std::hex << c.volume;
  }
  VirtualWaveFailNext(WC_OUT_GETVOLUME, MMSYSERR_NOTSUPPORTED);
  // A device that cannot report its volume counts as being at full level.
  EXPECT_EQ(GetVolumeLevel(), 31);
}

}  // namespace
