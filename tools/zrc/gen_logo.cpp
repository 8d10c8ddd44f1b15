// Draws picture 2000, the empty waveform view's picture: the word
// "Zelwave" in stroked golden letters over a green waveform on a dark
// oscilloscope screen, 486 x 185 pixels in 16 colours.
// Usage: zrc_gen_logo OUT.zpm   (this program is the picture's source)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int W = 486, H = 185;
constexpr int kCentreY = 92;

// The 16-colour palette; indexes are written as 0-9, a-f.
const char* const kPalette[16] = {
    "#000000",  // 0 black: outlines, shadow
    "#000028",  // 1 deep navy: screen
    "#001048",  // 2 navy
    "#082068",  // 3 blue glow
    "#1C3C80",  // 4 grid
    "#006030",  // 5 dark green: centre line
    "#00B050",  // 6 green: waveform body
    "#60FF90",  // 7 bright green: waveform edge
    "#FFF08C",  // 8 light gold: letter highlight
    "#FFC800",  // 9 gold: letter body
    "#C07800",  // a dark gold: letter shade
    "#603800",  // b brown: letter inner edge
    "#FFFFFF",  // c white: glint
    "#C0C0C0",  // d light grey: frame
    "#808080",  // e grey: frame shadow
    "#000080",  // f dark blue
};

std::vector<uint8_t> g_px(W * H, 1);

void Put(int x, int y, uint8_t c) {
  if (x >= 0 && y >= 0 && x < W && y < H) g_px[y * W + x] = c;
}
uint8_t Get(int x, int y) { return g_px[y * W + x]; }

// Ordered dither threshold, 0..15, for smooth mixtures of two colours.
int Bayer(int x, int y) {
  static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return m[y & 3][x & 3];
}

// ---- The screen: a glow towards the middle, a dotted grid, the centre line.
void DrawScreen() {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double dy = std::fabs(y - kCentreY) / (H / 2.0);
      double dx = std::fabs(x - W / 2.0) / (W / 2.0);
      double glow = 1.0 - std::min(1.0, 0.75 * dy + 0.35 * dx * dx);  // 0 edge .. 1 middle
      double level = glow * 2.0;                                       // colours 1..3
      int base = (int)level;
      int frac = (int)((level - base) * 16);
      int c = 1 + base + (frac > Bayer(x, y) ? 1 : 0);
      Put(x, y, (uint8_t)std::min(c, 3));
    }
  for (int y = 10; y < H; y += 27)
    for (int x = 0; x < W; x += 3) Put(x, y, 4);
  for (int x = 9; x < W; x += 27)
    for (int y = 0; y < H; y += 3) Put(x, y, 4);
  for (int x = 0; x < W; ++x) Put(x, kCentreY, 5);
}

// ---- The waveform: speech-like bursts, drawn the way the view draws
// sound, one column at a time from the lowest to the highest sample.
void DrawWaveform() {
  uint32_t seed = 12345;
  auto noise = [&]() {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 16) & 0x7FFF) / 16384.0 - 1.0;
  };
  struct Burst {
    double at, width, height;
  };
  const Burst bursts[] = {{40, 22, 0.55}, {105, 30, 0.95}, {170, 18, 0.6}, {225, 34, 0.85},
                          {300, 20, 0.7}, {350, 28, 1.0},  {420, 24, 0.65}, {470, 14, 0.4}};
  const int perColumn = 12;
  for (int x = 0; x < W; ++x) {
    double lo = 0, hi = 0;
    for (int k = 0; k < perColumn; ++k) {
      double t = x + k / (double)perColumn;
      double env = 0.04;
      for (auto& b : bursts) env += b.height * std::exp(-std::pow((t - b.at) / b.width, 2));
      double syllable = 0.55 + 0.45 * std::sin(t * 0.23 + 0.7) * std::sin(t * 0.071);
      double s = env * syllable *
                 (0.55 * std::sin(t * 7.3) + 0.30 * std::sin(t * 17.1 + 1.3) + 0.15 * noise());
      lo = std::min(lo, s);
      hi = std::max(hi, s);
    }
    int top = (int)std::lround(kCentreY - hi * 84), bottom = (int)std::lround(kCentreY - lo * 84);
    for (int y = top; y <= bottom; ++y) {
      bool edge = y - top < 2 || bottom - y < 2;
      Put(x, y, edge ? 7 : 6);
    }
  }
}

// ---- The lettering: each glyph is a set of centre lines drawn with a
// round pen; letters are measured in the units below and scaled.
struct Seg {
  double x0, y0, x1, y1;
};
std::vector<Seg> g_segs;

constexpr double kScale = 0.68;  // glyph units to pixels
constexpr double kPen = 7.5;     // half the stroke width, pixels
constexpr double kCap = 100, kXh = 64;

void Line(double ox, double x0, double y0, double x1, double y1, double base) {
  g_segs.push_back({ox + x0 * kScale, base - y0 * kScale, ox + x1 * kScale, base - y1 * kScale});
}
// An arc around (cx, cy) in glyph units (y up), from angle a0 to a1 degrees.
void Arc(double ox, double cx, double cy, double r, double a0, double a1, double base) {
  const int n = 40;
  for (int i = 0; i < n; ++i) {
    double t0 = (a0 + (a1 - a0) * i / n) * M_PI / 180, t1 = (a0 + (a1 - a0) * (i + 1) / n) * M_PI / 180;
    Line(ox, cx + r * std::cos(t0), cy + r * std::sin(t0), cx + r * std::cos(t1), cy + r * std::sin(t1), base);
  }
}

