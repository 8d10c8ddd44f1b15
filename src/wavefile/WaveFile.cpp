// The RIFF WAVE reader and writer.  The reader checks every size a file
// claims against the file before it allocates or reads, so a damaged file
// gives a status, never a huge block or a read out of bounds, and refuses
// a file larger than 32-bit sizes can tell rather than read part of it;
// the writer replaces a file only with a complete one.
#include "wavefile/WaveFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "core/FormatKind.h"
#include "core/ErrorTables.h"
#include "wavefile/Chunks.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/user/user.h"

static const WaveFormatRecord kStartFormat = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0, 0};
WaveFormatRecord DefaultRecordingFormat = kStartFormat;

void ResetDefaultRecordingFormat() { DefaultRecordingFormat = kStartFormat; }

// The longest file a RIFF header can describe: its size field and the 8
// bytes before the data it counts.
static const int64_t kLongestRiff = 0xFFFFFFFFLL + 8;
// What may follow the data chunk of a file of 4 GB or more (tags, cue
// lists).  A wrapped data size falls short of the file by gigabytes.
static const int64_t kWrappedTail = 64LL << 20;

// Whether the last read found less than the header promised.
static BOOL g_readCut = FALSE;

BOOL LastWaveReadCut() { return g_readCut; }

// An RF64 file (or its twin BW64) is a RIFF file whose 32-bit sizes say
// 0xFFFFFFFF and whose real ones are in the "ds64" chunk right after the
// form type: RIFF size, data size and sample count, 64 bits each.
// Reads that chunk; false when it is missing or too short.
static bool ReadDs64(HMMIO h, int64_t fileEnd, uint64_t* dataSize) {
  BYTE head[8 + 24];
  if (fileEnd < 12 + (int64_t)sizeof head) return false;
  mmioSeek(h, 12, SEEK_SET_MM);
  if (mmioRead(h, (HPSTR)head, sizeof head) != (int64_t)sizeof head) return false;
  if (memcmp(head, "ds64", 4) != 0) return false;
  DWORD size = (DWORD)head[4] | (DWORD)head[5] << 8 | (DWORD)head[6] << 16 | (DWORD)head[7] << 24;
  if (size < 24) return false;
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | head[8 + 8 + i];
  *dataSize = v;
  // The chunks after it are found from its end.
  mmioSeek(h, 12 + 8 + (int64_t)size + (size & 1), SEEK_SET_MM);
  return true;
}

// Finds the RIFF chunk of form "WAVE" (or the RF64 form) and leaves the
// file at its first chunk.  `riff` is then the parent that bounds the
// search for the others; `*rf64` tells which form, `*ds64Data` the data
// size an RF64 file gives in its "ds64" chunk.
static WORD FindWaveForm(HMMIO h, int64_t fileEnd, MMCKINFO* riff, bool* rf64,
                         uint64_t* ds64Data, bool* riffZero) {
  *rf64 = false;
  *riffZero = false;
  BYTE head[12];
  mmioSeek(h, 0, SEEK_SET_MM);
  int64_t n = mmioRead(h, (HPSTR)head, 12);
  if (n < 0) return WF_SHORT_READ;
  if (n == 12 && memcmp(head + 8, "WAVE", 4) == 0 &&
      (memcmp(head, "RF64", 4) == 0 || memcmp(head, "BW64", 4) == 0)) {
    if (!ReadDs64(h, fileEnd, ds64Data)) return WF_BAD_CHUNK;
    *rf64 = true;
    riff->ckid = mmioFOURCC('R', 'I', 'F', 'F');
    riff->fccType = mmioFOURCC('W', 'A', 'V', 'E');
    riff->dwDataOffset = 8;
    riff->cksize = 0xFFFFFFFF;  // bounded by the file's end
    return WF_OK;
  }
  // A RIFF size of 0 is what a recorder leaves that died before it
  // wrote its header: the chunks are there, up to the file's end.
  if (n == 12 && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0 &&
      head[4] == 0 && head[5] == 0 && head[6] == 0 && head[7] == 0) {
    *riffZero = true;
    riff->ckid = mmioFOURCC('R', 'I', 'F', 'F');
    riff->fccType = mmioFOURCC('W', 'A', 'V', 'E');
    riff->dwDataOffset = 8;
    riff->cksize = 0xFFFFFFFF;  // bounded by the file's end
    mmioSeek(h, 12, SEEK_SET_MM);
    return WF_OK;
  }
  mmioSeek(h, 0, SEEK_SET_MM);
  riff->fccType = mmioFOURCC('W', 'A', 'V', 'E');
  if (mmioDescend(h, riff, nullptr, MMIO_FINDRIFF) != 0) return WF_BAD_CHUNK;
  return WF_OK;
}

