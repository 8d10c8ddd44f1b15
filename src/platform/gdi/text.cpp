// Text: DejaVu faces through SDL2_ttf, one glyph cache per face and size,
// coverage blended onto the surface in the text colour, extents as the
// sum of glyph advances (no kerning), and DrawText's layout.  A character
// the face lacks comes from another installed font that has it (asked of
// fontconfig), so names in any script show as themselves, not as boxes.
#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/gdi/internal.h"

namespace gdi {

struct Glyph {
  int advance = 0;
  int xoff = 0;  // the pen position inside the coverage image
  int yoff = 0;  // the image's top below the cell's (a fallback font's ascent differs)
  int w = 0, h = 0;
  std::vector<uint8_t> cov;
};

struct FontFace {
  TTF_Font* ttf = nullptr;
  std::string file;  // as opened: a name in the font folder, or a whole path
  bool bold = false, italic = false;
  int em = 11;
  int height = 13, ascent = 11, descent = 2, lineSkip = 13;
  int aveWidth = 6, maxWidth = 6;
  // Filled on demand by GlyphOf. Growth of an unordered_map does not move its elements, so a
  // returned Glyph reference survives later insertions.
  std::unordered_map<uint32_t, Glyph> glyphs;
};

namespace {

constexpr int kUiEm = 11;  // 8 points at 96 dpi, as the dialogs' font
const char* const kDefaultFontDir = "/usr/share/fonts/truetype/dejavu";

// Faces live as long as the process (DCs and stock fonts point at them);
// the table is never destroyed so nothing dangles while the program exits.
auto& g_faces = *new std::map<std::pair<std::string, int>, std::unique_ptr<FontFace>>;
// The library is started at most once. A failure is remembered, so later faces go straight to
// their computed metrics and the message is not repeated.
bool g_ttfTried = false, g_ttfOk = false;

bool InitTtf() {
  if (!g_ttfTried) {
    g_ttfTried = true;
    g_ttfOk = TTF_WasInit() || TTF_Init() == 0;
    if (!g_ttfOk) fprintf(stderr, "zelwave: text output is off: SDL_ttf failed: %s\n", TTF_GetError());
  }
  return g_ttfOk;
}

FontFace* OpenFace(const std::string& file, int em);
FontFace* FallbackFace(const FontFace& f, uint32_t cp);

const Glyph& GlyphOf(FontFace& f, uint32_t cp) {
  auto it = f.glyphs.find(cp);
  if (it != f.glyphs.end()) return it->second;
  Glyph& g = f.glyphs[cp];
  if (!f.ttf) {
    g.advance = f.aveWidth;
    return g;
  }
  // Another font's glyph, set on this face's baseline.  Without one the
  // face's own "missing" box is drawn, as before.
  if (cp > ' ' && !TTF_GlyphIsProvided32(f.ttf, cp)) {
    if (FontFace* other = FallbackFace(f, cp)) {
      g = GlyphOf(*other, cp);
      g.yoff += f.ascent - other->ascent;
      return g;
    }
  }
  int minx = 0, maxx = 0, miny = 0, maxy = 0, adv = 0;
  if (TTF_GlyphMetrics32(f.ttf, cp, &minx, &maxx, &miny, &maxy, &adv) != 0) return g;
  g.advance = adv;
  g.xoff = minx < 0 ? -minx : 0;
  SDL_Color white{255, 255, 255, 255};
  SDL_Surface* s = TTF_RenderGlyph32_Blended(f.ttf, cp, white);
  if (!s) return g;
  SDL_Surface* a = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  if (!a) return g;
  g.w = a->w;
  g.h = a->h;
  g.cov.resize((size_t)g.w * g.h);
  for (int y = 0; y < g.h; y++) {
    const uint32_t* row = (const uint32_t*)((const uint8_t*)a->pixels + (size_t)y * a->pitch);
    for (int x = 0; x < g.w; x++) g.cov[(size_t)y * g.w + x] = (uint8_t)(row[x] >> 24);
  }
  SDL_FreeSurface(a);
  return g;
}

// The installed fonts that hold `cp`, best first for the interface's
// family and style (fontconfig's order), as whole paths; asked once per
// character and style.
auto& g_fallbacks = *new std::map<std::pair<uint32_t, int>, std::string>;
FcConfig* g_fc = nullptr;
bool g_fcTried = false;

std::string FallbackFile(uint32_t cp, bool bold, bool italic, const std::string& own) {
  auto key = std::make_pair(cp, (bold ? 1 : 0) | (italic ? 2 : 0));
  auto it = g_fallbacks.find(key);
  if (it != g_fallbacks.end()) return it->second;
  std::string& found = g_fallbacks[key];
  if (!g_fcTried) {
    g_fcTried = true;
    g_fc = FcInitLoadConfigAndFonts();
  }
  if (!g_fc) return found;
  FcPattern* pat = FcPatternCreate();
  FcCharSet* want = FcCharSetCreate();
  if (!pat || !want) {
    if (pat) FcPatternDestroy(pat);
    if (want) FcCharSetDestroy(want);
    return found;
  }
  FcCharSetAddChar(want, cp);
  FcPatternAddString(pat, FC_FAMILY, (const FcChar8*)"DejaVu Sans");
  FcPatternAddCharSet(pat, FC_CHARSET, want);
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(g_fc, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcFontSet* set = FcFontSort(g_fc, pat, FcFalse, nullptr, &res);
  for (int i = 0; set && i < set->nfont && found.empty(); i++) {
    FcCharSet* has = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
        !FcCharSetHasChar(has, cp) ||
        FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
      continue;
    std::string path = (const char*)file;
    // Only what SDL_ttf can draw from a file of its own.
    size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot);
    for (char& c : ext) c = (char)tolower((unsigned char)c);
    if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") continue;
    if (path.size() >= own.size() && path.compare(path.size() - own.size(), own.size(), own) == 0)
      continue;  // the face that lacks it
    found = path;
  }
  if (set) FcFontSetDestroy(set);
  FcCharSetDestroy(want);
  FcPatternDestroy(pat);
  return found;
}

FontFace* FallbackFace(const FontFace& f, uint32_t cp) {
  std::string file = FallbackFile(cp, f.bold, f.italic, "/" + f.file);
  if (file.empty()) return nullptr;
  FontFace* other = OpenFace(file, f.em);
  if (!other || !other->ttf || other == &f || !TTF_GlyphIsProvided32(other->ttf, cp)) return nullptr;
  return other;
}

FontFace* OpenFace(const std::string& file, int em) {
  auto key = std::make_pair(file, em);
  auto it = g_faces.find(key);
  if (it != g_faces.end()) return it->second.get();
  auto face = std::make_unique<FontFace>();
  face->file = file;
  face->em = em;
  // Without the font the metrics still scale with the size, so layouts stay sane.
  face->height = em + (em + 4) / 5;
  face->ascent = em;
  face->descent = face->height - em;
  face->lineSkip = face->height;
  face->aveWidth = face->maxWidth = std::max(1, (em * 6 + 5) / 11);
  if (InitTtf()) {
    const char* dir = getenv("ZELWAVE_FONT_DIR");
    bool whole = !file.empty() && file[0] == '/';  // a fallback, found by fontconfig
    std::string path = whole ? file : std::string(dir && *dir ? dir : kDefaultFontDir) + "/" + file;
    face->ttf = TTF_OpenFont(path.c_str(), em);
    if (!face->ttf && whole) {
      // A fallback that will not open is no reason to say anything: the
      // character keeps the interface font's box.
    } else if (!face->ttf) {
      static bool told = false;
      if (!told)
        fprintf(stderr, "zelwave: cannot open the font %s (%s); install the package fonts-dejavu-core\n",
                path.c_str(), TTF_GetError());
      told = true;
    } else {
      TTF_SetFontKerning(face->ttf, 0);
      TTF_SetFontHinting(face->ttf, TTF_HINTING_NORMAL);
      face->height = TTF_FontHeight(face->ttf);
      face->ascent = TTF_FontAscent(face->ttf);
      face->descent = -TTF_FontDescent(face->ttf);
      face->lineSkip = TTF_FontLineSkip(face->ttf);
      FontFace& f = *face;
      f.aveWidth = GlyphOf(f, 'x').advance;
      f.maxWidth = 0;
      for (uint32_t c = 32; c < 127; c++) f.maxWidth = std::max(f.maxWidth, GlyphOf(f, c).advance);
    }
  }
  FontFace* p = face.get();
  g_faces[key] = std::move(face);
  return p;
}

// Only hay is lowered, so needle must already be in lower case.
bool Contains(const char* hay, const char* needle) {
  std::string h(hay);
  for (char& c : h) c = (char)tolower((unsigned char)c);
  return h.find(needle) != std::string::npos;
}

// Characters are read as UTF-8 where the bytes form a valid sequence and
// as Windows-1252 otherwise, so texts from either kind of source show.
int NextChar(const unsigned char* s, int len, int i, uint32_t* cp) {
  static const uint16_t cp1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  unsigned c = s[i];
  // Sequence length by lead byte. Bytes 0x80 to 0xC1 cannot start a sequence and count as one.
  // Bytes from 0xF5 up would land in the three-byte case, so the next line resets them to 1.
  int n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
  if (c >= 0xF5) n = 1;
  // A sequence cut short by len falls through to the single-byte reading, so nothing beyond len is
  // read.
  if (n > 1 && i + n <= len) {
    // The mask keeps the lead byte's value bits. For E2 82 AC, n is 3 and v goes 2, then 2 * 64 +
    // 2 = 130, then 130 * 64 + 0x2C = 0x20AC, the euro sign. A lone byte 0x80 reaches the same
    // character through cp1252[0].
    uint32_t v = c & (0x7F >> n);
    bool ok = true;
    for (int k = 1; k < n; k++) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      v = (v << 6) | (s[i + k] & 0x3F);
    }
    if (ok && v >= 0x80) {
      *cp = v;
      return n;
    }
  }
  *cp = c >= 0x80 && c < 0xA0 ? cp1252[c - 0x80] : c;
  return 1;
}

// Falls back to the system stock font when the DC yields no font object; the result is null if
// that fails too.
FontFace* DcFace(const Dc& dc) {
  Object* f = Held(dc.st.font, OBJ_FONT);
  if (!f) f = ObjOf(StockFont(SYSTEM_FONT), OBJ_FONT);
  return f ? f->face : nullptr;
}

// The lower bound of 1 keeps the divisions by the tab stop in Measure and DrawRun from dividing by
// zero.
int TabStop(const FontFace& f) { return 8 * std::max(1, f.aveWidth); }

// Width of text; tabs advance to the next stop when `tabs` is set.
int Measure(FontFace& f, const char* text, int len, bool tabs) {
  const unsigned char* s = (const unsigned char*)text;
  int w = 0;
  for (int i = 0; i < len;) {
    uint32_t cp;
    i += NextChar(s, len, i, &cp);
    // With stops every 48 pixels, a width of 50 moves to 96, and so does one of exactly 48.
    // Without `tabs` a tab is as wide as a space; other control characters have no width.
    if (cp == '\t' && tabs) w = (w / TabStop(f) + 1) * TabStop(f);
    else if (cp >= 32 || cp == '\t') w += GlyphOf(f, cp == '\t' ? ' ' : cp).advance;
  }
  return w;
}

// Draws a run at device (x, y), the top of the character cell.  Returns
// the width drawn.  `marks` (NULL or one flag per byte) underlines mnemonics.
int DrawRun(Dc& dc, FontFace& f, int x, int y, const char* text, int len, bool tabs, const bool* marks) {
  int width = Measure(f, text, len, tabs);
  if (dc.st.bkMode == OPAQUE)
    FillDevRect(dc, RECT{x, y, x + width, y + f.height}, DevColor(dc, dc.st.bk), 0xF0);
  uint32_t color = DevColor(dc, dc.st.text);
  const unsigned char* s = (const unsigned char*)text;
  int pen = 0;
  for (int i = 0; i < len;) {
    uint32_t cp;
    int at = i;
    i += NextChar(s, len, i, &cp);
    if (cp == '\t' && tabs) {
      pen = (pen / TabStop(f) + 1) * TabStop(f);
      continue;
    }
    if (cp < 32 && cp != '\t') continue;
    const Glyph& g = GlyphOf(f, cp == '\t' ? ' ' : cp);
    if (!g.cov.empty()) BlendMask(dc, x + pen - g.xoff, y + g.yoff, g.cov.data(), g.w, g.h, g.w, color);
    if (marks && marks[at])
      FillDevRect(dc, RECT{x + pen, y + f.ascent + 1, x + pen + g.advance, y + f.ascent + 2}, color, 0xF0);
    pen += g.advance;
  }
  return width;
}

struct Line {
  int start, len;  // bytes of the display text
  int width;
};

}  // namespace

