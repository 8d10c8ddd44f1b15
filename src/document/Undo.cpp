// One level of undo: the whole document is written to the undo file
// before each edit, and Undo reads that file back as the document.
#include "document/Document.h"
#include "document/Title.h"
#include "document/DocumentInternal.h"
#include "document/EditState.h"
#include "document/Messages.h"
#include "document/TempReplace.h"
#include "transport/Transport.h"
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
    if (MakePendingTempFile(TEMP_UNDO, pendingUndo, sizeof pendingUndo)) {
      rc = WriteWaveFile(pendingUndo, ws.hFormat, ws.formatSize, ws.hData, 0, ws.dataLength, FALSE);
      if (rc != 0) DropUndo();
    } else {
      rc = 1;  // no file can be made there: the writer's "cannot create"
    }
    SetBusyCursor(FALSE);
  }
  ShowStatus(IDS_STATUS_IDLE);
  return rc;
}

BOOL KeepUndo() {
  if (!pendingUndo[0]) return TRUE;  // nothing was written: the old file stays, as it should
  BOOL kept = CommitPendingTempFile(TEMP_UNDO, pendingUndo);
  pendingUndo[0] = 0;
  return kept;
}

void DropUndo() {
  DropPendingTempFile(pendingUndo);
  pendingUndo[0] = 0;
}

WORD RestoreUndo(WaveEditState& ws) {
  if (!(EditFlags & EF_EDITING)) return 0;
  StopTransport();
  ShowStatus(IDS_STATUS_RECOVERING_UNDO);
  char name[TEMP_NAME_SIZE];
  WORD rc;
  // The reader makes a new format block while the old one still lives, so
  // a new handle tells a load that replaced the document from one that
  // failed (both may answer with a nonzero code).
  HGLOBAL oldFormat = ws.hFormat;
  if (PrepareTempFileForRead(TEMP_UNDO, name, sizeof name)) {
    rc = LoadDocument(ws, name, TRUE);
  } else {
    rc = 1;  // the reader's "cannot be opened"
    LastError = rc;
  }
  BOOL loaded = ws.hFormat != oldFormat;
  if (!loaded && (rc == WF_NO_MEMORY || rc == WF_CANNOT_LOCK)) {
    // A shortage of memory passes: the undo stays on offer to be tried
    // again, and the caller tells why it did not happen now.
    rc = rc == WF_NO_MEMORY ? 2 : 1;
    LastError = rc;
  } else {
    // Done, or the undo file is gone or damaged: nothing more to undo.
    EditFlags &= ~EF_UNDO;
  }
  // A load that failed leaves the document as it was; its status tells
  // the caller that there was nothing to undo.  A load that worked has
  // already taken the view's error.
  if (loaded) {
    // The waveform now differs from what was last saved (an undo after a
    // save brings back what the file no longer holds): it counts as
    // changed, so closing asks before it is lost.
    DocumentDirty = 1;
    RefreshTitle();
  }
  if (rc) ShowStatus(IDS_STATUS_IDLE);
  return rc;
}
