// Transport control: playback of the selection or from the position,
// recording into the document through the record file, stop, pause and
// resume, the device position, the position timer, and the position and
// volume scroll bars of the edit panel.
#pragma once

#include "platform/mmsystem/mmsystem.h"
#include "platform/wintypes.h"
#include "resources/ResourceIds.h"

// The panel's timer that runs while a device plays or records, and its
// period in milliseconds (the system delivers it at its own tick rate).
#define TRANSPORT_TIMER 1
#define TRANSPORT_TIMER_MS 1

// The position bar: the position it shows in bytes, the bytes per step and
// the bytes per page.
extern DWORD scrollPos;
extern DWORD scrollUnit;
extern DWORD scrollPage;
// The view position when playback was paused.
extern DWORD pausePos;
// 1 when the transport was already paused as the current drag began.
extern WORD dragWasPaused;
// The volume bar's position, 0 (top, loudest) to 31.
extern WORD volumePos;

// ---- Playback ----------------------------------------------------------
// Plays the view's selection, or from the position to the end, straight
// out of the locked data block.  0, an error code (also in LastError), or
// the view's pending error.
WORD StartPlayback();
// MM_WOM_DONE (lParam: the header) and MM_WOM_CLOSE of the panel.
void OnPlaybackBufferDone(WAVEHDR* header);
void OnPlaybackClosed();

// ---- Recording ---------------------------------------------------------
// Records in the document's format through two ten-second buffers into the
// record file; when the device closes the file becomes the document's
// data.  0, an error code (also in LastError), or the view's pending error.
WORD StartRecording();
// MM_WIM_DATA (lParam: the header) and MM_WIM_CLOSE of the panel.
void OnRecordBufferDone(WAVEHDR* header);
void OnRecordClosed();

// Keeps the input device's stream running in the document's format while
// nothing records (waveInStandby), so a recording gets its sound from the
// moment of the click; `FALSE` ends that.  Nothing while a device is open,
// and only while allowed (below); a driver whose streams start quickly
// keeps none.
void KeepRecordingInputReady(BOOL ready);
// Whether the standby may hold the microphone: the main window says so
// while it is shown, not minimised and active, and withdraws it otherwise
// (so a hidden program, the Play verb's, never holds it).  Off at start.
void AllowRecordingInputStandby(BOOL allowed);

// ---- Stopping, pausing, the device position and the timer ----------------
// Resets the open device and dispatches only the panel's messages until its
// close handler has run.  0, the device's code n when the reset failed
// (LastError = 0x100 | n), or the view's error.
WORD StopTransport();
// Pauses or resumes the open device; resuming a playback whose position
// was moved meanwhile starts a new playback from there.  0 or the device's
// code n (LastError = 0x100 | n), or what that new start returned.
WORD PauseResume();
// Dispatches the panel's messages until nothing plays or records.
void WaitTransportIdle();
// Puts the transport back as a new process has it (positions, the pause,
// the input watch, the record block hooks) and then the document
// (ResetDocumentState).  Call with no device open; the server's
// ResetServerState calls this.
void ResetTransportState();
// Bytes the open device has played or recorded since it started; while no
// device is open, or when the device cannot say, the last figure it gave.
DWORD GetDevicePosition();
// Timer TRANSPORT_TIMER of the panel.
void OnTransportTimer();

// ---- The scroll bars -------------------------------------------------------
// Steps of the position bar for data of `dataLength` bytes in blocks of
// `blockAlign` bytes (0 counts as 1): each step a whole number of blocks,
// about 32760 steps over the data and never more than 32767.
void PositionScrollSteps(DWORD dataLength, WORD blockAlign, DWORD* unit, DWORD* maxStep,
                         DWORD* page);
// Sets the bar's range from the document and its thumb to `position`;
// called by the waveform view whenever its position or its data change.
void UpdatePositionScrollBar(DWORD position);
// WM_HSCROLL and WM_VSCROLL of the panel: the scroll code, the thumb
// position and the scroll bar (0: the panel's own bar of that kind).
void OnPositionScroll(WORD code, WORD thumb, HWND bar);
void OnVolumeScroll(WORD code, WORD thumb, HWND bar);
// The output volume of device 0, 0 to 31 (31 when it cannot be read).
WORD GetVolumeLevel();
// volumePos = 31 - GetVolumeLevel(), and the volume bar's thumb put there;
// for the panel's creation and every start of playback.
void SetVolumeBarFromDevice();
