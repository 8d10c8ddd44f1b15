// Metafiles: a recording DC that writes standard Windows Metafile records,
// the finished bytes (header, records, end record) for embedding clients,
// a checked reader and playback into any DC.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/gdi/internal.h"
#include "platform/kernel/kernel.h"

namespace gdi {

// Collects the records of one recording DC as 16-bit words, along with the object numbering those
// records use. The Meta functions append to words as drawing happens, and CloseMetaFile puts a
// header in front and an end record behind. A metafile does not store the index of a created
// object: PlayMetaFile puts each new one in the lowest free place, so slots must model that table
// exactly or later select records would pick the wrong pen or brush.
struct MetaRecorder {
  std::vector<WORD> words;  // the records so far
  DWORD maxRecord = 3;      // the end record is 3 words
  std::map<uint32_t, int> objects;  // object serial -> metafile object index
  std::vector<bool> slots;          // object indices in use
  // High-water mark of slots, written into the header. Freeing a slot clears its flag but never
  // shrinks the vector, so the vector's size is the most indices ever needed.
  int maxObjects = 0;
  std::string path;  // disk metafile: written when closed
};

void MetaRecorderDeleter::operator()(MetaRecorder* r) const { delete r; }

namespace {

enum : WORD {
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETROP2 = 0x0104,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_RESTOREDC = 0x0127,
  META_SELECTOBJECT = 0x012D,
  META_DELETEOBJECT = 0x01F0,
  META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_POLYLINE = 0x0325,
  META_EXCLUDECLIPRECT = 0x0415,
  META_INTERSECTCLIPRECT = 0x0416,
  META_RECTANGLE = 0x041B,
  META_SETPIXEL = 0x041F,
  META_TEXTOUT = 0x0521,
  META_PATBLT = 0x061D,
  META_DIBBITBLT = 0x0940,
  META_DIBSTRETCHBLT = 0x0B41,
  META_STRETCHDIB = 0x0F43,
};

// Low byte first, whatever the host's byte order: 0x0300 becomes 00 03. PutDword builds on this
// with the low word first.
void PutWord(std::vector<BYTE>& b, WORD w) {
  b.push_back((BYTE)w);
  b.push_back((BYTE)(w >> 8));
}
void PutDword(std::vector<BYTE>& b, DWORD d) {
  PutWord(b, (WORD)d);
  PutWord(b, (WORD)(d >> 16));
}

// Returns the lowest free index and marks it used, the same choice the put lambda in PlayMetaFile
// makes. The caller must write the create record before another slot is taken or freed, or the two
// numberings drift apart.
int TakeSlot(MetaRecorder& r) {
  size_t i = 0;
  while (i < r.slots.size() && r.slots[i]) i++;
  if (i == r.slots.size()) r.slots.push_back(true);
  else r.slots[i] = true;
  r.maxObjects = std::max(r.maxObjects, (int)r.slots.size());
  return (int)i;
}

// A bottom-up 24-bit DIB (BITMAPINFOHEADER and rows padded to 4 bytes),
// each pixel given by `pick` from the picture's 0xAARRGGBB pixel.
template <class F>
std::vector<BYTE> MakeDib(const Icon& pic, F pick) {
  std::vector<BYTE> b;
  // Rounds a row up to a multiple of 4 bytes: 5 pixels take 15 bytes and become 16, with one
  // padding byte added after the row.
  int rowBytes = (pic.w * 3 + 3) & ~3;
  PutDword(b, 40);
  PutDword(b, (DWORD)pic.w);
  PutDword(b, (DWORD)pic.h);
  PutWord(b, 1);
  PutWord(b, 24);
  PutDword(b, 0);  // BI_RGB
  PutDword(b, (DWORD)(rowBytes * pic.h));
  PutDword(b, 3780);  // 96 dpi in pixels per metre
  PutDword(b, 3780);
  PutDword(b, 0);
  PutDword(b, 0);
  // Rows go out last to first because a positive height means bottom-up, and each pixel goes out
  // blue, green, red.
  for (int y = pic.h - 1; y >= 0; y--) {
    for (int x = 0; x < pic.w; x++) {
      uint32_t p = pick(pic.argb[(size_t)y * pic.w + x]);
      b.push_back((BYTE)p);
      b.push_back((BYTE)(p >> 8));
      b.push_back((BYTE)(p >> 16));
    }
    for (int k = pic.w * 3; k < rowBytes; k++) b.push_back(0);
  }
  return b;
}

// Writes the whole picture as the source, from (0, 0) at its full size, stretched to w by h
// logical units at (x, y). Parameters sit in reverse order of the call, so height precedes width
// and y precedes x. These 11 words come before the DIB, which is why playback looks for it 22
// bytes into the parameters.
void RecordStretchDib(Dc& dc, int x, int y, int w, int h, const Icon& pic, DWORD rop, const std::vector<BYTE>& dib) {
  std::vector<WORD> p{LOWORD(rop),         HIWORD(rop),         0 /* DIB_RGB_COLORS */,
                      (WORD)(SHORT)pic.h,  (WORD)(SHORT)pic.w,  0,
                      0,                   (WORD)(SHORT)h,      (WORD)(SHORT)w,
                      (WORD)(SHORT)y,      (WORD)(SHORT)x};
  // Packs the bytes in pairs, low byte first. MakeDib's header is 40 bytes and its rows are
  // multiples of 4, so the length is even and no last byte is dropped.
  for (size_t i = 0; i + 1 < dib.size(); i += 2) p.push_back((WORD)(dib[i] | dib[i + 1] << 8));
  MetaRecordWords(dc, META_STRETCHDIB, p);
}

// ---- Reading ----------------------------------------------------------------

struct Reader {
  const BYTE* data = nullptr;
  size_t size = 0;
  // Reads past the end give 0 instead of touching memory outside the data, so callers can look at
  // fields before they have proved them present.
  WORD W(size_t off) const { return off + 2 <= size ? (WORD)(data[off] | data[off + 1] << 8) : 0; }
  DWORD D(size_t off) const { return W(off) | (DWORD)W(off + 2) << 16; }
};

// Checks the header and that the records chain to an end record inside
// the data.  Returns the offset of the first record (0 when malformed).
size_t CheckMetafile(const BYTE* data, size_t size, size_t* end) {
  Reader r{data, size};
  size_t base = 0;
  // The 22 bytes of a placeable header are skipped, so the offset returned is 40 with one and 18
  // without.
  if (size >= 22 && r.D(0) == 0x9AC6CDD7u) base = 22;  // a placeable header in front
  if (size < base + 18) return 0;
  WORD type = r.W(base), hdr = r.W(base + 2), ver = r.W(base + 4);
  if ((type != 1 && type != 2) || hdr != 9 || (ver != 0x0100 && ver != 0x0300)) return 0;
  size_t off = base + 18;
  while (off + 6 <= size) {
    DWORD words = r.D(off);
    WORD fn = r.W(off + 4);
    // A record counts its own 3 words of size and function, so a smaller size is malformed, and
    // refusing it also guarantees that the loop moves forward. The remaining bytes are halved,
    // rather than the size doubled, so that a huge size cannot overflow the comparison.
    if (words < 3 || (size - off) / 2 < words) return 0;
    // The end record, not the size in the header, decides where the metafile stops. Whatever
    // follows it is left outside *end.
    if (fn == META_EOF) {
      *end = off + 6;
      return base + 18;
    }
    off += (size_t)words * 2;
  }
  // Running out of data before an end record counts as malformed.
  return 0;
}

// Decodes a packed DIB (BITMAPINFOHEADER, colour table, bits) into
// top-down 0x00RRGGBB pixels.
bool DecodeDib(const BYTE* p, size_t n, std::vector<uint32_t>& out, int& w, int& h) {
  Reader r{p, n};
  if (n < 40) return false;
  DWORD hs = r.D(0);
  int32_t bw = (int32_t)r.D(4), bh = (int32_t)r.D(8);
  WORD bits = r.W(14);
  DWORD comp = r.D(16), used = r.D(32);
  if (hs < 40 || hs > n || comp != 0 || bw <= 0 || bh == 0 || bw > 16384 || std::abs(bh) > 16384) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  // Only depths up to 8 bits use a colour table, and a count of 0 stands for the full one: 2, 16
  // or 256 entries.
  size_t colors = bits <= 8 ? (used ? used : (1u << bits)) : 0;
  if (colors > 256) return false;
  size_t table = hs, pixelsAt = table + colors * 4;
  w = bw;
  h = std::abs(bh);
  // Rows are padded to 32 bits: 10 pixels at 1 bit need 4 bytes, and 5 pixels at 24 bits need 16,
  // matching MakeDib.
  size_t rowBytes = (((size_t)w * bits + 31) / 32) * 4;
  // The first test must come first, because the unsigned subtraction after it would wrap. Dividing
  // by the row size checks that all h rows are present before any is read.
  if (pixelsAt > n || (n - pixelsAt) / rowBytes < (size_t)h) return false;
  out.assign((size_t)w * h, 0);
  for (int y = 0; y < h; y++) {
    // A positive height stores the bottom row first, a negative one the top row first; either way
    // the output is top-down.
    const BYTE* row = p + pixelsAt + (size_t)(bh > 0 ? h - 1 - y : y) * rowBytes;
    for (int x = 0; x < w; x++) {
      uint32_t v;
      if (bits == 24 || bits == 32) {
        const BYTE* q = row + (size_t)x * (bits / 8);
        v = (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0];
      } else {
        size_t bit = (size_t)x * bits;
        // The leftmost pixel is in the highest bits of a byte. At 4 bits, pixel 0 is shifted down
        // by 4 and pixel 1 by 0, then masked with 15.
        unsigned idx = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A short colour table can leave indices without an entry, such as 5 in a table of 2; they
        // take the first colour.
        if (idx >= colors) idx = 0;
        const BYTE* q = p + table + idx * 4;
        v = (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0];
      }
      out[(size_t)y * w + x] = v;
    }
  }
  return true;
}

// Draws one DIB record: decodes it, maps the destination corners through the DC's current mapping
// and hands the pixels to StretchPixels. A DIB that DecodeDib refuses draws nothing, and playback
// carries on.
void PlayDib(Dc& dc, DWORD rop, int xs, int ys, int sw, int sh, int xd, int yd, int dw, int dh, const BYTE* dib,
             size_t n) {
  std::vector<uint32_t> px;
  int w, h;
  if (!DecodeDib(dib, n, px, w, h)) return;
  POINT a = ToDevice(dc, xd, yd), b = ToDevice(dc, xd + dw, yd + dh);
  // A flip comes from the mapped destination running backwards or from a negative source size.
  // When both happen on one axis they cancel, hence the comparison. This has to run before the
  // signs are removed below.
  bool mx = (b.x < a.x) != (sw < 0), my = (b.y < a.y) != (sh < 0);
  sw = std::abs(sw);
  sh = std::abs(sh);
  // Source rows count from the bottom of the picture.
  int top = h - ys - sh;
  // The decoded rows are top-down, so the source origin was turned over: in a picture 32 high, ys
  // 0 with sh 8 starts at row 24. The high word of the operation carries the ternary code, 0xCC
  // for SRCCOPY.
  StretchPixels(dc, Normalized(RECT{a.x, a.y, b.x, b.y}), px.data(), w, w, h, xs, top, sw, sh, (uint8_t)(rop >> 16),
                mx, my, Convert{});
}

// Gives the bytes a handle of their own, or returns 0 when the object table is full.
HMETAFILE NewMetafile(std::vector<BYTE> bytes) {
  HMETAFILE h = NewObject(OBJ_METAFILE);
  if (!h) return 0;
  Obj(h)->meta = std::move(bytes);
  return h;
}

}  // namespace

void MetaCreateRecorder(Dc& dc) { dc.rec.reset(new MetaRecorder); }

// Appends one record: its size in words as a double word, the function, then the parameters. The
// size includes those first 3 words, so one parameter gives 4. Does nothing when the DC has no
// recorder.
void MetaRecordWords(Dc& dc, WORD function, const std::vector<WORD>& params) {
  if (!dc.rec) return;
  DWORD size = 3 + (DWORD)params.size();
  std::vector<WORD>& w = dc.rec->words;
  w.push_back((WORD)size);
  w.push_back((WORD)(size >> 16));
  w.push_back(function);
  w.insert(w.end(), params.begin(), params.end());
  dc.rec->maxRecord = std::max(dc.rec->maxRecord, size);
}

void MetaRecord(Dc& dc, WORD function, std::initializer_list<WORD> params) {
  MetaRecordWords(dc, function, std::vector<WORD>(params));
}

// An object is created in the metafile once and selected by index after that. The map goes by
// serial, so selecting the same pen twice writes one create record and two select records.
// Anything that is not a pen is recorded as a brush, so callers must pass only those two kinds.
void MetaSelect(Dc& dc, HGDIOBJ h) {
  Object* o = Obj(h);
  if (!dc.rec || !o) return;
  MetaRecorder& r = *dc.rec;
  auto it = r.objects.find(o->serial);
  int index;
  if (it != r.objects.end()) {
    index = it->second;
  } else {
    index = TakeSlot(r);
    r.objects[o->serial] = index;
    if (o->kind == OBJ_PEN)
      MetaRecord(dc, META_CREATEPENINDIRECT,
                 {(WORD)o->style, (WORD)o->width, 0, LOWORD(o->color), HIWORD(o->color)});
    else
      MetaRecord(dc, META_CREATEBRUSHINDIRECT, {(WORD)o->style, LOWORD(o->color), HIWORD(o->color), 0});
  }
  MetaRecord(dc, META_SELECTOBJECT, {(WORD)index});
}

void MetaRecordFillRect(Dc& dc, const RECT& rc, const Object& brush) {
  if (!dc.rec) return;
  // A brush of its own for the one fill, the DC's selection kept around it.
  int index = TakeSlot(*dc.rec);
  // Saving and restoring do not touch the object table, so the index taken above still matches the
  // create record that follows.
  MetaRecord(dc, META_SAVEDC, {});
  MetaRecord(dc, META_CREATEBRUSHINDIRECT, {(WORD)brush.style, LOWORD(brush.color), HIWORD(brush.color), 0});
  MetaRecord(dc, META_SELECTOBJECT, {(WORD)index});
  MetaRecord(dc, META_PATBLT,
             {LOWORD(PATCOPY), HIWORD(PATCOPY), (WORD)(SHORT)(rc.bottom - rc.top), (WORD)(SHORT)(rc.right - rc.left),
              (WORD)(SHORT)rc.top, (WORD)(SHORT)rc.left});
  // The restore comes before the delete so that the temporary brush is no longer selected when it
  // goes.
  MetaRecord(dc, META_RESTOREDC, {(WORD)(SHORT)-1});
  MetaRecord(dc, META_DELETEOBJECT, {(WORD)index});
  // Playback frees the same place at the delete record, so the next create on either side reuses
  // this index.
  dc.rec->slots[index] = false;
}

// Writes the length, the characters two to a word with the first in the low byte, then y and x.
// "abc" gives 3, 0x6261, 0x0063, y, x; an odd length is filled up with a zero byte.
void MetaRecordTextOut(Dc& dc, int x, int y, const char* text, int len) {
  std::vector<WORD> p{(WORD)len};
  for (int i = 0; i < len; i += 2)
    p.push_back((WORD)((BYTE)text[i] | (i + 1 < len ? (BYTE)text[i + 1] : 0) << 8));
  p.push_back((WORD)(SHORT)y);
  p.push_back((WORD)(SHORT)x);
  MetaRecordWords(dc, META_TEXTOUT, p);
}

// An opaque picture is one STRETCHDIB; one with transparency is the
// classic pair: the mask ANDed (white where transparent), then the image
// XORed (black where transparent), which readers everywhere play alike.
void MetaRecordPixels(Dc& dc, int x, int y, int w, int h, const Icon& pic, DWORD rop) {
  bool opaque = true;
  // One pixel below full alpha is enough to choose the masked pair, and rop is then not used.
  for (uint32_t p : pic.argb)
    if ((p >> 24) < 255) opaque = false;
  if (opaque) {
    RecordStretchDib(dc, x, y, w, h, pic, rop, MakeDib(pic, [](uint32_t p) { return p; }));
    return;
  }
  // The mask has to go first: it blackens the covered pixels so that the XOR after it yields the
  // image's own colours. Alpha is cut at 128, so 200 paints solid and 100 leaves the background
  // alone.
  RecordStretchDib(dc, x, y, w, h, pic, SRCAND,
                   MakeDib(pic, [](uint32_t p) { return (p >> 24) >= 128 ? 0u : 0xFFFFFFu; }));
  RecordStretchDib(dc, x, y, w, h, pic, SRCINVERT,
                   MakeDib(pic, [](uint32_t p) { return (p >> 24) >= 128 ? p & 0xFFFFFF : 0u; }));
}

}  // namespace gdi

