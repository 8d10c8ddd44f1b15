// Own WAVE files by descriptor: a checked header and the samples of the
// same file, and files written from pieces.
#include "document/OwnWave.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/kernel.h"
#include "wavefile/WaveFile.h"

namespace {

// Built from single bytes with shifts, so neither the machine's byte order nor the alignment of
// `p` matters: 24 08 00 00 gives 0x824, 2084.
DWORD Le32(const BYTE* p) {
  return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
}
void Put32(BYTE* p, DWORD v) {
  p[0] = (BYTE)v;
  p[1] = (BYTE)(v >> 8);
  p[2] = (BYTE)(v >> 16);
  p[3] = (BYTE)(v >> 24);
}
void Put64(BYTE* p, uint64_t v) {
  Put32(p, (DWORD)v);
  Put32(p + 4, (DWORD)(v >> 32));
}
uint64_t Le64(const BYTE* p) { return (uint64_t)Le32(p) | (uint64_t)Le32(p + 4) << 32; }

// 28 bytes. Offsets in the chunk body are kind 0, at 4, inserted 8, lengthAfter 12, nonce 16 and
// version 24; OpenOwnWave and WriteOwnWave both spell them out by hand, so they must change
// together.
const DWORD kUndoChunkSize = 4 * 4 + 8 + 4;  // kind, at, inserted, lengthAfter, nonce, version
const DWORD kUndoVersion = 1;

// Writes all of `count` bytes through the kernel's write fault.
bool WriteAll(int fd, const BYTE* p, size_t count) {
  while (count) {
    size_t part = count > (1u << 30) ? (1u << 30) : count;
    ssize_t n = KernelWriteFails() ? -1 : write(fd, p, part);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as failure too, or the loop would never end.
    if (n <= 0) return false;
    p += n;
    count -= (size_t)n;
  }
  return true;
}

// Set by a failing ReadOwn on any descriptor and cleared only by OpenOwnWave, so it covers every
// read since the last open.
bool g_readFailed = false;

}  // namespace

bool OwnReadFailed() { return g_readFailed; }

