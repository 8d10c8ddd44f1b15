// Every recording format the format dialog offers, recorded through a real
// sound server on the installed back-end: each take holds the feed from
// its start to its stop, whole and contiguous, whether the source is
// silent at the start, turns loud at it, or was loud long before.  All
// formats of one case record at once, as streams of their own from the
// one feed, so a case costs one take's time.
//
// The feed is a staircase of 10 ms steps whose levels follow a de Bruijn
// sequence of 16 levels: any four steps in a row occur once, so a few
// steps of a take say where in the feed it is, at any rate, size,
// channel count or companding the server converts to.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend/wave_pulse.h"
#include "platform/kernel/clock.h"
#include "platform/backend/wave_sdl.h"
#include "platform/mmsystem/wavedrv.h"
#include "support/harness.h"
#include "support/soundserver.h"

namespace {

using Clock = std::chrono::steady_clock;

double Secs(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

const int kLevels = 16;
const double kStepSec = 0.010;
const unsigned kFeedRate = 44100;
const unsigned kStepFrames = 441;  // of the feed
int Level(int symbol) { return symbol * 3000 - 22500; }  // never 0: silence is told apart

// de Bruijn sequence B(k, n): every n symbols in a row occur once.
std::vector<int> DeBruijn(int k, int n) {
  std::vector<int> a(k * n, 0), seq;
  std::function<void(int, int)> db = [&](int t, int p) {
    if (t > n) {
      if (n % p == 0)
        for (int j = 1; j <= p; j++) seq.push_back(a[j]);
    } else {
      a[t] = a[t - p];
      db(t + 1, p);
      for (int j = a[t - p] + 1; j < k; j++) {
        a[t] = j;
        db(t + 1, t);
      }
    }
  };
  db(1, 1);
  return seq;
}

const std::vector<int>& Steps() {
  static const std::vector<int> s = DeBruijn(kLevels, 4);
  return s;
}

// Silence before the first step: a server may drop the first
// milliseconds of a new stream (until its sink next mixes).
const double kLeadSec = 0.050;
const size_t kLeadFrames = 2205;

// `seconds` of the feed, 16-bit stereo at 44.1 kHz, both channels alike.
std::vector<uint8_t> FeedBytes(double seconds) {
  size_t steps = (size_t)(seconds / kStepSec);
  std::vector<uint8_t> v((kLeadFrames + steps * kStepFrames) * 4, 0);
  for (size_t k = 0; k < steps; k++) {
    int16_t s = (int16_t)Level(Steps()[k]);
    for (unsigned i = 0; i < kStepFrames; i++) {
      uint8_t* p = &v[(kLeadFrames + k * kStepFrames + i) * 4];
      std::memcpy(p, &s, 2);
      std::memcpy(p + 2, &s, 2);
    }
  }
  return v;
}

struct Format {
  WORD tag;
  DWORD rate;
  WORD bits;
  WORD channels;
  std::string Name() const {
    const char* t = tag == WAVE_FORMAT_PCM ? "PCM" : tag == WAVE_FORMAT_ALAW ? "A-law" : "mu-law";
    return std::string(t) + " " + std::to_string(rate) + " Hz " + std::to_string(bits) + " bit " +
           (channels == 1 ? "mono" : "stereo");
  }
  WAVEFORMATEX Record() const {
    WORD block = (WORD)(channels * bits / 8);
    return WAVEFORMATEX{tag, channels, rate, rate * block, block, bits, 0};
  }
};

// What the dialog offers: PCM, A-law and mu-law at every standard rate,
// both sizes where the device takes them, both channel counts.
std::vector<Format> DialogFormats() {
  std::vector<Format> out;
  for (WORD tag : {WAVE_FORMAT_PCM, WAVE_FORMAT_ALAW, WAVE_FORMAT_MULAW})
    for (DWORD rate : {8000u, 11025u, 22050u, 44100u})
      for (WORD bits : {8, 16})
        for (WORD channels : {1, 2}) {
          Format f{tag, rate, bits, channels};
          WAVEFORMATEX r = f.Record();
          if (waveInOpen(nullptr, WAVE_MAPPER, &r, 0, 0, WAVE_FORMAT_QUERY) == 0) out.push_back(f);
        }
  return out;
}

// The left channel of a take's frame, as a 16-bit linear sample.
int Sample(const Format& f, const uint8_t* p) {
  switch (f.tag) {
    case WAVE_FORMAT_ALAW: return AlawToLinear(p[0]);
    case WAVE_FORMAT_MULAW: return MulawToLinear(p[0]);
    default:
      if (f.bits == 8) return ((int)p[0] - 128) << 8;
      int16_t s;
      std::memcpy(&s, p, 2);
      return s;
  }
}

// A take read back as steps of the feed.
struct Reading {
  bool ok = false;
  std::string why;
  double startAt = 0;  // feed time (s) of the take's first frame (the feed's start is 0)
  double endAt = 0;    // and of the frame after its last
  double silenceSec = 0;  // silence before the feed, at the take's start
  long firstStep = -1;    // the first whole step after that silence
};

Reading Read(const Format& f, const std::vector<uint8_t>& bytes) {
  Reading r;
  size_t block = (size_t)f.channels * f.bits / 8, n = bytes.size() / block;
  double seg = f.rate * kStepSec;
  // Each frame: silence (-1) or the nearest level.
  std::vector<int> cls(n);
  for (size_t j = 0; j < n; j++) {
    int v = Sample(f, &bytes[j * block]);
    if (std::abs(v) < 700) {
      cls[j] = -1;
      continue;
    }
    int best = 0;
    for (int s = 1; s < kLevels; s++)
      if (std::abs(v - Level(s)) < std::abs(v - Level(best))) best = s;
    cls[j] = best;
  }
  // Runs of one class; the short ones are a step's edge passing through
  // the levels between, and belong to the run after them.
  struct Span {
    int cls;
    size_t at, len;
  };
  std::vector<Span> runs;
  for (size_t j = 0; j < n;) {
    size_t e = j;
    while (e < n && cls[e] == cls[j]) e++;
    runs.push_back({cls[j], j, e - j});
    j = e;
  }
  std::vector<Span> kept;
  size_t minLen = (size_t)std::max(2.0, seg * 0.4);
  for (size_t i = 0; i < runs.size(); i++) {
    bool edge = i == 0 || i + 1 == runs.size();
    if (!edge && runs[i].len < minLen) continue;
    if (!kept.empty() && kept.back().cls == runs[i].cls) {
      kept.back().len = runs[i].at + runs[i].len - kept.back().at;
      continue;
    }
    if (!kept.empty()) kept.back().len = runs[i].at - kept.back().at;
    kept.push_back(runs[i]);
  }
  size_t first = 0;
  if (!kept.empty() && kept[0].cls < 0) {
    r.silenceSec = kept[0].len / (double)f.rate;
    first = 1;
  }
  // The whole steps: every run but the first (partial unless it follows
  // the silence) and the last.
  std::vector<int> seq;
  std::vector<std::pair<size_t, size_t>> bounds;  // (frame, step count before it)
  const size_t interiorFrom = 1;  // after the silence, or the first step's part
  if (kept.size() < interiorFrom + 5) {
    r.why = "too few steps in the take (" + std::to_string(kept.size()) + " runs)";
    return r;
  }
  for (size_t i = interiorFrom; i + 1 < kept.size(); i++) {
    if (kept[i].cls < 0) {
      r.why = "silence inside the take at " + std::to_string(kept[i].at / (double)f.rate) + " s";
      return r;
    }
    long steps = std::lround(kept[i].len / seg);
    if (steps < 1) {
      r.why = "a step cut short at " + std::to_string(kept[i].at / (double)f.rate) + " s";
      return r;
    }
    bounds.push_back({kept[i].at, seq.size()});
    for (long k = 0; k < steps; k++) seq.push_back(kept[i].cls);
  }
  bounds.push_back({kept.back().at, seq.size()});
  if (kept.back().cls < 0) {
    r.why = "silence at the take's end";
    return r;
  }
  // Where in the feed: the first four steps occur once.
  const std::vector<int>& s = Steps();
  long k1 = -1;
  for (size_t k = 0; k + 4 <= s.size() && k1 < 0; k++)
    if (std::equal(seq.begin(), seq.begin() + 4, s.begin() + (long)k)) k1 = (long)k;
  if (k1 < 0) {
    r.why = "the take is not the feed";
    return r;
  }
  for (size_t i = 0; i < seq.size(); i++)
    if ((size_t)k1 + i >= s.size() || seq[i] != s[(size_t)k1 + i]) {
      r.why = "the feed is not contiguous at step " + std::to_string(i) + " of the take";
      return r;
    }
  if (first == 0 && k1 > 0 && kept[0].len >= minLen && kept[0].cls != s[(size_t)k1 - 1]) {
    r.why = "the take's first frames are not the step before";
    return r;
  }
  if (kept.back().len >= minLen && kept.back().cls != s[(size_t)k1 + seq.size()]) {
    r.why = "the take's last frames are not the step after";
    return r;
  }
  // Each edge where the steps put it: a lost or a repeated frame moves
  // every edge after it.
  std::vector<double> offs;
  for (auto& b : bounds) offs.push_back((double)b.first - b.second * seg);
  std::vector<double> sorted = offs;
  std::sort(sorted.begin(), sorted.end());
  double at0 = sorted[sorted.size() / 2];
  double tol = std::max(4.0, seg * 0.05);
  for (size_t i = 0; i < offs.size(); i++)
    if (std::fabs(offs[i] - at0) > tol) {
      r.why = "frames lost or repeated before " + std::to_string(bounds[i].first / (double)f.rate) +
              " s (edge " + std::to_string(offs[i] - at0) + " frames off)";
      return r;
    }
  r.firstStep = first == 1 ? k1 : -1;
  r.startAt = kLeadSec + k1 * kStepSec - at0 / f.rate;
  r.endAt = r.startAt + n / (double)f.rate;
  r.ok = true;
  return r;
}

struct ServerCase {
  const char* name;
  zs::SoundServer::Kind kind;
  int shm;  // PulseAudio's shared memory: 1 on, 0 off
};

enum Source { SILENT_AT_RECORD, LOUD_AT_RECORD, LOUD_BEFORE };
const char* SourceName(Source s) {
  return s == SILENT_AT_RECORD ? "silent at Record" : s == LOUD_AT_RECORD ? "loud at Record" : "loud before Record";
}

struct Take {
  Format f;
  HWAVEIN h = 0;
  std::vector<uint8_t> buf;
  WAVEHDR hdr = {};
  Clock::time_point start, stop;
};

class TakeTable : public zt::UiTest, public ::testing::WithParamInterface<ServerCase> {
 protected:
  std::unique_ptr<zs::SoundServer> server;

  void SetUp() override {
    zt::UiTest::SetUp();
    if (HasFatalFailure()) return;
    server = std::make_unique<zs::SoundServer>(GetParam().kind);
    std::string missing = server->Missing();
    if (!missing.empty()) GTEST_SKIP() << server->Name() << " cannot be started here: " << missing;
    if (GetParam().shm >= 0) server->SharedMemory(GetParam().shm == 1);
    ClockSetVirtual(false);
    ASSERT_TRUE(server->Start({"s16le", 44100, 2}, {"s16le", 44100, 2})) << server->Error();
    // The feed's sink mixes in small blocks, as a sound card's would.
    ASSERT_TRUE(server->KeepSourceRunning()) << "the feed's monitor brings nothing";
    server->ExportTo();
    // The back-end under test: the program's own choice, or the one named
    // (ZELWAVE_TAKE_DRIVER=sdl measures SDL's, one format at a time).
    const char* drv = getenv("ZELWAVE_TAKE_DRIVER");
    if (drv && strcmp(drv, "sdl") == 0)
      ASSERT_TRUE(WaveSdlInstall());
    else
      ASSERT_TRUE(WavePulseInstall()) << "no PulseAudio-protocol server answered";
  }
  void TearDown() override {
    WaveSetDriver(nullptr);
    if (server) server->Stop();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PULSE_SERVER");
    zt::UiTest::TearDown();
  }

  static void Wait(double seconds) {
    Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(seconds));
    zs::WaitFor([&] { return Clock::now() >= until; }, seconds + 1);
  }

  std::vector<Format> Formats() {
    std::vector<Format> all = DialogFormats();
    const char* only = getenv("ZELWAVE_TAKE_FORMATS");  // a part, by name, for measuring
    if (!only || !*only) return all;
    std::vector<Format> some;
    for (const Format& f : all)
      if (f.Name().find(only) != std::string::npos) some.push_back(f);
    return some;
  }

  void RunCase(Source src, const std::vector<uint8_t>& feed) {
    SCOPED_TRACE(SourceName(src));
    std::vector<Format> formats = Formats();
    ASSERT_FALSE(formats.empty());
    Clock::time_point fed{};
    if (src == LOUD_BEFORE) {
      fed = Clock::now();
      ASSERT_TRUE(server->PlayFeed(feed));
      ASSERT_TRUE(zs::WaitFor([&] { return server->FeedPlaying(); }, 5));
    }
    std::vector<Take> takes(formats.size());
    for (size_t i = 0; i < takes.size(); i++) {
      Take& t = takes[i];
      t.f = formats[i];
      WAVEFORMATEX r = t.f.Record();
      ASSERT_EQ(waveInOpen(&t.h, WAVE_MAPPER, &r, 0, 0, CALLBACK_NULL), (MMRESULT)0) << t.f.Name();
      t.buf.assign(r.nAvgBytesPerSec * 4, 0);
      t.hdr.lpData = (char*)t.buf.data();
      t.hdr.dwBufferLength = (DWORD)t.buf.size();
      ASSERT_EQ(waveInPrepareHeader(t.h, &t.hdr, sizeof t.hdr), (MMRESULT)0);
      ASSERT_EQ(waveInAddBuffer(t.h, &t.hdr, sizeof t.hdr), (MMRESULT)0);
    }
    if (strcmp(WaveDriverName(), "pulse") == 0)
      ASSERT_TRUE(zs::WaitFor(WavePulseInputsRunning, 10)) << "not every input stream ran";
    else
      Wait(0.5);
    if (src == LOUD_BEFORE) Wait(std::max(0.0, 1.0 - Secs(fed, Clock::now())));  // loud a second
    if (src == LOUD_AT_RECORD) {
      fed = Clock::now();
      ASSERT_TRUE(server->PlayFeed(feed));
      ASSERT_TRUE(zs::WaitFor([&] { return server->FeedPlaying(); }, 5));
    }
    for (Take& t : takes) {
      Clock::time_point a = Clock::now();
      ASSERT_EQ(waveInStart(t.h), (MMRESULT)0);
      t.start = a + (Clock::now() - a) / 2;
    }
    if (src == SILENT_AT_RECORD) {
      Wait(0.4);
      fed = Clock::now();
      ASSERT_TRUE(server->PlayFeed(feed));
    }
    Wait(2.0 - Secs(takes[0].start, Clock::now()));
    for (Take& t : takes) {
      Clock::time_point a = Clock::now();
      ASSERT_EQ(waveInStop(t.h), (MMRESULT)0);
      t.stop = a + (Clock::now() - a) / 2;
    }
    server->StopFeed();
    for (Take& t : takes) {
      waveInReset(t.h);
      waveInUnprepareHeader(t.h, &t.hdr, sizeof t.hdr);
      EXPECT_EQ(waveInClose(t.h), (MMRESULT)0);
    }
    // Each take alone: whole, contiguous, as long as it ran.
    std::vector<double> starts, ends;
    std::vector<Reading> readings;
    for (Take& t : takes) {
      SCOPED_TRACE(t.f.Name());
      std::vector<uint8_t> got(t.buf.begin(), t.buf.begin() + t.hdr.dwBytesRecorded);
      double ran = Secs(t.start, t.stop);
      double have = got.size() / (double)t.f.Record().nAvgBytesPerSec;
      Reading r = Read(t.f, got);
      readings.push_back(r);
      std::printf("[take] %-10s %-18s %-30s ran %6.0f ms  kept %6.0f ms  %s  feed %7.0f..%7.0f ms\n",
                  GetParam().name, SourceName(src), t.f.Name().c_str(), ran * 1000, have * 1000,
                  r.ok ? "whole     " : "NOT WHOLE ", r.startAt * 1000, r.endAt * 1000);
      EXPECT_NEAR(have, ran, 0.050) << "kept " << have << " s of a " << ran << " s take";
      EXPECT_TRUE(r.ok) << r.why;
      if (!r.ok) continue;
      starts.push_back(r.startAt - Secs(takes[0].start, t.start));
      ends.push_back(r.endAt - Secs(takes[0].stop, t.stop));
      if (src == LOUD_BEFORE) {
        EXPECT_EQ(r.silenceSec, 0) << "silence at the start of a loud source";
        // The feed's own latency puts its sound a little after its start.
        double expect = Secs(fed, t.start);
        EXPECT_LE(r.startAt, expect + 0.050) << "sound from after the start";
        EXPECT_GE(r.startAt, expect - 0.400) << "sound from well before the start";
      } else {
        // The feed's first step was started after (or just at) the start:
        // the take holds it whole.
        if (r.silenceSec > 0) {
          EXPECT_EQ(r.firstStep, 0) << "the feed's first steps are missing";
        }
        if (src == SILENT_AT_RECORD) {
          EXPECT_GT(r.silenceSec, 0.3) << "the silence at the start is missing";
        }
      }
    }
    // All the takes started and stopped together: the same feed time,
    // whatever their format.
    if (starts.size() < 2) return;
    std::vector<double> s = starts, e = ends;
    std::sort(s.begin(), s.end());
    std::sort(e.begin(), e.end());
    double ms = s[s.size() / 2], me = e[e.size() / 2];
    for (size_t i = 0; i < starts.size(); i++) {
      EXPECT_NEAR(starts[i], ms, 0.050) << "a take's start is off the others' (" << i << ")";
      EXPECT_NEAR(ends[i], me, 0.050) << "a take's stop is off the others' (" << i << ")";
    }
  }
};

TEST_P(TakeTable, EveryFormatHoldsTheFeedFromStartToStop) {
  std::vector<uint8_t> feed = FeedBytes(5.0);
  for (Source src : {SILENT_AT_RECORD, LOUD_AT_RECORD, LOUD_BEFORE}) {
    RunCase(src, feed);
    if (HasFatalFailure()) return;
  }
  if (strcmp(WaveDriverName(), "pulse") == 0) {
    EXPECT_EQ(WavePulseStopsCut(), 0) << "a stop gave up waiting for the stream";
  }
}

// The servers desktops run; PipeWire's PulseAudio service joins the list
// where the harness can start it.
const ServerCase kServers[] = {
    {"PulseAudioShm", zs::SoundServer::PULSEAUDIO, 1},
    {"PulseAudioNoShm", zs::SoundServer::PULSEAUDIO, 0},
};

INSTANTIATE_TEST_SUITE_P(Servers, TakeTable, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<ServerCase>& i) { return std::string(i.param.name); });

}  // namespace
