// Choosing the wave back-end from ZELWAVE_AUDIO, and the virtual
// driver's test controls that the device tests do not already use.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/mmsystem/wave_sink.h"

using namespace wavetest;

namespace {

// Sets ZELWAVE_AUDIO and SDL_AUDIODRIVER case by case, lets WaveBackendInit choose again, and
// checks both the driver name and whether an output really opens. The fixture saves the two
// variables and restores them, so the choice does not leak into other tests. The remaining tests
// work on the virtual driver's own controls: a capture source computed from the offset, and the
// reset.
class WaveBackendChoice : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    const char* a = std::getenv("ZELWAVE_AUDIO");
    const char* s = std::getenv("SDL_AUDIODRIVER");
    hadAudio = a != nullptr;
    hadSdl = s != nullptr;
    oldAudio = a ? a : "";
    oldSdl = s ? s : "";
  }
  void TearDown() override {
    Restore("ZELWAVE_AUDIO", hadAudio, oldAudio);
    Restore("SDL_AUDIODRIVER", hadSdl, oldSdl);
    // The choice is made from the environment, so this has to follow both restores.
    WaveBackendInit();
    zt::UiTest::TearDown();
  }
  static void Restore(const char* name, bool had, const std::string& value) {
    if (had)
      setenv(name, value.c_str(), 1);
    else
      unsetenv(name);
  }
  static MMRESULT OpenAndClose() {
    WAVEFORMATEX f = Pcm(1, 8000, 8);
    HWAVEOUT out = 0;
    MMRESULT rc = waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL);
    if (rc == 0) waveOutClose(out);
    return rc;
  }

  bool hadAudio = false, hadSdl = false;
  std::string oldAudio, oldSdl;
};

TEST_F(WaveBackendChoice, TheNamedBackEndOrSdlByDefault) {
  struct {
    const char* audio;  // nullptr: unset
    const char* sdl;
    bool ok;
    const char* driver;
  } cases[] = {
      {"virtual", "dummy", true, "virtual"},
      {nullptr, "dummy", true, "sdl"},
      {"", "dummy", true, "sdl"},
      {"sdl", "dummy", true, "sdl"},
      {"sdl", "no-such-sdl-driver", false, "none"},
      {"no-such-back-end", "dummy", false, "none"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.audio ? c.audio : "(unset)") << " / " << c.sdl);
    if (c.audio)
      setenv("ZELWAVE_AUDIO", c.audio, 1);
    else
      unsetenv("ZELWAVE_AUDIO");
    setenv("SDL_AUDIODRIVER", c.sdl, 1);
    // A failed choice must not leave the previous driver in place: the unknown SDL driver comes
    // right after a case that worked, and the name still has to become "none".
    EXPECT_EQ(WaveBackendInit(), c.ok);
    EXPECT_STREQ(WaveDriverName(), c.driver);
    // Without a back-end there is no device at all.
    EXPECT_EQ(OpenAndClose(), c.ok ? (MMRESULT)0 : (MMRESULT)MMSYSERR_NODRIVER);
  }
}

class VirtualControls : public VirtualWaveTest {};

void Counting(void* ctx, uint64_t offset, BYTE* dst, size_t n) {
  *(int*)ctx += 1;
  // The value depends on the stream offset alone, so a skipped or repeated stretch shows up:
  // offset 1000 gives 3000 mod 256 = 184, the first byte expected in b.
  for (size_t i = 0; i < n; i++) dst[i] = (BYTE)((offset + i) * 3);
}

TEST_F(VirtualControls, CaptureSourceIsAskedForEachOffsetOnce) {
  int calls = 0;
  VirtualWaveSetCaptureSource(Counting, &calls);
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  HWAVEIN in = 0;
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  std::vector<BYTE> a(1000), b(1000);
  WAVEHDR ha = Header(a), hb = Header(b);
  for (WAVEHDR* h : {&ha, &hb}) {
    ASSERT_EQ(waveInPrepareHeader(in, h, sizeof *h), (MMRESULT)0);
    ASSERT_EQ(waveInAddBuffer(in, h, sizeof *h), (MMRESULT)0);
  }
  ASSERT_EQ(waveInStart(in), (MMRESULT)0);
  // The two headers hold 2000 bytes, which at 8000 bytes a second is exactly 250 ms.
  zt::AdvanceMs(250);
  ASSERT_EQ(Of(MM_WIM_DATA).size(), 2u);
  for (size_t i = 0; i < 1000; i++) {
    ASSERT_EQ(a[i], (BYTE)(i * 3));
    ASSERT_EQ(b[i], (BYTE)((i + 1000) * 3));
  }
  // How many bytes each call asks for is left to the driver, so only the total captured is fixed.
  EXPECT_GT(calls, 0);
  EXPECT_EQ(VirtualWaveCaptured(), 2000u);
  waveInReset(in);
  waveInClose(in);
}

TEST_F(VirtualControls, ResetRestoresTheDefaults) {
  // Each of these three settings would upset a check below if it survived: no device to open, a
  // failing open, and one input channel instead of two.
  VirtualWaveSetDevices(0, 0);
  VirtualWaveFailNext(WC_OUT_OPEN, MMSYSERR_ERROR);
  VirtualWaveSetInputChannels(1);
  VirtualWaveReset();
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  HWAVEOUT out = 0;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), (MMRESULT)0);
  EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
  WAVEINCAPS caps = {};
  ASSERT_EQ(waveInGetDevCaps(0, &caps, sizeof caps), (MMRESULT)0);
  EXPECT_EQ(caps.wChannels, 2);
  // The count starts again at the reset, so only the open above is in it.
  EXPECT_EQ(VirtualWaveCallCount(WC_OUT_OPEN), 1);
}

}  // namespace
