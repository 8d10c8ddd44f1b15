// The software rasteriser: raster operations on pixel rows, clipped
// fills, lines with pens of any width, rectangles, pixels and blits.
// Every loop works on whole rows of a clip rectangle at a time.
#include <algorithm>
#include <cstring>

#include "platform/gdi/internal.h"

// The row loops below are the hot path of every paint; let the compiler
// use vector instructions on them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize")
#endif

namespace gdi {
namespace {

// Surface pixels keep their top byte zero. Operations that complement a value must mask it again,
// or later equality tests against a colour would fail.
constexpr uint32_t kMask = 0xFFFFFF;

// One output bit for each (pattern, source, destination) combination:
// bit index = P*4 + S*2 + D.
inline uint32_t Rop3Pixel(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  // Each set bit of the code adds the bit positions where P, S and D hold that combination. Code
  // 0x88 has bits 3 and 7 set, which together give S & D whatever P is.
  uint32_t r = 0;
  for (int i = 0; i < 8; i++) {
    if (!(code & (1 << i))) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r & kMask;
}

// A binary (pen) operation as the ternary one that ignores the source.
inline uint8_t Rop2ToRop3(int rop2) {
  // Operations are numbered from 1. R2_COPYPEN is 13, so t = 12 has bits 2 and 3 set, the two with
  // P = 1, and the loop yields 0xF0. R2_XORPEN, 7, gives 0x5A in the same way.
  int t = (rop2 - 1) & 15;  // bit index = P*2 + D
  uint8_t r = 0;
  for (int i = 0; i < 8; i++) {
    // Bit 1 of i, the source, is left out, so entries differing only in S come out equal and
    // NeedsSource is false for every result.
    int p = (i >> 2) & 1, d = i & 1;
    if (t & (1 << (p * 2 + d))) r |= (uint8_t)(1 << i);
  }
  return r;
}

// The shift lines up entries that differ only in S; any difference means the source matters. 0xCC
// gives 0x33 and is true, 0xF0 gives 0 and is false.
inline bool NeedsSource(uint8_t rop3) { return ((rop3 >> 2) ^ rop3) & 0x33; }
// The same test with entries that differ only in P, which lie four bits apart.
inline bool NeedsPattern(uint8_t rop3) { return ((rop3 >> 4) ^ rop3) & 0x0F; }

// Stride counts pixels, not bytes. There is no range check, so y must already be clipped to the
// surface.
uint32_t* Row(const GdiSurface& s, int y) { return s.pixels + (size_t)y * s.stride; }

// A missing pen and a PS_NULL pen both come back as null, so callers need a single test for "no
// outline".
Object* PenOf(const Dc& dc) {
  Object* o = Held(dc.st.pen, OBJ_PEN);
  return o && o->style != PS_NULL ? o : nullptr;
}

// Null stands for a hollow brush as well as a bad handle; FillRect looks the handle up again to
// tell them apart.
Object* BrushOf(HBRUSH h) {
  Object* o = ObjOf(ResolveBrush(h), OBJ_BRUSH);
  return o && o->style != BS_NULL ? o : nullptr;
}

Object* DcBrush(const Dc& dc) {
  Object* o = Held(dc.st.brush, OBJ_BRUSH);
  return o && o->style != BS_NULL ? o : nullptr;
}

// Dash patterns of one-pixel pens, in pixels on and off.
const std::vector<int>& DashPattern(int style) {
  // Even entries are drawn and odd ones are gaps, so each list needs an even length to keep that
  // order when it wraps. An empty list means a solid line.
  static const std::vector<int> dash{18, 6}, dot{3, 3}, dashdot{9, 6, 3, 6}, dashdotdot{9, 3, 3, 3, 3, 3};
  static const std::vector<int> none;
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case 3: return dashdot;
    case 4: return dashdotdot;
    default: return none;
  }
}

// The bounding box may include pixels that no clip rectangle covers. It serves to limit work and
// memory; the painting itself must still go through the clip list.
RECT ClipBox(const Dc& dc) {
  if (dc.st.clip.empty()) return RECT{0, 0, 0, 0};
  RECT box = dc.st.clip[0];
  for (const RECT& c : dc.st.clip) {
    box.left = std::min(box.left, c.left);
    box.top = std::min(box.top, c.top);
    box.right = std::max(box.right, c.right);
    box.bottom = std::max(box.bottom, c.bottom);
  }
  return box;
}

// Visits each point of the device line from a to just before b, in order
// (Bresenham's steps).
template <class Visit>
void WalkLine(POINT a, POINT b, Visit visit) {
  // For (0,0) to (3,1), err starts at 2 and the visited points are (0,0), (1,0) and (2,1). Equal
  // end points visit nothing.
  int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
  int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int x = a.x, y = a.y, err = dx - dy;
  while (!(x == b.x && y == b.y)) {
    visit(x, y);
    int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

// A wide pen paints a w x w square at each point of the path, the square
// reaching w/2 pixels before the point and the rest after it.  The union
// is painted once per pixel so that XOR pens invert each pixel once.
void WideLine(Dc& dc, POINT a, POINT b, int w, uint32_t color, uint8_t rop3) {
  // Width 3 covers x - 1 to x + 1, width 4 covers x - 2 to x + 1.
  int half = w / 2;
  if (a.x == b.x || a.y == b.y) {
    int x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    // The end point is not on the path: drop it from the side it lies on.
    if (a.x == b.x && a.y == b.y) return;
    // From x = 5 to 9 the path is columns 5 to 8; from 9 to 5 it is columns 6 to 9.
    if (a.y == b.y) {
      if (b.x > a.x) x1--;
      else x0++;
    } else {
      if (b.y > a.y) y1--;
      else y0++;
    }
    FillDevRect(dc, RECT{x0 - half, y0 - half, x1 - half + w, y1 - half + w}, color, rop3);
    return;
  }
  // Only rows the clip can show are kept, so far-away end points cost no memory.
  RECT box = ClipBox(dc);
  int ymin = std::max(std::min(a.y, b.y) - half, box.top);
  int ymax = std::min(std::max(a.y, b.y) - half + w, box.bottom);
  if (ymin >= ymax) return;
  // One span per row is enough: the path moves at most one pixel per step, so the squares touching
  // a row leave no holes between them. The starting values make an untouched row fail lo < hi
  // below.
  std::vector<int> lo(ymax - ymin, INT32_MAX), hi(ymax - ymin, INT32_MIN);
  WalkLine(a, b, [&](int x, int y) {
    for (int r = std::max(y - half, ymin); r < std::min(y - half + w, ymax); r++) {
      lo[r - ymin] = std::min(lo[r - ymin], x - half);
      hi[r - ymin] = std::max(hi[r - ymin], x - half + w);
    }
  });
  for (int r = 0; r < ymax - ymin; r++)
    if (lo[r] < hi[r]) FillDevRect(dc, RECT{lo[r], ymin + r, hi[r], ymin + r + 1}, color, rop3);
}

// Draws the device line from a to just before b with the DC's pen.
void DevLine(Dc& dc, POINT a, POINT b) {
  Object* pen = PenOf(dc);
  // PenPixel uses the surface without testing it, so this check has to come before any drawing.
  if (!pen || !DcSurface(dc)) return;
  uint32_t color = DevColor(dc, pen->color);
  uint8_t rop3 = Rop2ToRop3(dc.st.rop2);
  // Wide pens are drawn solid whatever their style.
  if (pen->width > 1) {
    WideLine(dc, a, b, pen->width, color, rop3);
    return;
  }
  const std::vector<int>& dashes = DashPattern(pen->style);
  if (dashes.empty() && (a.x == b.x || a.y == b.y)) {
    WideLine(dc, a, b, 1, color, rop3);  // straight runs go through the row fill
    return;
  }
  // Gaps show the background colour only in OPAQUE mode, and go through the same raster operation
  // as the dashes.
  uint32_t gap = DevColor(dc, dc.st.bk);
  bool drawGaps = dc.st.bkMode == OPAQUE;
  // The pattern restarts with each call, so every segment of a polyline begins with a full dash.
  size_t dashIndex = 0;
  int dashLeft = dashes.empty() ? 0 : dashes[0];
  WalkLine(a, b, [&](int x, int y) {
    if (dashes.empty()) {
      PenPixel(dc, x, y, color);
      return;
    }
    bool on = (dashIndex % 2) == 0;
    if (on) PenPixel(dc, x, y, color);
    else if (drawGaps) PenPixel(dc, x, y, gap);
    // Counts down the current run and wraps to the first at the end of the list; {3, 3} gives
    // three pixels on, three off, and so on.
    if (--dashLeft == 0) {
      dashIndex = (dashIndex + 1) % dashes.size();
      dashLeft = dashes[dashIndex];
    }
  });
}

void LogicalLine(Dc& dc, int x0, int y0, int x1, int y1) {
  DevLine(dc, ToDevice(dc, x0, y0), ToDevice(dc, x1, y1));
}

void BrushFill(Dc& dc, RECT r, uint8_t rop3) {
  Object* b = DcBrush(dc);
  if (!b) return;
  FillDevRect(dc, r, DevColor(dc, b->color), rop3);
}

// The mapping may flip an axis, so the corners are put in order after conversion.
RECT DevRect(const Dc& dc, int l, int t, int r, int b) {
  POINT p = ToDevice(dc, l, t), q = ToDevice(dc, r, b);
  return Normalized(RECT{p.x, p.y, q.x, q.y});
}

}  // namespace

// The cases are shortcuts for common codes and must give the same result as Rop3Pixel. The source
// may be null only for codes that ignore it. The pattern must already fit in 24 bits, because 0xF0
// and 0x5A store it unmasked.
void CombineRow(uint8_t rop3, uint32_t* d, const uint32_t* s, uint32_t pat, int n) {
  switch (rop3) {
    case 0xF0: std::fill(d, d + n, pat); return;
    case 0x00: std::fill(d, d + n, 0u); return;
    case 0xFF: std::fill(d, d + n, kMask); return;
    case 0xAA: return;
    case 0x55:
      for (int i = 0; i < n; i++) d[i] ^= kMask;
      return;
    case 0x5A:
      for (int i = 0; i < n; i++) d[i] ^= pat;
      return;
    // Copes with source and destination rows that overlap.
    case 0xCC: memmove(d, s, (size_t)n * 4); return;
    case 0x33:
      for (int i = 0; i < n; i++) d[i] = ~s[i] & kMask;
      return;
    case 0x66:
      for (int i = 0; i < n; i++) d[i] ^= s[i];
      return;
    case 0x88:
      for (int i = 0; i < n; i++) d[i] &= s[i];
      return;
    case 0xEE:
      for (int i = 0; i < n; i++) d[i] |= s[i];
      return;
    case 0xC0:
      for (int i = 0; i < n; i++) d[i] = s[i] & pat;
      return;
    case 0xBB:
      for (int i = 0; i < n; i++) d[i] = (~s[i] | d[i]) & kMask;
      return;
    default:
      // A null source is read as 0, which cannot affect a code that does not depend on S.
      for (int i = 0; i < n; i++) d[i] = Rop3Pixel(rop3, pat, s ? s[i] : 0, d[i]);
  }
}

// Right and bottom edges are exclusive. For single pixels this is the only bounds check before a
// row is indexed, so clip rectangles must lie inside the surface.
bool InClip(const Dc& dc, int x, int y) {
  for (const RECT& c : dc.st.clip)
    if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return true;
  return false;
}

// Paints once per clip rectangle. The rectangles must therefore not overlap, or an inverting
// operation would undo itself where they do.
void FillDevRect(Dc& dc, RECT r, uint32_t pat, uint8_t rop3) {
  const GdiSurface* s = DcSurface(dc);
  if (!s) return;
  r = Normalized(r);
  for (const RECT& c : dc.st.clip) {
    RECT x = Intersect(r, c);
    if (Empty(x)) continue;
    for (int y = x.top; y < x.bottom; y++) CombineRow(rop3, Row(*s, y) + x.left, nullptr, pat, x.right - x.left);
  }
}

// The caller must have made sure that the DC has a surface.
void PenPixel(Dc& dc, int x, int y, uint32_t pen) {
  if (!InClip(dc, x, y)) return;
  uint32_t* p = Row(*DcSurface(dc), y) + x;
  // The plain copy pen skips the conversion and row call that any other operation pays for each
  // pixel.
  if (dc.st.rop2 == R2_COPYPEN) *p = pen;
  else CombineRow(Rop2ToRop3(dc.st.rop2), p, nullptr, pen, 1);
}

// The source area may reach outside the srcW x srcH block; destination pixels that would read from
// there are left as they were.
void StretchPixels(Dc& dc, RECT dst, const uint32_t* src, int srcStride, int srcW, int srcH, int sx,
                   int sy, int sw, int sh, uint8_t rop3, bool mirrorX, bool mirrorY, const Convert& conv) {
  const GdiSurface* s = DcSurface(dc);
  dst = Normalized(dst);
  int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  if (!s || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  bool needSrc = NeedsSource(rop3);
  if (needSrc && !src) return;
  std::vector<uint32_t> row;
  // Returns the input itself or the shared scratch row, so a result is good only until the next
  // call.
  auto convert = [&](const uint32_t* in, int n) -> const uint32_t* {
    if (conv.kind == Convert::NONE) return in;
    row.resize(n);
    for (int i = 0; i < n; i++) {
      uint32_t p = in[i];
      // Monochrome to colour turns set pixels into bg and clear ones into fg. Colour to monochrome
      // makes pixels equal to the key white and all others black.
      row[i] = conv.kind == Convert::MONO_TO_COLOR ? (p ? conv.bg : conv.fg) : (p == conv.key ? kMask : 0);
    }
    return row.data();
  };
  uint32_t pat = 0;
  if (NeedsPattern(rop3)) {
    Object* b = DcBrush(dc);
    // A pattern operation with a hollow or missing brush paints nothing.
    if (!b) return;
    pat = DevColor(dc, b->color);
  }
  if (!needSrc) {
    FillDevRect(dc, dst, pat, rop3);
    return;
  }
  if (dw == sw && dh == sh && !mirrorX && !mirrorY) {
    // One to one: the visible source is a translated rectangle.
    RECT valid{dst.left - sx, dst.top - sy, dst.left - sx + srcW, dst.top - sy + srcH};
    // With dst.left = 100, sx = -5 and srcW = 20 the block lands on columns 105 to 124, so columns
    // 100 to 104 are not drawn. This also keeps the row and column offsets below from going
    // negative.
    valid = Intersect(valid, dst);
    for (const RECT& c : dc.st.clip) {
      RECT x = Intersect(valid, c);
      if (Empty(x)) continue;
      int n = x.right - x.left;
      for (int y = x.top; y < x.bottom; y++) {
        const uint32_t* in = src + (size_t)(y - dst.top + sy) * srcStride + (x.left - dst.left + sx);
        CombineRow(rop3, Row(*s, y) + x.left, convert(in, n), pat, n);
      }
    }
    return;
  }
  // Nearest source column and row for each visible destination pixel
  // (centre sampling); maps cover only what the clip can show.
  RECT vis = Intersect(dst, ClipBox(dc));
  if (Empty(vis)) return;
  // Scaling is worked out from the full rectangle and only the visible part is walked. Scaling
  // from the visible part would make the picture shift as the clip changes.
  RECT mapped = dst;
  dst = vis;
  std::vector<int> xmap(vis.right - vis.left), ymap(vis.bottom - vis.top);
  for (int i = vis.left; i < vis.right; i++) {
    // Mirroring counts k from the far edge. The 64-bit type keeps the products below from
    // overflowing.
    int64_t k = mirrorX ? mapped.right - 1 - i : i - mapped.left;
    // Takes the source column under the destination pixel's centre. Two columns stretched to four
    // give 0, 0, 1, 1; four shrunk to two give 1 and 3.
    xmap[i - vis.left] = sx + (int)((2 * k + 1) * sw / (2 * (int64_t)dw));
  }
  for (int i = vis.top; i < vis.bottom; i++) {
    int64_t k = mirrorY ? mapped.bottom - 1 - i : i - mapped.top;
    ymap[i - vis.top] = sy + (int)((2 * k + 1) * sh / (2 * (int64_t)dh));
  }
  std::vector<uint32_t> gathered;
  for (const RECT& c : dc.st.clip) {
    RECT x = Intersect(dst, c);
    if (Empty(x)) continue;
    for (int y = x.top; y < x.bottom; y++) {
      int syy = ymap[y - dst.top];
      if (syy < 0 || syy >= srcH) continue;
      const uint32_t* srow = src + (size_t)syy * srcStride;
      // Runs of columns whose source lies inside the block.
      int cx = x.left;
      while (cx < x.right) {
        while (cx < x.right && (xmap[cx - dst.left] < 0 || xmap[cx - dst.left] >= srcW)) cx++;
        int start = cx;
        gathered.clear();
        // Gathers neighbouring columns into one buffer so that the conversion and raster operation
        // can still work on a whole run.
        while (cx < x.right && xmap[cx - dst.left] >= 0 && xmap[cx - dst.left] < srcW)
          gathered.push_back(srow[xmap[cx++ - dst.left]]);
        int n = cx - start;
        // The run is empty when the skip above reached the right edge.
        if (n > 0) CombineRow(rop3, Row(*s, y) + start, convert(gathered.data(), n), pat, n);
      }
    }
  }
}

// Calls blend(device row, source row index, first x, end x) for each row
// piece of the w x h block at (x0, y0) that the clip shows.
template <class Blend>
void ForClippedRows(Dc& dc, const GdiSurface& s, int x0, int y0, int w, int h, Blend blend) {
  RECT r{x0, y0, x0 + w, y0 + h};
  for (const RECT& c : dc.st.clip) {
    RECT x = Intersect(r, c);
    if (Empty(x)) continue;
    // Columns are passed in device coordinates; the callback subtracts x0 to find its place in the
    // source row.
    for (int y = x.top; y < x.bottom; y++) blend(Row(s, y), y - y0, x.left, x.right);
  }
}

// Colours are not premultiplied by alpha; the blend does that multiplication itself. Stride counts
// pixels.
void BlendArgb(Dc& dc, int x0, int y0, const uint32_t* argb, int w, int h, int stride) {
  const GdiSurface* s = DcSurface(dc);
  if (!s) return;
  bool mono = DcMono(dc);
  ForClippedRows(dc, *s, x0, y0, w, h, [&](uint32_t* d, int row, int left, int right) {
    const uint32_t* in = argb + (size_t)row * stride;
    for (int i = left; i < right; i++) {
      uint32_t p = in[i - x0], a = p >> 24;
      if (a == 0) continue;
      uint32_t out;
      if (a == 255) {
        out = p & kMask;
      } else {
        uint32_t q = d[i], na = 255 - a;
        // Adding 127 rounds to the nearest value. 200 over 100 with alpha 128 gives 38427 / 255 =
        // 150. The weights add up to 255, so no channel can exceed 255 and no clamp is needed.
        uint32_t rr = (((p >> 16) & 0xFF) * a + ((q >> 16) & 0xFF) * na + 127) / 255;
        uint32_t gg = (((p >> 8) & 0xFF) * a + ((q >> 8) & 0xFF) * na + 127) / 255;
        uint32_t bb = ((p & 0xFF) * a + (q & 0xFF) * na + 127) / 255;
        out = rr << 16 | gg << 8 | bb;
      }
      // Monochrome surfaces hold only black and white, so the blended colour is cut at about half
      // brightness: a grey of 128 sums to 384 and turns white, 127 turns black.
      if (mono) out = (((out >> 16) & 0xFF) + ((out >> 8) & 0xFF) + (out & 0xFF)) >= 384 ? kMask : 0;
      d[i] = out;
    }
  });
}

// The mask holds one coverage byte per pixel, and the colour must already be in the surface's
// pixel format.
void BlendMask(Dc& dc, int x0, int y0, const uint8_t* cov, int w, int h, int stride, uint32_t color) {
  const GdiSurface* s = DcSurface(dc);
  if (!s) return;
  bool mono = DcMono(dc);
  uint32_t cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF, cb = color & 0xFF;
  ForClippedRows(dc, *s, x0, y0, w, h, [&](uint32_t* d, int row, int left, int right) {
    const uint8_t* in = cov + (size_t)row * stride;
    for (int i = left; i < right; i++) {
      uint32_t a = in[i - x0];
      if (a == 0) continue;
      if (mono) {
        // No partial colours on a monochrome surface: at least half coverage paints the pixel,
        // less leaves it.
        if (a >= 128) d[i] = color;
        continue;
      }
      if (a == 255) {
        d[i] = color;
        continue;
      }
      uint32_t q = d[i], na = 255 - a;
      uint32_t rr = (cr * a + ((q >> 16) & 0xFF) * na + 127) / 255;
      uint32_t gg = (cg * a + ((q >> 8) & 0xFF) * na + 127) / 255;
      uint32_t bb = (cb * a + (q & 0xFF) * na + 127) / 255;
      d[i] = rr << 16 | gg << 8 | bb;
    }
  });
}

}  // namespace gdi

using namespace gdi;

// ---- Lines ------------------------------------------------------------------

DWORD MoveTo(HDC hdc, int x, int y) {
  POINT old{0, 0};
  if (!MoveToEx(hdc, x, y, &old)) return 0;
  // Going through WORD stops a negative x from spreading its sign into the upper half: (-1, 2)
  // packs to 0x0002FFFF. A return of 0 can mean failure or an old position of (0, 0).
  return (DWORD)(WORD)(SHORT)old.x | ((DWORD)(WORD)(SHORT)old.y << 16);
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
  Dc* dc = GetDc(hdc);
  if (!dc) return FALSE;
  // Parameters are recorded last one first, so y precedes x.
  if (dc->kind == DC_META) MetaRecord(*dc, 0x0214, {(WORD)(SHORT)y, (WORD)(SHORT)x});
  if (old) *old = dc->st.pos;
  // Kept in logical units, and also on a metafile DC, so later calls see the right position. The
  // old value has to be read before this.
  dc->st.pos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  Dc* dc = GetDc(hdc);
  if (!dc) return FALSE;
  if (dc->kind == DC_META) MetaRecord(*dc, 0x0213, {(WORD)(SHORT)y, (WORD)(SHORT)x});
  else LogicalLine(*dc, dc->st.pos.x, dc->st.pos.y, x, y);
  // The position advances even if the pen draws nothing.
  dc->st.pos = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* pts, int n) {
  Dc* dc = GetDc(hdc);
  if (!dc || !pts || n < 2) return FALSE;
  if (dc->kind == DC_META) {
    // Unlike the fixed-parameter records, the points follow the count in natural order, x before
    // y.
    std::vector<WORD> w{(WORD)n};
    for (int i = 0; i < n; i++) {
      w.push_back((WORD)(SHORT)pts[i].x);
      w.push_back((WORD)(SHORT)pts[i].y);
    }
    MetaRecordWords(*dc, 0x0325, w);
    return TRUE;
  }
  // Each segment leaves out its end and the next one starts there, so joints are painted once and
  // the very last point is not painted. The current position is neither used nor moved.
  for (int i = 1; i < n; i++) LogicalLine(*dc, pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int l, int t, int r, int b) {
  Dc* dc = GetDc(hdc);
  if (!dc) return FALSE;
  if (dc->kind == DC_META) {
    MetaRecord(*dc, 0x041B, {(WORD)(SHORT)b, (WORD)(SHORT)r, (WORD)(SHORT)t, (WORD)(SHORT)l});
    return TRUE;
  }
  RECT d = DevRect(*dc, l, t, r, b);
  if (d.right - d.left < 1 || d.bottom - d.top < 1) return TRUE;
  uint8_t rop3 = Rop2ToRop3(dc->st.rop2);
  Object* pen = PenOf(*dc);
  if (!pen) {  // without an outline the shape is one pixel smaller
    BrushFill(*dc, RECT{d.left, d.top, d.right - 1, d.bottom - 1}, rop3);
    return TRUE;
  }
  // The pen is centred on the path through the outermost pixels.
  int w = pen->width, half = w / 2;
  int L = d.left, T = d.top, R = d.right - 1, B = d.bottom - 1;
  // For columns 0 to 9 and a pen of width 3, outer spans -1 to 11 and inner 2 to 8, right edges
  // exclusive.
  RECT outer{L - half, T - half, R - half + w, B - half + w};
  RECT inner{L - half + w, T - half + w, R - half, B - half};
  uint32_t pc = DevColor(*dc, pen->color);
  // The outline covers the whole shape; one fill avoids painting overlapping strips twice.
  if (Empty(inner)) {
    FillDevRect(*dc, outer, pc, rop3);
    return TRUE;
  }
  // The top and bottom strips take the corners and the side strips fit between them, so an XOR pen
  // touches each pixel once.
  FillDevRect(*dc, RECT{outer.left, outer.top, outer.right, inner.top}, pc, rop3);
  FillDevRect(*dc, RECT{outer.left, inner.bottom, outer.right, outer.bottom}, pc, rop3);
  FillDevRect(*dc, RECT{outer.left, inner.top, inner.left, inner.bottom}, pc, rop3);
  FillDevRect(*dc, RECT{inner.right, inner.top, outer.right, inner.bottom}, pc, rop3);
  BrushFill(*dc, inner, rop3);
  return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c) {
  Dc* dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  if (dc->kind == DC_META) {
    MetaRecord(*dc, 0x041F, {LOWORD(c), HIWORD(c), (WORD)(SHORT)y, (WORD)(SHORT)x});
    return c & 0xFFFFFF;
  }
  POINT p = ToDevice(*dc, x, y);
  if (!InClip(*dc, p.x, p.y)) return CLR_INVALID;
  uint32_t v = DevColor(*dc, c);
  // Stores the colour directly, without the DC's raster operation. The return value is what was
  // stored, which may differ from the colour asked for.
  Row(*DcSurface(*dc), p.y)[p.x] = v;
  return ToColorRef(v);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Dc* dc = GetDc(hdc);
  // A metafile has no pixels to read back.
  if (!dc || dc->kind == DC_META) return CLR_INVALID;
  POINT p = ToDevice(*dc, x, y);
  if (!InClip(*dc, p.x, p.y)) return CLR_INVALID;
  return ToColorRef(Row(*DcSurface(*dc), p.y)[p.x]);
}

// ---- Areas --------------------------------------------------------------------

int FillRect(HDC hdc, const RECT* r, HBRUSH b) {
  Dc* dc = GetDc(hdc);
  if (!dc || !r) return 0;
  Object* brush = BrushOf(b);
  // A valid hollow brush counts as success without painting; an unknown handle is a failure.
  if (!brush) return ObjOf(ResolveBrush(b), OBJ_BRUSH) ? 1 : 0;
  if (dc->kind == DC_META) {
    MetaRecordFillRect(*dc, *r, *brush);
    return 1;
  }
  // Reversed rectangles must be caught here in logical units, because DevRect would put them in
  // order and they would be painted.
  if (r->left >= r->right || r->top >= r->bottom) return 1;
  FillDevRect(*dc, DevRect(*dc, r->left, r->top, r->right, r->bottom), DevColor(*dc, brush->color), 0xF0);
  return 1;
}

int FrameRect(HDC hdc, const RECT* r, HBRUSH b) {
  Dc* dc = GetDc(hdc);
  if (!dc || !r) return 0;
  Object* brush = BrushOf(b);
  // Here a hollow brush is reported as failure, unlike in FillRect.
  if (!brush) return 0;
  if (r->left >= r->right || r->top >= r->bottom) return 1;
  if (dc->kind == DC_META) {
    // Recorded edges are one logical unit thick, while those drawn below are one device pixel
    // thick.
    MetaRecordFillRect(*dc, RECT{r->left, r->top, r->right, r->top + 1}, *brush);
    MetaRecordFillRect(*dc, RECT{r->left, r->bottom - 1, r->right, r->bottom}, *brush);
    MetaRecordFillRect(*dc, RECT{r->left, r->top + 1, r->left + 1, r->bottom - 1}, *brush);
    MetaRecordFillRect(*dc, RECT{r->right - 1, r->top + 1, r->right, r->bottom - 1}, *brush);
    return 1;
  }
  RECT d = DevRect(*dc, r->left, r->top, r->right, r->bottom);
  uint32_t c = DevColor(*dc, brush->color);
  FillDevRect(*dc, RECT{d.left, d.top, d.right, d.top + 1}, c, 0xF0);
  // A frame one pixel high has the same top and bottom row, already painted.
  if (d.bottom - d.top > 1) FillDevRect(*dc, RECT{d.left, d.bottom - 1, d.right, d.bottom}, c, 0xF0);
  FillDevRect(*dc, RECT{d.left, d.top + 1, d.left + 1, d.bottom - 1}, c, 0xF0);
  if (d.right - d.left > 1) FillDevRect(*dc, RECT{d.right - 1, d.top + 1, d.right, d.bottom - 1}, c, 0xF0);
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* r) {
  Dc* dc = GetDc(hdc);
  if (!dc || !r) return FALSE;
  if (dc->kind == DC_META) {
    // Recorded with the same function number and parameter order as PatBlt, with DSTINVERT as the
    // operation.
    MetaRecord(*dc, 0x061D, {LOWORD(DSTINVERT), HIWORD(DSTINVERT), (WORD)(SHORT)(r->bottom - r->top),
                             (WORD)(SHORT)(r->right - r->left), (WORD)(SHORT)r->top, (WORD)(SHORT)r->left});
    return TRUE;
  }
  if (r->left >= r->right || r->top >= r->bottom) return TRUE;
  FillDevRect(*dc, DevRect(*dc, r->left, r->top, r->right, r->bottom), 0, 0x55);
  return TRUE;
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  Dc* dc = GetDc(hdc);
  // The ternary code sits in bits 16 to 23: PATCOPY, 0x00F00021, gives 0xF0.
  uint8_t rop3 = (uint8_t)(rop >> 16);
  if (!dc || NeedsSource(rop3)) return FALSE;
  if (dc->kind == DC_META) {
    MetaRecord(*dc, 0x061D, {LOWORD(rop), HIWORD(rop), (WORD)(SHORT)h, (WORD)(SHORT)w, (WORD)(SHORT)y,
                             (WORD)(SHORT)x});
    return TRUE;
  }
  uint32_t pat = 0;
  if (NeedsPattern(rop3)) {
    Object* b = DcBrush(*dc);
    if (!b) return TRUE;  // a hollow brush paints nothing
    pat = DevColor(*dc, b->color);
  }
  FillDevRect(*dc, DevRect(*dc, x, y, x + w, y + h), pat, rop3);
  return TRUE;
}

// Both blits: the source rectangle is mapped through the source DC, the
// destination through the destination DC; equal device sizes copy one to
// one, others stretch.
static BOOL Blit(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop) {
  Dc* dst = GetDc(hdst);
  uint8_t rop3 = (uint8_t)(rop >> 16);
  if (!dst) return FALSE;
  // Operations that ignore the source are handed on before hsrc is looked at, so it may be null
  // for them.
  if (!NeedsSource(rop3)) return PatBlt(hdst, x, y, w, h, rop);
  Dc* src = GetDc(hsrc);
  if (!src) return FALSE;
  const GdiSurface* ss = DcSurface(*src);
  if (!ss) return FALSE;
  POINT d0 = ToDevice(*dst, x, y), d1 = ToDevice(*dst, x + w, y + h);
  POINT s0 = ToDevice(*src, sx, sy), s1 = ToDevice(*src, sx + sw, sy + sh);
  // Only a flip on one side mirrors the picture; flips on both sides cancel out.
  bool mirrorX = (d1.x < d0.x) != (s1.x < s0.x);
  bool mirrorY = (d1.y < d0.y) != (s1.y < s0.y);
  // A flipped rectangle keeps its far edge exclusive: x = 9, width -10
  // covers columns 0 to 9.
  auto span = [](POINT a, POINT b) {
    RECT r{a.x, a.y, b.x, b.y};
    if (b.x < a.x) r = RECT{b.x + 1, r.top, a.x + 1, r.bottom};
    if (b.y < a.y) r = RECT{r.left, b.y + 1, r.right, a.y + 1};
    return r;
  };
  RECT dr = span(d0, d1);
  RECT sr = span(s0, s1);
  if (dst->kind == DC_META) {
    // Recorded as a device-independent bitmap of the visible source.
    RECT vis = Intersect(sr, RECT{0, 0, ss->width, ss->height});
    // A source wholly off its surface counts as success with nothing recorded.
    if (Empty(vis)) return TRUE;
    std::vector<uint32_t> px;
    for (int yy = vis.top; yy < vis.bottom; yy++)
      for (int xx = vis.left; xx < vis.right; xx++) px.push_back(0xFF000000u | ss->pixels[(size_t)yy * ss->stride + xx]);
    Icon pic;
    pic.w = vis.right - vis.left;
    pic.h = vis.bottom - vis.top;
    pic.argb = std::move(px);
    MetaRecordPixels(*dst, x, y, w, h, pic, rop);
    return TRUE;
  }
  Convert conv;
  // Clear bits take the destination's text colour and set bits its background colour. In the other
  // direction, pixels matching the source DC's background become white. Equal kinds need no
  // conversion.
  if (DcMono(*src) && !DcMono(*dst)) {
    conv.kind = Convert::MONO_TO_COLOR;
    conv.fg = ToPixel(dst->st.text);
    conv.bg = ToPixel(dst->st.bk);
  } else if (!DcMono(*src) && DcMono(*dst)) {
    conv.kind = Convert::COLOR_TO_MONO;
    conv.key = ToPixel(src->st.bk);
  }
  const GdiSurface* ds = DcSurface(*dst);
  if (!ds) return FALSE;
  const uint32_t* pixels = ss->pixels;
  int stride = ss->stride, srcW = ss->width, srcH = ss->height, ox = sr.left, oy = sr.top;
  std::vector<uint32_t> copy;
  // Without the copy, scrolling down within one surface would read rows that had already been
  // overwritten.
  if (ss->pixels == ds->pixels) {
    // Source and destination share pixels: read from a copy of the source part.
    RECT vis = Intersect(sr, RECT{0, 0, ss->width, ss->height});
    if (Empty(vis)) return TRUE;
    int cw = vis.right - vis.left, ch = vis.bottom - vis.top;
    copy.resize((size_t)cw * ch);
    for (int yy = 0; yy < ch; yy++)
      memcpy(&copy[(size_t)yy * cw], ss->pixels + (size_t)(vis.top + yy) * ss->stride + vis.left, (size_t)cw * 4);
    pixels = copy.data();
    stride = cw;
    srcW = cw;
    srcH = ch;
    // Rebases the origin onto the copy: a source starting at 5 now starts at 0, while one starting
    // at -3 stays at -3, so the part off the surface is still skipped.
    ox = sr.left - vis.left;
    oy = sr.top - vis.top;
  }
  StretchPixels(*dst, dr, pixels, stride, srcW, srcH, ox, oy, sr.right - sr.left, sr.bottom - sr.top, rop3,
                mirrorX, mirrorY, conv);
  return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  // The same logical size is used on both sides, so the blit still stretches if the two DCs map it
  // to different device sizes.
  return Blit(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  return Blit(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}
