// The drawing objects and device contexts: handle tables, stock objects,
// selection with deferred deletion, saved DC states, coordinate mapping,
// clipping, DC attributes and device capabilities.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/gdi/internal.h"

namespace gdi {
namespace {

// Object handles start above 31: 1..31 are the system-colour brushes.
constexpr int kFirstObject = 32;
// Handles are plain indexes into the tables, so this also caps how far either table can grow.
constexpr int kMaxHandles = 65536;

// The tables are never destroyed: code that runs while the process exits
// may still delete its objects.
auto& g_objs = *new std::vector<std::unique_ptr<Object>>;
auto& g_dcs = *new std::vector<std::unique_ptr<Dc>>;
// Where the next search for a free slot begins; AllocSlot moves these two forward.
int g_nextObj = kFirstObject;
int g_nextDc = 1;
// Counts objects made, so two objects that held the same handle at different times still carry
// different serials.
uint32_t g_serial = 0;
// Indexed by the stock numbers of gdi.h; entries InitStock does not fill, such as DEFAULT_PALETTE,
// stay 0.
HGDIOBJ g_stock[SYSTEM_FIXED_FONT + 1];
// The 1x1 monochrome bitmap a new memory DC starts with; many DCs may hold it at once.
HBITMAP g_defaultBitmap = 0;
bool g_stockReady = false;
int g_dpi = 96;
int g_screenW = 1024, g_screenH = 768;

// Slots are searched round-robin so that a freed handle is not handed out
// again at once: a stale handle then finds nothing rather than a stranger.
template <class T>
int AllocSlot(std::vector<std::unique_ptr<T>>& table, int& next, int first) {
  // Returns 0 when no slot is free, which cannot be mistaken for a handle because both callers
  // pass a `first` of at least 1. With first = 32, a search that has looked at 65535 goes on at
  // 32.
  int size = (int)table.size();
  for (int n = 0; n < kMaxHandles; n++) {
    int h = next;
    next = next + 1 >= kMaxHandles ? first : next + 1;
    if (h < first) continue;
    if (h >= size) {
      try {
        // Growing moves the owning pointers, not what they point to, so an Object* or Dc& taken
        // earlier stays valid.
        table.resize(h + 1);
      } catch (const std::bad_alloc&) {
        return 0;
      }
      size = h + 1;
    }
    if (!table[h]) {
      table[h] = std::make_unique<T>();
      return h;
    }
  }
  return 0;
}

// The stock flag makes DeleteObject report success without freeing, and keeps the object out of
// GdiObjectCount.
HGDIOBJ MakeStock(ObjKind kind, int style, COLORREF color) {
  HGDIOBJ h = NewObject(kind);
  Object* o = Obj(h);
  o->stock = true;
  o->style = style;
  o->color = color;
  o->width = 1;
  return h;
}

void InitStock() {
  if (g_stockReady) return;
  // Set before the objects are made, so that a nested call would return at once instead of
  // building a second set.
  g_stockReady = true;
  g_stock[WHITE_BRUSH] = MakeStock(OBJ_BRUSH, BS_SOLID, RGB(255, 255, 255));
  g_stock[LTGRAY_BRUSH] = MakeStock(OBJ_BRUSH, BS_SOLID, RGB(192, 192, 192));
  g_stock[GRAY_BRUSH] = MakeStock(OBJ_BRUSH, BS_SOLID, RGB(128, 128, 128));
  g_stock[DKGRAY_BRUSH] = MakeStock(OBJ_BRUSH, BS_SOLID, RGB(64, 64, 64));
  g_stock[BLACK_BRUSH] = MakeStock(OBJ_BRUSH, BS_SOLID, RGB(0, 0, 0));
  g_stock[NULL_BRUSH] = MakeStock(OBJ_BRUSH, BS_NULL, 0);
  g_stock[WHITE_PEN] = MakeStock(OBJ_PEN, PS_SOLID, RGB(255, 255, 255));
  g_stock[BLACK_PEN] = MakeStock(OBJ_PEN, PS_SOLID, RGB(0, 0, 0));
  g_stock[NULL_PEN] = MakeStock(OBJ_PEN, PS_NULL, 0);
  for (int f : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                SYSTEM_FIXED_FONT}) {
    g_stock[f] = StockFont(f);
    if (Object* o = Obj(g_stock[f])) o->stock = true;
  }
  g_defaultBitmap = NewObject(OBJ_BITMAP);
  Object* b = Obj(g_defaultBitmap);
  b->stock = true;
  b->bmp = std::make_unique<Bitmap>();
  b->bmp->pixels.assign(1, 0);
  // The surface points into the pixel vector, so the vector must not be resized without setting
  // this again.
  b->bmp->surf = GdiSurface{b->bmp->pixels.data(), 1, 1, 1};
  b->bmp->bpp = 1;
  b->bmp->mono = true;
}

// Drops the four references a DC state holds. Each state, current or saved, must be matched by
// exactly one RefState; a handle of 0 is ignored by both.
void ReleaseState(DcState& st) {
  Release(st.pen);
  Release(st.brush);
  Release(st.font);
  Release(st.bitmap);
}

void RefState(const DcState& st) {
  AddRef(st.pen);
  AddRef(st.brush);
  AddRef(st.font);
  AddRef(st.bitmap);
}

// Makes a DC holding the default pen, brush and font, with a reference on each. The clip is left
// empty, which lets nothing through, so the creator has to fill it.
HDC NewDc(DcKind kind) {
  InitStock();
  int h = AllocSlot(g_dcs, g_nextDc, 1);
  if (!h) return 0;
  Dc& dc = *g_dcs[h];
  dc.kind = kind;
  dc.st.pen = g_stock[BLACK_PEN];
  dc.st.brush = g_stock[WHITE_BRUSH];
  dc.st.font = g_stock[SYSTEM_FONT];
  dc.st.bitmap = kind == DC_MEMORY ? g_defaultBitmap : 0;
  RefState(dc.st);
  return (HDC)h;
}

// Each coordinate keeps only its low 16 bits: (-1, 2) packs to 0x0002FFFF.
DWORD PackPoint(POINT p) { return (DWORD)(WORD)(SHORT)p.x | ((DWORD)(WORD)(SHORT)p.y << 16); }

// Maps one axis: distance from origin `wo`, scaled by ve / we, then moved to origin `vo`. With 254
// units to 96 pixels, 100 gives (19200 + 254) / 508 = 38. The caller must not pass a zero `we`
// unless `ve` is zero too.
int MapAxis(int l, int wo, int we, int vo, int ve) {
  if (we == ve) return l - wo + vo;
  // 64 bits, since the product of two ints can overflow 32.
  int64_t n = (int64_t)(l - wo) * ve;
  // Round to nearest, halves away from zero, as MulDiv does.
  int64_t q = (n >= 0) == (we > 0) ? (2 * n + we) / (2 * (int64_t)we) : (2 * n - we) / (2 * (int64_t)we);
  return (int)q + vo;
}

bool Scaled(const DcState& st) { return st.mapMode != MM_TEXT; }

// Gives the extents that MapAxis scales by. The metric modes ignore the stored ones: an inch is
// 254 tenths or 2540 hundredths of a millimetre and covers g_dpi pixels. Their y extent is
// negative because logical y grows upwards there.
void EffectiveExt(const DcState& st, POINT& we, POINT& ve) {
  switch (st.mapMode) {
    case MM_LOMETRIC:
      we = {254, 254};
      ve = {g_dpi, -g_dpi};
      return;
    case MM_HIMETRIC:
      we = {2540, 2540};
      ve = {g_dpi, -g_dpi};
      return;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      we = st.winExt;
      ve = st.vpExt;
      // The window extent is the divisor in ToDevice, so it must not be zero.
      if (we.x == 0) we.x = 1;
      if (we.y == 0) we.y = 1;
      return;
    default:
      we = {1, 1};
      ve = {1, 1};
  }
}

int RegionType(const std::vector<RECT>& clip) {
  if (clip.empty()) return NULLREGION;
  return clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

// A deleted object that a DC still holds is hidden here, so its handle can be neither selected nor
// deleted again. Handles below 32 find nothing.
Object* Obj(HGDIOBJ h) {
  if (h < kFirstObject || h >= g_objs.size() || !g_objs[h]) return nullptr;
  Object* o = g_objs[h].get();
  return o->dead ? nullptr : o;
}

Object* ObjOf(HGDIOBJ h, ObjKind kind) {
  Object* o = Obj(h);
  return o && o->kind == kind ? o : nullptr;
}

// Differs from ObjOf in ignoring the dead flag: DcSurface needs this so that a DC can go on
// drawing into a bitmap deleted while selected.
Object* Held(HGDIOBJ h, ObjKind kind) {
  if (h < kFirstObject || h >= g_objs.size() || !g_objs[h]) return nullptr;
  Object* o = g_objs[h].get();
  return o->kind == kind ? o : nullptr;
}

HGDIOBJ NewObject(ObjKind kind) {
  int h = AllocSlot(g_objs, g_nextObj, kFirstObject);
  if (!h) return 0;
  g_objs[h]->kind = kind;
  g_objs[h]->serial = ++g_serial;
  return (HGDIOBJ)h;
}

// Frees without looking at the reference count; DeleteObject and Release check it first.
void FreeObject(HGDIOBJ h) {
  if (h >= kFirstObject && h < g_objs.size()) g_objs[h].reset();
}

Dc* GetDc(HDC h) {
  if (h == 0 || h >= g_dcs.size() || !g_dcs[h]) return nullptr;
  return g_dcs[h].get();
}

void AddRef(HGDIOBJ h) {
  if (h >= kFirstObject && h < g_objs.size() && g_objs[h]) g_objs[h]->refs++;
}

void Release(HGDIOBJ h) {
  if (h < kFirstObject || h >= g_objs.size() || !g_objs[h]) return;
  Object* o = g_objs[h].get();
  // Saved states count as well: a bitmap selected, saved with SaveDC and then replaced still has
  // one reference, so it keeps its owner and cannot go into another DC yet.
  if (--o->refs > 0) return;
  o->refs = 0;
  if (o->kind == OBJ_BITMAP && o->bmp) o->bmp->owner = 0;
  // The second half of a deferred DeleteObject: the last holder frees the object.
  if (o->dead) FreeObject(h);
}

const GdiSurface* DcSurface(const Dc& dc) {
  if (dc.kind == DC_SURFACE) return &dc.surf;
  if (dc.kind == DC_MEMORY) {
    // The pointer returned leads into the bitmap object, so it must not be kept once that bitmap
    // may have been freed.
    Object* b = Held(dc.st.bitmap, OBJ_BITMAP);
    return b && b->bmp ? &b->bmp->surf : nullptr;
  }
  return nullptr;
}

bool DcMono(const Dc& dc) {
  // Reads the table directly, so a bitmap deleted while selected still counts as monochrome.
  if (dc.kind != DC_MEMORY || dc.st.bitmap >= g_objs.size() || !g_objs[dc.st.bitmap]) return false;
  const Object* b = g_objs[dc.st.bitmap].get();
  return b->bmp && b->bmp->mono;
}

RECT DcBounds(const Dc& dc) {
  const GdiSurface* s = DcSurface(dc);
  if (!s) return RECT{0, 0, 0, 0};
  return RECT{0, 0, s->width, s->height};
}

void ResetClip(Dc& dc) {
  // Drops whatever clipping was in force; a DC without a surface ends with an empty list.
  dc.st.clip.clear();
  RECT b = DcBounds(dc);
  if (!Empty(b)) dc.st.clip.push_back(b);
}

uint32_t DevColor(const Dc& dc, COLORREF c) {
  uint32_t p = ToPixel(c & 0xFFFFFF);
  if (!DcMono(dc)) return p;
  // White from an average of 128 upwards: RGB(255, 129, 0) sums to 384 and becomes white, RGB(255,
  // 128, 0) sums to 383 and becomes black.
  int sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
  return sum >= 3 * 128 ? 0xFFFFFF : 0;
}

POINT ToDevice(const Dc& dc, int x, int y) {
  const DcState& st = dc.st;
  // In MM_TEXT the extents are ignored and only the origins shift the point. The DC's own origin
  // is added last in both branches, in unscaled pixels.
  if (!Scaled(st))
    return POINT{x - st.winOrg.x + st.vpOrg.x + dc.origin.x, y - st.winOrg.y + st.vpOrg.y + dc.origin.y};
  POINT we, ve;
  EffectiveExt(st, we, ve);
  return POINT{MapAxis(x, st.winOrg.x, we.x, st.vpOrg.x, ve.x) + dc.origin.x,
               MapAxis(y, st.winOrg.y, we.y, st.vpOrg.y, ve.y) + dc.origin.y};
}

POINT ToLogical(const Dc& dc, int x, int y) {
  const DcState& st = dc.st;
  // Undoes ToDevice in reverse order, with the window and viewport roles swapped in MapAxis.
  // Rounding means a round trip need not be exact: at 96 dpi in MM_LOMETRIC, x = 100 goes to 38
  // and comes back as 101.
  x -= dc.origin.x;
  y -= dc.origin.y;
  if (!Scaled(st)) return POINT{x - st.vpOrg.x + st.winOrg.x, y - st.vpOrg.y + st.winOrg.y};
  POINT we, ve;
  EffectiveExt(st, we, ve);
  // The viewport extent is the divisor here, and the isotropic adjustment in SetPair can round it
  // to 0: window (1, 1000) with viewport (5, 5) leaves x = 5 / 1000 = 0.
  if (ve.x == 0) ve.x = 1;
  if (ve.y == 0) ve.y = 1;
  return POINT{MapAxis(x, st.vpOrg.x, ve.x, st.winOrg.x, we.x),
               MapAxis(y, st.vpOrg.y, ve.y, st.winOrg.y, we.y)};
}

RECT Normalized(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet would otherwise come out with negative sizes.
  if (Empty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

}  // namespace gdi

using namespace gdi;

// ---- Device contexts ------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
  HDC h = NewDc(DC_MEMORY);
  // The clip is a single pixel until SelectObject puts in a larger bitmap and resets it.
  if (h) ResetClip(*GetDc(h));
  return h;
}

HDC GdiCreateSurfaceDC(const GdiSurface* surface, POINT origin, RECT clip) {
  if (!surface || !surface->pixels || surface->width <= 0 || surface->height <= 0 ||
      surface->stride < surface->width)
    return 0;
  HDC h = NewDc(DC_SURFACE);
  if (!h) return 0;
  Dc& dc = *GetDc(h);
  // Only the description is copied; the pixels remain the caller's and must outlive the DC.
  dc.surf = *surface;
  dc.origin = origin;
  // The clip is in surface coordinates, so `origin` does not move it.
  RECT c = Intersect(Normalized(clip), DcBounds(dc));
  if (!Empty(c)) dc.st.clip.push_back(c);
  return h;
}

void GdiReleaseSurfaceDC(HDC hdc) { DeleteDC(hdc); }

void GdiSetClipRects(HDC hdc, const RECT* rects, int count) {
  Dc* dc = GetDc(hdc);
  if (!dc || dc->kind == DC_META) return;
  RECT b = DcBounds(*dc);
  // Replaces the old clip rather than narrowing it, so the area may also grow.
  dc->st.clip.clear();
  // Later rectangles lose what earlier ones already cover, so the list
  // stays disjoint and no pixel is painted twice (XOR drawing relies on it).
  for (int i = 0; rects && i < count; i++) {
    // What is left of this rectangle after each earlier one is cut out. With (0,0,10,10) present,
    // (5,5,15,15) leaves (5,10,15,15) and (10,5,15,10): 75 pixels, the 25 shared ones gone.
    std::vector<RECT> pieces{Intersect(Normalized(rects[i]), b)};
    for (const RECT& have : dc->st.clip) {
      std::vector<RECT> next;
      for (const RECT& p : pieces) {
        RECT x = Intersect(p, have);
        if (Empty(x)) {
          next.push_back(p);
          continue;
        }
        // The strips above and below take the full width, those at the sides only the height of
        // the overlap, so the pieces cannot overlap each other.
        if (p.top < x.top) next.push_back(RECT{p.left, p.top, p.right, x.top});
        if (x.bottom < p.bottom) next.push_back(RECT{p.left, x.bottom, p.right, p.bottom});
        if (p.left < x.left) next.push_back(RECT{p.left, x.top, x.left, x.bottom});
        if (x.right < p.right) next.push_back(RECT{x.right, x.top, p.right, x.bottom});
      }
      pieces.swap(next);
    }
    for (const RECT& p : pieces)
      if (!Empty(p)) dc->st.clip.push_back(p);
  }
}

BOOL DeleteDC(HDC hdc) {
  Dc* dc = GetDc(hdc);
  if (!dc) return FALSE;
  // Objects deleted while this DC held them are freed here if it was their last holder. Saved
  // states hold references of their own and must be released too.
  ReleaseState(dc->st);
  for (DcState& s : dc->saved) ReleaseState(s);
  g_dcs[hdc].reset();
  return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width < 0 || height < 0) return 0;
  bool mono = false;
  if (width == 0 || height == 0) {  // as documented: a 1x1 monochrome bitmap
    width = height = 1;
    mono = true;
  }
  HBITMAP bmp = CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
  return bmp;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  InitStock();
  // Only the product counts: 4 planes of 1 bit are taken as 4 bits per pixel. Whatever the depth,
  // pixels are stored in 32 bits.
  UINT bpp = planes * bitsPerPixel;
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return 0;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  // Only layouts that carry their own colours can be filled from bits.
  if (bits && bpp != 1 && bpp != 24 && bpp != 32) return 0;
  auto b = std::make_unique<Bitmap>();
  try {
    b->pixels.assign((size_t)width * height, 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Still valid after the std::move below, which hands over the Bitmap without moving its pixel
  // buffer.
  b->surf = GdiSurface{b->pixels.data(), width, height, width};
  b->bpp = (int)bpp;
  b->mono = bpp == 1;
  if (bits) {
    const BYTE* src = (const BYTE*)bits;
    if (bpp == 32) {
      memcpy(b->pixels.data(), bits, b->pixels.size() * 4);
      // Stored pixels are 0x00RRGGBB, so the caller's top byte is cleared.
      for (uint32_t& p : b->pixels) p &= 0xFFFFFF;
    } else {
      // For example, 3 pixels of 24 bits are 9 bytes, and (72 + 15) / 16 * 2 = 10 with the
      // padding.
      int rowBytes = ((width * (int)bpp + 15) / 16) * 2;  // rows are word aligned
      for (int y = 0; y < height; y++) {
        const BYTE* row = src + (size_t)y * rowBytes;
        uint32_t* out = &b->pixels[(size_t)y * width];
        for (int x = 0; x < width; x++) {
          // In 1-bit rows the highest bit is the leftmost pixel and a set bit is white; 24-bit
          // pixels come as blue, green, red.
          if (bpp == 1)
            out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFF : 0;
          else
            out[x] = (uint32_t)row[3 * x + 2] << 16 | (uint32_t)row[3 * x + 1] << 8 | row[3 * x];
        }
      }
    }
  }
  HBITMAP h = NewObject(OBJ_BITMAP);
  if (!h) return 0;
  Obj(h)->bmp = std::move(b);
  return h;
}

const GdiSurface* GdiBitmapSurface(HBITMAP bmp) {
  Object* o = ObjOf(bmp, OBJ_BITMAP);
  return o && o->bmp ? &o->bmp->surf : nullptr;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  Dc* dc = GetDc(hdc);
  Object* o = Obj(h);
  // The object's kind alone decides which slot of the DC state it goes into; icons and metafiles
  // have none and give 0.
  if (!dc || !o) return 0;
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case OBJ_PEN: slot = &dc->st.pen; break;
    case OBJ_BRUSH: slot = &dc->st.brush; break;
    case OBJ_FONT: slot = &dc->st.font; break;
    case OBJ_BITMAP:
      if (dc->kind != DC_MEMORY) return 0;
      // A bitmap lives in one memory DC at a time; the shared default is the exception.
      if (!o->stock && o->bmp->owner && o->bmp->owner != hdc) return 0;
      slot = &dc->st.bitmap;
      break;
    default: return 0;
  }
  if (dc->kind == DC_META && (o->kind == OBJ_PEN || o->kind == OBJ_BRUSH)) MetaSelect(*dc, h);
  HGDIOBJ old = *slot;
  // Taken before the old object is released: if the same bitmap is selected again, its count never
  // reaches 0 and its owner is not cleared.
  AddRef(h);
  *slot = h;
  if (o->kind == OBJ_BITMAP) {
    if (!o->stock) o->bmp->owner = hdc;
    // The new bitmap may differ in size, so clipping set earlier on this DC is lost.
    ResetClip(*dc);
  }
  // This may free an old object that was deleted while selected; the handle returned then no
  // longer names anything.
  Release(old);
  return old;
}

BOOL DeleteObject(HGDIOBJ h) {
  if (h > 0 && h < kFirstObject) return TRUE;  // system-colour brushes belong to the system
  Object* o = Obj(h);
  if (!o) return FALSE;
  if (o->stock) return TRUE;
  if (o->kind == OBJ_ICON && o->icon && o->icon->shared) return TRUE;
  // The handle stops working for callers at once, but the DC states that hold the object keep
  // using it.
  if (o->refs > 0) {
    o->dead = true;  // freed when the DC lets go of it
    return TRUE;
  }
  FreeObject(h);
  return TRUE;
}

HGDIOBJ GetStockObject(int which) {
  InitStock();
  if (which < 0 || which > SYSTEM_FIXED_FONT) return 0;
  return g_stock[which];
}

int GetObject(HGDIOBJ h, int size, void* out) {
  Object* o = Obj(h);
  if (!o || size < 0) return 0;
  // Without a buffer the answer is the size needed; otherwise at most `size` bytes are copied, so
  // a short buffer gets the first part of the structure.
  auto give = [&](const void* data, int n) {
    if (!out) return n;
    n = std::min(n, size);
    memcpy(out, data, n);
    return n;
  };
  switch (o->kind) {
    case OBJ_BITMAP: {
      BITMAP bm{};
      bm.bmType = 0;
      bm.bmWidth = o->bmp->surf.width;
      bm.bmHeight = o->bmp->surf.height;
      // The row size of a word-aligned bitmap of the reported depth, not of the storage: 9 pixels
      // at 1 bit give 2 bytes, while GetBitmapBits uses 4 bytes per pixel.
      bm.bmWidthBytes = ((bm.bmWidth * o->bmp->bpp + 15) / 16) * 2;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = (BYTE)o->bmp->bpp;
      return give(&bm, sizeof bm);
    }
    case OBJ_PEN: {
      LOGPEN lp{(UINT)o->style, POINT{o->width, 0}, o->color};
      return give(&lp, sizeof lp);
    }
    case OBJ_BRUSH: {
      LOGBRUSH lb{(UINT)o->style, o->color, 0};
      return give(&lb, sizeof lb);
    }
    case OBJ_FONT: return give(&o->lf, sizeof o->lf);
    default: return 0;
  }
}

int SaveDC(HDC hdc) {
  Dc* dc = GetDc(hdc);
  if (!dc) return 0;
  if (dc->kind == DC_META) MetaRecord(*dc, 0x001E, {});
  // The copy needs references of its own, since the current state may let go of its objects before
  // RestoreDC.
  dc->saved.push_back(dc->st);
  RefState(dc->st);
  // The number returned is the 1-based level that RestoreDC accepts.
  return (int)dc->saved.size();
}

BOOL RestoreDC(HDC hdc, int saved) {
  Dc* dc = GetDc(hdc);
  if (!dc) return FALSE;
  int n = (int)dc->saved.size();
  // Negative values count back from the newest: with 3 levels saved, -1 is level 3 and -3 is level
  // 1, while -4 gives 0 and is refused.
  int target = saved < 0 ? n + saved + 1 : saved;
  if (target < 1 || target > n) return FALSE;
  if (dc->kind == DC_META) MetaRecord(*dc, 0x0127, {(WORD)(SHORT)saved});
  ReleaseState(dc->st);
  // The restored state takes over the saved entry's references, so that entry is dropped without a
  // release; only the newer ones are released. Restoring level 2 of 3 releases saved[2] and leaves
  // one level.
  dc->st = dc->saved[target - 1];
  for (int i = target; i < n; i++) ReleaseState(dc->saved[i]);
  dc->saved.resize(target - 1);
  return TRUE;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  // A style outside the range PS_SOLID to PS_NULL is drawn as solid instead of failing.
  if (style < PS_SOLID || style > PS_NULL) style = PS_SOLID;
  HPEN h = NewObject(OBJ_PEN);
  if (!h) return 0;
  Object* o = Obj(h);
  o->style = style;
  o->width = width < 1 ? 1 : width;
  o->color = color & 0xFFFFFF;
  return h;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  HBRUSH h = NewObject(OBJ_BRUSH);
  if (!h) return 0;
  Object* o = Obj(h);
  o->style = BS_SOLID;
  o->color = color & 0xFFFFFF;
  return h;
}

// ---- Attributes -------------------------------------------------------------

COLORREF SetBkColor(HDC hdc, COLORREF c) {
  Dc* dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  // A metafile DC records the call and also keeps the value, so reading it back works there too.
  // The other attribute setters follow the same pattern.
  if (dc->kind == DC_META) MetaRecord(*dc, 0x0201, {LOWORD(c), HIWORD(c)});
  COLORREF old = dc->st.bk;
  dc->st.bk = c & 0xFFFFFF;
  return old;
}
COLORREF GetBkColor(HDC hdc) {
  Dc* dc = GetDc(hdc);
  return dc ? dc->st.bk : CLR_INVALID;
}
COLORREF SetTextColor(HDC hdc, COLORREF c) {
  Dc* dc = GetDc(hdc);
  if (!dc) return CLR_INVALID;
  if (dc->kind == DC_META) MetaRecord(*dc, 0x0209, {LOWORD(c), HIWORD(c)});
  COLORREF old = dc->st.text;
  dc->st.text = c & 0xFFFFFF;
  return old;
}
COLORREF GetTextColor(HDC hdc) {
  Dc* dc = GetDc(hdc);
  return dc ? dc->st.text : CLR_INVALID;
}
int SetBkMode(HDC hdc, int mode) {
  Dc* dc = GetDc(hdc);
  // A refused mode returns 0 and leaves the DC, and a metafile being recorded, unchanged.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  if (dc->kind == DC_META) MetaRecord(*dc, 0x0102, {(WORD)mode});
  int old = dc->st.bkMode;
  dc->st.bkMode = mode;
  return old;
}
int SetROP2(HDC hdc, int mode) {
  Dc* dc = GetDc(hdc);
  if (!dc || mode < R2_BLACK || mode > R2_WHITE) return 0;
  if (dc->kind == DC_META) MetaRecord(*dc, 0x0104, {(WORD)mode});
  int old = dc->st.rop2;
  dc->st.rop2 = mode;
  return old;
}
int SetStretchBltMode(HDC hdc, int mode) {
  Dc* dc = GetDc(hdc);
  if (!dc || mode < BLACKONWHITE || mode > COLORONCOLOR) return 0;
  if (dc->kind == DC_META) MetaRecord(*dc, 0x0107, {(WORD)mode});
  int old = dc->st.stretchMode;
  dc->st.stretchMode = mode;
  return old;
}

// ---- Mapping ----------------------------------------------------------------

int SetMapMode(HDC hdc, int mode) {
  Dc* dc = GetDc(hdc);
  // Modes 4 to 6 have no case in EffectiveExt and would be mapped one to one, so they are refused.
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC || mode == 4 || mode == 5 || mode == 6) return 0;
  if (dc->kind == DC_META) MetaRecord(*dc, 0x0103, {(WORD)mode});
  int old = dc->st.mapMode;
  dc->st.mapMode = mode;
  return old;
}

// Common body of the four origin and extent setters: `field` picks the member, `fn` the metafile
// record. Returns the old pair packed; 0 also stands for failure.
static DWORD SetPair(HDC hdc, int x, int y, WORD fn, POINT DcState::*field, bool ext) {
  Dc* dc = GetDc(hdc);
  if (!dc) return 0;
  // A zero extent would become a divisor in the mapping.
  if (ext && (x == 0 || y == 0)) return 0;
  // Metafile records hold their parameters in reverse order, so y goes before x; the clip calls
  // below record b, r, t, l likewise.
  if (dc->kind == DC_META) MetaRecord(*dc, fn, {(WORD)(SHORT)y, (WORD)(SHORT)x});
  POINT old = dc->st.*field;
  dc->st.*field = POINT{x, y};
  if (ext && dc->st.mapMode == MM_ISOTROPIC && field == &DcState::vpExt) {
    // Keep one logical unit as wide as it is high.
    POINT& we = dc->st.winExt;
    POINT& ve = dc->st.vpExt;
    // Compares the two scales by cross-multiplying, then shrinks the larger. Window (100, 100)
    // with viewport (200, 50) gives 20000 against 5000, so x becomes 5000 / 100 = 50. The mapping
    // mode and the window extent must be set beforehand, as changing them later does not redo
    // this.
    int64_t sx = (int64_t)ve.x * std::abs(we.y), sy = (int64_t)ve.y * std::abs(we.x);
    if (std::llabs(sx) > std::llabs(sy))
      ve.x = (int)((ve.x < 0 ? -1 : 1) * std::llabs(sy) / std::max(1, std::abs(we.y)));
    else if (std::llabs(sy) > std::llabs(sx))
      ve.y = (int)((ve.y < 0 ? -1 : 1) * std::llabs(sx) / std::max(1, std::abs(we.x)));
  }
  return PackPoint(old);
}

DWORD SetWindowOrg(HDC hdc, int x, int y) { return SetPair(hdc, x, y, 0x020B, &DcState::winOrg, false); }
DWORD SetWindowExt(HDC hdc, int x, int y) { return SetPair(hdc, x, y, 0x020C, &DcState::winExt, true); }
DWORD SetViewportOrg(HDC hdc, int x, int y) { return SetPair(hdc, x, y, 0x020D, &DcState::vpOrg, false); }
DWORD SetViewportExt(HDC hdc, int x, int y) { return SetPair(hdc, x, y, 0x020E, &DcState::vpExt, true); }

// ---- Clipping ---------------------------------------------------------------
// The clip is a short list of disjoint rectangles: intersecting keeps one
// rectangle per piece, excluding splits a piece into up to four.

int IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
  Dc* dc = GetDc(hdc);
  if (!dc) return ERROR;
  if (dc->kind == DC_META) {
    // Only recorded: the clip list is not touched, and the result is a fixed answer.
    MetaRecord(*dc, 0x0416, {(WORD)(SHORT)b, (WORD)(SHORT)r, (WORD)(SHORT)t, (WORD)(SHORT)l});
    return SIMPLEREGION;
  }
  POINT a = ToDevice(*dc, l, t), z = ToDevice(*dc, r, b);
  // Mapping can swap the corners, for instance where y grows upwards.
  RECT cut = Normalized(RECT{a.x, a.y, z.x, z.y});
  std::vector<RECT> out;
  for (const RECT& c : dc->st.clip) {
    RECT x = Intersect(c, cut);
    if (!Empty(x)) out.push_back(x);
  }
  dc->st.clip.swap(out);
  return RegionType(dc->st.clip);
}

