// The SDL2 wave driver on SDL's own drivers: with "disk", what is played
// must reach the output file byte for byte and what is recorded must be
// the input file; with "dummy", the position only grows and stops at the
// end.  Waits are bounded loops that dispatch the devices' messages.
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/backend/wave_sdl.h"
#include "platform/mmsystem/wave_sink.h"

using namespace wavetest;

namespace {

// Plays and records through the waveOut and waveIn calls with the SDL driver installed, then
// compares the disk driver's files, the recorded buffers and the messages a sink window receives.
// A test calls Start first, which sets SDL's variables, installs the driver and makes the sink;
// PlayAll takes one header through a device's whole life. The devices run on their own in real
// time, so WaitFor polls while pumping messages. The Received list is shared, and a test that
// waits for the same message again clears it first. TempPath puts the process id in file names to
// keep parallel runs apart.
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/zelwave-sdltest-" + std::to_string(getpid()) + "-" +
         name;
}

std::vector<BYTE> ReadFile(const std::string& path) {
  // A file that cannot be opened reads as empty, so a missing output fails the callers' size
  // check.
  std::ifstream f(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// Dispatches messages until `done` holds, for at most `seconds`.
template <class Pred>
bool WaitFor(Pred done, double seconds = 10.0) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Messages are pumped before the condition is asked, because most conditions look at the list
    // that the sink fills when a message is dispatched.
    Pump();
    if (done()) return true;
    // The deadline is looked at after the condition, so a condition that has just come true wins
    // over a time that has just run out.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<BYTE> Ramp(size_t n, int step) {
  std::vector<BYTE> v(n);
  // The cast wraps at 256: step 5 gives 3, 8, 13 and so on. The 3 keeps the first byte off 0x00
  // and 0x80, the silence values used below.
  for (size_t i = 0; i < n; i++) v[i] = (BYTE)(i * step + 3);
  return v;
}

std::vector<BYTE> S16(const std::vector<int16_t>& samples) {
  std::vector<BYTE> out(samples.size() * 2);
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

class SdlWave : public ::testing::Test {
 protected:
  void Start(const char* sdlDriver) {
    zt::Start();
    outFile = TempPath("out.raw");
    inFile = TempPath("in.raw");
    // The variables must be in place before the driver is installed and a device opened, as SDL
    // takes the driver and the disk files from them.
    setenv("SDL_AUDIODRIVER", sdlDriver, 1);
    setenv("SDL_DISKAUDIOFILE", outFile.c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", inFile.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1);  // ms a buffer: quicker than real time, never idle
    ASSERT_TRUE(WaveSdlInstall()) << "SDL audio driver " << sdlDriver;
    sink = CreateSink();
  }
  void TearDown() override {
    if (sink) DestroyWindow(sink);  // before anything can dispatch a message naming a dead header
    // Set before the choice below, so that a back-end on SDL does not go on with the disk driver
    // and the files removed here.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    WaveBackendInit();  // back to what the environment names
    zt::Stop();
    std::remove(outFile.c_str());
    std::remove(inFile.c_str());
  }
  uintptr_t Cb() const { return (uintptr_t)sink; }

  // Plays one header to the end and closes the device.
  void PlayAll(const WAVEFORMATEX& f, std::vector<BYTE>& data) {
    HWAVEOUT out = 0;
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW | WAVE_ALLOWSYNC), (MMRESULT)0);
    // The header lives in this stack frame and points into data, so on the normal path the device
    // has to be finished with it before the function returns.
    WAVEHDR h = Header(data);
    ASSERT_EQ(waveOutPrepareHeader(out, &h, sizeof h), (MMRESULT)0);
    ASSERT_EQ(waveOutWrite(out, &h, sizeof h), (MMRESULT)0);
    // The device counts as playing until its header is returned; waveOutClose would answer
    // WAVERR_STILLPLAYING before that.
    ASSERT_TRUE(WaitFor([] { return !Of(MM_WOM_DONE).empty(); }));
    EXPECT_EQ(Of(MM_WOM_DONE)[0].hdr, &h);
    EXPECT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), (MMRESULT)0);
    ASSERT_EQ(waveOutClose(out), (MMRESULT)0);
    // Waiting for the close message keeps it from turning up in the next round, after the caller
    // has cleared the list.
    ASSERT_TRUE(WaitFor([] { return !Of(MM_WOM_CLOSE).empty(); }));
  }

  HWND sink = 0;
  std::string outFile, inFile;
};

