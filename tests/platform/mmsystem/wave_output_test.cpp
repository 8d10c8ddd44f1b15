// Wave output on the virtual driver: headers played in order at the
// format's byte rate, MM_WOM_DONE and MM_WOM_CLOSE to the callback
// window, the position, pause and restart, reset, and the volume.
#include <cstring>

#include "wave_sink.h"

using namespace wavetest;

namespace {

// Runs the waveOut calls against the virtual driver and checks what comes back as virtual time
// moves on. A test opens the device with the sink window as its callback, prepares and queues
// headers through Write, and then steps the clock with zt::AdvanceMs. Results are read from three
// places: the messages the sink recorded, the device position, and the driver's own list of what
// it played. The headers and their data are locals of the test body and are handed over by
// pointer, so they must outlive their time in the queue.
class WaveOutput : public VirtualWaveTest {
 protected:
  void Open(const WAVEFORMATEX& f) {
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW | WAVE_ALLOWSYNC), (MMRESULT)0);
  }
  // The header must be prepared before it is written. The device gets the pointer itself, which is
  // why tests can later compare a message's hdr with &h.
  void Write(WAVEHDR* h) {
    ASSERT_EQ(waveOutPrepareHeader(out, h, sizeof *h), (MMRESULT)0);
    ASSERT_EQ(waveOutWrite(out, h, sizeof *h), (MMRESULT)0);
  }
  // The device may answer in another unit than the one asked for, so the unit it wrote back is
  // kept in lastType. Reading u.cb also serves samples and milliseconds, since these are DWORDs in
  // the same union.
  DWORD Position(UINT type = TIME_BYTES) {
    MMTIME t = {type, {0}};
    EXPECT_EQ(waveOutGetPosition(out, &t, sizeof t), (MMRESULT)0);
    lastType = t.wType;
    return t.u.cb;
  }
  static std::vector<BYTE> Ramp(size_t n) {
    std::vector<BYTE> v(n);
    // The step 7 shares no factor with 256, so 256 bytes pass before the pattern repeats (1, 8, 15
    // and so on). Lost, doubled or swapped bytes therefore show up in a comparison.
    for (size_t i = 0; i < n; i++) v[i] = (BYTE)(i * 7 + 1);
    return v;
  }

  HWAVEOUT out = 0;
  UINT lastType = 0;
};

TEST_F(WaveOutput, HeaderPlaysAtTheByteRateAndComesBackDone) {
  // 16-bit stereo at 11025 Hz: 44100 bytes a second, 4-byte blocks.
  Open(Pcm(2, 11025, 16));
  std::vector<BYTE> data = Ramp(44100);
  WAVEHDR h = Header(data, 77);
  Write(&h);

  zt::AdvanceMs(250);
  EXPECT_EQ(Position(), 11024u);  // whole blocks only: 11025 rounded down to 4
  EXPECT_EQ(lastType, (UINT)TIME_BYTES);
  EXPECT_TRUE(Of(MM_WOM_DONE).empty());

  zt::AdvanceMs(749);
  // After 999 ms 44055 whole bytes are due, and rounding down to a 4-byte block gives 11013 * 4 =
  // 44052.
  EXPECT_EQ(Position(), 44052u);
  EXPECT_TRUE(Of(MM_WOM_DONE).empty()) << "done before its last byte was due";
  zt::AdvanceMs(1);
  auto done = Of(MM_WOM_DONE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].hdr, &h);
  EXPECT_EQ(done[0].handle, (WPARAM)out);
  // These are the flags SinkProc copied when the message arrived, not the header's flags now.
  EXPECT_TRUE(done[0].flags & WHDR_DONE);
  EXPECT_FALSE(done[0].flags & WHDR_INQUEUE);
  EXPECT_EQ(h.dwUser, 77u);
  EXPECT_EQ(Position(), 44100u);

  ASSERT_EQ(VirtualWavePlayed().size(), 1u);
  EXPECT_EQ(VirtualWavePlayed()[0].bytes, data);
  EXPECT_EQ(VirtualWavePlayed()[0].user, 77u);

  EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), (MMRESULT)0);
  EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
  // The close message still has to be dispatched to the sink before the count below can be 3.
  zt::RunUntilIdle();
  ASSERT_EQ(Received().size(), 3u);
  EXPECT_EQ(Received()[0].msg, (UINT)MM_WOM_OPEN);
  EXPECT_EQ(Received()[1].msg, (UINT)MM_WOM_DONE);
  EXPECT_EQ(Received()[2].msg, (UINT)MM_WOM_CLOSE);
  EXPECT_EQ(Received()[2].handle, (WPARAM)out);
}