using namespace gdi;

HDC CreateMetaFile(LPCSTR file) {
  HDC h = CreateCompatibleDC(0);
  Dc* dc = GetDc(h);
  if (!dc) return 0;
  // A recording DC keeps the usual state (for the answers of SelectObject
  // and the setters) but has no pixels.
  Release(dc->st.bitmap);
  // The reference was just given up, so the state must not keep naming the bitmap.
  dc->st.bitmap = 0;
  dc->st.clip.clear();
  dc->kind = DC_META;
  MetaCreateRecorder(*dc);
  if (file) dc->rec->path = file;
  return h;
}

// Turns the recording into a finished metafile. Once the first check has passed the recording DC
// is deleted whatever the outcome, so a return of 0 can also mean that the recording is lost. A
// disk metafile is written to its path and also returned as a handle.
HMETAFILE CloseMetaFile(HDC hdc) {
  Dc* dc = GetDc(hdc);
  if (!dc || dc->kind != DC_META || !dc->rec) return 0;
  MetaRecorder& r = *dc->rec;
  bool disk = !r.path.empty();
  // Counted in words: 9 of header, the records, 3 for the end record. An empty recording is 12
  // words, or 24 bytes.
  DWORD total = 9 + (DWORD)r.words.size() + 3;
  std::vector<BYTE> b;
  b.reserve((size_t)total * 2);
  PutWord(b, disk ? 2 : 1);  // mtType
  PutWord(b, 9);             // mtHeaderSize in words
  PutWord(b, 0x0300);        // mtVersion
  PutDword(b, total);        // mtSize in words
  PutWord(b, (WORD)r.maxObjects);
  PutDword(b, r.maxRecord);
  PutWord(b, 0);  // mtNoParameters
  for (WORD w : r.words) PutWord(b, w);
  PutDword(b, 3);
  PutWord(b, META_EOF);
  if (disk) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. A short
    // write or a failing close counts as an error too.
    int fd = open(r.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && write(fd, b.data(), b.size()) == (ssize_t)b.size();
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok) {
      DeleteDC(hdc);
      return 0;
    }
  }
  // r points into the DC, so everything needed from it has to be in b by now.
  DeleteDC(hdc);
  return NewMetafile(std::move(b));
}

