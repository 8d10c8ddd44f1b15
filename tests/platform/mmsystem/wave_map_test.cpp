// The wave mapper's conversions, played through the virtual driver: what
// the device is given for 24-bit, 32-bit, float, extensible and
// multichannel PCM and for IMA and Microsoft ADPCM (sox, made and decoding
// the files at test time, is the referee for ADPCM), and the position,
// still counted in the caller's bytes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "support/scratch_dir.h"
#include "wave_sink.h"

using namespace wavetest;

namespace {

void Put16(std::vector<BYTE>& v, size_t at, uint16_t x) {
  v[at] = (BYTE)x;
  v[at + 1] = (BYTE)(x >> 8);
}
void Put32(std::vector<BYTE>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) v[at + i] = (BYTE)(x >> (8 * i));
}

// A record of 18 bytes plus `extra`, the leading fields as given.
std::vector<BYTE> Record(WORD tag, WORD channels, DWORD rate, WORD align, WORD bits,
                         const std::vector<BYTE>& extra = {}) {
  std::vector<BYTE> r(18 + extra.size());
  Put16(r, 0, tag);
  Put16(r, 2, channels);
  Put32(r, 4, rate);
  Put32(r, 8, rate * align);
  Put16(r, 12, align);
  Put16(r, 14, bits);
  Put16(r, 16, (WORD)extra.size());
  std::copy(extra.begin(), extra.end(), r.begin() + 18);
  return r;
}

std::vector<BYTE> Extensible(WORD subTag, WORD channels, DWORD rate, WORD bits, WORD valid) {
  std::vector<BYTE> x(22);
  Put16(x, 0, valid);
  Put32(x, 2, channels == 2 ? 3 : 0);
  Put32(x, 6, subTag);
  const BYTE tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  std::memcpy(&x[10], tail, 12);
  return Record(0xFFFE, channels, rate, (WORD)(channels * bits / 8), bits, x);
}

std::vector<BYTE> Noise(size_t n, unsigned seed) {
  std::vector<BYTE> v(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    v[i] = (BYTE)(seed >> 16);
  }
  return v;
}

// Floats (as their bytes) between -1.2 and 1.2, of 4 or 8 bytes each.
std::vector<BYTE> Floats(size_t count, size_t size) {
  std::vector<BYTE> v(count * size);
  for (size_t i = 0; i < count; i++) {
    double x = 1.2 * std::sin(0.37 * (double)i) * std::cos(0.011 * (double)i);
    if (size == 4) {
      float f = (float)x;
      std::memcpy(&v[i * 4], &f, 4);
    } else {
      std::memcpy(&v[i * 8], &x, 8);
    }
  }
  return v;
}

class WaveMap : public VirtualWaveTest {
 protected:
  // A test leaves no header queued: they live in its body.
  void TearDown() override {
    if (out) waveOutClose(out);
    VirtualWaveTest::TearDown();
  }
  MMRESULT Open(const std::vector<BYTE>& record) {
    return waveOutOpen(&out, WAVE_MAPPER, (const WAVEFORMATEX*)record.data(), Cb(), 0,
                       CALLBACK_WINDOW | WAVE_ALLOWSYNC);
  }
  void Write(WAVEHDR* h) {
    ASSERT_EQ(waveOutPrepareHeader(out, h, sizeof *h), (MMRESULT)0);
    ASSERT_EQ(waveOutWrite(out, h, sizeof *h), (MMRESULT)0);
  }
  DWORD Position(UINT type = TIME_BYTES) {
    MMTIME t = {type, {0}};
    EXPECT_EQ(waveOutGetPosition(out, &t, sizeof t), (MMRESULT)0);
    lastType = t.wType;
    return t.u.cb;
  }
  HWAVEOUT out = 0;
  UINT lastType = 0;
};

// ---- Linear PCM and float -----------------------------------------------------

