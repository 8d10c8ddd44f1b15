// The common look of the program's dialogs and of its edit panel: the
// light-grey colouring, the 3D frames drawn after each paint, and the
// placing of a dialog over its owner.
#pragma once

#include "platform/user/user.h"
#include "platform/wintypes.h"

// The colours of the look.
#define LIGHT_GREY RGB(192, 192, 192)
#define GREY_SHADOW RGB(128, 128, 128)
#define BLACK_SHADOW RGB(0, 0, 0)
#define HIGHLIGHT RGB(255, 255, 255)

// Posted by a decorated window to itself after painting, so that its
// frames go on top of what the default painting and its controls drew.
#define WEM_DRAWFRAMES (WM_USER + 64)

// DrawBevel's shadow codes and styles.
#define BEVEL_GREY_SHADOW 3
#define BEVEL_BLACK_SHADOW 4
#define BEVEL_RAISED 1
#define BEVEL_SUNKEN 2

// Moves the dialog so that it is centred over its owner, else its parent
// (over the screen when it has neither), keeping its size, without
// activating it, on top: the platform's DialogCenter, which also keeps it
// on the screen and places a child in its parent's client coordinates.
void CenterDialog(HWND dialog);

// Draws one frame: around the client area of the dialog itself (control id
// negative), or 2 pixels outside control `id` of the dialog.  Shadow code
// BEVEL_BLACK_SHADOW gives a black shadow, any other a grey one; style
// BEVEL_RAISED is raised, any other sunken.
void DrawBevel(HWND dialog, int id, int penWidth, int shadow, int style);

// Which control kinds (CTLCOLOR_*) a decorated dialog paints light grey.
#define DECOR_MSGBOX (1 << CTLCOLOR_MSGBOX)
#define DECOR_EDIT (1 << CTLCOLOR_EDIT)
#define DECOR_LISTBOX (1 << CTLCOLOR_LISTBOX)
#define DECOR_BTN (1 << CTLCOLOR_BTN)
#define DECOR_DLG (1 << CTLCOLOR_DLG)
#define DECOR_SCROLLBAR (1 << CTLCOLOR_SCROLLBAR)
#define DECOR_STATIC (1 << CTLCOLOR_STATIC)

// The colouring step of WM_CTLCOLOR: for a kind in `kinds` it sets the
// background colour of `hdc` to light grey and returns `brush`; for any
// other kind it returns 0, leaving the answer to the system.  The text
// colour is never touched.
HBRUSH DecorationCtlColor(HDC hdc, WORD kind, UINT kinds, HBRUSH brush);