TEST_F(WaveOutput, PositionInOtherUnits) {
  Open(Pcm(2, 8000, 16));  // 32000 bytes a second
  std::vector<BYTE> data(32000);
  WAVEHDR h = Header(data);
  Write(&h);
  zt::AdvanceMs(500);
  // A sample here is one block of both channels: 16000 bytes played / 4 = 4000.
  EXPECT_EQ(Position(TIME_SAMPLES), 4000u);
  EXPECT_EQ(lastType, (UINT)TIME_SAMPLES);
  EXPECT_EQ(Position(TIME_MS), 500u);
  // A unit the device does not keep is answered in bytes.
  EXPECT_EQ(Position(0x0010), 16000u);
  EXPECT_EQ(lastType, (UINT)TIME_BYTES);
  waveOutReset(out);
  waveOutClose(out);
}

TEST_F(WaveOutput, HeadersPlayInTheOrderWritten) {
  Open(Pcm(1, 8000, 8));
  std::vector<BYTE> a = Ramp(800), b(400, 0x11), c(1, 0x22), e;
  WAVEHDR ha = Header(a, 0), hb = Header(b, 1), hc = Header(c, 2), he = Header(e, 3);
  Write(&ha);
  Write(&he);  // an empty header is done as soon as it is reached
  Write(&hb);
  Write(&hc);
  // The four headers need 100 ms, 0 ms, 50 ms and 0.125 ms at 8000 bytes a second, so all are
  // finished well within this second.
  zt::AdvanceMs(1000);
  auto done = Of(MM_WOM_DONE);
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[0].hdr, &ha);
  EXPECT_EQ(done[1].hdr, &he);
  EXPECT_EQ(done[2].hdr, &hb);
  EXPECT_EQ(done[3].hdr, &hc);
  const auto& played = VirtualWavePlayed();
  ASSERT_EQ(played.size(), 4u);
  EXPECT_EQ(played[0].bytes, a);
  EXPECT_TRUE(played[1].bytes.empty());
  EXPECT_EQ(played[2].bytes, b);
  EXPECT_EQ(played[3].bytes, c);
  // 800 + 0 + 400 + 1 bytes; the position stops at the end of the data although the clock ran on.
  EXPECT_EQ(Position(), 1201u);
  waveOutClose(out);
}

TEST_F(WaveOutput, PauseHoldsThePositionAndRestartGoesOn) {
  Open(Pcm(1, 8000, 8));
  std::vector<BYTE> data = Ramp(8000);
  WAVEHDR h = Header(data);
  Write(&h);
  zt::AdvanceMs(300);
  ASSERT_EQ(waveOutPause(out), (MMRESULT)0);
  EXPECT_EQ(waveOutPause(out), (MMRESULT)0);  // pausing again changes nothing
  EXPECT_EQ(Position(), 2400u);
  // The 5600 bytes left need only 700 ms, so a pause that did not hold would finish the header
  // here.
  zt::AdvanceMs(5000);
  EXPECT_EQ(Position(), 2400u);
  EXPECT_TRUE(Of(MM_WOM_DONE).empty());
  ASSERT_EQ(waveOutRestart(out), (MMRESULT)0);
  zt::AdvanceMs(699);
  // 2400 bytes before the pause plus 699 ms * 8 bytes = 7992.
  EXPECT_EQ(Position(), 7992u);
  EXPECT_TRUE(Of(MM_WOM_DONE).empty());
  zt::AdvanceMs(1);
  EXPECT_EQ(Of(MM_WOM_DONE).size(), 1u);
  EXPECT_EQ(VirtualWavePlayedBytes(), data);
  waveOutUnprepareHeader(out, &h, sizeof h);
  waveOutClose(out);
}

TEST_F(WaveOutput, WrittenWhilePausedWaitsForRestart) {
  Open(Pcm(1, 8000, 8));
  ASSERT_EQ(waveOutPause(out), (MMRESULT)0);
  std::vector<BYTE> data(800, 3);
  WAVEHDR h = Header(data);
  Write(&h);
  zt::AdvanceMs(1000);
  EXPECT_EQ(Position(), 0u);
  ASSERT_EQ(waveOutRestart(out), (MMRESULT)0);
  // The 800 bytes last 100 ms, counted from the restart and not from the write.
  zt::AdvanceMs(100);
  EXPECT_EQ(Of(MM_WOM_DONE).size(), 1u);
  waveOutClose(out);
}

