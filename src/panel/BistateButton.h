// The two-state button control (class ZELBistate): a small bitmap button
// with a raised 3D frame that sinks while pressed and a greyed face while
// disabled.  The edit panel's five transport buttons are of this class.
#pragma once

#include "platform/user/user.h"
#include "platform/wintypes.h"

#define BISTATE_CLASS "ZELBistate"

// Messages of the control, and the click it sends its parent
// (wParam = control id, lParam = button window | 0 << 16).
#define BIM_GETSTATE 1057
#define BIM_SETSTATE 1058
#define BIM_SETBITMAP 1059
#define BIM_ENABLE 1060
#define BIM_CLICKED 1061

// State bits.
#define BIS_PRESSED 0x01
#define BIS_DISABLED 0x02

// The face a button has until it is given one; no bitmap has this id.
#define BISTATE_NO_FACE 113

// The per-button state, in a local block named by the window's 2 extra bytes.
struct BistateState {
  WORD bitmapId;
  WORD stateBits;
};

// Some two-state button holds the mouse capture.
extern WORD ButtonCapture;

// Registers ZELBistate for `inst`; FALSE when the class could not be
// registered (also when it already is).
BOOL RegisterBistateClass(HINSTANCE inst);

LRESULT BistateButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Draws the whole button: background, frame, pressed or raised lines and
// the normal or greyed half of its face, centred.
void PaintBistateButton(HWND hwnd, const BistateState* state);