FontFace* FaceFor(const LOGFONT& lf) {
  int em = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight > 0 ? (lf.lfHeight * 2048 + 1192) / 2384 : kUiEm;
  em = std::clamp(em, 1, 400);
  const char* name = lf.lfFaceName;
  std::string family = "DejaVuSans";
  if (Contains(name, "courier") || Contains(name, "fixed") || Contains(name, "mono") || Contains(name, "terminal"))
    family = "DejaVuSansMono";
  else if ((Contains(name, "roman") || Contains(name, "times") || Contains(name, "serif")) && !Contains(name, "sans"))
    family = "DejaVuSerif";
  bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  std::string file = family;
  if (bold || italic) {
    file += "-";
    if (bold) file += "Bold";
    if (italic) file += family == "DejaVuSerif" ? "Italic" : "Oblique";
  }
  FontFace* face = OpenFace(file + ".ttf", em);
  face->bold = bold;
  face->italic = italic;
  return face;
}

HFONT StockFont(int which) {
  static HFONT fonts[SYSTEM_FIXED_FONT + 1];
  if (which < 0 || which > SYSTEM_FIXED_FONT) return 0;
  // The cached handle is checked on each call; if its object is gone, a new font is made and
  // stored in the same slot.
  if (fonts[which] && ObjOf(fonts[which], OBJ_FONT)) return fonts[which];
  LOGFONT lf{};
  lf.lfHeight = -kUiEm;
  lf.lfWeight = FW_NORMAL;
  bool fixed = which == OEM_FIXED_FONT || which == ANSI_FIXED_FONT || which == SYSTEM_FIXED_FONT;
  strcpy(lf.lfFaceName, fixed ? "Fixedsys" : which == SYSTEM_FONT ? "System" : "MS Sans Serif");
  fonts[which] = CreateFontIndirect(&lf);
  return fonts[which];
}

}  // namespace gdi