// A chunk id as writers make them: four printable characters.
static bool PrintableId(const BYTE* id) {
  for (int i = 0; i < 4; i++)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

// Whether the bytes [from, end) are a run of chunks that ends with the
// file (the last one's pad byte may be missing): what follows an empty
// data chunk in a sound file.  Sample bytes almost never are.
static bool BytesAreChunks(HMMIO h, int64_t from, int64_t end) {
  int64_t at = from;
  while (at + 8 <= end) {
    BYTE head[8];
    mmioSeek(h, at, SEEK_SET_MM);
    if (mmioRead(h, (HPSTR)head, 8) != 8 || !PrintableId(head)) return false;
    DWORD size = (DWORD)head[4] | (DWORD)head[5] << 8 | (DWORD)head[6] << 16 | (DWORD)head[7] << 24;
    at += 8 + (int64_t)size;
    if (at > end) return false;
    at += size & 1;
  }
  return at >= end;
}

// Whether the last read with kept chunks found more than one data chunk.
static BOOL g_moreData = FALSE;

BOOL LastWaveReadMoreData() { return g_moreData; }

// Walks the chunks of the form from `from` to `end` and keeps, in order,
// every one the reader does not interpret, with the places of "fmt ",
// "fact" and the first "data" after "fmt " among them.  After a data
// chunk that was cut (its bytes run to the end) nothing more is looked
// for.  Data chunks besides that one are not kept: *more says there were.
static WORD CollectChunks(HMMIO h, int64_t from, int64_t end, DWORD dataAt, bool dataCut,
                          WaveChunkList* kept, bool* more) {
  *more = false;
  kept->chunks.clear();
  kept->factShortfall = 0;
  bool fmtSeen = false, dataSeen = false;
  int64_t at = from;
  try {
    while (at + 8 <= end) {
      BYTE head[8];
      mmioSeek(h, at, SEEK_SET_MM);
      if (mmioRead(h, (HPSTR)head, 8) != 8) return WF_SHORT_READ;
      DWORD id = (DWORD)head[0] | (DWORD)head[1] << 8 | (DWORD)head[2] << 16 | (DWORD)head[3] << 24;
      DWORD size = (DWORD)head[4] | (DWORD)head[5] << 8 | (DWORD)head[6] << 16 | (DWORD)head[7] << 24;
      int64_t body = at + 8;
      if (id == ChunkId("data")) {
        if (fmtSeen && !dataSeen && body == (int64_t)dataAt) {
          kept->chunks.push_back({id, std::string()});
          dataSeen = true;
          if (dataCut) break;
        } else {
          *more = true;
        }
      } else if (id == ChunkId("fmt ") || id == ChunkId("ds64")) {
        if (id == ChunkId("fmt ") && !fmtSeen) kept->chunks.push_back({id, std::string()});
        fmtSeen = fmtSeen || id == ChunkId("fmt ");
      } else {
        // A chunk that runs past the end was cut off: nothing of it is kept.
        if (body + (int64_t)size > end) break;
        std::string bytes(size, '\0');
        mmioSeek(h, body, SEEK_SET_MM);
        if (size && mmioRead(h, (HPSTR)&bytes[0], size) != (int64_t)size) return WF_SHORT_READ;
        kept->chunks.push_back({id, std::move(bytes)});
      }
      at = body + (int64_t)size + (size & 1);
    }
  } catch (const std::bad_alloc&) {
    kept->chunks.clear();
    return WF_NO_MEMORY;
  }
  return WF_OK;
}

// One read under way: the file, the chunks found so far, and the blocks
// made for the caller (freed by ReadWave when the read fails).
struct WaveRead {
  HMMIO h = 0;
  int64_t fileEnd = 0;
  bool whole = false;      // refuse a data chunk cut short
  MMCKINFO riff{}, ck{};   // ck: the "fmt ", then the "data" chunk
  bool rf64 = false, riffZero = false;
  uint64_t ds64Data = 0;
  HGLOBAL hFormat = 0;
  DWORD fmtSize = 0;
  FormatKind kind{};
  DWORD size = 0;          // the data bytes to read
  bool cut = false;        // the data chunk holds less than it says
  HGLOBAL hData = 0;
  bool ownData = false;    // hData is a block made here
};

// The RIFF form and its "fmt " chunk: the record read whole into a new
// block (r->hFormat) and judged able to carry sound.
static WORD ReadFormatChunk(WaveRead* r) {
  WORD rc = FindWaveForm(r->h, r->fileEnd, &r->riff, &r->rf64, &r->ds64Data, &r->riffZero);
  if (rc != WF_OK) return rc;
  if (r->riffZero && r->whole) return WF_BAD_CHUNK;  // our own files have their sizes
  // No 32-bit RIFF file is longer than its size field can tell: past
  // that, the sizes wrapped and would give only part of the sound.  An
  // RF64 file that long holds more than a document (saved as RIFF) can.
  if (r->fileEnd > kLongestRiff) return WF_TOO_LARGE;
  r->ck.ckid = mmioFOURCC('f', 'm', 't', ' ');
  if (mmioDescend(r->h, &r->ck, &r->riff, MMIO_FINDCHUNK) != 0) return WF_BAD_CHUNK;
  // A record without the fields up to the bits per sample is no format.
  if (r->ck.cksize < WFR_MIN_SIZE) return WF_BAD_CHUNK;
  if ((int64_t)r->ck.dwDataOffset + r->ck.cksize > r->fileEnd) return WF_SHORT_READ;
  r->fmtSize = r->ck.cksize;
  r->hFormat = GlobalAlloc(GMEM_MOVEABLE, r->fmtSize);
  if (!r->hFormat) return WF_NO_MEMORY;
  BYTE* fmt = (BYTE*)GlobalLock(r->hFormat);
  if (!fmt) return WF_CANNOT_LOCK;
  bool read = mmioRead(r->h, fmt, r->fmtSize) == (int64_t)r->fmtSize;
  // Nothing can be played or drawn from a header without channels, a
  // rate, or room in a block for a sample of each channel.
  bool sound = read && ClassifyFormat(fmt, r->fmtSize, &r->kind) && r->kind.sound;
  GlobalUnlock(r->hFormat);
  if (!read) return WF_SHORT_READ;
  if (!sound) return WF_BAD_CHUNK;
  if (mmioAscend(r->h, &r->ck, 0) != 0) return WF_BAD_CHUNK;
  return WF_OK;
}

// The "data" chunk and how many of its bytes are the sound (r->size),
// checked before any block of that size exists.  What the header promises
// is weighed against what the file holds.  A writer that streamed (to a
// pipe) leaves 0xFFFFFFFF, a recorder that died leaves the size it meant
// to reach, RF64 gives the size in "ds64": the whole blocks the file
// holds are the sound, and the caller tells the user that the file was
// cut (r->cut).
static WORD SizeDataChunk(WaveRead* r) {
  r->ck.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(r->h, &r->ck, &r->riff, MMIO_FINDCHUNK) != 0) return WF_BAD_CHUNK;
  uint64_t claimed = r->rf64 && r->ck.cksize == 0xFFFFFFFF ? r->ds64Data : r->ck.cksize;
  uint64_t held = (uint64_t)(r->fileEnd - (int64_t)r->ck.dwDataOffset);
  // (A coding without a sample size may say blocks of 0: bytes then.)
  DWORD unit = r->kind.blockAlign ? r->kind.blockAlign : 1;
  if (claimed > held) {
    if (r->whole) return WF_SHORT_READ;
    r->size = (DWORD)(held - held % unit);
    r->cut = true;
  } else if (claimed == 0 && held >= unit && !BytesAreChunks(r->h, r->ck.dwDataOffset, r->fileEnd)) {
    // An empty data chunk followed by what are no chunks: a recorder
    // died before it wrote the size, and the samples are what follows.
    if (r->whole) return WF_SHORT_READ;
    uint64_t room = held > 0xFFFFFFFFu ? 0xFFFFFFFFu : held;
    r->size = (DWORD)(room - room % unit);
    r->cut = true;
    mmioSeek(r->h, r->ck.dwDataOffset, SEEK_SET_MM);
  } else {
    r->size = (DWORD)claimed;
  }
  // A file of 4 GB or more whose data end long before it does: the
  // data size wrapped too.
  if (r->fileEnd > 0xFFFFFFFFLL &&
      r->fileEnd - ((int64_t)r->ck.dwDataOffset + r->size) > kWrappedTail)
    return WF_TOO_LARGE;
  return WF_OK;
}