struct PlayCase {
  const char* what;
  WAVEFORMATEX format;
  size_t bytes;
  // Unsigned 8-bit PCM rests at 0x80 and signed 16-bit at 0; A-law and mu-law have 0 here because
  // they are turned into 16-bit samples first.
  BYTE silence;  // of what SDL is given
};

TEST_F(SdlWave, PlayedBytesReachTheOutputFile) {
  Start("disk");
  const PlayCase cases[] = {
      {"16-bit stereo", Pcm(2, 22050, 16), 22050, 0x00},
      {"8-bit mono", Pcm(1, 8000, 8), 4001, 0x80},
      {"A-law", Tagged(WAVE_FORMAT_ALAW, 1, 8000, 8), 3000, 0x00},
      {"mu-law stereo", Tagged(WAVE_FORMAT_MULAW, 2, 11025, 8), 3000, 0x00},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.what);
    Received().clear();
    std::vector<BYTE> data = Ramp(c.bytes, 5);
    PlayAll(c.format, data);
    std::vector<BYTE> expected = data;
    if (c.format.wFormatTag == WAVE_FORMAT_ALAW || c.format.wFormatTag == WAVE_FORMAT_MULAW) {
      // One byte of A-law or mu-law becomes one 16-bit sample, so 3000 bytes played make 6000 in
      // the file.
      std::vector<int16_t> linear;
      for (BYTE b : data)
        linear.push_back(c.format.wFormatTag == WAVE_FORMAT_ALAW ? AlawToLinear(b) : MulawToLinear(b));
      expected = S16(linear);
    }
    std::vector<BYTE> file = ReadFile(outFile);
    // The stream starts with the header.  SDL opens a device paused, so on
    // a busy machine its thread may put out buffers of silence before the
    // stream is running: whole ones, never a part.
    size_t frame = (size_t)c.format.nChannels * (expected.size() / data.size()) * c.format.wBitsPerSample / 8;
    // The frame is measured in bytes of the file. For mu-law stereo it is 2 channels * (6000 /
    // 3000) * 8 / 8 = 4 bytes, for 8-bit mono 1.
    size_t buffer = (size_t)WaveSdlBufferFrames(c.format.nSamplesPerSec) * frame;
    // The count of leading silence stops at the first byte that is not silence, or that equals the
    // sound's own first byte, so the start of the sound is not taken for lead.
    size_t lead = 0;
    while (lead < file.size() && file[lead] == c.silence && file[lead] != expected[0]) lead++;
    EXPECT_EQ(lead % buffer, 0u) << "lead " << lead << " is no whole number of buffers";
    // The size is asserted first because std::equal reads expected.size() bytes from the file
    // without knowing where it ends.
    ASSERT_GE(file.size(), lead + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + (long)lead)) << "lead " << lead;
    // The device may put out more buffers between the end of the sound and the close, and they may
    // hold nothing but silence.
    for (size_t i = lead + expected.size(); i < file.size(); i++) ASSERT_EQ(file[i], c.silence) << "at " << i;
  }
}

