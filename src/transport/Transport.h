// Transport control: what playback and recording share (stop, pause and
// resume, the device position, the position timer) and the position and
// volume scroll bars of the edit panel.
#pragma once

#include "platform/wintypes.h"

// The position bar: the position it shows in bytes, the bytes per step and
// the bytes per page.
extern DWORD scrollPos;
extern DWORD scrollUnit;
extern DWORD scrollPage;

// Control id of the position scroll bar in the edit panel.
#define IDC_POSITION_BAR 1016

// Steps of the position bar for data of `dataLength` bytes in blocks of
// `blockAlign` bytes (0 counts as 1): each step a whole number of blocks,
// about 32760 steps over the data and never more than 32767.
void PositionScrollSteps(DWORD dataLength, WORD blockAlign, DWORD* unit, DWORD* maxStep,
                         DWORD* page);
// Sets the bar's range from the document and its thumb to `position`;
// called by the waveform view whenever its position or its data change.
void UpdatePositionScrollBar(DWORD position);

// ---- Stopping, pausing, the device position and the timer ----------------
WORD StopTransport();
WORD PauseResume();
void WaitTransportIdle();
DWORD GetDevicePosition();
void OnTransportTimer();
void OnPositionScroll(WORD code, WORD thumb, HWND bar);
void OnVolumeScroll(WORD code, WORD thumb, HWND bar);
WORD GetVolumeLevel();
