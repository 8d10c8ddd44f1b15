// The RIFF WAVE reader and writer.  The reader checks every size a file
// claims against the file before it allocates or reads, so a damaged file
// gives a status, never a huge block or a read out of bounds; the writer
// removes a file it could not finish.
#include "wavefile/WaveFile.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "document/Messages.h"
#include "document/ErrorTables.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/user/user.h"

static const WaveFormatRecord kStartFormat = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0, 0};
WaveFormatRecord DefaultRecordingFormat = kStartFormat;

void ResetDefaultRecordingFormat() { DefaultRecordingFormat = kStartFormat; }

WORD FormatRecordWord(const BYTE* r, DWORD size, UINT at) {
  if (!r || (uint64_t)at + 2 > size) return 0;
  return (WORD)(r[at] | r[at + 1] << 8);
}

DWORD FormatRecordDword(const BYTE* r, DWORD size, UINT at) {
  if (!r || (uint64_t)at + 4 > size) return 0;
  return (DWORD)r[at] | (DWORD)r[at + 1] << 8 | (DWORD)r[at + 2] << 16 | (DWORD)r[at + 3] << 24;
}

WORD FormatBlockAlign(const BYTE* r, DWORD size) {
  WORD v = FormatRecordWord(r, size, WFR_BLOCKALIGN);
  return v ? v : 1;
}

DWORD FormatAvgBytesPerSec(const BYTE* r, DWORD size) {
  DWORD v = FormatRecordDword(r, size, WFR_AVGBYTES);
  return v ? v : 1;
}

WORD ReadWaveFile(LPCSTR path, HGLOBAL* format, DWORD* formatSize, HGLOBAL* data, DWORD* dataSize,
                  DWORD offset) {
  if (format) *format = 0;
  if (formatSize) *formatSize = 0;
  if (dataSize) *dataSize = 0;
  if (!path || !format || !formatSize || !dataSize) return WF_CANNOT_OPEN;

  HMMIO h = mmioOpen((LPSTR)path, nullptr, MMIO_READ | MMIO_ALLOCBUF);
  if (!h) return WF_CANNOT_OPEN;

  WORD rc = WF_OK;
  HGLOBAL hFormat = 0;
  HGLOBAL hData = 0;
  bool ownData = false;
  bool dataLocked = false;
  MMCKINFO riff{}, ck{};
  int64_t fileEnd = mmioSeek(h, 0, SEEK_END_MM);
  mmioSeek(h, 0, SEEK_SET_MM);

  do {
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) != 0) { rc = WF_BAD_CHUNK; break; }
    ck.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK) != 0) { rc = WF_BAD_CHUNK; break; }
    // A record without the fields up to the bits per sample is no format.
    if (ck.cksize < WFR_MIN_SIZE) { rc = WF_BAD_CHUNK; break; }
    if ((int64_t)ck.dwDataOffset + ck.cksize > fileEnd) { rc = WF_SHORT_READ; break; }
    DWORD fmtSize = ck.cksize;
    hFormat = GlobalAlloc(GMEM_MOVEABLE, fmtSize);
    if (!hFormat) { rc = WF_NO_MEMORY; break; }
    BYTE* fmt = (BYTE*)GlobalLock(hFormat);
    if (!fmt) { rc = WF_CANNOT_LOCK; break; }
    bool whole = mmioRead(h, fmt, fmtSize) == (int64_t)fmtSize;
    GlobalUnlock(hFormat);
    if (!whole) { rc = WF_SHORT_READ; break; }
    if (mmioAscend(h, &ck, 0) != 0) { rc = WF_BAD_CHUNK; break; }

    ck.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK) != 0) { rc = WF_BAD_CHUNK; break; }
    DWORD size = ck.cksize;
    // Checked before any block of that size exists.
    if ((int64_t)ck.dwDataOffset + size > fileEnd) { rc = WF_SHORT_READ; break; }
    if (offset == WAVE_FORMAT_ONLY) {
      *format = hFormat;
      *formatSize = fmtSize;
      *dataSize = size;
      break;
    }

    if (data && *data) {
      hData = *data;
      if ((uint64_t)offset + size > GlobalSize(hData)) { rc = WF_NO_MEMORY; break; }
    } else {
      if (offset != 0) { rc = WF_NO_MEMORY; break; }
      hData = GlobalAlloc(GMEM_MOVEABLE, size);
      if (!hData) { rc = WF_NO_MEMORY; break; }
      ownData = true;
    }
    BYTE* p = (BYTE*)GlobalLock(hData);
    if (!p) { rc = WF_CANNOT_LOCK; break; }
    dataLocked = true;
    whole = mmioRead(h, p + offset, size) == (int64_t)size;
    GlobalUnlock(hData);
    dataLocked = false;
    if (!whole) { rc = WF_SHORT_READ; break; }
    if (mmioAscend(h, &ck, 0) != 0) { rc = WF_BAD_CHUNK; break; }

    *format = hFormat;
    *formatSize = fmtSize;
    *dataSize = size;
    if (ownData && data) *data = hData;
    if (ownData && !data) {
      // Nobody to hand the samples to.
      GlobalFree(hData);
    }
  } while (false);

  mmioClose(h, 0);
  if (rc != WF_OK) {
    if (dataLocked) GlobalUnlock(hData);
    if (ownData && hData) GlobalFree(hData);
    if (hFormat) GlobalFree(hFormat);
    *format = 0;
    *formatSize = 0;
    *dataSize = 0;
  }
  return rc;
}