// The volume word scales what SDL is given in every sample format it
// takes: the left volume for channels on even places, the right for odd.
TEST_F(SdlWave, TheVolumeScalesEverySampleFormatAndChannel) {
  Start("disk");
  ASSERT_EQ(waveOutSetVolume(0, 0x4000C000), (MMRESULT)0);  // left 0xC000, right 0x4000
  struct Case {
    const char* what;
    WAVEFORMATEX format;
  } cases[] = {
      {"16-bit, four channels", Pcm(4, 8000, 16)},
      {"16-bit, three channels", Pcm(3, 8000, 16)},
      {"32-bit stereo", Pcm(2, 8000, 32)},
      {"float stereo", Tagged(WAVE_FORMAT_IEEE_FLOAT, 2, 8000, 32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Received().clear();
    const size_t frames = 2000, ch = c.format.nChannels, size = c.format.wBitsPerSample / 8;
    std::vector<BYTE> data(frames * ch * size);
    std::vector<BYTE> expected(data.size());
    for (size_t i = 0; i < frames * ch; i++) {
      // The place within the frame picks the side: with three channels, places 0 and 2 take the
      // left gain and place 1 the right.
      uint32_t gain = (i % ch) % 2 ? 0x4000 : 0xC000;
      double x = 0.9 * std::sin(0.01 * (double)i + 0.3);
      if (c.format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        float f = (float)x, g = f * (float)gain / 65535.0f;
        memcpy(&data[i * 4], &f, 4);
        memcpy(&expected[i * 4], &g, 4);
      } else if (size == 4) {
        // A 32-bit sample times the gain needs 64 bits. The division drops the fraction toward
        // zero, and the driver must round the same way for the bytes to match.
        int32_t v = (int32_t)(x * 2147483647.0), g = (int32_t)((int64_t)v * gain / 0xFFFF);
        memcpy(&data[i * 4], &v, 4);
        memcpy(&expected[i * 4], &g, 4);
      } else {
        // Here 32 bits are enough, as 32767 * 0xC000 is 1610563584. A sample of 10000 on the left
        // becomes 10000 * 49152 / 65535 = 7500.
        int16_t v = (int16_t)(x * 32767.0), g = (int16_t)((int32_t)v * (int32_t)gain / 0xFFFF);
        memcpy(&data[i * 2], &v, 2);
        memcpy(&expected[i * 2], &g, 2);
      }
    }
    PlayAll(c.format, data);
    std::vector<BYTE> file = ReadFile(outFile);
    size_t lead = 0;
    while (lead < file.size() && file[lead] == 0) lead++;
    // The zeros counted may run into a first sample whose low byte is 0, so the count is cut back
    // to a whole frame: with four 16-bit channels, 2049 becomes 2048. The first sample itself is
    // not 0, because the sine starts at 0.3.
    lead -= lead % (ch * size);
    ASSERT_GE(file.size(), lead + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + (long)lead));
  }
  // The volume was set before any device was open and held for each one opened since, so it has to
  // be put back to full by hand.
  waveOutSetVolume(0, 0xFFFFFFFF);
}

TEST_F(SdlWave, RecordedBytesAreTheInputFile) {
  Start("disk");
  // 16-bit stereo PCM straight through, and mu-law made from 16-bit input.
  std::vector<BYTE> source = Ramp(44100, 13);
  WriteFile(inFile, source);
  WAVEFORMATEX f = Pcm(2, 22050, 16);
  HWAVEIN in = 0;
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  // The buffers take 26000 and 18100 bytes, together the whole 44100 of the source, so the join
  // between two headers is tested too.
  std::vector<BYTE> a(26000, 0xEE), b(source.size() - 26000, 0xEE);
  WAVEHDR ha = Header(a, 0), hb = Header(b, 1);
  // Both headers are queued before the start, so that input has somewhere to go when the first one
  // is full.
  for (WAVEHDR* h : {&ha, &hb}) {
    ASSERT_EQ(waveInPrepareHeader(in, h, sizeof *h), (MMRESULT)0);
    ASSERT_EQ(waveInAddBuffer(in, h, sizeof *h), (MMRESULT)0);
  }
  ASSERT_EQ(waveInStart(in), (MMRESULT)0);
  ASSERT_TRUE(WaitFor([] { return Of(MM_WIM_DATA).size() == 2; }));
  auto data = Of(MM_WIM_DATA);
  EXPECT_EQ(data[0].hdr, &ha);
  EXPECT_EQ(data[0].recorded, a.size());
  EXPECT_EQ(data[1].hdr, &hb);
  EXPECT_EQ(data[1].recorded, b.size());
  std::vector<BYTE> got = a;
  got.insert(got.end(), b.begin(), b.end());
  EXPECT_EQ(got, source);
  ASSERT_EQ(waveInReset(in), (MMRESULT)0);
  ASSERT_EQ(waveInClose(in), (MMRESULT)0);
  ASSERT_TRUE(WaitFor([] { return !Of(MM_WIM_CLOSE).empty(); }));

  std::vector<int16_t> linear;
  // The steps of 977 wrap within the 16-bit range, from -32768 and -31791 upward, so loud and
  // quiet samples of both signs are encoded.
  for (int i = 0; i < 8000; i++) linear.push_back((int16_t)((i * 977) % 65536 - 32768));
  WriteFile(inFile, S16(linear));
  // Without this the two data messages from above would still be counted, and the wait for exactly
  // one could not succeed.
  Received().clear();
  WAVEFORMATEX mu = Tagged(WAVE_FORMAT_MULAW, 1, 8000, 8);
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &mu, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  // The buffer is 100 bytes longer than the input file has samples. Past the file's end the input
  // is silence, and a linear 0 is 0xFF in mu-law.
  std::vector<BYTE> m(linear.size() + 100, 0xEE);
  WAVEHDR hm = Header(m);
  ASSERT_EQ(waveInPrepareHeader(in, &hm, sizeof hm), (MMRESULT)0);
  ASSERT_EQ(waveInAddBuffer(in, &hm, sizeof hm), (MMRESULT)0);
  ASSERT_EQ(waveInStart(in), (MMRESULT)0);
  ASSERT_TRUE(WaitFor([] { return Of(MM_WIM_DATA).size() == 1; }));
  for (size_t i = 0; i < linear.size(); i++) ASSERT_EQ(m[i], LinearToMulaw(linear[i])) << "at " << i;
  for (size_t i = linear.size(); i < m.size(); i++) ASSERT_EQ(m[i], 0xFF) << "silence at " << i;
  ASSERT_EQ(waveInClose(in), (MMRESULT)0);
}

TEST_F(SdlWave, StopReturnsThePartRecordedSoFar) {
  Start("disk");
  std::vector<BYTE> source = Ramp(200000, 3);
  WriteFile(inFile, source);
  WAVEFORMATEX f = Pcm(1, 8000, 8);
  HWAVEIN in = 0;
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  // The buffer is far larger than the 4096 bytes waited for, so the stop finds it partly filled,
  // and the source is larger still, so the file does not run out first.
  std::vector<BYTE> a(150000, 0xEE);
  WAVEHDR ha = Header(a);
  ASSERT_EQ(waveInPrepareHeader(in, &ha, sizeof ha), (MMRESULT)0);
  ASSERT_EQ(waveInAddBuffer(in, &ha, sizeof ha), (MMRESULT)0);
  ASSERT_EQ(waveInStart(in), (MMRESULT)0);
  MMTIME t = {TIME_BYTES, {0}};
  // The position is polled until something has been recorded; stopping straight after the start
  // could return an empty header.
  ASSERT_TRUE(WaitFor([&] {
    waveInGetPosition(in, &t, sizeof t);
    return t.u.cb >= 4096;
  }));
  ASSERT_EQ(waveInStop(in), (MMRESULT)0);
  ASSERT_TRUE(WaitFor([] { return Of(MM_WIM_DATA).size() == 1; }));
  DWORD n = Of(MM_WIM_DATA)[0].recorded;
  EXPECT_GE(n, 4096u);
  // The count must stay below the buffer's size, which also makes a[n] further down a valid index.
  EXPECT_LT(n, a.size());
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + n, source.begin()));
  EXPECT_EQ(a[n], 0xEE);  // nothing written past the count
  ASSERT_EQ(waveInClose(in), (MMRESULT)0);
}