struct LinearCase {
  const char* name;
  std::vector<BYTE> record;
  std::vector<BYTE> data;
  std::vector<BYTE> (*expected)(const std::vector<BYTE>&);
  DWORD frameBytes;  // of the caller's data
};

std::vector<BYTE> Same(const std::vector<BYTE>& d) { return d; }
std::vector<BYTE> Widened24(const std::vector<BYTE>& d) {
  std::vector<BYTE> o;
  for (size_t i = 0; i + 3 <= d.size(); i += 3) {
    o.push_back(0);
    o.insert(o.end(), d.begin() + (long)i, d.begin() + (long)i + 3);
  }
  return o;
}
std::vector<BYTE> Narrowed64(const std::vector<BYTE>& d) {
  std::vector<BYTE> o(d.size() / 2);
  for (size_t i = 0; i * 8 < d.size(); i++) {
    double x;
    std::memcpy(&x, &d[i * 8], 8);
    float f = (float)x;
    std::memcpy(&o[i * 4], &f, 4);
  }
  return o;
}

// A record whose average field says `avg`, whatever its rate and block.
std::vector<BYTE> WithAverage(std::vector<BYTE> r, DWORD avg) {
  Put32(r, 8, avg);
  return r;
}

TEST_F(WaveMap, LinearFormatsReachTheDeviceAsItTakesThem) {
  const LinearCase cases[] = {
      // The average field as some writers leave it: the rate, or 0.  The
      // sound plays at its rate all the same.
      {"16-bit, average = the rate", WithAverage(Record(1, 1, 8000, 2, 16), 8000), Noise(2 * 4000, 12),
       Same, 2},
      {"float, average 0", WithAverage(Record(3, 2, 8000, 8, 32), 0), Floats(2 * 4000, 4), Same, 8},
      {"24-bit stereo", Record(1, 2, 8000, 6, 24), Noise(6 * 4000, 1), Widened24, 6},
      {"24-bit, 16-byte record", Record(1, 1, 8000, 3, 24), Noise(3 * 4000, 2), Widened24, 3},
      {"extensible 20 in 24, stereo", Extensible(1, 2, 8000, 24, 20), Noise(6 * 4000, 3),
       Widened24, 6},
      {"extensible 16-bit stereo", Extensible(1, 2, 8000, 16, 16), Noise(4 * 4000, 4), Same, 4},
      {"extensible 8-bit", Extensible(1, 1, 8000, 8, 8), Noise(4000, 5), Same, 1},
      {"32-bit PCM", Record(1, 2, 8000, 8, 32), Noise(8 * 4000, 6), Same, 8},
      // The valid bits at the top of each slot, as extensible headers say.
      {"24 bits in 4-byte slots", Record(1, 1, 8000, 4, 24), Noise(4 * 4000, 10), Same, 4},
      {"extensible 32-bit, six channels", Extensible(1, 6, 8000, 32, 32), Noise(24 * 4000, 7),
       Same, 24},
      {"eight channels of 16 bits", Record(1, 8, 8000, 16, 16), Noise(16 * 4000, 8), Same, 16},
      {"float", Record(3, 2, 8000, 8, 32), Floats(2 * 4000, 4), Same, 8},
      {"extensible float", Extensible(3, 2, 8000, 32, 32), Floats(2 * 4000, 4), Same, 8},
      {"64-bit float", Record(3, 2, 8000, 16, 64), Floats(2 * 4000, 8), Narrowed64, 16},
      {"extensible mu-law", Extensible(7, 1, 8000, 8, 8), Noise(4000, 9), Same, 1},
  };
  for (const LinearCase& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualWaveClearPlayed();
    const WAVEFORMATEX* f = (const WAVEFORMATEX*)c.record.data();
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, f, 0, 0, WAVE_FORMAT_QUERY), (MMRESULT)0);
    ASSERT_EQ(Open(c.record), (MMRESULT)0);
    std::vector<BYTE> data = c.data;
    WAVEHDR h = Header(data);
    Write(&h);
    // 4000 frames at 8000 Hz: half a second.  A quarter in, the position
    // is a quarter of the caller's bytes, on a whole frame.
    zt::AdvanceMs(125);
    DWORD p = Position();
    EXPECT_EQ(lastType, (UINT)TIME_BYTES);
    EXPECT_EQ(p % c.frameBytes, 0u);
    EXPECT_NEAR((double)p, data.size() / 4.0, c.frameBytes);
    EXPECT_EQ(Position(TIME_SAMPLES), p / c.frameBytes);
    EXPECT_NEAR((double)Position(TIME_MS), 125.0, 1.0);
    zt::AdvanceMs(400);
    EXPECT_EQ(Position(), data.size());
    ASSERT_EQ(Of(MM_WOM_DONE).size(), 1u);
    EXPECT_EQ(Of(MM_WOM_DONE)[0].hdr, &h);
    ASSERT_EQ(VirtualWavePlayed().size(), 1u);
    EXPECT_EQ(VirtualWavePlayed()[0].length, data.size());
    EXPECT_TRUE(VirtualWavePlayedBytes() == c.expected(c.data));
    EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), (MMRESULT)0);
    EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
    out = 0;
    Received().clear();
  }
}

