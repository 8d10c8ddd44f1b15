// Windows, messages, timers, painting, input, cursors; and (issue of the
// controls) controls, dialogs, menus, accelerators and message boxes.
// Message parameters follow the 16-bit layout the program is written
// for: WM_COMMAND wParam = id, lParam = window | code << 16; WM_HSCROLL
// wParam = code, lParam = position | scroll bar window << 16; WM_CTLCOLOR
// wParam = DC, lParam = control window | kind << 16.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/wintypes.h"

// ---- Window styles ----------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
// CreateWindowEx decides by this bit alone whether `parent` becomes the real parent or merely
// gives the owner, and whether `menuOrId` is a control id or a menu.
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
// CreateWindowEx holds this bit back until the creation messages are through, and SetWindowLong
// cannot change it; ShowWindow is the way to switch it, because the messages and the repainting
// hang on that call.
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// This is WS_BORDER and WS_DLGFRAME together (0x00800000 | 0x00400000), so a test for a caption
// must compare the whole mask: `(style & WS_CAPTION) == WS_CAPTION`. A plain non-zero test would
// also accept a window with just a border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// This bit and the next have the same values as WS_MINIMIZEBOX and WS_MAXIMIZEBOX. They mean
// grouping and tab stops on a control in a dialog, and caption buttons on a window with a caption,
// so look at the kind of window before testing them.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// Comes to 0x00CF0000. WS_VISIBLE is not in it, so a window made with this style alone stays
// hidden until ShowWindow.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

// CreateWindowEx looks for this value in x and in cx; y and cy are then replaced along with them,
// whatever they hold. It is the most negative int, so it has to be recognised before negative
// sizes are cut to 0.
#define CW_USEDEFAULT ((int)0x80000000)

// Class styles
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// CreateWindowEx takes the procedure, the number of extra bytes and the menu number from here; the
// procedure is copied into each new window, so replacing it on one window leaves the others alone.
struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  // Bytes reserved in each window, zeroed at creation and reached with offsets from 0 up. A read
  // or write that would run past this size is refused, so a class must ask for enough here.
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // The + 1 keeps COLOR_SCROLLBAR, which is 0, apart from having no brush: COLOR_WINDOW (5) is
  // stored as 6.
  HBRUSH hbrBackground;  // a brush, or (COLOR_x + 1)
  LPCSTR lpszMenuName;   // a menu by number: MAKEINTRESOURCE(id)
  LPCSTR lpszClassName;
};

// Numbered resources named where a string is expected.
#define MAKEINTRESOURCE(id) ((LPCSTR)(uintptr_t)(WORD)(id))
// A null pointer passes this test too, so check for null first, as CreateWindowEx does with the
// class menu.
#define IS_INTRESOURCE(p) (((uintptr_t)(p)) <= 0xFFFF)

// ---- Messages ---------------------------------------------------------
#define WM_NULL 0x0000
// Sent once the client area is known. The answer -1 makes CreateWindowEx destroy the window and
// return 0.
#define WM_CREATE 0x0001
// Reaches a parent before its children, so the children still exist while the parent handles it;
// WM_NCDESTROY runs the other way round.
#define WM_DESTROY 0x0002
// lParam packs the corner of the client area, not of the window: in screen coordinates for a
// top-level window, in the parent's client coordinates for a child.
#define WM_MOVE 0x0003
// lParam packs the client width in the low word and the client height in the high word; wParam is
// one of the SIZE_ values.
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
// wParam is the buffer size with the NUL counted in; the default answer is the number of
// characters copied without it.
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
// ShowWindow sends this before it changes WS_VISIBLE, and just when the visibility really changes,
// so a handler still sees the old state.
#define WM_SHOWWINDOW 0x0018
#define WM_CTLCOLOR 0x0019
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4
// CreateWindowEx sends this before WM_NCCREATE, so a window procedure that keeps its data in the
// window must cope with a message that arrives before that data is set.
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
// An answer of 0 stops the creation: the window then gets WM_NCDESTROY but no WM_DESTROY.
// DefWindowProc should therefore normally see this message.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
// lParam points to NCCALCSIZE_PARAMS. The handler shrinks rgrc[0] from the window rectangle to the
// client area, both in the coordinates the window's own rectangle uses.
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
// wParam is the timer id and lParam its TIMERPROC, or 0. Several periods that pass unseen give one
// message, so count time with a clock and not by counting these.
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A
// WM_MOUSEWHEEL: wParam = keys | delta << 16 (WHEEL_DELTA a notch, above 0
// away from the user), lParam = the pointer's screen position.  Sent to the
// window under the pointer; DefWindowProc hands it to the parent.
#define WHEEL_DELTA 120
// The cast to SHORT brings the sign back: a notch towards the user has the high word 0xFF88, which
// becomes -120 and not 65416.
#define GET_WHEEL_DELTA_WPARAM(wp) ((SHORT)HIWORD(wp))
#define WM_DROPFILES 0x0233
// The control messages below start again from here for each class, so one number has several
// meanings: 0x0400 is BM_GETCHECK, STM_SETICON, EM_GETSEL, CB_GETEDITSEL and DM_GETDEFID. Send
// such a message just to a window whose class is known.
#define WM_USER 0x0400

