// Transport control: stopping with a wait until the device has really
// closed, pausing and resuming, the device position and the position timer.
// The waits dispatch only the edit panel's messages, so that nothing else
// runs while the document is in the device's hands.
#include "transport/Transport.h"

#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "core/Messages.h"
#include "document/Document.h"
#include "platform/kernel/kernel.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/user/user.h"
#include "resources/ErrorCodes.h"
#include "transport/TakeRecovery.h"
#include "transport/TransportInternal.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

DWORD pausePos = 0;
DWORD lastDevicePosition = 0;

namespace {
// The open device answered that its driver has gone (a sound server that
// went away): set by GetDevicePosition, acted on by the timer.
bool deviceGone = false;
MMRESULT goneCode = 0;

// A recording whose input stays at one position for this long (while not
// paused) gets nothing from it: the user is told and the take ends with
// what came.  Above a sound server's slowest start of a capture stream.
const DWORD kNoSoundMs = 3000;
DWORD soundPos = 0;     // the input's position when last seen moving
DWORD soundSince = 0;   // and the tick count then
bool soundWatched = false;
}  // namespace

void RestartInputWatch() { soundWatched = false; }

void ResetTransportState() {
  pausePos = 0;
  lastDevicePosition = 0;
  deviceGone = false;
  goneCode = 0;
  soundWatched = false;
  scrollPos = 0;
  scrollUnit = 1;
  scrollPage = 0;
  dragWasPaused = 0;
  volumePos = 0;
  RecordHeapRoom = GlobalCompact;
  RecordAlloc = GlobalAlloc;
  ResetDocumentState();
}

WORD TransportError(WORD code) {
  LastError = code;
  return code;
}

void SendPanelNotification(WORD code) {
  const WaveEditState& ws = EditState;
  if (!ws.hwndParent) return;
  SendMessage(ws.hwndParent, WM_COMMAND, (WPARAM)ws.panelId, MAKELPARAM(ws.hwndPanel, code));
}