// Headers in turn: each converted from its own first byte, a tail too short
// for a whole frame not played, the position running on in the caller's
// bytes through all of them; a reset starts over at 0.
TEST_F(WaveMap, HeadersInTurnAndAResetKeepThePositionInTheCallersBytes) {
  ASSERT_EQ(Open(Record(1, 2, 8000, 6, 24)), (MMRESULT)0);
  std::vector<BYTE> a = Noise(6 * 800 + 4, 11), b = Noise(6 * 1600, 12);
  WAVEHDR ha = Header(a), hb = Header(b);
  Write(&ha);
  Write(&hb);
  zt::AdvanceMs(50);  // 400 frames into the first
  EXPECT_EQ(Position(), 2400u);
  zt::AdvanceMs(100);  // 400 frames into the second
  EXPECT_EQ(Position(), a.size() + 2400u);
  ASSERT_EQ(Of(MM_WOM_DONE).size(), 1u);
  std::vector<BYTE> want = Widened24(std::vector<BYTE>(a.begin(), a.end() - 4));
  std::vector<BYTE> wb = Widened24(b);
  ASSERT_EQ(VirtualWavePlayed().size(), 2u);
  EXPECT_TRUE(VirtualWavePlayed()[0].bytes == want);
  EXPECT_TRUE(std::equal(VirtualWavePlayed()[1].bytes.begin(), VirtualWavePlayed()[1].bytes.end(),
                         wb.begin()));
  EXPECT_EQ(VirtualWavePlayed()[1].bytes.size(), 400u * 8);

  ASSERT_EQ(waveOutReset(out), (MMRESULT)0);
  EXPECT_EQ(Position(), 0u);
  VirtualWaveClearPlayed();
  Write(&hb);
  zt::AdvanceMs(25);
  EXPECT_EQ(Position(), 1200u);
  std::vector<BYTE> again = VirtualWavePlayedBytes();
  EXPECT_EQ(again.size(), 200u * 8);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), wb.begin()))
      << "the reset left nothing of the old header behind";
  zt::AdvanceMs(200);
  EXPECT_EQ(Position(), b.size());
}

// Converted a run of frames at a time: a header whose last run is a single
// frame, or a single frame alone, plays every frame.
TEST_F(WaveMap, EveryFrameOfAHeaderIsPlayedWhateverItsLength) {
  ASSERT_EQ(Open(Record(1, 1, 8000, 3, 24)), (MMRESULT)0);
  for (size_t frames : {1u, 2u, 1023u, 1024u, 1025u, 2049u}) {
    SCOPED_TRACE(frames);
    VirtualWaveClearPlayed();
    std::vector<BYTE> d = Noise(3 * frames, (unsigned)frames);
    WAVEHDR h = Header(d);
    Write(&h);
    zt::AdvanceMs(300);
    EXPECT_EQ(Position(), d.size());
    EXPECT_TRUE(VirtualWavePlayedBytes() == Widened24(d));
    ASSERT_EQ(waveOutReset(out), (MMRESULT)0);
  }
}