// WM_SIZE wParam
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Mouse key-state flags (wParam of mouse messages)
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// WM_NCHITTEST
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMENU 5
#define HTMINBUTTON 8
#define HTBORDER 18

// WM_SYSCOMMAND
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// For the message sent during creation ptMaxSize and ptMaxTrackSize hold the screen size and the
// other points are 0.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

// The same record goes with WM_NCCREATE and WM_CREATE. Position and size are the final ones, with
// CW_USEDEFAULT already replaced and negative sizes cut to 0.
struct CREATESTRUCT {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;  // for a child: its control id
  // The parent as the caller gave it. For a window that is not a child the owner kept is the
  // top-level window above it, which can be a different handle.
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  // The style as the caller gave it, so WS_VISIBLE may be set here while the window itself is
  // still hidden.
  LONG style;
  // The caller's own pointer, which may be null even though the window then keeps an empty text.
  LPCSTR lpszName;
  LPCSTR lpszClass;
};

struct NCCALCSIZE_PARAMS {
  // CalcClient fills all three with the window rectangle and reads back the first.
  RECT rgrc[3];
};

// What GetMessage and PeekMessage fill in and DispatchMessage delivers. `pt` is the pointer in
// screen coordinates, and `time` is on the scale of GetTickCount.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// Filled by BeginPaint and given back unchanged to EndPaint; the two calls form a pair around the
// drawing.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
};

// ---- Classes and windows ----------------------------------------------
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR className, HINSTANCE inst);
BOOL GetClassInfo(HINSTANCE inst, LPCSTR className, WNDCLASS* out);
int GetClassName(HWND hwnd, LPSTR out, int size);

// For a child window `menuOrId` is its control id.
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx, int cy,
                  HWND parent, HMENU menuOrId, HINSTANCE inst, void* param);
