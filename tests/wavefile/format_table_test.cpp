// The WAVE files people bring, through the whole program: written at test
// time by sox, ffmpeg and Python's wave module, or by hand (tag-1 24-bit,
// streamed sizes, cut short, RF64, records without sound).  Each opens
// with its description, is drawn as a plain walk of its samples draws it
// (pixel for pixel), plays through the virtual device and through SDL's
// disk driver to the samples the device is meant to get, is cut where it
// can be drawn, and is saved to a file that sox and ffmpeg read back to
// the samples the document holds, its "fmt " chunk byte for byte the
// original's.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <algorithm>

#include "platform/backend/wave_sdl.h"
#include "platform/kernel/clock.h"
#include "platform/mmsystem/wavedrv.h"
#include "shell/shell_fixture.h"
#include "transport/Transport.h"
#include "core/FormatKind.h"
#include "view/ViewRecord.h"
#include "wave_bytes.h"
#include "support/status_text.h"

using namespace shelltest;

namespace {

bool Sh(const std::string& cmd) { return system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0; }
bool Have(const char* tool) { return Sh(std::string("command -v ") + tool); }

// The body of the first top-level chunk `id` ("" when there is none).
std::string TopChunk(const std::string& file, const char* id) {
  size_t at = 12;
  while (at + 8 <= file.size()) {
    uint32_t size = (uint8_t)file[at + 4] | (uint8_t)file[at + 5] << 8 |
                    (uint8_t)file[at + 6] << 16 | (uint32_t)(uint8_t)file[at + 7] << 24;
    if (file.compare(at, 4, id) == 0) return file.substr(at + 8, size);
    if (size == 0xFFFFFFFF) break;
    at += 8 + (size_t)size + (size & 1);
  }
  return std::string();
}

// How a reader is asked for raw samples of one kind.
enum Decode { DEC_S32, DEC_F32, DEC_F64, DEC_S16 };
const char* kSoxDecode[] = {"-e signed -b 32", "-e float -b 32", "-e float -b 64",
                            "-e signed -b 16"};
const char* kFfmpegDecode[] = {"s32le", "f32le", "f64le", "s16le"};
const int kDecodedBytes[] = {4, 4, 8, 2};

// What the device is given for the document's bytes.
enum Played { PLAY_SAME, PLAY_WIDEN24, PLAY_NARROW64, PLAY_DECODED };

struct Row {
  const char* name;
  const char* made;     // a shell command writing $F, or "" for `bytes`
  std::string bytes;    // the file, when made by hand
  std::string text;     // the idle status text; "" when the file is refused
  const char* refusal;  // the message a refused file gives
  bool cut;             // told as shorter than its header says
  Decode decode;
  Played played;
  bool drawable;        // can be selected with the mouse, and so cut
};

std::string Le32s(uint32_t v) { return Le32(v); }

// 1000 frames of 24-bit stereo, every byte different from its neighbours.
std::string Pcm24(size_t frames) {
  std::string s;
  for (size_t i = 0; i < frames * 2; i++) {
    int32_t v = (int32_t)(4000000.0 * sin(0.01 * (double)i));
    s += (char)v, s += (char)(v >> 8), s += (char)(v >> 16);
  }
  return s;
}

std::string Pcm16(size_t samples) {
  std::string s;
  for (size_t i = 0; i < samples; i++) {
    int v = (int)(20000.0 * sin(0.013 * (double)i));
    s += (char)v, s += (char)(v >> 8);
  }
  return s;
}

const std::string kFmt24Tag1 = Fmt16(1, 2, 44100, 24);
const std::string kFmt16Stereo = Fmt16(1, 2, 22050, 16);

std::vector<Row> Rows() {
  const std::string streamed = "RIFF" + Le32s(0xFFFFFFFF) + "WAVE" + Chunk("fmt ", kFmt16Stereo) +
                               "data" + Le32s(0xFFFFFFFF) + Pcm16(8001);
  const std::string crashed = "RIFF" + Le32s(0x7FFFFFF0) + "WAVE" +
                              Chunk("fmt ", FmtExtensible(1, 2, 48000, 24, 24, 3)) + "data" +
                              Le32s(0x7FFFFFC0) + Pcm24(3000).substr(0, 17999);
  const std::string rf64 = Rf64(Chunk("fmt ", kFmt16Stereo) + "data" + Le32s(0xFFFFFFFF) +
                                    Pcm16(8000),
                                16000);
  auto bad = [](WORD channels, DWORD rate, WORD align) {
    std::string f = Le16(1) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) +
                    Le16(16);
    return Riff(Chunk("fmt ", f) + Chunk("data", Pcm16(400)));
  };
  const char* notProper = "File read failed.\nFile may not be in proper .WAV format\nOK";
  const char* sine = " synth 0.4 sine 300-2500 sine 500 vol 0.7";
  static std::string sox24 = std::string("sox -n -r 44100 -c 2 -b 24 -e signed $F") + sine,
                     sox32 = std::string("sox -n -r 48000 -c 1 -b 32 -e signed $F") + sine,
                     soxF32 = std::string("sox -n -r 44100 -c 2 -b 32 -e float $F") + sine,
                     soxF64 = std::string("sox -n -r 22050 -c 1 -b 64 -e float $F") + sine,
                     sox6 = std::string("sox -n -r 48000 -c 6 -b 16 -e signed $F") + sine,
                     sox8 = std::string("sox -n -r 48000 -c 8 -b 24 -e signed $F") + sine,
                     soxIma = std::string("sox -n -r 8000 -c 2 -e ima-adpcm $F") + sine,
                     soxMs = std::string("sox -n -r 11025 -c 1 -e ms-adpcm $F") + sine;
  return {
      {"sox 24-bit stereo", sox24.c_str(), "", zt::IdleStatus("PCM", 44100, 24, 2), "", false, DEC_S32,
       PLAY_WIDEN24, true},
      {"sox 32-bit mono", sox32.c_str(), "", zt::IdleStatus("PCM", 48000, 32, 1), "", false, DEC_S32,
       PLAY_SAME, true},
      {"sox float stereo", soxF32.c_str(), "", zt::IdleStatus("IEEE Float", 44100, 32, 2), "", false,
       DEC_F32, PLAY_SAME, true},
      {"sox 64-bit float mono", soxF64.c_str(), "", zt::IdleStatus("IEEE Float", 22050, 64, 1), "", false,
       DEC_F64, PLAY_NARROW64, true},
      {"sox 6 channels", sox6.c_str(), "", zt::IdleStatus("PCM", 48000, 16, 6), "", false, DEC_S32,
       PLAY_SAME, true},
      {"sox 8 channels 24-bit", sox8.c_str(), "", zt::IdleStatus("PCM", 48000, 24, 8), "", false,
       DEC_S32, PLAY_WIDEN24, true},
      {"sox IMA ADPCM", soxIma.c_str(), "", zt::IdleStatus("DVI (IMA) ADPCM", 8000, 4, 2), "", false,
       DEC_S16, PLAY_DECODED, false},
      {"sox MS ADPCM", soxMs.c_str(), "", zt::IdleStatus("MS ADPCM", 11025, 4, 1), "", false, DEC_S16,
       PLAY_DECODED, false},
      {"ffmpeg 24-bit to a pipe",
       "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.4:sample_rate=22050 -ac 2 "
       "-c:a pcm_s24le -f wav - | cat > $F",
       "", zt::IdleStatus("PCM", 22050, 24, 2), "", true, DEC_S32, PLAY_WIDEN24, true},
      {"ffmpeg float", "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.4 -c:a pcm_f32le $F",
       "", zt::IdleStatus("IEEE Float", 44100, 32, 1), "", false, DEC_F32, PLAY_SAME, true},
      {"Python 16-bit stereo",
       "python3 -c \"import wave,math;w=wave.open('$F','wb');w.setnchannels(2);w.setsampwidth(2);"
       "w.setframerate(16000);w.writeframes(b''.join(int(9000*math.sin(i/9)).to_bytes(2,'little',"
       "signed=True)*2 for i in range(6000)));w.close()\"",
       "", zt::IdleStatus("PCM", 16000, 16, 2), "", false, DEC_S32, PLAY_SAME, true},
      {"Python 24-bit mono",
       "python3 -c \"import wave,math;w=wave.open('$F','wb');w.setnchannels(1);w.setsampwidth(3);"
       "w.setframerate(32000);w.writeframes(b''.join(int(3e6*math.sin(i/7)).to_bytes(3,'little',"
       "signed=True) for i in range(9000)));w.close()\"",
       "", zt::IdleStatus("PCM", 32000, 24, 1), "", false, DEC_S32, PLAY_WIDEN24, true},
      {"tag-1 24-bit stereo", "", Riff(Chunk("fmt ", kFmt24Tag1) + Chunk("data", Pcm24(4000))),
       zt::IdleStatus("PCM", 44100, 24, 2), "", false, DEC_S32, PLAY_WIDEN24, true},
      {"streamed sizes", "", streamed, zt::IdleStatus("PCM", 22050, 16, 2), "", true, DEC_S32, PLAY_SAME,
       true},
      {"cut by a crash", "", crashed, zt::IdleStatus("PCM", 48000, 24, 2), "", true, DEC_S32,
       PLAY_WIDEN24, true},
      {"RF64", "", rf64, zt::IdleStatus("PCM", 22050, 16, 2), "", false, DEC_S32, PLAY_SAME, true},
      {"no channels", "", bad(0, 8000, 2), "", notProper, false, DEC_S32, PLAY_SAME, false},
      {"rate 0", "", bad(1, 0, 2), "", notProper, false, DEC_S32, PLAY_SAME, false},
      {"blocks too small", "", bad(2, 8000, 2), "", notProper, false, DEC_S32, PLAY_SAME, false},
  };
}