// Lays out "Zelwave"; returns the width of the glyph boxes in glyph units.
double Letters(double ox, double base, bool draw) {
  const double gap = 30;
  double x = 0;
  auto at = [&](double w) {
    double here = x;
    x += w + gap;
    return ox + here * kScale;
  };
  auto e = [&](double o) {
    if (!draw) return;
    Line(o, 2, kXh / 2, 62, kXh / 2, base);
    Arc(o, 32, kXh / 2, 31, 0, 318, base);
  };
  double o = at(70);  // Z
  if (draw) {
    Line(o, 2, kCap, 68, kCap, base);
    Line(o, 68, kCap, 2, 0, base);
    Line(o, 2, 0, 70, 0, base);
  }
  e(at(64));
  o = at(8);  // l, with a small foot
  if (draw) {
    Line(o, 0, kCap + 4, 0, 12, base);
    Arc(o, 12, 12, 12, 180, 270, base);
  }
  o = at(76);  // w
  if (draw) {
    Line(o, 0, kXh, 18, 0, base);
    Line(o, 18, 0, 38, kXh - 8, base);
    Line(o, 38, kXh - 8, 58, 0, base);
    Line(o, 58, 0, 76, kXh, base);
  }
  o = at(62);  // a: bowl and stem
  if (draw) {
    Arc(o, 30, kXh / 2, 31, 0, 360, base);
    Line(o, 62, kXh, 62, 0, base);
  }
  o = at(58);  // v
  if (draw) {
    Line(o, 0, kXh, 29, 0, base);
    Line(o, 29, 0, 58, kXh, base);
  }
  e(at(64));
  return x - gap;
}

double Dist(double px, double py) {
  double best = 1e9;
  for (auto& s : g_segs) {
    double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    double ex = s.x0 + t * dx - px, ey = s.y0 + t * dy - py;
    best = std::min(best, ex * ex + ey * ey);
  }
  return std::sqrt(best);
}

void DrawLettering() {
  double width = Letters(0, 0, false) * kScale;
  double ox = (W - width) / 2;
  double base = kCentreY + kCap * kScale / 2;
  Letters(ox, base, true);
  int x0 = (int)ox - 20, x1 = (int)(ox + width) + 20;
  int y0 = (int)(base - kCap * kScale) - 20, y1 = (int)base + 20;
  std::vector<double> d((size_t)W * H, 1e9);
  for (int y = std::max(0, y0); y < std::min(H, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(W, x1); ++x) d[y * W + x] = Dist(x + 0.5, y + 0.5);
  auto D = [&](int x, int y) { return (x < 0 || y < 0 || x >= W || y >= H) ? 1e9 : d[y * W + x]; };
  // Shadow: half-tone black, down and to the right.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (D(x - 6, y - 6) <= kPen + 2 && ((x + y) & 1)) Put(x, y, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double v = D(x, y);
      if (v > kPen + 2.5) continue;
      if (v > kPen) {
        Put(x, y, 0);
        continue;
      }
      // Inside the stroke: light from the upper left.
      bool lit = D(x - 2, y - 2) > kPen, shaded = D(x + 2, y + 2) > kPen;
      uint8_t c = 9;
      if (lit && !shaded) c = 8;
      else if (shaded && !lit) c = 10;
      else if (v > kPen - 1.2) c = 11;
      else if (v < 2.0 && D(x - 3, y - 3) < v) c = 9;
      Put(x, y, c);
    }
  // A glint on the top-left of each letter's strongest highlight.
  for (int y = 1; y < H; ++y)
    for (int x = 1; x < W; ++x)
      if (Get(x, y) == 8 && D(x - 3, y - 3) > kPen + 2.5 && D(x, y) < kPen - 2) Put(x, y, 12);
}

// ---- A thin bevelled frame, like the panel's own.
void DrawFrame() {
  for (int x = 0; x < W; ++x) {
    Put(x, 0, 14);
    Put(x, H - 1, 12);
  }
  for (int y = 0; y < H; ++y) {
    Put(0, y, 14);
    Put(W - 1, y, 12);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUT.zpm\n", argv[0]);
    return 2;
  }
  DrawScreen();
  DrawWaveform();
  DrawLettering();
  DrawFrame();
  FILE* f = fopen(argv[1], "w");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  fprintf(f, "// Picture 2000, drawn by tools/zrc/gen_logo.cpp: do not edit.\nZPM %d %d BITS 4\n", W, H);
  for (int i = 0; i < 16; ++i) fprintf(f, "COLOR %c %s\n", "0123456789abcdef"[i], kPalette[i]);
  fprintf(f, "PIXELS\n");
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) fputc("0123456789abcdef"[Get(x, y)], f);
    fputc('\n', f);
  }
  return fclose(f) == 0 ? 0 : 1;
}
