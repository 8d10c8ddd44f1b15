// Stopping the transport: reset the open wave device and dispatch the
// edit panel's messages until its close handler has run, so that nobody
// changes or frees the document while a device still reads or fills it.
#include "document/EditState.h"
#include "document/ErrorTables.h"
#include "document/Messages.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/user/user.h"
#include "transport/Transport.h"
#include "view/WaveformView.h"

#define TRANSPORT_TIMER 1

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
    // Only the panel's messages: the devices report to it, and nothing
    // else may run while the document is in the device's hands.
    MSG msg;
    while (ws.TransportState & TS_STOPPING) {
      if (!GetMessage(&msg, ws.hwndPanel, 0, 0)) {
        PostQuitMessage((int)msg.wParam);  // the application's end stays queued for its loop
        break;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }

  ShowStatus(IDS_STATUS_IDLE);
  WORD rc;
  if (reset != MMSYSERR_NOERROR) {
    rc = (WORD)(0x100 | (reset & 0xFF));
    LastError = rc;
  } else {
    rc = TakeViewError();
    if (rc) LastError = rc;
  }
  TransportFlags &= (BYTE)~TF_BUSY;
  return rc;
}