// Returns 0 for an unknown class, for a parent handle that names no window, when no handle is
// free, and when the window refuses creation or is destroyed by one of its own handlers on the
// way.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int cx, int cy, HWND parent, HMENU menuOrId, HINSTANCE inst, void* param);
// FALSE when the window is already being destroyed, so a second call from a WM_DESTROY handler
// does no harm. Windows owned by a top-level window are destroyed before it.
BOOL DestroyWindow(HWND hwnd);
// Also TRUE for the desktop handle, which stands for no window record; most other calls treat that
// handle as absent.
BOOL IsWindow(HWND hwnd);
// For a window without a parent this gives its owner, so a non-zero answer does not prove that the
// window is a child.
HWND GetParent(HWND hwnd);
HWND GetDesktopWindow();

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
// Next means lower in the z-order and previous means higher; the first sibling is the topmost one.
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
HWND GetWindow(HWND hwnd, UINT rel);

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
// This one activates a top-level window, while SW_MINIMIZE and SW_SHOWMINNOACTIVE minimize it
// without doing so.
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
// Together with SW_SHOWNORMAL and SW_SHOWMAXIMIZED this brings a minimized window back; SW_SHOW
// leaves it minimized.
#define SW_RESTORE 9
BOOL ShowWindow(HWND hwnd, int cmd);  // previous visibility
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL OpenIcon(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
// Holds back the repainting after a mere move. A visible window whose size changes is invalidated
// all the same, since its new area has no pixels yet.
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
// The value is 0, so passing 0 for `after` raises the window unless SWP_NOZORDER is given.
#define HWND_TOP ((HWND)0)
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL BringWindowToTop(HWND hwnd);

// The corner is at 0,0, so right and bottom are the width and height.
BOOL GetClientRect(HWND hwnd, RECT* r);
BOOL GetWindowRect(HWND hwnd, RECT* r);  // screen coordinates
BOOL ClientToScreen(HWND hwnd, POINT* p);
BOOL ScreenToClient(HWND hwnd, POINT* p);
// Turns a wanted client rectangle into the window rectangle around it. The menu counts as one row
// of SM_CYMENU and is left out for a child style.
BOOL AdjustWindowRect(RECT* r, DWORD style, BOOL menu);
HWND WindowFromPoint(POINT screen);
// Looks at direct children, hidden ones included, and gives the parent itself when none is hit and
// 0 when the point is outside the client area. WindowFromPoint goes down through the visible
// windows.
HWND ChildWindowFromPoint(HWND parent, POINT client);

// ---- Files dropped on a window ------------------------------------------------
// A window that accepts files (DragAcceptFiles) gets WM_DROPFILES with
// wParam an HDROP when files from the desktop are dropped on it or on a
// child of it that does not accept them itself.  The receiver reads the
// names and frees the drop with DragFinish.
#define WS_EX_ACCEPTFILES 0x00000010L
typedef HGLOBAL HDROP;
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files.  Otherwise the length of name
// `index` without its NUL; with a buffer, the name copied (cut to fit,
// NUL-terminated) and the length copied.  0 for a bad index or drop.
UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size);
// Where the files were dropped, in the client coordinates of the window
// that received them; TRUE when that is inside its client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
// The handle and the names behind it are gone after this, so copy what is needed first.
void DragFinish(HDROP drop);

// Goes through WM_SETTEXT, so a window procedure can take the text over; null counts as an empty
// text.
BOOL SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR out, int size);
// Does not count the NUL, so a buffer for GetWindowText needs one character more.
int GetWindowTextLength(HWND hwnd);

HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL EnableWindow(HWND hwnd, BOOL enable);  // previous state: TRUE if it was disabled
BOOL IsWindowEnabled(HWND hwnd);
// Searches the direct children and compares the low 16 bits of the ids, so -1 and 0xFFFF find the
// same control.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);

// Extra window and class bytes; negative offsets name the standard fields.
#define GWL_WNDPROC (-4)
#define GWW_HINSTANCE (-6)
#define GWW_HWNDPARENT (-8)
#define GWW_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
// The DWL_ offsets are not negative, so they lie in the window's extra bytes and need a class that
// reserves DLGWINDOWEXTRA.
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8
// Answers 0 for a bad window or offset as well, which cannot be told from a stored 0.
WORD GetWindowWord(HWND hwnd, int offset);
WORD SetWindowWord(HWND hwnd, int offset, WORD value);
LONG GetWindowLong(HWND hwnd, int offset);
LONG SetWindowLong(HWND hwnd, int offset, LONG value);
// Pointer-sized extra data (a window procedure, a record pointer).
LPARAM GetWindowLongPtr(HWND hwnd, int offset);
// Needs room for a whole LPARAM behind `offset`. With GWL_WNDPROC it sets the procedure and
// returns the earlier one, which the new procedure should call through CallWindowProc.
LPARAM SetWindowLongPtr(HWND hwnd, int offset, LPARAM value);
#define GCW_HBRBACKGROUND (-10)
#define GCW_HCURSOR (-12)
#define GCW_HICON (-14)
WORD GetClassWord(HWND hwnd, int offset);

// ---- Messages and the loop --------------------------------------------
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // any thread
BOOL GetMessage(MSG* msg, HWND filter, UINT first, UINT last);        // FALSE on WM_QUIT
#define PM_NOREMOVE 0x0000
// Without this flag the message stays: a timer that is due remains marked and is reported again by
// the next call.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
BOOL PeekMessage(MSG* msg, HWND filter, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int code);
BOOL WaitMessage();
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE inst);
void FreeProcInstance(FARPROC proc);

// ---- Timers -----------------------------------------------------------
UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT id);