// A mono IMA block need not end on a whole run of 8 codes: a block of 7
// bytes holds its first sample and 6 codes (7, 7, 8, 0, 0, 0, low nibble
// first), decoded by the published steps.
TEST_F(WaveMap, AMonoImaBlockMayEndInsideARun) {
  std::vector<BYTE> r = Record(0x11, 1, 8000, 7, 4, {0x07, 0x00});
  ASSERT_EQ(Open(r), (MMRESULT)0);
  std::vector<BYTE> block = {0x10, 0x00, 0x00, 0x00, 0x77, 0x08, 0x00};
  WAVEHDR h = Header(block);
  Write(&h);
  zt::AdvanceMs(10);
  std::vector<BYTE> got = VirtualWavePlayedBytes();
  ASSERT_EQ(got.size(), 14u);
  std::vector<int16_t> s(7);
  memcpy(s.data(), got.data(), 14);
  const int16_t want[7] = {
      16,
      16 + 11,            // code 7, step 7: 0 + 1 + 3 + 7; index 0 + 8
      16 + 11 + 30,       // code 7, step 16: 2 + 4 + 8 + 16; index 16
      16 + 11 + 30 - 4,   // code 8, step 34: minus its eighth; index 15
      53 + 3,             // code 0, step 31: its eighth; index 14
      56 + 3,             // step 28; index 13
      59 + 3,             // step 25
  };
  for (int i = 0; i < 7; i++) EXPECT_EQ(s[i], want[i]) << "sample " << i;
  EXPECT_EQ(Position(), block.size());
}

// Random headers of the ADPCM and extensible kinds, with random blocks:
// the mapper either refuses the header or plays every whole block to as
// many frames as the header says, and never reads past the caller's bytes
// (the sanitizer builds see to that).
TEST_F(WaveMap, RandomHeadersArePlayedOrRefusedNeverMisread) {
  unsigned seed = 99;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int played = 0;
  for (int round = 0; round < 400; round++) {
    WORD tag = (WORD[]){2, 0x11, 0xFFFE, 1, 3}[next() % 5];
    WORD channels = (WORD)(next() % 10);
    WORD align = (WORD)(next() % 3 == 0 ? next() % 64 : next() % 2100);
    WORD bits = (WORD)(next() % 4 == 0 ? next() % 70 : tag == 2 || tag == 0x11 ? 4 : 24);
    std::vector<BYTE> extra(next() % 3 == 0 ? next() % 80 : 2 + 4 + 4 * 7);
    for (BYTE& b : extra) b = (BYTE)next();
    // Mostly plausible: channels and blocks as encoders make them, the
    // samples per block they imply, a few pairs of coefficients.
    if ((tag == 2 || tag == 0x11) && next() % 4) {
      channels = (WORD)(1 + next() % 2);
      align = (WORD)((WORD[]){256, 512, 1024, 36, 2048}[next() % 5] * channels);
      DWORD spb = tag == 0x11 ? (align - 4u * channels) * 2 / channels + 1
                              : (align - 7u * channels) * 2 / channels + 2;
      if (next() % 5 == 0) spb = next() % 5000;
      if (extra.size() >= 2) {
        extra[0] = (BYTE)spb;
        extra[1] = (BYTE)(spb >> 8);
      }
    }
    if (tag == 2 && extra.size() >= 4) {
      extra[2] = (BYTE)(next() % 9);  // a plausible count of pairs, mostly
      extra[3] = 0;
    }
    if (tag == 0xFFFE && extra.size() >= 22 && next() % 2) {
      const BYTE tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      memcpy(&extra[10], tail, 12);
      extra[6] = (BYTE[]){1, 3, 2, 0x11, 7}[next() % 5];
      extra[7] = extra[8] = extra[9] = 0;
    }
    std::vector<BYTE> r = Record(tag, channels, 8000, align, bits, extra);
    if (next() % 2) Put32(r, 8, 8000u * align);
    WaveMapPlan plan;
    bool planned = WaveMapPlanFor((const WAVEFORMATEX*)r.data(), &plan);
    MMRESULT rc = Open(r);
    if (rc) {
      EXPECT_EQ(rc, (MMRESULT)WAVERR_BADFORMAT);
      continue;
    }
    ASSERT_TRUE(planned || align) << "round " << round;
    size_t blocks = 1 + next() % 4;
    std::vector<BYTE> data(blocks * align + next() % (align ? align : 1));
    for (BYTE& b : data) b = (BYTE)next();
    VirtualWaveClearPlayed();
    WAVEHDR h = Header(data);
    Write(&h);
    zt::AdvanceMs(3000);
    EXPECT_EQ(Position(), data.size()) << "round " << round;
    if (planned && plan.kind != WAVE_CONV_NONE) {
      size_t want = blocks * plan.framesPerBlock * plan.stream.nBlockAlign;
      EXPECT_EQ(VirtualWavePlayedBytes().size(), want) << "round " << round;
      played++;
    }
    ASSERT_EQ(waveOutReset(out), (MMRESULT)0);
    ASSERT_EQ(waveOutClose(out), (MMRESULT)0);
    out = 0;
  }
  EXPECT_GT(played, 20) << "the random headers reached the decoders";
}