// The samples into the caller's block at `offset` (*data given) or a new
// one (r->hData, r->ownData), then out of the data chunk.
static WORD ReadSamples(WaveRead* r, HGLOBAL* data, DWORD offset) {
  if (data && *data) {
    r->hData = *data;
    if ((uint64_t)offset + r->size > GlobalSize(r->hData)) return WF_NO_MEMORY;
  } else {
    if (offset != 0) return WF_NO_MEMORY;
    r->hData = GlobalAlloc(GMEM_MOVEABLE, r->size);
    if (!r->hData) return WF_NO_MEMORY;
    r->ownData = true;
  }
  BYTE* p = (BYTE*)GlobalLock(r->hData);
  if (!p) return WF_CANNOT_LOCK;
  bool read = mmioRead(r->h, p + offset, r->size) == (int64_t)r->size;
  GlobalUnlock(r->hData);
  if (!read) return WF_SHORT_READ;
  // A cut chunk has no end to leave to.
  if (!r->cut && mmioAscend(r->h, &r->ck, 0) != 0) return WF_BAD_CHUNK;
  return WF_OK;
}

// The chunks besides the format and the data, for a document the user
// opens, and how many samples fewer than its whole blocks a "fact" says
// the data hold (an ADPCM file's last block padded).
static WORD KeepOtherChunks(WaveRead* r, WaveChunkList* kept) {
  bool more = false;
  int64_t riffEnd = (int64_t)r->riff.dwDataOffset + r->riff.cksize;
  WORD rc = CollectChunks(r->h, (int64_t)r->riff.dwDataOffset + 4,
                          riffEnd < r->fileEnd ? riffEnd : r->fileEnd, r->ck.dwDataOffset, r->cut,
                          kept, &more);
  if (rc != WF_OK) return rc;
  g_moreData = more;
  const BYTE* f = (const BYTE*)GlobalLock(r->hFormat);
  uint64_t frames = 0;
  for (const WaveChunk& c : kept->chunks) {
    if (c.id != ChunkId("fact") || c.body.size() < 4 || !FramesOfBytes(f, r->fmtSize, r->size, &frames))
      continue;
    DWORD told = (DWORD)(BYTE)c.body[0] | (DWORD)(BYTE)c.body[1] << 8 |
                 (DWORD)(BYTE)c.body[2] << 16 | (DWORD)(BYTE)c.body[3] << 24;
    if (told < frames && frames - told < r->kind.framesPerBlock)
      kept->factShortfall = (DWORD)(frames - told);
    break;
  }
  GlobalUnlock(r->hFormat);
  return WF_OK;
}

