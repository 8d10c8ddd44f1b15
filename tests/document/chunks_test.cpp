// What a file holds besides its samples, through open, edit, undo and
// save: titles, broadcast fields, markers with their labels, sampler
// loops, the sample count and other programs' chunks.  Files are made at
// test time (sox, ffmpeg, Python's wave module, bytes by hand), and what
// we save is read back by sox and ffprobe.
#include <stdio.h>
#include <time.h>

#include "document/document_fixture.h"
#include "wavefile/Chunks.h"

namespace documenttest {
namespace {

bool Have(const char* tool) {
  return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string Le16(uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; }
std::string Le32(uint32_t v) {
  std::string s(4, 0);
  for (int i = 0; i < 4; i++) s[i] = (char)(v >> (8 * i));
  return s;
}
uint32_t Rd32(const std::string& s, size_t at) {
  return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 |
         (uint32_t)(uint8_t)s[at + 3] << 24;
}
std::string Ck(const char* id, const std::string& body) {
  std::string s = std::string(id, 4) + Le32((uint32_t)body.size()) + body;
  if (body.size() & 1) s += '\0';
  return s;
}
std::string RiffOf(const std::string& chunks) { return Ck("RIFF", "WAVE" + chunks); }

struct Top {
  std::string id, body;
  bool operator==(const Top& o) const { return id == o.id && body == o.body; }
};

// The chunks at the top of a RIFF file; FALSE when the file is not whole
// (its RIFF size, a chunk running past its end, a pad byte missing).
bool TopChunks(const std::string& file, std::vector<Top>* out) {
  out->clear();
  if (file.size() < 12 || file.compare(0, 4, "RIFF") || file.compare(8, 4, "WAVE")) return false;
  if (Rd32(file, 4) != file.size() - 8) return false;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    uint32_t size = Rd32(file, at + 4);
    if (at + 8 + size + (size & 1) > file.size()) return false;
    out->push_back({file.substr(at, 4), file.substr(at + 8, size)});
    at += 8 + size + (size & 1);
  }
  return at == file.size();
}

std::string Ids(const std::vector<Top>& t) {
  std::string s;
  for (const Top& c : t) s += "[" + c.id + "]";
  return s;
}

const Top* Find(const std::vector<Top>& t, const char* id, const char* form = nullptr) {
  for (const Top& c : t)
    if (c.id == id && (!form || c.body.compare(0, 4, form) == 0)) return &c;
  return nullptr;
}

// Cue points as (name, sample offset); loops as (start, end).
std::vector<std::pair<uint32_t, uint32_t>> CuePoints(const std::vector<Top>& t) {
  std::vector<std::pair<uint32_t, uint32_t>> v;
  const Top* c = Find(t, "cue ");
  if (!c) return v;
  for (uint32_t i = 0; i < Rd32(c->body, 0); i++)
    v.push_back({Rd32(c->body, 4 + 24 * i), Rd32(c->body, 4 + 24 * i + 20)});
  return v;
}
std::vector<std::pair<uint32_t, uint32_t>> Loops(const std::vector<Top>& t) {
  std::vector<std::pair<uint32_t, uint32_t>> v;
  const Top* c = Find(t, "smpl");
  if (!c) return v;
  for (uint32_t i = 0; i < Rd32(c->body, 28); i++)
    v.push_back({Rd32(c->body, 36 + 24 * i + 8), Rd32(c->body, 36 + 24 * i + 12)});
  return v;
}
// The label names of LIST/adtl, in order.
std::vector<uint32_t> Labels(const std::vector<Top>& t) {
  std::vector<uint32_t> v;
  const Top* l = Find(t, "LIST", "adtl");
  if (!l) return v;
  for (size_t at = 4; at + 8 <= l->body.size();) {
    uint32_t size = Rd32(l->body, at + 4);
    if (l->body.compare(at, 4, "labl") == 0) v.push_back(Rd32(l->body, at + 8));
    at += 8 + size + (size & 1);
  }
  return v;
}

std::string CueBody(const std::vector<std::pair<uint32_t, uint32_t>>& points) {
  std::string s = Le32((uint32_t)points.size());
  for (auto& p : points)
    s += Le32(p.first) + Le32(p.second) + "data" + Le32(0) + Le32(0) + Le32(p.second);
  return s;
}
std::string AdtlBody(const std::vector<std::pair<uint32_t, std::string>>& labels) {
  std::string s = "adtl";
  for (auto& l : labels) s += Ck("labl", Le32(l.first) + l.second + '\0');
  return s;
}
std::string SmplBody(const std::vector<std::pair<uint32_t, uint32_t>>& loops) {
  std::string s = Le32(0) + Le32(0) + Le32(125000) + Le32(60) + Le32(0) + Le32(0) + Le32(0) +
                  Le32((uint32_t)loops.size()) + Le32(0);
  uint32_t id = 0;
  for (auto& l : loops) s += Le32(id++) + Le32(0) + Le32(l.first) + Le32(l.second) + Le32(0) + Le32(0);
  return s;
}

// 1000 frames of 8-bit mono at 8000 Hz (one byte a frame) with every kind
// of chunk around the samples: padding before "fmt ", titles of odd
// size, broadcast fields, markers at 100, 300, 400, 500 and 900 with
// their labels, loops [200, 399], [600, 700] and [50, 950], a count, a peak
// chunk, a chunk nobody knows (of odd size) and titles after the data.
std::string EveryChunkFile() {
  std::string fmt = Le16(1) + Le16(1) + Le32(8000) + Le32(8000) + Le16(1) + Le16(8);
  std::string data;
  for (int i = 0; i < 1000; i++) data += (char)(128 + (i % 50) - 25);
  std::string info = "INFO" + Ck("INAM", std::string("Pluck") + '\0') +
                     Ck("ICMT", std::string("odd sized") + '\0');
  std::string bext(602, '\0');
  bext.replace(0, 11, "Description");
  bext.replace(320, 10, "2026-12-31");
  bext.replace(330, 8, "23:59:58");
  return RiffOf(Ck("JUNK", std::string(28, '\0')) + Ck("fmt ", fmt) + Ck("bext", bext) +
                Ck("LIST", info) + Ck("fact", Le32(1000)) +
                Ck("cue ", CueBody({{1, 100}, {2, 300}, {5, 400}, {3, 500}, {4, 900}})) +
                Ck("LIST", AdtlBody({{1, "One"}, {2, "Two"}, {3, "Three"}, {4, "Four"},
                                     {5, "Five"}})) +
                Ck("smpl", SmplBody({{200, 399}, {600, 700}, {50, 950}})) +
                Ck("PEAK", Le32(1) + Le32(0) + std::string(8, 'p')) + Ck("zlx1", "odd!!") +
                Ck("data", data) + Ck("LIST", "INFO" + Ck("IART", std::string("After") + '\0')));
}

class ChunksTest : public DocumentTest {
 protected:
  // Opens `path` and saves it to `saved`; the saved file's chunks.
  std::vector<Top> OpenAndSave(const std::string& path, const std::string& saved) {
    std::vector<Top> out;
    EXPECT_EQ(LoadDocument(ws, path.c_str()), 0) << path;
    EXPECT_EQ(SaveDocument(ws, saved.c_str()), 0);
    EXPECT_TRUE(TopChunks(ReadFile(saved), &out)) << "a whole RIFF file";
    return out;
  }
  std::vector<Top> Save(const std::string& name) {
    std::vector<Top> out;
    unlink(name.c_str());
    EXPECT_EQ(SaveDocument(ws, name.c_str()), 0);
    EXPECT_TRUE(TopChunks(ReadFile(name), &out)) << "a whole RIFF file";
    return out;
  }
};

// Open and save keep every chunk, in its place, byte for byte; "fact"
// holds the true count, which outside readers then find.
TEST_F(ChunksTest, OpenAndSaveKeepEveryChunkInItsPlace) {
  const bool tools = Have("sox") && Have("ffmpeg") && Have("ffprobe") && Have("python3");
  struct Case {
    const char* name;
    std::string make;  // a shell command writing $F, or empty for the hand-made file
    const char* title;  // what ffprobe shows as the title, or null
  } cases[] = {
      {"by hand, every kind of chunk", "", "Pluck"},
      {"ffmpeg: title, broadcast fields and levels",
       "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5:sample_rate=8000 "
       "-metadata title=Pluck -metadata artist=Someone -write_bext 1 -write_peak on "
       "-c:a pcm_s16le $F",
       "Pluck"},
      {"ffmpeg IMA ADPCM with its count",
       "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1.527:sample_rate=22050 "
       "-metadata title=Ima -c:a adpcm_ima_wav $F",
       "Ima"},
      {"ffmpeg extensible float", "ffmpeg -v error -y -f lavfi -i sine=duration=0.3:sample_rate=8000 "
       "-metadata title=Float -c:a pcm_f32le $F", "Float"},
      {"sox IMA ADPCM, last block padded", "sox -n -r 8000 -e ima-adpcm $F synth 1.5 sine 440",
       nullptr},
      {"sox A-law", "sox -n -r 8000 -e a-law $F synth 0.3 sine 440", nullptr},
      // Python's wave module writes "fmt " and "data"; a title and a
      // marker go before and after them by hand.
      {"Python's wave module with chunks around",
       "python3 -c \"import wave,struct,sys; w=wave.open(sys.argv[1],'wb'); w.setnchannels(2); "
       "w.setsampwidth(2); w.setframerate(11025); w.writeframes(bytes(range(256))*43); w.close(); "
       "b=open(sys.argv[1],'rb').read(); ck=lambda i,d: i+struct.pack('<I',len(d))+d+b'\\0'*(len(d)&1); "
       "body=b'WAVE'+ck(b'LIST',b'INFO'+ck(b'INAM',b'Wave\\0'))+b[12:]+ck(b'cue ',struct.pack('<I',1)+"
       "struct.pack('<II4sIII',7,99,b'data',0,0,99)); "
       "open(sys.argv[1],'wb').write(b'RIFF'+struct.pack('<I',len(body))+body)\" $F",
       "Wave"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir + "/in.wav", out = dir + "/out.wav";
    unlink(in.c_str());
    unlink(out.c_str());
    if (c.make.empty()) {
      WriteFile(in, EveryChunkFile());
    } else {
      if (!tools) continue;
      std::string cmd = c.make;
      for (size_t at; (at = cmd.find("$F")) != std::string::npos;) cmd.replace(at, 2, in);
      ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    std::vector<Top> original;
    ASSERT_TRUE(TopChunks(ReadFile(in), &original));
    std::vector<Top> saved = OpenAndSave(in, out);
    EXPECT_EQ(Ids(saved), Ids(original));
    EXPECT_TRUE(saved == original) << "the same chunks byte for byte";
    if (!tools) continue;
    // Outside readers find the same title, markers and count.
    std::string probe = "ffprobe -v error -show_entries stream=duration_ts:format_tags=title "
                        "-show_chapters -of compact ";
    EXPECT_EQ(Capture(probe + out), Capture(probe + in));
    if (c.title) EXPECT_NE(Capture(probe + out).find("title=" + std::string(c.title)), std::string::npos);
    EXPECT_EQ(Capture("soxi -s " + out), Capture("soxi -s " + in));
  }
}

// A new document has none; after a recording-like replacement of the
// data the chunks stay until the next load.  A file without "fact" in a
// coding that needs one gets it, with the true count.
TEST_F(ChunksTest, ANewDocumentHasNoneAndACodingThatNeedsACountGetsOne) {
  std::vector<BYTE> mulaw(333, 0xFF);
  SetDoc(mulaw, Format(7, 1, 8000, 8, 1, 18));
  std::vector<Top> saved = Save(dir + "/mu.wav");
  EXPECT_EQ(Ids(saved), "[fmt ][fact][data]");
  const Top* fact = Find(saved, "fact");
  ASSERT_NE(fact, nullptr);
  EXPECT_EQ(Rd32(fact->body, 0), 333u);

  SetDoc(Ramp(100));
  EXPECT_EQ(Ids(Save(dir + "/pcm.wav")), "[fmt ][data]");
}

// After a delete, a paste before the markers and a paste over them, the
// markers and loops are where the sound they marked went; those in what
// was removed are gone with their labels; a loop cut in half is gone.
// Titles and broadcast fields stay, the peak chunk and the unknown one go,
// the count is the true one.  Undo brings the chunks back; the clipboard
// carries none.
TEST_F(ChunksTest, MarkersAndLoopsFollowTheEditsAndUndoBringsThemBack) {
  std::string in = dir + "/in.wav";
  WriteFile(in, EveryChunkFile());
  ASSERT_EQ(LoadDocument(ws, in.c_str()), 0);
  ASSERT_EQ(ws.dataLength, 1000u);
  std::vector<Top> first = Save(dir + "/first.wav");

  // Cut [300, 400): the marker at 300 goes, the one at 400 (the first
  // sound after the cut) comes to 300, 500 and 900 move down by 100; the loop [200, 399] is cut in half and goes, [600, 700] moves,
  // [50, 950] shrinks.
  Select(30, 40);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  std::vector<Top> t = Save(dir + "/cut.wav");
  EXPECT_EQ(CuePoints(t), (std::vector<std::pair<uint32_t, uint32_t>>{
                              {1, 100}, {5, 300}, {3, 400}, {4, 800}}));
  EXPECT_EQ(Labels(t), (std::vector<uint32_t>{1, 3, 4, 5}));
  EXPECT_EQ(Loops(t), (std::vector<std::pair<uint32_t, uint32_t>>{{500, 600}, {50, 850}}));
  EXPECT_EQ(Ids(t), "[JUNK][fmt ][bext][LIST][fact][cue ][LIST][smpl][data][LIST]")
      << "the peak chunk and the unknown one describe samples that changed";
  EXPECT_EQ(Rd32(Find(t, "fact")->body, 0), 900u);
  EXPECT_TRUE(*Find(t, "bext") == *Find(first, "bext"));
  EXPECT_TRUE(*Find(t, "LIST", "INFO") == *Find(first, "LIST", "INFO"));

  // The clipboard holds only the sound.
  Select(0, 10);  // [0, 90)
  ASSERT_EQ(EditSelection(ws, EDIT_COPY), 0);
  std::vector<Top> clip;
  ASSERT_TRUE(TopChunks(ReadFile(TempName(TEMP_CLIPBOARD)), &clip));
  EXPECT_EQ(Ids(clip), "[fmt ][data]");

  // Paste the 90 bytes at 50 (no selection): the marker at 100 and
  // everything after move up by 90; the loop [50, 850] starts at the
  // paste point, so it moves whole.
  ClearViewSelection(ws.hView);
  SetViewPosition(ws.hView, 50);
  ASSERT_EQ(PasteAudio(ws), 0);
  ASSERT_EQ(ws.dataLength, 990u);
  t = Save(dir + "/inserted.wav");
  EXPECT_EQ(CuePoints(t), (std::vector<std::pair<uint32_t, uint32_t>>{
                              {1, 190}, {5, 390}, {3, 490}, {4, 890}}));
  EXPECT_EQ(Loops(t), (std::vector<std::pair<uint32_t, uint32_t>>{{590, 690}, {140, 940}}));
  EXPECT_EQ(Rd32(Find(t, "fact")->body, 0), 990u);

  // Paste over [445.5 -> 445, 495) (columns 45 to 50 of 990 bytes): the
  // marker at 490 is in what the clip replaces and goes with its label;
  // after it everything moves by 90 - 50; the loop [590, 690] moves, the
  // loop [140, 940] takes the change inside it.
  Select(45, 50);
  DWORD s = 0, e = 0;
  GetViewSelection(ws.hView, &s, &e);
  ASSERT_EQ(PasteAudio(ws), 0);
  int delta = 90 - (int)(e - s);
  t = Save(dir + "/replaced.wav");
  EXPECT_EQ(CuePoints(t), (std::vector<std::pair<uint32_t, uint32_t>>{
                              {1, 190}, {5, 390}, {4, (uint32_t)(890 + delta)}}));
  EXPECT_EQ(Labels(t), (std::vector<uint32_t>{1, 4, 5}));
  EXPECT_EQ(Loops(t), (std::vector<std::pair<uint32_t, uint32_t>>{
                          {(uint32_t)(590 + delta), (uint32_t)(690 + delta)},
                          {140, (uint32_t)(940 + delta)}}));
  EXPECT_EQ(Rd32(Find(t, "fact")->body, 0), ws.dataLength);
  const std::vector<Top> replaced = t;

  // ffprobe finds the markers at those times, with their labels.
  if (Have("ffprobe")) {
    std::string chapters = Capture("ffprobe -v error -show_chapters -of csv=p=0 -show_entries "
                               "chapter=start,tags " + dir + "/replaced.wav");
    EXPECT_EQ(chapters, "190,One\n390,Five\n" + std::to_string(890 + delta) + ",Four");
  }

  // Delete the first 5 columns: everything moves down by what went.
  Select(0, 5);
  GetViewSelection(ws.hView, &s, &e);
  ASSERT_EQ(s, 0u);
  ASSERT_EQ(EditSelection(ws, EDIT_DELETE), 0);
  t = Save(dir + "/deleted.wav");
  EXPECT_EQ(CuePoints(t), (std::vector<std::pair<uint32_t, uint32_t>>{
                              {1, 190 - e}, {5, 390 - e}, {4, (uint32_t)(890 + delta) - e}}));
  EXPECT_EQ(Loops(t), (std::vector<std::pair<uint32_t, uint32_t>>{
                          {(uint32_t)(590 + delta) - e, (uint32_t)(690 + delta) - e},
                          {140 - e, (uint32_t)(940 + delta) - e}}));

  // Undo takes back the delete, chunks and all.
  ASSERT_EQ(RestoreUndo(ws), 0);
  t = Save(dir + "/undone.wav");
  EXPECT_TRUE(t == replaced) << Ids(t);
  EXPECT_EQ(CuePoints(t), CuePoints(replaced));
}

// An undo across a load brings back the earlier document's chunks with
// its sound; a failed load leaves the document's chunks as they were.
TEST_F(ChunksTest, UndoAcrossALoadAndAFailedLoad) {
  std::string in = dir + "/in.wav";
  WriteFile(in, EveryChunkFile());
  ASSERT_EQ(LoadDocument(ws, in.c_str()), 0);
  std::vector<Top> before = Save(dir + "/before.wav");
  Select(10, 20);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  std::vector<Top> cut = Save(dir + "/cut.wav");

  std::string garbage = dir + "/garbage.wav";
  WriteFile(garbage, "RIFF\x04\0\0\0WAVX");
  EXPECT_NE(LoadDocument(ws, garbage.c_str()), 0);
  EXPECT_TRUE(Save(dir + "/still.wav") == cut);

  std::string plain = dir + "/plain.wav";
  WriteFile(plain, WaveImage(Pcm8Mono(), Ramp(50)));
  ASSERT_EQ(LoadDocument(ws, plain.c_str()), 0);
  EXPECT_EQ(Ids(Save(dir + "/plain-saved.wav")), "[fmt ][data]");
  ASSERT_EQ(RestoreUndo(ws), 0);
  EXPECT_TRUE(Save(dir + "/undone.wav") == before);
}

// A file with two data chunks opens as the first, says so, and a save
// keeps only the first.
TEST_F(ChunksTest, ASecondDataChunkIsToldAndNotSaved) {
  std::string fmt = Le16(1) + Le16(1) + Le32(8000) + Le32(8000) + Le16(1) + Le16(8);
  std::string in = dir + "/two.wav";
  WriteFile(in, RiffOf(Ck("fmt ", fmt) + Ck("data", std::string(400, 'a')) +
                       Ck("LIST", "INFO" + Ck("INAM", std::string("Two") + '\0')) +
                       Ck("data", std::string(400, 'b'))));
  ASSERT_EQ(LoadDocument(ws, in.c_str()), 0);
  EXPECT_TRUE(LastWaveReadMoreData());
  EXPECT_EQ(Data(), std::vector<BYTE>(400, 'a'));
  EXPECT_EQ(Ids(Save(dir + "/one.wav")), "[fmt ][data][LIST]");
  std::string plain = dir + "/plain.wav";
  WriteFile(plain, EveryChunkFile());
  ASSERT_EQ(LoadDocument(ws, plain.c_str()), 0);
  EXPECT_FALSE(LastWaveReadMoreData());
}

// A recorder that died before writing its sizes: its samples run from
// the data chunk's header to the end, and none of them, however much
// they look like a chunk, is kept as one.
TEST_F(ChunksTest, TheSamplesOfACutFileAreNoChunks) {
  std::string fmt = Le16(1) + Le16(1) + Le32(8000) + Le32(8000) + Le16(1) + Le16(8);
  std::string samples = "abcd" + Le32(4) + "wxyz";
  for (int i = 0; i < 3000; i++) samples += (char)(i * 31 + 7);
  for (uint32_t riffSize : {36u, 0u}) {
    SCOPED_TRACE(riffSize);
    std::string in = dir + "/dead.wav";
    WriteFile(in, "RIFF" + Le32(riffSize) + "WAVE" + Ck("fmt ", fmt) + "data" + Le32(0) + samples);
    ASSERT_EQ(LoadDocument(ws, in.c_str()), 0);
    EXPECT_TRUE(LastWaveReadCut());
    EXPECT_EQ(ws.dataLength, samples.size());
    std::vector<Top> saved = Save(dir + "/saved.wav");
    EXPECT_EQ(Ids(saved), "[fmt ][data]");
  }
}

// The list's own rules where the document's edits do not reach: an
// ADPCM file's padded last block keeps its count short until an edit at
// the end; a coding whose count cannot be worked out moves it with the
// bytes, and drops its markers.
TEST(ChunkList, CountsOfCodingsWithBlocks) {
  // IMA mono, 256-byte blocks of 505 samples.
  std::string ima = Le16(0x11) + Le16(1) + Le32(8000) + Le32(4055) + Le16(256) + Le16(4) +
                    Le16(2) + Le16(505);
  const BYTE* f = (const BYTE*)ima.data();
  WaveChunkList list;
  list.chunks = {{ChunkId("fmt "), ""}, {ChunkId("fact"), Le32(12000)}, {ChunkId("data"), ""}};
  list.factShortfall = 24 * 505 - 12000;
  DWORD count = 0;
  ASSERT_TRUE(FactCount(&list, f, (DWORD)ima.size(), 24 * 256, &count));
  EXPECT_EQ(count, 12000u);
  // A block out of the middle: 505 samples fewer, the padding stays.
  ASSERT_TRUE(ChunkListRemove(&list, f, (DWORD)ima.size(), 24 * 256, 5 * 256, 256));
  ASSERT_TRUE(FactCount(&list, f, (DWORD)ima.size(), 23 * 256, &count));
  EXPECT_EQ(count, 12000u - 505);
  // The padded last block cut: every block left is whole.
  ASSERT_TRUE(ChunkListRemove(&list, f, (DWORD)ima.size(), 23 * 256, 22 * 256, 256));
  ASSERT_TRUE(FactCount(&list, f, (DWORD)ima.size(), 22 * 256, &count));
  EXPECT_EQ(count, 22u * 505);

  // GSM 6.10: no count from the bytes; the file's own moves with them.
  std::string gsm = Le16(0x31) + Le16(1) + Le32(8000) + Le32(1625) + Le16(65) + Le16(0) +
                    Le16(2) + Le16(320);
  const BYTE* g = (const BYTE*)gsm.data();
  WaveChunkList gl;
  gl.chunks = {{ChunkId("fmt "), ""}, {ChunkId("fact"), Le32(3200)},
               {ChunkId("cue "), CueBody({{1, 640}})}, {ChunkId("data"), ""}};
  ASSERT_TRUE(ChunkListRemove(&gl, g, (DWORD)gsm.size(), 650, 0, 65));
  ASSERT_TRUE(FactCount(&gl, g, (DWORD)gsm.size(), 585, &count));
  EXPECT_EQ(count, 2880u);
  EXPECT_EQ(gl.chunks.size(), 3u) << "markers that cannot be placed go";
}

// Texts of a stretch (ltxt) follow what happens inside the stretch; notes
// go with their marker; a paste at a loop's end lands inside it.
TEST(ChunkList, TextStretchesNotesAndLoopEnds) {
  std::string pcm = Le16(1) + Le16(1) + Le32(8000) + Le32(8000) + Le16(1) + Le16(8);
  const BYTE* f = (const BYTE*)pcm.data();
  const DWORD n = (DWORD)pcm.size();
  auto ltxt = [](uint32_t name, uint32_t length) {
    return Ck("ltxt", Le32(name) + Le32(length) + "rgn " + std::string(8, '\0') + "x");
  };
  WaveChunkList l;
  l.chunks = {{ChunkId("fmt "), ""},
              {ChunkId("cue "), CueBody({{1, 100}, {2, 500}})},
              {ChunkId("LIST"), "adtl" + ltxt(1, 200) + Ck("note", Le32(2) + "gone" + '\0')},
              {ChunkId("smpl"), SmplBody({{600, 700}})},
              {ChunkId("data"), ""}};
  auto length = [&](const WaveChunkList& list) {
    for (const WaveChunk& c : list.chunks)
      if (c.id == ChunkId("LIST") && c.body.size() >= 20 && c.body.compare(4, 4, "ltxt") == 0)
        return (int64_t)Rd32(c.body, 16);
    return (int64_t)-1;
  };
  // 50 taken out of [150, 200), inside the stretch [100, 300): 150 long.
  ASSERT_TRUE(ChunkListRemove(&l, f, n, 1000, 150, 50));
  EXPECT_EQ(length(l), 150);
  // [400, 500) taken out: the stretch, now [100, 250), keeps its length;
  // the marker at 450 (once 500) goes, and its note.
  ASSERT_TRUE(ChunkListRemove(&l, f, n, 950, 400, 100));
  EXPECT_EQ(length(l), 150);
  std::vector<Top> top;
  for (const WaveChunk& c : l.chunks) top.push_back({std::string((const char*)&c.id, 4), c.body});
  EXPECT_EQ(CuePoints(top), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 100}}));
  EXPECT_EQ(Find(top, "LIST", "adtl")->body.find("note"), std::string::npos);
  // The loop, once [600, 700], is [450, 550]: 10 put in at 120 (inside
  // the stretch) move it to [460, 560]; 5 at 571 (past its end) leave
  // it; 5 at 560 (its last sample) land inside it.
  ASSERT_TRUE(ChunkListInsert(&l, f, n, 850, 120, 10));
  EXPECT_EQ(length(l), 160);
  ASSERT_TRUE(ChunkListInsert(&l, f, n, 860, 571, 5));
  ASSERT_TRUE(ChunkListInsert(&l, f, n, 865, 560, 5));
  top.clear();
  for (const WaveChunk& c : l.chunks) top.push_back({std::string((const char*)&c.id, 4), c.body});
  EXPECT_EQ(Loops(top), (std::vector<std::pair<uint32_t, uint32_t>>{{460, 565}}));
}

}  // namespace
}  // namespace documenttest