// ---- Painting ---------------------------------------------------------
BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase);  // NULL: the whole client area
BOOL ValidateRect(HWND hwnd, const RECT* r);
BOOL GetUpdateRect(HWND hwnd, RECT* r, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);  // client area, clipped to it
int ReleaseDC(HWND hwnd, HDC hdc);

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
DWORD GetSysColor(int index);

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFRAME 32
#define SM_CYFRAME 33
int GetSystemMetrics(int index);

// ---- Input ------------------------------------------------------------
HWND SetCapture(HWND hwnd);
void ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT* screen);
SHORT GetKeyState(int vk);  // high bit: down

#define IDC_ARROW 32512
#define IDC_IBEAM 32513
#define IDC_WAIT 32514
#define IDC_CROSS 32515
#define IDC_UPARROW 32516
#define IDC_SIZEWE 32644
// A system cursor with inst 0 and IDC_*, or a resource cursor by number.
HCURSOR LoadCursor(HINSTANCE inst, UINT id);
HCURSOR SetCursor(HCURSOR c);  // previous cursor
HCURSOR GetCursor();

// Virtual keys
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B

// ---- Rectangles -------------------------------------------------------
BOOL SetRect(RECT* r, int l, int t, int rt, int b);
BOOL SetRectEmpty(RECT* r);
BOOL InflateRect(RECT* r, int dx, int dy);
BOOL OffsetRect(RECT* r, int dx, int dy);
// Callers pass the same rectangle as `d` and `a`, so both inputs must be read before the result is
// written. FALSE means that nothing is left in common.
BOOL IntersectRect(RECT* d, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* d, const RECT* a, const RECT* b);
BOOL IsRectEmpty(const RECT* r);
BOOL PtInRect(const RECT* r, POINT p);
BOOL EqualRect(const RECT* a, const RECT* b);

// ---- Resources loaded by USER -----------------------------------------
HMENU LoadMenu(HINSTANCE inst, UINT id);
HACCEL LoadAccelerators(HINSTANCE inst, UINT id);
UINT RegisterClipboardFormat(LPCSTR name);  // 0xC000 and up
int GetClipboardFormatName(UINT fmt, LPSTR out, int size);
void MessageBeep(UINT type);

// ====================================================================
// Controls, dialogs, menus, accelerators and message boxes.
// ====================================================================

// Control kinds of WM_CTLCOLOR (high half of lParam)
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// Button styles and messages
#define BS_PUSHBUTTON 0x00
// The kinds up to BS_OWNERDRAW are numbers, not flags: BS_AUTORADIOBUTTON (9) contains the bits of
// 8 and 1. Mask the low four bits and compare; BS_LEFTTEXT is a flag added on top.
#define BS_DEFPUSHBUTTON 0x01
#define BS_CHECKBOX 0x02
#define BS_AUTOCHECKBOX 0x03
#define BS_RADIOBUTTON 0x04
#define BS_3STATE 0x05
#define BS_AUTO3STATE 0x06
#define BS_GROUPBOX 0x07
#define BS_USERBUTTON 0x08
#define BS_AUTORADIOBUTTON 0x09
#define BS_OWNERDRAW 0x0B
#define BS_LEFTTEXT 0x20
#define BM_GETCHECK (WM_USER + 0)
#define BM_SETCHECK (WM_USER + 1)
#define BM_GETSTATE (WM_USER + 2)
#define BM_SETSTATE (WM_USER + 3)
#define BM_SETSTYLE (WM_USER + 4)
// Being 0, it leaves the high half of WM_COMMAND's lParam empty, so the lParam of a click is just
// the button's handle.
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5

// Static styles
#define SS_LEFT 0x00
#define SS_CENTER 0x01
#define SS_RIGHT 0x02
#define SS_ICON 0x03
#define SS_BLACKRECT 0x04
#define SS_GRAYRECT 0x05
#define SS_WHITERECT 0x06
#define SS_BLACKFRAME 0x07
#define SS_GRAYFRAME 0x08
#define SS_WHITEFRAME 0x09
#define SS_SIMPLE 0x0B
#define SS_LEFTNOWORDWRAP 0x0C
#define SS_NOPREFIX 0x80
#define SS_PATHELLIPSIS 0x8000  // a path too long shows its end, after "..."
#define STM_SETICON (WM_USER + 0)
#define STM_GETICON (WM_USER + 1)