// The reader behind both forms; `whole` refuses a data chunk cut short.
static WORD ReadWave(LPCSTR path, HGLOBAL* format, DWORD* formatSize, HGLOBAL* data,
                     DWORD* dataSize, DWORD offset, bool whole, WaveChunkList* kept) {
  g_readCut = FALSE;
  g_moreData = FALSE;
  if (format) *format = 0;
  if (formatSize) *formatSize = 0;
  if (dataSize) *dataSize = 0;
  if (!path || !format || !formatSize || !dataSize) return WF_CANNOT_OPEN;

  WaveRead r;
  r.h = mmioOpen((LPSTR)path, nullptr, MMIO_READ | MMIO_ALLOCBUF);
  if (!r.h) return WF_CANNOT_OPEN;
  r.whole = whole;
  r.fileEnd = mmioSeek(r.h, 0, SEEK_END_MM);
  mmioSeek(r.h, 0, SEEK_SET_MM);

  WORD rc = ReadFormatChunk(&r);
  if (rc == WF_OK) rc = SizeDataChunk(&r);
  bool samples = offset != WAVE_FORMAT_ONLY;
  if (rc == WF_OK && samples) rc = ReadSamples(&r, data, offset);
  if (rc == WF_OK && samples && kept) rc = KeepOtherChunks(&r, kept);
  mmioClose(r.h, 0);

  if (rc != WF_OK) {
    if (r.ownData && r.hData) GlobalFree(r.hData);
    if (r.hFormat) GlobalFree(r.hFormat);
    *format = 0;
    *formatSize = 0;
    *dataSize = 0;
    g_moreData = FALSE;
    if (kept) {
      kept->chunks.clear();
      kept->factShortfall = 0;
    }
    return rc;
  }
  *format = r.hFormat;
  *formatSize = r.fmtSize;
  *dataSize = r.size;
  if (r.ownData && data) *data = r.hData;
  if (r.ownData && !data) {
    // Nobody to hand the samples to.
    GlobalFree(r.hData);
  }
  g_readCut = r.cut || r.riffZero;
  return rc;
}

WORD ReadWaveFile(LPCSTR path, HGLOBAL* format, DWORD* formatSize, HGLOBAL* data, DWORD* dataSize,
                  DWORD offset) {
  return ReadWave(path, format, formatSize, data, dataSize, offset, false, nullptr);
}

WORD ReadWaveFileKeeping(LPCSTR path, HGLOBAL* format, DWORD* formatSize, HGLOBAL* data,
                         DWORD* dataSize, WaveChunkList* kept) {
  return ReadWave(path, format, formatSize, data, dataSize, 0, false, kept);
}

WORD ReadWholeWaveFile(LPCSTR path, HGLOBAL* format, DWORD* formatSize, HGLOBAL* data,
                       DWORD* dataSize, DWORD offset) {
  return ReadWave(path, format, formatSize, data, dataSize, offset, true, nullptr);
}

namespace {

mode_t CurrentUmask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}

WORD g_writeFault = WWF_NONE;

// The words a failed save is told in, from the errno behind it.
WORD FaultOf(int e) {
  switch (e) {
    case 0: return WWF_OTHER;
    case EACCES: case EPERM: return WWF_PERMISSION;
    case ENOSPC: case EDQUOT: return WWF_DISK_FULL;
    case EFBIG: return WWF_TOO_BIG;
    case EROFS: return WWF_READ_ONLY;
    case EISDIR: case ENXIO: case ELOOP: return WWF_NOT_REGULAR;
    case ENOENT: case ENOTDIR: return WWF_NO_FOLDER;
    case EIO: return WWF_DEVICE;
    default: return WWF_OTHER;
  }
}

// The file a document's name stands for: a symbolic link at the name (or
// a chain of them) is followed, so a save replaces the file it points at
// and the link stays a link.  A name that leads nowhere yet is the new
// file's.  False (with errno) for a loop or an unreadable link.
bool ResolveLinks(const std::string& path, std::string* out) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = p;
      return true;
    }
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
    if (n <= 0 || (size_t)n >= buf.size()) {
      if (n >= 0) errno = ENAMETOOLONG;
      return false;
    }
    std::string target(buf.data(), (size_t)n);
    if (target[0] != '/') {
      size_t slash = p.rfind('/');
      target = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + target;
    }
    p = target;
  }
  errno = ELOOP;
  return false;
}

