// The recording formats the program can offer: eight compressions with
// their channel, rate and size lists, the rules that complete a format
// record from one row of each, and the searches by tag, name, value and label.
#include <cstring>

#include "core/FormatKind.h"
#include "format/Format.h"

// ---- Lists ------------------------------------------------------------------

const ChannelRow MonoStereoChannels[] = {{1, "1 (Mono)"}, {2, "2 (Stereo)"}, {0, ""}};
// With a single real row, RowCount gives 1 and the dialog disables Stereo for the entries that use
// this list.
const ChannelRow MonoChannels[] = {{1, "1 (Mono)"}, {0, ""}};
// Six table entries share this list, so a row added here is probed and offered for all of them.
const RateRow StandardRates[] = {
    {8000, "8,000 Hz"}, {11025, "11,025 Hz"}, {22050, "22,050 Hz"}, {44100, "44,100 Hz"}, {0, ""}};
const RateRow CvsdRates[] = {{14400, "14,400 Hz"}, {19200, "19,200 Hz"}, {24000, "24,000 Hz"},
                             {28800, "28,800 Hz"}, {33600, "33,600 Hz"}, {38400, "38,400 Hz"},
                             {0, ""}};
const RateRow RelpRates[] = {{8000, "8,000 Hz"}, {0, ""}};
const SizeRow WholeByteSizes[] = {{8, "8 bit"}, {16, "16 bit"}, {0, ""}};
const SizeRow AdpcmSizes[] = {{2, "2 bit"}, {3, "3 bit"}, {4, "4 bit"}, {0, ""}};
const SizeRow CvsdSizes[] = {{1, "1 bit"}, {0, ""}};
// RELP codes about 1.65 bits a sample; the record carries 2.
const SizeRow RelpSizes[] = {{2, "1.65 bit"}, {0, ""}};

int RowCount(const ValueRow* list) {
  int n = 0;
  // A null list, as in the end entry, counts as empty.
  if (list)
    while (list[n].value) n++;
  return n;
}

int RowCount(const RateRow* list) {
  int n = 0;
  if (list)
    while (list[n].value) n++;
  return n;
}

// ---- Rules ------------------------------------------------------------------

DWORD WholeByteAvg(DWORD rate, WORD channels, WORD bits) {
  // The bracket is a 32-bit product of two 16-bit values.
  DWORD frame = (DWORD)channels * (WORD)((WORD)(bits + 7) / 8);
  // For 44100 Hz, stereo, 16 bit: (16 + 7) / 8 = 2 bytes, frame = 4, result 176400.
  return rate * frame;
}

WORD WholeByteAlign(WORD channels, WORD bits) { return (WORD)(channels * ((WORD)(bits + 7) / 8)); }

// Dividing last keeps the fraction: 11025 Hz, stereo, 4 bit is 88200 / 8 = 11025, while dividing
// the rate first would give 1378 * 8 = 11024.
DWORD PackedBitsAvg(DWORD rate, WORD channels, WORD bits) {
  // The whole 32-bit product first, then the division.
  return rate * (WORD)(bits * channels) / 8;
}

WORD AdpcmAlign(WORD channels, WORD bits) { return bits == 4 ? 1 : (WORD)(channels * bits); }

DWORD CvsdAvg(DWORD rate, WORD channels, WORD bits) {
  // CvsdSizes holds only 1, so rows from the table never take this exit.
  if (bits != 1) return 0;
  // Eight one-bit samples fill a byte. Every rate in CvsdRates divides by 8 exactly, so 38400 Hz
  // stereo gives 4800 * 2 = 9600.
  return rate / 8 * channels;
}

WORD CvsdAlign(WORD, WORD) { return 2048; }

// This is 8000 samples * 1.65 bits / 8. The 2 bits carried in the record would give 2000, so the
// arguments are ignored.
DWORD RelpAvg(DWORD, WORD, WORD) { return 1650; }

// At 1650 bytes a second this makes 50 blocks a second, each covering 160 samples at 8000 Hz.
WORD RelpAlign(WORD, WORD) { return 33; }

namespace {

// Little-endian stores that never pass the record's end.
void PutWord(BYTE* record, UINT size, UINT offset, WORD v) {
  // A value that would fit only in part is dropped whole, so a short record never receives half a
  // field.
  if (offset + 2 > size) return;
  record[offset] = (BYTE)v;
  record[offset + 1] = (BYTE)(v >> 8);
}

void PutDword(BYTE* record, UINT size, UINT offset, DWORD v) {
  if (offset + 4 > size) return;
  // Lowest byte first: 44100 (0xAC44) is stored as 44 AC 00 00.
  for (int i = 0; i < 4; i++) record[offset + i] = (BYTE)(v >> (8 * i));
}

}  // namespace

