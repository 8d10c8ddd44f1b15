// One level of undo: the whole document is written to the undo file
// before each edit, and Undo reads that file back as the document.
#include "document/Document.h"
#include "document/Title.h"
#include "document/DocumentInternal.h"
#include "document/EditState.h"
#include "document/Messages.h"
#include "transport/Transport.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

WORD SaveUndo(WaveEditState& ws) {
  if (UndoDisabled) return 0;
  WORD rc = 0;
  if (ws.dataLength != 0) {
    SetBusyCursor(TRUE);
    ShowStatus(IDS_STATUS_SAVING_UNDO);
    char name[TEMP_NAME_SIZE];
    if (PrepareTempFileForWrite(TEMP_UNDO, name, sizeof name))
      rc = WriteWaveFile(name, ws.hFormat, ws.formatSize, ws.hData, 0, ws.dataLength, FALSE);
    else
      rc = 1;  // something foreign sits at the name: the writer's "cannot create"
    SetBusyCursor(FALSE);
  }
  ShowStatus(IDS_STATUS_IDLE);
  return rc;
}

WORD RestoreUndo(WaveEditState& ws) {
  if (!(EditFlags & EF_EDITING)) return 0;
  StopTransport();
  ShowStatus(IDS_STATUS_RECOVERING_UNDO);
  char name[TEMP_NAME_SIZE];
  WORD rc;
  if (PrepareTempFileForRead(TEMP_UNDO, name, sizeof name)) {
    rc = LoadDocument(ws, name);
  } else {
    rc = 1;  // the reader's "cannot be opened"
    LastError = rc;
  }
  EditFlags &= ~EF_UNDO;
  // A load that failed leaves the document as it was; its status tells
  // the caller that there was nothing to undo.  A load that worked has
  // already taken the view's error.
  if (rc == 0) {
    rc = (WORD)TakeViewError();
    // The waveform now differs from what was last saved (an undo after a
    // save brings back what the file no longer holds): it counts as
    // changed, so closing asks before it is lost.
    DocumentDirty = 1;
    RefreshTitle();
  }
  if (rc) ShowStatus(IDS_STATUS_IDLE);
  return rc;
}
