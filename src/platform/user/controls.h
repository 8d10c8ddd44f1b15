// Shared pieces of the standard controls, the dialog manager, menus and
// message boxes: the 3D colours and bevels, the interface font, text
// layout with mnemonics, control colours and parent notification.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/resource.h"
#include "platform/user/user.h"

// ---- The light-grey 3D look --------------------------------------------
#define CLR_FACE RGB(192, 192, 192)
#define CLR_SHADOW RGB(128, 128, 128)
#define CLR_LIGHT RGB(255, 255, 255)
#define CLR_DARK RGB(0, 0, 0)
#define CLR_WINDOW RGB(255, 255, 255)
#define CLR_TEXT RGB(0, 0, 0)
#define CLR_GRAYTEXT RGB(128, 128, 128)
#define CLR_SELBK RGB(0, 0, 128)
#define CLR_SELTEXT RGB(255, 255, 255)

// Solid brushes of a colour, made once and kept for the whole run.
HBRUSH UiBrush(COLORREF c);
void UiFill(HDC hdc, const RECT& r, COLORREF c);
void UiFrame(HDC hdc, const RECT& r, COLORREF c);
void UiHLine(HDC hdc, int x0, int x1, int y, COLORREF c);
void UiVLine(HDC hdc, int x, int y0, int y1, COLORREF c);
// A raised (or sunken) bevel `depth` pixels wide just inside `r`.
void UiBevel(HDC hdc, const RECT& r, bool raised, int depth);
// The sunken two-line frame of edit fields and lists; returns the inside.
RECT UiSunkenField(HDC hdc, const RECT& r);
// A small push box (scroll arrows and thumb, the combo's button): face
// colour in a black line, raised `depth` pixels, or a shadow line when down.
void UiButtonBox(HDC hdc, const RECT& r, bool down, int depth);
// A dotted focus rectangle.
void UiFocusRect(HDC hdc, const RECT& r);

// The interface font (DejaVu Sans, 8 points) and fonts for dialog templates.
HFONT UiFont();
HFONT UiCreateFont(const char* face, int points);
// Height of a line of text in `font`.
int UiLineHeight(HFONT font);

// ---- Text with mnemonics -----------------------------------------------
// The text without '&' marks ("&&" is a literal '&'), and the index of the
// underlined character in it (-1 for none).
std::string UiStripMnemonic(const char* text, int* underline);
// The mnemonic character of a text, lower-cased (0 for none).
int UiMnemonicChar(const char* text);
int UiTextWidth(HDC hdc, const std::string& s);
// Draws one line at (x, y) (top), underlining character `underline`.
void UiDrawLine(HDC hdc, int x, int y, const std::string& s, int underline);
// Breaks text into lines no wider than `width` (words wrap when `wrap`),
// honouring '\n' and expanding '\t' to the next 8-character stop.
std::vector<std::string> UiLayout(HDC hdc, const std::string& text, int width, bool wrap);
std::string UiExpandTabs(HDC hdc, const std::string& s);
// Text with mnemonic handling laid out in `r` with DT_LEFT/CENTER/RIGHT
// and DT_VCENTER/DT_SINGLELINE/DT_WORDBREAK; `prefix` false shows '&'.
void UiDrawText(HDC hdc, const char* text, RECT r, UINT format, bool prefix);

// ---- Talking to the parent ---------------------------------------------
void NotifyParent(HWND ctl, WORD code);
// Sends WM_CTLCOLOR to the control's parent; gives the system's answer
// when the parent leaves it.  Sets the DC's colours either way.
HBRUSH ControlColor(HWND ctl, HDC hdc, int kind);
HBRUSH DefaultCtlColor(HDC hdc, int kind);
HFONT ControlFont(HWND ctl);  // the font given with WM_SETFONT, or UiFont()
std::string WindowTextOf(HWND hwnd);
bool ClassIs(HWND hwnd, const char* name);
bool ButtonIsDefault(HWND hwnd);

// Clicks a button as the mouse would (the dialog manager's mnemonics and
// arrow keys use it).
#define BM_CLICK 0x00F5
// Every control calls this when it gains the focus, so the dialog can move
// its default push button.
void DialogNoteFocus(HWND ctl);

// ---- What every control class shares ------------------------------------
// Each standard control keeps one record per window, a struct derived from
// ControlState.  The one table of them (controls_common.cpp) makes it at
// WM_NCCREATE and drops it at WM_NCDESTROY; ControlDefProc answers the
// cases every control answers alike (font, enable, focus, paint, erase),
// so a control's procedure lists only what is its own and ends in it.
struct ControlState {
  virtual ~ControlState() = default;
  HFONT font = 0;         // given with WM_SETFONT (0: the interface font)
  bool focus = false;     // has the keyboard focus
  bool tracking = false;  // the mouse is captured after a press
  bool sunken = false;    // placed by the dialog manager: draws a sunken 3D field
};

