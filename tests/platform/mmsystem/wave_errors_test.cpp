// The wave calls' error numbers: missing devices, refused formats and the
// format query, busy devices, header misuse, bad handles and injected
// driver failures.
#include "wave_sink.h"

using namespace wavetest;

namespace {

// These tests make wave calls against a virtual device and compare the result codes, the handles
// and the header flags they leave behind. A format built by Pcm or Tagged goes into an open call.
// The handle that comes back carries the header through prepare, write or add, reset, unprepare
// and close, in that order. Callback messages gather in Received() and are picked out with Of()
// once the test clock has run. Headers live in the test body, so each must be off the queue before
// its test ends.
class WaveErrors : public VirtualWaveTest {};

TEST_F(WaveErrors, NoDeviceAnswersNodriverEverywhere) {
  // The first count is for outputs and the second for inputs, so both directions are empty here.
  VirtualWaveSetDevices(0, 0);
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  HWAVEOUT out = 0;
  HWAVEIN in = 0;
  WAVEOUTCAPS oc;
  WAVEINCAPS ic;
  DWORD vol = 0;
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  EXPECT_EQ(waveInGetNumDevs(), 0u);
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutOpen(&out, 0, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutGetDevCaps(0, &oc, sizeof oc), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_EQ(waveInGetDevCaps(WAVE_MAPPER, &ic, sizeof ic), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutGetVolume(0, &vol), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutSetVolume(0, 0), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(in, 0);
  // Pending messages are delivered first; otherwise an empty list could just mean that one was
  // still waiting.
  zt::RunUntilIdle();
  EXPECT_TRUE(Received().empty());
}

TEST_F(WaveErrors, WithoutAnyDriverEveryDeviceIsMissing) {
  // No driver at all must look to the caller just like a driver that reports zero devices.
  WaveSetDriver(nullptr);
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  HWAVEOUT out = 0;
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_EQ(waveInOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
}

TEST_F(WaveErrors, DeviceNumberBeyondTheLastIsBad) {
  // Numbers start at 0: with one output and two inputs, the first bad number is 1 for playing and
  // 2 for recording, while input 1 still opens.
  VirtualWaveSetDevices(1, 2);
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  HWAVEOUT out = 0;
  HWAVEIN in = 0;
  EXPECT_EQ(waveOutOpen(&out, 1, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveInOpen(&in, 2, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)MMSYSERR_BADDEVICEID);
  ASSERT_EQ(waveInOpen(&in, 1, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  EXPECT_EQ(waveInClose(in), (MMRESULT)0);
}

// One row of the format table. A result of 0 means the format opens, and the query has to give the
// same answer as the real open.
struct FormatCase {
  const char* what;
  WAVEFORMATEX format;
  MMRESULT expected;    // playing through the mapper
  MMRESULT expectedIn;  // recording: the formats of the device alone
};

TEST_F(WaveErrors, FormatsTheDeviceCannotTakeAreRefusedAndTheQuerySaysTheSame) {
  // Two channels of 16 bits make a 4-byte frame, so a block size of 2 cannot hold one.
  WAVEFORMATEX badAlign = Pcm(2, 22050, 16);
  badAlign.nBlockAlign = 2;
  WAVEFORMATEX badRate = Pcm(1, 8000, 8);
  badRate.nAvgBytesPerSec = 8001;
  // The frame is 6 bytes and the true rate 48000. Adding 6 gives 48006, still a whole number of
  // frames, so a divisibility check alone would not notice the mismatch.
  WAVEFORMATEX badRate24 = Pcm(2, 8000, 24);
  badRate24.nAvgBytesPerSec += 6;
  const FormatCase cases[] = {
      {"8-bit mono PCM", Pcm(1, 8000, 8), 0, 0},
      {"16-bit stereo PCM", Pcm(2, 44100, 16), 0, 0},
      {"A-law", Tagged(WAVE_FORMAT_ALAW, 1, 8000, 8), 0, 0},
      {"mu-law stereo", Tagged(WAVE_FORMAT_MULAW, 2, 11025, 8), 0, 0},
      {"ADPCM without its coefficients", Tagged(WAVE_FORMAT_ADPCM, 1, 8000, 4), WAVERR_BADFORMAT,
       WAVERR_BADFORMAT},
      {"A-law at 16 bits", Tagged(WAVE_FORMAT_ALAW, 1, 8000, 16), WAVERR_BADFORMAT,
       WAVERR_BADFORMAT},
      {"24-bit PCM, widened by the mapper", Pcm(1, 8000, 24), 0, WAVERR_BADFORMAT},
      {"three channels", Pcm(3, 8000, 8), 0, WAVERR_BADFORMAT},
      {"nine channels", Pcm(9, 8000, 16), WAVERR_BADFORMAT, WAVERR_BADFORMAT},
      {"40-bit PCM", Pcm(1, 8000, 40), WAVERR_BADFORMAT, WAVERR_BADFORMAT},
      {"block size not the frame", badAlign, WAVERR_BADFORMAT, WAVERR_BADFORMAT},
      // A byte rate that is not the block rate is a writer's slip: the
      // mapper plays the sound at its block rate; a device takes only
      // what agrees with itself.
      {"byte rate not the block rate", badRate, 0, WAVERR_BADFORMAT},
      {"24-bit byte rate not the block rate", badRate24, 0, WAVERR_BADFORMAT},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &c.format, 0, 0, WAVE_FORMAT_QUERY), c.expected);
    // Recording through the mapper is held to the same result as opening input 0 directly below:
    // the mapper converts nothing on the way in.
    EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &c.format, 0, 0, WAVE_FORMAT_QUERY), c.expectedIn);
    HWAVEOUT out = 0;
    MMRESULT rc = waveOutOpen(&out, WAVE_MAPPER, &c.format, Cb(), 0, CALLBACK_WINDOW | WAVE_ALLOWSYNC);
    EXPECT_EQ(rc, c.expected);
    if (rc == 0) {
      EXPECT_NE(out, 0);
      // The device has to be freed before the next row, whose open would otherwise answer
      // MMSYSERR_ALLOCATED whatever its format.
      EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
    } else {
      EXPECT_EQ(out, 0);
    }
    HWAVEIN in = 0;
    rc = waveInOpen(&in, 0, &c.format, Cb(), 0, CALLBACK_WINDOW);
    EXPECT_EQ(rc, c.expectedIn);
    if (rc == 0) {
      EXPECT_EQ(waveInClose(in), (MMRESULT)0);
    }
  }
}

// Only the mapper converts: a device opened by its number takes what it
// takes and nothing else.
TEST_F(WaveErrors, OnlyTheMapperConverts) {
  WAVEFORMATEX f = Pcm(2, 8000, 24);
  HWAVEOUT out = 0;
  // A refused open must not hold the device, or the mapper's open of the same format below would
  // find it busy.
  EXPECT_EQ(waveOutOpen(&out, 0, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), (MMRESULT)WAVERR_BADFORMAT);
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
}

TEST_F(WaveErrors, QueryOpensNothingAndWritesNoHandle) {
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  // A nonzero marker shows that the query leaves the variable alone; starting from 0, a handle
  // cleared by the call would go unnoticed.
  HWAVEOUT out = 0x1234;
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, Cb(), 0, WAVE_FORMAT_QUERY), (MMRESULT)0);
  EXPECT_EQ(out, 0x1234);
  // The device is still free.
  HWAVEOUT real = 0;
  ASSERT_EQ(waveOutOpen(&real, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  EXPECT_EQ(waveOutClose(real), (MMRESULT)0);
  zt::RunUntilIdle();
  // The one message belongs to the real open. The query was given a callback too but must post
  // nothing.
  EXPECT_EQ(Of(MM_WOM_OPEN).size(), 1u);
}

TEST_F(WaveErrors, OpenDeviceIsAllocatedUntilClosed) {
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  HWAVEOUT a = 0, b = 0;
  ASSERT_EQ(waveOutOpen(&a, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  // The mapper's open took output 0, so asking for that device by number finds it in use.
  EXPECT_EQ(waveOutOpen(&b, 0, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)MMSYSERR_ALLOCATED);
  // Input is a device of its own.
  HWAVEIN in = 0;
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  EXPECT_EQ(waveInClose(in), (MMRESULT)0);
  EXPECT_EQ(waveOutClose(a), (MMRESULT)0);
  EXPECT_EQ(waveOutOpen(&b, 0, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  EXPECT_EQ(waveOutClose(b), (MMRESULT)0);
}

TEST_F(WaveErrors, HeaderMisuse) {
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  HWAVEOUT out = 0;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  // 800 bytes at 8000 bytes a second last 100 ms, and the clock is not advanced before the reset,
  // so the header is still queued for the refusals below.
  std::vector<BYTE> data(800, 0x40);
  WAVEHDR h = Header(data);
  EXPECT_EQ(waveOutWrite(out, &h, sizeof h), (MMRESULT)WAVERR_UNPREPARED);
  EXPECT_EQ(waveOutPrepareHeader(out, &h, sizeof h - 1), (MMRESULT)MMSYSERR_INVALPARAM);
  ASSERT_EQ(waveOutPrepareHeader(out, &h, sizeof h), (MMRESULT)0);
  EXPECT_TRUE(h.dwFlags & WHDR_PREPARED);
  ASSERT_EQ(waveOutWrite(out, &h, sizeof h), (MMRESULT)0);
  EXPECT_TRUE(h.dwFlags & WHDR_INQUEUE);
  EXPECT_EQ(waveOutWrite(out, &h, sizeof h), (MMRESULT)WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), (MMRESULT)WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(out), (MMRESULT)WAVERR_STILLPLAYING);
  // Reset takes the header off the queue. Without it, unprepare and close would go on answering
  // WAVERR_STILLPLAYING.
  ASSERT_EQ(waveOutReset(out), (MMRESULT)0);
  zt::RunUntilIdle();
  EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), (MMRESULT)0);
  EXPECT_FALSE(h.dwFlags & WHDR_PREPARED);
  EXPECT_EQ(waveOutClose(out), (MMRESULT)0);

  HWAVEIN in = 0;
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  WAVEHDR r = Header(data);
  EXPECT_EQ(waveInAddBuffer(in, &r, sizeof r), (MMRESULT)WAVERR_UNPREPARED);
  ASSERT_EQ(waveInPrepareHeader(in, &r, sizeof r), (MMRESULT)0);
  ASSERT_EQ(waveInAddBuffer(in, &r, sizeof r), (MMRESULT)0);
  // Recording was never started, yet a buffer that has merely been added already blocks the close.
  EXPECT_EQ(waveInClose(in), (MMRESULT)WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInUnprepareHeader(in, &r, sizeof r), (MMRESULT)WAVERR_STILLPLAYING);
  ASSERT_EQ(waveInReset(in), (MMRESULT)0);
  EXPECT_EQ(waveInUnprepareHeader(in, &r, sizeof r), (MMRESULT)0);
  EXPECT_EQ(waveInClose(in), (MMRESULT)0);
}

TEST_F(WaveErrors, HandlesOfTheWrongKindOrClosedAreInvalid) {
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  HWAVEOUT out = 0;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  MMTIME t = {TIME_BYTES, {0}};
  // The handle is open but belongs to an output, so the input calls must check its kind and not
  // just whether it exists.
  EXPECT_EQ(waveInStart((HWAVEIN)out), (MMRESULT)MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInGetPosition((HWAVEIN)out, &t, sizeof t), (MMRESULT)MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
  // The variable still holds the old value after the close; that value must no longer be accepted
  // by any of the calls below.
  EXPECT_EQ(waveOutClose(out), (MMRESULT)MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(out), (MMRESULT)MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutPause(0), (MMRESULT)MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutGetPosition(out, &t, sizeof t), (MMRESULT)MMSYSERR_INVALHANDLE);
}

TEST_F(WaveErrors, BadArgumentsAreRefused) {
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  HWAVEOUT out = 0;
  // A null handle pointer is accepted only with WAVE_FORMAT_QUERY, since a real open has to return
  // its handle.
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, nullptr, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)MMSYSERR_INVALPARAM);
  // A function callback with no function is reported as a bad flag, not as a bad parameter.
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_FUNCTION), (MMRESULT)MMSYSERR_INVALFLAG);
  EXPECT_EQ(waveOutGetVolume(0, nullptr), (MMRESULT)MMSYSERR_INVALPARAM);
}

TEST_F(WaveErrors, InjectedFailuresHitTheNamedCallOnly) {
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  HWAVEOUT out = 0;
  // The failure is used up by the next open, so the one after it succeeds.
  VirtualWaveFailNext(WC_OUT_OPEN, MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)MMSYSERR_ALLOCATED);
  EXPECT_EQ(out, 0);
  ASSERT_EQ(waveOutOpen(&out, 0, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);

  // 80 bytes last 10 ms at this rate, so each 20 ms advance below plays the header to its end.
  std::vector<BYTE> data(80, 1);
  WAVEHDR h = Header(data);
  ASSERT_EQ(waveOutPrepareHeader(out, &h, sizeof h), (MMRESULT)0);
  // The last argument is the number of calls let through before the failure: with 1, the first
  // write works, the second fails and the third works again.
  VirtualWaveFailNext(WC_OUT_WRITE, MMSYSERR_NOMEM, 1);  // the second write fails
  ASSERT_EQ(waveOutWrite(out, &h, sizeof h), (MMRESULT)0);
  zt::AdvanceMs(20);
  ASSERT_EQ(Of(MM_WOM_DONE).size(), 1u);
  EXPECT_EQ(waveOutWrite(out, &h, sizeof h), (MMRESULT)MMSYSERR_NOMEM);
  // A failed write must not leave the header marked as queued, or the retry below would answer
  // WAVERR_STILLPLAYING.
  EXPECT_FALSE(h.dwFlags & WHDR_INQUEUE);
  EXPECT_EQ(waveOutWrite(out, &h, sizeof h), (MMRESULT)0);
  zt::AdvanceMs(20);
  EXPECT_EQ(Of(MM_WOM_DONE).size(), 2u);
  // Failed calls count as well: three writes with one refused, and two opens with one refused.
  EXPECT_EQ(VirtualWaveCallCount(WC_OUT_WRITE), 3);
  EXPECT_EQ(VirtualWaveCallCount(WC_OUT_OPEN), 2);

  VirtualWaveFailNext(WC_OUT_RESET, MMSYSERR_ERROR);
  EXPECT_EQ(waveOutReset(out), (MMRESULT)MMSYSERR_ERROR);
  VirtualWaveFailNext(WC_OUT_CLOSE, MMSYSERR_ERROR);
  // A close that fails keeps the handle valid, which is why the unprepare and the second close
  // still work with it.
  EXPECT_EQ(waveOutClose(out), (MMRESULT)MMSYSERR_ERROR);
  EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), (MMRESULT)0);
  EXPECT_EQ(waveOutClose(out), (MMRESULT)0);

  VirtualWaveFailNext(WC_IN_GETNUMDEVS, MMSYSERR_ERROR);
  // This call returns a count and has no room for an error code, so a driver failure shows up as
  // no devices.
  EXPECT_EQ(waveInGetNumDevs(), 0u);
  EXPECT_EQ(waveInGetNumDevs(), 1u);
}

}  // namespace
