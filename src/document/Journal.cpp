// The edit journal: what it takes to rebuild the document after the
// program is killed.  Beside the temporary files, under the instance's
// number, "~N~.JRN" holds a base (an empty document, a file as it was
// opened or saved, or a whole image of our own) and then one entry per
// completed edit and undo.  The bytes an entry brings in are the clip or
// the undo record the edit read them from: those files are replaced only
// whole (a new file renamed over the old one), so a hard link to them,
// "~N~.JRN.k", keeps their bytes for as long as the journal needs them,
// at the cost of a name.  An entry is appended once its edit is done, in
// one write with its length and a check sum, so a journal cut short by a
// kill ends at the last completed edit.  Through a power cut it is the
// order that counts: the bytes an entry names (the file linked, the link,
// the journal's own name) are on the disk before the entry is written, so
// an entry that survived never names bytes that did not; and the entry
// is pushed after them, so the document is the one of the last edit
// completed before the cut.  Waiting for fresh bytes to reach the disk
// would cost a paste or an undo a good part of its time, so where the
// journal already holds them it names no file: an undo of the entry just
// before brings back what that entry took out, and a cut or copy notes
// what the clip it wrote holds, so that a paste of that same clip is
// replayed from the note.  A dead instance's journal is
// turned into "~N~.RCV" (the document after its last completed edit, a
// WAVE file) and "~N~.RCI" beside it, for the start-up offer.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/EditState.h"
#include "core/Title.h"
#include "document/Document.h"
#include "document/DocumentInternal.h"
#include "document/OwnWave.h"
#include "document/TempFiles.h"
#include "platform/kernel/kernel.h"
#include "wavefile/WaveFile.h"