BOOL DeleteMetaFile(HMETAFILE mf) {
  if (!ObjOf(mf, OBJ_METAFILE)) return FALSE;
  FreeObject(mf);
  return TRUE;
}

// Returns a copy, which is empty when the handle is not a metafile.
std::vector<BYTE> GetMetaFileBytes(HMETAFILE mf) {
  Object* o = ObjOf(mf, OBJ_METAFILE);
  return o ? o->meta : std::vector<BYTE>();
}

HGLOBAL GetMetaFileBits(HMETAFILE mf) {
  Object* o = ObjOf(mf, OBJ_METAFILE);
  if (!o) return 0;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, o->meta.size());
  if (!g) return 0;  // the metafile stays valid
  void* p = GlobalLock(g);
  if (!p) {
    GlobalFree(g);
    return 0;
  }
  memcpy(p, o->meta.data(), o->meta.size());
  GlobalUnlock(g);
  // The metafile is freed only once its bytes are in the block, so it survives every failure
  // above.
  FreeObject(mf);
  return g;
}

HMETAFILE GdiMetaFileFromBytes(const BYTE* data, size_t size) {
  size_t end = 0;
  if (!data) return 0;
  size_t first = CheckMetafile(data, size, &end);
  if (!first) return 0;
  // Stepping back 18 bytes from the first record reaches the standard header. The copy therefore
  // leaves out a placeable header and anything after the end record.
  return NewMetafile(std::vector<BYTE>(data + first - 18, data + end));
}

