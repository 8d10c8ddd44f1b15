// The shared tables: error codes to messages, format tags to names, the
// idle description of a format record, the temporary names, the edit
// state's layout and the error slot, and the program's message box.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <string>

#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "core/Messages.h"
#include "document/TempFiles.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"
#include "resources/ErrorCodes.h"
#include "support/harness.h"
#include "support/status_text.h"

namespace {

// Fetches a string by its id so that tests can compare wording. It needs the resource table
// registered beforehand, which the Tables fixture does.
std::string Text(UINT id) {
  char buf[256];
  LoadString(ZEL_HINSTANCE, id, buf, sizeof buf);
  return buf;
}

// String lookups need the resource table but no windows, so this fixture does without the UI
// harness.
class Tables : public ::testing::Test {
 protected:
  void SetUp() override { RegisterResourceTable(&g_zelResources); }
};

// The low byte is looked up in the table that the high byte selects: 0x104 is entry 4 of the
// multimedia table, while plain 4 would be a program error. A zero low byte gives id 0 in any
// class listed here, and class 3 has no table, so 0x301 ends on the unknown error.
TEST_F(Tables, ErrorCodesToMessages) {
  struct Case {
    WORD code;
    const char* text;  // nullptr: nothing is shown
  } cases[] = {
      {0, nullptr},
      {0x100, nullptr},
      {0x200, nullptr},
      {1, "Unable to lock global memory."},
      {7, "No audio selected."},
      {14, "Disk full, cannot save file."},
      {15, "The audio device does not support this audio format."},
      // A code of this program's own beyond the table's fifteen.
      {16, "No folder can hold the temporary files: the current folder and the private folder refuse them."},
      {17, "The audio input gives no sound. What came is kept."},
      {18, "The audio input fell behind: the take was cut short before Stop. What came is kept."},
      {19, "Unknown error."},
      {0xFF, "Unknown error."},
      {0x101, "Unknown error."},
      {0x104, "The audio device is already in use, try again later."},
      {0x107, "Not enough memory for this operation."},
      {0x10B, "System error: Invalid parameter."},
      {0x10C, "Unknown error."},
      {0x120, "The audio device does not support this audio format."},
      {0x121, "Busy, try again later."},
      {0x123, "System error: The audio device is a synchronous only device."},
      {0x124, "Unknown error."},
      {0x301, "Unknown error."},
  };
  for (const Case& c : cases) {
    WORD id = ErrorStringId(c.code);
    if (!c.text) {
      // Id 0 means that no box is to be shown, which is not the same as the id of "Unknown error."
      EXPECT_EQ(id, 0) << std::hex << c.code;
    } else {
      EXPECT_EQ(Text(id), c.text) << std::hex << c.code;
    }
  }
  // Every program code has its own string, 1300 onwards.
  for (WORD code = 1; code <= 15; code++) EXPECT_EQ(ErrorStringId(code), 1299 + code);
}

TEST_F(Tables, BothTablesEndOnUnknownError) {
  for (const ErrorString* t : {ProgramErrorTable, MultimediaErrorTable}) {
    const ErrorString* e = t;
    // The row with code 0 ends the table and also holds the fallback id, so a new row has to go
    // before it.
    while (e->code != 0) {
      EXPECT_FALSE(Text(e->stringId).empty()) << e->stringId;
      e++;
    }
    EXPECT_EQ(e->stringId, IDS_UNKNOWN_ERROR);
    // 200 is in neither table, so the lookup runs to the closing row and returns that row's id.
    EXPECT_EQ(LookupErrorString(t, 200), IDS_UNKNOWN_ERROR);
  }
}

// Tag 0 marks the end of the name table, so it can't name a format of its own and reads as
// "Unknown", like a tag without a row.
TEST_F(Tables, FormatNames) {
  struct Case {
    WORD tag;
    const char* name;
  } cases[] = {
      {1, "PCM"},          {6, "A Law PCM"},   {7, "Mu Law PCM"}, {512, "Creative ADPCM (New)"},
      {24, "SB ADPCM"},    {64, "G721 ADPCM"}, {53, "Unknown"},   {0, "Unknown"},
      {0xFFFF, "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(FormatNameId(c.tag)), c.name) << c.tag;
  const FormatName* f = FormatNameTable;
  int rows = 0;
  while (f->tag != 0) {
    EXPECT_FALSE(Text(f->textId).empty()) << f->tag;
    f++, rows++;
  }
  // The closing row is not counted. Adding or removing a format name means changing this number
  // too.
  EXPECT_EQ(rows, 27);
  EXPECT_EQ(f->textId, 9120);
}

// Builds a wave format header byte by byte in little-endian order: 22050 is 0x5622 and is stored
// as 22 56 00 00. The average byte rate, the block alignment and the extension size stay 0, as the
// description doesn't need them.
std::string Record(WORD tag, WORD channels, DWORD rate, WORD bits) {
  BYTE r[18] = {0};
  r[0] = (BYTE)tag, r[1] = (BYTE)(tag >> 8);
  r[2] = (BYTE)channels, r[3] = (BYTE)(channels >> 8);
  for (int i = 0; i < 4; i++) r[4 + i] = (BYTE)(rate >> (8 * i));
  r[14] = (BYTE)bits, r[15] = (BYTE)(bits >> 8);
  // The length is passed because the record contains zero bytes, at which a plain C string would
  // end.
  return std::string((const char*)r, sizeof r);
}

// A 40-byte extensible record of the base GUID with `subTag`.
std::string Extensible(WORD subTag, WORD channels, DWORD rate, WORD bits) {
  std::string r = Record(0xFFFE, channels, rate, bits);
  // The extension size: 2 bytes of valid bits, 4 of channel mask and 16 of GUID make 22, and with
  // the 18 bytes before them the record has 40.
  r[16] = 22;
  // Valid bits and channel mask, left at zero, so that the GUID starts at byte 24.
  r += std::string(6, '\0');
  // The format tag fills the first two bytes of the GUID, low byte first; the other fourteen are
  // the same for every tag of this family.
  const unsigned char guid[16] = {(unsigned char)subTag, (unsigned char)(subTag >> 8), 0, 0, 0, 0,
                                  0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  return r + std::string((const char*)guid, 16);
}

// The size given with a record decides what may be read from it. The bit depth lies in bytes 14
// and 15, so 16 bytes are enough for it, while 12 leave it at 0 although the string behind the
// pointer is longer.
TEST_F(Tables, IdleDescriptionOfAFormat) {
  struct Case {
    std::string record;
    DWORD size;
    std::string text;
  } cases[] = {
      {Record(1, 1, 8000, 8), 18, zt::IdleStatus("PCM", 8000, 8, 1)},
      {Record(0x99, 2, 22050, 16), 18, zt::IdleStatus("Unknown", 22050, 16, 2)},
      {Record(7, 2, 44100, 8), 16, zt::IdleStatus("Mu Law PCM", 44100, 8, 2)},
      {Record(1, 0, 8000, 8), 18, zt::IdleStatus("PCM", 8000, 8, 0)},
      {Record(1, 1, 8000, 8), 12, zt::IdleStatus("PCM", 8000, 0, 1)},      // too short for the bits
      // The header's own numbers, unsigned.
      {Record(1, 2, 0xFFFFFFFF, 0xFFFF), 18, zt::IdleStatus("PCM", 0xFFFFFFFFu, 65535, 2)},
      {Record(3, 2, 44100, 32), 18, zt::IdleStatus("IEEE Float", 44100, 32, 2)},
      {Record(1, 6, 48000, 24), 18, zt::IdleStatus("PCM", 48000, 24, 6)},
      {Record(1, 255, 48000, 24), 18, zt::IdleStatus("PCM", 48000, 24, 255)},
      // Extensible headers are named after their subformat.
      {Extensible(1, 2, 48000, 24), 40, zt::IdleStatus("PCM", 48000, 24, 2)},
      {Extensible(3, 8, 96000, 32), 40, zt::IdleStatus("IEEE Float", 96000, 32, 8)},
      {Extensible(7, 1, 8000, 8), 40, zt::IdleStatus("Mu Law PCM", 8000, 8, 1)},
      {Extensible(0x11, 1, 8000, 4), 40, zt::IdleStatus("DVI (IMA) ADPCM", 8000, 4, 1)},
      {Extensible(0x99, 1, 8000, 16), 40, zt::IdleStatus("Unknown", 8000, 16, 1)},
      // Without its whole extension, or of a GUID of no known family, it
      // is nothing the table names.
      {Extensible(1, 2, 48000, 24), 39, zt::IdleStatus("Unknown", 48000, 24, 2)},
      {Extensible(1, 2, 48000, 24).replace(39, 1, "x"), 40, zt::IdleStatus("Unknown", 48000, 24, 2)},
  };
  for (const Case& c : cases) {
    char out[80];
    EXPECT_EQ(FormatDescription((const BYTE*)c.record.data(), c.size, out, sizeof out), c.text);
  }
  char out[80];
  // Without a record the description is a single space, not an empty string.
  EXPECT_STREQ(FormatDescription(nullptr, 0, out, sizeof out), " ");
  char small[10];
  FormatDescription((const BYTE*)cases[0].record.data(), 18, small, sizeof small);
  // Ten bytes hold nine characters and the closing zero, so the text is cut after "PCM, 8000" and
  // still ends properly.
  EXPECT_STREQ(small, "PCM, 8000");
}

TEST_F(Tables, StatusTextIds) {
  EXPECT_EQ(Text(IDS_STATUS_ALREADY_STOPPING), "Already stopping!");
  EXPECT_EQ(Text(IDS_STATUS_RECORD_LIMIT), "Record limit reached");
  EXPECT_EQ(Text(IDS_STATUS_PLAY_PAUSED), "Playback paused");
  EXPECT_EQ(Text(IDS_STATUS_SAVING), "Saving file...");
  // The conversions have to fit the arguments passed with them: %lu prints the rate unsigned, so
  // 0xFFFFFFFF appears as 4294967295, and the channels arrive as text.
  EXPECT_EQ(Text(IDS_FORMAT_DESCRIPTION), "%s, %luHz, %u bit, %s");
}

// The number is padded with zeros to six digits between tildes, which makes 8 characters before
// the dot; 999999 is the largest that fits this width. The extension tells the kinds of file
// apart.
TEST(TempNames, FromThePatterns) {
  char out[TEMP_NAME_SIZE];
  EXPECT_STREQ(MakeTempName(RecordFilePattern, 0, out, sizeof out), "~000000~.REC");
  EXPECT_STREQ(MakeTempName(UndoFilePattern, 42, out, sizeof out), "~000042~.UND");
  EXPECT_STREQ(MakeTempName(AudioClipboardFilePattern, 999999, out, sizeof out), "~999999~.CLP");
  EXPECT_STREQ(MakeTempName(ScratchFilePattern, 7, out, sizeof out), "~000007~.TMP");
  char tiny[5];
  // A short buffer gets as much as fits: five bytes take "~000" and the closing zero.
  EXPECT_STREQ(MakeTempName(RecordFilePattern, 0, tiny, sizeof tiny), "~000");
}

// Only the order of the fields is fixed, not their exact offsets, so padding and pointer size may
// differ between platforms. A field that is moved fails at the index of the pair that is out of
// order.
TEST(EditStateRecord, FieldsInOrderAndFlagValues) {
  size_t offsets[] = {
      offsetof(WaveEditState, hwndPanel),      offsetof(WaveEditState, hwndParent),
      offsetof(WaveEditState, panelId),        offsetof(WaveEditState, hView),
      offsetof(WaveEditState, hData),          offsetof(WaveEditState, dataLength),
      offsetof(WaveEditState, hFormat),        offsetof(WaveEditState, lpFormat),
      offsetof(WaveEditState, formatSize),     offsetof(WaveEditState, hWaveOut),
      offsetof(WaveEditState, hWaveIn),        offsetof(WaveEditState, playHeader),
      offsetof(WaveEditState, recordBuffers),  offsetof(WaveEditState, bytesRecorded),
      offsetof(WaveEditState, hRecordFile),    offsetof(WaveEditState, recordFileInfo),
      offsetof(WaveEditState, TransportState), offsetof(WaveEditState, queuedCount),
      offsetof(WaveEditState, playStart),
  };
  for (size_t i = 1; i < sizeof offsets / sizeof offsets[0]; i++) EXPECT_LT(offsets[i - 1], offsets[i]) << i;
  EXPECT_EQ(sizeof(EditState.recordBuffers) / sizeof(EditState.recordBuffers[0]), 2u);
  // The handle follows directly after one WAVEHDR's worth of bytes, with no field or padding in
  // between.
  EXPECT_EQ(offsetof(RecordBufferSlot, hBuffer), sizeof(WAVEHDR));
  // Each OR fixes which bits the three flags cover together: 0x20, 0x40 and 0x80 here, 0x04, 0x08
  // and 0x10 for the transport. Two names that swapped bits would still pass.
  EXPECT_EQ(EF_EDITING | EF_CLIPBOARD | EF_UNDO, 0xE0);
  EXPECT_EQ(TF_BUSY | TF_PLAYABLE | TF_RECORDABLE, 0x1C);
  EXPECT_EQ(PN_DONE, 0);
  EXPECT_EQ(PN_RECORD_LIMIT, 1);
  EXPECT_EQ(PN_ERROR, 2);
}

// The slot holds one code and no history. SetLastErrorCode returns its argument even when it
// stores nothing, so a caller can return the result directly, and TakeLastError empties the slot
// as it reads it.
TEST(EditStateRecord, LastErrorIsOneSlot) {
  LastError = 0;
  EXPECT_EQ(SetLastErrorCode(8), 8);
  EXPECT_EQ(SetLastErrorCode(0), 0);  // success leaves an older code
  EXPECT_EQ(LastError, ERR_BUSY);
  EXPECT_EQ(SetLastErrorCode(0x120), 0x120);  // a later error overwrites
  EXPECT_EQ(TakeLastError(), 0x120);
  EXPECT_EQ(LastError, 0);
  EXPECT_EQ(TakeLastError(), 0);
}

// Unlike the table tests, these open a modal box, so they need the UI harness to answer it.
class MessageBoxes : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterResourceTable(&g_zelResources);
  }
};

// The same string is shown twice with different answers, so the result has to be the button that
// was pressed and not a fixed value. Each answer is queued before its call because the box blocks
// until it gets one.
TEST_F(MessageBoxes, ShowMessageUsesTheStringAndTheProductName) {
  zt::ReplyButton(IDCANCEL);
  EXPECT_EQ(ShowMessage(1205, MB_YESNOCANCEL | MB_ICONEXCLAMATION), IDCANCEL);
  EXPECT_EQ(zt::LastModalCaption(), "Zelwave");
  EXPECT_NE(zt::LastModalText().find("Target file exists, overwrite with new data?"),
            std::string::npos);
  zt::ReplyButton(IDYES);
  EXPECT_EQ(ShowMessage(1205, MB_YESNOCANCEL), IDYES);
}

}  // namespace