// Uses pread, so the descriptor's own position is neither used nor moved. The end of the file just
// shortens the count; an error also sets g_readFailed.
int64_t ReadOwn(int fd, BYTE* to, int64_t count, int64_t offset) {
  int64_t done = 0;
  while (done < count) {
    int64_t part = count - done > (1 << 30) ? (1 << 30) : count - done;
    ssize_t n = KernelReadFails() ? -1 : pread(fd, to + done, (size_t)part, (off_t)(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) g_readFailed = true;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int OpenOwnWave(LPCSTR name, OwnWaveHeader* h, WORD* status) {
  *status = WF_CANNOT_OPEN;
  g_readFailed = false;
  int fd = open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  int64_t end = st.st_size;
  *status = WF_BAD_CHUNK;
  BYTE head[12];
  bool fmt = false, data = false;
  h->hasUndo = false;
  if (ReadOwn(fd, head, 12, 0) == 12 && memcmp(head, "RIFF", 4) == 0 &&
      memcmp(head + 8, "WAVE", 4) == 0) {
    // The RIFF size leaves out its own 8-byte header: 136 there means the chunks end at byte 144.
    // A claim beyond the real file is cut to the file's length.
    int64_t riffEnd = 8 + (int64_t)Le32(head + 4);
    if (riffEnd > end) riffEnd = end;
    int64_t at = 12;
    while (at + 8 <= riffEnd && !data) {
      BYTE ck[8];
      if (ReadOwn(fd, ck, 8, at) != 8) {
        *status = WF_SHORT_READ;
        break;
      }
      DWORD size = Le32(ck + 4);
      int64_t body = at + 8;
      if (memcmp(ck, "data", 4) == 0) {
        // The status is still WF_BAD_CHUNK here. Since `data` is set only past this test, a
        // returned descriptor always comes with a filled format.
        if (!fmt) break;  // samples before their format
        if (body + (int64_t)size > end) {
          *status = WF_SHORT_READ;  // an own file is written whole
          break;
        }
        h->dataOffset = body;
        h->dataSize = size;
        data = true;
        break;
      }
      if (body + (int64_t)size > end) {
        *status = WF_SHORT_READ;
        break;
      }
      if (memcmp(ck, "fmt ", 4) == 0 && !fmt) {
        // Bounded before the allocation, so a damaged size cannot ask for a huge buffer.
        if (size < WFR_MIN_SIZE || size > 65536) break;
        h->format.assign(size, 0);
        if (ReadOwn(fd, h->format.data(), size, body) != (int64_t)size) {
          *status = WF_SHORT_READ;
          break;
        }
        fmt = true;
      } else if (memcmp(ck, "zwud", 4) == 0 && size >= kUndoChunkSize) {
        BYTE u[kUndoChunkSize];
        if (ReadOwn(fd, u, kUndoChunkSize, body) != (int64_t)kUndoChunkSize) {
          *status = WF_SHORT_READ;
          break;
        }
        // A record of another version is passed over and hasUndo stays as it was; the file still
        // opens for its samples.
        if (Le32(u + 24) == kUndoVersion) {
          h->hasUndo = true;
          h->undo.kind = Le32(u);
          h->undo.at = Le32(u + 4);
          h->undo.inserted = Le32(u + 8);
          h->undo.lengthAfter = Le32(u + 12);
          h->undo.nonce = Le64(u + 16);
        }
      }
      // Chunks start on even offsets: a body of 5 bytes at 20 is followed by a pad byte, and the
      // next chunk is at 26.
      at = body + size + (size & 1);
    }
  }
  if (!data) {
    close(fd);
    return -1;
  }
  *status = 0;
  return fd;
}

WORD WriteOwnWave(int fd, const BYTE* format, DWORD formatSize, const UndoChunk* undo,
                  const OwnPiece* pieces, size_t count) {
  // Summed in 64 bits so that many pieces cannot wrap past the size check below.
  uint64_t samples = 0;
  for (size_t i = 0; i < count; i++) samples += pieces[i].count;
  // With a 16-byte format, no undo and 100 sample bytes this is 4 + 8 + 16 + 8 + 100 = 136, and
  // the file is 144 bytes long. An undo chunk adds 36.
  uint64_t riff = 4 + 8 + (uint64_t)formatSize + (formatSize & 1) + (undo ? 8 + kUndoChunkSize : 0) +
                  8 + samples + (samples & 1);
  if (riff > 0xFFFFFFFFull) return WF_TOO_LARGE;
  // Zero-filled, which also supplies the pad byte after an odd-sized format.
  std::vector<BYTE> head(12 + 8 + formatSize + (formatSize & 1) + (undo ? 8 + kUndoChunkSize : 0) + 8,
                         0);
  BYTE* p = head.data();
  memcpy(p, "RIFF", 4);
  Put32(p + 4, (DWORD)riff);
  memcpy(p + 8, "WAVEfmt ", 8);
  Put32(p + 16, formatSize);
  memcpy(p + 20, format, formatSize);
  p += 20 + formatSize + (formatSize & 1);
  if (undo) {
    memcpy(p, "zwud", 4);
    Put32(p + 4, kUndoChunkSize);
    Put32(p + 8, undo->kind);
    Put32(p + 12, undo->at);
    Put32(p + 16, undo->inserted);
    Put32(p + 20, undo->lengthAfter);
    Put64(p + 24, undo->nonce);
    Put32(p + 32, kUndoVersion);
    p += 8 + kUndoChunkSize;
  }
  memcpy(p, "data", 4);
  Put32(p + 4, (DWORD)samples);
  // The header goes out first with its final sizes; the pieces then follow at the descriptor's
  // position, in array order.
  if (lseek(fd, 0, SEEK_SET) != 0 || !WriteAll(fd, head.data(), head.size()))
    return WF_CANNOT_WRITE_CHUNK;
  std::vector<BYTE> buffer;
  for (size_t i = 0; i < count; i++) {
    const OwnPiece& piece = pieces[i];
    if (piece.bytes) {
      if (!WriteAll(fd, piece.bytes, piece.count)) return WF_CANNOT_LOCK;
      continue;
    }
    // A stretch of another file, through a buffer of at most 4 MB.
    const DWORD kPortion = 4u << 20;
    DWORD want = piece.count < kPortion ? piece.count : kPortion;
    if (buffer.size() < want) buffer.resize(want);
    for (DWORD done = 0; done < piece.count;) {
      DWORD part = piece.count - done < want ? piece.count - done : want;
      // A short read fails the whole write, because the header already promises these bytes.
      if (ReadOwn(piece.fromFd, buffer.data(), part, piece.fromOffset + done) != part ||
          !WriteAll(fd, buffer.data(), part))
        return WF_CANNOT_LOCK;
      done += part;
    }
  }
  // The pad byte is counted in the RIFF size but not in the data chunk's own size.
  if (samples & 1) {
    BYTE pad = 0;
    if (!WriteAll(fd, &pad, 1)) return WF_BAD_CHUNK;
  }
  // A file that held more before is cut to what was written.
  off_t size = (off_t)(8 + riff);
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > size && ftruncate(fd, size) != 0) return WF_BAD_CHUNK;
  return 0;
}