using namespace gdi;

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return 0;
  HFONT h = NewObject(OBJ_FONT);
  if (!h) return 0;
  Object* o = Obj(h);
  o->lf = *lf;
  // The name must be terminated before FaceFor searches it as a C string.
  o->lf.lfFaceName[sizeof o->lf.lfFaceName - 1] = 0;
  o->face = FaceFor(o->lf);
  return h;
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int len) {
  Dc* dc = GetDc(hdc);
  if (!dc || !text) return FALSE;
  if (len < 0) len = (int)strlen(text);
  // A metafile gets the call with its logical coordinates, before any font lookup or conversion to
  // device units.
  if (dc->kind == DC_META) {
    MetaRecordTextOut(*dc, x, y, text, len);
    return TRUE;
  }
  FontFace* f = DcFace(*dc);
  if (!f) return FALSE;
  POINT p = ToDevice(*dc, x, y);
  DrawRun(*dc, *f, p.x, p.y, text, len, false, nullptr);
  // Without a font file an opaque background is still painted, but the result is FALSE because no
  // glyph could be.
  return f->ttf != nullptr;
}

BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int len, SIZE* out) {
  Dc* dc = GetDc(hdc);
  if (!dc || !text || !out) return FALSE;
  if (len < 0) len = (int)strlen(text);
  FontFace* f = DcFace(*dc);
  if (!f) return FALSE;
  out->cx = Measure(*f, text, len, false);
  out->cy = f->height;
  return TRUE;
}

