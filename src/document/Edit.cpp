// Cut, copy, delete and paste on the view's selection.  The audio
// clipboard is a WAVE file of our own, replaced only by a complete new
// one.  Every edit does all that can fail before the document changes, so
// it either is done or leaves the document, the flags, the undo file and
// the view as they were, and says why.  No edit holds a second copy of
// anything in memory: a paste parks the document's tail in the scratch
// file, resizes the block once and reads the clip and the tail into it.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/Document.h"
#include "document/DocumentInternal.h"
#include "core/EditState.h"
#include "core/Messages.h"
#include "document/TempReplace.h"
#include "core/Title.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "resources/ErrorCodes.h"
#include "view/WaveformView.h"
#include "core/FormatKind.h"
#include "wavefile/WaveFile.h"

// Saves undo information before an edit.  FALSE when it could not be
// saved and the user chose to abandon the edit.
static BOOL UndoSavedOrWaived(WaveEditState& ws) {
  if (SaveUndo(ws) == 0) return TRUE;
  // Not memory: there is nowhere to put the files, and no edit that
  // needs them can be done.
  if (TempFolderUnusable()) {
    ShowMessage(IDS_ERR_TEMP_FOLDER, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  return ShowUndoMessage(0) == IDOK;
}

// Ends an edit that changed nothing: the undo image it saved is dropped
// (the undo file keeps the earlier edit's), the status returns to idle.
static WORD EditFailed(WORD code) {
  DropUndo();
  SetBusyCursor(FALSE);
  ShowStatus(IDS_STATUS_IDLE);
  LastError = code;
  return code;
}

// Writes the bytes [start, end) as the new audio clipboard: under a
// pending name first, renamed over the clipboard only once whole, so a
// write that fails leaves the clipboard as it was.
static BOOL WriteClipboard(WaveEditState& ws, DWORD start, DWORD end) {
  char pending[TEMP_PENDING_NAME_SIZE];
  int fd;
  if (!MakePendingTempFile(TEMP_CLIPBOARD, pending, sizeof pending, &fd)) return FALSE;
  WORD rc = WriteWaveFileTo(fd, ws.hFormat, ws.formatSize, ws.hData, start, end);
  if (close(fd) != 0) rc = rc ? rc : WF_BAD_CHUNK;
  if (rc != 0) {
    DropPendingTempFile(pending);
    return FALSE;
  }
  return CommitPendingTempFile(TEMP_CLIPBOARD, pending);
}

WORD EditSelection(WaveEditState& ws, WORD mode) {
  if (!(EditFlags & EF_EDITING)) return 0;
  StopTransportFirst();
  if (!UndoSavedOrWaived(ws)) {
    DropUndo();
    return 0;
  }

  if (!ws.hData || ws.dataLength == 0) {
    DropUndo();
    LastError = ERR_NO_WAVEFORM;
    return ERR_NO_WAVEFORM;
  }
  DWORD start, end;
  SelectionInBlocks(ws, &start, &end);
  if (start == end) {
    start = 0;
    end = ws.dataLength;
  }

  SetBusyCursor(TRUE);
  ShowStatus(IDS_STATUS_CUTTING);
  if (mode != EDIT_DELETE) {
    // A clipboard that cannot be written stops the edit: a cut would
    // leave its audio nowhere, and a copy would claim what it did not do.
    if (!WriteClipboard(ws, start, end)) {
      TakeViewError();
      return EditFailed(ERR_TEMP_FILE);
    }
    // From here on the clipboard holds the new audio, whatever follows.
    EditFlags |= EF_CLIPBOARD;
  }
  BYTE* p = NULL;
  if (mode != EDIT_COPY && !(p = (BYTE*)GlobalLock(ws.hData))) return EditFailed(ERR_LOCK);
  // The undo image takes its place before the document changes.  Should
  // that fail, a cut or delete stops: the undo file would still hold the
  // earlier edit's waveform, and undoing this one would bring back that.
  if (!KeepUndo() && mode != EDIT_COPY) {
    GlobalUnlock(ws.hData);
    return EditFailed(ERR_TEMP_FILE);
  }
  if (mode != EDIT_COPY) {
    DWORD oldLength = ws.dataLength;
    ws.dataLength -= end - start;
    if (ws.dataLength) memmove(p + start, p + end, oldLength - end);
    GlobalUnlock(ws.hData);
    if (ws.dataLength) {
      HGLOBAL h = GlobalReAlloc(ws.hData, ws.dataLength, GMEM_MOVEABLE);
      if (h) ws.hData = h;  // a block that cannot shrink keeps its slack
    } else {
      GlobalFree(ws.hData);
      ws.hData = 0;
    }
    ChunksOnRemove(ws, start, end - start);
    TellViewData(ws);
    ClearViewSelection(ws.hView);
    SetViewPosition(ws.hView, start);
  }
  SetBusyCursor(FALSE);
  ShowStatus(IDS_STATUS_IDLE);
  WORD rc = (WORD)TakeViewError();
  if (mode != EDIT_COPY) {
    if (!UndoDisabled) EditFlags |= EF_UNDO;
    DocumentDirty = 1;
    RefreshTitle();
  }
  LastError = rc;
  return rc;
}

// Whether a clip in this format may be spliced into the document: same
// tag, channels and block alignment (rate and sample size may differ).
static BOOL FormatsCompatible(WaveEditState& ws, HGLOBAL hClipFormat, DWORD clipFormatSize) {
  if (clipFormatSize < WFR_BLOCKALIGN + 2 || ws.formatSize < WFR_BLOCKALIGN + 2) return FALSE;
  const BYTE* clip = (const BYTE*)GlobalLock(hClipFormat);
  if (!clip) return FALSE;
  const BYTE* doc = (const BYTE*)ws.lpFormat;
  BOOL same = memcmp(clip + WFR_TAG, doc + WFR_TAG, 4) == 0 &&  // tag and channels
              memcmp(clip + WFR_BLOCKALIGN, doc + WFR_BLOCKALIGN, 2) == 0;
  // An extensible header's tag says nothing of its samples: 32-bit floats
  // and 32-bit integers share the tag, the channels and the block.  Their
  // subformats must be the same too.
  if (same && FormatRecordWord(doc, ws.formatSize, WFR_TAG) == WAVE_FORMAT_EXTENSIBLE) {
    FormatKind a, b;
    same = ClassifyFormat(clip, clipFormatSize, &a) && ClassifyFormat(doc, ws.formatSize, &b) &&
           a.extensible == b.extensible &&
           (!a.extensible || memcmp(clip + WFR_SUBFORMAT, doc + WFR_SUBFORMAT, 16) == 0);
  }
  GlobalUnlock(hClipFormat);
  return same;
}

// The program's error for a reader status on the clipboard file: out of
// memory, the clipboard gone, or a clipboard file that cannot be read.
static WORD ClipReadError(WORD status, LPCSTR clip) {
  if (status == WF_NO_MEMORY) return ERR_NO_MEMORY;
  if (status == WF_CANNOT_OPEN && !TempNameIsUsable(clip)) return ERR_TEMP_FILE;
  struct stat st;
  if (status == WF_CANNOT_OPEN && lstat(clip, &st) != 0 && errno == ENOENT) return ERR_CLIPBOARD_EMPTY;
  return ERR_TEMP_FILE;
}

// Gives a grown block back the length it had when a paste cannot go on;
// a block that cannot shrink keeps the slack beyond the document's bytes.
static void ShrinkBack(WaveEditState& ws, HGLOBAL hOld, DWORD oldLength) {
  if (!hOld) {
    GlobalFree(ws.hData);
    ws.hData = 0;
  } else if (oldLength) {
    HGLOBAL h = GlobalReAlloc(ws.hData, oldLength, GMEM_MOVEABLE);
    if (h) ws.hData = h;
  }
}

// The reader's status of a read of a WAVE file's samples into the
// document's block at `at`, which must bring exactly `expected` bytes.
static WORD ReadInto(WaveEditState& ws, LPCSTR name, DWORD at, DWORD expected) {
  HGLOBAL hFmt = 0, h = ws.hData;
  DWORD fmtSize = 0, size = 0;
  WORD status = ReadWholeWaveFile(name, &hFmt, &fmtSize, &h, &size, at);
  if (hFmt) GlobalFree(hFmt);
  if (status == 0 && size != expected) status = WF_SHORT_READ;  // changed since it was written
  return status;
}

// Whether a failed read may have written some of the samples before it
// stopped: the header had been found sound and the samples were coming.
static bool MayHaveWritten(WORD status) { return status == WF_SHORT_READ || status == WF_BAD_CHUNK; }

// Parks the bytes [from, to) of the document in the scratch file, written
// through the descriptor that made it.  FALSE when they are not all there.
static BOOL WriteScratch(WaveEditState& ws, DWORD from, DWORD to, LPSTR name, size_t size) {
  if (!PrepareTempFileForWrite(TEMP_SCRATCH, name, size)) return FALSE;
  int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return FALSE;
  WORD rc = WriteWaveFileTo(fd, ws.hFormat, ws.formatSize, ws.hData, from, to);
  if (close(fd) != 0 && rc == 0) rc = WF_BAD_CHUNK;
  if (rc != 0) unlink(name);
  return rc == 0;
}

// [head][selection][tail] becomes [head][clip][tail] with the tail
// travelling through the scratch file: no second copy of anything in
// memory.  Every step that can fail before a byte moves leaves the
// document as it was; a read that fails after bytes moved is put right
// from the scratch file (the tail) or the undo image just written (the
// selection).  0, or the program's error, the document then as before.
static WORD PasteThroughScratch(WaveEditState& ws, LPCSTR clip, DWORD start, DWORD end,
                                DWORD clipSize) {
  DWORD oldLength = ws.dataLength, tail = oldLength - end;
  DWORD newLength = start + clipSize + tail;
  char scratch[TEMP_NAME_SIZE] = "";
  if (tail && !WriteScratch(ws, end, oldLength, scratch, sizeof scratch)) return ERR_TEMP_FILE;
  // Room for the larger of the two, shrunk only once all is in place.
  HGLOBAL hOld = ws.hData;
  DWORD room = newLength > oldLength ? newLength : oldLength;
  if (!hOld || GlobalSize(hOld) < room) {
    HGLOBAL h = hOld ? GlobalReAlloc(hOld, room, GMEM_MOVEABLE) : GlobalAlloc(GMEM_MOVEABLE, room);
    if (!h) {
      if (scratch[0]) unlink(scratch);
      return 2;
    }
    ws.hData = h;
  }
  // A paste that grows the document brings the tail back first: it lands
  // beyond the selection, which stays whole until the clip comes.  One
  // that shrinks it must write the clip first.
  bool grows = clipSize >= end - start;
  bool selectionHit = false, tailHit = false;
  WORD status = 0;
  if (grows && tail) {
    status = ReadInto(ws, scratch, start + clipSize, tail);
    tailHit = status == 0 || MayHaveWritten(status);
  }
  if (status == 0) {
    status = ReadInto(ws, clip, start, clipSize);
    selectionHit = status == 0 || MayHaveWritten(status);
  }
  if (status == 0 && !grows && tail) {
    status = ReadInto(ws, scratch, start + clipSize, tail);
    tailHit = status == 0 || MayHaveWritten(status);
  }
  WORD rc = 0;
  if (status != 0) {
    rc = status == WF_NO_MEMORY ? 2 : 9;
    BOOL restored = TRUE;
    if (selectionHit) {
      LPCSTR image = PendingUndoImage();
      restored = image && ReadInto(ws, image, 0, oldLength) == 0;
    } else if (tailHit) {
      restored = ReadInto(ws, scratch, end, tail) == 0;
    }
    if (!restored) {
      // Only a disk that fails twice gets here: the bytes that could not
      // be put back are lost, and the document is told it changed.
      DocumentDirty = 1;
    }
    ShrinkBack(ws, hOld, oldLength);
  } else {
    ws.dataLength = newLength;
    if (newLength == 0) {
      GlobalFree(ws.hData);
      ws.hData = 0;
    } else if (GlobalSize(ws.hData) != newLength) {
      HGLOBAL h = GlobalReAlloc(ws.hData, newLength, GMEM_MOVEABLE);
      if (h) ws.hData = h;  // a block that cannot shrink keeps its slack
    }
  }
  if (scratch[0]) unlink(scratch);  // lives only while a paste runs
  return rc;
}

// The same with the clip read whole into a block of its own and the tail
// moved inside the document's block: it costs the clip's size in memory,
// and every step that can fail comes before the first byte moves.
static WORD PasteThroughMemory(WaveEditState& ws, LPCSTR clip, DWORD start, DWORD end,
                               DWORD clipSize) {
  DWORD oldLength = ws.dataLength, tail = oldLength - end;
  DWORD newLength = oldLength - (end - start) + clipSize;
  // The clip, whole, in a block of its own.
  HGLOBAL hFmt = 0, hClip = 0;
  DWORD fmtSize = 0, size = 0;
  WORD status = ReadWholeWaveFile(clip, &hFmt, &fmtSize, &hClip, &size, 0);
  if (hFmt) GlobalFree(hFmt);
  if (status == 0 && size != clipSize) status = WF_SHORT_READ;  // changed since it was checked
  if (status != 0) {
    if (hClip) GlobalFree(hClip);
    return ClipReadError(status, clip);
  }
  // Room for it: a block that grows keeps its bytes (and a failed resize
  // leaves the block as it was).
  HGLOBAL hOld = ws.hData;
  if (newLength > oldLength) {
    HGLOBAL h = hOld ? GlobalReAlloc(hOld, newLength, GMEM_MOVEABLE)
                     : GlobalAlloc(GMEM_MOVEABLE, newLength);
    if (!h) {
      GlobalFree(hClip);
      return 2;
    }
    ws.hData = h;
  }
  BYTE* p = ws.hData ? (BYTE*)GlobalLock(ws.hData) : NULL;
  const BYTE* c = (const BYTE*)GlobalLock(hClip);
  if ((ws.hData && !p) || !c) {
    WORD code = 1;
    if (p) GlobalUnlock(ws.hData);
    if (c) GlobalUnlock(hClip);
    GlobalFree(hClip);
    if (newLength > oldLength) ShrinkBack(ws, hOld, oldLength);
    return code;
  }
  // [head][selection][tail] becomes [head][clip][tail]: nothing below can fail.
  if (p) {
    memmove(p + start + clipSize, p + end, tail);
    memcpy(p + start, c, clipSize);
    GlobalUnlock(ws.hData);
  }
  GlobalUnlock(hClip);
  GlobalFree(hClip);
  ws.dataLength = newLength;
  if (ws.hData && newLength == 0) {
    GlobalFree(ws.hData);
    ws.hData = 0;
  } else if (ws.hData && GlobalSize(ws.hData) != newLength) {
    HGLOBAL h = GlobalReAlloc(ws.hData, newLength, GMEM_MOVEABLE);
    if (h) ws.hData = h;  // a block that cannot shrink keeps its slack
  }

  return 0;
}

WORD PasteAudio(WaveEditState& ws) {
  if (!(EditFlags & EF_CLIPBOARD)) {
    LastError = ERR_CLIPBOARD_EMPTY;
    return ERR_CLIPBOARD_EMPTY;
  }
  StopTransportFirst();
  if (!UndoSavedOrWaived(ws)) {
    DropUndo();
    return 0;
  }

  SetBusyCursor(TRUE);
  ShowStatus(IDS_STATUS_PASTING);

  // The paste point: the selection, or the play position without one.
  DWORD start, end;
  SelectionInBlocks(ws, &start, &end);
  if (start == end) {
    start = PositionInBlocks(ws, GetViewPosition(ws.hView));
    end = start;
  }

  // The clip is checked before anything else: a paste either is done or
  // changes nothing at all (data, length, format, flags, undo, view).
  char clip[TEMP_NAME_SIZE];
  if (!PrepareTempFileForRead(TEMP_CLIPBOARD, clip, sizeof clip))
    return EditFailed(TempNameIsUsable(clip) ? ERR_CLIPBOARD_EMPTY : ERR_TEMP_FILE);
  HGLOBAL hClipFormat = 0;
  DWORD clipFormatSize = 0, clipSize = 0;
  WORD status =
      ReadWholeWaveFile(clip, &hClipFormat, &clipFormatSize, NULL, &clipSize,
                        WAVE_FORMAT_ONLY);
  if (status != 0) return EditFailed(ClipReadError(status, clip));
  BOOL compatible = FormatsCompatible(ws, hClipFormat, clipFormatSize);
  GlobalFree(hClipFormat);
  if (!compatible) return EditFailed(ERR_INCOMPATIBLE);

  DWORD oldLength = ws.dataLength, selected = end - start;
  // The new length must still be a 32-bit count.
  if ((uint64_t)oldLength - selected + clipSize > 0xFFFFFFFFull) return EditFailed(ERR_NO_MEMORY);

  // A paste that shrinks the document writes the clip over the
  // selection before the tail can come back; without an undo image of
  // the document to restore from, the clip is held in a block of its own
  // instead, so such a paste too either is done or changes nothing.
  BOOL shrinks = clipSize < selected;
  WORD failed = (shrinks && !PendingUndoImage()) ? PasteThroughMemory(ws, clip, start, end, clipSize)
                                             : PasteThroughScratch(ws, clip, start, end, clipSize);
  if (failed) return EditFailed(failed);
  ChunksOnReplace(ws, start, selected, clipSize);
  if (!KeepUndo()) {
    // Done, but the undo file still holds the edit before: undoing this
    // one would bring that back, so it is not offered, and the user is
    // told the temporary file failed.
    EditFlags &= (BYTE)~EF_UNDO;
    TellViewData(ws);
    ClearViewSelection(ws.hView);
    SetViewPosition(ws.hView, start);
    DocumentDirty = 1;
    RefreshTitle();
    SetBusyCursor(FALSE);
    ShowStatus(IDS_STATUS_IDLE);
    TakeViewError();
    LastError = ERR_TEMP_FILE;
    return ERR_TEMP_FILE;
  }

  TellViewData(ws);
  ClearViewSelection(ws.hView);
  SetViewPosition(ws.hView, start);
  ShowStatus(IDS_STATUS_IDLE);
  SetBusyCursor(FALSE);
  TransportFlags |= TF_PLAYABLE;
  if (!UndoDisabled) EditFlags |= EF_UNDO;
  DocumentDirty = 1;
  RefreshTitle();
  WORD rc = (WORD)TakeViewError();
  if (rc) LastError = rc;
  return rc;
}
