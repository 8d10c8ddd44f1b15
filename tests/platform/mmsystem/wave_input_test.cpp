// Wave input on the virtual driver: headers filled in order and posted
// with MM_WIM_DATA when full, stop returning the part-filled header,
// reset returning all of them, the position and the input's channels.
#include "wave_sink.h"

using namespace wavetest;

namespace {

// Fixture for a wave input on the virtual driver. Open fills `in`, and Add and Position work on
// that handle, so Open has to come first. The fixture adds no teardown of its own, so a test that
// opens the input resets and closes it in its body, where its headers and buffers also live.
class WaveInput : public VirtualWaveTest {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it, so the test would run on
  // with `in` still 0.
  void Open(const WAVEFORMATEX& f) {
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  }
  void Add(WAVEHDR* h) {
    ASSERT_EQ(waveInPrepareHeader(in, h, sizeof *h), (MMRESULT)0);
    ASSERT_EQ(waveInAddBuffer(in, h, sizeof *h), (MMRESULT)0);
  }
  DWORD Position() {
    MMTIME t = {TIME_BYTES, {0}};
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(waveInGetPosition(in, &t, sizeof t), (MMRESULT)0);
    return t.u.cb;
  }
  // The bytes the default source writes for offsets [from, from + n).
  static std::vector<BYTE> Pattern(uint64_t from, size_t n) {
    std::vector<BYTE> v(n);
    // The period of 251 does not divide the buffer sizes, so a buffer filled from the wrong offset
    // shows up: offset 8000 starts at 8000 % 251 = 219, not at 0.
    for (size_t i = 0; i < n; i++) v[i] = (BYTE)((from + i) % 251);
    return v;
  }
  // The count comes from the message but the bytes are read from the buffer at the time of the
  // call, so call this before the header is filled again.
  static std::vector<BYTE> Recorded(const DeviceMsg& m) {
    return std::vector<BYTE>((BYTE*)m.hdr->lpData, (BYTE*)m.hdr->lpData + m.recorded);
  }

  HWAVEIN in = 0;
};

TEST_F(WaveInput, FullHeadersComeBackInOrderWithTheirBytes) {
  Open(Pcm(1, 8000, 8));
  std::vector<BYTE> a(8000, 0xEE), b(8000, 0xEE);
  WAVEHDR ha = Header(a, 0), hb = Header(b, 1);
  Add(&ha);
  Add(&hb);
  zt::AdvanceMs(3000);  // not started: nothing is recorded
  EXPECT_TRUE(Of(MM_WIM_DATA).empty());
  EXPECT_EQ(Position(), 0u);

  ASSERT_EQ(waveInStart(in), (MMRESULT)0);
  // 8-bit mono at 8000 Hz is 8 bytes a millisecond: 999 ms give 7992 bytes, and the next
  // millisecond fills the header.
  zt::AdvanceMs(999);
  EXPECT_TRUE(Of(MM_WIM_DATA).empty()) << "posted before it was full";
  EXPECT_EQ(Position(), 7992u);
  zt::AdvanceMs(1);
  auto data = Of(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].hdr, &ha);
  EXPECT_EQ(data[0].handle, (WPARAM)in);
  EXPECT_EQ(data[0].recorded, 8000u);
  EXPECT_TRUE(data[0].flags & WHDR_DONE);
  EXPECT_FALSE(data[0].flags & WHDR_INQUEUE);
  EXPECT_EQ(a, Pattern(0, 8000));

  // Re-queued at once, as a recorder does: nothing is lost between them.
  ASSERT_EQ(waveInUnprepareHeader(in, &ha, sizeof ha), (MMRESULT)0);
  // This puts ha behind hb. Of the 12000 bytes in the next 1500 ms, 8000 fill hb and 4000 go into
  // ha, which brings the position to 20000.
  Add(&ha);
  zt::AdvanceMs(1500);
  data = Of(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[1].hdr, &hb);
  EXPECT_EQ(b, Pattern(8000, 8000));
  EXPECT_EQ(Position(), 20000u);

