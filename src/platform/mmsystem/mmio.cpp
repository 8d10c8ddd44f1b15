// Buffered file I/O for RIFF files: open, read, write, seek and close
// through one buffer per file, and the chunk calls that find, create and
// close RIFF chunks.  A transfer of a buffer's size or more goes straight
// between the file and the caller's memory.  Chunk searches stay inside
// their parent and the file, whatever sizes the chunks claim.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/mmsystem/mmsystem.h"

namespace {

const size_t kDefaultBuffer = 64 * 1024;

struct MmioFile {
  int fd = -1;
  bool writable = false;
  bool failed = false;      // a buffered write could not be flushed
  char* buf = nullptr;
  size_t bufSize = 0;
  int64_t bufOff = 0;       // file offset of buf[0]
  size_t bufLen = 0;        // valid bytes in the buffer
  bool dirty = false;       // the buffer holds bytes not yet written
  int64_t pos = 0;          // the logical position
  int64_t fileSize = 0;     // the size on disk (without the buffer)
  int sysError = 0;         // errno of the last transfer that failed
  bool keepFd = false;      // handed over by the caller: closed only when not asked to keep it
};

MmioFile* g_files[65536];
std::mutex g_filesLock;

MmioFile* Get(HMMIO h) {
  std::lock_guard<std::mutex> guard(g_filesLock);
  return h ? g_files[h] : nullptr;
}

HMMIO Put(MmioFile* f) {
  std::lock_guard<std::mutex> guard(g_filesLock);
  for (unsigned h = 1; h < 65536; h++)
    if (!g_files[h]) {
      g_files[h] = f;
      return (HMMIO)h;
    }
  return 0;
}

// Whole transfers at an offset; the bytes moved, -1 when an error came
// before any.
int64_t PReadPiece(int fd, void* dst, int64_t count, int64_t off) {
  int64_t done = 0;
  while (done < count) {
    int64_t part = count - done;
    if (part > 0x40000000) part = 0x40000000;
    ssize_t n = KernelReadFails() ? -1 : pread(fd, (char*)dst + done, (size_t)part, (off_t)(off + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// A large read is one copy from the page cache and a first touch of every
// page it lands on, both bound to the core that runs them; up to four
// threads (started and joined here) each read one stretch.  The result
// is what one read gives: the bytes up to the first stretch that came
// short, -1 only when the first failed with nothing.
const int64_t kParallelRead = 32ll << 20;
const int kReadThreads = 4;

int64_t PRead(int fd, void* dst, int64_t count, int64_t off) {
  unsigned cores = std::thread::hardware_concurrency();
  int n = cores < 2 ? 1 : cores < (unsigned)kReadThreads ? (int)cores : kReadThreads;
  if (count < kParallelRead || n < 2) return PReadPiece(fd, dst, count, off);
  // Stretches end on 2 MB of the destination, so that no two threads fault
  // in the same large page.
  const uintptr_t kAlign = 2u << 20;
  const uintptr_t start = (uintptr_t)dst;
  int64_t edge[kReadThreads + 1];
  edge[0] = 0;
  for (int k = 1; k < n; ++k) {
    uintptr_t at = (start + (uintptr_t)(count / n * k) + kAlign - 1) / kAlign * kAlign;
    edge[k] = (int64_t)(at - start);
  }
  edge[n] = count;
  int64_t got[kReadThreads];
  std::thread helper[kReadThreads];
  for (int k = 1; k < n; ++k) {
    auto piece = [=, &got] {
      got[k] = PReadPiece(fd, (char*)dst + edge[k], edge[k + 1] - edge[k], off + edge[k]);
    };
    try {
      helper[k] = std::thread(piece);
    } catch (...) {
      piece();  // no thread: this one reads it
    }
  }
  got[0] = PReadPiece(fd, dst, edge[1] - edge[0], off);
  for (int k = 1; k < n; ++k)
    if (helper[k].joinable()) helper[k].join();
  int64_t done = 0;
  for (int k = 0; k < n; ++k) {
    if (got[k] < 0) return done ? done : -1;
    done += got[k];
    if (got[k] < edge[k + 1] - edge[k]) break;
  }
  return done;
}

// A write that stops short notes why in the file (`sysError`).
int64_t PWrite(MmioFile* f, const void* src, int64_t count, int64_t off) {
  int64_t done = 0;
  while (done < count) {
    int64_t part = count - done;
    if (part > 0x40000000) part = 0x40000000;
    ssize_t n = KernelWriteFails() ? -1
                                   : pwrite(f->fd, (const char*)src + done, (size_t)part,
                                            (off_t)(off + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      f->sysError = errno;
      return done ? done : -1;
    }
    if (n == 0) {
      f->sysError = ENOSPC;
      break;
    }
    done += n;
  }
  return done;
}

// Writes out the buffer's pending bytes.  False when they could not all
// be written; the file then remembers the failure.
bool Flush(MmioFile* f) {
  if (!f->dirty) return !f->failed;
  int64_t n = PWrite(f, f->buf, (int64_t)f->bufLen, f->bufOff);
  bool ok = n == (int64_t)f->bufLen;
  if (n > 0 && f->bufOff + n > f->fileSize) f->fileSize = f->bufOff + n;
  f->dirty = false;
  f->bufLen = 0;
  if (!ok) f->failed = true;
  return ok;
}

int64_t EndOfFile(const MmioFile* f) {
  int64_t end = f->fileSize;
  if (f->dirty && f->bufOff + (int64_t)f->bufLen > end) end = f->bufOff + (int64_t)f->bufLen;
  return end;
}

bool ReadExact(HMMIO h, void* dst, int64_t n) { return mmioRead(h, (HPSTR)dst, n) == n; }
bool WriteExact(HMMIO h, const void* src, int64_t n) {
  return mmioWrite(h, (const char*)src, n) == n;
}

DWORD Le32(const BYTE* p) { return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24; }
void PutLe32(BYTE* p, DWORD v) {
  p[0] = (BYTE)v;
  p[1] = (BYTE)(v >> 8);
  p[2] = (BYTE)(v >> 16);
  p[3] = (BYTE)(v >> 24);
}

bool HasFormType(FOURCC id) { return id == FOURCC_RIFF || id == FOURCC_LIST; }

void SetError(MMIOINFO* info, UINT e) {
  if (info) info->wErrorRet = e;
}

}  // namespace

HMMIO mmioOpen(LPSTR path, MMIOINFO* info, DWORD flags) {
  SetError(info, 0);
  if (!path && (!info || (flags & (MMIO_PARSE | MMIO_EXIST | MMIO_DELETE | MMIO_CREATE)))) {
    SetError(info, MMIOERR_CANNOTOPEN);
    return 0;
  }
  if (flags & MMIO_PARSE) return 1;
  if (!path) {
    // An open file handed over: adwInfo[0] is its descriptor.
    int fd = info ? (int)info->adwInfo[0] : -1;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      SetError(info, MMIOERR_CANNOTOPEN);
      return 0;
    }
    int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
    MmioFile* f = new MmioFile;
    f->fd = fd;
    f->writable = mode != O_RDONLY && (flags & 3) != MMIO_READ;
    f->keepFd = true;
    f->bufSize = kDefaultBuffer;
    f->buf = (char*)malloc(f->bufSize);
    f->fileSize = st.st_size;
    HMMIO h = f->buf ? Put(f) : 0;
    if (!h) {
      free(f->buf);
      delete f;
      SetError(info, MMIOERR_OUTOFMEMORY);
    }
    return h;
  }
  if (flags & MMIO_EXIST) {
    struct stat st;
    if (stat(path, &st) == 0) return 1;
    SetError(info, MMIOERR_FILENOTFOUND);
    return 0;
  }
  if (flags & MMIO_DELETE) {
    if (unlink(path) == 0) return 1;
    SetError(info, errno == ENOENT ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN);
    return 0;
  }
  int access = (flags & 3) == MMIO_WRITE ? O_WRONLY : (flags & 3) == MMIO_READWRITE ? O_RDWR : O_RDONLY;
  int oflags = access | O_CLOEXEC;
  // A file we create never follows a symbolic link at its own name.
  if (flags & MMIO_CREATE) {
    if (access == O_RDONLY) access = O_RDWR;
    oflags = access | O_CLOEXEC | O_CREAT | O_TRUNC | O_NOFOLLOW;
  }
  // Opened without waiting, so a pipe or device at the name cannot hang
  // us; anything but an ordinary file is refused.
  int fd = open(path, oflags | O_NONBLOCK, 0666);
  if (fd < 0) {
    SetError(info, errno == ENOENT ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN);
    return 0;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    SetError(info, MMIOERR_CANNOTOPEN);
    return 0;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  MmioFile* f = new MmioFile;
  f->fd = fd;
  f->writable = access != O_RDONLY;
  f->bufSize = kDefaultBuffer;
  if (info && info->cchBuffer >= 4096 && info->cchBuffer <= 16 * 1024 * 1024)
    f->bufSize = (size_t)info->cchBuffer;
  f->buf = (char*)malloc(f->bufSize);
  f->fileSize = st.st_size;
  HMMIO h = f->buf ? Put(f) : 0;
  if (!h) {
    close(fd);
    free(f->buf);
    delete f;
    SetError(info, MMIOERR_OUTOFMEMORY);
    return 0;
  }
  return h;
}

MMRESULT mmioClose(HMMIO h, UINT flags) {
  MmioFile* f = Get(h);
  if (!f) return MMSYSERR_INVALHANDLE;
  bool written = f->writable ? Flush(f) : true;
  bool closed = (f->keepFd && (flags & MMIO_FHOPEN)) ? true : close(f->fd) == 0;
  {
    std::lock_guard<std::mutex> guard(g_filesLock);
    g_files[h] = nullptr;
  }
  free(f->buf);
  delete f;
  if (!written) return MMIOERR_CANNOTWRITE;
  return closed ? 0 : MMIOERR_CANNOTCLOSE;
}

MMRESULT mmioGetInfo(HMMIO h, MMIOINFO* info, UINT) {
  MmioFile* f = Get(h);
  if (!f || !info) return MMSYSERR_INVALHANDLE;
  info->dwFlags = f->writable ? MMIO_READWRITE : MMIO_READ;
  info->wErrorRet = 0;
  info->cchBuffer = (LONG)f->bufSize;
  info->adwInfo[0] = (DWORD)f->fd;
  info->sysError = f->sysError;
  return 0;
}

int64_t mmioRead(HMMIO h, HPSTR dst, int64_t count) {
  MmioFile* f = Get(h);
  if (!f || count < 0 || (!dst && count > 0)) return -1;
  int64_t total = 0;
  while (count > 0) {
    int64_t bufEnd = f->bufOff + (int64_t)f->bufLen;
    if (f->bufLen && f->pos >= f->bufOff && f->pos < bufEnd) {
      int64_t n = bufEnd - f->pos;
      if (n > count) n = count;
      memcpy(dst + total, f->buf + (f->pos - f->bufOff), (size_t)n);
      f->pos += n;
      total += n;
      count -= n;
      continue;
    }
    if (f->dirty && !Flush(f)) return total ? total : -1;
    if (count >= (int64_t)f->bufSize) {
      // Large: straight into the caller's memory.
      int64_t n = PRead(f->fd, dst + total, count, f->pos);
      if (n < 0) return total ? total : -1;
      f->pos += n;
      total += n;
      break;
    }
    int64_t n = PRead(f->fd, f->buf, (int64_t)f->bufSize, f->pos);
    if (n < 0) return total ? total : -1;
    f->bufOff = f->pos;
    f->bufLen = (size_t)n;
    if (n == 0) break;
  }
  return total;
}

int64_t mmioWrite(HMMIO h, const char* src, int64_t count) {
  MmioFile* f = Get(h);
  if (!f || !f->writable || count < 0 || (!src && count > 0)) return -1;
  if (count == 0) return 0;
  if (count >= (int64_t)f->bufSize) {
    // Large: straight from the caller's memory.
    if (!Flush(f)) return -1;
    f->bufLen = 0;
    int64_t n = PWrite(f, src, count, f->pos);
    if (n < 0) return -1;
    f->pos += n;
    if (f->pos > f->fileSize) f->fileSize = f->pos;
    return n;
  }
  int64_t total = 0;
  while (count > 0) {
    if (!f->dirty) {
      // Whatever was read ahead is dropped; the buffer now collects writes.
      f->bufOff = f->pos;
      f->bufLen = 0;
      f->dirty = true;
    }
    int64_t bufEnd = f->bufOff + (int64_t)f->bufLen;
    if (f->pos < f->bufOff || f->pos > bufEnd || f->pos >= f->bufOff + (int64_t)f->bufSize) {
      if (!Flush(f)) return total ? total : -1;
      continue;
    }
    int64_t room = f->bufOff + (int64_t)f->bufSize - f->pos;
    int64_t n = count < room ? count : room;
    memcpy(f->buf + (f->pos - f->bufOff), src + total, (size_t)n);
    f->pos += n;
    if (f->pos - f->bufOff > (int64_t)f->bufLen) f->bufLen = (size_t)(f->pos - f->bufOff);
    total += n;
    count -= n;
  }
  return total;
}

int64_t mmioSeek(HMMIO h, int64_t offset, int origin) {
  MmioFile* f = Get(h);
  if (!f) return -1;
  int64_t base = origin == SEEK_CUR_MM ? f->pos : origin == SEEK_END_MM ? EndOfFile(f) : 0;
  if (origin != SEEK_SET_MM && origin != SEEK_CUR_MM && origin != SEEK_END_MM) return -1;
  int64_t to = base + offset;
  if (to < 0) return -1;
  f->pos = to;
  return to;
}

// Finds a chunk from the current position: with MMIO_FINDRIFF/FINDLIST a
// RIFF/LIST chunk of ck->fccType, with MMIO_FINDCHUNK a chunk of
// ck->ckid, else the chunk that starts here.  The search never passes the
// end of the parent or of the file.  On success the position is at the
// chunk's data (past the form type of a RIFF or LIST chunk).
MMRESULT mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, UINT flags) {
  MmioFile* f = Get(h);
  if (!f || !ck) return MMSYSERR_INVALPARAM;
  int64_t limit = EndOfFile(f);
  if (parent) {
    int64_t parentEnd = (int64_t)parent->dwDataOffset + parent->cksize;
    if (parentEnd < limit) limit = parentEnd;
  }
  FOURCC wantId = ck->ckid;
  FOURCC wantType = ck->fccType;
  int64_t at = f->pos;
  for (;;) {
    if (at + 8 > limit) return MMIOERR_CHUNKNOTFOUND;
    BYTE head[12];
    mmioSeek(h, at, SEEK_SET_MM);
    if (!ReadExact(h, head, 8)) return MMIOERR_CHUNKNOTFOUND;
    FOURCC id = Le32(head);
    DWORD size = Le32(head + 4);
    FOURCC type = 0;
    bool formed = HasFormType(id);
    if (formed) {
      if (at + 12 > limit || size < 4 || !ReadExact(h, head + 8, 4)) {
        formed = false;  // too short to be one; skipped like any chunk
      } else {
        type = Le32(head + 8);
      }
    }
    bool match;
    if (flags & MMIO_FINDRIFF) match = id == FOURCC_RIFF && formed && type == wantType;
    else if (flags & MMIO_FINDLIST) match = id == FOURCC_LIST && formed && type == wantType;
    else if (flags & MMIO_FINDCHUNK) match = id == wantId;
    else match = true;
    if (match) {
      ck->ckid = id;
      ck->cksize = size;
      ck->fccType = type;
      ck->dwDataOffset = (DWORD)(at + 8);
      ck->dwFlags = 0;
      if ((int64_t)ck->dwDataOffset != at + 8) return MMIOERR_CANNOTSEEK;  // past 4 GB
      mmioSeek(h, at + (formed ? 12 : 8), SEEK_SET_MM);
      return 0;
    }
    at += 8 + (int64_t)size + (size & 1);
  }
}

// Leaves a chunk.  For a chunk being written, its size field is set to
// what was written and an odd chunk gets its zero pad byte; the pending
// bytes are written out here so a failure shows now, not at close.  The
// position ends past the chunk (and its pad).
MMRESULT mmioAscend(HMMIO h, MMCKINFO* ck, UINT flags) {
  MmioFile* f = Get(h);
  if (!f || !ck) return MMSYSERR_INVALPARAM;
  if (ck->dwFlags & MMIO_DIRTY) {
    int64_t size = f->pos - (int64_t)ck->dwDataOffset;
    if (size < 0 || size > 0xFFFFFFFFLL) return MMIOERR_CANNOTWRITE;
    if ((DWORD)size != ck->cksize) {
      BYTE field[4];
      PutLe32(field, (DWORD)size);
      int64_t end = f->pos;
      mmioSeek(h, (int64_t)ck->dwDataOffset - 4, SEEK_SET_MM);
      bool ok = WriteExact(h, field, 4);
      mmioSeek(h, end, SEEK_SET_MM);
      if (!ok) return MMIOERR_CANNOTWRITE;
      ck->cksize = (DWORD)size;
    }
    if (size & 1) {
      char pad = 0;
      if (!WriteExact(h, &pad, 1)) return MMIOERR_CANNOTWRITE;
    }
    ck->dwFlags &= ~MMIO_DIRTY;
    if (!Flush(f)) return MMIOERR_CANNOTWRITE;
    return 0;
  }
  int64_t end = (int64_t)ck->dwDataOffset + ck->cksize + (ck->cksize & 1);
  if (mmioSeek(h, end, SEEK_SET_MM) < 0) return MMIOERR_CANNOTSEEK;
  return 0;
}

// Writes a chunk header at the position: MMIO_CREATERIFF/CREATELIST make
// a RIFF/LIST chunk of ck->fccType, otherwise a chunk of ck->ckid.  The
// size written is ck->cksize; mmioAscend corrects it.
MMRESULT mmioCreateChunk(HMMIO h, MMCKINFO* ck, UINT flags) {
  MmioFile* f = Get(h);
  if (!f || !ck || !f->writable) return MMSYSERR_INVALPARAM;
  if (flags & MMIO_CREATERIFF) ck->ckid = FOURCC_RIFF;
  if (flags & MMIO_CREATELIST) ck->ckid = FOURCC_LIST;
  bool formed = (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) != 0;
  int64_t at = f->pos;
  if (at + 8 > 0xFFFFFFFFLL) return MMIOERR_CANNOTSEEK;
  BYTE head[12];
  PutLe32(head, ck->ckid);
  PutLe32(head + 4, ck->cksize);
  PutLe32(head + 8, ck->fccType);
  if (!WriteExact(h, head, formed ? 12 : 8)) return MMIOERR_CANNOTWRITE;
  ck->dwDataOffset = (DWORD)(at + 8);
  ck->dwFlags = MMIO_DIRTY;
  return 0;
}
