// Recording: two ten-second buffers alternate at the input device, each
// one that comes back is queued again at once and its bytes appended to
// the record file; when the device closes, the whole file is read into one
// new block that becomes the document's data, in the document's format.
#include <string.h>

#include "document/Document.h"
#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "core/Messages.h"
#include "core/Refresh.h"
#include "document/TempFiles.h"
#include "core/Title.h"
#include "platform/kernel/kernel.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/user/user.h"
#include "resources/ErrorCodes.h"
#include "transport/Transport.h"
#include "transport/TakeRecovery.h"
#include "transport/TransportInternal.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

size_t (*RecordHeapRoom)(size_t wanted) = GlobalCompact;
HGLOBAL (*RecordAlloc)(UINT flags, size_t bytes) = GlobalAlloc;

namespace {

// What a recording that brings nothing must give back: the change mark and
// the playable flag as they were before it started.
static WORD dirtyBefore = 0;
static BYTE playableBefore = 0;
// A stop (or pause) of this take could not wait for the input to deliver
// up to its moment: the take ends short, and the user is told so.
static bool takeCutShort = false;

WORD FormatTag() {
  const WaveEditState& ws = EditState;
  return FormatRecordWord(ws.hFormat ? ws.lpFormat : NULL, ws.formatSize, WFR_TAG);
}
WORD FormatBits() {
  const WaveEditState& ws = EditState;
  return FormatRecordWord(ws.hFormat ? ws.lpFormat : NULL, ws.formatSize, WFR_BITS);
}

// A header as the device must be given it: empty, one loop, no links.
void ClearHeader(WAVEHDR* h) {
  h->dwBytesRecorded = 0;
  h->dwFlags = 0;
  h->dwLoops = 1;
  h->lpNext = NULL;
  h->reserved = 0;
}

void CloseRecordFile() {
  WaveEditState& ws = EditState;
  if (ws.hRecordFile == HFILE_ERROR) return;
  _lclose(ws.hRecordFile);
  ws.hRecordFile = HFILE_ERROR;
}

// The view shows the document again, after a recording that did not
// replace it (the buffers it showed are gone).
void ShowDocumentAgain() {
  const WaveEditState& ws = EditState;
  SetViewFormatData(ws.hView, ws.hFormat ? ws.lpFormat : NULL, ws.formatSize, ws.hData,
                    ws.dataLength, ws.dataLength);
}

// Ends the recording on every path of OnRecordClosed.
void FinishRecording() {
  WaveEditState& ws = EditState;
  SetTransportFlags(TF_PLAYABLE, true);
  SetTransportFlags(TF_BUSY, false);
  RefreshTransportButtons();
  ws.TransportState &= (BYTE)~(TS_STOPPING | TS_RECORDING);
  EndTake();
  ShowIdleStatus();
}

// The recording is not loaded: say why, leave the document as it was.
void FailRecording(WORD code) {
  CloseRecordFile();
  LastError = code;
  SendPanelNotification(PN_ERROR);
  ShowDocumentAgain();
  FinishRecording();
}

}  // namespace

