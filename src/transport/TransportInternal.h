// What playback, recording and the transport control share inside this
// folder: the error slot, the panel's notifications, the wait for a
// closing device, and the undoing of a start that failed half-way.
#pragma once

#include <cstddef>

#include "core/EditState.h"
#include "platform/wintypes.h"

// A new recording: the wait for its input's first sound begins now.
void RestartInputWatch();

// Stores `code` in LastError and returns it.
WORD TransportError(WORD code);
// A device's result n as the program's code 0x100 | n.
inline WORD DeviceError(MMRESULT n) { return (WORD)(0x100 | (n & 0xFF)); }

// WM_COMMAND to the main window: wParam = panelId, lParam = hwndPanel |
// code << 16 (PN_DONE, PN_RECORD_LIMIT, PN_ERROR).  Synchronous.
void SendPanelNotification(WORD code);

// Dispatches the panel's messages until the stopping bit is clear (the
// close handler clears it) or the application is ending.
void WaitWhileStopping();

// The end of a playback once its device has gone: the playing bit off,
// PN_DONE, the view enabled, the buttons refreshed; with `returnMarker`
// the marker first goes back to where playback began.
void FinishPlayback(BOOL returnMarker);

// Closes an output or input device that a failed start opened, taking back
// the notifications it posted, so no close handler runs for it later.
void CloseFailedOutput();
void CloseFailedInput();

// The last position a device reported; 0 when a device is opened.
extern DWORD lastDevicePosition;

// The largest block the global heap could still give, for the record
// limit.  GlobalCompact; tests put a smaller heap in its place.
extern size_t (*RecordHeapRoom)(size_t wanted);
// The allocation of the block a finished recording is loaded into:
// GlobalAlloc; tests put a smaller heap in its place.
extern HGLOBAL (*RecordAlloc)(UINT flags, size_t bytes);

// The most sample bytes a take may hold: what a WAVE file in the
// document's format can (WaveDataLimit); a recording stops there as at
// the record limit.  Tests put a lower limit in its place.
extern DWORD (*RecordDataLimit)(const BYTE* format, DWORD formatSize);
// The writes of the take to the record file: WriteHuge; tests put one in
// its place that leaves holes for silence, so a take of 4 GB costs no disk.
extern DWORD (*RecordFileWrite)(HFILE file, const BYTE* p, DWORD count);
