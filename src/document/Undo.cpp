// One level of undo: the whole document is written to the undo file
// before each edit, and Undo reads that file back as the document.
#include <unistd.h>

#include "document/Document.h"
#include "core/Title.h"
#include "document/DocumentInternal.h"
#include "core/EditState.h"
#include "core/Messages.h"
#include "document/TempReplace.h"
#include "resources/ErrorCodes.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

// The image SaveUndo wrote and no edit has yet kept or dropped; empty
// when there is none.
static char pendingUndo[TEMP_PENDING_NAME_SIZE];

WORD SaveUndo(WaveEditState& ws) {
  DropUndo();  // an image no edit claimed
  if (UndoDisabled) return 0;
  WORD rc = 0;
  if (ws.dataLength != 0) {
    SetBusyCursor(TRUE);
    ShowStatus(IDS_STATUS_SAVING_UNDO);
    // Written beside the undo file, which keeps the image of the earlier
    // edit (still offered by EF_UNDO) until this edit has been done.
    int fd;
    ChunksSaveForUndo();
    if (MakePendingTempFile(TEMP_UNDO, pendingUndo, sizeof pendingUndo, &fd)) {
      rc = WriteWaveFileTo(fd, ws.hFormat, ws.formatSize, ws.hData, 0, ws.dataLength);
      if (close(fd) != 0 && rc == 0) rc = WF_BAD_CHUNK;
      if (rc != 0) DropUndo();
    } else {
      rc = WF_CANNOT_OPEN;  // no file can be made there: the writer's "cannot create"
    }
    SetBusyCursor(FALSE);
  }
  ShowStatus(IDS_STATUS_IDLE);
  return rc;
}

BOOL KeepUndo() {
  if (!pendingUndo[0]) return TRUE;  // nothing was written: the old file stays, as it should
  BOOL kept = CommitPendingTempFile(TEMP_UNDO, pendingUndo);
  if (kept) ChunksKeepUndo();
  else ChunksDropUndo();
  pendingUndo[0] = 0;
  return kept;
}

LPCSTR PendingUndoImage() { return pendingUndo[0] ? pendingUndo : NULL; }

void DropUndo() {
  DropPendingTempFile(pendingUndo);
  ChunksDropUndo();
  pendingUndo[0] = 0;
}

// Gives the document's block the length `length` again after a resize
// for an undo that did not happen; a block that cannot shrink keeps its
// slack, one that did not exist before goes.
static void GiveBack(WaveEditState& ws, HGLOBAL hOld, DWORD oldLength) {
  if (!hOld) {
    if (ws.hData) GlobalFree(ws.hData);
    ws.hData = 0;
  } else if (GlobalSize(ws.hData) != oldLength) {
    HGLOBAL h = GlobalReAlloc(ws.hData, oldLength, GMEM_MOVEABLE);
    if (h) ws.hData = h;
  }
}

// Reads the undo file back into the document's own block, so an undo
// never holds the waveform twice: the file's header and sizes are checked
// first (a damaged or short file changes nothing), the block is resized
// to hold the larger of the two, the samples are read straight into it,
// and only then is it shrunk to the file's length.  0, or the reader's
// status; `touched` tells whether the document's bytes were overwritten
// before a failure (a read error in the middle of the samples).
static WORD ReadUndoIntoDocument(WaveEditState& ws, LPCSTR name, bool* touched) {
  *touched = false;
  HGLOBAL hFormat = 0;
  DWORD formatSize = 0, size = 0;
  WORD rc = ReadWholeWaveFile(name, &hFormat, &formatSize, NULL, &size, WAVE_FORMAT_ONLY);
  if (rc != 0) return rc;
  HGLOBAL hOld = ws.hData;
  DWORD oldLength = ws.dataLength;
  // Grown now, shrunk only once the read is done: until then the
  // document's tail stays in the block.
  DWORD room = size > oldLength ? size : oldLength;
  HGLOBAL h = hOld;
  if (!hOld) h = GlobalAlloc(GMEM_MOVEABLE, room);
  else if (GlobalSize(hOld) < room) h = GlobalReAlloc(hOld, room, GMEM_MOVEABLE);
  if (!h) {
    GlobalFree(hFormat);
    return WF_NO_MEMORY;
  }
  ws.hData = h;
  HGLOBAL hReadFormat = 0;
  DWORD readFormatSize = 0, readSize = 0;
  rc = ReadWholeWaveFile(name, &hReadFormat, &readFormatSize, &h, &readSize, 0);
  if (hReadFormat) GlobalFree(hReadFormat);
  // Changed since it was checked.
  if (rc == 0 && (readSize != size || readFormatSize != formatSize)) rc = WF_SHORT_READ;
  if (rc != 0) {
    // A short read or a chunk that cannot be left came after the header
    // was found sound: the samples were being read over the document.
    *touched = rc == WF_SHORT_READ || rc == WF_BAD_CHUNK;
    GiveBack(ws, hOld, oldLength);
    GlobalFree(hFormat);
    return rc;
  }
  if (size == 0) {
    GlobalFree(ws.hData);
    ws.hData = 0;
  } else if (GlobalSize(ws.hData) != size) {
    h = GlobalReAlloc(ws.hData, size, GMEM_MOVEABLE);
    if (h) ws.hData = h;  // a block that cannot shrink keeps its slack
  }
  SetDocumentData(ws, hFormat, formatSize, ws.hData, size, TRUE);
  return 0;
}

WORD RestoreUndo(WaveEditState& ws) {
  if (!(EditFlags & EF_EDITING)) return 0;
  StopTransportFirst();
  ShowStatus(IDS_STATUS_RECOVERING_UNDO);
  char name[TEMP_NAME_SIZE];
  WORD rc;
  bool loaded = false, touched = false;
  if (PrepareTempFileForRead(TEMP_UNDO, name, sizeof name)) {
    SetBusyCursor(TRUE);
    rc = ReadUndoIntoDocument(ws, name, &touched);
    SetBusyCursor(FALSE);
    loaded = rc == 0;
    if (loaded) ChunksRestoreUndo();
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
    DocumentDirty = 1;
    TellViewData(ws);
    RefreshTitle();
  } else if (!loaded && (rc == WF_NO_MEMORY || rc == WF_CANNOT_LOCK)) {
    // A shortage of memory passes: the undo stays on offer to be tried
    // again, and the caller tells why it did not happen now.
    rc = rc == WF_NO_MEMORY ? ERR_NO_MEMORY : ERR_LOCK;
    LastError = rc;
  } else {
    // Done, or the undo file is gone or damaged: nothing more to undo.
    EditFlags &= ~EF_UNDO;
  }
  // A load that failed leaves the document as it was; its status tells
  // the caller that there was nothing to undo.
  if (loaded) {
    // The waveform now differs from what was last saved (an undo after a
    // save brings back what the file no longer holds): it counts as
    // changed, so closing asks before it is lost.
    DocumentDirty = 1;
    RefreshTitle();
  }
  ShowStatus(IDS_STATUS_IDLE);
  return rc;
}
