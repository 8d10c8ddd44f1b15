// Playback and recording through a real sound server that the test starts
// for itself (tests/support/soundserver.h), on the wave driver the program
// itself chooses there (the back-end table's: the libpulse driver wherever
// a PulseAudio-protocol server answers, SDL's otherwise):
// what is played must reach the sink's monitor sample for sample, what the
// feed plays must be recorded contiguously and for as long as the
// recording ran, and the server going away must end a take with a message
// and keep what was recorded.  The same tests run on PipeWire where it can
// be started (its graph runs at the sinks' rates there, so sound is
// compared byte for byte too; resampled sound would be compared by its
// correlation and offset).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "transport/transport_fixture.h"
#include "platform/backend/backend.h"
#include "platform/backend/wave_pulse.h"
#include "platform/backend/wave_sdl.h"
#include "platform/mmsystem/wavedrv.h"
#include "support/soundserver.h"

using namespace transporttest;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// 16-bit stereo frames, left and right different and never silent, so a
// swapped channel, a lost or a repeated frame shows.
std::vector<BYTE> StereoTone(size_t frames) {
  std::vector<BYTE> v(frames * 4);
  for (size_t i = 0; i < frames; i++) {
    int16_t l = (int16_t)(8000 * std::sin(6.283185307 * (double)i / 50.0) + (double)(i % 97) + 300);
    int16_t r = (int16_t)(-6000 * std::sin(6.283185307 * (double)i / 73.0) - (double)(i % 89) - 300);
    std::memcpy(&v[i * 4], &l, 2);
    std::memcpy(&v[i * 4 + 2], &r, 2);
  }
  return v;
}

// 8-bit mono feed bytes that never repeat within a recording and are never
// the silence byte 0x80: a recording lines up with it in one way only.
std::vector<uint8_t> Feed(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    uint8_t b = (uint8_t)(x >> 16);
    v[i] = b == 0x80 ? 0x81 : b;
  }
  return v;
}

// Where `part` starts in `whole`, or -1.
long Find(const std::vector<uint8_t>& whole, const uint8_t* part, size_t n) {
  if (n == 0 || whole.size() < n) return -1;
  for (size_t i = 0; i + n <= whole.size(); i++)
    if (std::memcmp(&whole[i], part, n) == 0) return (long)i;
  return -1;
}