std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string SoxDecode(const std::string& path, Decode d) {
  return Run("sox " + path + " -t raw " + kSoxDecode[d] + " -L -");
}
std::string FfmpegDecode(const std::string& path, Decode d) {
  return Run("ffmpeg -v error -i " + path + " -f " + kFfmpegDecode[d] + " -");
}

std::string Widen24(const std::string& d) {
  std::string o;
  for (size_t i = 0; i + 3 <= d.size(); i += 3) o += '\0' + d.substr(i, 3);
  return o;
}

std::string Narrow64(const std::string& d) {
  std::string o;
  for (size_t i = 0; i + 8 <= d.size(); i += 8) {
    double x;
    memcpy(&x, d.data() + i, 8);
    float f = (float)x;
    o.append((const char*)&f, 4);
  }
  return o;
}

// The display value of the sample at byte p, worked out from its coding
// alone: the most significant byte XOR 0x80 for PCM wider than 8 bits (the
// byte itself at 8), the value held to [-1, 1] in steps of 1/128 for
// floats (NaN is silence).
int DisplayValue(const FormatKind& k, const BYTE* d, DWORD p) {
  if (k.encoding == FE_FLOAT) {
    double x;
    if (k.sampleBytes == 4) {
      float f;
      memcpy(&f, d + p, 4);
      x = f;
    } else {
      memcpy(&x, d + p, 8);
    }
    if (std::isnan(x)) return 128;
    double q = std::floor(x * 128.0);
    return (int)std::min(127.0, std::max(-128.0, q)) + 128;
  }
  return k.sampleBytes == 1 ? d[p] : d[p + k.sampleBytes - 1] ^ 0x80;
}

