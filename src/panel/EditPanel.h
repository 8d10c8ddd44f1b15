// The edit panel: the child dialog that fills the main window, holding the
// waveform view, the five transport buttons, the position and volume bars
// and the read-outs.  The wave devices and the position timer report to it.
#pragma once

#include "core/EditState.h"
#include "platform/user/user.h"
#include "platform/wintypes.h"

#define EDIT_PANEL_CLASS "classWaveEdit"
#define IDD_EDIT_PANEL 302

// Controls of the panel.
#define IDC_VIEW_PLACE 213      // hidden; the view is created over it
#define IDC_STATUS_LINE 210
#define IDC_POSITION_TEXT 214
#define IDC_SEL_START_TEXT 215
#define IDC_SEL_END_TEXT 216
#define IDC_LENGTH_TEXT 217
#define IDC_BUTTON_REWIND 1011  // stop and return to the start
#define IDC_BUTTON_PLAY 1013
#define IDC_BUTTON_STOP 1014
#define IDC_BUTTON_RECORD 1015
#define IDC_BUTTON_PAUSE 1017

// Faces of the buttons.
#define IDB_FACE_PLAY 401
#define IDB_FACE_RECORD 402
#define IDB_FACE_STOP 403
#define IDB_FACE_PAUSE 404
#define IDB_FACE_FORWARD 405
#define IDB_FACE_REWIND 406

// How the read-outs show byte offsets: 0 as time (mm:ss.hh), 1 as numbers.
extern WORD DisplayMode;

// Live panels; the panel class is registered while this is above 0.
extern SHORT PanelCount;

// Creates the panel as a child of `parent` with id `panelId`, and its view.
// 1 on success; 0 with LastError set (6: no dialog; the view's error).
WORD CreateEditPanel(HWND parent, WORD panelId);
// Stops the transport, destroys the view and the panel, and deletes the
// temporary files.
void DestroyEditPanel();

// Writes `offset` into `buffer` (at least 16 bytes) as a time or a number,
// by DisplayMode, and returns the buffer.
LPSTR FormatPosition(const WaveEditState& ws, LPSTR buffer, DWORD offset);

LRESULT EditPanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
