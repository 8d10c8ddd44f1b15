// Playback: one header over the selection, or from the position to the
// end, pointing straight into the locked data block; the device reads from
// it and nothing is copied.  When the device closes the marker returns to
// where playback began.
#include <string.h>

#include <vector>

#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "core/Messages.h"
#include "core/Refresh.h"
#include "document/Document.h"
#include "platform/kernel/kernel.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/user/user.h"
#include "transport/Transport.h"
#include "transport/TransportInternal.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

// The document's record as the wave services read it: any tag but PCM
// has a count of extra bytes at 16 and those bytes after it.  A record
// that stops short of them (a file's "fmt " of 16 bytes, or a count
// claiming more than the chunk held) gets the missing count as 0 and a
// count cut to the bytes that are there.
static void DeviceFormat(const WaveEditState& ws, std::vector<BYTE>& out) {
  DWORD size = ws.hFormat && ws.lpFormat ? ws.formatSize : 0;
  out.assign(size < sizeof(WAVEFORMATEX) ? sizeof(WAVEFORMATEX) : size, 0);
  if (size) memcpy(out.data(), ws.lpFormat, size);
  WAVEFORMATEX* f = (WAVEFORMATEX*)out.data();
  DWORD room = (DWORD)out.size() - sizeof(WAVEFORMATEX);
  if (f->cbSize > room) f->cbSize = (WORD)room;
}

WORD StartPlayback() {
  WaveEditState& ws = EditState;
  if (!ws.hData) return TransportError(11);
  if (ws.hWaveOut || ws.hWaveIn) return TransportError(8);
  ws.queuedCount = 0;

  std::vector<BYTE> record;
  DeviceFormat(ws, record);
  const WAVEFORMATEX* format = (const WAVEFORMATEX*)record.data();
  const DWORD flags = CALLBACK_WINDOW | WAVE_ALLOWSYNC;
  SetTransportStopper(StopTransport);  // an edit from now on stops us first
  MMRESULT rc = waveOutOpen(&ws.hWaveOut, WAVE_MAPPER, format, (uintptr_t)ws.hwndPanel, 0, flags);
  if (rc) rc = waveOutOpen(&ws.hWaveOut, 0, format, (uintptr_t)ws.hwndPanel, 0, flags);
  if (rc) {
    ws.hWaveOut = 0;
    return TransportError(DeviceError(rc));
  }
  lastDevicePosition = 0;

  BYTE* data = (BYTE*)GlobalLock(ws.hData);
  if (!data) {
    CloseFailedOutput();
    return TransportError(1);
  }

  DWORD start = 0, end = 0, first, count;
  GetViewSelection(ws.hView, &start, &end);
  if (start == end) {
    first = GetViewPosition(ws.hView);
    if (first > ws.dataLength) first = ws.dataLength;
    count = ws.dataLength - first;
  } else {
    first = start;
    count = end - start;
  }
  // The device reads straight from the block: never past its end.
  if (first > ws.dataLength) first = ws.dataLength;
  if (count > ws.dataLength - first) count = ws.dataLength - first;
  // Whole sample blocks only: a start inside a block would shift every
  // channel of what follows into the next.  The start goes down, the end
  // up, neither past the last whole block.
  const WORD align = FormatRecordWord(ws.hFormat ? ws.lpFormat : NULL, ws.formatSize, WFR_BLOCKALIGN);
  if (align > 1) {
    DWORD last = ws.dataLength - ws.dataLength % align;
    DWORD end = first + count;
    first -= first % align;
    if (end % align) end += align - end % align;
    if (end > last) end = last;
    if (first > end) first = end;
    count = end - first;
  }

  memset(&ws.playHeader, 0, sizeof ws.playHeader);
  ws.playHeader.lpData = (char*)(data + first);
  ws.playHeader.dwBufferLength = count;
  ws.playStart = first;

  rc = waveOutPrepareHeader(ws.hWaveOut, &ws.playHeader, sizeof ws.playHeader);
  if (rc == MMSYSERR_NOERROR) {
    SetVolumeBarFromDevice();
    rc = waveOutWrite(ws.hWaveOut, &ws.playHeader, sizeof ws.playHeader);
  }
  if (rc) {
    GlobalUnlock(ws.hData);
    CloseFailedOutput();
    return TransportError(DeviceError(rc));
  }

  ws.queuedCount++;
  ws.TransportState |= TS_PLAYING;
  ShowStatus(IDS_STATUS_PLAYING);
  EnableView(ws.hView, 0);
  SetTransportFlags(TF_BUSY, true);
  SetTimer(ws.hwndPanel, TRANSPORT_TIMER, TRANSPORT_TIMER_MS, NULL);
  WORD v = TakeViewError();
  if (v) LastError = v;
  return v;
}

void OnPlaybackBufferDone(WAVEHDR* header) {
  WaveEditState& ws = EditState;
  if (!ws.hWaveOut) return;  // nothing of ours is playing
  if (header && header != &ws.playHeader) return;
  waveOutUnprepareHeader(ws.hWaveOut, &ws.playHeader, sizeof ws.playHeader);
  if (ws.queuedCount) ws.queuedCount--;
  if (ws.queuedCount == 0) waveOutClose(ws.hWaveOut);  // MM_WOM_CLOSE follows
}

void FinishPlayback(BOOL returnMarker) {
  WaveEditState& ws = EditState;
  if (returnMarker) {
    SetViewPosition(ws.hView, ws.playStart);
    WORD v = TakeViewError();
    if (v) LastError = v;
  }
  ws.TransportState &= (BYTE)~TS_PLAYING;
  ShowIdleStatus();
  SendPanelNotification(PN_DONE);
  EnableView(ws.hView, 1);
  SetTransportFlags(TF_BUSY, false);
  RefreshTransportButtons();
}

void OnPlaybackClosed() {
  WaveEditState& ws = EditState;
  if (!ws.hWaveOut) return;  // not the close of a playback of ours
  ws.hWaveOut = 0;
  if (ws.hData) GlobalUnlock(ws.hData);
  KillTimer(ws.hwndPanel, TRANSPORT_TIMER);
  ws.TransportState &= (BYTE)~TS_STOPPING;
  // Closed by PauseResume to play again from a position moved while
  // paused: it carries on itself.
  if (ws.TransportState & TS_PAUSED) return;
  FinishPlayback(TRUE);
}
