// A small bitmap in a memory DC for pixel-exact drawing tests, and a
// picture of its pixels as text ('.' for the background colour, '#' for
// anything else) so that expectations read like the drawing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

// COLORREF is 0x00BBGGRR, surface pixels 0x00RRGGBB.
inline COLORREF ToColorRefForTest(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }
inline uint32_t ToPixelForTest(COLORREF c) {
  return (uint32_t)GetRValue(c) << 16 | (uint32_t)GetGValue(c) << 8 | GetBValue(c);
}

struct Canvas {
  HDC dc = 0;
  HBITMAP bmp = 0;
  HGDIOBJ old = 0;
  int w, h;

  Canvas(int width, int height, COLORREF fill = RGB(255, 255, 255)) : w(width), h(height) {
    dc = CreateCompatibleDC(0);
    bmp = CreateCompatibleBitmap(dc, w, h);
    old = SelectObject(dc, bmp);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
  uint32_t At(int x, int y) const {
    const GdiSurface* s = GdiBitmapSurface(bmp);
    return s->pixels[(size_t)y * s->stride + x];
  }
  std::vector<uint32_t> Pixels() const {
    const GdiSurface* s = GdiBitmapSurface(bmp);
    std::vector<uint32_t> v;
    for (int y = 0; y < h; y++) v.insert(v.end(), s->pixels + (size_t)y * s->stride, s->pixels + (size_t)y * s->stride + w);
    return v;
  }
  // '.' where the pixel equals `bg` (0x00RRGGBB), '#' elsewhere; rows joined by '\n'.
  std::string Picture(uint32_t bg = 0xFFFFFF) const {
    std::string out;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) out += At(x, y) == bg ? '.' : '#';
      out += '\n';
    }
    return out;
  }
};

inline std::string Rows(std::initializer_list<const char*> rows) {
  std::string s;
  for (const char* r : rows) {
    s += r;
    s += '\n';
  }
  return s;
}