// Makes an empty file of a fresh name beside the target ("name.~zw" and
// six letters; a long name is shortened so the temporary one still fits
// the folder), open for writing, 0600, and locked for as long as it is
// open so that a starting instance's clean-up leaves it alone.
int MakeSiblingTemp(const std::string& path, std::string* out) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t room = NAME_MAX - 10;
  if (base.size() > room) base.resize(room);
  std::string t = dir + base + ".~zwXXXXXX";
  int fd = mkostemp(t.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  flock(fd, LOCK_EX | LOCK_NB);
  *out = t;
  return fd;
}

// One chunk as the writer puts it out: its id and bytes (the samples and
// the format are the caller's, the others the kept list's or our own).
struct Piece {
  DWORD id;
  const BYTE* bytes;
  DWORD size;
  std::string own;  // a "fact" written anew
};

// The chunks a file gets, in order: with no kept list "fmt " and "data";
// with one, its chunks with the format and the samples in their places
// (a list without them has them first and last), and a "fact" with the
// true count where the file had one or the coding needs one (right after
// "fmt " then).  FALSE when memory ran out.
bool PlanChunks(const BYTE* fmt, DWORD formatSize, const BYTE* samples, DWORD count,
                const WaveChunkList* kept, std::vector<Piece>* plan) {
  const DWORD fmtId = ChunkId("fmt "), dataId = ChunkId("data"), factId = ChunkId("fact");
  try {
    plan->clear();
    if (!kept) {
      plan->push_back({fmtId, fmt, formatSize, {}});
      plan->push_back({dataId, samples, count, {}});
      return true;
    }
    DWORD factCount = 0;
    bool counted = FactCount(kept, fmt, formatSize, count, &factCount);
    bool fmtPlaced = false, dataPlaced = false, factPlaced = false;
    for (const WaveChunk& c : kept->chunks) {
      fmtPlaced |= c.id == fmtId;
      dataPlaced |= c.id == dataId;
      factPlaced |= c.id == factId;
    }
    auto putFact = [&](const std::string* old) {
      Piece f{factId, nullptr, 0, {}};
      f.own = old ? *old : std::string();
      if (f.own.size() < 4) f.own.resize(4, '\0');
      if (counted)
        for (int i = 0; i < 4; i++) f.own[i] = (char)(BYTE)(factCount >> (8 * i));
      plan->push_back(std::move(f));
    };
    bool factNeeded = !factPlaced && counted && FormatNeedsFact(fmt, formatSize);
    if (!fmtPlaced) {
      plan->push_back({fmtId, fmt, formatSize, {}});
      if (factNeeded) putFact(nullptr);
    }
    for (const WaveChunk& c : kept->chunks) {
      if (c.id == fmtId) {
        plan->push_back({fmtId, fmt, formatSize, {}});
        if (factNeeded) putFact(nullptr);
      } else if (c.id == dataId) {
        plan->push_back({dataId, samples, count, {}});
      } else if (c.id == factId) {
        putFact(&c.body);
      } else {
        plan->push_back({c.id, (const BYTE*)c.body.data(), (DWORD)c.body.size(), {}});
      }
    }
    if (!dataPlaced) plan->push_back({dataId, samples, count, {}});
    for (Piece& piece : *plan)
      if (!piece.own.empty()) {
        piece.bytes = (const BYTE*)piece.own.data();
        piece.size = (DWORD)piece.own.size();
      }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The file's size once written.
int64_t PlannedSize(const std::vector<Piece>& plan) {
  int64_t n = 12;
  for (const Piece& p : plan) n += 8 + (int64_t)p.size + (p.size & 1);
  return n;
}

// Writes the planned chunks in a RIFF form from the start of the open
// file `fd`; the file's size is then `*size`.  The status of the writer,
// and in `*err` the errno behind a failure.
WORD WriteChunks(int fd, const std::vector<Piece>& plan, int64_t* size, int* err) {
  MMIOINFO info{};
  info.adwInfo[0] = (DWORD)fd;
  HMMIO h = mmioOpen(nullptr, &info, MMIO_WRITE);
  if (!h) {
    *err = ENOMEM;
    return WF_CANNOT_OPEN;
  }
  WORD rc = WF_OK;
  MMCKINFO riff{}, ck{};
  do {
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    riff.cksize = 0;
    if (mmioCreateChunk(h, &riff, MMIO_CREATERIFF) != 0) { rc = WF_CANNOT_WRITE_CHUNK; break; }
    for (const Piece& p : plan) {
      ck.ckid = p.id;
      ck.cksize = p.size;
      if (mmioCreateChunk(h, &ck, 0) != 0) { rc = WF_CANNOT_WRITE_CHUNK; break; }
      if (mmioWrite(h, (const char*)p.bytes, p.size) != (int64_t)p.size) {
        // The samples not written whole are told apart from the rest.
        rc = p.id == ChunkId("data") ? WF_CANNOT_LOCK : WF_CANNOT_WRITE_CHUNK;
        break;
      }
      if (mmioAscend(h, &ck, 0) != 0) { rc = WF_BAD_CHUNK; break; }
    }
    if (rc != WF_OK) break;
    if (mmioAscend(h, &riff, 0) != 0) { rc = WF_BAD_CHUNK; break; }
  } while (false);
  *size = mmioSeek(h, 0, SEEK_CUR_MM);
  MMIOINFO after{};
  mmioGetInfo(h, &after, 0);
  // The last bytes reach the file at close; a failure there is a failed write.
  if (mmioClose(h, MMIO_FHOPEN) != 0 && rc == WF_OK) rc = WF_BAD_CHUNK;
  *err = after.sysError ? after.sysError : EIO;
  return rc;
}

// Makes the folder's entry for a renamed file durable too.
void SyncFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}


DWORD g_dataLimitForTest = 0;

// Locks both blocks and checks the range against them, before any file is
// touched: a bad block must not cost an existing file, and the writer must
// not read past either block.  FALSE (nothing left locked) when not.
static bool LockForWrite(HGLOBAL hFormat, DWORD formatSize, HGLOBAL hData, DWORD start, DWORD end,
                         BYTE** fmt, BYTE** samples) {
  *fmt = (BYTE*)GlobalLock(hFormat);
  if (!*fmt) {
    g_writeFault = WWF_OTHER;
    return false;
  }
  *samples = (BYTE*)GlobalLock(hData);
  if (!*samples || end < start || GlobalSize(hData) < end || GlobalSize(hFormat) < formatSize) {
    if (*samples) GlobalUnlock(hData);
    GlobalUnlock(hFormat);
    g_writeFault = WWF_OTHER;
    return false;
  }
  return true;
}

// Where a write goes and how far it got: the file it replaces (after any
// links), the temporary file beside it or the file itself when written in
// place, and the errno a failure leaves for LastWaveWriteFault.
struct WriteTarget {
  std::string target;
  std::string temp;
  int fd = -1;
  bool inPlace = false;
  bool existed = false;
  struct stat st = {};  // the replaced file's, when it existed
  int err = 0;
};

// The file the write replaces, opened for writing in place because its
// folder takes no new file: its room is reserved first, so a full disk is
// found before the old contents are touched.
static WORD OpenInPlace(const std::vector<Piece>& plan, WriteTarget* t) {
  t->fd = open(t->target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat now;
  if (t->fd < 0 || fstat(t->fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != t->st.st_ino ||
      now.st_dev != t->st.st_dev) {
    t->err = t->fd < 0 ? errno : EISDIR;
    if (t->fd >= 0) close(t->fd);
    t->fd = -1;
    return WF_CANNOT_OPEN;
  }
  fcntl(t->fd, F_SETFL, fcntl(t->fd, F_GETFL) & ~O_NONBLOCK);
  t->inPlace = true;
  int64_t need = PlannedSize(plan);
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      (uint64_t)need > (uint64_t)limit.rlim_cur) {
    t->err = EFBIG;  // the reservation below does not count against the limit
    return WF_CANNOT_OPEN;
  }
  if (need > now.st_size && fallocate(t->fd, FALLOC_FL_KEEP_SIZE, 0, (off_t)need) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    t->err = errno;
    return WF_CANNOT_OPEN;
  }
  return WF_OK;
}

// Finds what `path` names and opens the file the write goes to: a
// temporary one beside it, or (for a document whose folder takes no new
// file) the document itself.  On failure t->fd may still be open.
static WORD OpenTarget(LPCSTR path, bool document, const std::vector<Piece>& plan,
                       WriteTarget* t) {
  t->target = path;
  if (document && !ResolveLinks(path, &t->target)) {
    t->err = errno;
    return WF_CANNOT_OPEN;
  }
  // Only a missing name or a plain file is replaced: a link (at the
  // name of one of the program's own files) or anything else stays.
  t->existed = lstat(t->target.c_str(), &t->st) == 0;
  if (t->existed && !S_ISREG(t->st.st_mode)) {
    t->err = S_ISLNK(t->st.st_mode) ? ELOOP : EISDIR;
    return WF_CANNOT_OPEN;
  }
  // A document the user may not write stays so, even where its folder
  // would let a new file take its name.
  if (document && t->existed && faccessat(AT_FDCWD, t->target.c_str(), W_OK, AT_EACCESS) != 0) {
    t->err = errno;
    return WF_CANNOT_OPEN;
  }
  // The file is written under a temporary name beside the target and
  // renamed over it only when complete, so a save that fails (a full
  // disk) keeps the file that was there.
  t->fd = MakeSiblingTemp(t->target, &t->temp);
  if (t->fd >= 0) return WF_OK;
  t->err = errno;
  // A folder the user cannot write to may hold a file the user may write.
  if (!(document && t->existed && (t->err == EACCES || t->err == EPERM || t->err == EROFS)))
    return WF_CANNOT_OPEN;
  return OpenInPlace(plan, t);
}

// The planned chunks into the open file; a file written in place is then
// cut to the new length.
static WORD WriteContents(const std::vector<Piece>& plan, WriteTarget* t) {
  int64_t size = 0;
  WORD rc = WriteChunks(t->fd, plan, &size, &t->err);
  if (rc == WF_OK && t->inPlace && ftruncate(t->fd, (off_t)size) != 0) {
    t->err = errno;
    rc = WF_BAD_CHUNK;
  }
  return rc;
}

// A replaced file keeps its owner and group where the user may set them,
// and its permissions; a new document gets the usual ones, a file of the
// program's own stays the user's alone.  For the temporary file only.
static WORD GivePermissions(bool document, WriteTarget* t) {
  mode_t mode;
  if (t->existed) {
    mode = t->st.st_mode & 07777;
    bool owner = t->st.st_uid == geteuid() && t->st.st_gid == getegid();
    if (!owner) owner = fchown(t->fd, t->st.st_uid, t->st.st_gid) == 0;
    if (!owner) {
      (void)fchown(t->fd, (uid_t)-1, t->st.st_gid);
      mode &= ~(mode_t)(S_ISUID | S_ISGID);  // not someone else's set-id bits on our file
    }
  } else {
    mode = document ? (0666 & ~CurrentUmask()) : 0600;
  }
  if (fchmod(t->fd, mode) != 0) {
    t->err = errno;
    return WF_CANNOT_OPEN;
  }
  return WF_OK;
}

// Closes the file (always) and, when all went well so far (`rc` 0), puts
// it in place of the target.  The result of the whole write.
static WORD FinishTarget(bool document, WORD rc, WriteTarget* t) {
  // A saved document reaches the disk before it replaces the old one, so
  // a power cut leaves the old file or the new one, never an empty one.
  if (rc == WF_OK && document && KernelSyncFile(t->fd) != 0) {
    t->err = errno;
    rc = WF_BAD_CHUNK;
  }
  if (t->fd >= 0 && close(t->fd) != 0 && rc == WF_OK) {
    t->err = errno;
    rc = WF_BAD_CHUNK;
  }
  // The program's own files are scratch that a crash never leaves for
  // anyone (the next instance removes them), so the old one may go just
  // before the new one takes its name: renaming over it would make the
  // file system push the new file to the disk first, a quarter of a
  // second for the undo image of a large sound.
  if (rc == WF_OK && !t->inPlace && !document && t->existed) unlink(t->target.c_str());
  if (rc == WF_OK && !t->inPlace && rename(t->temp.c_str(), t->target.c_str()) != 0) {
    t->err = errno;
    rc = WF_CANNOT_OPEN;
  }
  if (rc == WF_OK && document) SyncFolder(t->target);
  return rc;
}

// The writer behind WriteWaveFile and SaveWaveFile.  `document` marks the
// user's own file: a link at its name is followed, a new one gets the
// usual permissions, the data reach the disk before the rename, and a
// folder that takes no new file still lets a writable file be written in
// place.  The program's own files never follow a link and are 0600.
WORD WriteWave(LPCSTR path, HGLOBAL hFormat, DWORD formatSize, HGLOBAL hData, DWORD start,
               DWORD end, BOOL ask, bool document, const WaveChunkList* kept) {
  g_writeFault = WWF_NONE;
  if (!path || !path[0]) {
    g_writeFault = WWF_NO_FOLDER;
    return WF_CANNOT_OPEN;
  }
  // More than a WAVE file can hold would wrap its RIFF size and make a
  // file that no reader takes: refused before any file is touched (or
  // the user asked about one).
  if (end > start && end - start > WaveDataLimit(formatSize)) {
    g_writeFault = WWF_WAVE_LIMIT;
    return WF_TOO_LARGE;
  }
  struct stat st;
  if (ask && lstat(path, &st) == 0) {
    if (ShowMessage(IDS_OVERWRITE, MB_YESNOCANCEL | MB_ICONEXCLAMATION) != IDYES) {
      g_writeFault = WWF_DECLINED;
      return WF_CANNOT_OPEN;
    }
  }
  BYTE* fmt = nullptr;
  BYTE* samples = nullptr;
  if (!LockForWrite(hFormat, formatSize, hData, start, end, &fmt, &samples)) return WF_CANNOT_LOCK;
  std::vector<Piece> plan;
  if (!PlanChunks(fmt, formatSize, samples + start, end - start, kept, &plan)) {
    GlobalUnlock(hData);
    GlobalUnlock(hFormat);
    g_writeFault = WWF_OTHER;
    return WF_CANNOT_WRITE_CHUNK;
  }

  WriteTarget t;
  WORD rc = OpenTarget(path, document, plan, &t);
  if (rc == WF_OK) rc = WriteContents(plan, &t);
  if (rc == WF_OK && !t.inPlace) rc = GivePermissions(document, &t);
  rc = FinishTarget(document, rc, &t);
  if (rc != WF_OK) {
    if (!t.temp.empty() && !t.inPlace) unlink(t.temp.c_str());
    g_writeFault = FaultOf(t.err);
  }
  GlobalUnlock(hData);
  GlobalUnlock(hFormat);
  return rc;
}

}  // namespace

DWORD WaveDataLimit(DWORD formatSize) {
  // RIFF size = "WAVE" + "fmt " chunk (padded) + "data" header + data (padded).
  uint64_t room = 0xFFFFFFFFull - 4 - 8 - formatSize - (formatSize & 1) - 8;
  if (room > 0xFFFFFFFFull) room = 0;  // a format record that alone is too large
  room &= ~1ull;  // an odd count takes a pad byte
  if (g_dataLimitForTest && g_dataLimitForTest < room) room = g_dataLimitForTest;
  return (DWORD)room;
}

void SetWaveDataLimitForTest(DWORD limit) { g_dataLimitForTest = limit; }

WORD WriteWaveFile(LPCSTR path, HGLOBAL hFormat, DWORD formatSize, HGLOBAL hData, DWORD start,
                   DWORD end, BOOL ask) {
  return WriteWave(path, hFormat, formatSize, hData, start, end, ask, false, nullptr);
}

WORD SaveWaveFile(LPCSTR path, HGLOBAL hFormat, DWORD formatSize, HGLOBAL hData, DWORD start,
                  DWORD end, BOOL ask) {
  return WriteWave(path, hFormat, formatSize, hData, start, end, ask, true, nullptr);
}

WORD WriteWaveFileKeeping(LPCSTR path, HGLOBAL hFormat, DWORD formatSize, HGLOBAL hData,
                          DWORD start, DWORD end, const WaveChunkList* kept) {
  return WriteWave(path, hFormat, formatSize, hData, start, end, FALSE, false, kept);
}

WORD SaveWaveFileKeeping(LPCSTR path, HGLOBAL hFormat, DWORD formatSize, HGLOBAL hData,
                         DWORD start, DWORD end, BOOL ask, const WaveChunkList* kept) {
  return WriteWave(path, hFormat, formatSize, hData, start, end, ask, true, kept);
}

WORD WriteWaveFileTo(int fd, HGLOBAL hFormat, DWORD formatSize, HGLOBAL hData, DWORD start,
                     DWORD end) {
  g_writeFault = WWF_NONE;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    g_writeFault = WWF_OTHER;
    return WF_CANNOT_OPEN;
  }
  if (end > start && end - start > WaveDataLimit(formatSize)) {
    g_writeFault = WWF_WAVE_LIMIT;
    return WF_TOO_LARGE;
  }
  BYTE* fmt = nullptr;
  BYTE* samples = nullptr;
  if (!LockForWrite(hFormat, formatSize, hData, start, end, &fmt, &samples)) return WF_CANNOT_LOCK;
  int64_t size = 0;
  int err = 0;
  std::vector<Piece> plan;
  WORD rc = PlanChunks(fmt, formatSize, samples + start, end - start, nullptr, &plan)
                ? WriteChunks(fd, plan, &size, &err)
                : WF_CANNOT_WRITE_CHUNK;
  // A file that held more before is cut to what was written.
  if (rc == WF_OK && st.st_size > size && ftruncate(fd, (off_t)size) != 0) {
    err = errno;
    rc = WF_BAD_CHUNK;
  }
  if (rc != WF_OK) g_writeFault = FaultOf(err);
  GlobalUnlock(hData);
  GlobalUnlock(hFormat);
  return rc;
}