TEST_F(WaveMap, PauseHoldsTheConvertedStream) {
  ASSERT_EQ(Open(Record(3, 1, 8000, 8, 64)), (MMRESULT)0);
  std::vector<BYTE> d = Floats(8000, 8);
  WAVEHDR h = Header(d);
  Write(&h);
  zt::AdvanceMs(100);
  ASSERT_EQ(waveOutPause(out), (MMRESULT)0);
  DWORD p = Position();
  EXPECT_EQ(p, 800u * 8);
  zt::AdvanceMs(500);
  EXPECT_EQ(Position(), p);
  ASSERT_EQ(waveOutRestart(out), (MMRESULT)0);
  zt::AdvanceMs(900);
  EXPECT_EQ(Position(), d.size());
  EXPECT_TRUE(VirtualWavePlayedBytes() == Narrowed64(d));
}

// A device that counts samples: through the mapper bytes are answered in
// bytes all the same.
TEST_F(WaveMap, ADeviceCountingSamplesStillAnswersInTheCallersBytes) {
  VirtualWaveSetPositionType(TIME_SAMPLES);
  ASSERT_EQ(Open(Record(1, 2, 8000, 6, 24)), (MMRESULT)0);
  std::vector<BYTE> d = Noise(6 * 800, 13);
  WAVEHDR h = Header(d);
  Write(&h);
  zt::AdvanceMs(50);
  EXPECT_EQ(Position(), 2400u);
  EXPECT_EQ(lastType, (UINT)TIME_BYTES);
  ASSERT_EQ(waveOutReset(out), (MMRESULT)0);  // the header goes with this scope
}

