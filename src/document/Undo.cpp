// One level of undo.  The undo file holds what the last edit changed, not
// the whole document: for a cut or delete the removed bytes and where they
// were, for a paste the bytes it replaced, where and how many it put in
// their place, for a copy only a mark.  Such a record is relative to the
// document as the edit left it; before the document changes in any other
// way (New, Open, a recording, an edit that saves no undo information)
// the record is turned into the whole image it stands for, so Undo always
// brings back what an image of the whole document taken at the edit would.
// The file stays a WAVE file of the program's own: the format, a private
// "zwud" chunk with the record, and the bytes.
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <random>

#include "core/EditState.h"
#include "core/FormatKind.h"
#include "core/Messages.h"
#include "core/Title.h"
#include "document/Document.h"
#include "document/DocumentInternal.h"
#include "document/OwnWave.h"
#include "document/TempReplace.h"
#include "resources/ErrorCodes.h"
#include "view/WaveformView.h"
#include "wavefile/Chunks.h"
#include "wavefile/WaveFile.h"

namespace {

// What the undo file holds, as the document stands now.
struct Record {
  DWORD kind = 0;  // 0 none, UNDO_WHOLE, UNDO_DELTA, UNDO_MARK
  uint64_t nonce = 0;
  DWORD at = 0, removed = 0, inserted = 0, lengthAfter = 0;
  std::vector<BYTE> extra;
  // The document's kept chunks (markers, loops, titles) as they were
  // before the edit: they come back with the sound.
  WaveChunkList chunks;
};

Record kept;     // the undo file's
Record pending;  // the edit under way's, before KeepUndo
char pendingName[TEMP_PENDING_NAME_SIZE];
int64_t pendingDataOffset = 0;

std::vector<BYTE> (*captureExtra)() = nullptr;
void (*restoreExtra)(const std::vector<BYTE>&) = nullptr;
void (*betweenCheckAndRead)(LPCSTR) = nullptr;

uint64_t NextNonce() {
  static std::mt19937_64 gen(((uint64_t)std::random_device{}() << 32) ^ (uint64_t)time(nullptr) ^
                             (uint64_t)getpid());
  uint64_t n;
  do n = gen(); while (n == 0);
  return n;
}

// Where the samples of an own file with an undo chunk start.
int64_t DataOffset(DWORD formatSize) { return 12 + 8 + formatSize + (formatSize & 1) + 8 + 28 + 8; }

const BYTE* Format(const WaveEditState& ws) { return ws.hFormat ? ws.lpFormat : NULL; }

// Writes a record to a fresh pending file beside the undo file.  0, or
// the writer's status; `name` and the data offset then say where it is.
WORD WriteRecord(WaveEditState& ws, const UndoChunk& chunk, const OwnPiece* pieces, size_t n,
                 LPSTR name, size_t size) {
  SetBusyCursor(TRUE);
  ShowStatus(IDS_STATUS_SAVING_UNDO);
  WORD rc;
  int fd;
  if (MakePendingTempFile(TEMP_UNDO, name, size, &fd)) {
    rc = WriteOwnWave(fd, Format(ws), ws.formatSize, &chunk, pieces, n);
    if (close(fd) != 0 && rc == 0) rc = WF_BAD_CHUNK;
    if (rc != 0) {
      DropPendingTempFile(name);
      name[0] = 0;
    }
  } else {
    name[0] = 0;
    rc = WF_CANNOT_OPEN;  // no file can be made there: the writer's "cannot create"
  }
  SetBusyCursor(FALSE);
  return rc;
}

// The pending record of an edit: bytes [at, end) of the document, with
// `inserted` bytes in their place once the edit is done.
WORD SavePending(WaveEditState& ws, DWORD kind, DWORD at, DWORD end, DWORD inserted) {
  DropUndo();  // an image no edit claimed
  if (UndoDisabled) return 0;
  WORD rc = 0;
  if (ws.dataLength != 0) {
    BYTE* p = (BYTE*)GlobalLock(ws.hData);
    if (!p) {
      rc = WF_CANNOT_LOCK;
    } else {
      Record r;
      r.kind = kind;
      r.nonce = NextNonce();
      r.at = kind == UNDO_WHOLE ? 0 : at;
      r.removed = end - at;
      r.inserted = kind == UNDO_WHOLE ? 0 : inserted;
      r.lengthAfter = ws.dataLength - (end - at) + inserted;
      if (captureExtra) r.extra = captureExtra();
      try {
        r.chunks = DocumentChunks();
      } catch (const std::bad_alloc&) {
        r.chunks = WaveChunkList();  // the sound comes back without them
      }
      UndoChunk chunk;
      chunk.kind = kind;
      chunk.at = r.at;
      chunk.inserted = r.inserted;
      chunk.lengthAfter = r.lengthAfter;
      chunk.nonce = r.nonce;
      OwnPiece piece;
      piece.bytes = p + at;
      piece.count = end - at;
      rc = WriteRecord(ws, chunk, &piece, end > at ? 1 : 0, pendingName, sizeof pendingName);
      GlobalUnlock(ws.hData);
      if (rc == 0) {
        pending = r;
        pendingDataOffset = DataOffset(ws.formatSize);
      }
    }
  }
  ShowIdleStatus();
  return rc;
}

// Opens the undo file and checks it against the record: a relative
// record must be the very file it wrote.  The descriptor, or -1 with the
// reader's status (and `ioError` when a read failed rather than found
// damage).
int OpenKept(LPCSTR name, OwnWaveHeader* h, WORD* status, bool* ioError) {
  *ioError = false;
  int fd = OpenOwnWave(name, h, status);
  if (fd < 0) {
    *ioError = OwnReadFailed();
    return -1;
  }
  bool relative = kept.kind == UNDO_DELTA || kept.kind == UNDO_MARK;
  bool ok;
  if (relative) {
    ok = h->hasUndo && h->undo.nonce == kept.nonce &&
         (kept.kind == UNDO_MARK || (h->undo.at == kept.at && h->dataSize == kept.removed));
  } else {
    // A whole image: any sound WAVE file there, as long as it is not a
    // stray record of another kind.
    FormatKind k;
    ok = ClassifyFormat(h->format.data(), (DWORD)h->format.size(), &k) && k.sound &&
         (!h->hasUndo || h->undo.kind == UNDO_WHOLE);
  }
  if (!ok) {
    close(fd);
    *status = WF_BAD_CHUNK;
    return -1;
  }
  return fd;
}

// Gives the document's block the length `length` again after a resize
// for an undo that did not happen; one that did not exist before goes.
void GiveBack(WaveEditState& ws, HGLOBAL hOld, DWORD oldLength) {
  if (!hOld) {
    if (ws.hData) GlobalFree(ws.hData);
    ws.hData = 0;
  } else if (GlobalSize(ws.hData) != oldLength) {
    HGLOBAL h = GlobalReAlloc(ws.hData, oldLength, GMEM_MOVEABLE);
    if (h) ws.hData = h;
  }
}

// The block at `length` bytes once an edit or undo is done with it.
void FitBlock(WaveEditState& ws, DWORD length) {
  ws.dataLength = length;
  if (length == 0) {
    if (ws.hData) GlobalFree(ws.hData);
    ws.hData = 0;
  } else if (GlobalSize(ws.hData) != length) {
    HGLOBAL h = GlobalReAlloc(ws.hData, length, GMEM_MOVEABLE);
    if (h) ws.hData = h;  // a block that cannot shrink keeps its slack
  }
}

// Room for `need` bytes in the document's block; FALSE when it cannot be had.
bool Room(WaveEditState& ws, DWORD need) {
  if (ws.hData && GlobalSize(ws.hData) >= need) return true;
  HGLOBAL h = ws.hData ? GlobalReAlloc(ws.hData, need, GMEM_MOVEABLE)
                       : GlobalAlloc(GMEM_MOVEABLE, need ? need : 1);
  if (!h) return false;
  ws.hData = h;
  return true;
}

// Undoes a delta: the tail goes back to where it was and the removed
// bytes are read into the gap.  The bytes the edit put there that the read
// lands on are held first (none for a cut or delete), so that a read that
// fails part-way puts everything back.  `touched` says whether the
// document was left changed (only when they could not be held).
WORD UndoDelta(WaveEditState& ws, int fd, const OwnWaveHeader& h, bool* touched) {
  DWORD L = ws.dataLength, at = kept.at, I = kept.inserted, R = kept.removed;
  if (L != kept.lengthAfter || at > L || I > L - at) return WF_BAD_CHUNK;
  DWORD tail = L - at - I;
  if ((uint64_t)L - I + R > 0xFFFFFFFFull) return WF_BAD_CHUNK;
  DWORD N = L - I + R;
  DWORD keep = R < I ? R : I;
  HGLOBAL hHeld = 0;
  if (keep) {
    HoldResult r = HoldBytes(ws, at, keep, &hHeld);
    if (r != HOLD_DONE) return r == HOLD_CANNOT_LOCK ? WF_CANNOT_LOCK : WF_NO_MEMORY;
  }
  HGLOBAL hOld = ws.hData;
  if (R > I && !Room(ws, N)) {
    if (hHeld) GlobalFree(hHeld);
    return WF_NO_MEMORY;
  }
  BYTE* p = ws.hData ? (BYTE*)GlobalLock(ws.hData) : NULL;
  if (!p) {
    if (R > I) GiveBack(ws, hOld, L);
    if (hHeld) GlobalFree(hHeld);
    return WF_CANNOT_LOCK;
  }
  if (R > I) memmove(p + at + R, p + at + I, tail);
  if (ReadOwn(fd, p + at, R, h.dataOffset) != (int64_t)R) {
    // Put back the tail and what the read landed on.
    if (R > I) memmove(p + at + I, p + at + R, tail);
    if (keep) {
      memcpy(p + at, GlobalLock(hHeld), keep);
      GlobalUnlock(hHeld);
    }
    GlobalUnlock(ws.hData);
    if (R > I) GiveBack(ws, hOld, L);
    if (hHeld) GlobalFree(hHeld);
    *touched = false;
    return WF_SHORT_READ;
  }
  if (I > R) memmove(p + at + R, p + at + I, tail);
  GlobalUnlock(ws.hData);
  if (hHeld) GlobalFree(hHeld);
  FitBlock(ws, N);
  TellViewData(ws);
  return 0;
}

// Reads a whole image into the document's own block, so an undo never
// holds the waveform twice: grown to the larger of the two lengths, read
// straight into, then shrunk to the image's.
WORD UndoWhole(WaveEditState& ws, int fd, const OwnWaveHeader& h, bool* touched, LPCSTR name) {
  DWORD size = h.dataSize, oldLength = ws.dataLength;
  HGLOBAL hFormat = GlobalAlloc(GMEM_MOVEABLE, h.format.size());
  if (!hFormat) return WF_NO_MEMORY;
  BYTE* f = (BYTE*)GlobalLock(hFormat);
  if (!f) {
    GlobalFree(hFormat);
    return WF_CANNOT_LOCK;
  }
  memcpy(f, h.format.data(), h.format.size());
  GlobalUnlock(hFormat);
  HGLOBAL hOld = ws.hData;
  if (!Room(ws, size > oldLength ? size : oldLength)) {
    GlobalFree(hFormat);
    return WF_NO_MEMORY;
  }
  BYTE* p = (BYTE*)GlobalLock(ws.hData);
  if (!p) {
    GiveBack(ws, hOld, oldLength);
    GlobalFree(hFormat);
    return WF_CANNOT_LOCK;
  }
  int64_t got = ReadOwn(fd, p, size, h.dataOffset);
  GlobalUnlock(ws.hData);
  if (got != (int64_t)size) {
    // The samples were being read over the document's.
    *touched = oldLength != 0;
    GiveBack(ws, hOld, oldLength);
    GlobalFree(hFormat);
    return WF_SHORT_READ;
  }
  FitBlock(ws, size);
  JournalExpectBase();
  SetDocumentData(ws, hFormat, (DWORD)h.format.size(), ws.hData, size, TRUE);
  JournalBaseOwn(ws, name, 1);  // the image is the document now
  return 0;
}

// Writes the whole image the kept record stands for to a fresh pending
// file: the document itself for a mark, the document with the removed
// bytes put back for a delta.  0 or the writer's (or reader's) status.
WORD WriteImage(WaveEditState& ws, LPSTR name, size_t size, uint64_t nonce) {
  OwnPiece pieces[3];
  size_t n = 0;
  int fd = -1;
  BYTE* p = NULL;
  WORD rc = 0;
  if (ws.dataLength && !(p = (BYTE*)GlobalLock(ws.hData))) return WF_CANNOT_LOCK;
  if (kept.kind == UNDO_MARK) {
    pieces[n].bytes = p;
    pieces[n++].count = ws.dataLength;
  } else {
    char undo[TEMP_NAME_SIZE];
    OwnWaveHeader h;
    bool ioError;
    DWORD L = ws.dataLength, at = kept.at, I = kept.inserted;
    if (L != kept.lengthAfter || at > L || I > L - at) rc = WF_BAD_CHUNK;
    else if (!PrepareTempFileForRead(TEMP_UNDO, undo, sizeof undo)) rc = WF_CANNOT_OPEN;
    else if ((fd = OpenKept(undo, &h, &rc, &ioError)) >= 0) {
      pieces[n].bytes = p;
      pieces[n++].count = at;
      pieces[n].fromFd = fd;
      pieces[n].fromOffset = h.dataOffset;
      pieces[n++].count = kept.removed;
      pieces[n].bytes = p + at + I;
      pieces[n++].count = L - at - I;
    }
  }
  if (rc == 0) {
    UndoChunk chunk;
    chunk.kind = UNDO_WHOLE;
    chunk.nonce = nonce;
    rc = WriteRecord(ws, chunk, pieces, n, name, size);
  }
  if (fd >= 0) close(fd);
  if (p) GlobalUnlock(ws.hData);
  return rc;
}

}  // namespace

