// The error, format-name and status tables, and the idle description of
// a format record built from them.
#include "core/ErrorTables.h"

#include "platform/kernel/kernel.h"
#include "core/FormatKind.h"
#include "platform/mmsystem/mmsystem.h"
#include "resources/ErrorCodes.h"

// Turns numeric codes into string-table ids, and a format record into one line of text. Each table
// is walked from the top to an entry with key 0, which both stops the search and supplies the text
// for an unlisted key, so it must stay last. ErrorStringId picks the table from a code's high byte
// and searches it by the low byte; FormatDescription gets its tag from ClassifyFormat and its name
// through FormatNameId.
const ErrorString ProgramErrorTable[] = {
    {ERR_LOCK, IDS_ERR_LOCK},
    {ERR_NO_MEMORY, IDS_ERR_NO_MEMORY},
    {ERR_BAD_WINDOW, IDS_ERR_BAD_WINDOW},
    {ERR_BAD_POSITION, IDS_ERR_BAD_POSITION},
    {ERR_CLASS, IDS_ERR_CLASS},
    {ERR_CREATE_WINDOW, IDS_ERR_CREATE_WINDOW},
    {ERR_NO_SELECTION, IDS_ERR_NO_SELECTION},
    {ERR_BUSY, IDS_ERR_BUSY},
    {ERR_TEMP_FILE, IDS_ERR_TEMP_FILE},
    {ERR_NO_INFORMATION, IDS_ERR_NO_INFORMATION},
    {ERR_NO_WAVEFORM, IDS_ERR_NO_WAVEFORM},
    {ERR_INCOMPATIBLE, IDS_ERR_INCOMPATIBLE},
    {ERR_CLIPBOARD_EMPTY, IDS_ERR_CLIPBOARD_EMPTY},
    {ERR_DISK_FULL, IDS_ERR_DISK_FULL},
    {ERR_BAD_FORMAT, IDS_ERR_BAD_FORMAT},
    {ERR_TEMP_FOLDER, IDS_ERR_TEMP_FOLDER},
    {ERR_NO_INPUT_SOUND, IDS_ERR_NO_INPUT_SOUND},
    {ERR_TAKE_CUT_SHORT, IDS_ERR_TAKE_CUT_SHORT},
    {0, IDS_UNKNOWN_ERROR},
};

// Keys are the multimedia system's own codes, stored in the low byte under a high byte of 1:
// 0x0108 is looked up as 8, MMSYSERR_NOTSUPPORTED.
const ErrorString MultimediaErrorTable[] = {
    {MMSYSERR_ERROR, IDS_UNKNOWN_ERROR},
    {MMSYSERR_BADDEVICEID, IDS_MMERR_BAD_DEVICE},
    {MMSYSERR_NOTENABLED, IDS_MMERR_NOT_ENABLED},
    {MMSYSERR_ALLOCATED, IDS_MMERR_ALLOCATED},
    {MMSYSERR_INVALHANDLE, IDS_MMERR_BAD_HANDLE},
    {MMSYSERR_NODRIVER, IDS_MMERR_NO_DRIVER},
    {MMSYSERR_NOMEM, IDS_ERR_NO_MEMORY},
    {MMSYSERR_NOTSUPPORTED, IDS_MMERR_NOT_SUPPORTED},
    {MMSYSERR_BADERRNUM, IDS_MMERR_OUT_OF_RANGE},
    {MMSYSERR_INVALFLAG, IDS_MMERR_BAD_FLAG},
    {MMSYSERR_INVALPARAM, IDS_MMERR_BAD_PARAMETER},
    {WAVERR_BADFORMAT, IDS_ERR_BAD_FORMAT},
    {WAVERR_STILLPLAYING, IDS_ERR_BUSY},
    {WAVERR_UNPREPARED, IDS_MMERR_UNPREPARED},
    {WAVERR_SYNC, IDS_MMERR_SYNC},
    {0, IDS_UNKNOWN_ERROR},
};