TEST_F(SdlWave, FormatsAndCaps) {
  Start("disk");
  struct {
    WAVEFORMATEX f;
    MMRESULT rc;
  } cases[] = {
      {Pcm(1, 8000, 8), 0},
      {Pcm(2, 44100, 16), 0},
      {Pcm(1, 7350, 16), 0},
      {Pcm(2, 96000, 8), 0},
      {Tagged(WAVE_FORMAT_ALAW, 2, 22050, 8), 0},
      {Tagged(WAVE_FORMAT_MULAW, 1, 11025, 8), 0},
      {Tagged(WAVE_FORMAT_ALAW, 1, 8000, 16), WAVERR_BADFORMAT},
      {Tagged(WAVE_FORMAT_ADPCM, 1, 8000, 4), WAVERR_BADFORMAT},
      {Tagged(5, 1, 14400, 1), WAVERR_BADFORMAT},  // CVSD
      {Tagged(0x11, 1, 8000, 4), WAVERR_BADFORMAT},
      {Pcm(9, 8000, 8), WAVERR_BADFORMAT},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f.wFormatTag << "/" << c.f.nChannels << "/" << c.f.nSamplesPerSec
                                    << "/" << c.f.wBitsPerSample);
    // WAVE_FORMAT_QUERY only asks whether the format would be taken, so no handle is needed and
    // nothing has to be closed.
    EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &c.f, 0, 0, WAVE_FORMAT_QUERY), c.rc);
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &c.f, 0, 0, WAVE_FORMAT_QUERY), c.rc);
    HWAVEOUT out = 0;
    // A real open must give the same answer as the query. On a refusal out stays 0 and the close
    // is skipped.
    EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &c.f, Cb(), 0, CALLBACK_WINDOW), c.rc);
    if (out) {
      EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
    }
  }
  // Output takes more than input: 32-bit integers and floats and up to
  // eight channels itself, 24 bits through the mapper; recording keeps
  // to what the format dialog offers.
  struct {
    WAVEFORMATEX f;
    MMRESULT out;
  } outputOnly[] = {
      {Pcm(4, 8000, 8), 0},
      {Pcm(8, 48000, 16), 0},
      {Pcm(2, 48000, 32), 0},
      {Pcm(2, 48000, 24), 0},
      {Tagged(WAVE_FORMAT_IEEE_FLOAT, 6, 44100, 32), 0},
      {Tagged(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 64), 0},
  };
  for (auto& c : outputOnly) {
    SCOPED_TRACE(testing::Message() << c.f.wFormatTag << "/" << c.f.nChannels << "/"
                                    << c.f.wBitsPerSample);
    // Input refuses every format in this table, even plain 8-bit PCM with four channels, while
    // output takes them all.
    EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &c.f, 0, 0, WAVE_FORMAT_QUERY),
              (MMRESULT)WAVERR_BADFORMAT);
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &c.f, 0, 0, WAVE_FORMAT_QUERY), c.out);
    HWAVEOUT out = 0;
    EXPECT_EQ(waveOutOpen(&out, WAVE_MAPPER, &c.f, Cb(), 0, CALLBACK_WINDOW), c.out);
    if (out) EXPECT_EQ(waveOutClose(out), (MMRESULT)0);
  }
  WAVEINCAPS ic = {};
  ASSERT_EQ(waveInGetDevCaps(WAVE_MAPPER, &ic, sizeof ic), (MMRESULT)0);
  EXPECT_TRUE(ic.wChannels == 1 || ic.wChannels == 2);
  EXPECT_EQ(waveInGetNumDevs(), 1u);
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
  DWORD v = 0;
  ASSERT_EQ(waveOutSetVolume(0, 0x80008000), (MMRESULT)0);
  ASSERT_EQ(waveOutGetVolume(0, &v), (MMRESULT)0);
  EXPECT_EQ(v, 0x80008000u);
}

