// The error, format-name and status tables, and the idle description of
// a format record built from them.
#include "document/ErrorTables.h"

#include "platform/kernel/kernel.h"
#include "wavefile/FormatKind.h"

// Turns numeric codes into string ids by walking small tables from the top until a row matches or
// the zero row stops the walk. An error code is split first: its high byte picks the table and its
// low byte is the key. The format description reads its fields from the raw header bytes, gets the
// format's name through the same kind of walk, and fills a pattern loaded from the string
// resources.
const ErrorString ProgramErrorTable[] = {
    {1, 1300},  {2, 1301},  {3, 1302},  {4, 1303},  {5, 1304},
    {6, 1305},  {7, 1306},  {8, 1307},  {9, 1308},  {10, 1309},
    {11, 1310}, {12, 1311}, {13, 1312}, {14, 1313}, {15, 1314},
    {0, IDS_UNKNOWN_ERROR},
};

const ErrorString MultimediaErrorTable[] = {
    {1, 1315},  {2, 1316},  {3, 1317},  {4, 1318},  {5, 1319},  {6, 1320},
    {7, 1301},  {8, 1321},  {9, 1322},  {10, 1323}, {11, 1324}, {32, 1314},
    {33, 1307}, {34, 1325}, {35, 1326}, {0, IDS_UNKNOWN_ERROR},
};

const FormatName FormatNameTable[] = {
    {1, 9100},   {2, 9101},  {5, 9102},  {6, 9103},  {7, 9104},  {16, 9105}, {17, 9106},
    {23, 9107},  {21, 9109}, {22, 9110}, {54, 9111}, {18, 9112}, {19, 9113}, {20, 9114},
    {32, 9115},  {33, 9116}, {512, 9117}, {34, 9118}, {35, 9119}, {36, 9137}, {37, 9138},
    {38, 9139},  {48, 9140}, {49, 9141}, {64, 9142}, {24, 9108}, {3, 9151}, {0, 9120},
};

// There is no length check, so a table without a closing zero row would be read past its end.
WORD LookupErrorString(const ErrorString* table, WORD key) {
  const ErrorString* e = table;
  while (e->code != key && e->code != 0) e++;
  return e->stringId;
}

// For example, 0x0107 looks up 7 in the multimedia table and gives 1301, while 0x0200 gives 0
// because the low byte is tested first.
WORD ErrorStringId(WORD code) {
  if ((code & 0xFF) == 0) return 0;
  switch (code >> 8) {
    case 0: return LookupErrorString(ProgramErrorTable, code & 0xFF);
    case 1: return LookupErrorString(MultimediaErrorTable, code & 0xFF);
    default: return IDS_UNKNOWN_ERROR;
  }
}

WORD FormatNameId(WORD tag) {
  const FormatName* f = FormatNameTable;
  while (f->tag != tag && f->tag != 0) f++;
  return f->textId;
}

static WORD Word(const BYTE* r, DWORD size, DWORD at) {
  // Joined low byte first, so the record needs no alignment: 0x40, 0x1F gives 0x1F40, or 8000.
  return at + 2 <= size ? (WORD)(r[at] | r[at + 1] << 8) : 0;
}

static DWORD Dword(const BYTE* r, DWORD size, DWORD at) {
  // All four bytes must be present; a field cut in half counts as 0, not as its low word.
  return at + 4 <= size ? (DWORD)Word(r, size, at) | (DWORD)Word(r, size, at + 2) << 16 : 0;
}

LPSTR FormatDescription(const BYTE* record, DWORD size, LPSTR out, size_t outSize) {
  if (!out || outSize == 0) return out;
  if (!record) {
    lstrcpyn(out, " ", (int)outSize);
    return out;
  }
  // An extensible header is named after its subformat.
  WORD tag = Word(record, size, 0);
  FormatKind kind;
  // If classification fails, the header's own tag is kept for the name lookup.
  if (ClassifyFormat(record, size, &kind) && kind.extensible) tag = kind.subTag;
  char pattern[40], name[31], channels[20];
  LoadString(ZEL_HINSTANCE, IDS_FORMAT_DESCRIPTION, pattern, sizeof pattern);
  LoadString(ZEL_HINSTANCE, FormatNameId(tag), name, sizeof name);
  WORD count = Word(record, size, 2);
  if (count == 1 || count == 2) {
    LoadString(ZEL_HINSTANCE, count == 1 ? IDS_MONO : IDS_STEREO, channels, sizeof channels);
  } else {
    char many[20];
    LoadString(ZEL_HINSTANCE, IDS_CHANNELS, many, sizeof many);
    wsprintfn(channels, sizeof channels, many, (unsigned)count);
  }
  // The header's own numbers, unsigned as they are stored.
  wsprintfn(out, outSize, pattern, (const char*)name, (DWORD)Dword(record, size, 4),
            (unsigned)Word(record, size, 14), (const char*)channels);
  return out;
}

LPSTR MakeTempName(LPCSTR pattern, int number, LPSTR out, size_t outSize) {
  // The pattern must take exactly one int; 7 in "~%06d~.REC" gives "~000007~.REC".
  wsprintfn(out, outSize, pattern, number);
  return out;
}
