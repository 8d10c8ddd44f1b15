// The kept chunks of a WAVE file and how they follow the edits.
#include "wavefile/Chunks.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <new>
#include <set>

#include "core/FormatKind.h"

namespace {

DWORD Rd32(const std::string& s, size_t at) {
  if (at + 4 > s.size()) return 0;
  return (DWORD)(BYTE)s[at] | (DWORD)(BYTE)s[at + 1] << 8 | (DWORD)(BYTE)s[at + 2] << 16 |
         (DWORD)(BYTE)s[at + 3] << 24;
}

void Wr32(std::string& s, size_t at, DWORD v) {
  for (int i = 0; i < 4; i++) s[at + i] = (char)(BYTE)(v >> (8 * i));
}

std::string Le32(DWORD v) {
  std::string s(4, 0);
  Wr32(s, 0, v);
  return s;
}

const DWORD kList = ChunkId("LIST");
const DWORD kCue = ChunkId("cue ");
const DWORD kSmpl = ChunkId("smpl");
const DWORD kFact = ChunkId("fact");
const DWORD kFmt = ChunkId("fmt ");
const DWORD kData = ChunkId("data");

// The sub-chunks of a LIST body after its form type: (id, body) pairs.
// FALSE when they do not fill the body exactly (a pad byte may end it).
bool SubChunks(const std::string& body, std::vector<WaveChunk>* out) {
  out->clear();
  size_t at = 4;
  while (at + 8 <= body.size()) {
    DWORD id = Rd32(body, at), size = Rd32(body, at + 4);
    if ((uint64_t)at + 8 + size > body.size()) return false;
    out->push_back({id, body.substr(at + 8, size)});
    at += 8 + (size_t)size + (size & 1);
  }
  return at >= body.size();
}

std::string JoinSubChunks(DWORD form, const std::vector<WaveChunk>& subs) {
  std::string s = Le32(form);
  for (const WaveChunk& c : subs) {
    s += Le32(c.id) + Le32((DWORD)c.body.size()) + c.body;
    if (c.body.size() & 1) s += '\0';
  }
  return s;
}

DWORD ListForm(const WaveChunk& c) { return c.id == kList ? Rd32(c.body, 0) : 0; }

// Chunks that say nothing about sample positions or values: kept through
// every edit.  (Their list is written down in the user guide.)
bool IndependentOfSamples(const WaveChunk& c) {
  static const char* const kKept[] = {"bext", "iXML", "axml", "_PMX", "id3 ", "ID3 ", "DISP",
                                      "cart", "inst", "JUNK", "junk", "PAD ", "FLLR"};
  if (c.id == kFmt || c.id == kData || c.id == kFact) return true;
  if (c.id == kList) return ListForm(c) == ChunkId("INFO");
  for (const char* k : kKept)
    if (c.id == ChunkId(k)) return true;
  return false;
}

// One sample position through an edit: removed [a, b), or n put in at q
// (b == a for an insert).  FALSE when the position was removed.
struct Move {
  bool insert;
  uint64_t a, b, n;
  bool Apply(uint64_t* p) const {
    if (insert) {
      if (*p >= a) *p += n;
      return true;
    }
    if (*p < a) return true;
    if (*p < b) return false;
    *p -= b - a;
    return true;
  }
};

// A "cue " chunk after the edit; the names of the points it lost in
// `gone` and every point's old place in `places`.  FALSE when it is not
// a cue list we can read.
bool EditCue(std::string& body, const Move& m, std::set<DWORD>* gone,
             std::map<DWORD, uint64_t>* places) {
  if (body.size() < 4) return false;
  DWORD count = Rd32(body, 0);
  if ((uint64_t)count * 24 + 4 > body.size()) return false;
  std::string out = body.substr(0, 4);
  DWORD kept = 0;
  for (DWORD i = 0; i < count; i++) {
    std::string pt = body.substr(4 + (size_t)i * 24, 24);
    DWORD name = Rd32(pt, 0);
    uint64_t offset = Rd32(pt, 20), position = Rd32(pt, 4);
    (*places)[name] = offset;
    bool samePosition = position == offset;
    if (!m.Apply(&offset) || offset > 0xFFFFFFFFu) {
      gone->insert(name);
      continue;
    }
    Wr32(pt, 20, (DWORD)offset);
    // The play order's position is the sample's as most writers give it.
    if (samePosition) Wr32(pt, 4, (DWORD)offset);
    out += pt;
    kept++;
  }
  out += body.substr(4 + (size_t)count * 24);
  Wr32(out, 0, kept);
  body.swap(out);
  return true;
}

// The labels, notes and texts of LIST/adtl: those of points that went
// go; a text's stretch grows or shrinks with what was put in or taken
// out of it.
bool EditAdtl(std::string& body, const Move& m, const std::set<DWORD>& gone,
              const std::map<DWORD, uint64_t>& places) {
  std::vector<WaveChunk> subs, kept;
  if (!SubChunks(body, &subs)) return false;
  for (WaveChunk& s : subs) {
    DWORD name = Rd32(s.body, 0);
    if (gone.count(name)) continue;
    auto at = places.find(name);
    if (s.id == ChunkId("ltxt") && s.body.size() >= 8 && at != places.end()) {
      uint64_t p = at->second, len = Rd32(s.body, 4);
      if (m.insert) {
        if (m.a > p && m.a < p + len) len += m.n;
      } else {
        uint64_t lo = std::max(p, m.a), hi = std::min(p + len, m.b);
        if (hi > lo) len -= hi - lo;
      }
      Wr32(s.body, 4, (DWORD)std::min<uint64_t>(len, 0xFFFFFFFFu));
    }
    kept.push_back(s);
  }
  body = JoinSubChunks(ChunkId("adtl"), kept);
  return true;
}

// The loops of "smpl" (start and end inclusive) after the edit: one that
// lay wholly or partly in the removed stretch goes, one around it
// shrinks; one that a paste lands in grows.
bool EditSmpl(std::string& body, const Move& m) {
  if (body.size() < 36) return false;
  DWORD count = Rd32(body, 28);
  if ((uint64_t)count * 24 + 36 > body.size()) return false;
  std::string out = body.substr(0, 36);
  DWORD kept = 0;
  for (DWORD i = 0; i < count; i++) {
    std::string loop = body.substr(36 + (size_t)i * 24, 24);
    uint64_t start = Rd32(loop, 8), end = Rd32(loop, 12);
    if (end < start) return false;
    if (m.insert) {
      if (start >= m.a) {
        start += m.n;
        end += m.n;
      } else if (m.a <= end) {
        end += m.n;
      }
    } else if (end < m.a) {
    } else if (start >= m.b) {
      start -= m.b - m.a;
      end -= m.b - m.a;
    } else if (start < m.a && end >= m.b) {
      end -= m.b - m.a;
    } else {
      continue;
    }
    if (end > 0xFFFFFFFFu) continue;
    Wr32(loop, 8, (DWORD)start);
    Wr32(loop, 12, (DWORD)end);
    out += loop;
    kept++;
  }
  out += body.substr(36 + (size_t)count * 24);
  Wr32(out, 28, kept);
  body.swap(out);
  return true;
}

BOOL EditList(WaveChunkList* list, const BYTE* fmt, DWORD fmtSize, DWORD length, DWORD pos,
              DWORD len, bool insert) {
  if (len == 0) return TRUE;
  uint64_t a = 0, b = 0;
  bool frames = FramesOfBytes(fmt, fmtSize, pos, &a) &&
                FramesOfBytes(fmt, fmtSize, insert ? len : pos + len, &b);
  Move m{insert, a, insert ? a : b, insert ? b : 0};
  try {
    std::vector<WaveChunk> out;
    std::set<DWORD> gone;
    std::map<DWORD, uint64_t> places;
    // The cue list first: the labels of its points follow it.
    std::vector<WaveChunk> in = list->chunks;
    bool cueRead = false;
    for (WaveChunk& c : in) {
      if (c.id == kCue && !cueRead && frames) cueRead = EditCue(c.body, m, &gone, &places);
    }
    bool cueSeen = false;
    for (WaveChunk& c : in) {
      if (IndependentOfSamples(c)) {
        if (c.id == kFact && !frames && c.body.size() >= 4 && length) {
          // A count we cannot work out from the bytes moves with them.
          uint64_t n = Rd32(c.body, 0);
          uint64_t d = n * len / length;
          n = insert ? n + d : n > d ? n - d : 0;
          Wr32(c.body, 0, (DWORD)std::min<uint64_t>(n, 0xFFFFFFFFu));
        }
        out.push_back(c);
        continue;
      }
      if (!frames) continue;  // positions we cannot map go
      if (c.id == kCue && !cueSeen) {
        cueSeen = true;
        if (!cueRead || Rd32(c.body, 0) == 0) continue;
        out.push_back(c);
      } else if (ListForm(c) == ChunkId("adtl")) {
        if (!EditAdtl(c.body, m, gone, places) || c.body.size() <= 4) continue;
        out.push_back(c);
      } else if (c.id == kSmpl) {
        if (EditSmpl(c.body, m)) out.push_back(c);
      }
      // "PEAK" and what we do not know: their values describe the
      // samples as they were.
    }
    list->chunks.swap(out);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  // The padding of an ADPCM file's last block stays with that block; an
  // edit at the end makes another block the last.
  if ((uint64_t)pos + (insert ? 0 : len) >= length) list->factShortfall = 0;
  return TRUE;
}

}  // namespace

BOOL FramesOfBytes(const BYTE* fmt, DWORD fmtSize, DWORD bytes, uint64_t* frames) {
  *frames = 0;
  FormatKind k;
  if (!ClassifyFormat(fmt, fmtSize, &k) || !k.sound || !k.framesPerBlock) return FALSE;
  uint64_t blocks = bytes / k.blockAlign, rest = bytes % k.blockAlign;
  uint64_t n = blocks * k.framesPerBlock;
  if (rest && !k.linear) {
    // A last block cut short holds its header's samples and two per byte
    // of each channel after it.
    DWORD head = k.encoding == FE_IMA_ADPCM ? 4u : 7u;
    DWORD lead = k.encoding == FE_IMA_ADPCM ? 1u : 2u;
    if (rest >= (uint64_t)head * k.channels)
      n += std::min<uint64_t>((rest - head * k.channels) * 2 / k.channels + lead, k.framesPerBlock);
  }
  *frames = n;
  return TRUE;
}

BOOL FormatNeedsFact(const BYTE* fmt, DWORD fmtSize) {
  FormatKind k;
  return ClassifyFormat(fmt, fmtSize, &k) && k.encoding != FE_PCM;
}

BOOL FactCount(const WaveChunkList* list, const BYTE* fmt, DWORD fmtSize, DWORD bytes,
               DWORD* count) {
  uint64_t frames;
  if (FramesOfBytes(fmt, fmtSize, bytes, &frames)) {
    DWORD shortfall = list ? list->factShortfall : 0;
    frames = frames > shortfall ? frames - shortfall : 0;
    *count = (DWORD)std::min<uint64_t>(frames, 0xFFFFFFFFu);
    return TRUE;
  }
  if (list)
    for (const WaveChunk& c : list->chunks)
      if (c.id == kFact && c.body.size() >= 4) {
        *count = Rd32(c.body, 0);
        return TRUE;
      }
  *count = 0;
  return FALSE;
}

BOOL ChunkListRemove(WaveChunkList* list, const BYTE* fmt, DWORD fmtSize, DWORD length, DWORD pos,
                     DWORD len) {
  return EditList(list, fmt, fmtSize, length, pos, len, false);
}

BOOL ChunkListInsert(WaveChunkList* list, const BYTE* fmt, DWORD fmtSize, DWORD length, DWORD pos,
                     DWORD len) {
  return EditList(list, fmt, fmtSize, length, pos, len, true);
}

void ChunkListAddRecordingInfo(WaveChunkList* list, const char* date, const char* software) {
  std::vector<WaveChunk> info = {{ChunkId("ICRD"), std::string(date) + '\0'},
                                 {ChunkId("ISFT"), std::string(software) + '\0'}};
  WaveChunk chunk{kList, JoinSubChunks(ChunkId("INFO"), info)};
  auto fmtAt = std::find_if(list->chunks.begin(), list->chunks.end(),
                            [](const WaveChunk& c) { return c.id == kFmt; });
  if (fmtAt == list->chunks.end()) {
    list->chunks.insert(list->chunks.begin(), {{kFmt, ""}, chunk});
    if (std::none_of(list->chunks.begin(), list->chunks.end(),
                     [](const WaveChunk& c) { return c.id == kData; }))
      list->chunks.push_back({kData, ""});
  } else {
    list->chunks.insert(fmtAt + 1, chunk);
  }
}

std::string ChunkListInfo(const WaveChunkList& list, const char id[4]) {
  std::vector<WaveChunk> subs;
  for (const WaveChunk& c : list.chunks) {
    if (ListForm(c) != ChunkId("INFO")) continue;
    SubChunks(c.body, &subs);
    for (const WaveChunk& s : subs)
      if (s.id == ChunkId(id)) return std::string(s.body.c_str());
  }
  return std::string();
}