  // The reset has to come before the unprepare calls below, since ha is still queued. Its second
  // half keeps bytes of the first pass, so only the recorded 4000 are compared.
  ASSERT_EQ(waveInReset(in), (MMRESULT)0);
  zt::RunUntilIdle();
  data = Of(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[2].hdr, &ha);
  EXPECT_EQ(data[2].recorded, 4000u);
  EXPECT_EQ(Recorded(data[2]), Pattern(16000, 4000));
  EXPECT_EQ(Position(), 0u);
  EXPECT_EQ(waveInUnprepareHeader(in, &ha, sizeof ha), (MMRESULT)0);
  EXPECT_EQ(waveInUnprepareHeader(in, &hb, sizeof hb), (MMRESULT)0);
  EXPECT_EQ(waveInClose(in), (MMRESULT)0);
  zt::RunUntilIdle();
  EXPECT_EQ(Received().front().msg, (UINT)MM_WIM_OPEN);
  EXPECT_EQ(Received().back().msg, (UINT)MM_WIM_CLOSE);
  EXPECT_EQ(Received().back().handle, (WPARAM)in);
}

TEST_F(WaveInput, StopReturnsThePartFilledHeaderAndStartGoesOnWithoutLoss) {
  // 16-bit stereo at 22050 Hz: 88200 bytes a second.
  Open(Pcm(2, 22050, 16));
  std::vector<BYTE> a(88200), b(88200), c(88200);
  WAVEHDR ha = Header(a), hb = Header(b), hc = Header(c);
  Add(&ha);
  Add(&hb);
  ASSERT_EQ(waveInStart(in), (MMRESULT)0);
  zt::AdvanceMs(300);
  ASSERT_EQ(waveInStop(in), (MMRESULT)0);
  zt::RunUntilIdle();
  auto data = Of(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].hdr, &ha);
  EXPECT_EQ(data[0].recorded, 26460u);  // 0.3 s, whole 4-byte blocks
  EXPECT_EQ(Position(), 26460u);

  zt::AdvanceMs(2000);  // stopped: nothing recorded, nothing posted
  EXPECT_EQ(Of(MM_WIM_DATA).size(), 1u);
  EXPECT_EQ(waveInStop(in), (MMRESULT)0);  // stopping again does nothing
  EXPECT_EQ(Position(), 26460u);

  Add(&hc);
  ASSERT_EQ(waveInStart(in), (MMRESULT)0);
  // 1500 ms are 132300 bytes: 88200 fill hb, which stayed queued through the stop, and the other
  // 44100 go into hc.
  zt::AdvanceMs(1500);
  data = Of(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[1].hdr, &hb);
  EXPECT_EQ(data[1].recorded, 88200u);
  ASSERT_EQ(waveInReset(in), (MMRESULT)0);
  zt::RunUntilIdle();
  data = Of(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[2].hdr, &hc);

  // The returned parts, in order, are the source without a gap or a repeat.
  std::vector<BYTE> all;
  for (const DeviceMsg& m : data) {
    std::vector<BYTE> part = Recorded(m);
    all.insert(all.end(), part.begin(), part.end());
  }
  // The size is checked by itself because the comparison below takes its length from `all` and
  // would also pass on a shortened recording.
  EXPECT_EQ(all.size(), 26460u + 132300u);
  EXPECT_EQ(all, Pattern(0, all.size()));
  waveInClose(in);
}

TEST_F(WaveInput, StopAtAHeaderBoundaryReturnsNothing) {
  Open(Pcm(1, 8000, 8));
  std::vector<BYTE> a(800), b(800);
  WAVEHDR ha = Header(a), hb = Header(b);
  Add(&ha);
  Add(&hb);
  ASSERT_EQ(waveInStart(in), (MMRESULT)0);
  // 100 ms are exactly the 800 bytes of ha, so the stop falls between two headers.
  zt::AdvanceMs(100);
  ASSERT_EQ(waveInStop(in), (MMRESULT)0);
  zt::RunUntilIdle();
  auto data = Of(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 1u);  // the full one only; the empty one stays queued
  EXPECT_TRUE(hb.dwFlags & WHDR_INQUEUE);
  // Unlike stop, reset also hands back a header that holds nothing, with a recorded count of 0.
  ASSERT_EQ(waveInReset(in), (MMRESULT)0);
  zt::RunUntilIdle();
  data = Of(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[1].hdr, &hb);
  EXPECT_EQ(data[1].recorded, 0u);
  waveInClose(in);
}

