// The take in progress, kept so that a crash, a kill or a power cut loses
// at most the last second of it: the format file beside the record file,
// the samples written from the device's buffers as they fill (a ten-second
// buffer would otherwise reach the file only when it comes back), and at
// the next start the leftovers of an instance whose lock is free.
#include "transport/TakeRecovery.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/EditState.h"
#include "core/Messages.h"
#include "document/TempFiles.h"
#include "platform/kernel/kernel.h"
#include "resources/ErrorCodes.h"
#include "resources/ResourceIds.h"
#include "transport/TransportInternal.h"
#include "wavefile/WaveFile.h"

static DWORD FileDataLimit(const BYTE* format, DWORD formatSize) {
  return WaveDataLimit(formatSize, FormatBlockAlign(format, formatSize));
}
DWORD (*RecordDataLimit)(const BYTE* format, DWORD formatSize) = FileDataLimit;
DWORD (*RecordFileWrite)(HFILE file, const BYTE* p, DWORD count) = WriteHuge;

namespace {

// ---- The format file ----------------------------------------------------------

// Longest format file read back: a format record of a few hundred bytes in
// hex and two keys.
const size_t kFormatFileMax = 4096;

// The folder of the temporary files; "" (which no call can open) when no
// folder can hold them.
const char* Folder() {
  const char* f = TempFolder();
  return f ? f : "";
}

std::string InFolder(const char* name) {
  return Folder()[0] ? std::string(Folder()) + "/" + name : std::string();
}

std::string NameOf(const char* pattern, int n) {
  char name[TEMP_NAME_SIZE];
  wsprintfn(name, sizeof name, pattern, n);
  return InFolder(name);
}

void SyncFolder() {
  int fd = open(Folder(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t w = write(fd, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += (size_t)w;
  }
  return true;
}

// Writes `text` under a pending name beside `path` (locked, so that no
// sweep of leftovers takes it), pushes it to the disk and renames it.
bool WriteWhole(const std::string& path, const std::string& text) {
  std::string pending = path + ".~zwXXXXXX";
  int fd = mkostemp(pending.data(), O_CLOEXEC);
  if (fd < 0) return false;
  flock(fd, LOCK_EX | LOCK_NB);
  bool ok = WriteAll(fd, text) && fsync(fd) == 0;
  close(fd);
  if (ok) ok = rename(pending.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(pending.c_str());
    return false;
  }
  SyncFolder();  // the names of the record file and of this one
  return true;
}

std::string FormatFileText(const BYTE* format, DWORD formatSize) {
  static const char hex[] = "0123456789abcdef";
  std::string s = "kind=recording\nformat=";
  for (DWORD i = 0; i < formatSize; i++) {
    s += hex[format[i] >> 4];
    s += hex[format[i] & 15];
  }
  return s + "\n";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The format record a format file holds: "kind=recording" and "format="
// with the record in hex, a record the program can record in (channels, a
// rate, blocks and a byte rate).  False for anything else.
bool ParseFormatFile(const std::string& text, std::vector<BYTE>* format) {
  bool kind = false, haveFormat = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "kind") {
      if (value != "recording") return false;
      kind = true;
    } else if (key == "format") {
      if (value.size() % 2 || value.size() / 2 < WFR_MIN_SIZE) return false;
      format->clear();
      for (size_t i = 0; i < value.size(); i += 2) {
        int hi = HexDigit(value[i]), lo = HexDigit(value[i + 1]);
        if (hi < 0 || lo < 0) return false;
        format->push_back((BYTE)(hi << 4 | lo));
      }
      haveFormat = true;
    }
  }
  if (!kind || !haveFormat) return false;
  const BYTE* f = format->data();
  DWORD size = (DWORD)format->size();
  return FormatRecordWord(f, size, WFR_CHANNELS) != 0 &&
         FormatRecordDword(f, size, WFR_RATE) != 0 &&
         FormatRecordWord(f, size, WFR_BLOCKALIGN) != 0 &&
         FormatRecordDword(f, size, WFR_AVGBYTES) != 0;
}

// Reads a file of the temporary folder, never through a link, at most
// `max` bytes; false when it is no plain file or longer.
bool ReadSmallFile(const std::string& path, size_t max, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size <= max;
  out->clear();
  char buf[1024];
  while (ok) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    out->append(buf, (size_t)r);
    if (out->size() > max) ok = false;
  }
  close(fd);
  return ok;
}

// ---- The take being recorded --------------------------------------------------

struct Take {
  bool on = false;
  uint64_t written = 0;  // bytes of the take in the record file
  WORD front = 0;        // the buffer due back next: it holds byte bytesRecorded
  bool failed = false;   // a write failed: nothing more goes to the file
  DWORD lastFlush = 0;   // GetTickCount of the last flush
  std::string formatFile;
};
Take take;

// Writes count bytes of a buffer; false when this write failed.  After a
// failure nothing more is written (and nothing more said).
bool WriteOut(const BYTE* p, DWORD count) {
  if (take.failed || count == 0) return true;
  if (RecordFileWrite(EditState.hRecordFile, p, count) != count) {
    take.failed = true;
    return false;
  }
  take.written += count;
  return true;
}

}  // namespace