TEST_F(SdlWave, PositionGrowsToTheEndAndNeverPassesIt) {
  Start("dummy");
  WAVEFORMATEX f = Pcm(1, 22050, 16);
  // That makes 22050 bytes, or 11025 samples of two bytes, and so half a second at 22050 samples a
  // second.
  std::vector<BYTE> data = Ramp(44100 / 4 * 2, 1);  // a quarter of a second
  HWAVEOUT out = 0;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  WAVEHDR h = Header(data);
  ASSERT_EQ(waveOutPrepareHeader(out, &h, sizeof h), (MMRESULT)0);
  ASSERT_EQ(waveOutWrite(out, &h, sizeof h), (MMRESULT)0);
  DWORD last = 0;
  // The flags gather over all readings and are checked after the wait, so a single bad reading is
  // remembered while the polling goes on.
  bool ordered = true, aligned = true, within = true;
  auto probe = [&] {
    MMTIME t = {TIME_BYTES, {0}};
    if (waveOutGetPosition(out, &t, sizeof t) != 0) return false;
    ordered = ordered && t.u.cb >= last;
    aligned = aligned && t.u.cb % 2 == 0;
    within = within && t.u.cb <= data.size();
    last = t.u.cb;
    // Both signs of the end are needed: the header has come back and the position stands exactly
    // on the last byte.
    return !Of(MM_WOM_DONE).empty() && t.u.cb == data.size();
  };
  ASSERT_TRUE(WaitFor(probe));
  EXPECT_TRUE(ordered);
  EXPECT_TRUE(aligned);
  EXPECT_TRUE(within);
  ASSERT_EQ(waveOutReset(out), (MMRESULT)0);
  MMTIME t = {TIME_BYTES, {0}};
  ASSERT_EQ(waveOutGetPosition(out, &t, sizeof t), (MMRESULT)0);
  // A reset starts the count again from 0 even though the sound had played to its end.
  EXPECT_EQ(t.u.cb, 0u);
  ASSERT_EQ(waveOutClose(out), (MMRESULT)0);
}