TEST_F(WaveOutput, ResetReturnsEveryQueuedHeaderAndZeroesThePosition) {
  Open(Pcm(1, 8000, 8));
  std::vector<BYTE> a = Ramp(8000), b(8000, 9);
  WAVEHDR ha = Header(a), hb = Header(b);
  Write(&ha);
  Write(&hb);
  // 250 ms at 8 bytes a millisecond puts the device 2000 bytes into the first header, with the
  // second not yet begun.
  zt::AdvanceMs(250);
  ASSERT_EQ(waveOutReset(out), (MMRESULT)0);
  zt::RunUntilIdle();
  auto done = Of(MM_WOM_DONE);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].hdr, &ha);
  EXPECT_EQ(done[1].hdr, &hb);
  for (auto& m : done) {
    EXPECT_TRUE(m.flags & WHDR_DONE);
    EXPECT_FALSE(m.flags & WHDR_INQUEUE);
  }
  EXPECT_EQ(Position(), 0u);
  // What was played before the reset, and nothing more.
  ASSERT_EQ(VirtualWavePlayed().size(), 2u);
  EXPECT_EQ(VirtualWavePlayed()[0].bytes, std::vector<BYTE>(a.begin(), a.begin() + 2000));
  // A header returned unplayed still gets its entry, with no bytes in it.
  EXPECT_TRUE(VirtualWavePlayed()[1].bytes.empty());
  // The 14000 bytes cut off would have taken 1750 ms, so a header still queued would report done a
  // second time here.
  zt::AdvanceMs(2000);
  EXPECT_EQ(Of(MM_WOM_DONE).size(), 2u);
  EXPECT_EQ(waveOutUnprepareHeader(out, &ha, sizeof ha), (MMRESULT)0);
  EXPECT_EQ(waveOutUnprepareHeader(out, &hb, sizeof hb), (MMRESULT)0);
  EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
  zt::RunUntilIdle();
  EXPECT_EQ(Received().back().msg, (UINT)MM_WOM_CLOSE);
}

TEST_F(WaveOutput, ResetOfAPausedDeviceReturnsItsHeaders) {
  Open(Pcm(1, 8000, 8));
  std::vector<BYTE> a(8000, 1);
  WAVEHDR ha = Header(a);
  Write(&ha);
  zt::AdvanceMs(100);
  ASSERT_EQ(waveOutPause(out), (MMRESULT)0);
  ASSERT_EQ(waveOutReset(out), (MMRESULT)0);
  zt::RunUntilIdle();
  EXPECT_EQ(Of(MM_WOM_DONE).size(), 1u);
  EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
}

TEST_F(WaveOutput, StarvedDeviceStartsAgainWithTheNextHeader) {
  Open(Pcm(1, 8000, 8));
  std::vector<BYTE> a(800, 1), b(800, 2);
  WAVEHDR ha = Header(a), hb = Header(b);
  Write(&ha);
  zt::AdvanceMs(1000);
  EXPECT_EQ(Position(), 800u);
  Write(&hb);
  zt::AdvanceMs(50);
  // The 900 ms without data do not count: 800 bytes plus 50 ms of the new header, 400 bytes, make
  // 1200.
  EXPECT_EQ(Position(), 1200u);
  zt::AdvanceMs(50);
  EXPECT_EQ(Of(MM_WOM_DONE).size(), 2u);
  waveOutClose(out);
}

TEST_F(WaveOutput, NoCallbackWindowMeansNoMessages) {
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), (MMRESULT)0);
  std::vector<BYTE> a(80, 1);
  WAVEHDR h = Header(a);
  Write(&h);
  zt::AdvanceMs(20);
  // With no window to tell, the flag in the header itself is the sign that it is done.
  EXPECT_TRUE(h.dwFlags & WHDR_DONE);
  EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
  zt::RunUntilIdle();
  EXPECT_TRUE(Received().empty());
}

TEST_F(WaveOutput, VolumeOfDeviceZero) {
  DWORD v = 0;
  ASSERT_EQ(waveOutGetVolume(0, &v), (MMRESULT)0);
  EXPECT_EQ(v, 0xFFFFFFFFu);
  ASSERT_EQ(waveOutSetVolume(0, 0x7800F800), (MMRESULT)0);
  ASSERT_EQ(waveOutGetVolume(0, &v), (MMRESULT)0);
  // The low word is the left channel and the high word the right, so different values show that
  // the two are not swapped.
  EXPECT_EQ(LOWORD(v), 0xF800);
  EXPECT_EQ(HIWORD(v), 0x7800);
  ASSERT_EQ(waveOutGetVolume(WAVE_MAPPER, &v), (MMRESULT)0);
  EXPECT_EQ(v, 0x7800F800u);
  // Device 0 is the one output there is, and the mapper above answers for it.
  EXPECT_EQ(waveOutGetVolume(1, &v), (MMRESULT)MMSYSERR_BADDEVICEID);
}

TEST_F(WaveOutput, CapsOfTheOutput) {
  WAVEOUTCAPS c = {};
  ASSERT_EQ(waveOutGetDevCaps(WAVE_MAPPER, &c, sizeof c), (MMRESULT)0);
  EXPECT_EQ(c.wChannels, 2);
  EXPECT_EQ(c.dwFormats, 0xFFFu);
  EXPECT_TRUE(c.dwSupport & WAVECAPS_VOLUME);
  EXPECT_GT(std::strlen(c.szPname), 0u);
}

}  // namespace