// Flags of a control class.
#define CTL_NOFONT 0x01   // keeps no font: WM_SETFONT and WM_GETFONT go to DefWindowProc
#define CTL_NOFOCUS 0x02  // takes no focus: WM_SETFOCUS and WM_KILLFOCUS go to DefWindowProc

struct ControlClass {
  const char* name;
  UINT style;   // class style
  UINT cursor;  // IDC_*
  WNDPROC proc;
  ControlState* (*make)();                  // a fresh record for a new window
  void (*paint)(HWND, HDC, ControlState*);  // draws between BeginPaint and EndPaint
  unsigned flags;                           // CTL_*
};

template <class T>
ControlState* ControlMake() {
  return new T();
}

void RegisterControl(const ControlClass& c);
// The record of `h` when it is a window of class `c` (between WM_NCCREATE
// and WM_NCDESTROY), else null: a record never answers for another class.
ControlState* ControlStateOf(const ControlClass& c, HWND h);
template <class T>
T* ControlData(const ControlClass& c, HWND h) {
  return static_cast<T*>(ControlStateOf(c, h));
}
// The shared cases, then DefWindowProc: WM_NCCREATE makes the record,
// WM_NCDESTROY drops it (and what the shared tables hold), WM_PAINT calls
// the class's painter, WM_ERASEBKGND is left to it, WM_ENABLE repaints,
// WM_SETFONT keeps the font (repainting when lParam asks), WM_GETFONT
// gives it back, WM_SETFOCUS and WM_KILLFOCUS set the focus flag and
// repaint (taking it also tells the dialog, which moves its default push
// button).  A class that does more calls this first or last in its case.
LRESULT ControlDefProc(const ControlClass& c, HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Repaints the whole control (without erasing: every control paints all of
// itself).
void ControlRedraw(HWND h);
// Ends a mouse capture taken at a press, if any.
void ControlStopTracking(ControlState* st);
// The font a control draws with.
HFONT ControlFontOf(const ControlState* st);
// WM_SETTEXT of controls that show their window text.
LRESULT ControlSetTextRedraw(HWND h, WPARAM wp, LPARAM lp);
// The mouse point in a mouse message's lParam.
POINT ControlPoint(LPARAM lp);

// ---- Control classes ----------------------------------------------------
// Registers BUTTON, STATIC, EDIT, LISTBOX, COMBOBOX, SCROLLBAR and the
// dialog class; safe to call any number of times.
void RegisterControlClasses();
void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterListBoxClass();
void RegisterComboBoxClass();
void RegisterScrollBarClass();
void RegisterDialogClass();
void RegisterMenuClass();

// Controls placed by the dialog manager draw their own sunken 3D field
// instead of a plain border (kept in the control's record; a window that
// is no standard control keeps none).
void ControlSetSunken(HWND ctl, bool on);
bool ControlIsSunken(HWND ctl);
// Drops what the shared state holds for a control being destroyed.
void ControlForget(HWND ctl);

// The combo box that shows its list now (0 for none); the dialog manager
// closes it when the mouse goes down elsewhere.
extern HWND g_droppedCombo;
// Whether `hwnd` is that combo's list (a pop-up of its own) or a part of it.
bool InDroppedComboList(HWND hwnd);

// Scroll bar drawing shared with the list parts of lists and combos.
struct ScrollInfoData {
  int min = 0, max = 100, pos = 0;
};

// ---- Dialogs built in code ----------------------------------------------
// Creates a dialog from a template in memory (MessageBox and the file
// dialog build theirs at run time).  `modal` leaves it hidden for the
// caller's loop.
HWND DialogCreateIndirect(HINSTANCE inst, const ResDialog* tpl, HWND owner, DLGPROC proc,
                          LPARAM param, bool modal);
int DialogBoxIndirect(HINSTANCE inst, const ResDialog* tpl, HWND owner, DLGPROC proc,
                      LPARAM param);
// Runs an already created dialog modally (owner disabled meanwhile).
int DialogRunModal(HWND dialog, HWND owner);
// Centres a window over another (over the screen when that is 0 or gone),
// keeping its size and without activating it; `raise` also brings it to
// the top.  It stays wholly on the screen where it fits, its top left
// corner where it does not.  A child (WS_CHILD) is placed in its parent's
// client coordinates.
void DialogCenter(HWND dlg, HWND over, bool raise = false);
