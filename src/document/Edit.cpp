// Cut, copy, delete and paste on the view's selection.  The audio
// clipboard is a WAVE file of our own; a paste resizes the data block once
// and brings the document's tail back from the scratch file, so no edit
// ever holds a second copy of the document in memory.
#include <string.h>

#include "document/Document.h"
#include "document/DocumentInternal.h"
#include "document/EditState.h"
#include "document/Messages.h"
#include "document/Title.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "transport/Transport.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

// Saves undo information before an edit.  FALSE when it could not be
// saved and the user chose to abandon the edit.
static BOOL UndoSavedOrWaived(WaveEditState& ws) {
  if (SaveUndo(ws) == 0) return TRUE;
  return ShowUndoMessage(0) == IDOK;
}

WORD EditSelection(WaveEditState& ws, WORD mode) {
  if (!(EditFlags & EF_EDITING)) return 0;
  StopTransport();
  if (!UndoSavedOrWaived(ws)) return 0;

  if (!ws.hData || ws.dataLength == 0) {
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
    // The clipboard keeps what it held (the writer leaves the old file).
    char clip[TEMP_NAME_SIZE];
    if (!PrepareTempFileForWrite(TEMP_CLIPBOARD, clip, sizeof clip) ||
        WriteWaveFile(clip, ws.hFormat, ws.formatSize, ws.hData, start, end, FALSE) != 0) {
      SetBusyCursor(FALSE);
      ShowStatus(IDS_STATUS_IDLE);
      TakeViewError();
      LastError = 9;
      return 9;
    }
  }
  if (mode != EDIT_COPY) {
    BYTE* p = (BYTE*)GlobalLock(ws.hData);
    if (p) {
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
  if (mode != EDIT_DELETE) EditFlags |= EF_CLIPBOARD;
  LastError = rc;
  return rc;
}

// Fills bytes that a failed read left unwritten with silence, so that a
// broken paste never plays whatever the memory held before.
static void FillSilence(WaveEditState& ws, DWORD from, DWORD count) {
  if (!count) return;
  BYTE* p = (BYTE*)GlobalLock(ws.hData);
  if (!p) return;
  BOOL unsigned8 = FormatField(ws, WFR_TAG) == 1 && FormatField(ws, WFR_BITS) <= 8;
  memset(p + from, unsigned8 ? 0x80 : 0x00, count);
  GlobalUnlock(ws.hData);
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
  GlobalUnlock(hClipFormat);
  return same;
}

WORD PasteAudio(WaveEditState& ws) {
  if (!(EditFlags & EF_CLIPBOARD)) return 0;
  StopTransport();
  if (!UndoSavedOrWaived(ws)) return 0;

  SetBusyCursor(TRUE);
  ShowStatus(IDS_STATUS_PASTING);

  // The paste point: the selection, or the play position without one.
  // Taken first so that a paste that changes nothing still leaves the
  // position where the user put it.
  DWORD start, end;
  SelectionInBlocks(ws, &start, &end);
  if (start == end) {
    start = PositionInBlocks(ws, GetViewPosition(ws.hView));
    end = start;
  }

  char clip[TEMP_NAME_SIZE];
  HGLOBAL hClipFormat = 0;
  DWORD clipFormatSize = 0, clipSize = 0;
  BOOL go = PrepareTempFileForRead(TEMP_CLIPBOARD, clip, sizeof clip) &&
            ReadWaveFile(clip, &hClipFormat, &clipFormatSize, NULL, &clipSize, 0xFFFFFFFF) == 0;
  if (go) {
    go = FormatsCompatible(ws, hClipFormat, clipFormatSize);
    GlobalFree(hClipFormat);
  }

  DWORD tail = ws.dataLength - end;
  // The new length must still be a 32-bit count.
  if (go && (uint64_t)start + clipSize + tail > 0xFFFFFFFFull) go = FALSE;

  char scratch[TEMP_NAME_SIZE];
  if (go && tail) {
    // The tail lives only in the scratch file while the block is resized:
    // without it on disk the paste must not go on.
    go = PrepareTempFileForWrite(TEMP_SCRATCH, scratch, sizeof scratch) &&
         WriteWaveFile(scratch, ws.hFormat, ws.formatSize, ws.hData, end, ws.dataLength, FALSE) == 0;
  }

  DWORD newLength = start + clipSize + tail;
  if (go && newLength) {
    HGLOBAL h = ws.hData ? GlobalReAlloc(ws.hData, newLength, GMEM_MOVEABLE)
                         : GlobalAlloc(GMEM_MOVEABLE, newLength);
    if (h) {
      ws.hData = h;
      ws.dataLength = newLength;
      HGLOBAL hFmt = 0;
      DWORD fmtSize = 0, size = 0;
      if (ReadWaveFile(clip, &hFmt, &fmtSize, &ws.hData, &size, start) != 0 || size != clipSize)
        FillSilence(ws, start, clipSize);
      if (hFmt) GlobalFree(hFmt);
      if (tail) {
        hFmt = 0;
        if (ReadWaveFile(scratch, &hFmt, &fmtSize, &ws.hData, &size, start + clipSize) != 0 ||
            size != tail)
          FillSilence(ws, start + clipSize, tail);
        if (hFmt) GlobalFree(hFmt);
      }
    }
  }

  TellViewData(ws);
  ClearViewSelection(ws.hView);
  SetViewPosition(ws.hView, start);
  ShowStatus(IDS_STATUS_IDLE);
  SetBusyCursor(FALSE);
  TransportFlags |= TF_PLAYABLE;
  EditFlags |= EF_CLIPBOARD;
  if (!UndoDisabled) EditFlags |= EF_UNDO;
  DocumentDirty = 1;
  RefreshTitle();
  WORD rc = (WORD)TakeViewError();
  if (rc) LastError = rc;
  return rc;
}
