// The whole stack on the real SDL2 wave driver with SDL's "disk" driver,
// in real time: a recording made from a known input file must become the
// document byte for byte, and a played document must reach the output
// file.  Waits are bounded loops that dispatch messages.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "transport_fixture.h"
#include <SDL.h>

#include "platform/backend/wave_sdl.h"
#include "platform/mmsystem/wavedrv.h"

using namespace transporttest;

namespace {

void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

struct SdlDiskTest : TransportTest {
  std::string outFile, inFile;

  void SetUp() override {
    TransportTest::SetUp();
    if (HasFatalFailure()) return;
    ClockSetVirtual(false);
    outFile = dir + "/out.raw";
    inFile = dir + "/in.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", outFile.c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", inFile.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1);  // ms a buffer: quicker than real time
  }
  void TearDown() override {
    StopTransport();
    WaveSetDriver(nullptr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TransportTest::TearDown();
  }

  // Dispatches messages until `done` holds, for at most `seconds`.
  template <class Pred>
  bool PumpUntil(Pred done, double seconds = 20.0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    MSG m;
    for (;;) {
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
        if (done()) return true;
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(SdlDiskTest, ARecordingFromTheInputFileBecomesTheDocument) {
  // More than one ten-second buffer of the default format (8000 bytes a
  // second), so the buffers cycle through the record file.
  std::vector<BYTE> input = Pattern(100000, 1);
  WriteBytes(inFile, input);
  ASSERT_TRUE(WaveSdlInstall());
  SetDoc(Pattern(300, 5));
  ASSERT_EQ(StartRecording(), 0);
  ASSERT_TRUE(PumpUntil([&] { return GetDevicePosition() >= input.size() + 8000; }));
  ASSERT_EQ(StopTransport(), 0);
  ASSERT_TRUE(Idle());
  std::vector<BYTE> doc = Data();
  ASSERT_GE(doc.size(), input.size());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), doc.begin()));
  // After the end of the input file, SDL records silence.
  for (size_t i = input.size(); i < doc.size(); i++) ASSERT_EQ(doc[i], 0x80) << "at " << i;
  EXPECT_EQ(ReadFile(RecordFileName()), doc);
}

TEST_F(SdlDiskTest, APlayedDocumentReachesTheOutputFile) {
  ASSERT_TRUE(WaveSdlInstall());
  std::vector<BYTE> doc = Pattern(88200, 11);  // one second of 22050 Hz 16-bit stereo
  SetDoc(doc, Pcm16Stereo(22050));
  SetViewPosition(ws.hView, 4000);
  ASSERT_EQ(StartPlayback(), 0);
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  EXPECT_EQ(Notified(PN_DONE), 1u);
  EXPECT_EQ(GetViewPosition(ws.hView), 4000u);
  std::vector<BYTE> out = ReadFile(outFile);
  // SDL may put out a buffer or two of silence before the stream runs
  // when the machine is busy; after that the bytes are the document's.
  size_t lead = 0;
  while (lead < out.size() && lead < 4 * 4096 && out[lead] == 0) lead++;
  ASSERT_EQ(lead % 4, 0u) << "silence in whole frames";
  ASSERT_GE(out.size(), lead + doc.size() - 4000);
  EXPECT_TRUE(std::equal(doc.begin() + 4000, doc.end(), out.begin() + lead));
  for (size_t i = lead + doc.size() - 4000; i < out.size(); i++) ASSERT_EQ(out[i], 0) << "at " << i;
}

bool Shell(const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }

// Where `want` begins in `out`: after SDL's lead of silence, on a whole
// frame; npos when it is not there.
size_t Find(const std::vector<BYTE>& out, const std::vector<BYTE>& want, size_t frame) {
  size_t probe = std::min<size_t>(want.size(), 4096);
  for (size_t at = 0; at + probe <= out.size() && at <= 8 * 4096; at += frame)
    if (std::equal(want.begin(), want.begin() + (long)probe, out.begin() + (long)at)) return at;
  return std::string::npos;
}

// Files of today's encodings, written by sox at test time, opened and
// played through the wave mapper to SDL's disk driver: the output file
// holds the samples sox decodes them to, in the format SDL was given.
struct Encoded {
  const char* name;
  const char* soxArgs;     // how sox writes the file
  const char* decodeArgs;  // what SDL's output holds, as sox writes raw samples
  size_t frame;            // bytes of a frame in the output
  int sdlFormat;           // what SDL is told the output bytes are
  int channels;
  // sox computes in 32-bit integers, so it cannot say what 64-bit floats
  // narrow to: those the document's own samples, narrowed, tell.
  bool narrowDocument;
};

class SdlDiskFormats : public SdlDiskTest, public ::testing::WithParamInterface<Encoded> {};

TEST_P(SdlDiskFormats, PlayedFilesReachTheOutputFileAsSoxDecodesThem) {
  const Encoded& e = GetParam();
  if (!Shell("sox --version >/dev/null")) GTEST_SKIP() << "sox is not installed";
  std::string wav = dir + "/in.wav", raw = dir + "/ref.raw";
  ASSERT_TRUE(Shell(std::string("sox -n -r 16000 ") + e.soxArgs + " " + wav +
                    " synth 0.6 sine 300-2500 sine 500 vol 0.7"));
  ASSERT_TRUE(Shell("sox " + wav + " -t raw " + e.decodeArgs + " -L " + raw));
  std::vector<BYTE> ref = ReadFile(raw);
  ASSERT_GT(ref.size(), 4096u);
  ASSERT_TRUE(WaveSdlInstall());
  ASSERT_EQ(LoadDocument(ws, wav.c_str()), 0);
  if (e.narrowDocument) {
    std::vector<BYTE> doc = Data();
    ref.assign(doc.size() / 2, 0);
    for (size_t i = 0; i + 8 <= doc.size(); i += 8) {
      double x;
      memcpy(&x, &doc[i], 8);
      float f = (float)x;
      memcpy(&ref[i / 2], &f, 4);
    }
  }
  ASSERT_EQ(StartPlayback(), 0);
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  EXPECT_EQ(Notified(PN_DONE), 1u);
  EXPECT_EQ(GetViewPosition(ws.hView), 0u);
  int format = 0, channels = 0, rate = 0;
  ASSERT_TRUE(WaveSdlLastOutputSpec(&format, &channels, &rate));
  EXPECT_EQ(format, e.sdlFormat);
  EXPECT_EQ(channels, e.channels);
  EXPECT_EQ(rate, 16000);
  std::vector<BYTE> out = ReadFile(outFile);
  size_t at = Find(out, ref, e.frame);
  ASSERT_NE(at, std::string::npos) << "the sound is not in the output file";
  ASSERT_GE(out.size(), at + ref.size());
  EXPECT_TRUE(std::equal(ref.begin(), ref.end(), out.begin() + (long)at));
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, SdlDiskFormats,
    ::testing::Values(
        Encoded{"Pcm24Stereo", "-c 2 -e signed -b 24", "-e signed -b 32", 8, AUDIO_S32LSB, 2, false},
        Encoded{"Pcm32Mono", "-c 1 -e signed -b 32", "-e signed -b 32", 4, AUDIO_S32LSB, 1, false},
        Encoded{"Float32Stereo", "-c 2 -e float -b 32", "-e float -b 32", 8, AUDIO_F32LSB, 2, false},
        Encoded{"Float64Mono", "-c 1 -e float -b 64", "-e float -b 32", 4, AUDIO_F32LSB, 1, true},
        Encoded{"Pcm16SixChannels", "-c 6 -e signed -b 16", "-e signed -b 16", 12, AUDIO_S16LSB, 6, false},
        Encoded{"ImaAdpcmStereo", "-c 2 -e ima-adpcm", "-e signed -b 16", 4, AUDIO_S16LSB, 2, false},
        Encoded{"MsAdpcmMono", "-c 1 -e ms-adpcm", "-e signed -b 16", 2, AUDIO_S16LSB, 1, false}),
    [](const ::testing::TestParamInfo<Encoded>& i) { return std::string(i.param.name); });

}  // namespace
