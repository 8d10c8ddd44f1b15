// The document buffer: replacing the whole document (new, load, the one
// primitive every replacement goes through), saving it, and the view's
// selection in bytes.
#include "document/Document.h"

#include <string.h>

#include <utility>

#include "document/DocumentInternal.h"
#include "core/EditState.h"
#include "core/Messages.h"
#include "core/Title.h"
#include "document/TempFiles.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "resources/ErrorCodes.h"
#include "view/WaveformView.h"
#include "wavefile/Chunks.h"
#include "wavefile/WaveFile.h"

// The transport sits above the document; it hands over its stop when it
// opens a device, and until then nothing can be playing or recording.
static WORD (*TransportStopper)() = nullptr;

void SetTransportStopper(WORD (*stop)()) { TransportStopper = stop; }

void ResetDocumentState() {
  DeleteTempFiles();
  if (EditState.hView) DestroyWaveformView(EditState.hView);
  EditState.hView = 0;
  ViewError = 0;
  ClearDocumentChunks();
  ResetDefaultRecordingFormat();
  TransportStopper = nullptr;
  ResetEditState();
}

WORD StopTransportFirst() { return TransportStopper ? TransportStopper() : 0; }

WORD TellViewData(WaveEditState& ws) {
  return SetViewFormatData(ws.hView, ws.hFormat ? ws.lpFormat : NULL, ws.formatSize, ws.hData,
                           ws.dataLength, ws.dataLength);
}

void SetDocumentData(WaveEditState& ws, HGLOBAL hFormat, DWORD formatSize, HGLOBAL hData,
                     DWORD dataLength, BOOL tellView) {
  // Playback reads straight from the data block: the device lets go of it
  // before it is freed.  (A recording ends here too, and its result is
  // then what gets replaced.)
  if (ws.hWaveOut || ws.hWaveIn) StopTransportFirst();
  // Only a recording hands back the document's own format block.
  bool recorded = ws.hFormat && hFormat == ws.hFormat && hData != ws.hData;
  // An undo record relative to the document going becomes the whole image
  // it stands for, so Undo still brings the earlier document back.
  if (hData != ws.hData || dataLength != ws.dataLength || hFormat != ws.hFormat)
    UndoBeforeReplace(ws);

  if (ws.hData && ws.hData != hData) GlobalFree(ws.hData);
  if (ws.hFormat && ws.hFormat != hFormat) {
    GlobalUnlock(ws.hFormat);
    GlobalFree(ws.hFormat);
  } else if (ws.hFormat) {
    GlobalUnlock(ws.hFormat);  // the same block is locked again below
  }
  ws.hData = hData;
  ws.dataLength = dataLength;
  ws.hFormat = hFormat;
  ws.formatSize = formatSize;
  ws.lpFormat = hFormat ? (BYTE*)GlobalLock(hFormat) : NULL;

  if (tellView) TellViewData(ws);
  JournalReplaced(ws, recorded);
}

WORD NewDocument(WaveEditState& ws, BOOL repaint) {
  StopTransportFirst();
  // A format block that cannot be had is told with the codes of a failed
  // class registration (allocation) and window creation (lock).
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof DefaultRecordingFormat);
  if (!h) {
    LastError = ERR_CLASS;
    return ERR_CLASS;
  }
  void* p = GlobalLock(h);
  if (!p) {
    GlobalFree(h);
    LastError = ERR_CREATE_WINDOW;
    return ERR_CREATE_WINDOW;
  }
  memcpy(p, &DefaultRecordingFormat, sizeof DefaultRecordingFormat);
  GlobalUnlock(h);
  JournalExpectBase();
  SetDocumentData(ws, h, sizeof DefaultRecordingFormat, 0, 0, repaint);
  ClearDocumentChunks();
  JournalBaseEmpty(ws);
  if (repaint) InvalidateRect(ws.hwndPanel, NULL, TRUE);
  LastError = 0;
  return 0;
}

WORD LoadDocument(WaveEditState& ws, LPCSTR path) {
  SetBusyCursor(TRUE);
  ShowStatus(IDS_STATUS_LOADING);
  HGLOBAL hFormat = 0, hData = 0;
  DWORD formatSize = 0, dataSize = 0;
  WaveChunkList kept;
  WORD rc = ReadWaveFileKeeping(path, &hFormat, &formatSize, &hData, &dataSize, &kept);
  if (rc == 0) {
    JournalExpectBase();
    SetDocumentData(ws, hFormat, formatSize, hData, dataSize, TRUE);
    SetDocumentChunks(std::move(kept));
    JournalBaseFile(ws, path);
  }
  // A load that failed leaves the document as it was, and says so by
  // describing it again rather than "Loading file..." for ever.
  ShowIdleStatus();
  SetBusyCursor(FALSE);
  if (rc == 0) rc = (WORD)TakeViewError();
  LastError = rc;
  return rc;
}

WORD SaveDocument(WaveEditState& ws, LPCSTR path) {
  if (!ws.hData) return 1;
  SetBusyCursor(TRUE);
  ShowStatus(IDS_STATUS_SAVING);
  WORD rc = SaveWaveFileKeeping(path, ws.hFormat, ws.formatSize, ws.hData, 0, ws.dataLength, TRUE,
                                &DocumentChunks());
  if (rc == 0) {
    SetDocumentDirty(false);
    JournalBaseFile(ws, path);
  }
  RefreshTitle();
  SetBusyCursor(FALSE);
  ShowIdleStatus();
  LastError = rc;
  return rc;
}

DWORD PositionInBlocks(const WaveEditState& ws, DWORD position) {
  DWORD align = FormatBlockAlign(ws.hFormat ? ws.lpFormat : NULL, ws.formatSize);
  if (position > ws.dataLength) position = ws.dataLength;
  return position - position % align;
}

void SelectionInBlocks(WaveEditState& ws, DWORD* start, DWORD* end) {
  *start = *end = 0;
  GetViewSelection(ws.hView, start, end);
  if (*start == *end) {
    *start = *end = PositionInBlocks(ws, *start);
    return;
  }
  // The view keeps 16-bit offsets even, which still splits a stereo frame;
  // an edit there would swap the channels of everything after it.  The
  // selection grows to the whole blocks it touches.
  DWORD align = FormatBlockAlign(ws.hFormat ? ws.lpFormat : NULL, ws.formatSize);
  *start = PositionInBlocks(ws, *start);
  DWORD e = *end > ws.dataLength ? ws.dataLength : *end;
  if (e % align && ws.dataLength - e >= align - e % align) e += align - e % align;
  *end = e < *start ? *start : e;
}

WORD GetSelectionBytes(WaveEditState& ws, DWORD* start, DWORD* end) {
  SelectionInBlocks(ws, start, end);
  return (WORD)TakeViewError();
}