WORD StartRecording() {
  WaveEditState& ws = EditState;
  if (ws.hWaveIn || ws.hWaveOut) return TransportError(8);

  char name[TEMP_NAME_SIZE];
  ws.hRecordFile = HFILE_ERROR;
  if (!PrepareTempFileForWrite(TEMP_RECORD, name, sizeof name)) return TransportError(9);
  ws.hRecordFile = OpenFile(name, &ws.recordFileInfo, OF_CREATE | OF_READWRITE);
  if (ws.hRecordFile == HFILE_ERROR) return TransportError(9);
  ws.bytesRecorded = 0;

  SetTransportStopper(StopTransport);  // an edit from now on stops us first
  MMRESULT rc = waveInOpen(&ws.hWaveIn, WAVE_MAPPER, (const WAVEFORMATEX*)ws.lpFormat,
                           (uintptr_t)ws.hwndPanel, 0, CALLBACK_WINDOW);
  if (rc) {
    ws.hWaveIn = 0;
    CloseFailedInput();  // the record file
    return TransportError(DeviceError(rc));
  }
  lastDevicePosition = 0;
  takeCutShort = false;
  RestartInputWatch();

  // Ten seconds of audio in each buffer.
  const DWORD size = FormatAvgBytesPerSec(ws.hFormat ? ws.lpFormat : NULL, ws.formatSize) * 10;
  ws.queuedCount = 0;
  WORD failed = 0;
  for (WORD i = 0; i < 2 && !failed; i++) {
    RecordBufferSlot& slot = ws.recordBuffers[i];
    slot.header = WAVEHDR{};
    slot.hBuffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size);
    if (!slot.hBuffer) {
      failed = 2;
      break;
    }
    char* p = (char*)GlobalLock(slot.hBuffer);
    if (!p) {
      GlobalFree(slot.hBuffer);
      slot.hBuffer = 0;
      failed = 1;
      break;
    }
    slot.header.lpData = p;
    slot.header.dwBufferLength = size;
    slot.header.dwUser = i;
    ClearHeader(&slot.header);
    rc = waveInPrepareHeader(ws.hWaveIn, &slot.header, sizeof slot.header);
    if (!rc) rc = waveInAddBuffer(ws.hWaveIn, &slot.header, sizeof slot.header);
    if (rc) {
      if (slot.header.dwFlags & WHDR_PREPARED)
        waveInUnprepareHeader(ws.hWaveIn, &slot.header, sizeof slot.header);
      GlobalUnlock(slot.hBuffer);
      GlobalFree(slot.hBuffer);
      slot.hBuffer = 0;
      failed = DeviceError(rc);
      break;
    }
    ws.queuedCount++;
  }
  if (!failed) {
    rc = waveInStart(ws.hWaveIn);
    if (rc) failed = DeviceError(rc);
  }
  if (failed) {
    // Nothing was recorded: give everything back and close the device
    // and the file now, so no later stop waits for a close that never
    // comes and the document keeps its data.
    CloseFailedInput();
    return TransportError(failed);
  }

  SetViewData(ws.hView, FormatTag(), ws.recordBuffers[0].hBuffer, 0, size, FormatBits());
  SetTimer(ws.hwndPanel, TRANSPORT_TIMER, TRANSPORT_TIMER_MS, NULL);
  ws.TransportState |= TS_RECORDING;
  ShowStatus(IDS_STATUS_RECORDING);
  EnableView(ws.hView, 0);
  SetTransportFlags(TF_BUSY, true);
  dirtyBefore = DocumentDirty;
  playableBefore = TransportFlags & TF_PLAYABLE;
  SetDocumentDirty(true);
  RefreshTitle();
  BeginTake(ws.lpFormat, ws.formatSize);
  WORD v = TakeViewError();
  if (v) LastError = v;
  return v;
}

// Set while a Record click can come (the main window shown, not
// minimised, active): only then may the input's standby hold the
// microphone.
static BOOL inputStandbyAllowed = FALSE;

void AllowRecordingInputStandby(BOOL allowed) {
  if (allowed == inputStandbyAllowed) return;
  inputStandbyAllowed = allowed;
  KeepRecordingInputReady(allowed);
}

void KeepRecordingInputReady(BOOL ready) {
  const WaveEditState& ws = EditState;
  if (!ready || !inputStandbyAllowed) {
    waveInStandby(WAVE_MAPPER, NULL);
    return;
  }
  if (ws.hWaveIn || ws.hWaveOut || !ws.hFormat || !ws.lpFormat) return;
  waveInStandby(WAVE_MAPPER, (const WAVEFORMATEX*)ws.lpFormat);  // a driver without the need says so
}