// The picture of the whole document drawn by a plain walk, sample by
// sample: each column an equal share of the bytes (the remainder carried,
// the columns ending on the last whole sample of their shares so that
// together they cover every byte), a bar from its lowest to its highest
// value joined to its neighbours by its last.
std::vector<COLORREF> PlainWalk(const FormatKind& k, const std::string& doc, int width, int height) {
  HDC screen = GetDC(0);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  HBRUSH bg = CreateSolidBrush(VIEW_BACKGROUND);
  RECT all = {0, 0, width, height};
  FillRect(mem, &all, bg);
  DeleteObject(bg);
  HPEN pen = CreatePen(PS_SOLID, 1, VIEW_PEN);
  HGDIOBJ oldPen = SelectObject(mem, pen);
  const BYTE* d = (const BYTE*)doc.data();
  const DWORD len = (DWORD)doc.size(), s = k.sampleBytes, to = len - len % s;
  auto Y = [&](int v) { return height - (int)((LONG)v * height / 255); };
  DWORD p = 0, acc = 0;
  uint64_t total = 0;  // bytes the columns so far stand for
  int x = 0, last = DisplayValue(k, d, 0);
  MoveTo(mem, x, Y(last));
  while (p < to) {
    x++;
    acc += len;
    DWORD n = acc / (DWORD)width;
    acc %= (DWORD)width;
    total += n;
    // Up to the last whole sample of the share, one sample at least.
    DWORD e = (DWORD)std::min<uint64_t>(std::max<uint64_t>(total - total % s, p + s), to);
    int high = DisplayValue(k, d, p), low = high;
    for (p += s; p < e; p += s) {
      int v = DisplayValue(k, d, p);
      high = std::max(high, v);
      low = std::min(low, v);
      last = v;
    }
    LineTo(mem, x, Y(last));
    LineTo(mem, x, Y(high));
    LineTo(mem, x, Y(low));
    MoveTo(mem, x, Y(last));
  }
  std::vector<COLORREF> px((size_t)width * height);
  for (int y = 0; y < height; y++)
    for (int i = 0; i < width; i++) px[(size_t)y * width + i] = GetPixel(mem, i, y);
  SelectObject(mem, oldPen);
  DeleteObject(pen);
  SelectObject(mem, oldBmp);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(0, screen);
  return px;
}

