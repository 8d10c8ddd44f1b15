// Pictures: bitmaps and icons from the resource tables, the system's own
// message-box icons (drawn here, 32 x 32), and icon drawing with alpha.
#include <cmath>
#include <map>

#include "platform/gdi/internal.h"
#include "platform/kernel/resource.h"

namespace gdi {
namespace {

// Also the row stride of the pixel buffers below. The drawing code uses literal centres and bounds
// that fit 32, so changing this value alone would not rescale the shapes.
constexpr int kIcon = 32;

// Alpha is fixed at 255. The channels are not masked, so a value outside 0 to 255 would spill into
// its neighbour.
uint32_t Argb(int r, int g, int b) { return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b; }

// A small glyph of 'X' cells drawn at twice its size.
void Stamp(std::vector<uint32_t>& px, const char* const* rows, int nrows, int x0, int y0, uint32_t c) {
  for (int r = 0; r < nrows; r++)
    for (int k = 0; rows[r][k]; k++)
      if (rows[r][k] == 'X')
        for (int dy = 0; dy < 2; dy++)
          for (int dx = 0; dx < 2; dx++) {
            // Cell k = 3 with x0 = 9 covers columns 15 and 16.
            int x = x0 + 2 * k + dx, y = y0 + 2 * r + dy;
            if (x >= 0 && x < kIcon && y >= 0 && y < kIcon) px[y * kIcon + x] = c;
          }
}

// A disc with a dark rim, the body of the hand, question and information icons.
void Disc(std::vector<uint32_t>& px, uint32_t fill, uint32_t rim) {
  for (int y = 0; y < kIcon; y++)
    for (int x = 0; x < kIcon; x++) {
      // Distances are taken from pixel centres to the corner shared by the four middle pixels,
      // which keeps the disc symmetric. In row 16, column 0 is 15.5 away and stays clear, columns
      // 1 and 2 are rim, and column 3 starts the fill.
      double dx = x + 0.5 - 16, dy = y + 0.5 - 16, d = std::sqrt(dx * dx + dy * dy);
      if (d <= 15) px[y * kIcon + x] = d > 13.5 ? rim : fill;
    }
}

std::vector<uint32_t> SystemIcon(UINT id) {
  // Zero alpha is what BlendArgb skips, so everything the shapes leave untouched shows the
  // background.
  std::vector<uint32_t> px(kIcon * kIcon, 0);
  static const char* const question[] = {".XXXXX.", "XX...XX", "XX...XX", ".....XX", "....XX.",
                                         "...XX..", "...XX..", ".......", "...XX..", "...XX.."};
  static const char* const bang[] = {"XX", "XX", "XX", "XX", "XX", "XX", "XX", "..", "XX", "XX"};
  static const char* const info[] = {"XX", "XX", "..", "XX", "XX", "XX", "XX", "XX", "XX", "XX"};
  static const char* const cross[] = {"X.....X", ".X...X.", "..X.X..", "...X...", "..X.X..", ".X...X.", "X.....X"};
  switch (id) {
    case IDI_HAND:
      Disc(px, Argb(255, 0, 0), Argb(128, 0, 0));
      Stamp(px, cross, 7, 9, 9, Argb(255, 255, 255));
      Stamp(px, cross, 7, 10, 9, Argb(255, 255, 255));  // thickened one pixel across
      break;
    case IDI_QUESTION:
      Disc(px, Argb(255, 255, 255), Argb(0, 0, 0));
      Stamp(px, question, 10, 9, 6, Argb(0, 0, 255));
      break;
    case IDI_ASTERISK:
      Disc(px, Argb(255, 255, 255), Argb(0, 0, 0));
      Stamp(px, info, 10, 14, 6, Argb(0, 0, 255));
      break;
    case IDI_EXCLAMATION:
      for (int y = 2; y < 30; y++)
        for (int x = 0; x < kIcon; x++) {
          // The half-width grows from about 0.3 at y = 2, too narrow to reach a pixel centre, to
          // 14.7 at y = 29, which covers columns 1 to 30.
          double half = (y + 0.5 - 2) * 15.0 / 28, dx = std::fabs(x + 0.5 - 16);
          if (dx > half) continue;
          // The sloping sides get a border 1.6 pixels wide measured along the row; the last two
          // rows form the base.
          bool edge = dx > half - 1.6 || y >= 28;
          px[y * kIcon + x] = edge ? Argb(0, 0, 0) : Argb(255, 255, 0);
        }
      // Ten cells from row 8 end at row 27, just above the black base.
      Stamp(px, bang, 10, 14, 8, Argb(0, 0, 0));
      break;
    default:  // IDI_APPLICATION: a window with a title bar
      for (int y = 3; y < 29; y++)
        for (int x = 2; x < 30; x++) {
          bool edge = x == 2 || x == 29 || y == 3 || y == 28;
          px[y * kIcon + x] = edge ? Argb(0, 0, 0) : y < 9 ? Argb(0, 0, 128) : Argb(255, 255, 255);
        }
  }
  return px;
}

// Allocated once and not deleted, so no destructor runs at exit while other static objects might
// still use the icons.
auto& g_systemIcons = *new std::map<UINT, HICON>;
auto& g_resourceIcons = *new std::map<const ResImage*, HICON>;

// Copies the pixels, so the caller's buffer may go away afterwards. The source pointer is kept as
// an identity tag for LoadIcon to compare. Returns 0 if no handle can be had.
HICON MakeIcon(int w, int h, const uint32_t* argb, bool shared, const void* source) {
  HICON handle = NewObject(OBJ_ICON);
  if (!handle) return 0;
  auto icon = std::make_unique<Icon>();
  icon->w = w;
  icon->h = h;
  icon->argb.assign(argb, argb + (size_t)w * h);
  icon->shared = shared;
  icon->source = source;
  Obj(handle)->icon = std::move(icon);
  return handle;
}

}  // namespace

// Only the origin goes through the DC's mapping; the icon keeps its size in device pixels.
void DrawIconPixels(Dc& dc, int x, int y, const Icon& icon) {
  POINT p = ToDevice(dc, x, y);
  BlendArgb(dc, p.x, p.y, icon.argb.data(), icon.w, icon.h, icon.w);
}

}  // namespace gdi