namespace {

enum EntryType : DWORD {
  J_BASE_EMPTY = 1,  // dirty, name, format
  J_BASE_FILE = 2,   // dirty, name, path, dev, ino, size, mtime
  J_BASE_OWN = 3,    // dirty, name, link k (an own WAVE file)
  J_CUT = 4,         // at, count
  J_SPLICE = 5,      // at, count replaced, link k, offset, count brought in
  J_BASE_RAW = 6,    // dirty, name, link k (bare samples), format, length
  J_UNDO_LAST = 7,   // at, count replaced, count brought in: the entry before, undone
  J_CLIP = 8,        // at, count: the clip now holds these bytes of the document
  J_PASTE_CLIP = 9,  // at, count replaced, count: the clip of the last J_CLIP brought in
};

const char kMagic[4] = {'Z', 'J', 'E', '1'};

// This instance's journal: its name, its descriptor, the next link
// number, whether it can be trusted (a failure stops it until the next
// base), and whether the program asked for it at all.
std::string g_name;
int g_fd = -1;
unsigned g_nextLink = 1;
bool g_broken = true;
bool g_enabled = true;
std::vector<unsigned> g_links;
// A base that needs no file of its own (an empty document, a file) is
// written only with the first entry after it, so a document nobody
// changed costs nothing, not even a claim of the temporary number.
bool g_havePending = false;
DWORD g_pendingType = 0;
std::vector<BYTE> g_pendingBody;
// The next replacement of the document is one its caller writes a base for.
bool g_expectBase = false;
// The last entry, when it is an edit: an undo that exactly reverses it
// brings back bytes the journal already holds, and needs no link (whose
// fresh bytes would have to be pushed to the disk first).
struct LastEdit {
  bool valid = false;
  DWORD at = 0, removed = 0, inserted = 0;
} g_last;
// The clip as the last J_CLIP found it: a paste of that same file brings
// in bytes the journal holds, and needs no link to its fresh bytes.
struct ClipSeen {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec ctime = {0, 0};
  DWORD count = 0;
} g_clip;
// A J_CLIP for the journal that a base kept in memory has not started yet.
std::vector<BYTE> g_pendingClip;

bool ClipIdentity(const char* file, ClipSeen* c) {
  struct stat st;
  if (stat(file, &st) != 0) return false;
  c->dev = st.st_dev;
  c->ino = st.st_ino;
  c->size = st.st_size;
  c->ctime = st.st_ctim;
  return true;
}

uint32_t Crc(const BYTE* p, size_t n, uint32_t c = 0) {
  c = ~c;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

struct Writer {
  std::vector<BYTE> b;
  void U32(DWORD v) {
    for (int i = 0; i < 4; i++) b.push_back((BYTE)(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    U32((DWORD)v);
    U32((DWORD)(v >> 32));
  }
  void Bytes(const std::vector<BYTE>& v) {
    U32((DWORD)v.size());
    b.insert(b.end(), v.begin(), v.end());
  }
  void Str(const std::string& s) { Bytes(std::vector<BYTE>(s.begin(), s.end())); }
};

struct Reader {
  const BYTE* p;
  size_t n, at = 0;
  bool ok = true;
  DWORD U32() {
    if (at + 4 > n) {
      ok = false;
      return 0;
    }
    DWORD v = (DWORD)p[at] | (DWORD)p[at + 1] << 8 | (DWORD)p[at + 2] << 16 | (DWORD)p[at + 3] << 24;
    at += 4;
    return v;
  }
  uint64_t U64() {
    uint64_t lo = U32();
    return lo | (uint64_t)U32() << 32;
  }
  std::vector<BYTE> Bytes() {
    DWORD len = U32();
    if (!ok || at + len > n) {
      ok = false;
      return {};
    }
    std::vector<BYTE> v(p + at, p + at + len);
    at += len;
    return v;
  }
  std::string Str() {
    std::vector<BYTE> v = Bytes();
    return std::string(v.begin(), v.end());
  }
};

std::vector<BYTE> Entry(DWORD type, const Writer& w) {
  Writer e;
  e.b.insert(e.b.end(), kMagic, kMagic + 4);
  e.U32(type);
  e.U32((DWORD)w.b.size());
  BYTE t[4] = {(BYTE)type, (BYTE)(type >> 8), (BYTE)(type >> 16), (BYTE)(type >> 24)};
  e.U32(Crc(w.b.data(), w.b.size(), Crc(t, 4)));
  e.b.insert(e.b.end(), w.b.begin(), w.b.end());
  return e.b;
}

bool WriteAll(int fd, const BYTE* p, size_t n) {
  while (n) {
    ssize_t w = KernelWriteFails() ? -1 : write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

std::string JournalName() {
  char name[PATH_MAX];
  TempFileName(TEMP_UNDO, name, sizeof name);
  std::string s = name;
  size_t dot = s.rfind('.');
  return s.substr(0, dot) + ".JRN";
}
std::string LinkName(const std::string& journal, unsigned k) {
  return journal + "." + std::to_string(k);
}

void Seen(JournalCallKind kind, const std::string& path, const std::string& from = "",
          unsigned link = 0, bool note = false) {
  if (journalCallSeen) journalCallSeen(JournalCall{kind, path, from, link, note});
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Pushes a file's bytes (and its length) to the disk.
bool SyncData(int fd, const std::string& path) {
  if (fdatasync(fd) != 0) return false;
  Seen(JC_SYNC_DATA, path);
  return true;
}
bool SyncData(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = SyncData(fd, path);
  close(fd);
  return ok;
}

// Pushes the names made or changed in the folder of `path` to the disk.
bool SyncFolder(const std::string& path) {
  std::string dir = FolderOf(path);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  if (ok) Seen(JC_SYNC_FOLDER, dir);
  return ok;
}

// A file the journal is about to name, and its name, on the disk.
bool SyncLinked(const std::string& link) { return SyncData(link) && SyncFolder(link); }

std::string DocumentName() {
  if (LaunchMode != LAUNCH_FILE || !DocumentNameAtom) return "";
  char name[DOCUMENT_NAME_SIZE] = "";
  GlobalGetAtomName(DocumentNameAtom, name, sizeof name);
  return name;
}

void NewBase(DWORD type, const Writer& w, int newLink);
void Append(DWORD type, const Writer& w, unsigned link = 0, bool sync = true);

// Makes the journal ready for an entry: the base kept in memory written,
// the folder still the temporary files'.  FALSE when the entry must not
// be written (no journal, or the whole document just became the base).
bool Ready() {
  if (!g_enabled) return false;
  if (g_havePending) {
    g_havePending = false;
    Writer base;
    base.b = g_pendingBody;
    ClipSeen clip = g_clip;
    NewBase(g_pendingType, base, 0);
    if (!g_pendingClip.empty()) {
      Writer note;
      note.b = g_pendingClip;
      Append(J_CLIP, note, 0, false);
      g_clip = clip;
      g_clip.valid = clip.valid && !g_broken;
    }
    g_pendingClip.clear();
  } else if (!g_name.empty() && JournalName() != g_name) {
    // The temporary files moved to another folder (and our number there
    // went): the journal starts again there from the whole document,
    // which already holds this edit.
    EndJournal();
    JournalBaseImage(EditState, DocumentDirty);
    return false;
  }
  return !g_broken && g_fd >= 0;
}

// An entry, once what it names is on the disk; pushed there itself.
// `sync` false for a note that only later entries need: their own sync
// pushes it with them.
void Append(DWORD type, const Writer& w, unsigned link, bool sync) {
  if (g_broken || g_fd < 0) return;
  std::vector<BYTE> e = Entry(type, w);
  if (!WriteAll(g_fd, e.data(), e.size())) {
    g_broken = true;
    return;
  }
  Seen(JC_WRITE, g_name, "", link, !sync);
  if (sync && !SyncData(g_fd, g_name)) g_broken = true;
}

void RemoveLinks() {
  for (unsigned k : g_links) unlink(LinkName(g_name, k).c_str());
  g_links.clear();
}

// Starts the journal afresh with a base entry: the new journal and the
// file it names are complete before the new journal takes the old one's
// name; then the old links go.
void NewBase(DWORD type, const Writer& w, int newLink) {
  if (!g_enabled) return;
  g_havePending = false;  // this base replaces any kept in memory
  g_last.valid = false;
  g_clip.valid = false;
  std::string name = JournalName();
  std::vector<unsigned> old = g_links;
  if (name != g_name) old.clear();
  std::string pending = name + ".~zwXXXXXX";
  int fd = mkostemp(pending.data(), O_CLOEXEC);
  bool ok = fd >= 0;
  if (ok) {
    // The file the base names and the new journal are on the disk before
    // the journal takes its name; that name is, before the old links go.
    std::vector<BYTE> e = Entry(type, w);
    ok = (newLink <= 0 || SyncData(LinkName(name, (unsigned)newLink))) &&
         WriteAll(fd, e.data(), e.size());
    if (ok) Seen(JC_WRITE, pending, "", newLink > 0 ? (unsigned)newLink : 0);
    ok = ok && SyncData(fd, pending) && SyncFolder(name) &&
         rename(pending.c_str(), name.c_str()) == 0;
    if (ok) Seen(JC_RENAME, name, pending);
    ok = ok && SyncFolder(name);
    if (!ok) unlink(pending.c_str());
  }
  if (g_fd >= 0) close(g_fd);
  g_fd = -1;
  std::string oldName = g_name;
  g_name = name;
  for (unsigned k : old)
    if ((int)k != newLink) unlink(LinkName(oldName, k).c_str());
  g_links.clear();
  if (newLink > 0) g_links.push_back((unsigned)newLink);
  g_broken = !ok;
  if (ok) {
    g_fd = fd;
    if (lseek(g_fd, 0, SEEK_END) < 0) g_broken = true;
  } else if (fd >= 0) {
    close(fd);
  }
}

// A hard link to one of the program's own files, for an entry to name.
// The link's number, or -1.
int Link(LPCSTR file) {
  if (g_broken) return -1;
  unsigned k = g_nextLink++;
  std::string link = LinkName(g_name, k);
  unlink(link.c_str());
  if (::link(file, link.c_str()) != 0) {
    g_broken = true;
    return -1;
  }
  Seen(JC_LINK, link, file);
  g_links.push_back(k);
  if (!SyncLinked(link)) {
    g_broken = true;
    return -1;
  }
  return (int)k;
}

// A base kept in memory until the first entry.
void LaterBase(DWORD type, const Writer& w) {
  if (!g_enabled) return;
  EndJournal();
  g_havePending = true;
  g_pendingClip.clear();
  g_pendingType = type;
  g_pendingBody = w.b;
}

}  // namespace

void EnableEditJournal(bool on) {
  g_enabled = on;
  if (!on) EndJournal();
}

void JournalExpectBase() { g_expectBase = true; }

void JournalReplaced(WaveEditState& ws, bool recorded) {
  if (g_expectBase) {
    g_expectBase = false;
    return;
  }
  if (!recorded) {
    // A document from nowhere the journal knows: nothing to rebuild it
    // from, so no journal until the next base.
    EndJournal();
    return;
  }
  // A recording: its samples are the record file, made afresh for each
  // take, so a link keeps them; a file that holds anything else (a
  // header, less or more) is not linked, and the take is written out.
  if (!g_enabled) return;
  char rec[PATH_MAX];
  TempFileName(TEMP_RECORD, rec, sizeof rec);
  struct stat st;
  std::string name = JournalName();
  unsigned k = g_nextLink++;
  std::string link = LinkName(name, k);
  unlink(link.c_str());
  if (lstat(rec, &st) == 0 && S_ISREG(st.st_mode) && (uint64_t)st.st_size == ws.dataLength &&
      ::link(rec, link.c_str()) == 0) {
    Seen(JC_LINK, link, rec);
    Writer w;
    w.U32(DocumentDirty);
    w.Str(DocumentName());
    w.U32(k);
    w.Bytes(std::vector<BYTE>(ws.lpFormat, ws.lpFormat + ws.formatSize));
    w.U32(ws.dataLength);
    NewBase(J_BASE_RAW, w, (int)k);
    return;
  }
  JournalBaseImage(ws, DocumentDirty);
}

void JournalBaseEmpty(WaveEditState& ws) {
  Writer w;
  w.U32(0);  // nothing in it to lose
  w.Str(DocumentName());
  w.Bytes(std::vector<BYTE>(ws.lpFormat, ws.lpFormat + ws.formatSize));
  LaterBase(J_BASE_EMPTY, w);
}

void JournalBaseFile(WaveEditState& ws, LPCSTR path) {
  char full[PATH_MAX];
  struct stat st;
  if (!realpath(path, full) || stat(full, &st) != 0) {
    JournalBaseImage(ws, 0);
    return;
  }
  Writer w;
  w.U32(0);  // the document is the file's
  w.Str(DocumentName());
  w.Str(full);
  w.U64(st.st_dev);
  w.U64(st.st_ino);
  w.U64((uint64_t)st.st_size);
  w.U64((uint64_t)st.st_mtim.tv_sec);
  w.U64((uint64_t)st.st_mtim.tv_nsec);
  LaterBase(J_BASE_FILE, w);
}

void JournalBaseOwn(WaveEditState& ws, LPCSTR file, WORD dirty) {
  if (!g_enabled) return;
  // Linked under the new journal's name before it is started.
  std::string name = JournalName();
  unsigned k = g_nextLink++;
  std::string link = LinkName(name, k);
  unlink(link.c_str());
  if (::link(file, link.c_str()) != 0) {
    JournalBaseImage(ws, dirty);
    return;
  }
  Seen(JC_LINK, link, file);
  Writer w;
  w.U32(dirty);
  w.Str(DocumentName());
  w.U32(k);
  NewBase(J_BASE_OWN, w, (int)k);
}

void JournalBaseImage(WaveEditState& ws, WORD dirty) {
  if (!g_enabled) return;
  g_havePending = false;
  // The whole document, written once as a file of our own.
  std::string name = JournalName();
  unsigned k = g_nextLink++;
  std::string link = LinkName(name, k);
  unlink(link.c_str());
  int fd = open(link.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  BYTE* p = ws.dataLength ? (BYTE*)GlobalLock(ws.hData) : NULL;
  OwnPiece piece;
  piece.bytes = p;
  piece.count = p ? ws.dataLength : 0;
  bool ok = fd >= 0 && (p || !ws.dataLength) &&
            WriteOwnWave(fd, ws.lpFormat, ws.formatSize, NULL, &piece, 1) == 0;
  if (p) GlobalUnlock(ws.hData);
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) {
    unlink(link.c_str());
    EndJournal();
    return;
  }
  Seen(JC_LINK, link);
  Writer w;
  w.U32(dirty);
  w.Str(DocumentName());
  w.U32(k);
  NewBase(J_BASE_OWN, w, (int)k);
}

void JournalRecoveredDocument(WaveEditState& ws, LPCSTR image) {
  if (image)
    JournalBaseOwn(ws, image, 1);
  else
    JournalBaseImage(ws, 1);
}

void JournalCut(DWORD at, DWORD count) {
  if (!Ready()) return;
  Writer w;
  w.U32(at);
  w.U32(count);
  Append(J_CUT, w);
  g_last = LastEdit{!g_broken, at, count, 0};
}

void JournalClip(DWORD at, DWORD count, LPCSTR clip) {
  if (!g_enabled) return;
  g_last.valid = false;  // a copy's undo is a mark, a cut's entry comes next
  Writer w;
  w.U32(at);
  w.U32(count);
  ClipSeen seen;
  seen.valid = ClipIdentity(clip, &seen);
  seen.count = count;
  if (g_havePending) {
    // Written after the base, with the first edit.
    g_pendingClip = seen.valid ? w.b : std::vector<BYTE>();
    g_clip = seen;
    return;
  }
  if (!Ready()) return;
  Append(J_CLIP, w, 0, false);
  g_clip = seen;
  g_clip.valid = seen.valid && !g_broken;
}

void JournalSplice(DWORD at, DWORD replaced, LPCSTR from, int64_t offset, DWORD count) {
  ClipSeen now;
  bool sameClip = g_clip.valid && count == g_clip.count && ClipIdentity(from, &now) &&
                  now.dev == g_clip.dev && now.ino == g_clip.ino && now.size == g_clip.size &&
                  now.ctime.tv_sec == g_clip.ctime.tv_sec &&
                  now.ctime.tv_nsec == g_clip.ctime.tv_nsec;
  if (!Ready()) return;
  if (sameClip && g_clip.valid) {
    // The clip the journal noted: its bytes are in the journal already.
    Writer w;
    w.U32(at);
    w.U32(replaced);
    w.U32(count);
    Append(J_PASTE_CLIP, w);
    g_last = LastEdit{!g_broken, at, replaced, count};
    return;
  }
  char undo[PATH_MAX];
  TempFileName(TEMP_UNDO, undo, sizeof undo);
  if (g_last.valid && g_last.at == at && g_last.inserted == replaced && g_last.removed == count &&
      strcmp(from, undo) == 0) {
    // The undo of the entry before: its bytes are the ones that entry took
    // out (a paste of the same shape is not one: its clip may be other bytes).
    Writer w;
    w.U32(at);
    w.U32(replaced);
    w.U32(count);
    Append(J_UNDO_LAST, w);
    g_last.valid = false;
    return;
  }
  int k = count ? Link(from) : 0;
  if (k < 0) return;
  Writer w;
  w.U32(at);
  w.U32(replaced);
  w.U32((DWORD)k);
  w.U64((uint64_t)offset);
  w.U32(count);
  Append(J_SPLICE, w, (unsigned)k);
  g_last = LastEdit{!g_broken, at, replaced, count};
}

void EndJournal() {
  g_havePending = false;
  g_pendingClip.clear();
  g_last.valid = false;
  g_clip.valid = false;
  if (g_fd >= 0) close(g_fd);
  g_fd = -1;
  if (!g_name.empty()) {
    RemoveLinks();
    unlink(g_name.c_str());
  }
  g_name.clear();
  g_broken = true;
}

void AbandonJournalForTest() {
  g_last.valid = false;
  g_clip.valid = false;
  g_pendingClip.clear();
  if (g_fd >= 0) close(g_fd);
  g_fd = -1;
  g_name.clear();
  g_links.clear();
  g_havePending = false;
  g_broken = true;
}

void (*journalCallSeen)(const JournalCall&) = nullptr;

std::string JournalLinkName(const std::string& journal, unsigned k) { return LinkName(journal, k); }

// ---- Rebuilding a dead instance's journal ---------------------------------

namespace {

bool ReadWhole(const std::string& name, std::vector<BYTE>* out) {
  int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out->resize((size_t)st.st_size);
    ok = ReadOwn(fd, out->data(), st.st_size, 0) == st.st_size;
  }
  close(fd);
  return ok;
}

// The samples [offset, offset + count) of an own file (a link of the
// journal's), or the whole of its data with `count` ~0.
bool ReadOwnPart(const std::string& name, int64_t offset, DWORD count, std::vector<BYTE>* out,
                 std::vector<BYTE>* format = nullptr) {
  OwnWaveHeader h;
  WORD status;
  int fd = OpenOwnWave(name.c_str(), &h, &status);
  if (fd < 0) return false;
  if (format) *format = h.format;
  if (count == 0xFFFFFFFF) {
    offset = h.dataOffset;
    count = h.dataSize;
  }
  out->resize(count);
  bool ok = ReadOwn(fd, out->data(), count, offset) == (int64_t)count;
  close(fd);
  return ok;
}

// What a replay has rebuilt so far, and what a later entry may refer to.
struct Replayed {
  const std::string& journal;
  std::vector<BYTE>* format;
  std::vector<BYTE>* data;
  std::string* name;
  bool* dirty;
  bool based = false;
  // What the last edit took out, and where, for an undo of it.
  bool undoable = false;
  DWORD lastAt = 0, lastInserted = 0;
  std::vector<BYTE> lastRemoved;
  // What the clip holds, when a J_CLIP said so.
  bool haveClip = false;
  std::vector<BYTE> clip;
};

// The entry of `log` at `*at`, moving `*at` past it.  FALSE where the
// journal ends: no magic, cut short by the kill, or a wrong check sum.
bool NextEntry(const std::vector<BYTE>& log, size_t* at, DWORD* type, Reader* body) {
  if (*at + 16 > log.size() || memcmp(log.data() + *at, kMagic, 4) != 0) return false;
  Reader head{log.data() + *at + 4, 12};
  DWORD t = head.U32(), size = head.U32(), crc = head.U32();
  if (*at + 16 + size > log.size()) return false;  // cut short by the kill
  const BYTE* p = log.data() + *at + 16;
  BYTE tb[4] = {(BYTE)t, (BYTE)(t >> 8), (BYTE)(t >> 16), (BYTE)(t >> 24)};
  if (Crc(p, size, Crc(tb, 4)) != crc) return false;
  *at += 16 + size;
  *type = t;
  *body = Reader{p, size};
  return true;
}

// A J_BASE_FILE's document: the file it names, read again, when it is
// still the very file (device, inode, size and time) the entry saw.
bool ReplayBaseFile(Reader& r, Replayed& s) {
  std::string path = r.Str();
  uint64_t dev = r.U64(), ino = r.U64(), size = r.U64(), sec = r.U64(), nsec = r.U64();
  struct stat st;
  if (!r.ok || stat(path.c_str(), &st) != 0 || (uint64_t)st.st_dev != dev ||
      (uint64_t)st.st_ino != ino || (uint64_t)st.st_size != size ||
      (uint64_t)st.st_mtim.tv_sec != sec || (uint64_t)st.st_mtim.tv_nsec != nsec)
    return false;  // the file is no longer the one the document came from
  HGLOBAL hf = 0, hd = 0;
  DWORD fs = 0, ds = 0;
  if (ReadWaveFile(path.c_str(), &hf, &fs, &hd, &ds, 0) != 0) return false;
  BYTE* f = (BYTE*)GlobalLock(hf);
  s.format->assign(f, f + fs);
  GlobalUnlock(hf);
  GlobalFree(hf);
  BYTE* d = hd ? (BYTE*)GlobalLock(hd) : NULL;
  s.data->assign(d, d + (d ? ds : 0));
  if (hd) {
    GlobalUnlock(hd);
    GlobalFree(hd);
  }
  s.based = true;
  return true;
}

// A base entry: the document the edits after it start from.  FALSE when
// that document is gone or changed.
bool ReplayBase(DWORD type, Reader& r, Replayed& s) {
  *s.dirty = r.U32() != 0;
  *s.name = r.Str();
  switch (type) {
    case J_BASE_EMPTY:
      *s.format = r.Bytes();
      s.data->clear();
      s.based = r.ok;
      return true;
    case J_BASE_FILE:
      return ReplayBaseFile(r, s);
    case J_BASE_OWN: {
      DWORD k = r.U32();
      if (!r.ok || !ReadOwnPart(LinkName(s.journal, k), 0, 0xFFFFFFFF, s.data, s.format))
        return false;
      s.based = true;
      return true;
    }
    case J_BASE_RAW: {
      DWORD k = r.U32();
      *s.format = r.Bytes();
      DWORD length = r.U32();
      std::vector<BYTE> raw;
      if (!r.ok || !ReadWhole(LinkName(s.journal, k), &raw) || raw.size() < length) return false;
      raw.resize(length);
      *s.data = std::move(raw);
      s.based = true;
      return true;
    }
  }
  return false;
}

// Replaces the `n` bytes at `a` with `in`, keeping what went for an undo.
void Splice(Replayed& s, DWORD a, DWORD n, const std::vector<BYTE>& in, DWORD inserted) {
  std::vector<BYTE>& data = *s.data;
  s.lastRemoved.assign(data.begin() + a, data.begin() + a + n);
  data.erase(data.begin() + a, data.begin() + a + n);
  data.insert(data.begin() + a, in.begin(), in.end());
  s.lastAt = a;
  s.lastInserted = inserted;
  s.undoable = true;
  *s.dirty = true;
}

// An edit entry, applied to the document so far.  FALSE when it does not
// fit that document or the bytes it names are gone.
bool ReplayEdit(DWORD type, Reader& r, bool wasUndoable, Replayed& s) {
  std::vector<BYTE>& data = *s.data;
  DWORD a = r.U32(), n = r.U32();
  switch (type) {
    case J_CUT:
      if (!r.ok || !s.based || a > data.size() || n > data.size() - a) return false;
      Splice(s, a, n, {}, 0);
      return true;
    case J_SPLICE: {
      DWORD k = r.U32();
      uint64_t offset = r.U64();
      DWORD count = r.U32();
      if (!r.ok || !s.based || a > data.size() || n > data.size() - a) return false;
      std::vector<BYTE> in;
      if (count && !ReadOwnPart(LinkName(s.journal, k), (int64_t)offset, count, &in)) return false;
      Splice(s, a, n, in, count);
      return true;
    }
    case J_CLIP:
      if (!r.ok || !s.based || a > data.size() || n > data.size() - a) return false;
      s.clip.assign(data.begin() + a, data.begin() + a + n);
      s.haveClip = true;
      return true;
    case J_PASTE_CLIP: {
      DWORD count = r.U32();
      if (!r.ok || !s.based || !s.haveClip || count != s.clip.size() || a > data.size() ||
          n > data.size() - a)
        return false;
      Splice(s, a, n, s.clip, count);
      return true;
    }
    case J_UNDO_LAST: {
      DWORD count = r.U32();
      if (!r.ok || !s.based || !wasUndoable || a != s.lastAt || n != s.lastInserted ||
          count != s.lastRemoved.size() || a > data.size() || n > data.size() - a)
        return false;
      data.erase(data.begin() + a, data.begin() + a + n);
      data.insert(data.begin() + a, s.lastRemoved.begin(), s.lastRemoved.end());
      s.lastRemoved.clear();
      *s.dirty = true;
      return true;
    }
  }
  return false;
}

// Replays a journal into the document it ends with.  FALSE when it cannot
// be (a base that is gone or changed, a link missing); `dirty` says
// whether that document differs from what was last saved.
bool Replay(const std::string& journal, std::vector<BYTE>* format, std::vector<BYTE>* data,
            std::string* name, bool* dirty) {
  std::vector<BYTE> log;
  if (!ReadWhole(journal, &log)) return false;
  Replayed s{journal, format, data, name, dirty};
  size_t at = 0;
  DWORD type;
  Reader r{nullptr, 0};
  while (NextEntry(log, &at, &type, &r)) {
    bool wasUndoable = s.undoable;
    s.undoable = false;
    bool ok;
    switch (type) {
      case J_BASE_EMPTY:
      case J_BASE_FILE:
      case J_BASE_OWN:
      case J_BASE_RAW:
        ok = ReplayBase(type, r, s);
        break;
      case J_CUT:
      case J_SPLICE:
      case J_CLIP:
      case J_PASTE_CLIP:
      case J_UNDO_LAST:
        ok = ReplayEdit(type, r, wasUndoable, s);
        break;
      default:
        ok = false;
    }
    if (!ok) return false;
  }
  return s.based;
}

// Writes `bytes` to `name` complete before it takes the name: a pending
// file beside it, pushed to the disk, then renamed.
bool WriteDurably(const std::string& name, const std::vector<BYTE>& format,
                  const std::vector<BYTE>* data, const std::string* text) {
  std::string pending = name + ".~zwXXXXXX";
  int fd = mkostemp(pending.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok;
  if (data) {
    OwnPiece piece;
    piece.bytes = data->data();
    piece.count = (DWORD)data->size();
    ok = WriteOwnWave(fd, format.data(), (DWORD)format.size(), NULL, &piece, 1) == 0;
  } else {
    ok = WriteAll(fd, (const BYTE*)text->data(), text->size());
  }
  ok = ok && KernelSyncFile(fd) == 0;
  if (close(fd) != 0) ok = false;
  ok = ok && rename(pending.c_str(), name.c_str()) == 0;
  if (!ok) unlink(pending.c_str());
  return ok;
}

void RemoveJournalFiles(const std::string& journal) {
  unlink(journal.c_str());
  // Its links: "<journal>.k".
  size_t slash = journal.rfind('/');
  std::string dir = slash == std::string::npos ? "." : journal.substr(0, slash);
  std::string base = slash == std::string::npos ? journal : journal.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > base.size() + 1 && n.compare(0, base.size() + 1, base + ".") == 0 &&
        n.find_first_not_of("0123456789", base.size() + 1) == std::string::npos)
      unlink((slash == std::string::npos ? n : dir + "/" + n).c_str());
  }
  closedir(d);
}

}  // namespace

// Whether `journal` is this instance's own, still being written (its
// number given up and claimed again after the folder changed).
static bool IsOwnJournal(const std::string& journal) {
  struct stat mine, there;
  return g_fd >= 0 && fstat(g_fd, &mine) == 0 && stat(journal.c_str(), &there) == 0 &&
         mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

void RebuildJournalAt(const std::string& journal) {
  if (IsOwnJournal(journal)) return;
  std::vector<BYTE> format, data;
  std::string name;
  bool dirty = false;
  if (Replay(journal, &format, &data, &name, &dirty) && dirty && format.size() >= WFR_MIN_SIZE) {
    std::string stem = journal.substr(0, journal.size() - 4);
    std::string info = "kind=document\nname=" + name + "\n";
    if (WriteDurably(stem + ".RCI", format, nullptr, &info) &&
        !WriteDurably(stem + ".RCV", format, &data, nullptr))
      unlink((stem + ".RCI").c_str());
  }
  RemoveJournalFiles(journal);
}

void RebuildJournalOf(int number) {
  char name[PATH_MAX];
  TempFileName(TEMP_UNDO, name, sizeof name);
  std::string s = name;
  size_t slash = s.rfind('/');
  std::string dir = slash == std::string::npos ? "" : s.substr(0, slash + 1);
  char base[32];
  snprintf(base, sizeof base, "~%06d~.JRN", number);
  std::string journal = dir + base;
  struct stat st;
  if (lstat(journal.c_str(), &st) == 0 && S_ISREG(st.st_mode)) RebuildJournalAt(journal);
}

void RebuildLeftoverJournals() {
  // Found without claiming a number: a claim would make the rebuilt pair
  // carry a live instance's number.
  std::string prefix = TempFileFolder();
  std::string dir = prefix.empty() ? "." : prefix;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<int> numbers;
  while (struct dirent* e = readdir(d)) {
    int n = -1;
    char tail[8] = "";
    if (strlen(e->d_name) == 12 && sscanf(e->d_name, "~%6d~.%3s", &n, tail) == 2 &&
        strcmp(tail, "JRN") == 0 && n >= 0)
      numbers.push_back(n);
  }
  closedir(d);
  for (int n : numbers) {
    // Only a dead instance's: its lock is free (ours is held by another
    // descriptor, so it counts as taken), and held while we rebuild so
    // that no new instance takes its number meanwhile.
    char lock[32];
    snprintf(lock, sizeof lock, "~%06d~.LCK", n);
    std::string lockPath = prefix + lock;
    int fd = open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;  // alive
    }
    char base[32];
    snprintf(base, sizeof base, "~%06d~.JRN", n);
    RebuildJournalAt(prefix + base);
    if (fd >= 0) close(fd);
  }
}