// Edit
#define ES_LEFT 0x0000
#define ES_CENTER 0x0001
#define ES_RIGHT 0x0002
#define ES_MULTILINE 0x0004
#define ES_UPPERCASE 0x0008
#define ES_LOWERCASE 0x0010
#define ES_PASSWORD 0x0020
#define ES_AUTOVSCROLL 0x0040
#define ES_AUTOHSCROLL 0x0080
#define ES_NOHIDESEL 0x0100
#define ES_READONLY 0x0800
#define EM_GETSEL (WM_USER + 0)
#define EM_SETSEL (WM_USER + 1)
#define EM_LIMITTEXT (WM_USER + 21)
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400

// List box
#define LBS_NOTIFY 0x0001
#define LBS_SORT 0x0002
#define LBS_STANDARD 0x00A03
#define LB_ADDSTRING (WM_USER + 1)
#define LB_INSERTSTRING (WM_USER + 2)
#define LB_DELETESTRING (WM_USER + 3)
#define LB_RESETCONTENT (WM_USER + 5)
#define LB_SETCURSEL (WM_USER + 7)
#define LB_GETCURSEL (WM_USER + 9)
#define LB_GETTEXT (WM_USER + 10)
#define LB_GETTEXTLEN (WM_USER + 11)
#define LB_GETCOUNT (WM_USER + 12)
#define LB_SELECTSTRING (WM_USER + 13)
#define LB_FINDSTRING (WM_USER + 16)
#define LB_GETITEMHEIGHT (WM_USER + 34)
// Compare with this value and not with 0, since 0 is the index of the first item.
#define LB_ERR (-1)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2

// Combo box
#define CBS_SIMPLE 0x0001
#define CBS_DROPDOWN 0x0002
// This is both other kinds' bits together (1 | 2), so mask with 3 and compare; testing for
// CBS_DROPDOWN alone would accept it too.
#define CBS_DROPDOWNLIST 0x0003
#define CBS_SORT 0x0100
#define CBS_HASSTRINGS 0x0200
#define CB_GETEDITSEL (WM_USER + 0)
#define CB_LIMITTEXT (WM_USER + 1)
#define CB_SETEDITSEL (WM_USER + 2)
// The numbers differ from the list box ones: WM_USER + 1 is LB_ADDSTRING for a list box but
// CB_LIMITTEXT here.
#define CB_ADDSTRING (WM_USER + 3)
#define CB_DELETESTRING (WM_USER + 4)
#define CB_GETCOUNT (WM_USER + 6)
#define CB_GETCURSEL (WM_USER + 7)
#define CB_GETLBTEXT (WM_USER + 8)
#define CB_GETLBTEXTLEN (WM_USER + 9)
#define CB_INSERTSTRING (WM_USER + 10)
#define CB_RESETCONTENT (WM_USER + 11)
#define CB_FINDSTRING (WM_USER + 12)
#define CB_SELECTSTRING (WM_USER + 13)
#define CB_SETCURSEL (WM_USER + 14)
#define CB_SHOWDROPDOWN (WM_USER + 15)
#define CB_GETITEMDATA (WM_USER + 16)
#define CB_SETITEMDATA (WM_USER + 17)
#define CB_GETDROPPEDCONTROLRECT (WM_USER + 18)  // lParam: RECT*, in screen coordinates
#define CB_GETITEMHEIGHT (WM_USER + 20)
#define CB_GETDROPPEDSTATE (WM_USER + 23)
#define CB_ERR (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_DROPDOWN 7

// Scroll bars (controls and SB_CTL)
#define SBS_HORZ 0x0000
#define SBS_VERT 0x0001
#define SB_HORZ 0
#define SB_VERT 1
// With this value `hwnd` is the scroll bar control itself; SB_HORZ and SB_VERT mean a bar that
// belongs to the window.
#define SB_CTL 2
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);  // previous position
int GetScrollPos(HWND hwnd, int bar);
void SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);
void GetScrollRange(HWND hwnd, int bar, int* min, int* max);

// Owner-drawn controls
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
// These are bits and several can be set at once, so test each with `&`.
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  DWORD itemData;
};

