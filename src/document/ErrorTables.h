// The tables behind the program's messages: error codes to string ids,
// format tags to names, the status text ids, the idle description of a
// format record, and the temporary file names.
#pragma once

#include <stddef.h>

#include "platform/wintypes.h"

// A (code, string id) pair; a table ends with a pair whose code is 0 and
// whose string is IDS_UNKNOWN_ERROR, so a lookup of an unlisted code ends
// on "Unknown error.".
struct ErrorString {
  WORD code;
  WORD stringId;
};
extern const ErrorString ProgramErrorTable[];     // program codes 1..15
extern const ErrorString MultimediaErrorTable[];  // n of a 0x100 | n code

#define IDS_UNKNOWN_ERROR 1315
#define IDS_PRODUCT_NAME 1400
#define IDS_OVERWRITE 1205

// Walks the pairs to the first whose code is `key` or 0; its string id.
WORD LookupErrorString(const ErrorString* table, WORD key);
// The string id of the message for an error code: 0 when the low byte is
// 0 (nothing to show), otherwise from the program table (high byte 0) or
// the multimedia table (high byte 1); any higher code is unknown.
WORD ErrorStringId(WORD code);

// Names of format tags: rows searched from the first to the one whose tag
// matches or is 0; the table ends with (0, 9120 "Unknown").
struct FormatName {
  WORD tag;
  WORD textId;
};
extern const FormatName FormatNameTable[];
WORD FormatNameId(WORD tag);

// Status texts of the panel's status field (control 210).
#define IDS_STATUS_ALREADY_STOPPING 9000
#define IDS_STATUS_STOPPING 9001
#define IDS_STATUS_IDLE 9002
#define IDS_STATUS_RECORD_LIMIT 9003
#define IDS_STATUS_RECORDING 9005
#define IDS_STATUS_PLAYING 9006
#define IDS_STATUS_SAVING_UNDO 9007
#define IDS_STATUS_RECOVERING_UNDO 9008
#define IDS_STATUS_PASTING 9009
#define IDS_STATUS_CUTTING 9011
#define IDS_STATUS_PROCESSING 9012
#define IDS_STATUS_RECORD_PAUSED 9013
#define IDS_STATUS_PLAY_PAUSED 9014
#define IDS_STATUS_LOADING 9015
#define IDS_STATUS_SAVING 9016

// Pieces of the idle description.
#define IDS_STEREO 900
#define IDS_MONO 901
#define IDS_FORMAT_DESCRIPTION 902  // "%s, %luHz, %u bit, %s"
#define IDS_CHANNELS 903            // "%u channels", for more than two (or none)

// The idle status text for a format record ("PCM, 8000Hz, 8 bit, Mono"),
// from the string table; a single space without a record.  Fields the
// record is too short to hold count as 0; an extensible header is named
// after its subformat; a count of channels other than 1 or 2 is told as
// "N channels".  Returns `out`.
LPSTR FormatDescription(const BYTE* record, DWORD size, LPSTR out, size_t outSize);

// Builds a temporary file name from one of the patterns ("~%06d~.REC",
// see document/TempFiles.h) and a number.  Returns `out`.
LPSTR MakeTempName(LPCSTR pattern, int number, LPSTR out, size_t outSize);
