// The waveform view: a child window that draws the document's samples,
// holds the selection (in pixel columns) and the play position (in bytes),
// and tells its parent of every change.  Other folders reach it only here.
#pragma once

#include "platform/wintypes.h"

// A view is named by the handle of its record in local memory.
typedef HLOCAL ViewHandle;

// Notification codes: WM_COMMAND to the parent, wParam 0 (the view's id),
// lParam = code | view window << 16.
#define WVN_SELCHANGE 0
#define WVN_POSCHANGE 1
#define WVN_DATACHANGE 2

// The view's window class.
#define WAVEFORM_CLASS "classWaveform"

// The view subsystem's pending error, in the program's error codes: 0 none,
// 1 a lock failed, 2 no local memory for a record, 3 a handle that its
// window does not hold, 5 class registration, 6 window creation.
extern SHORT ViewError;

// A handle for the view, or 0 (ViewError says why).  The view starts with
// nothing drawable; SetViewData gives it its first drawing.
ViewHandle CreateWaveformView(HWND parent, int x, int y, int width, int height, HGLOBAL data,
                              DWORD dataLength, WORD bitsPerSample);
void DestroyWaveformView(ViewHandle view);

// New data: empty selection, position 0, bytes 0..min(drawLimit,
// dataLength) drawn.  0, or the current ViewError if the handle is unusable.
// The format is the document's whole record (`formatSize` bytes), so that
// an extensible header is drawn after its subformat; data in a format the
// view cannot walk sample by sample shows the empty-view picture.
WORD SetViewFormatData(ViewHandle view, const BYTE* format, DWORD formatSize, HGLOBAL data,
                       DWORD drawLimit, DWORD dataLength);
// The same for a one-channel format told by its tag and sample size only.
WORD SetViewData(ViewHandle view, WORD formatTag, HGLOBAL data, DWORD drawLimit,
                 DWORD dataLength, WORD bitsPerSample);

// Moves the caret (clamped to the data length); returns the old position,
// 0 if the handle is unusable.
DWORD SetViewPosition(ViewHandle view, DWORD position);
// The position, even for 16-bit data and on a whole block for the wider
// and the extensible formats; 0 if the handle is unusable.
DWORD GetViewPosition(ViewHandle view);
// The selection in bytes, start <= end; returns end - start.  Both 0 if the
// handle is unusable.
DWORD GetViewSelection(ViewHandle view, DWORD* start, DWORD* end);
// 0, or the current ViewError.
WORD ClearViewSelection(ViewHandle view);
// Draws what a recording has put into the block on display so far.
// 0, or the current ViewError.
WORD DrawViewProgress(ViewHandle view, DWORD bytesRecorded);
// 0 stops mouse selection (and clears EF_EDITING), nonzero allows it.
// Returns the current ViewError.
WORD EnableView(ViewHandle view, WORD enable);
// The pending error, which is then cleared.
WORD TakeViewError();
