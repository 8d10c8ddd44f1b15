// Every recording format the format dialog offers, recorded through a real
// sound server on the installed back-end: each take holds the feed from
// its start to its stop, whole and contiguous, whether the source is
// silent at the start, turns loud at it, or was loud long before.  The
// formats of one case record at once, as streams of their own from the
// one feed, so a case costs one take's time (on PipeWire a few at a time:
// see kServers).
// The feed and its reading: support/staircase_feed.h.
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
#include "support/staircase_feed.h"

namespace {

using namespace zs;
using Clock = std::chrono::steady_clock;

double Secs(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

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

struct ServerCase {
  const char* name;
  zs::SoundServer::Kind kind;
  int shm;        // PulseAudio's shared memory: 1 on, 0 off
  bool byRate;    // rounds of takes of one rate each, else every format at once
  int perRound;   // at most this many takes a round (0: no limit)
  double takeSec;
};

// The player's buffer: deep enough that a loaded machine never lets it
// run dry (its sink would skip, under every reader of the monitor).
const int kFeedLatencyMs = 250;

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
    if (GetParam().shm >= 0) server->UseSharedMemory(GetParam().shm == 1);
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

  // The rounds of takes that record at once: all formats, or those of
  // one rate each.
  static std::vector<std::vector<Format>> Rounds(const std::vector<Format>& all, bool byRate, int most) {
    std::vector<std::vector<Format>> rounds;
    for (const Format& f : all) {
      auto r = std::find_if(rounds.begin(), rounds.end(), [&](const std::vector<Format>& v) {
        return (!byRate || v[0].rate == f.rate) && (most <= 0 || (int)v.size() < most);
      });
      if (r == rounds.end())
        rounds.push_back({f});
      else
        r->push_back(f);
    }
    return rounds;
  }

  void RunCase(Source src, const std::vector<uint8_t>& feed, const std::vector<Format>& formats) {
    SCOPED_TRACE(SourceName(src));
    ASSERT_FALSE(formats.empty());
    Clock::time_point fed{};
    if (src == LOUD_BEFORE) {
      fed = Clock::now();
      ASSERT_TRUE(server->PlayFeed(feed, kFeedLatencyMs));
      ASSERT_TRUE(zs::WaitFor([&] { return server->FeedPlaying(); }, 5));
    }
    std::vector<Take> takes(formats.size());
    // A failed assertion leaves the loop with devices still recording into
    // the takes' buffers: close them before the buffers go.
    struct Closer {
      std::vector<Take>& takes;
      ~Closer() {
        for (Take& t : takes) {
          if (!t.h) continue;
          waveInReset(t.h);
          waveInUnprepareHeader(t.h, &t.hdr, sizeof t.hdr);
          waveInClose(t.h);
          t.h = 0;
        }
      }
    } closer{takes};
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
      // One stream after another: PipeWire's session manager, linking a
      // burst of new streams on a loaded machine, leaves some unlinked.
      if (GetParam().byRate && strcmp(WaveDriverName(), "pulse") == 0)
        ASSERT_TRUE(zs::WaitFor(WavePulseInputsRunning, 10)) << t.f.Name() << " never ran";
    }
    if (strcmp(WaveDriverName(), "pulse") == 0)
      ASSERT_TRUE(zs::WaitFor(WavePulseInputsRunning, 10)) << "not every input stream ran";
    else
      Wait(0.5);
    if (src == LOUD_BEFORE) Wait(std::max(0.0, 1.0 - Secs(fed, Clock::now())));  // loud a second
    if (src == LOUD_AT_RECORD) {
      fed = Clock::now();
      ASSERT_TRUE(server->PlayFeed(feed, kFeedLatencyMs));
      ASSERT_TRUE(zs::WaitFor([&] { return server->FeedPlaying(); }, 5));
    }
    // A start or stop keeps the sound from the moment it is called (its
    // wait for the server's clock and a stop's wait for late sound come
    // after).
    for (Take& t : takes) {
      t.start = Clock::now();
      ASSERT_EQ(waveInStart(t.h), (MMRESULT)0);
    }
    if (src == SILENT_AT_RECORD) {
      Wait(0.4);
      fed = Clock::now();
      ASSERT_TRUE(server->PlayFeed(feed, kFeedLatencyMs));
    }
    Wait(GetParam().takeSec - Secs(takes[0].start, Clock::now()));
    for (Take& t : takes) {
      t.stop = Clock::now();
      ASSERT_EQ(waveInStop(t.h), (MMRESULT)0);
    }
    server->StopFeed();
    for (Take& t : takes) {
      waveInReset(t.h);
      waveInUnprepareHeader(t.h, &t.hdr, sizeof t.hdr);
      EXPECT_EQ(waveInClose(t.h), (MMRESULT)0);
      t.h = 0;
    }
    // Each take alone: whole, contiguous, as long as it ran.
    std::vector<double> starts, ends;
    std::vector<Reading> readings;
    for (Take& t : takes) {
      SCOPED_TRACE(t.f.Name());
      std::vector<uint8_t> got(t.buf.begin(), t.buf.begin() + t.hdr.dwBytesRecorded);
      double ran = Secs(t.start, t.stop);
      double have = got.size() / (double)t.f.Record().nAvgBytesPerSec;
      Reading r = ReadTake(t.f.tag, t.f.rate, t.f.bits, t.f.channels, got);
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
        // The player's start and its buffer put its sound a little after
        // it was started.
        double expect = Secs(fed, t.start);
        EXPECT_LE(r.startAt, expect + 0.050) << "sound from after the start";
        EXPECT_GE(r.startAt, expect - 0.300 - kFeedLatencyMs / 1000.0) << "sound from well before the start";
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
  std::vector<Format> all = Formats();
  ASSERT_FALSE(all.empty());
  int most = GetParam().perRound;
  const char* per = getenv("ZELWAVE_TAKE_PER_ROUND");  // another split, for measuring
  if (per && *per) most = atoi(per);
  for (const std::vector<Format>& some : Rounds(all, GetParam().byRate, most)) {
    SCOPED_TRACE(testing::Message() << "the round at " << some[0].rate << " Hz");
    for (Source src : {SILENT_AT_RECORD, LOUD_AT_RECORD, LOUD_BEFORE}) {
      RunCase(src, feed, some);
      if (HasFatalFailure()) return;
    }
  }
  if (strcmp(WaveDriverName(), "pulse") == 0) {
    EXPECT_EQ(WavePulseStopsCut(), 0) << "a stop gave up waiting for the stream";
  }
}

// The servers desktops run; PipeWire's PulseAudio service joins the list
// where the harness can start it.
const ServerCase kServers[] = {
    {"PulseAudioShm", zs::SoundServer::PULSEAUDIO, 1, false, 0, 2.0},
    {"PulseAudioNoShm", zs::SoundServer::PULSEAUDIO, 0, false, 0, 2.0},
    // PipeWire's PulseAudio service lets a capture stream fall seconds
    // behind while streams of other rates share its graph (32 at once on
    // two cores: their ends 20 s apart), and on two loaded cores more than
    // two of its own at a time leave some never started or stalled for
    // seconds: two streams of one rate a round, in takes of a second.
    {"PipeWire", zs::SoundServer::PIPEWIRE, -1, true, 2, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Servers, TakeTable, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<ServerCase>& i) { return std::string(i.param.name); });

}  // namespace