// Normalised correlation of two mono signals with `b` shifted by `lag`.
double Correlation(const std::vector<double>& a, const std::vector<double>& b, long lag) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); i++) {
    long j = (long)i + lag;
    if (j < 0 || j >= (long)b.size()) continue;
    ab += a[i] * b[j];
    aa += a[i] * a[i];
    bb += b[j] * b[j];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The servers every test runs on: PulseAudio as desktops run it (shared
// memory on) and without shared memory, and PipeWire.
struct ServerVariant {
  zs::SoundServer::Kind kind;
  bool shm;
  const char* name;
};
const ServerVariant kServerVariants[] = {
    {zs::SoundServer::PULSEAUDIO, true, "PulseAudio"},
    {zs::SoundServer::PULSEAUDIO, false, "PulseAudioNoShm"},
    {zs::SoundServer::PIPEWIRE, true, "PipeWire"},
};

void PrintTo(const ServerVariant& v, std::ostream* os) { *os << v.name; }

class SoundServerTest : public TransportTest, public ::testing::WithParamInterface<ServerVariant> {
 protected:
  std::unique_ptr<zs::SoundServer> server;
  bool exact = true;  // the server passes samples unchanged (both run at the sinks' rates)
  std::string namedAudio;  // ZELWAVE_AUDIO before the test, given back after

  void SetUp() override {
    TransportTest::SetUp();
    if (HasFatalFailure()) return;
    server = std::make_unique<zs::SoundServer>(GetParam().kind);
    server->UseSharedMemory(GetParam().shm);
    // Only a missing package skips: a server that is installed must work.
    std::string missing = server->Missing();
    if (!missing.empty()) GTEST_SKIP() << server->Name() << " cannot be started here: " << missing;
    ClockSetVirtual(false);
    ASSERT_TRUE(server->Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server->Error();
    server->ExportTo();
    // The program's own choice, as its start makes it.
    const char* named = getenv("ZELWAVE_AUDIO");
    namedAudio = named ? named : "";
    unsetenv("ZELWAVE_AUDIO");
    ASSERT_TRUE(WaveBackendInit()) << "no wave driver reached " << server->Name();
    ASSERT_STREQ(WaveDriverName(), "pulse") << "the program records through its libpulse driver on "
                                            << server->Name();
  }

  // The standby as the driver installed decides it.
  static bool OnPulse() { return std::strcmp(WaveDriverName(), "pulse") == 0; }
  static bool KeepsStandby() { return OnPulse() ? WavePulseKeepsStandby() : WaveSdlKeepsStandby(); }
  static bool StandbyRunning() { return OnPulse() ? WavePulseStandbyRunning() : WaveSdlStandbyRunning(); }

  // Bytes of 8-bit mono silence a take may begin with although the feed
  // was playing.  None where a standby runs; a stream opened at Record
  // (PipeWire's, which needs no standby) is given a few milliseconds of
  // silence by the server as it joins the running source.
  static size_t JoiningSilence(unsigned rate) { return KeepsStandby() ? 0 : rate / 100; }
  static size_t LeadOf(const BYTE* p, size_t n) {
    size_t lead = 0;
    while (lead < n && p[lead] == 0x80) lead++;
    return lead;
  }

  // As the main window does while it is shown and active: the input may
  // stand by.  A server whose streams start quickly keeps no standby, and
  // there is then none to wait for.
  void AllowStandby() {
    AllowRecordingInputStandby(TRUE);
    KeepRecordingInputReady(TRUE);
    if (KeepsStandby()) {
      ASSERT_TRUE(zs::WaitFor(StandbyRunning, 10)) << "the input stream never ran";
    }
  }

  void TearDown() override {
    AllowRecordingInputStandby(FALSE);
    StopTransport();
    WaveSetDriver(nullptr);
    if (server) server->Stop();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PULSE_SERVER");
    if (!namedAudio.empty()) setenv("ZELWAVE_AUDIO", namedAudio.c_str(), 1);
    TransportTest::TearDown();
  }

  // Dispatches messages until `done` holds, for at most `seconds`.
  template <class Pred>
  bool PumpUntil(Pred done, double seconds = 10.0) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    MSG m;
    for (;;) {
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      if (done()) return true;
      if (Clock::now() > until) return false;
      pollfd none{-1, 0, 0};
      poll(&none, 0, 1);
    }
  }

  // What the monitor heard, as frames of the played document, the leading
  // silence dropped; `gaps` frames of silence inside are dropped too.
  std::vector<BYTE> HeardSound(size_t frameBytes) {
    const std::vector<uint8_t>& h = server->Heard();
    std::vector<BYTE> out;
    for (size_t i = 0; i + frameBytes <= h.size(); i += frameBytes) {
      bool silent = true;
      for (size_t k = 0; k < frameBytes; k++) silent = silent && h[i + k] == 0;
      if (!silent) out.insert(out.end(), h.begin() + (long)i, h.begin() + (long)(i + frameBytes));
    }
    return out;
  }

  // The left channel of 16-bit stereo bytes, as numbers.
  static std::vector<double> Left(const std::vector<BYTE>& b) {
    std::vector<double> v;
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
      int16_t s;
      std::memcpy(&s, &b[i], 2);
      v.push_back(s);
    }
    return v;
  }

  // The played sound is what was heard: byte for byte, or (resampled) by
  // the correlation of each channel at the best offset.
  void ExpectHeardIs(const std::vector<BYTE>& played) {
    std::vector<BYTE> heard = HeardSound(4);
    if (exact) {
      ASSERT_GE(heard.size(), played.size()) << "the monitor heard only part of it";
      EXPECT_TRUE(std::equal(played.begin(), played.end(), heard.begin()))
          << "the sound at the sink differs from the document's samples";
      EXPECT_EQ(heard.size(), played.size()) << "more than the document was heard";
      return;
    }
    ASSERT_GE(heard.size() + 4 * 200, played.size());
    std::vector<double> a = Left(played), b = Left(heard);
    double best = -1;
    long at = 0;
    for (long lag = -200; lag <= 200; lag++) {
      double c = Correlation(a, b, lag);
      if (c > best) best = c, at = lag;
    }
    EXPECT_GT(best, 0.95) << "offset " << at;
    EXPECT_LE(std::labs(at), 50) << "frames of offset";
    // Right channel: the same offset, and not the left one.
    std::vector<double> ra, rb;
    for (size_t i = 0; i + 4 <= played.size(); i += 4) {
      int16_t s;
      std::memcpy(&s, &played[i + 2], 2);
      ra.push_back(s);
    }
    for (size_t i = 0; i + 4 <= heard.size(); i += 4) {
      int16_t s;
      std::memcpy(&s, &heard[i + 2], 2);
      rb.push_back(s);
    }
    EXPECT_GT(Correlation(ra, rb, at), 0.95);
  }

  // Records for `seconds` with the real transport; the time from the start
  // to the stop as the program was asked them.
  double RecordFor(double seconds, bool feedBefore, const std::vector<uint8_t>& feed) {
    if (feedBefore) {
      EXPECT_TRUE(server->PlayFeed(feed));
      EXPECT_TRUE(zs::WaitFor([&] { return server->FeedPlaying(); }, 5));
      EXPECT_TRUE(server->WaitFeedHeard()) << "the feed never reached the source";
    }
    Clock::time_point a = Clock::now();
    EXPECT_EQ(StartRecording(), 0);
    Clock::time_point b = Clock::now();
    Clock::time_point started = a + (b - a) / 2;
    if (!feedBefore) {
      EXPECT_TRUE(server->PlayFeed(feed));
    }
    PumpUntil([&] { return Seconds(started, Clock::now()) >= seconds; }, seconds + 5);
    Clock::time_point stopped = Clock::now();
    EXPECT_EQ(StopTransport(), 0);
    EXPECT_TRUE(Idle());
    return Seconds(started, stopped);
  }

  // The recording is the feed, contiguous, after at most leading silence.
  // With `upTo`, only that many bytes of the recording are compared.
  void ExpectFeedContiguous(const std::vector<uint8_t>& feed, bool leadingSilenceAllowed,
                            size_t upTo = SIZE_MAX) {
    std::vector<BYTE> doc = Data();
    if (doc.size() > upTo) doc.resize(upTo);
    size_t lead = 0;
    while (lead < doc.size() && doc[lead] == 0x80) lead++;
    if (!leadingSilenceAllowed) {
      EXPECT_LE(lead, JoiningSilence(8000)) << "silence before the feed that was playing";
    }
    ASSERT_GT(doc.size(), lead + 64) << "no feed recorded";
    if (!exact) return;  // resampled: the length alone is checked
    long at = Find(feed, doc.data() + lead, 64);
    ASSERT_GE(at, 0) << "the recording is not the feed";
    size_t n = std::min(doc.size() - lead, feed.size() - (size_t)at);
    for (size_t i = 0; i < n; i++)
      ASSERT_EQ(doc[lead + i], feed[(size_t)at + i]) << "feed not contiguous at " << i;
  }
};

TEST_P(SoundServerTest, PlaybackReachesTheSinkSampleForSample) {
  std::vector<BYTE> doc = StereoTone(22050);  // one second
  SetDoc(doc, Pcm16Stereo(22050));
  ASSERT_TRUE(server->RecordMonitor());
  ASSERT_TRUE(server->WaitHeard(4 * 64)) << "the monitor brings nothing";
  Clock::time_point t0 = Clock::now();
  ASSERT_EQ(StartPlayback(), 0);
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 10));
  double took = Seconds(t0, Clock::now());
  EXPECT_GE(took, 0.95) << "played faster than the sound lasts";
  EXPECT_EQ(Notified(PN_DONE), 1u);
  EXPECT_EQ(GetViewPosition(ws.hView), 0u);
  // The monitor has it all once a tenth of a second of silence has followed.
  size_t want = server->Heard().size() + 4 * 2205;
  ASSERT_TRUE(server->WaitHeard(want));
  ExpectHeardIs(doc);
}

