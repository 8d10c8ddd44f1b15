// The whole stack on the real SDL2 wave driver with SDL's "disk" driver,
// in real time: a recording made from a known input file must become the
// document byte for byte, and a played document must reach the output
// file.  Waits are bounded loops that dispatch messages.
#include <chrono>
#include <thread>

#include "TransportFixture.h"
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

}  // namespace