namespace {

mode_t CurrentUmask() {
  mode_t m = umask(022);
  umask(m);
  return m;
}

// Creates an empty file with a fresh name in the target's folder.
bool MakeSiblingTemp(LPCSTR path, std::string* out) {
  std::string t = std::string(path) + ".~zwXXXXXX";
  int fd = mkstemp(t.data());
  if (fd < 0) return false;
  close(fd);
  *out = t;
  return true;
}

}  // namespace

WORD WriteWaveFile(LPCSTR path, HGLOBAL hFormat, DWORD formatSize, HGLOBAL hData, DWORD start,
                   DWORD end, BOOL ask) {
  if (!path || !path[0]) return WF_CANNOT_OPEN;
  struct stat st;
  if (ask && lstat(path, &st) == 0) {
    if (ShowMessage(IDS_OVERWRITE, MB_YESNOCANCEL | MB_ICONEXCLAMATION) != IDYES)
      return WF_CANNOT_OPEN;
  }
  // Both blocks are locked, and the range checked against them, before
  // the file is touched: a bad block must not cost an existing file, and
  // the writer must not read past either block.
  BYTE* fmt = (BYTE*)GlobalLock(hFormat);
  if (!fmt) return WF_CANNOT_LOCK;
  BYTE* samples = (BYTE*)GlobalLock(hData);
  if (!samples || end < start || GlobalSize(hData) < end || GlobalSize(hFormat) < formatSize) {
    if (samples) GlobalUnlock(hData);
    GlobalUnlock(hFormat);
    return WF_CANNOT_LOCK;
  }

  // The file is written under a temporary name beside the target and
  // renamed over it only when complete, so a save that fails (a full
  // disk) keeps the file that was there.  Only a missing name or a plain
  // file is replaced: a link or anything else at the name stays.
  std::string temp;
  bool existed = lstat(path, &st) == 0;
  if ((existed && !S_ISREG(st.st_mode)) || !MakeSiblingTemp(path, &temp)) {
    GlobalUnlock(hData);
    GlobalUnlock(hFormat);
    return WF_CANNOT_OPEN;
  }
  HMMIO h = mmioOpen((LPSTR)temp.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
  if (!h) {
    unlink(temp.c_str());
    GlobalUnlock(hData);
    GlobalUnlock(hFormat);
    return WF_CANNOT_OPEN;
  }

  WORD rc = WF_OK;
  MMCKINFO riff{}, ck{};
  do {
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    riff.cksize = 0;
    if (mmioCreateChunk(h, &riff, MMIO_CREATERIFF) != 0) { rc = WF_CANNOT_WRITE_CHUNK; break; }
    ck.ckid = mmioFOURCC('f', 'm', 't', ' ');
    ck.cksize = formatSize;
    if (mmioCreateChunk(h, &ck, 0) != 0) { rc = WF_CANNOT_WRITE_CHUNK; break; }
    if (mmioWrite(h, (const char*)fmt, formatSize) != (int64_t)formatSize) {
      rc = WF_CANNOT_WRITE_CHUNK;
      break;
    }
    if (mmioAscend(h, &ck, 0) != 0) { rc = WF_BAD_CHUNK; break; }

    DWORD count = end - start;
    ck.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ck.cksize = count;
    if (mmioCreateChunk(h, &ck, 0) != 0) { rc = WF_CANNOT_WRITE_CHUNK; break; }
    if (mmioWrite(h, (const char*)samples + start, count) != (int64_t)count) {
      rc = WF_CANNOT_LOCK;
      break;
    }
    if (mmioAscend(h, &ck, 0) != 0) { rc = WF_BAD_CHUNK; break; }
    if (mmioAscend(h, &riff, 0) != 0) { rc = WF_BAD_CHUNK; break; }
  } while (false);

  // The last bytes reach the file at close; a failure there is a failed write.
  if (mmioClose(h, 0) != 0 && rc == WF_OK) rc = WF_BAD_CHUNK;
  if (rc == WF_OK) {
    // A replaced file keeps its permissions; a new one gets the usual ones.
    mode_t mode = existed ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (chmod(temp.c_str(), mode) != 0 || rename(temp.c_str(), path) != 0) rc = WF_CANNOT_OPEN;
  }
  if (rc != WF_OK) unlink(temp.c_str());
  GlobalUnlock(hData);
  GlobalUnlock(hFormat);
  return rc;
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
