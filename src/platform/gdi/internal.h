// What the pieces of the drawing service share: the object and DC tables,
// coordinate mapping, clipping and the row loops of the rasteriser.  Not
// for callers outside src/platform/gdi; they use gdi.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"

namespace gdi {

enum ObjKind : uint8_t { OBJ_FREE, OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_ICON, OBJ_METAFILE };

struct FontFace;  // text.cpp: an opened font file at one pixel size

struct Bitmap {
  std::vector<uint32_t> pixels;
  GdiSurface surf{};
  int bpp = 32;       // what GetObject reports
  bool mono = false;  // one bit deep: only black and white are stored
  HDC owner = 0;      // the memory DC it is selected into, if any
};

struct Icon {
  int w = 0, h = 0;
  std::vector<uint32_t> argb;  // 0xAARRGGBB; alpha 0 is transparent
  bool shared = false;         // loaded by number: one handle per resource
  const void* source = nullptr;
};

struct Object {
  ObjKind kind = OBJ_FREE;
  bool stock = false;
  bool dead = false;  // deleted while selected: freed when last released
  int refs = 0;       // DC states (current and saved) that hold it
  uint32_t serial = 0;
  // pens and brushes
  int style = 0;
  int width = 1;
  COLORREF color = 0;
  // fonts
  LOGFONT lf{};
  FontFace* face = nullptr;
  std::unique_ptr<Bitmap> bmp;
  std::unique_ptr<Icon> icon;
  std::vector<BYTE> meta;  // metafile bytes
};

enum DcKind : uint8_t { DC_FREE, DC_MEMORY, DC_SURFACE, DC_META };

struct DcState {
  HPEN pen = 0;
  HBRUSH brush = 0;
  HFONT font = 0;
  HBITMAP bitmap = 0;
  COLORREF bk = RGB(255, 255, 255);
  COLORREF text = RGB(0, 0, 0);
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  POINT pos{0, 0};
  int mapMode = MM_TEXT;
  POINT winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
  std::vector<RECT> clip;  // disjoint rectangles, surface coordinates
};

struct MetaRecorder;  // metafile.cpp
struct MetaRecorderDeleter {
  void operator()(MetaRecorder* r) const;
};

struct Dc {
  DcKind kind = DC_FREE;
  GdiSurface surf{};  // surface DCs: the caller's surface
  POINT origin{0, 0};
  DcState st;
  std::vector<DcState> saved;
  std::unique_ptr<MetaRecorder, MetaRecorderDeleter> rec;
};

// ---- Tables (objects.cpp) ----------------------------------------------
Object* Obj(HGDIOBJ h);                 // a live object or NULL
Object* ObjOf(HGDIOBJ h, ObjKind kind);  // a live object of that kind or NULL
// What a DC holds: also an object deleted while selected, until released.
Object* Held(HGDIOBJ h, ObjKind kind);
HGDIOBJ NewObject(ObjKind kind);         // 0 when the table is full
void FreeObject(HGDIOBJ h);
Dc* GetDc(HDC h);  // a live DC or NULL
void AddRef(HGDIOBJ h);
void Release(HGDIOBJ h);

// The surface a DC draws on (NULL for metafile DCs), and whether it keeps
// only black and white.
const GdiSurface* DcSurface(const Dc& dc);
bool DcMono(const Dc& dc);
RECT DcBounds(const Dc& dc);  // the surface rectangle drawing may touch
void ResetClip(Dc& dc);

// ---- Coordinates ---------------------------------------------------------
POINT ToDevice(const Dc& dc, int x, int y);
POINT ToLogical(const Dc& dc, int x, int y);
RECT Normalized(RECT r);
RECT Intersect(const RECT& a, const RECT& b);
inline bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// ---- Colours -------------------------------------------------------------
inline uint32_t ToPixel(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF ToColorRef(uint32_t p) {
  return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}
// The pixel a colour becomes on this DC's surface (black or white on a
// monochrome one).
uint32_t DevColor(const Dc& dc, COLORREF c);

// ---- Rasteriser (raster.cpp) ---------------------------------------------
// Applies a ternary raster operation to a run of pixels; `s` may be NULL
// when the operation does not read a source.
void CombineRow(uint8_t rop3, uint32_t* d, const uint32_t* s, uint32_t pat, int n);
// Fills a device rectangle, clipped, with a pattern colour and a ternary
// operation that reads no source.
void FillDevRect(Dc& dc, RECT r, uint32_t pat, uint8_t rop3);
// Paints one device pixel through the pen's binary raster operation.
void PenPixel(Dc& dc, int x, int y, uint32_t pen);
bool InClip(const Dc& dc, int x, int y);
// How source pixels change on their way between a monochrome and a
// colour surface.
struct Convert {
  enum { NONE, MONO_TO_COLOR, COLOR_TO_MONO } kind = NONE;
  uint32_t fg = 0, bg = 0xFFFFFF;  // MONO_TO_COLOR: black bits become fg, white ones bg
  uint32_t key = 0;                // COLOR_TO_MONO: this colour becomes white
};
// Copies the source rectangle (sx, sy, sw, sh) of a pixel block to a
// device rectangle of `dc` through a ternary operation, stretching with
// nearest-pixel sampling; source pixels outside the block are skipped.
void StretchPixels(Dc& dc, RECT dst, const uint32_t* src, int srcStride, int srcW, int srcH,
                   int sx, int sy, int sw, int sh, uint8_t rop3, bool mirrorX, bool mirrorY,
                   const Convert& conv);
// Blends 0xAARRGGBB pixels onto the device at (x, y), clipped.
void BlendArgb(Dc& dc, int x, int y, const uint32_t* argb, int w, int h, int stride);
// Blends a coverage mask (0..255) of one colour onto the device, clipped.
void BlendMask(Dc& dc, int x, int y, const uint8_t* cov, int w, int h, int stride, uint32_t color);
// A real brush unchanged; a system-colour "brush" (COLOR_x + 1), which
// nothing resolves, is none (0).
HBRUSH ResolveBrush(HBRUSH b);

// ---- Text (text.cpp) ------------------------------------------------------
FontFace* FaceFor(const LOGFONT& lf);
HFONT StockFont(int which);

// ---- Pictures (picture.cpp) -----------------------------------------------
// The icon's pixels drawn at logical (x, y) of a drawing DC.
void DrawIconPixels(Dc& dc, int x, int y, const Icon& icon);

// ---- Metafiles (metafile.cpp) ---------------------------------------------
void MetaCreateRecorder(Dc& dc);
void MetaRecord(Dc& dc, WORD function, std::initializer_list<WORD> params);
void MetaRecordWords(Dc& dc, WORD function, const std::vector<WORD>& params);
void MetaSelect(Dc& dc, HGDIOBJ obj);  // records the creation on first use
// Records pixels (alpha 0 transparent, through a mask) drawn at logical
// (x, y) with logical size w x h; an opaque picture is one record with `rop`.
void MetaRecordPixels(Dc& dc, int x, int y, int w, int h, const Icon& pic, DWORD rop);
void MetaRecordTextOut(Dc& dc, int x, int y, const char* text, int len);
void MetaRecordFillRect(Dc& dc, const RECT& r, const Object& brush);

}  // namespace gdi