void SetUndoExtraState(std::vector<BYTE> (*capture)(), void (*restore)(const std::vector<BYTE>&)) {
  captureExtra = capture;
  restoreExtra = restore;
}

void SetUndoReadSeam(void (*seam)(LPCSTR name)) { betweenCheckAndRead = seam; }

WORD SaveUndo(WaveEditState& ws) { return SavePending(ws, UNDO_WHOLE, 0, ws.dataLength, 0); }

WORD SaveUndoDelta(WaveEditState& ws, DWORD at, DWORD end, DWORD inserted) {
  return SavePending(ws, UNDO_DELTA, at, end, inserted);
}

WORD SaveUndoMark(WaveEditState& ws) { return SavePending(ws, UNDO_MARK, 0, 0, 0); }

BOOL KeepUndo() {
  if (!pendingName[0]) return TRUE;  // nothing was written: the old file stays, as it should
  BOOL done = CommitPendingTempFile(TEMP_UNDO, pendingName);
  pendingName[0] = 0;
  if (done) kept = pending;
  pending = Record();
  return done;
}

void DropUndo() {
  DropPendingTempFile(pendingName);
  pendingName[0] = 0;
  pending = Record();
}

bool HasPendingUndo() { return pendingName[0] != 0; }

LPCSTR PendingUndoImage() { return pendingName[0] ? pendingName : NULL; }