void WaitWhileStopping() {
  WaveEditState& ws = EditState;
  MSG msg;
  while (ws.TransportState & TS_STOPPING) {
    if (!GetMessage(&msg, ws.hwndPanel, 0, 0)) {
      PostQuitMessage((int)msg.wParam);  // the end stays queued for the application's loop
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

namespace {
// Takes back what a device posted to the panel between `first` and `last`.
void DropDeviceMessages(UINT first, UINT last) {
  HWND panel = EditState.hwndPanel;
  if (!panel) return;
  MSG msg;
  while (PeekMessage(&msg, panel, first, last, PM_REMOVE)) {
  }
}
}  // namespace

void CloseFailedOutput() {
  WaveEditState& ws = EditState;
  if (!ws.hWaveOut) return;
  waveOutReset(ws.hWaveOut);
  if (ws.playHeader.dwFlags & WHDR_PREPARED)
    waveOutUnprepareHeader(ws.hWaveOut, &ws.playHeader, sizeof ws.playHeader);
  waveOutClose(ws.hWaveOut);
  ws.hWaveOut = 0;
  ws.queuedCount = 0;
  DropDeviceMessages(MM_WOM_OPEN, MM_WOM_DONE);
}

void CloseFailedInput() {
  WaveEditState& ws = EditState;
  if (ws.hWaveIn) {
    // Back from the device first: a queued buffer must not be freed under it.
    waveInReset(ws.hWaveIn);
  }
  for (RecordBufferSlot& slot : ws.recordBuffers) {
    if (!slot.hBuffer) continue;
    if (ws.hWaveIn && (slot.header.dwFlags & WHDR_PREPARED))
      waveInUnprepareHeader(ws.hWaveIn, &slot.header, sizeof slot.header);
    GlobalUnlock(slot.hBuffer);
    GlobalFree(slot.hBuffer);
    slot.hBuffer = 0;
    slot.header = WAVEHDR{};
  }
  if (ws.hWaveIn) {
    waveInClose(ws.hWaveIn);
    ws.hWaveIn = 0;
    DropDeviceMessages(MM_WIM_OPEN, MM_WIM_DATA);
  }
  ws.queuedCount = 0;
  if (ws.hRecordFile != HFILE_ERROR) {
    _lclose(ws.hRecordFile);
    ws.hRecordFile = HFILE_ERROR;
  }
}

WORD StopTransport() {
  WaveEditState& ws = EditState;
  if (!ws.hWaveOut && !ws.hWaveIn) return 0;
  if (ws.TransportState & TS_STOPPING) {
    ShowStatus(IDS_STATUS_ALREADY_STOPPING);
    return 0;
  }
  ws.TransportState = (BYTE)((ws.TransportState | TS_STOPPING) & ~TS_PAUSED);
  ShowStatus(IDS_STATUS_STOPPING);
  KillTimer(ws.hwndPanel, TRANSPORT_TIMER);

  MMRESULT reset = ws.hWaveOut ? waveOutReset(ws.hWaveOut) : waveInReset(ws.hWaveIn);
  if (reset == MMSYSERR_NOERROR) {
    WaitWhileStopping();
  } else {
    // Nothing will come back to clear the bit: leave it set and every
    // later stop would say "Already stopping!" while the device plays on.
    ws.TransportState &= (BYTE)~TS_STOPPING;
  }

  ShowIdleStatus();
  WORD rc;
  if (reset != MMSYSERR_NOERROR) {
    LastError = DeviceError(reset);
    rc = (WORD)reset;
  } else {
    rc = TakeViewError();
    if (rc) LastError = rc;
  }
  SetTransportFlags(TF_BUSY, false);
  return rc;
}

WORD PauseResume() {
  WaveEditState& ws = EditState;
  MMRESULT rc;
  if (ws.hWaveOut) {
    if (!(ws.TransportState & TS_PAUSED)) {
      pausePos = GetViewPosition(ws.hView);
      rc = waveOutPause(ws.hWaveOut);
      if (rc) {
        LastError = DeviceError(rc);
        return (WORD)rc;
      }
      ShowStatus(IDS_STATUS_PLAY_PAUSED);
      ws.TransportState |= TS_PAUSED;
      EnableView(ws.hView, 1);  // the user may select and move the position meanwhile
      return 0;
    }
    if (GetViewPosition(ws.hView) == pausePos) {
      rc = waveOutRestart(ws.hWaveOut);
      if (rc) {
        LastError = DeviceError(rc);
        return (WORD)rc;
      }
    } else {
      // Moved while paused: end this playback (its close handler returns
      // early, the paused bit being set) and start one from the new place.
      ws.TransportState |= TS_STOPPING;
      rc = waveOutReset(ws.hWaveOut);
      if (rc) {
        ws.TransportState &= (BYTE)~TS_STOPPING;
        LastError = DeviceError(rc);
        return (WORD)rc;
      }
      WaitWhileStopping();
      ws.TransportState &= (BYTE)~TS_PAUSED;
      WORD started = StartPlayback();
      if (started) {
        // The old playback is over and no new one runs: end it as its
        // close handler would have, or the transport would stay busy.
        WORD keep = LastError;
        FinishPlayback(FALSE);
        LastError = keep;
        return started;
      }
    }
    ShowStatus(IDS_STATUS_PLAYING);
    ws.TransportState &= (BYTE)~TS_PAUSED;
    EnableView(ws.hView, 0);
    return 0;
  }
  if (ws.hWaveIn) {
    if (!(ws.TransportState & TS_PAUSED)) {
      // The device returns the part-filled buffer, which is written at once.
      rc = waveInStop(ws.hWaveIn);
      if (rc) {
        LastError = DeviceError(rc);
        return (WORD)rc;
      }
      ShowStatus(IDS_STATUS_RECORD_PAUSED);
      ws.TransportState |= TS_PAUSED;
    } else {
      rc = waveInStart(ws.hWaveIn);
      if (rc) {
        LastError = DeviceError(rc);
        return (WORD)rc;
      }
      ShowStatus(IDS_STATUS_RECORDING);
      ws.TransportState &= (BYTE)~TS_PAUSED;
    }
  }
  return 0;
}

void WaitTransportIdle() {
  WaveEditState& ws = EditState;
  MSG msg;
  // Without a device nothing could ever clear the bits.
  while ((ws.TransportState & (TS_PLAYING | TS_RECORDING)) && (ws.hWaveOut || ws.hWaveIn)) {
    if (!GetMessage(&msg, ws.hwndPanel, 0, 0)) {
      PostQuitMessage((int)msg.wParam);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

DWORD GetDevicePosition() {
  const WaveEditState& ws = EditState;
  MMTIME t = {};
  t.wType = TIME_BYTES;
  MMRESULT rc;
  if (ws.hWaveOut)
    rc = waveOutGetPosition(ws.hWaveOut, &t, sizeof t);
  else if (ws.hWaveIn)
    rc = waveInGetPosition(ws.hWaveIn, &t, sizeof t);
  else
    return lastDevicePosition;
  // A device that cannot say keeps the caret where it was.
  if (rc != MMSYSERR_NOERROR) {
    // The driver gone (a server that went away) or the device (a source
    // removed): either way nothing more will come.
    if (rc == MMSYSERR_NODRIVER || rc == MMSYSERR_BADDEVICEID) {
      deviceGone = true;
      goneCode = rc;
    }
    return lastDevicePosition;
  }
  DWORD bytes;
  if (t.wType == TIME_BYTES) {
    bytes = t.u.cb;
  } else if (t.wType == TIME_SAMPLES) {
    const BYTE* f = ws.hFormat ? ws.lpFormat : NULL;
    uint64_t b = (uint64_t)t.u.sample * FormatRecordWord(f, ws.formatSize, WFR_CHANNELS) *
                 FormatRecordWord(f, ws.formatSize, WFR_BITS) / 8;
    bytes = (DWORD)b;
  } else {
    bytes = 0;
  }
  lastDevicePosition = bytes;
  return bytes;
}

void OnTransportTimer() {
  WaveEditState& ws = EditState;
  if (ws.TransportState & (TS_PAUSED | TS_POSDRAG)) {
    soundWatched = false;  // the wait for sound begins again after it
    return;
  }
  if (!ws.hWaveOut && !ws.hWaveIn) return;
  deviceGone = false;
  goneCode = 0;
  DWORD p = GetDevicePosition();
  if (deviceGone) {
    // The sound server went away under the device: end the playback or
    // recording as an error does, keeping what was recorded, rather than
    // wait for a device that will never finish.  Once: the timer stops.
    deviceGone = false;
    KillTimer(ws.hwndPanel, TRANSPORT_TIMER);
    LastError = DeviceError(goneCode ? goneCode : MMSYSERR_NODRIVER);
    SendPanelNotification(PN_ERROR);
    return;
  }
  if ((ws.TransportState & TS_RECORDING) && ws.hWaveIn && !(ws.TransportState & TS_STOPPING)) {
    DWORD now = GetTickCount();
    if (!soundWatched || p != soundPos) {
      soundWatched = true;
      soundPos = p;
      soundSince = now;
    } else if (now - soundSince > kNoSoundMs) {
      // Once: the timer stops, and the main window ends the take.
      soundWatched = false;
      KillTimer(ws.hwndPanel, TRANSPORT_TIMER);
      LastError = ERR_NO_INPUT_SOUND;
      SendPanelNotification(PN_ERROR);
      return;
    }
  }
  if ((ws.TransportState & TS_PLAYING) && ws.hWaveOut) {
    SetViewPosition(ws.hView, ws.playStart + p);
    WORD v = TakeViewError();
    if (v) LastError = v;
  } else if ((ws.TransportState & TS_RECORDING) && ws.hWaveIn) {
    // The bytes recorded into the buffer now at the device.  Its bytes are
    // counted in only once its return has been handled.
    // Counted modulo 2^32 like the device's position, which passes 4 GiB
    // while a take near the largest WAVE file fills its last buffers.
    DWORD inBuffers = p - ws.bytesRecorded;
    if (p != 0 && inBuffers <= 2 * (uint64_t)ws.recordBuffers[0].header.dwBufferLength)
      DrawViewProgress(ws.hView, inBuffers);
    FlushTakeInProgress(p);
  }
}