void NoExtraBytes(BYTE* record, UINT recordSize) {
  if (recordSize >= WFR_EXTRA) PutWord(record, recordSize, WFR_EXTRACOUNT, 0);
}

void AdpcmExtraWord(BYTE* record, UINT recordSize) {
  // Both words or neither: a count of 2 must not be written without room for the word it
  // announces.
  if (recordSize < WFR_EXTRA + 2) return;
  PutWord(record, recordSize, WFR_EXTRACOUNT, 2);
  PutWord(record, recordSize, WFR_EXTRA, 0);
}

// ---- The table ----------------------------------------------------------------

const CompressionEntry CompressionTable[COMPRESSION_COUNT + 1] = {
    {1, "PCM", MonoStereoChannels, StandardRates, WholeByteAvg, WholeByteAlign, WholeByteSizes,
     NoExtraBytes},
    {5, "CVSD", MonoStereoChannels, CvsdRates, CvsdAvg, CvsdAlign, CvsdSizes, NoExtraBytes},
    {6, "A-Law", MonoStereoChannels, StandardRates, WholeByteAvg, WholeByteAlign, WholeByteSizes,
     NoExtraBytes},
    {7, "Mu-Law", MonoStereoChannels, StandardRates, WholeByteAvg, WholeByteAlign, WholeByteSizes,
     NoExtraBytes},
    {0x10, "OKI ADPCM", MonoStereoChannels, StandardRates, PackedBitsAvg, AdpcmAlign, AdpcmSizes,
     AdpcmExtraWord},
    {0x11, "DVI ADPCM", MonoStereoChannels, StandardRates, PackedBitsAvg, AdpcmAlign, AdpcmSizes,
     AdpcmExtraWord},
    {0x35, "RELP", MonoChannels, RelpRates, RelpAvg, RelpAlign, RelpSizes, NoExtraBytes},
    {0x36, "ZEL ADPCM", MonoChannels, StandardRates, PackedBitsAvg, AdpcmAlign, AdpcmSizes,
     NoExtraBytes},
    {0, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The rows come as pointers, not indexes, so that AcceptsRate and AcceptsSize can pass a row of
// their own that is in no list.
void BuildFormatRecord(const CompressionEntry* entry, const ChannelRow* channels,
                       const RateRow* rate, const SizeRow* size, BYTE* record, UINT recordSize) {
  if (!entry || !channels || !rate || !size || !record) return;
  PutWord(record, recordSize, WFR_TAG, entry->tag);
  PutWord(record, recordSize, WFR_CHANNELS, channels->value);
  PutDword(record, recordSize, WFR_RATE, rate->value);
  PutWord(record, recordSize, WFR_BITS, size->value);
  // The end entry has no rules; a field whose rule is absent keeps what the record held.
  if (entry->avgBytes)
    PutDword(record, recordSize, WFR_AVGBYTES, entry->avgBytes(rate->value, channels->value, size->value));
  if (entry->blockAlign)
    PutWord(record, recordSize, WFR_BLOCKALIGN, entry->blockAlign(channels->value, size->value));
  if (entry->extraBytes) entry->extraBytes(record, recordSize);
}

// ---- Searches -------------------------------------------------------------------

int FindCompressionByTag(WORD tag) {
  for (int i = 0; CompressionTable[i].tag; i++)
    if (CompressionTable[i].tag == tag) return i;
  return -1;
}

// The dialog leaves out refused compressions, so a position in its list is no table index and the
// item's text is matched here instead.
int FindCompressionByName(LPCSTR name) {
  if (!name) return -1;
  for (int i = 0; i < COMPRESSION_COUNT; i++)
    if (std::strcmp(CompressionTable[i].name, name) == 0) return i;
  return -1;
}

int FindRateRow(const RateRow* list, DWORD rate) {
  if (!list) return -1;
  for (int i = 0; list[i].value; i++)
    if (list[i].value == rate) return i;
  return -1;
}

int FindValueRow(const ValueRow* list, WORD value) {
  if (!list) return -1;
  for (int i = 0;; i++) {
    // This test must precede the end test for 0 to match the end row. A record with 0 channels
    // under PCM gives index 2, which equals RowCount, so Complete rejects it.
    if (list[i].value == value) return i;
    if (list[i].value == 0) return -1;
  }
}

int FindRateByLabel(const RateRow* list, LPCSTR label) {
  if (!list || !label) return -1;
  for (int i = 0; list[i].value; i++)
    if (std::strcmp(list[i].label, label) == 0) return i;
  return -1;
}

// The label identifies the row even where it differs from the value: "1.65 bit" finds row 0 of
// RelpSizes, whose value is 2.
int FindSizeByLabel(const SizeRow* list, LPCSTR label) {
  if (!list || !label) return -1;
  for (int i = 0; list[i].value; i++)
    if (std::strcmp(list[i].label, label) == 0) return i;
  return -1;
}