void BeginTake(const BYTE* format, DWORD formatSize) {
  take = Take{};
  take.on = true;
  take.lastFlush = GetTickCount();
  int n = TempFileNumber();
  if (n < 0 || !format) return;
  std::string path = NameOf(TakeFormatFilePattern, n);
  if (WriteWhole(path, FormatFileText(format, formatSize))) take.formatFile = path;
}

BOOL WriteTakeBuffer(const WAVEHDR* header, DWORD n) {
  const WaveEditState& ws = EditState;
  // The timer may have written the start of it already.
  uint64_t from = ws.bytesRecorded;
  DWORD skip = take.written > from ? (DWORD)std::min<uint64_t>(take.written - from, n) : 0;
  take.front = (WORD)((header->dwUser + 1) % 2);
  return WriteOut((const BYTE*)header->lpData + skip, n - skip) ? TRUE : FALSE;
}

void FlushTakeInProgress(DWORD position) {
  WaveEditState& ws = EditState;
  if (!take.on || take.failed || !ws.hWaveIn || (ws.TransportState & TS_STOPPING)) return;
  if (ws.hRecordFile == HFILE_ERROR) return;
  DWORD now = GetTickCount();
  if (now - take.lastFlush < TAKE_FLUSH_MS) return;
  take.lastFlush = now;

  // The bytes since the last buffer came back lie in the buffer due back
  // next and then in the other one: a buffer comes back part-filled only
  // when a pause or stop asks for it, and its return is handled before any
  // timer.  Neither is given to the device again before its return has
  // been handled, so these bytes stay put while they are written.
  const RecordBufferSlot& front = ws.recordBuffers[take.front];
  const RecordBufferSlot& other = ws.recordBuffers[(take.front + 1) % 2];
  if (!front.hBuffer || !other.hBuffer) return;
  const DWORD size = front.header.dwBufferLength;
  DWORD filled = position - ws.bytesRecorded;  // modulo 2^32, as the device counts
  if (filled > 2 * (uint64_t)size) return;     // not a position of this recording
  DWORD cap = RecordDataLimit(ws.hFormat ? ws.lpFormat : NULL, ws.formatSize);
  uint64_t end = std::min<uint64_t>((uint64_t)ws.bytesRecorded + filled, cap);
  if (end <= take.written) return;

  bool ok = true;
  while (ok && take.written < end) {
    uint64_t at = take.written - ws.bytesRecorded;
    const RecordBufferSlot& slot = at < size ? front : other;
    uint64_t within = at < size ? at : at - size;
    uint64_t upto =
        std::min<uint64_t>(end - ws.bytesRecorded, at < size ? size : 2 * (uint64_t)size);
    ok = WriteOut((const BYTE*)slot.header.lpData + within, (DWORD)(upto - at));
  }
  if (ok) fdatasync(ws.hRecordFile);  // and so through a power cut
  if (!ok) {
    LastError = ERR_DISK_FULL;
    SendPanelNotification(PN_ERROR);  // the main window stops the recording
    return;
  }
  if (take.written >= cap) {
    // Nothing more fits in a WAVE file: the recording ends here.
    ShowStatus(IDS_STATUS_RECORD_LIMIT);
    SendPanelNotification(PN_RECORD_LIMIT);
  }
}

void EndTake() {
  if (!take.formatFile.empty()) unlink(take.formatFile.c_str());
  take = Take{};
}

// ---- Takes that crashed instances left ------------------------------------------