int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
  Dc* dc = GetDc(hdc);
  if (!dc) return ERROR;
  if (dc->kind == DC_META) {
    MetaRecord(*dc, 0x0415, {(WORD)(SHORT)b, (WORD)(SHORT)r, (WORD)(SHORT)t, (WORD)(SHORT)l});
    return SIMPLEREGION;
  }
  POINT a = ToDevice(*dc, l, t), z = ToDevice(*dc, r, b);
  RECT cut = Normalized(RECT{a.x, a.y, z.x, z.y});
  std::vector<RECT> out;
  for (const RECT& p : dc->st.clip) {
    RECT x = Intersect(p, cut);
    if (Empty(x)) {
      out.push_back(p);
      continue;
    }
    // Cutting (3,3,6,6) out of (0,0,10,10) leaves (0,0,10,3), (0,6,10,10), (0,3,3,6) and
    // (6,3,10,6). Pieces of disjoint rectangles are disjoint, so the list keeps its rule.
    if (p.top < x.top) out.push_back(RECT{p.left, p.top, p.right, x.top});
    if (x.bottom < p.bottom) out.push_back(RECT{p.left, x.bottom, p.right, p.bottom});
    if (p.left < x.left) out.push_back(RECT{p.left, x.top, x.left, x.bottom});
    if (x.right < p.right) out.push_back(RECT{x.right, x.top, p.right, x.bottom});
  }
  dc->st.clip.swap(out);
  return RegionType(dc->st.clip);
}

