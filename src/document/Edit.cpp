// Cut, copy, delete and paste on the view's selection.  The audio
// clipboard is a WAVE file of our own, replaced only by a complete new
// one.  Every edit does all that can fail before the document changes, so
// it either is done or leaves the document, the flags, the undo file and
// the view as they were, and says why.  An edit costs what it touches:
// its undo information is the bytes it removes (Undo.cpp), the clipboard
// is written straight from the document's block, and a paste moves the
// tail inside the block and reads the clip straight into place.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/Document.h"
#include "document/DocumentInternal.h"
#include "core/EditState.h"
#include "core/Messages.h"
#include "document/OwnWave.h"
#include "document/TempReplace.h"
#include "core/Title.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "resources/ErrorCodes.h"
#include "view/WaveformView.h"
#include "core/FormatKind.h"
#include "wavefile/WaveFile.h"

// Saves undo information before an edit (`save` writes it).  FALSE when
// it could not be saved and the user chose to abandon the edit.
template <typename Save>
static BOOL UndoSavedOrWaived(Save save) {
  if (save() == 0) return TRUE;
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
  ShowIdleStatus();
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
  // A cut or delete keeps the bytes it removes, a copy only a mark.
  if (!UndoSavedOrWaived([&] {
        return mode == EDIT_COPY ? SaveUndoMark(ws) : SaveUndoDelta(ws, start, end, 0);
      })) {
    DropUndo();
    return 0;
  }

  SetBusyCursor(TRUE);
  ShowStatus(IDS_STATUS_CUTTING);
  // Without fresh undo information the undo file must not depend on the
  // document this edit changes.
  if (mode != EDIT_COPY && !HasPendingUndo() && CoverUnrecordedChange(ws) != 0)
    return EditFailed(ERR_TEMP_FILE);
  if (mode != EDIT_DELETE) {
    // A clipboard that cannot be written stops the edit: a cut would
    // leave its audio nowhere, and a copy would claim what it did not do.
    if (!WriteClipboard(ws, start, end)) {
      TakeViewError();
      return EditFailed(ERR_TEMP_FILE);
    }
    // From here on the clipboard holds the new audio, whatever follows.
    SetEditFlags(EF_CLIPBOARD, true);
    char clip[TEMP_NAME_SIZE];
    TempFileName(TEMP_CLIPBOARD, clip, sizeof clip);
    JournalClip(start, end - start, clip);
  }
  BYTE* p = NULL;
  if (mode != EDIT_COPY && !(p = (BYTE*)GlobalLock(ws.hData))) return EditFailed(ERR_LOCK);
  // The undo record takes its place before the document changes.  Should
  // that fail, a cut or delete stops: the undo file would still hold the
  // earlier edit's record, and undoing this one would bring back that.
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
    JournalCut(start, end - start);
  }
  SetBusyCursor(FALSE);
  ShowIdleStatus();
  WORD rc = (WORD)TakeViewError();
  if (mode != EDIT_COPY) {
    if (!UndoDisabled) SetEditFlags(EF_UNDO, true);
    SetDocumentDirty(true);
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
  } else if (GlobalSize(ws.hData) != oldLength) {
    HGLOBAL h = GlobalReAlloc(ws.hData, oldLength, GMEM_MOVEABLE);
    if (h) ws.hData = h;
  }
}

// [head][selection][tail] becomes [head][clip][tail]: the tail moves
// inside the block and the clip is read straight into place from the file
// that was checked.  Whatever can fail before a byte moves comes first.
// The bytes of the selection that the clip lands on are kept (in the
// undo record just written, else in a block of their own) so that a read
// failing part-way puts everything back.  0, or the program's error, the
// document then as before.
HoldResult HoldBytes(const WaveEditState& ws, DWORD at, DWORD count, HGLOBAL* held) {
  *held = 0;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, count);
  if (!h) return HOLD_NO_MEMORY;
  BYTE* to = (BYTE*)GlobalLock(h);
  const BYTE* from = to ? (const BYTE*)GlobalLock(ws.hData) : NULL;
  if (!from) {
    if (to) GlobalUnlock(h);
    GlobalFree(h);
    return HOLD_CANNOT_LOCK;
  }
  memcpy(to, from + at, count);
  GlobalUnlock(ws.hData);
  GlobalUnlock(h);
  *held = h;
  return HOLD_DONE;
}