namespace {

// "~NNNNNN~.RCF": the number, or -1.
int FormatFileNumber(const char* name) {
  if (strlen(name) != 12 || name[0] != '~' || name[7] != '~' || strcmp(name + 8, ".RCF") != 0)
    return -1;
  int n = 0;
  for (int i = 1; i <= 6; i++) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

void RemoveTakeFiles(int n) {
  // The format first: a record file alone is no take.
  for (const char* pattern : {TakeFormatFilePattern, RecordFilePattern}) {
    std::string path = NameOf(pattern, n);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
}

// Bytes of whole blocks in a record file of `bytes`, as much as a WAVE
// file (and so a document) can hold.
DWORD UsableLength(const BYTE* format, DWORD formatSize, uint64_t bytes) {
  WORD align = FormatBlockAlign(format, formatSize);
  uint64_t n = std::min<uint64_t>(bytes, RecordDataLimit(format, formatSize));
  return (DWORD)(n - n % align);
}

}  // namespace

BOOL FindLeftoverTake(int after, LeftoverTake* out) {
  *out = LeftoverTake{};
  std::vector<int> numbers;
  if (DIR* dir = opendir(Folder())) {
    while (struct dirent* e = readdir(dir)) {
      int n = FormatFileNumber(e->d_name);
      if (n > after) numbers.push_back(n);
    }
    closedir(dir);
  }
  std::sort(numbers.begin(), numbers.end());
  for (int n : numbers) {
    struct stat own;
    if (lstat(NameOf(TakeFormatFilePattern, n).c_str(), &own) != 0 || own.st_uid != geteuid())
      continue;  // another user's, in a folder we share
    int fd = HoldTempNumber(n);
    if (fd < 0) continue;  // its instance runs: its take is its own
    LeftoverTake t;
    t.number = n;
    t.lockFd = fd;
    std::string text;
    std::vector<BYTE> format;
    struct stat rec;
    bool haveRecord =
        lstat(NameOf(RecordFilePattern, n).c_str(), &rec) == 0 && S_ISREG(rec.st_mode);
    if (haveRecord) t.changed = rec.st_mtime;
    if (!ReadSmallFile(NameOf(TakeFormatFilePattern, n), kFormatFileMax, &text) ||
        !ParseFormatFile(text, &format)) {
      if (!haveRecord || rec.st_size == 0) {
        // Nothing was recorded: nothing to tell.
        RemoveTakeFiles(n);
        FreeTempNumber(n, fd);
        continue;
      }
      t.damaged = TRUE;
      *out = t;
      return TRUE;
    }
    t.length =
        haveRecord ? UsableLength(format.data(), (DWORD)format.size(), (uint64_t)rec.st_size) : 0;
    if (t.length == 0) {
      RemoveTakeFiles(n);
      FreeTempNumber(n, fd);
      continue;
    }
    t.hFormat = GlobalAlloc(GMEM_MOVEABLE, format.size());
    BYTE* p = t.hFormat ? (BYTE*)GlobalLock(t.hFormat) : nullptr;
    if (!p) {
      // No memory for a few bytes now: the take waits for a later start.
      if (t.hFormat) GlobalFree(t.hFormat);
      FreeTempNumber(n, fd);
      continue;
    }
    memcpy(p, format.data(), format.size());
    GlobalUnlock(t.hFormat);
    t.formatSize = (DWORD)format.size();
    *out = t;
    return TRUE;
  }
  return FALSE;
}

WORD LoadLeftoverTake(const LeftoverTake* t, HGLOBAL* data, DWORD* length) {
  *data = 0;
  *length = 0;
  if (t->damaged || !t->hFormat || t->length == 0) return ERR_TEMP_FILE;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, t->length);
  if (!block) return ERR_NO_MEMORY;
  BYTE* p = (BYTE*)GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return ERR_LOCK;
  }
  int fd = open(NameOf(RecordFilePattern, t->number).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  DWORD read = fd >= 0 ? ReadHuge(fd, p, t->length) : 0xFFFFFFFF;
  if (fd >= 0) close(fd);
  GlobalUnlock(block);
  // A record file that shrank since it was found is read as far as it goes.
  const BYTE* f = (const BYTE*)GlobalLock(t->hFormat);
  WORD align = FormatBlockAlign(f, t->formatSize);
  GlobalUnlock(t->hFormat);
  if (read != 0xFFFFFFFF) read -= read % align;
  if (read == 0xFFFFFFFF || read == 0) {
    GlobalFree(block);
    return ERR_TEMP_FILE;
  }
  if (read < t->length) GlobalReAlloc(block, read, GMEM_MOVEABLE);
  *data = block;
  *length = read;
  return 0;
}

void KeepLeftoverTake(LeftoverTake* t) {
  if (t->hFormat) GlobalFree(t->hFormat);
  t->hFormat = 0;
  FreeTempNumber(t->number, t->lockFd);
  t->lockFd = -1;
}

void DiscardLeftoverTake(LeftoverTake* t) {
  RemoveTakeFiles(t->number);
  KeepLeftoverTake(t);
}