// Order is free except for the closing 0. Tag 0xFFFE has no entry, so an extensible header with an
// unrecognised subformat gets IDS_TAG_UNKNOWN.
const FormatName FormatNameTable[] = {
    {1, IDS_TAG_PCM},   {2, IDS_TAG_MS_ADPCM},  {5, IDS_TAG_CVSD},  {6, IDS_TAG_ALAW},  {7, IDS_TAG_MULAW},  {16, IDS_TAG_OKI_ADPCM}, {17, IDS_TAG_IMA_ADPCM},
    {23, IDS_TAG_ZELPRIME},  {21, IDS_TAG_ZELBASE}, {22, IDS_TAG_ZELFIRM}, {54, IDS_TAG_ZEL_ADPCM}, {18, IDS_TAG_MEDIASPACE_ADPCM}, {19, IDS_TAG_SIERRA_ADPCM}, {20, IDS_TAG_G723_ADPCM},
    {32, IDS_TAG_YAMAHA_ADPCM},  {33, IDS_TAG_SONARC}, {512, IDS_TAG_CREATIVE_ADPCM}, {34, IDS_TAG_TRUESPEECH}, {35, IDS_TAG_ECHOSC1}, {36, IDS_TAG_AF36}, {37, IDS_TAG_APTX},
    {38, IDS_TAG_AF10},  {48, IDS_TAG_AC2}, {49, IDS_TAG_GSM610}, {64, IDS_TAG_G721_ADPCM}, {24, IDS_TAG_SB_ADPCM}, {3, IDS_TAG_IEEE_FLOAT}, {0, IDS_TAG_UNKNOWN},
};

WORD LookupErrorString(const ErrorString* table, WORD key) {
  const ErrorString* e = table;
  while (e->code != key && e->code != 0) e++;
  return e->stringId;
}

WORD ErrorStringId(WORD code) {
  // A zero low byte means no error whatever the high byte says, so 0x0100 gives 0 and not the
  // unknown-error text.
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

LPSTR FormatDescription(const BYTE* record, DWORD size, LPSTR out, size_t outSize) {
  if (!out || outSize == 0) return out;
  if (!record) {
    lstrcpyn(out, " ", (int)outSize);
    return out;
  }
  // An extensible header is named after its subformat.
  WORD tag = FormatRecordWord(record, size, WFR_TAG);
  FormatKind kind;
  // The call must come first, as it fills kind. A 0xFFFE record shorter than 40 bytes is not
  // marked extensible and keeps its own tag; a full one with the PCM subformat is named by tag 1.
  if (ClassifyFormat(record, size, &kind) && kind.extensible) tag = kind.subTag;
  char pattern[40], name[31], channels[20];
  LoadString(ZEL_HINSTANCE, IDS_FORMAT_DESCRIPTION, pattern, sizeof pattern);
  LoadString(ZEL_HINSTANCE, FormatNameId(tag), name, sizeof name);
  WORD count = FormatRecordWord(record, size, WFR_CHANNELS);
  // Other counts are written as a number, including 0, which is also what a record too short for
  // the field yields.
  if (count == 1 || count == 2) {
    LoadString(ZEL_HINSTANCE, count == 1 ? IDS_MONO : IDS_STEREO, channels, sizeof channels);
  } else {
    char many[20];
    LoadString(ZEL_HINSTANCE, IDS_CHANNELS, many, sizeof many);
    // The WORD is widened to match the unsigned conversion in the loaded pattern; 6 channels put a
    // 6 there.
    wsprintfn(channels, sizeof channels, many, (unsigned)count);
  }
  // The header's own numbers, unsigned as they are stored.
  wsprintfn(out, outSize, pattern, (const char*)name, FormatRecordDword(record, size, WFR_RATE),
            (unsigned)FormatRecordWord(record, size, WFR_BITS), (const char*)channels);
  return out;
}

// The pattern must take exactly one int. Returning out lets the call stand as an argument.
LPSTR MakeTempName(LPCSTR pattern, int number, LPSTR out, size_t outSize) {
  wsprintfn(out, outSize, pattern, number);
  return out;
}
