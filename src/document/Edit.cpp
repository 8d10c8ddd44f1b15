// Cut, copy, delete and paste on the view's selection.  The audio
// clipboard is a WAVE file of our own, replaced only by a complete new
// one.  Every edit does all that can fail before the document changes, so
// it either is done or leaves the document, the flags, the undo file and
// the view as they were, and says why.  No edit holds a second copy of
// the document in memory: a paste reads the clip whole into a block of
// its own, and only then resizes the document's block once and moves
// the tail inside it.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "document/Document.h"
#include "document/DocumentInternal.h"
#include "document/EditState.h"
#include "document/Messages.h"
#include "document/TempReplace.h"
#include "document/Title.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "transport/Transport.h"
#include "view/WaveformView.h"
#include "wavefile/FormatKind.h"
#include "wavefile/WaveFile.h"

// Saves undo information before an edit.  FALSE when it could not be
// saved and the user chose to abandon the edit.
static BOOL UndoSavedOrWaived(WaveEditState& ws) {
  if (SaveUndo(ws) == 0) return TRUE;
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
  if (!MakePendingTempFile(TEMP_CLIPBOARD, pending, sizeof pending)) return FALSE;
  if (WriteWaveFile(pending, ws.hFormat, ws.formatSize, ws.hData, start, end, FALSE) != 0) {
    DropPendingTempFile(pending);
    return FALSE;
  }
  return CommitPendingTempFile(TEMP_CLIPBOARD, pending);
}

WORD EditSelection(WaveEditState& ws, WORD mode) {
  if (!(EditFlags & EF_EDITING)) return 0;
  StopTransport();
  if (!UndoSavedOrWaived(ws)) {
    DropUndo();
    return 0;
  }

  if (!ws.hData || ws.dataLength == 0) {
    DropUndo();
    LastError = 11;
    return 11;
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
      return EditFailed(9);
    }
    // From here on the clipboard holds the new audio, whatever follows.
    EditFlags |= EF_CLIPBOARD;
  }
  BYTE* p = NULL;
  if (mode != EDIT_COPY && !(p = (BYTE*)GlobalLock(ws.hData))) return EditFailed(1);
  // The undo image takes its place before the document changes.  Should
  // that fail, a cut or delete stops: the undo file would still hold the
  // earlier edit's waveform, and undoing this one would bring back that.
  if (!KeepUndo() && mode != EDIT_COPY) {
    GlobalUnlock(ws.hData);
    return EditFailed(9);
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
  if (status == WF_NO_MEMORY) return 2;
  if (status == WF_CANNOT_OPEN && !TempNameIsUsable(clip)) return 9;
  struct stat st;
  if (status == WF_CANNOT_OPEN && lstat(clip, &st) != 0 && errno == ENOENT) return 13;
  return 9;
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

WORD PasteAudio(WaveEditState& ws) {
  if (!(EditFlags & EF_CLIPBOARD)) {
    LastError = 13;
    return 13;
  }
  StopTransport();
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

  // Everything that can fail comes before the first byte of the document
  // moves: the clip is checked and read whole, the block grown.  Only then
  // are the bytes moved, which cannot fail; a paste thus either is done
  // or changes nothing at all (data, length, format, flags, undo, view).
  char clip[TEMP_NAME_SIZE];
  if (!PrepareTempFileForRead(TEMP_CLIPBOARD, clip, sizeof clip))
    return EditFailed(TempNameIsUsable(clip) ? 13 : 9);
  HGLOBAL hClipFormat = 0;
  DWORD clipFormatSize = 0, clipSize = 0;
  WORD status =
      ReadWholeWaveFile(clip, &hClipFormat, &clipFormatSize, NULL, &clipSize, WAVE_FORMAT_ONLY);
  if (status != 0) return EditFailed(ClipReadError(status, clip));
  BOOL compatible = FormatsCompatible(ws, hClipFormat, clipFormatSize);
  GlobalFree(hClipFormat);
  if (!compatible) return EditFailed(12);

  DWORD oldLength = ws.dataLength, selected = end - start, tail = oldLength - end;
  // The new length must still be a 32-bit count.
  if ((uint64_t)oldLength - selected + clipSize > 0xFFFFFFFFull) return EditFailed(2);
  DWORD newLength = oldLength - selected + clipSize;

  // The clip, whole, in a block of its own.
  HGLOBAL hFmt = 0, hClip = 0;
  DWORD fmtSize = 0, size = 0;
  status = ReadWholeWaveFile(clip, &hFmt, &fmtSize, &hClip, &size, 0);
  if (hFmt) GlobalFree(hFmt);
  if (status == 0 && size != clipSize) status = WF_SHORT_READ;  // changed since it was checked
  if (status != 0) {
    if (hClip) GlobalFree(hClip);
    return EditFailed(ClipReadError(status, clip));
  }
  // Room for it: a block that grows keeps its bytes (and a failed resize
  // leaves the block as it was).
  HGLOBAL hOld = ws.hData;
  if (newLength > oldLength) {
    HGLOBAL h = hOld ? GlobalReAlloc(hOld, newLength, GMEM_MOVEABLE)
                     : GlobalAlloc(GMEM_MOVEABLE, newLength);
    if (!h) {
      GlobalFree(hClip);
      return EditFailed(2);
    }
    ws.hData = h;
  }
  BYTE* p = ws.hData ? (BYTE*)GlobalLock(ws.hData) : NULL;
  const BYTE* c = (const BYTE*)GlobalLock(hClip);
  if ((ws.hData && !p) || !c || !KeepUndo()) {
    WORD code = (ws.hData && !p) || !c ? 1 : 9;
    if (p) GlobalUnlock(ws.hData);
    if (c) GlobalUnlock(hClip);
    GlobalFree(hClip);
    if (newLength > oldLength) ShrinkBack(ws, hOld, oldLength);
    return EditFailed(code);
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