TEST_P(SoundServerTest, PlaybackFromAPositionInsideAFrameKeepsTheChannels) {
  std::vector<BYTE> doc = StereoTone(11025);
  SetDoc(doc, Pcm16Stereo(22050));
  SetViewPosition(ws.hView, 4 * 1000 + 2);  // the middle of frame 1000
  ASSERT_TRUE(server->RecordMonitor());
  ASSERT_TRUE(server->WaitHeard(4 * 64));
  ASSERT_EQ(StartPlayback(), 0);
  EXPECT_EQ(ws.playStart, 4000u);
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 10));
  ASSERT_TRUE(server->WaitHeard(server->Heard().size() + 4 * 2205));
  ExpectHeardIs(std::vector<BYTE>(doc.begin() + 4000, doc.end()));
}

TEST_P(SoundServerTest, PauseAndResumeLoseAndRepeatNothingAndTheCaretFollows) {
  std::vector<BYTE> doc = StereoTone(22050);
  SetDoc(doc, Pcm16Stereo(22050));
  ASSERT_TRUE(server->RecordMonitor());
  ASSERT_TRUE(server->WaitHeard(4 * 64));
  ASSERT_EQ(StartPlayback(), 0);
  // Paused a third of the way in.
  ASSERT_TRUE(PumpUntil([&] { return GetViewPosition(ws.hView) >= 4 * 7350; }));
  ASSERT_EQ(PauseResume(), 0);
  DWORD caret = GetViewPosition(ws.hView);
  // What the server had sounded by then: within 50 ms of the caret.
  size_t sounded = HeardSound(4).size();
  if (exact) {
    EXPECT_LE(std::labs((long)sounded - (long)caret), 4 * 1103) << "caret " << caret << ", sounded " << sounded;
  }
  // What was under way still sounds, then silence.
  size_t mark = server->Heard().size();
  ASSERT_TRUE(server->WaitHeard(mark + 4 * 4410));  // two tenths of a second more
  EXPECT_EQ(GetViewPosition(ws.hView), caret) << "the caret moved while paused";
  ASSERT_EQ(PauseResume(), 0);
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 10));
  ASSERT_TRUE(server->WaitHeard(server->Heard().size() + 4 * 2205));
  ExpectHeardIs(doc);
}