HMETAFILE SetMetaFileBits(HGLOBAL bits) {
  const BYTE* p = (const BYTE*)GlobalLock(bits);
  if (!p) return 0;
  HMETAFILE mf = GdiMetaFileFromBytes(p, GlobalSize(bits));
  GlobalUnlock(bits);
  // The block is taken over only on success; when the bytes are refused it still belongs to the
  // caller.
  if (mf) GlobalFree(bits);
  return mf;
}

// Checks the whole record chain first, then carries out each record through the public drawing
// calls. Only the pen and brush are put back afterwards: mapping, colours and modes that the
// records set stay on the DC unless the records restore them. A recording DC is refused as the
// target.
BOOL PlayMetaFile(HDC hdc, HMETAFILE mf) {
  Dc* dc = GetDc(hdc);
  Object* o = ObjOf(mf, OBJ_METAFILE);
  if (!dc || !o || dc->kind == DC_META) return FALSE;
  std::vector<BYTE> bytes = o->meta;  // records may create objects; keep our own copy
  size_t end = 0, off = CheckMetafile(bytes.data(), bytes.size(), &end);
  if (!off) return FALSE;
  Reader r{bytes.data(), bytes.size()};
  HGDIOBJ pen0 = dc->st.pen, brush0 = dc->st.brush;
  std::vector<HGDIOBJ> table;
  // Fills the lowest empty place, as the format's implied numbering requires and as TakeSlot does
  // when recording. A 0 entry marks a free place.
  auto put = [&](HGDIOBJ h) {
    size_t i = 0;
    while (i < table.size() && table[i]) i++;
    if (i == table.size()) table.push_back(h);
    else table[i] = h;
  };
  auto at = [&](int i) -> HGDIOBJ { return i >= 0 && i < (int)table.size() ? table[i] : 0; };
  while (off < end) {
    DWORD words = r.D(off);
    WORD fn = r.W(off + 4);
    size_t pa = off + 6, np = words - 3;
    // P sign-extends for coordinates, so 0xFFFF is -1, while U keeps the halves of colours and
    // raster operations unsigned. With P, a low half of 0x8000 or more would overwrite the high
    // half when the two are joined. Parameters missing from a short record read as 0.
    auto P = [&](size_t i) -> int { return i < np ? (SHORT)r.W(pa + 2 * i) : 0; };
    auto U = [&](size_t i) -> DWORD { return i < np ? r.W(pa + 2 * i) : 0; };
    switch (fn) {
      case META_SETMAPMODE: SetMapMode(hdc, P(0)); break;
      // Parameters are stored last argument first, so y is P(0) and x is P(1); rectangles likewise
      // run bottom, right, top, left.
      case META_SETWINDOWORG: SetWindowOrg(hdc, P(1), P(0)); break;
      case META_SETWINDOWEXT: SetWindowExt(hdc, P(1), P(0)); break;
      case META_SETVIEWPORTORG: SetViewportOrg(hdc, P(1), P(0)); break;
      case META_SETVIEWPORTEXT: SetViewportExt(hdc, P(1), P(0)); break;
      case META_SETBKCOLOR: SetBkColor(hdc, U(0) | U(1) << 16); break;
      case META_SETTEXTCOLOR: SetTextColor(hdc, U(0) | U(1) << 16); break;
      case META_SETBKMODE: SetBkMode(hdc, P(0)); break;
      case META_SETROP2: SetROP2(hdc, P(0)); break;
      case META_SETSTRETCHBLTMODE: SetStretchBltMode(hdc, P(0)); break;
      case META_MOVETO: MoveToEx(hdc, P(1), P(0), nullptr); break;
      case META_LINETO: LineTo(hdc, P(1), P(0)); break;
      case META_RECTANGLE: Rectangle(hdc, P(3), P(2), P(1), P(0)); break;
      case META_SETPIXEL: SetPixel(hdc, P(3), P(2), U(0) | U(1) << 16); break;
      case META_PATBLT: PatBlt(hdc, P(5), P(4), P(3), P(2), U(0) | U(1) << 16); break;
      case META_SAVEDC: SaveDC(hdc); break;
      case META_RESTOREDC: RestoreDC(hdc, P(0)); break;
      case META_INTERSECTCLIPRECT: IntersectClipRect(hdc, P(3), P(2), P(1), P(0)); break;
      case META_EXCLUDECLIPRECT: ExcludeClipRect(hdc, P(3), P(2), P(1), P(0)); break;
      case META_TEXTOUT: {
        int n = P(0);
        // The string takes whole words: 3 characters fill 2, which puts y at P(3) and x at P(4).
        size_t strWords = ((size_t)std::max(n, 0) + 1) / 2;
        // Leaves only the switch, so a record too short for its stated length is skipped and
        // playback goes on.
        if (n < 0 || 1 + strWords + 2 > np) break;
        std::string s((const char*)bytes.data() + pa + 2, (size_t)n);
        TextOut(hdc, P(2 + strWords), P(1 + strWords), s.data(), n);
        break;
      }
      case META_POLYLINE: {
        int n = P(0);
        if (n < 2 || (size_t)(1 + 2 * n) > np) break;
        std::vector<POINT> pts(n);
        // Unlike the calls above, points are stored x first, after the count.
        for (int i = 0; i < n; i++) pts[i] = POINT{P(1 + 2 * i), P(2 + 2 * i)};
        Polyline(hdc, pts.data(), n);
        break;
      }
      case META_CREATEPENINDIRECT: put(CreatePen(P(0), P(1), U(3) | U(4) << 16)); break;
      // A null style uses the stock brush; any other style is played as a solid brush of the
      // recorded colour.
      case META_CREATEBRUSHINDIRECT:
        put(P(0) == BS_NULL ? GetStockObject(NULL_BRUSH) : CreateSolidBrush(U(1) | U(2) << 16));
        break;
      case META_SELECTOBJECT:
        if (HGDIOBJ h = at(P(0))) SelectObject(hdc, h);
        break;
      case META_DELETEOBJECT:
        if (HGDIOBJ h = at(P(0))) {
          DeleteObject(h);
          // Emptying the entry frees the index for the next create and keeps the cleanup at the
          // end from deleting the object twice.
          table[P(0)] = 0;
        }
        break;
      case META_STRETCHDIB:
        // The DIB follows the 11 fixed words. The other two DIB records have 10 and 8, and a
        // DIBBITBLT has a single size that serves as both source and destination.
        if (np > 11)
          PlayDib(*dc, U(0) | U(1) << 16, P(6), P(5), P(4), P(3), P(10), P(9), P(8), P(7), bytes.data() + pa + 22,
                  (np - 11) * 2);
        break;
      case META_DIBSTRETCHBLT:
        if (np > 10)
          PlayDib(*dc, U(0) | U(1) << 16, P(5), P(4), P(3), P(2), P(9), P(8), P(7), P(6), bytes.data() + pa + 20,
                  (np - 10) * 2);
        break;
      case META_DIBBITBLT:
        if (np > 8)
          PlayDib(*dc, U(0) | U(1) << 16, P(3), P(2), P(5), P(4), P(7), P(6), P(5), P(4), bytes.data() + pa + 16,
                  (np - 8) * 2);
        break;
      default: break;  // records this system does not draw are skipped
    }
    // Looked up afresh after each record, so PlayDib does not work with a pointer obtained before
    // other calls ran on the DC.
    dc = GetDc(hdc);
    off += (size_t)words * 2;
  }
  // Hand the DC back with its own pen and brush, then drop what the records made.
  if (Obj(pen0)) SelectObject(hdc, pen0);
  // Skipped if the brush the DC came with is no longer a live object.
  if (Obj(brush0)) SelectObject(hdc, brush0);
  // Takes care of objects that the records created but did not delete. It follows the reselection
  // because an object deleted while selected lingers until it is released.
  for (HGDIOBJ h : table)
    if (h) DeleteObject(h);
  return TRUE;
}