// ---- Dialogs ----------------------------------------------------------
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define IDOK 1
// Also the answer of a dialog or message box whose loop is ended by a forced session end, so code
// after a modal call must take it as a refusal.
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// The standard dialog class, and the window bytes every dialog class needs.
#define DIALOG_CLASS "#32770"
// The class registers at least this many in cbWndExtra. Offsets 0 to 29 exist, so a 4-byte value
// can start at 26 at the latest.
#define DLGWINDOWEXTRA 30

// Templates by number from the resource tables.
int DialogBox(HINSTANCE inst, UINT templateId, HWND owner, DLGPROC proc);
// Runs its own loop and returns the result given to EndDialog; `param` arrives as the lParam of
// WM_INITDIALOG. CreateDialogParam returns the window at once and leaves the loop to the caller.
int DialogBoxParam(HINSTANCE inst, UINT templateId, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialog(HINSTANCE inst, UINT templateId, HWND parent, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE inst, UINT templateId, HWND parent, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, int result);
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// TRUE means that the message has been dealt with, so the loop must not translate or dispatch it
// again.
BOOL IsDialogMessage(HWND dialog, MSG* msg);
BOOL MapDialogRect(HWND dialog, RECT* r);
LONG GetDialogBaseUnits();
void SetDlgItemText(HWND dialog, int id, LPCSTR text);
int GetDlgItemText(HWND dialog, int id, LPSTR out, int size);
void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// `ok` tells a real 0 from a text that is no number.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL isSigned);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
void CheckRadioButton(HWND dialog, int first, int last, int check);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
HWND GetNextDlgTabItem(HWND dialog, HWND ctl, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND ctl, BOOL previous);

// ---- Menus ------------------------------------------------------------
#define MF_INSERT 0x0000
// Some values serve twice: 0x0080 is also MF_HILITE and 0x0100 is both MF_APPEND and MF_OWNERDRAW.
// Which is meant depends on the call, so do not pass flags from one menu call on to another.
#define MF_CHANGE 0x0080
#define MF_APPEND 0x0100
#define MF_DELETE 0x0200
#define MF_REMOVE 0x1000
// Being 0, it is what a call means without MF_BYPOSITION: `item` is then a command id.
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
// Zero like MF_UNCHECKED and MF_STRING, so it cannot be tested with `&`; an item is enabled when
// neither MF_GRAYED nor MF_DISABLED is set.
#define MF_ENABLED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_UNCHECKED 0x0000
#define MF_CHECKED 0x0008
#define MF_STRING 0x0000
#define MF_BITMAP 0x0004
#define MF_OWNERDRAW 0x0100
#define MF_POPUP 0x0010
#define MF_MENUBARBREAK 0x0020
#define MF_MENUBREAK 0x0040
#define MF_HILITE 0x0080
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
HMENU GetMenu(HWND hwnd);
// A fully created top-level window destroys the menu it still has when it goes, so such a menu
// must not be destroyed a second time or shared with another window.
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetSubMenu(HMENU menu, int pos);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int pos);  // (UINT)-1 for a pop-up
UINT GetMenuState(HMENU menu, UINT item, UINT flags);  // (UINT)-1 when absent
int GetMenuString(HMENU menu, UINT item, LPSTR out, int size, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);  // previous state, -1 when absent
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// `newItem` is the command id, or the sub-menu with MF_POPUP.
BOOL ModifyMenu(HMENU menu, UINT item, UINT flags, UINT newItem, LPCSTR text);
BOOL AppendMenu(HMENU menu, UINT flags, UINT newItem, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
void DrawMenuBar(HWND hwnd);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* r);

// ---- Accelerators -----------------------------------------------------
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
// Non-zero means that the key was turned into a command; skip TranslateMessage and DispatchMessage
// for it.
int TranslateAccelerator(HWND hwnd, HACCEL accel, MSG* msg);

// ---- Message boxes ----------------------------------------------------
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
// The button sets are numbers in the low four bits and the icons numbers in the next four, so mask
// before comparing: MB_ICONEXCLAMATION (0x30) contains the bits of MB_ICONHAND and
// MB_ICONQUESTION.
#define MB_YESNO 0x0004
#define MB_RETRYCANCEL 0x0005
#define MB_ICONHAND 0x0010
#define MB_ICONSTOP 0x0010
#define MB_ICONQUESTION 0x0020
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONASTERISK 0x0040
#define MB_ICONINFORMATION 0x0040
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_TASKMODAL 0x2000
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