TEST_F(WaveInput, SoundWithNoHeaderQueuedIsLost) {
  Open(Pcm(1, 8000, 8));
  ASSERT_EQ(waveInStart(in), (MMRESULT)0);
  // The source moves on by 500 * 8 = 4000 bytes, but the position counts only what went into a
  // header.
  zt::AdvanceMs(500);
  EXPECT_EQ(Position(), 0u);
  std::vector<BYTE> a(800);
  WAVEHDR ha = Header(a);
  Add(&ha);
  zt::AdvanceMs(100);
  ASSERT_EQ(Of(MM_WIM_DATA).size(), 1u);
  EXPECT_EQ(a, Pattern(4000, 800));  // recording went on meanwhile
  EXPECT_EQ(Position(), 800u);
  waveInReset(in);
  waveInClose(in);
}

TEST_F(WaveInput, GivenBytesAreRecordedThenSilence) {
  std::vector<BYTE> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  VirtualWaveSetCaptureBytes(source.data(), source.size());
  Open(Pcm(1, 8000, 8));
  std::vector<BYTE> a(16, 0);
  WAVEHDR ha = Header(a);
  Add(&ha);
  ASSERT_EQ(waveInStart(in), (MMRESULT)0);
  // 2 ms are 16 bytes, just enough to fill the header: the ten given, then six of silence.
  zt::AdvanceMs(2);
  ASSERT_EQ(Of(MM_WIM_DATA).size(), 1u);
  std::vector<BYTE> expected = source;
  expected.resize(16, 0x80);  // 8-bit silence
  EXPECT_EQ(a, expected);
  waveInClose(in);
}

TEST_F(WaveInput, CapsReportTheInputChannels) {
  for (WORD channels : {1, 2}) {
    VirtualWaveSetInputChannels(channels);
    WAVEINCAPS c = {};
    ASSERT_EQ(waveInGetDevCaps(WAVE_MAPPER, &c, sizeof c), (MMRESULT)0);
    EXPECT_EQ(c.wChannels, channels);
    WAVEINCAPS d = {};
    ASSERT_EQ(waveInGetDevCaps(0, &d, sizeof d), (MMRESULT)0);
    EXPECT_EQ(d.wChannels, channels);
  }
  EXPECT_EQ(waveInGetNumDevs(), 1u);
}

TEST_F(WaveInput, AcceptedFormatsAreWhatTheDeviceIsToldToTake) {
  // A device that records only 8-bit mono PCM at 11025 Hz.
  const VirtualWaveFormat only = {WAVE_FORMAT_PCM, 1, 11025, 8};
  // The first argument picks the input list; output formats are left as they were.
  VirtualWaveSetFormats(true, &only, 1);
  struct {
    WAVEFORMATEX f;
    MMRESULT rc;
  } cases[] = {
      {Pcm(1, 11025, 8), 0},
      {Pcm(2, 11025, 8), WAVERR_BADFORMAT},
      {Pcm(1, 8000, 8), WAVERR_BADFORMAT},
      {Pcm(1, 11025, 16), WAVERR_BADFORMAT},
      {Tagged(WAVE_FORMAT_ALAW, 1, 11025, 8), WAVERR_BADFORMAT},
  };
  // A query opens nothing, so it needs no handle and no close. Each refused row differs from the
  // accepted one in a single field: channels, rate, bits or tag.
  for (auto& c : cases) EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &c.f, 0, 0, WAVE_FORMAT_QUERY), c.rc);
  // Output keeps its own list.
  WAVEFORMATEX stereo = Pcm(2, 44100, 16);
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &stereo, 0, 0, WAVE_FORMAT_QUERY), (MMRESULT)0);
  WAVEINCAPS caps = {};
  ASSERT_EQ(waveInGetDevCaps(0, &caps, sizeof caps), (MMRESULT)0);
  // Equality, not a bit test: the caps must name 11025 Hz mono 8-bit and no other format.
  EXPECT_EQ(caps.dwFormats, (DWORD)WAVE_FORMAT_1M08);
}

}  // namespace
