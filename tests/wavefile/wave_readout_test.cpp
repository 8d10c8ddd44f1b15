// The length a file shows, against sox's count of its samples (files made
// at test time by sox, ffmpeg and Python's wave module, some with an
// average field that lies); and PCM whose samples sit in slots wider
// than their bits, read, drawn by their slots and saved byte for byte.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include "core/EditState.h"
#include "panel/EditPanel.h"
#include "platform/kernel/kernel.h"
#include "support/scratch_dir.h"
#include "view/ViewRecord.h"
#include "wave_bytes.h"
#include "wavefile/WaveFile.h"

namespace {

bool Have(const char* tool) {
  return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// What the Length read-out shows for the whole of the file at `path`.
std::string LengthShown(const std::string& path) {
  HGLOBAL format = 0, data = 0;
  DWORD formatSize = 0, dataSize = 0;
  if (ReadWaveFile(path.c_str(), &format, &formatSize, &data, &dataSize, 0) != 0) return "unread";
  WaveEditState ws = {};
  ws.hFormat = format;
  ws.lpFormat = (BYTE*)GlobalLock(format);
  ws.formatSize = formatSize;
  WORD saved = DisplayMode;
  DisplayMode = 0;
  char text[32];
  std::string shown = FormatPosition(ws, text, dataSize);
  DisplayMode = saved;
  GlobalUnlock(format);
  GlobalFree(format);
  GlobalFree(data);
  return shown;
}

// sox's count of samples over its rate, in the read-out's form.
std::string SoxLength(const std::string& path) {
  unsigned long long samples = strtoull(Capture("soxi -s " + path).c_str(), nullptr, 10);
  unsigned long long rate = strtoull(Capture("soxi -r " + path).c_str(), nullptr, 10);
  if (!rate) return "no rate";
  unsigned long long h = samples * 100 / rate % 360000;
  char text[32];
  snprintf(text, sizeof text, "%02llu:%02llu.%02llu", h / 6000, h % 6000 / 100, h % 100);
  return text;
}

// Sets the average bytes per second of a file's "fmt " to `avg`.
void SetAverageField(const std::string& path, uint32_t avg) {
  std::string f = Slurp(path);
  size_t at = f.find("fmt ");
  ASSERT_NE(at, std::string::npos);
  f.replace(at + 8 + 8, 4, Le32(avg));
  Spit(path, f);
}

TEST(ReadOuts, LengthAgreesWithSoxsCount) {
  if (!Have("sox") || !Have("ffmpeg") || !Have("python3"))
    GTEST_SKIP() << "sox, ffmpeg and python3 are needed (scripts/install-deps.sh installs them)";
  ScratchDir dir;
  const char* pyWave =
      "python3 -c \"import wave,sys; w=wave.open(sys.argv[1],'wb'); w.setnchannels(1); "
      "w.setsampwidth(2); w.setframerate(8000); w.writeframes(bytes(16000)); w.close()\" $F";
  struct Case {
    const char* name;
    const char* make;
    int64_t average;  // written over the header's field, or -1
    const char* shown;
  } cases[] = {
      {"ffmpeg IMA ADPCM", "ffmpeg -v error -y -f lavfi -i sine=duration=1.527:sample_rate=22050 "
       "-c:a adpcm_ima_wav $F", -1, nullptr},
      {"ffmpeg MS ADPCM", "ffmpeg -v error -y -f lavfi -i sine=duration=1.527:sample_rate=22050 "
       "-c:a adpcm_ms $F", -1, nullptr},
      {"ffmpeg IMA ADPCM, average 16000", "ffmpeg -v error -y -f lavfi -i "
       "sine=duration=1.527:sample_rate=22050 -c:a adpcm_ima_wav $F", 16000, nullptr},
      {"sox IMA ADPCM", "sox -n -r 11025 -e ima-adpcm $F synth 2.2 sine 300", -1, nullptr},
      {"sox MS ADPCM stereo", "sox -n -r 8000 -c 2 -e ms-adpcm $F synth 0.7 sine 300", -1, nullptr},
      {"Python, 1.00 s, average = the rate", pyWave, 8000, "00:01.00"},
      {"Python, 1.00 s, average 0", pyWave, 0, "00:01.00"},
      {"sox float", "sox -n -r 44100 -c 2 -e floating-point -b 32 $F synth 0.77 sine 300", -1,
       nullptr},
      {"sox float, average wrong", "sox -n -r 44100 -e floating-point -b 64 $F synth 0.77 sine 300",
       44100, nullptr},
      {"sox mu-law", "sox -n -r 8000 -e mu-law $F synth 1.23 sine 300", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.path + "/f.wav", cmd = c.make;
    unlink(path.c_str());
    cmd.replace(cmd.find("$F"), 2, path);
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    if (c.average >= 0) SetAverageField(path, (uint32_t)c.average);
    EXPECT_EQ(LengthShown(path), SoxLength(path));
    if (c.shown) EXPECT_EQ(LengthShown(path), c.shown);
  }
}

// 24-bit mono in 4-byte slots (SciPy's "24bit-inconsistent"), the valid
// bits at the top of each slot: read whole, drawn by its slots from
// their top bytes, and saved byte for byte.
TEST(SlotsWiderThanTheirBits, AreReadDrawnAndSavedAsTheyAre) {
  ScratchDir dir;
  std::string fmt = Le16(1) + Le16(1) + Le32(8000) + Le32(32000) + Le16(4) + Le16(24);
  std::string data;
  for (int i = 0; i < 800; i++) {
    int32_t v = (int32_t)(8000000.0 * ((i % 40) - 20) / 20) * 256;  // 24 bits, at the top
    data += Le32((uint32_t)v);
  }
  std::string file = Riff(Chunk("fmt ", fmt) + Chunk("data", data));
  std::string path = dir.path + "/slots.wav", saved = dir.path + "/saved.wav";
  Spit(path, file);
  HGLOBAL format = 0, samples = 0;
  DWORD formatSize = 0, size = 0;
  ASSERT_EQ(ReadWaveFile(path.c_str(), &format, &formatSize, &samples, &size, 0), 0);
  EXPECT_EQ(size, data.size());
  const BYTE* f = (const BYTE*)GlobalLock(format);
  ViewDrawing d = DrawingForFormat(f, formatSize);
  EXPECT_EQ(d.style, STYLE_PCM);
  EXPECT_EQ(d.sampleBytes, 4);
  EXPECT_EQ(d.alignment, 4);
  GlobalUnlock(format);
  ASSERT_EQ(SaveWaveFile(saved.c_str(), format, formatSize, samples, 0, size, FALSE), 0);
  EXPECT_TRUE(Slurp(saved) == file);
  GlobalFree(format);
  GlobalFree(samples);
}

}  // namespace