TEST_P(SoundServerTest, RecordingIsTheFeedForAsLongAsItRan) {
  std::vector<uint8_t> feed = Feed(8000 * 8);
  struct Case {
    const char* what;
    bool feedBefore;
    double seconds;
  } cases[] = {{"feed already playing", true, 1.0}, {"feed started after Record", false, 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDoc(Pattern(1000, 9));
    AllowStandby();
    double ran = RecordFor(c.seconds, c.feedBefore, feed);
    server->StopFeed();
    // A standby that runs on hears the feed's tail: the next take, whose
    // feed starts after Record, would begin with it.
    ASSERT_TRUE(server->WaitFeedQuiet()) << "the source never fell silent: " << server->Error();
    double got = (double)ws.dataLength / 8000;
    RecordProperty(c.feedBefore ? "before_ran_ms" : "after_ran_ms", (int)(ran * 1000));
    RecordProperty(c.feedBefore ? "before_got_ms" : "after_got_ms", (int)(got * 1000));
    EXPECT_NEAR(got, ran, 0.050) << "recorded " << got << " s of a " << ran << " s take";
    ExpectFeedContiguous(feed, !c.feedBefore);
  }
}

TEST_P(SoundServerTest, AStopKeepsWhatTheServerStillHeld) {
  // At the device: the frames between the start and the stop, the ones
  // still on their way from the server at the stop included.  The bounds
  // are the moments just before and after each call, so a loaded machine
  // only widens them.
  std::vector<uint8_t> feed = Feed(8000 * 8);
  ASSERT_TRUE(server->PlayFeed(feed));
  ASSERT_TRUE(zs::WaitFor([&] { return server->FeedPlaying(); }, 5));
  ASSERT_TRUE(server->WaitFeedHeard()) << "the feed never reached the source";
  WAVEFORMATEX f = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
  if (KeepsStandby()) {
    ASSERT_EQ(waveInStandby(WAVE_MAPPER, &f), (MMRESULT)0);
    ASSERT_TRUE(zs::WaitFor(StandbyRunning, 10));
  } else {
    EXPECT_EQ(waveInStandby(WAVE_MAPPER, &f), (MMRESULT)MMSYSERR_NOTSUPPORTED);
  }
  HWAVEIN in = 0;
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, (uintptr_t)panel, 0, CALLBACK_WINDOW), (MMRESULT)0);
  std::vector<BYTE> buf(8000 * 3, 0xEE);
  WAVEHDR h = {};
  h.lpData = (char*)buf.data();
  h.dwBufferLength = (DWORD)buf.size();
  ASSERT_EQ(waveInPrepareHeader(in, &h, sizeof h), (MMRESULT)0);
  ASSERT_EQ(waveInAddBuffer(in, &h, sizeof h), (MMRESULT)0);
  Clock::time_point a0 = Clock::now();
  ASSERT_EQ(waveInStart(in), (MMRESULT)0);
  Clock::time_point a1 = Clock::now();
  zs::WaitFor([&] { return Seconds(a1, Clock::now()) >= 0.7; }, 2);
  Clock::time_point b0 = Clock::now();
  ASSERT_EQ(waveInStop(in), (MMRESULT)0);
  Clock::time_point b1 = Clock::now();
  ASSERT_TRUE(h.dwFlags & WHDR_DONE);
  double got = h.dwBytesRecorded / 8000.0;
  // The start's and the stop's frames come from the server's timing, as
  // exact as its own period (PipeWire's quantum, the 10 ms fragments), so
  // both bounds allow about one fragment.
  EXPECT_GE(got, Seconds(a1, b0) - 0.010) << "lost at the start or the stop";
  EXPECT_LE(got, Seconds(a0, b1) + 0.012) << "sound from before the start or after the stop";
  size_t lead = LeadOf(buf.data(), h.dwBytesRecorded);
  EXPECT_LE(lead, JoiningSilence(8000)) << "silence before the feed that was playing";
  EXPECT_GE(got - lead / 8000.0, Seconds(a1, b0) - 0.010 - JoiningSilence(8000) / 8000.0);
  if (exact) {
    long at = Find(feed, buf.data() + lead, 64);
    ASSERT_GE(at, 0);
    EXPECT_TRUE(std::equal(buf.begin() + (long)lead, buf.begin() + h.dwBytesRecorded, feed.begin() + at));
  }
  waveInReset(in);
  waveInUnprepareHeader(in, &h, sizeof h);
  ASSERT_EQ(waveInClose(in), (MMRESULT)0);
  zt::RunUntilIdle();
}