DWORD GetTextExtent(HDC hdc, LPCSTR text, int len) {
  SIZE sz{0, 0};
  if (!GetTextExtentPoint(hdc, text, len, &sz)) return 0;
  return (DWORD)(WORD)sz.cx | ((DWORD)(WORD)sz.cy << 16);
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* out) {
  Dc* dc = GetDc(hdc);
  if (!dc || !out) return FALSE;
  FontFace* f = DcFace(*dc);
  if (!f) return FALSE;
  out->tmHeight = f->height;
  out->tmAscent = f->ascent;
  out->tmDescent = f->descent;
  out->tmInternalLeading = std::max(0, f->height - f->em);
  out->tmExternalLeading = std::max(0, f->lineSkip - f->height);
  out->tmAveCharWidth = f->aveWidth;
  out->tmMaxCharWidth = f->maxWidth;
  return TRUE;
}

namespace {
// The display text: '&' marks the next character as the mnemonic, "&&" is
// '&'; a single line drops its line breaks.  `marked` says, per byte of
// `shown`, whether it is underlined.
void StripPrefixes(LPCSTR text, int len, UINT format, std::string* shown,
                   std::vector<bool>* marked) {
  bool single = format & DT_SINGLELINE;
  for (int i = 0; i < len; i++) {
    char c = text[i];
    if (c == '&' && !(format & DT_NOPREFIX)) {
      if (i + 1 < len && text[i + 1] == '&') {
        *shown += '&';
        marked->push_back(false);
        i++;
      } else if (i + 1 < len) {
        *shown += text[++i];
        marked->push_back(true);
      }
      continue;
    }
    if (single && (c == '\r' || c == '\n')) continue;
    *shown += c;
    marked->push_back(false);
  }
}

// Lines: paragraphs at line feeds, then, with DT_WORDBREAK, words wrapped
// at `maxW`.
std::vector<Line> LayoutLines(FontFace& f, const std::string& shown, int maxW, UINT format) {
  bool tabs = format & DT_EXPANDTABS;
  bool single = format & DT_SINGLELINE;
  std::vector<Line> lines;
  int n = (int)shown.size();
  auto width = [&](int s, int l) { return Measure(f, shown.data() + s, l, tabs); };
  int p = 0;
  while (p <= n) {
    int end = p;
    if (!single)
      while (end < n && shown[end] != '\n') end++;
    else
      end = n;
    int paraEnd = end;
    int lineEnd = end > p && shown[end - 1] == '\r' ? end - 1 : end;
    if (!(format & DT_WORDBREAK) || single) {
      lines.push_back(Line{p, lineEnd - p, width(p, lineEnd - p)});
    } else {
      int s = p;
      do {
        int cut = lineEnd;
        if (width(s, lineEnd - s) > maxW) {
          // The longest run of whole words that fits; a word longer than
          // the line stands alone.
          int best = -1;
          for (int k = s; k < lineEnd; k++)
            if (shown[k] == ' ' && k > s && width(s, k - s) <= maxW) best = k;
          if (best < 0) {
            best = s;
            while (best < lineEnd && shown[best] == ' ') best++;
            while (best < lineEnd && shown[best] != ' ') best++;
          }
          cut = best;
        }
        int l = cut - s;
        while (l > 0 && shown[s + l - 1] == ' ') l--;
        lines.push_back(Line{s, l, width(s, l)});
        s = cut;
        while (s < lineEnd && shown[s] == ' ') s++;
      } while (s < lineEnd);
    }
    if (single || paraEnd >= n) break;
    p = paraEnd + 1;
  }
  return lines;
}

// Where a line of the given width starts in `r`, by the alignment.
int LineLeft(const RECT& r, int width, UINT format) {
  return format & DT_CENTER  ? r.left + (r.right - r.left - width) / 2
         : format & DT_RIGHT ? r.right - width
                             : r.left;
}

// Narrows the clip to `r` (logical), unless DT_NOCLIP; returns the clip
// to put back.
std::vector<RECT> ClipToRect(Dc& dc, const RECT& r, UINT format) {
  std::vector<RECT> savedClip = dc.st.clip;
  if (!(format & DT_NOCLIP)) {
    POINT a = ToDevice(dc, r.left, r.top), z = ToDevice(dc, r.right, r.bottom);
    RECT cut = Normalized(RECT{a.x, a.y, z.x, z.y});
    std::vector<RECT> clipped;
    for (const RECT& c : dc.st.clip) {
      RECT x = Intersect(c, cut);
      if (!Empty(x)) clipped.push_back(x);
    }
    dc.st.clip.swap(clipped);
  }
  return savedClip;
}
}  // namespace