TEST_F(SdlWave, ResetReturnsHeadersStillPlaying) {
  Start("dummy");
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  // At 44100 * 2 channels * 2 bytes = 176400 bytes a second, a lasts five seconds and b one, long
  // enough for the close below to find them playing.
  std::vector<BYTE> a(176400 * 5), b(176400);
  HWAVEOUT out = 0;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &f, Cb(), 0, CALLBACK_WINDOW), (MMRESULT)0);
  WAVEHDR ha = Header(a), hb = Header(b);
  for (WAVEHDR* h : {&ha, &hb}) {
    ASSERT_EQ(waveOutPrepareHeader(out, h, sizeof *h), (MMRESULT)0);
    ASSERT_EQ(waveOutWrite(out, h, sizeof *h), (MMRESULT)0);
  }
  MMTIME t = {TIME_BYTES, {0}};
  ASSERT_TRUE(WaitFor([&] {
    waveOutGetPosition(out, &t, sizeof t);
    return t.u.cb > 0;
  }));
  // The refused close leaves the handle open, and the reset and the second close go on using it.
  EXPECT_EQ(waveOutClose(out), (MMRESULT)WAVERR_STILLPLAYING);
  ASSERT_EQ(waveOutReset(out), (MMRESULT)0);
  // The reset gives back both headers in the order they were written, including hb, which was
  // queued behind ha.
  ASSERT_TRUE(WaitFor([] { return Of(MM_WOM_DONE).size() == 2; }));
  EXPECT_EQ(Of(MM_WOM_DONE)[0].hdr, &ha);
  EXPECT_EQ(Of(MM_WOM_DONE)[1].hdr, &hb);
  ASSERT_EQ(waveOutClose(out), (MMRESULT)0);
  ASSERT_TRUE(WaitFor([] { return !Of(MM_WOM_CLOSE).empty(); }));
}

}  // namespace