int GetClipBox(HDC hdc, RECT* r) {
  Dc* dc = GetDc(hdc);
  if (!dc || !r) return ERROR;
  if (dc->st.clip.empty()) {
    *r = RECT{0, 0, 0, 0};
    return NULLREGION;
  }
  // The box around the whole list; with several rectangles it can include points that PtVisible
  // reports as clipped.
  RECT box = dc->st.clip[0];
  for (const RECT& c : dc->st.clip) {
    box.left = std::min(box.left, c.left);
    box.top = std::min(box.top, c.top);
    box.right = std::max(box.right, c.right);
    box.bottom = std::max(box.bottom, c.bottom);
  }
  POINT a = ToLogical(*dc, box.left, box.top), z = ToLogical(*dc, box.right, box.bottom);
  *r = Normalized(RECT{a.x, a.y, z.x, z.y});
  return RegionType(dc->st.clip);
}

BOOL PtVisible(HDC hdc, int x, int y) {
  Dc* dc = GetDc(hdc);
  if (!dc) return FALSE;
  POINT p = ToDevice(*dc, x, y);
  return InClip(*dc, p.x, p.y);
}

// ---- Device capabilities ------------------------------------------------------

int GetDeviceCaps(HDC hdc, int index) {
  // The DC is not consulted, so even an invalid handle gets these answers.
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return g_dpi;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case HORZRES: return g_screenW;
    case VERTRES: return g_screenH;
    // Millimetres, rounded down: 1024 * 254 / 960 = 270 at 96 dpi.
    case HORZSIZE: return g_screenW * 254 / (g_dpi * 10);
    case VERTSIZE: return g_screenH * 254 / (g_dpi * 10);
    default: return 0;
  }
}

