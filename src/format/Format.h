// Recording formats: the fixed table of compressions the program can offer
// with their channel, rate and size lists and the rules that complete a
// format record, the probes that ask the wave-input device what it takes,
// and the "Default Recording Format" dialog built on both.
#pragma once

#include "platform/wintypes.h"
#include "resources/ResourceIds.h"

// ---- Value lists ------------------------------------------------------------
// Each list ends with a row whose value is 0.  A row's index (from 0) is
// what a selection stores; the order is that of display and of probing.

// A channel count or a sample size (bits per sample) with its label.
struct ValueRow {
  WORD value;
  const char* label;
};
typedef ValueRow ChannelRow;
typedef ValueRow SizeRow;

// A sample rate with its label.
struct RateRow {
  DWORD value;
  const char* label;
};

extern const ChannelRow MonoStereoChannels[];  // 1 "1 (Mono)", 2 "2 (Stereo)"
extern const ChannelRow MonoChannels[];        // 1 "1 (Mono)"
extern const RateRow StandardRates[];          // 8000, 11025, 22050, 44100
extern const RateRow CvsdRates[];              // 14400 to 38400 in steps of 4800
extern const RateRow RelpRates[];              // 8000
extern const SizeRow WholeByteSizes[];         // 8, 16
extern const SizeRow AdpcmSizes[];             // 2, 3, 4
extern const SizeRow CvsdSizes[];              // 1
extern const SizeRow RelpSizes[];              // 2, labelled "1.65 bit"

// Rows before the end row.
int RowCount(const ValueRow* list);
int RowCount(const RateRow* list);

// ---- Rules ------------------------------------------------------------------
// All arithmetic is unsigned; divisions truncate; 32-bit results keep the
// low 32 bits.
typedef DWORD (*AvgBytesRule)(DWORD rate, WORD channels, WORD bits);
typedef WORD (*BlockAlignRule)(WORD channels, WORD bits);
// Fills the extra-bytes count and the extra word of `record`, writing only
// what lies inside its `recordSize` bytes.
typedef void (*ExtraBytesRule)(BYTE* record, UINT recordSize);

DWORD WholeByteAvg(DWORD rate, WORD channels, WORD bits);   // rate * (channels * bytes)
WORD WholeByteAlign(WORD channels, WORD bits);              // channels * bytes
DWORD PackedBitsAvg(DWORD rate, WORD channels, WORD bits);  // rate * bits * channels / 8
WORD AdpcmAlign(WORD channels, WORD bits);                  // 1 for 4 bits, else channels * bits
DWORD CvsdAvg(DWORD rate, WORD channels, WORD bits);        // rate / 8 * channels; 0 unless 1 bit
WORD CvsdAlign(WORD channels, WORD bits);                   // 2048
DWORD RelpAvg(DWORD rate, WORD channels, WORD bits);        // 1650
WORD RelpAlign(WORD channels, WORD bits);                   // 33
void NoExtraBytes(BYTE* record, UINT recordSize);           // count 0 (from 18 bytes)
void AdpcmExtraWord(BYTE* record, UINT recordSize);         // count 2, word 0 (from 20 bytes)

// ---- The compression table --------------------------------------------------
struct CompressionEntry {
  WORD tag;  // 0 only in the end entry
  const char* name;
  const ChannelRow* channels;
  const RateRow* rates;
  AvgBytesRule avgBytes;
  BlockAlignRule blockAlign;
  const SizeRow* sizes;
  ExtraBytesRule extraBytes;  // may be absent
};

// PCM, CVSD, A-Law, Mu-Law, OKI ADPCM, DVI ADPCM, RELP, ZEL ADPCM, then the
// end entry (tag 0, name "", no lists).
#define COMPRESSION_COUNT 8
extern const CompressionEntry CompressionTable[COMPRESSION_COUNT + 1];

// Builds a format record from an entry and one row of each of its lists:
// tag, channels, rate and bits from the rows, then the average bytes and
// the block alignment by the entry's rules, then its extra-bytes rule.
// Nothing is written past `recordSize` bytes.
void BuildFormatRecord(const CompressionEntry* entry, const ChannelRow* channels,
                       const RateRow* rate, const SizeRow* size, BYTE* record, UINT recordSize);

// ---- Searches: an index, or -1 ------------------------------------------------
int FindCompressionByTag(WORD tag);             // stops at the end entry; tag 0 gives -1
int FindCompressionByName(LPCSTR name);         // exact; the end entry takes no part
int FindRateRow(const RateRow* list, DWORD rate);  // stops at the end row; 0 gives -1
// Compares the end row too: searching for 0 gives the end row's index.
int FindValueRow(const ValueRow* list, WORD value);
int FindRateByLabel(const RateRow* list, LPCSTR label);  // exact, stops at the end row
int FindSizeByLabel(const SizeRow* list, LPCSTR label);  // exact, stops at the end row

// ---- Probing the wave-input device ------------------------------------------
// A query-only open of the wave mapper's input with this record; true when
// the device accepts it.  A refusal is not reported further.
bool QueryInputFormat(const BYTE* record);
// Whether some channel, rate and size of the entry is accepted; the same
// with the rate fixed; with the size fixed.  Each builds 20-byte records
// and stops at the first acceptance.  Nothing is cached.
bool AcceptsAnyFormat(const CompressionEntry* entry);
bool AcceptsRate(const CompressionEntry* entry, DWORD rate);
bool AcceptsSize(const CompressionEntry* entry, WORD bits);
// Whether the input device reports two channels (the wave mapper, else
// device 0; false when neither answers).
bool DeviceHasStereo();

// ---- The recording format dialog ---------------------------------------------
// The notification code of the help request sent to the owner.
#define FORMAT_HELP_NOTIFY IDC_FORMAT_HELP

// A choice of format: an index into CompressionTable and a row of each of
// that entry's lists (channel row 0 is Mono, 1 Stereo); -1 means none.
struct FormatSelection {
  SHORT compression;
  SHORT channelRow;
  SHORT rateRow;
  SHORT sizeRow;
};

// Runs the dialog modally over `owner` on the caller's record of
// `recordSize` bytes and rebuilds the record from the committed choice on
// every return (OK and Cancel alike).  The record is left exactly as it
// came in when there is no complete choice to rebuild it from: a device
// that accepts no format at all, or Cancel on a record whose tag, channels,
// rate or size the table does not have.  Help sends the owner WM_COMMAND
// with `helpCommand`, the dialog and FORMAT_HELP_NOTIFY; the dialog stays.
void ChooseRecordingFormat(HWND owner, UINT helpCommand, void* record, UINT recordSize);

// The choice that outlives the dialog: set from the record at opening,
// replaced by the dialog's choice on OK.
extern FormatSelection CommittedSelection;

// The dialog's procedure.
BOOL RecordingFormatDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