using namespace gdi;

HBITMAP LoadBitmap(HINSTANCE, UINT id) {
  const ResImage* img = FindResImage(RES_BITMAP, id);
  if (!img || !img->pixels || img->width == 0 || img->height == 0) return 0;
  HBITMAP h = CreateBitmap(img->width, img->height, 1, 32, nullptr);
  Object* o = ObjOf(h, OBJ_BITMAP);
  if (!o) return 0;
  // Drops the alpha byte, since surface pixels use the low 24 bits only.
  for (size_t i = 0; i < o->bmp->pixels.size(); i++) o->bmp->pixels[i] = img->pixels[i] & 0xFFFFFF;
  int bpp = img->bitsPerPixel;
  // Storage remains one 32-bit word per pixel; this only notes the resource's own depth, with 32
  // standing in for an unusual one.
  o->bmp->bpp = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32 ? bpp : 32;
  return h;
}

HICON LoadIcon(HINSTANCE inst, UINT id) {
  if (inst == 0 && id >= IDI_APPLICATION && id <= IDI_ASTERISK) {
    auto it = g_systemIcons.find(id);
    // The cached handle is checked again, because its object may have been freed; in that case the
    // icon is redrawn and the entry replaced.
    if (it != g_systemIcons.end() && ObjOf(it->second, OBJ_ICON)) return it->second;
    std::vector<uint32_t> px = SystemIcon(id);
    HICON h = MakeIcon(kIcon, kIcon, px.data(), true, nullptr);
    g_systemIcons[id] = h;
    return h;
  }
  const ResImage* img = FindResImage(RES_ICON, id);
  if (!img || !img->pixels || img->width == 0 || img->height == 0) return 0;
  // One handle per resource, as the system shares loaded icons.
  auto it = g_resourceIcons.find(img);
  if (it != g_resourceIcons.end()) {
    Object* o = ObjOf(it->second, OBJ_ICON);
    // The key is only an address, so the entry counts as a match only while the resource still has
    // the same pixel pointer and size. Otherwise a new icon replaces it.
    if (o && o->icon->source == img->pixels && o->icon->w == img->width && o->icon->h == img->height)
      return it->second;
  }
  HICON h = MakeIcon(img->width, img->height, img->pixels, true, img->pixels);
  g_resourceIcons[img] = h;
  return h;
}

BOOL DestroyIcon(HICON icon) {
  Object* o = ObjOf(icon, OBJ_ICON);
  if (!o) return FALSE;
  // Shared icons report success but stay alive, because LoadIcon hands the same handle to every
  // caller.
  if (o->icon->shared) return TRUE;
  FreeObject(icon);
  return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  Dc* dc = GetDc(hdc);
  Object* o = ObjOf(icon, OBJ_ICON);
  if (!dc || !o) return FALSE;
  // A metafile DC takes the logical position unconverted, together with the icon's pixels.
  if (dc->kind == DC_META) {
    MetaRecordPixels(*dc, x, y, o->icon->w, o->icon->h, *o->icon, SRCCOPY);
    return TRUE;
  }
  DrawIconPixels(*dc, x, y, *o->icon);
  return TRUE;
}

BOOL GetIconPixels(HICON icon, int* width, int* height, std::vector<DWORD>* argb) {
  Object* o = ObjOf(icon, OBJ_ICON);
  if (!o || !o->icon || !width || !height || !argb) return FALSE;
  *width = o->icon->w;
  *height = o->icon->h;
  // The caller gets its own copy; on failure none of the outputs are touched.
  argb->assign(o->icon->argb.begin(), o->icon->argb.end());
  return TRUE;
}