TEST_P(SoundServerTest, PauseDuringARecordingKeepsBothParts) {
  std::vector<uint8_t> feed = Feed(8000 * 8);
  SetDoc(Pattern(1000, 9));
  AllowStandby();
  ASSERT_TRUE(server->PlayFeed(feed));
  ASSERT_TRUE(zs::WaitFor([&] { return server->FeedPlaying(); }, 5));
  ASSERT_TRUE(server->WaitFeedHeard()) << "the feed never reached the source";
  Clock::time_point t0 = Clock::now();
  ASSERT_EQ(StartRecording(), 0);
  PumpUntil([&] { return Seconds(t0, Clock::now()) >= 0.5; });
  Clock::time_point p0 = Clock::now();
  ASSERT_EQ(PauseResume(), 0);
  PumpUntil([&] { return Seconds(p0, Clock::now()) >= 0.3; });
  Clock::time_point p1 = Clock::now();
  ASSERT_EQ(PauseResume(), 0);
  PumpUntil([&] { return Seconds(p1, Clock::now()) >= 0.5; });
  Clock::time_point t1 = Clock::now();
  ASSERT_EQ(StopTransport(), 0);
  double ran = Seconds(t0, p0) + Seconds(p1, t1);
  EXPECT_NEAR((double)ws.dataLength / 8000, ran, 0.050);
  if (!exact) return;
  // Two stretches of the feed, the second later in it by the pause.
  std::vector<BYTE> doc = Data();
  size_t lead = LeadOf(doc.data(), doc.size());
  ASSERT_LE(lead, JoiningSilence(8000)) << "silence before the feed that was playing";
  doc.erase(doc.begin(), doc.begin() + (long)lead);
  long a = Find(feed, doc.data(), 64);
  ASSERT_GE(a, 0);
  size_t firstPart = 0;
  while (firstPart < doc.size() && (size_t)a + firstPart < feed.size() && doc[firstPart] == feed[(size_t)a + firstPart])
    firstPart++;
  ASSERT_LT(firstPart + 64, doc.size());
  long b = Find(feed, doc.data() + firstPart, 64);
  ASSERT_GT(b, a + (long)firstPart) << "the second part repeats the first";
  EXPECT_NEAR((double)(b - a - (long)firstPart) / 8000, Seconds(p0, p1), 0.050) << "the pause's length";
  for (size_t i = firstPart; i < doc.size() && (size_t)b + i - firstPart < feed.size(); i++)
    ASSERT_EQ(doc[i], feed[(size_t)b + i - firstPart]) << "at " << i;
}