void OnRecordBufferDone(WAVEHDR* header) {
  WaveEditState& ws = EditState;
  if (!ws.hWaveIn) return;
  if (header != &ws.recordBuffers[0].header && header != &ws.recordBuffers[1].header) return;
  waveInUnprepareHeader(ws.hWaveIn, header, sizeof *header);
  if (ws.queuedCount) ws.queuedCount--;
  DWORD n = header->dwBytesRecorded;
  if (n > header->dwBufferLength) n = header->dwBufferLength;

  bool limit = false;
  if (!(ws.TransportState & TS_STOPPING)) {
    ShowStatus(IDS_STATUS_PROCESSING);
    // The view moves on to the buffer the device is filling now.
    const RecordBufferSlot& other = ws.recordBuffers[(header->dwUser + 1) % 2];
    SetViewData(ws.hView, FormatTag(), other.hBuffer, 0, header->dwBufferLength, FormatBits());
    // Back to the device before its bytes are written out: the device
    // fills the other buffer first.
    ClearHeader(header);
    waveInPrepareHeader(ws.hWaveIn, header, sizeof *header);
    waveInAddBuffer(ws.hWaveIn, header, sizeof *header);
    ws.queuedCount++;
    // A pause returns the part-filled buffer; the status keeps saying so.
    ShowStatus((ws.TransportState & TS_PAUSED) ? IDS_STATUS_RECORD_PAUSED : IDS_STATUS_RECORDING);
    // Against the bytes written before this buffer.
    limit = RecordHeapRoom(0) / 2 < ws.bytesRecorded;
  }

  // No take grows past what a WAVE file can hold: the sound after that is
  // dropped and the recording ends as at the record limit.
  const DWORD cap = RecordDataLimit(ws.hFormat ? ws.lpFormat : NULL, ws.formatSize);
  const DWORD room = ws.bytesRecorded < cap ? cap - ws.bytesRecorded : 0;
  if (n >= room) {
    n = room;
    if (!(ws.TransportState & TS_STOPPING)) limit = true;
  }

  // The timer may have written part of it already; this also tells the
  // timer which buffer comes back next.
  BOOL written = WriteTakeBuffer(header, n);
  ws.bytesRecorded += n;
  if (!written) {
    LastError = ERR_DISK_FULL;
    // The main window stops the recording inside this send (unless a
    // stop is already under way); the buffers are gone when it returns.
    SendPanelNotification(PN_ERROR);
  }

  if (limit && ws.hWaveIn && !(ws.TransportState & TS_STOPPING)) {
    // Only now, with this buffer's bytes in the file: the main window stops
    // the recording inside the send and both buffers are freed.
    ShowStatus(IDS_STATUS_RECORD_LIMIT);
    SendPanelNotification(PN_RECORD_LIMIT);
    return;
  }

  if (ws.hWaveIn && ws.queuedCount == 0) {
    if (waveInCutShort(ws.hWaveIn)) takeCutShort = true;
    waveInClose(ws.hWaveIn);  // MM_WIM_CLOSE follows
  }
}

void OnRecordClosed() {
  WaveEditState& ws = EditState;
  if (!ws.hWaveIn) return;  // not the close of a recording of ours
  ws.hWaveIn = 0;
  EnableView(ws.hView, 1);
  KillTimer(ws.hwndPanel, TRANSPORT_TIMER);
  ShowStatus(IDS_STATUS_PROCESSING);

  for (RecordBufferSlot& slot : ws.recordBuffers) {
    if (!slot.hBuffer) continue;
    GlobalUnlock(slot.hBuffer);
    GlobalFree(slot.hBuffer);
    slot.hBuffer = 0;
  }

  DWORD size = ws.bytesRecorded;
  if (size == 0) {
    // Stopped before anything came: no recording happened, so the
    // document stays as it was, unchanged if it was, and nothing is said.
    CloseRecordFile();
    ShowDocumentAgain();
    SetDocumentDirty(dirtyBefore != 0);
    RefreshTitle();
    FinishRecording();
    SetTransportFlags(TF_PLAYABLE, playableBefore != 0);
    RefreshTransportButtons();
    return;
  }
  HGLOBAL block = RecordAlloc(GMEM_MOVEABLE, size);
  if (!block) {
    LastError = ERR_NO_MEMORY;
    SendPanelNotification(PN_ERROR);
    block = RecordAlloc(GMEM_MOVEABLE, size);
    while (!block && size > 16384 && size - 16384 > 32768) {
      size -= 16384;
      block = RecordAlloc(GMEM_MOVEABLE, size);
    }
  }
  if (!block) {
    FailRecording(ERR_NO_MEMORY);
    return;
  }
  BYTE* p = (BYTE*)GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    FailRecording(ERR_LOCK);
    return;
  }

  SetBusyCursor(TRUE);
  LONG at = _llseek(ws.hRecordFile, 0, 0);
  DWORD read = at == 0 ? ReadHuge(ws.hRecordFile, p, size) : 0;
  CloseRecordFile();
  GlobalUnlock(block);
  SetBusyCursor(FALSE);
  if (at != 0 || read == 0xFFFFFFFF || read == 0) {
    // A file that cannot be read back leaves the document as it was.
    GlobalFree(block);
    FailRecording(ERR_TEMP_FILE);
    return;
  }
  // A file shorter than counted (a failed write) gives what it holds.
  if (read < size) GlobalReAlloc(block, read, GMEM_MOVEABLE);

  // The format stays: the recording was made in it.
  SetDocumentData(ws, ws.hFormat, ws.formatSize, block, read, TRUE);
  ChunksForRecording();
  FinishRecording();
  if (takeCutShort) {
    // Kept and loaded; the main window says what is missing at its end.
    takeCutShort = false;
    LastError = ERR_TAKE_CUT_SHORT;
    SendPanelNotification(PN_ERROR);
  }
}
