// Undo reads the undo file back into the document's own block: the
// block keeps its handle and takes the file's length in either direction,
// and an undo file that is damaged or short in any way is refused before
// a byte of the document changes, the file itself kept as it was.
#include "document/document_fixture.h"
#include "support/status_text.h"

namespace documenttest {
namespace {

class UndoReload : public DocumentTest {
 protected:
  std::string le32(DWORD v) {
    return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF),
                       (char)(v >> 24)};
  }
};

// Cut (the file is longer than the document), paste (shorter), and a
// document with no data left at all.
TEST_F(UndoReload, TheDocumentsOwnBlockTakesTheFilesLength) {
  std::vector<BYTE> old = Ramp(100, 3), stereo = Format(1, 2, 8000, 8, 2);
  struct Case {
    const char* what;
    int from, to;
    bool paste;
  } cases[] = {{"a cut of 10", 10, 20, false},
               {"a cut of everything", 0, 100, false},
               {"a paste of 30 over 10", 10, 20, true}};
  for (const Case& c : cases) {
    SetDoc(old, stereo);
    if (c.paste) {
      Select(40, 70);
      ASSERT_EQ(EditSelection(ws, EDIT_COPY), 0);
    }
    Select(c.from, c.to);
    ASSERT_EQ(c.paste ? PasteAudio(ws) : EditSelection(ws, EDIT_CUT), 0) << c.what;
    ASSERT_NE(ws.dataLength, 100u) << c.what;
    HGLOBAL before = ws.hData;
    EXPECT_EQ(RestoreUndo(ws), 0) << c.what;
    EXPECT_EQ(Data(), old) << c.what;
    EXPECT_EQ(DocFormat(), stereo) << c.what;
    EXPECT_EQ(GlobalSize(ws.hData), 100u) << c.what << ": no slack left over";
    if (before) {
      EXPECT_EQ(ws.hData, before) << c.what << ": read into the same block";
    }
    EXPECT_FALSE(EditFlags & EF_UNDO) << c.what;
    EXPECT_EQ(StatusTexts().back(), zt::IdleStatus("PCM", 8000, 8, 2)) << c.what;
  }
}

TEST_F(UndoReload, ADamagedOrShortUndoFileChangesNothing) {
  std::vector<BYTE> old = Ramp(100), fmt = Pcm8Mono();
  std::string good = WaveImage(fmt, old);
  std::string fmtChunk = "fmt " + le32(20) + std::string(fmt.begin(), fmt.end());
  std::string dataChunk = "data" + le32(100) + std::string(old.begin(), old.end());
  auto riff = [&](const std::string& body) { return "RIFF" + le32((DWORD)body.size()) + body; };
  struct Damage {
    const char* what;
    std::string image;
  } damages[] = {
      {"empty", ""},
      {"garbage", "RIFF garbage"},
      {"cut inside the header", good.substr(0, 10)},
      {"cut inside the format", good.substr(0, 30)},
      {"cut before the data chunk", good.substr(0, 44 - 8)},
      {"cut inside the samples", good.substr(0, good.size() - 1)},
      {"cut to half the samples", good.substr(0, good.size() - 50)},
      {"not RIFF", "RIFX" + good.substr(4)},
      {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12)},
      {"no format chunk", riff("WAVE" + dataChunk)},
      {"data before the format", riff("WAVE" + dataChunk + fmtChunk)},
      {"no data chunk", riff("WAVE" + fmtChunk)},
      {"a format of 8 bytes", riff("WAVEfmt " + le32(8) + std::string(8, '\1') + dataChunk)},
      {"a data size beyond the file",
       riff("WAVE" + fmtChunk + "data" + le32(0x7FFFFFF0) + std::string(old.begin(), old.end()))},
  };
  for (const Damage& d : damages) {
    SetDoc(old);
    Select(10, 20);
    ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0) << d.what;
    std::vector<BYTE> afterCut = Data();
    HGLOBAL block = ws.hData;
    HGLOBAL format = ws.hFormat;
    WriteFile(TempName(TEMP_UNDO), d.image);
    SetDocumentDirty(false);
    EXPECT_NE(RestoreUndo(ws), 0) << d.what;
    EXPECT_EQ(Data(), afterCut) << d.what;
    EXPECT_EQ(ws.hData, block) << d.what;
    EXPECT_EQ(GlobalSize(ws.hData), 90u) << d.what << ": the block is as it was";
    EXPECT_EQ(ws.hFormat, format) << d.what;
    EXPECT_EQ(DocFormat(), fmt) << d.what;
    EXPECT_EQ(DocumentDirty, 0) << d.what;
    EXPECT_FALSE(EditFlags & EF_UNDO) << d.what << ": nothing there to undo";
    EXPECT_EQ(ReadFile(TempName(TEMP_UNDO)), d.image) << d.what << ": the undo file is kept";
    EXPECT_EQ(StatusTexts().back(), zt::IdleStatus("PCM", 8000, 8, 1)) << d.what;
  }
}

// No memory for the larger block: the document stays, and so does the
// offer to undo.
TEST_F(UndoReload, NoRoomForTheLargerBlockKeepsTheUndoOnOffer) {
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  Select(10, 20);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  std::vector<BYTE> afterCut = Data();
  std::string undo = ReadFile(TempName(TEMP_UNDO));
  KernelFailAllocation(1);  // the resize (the record is read straight into the block)
  EXPECT_EQ(RestoreUndo(ws), 2);
  KernelFailAllocation(0);
  EXPECT_EQ(LastError, ERR_NO_MEMORY);
  EXPECT_EQ(Data(), afterCut);
  EXPECT_EQ(GlobalSize(ws.hData), 90u);
  EXPECT_TRUE(EditFlags & EF_UNDO);
  EXPECT_EQ(ReadFile(TempName(TEMP_UNDO)), undo);
  EXPECT_EQ(RestoreUndo(ws), 0) << "tried again";
  EXPECT_EQ(Data(), old);
}

}  // namespace
}  // namespace documenttest