WORD LastWaveWriteFault() { return g_writeFault; }

DWORD WaveDataLimit(DWORD formatSize, WORD blockAlign) {
  const int64_t riffMax = 0xFFFFFFFFLL;
  int64_t room = riffMax - 4 - 8 - (int64_t)formatSize - (formatSize & 1) - 8;
  if (room <= 0) return 0;
  int64_t align = blockAlign ? blockAlign : 1;
  int64_t data = room - room % align;
  // An odd data chunk takes a pad byte.
  if ((data & 1) && data + 1 > room) data -= align;
  return data > 0 ? (DWORD)data : 0;
}

// Portions of at most 32767 bytes, as the classic file calls move them.
#define HUGE_PORTION 32767u

DWORD WriteHuge(HFILE file, const BYTE* p, DWORD count) {
  DWORD moved = 0;
  UINT last = 1;
  while (moved < count && last > 0) {
    DWORD part = count - moved < HUGE_PORTION ? count - moved : HUGE_PORTION;
    last = _lwrite(file, p + moved, part);
    if (last == (UINT)-1) return 0xFFFFFFFF;
    moved += last;
  }
  return moved;
}

DWORD ReadHuge(HFILE file, BYTE* p, DWORD count) {
  DWORD moved = 0;
  UINT last = 1;
  while (moved < count && last > 0) {
    DWORD part = count - moved < HUGE_PORTION ? count - moved : HUGE_PORTION;
    last = _lread(file, p + moved, part);
    if (last == (UINT)-1) return 0xFFFFFFFF;
    moved += last;
  }
  return moved;
}