TEST_P(SoundServerTest, TheDefaultSourceRecordsThoughTheServerListsNone) {
  // The default source is a sink's monitor, which SDL does not list; the
  // libpulse driver records from the server's default source too.
  EXPECT_EQ(waveInGetNumDevs(), 1u);
  WAVEINCAPS caps = {};
  EXPECT_EQ(waveInGetDevCaps(WAVE_MAPPER, &caps, sizeof caps), (MMRESULT)0);
  SetDoc(Pattern(1000, 9));
  ASSERT_EQ(StartRecording(), 0);
  ASSERT_TRUE(PumpUntil([&] {
    MMTIME t = {TIME_BYTES, {0}};
    return waveInGetPosition(ws.hWaveIn, &t, sizeof t) == 0 && t.u.cb >= 800;
  }));
  ASSERT_EQ(StopTransport(), 0);
  EXPECT_GE(ws.dataLength, 800u);
}

TEST_P(SoundServerTest, TheServerGoingAwayEndsARecordingAndKeepsWhatCame) {
  std::vector<uint8_t> feed = Feed(8000 * 8);
  SetDoc(Pattern(1000, 9));
  AllowStandby();
  ASSERT_TRUE(server->PlayFeed(feed));
  ASSERT_TRUE(zs::WaitFor([&] { return server->FeedPlaying(); }, 5));
  ASSERT_TRUE(server->WaitFeedHeard()) << "the feed never reached the source";
  zt::ReplyButton(IDOK);  // the message
  ASSERT_EQ(StartRecording(), 0);
  DWORD before = 0;  // what had certainly arrived before the server went
  ASSERT_TRUE(PumpUntil([&] {
    MMTIME t = {TIME_BYTES, {0}};
    if (waveInGetPosition(ws.hWaveIn, &t, sizeof t) != 0) return false;
    before = t.u.cb;
    return before >= 4000;
  }));
  server->Kill();
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 10)) << "the program waits for a server that has gone";
  ASSERT_EQ(Notified(PN_ERROR), 1u);
  EXPECT_EQ(Seen().notifications[0].lastError, 0x106);
  EXPECT_TRUE(ModalSaid("System error: Did not detect an audio driver."));
  EXPECT_GE(ws.dataLength, before) << "what was recorded is kept";
  // The delivery the server's end broke off may be cut short; all before
  // it is the feed.
  ExpectFeedContiguous(feed, false, before);
  // The server is back: recording works again without a new start of the program.
  ASSERT_TRUE(server->Restart()) << server->Error();
  server->ExportTo();
  ASSERT_EQ(StartRecording(), 0) << "LastError " << LastError;
  ASSERT_TRUE(PumpUntil([&] {
    MMTIME t = {TIME_BYTES, {0}};
    return waveInGetPosition(ws.hWaveIn, &t, sizeof t) == 0 && t.u.cb >= 800;
  }));
  ASSERT_EQ(StopTransport(), 0);
  EXPECT_GE(ws.dataLength, 800u);
}