int DrawText(HDC hdc, LPCSTR text, int len, RECT* r, UINT format) {
  Dc* dc = GetDc(hdc);
  if (!dc || !text || !r) return 0;
  if (len < 0) len = (int)strlen(text);
  FontFace* f = DcFace(*dc);
  if (!f) return 0;
  bool tabs = format & DT_EXPANDTABS;
  bool single = format & DT_SINGLELINE;

  std::string shown;
  std::vector<bool> marked;
  StripPrefixes(text, len, format, &shown, &marked);
  std::unique_ptr<bool[]> marks(new bool[shown.size() + 1]);
  for (size_t i = 0; i < shown.size(); i++) marks[i] = marked[i];
  std::vector<Line> lines = LayoutLines(*f, shown, r->right - r->left, format);

  int lh = f->height;
  int total = (int)lines.size() * lh;
  if (format & DT_CALCRECT) {
    int w = 0;
    for (const Line& l : lines) w = std::max(w, l.width);
    r->right = r->left + w;
    r->bottom = r->top + total;
    return total;
  }
  int y = r->top;
  if (single && (format & DT_VCENTER)) y = r->top + (r->bottom - r->top - lh) / 2;
  else if (single && (format & DT_BOTTOM)) y = r->bottom - lh;

  if (dc->kind == DC_META) {
    for (size_t i = 0; i < lines.size(); i++) {
      const Line& l = lines[i];
      MetaRecordTextOut(*dc, LineLeft(*r, l.width, format), y + (int)i * lh,
                        shown.data() + l.start, l.len);
    }
    return (y - r->top) + total;
  }

  std::vector<RECT> savedClip = ClipToRect(*dc, *r, format);
  for (size_t i = 0; i < lines.size(); i++) {
    const Line& l = lines[i];
    POINT d = ToDevice(*dc, LineLeft(*r, l.width, format), y + (int)i * lh);
    DrawRun(*dc, *f, d.x, d.y, shown.data() + l.start, l.len, tabs, marks.get() + l.start);
  }
  dc->st.clip.swap(savedClip);
  return (y - r->top) + total;
}
