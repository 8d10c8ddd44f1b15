// Drawing: device contexts over 32-bit pixel bitmaps, pens, brushes,
// blits with raster operations, text, bitmaps and memory metafiles.
// Everything draws through one software rasteriser, whatever shows the
// pixels afterwards.
#pragma once

#include <vector>

#include "platform/wintypes.h"

// ---- Raster operations ------------------------------------------------
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

#define R2_BLACK 1
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOP 11
#define R2_COPYPEN 13
#define R2_WHITE 16

// ---- Stock objects ----------------------------------------------------
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

#define TRANSPARENT 1
#define OPAQUE 2

// GetDeviceCaps
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// Mapping modes (metafiles)
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

// StretchBlt modes
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3

// DrawText
#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
#define DT_NOCLIP 0x0100
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800

#define GDI_ERROR 0xFFFFFFFFu
#define CLR_INVALID 0xFFFFFFFFu

struct BITMAP {
  int bmType;
  int bmWidth;
  int bmHeight;
  int bmWidthBytes;
  BYTE bmPlanes;
  BYTE bmBitsPixel;
  void* bmBits;
};

struct TEXTMETRIC {
  int tmHeight;
  int tmAscent;
  int tmDescent;
  int tmInternalLeading;
  int tmExternalLeading;
  int tmAveCharWidth;
  int tmMaxCharWidth;
};

struct LOGFONT {
  int lfHeight;
  int lfWidth;
  int lfWeight;  // 400 normal, 700 bold
  BYTE lfItalic;
  char lfFaceName[32];
};
#define FW_NORMAL 400
#define FW_BOLD 700

struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;  // x is the width
  COLORREF lopnColor;
};

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  int lbHatch;
};

struct METAFILEPICT {
  int mm;
  int xExt;
  int yExt;
  HMETAFILE hMF;
};

// ---- Device contexts --------------------------------------------------
HDC CreateCompatibleDC(HDC hdc);  // a memory DC with a 1x1 bitmap selected
BOOL DeleteDC(HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj);
HGDIOBJ GetStockObject(int which);
int GetObject(HGDIOBJ obj, int size, void* out);  // BITMAP for bitmaps
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);

HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HFONT CreateFontIndirect(const LOGFONT* lf);

COLORREF SetBkColor(HDC hdc, COLORREF c);
COLORREF GetBkColor(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF c);
COLORREF GetTextColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int SetROP2(HDC hdc, int mode);
int SetStretchBltMode(HDC hdc, int mode);

// ---- Lines and areas --------------------------------------------------
DWORD MoveTo(HDC hdc, int x, int y);  // old position packed (x low, y high)
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old);
BOOL LineTo(HDC hdc, int x, int y);   // the end point is not drawn
BOOL Rectangle(HDC hdc, int l, int t, int r, int b);
BOOL Polyline(HDC hdc, const POINT* pts, int n);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c);
COLORREF GetPixel(HDC hdc, int x, int y);
int FillRect(HDC hdc, const RECT* r, HBRUSH b);
int FrameRect(HDC hdc, const RECT* r, HBRUSH b);
BOOL InvertRect(HDC hdc, const RECT* r);
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop);

// ---- Clipping ---------------------------------------------------------
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define ERROR 0
int IntersectClipRect(HDC hdc, int l, int t, int r, int b);
int ExcludeClipRect(HDC hdc, int l, int t, int r, int b);
int GetClipBox(HDC hdc, RECT* r);
BOOL PtVisible(HDC hdc, int x, int y);

// ---- Text -------------------------------------------------------------
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int len);
int DrawText(HDC hdc, LPCSTR text, int len, RECT* r, UINT format);
DWORD GetTextExtent(HDC hdc, LPCSTR text, int len);  // cx low, cy high
BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int len, SIZE* out);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* out);

// ---- Device capabilities ----------------------------------------------
int GetDeviceCaps(HDC hdc, int index);

// ---- Pictures from resources -------------------------------------------
// Icons are drawn into any DC, including a metafile.  Bitmaps and icons
// come from the resource tables (resource.h) by number.
HBITMAP LoadBitmap(HINSTANCE inst, UINT id);
HICON LoadIcon(HINSTANCE inst, UINT id);  // IDI_APPLICATION etc. with inst 0
BOOL DestroyIcon(HICON icon);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
// The icon's own pixels, 0xAARRGGBB row by row (for a desktop's window
// icon); FALSE for a bad handle.
BOOL GetIconPixels(HICON icon, int* width, int* height, std::vector<DWORD>* argb);
#define IDI_APPLICATION 32512
#define IDI_HAND 32513
#define IDI_QUESTION 32514
#define IDI_EXCLAMATION 32515
#define IDI_ASTERISK 32516

// ---- Memory metafiles ---------------------------------------------------
HDC CreateMetaFile(LPCSTR file);  // NULL: in memory
HMETAFILE CloseMetaFile(HDC hdc);
BOOL DeleteMetaFile(HMETAFILE mf);
BOOL PlayMetaFile(HDC hdc, HMETAFILE mf);
int SetMapMode(HDC hdc, int mode);
DWORD SetWindowOrg(HDC hdc, int x, int y);
DWORD SetWindowExt(HDC hdc, int x, int y);
DWORD SetViewportOrg(HDC hdc, int x, int y);
DWORD SetViewportExt(HDC hdc, int x, int y);
// The metafile as standard Windows Metafile bytes (no placeable header).
std::vector<BYTE> GetMetaFileBytes(HMETAFILE mf);
HGLOBAL GetMetaFileBits(HMETAFILE mf);  // the bytes in a global block; the metafile handle is gone

// ---- Bitmap pixels ------------------------------------------------------
LONG GetBitmapBits(HBITMAP bmp, LONG count, void* out);  // 32-bit pixels row by row
LONG SetBitmapBits(HBITMAP bmp, DWORD count, const void* bits);

// ---- The pixel surface beneath every DC (used by the window layer) -----
// A surface is 0x00RRGGBB pixels, `stride` pixels per row.
struct GdiSurface {
  uint32_t* pixels;
  int width;
  int height;
  int stride;
};
// A DC drawing into `surface` with logical (0, 0) at `origin` and
// everything outside `clip` (surface coordinates) left alone.  The
// window layer makes these for BeginPaint and GetDC.
HDC GdiCreateSurfaceDC(const GdiSurface* surface, POINT origin, RECT clip);
void GdiReleaseSurfaceDC(HDC hdc);
// The surface a bitmap keeps its pixels in (for blits to the screen and PNGs).
const GdiSurface* GdiBitmapSurface(HBITMAP bmp);

// Replaces a surface DC's clip with a list of rectangles (surface
// coordinates, intersected with the surface), for update regions that are
// not one rectangle.  An empty list clips everything away.
void GdiSetClipRects(HDC hdc, const RECT* rects, int count);

// Live objects that are not stock objects (pens, brushes, fonts, bitmaps,
// icons, metafiles), so tests can see that drawing code frees what it makes.
int GdiObjectCount();

// A metafile from standard Windows Metafile bytes (checked; 0 when they
// are not a well-formed metafile).  SetMetaFileBits takes over the block.
HMETAFILE GdiMetaFileFromBytes(const BYTE* data, size_t size);
HMETAFILE SetMetaFileBits(HGLOBAL bits);

// PNG of pixels (0x00RRGGBB), for screenshots.  Returns false on an I/O error.
bool GdiWritePng(const char* path, const uint32_t* pixels, int width, int height, int stride);