class FormatTable : public ShellTest {
 protected:
  std::string Doc() {
    std::string s((const char*)GlobalLock(EditState.hData), EditState.dataLength);
    GlobalUnlock(EditState.hData);
    return s;
  }
  // Plays the whole document on the virtual device; what it was given.
  std::string Play() {
    VirtualWaveClearPlayed();
    Command(IDC_BUTTON_PLAY);
    for (int i = 0; i < 200 && (TransportFlags & TF_BUSY); i++) zt::AdvanceMs(100);
    EXPECT_FALSE(TransportFlags & TF_BUSY) << "playback ends";
    std::vector<BYTE> b = VirtualWavePlayedBytes();
    return std::string(b.begin(), b.end());
  }
};

TEST_F(FormatTable, EachFileOpensPlaysCutsAndSavesAsOthersReadIt) {
  if (!Have("sox") || !Have("ffmpeg") || !Have("python3"))
    GTEST_SKIP() << "sox, ffmpeg and python3 are needed (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(Start());
  const std::string in = Path("in.wav"), saved = Path("saved.wav");
  for (const Row& r : Rows()) {
    SCOPED_TRACE(r.name);
    unlink(in.c_str());
    if (r.made[0]) {
      std::string cmd = r.made;
      for (size_t at; (at = cmd.find("$F")) != std::string::npos;) cmd.replace(at, 2, in);
      ASSERT_TRUE(Sh(cmd)) << cmd;
    } else {
      WriteFile(in, r.bytes);
    }
    const std::string file = ReadFile(in);
    SetDocumentDirty(false);
    size_t seen = zt::ModalHistory().size();

    if (!r.text[0]) {
      zt::ReplyButton(IDOK);
      EXPECT_FALSE(OpenCommand(in.c_str()));
      EXPECT_EQ(zt::LastModalText(), r.refusal);
      EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
      continue;
    }
    if (r.cut) zt::ReplyButton(IDOK);
    ASSERT_TRUE(OpenCommand(in.c_str())) << LastError << " " << zt::LastModalText();
    EXPECT_EQ(zt::PendingReplies(), 0u);
    EXPECT_EQ(zt::ModalHistory().size(), seen + (r.cut ? 1 : 0)) << "told once, if cut";
    EXPECT_EQ(zt::ControlText(EditState.hwndPanel, IDC_STATUS_LINE), r.text);
    const std::string fmt((const char*)EditState.lpFormat, EditState.formatSize);
    EXPECT_TRUE(fmt == TopChunk(file, "fmt ")) << "the record is the file's own";
    const DWORD align = FormatBlockAlign(EditState.lpFormat, EditState.formatSize);
    const std::string doc = Doc();
    ASSERT_GT(doc.size(), 0u);
    EXPECT_EQ(doc.size() % align, 0u) << "whole blocks";

    // Drawn as a plain walk of its samples draws it, pixel for pixel.
    FormatKind kind;
    ASSERT_TRUE(ClassifyFormat(EditState.lpFormat, EditState.formatSize, &kind));
    if (r.drawable) {
      HWND v = ViewWindow();
      RECT rc;
      GetClientRect(v, &rc);
      // The walk spreads the data over the width the view's record holds
      // (it may still count the border the client area lacks; what lies
      // beyond the client area is clipped).
      HLOCAL hv = (HLOCAL)GetWindowWord(v, 0);
      const WaveformView* rec = (const WaveformView*)LocalLock(hv);
      ASSERT_NE(rec, nullptr);
      const int w = rec->width, h = rec->height;
      LocalUnlock(hv);
      ASSERT_GE(w, rc.right);
      ASSERT_GE(h, rc.bottom);
      std::vector<COLORREF> want = PlainWalk(kind, doc, w, h);
      int wrong = 0, yellow = 0;
      for (int y = 0; y < rc.bottom; y++)
        for (int x = 0; x < rc.right; x++) {
          COLORREF got = zt::Pixel(v, x, y);
          // The caret stands at the position, column 0, flipped (and
          // flipping it again gives what lies under it).
          if (x == 0) got = ViewSelected(got);
          if (got != want[(size_t)y * w + x]) wrong++;
          if (got == VIEW_PEN) yellow++;
        }
      EXPECT_EQ(wrong, 0) << "pixels unlike the plain walk's";
      EXPECT_GT(yellow, rc.right) << "a trace is drawn";
    }

    // Played as the device is meant to get it.
    const std::string played = Play();
    switch (r.played) {
      case PLAY_SAME: EXPECT_TRUE(played == doc); break;
      case PLAY_WIDEN24: EXPECT_TRUE(played == Widen24(doc)); break;
      case PLAY_NARROW64: EXPECT_TRUE(played == Narrow64(doc)); break;
      case PLAY_DECODED: {
        // sox is the referee; it stops at the sample count of the file's
        // "fact" chunk, the device is given whole blocks.
        const std::string ref = SoxDecode(in, DEC_S16);
        ASSERT_GT(ref.size(), 0u);
        ASSERT_GE(played.size(), ref.size());
        EXPECT_TRUE(played.compare(0, ref.size(), ref) == 0);
        EXPECT_LT(played.size() - ref.size(), (size_t)align * 4);
        break;
      }
    }

    // Cut a stretch where it can be selected, in whole blocks.
    std::string kept = doc;
    size_t from = 0, to = 0;
    if (r.drawable) {
      HWND v = ViewWindow();
      ASSERT_NE(v, 0);
      zt::Drag(v, POINT{40, 20}, POINT{110, 20});
      Command(IDM_CUT);
      kept = Doc();
      ASSERT_LT(kept.size(), doc.size()) << "the cut took something";
      while (from < kept.size() && kept[from] == doc[from]) from++;
      from -= from % align;
      to = from + (doc.size() - kept.size());
      EXPECT_EQ(to % align, 0u);
      EXPECT_TRUE(kept == doc.substr(0, from) + doc.substr(to));
    }
    unlink(saved.c_str());
    ASSERT_EQ(SaveDocument(EditState, saved.c_str()), 0);
    const std::string out = ReadFile(saved);
    EXPECT_TRUE(TopChunk(out, "fmt ") == fmt) << "the fmt chunk byte for byte";
    HGLOBAL hf = 0, hd = 0;
    DWORD fs = 0, ds = 0;
    ASSERT_EQ(ReadWholeWaveFile(saved.c_str(), &hf, &fs, &hd, &ds, 0), WF_OK) << "sizes right";
    EXPECT_EQ(ds, kept.size());
    GlobalFree(hf);
    GlobalFree(hd);

    // sox and ffmpeg read the saved file to the samples they read from
    // the original, less the stretch cut.
    const DWORD frames = (DWORD)(doc.size() / align);
    WORD channels = FormatRecordWord((const BYTE*)fmt.data(), (DWORD)fmt.size(), WFR_CHANNELS);
    for (int reader = 0; reader < 2; reader++) {
      SCOPED_TRACE(reader ? "ffmpeg" : "sox");
      std::string before = reader ? FfmpegDecode(in, r.decode) : SoxDecode(in, r.decode);
      std::string after = reader ? FfmpegDecode(saved, r.decode) : SoxDecode(saved, r.decode);
      const size_t frameOut = (size_t)channels * kDecodedBytes[r.decode];
      if (r.played == PLAY_DECODED) {
        // An ADPCM file without its "fact" chunk is decoded to the end of
        // its last block.
        ASSERT_GE(after.size(), before.size());
        EXPECT_TRUE(after.compare(0, before.size(), before) == 0);
        continue;
      }
      // A reader may take a cut file's last partial block, or not.
      ASSERT_GE(before.size(), frames * frameOut);
      before.resize(frames * frameOut);
      std::string want = before.substr(0, from / align * frameOut) + before.substr(to / align * frameOut);
      EXPECT_EQ(after.size(), want.size());
      EXPECT_TRUE(after == want);
    }
  }
}

