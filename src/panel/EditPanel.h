// The edit panel: the child dialog that fills the main window, holding the
// waveform view, the five transport buttons, the position and volume bars
// and the read-outs.  The wave devices and the position timer report to it.
#pragma once

#include "core/EditState.h"
#include "platform/user/user.h"
#include "platform/wintypes.h"
#include "resources/ResourceIds.h"

#define EDIT_PANEL_CLASS "classWaveEdit"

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