TEST_P(SoundServerTest, TheServerGoingAwayEndsPlaybackAndPlayWorksWhenItIsBack) {
  std::vector<BYTE> doc = StereoTone(22050 * 3);
  SetDoc(doc, Pcm16Stereo(22050));
  zt::ReplyButton(IDOK);
  ASSERT_EQ(StartPlayback(), 0);
  ASSERT_TRUE(PumpUntil([&] { return GetViewPosition(ws.hView) >= 4 * 2205; }));
  server->Kill();
  Clock::time_point killed = Clock::now();
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 10));
  EXPECT_LT(Seconds(killed, Clock::now()), 2.0) << "played on into nothing";
  ASSERT_EQ(Notified(PN_ERROR), 1u);
  EXPECT_TRUE(ModalSaid("System error: Did not detect an audio driver."));
  EXPECT_EQ(Data(), doc);
  ASSERT_TRUE(server->Restart()) << server->Error();
  server->ExportTo();
  SetDoc(StereoTone(4410), Pcm16Stereo(22050));
  Seen().notifications.clear();
  ASSERT_TRUE(server->RecordMonitor());
  ASSERT_TRUE(server->WaitHeard(4 * 64));
  ASSERT_EQ(StartPlayback(), 0) << "LastError " << LastError;
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 10));
  EXPECT_EQ(Notified(PN_DONE), 1u);
  ASSERT_TRUE(server->WaitHeard(server->Heard().size() + 4 * 2205));
  ExpectHeardIs(StereoTone(4410));
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerTest, ::testing::ValuesIn(kServerVariants),
                         [](const ::testing::TestParamInfo<ServerVariant>& i) {
                           return std::string(i.param.name);
                         });

// No server to reach, and a server without the device asked for: each
// said in words of its own.
TEST(SoundServerErrors, NoDriverAndNoDeviceAreToldApart) {
  zs::SoundServer server;
  if (!server.Missing().empty()) GTEST_SKIP() << server.Missing();
  WAVEFORMATEX f = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
  HWAVEIN in = 0;
  // Nothing listens at the socket: SDL has no PulseAudio to talk to.
  setenv("PULSE_SERVER", "unix:/nonexistent/zelwave/native", 1);
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  if (WaveSdlInstall()) {
    EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), (MMRESULT)MMSYSERR_NODRIVER);
  }
  WaveSetDriver(nullptr);
  // A server whose default source does not exist: a driver, but no device.
  ASSERT_TRUE(server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) << server.Error();
  server.ExportTo();
  setenv("PULSE_SOURCE", "zelwave-no-such-source", 1);
  ASSERT_TRUE(WaveSdlInstall());
  EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), (MMRESULT)MMSYSERR_BADDEVICEID);
  unsetenv("PULSE_SOURCE");
  // The messages the program shows for them.
  EXPECT_EQ(ErrorStringId(0x102), 1316);  // "Internal error: Bad device ID."
  EXPECT_EQ(ErrorStringId(0x106), 1320);  // "System error: Did not detect an audio driver." 
  // The server gone: no driver.
  server.Kill();
  EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), (MMRESULT)MMSYSERR_NODRIVER);
  WaveSetDriver(nullptr);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("PULSE_SERVER");
}

}  // namespace