// A system-colour "handle" (COLOR_x + 1) names no brush here: nothing
// tells the drawing layer those colours, so it paints nothing with one.
HBRUSH gdi::ResolveBrush(HBRUSH b) { return b >= kFirstObject ? b : 0; }

int GdiObjectCount() {
  // Objects deleted while still selected are not counted, although their memory is freed only
  // later.
  int n = 0;
  for (const auto& o : g_objs)
    if (o && !o->stock && !o->dead && !(o->kind == OBJ_ICON && o->icon && o->icon->shared)) n++;
  return n;
}

LONG GetBitmapBits(HBITMAP bmp, LONG count, void* out) {
  Object* o = ObjOf(bmp, OBJ_BITMAP);
  if (!o || !out || count <= 0) return 0;
  // `count` is in bytes, and a smaller one cuts the copy short, even within a pixel.
  size_t n = std::min((size_t)count, o->bmp->pixels.size() * 4);
  memcpy(out, o->bmp->pixels.data(), n);
  return (LONG)n;
}

LONG SetBitmapBits(HBITMAP bmp, DWORD count, const void* bits) {
  Object* o = ObjOf(bmp, OBJ_BITMAP);
  // Stock bitmaps are refused because memory DCs share the default one.
  if (!o || !bits || o->stock) return 0;
  size_t n = std::min((size_t)count, o->bmp->pixels.size() * 4);
  memcpy(o->bmp->pixels.data(), bits, n);
  // Rounds up so that a partly written last pixel is cleaned as well: 5 bytes touch 2 pixels. Each
  // touched pixel loses its top byte, and on a monochrome bitmap becomes black or white by the
  // same limit as in DevColor.
  for (size_t i = 0; i < (n + 3) / 4; i++) {
    uint32_t& p = o->bmp->pixels[i];
    p &= 0xFFFFFF;
    if (o->bmp->mono) p = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) >= 384 ? 0xFFFFFF : 0;
  }
  return (LONG)n;
}
