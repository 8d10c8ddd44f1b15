// Basic types shared by every platform service and by the program.
// Handles are small integers into per-kind tables, 16 bits wide so that
// they pack into the low or high half of a 32-bit message parameter the
// way the program expects (WM_COMMAND lParam = window | code << 16).
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int BOOL;
typedef char CHAR;
typedef int16_t SHORT;
typedef int INT;

typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef uint8_t* HPSTR;  // "huge" pointer: on a flat address space, any byte pointer

typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

typedef uint16_t HANDLE;
typedef uint16_t HWND;
typedef uint16_t HINSTANCE;
typedef uint16_t HMODULE;
typedef uint16_t HGLOBAL;
typedef uint16_t HLOCAL;
typedef uint16_t HMENU;
typedef uint16_t HACCEL;
typedef uint16_t HCURSOR;
typedef uint16_t HICON;
typedef uint16_t HGDIOBJ;
typedef uint16_t HDC;
typedef uint16_t HPEN;
typedef uint16_t HBRUSH;
typedef uint16_t HBITMAP;
typedef uint16_t HFONT;
typedef uint16_t HRGN;
typedef uint16_t HPALETTE;
typedef uint16_t HMETAFILE;
typedef uint16_t ATOM;
typedef uint16_t HRSRC;
typedef int HFILE;  // a file from _lopen/_lcreat/OpenFile; HFILE_ERROR on failure

typedef DWORD COLORREF;

#define FALSE 0
#define TRUE 1
#define HFILE_ERROR ((HFILE)-1)

#define LOWORD(l) ((WORD)((DWORD)(l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define LOBYTE(w) ((BYTE)((w) & 0xFF))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))
#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | (((WORD)(BYTE)(hi)) << 8)))

// Signed halves of a packed coordinate pair (mouse messages).
#define GET_X_LPARAM(lp) ((int)(SHORT)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(SHORT)HIWORD(lp))

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

struct POINT {
  int x;
  int y;
};
struct SIZE {
  int cx;
  int cy;
};
struct RECT {
  int left;
  int top;
  int right;
  int bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
typedef POINT* LPPOINT;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT, DWORD);
typedef void (*FARPROC)();

// The program is one module; this is its instance handle.
#define ZEL_HINSTANCE ((HINSTANCE)1)