// The same files played by the whole program through SDL with its disk
// driver, in real time (quicker: 2 ms a buffer): the output file holds
// what the device was meant to get, after SDL's lead of silence.  (ADPCM
// through SDL is played, against sox, by the transport's own tests.)
class FormatTableSdl : public FormatTable {
 protected:
  std::string outFile;
  void SetUp() override {
    FormatTable::SetUp();
    outFile = Path("out.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", outFile.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1);
  }
  void TearDown() override {
    StopTransport();
    WaveSetDriver(nullptr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ClockSetVirtual(true);
    FormatTable::TearDown();
  }
  template <class Pred>
  bool PumpUntil(Pred done, double seconds = 20.0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    MSG m;
    for (;;) {
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(FormatTableSdl, EachFilePlaysThroughSdlsDiskDriver) {
  if (!Have("sox") || !Have("ffmpeg") || !Have("python3"))
    GTEST_SKIP() << "sox, ffmpeg and python3 are needed (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(Start());
  ClockSetVirtual(false);
  ASSERT_TRUE(WaveSdlInstall());
  const std::string in = Path("in.wav");
  for (const Row& r : Rows()) {
    if (!r.text[0] || r.played == PLAY_DECODED) continue;
    SCOPED_TRACE(r.name);
    unlink(in.c_str());
    unlink(outFile.c_str());
    if (r.made[0]) {
      std::string cmd = r.made;
      for (size_t at; (at = cmd.find("$F")) != std::string::npos;) cmd.replace(at, 2, in);
      ASSERT_TRUE(Sh(cmd)) << cmd;
    } else {
      WriteFile(in, r.bytes);
    }
    SetDocumentDirty(false);
    if (r.cut) zt::ReplyButton(IDOK);
    ASSERT_TRUE(OpenCommand(in.c_str()));
    const std::string doc = Doc();
    std::string want = r.played == PLAY_WIDEN24    ? Widen24(doc)
                       : r.played == PLAY_NARROW64 ? Narrow64(doc)
                                                   : doc;
    FormatKind kind;
    ASSERT_TRUE(ClassifyFormat(EditState.lpFormat, EditState.formatSize, &kind));
    const size_t frame = want.size() / (doc.size() / kind.blockAlign);
    SendMessage(MainWindow, WM_COMMAND, IDC_BUTTON_PLAY, 0);
    ASSERT_TRUE(TransportFlags & TF_BUSY) << "playing";
    ASSERT_TRUE(PumpUntil([] { return !(TransportFlags & TF_BUSY); })) << "playback ends";
    const std::string out = ReadFile(outFile);
    size_t at = std::string::npos;
    const size_t probe = std::min<size_t>(want.size(), 4096);
    for (size_t i = 0; i + probe <= out.size() && i <= 16 * 4096; i += frame)
      if (out.compare(i, probe, want, 0, probe) == 0) {
        at = i;
        break;
      }
    ASSERT_NE(at, std::string::npos) << "the sound is not in the output file";
    EXPECT_TRUE(out.compare(at, want.size(), want) == 0);
  }
}

}  // namespace