TEST_F(WaveMap, WhatTheMapperCannotPlayIsRefusedAlike) {
  std::vector<BYTE> odd = Extensible(1, 2, 8000, 24, 24);
  odd[18 + 10] ^= 1;  // not the base GUID: a subformat of no known family
  std::vector<BYTE> imaBadAlign = Record(0x11, 2, 8000, 250, 4, {0xF9, 0x01});
  std::vector<BYTE> msNoCoef = Record(2, 1, 8000, 256, 4, {0xF4, 0x01, 0x00, 0x00});
  std::vector<BYTE> msShort = Record(2, 1, 8000, 256, 4, {0xF4, 0x01, 0x07, 0x00});
  std::vector<BYTE> imaTooMany = Record(0x11, 1, 8000, 256, 4, {0x02, 0x02});  // 514 > 505
  std::vector<BYTE> imaNoHeaderRoom = Record(0x11, 2, 8000, 8, 4, {0x01, 0x00});
  const std::vector<BYTE>* bad[] = {&odd,        &imaBadAlign, &msNoCoef,
                                    &msShort,    &imaTooMany,  &imaNoHeaderRoom};
  for (const std::vector<BYTE>* r : bad) {
    const WAVEFORMATEX* f = (const WAVEFORMATEX*)r->data();
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, f, 0, 0, WAVE_FORMAT_QUERY),
              (MMRESULT)WAVERR_BADFORMAT);
    EXPECT_EQ(Open(*r), (MMRESULT)WAVERR_BADFORMAT);
    EXPECT_EQ(out, 0);
  }
  // A device that takes no 32-bit PCM gets no widened 24-bit either.
  const VirtualWaveFormat only16[] = {{WAVE_FORMAT_PCM, 0, 0, 16}};
  VirtualWaveSetFormats(false, only16, 1);
  std::vector<BYTE> r24 = Record(1, 2, 8000, 6, 24);
  EXPECT_EQ(Open(r24), (MMRESULT)WAVERR_BADFORMAT);
  EXPECT_EQ(Open(Extensible(1, 2, 8000, 16, 16)), (MMRESULT)0) << "unwrapped to what it takes";
}

// ---- ADPCM, against sox ------------------------------------------------------------

struct WaveFile {
  std::vector<BYTE> fmt, data;
};

std::vector<BYTE> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ParseWave(const std::vector<BYTE>& f, WaveFile* w) {
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) || std::memcmp(&f[8], "WAVE", 4))
    return false;
  size_t at = 12;
  while (at + 8 <= f.size()) {
    uint32_t n = f[at + 4] | f[at + 5] << 8 | f[at + 6] << 16 | (uint32_t)f[at + 7] << 24;
    size_t body = at + 8, end = std::min(f.size(), body + n);
    if (!std::memcmp(&f[at], "fmt ", 4)) w->fmt.assign(f.begin() + (long)body, f.begin() + (long)end);
    if (!std::memcmp(&f[at], "data", 4)) w->data.assign(f.begin() + (long)body, f.begin() + (long)end);
    at = body + n + (n & 1);
  }
  return !w->fmt.empty() && !w->data.empty();
}

bool Shell(const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }

struct AdpcmCase {
  const char* encoding;  // sox's name
  int channels;
};

class WaveMapAdpcm : public WaveMap, public ::testing::WithParamInterface<AdpcmCase> {};