static WORD PasteInPlace(WaveEditState& ws, LPCSTR clip, DWORD start, DWORD end, DWORD clipSize,
                         DWORD clipFormatSize, int64_t* clipOffset) {
  OwnWaveHeader h;
  WORD status;
  int fd = OpenOwnWave(clip, &h, &status);
  if (fd < 0) return ClipReadError(status, clip);
  *clipOffset = h.dataOffset;
  if (h.dataSize != clipSize || h.format.size() != clipFormatSize) {
    close(fd);  // changed since it was checked
    return ERR_TEMP_FILE;
  }
  DWORD oldLength = ws.dataLength, selected = end - start, tail = oldLength - end;
  DWORD newLength = oldLength - selected + clipSize;
  DWORD keep = selected < clipSize ? selected : clipSize;
  HGLOBAL hHeld = 0;
  if (keep && !HasPendingUndo()) {
    // No undo record to put the selection back from: hold it here.
    HoldResult r = HoldBytes(ws, start, keep, &hHeld);
    if (r != HOLD_DONE) {
      close(fd);
      return r == HOLD_CANNOT_LOCK ? ERR_LOCK : ERR_NO_MEMORY;
    }
  }
  auto fail = [&](WORD code) {
    if (hHeld) GlobalFree(hHeld);
    close(fd);
    return code;
  };
  HGLOBAL hOld = ws.hData;
  DWORD room = newLength > oldLength ? newLength : oldLength;
  if (!hOld || GlobalSize(hOld) < room) {
    HGLOBAL g = hOld ? GlobalReAlloc(hOld, room, GMEM_MOVEABLE) : GlobalAlloc(GMEM_MOVEABLE, room);
    if (!g) return fail(ERR_NO_MEMORY);
    ws.hData = g;
  }
  BYTE* p = (BYTE*)GlobalLock(ws.hData);
  if (!p) {
    ShrinkBack(ws, hOld, oldLength);
    return fail(ERR_LOCK);
  }
  bool grows = clipSize > selected;
  if (grows) memmove(p + start + clipSize, p + end, tail);
  if (ReadOwn(fd, p + start, clipSize, h.dataOffset) != (int64_t)clipSize) {
    // Put back what moved and what the clip landed on.
    if (grows) memmove(p + end, p + start + clipSize, tail);
    BOOL restored = TRUE;
    if (keep && hHeld) {
      memcpy(p + start, GlobalLock(hHeld), keep);
      GlobalUnlock(hHeld);
    } else if (keep) {
      restored = ReadPendingUndo(0, keep, p + start);
    }
    GlobalUnlock(ws.hData);
    ShrinkBack(ws, hOld, oldLength);
    // Only a disk that fails twice gets here: the bytes that could not be
    // put back are lost, and the document is told it changed.
    if (!restored) SetDocumentDirty(true);
    return fail(ERR_TEMP_FILE);
  }
  if (clipSize < selected) memmove(p + start + clipSize, p + end, tail);
  GlobalUnlock(ws.hData);
  fail(0);
  ws.dataLength = newLength;
  if (newLength == 0) {
    GlobalFree(ws.hData);
    ws.hData = 0;
  } else if (GlobalSize(ws.hData) != newLength) {
    HGLOBAL g = GlobalReAlloc(ws.hData, newLength, GMEM_MOVEABLE);
    if (g) ws.hData = g;  // a block that cannot shrink keeps its slack
  }
  return 0;
}

WORD PasteAudio(WaveEditState& ws) {
  if (!(EditFlags & EF_CLIPBOARD)) {
    LastError = ERR_CLIPBOARD_EMPTY;
    return ERR_CLIPBOARD_EMPTY;
  }
  StopTransportFirst();
  DropUndo();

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
  // The new length must still fit a WAVE file: the document could not be
  // saved (nor kept as undo information) otherwise.
  if ((uint64_t)oldLength - selected + clipSize > WaveDataLimit(ws.formatSize))
    return EditFailed(ERR_NO_MEMORY);

  // The undo record: the selection's bytes, and the clip's length.
  SetBusyCursor(FALSE);
  BOOL go = UndoSavedOrWaived([&] { return SaveUndoDelta(ws, start, end, clipSize); });
  SetBusyCursor(TRUE);
  if (!go) {
    DropUndo();
    SetBusyCursor(FALSE);
    ShowIdleStatus();
    return 0;
  }
  ShowStatus(IDS_STATUS_PASTING);
  if (!HasPendingUndo() && CoverUnrecordedChange(ws) != 0) return EditFailed(ERR_TEMP_FILE);

  int64_t clipOffset = 0;
  WORD failed = PasteInPlace(ws, clip, start, end, clipSize, clipFormatSize, &clipOffset);
  if (failed) return EditFailed(failed);
  ChunksOnReplace(ws, start, selected, clipSize);
  JournalSplice(start, selected, clip, clipOffset, clipSize);
  if (!KeepUndo()) {
    // Done, but the undo file still holds the edit before, relative to a
    // document that is gone: it is forgotten, Undo is not offered, and
    // the user is told the temporary file failed.
    ForgetUndo();
    char name[TEMP_NAME_SIZE];
    if (PrepareTempFileForRead(TEMP_UNDO, name, sizeof name)) unlink(name);
    SetEditFlags(EF_UNDO, false);
    TellViewData(ws);
    ClearViewSelection(ws.hView);
    SetViewPosition(ws.hView, start);
    SetDocumentDirty(true);
    RefreshTitle();
    SetBusyCursor(FALSE);
    ShowIdleStatus();
    TakeViewError();
    LastError = ERR_TEMP_FILE;
    return ERR_TEMP_FILE;
  }

  TellViewData(ws);
  ClearViewSelection(ws.hView);
  SetViewPosition(ws.hView, start);
  ShowIdleStatus();
  SetBusyCursor(FALSE);
  SetTransportFlags(TF_PLAYABLE, true);
  if (!UndoDisabled) SetEditFlags(EF_UNDO, true);
  SetDocumentDirty(true);
  RefreshTitle();
  WORD rc = (WORD)TakeViewError();
  if (rc) LastError = rc;
  return rc;
}