BOOL ReadPendingUndo(DWORD from, DWORD count, BYTE* to) {
  if (!pendingName[0] || pending.kind != UNDO_DELTA || (uint64_t)from + count > pending.removed)
    return FALSE;
  int fd = open(pendingName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FALSE;
  bool ok = ReadOwn(fd, to, count, pendingDataOffset + from) == (int64_t)count;
  close(fd);
  return ok;
}

void ForgetUndo() {
  DropUndo();
  kept = Record();
}

// Forgets the kept record and the undo file: Undo is no longer offered.
static void DropKept() {
  char name[TEMP_NAME_SIZE];
  if (PrepareTempFileForRead(TEMP_UNDO, name, sizeof name)) unlink(name);
  kept = Record();
  SetEditFlags(EF_UNDO, false);
}

WORD CoverUnrecordedChange(WaveEditState& ws) {
  if (kept.kind != UNDO_DELTA && kept.kind != UNDO_MARK) return 0;
  if (kept.kind == UNDO_DELTA && kept.lengthAfter != ws.dataLength) {
    // The document changed behind the record's back: it stands for
    // nothing now, and must not stop the edit.
    DropKept();
    return 0;
  }
  char name[TEMP_PENDING_NAME_SIZE];
  uint64_t nonce = NextNonce();
  WORD rc = WriteImage(ws, name, sizeof name, nonce);
  ShowIdleStatus();
  if (rc != 0) return rc;
  if (!CommitPendingTempFile(TEMP_UNDO, name)) return WF_CANNOT_OPEN;
  kept.kind = UNDO_WHOLE;
  kept.nonce = nonce;
  return 0;
}

void UndoBeforeReplace(WaveEditState& ws) {
  if (CoverUnrecordedChange(ws) == 0) return;
  // The earlier document cannot be kept: nothing to undo rather than
  // something wrong.
  DropKept();
}

BOOL WriteUndoImage(WaveEditState& ws, LPCSTR path) {
  if (kept.kind == 0) {
    // No record of ours: whatever sound file sits there is the image.
    char name[TEMP_NAME_SIZE];
    if (!PrepareTempFileForRead(TEMP_UNDO, name, sizeof name)) return FALSE;
  }
  char name[TEMP_PENDING_NAME_SIZE];
  OwnWaveHeader h;
  WORD rc = 0;
  bool ioError;
  std::vector<BYTE> bytes;
  std::vector<BYTE> format(Format(ws), Format(ws) + ws.formatSize);
  if (kept.kind == UNDO_WHOLE || kept.kind == 0) {
    char undo[TEMP_NAME_SIZE];
    PrepareTempFileForRead(TEMP_UNDO, undo, sizeof undo);
    int fd = OpenKept(undo, &h, &rc, &ioError);
    if (fd < 0) return FALSE;
    bytes.resize(h.dataSize);
    bool ok = ReadOwn(fd, bytes.data(), h.dataSize, h.dataOffset) == (int64_t)h.dataSize;
    close(fd);
    if (!ok) return FALSE;
    format = h.format;
  } else {
    if (WriteImage(ws, name, sizeof name, 1) != 0) return FALSE;
    int fd = OpenOwnWave(name, &h, &rc);
    DropPendingTempFile(name);  // its lock too: the open descriptor keeps the bytes
    if (fd < 0) return FALSE;
    bytes.resize(h.dataSize);
    bool ok = ReadOwn(fd, bytes.data(), h.dataSize, h.dataOffset) == (int64_t)h.dataSize;
    close(fd);
    if (!ok) return FALSE;
  }
  int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return FALSE;
  OwnPiece piece;
  piece.bytes = bytes.data();
  piece.count = (DWORD)bytes.size();
  rc = WriteOwnWave(out, format.data(), (DWORD)format.size(), NULL, &piece, 1);
  close(out);
  return rc == 0;
}

WORD RestoreUndo(WaveEditState& ws) {
  if (!(EditFlags & EF_EDITING)) return 0;
  StopTransportFirst();
  ShowStatus(IDS_STATUS_RECOVERING_UNDO);
  char name[TEMP_NAME_SIZE];
  WORD rc;
  bool loaded = false, touched = false, ioError = false;
  if (PrepareTempFileForRead(TEMP_UNDO, name, sizeof name)) {
    SetBusyCursor(TRUE);
    OwnWaveHeader h;
    int fd = OpenKept(name, &h, &rc, &ioError);
    if (fd >= 0) {
      if (betweenCheckAndRead) betweenCheckAndRead(name);
      DWORD kind = kept.kind;
      if (kind == UNDO_MARK) {
        TellViewData(ws);  // the document is the one of the copy already
        rc = 0;
      } else if (kind == UNDO_DELTA) {
        rc = UndoDelta(ws, fd, h, &touched);
        if (rc == 0) JournalSplice(kept.at, kept.inserted, name, h.dataOffset, kept.removed);
      } else {
        rc = UndoWhole(ws, fd, h, &touched, name);
      }
      // Nothing changed; the file could not be read whole just now (a disk
      // error, or cut short since it was checked).
      if (rc == WF_SHORT_READ && !touched) ioError = true;
      close(fd);
      if (rc == 0) {
        if (kind == UNDO_DELTA) kept.kind = UNDO_MARK;  // the image is the document now
        if (restoreExtra) restoreExtra(kept.extra);
        try {
          SetDocumentChunks(WaveChunkList(kept.chunks));
        } catch (const std::bad_alloc&) {
          ClearDocumentChunks();
        }
      }
    }
    SetBusyCursor(FALSE);
    loaded = rc == 0;
    if (loaded) rc = (WORD)TakeViewError();
  } else {
    rc = WF_CANNOT_OPEN;  // the reader's "cannot be opened"
  }
  LastError = rc;
  if (touched) {
    // The samples could not all be read after the file was found sound
    // (a disk error, or the file cut short meanwhile): the document's
    // bytes are partly the undo image's now.  The undo stays on offer to
    // be tried again, and the caller says the temporary file failed.
    rc = ERR_TEMP_FILE;
    LastError = rc;
    SetDocumentDirty(true);
    TellViewData(ws);
    RefreshTitle();
  } else if (!loaded && ioError) {
    // The file could not be read just now: nothing changed, and the undo
    // stays on offer.
    rc = ERR_TEMP_FILE;
    LastError = rc;
  } else if (!loaded && (rc == WF_NO_MEMORY || rc == WF_CANNOT_LOCK)) {
    // A shortage of memory passes: the undo stays on offer to be tried
    // again, and the caller tells why it did not happen now.
    rc = rc == WF_NO_MEMORY ? ERR_NO_MEMORY : ERR_LOCK;
    LastError = rc;
  } else {
    // Done, or the undo file is gone or damaged: nothing more to undo.
    SetEditFlags(EF_UNDO, false);
  }
  if (loaded) {
    // The waveform now differs from what was last saved (an undo after a
    // save brings back what the file no longer holds): it counts as
    // changed, so closing asks before it is lost.
    SetDocumentDirty(true);
    RefreshTitle();
  }
  ShowIdleStatus();
  return rc;
}