TEST_P(WaveMapAdpcm, DecodesAsSoxDoes) {
  if (!Shell("sox --version >/dev/null")) GTEST_SKIP() << "sox is not installed";
  ScratchDir dir;
  std::string wav = dir.path + "/a.wav", raw = dir.path + "/a.raw";
  const AdpcmCase& c = GetParam();
  // A sweep with some noise, so that the step sizes move both ways.
  ASSERT_TRUE(Shell("sox -n -r 11025 -c " + std::to_string(c.channels) + " -e " + c.encoding +
                  " " + wav + " synth 1.3 sine 200-3000 synth 1.3 whitenoise amod 0.6 vol 0.8"));
  ASSERT_TRUE(Shell("sox " + wav + " -t raw -e signed -b 16 -L " + raw));
  WaveFile w;
  ASSERT_TRUE(ParseWave(Slurp(wav), &w));
  std::vector<BYTE> ref = Slurp(raw);
  ASSERT_FALSE(ref.empty());
  std::vector<BYTE> record = w.fmt;
  if (record.size() < 18) record.resize(18, 0);
  const WAVEFORMATEX* f = (const WAVEFORMATEX*)record.data();
  ASSERT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, f, 0, 0, WAVE_FORMAT_QUERY), (MMRESULT)0);
  ASSERT_EQ(Open(record), (MMRESULT)0);
  WAVEHDR h = Header(w.data);
  Write(&h);
  // Halfway the position is near half of the caller's bytes.
  zt::AdvanceMs(650);
  DWORD mid = Position();
  EXPECT_NEAR((double)mid, w.data.size() / 2.0, f->nBlockAlign);
  zt::AdvanceMs(2000);
  EXPECT_EQ(Position(), w.data.size());
  ASSERT_EQ(Of(MM_WOM_DONE).size(), 1u);
  std::vector<BYTE> played = VirtualWavePlayedBytes();
  // sox stops at the count of samples its header gives; the last block is
  // played whole.
  ASSERT_GE(played.size(), ref.size());
  EXPECT_LT(played.size() - ref.size(), (size_t)f->nBlockAlign * 4u * c.channels);
  size_t firstDiff = 0;
  while (firstDiff < ref.size() && played[firstDiff] == ref[firstDiff]) firstDiff++;
  EXPECT_EQ(firstDiff, ref.size()) << "decoded samples differ from sox's from byte " << firstDiff;
}

// Part-way through a block the position counts the part played: the
// caller's bytes are the samples played times a block's bytes over its
// samples, to within one sample's share of a block, not a whole block.
TEST_F(WaveMap, AdpcmPositionCountsThePartOfABlockPlayed) {
  struct Case {
    const char* name;
    std::vector<BYTE> record;
    DWORD frames;  // in a block
  } cases[] = {
      // 256-byte mono blocks: 505 samples (4 header bytes, then 2 a byte).
      {"IMA mono", Record(0x11, 1, 8000, 256, 4, {0xF9, 0x01}), 505},
      // 512-byte stereo blocks: 505 frames too.
      {"IMA stereo", Record(0x11, 2, 8000, 512, 4, {0xF9, 0x01}), 505},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WAVEFORMATEX* f = (const WAVEFORMATEX*)c.record.data();
    const DWORD align = f->nBlockAlign;
    ASSERT_EQ(Open(c.record), (MMRESULT)0);
    std::vector<BYTE> data = Noise(align * 12, 21);
    for (size_t b = 0; b < 12; b++) {
      data[b * align + 2] = 0;  // a step index in range in every channel's header
      if (f->nChannels == 2) data[b * align + 6] = 0;
    }
    WAVEHDR h = Header(data);
    Write(&h);
    const double share = (double)align / c.frames;
    int inside = 0;
    for (int step = 0; step < 12; step++) {
      zt::AdvanceMs(37);
      DWORD bytes = Position();
      DWORD samples = Position(TIME_SAMPLES);
      if (samples >= 12 * c.frames) break;
      if (samples % c.frames) inside++;
      EXPECT_NEAR((double)bytes, samples * share, share < 1 ? 1.0 : share)
          << samples << " samples played";
    }
    EXPECT_GE(inside, 8) << "positions part-way through a block";
    zt::AdvanceMs(3000);
    EXPECT_EQ(waveOutReset(out), (MMRESULT)0);
    EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), (MMRESULT)0);
    EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
    out = 0;
    Received().clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, WaveMapAdpcm,
                         ::testing::Values(AdpcmCase{"ima-adpcm", 1}, AdpcmCase{"ima-adpcm", 2},
                                           AdpcmCase{"ms-adpcm", 1}, AdpcmCase{"ms-adpcm", 2}),
                         [](const ::testing::TestParamInfo<AdpcmCase>& i) {
                           std::string n = i.param.encoding;
                           n = n.substr(0, n.find('-'));
                           return n + std::to_string(i.param.channels);
                         });

}  // namespace
