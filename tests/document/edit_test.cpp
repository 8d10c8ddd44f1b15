// Cut, copy, delete, paste and undo on a real view: the bytes the document
// holds afterwards, the view's selection and position, the flags, the
// temporary files written, the questions asked and the status shown.
#include "document/document_fixture.h"
#include "support/status_text.h"

namespace documenttest {
namespace {

class EditTest : public DocumentTest {
 protected:
  // Puts `clip` on the audio clipboard by copying the whole of a document
  // made of it, then makes `doc` the document.
  void ClipThenDoc(const std::vector<BYTE>& clip, const std::vector<BYTE>& clipFormat,
                   const std::vector<BYTE>& doc, const std::vector<BYTE>& docFormat) {
    SetDoc(clip, clipFormat);
    ASSERT_EQ(EditSelection(ws, EDIT_COPY), 0);
    ASSERT_TRUE(EditFlags & EF_CLIPBOARD);
    SetDoc(doc, docFormat);
    SetDocumentDirty(false);
    SetEditFlags(EF_UNDO, false);
    StatusTexts().clear();
  }
  std::vector<BYTE> Concat(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  std::vector<BYTE> Slice(const std::vector<BYTE>& v, size_t from, size_t to) {
    return std::vector<BYTE>(v.begin() + from, v.begin() + to);
  }
};

TEST_F(EditTest, DeleteRemovesTheSelectionAndMovesThePosition) {
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  Select(10, 20);
  EXPECT_EQ(EditSelection(ws, EDIT_DELETE), 0);
  EXPECT_EQ(Data(), Concat({Slice(old, 0, 10), Slice(old, 20, 100)}));
  EXPECT_EQ(GlobalSize(ws.hData), 90u) << "the block shrinks to the new length";
  DWORD s = 1, e = 1;
  EXPECT_EQ(GetViewSelection(ws.hView, &s, &e), 0u);
  EXPECT_EQ(GetViewPosition(ws.hView), 10u);
  EXPECT_EQ(DocumentDirty, 1);
  EXPECT_TRUE(EditFlags & EF_UNDO);
  EXPECT_FALSE(EditFlags & EF_CLIPBOARD) << "delete leaves the clipboard alone";
  EXPECT_FALSE(Exists(TempName(TEMP_CLIPBOARD)));
  EXPECT_TRUE(Exists(TempName(TEMP_UNDO)));
  EXPECT_TRUE(StatusShown("Saving undo information..."));
  EXPECT_TRUE(StatusShown("Cutting selected audio..."));
  EXPECT_EQ(StatusTexts().back(), zt::IdleStatus("PCM", 8000, 8, 1));
  EXPECT_EQ(Caption(), "Zelwave - *") << "the change mark follows the edit";
}

// A selection that splits a 16-bit stereo frame grows to whole frames, so
// that the channels after it are not swapped; the paste point likewise.
TEST_F(EditTest, EditsKeepWholeSampleBlocks) {
  std::vector<BYTE> old = Ramp(100), stereo16 = Format(1, 2, 8000, 16, 4);
  SetDoc(old, stereo16);
  Select(10, 22);  // bytes 10 and 22: even, but inside frames
  DWORD s = 0, e = 0;
  EXPECT_EQ(GetSelectionBytes(ws, &s, &e), 0);
  EXPECT_EQ(s, 8u);
  EXPECT_EQ(e, 24u);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  EXPECT_EQ(Data(), Concat({Slice(old, 0, 8), Slice(old, 24, 100)}));
  SetViewPosition(ws.hView, 6);
  ASSERT_EQ(PasteAudio(ws), 0);
  EXPECT_EQ(Data(), Concat({Slice(old, 0, 4), Slice(old, 8, 24), Slice(old, 4, 8),
                            Slice(old, 24, 100)}));
}

// The wider and the extensible formats are edited in whole frames: the
// mouse's selection lies on them, a cut, copy, delete and paste move whole
// frames only, and undo brings the bytes back as they were.
struct FrameCase {
  const char* name;
  std::vector<BYTE> format;
  DWORD align;
};

std::vector<BYTE> ExtensibleFormat(WORD subTag, WORD channels, DWORD rate, WORD bits) {
  WORD align = (WORD)(channels * bits / 8);
  std::vector<BYTE> f = Format(0xFFFE, channels, rate, bits, align, 40);
  const BYTE ext[24] = {22, 0, (BYTE)bits, 0, 3, 0, 0, 0, (BYTE)subTag, (BYTE)(subTag >> 8), 0,
                        0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  memcpy(f.data() + 16, ext, sizeof ext);
  return f;
}

class FrameEditTest : public EditTest, public ::testing::WithParamInterface<FrameCase> {
 protected:
  // Drags over columns a..b of the view and returns the selection in bytes.
  void DragBytes(int a, int b, DWORD* s, DWORD* e) {
    zt::Drag(view, POINT{a, 20}, POINT{b, 20});
    ASSERT_EQ(GetSelectionBytes(ws, s, e), 0);
  }
};

TEST_P(FrameEditTest, CutCopyDeletePasteAndUndoMoveWholeFrames) {
  const FrameCase& c = GetParam();
  std::vector<BYTE> old(c.align * 1237);  // 1237 frames: columns fall inside frames
  for (size_t i = 0; i < old.size(); ++i) old[i] = (BYTE)(i * 7 + 3);
  SetDoc(old, c.format);
  DWORD s = 0, e = 0;
  DragBytes(13, 31, &s, &e);
  EXPECT_EQ(s % c.align, 0u);
  EXPECT_EQ(e % c.align, 0u);
  EXPECT_LT(s, e);
  // Within a frame of where the columns fall.
  EXPECT_LE(old.size() * 13 / 100 - s, c.align);
  EXPECT_LE(old.size() * 31 / 100 - e < c.align ? 0u : old.size() * 31 / 100 - e, c.align);

  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  std::vector<BYTE> cut = Concat({Slice(old, 0, s), Slice(old, e, old.size())});
  EXPECT_EQ(Data(), cut);
  EXPECT_EQ(GetViewPosition(ws.hView), s);

  // Paste at a position inside a frame: it goes in before that frame.
  SetViewPosition(ws.hView, 5 * c.align + c.align / 2 + 1);
  ASSERT_EQ(PasteAudio(ws), 0);
  std::vector<BYTE> pasted = Concat({Slice(cut, 0, 5 * c.align), Slice(old, s, e),
                                     Slice(cut, 5 * c.align, cut.size())});
  EXPECT_EQ(Data(), pasted);
  EXPECT_EQ(ws.dataLength % c.align, 0u);

  // Delete of a dragged stretch, then copy of another: frames again.
  DragBytes(70, 52, &s, &e);
  EXPECT_EQ(s % c.align, 0u);
  EXPECT_EQ(e % c.align, 0u);
  ASSERT_EQ(EditSelection(ws, EDIT_DELETE), 0);
  std::vector<BYTE> deleted = Concat({Slice(pasted, 0, s), Slice(pasted, e, pasted.size())});
  EXPECT_EQ(Data(), deleted);
  ASSERT_EQ(RestoreUndo(ws), 0);
  EXPECT_EQ(Data(), pasted);
  EXPECT_EQ(DocFormat(), c.format) << "the record comes back byte for byte";

  DragBytes(2, 9, &s, &e);
  ASSERT_EQ(EditSelection(ws, EDIT_COPY), 0);
  EXPECT_EQ(Data(), pasted);
  ClearViewSelection(ws.hView);
  SetViewPosition(ws.hView, (DWORD)pasted.size());
  ASSERT_EQ(PasteAudio(ws), 0);
  EXPECT_EQ(Data(), Concat({pasted, Slice(pasted, s, e)}));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FrameEditTest,
    ::testing::Values(FrameCase{"PCM24Stereo", Format(1, 2, 48000, 24, 6, 16), 6},
                      FrameCase{"ExtensiblePCM24Stereo", ExtensibleFormat(1, 2, 48000, 24), 6},
                      FrameCase{"Float32Stereo", Format(3, 2, 44100, 32, 8, 18), 8},
                      FrameCase{"ExtensibleFloatStereo", ExtensibleFormat(3, 2, 44100, 32), 8},
                      FrameCase{"Float64Mono", Format(3, 1, 44100, 64, 8, 18), 8},
                      FrameCase{"PCM32FiveChannels", Format(1, 5, 8000, 32, 20, 16), 20}),
    [](const ::testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

// Extensible clips fit only documents of the same subformat: 32-bit
// floats and 32-bit integers share the tag, the channels and the block.
TEST_F(EditTest, ExtensibleClipsPasteOnlyIntoTheirOwnSubformat) {
  std::vector<BYTE> clip = Ramp(80, 9), doc = Ramp(160, 1);
  ClipThenDoc(clip, ExtensibleFormat(3, 2, 44100, 32), doc, ExtensibleFormat(1, 2, 44100, 32));
  EXPECT_EQ(PasteAudio(ws), 12);
  EXPECT_EQ(Data(), doc);
  ClipThenDoc(clip, ExtensibleFormat(3, 2, 44100, 32), doc, ExtensibleFormat(3, 2, 48000, 32));
  EXPECT_EQ(PasteAudio(ws), 0) << "the same subformat at another rate";
  EXPECT_EQ(Data(), Concat({clip, doc}));
}

TEST_F(EditTest, CutOfEverythingLeavesNoDataAndNothingToSave) {
  SetDoc(Ramp(100));
  EXPECT_EQ(EditSelection(ws, EDIT_CUT), 0);  // no selection: the whole waveform
  EXPECT_EQ(ws.hData, 0);
  EXPECT_EQ(ws.dataLength, 0u);
  EXPECT_TRUE(EditFlags & EF_CLIPBOARD);
  EXPECT_EQ(SaveDocument(ws, "saved.wav"), 1);
  EXPECT_FALSE(Exists("saved.wav"));
  EXPECT_EQ(EditSelection(ws, EDIT_COPY), 11) << "nothing left to copy";
  EXPECT_EQ(LastError, ERR_NO_WAVEFORM);
}

TEST_F(EditTest, CopyLeavesTheDocumentAsItWas) {
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  Select(30, 60);
  EXPECT_EQ(EditSelection(ws, EDIT_COPY), 0);
  EXPECT_EQ(Data(), old);
  DWORD s = 0, e = 0;
  GetViewSelection(ws.hView, &s, &e);
  EXPECT_EQ(s, 30u);
  EXPECT_EQ(e, 60u);
  EXPECT_EQ(DocumentDirty, 0);
  EXPECT_TRUE(EditFlags & EF_CLIPBOARD);
  EXPECT_FALSE(EditFlags & EF_UNDO) << "a copy offers no undo";
  // The clipboard is a WAVE file of the selection in the document's format.
  HGLOBAL f = 0, d = 0;
  DWORD fs = 0, ds = 0;
  ASSERT_EQ(ReadWaveFile(TempName(TEMP_CLIPBOARD).c_str(), &f, &fs, &d, &ds, 0), 0);
  EXPECT_EQ(ds, 30u);
  EXPECT_EQ(memcmp(GlobalLock(d), old.data() + 30, 30), 0);
  GlobalUnlock(d);
  GlobalFree(d);
  GlobalFree(f);
}

TEST_F(EditTest, PasteReplacesTheSelection) {
  std::vector<BYTE> clip = Ramp(30, 200), old = Ramp(100);
  ClipThenDoc(clip, Pcm8Mono(), old, Pcm8Mono());
  Select(10, 20);
  EXPECT_EQ(PasteAudio(ws), 0);
  EXPECT_EQ(Data(), Concat({Slice(old, 0, 10), clip, Slice(old, 20, 100)}));
  EXPECT_EQ(ws.dataLength, 120u);
  EXPECT_EQ(GetViewPosition(ws.hView), 10u);
  EXPECT_FALSE(Exists(TempName(TEMP_SCRATCH))) << "the tail moved inside the block";
  EXPECT_EQ(GlobalSize(ws.hData), 120u) << "the room the clip waited in is given back";
  EXPECT_TRUE(EditFlags & EF_UNDO);
  EXPECT_TRUE(TransportFlags & TF_PLAYABLE);
  EXPECT_EQ(DocumentDirty, 1);
  EXPECT_TRUE(StatusShown("Pasting audio..."));
  EXPECT_EQ(StatusTexts().back(), zt::IdleStatus("PCM", 8000, 8, 1));
}

TEST_F(EditTest, PasteAtTheEndAppendsWithoutAScratchFile) {
  std::vector<BYTE> clip = Ramp(30, 200), old = Ramp(100);
  ClipThenDoc(clip, Pcm8Mono(), old, Pcm8Mono());
  SetViewPosition(ws.hView, 100);
  EXPECT_EQ(PasteAudio(ws), 0);
  EXPECT_EQ(Data(), Concat({old, clip}));
  EXPECT_FALSE(Exists(TempName(TEMP_SCRATCH)));
}

TEST_F(EditTest, PasteIntoAnEmptyDocumentMakesItsData) {
  std::vector<BYTE> clip = Ramp(30, 7);
  ClipThenDoc(clip, Pcm8Mono(), {}, Pcm8Mono());
  ASSERT_EQ(NewDocument(ws, TRUE), 0);
  ASSERT_EQ(ws.hData, 0);
  EXPECT_EQ(PasteAudio(ws), 0);
  EXPECT_NE(ws.hData, 0);
  EXPECT_EQ(Data(), clip);
  EXPECT_EQ(ws.formatSize, 20u);
}

TEST_F(EditTest, PasteAcceptsOtherRatesButNotOtherLayouts) {
  struct Case {
    const char* what;
    std::vector<BYTE> clipFormat;
    bool accepted;
  } cases[] = {
      {"8000 Hz into 22050 Hz", Pcm8Mono(8000), true},
      {"another sample size, same block", Format(1, 1, 8000, 7, 1), true},
      {"stereo into mono", Format(1, 2, 22050, 8, 2), false},
      {"another block alignment", Format(1, 1, 22050, 8, 2), false},
      {"another tag", Format(7, 1, 22050, 8, 1), false},
  };
  std::vector<BYTE> docFormat = Pcm8Mono(22050), old = Ramp(100), clip = Ramp(20, 150);
  for (const Case& c : cases) {
    ClipThenDoc(clip, c.clipFormat, old, docFormat);
    SetViewPosition(ws.hView, 50);
    EXPECT_EQ(PasteAudio(ws), c.accepted ? 0 : 12) << c.what;
    if (c.accepted)
      EXPECT_EQ(Data(), Concat({Slice(old, 0, 50), clip, Slice(old, 50, 100)})) << c.what;
    else
      EXPECT_EQ(Data(), old) << c.what;
    EXPECT_EQ(DocFormat(), docFormat) << c.what << ": the document keeps its own format";
    // A refused clip changes nothing and says why.
    EXPECT_EQ(LastError, c.accepted ? 0 : 12) << c.what;
    EXPECT_EQ(DocumentDirty, c.accepted ? 1 : 0) << c.what;
    EXPECT_EQ((EditFlags & EF_UNDO) != 0, c.accepted) << c.what;
  }
}

TEST_F(EditTest, AClipboardThatCannotBeReadChangesNothing) {
  std::vector<BYTE> old = Ramp(100);
  const char* damage[] = {"not a wave file at all", ""};
  for (const char* junk : damage) {
    ClipThenDoc(Ramp(30, 200), Pcm8Mono(), old, Pcm8Mono());
    WriteFile(TempName(TEMP_CLIPBOARD), junk);
    Select(10, 20);
    EXPECT_EQ(PasteAudio(ws), 9);
    EXPECT_EQ(Data(), old);
    DWORD s = 0, e = 0;
    GetViewSelection(ws.hView, &s, &e);
    EXPECT_EQ(s, 10u) << "the selection stays";
    EXPECT_EQ(e, 20u);
  }
  ClipThenDoc(Ramp(30, 200), Pcm8Mono(), old, Pcm8Mono());
  unlink(TempName(TEMP_CLIPBOARD).c_str());
  EXPECT_EQ(PasteAudio(ws), 13) << "the clipboard is gone: it is empty";
  EXPECT_EQ(Data(), old);
}

// A clipboard that cannot be written (here a folder stands at its name)
// stops a cut or copy with error 9: the cut audio stays in the document,
// and the clipboard keeps what it held before.
TEST_F(EditTest, AClipboardThatCannotBeWrittenStopsTheEdit) {
  std::vector<BYTE> old = Ramp(100);
  for (WORD mode : {EDIT_CUT, EDIT_COPY}) {
    SetDoc(old);
    SetDocumentDirty(false);
    ReplaceEditFlags(EF_EDITING);
    unlink(TempName(TEMP_CLIPBOARD).c_str());
    ASSERT_EQ(mkdir(TempName(TEMP_CLIPBOARD).c_str(), 0700), 0);
    Select(10, 20);
    EXPECT_EQ(EditSelection(ws, mode), 9) << mode;
    EXPECT_EQ(LastError, ERR_TEMP_FILE);
    EXPECT_EQ(Data(), old) << mode;
    EXPECT_EQ(DocumentDirty, 0) << mode;
    EXPECT_FALSE(EditFlags & EF_CLIPBOARD) << mode;
    EXPECT_EQ(StatusTexts().back(), zt::IdleStatus("PCM", 8000, 8, 1));
    rmdir(TempName(TEMP_CLIPBOARD).c_str());
  }
}

// After an edit that offers Undo, a cut or copy whose clipboard cannot be
// written leaves that Undo as it was: it still brings back the waveform
// from before the earlier edit.
TEST_F(EditTest, AFailedCutOrCopyKeepsTheEarlierUndo) {
  std::vector<BYTE> old = Ramp(100);
  for (WORD mode : {EDIT_CUT, EDIT_COPY}) {
    SetDoc(old);
    ReplaceEditFlags(EF_EDITING);
    Select(50, 60);
    ASSERT_EQ(EditSelection(ws, EDIT_DELETE), 0);
    std::vector<BYTE> afterDelete = Data();
    std::string undo = ReadFile(TempName(TEMP_UNDO));
    ASSERT_EQ(mkdir(TempName(TEMP_CLIPBOARD).c_str(), 0700), 0);
    Select(10, 20);
    EXPECT_EQ(EditSelection(ws, mode), 9) << mode;
    EXPECT_EQ(ReadFile(TempName(TEMP_UNDO)), undo) << mode << ": the undo file is the delete's";
    EXPECT_TRUE(EditFlags & EF_UNDO) << mode;
    EXPECT_EQ(Data(), afterDelete) << mode;
    EXPECT_EQ(RestoreUndo(ws), 0) << mode;
    EXPECT_EQ(Data(), old) << mode << ": undo takes back the delete";
    rmdir(TempName(TEMP_CLIPBOARD).c_str());
  }
}

// The clipboard is replaced only by a complete new one: a copy that fails
// on its first write (a full disk) leaves the old clip, and a paste then
// pastes that.
TEST_F(EditTest, AFailedClipboardWriteKeepsTheOldClip) {
  std::vector<BYTE> clip = Ramp(30, 200), old = Ramp(100);
  ClipThenDoc(clip, Pcm8Mono(), old, Pcm8Mono());
  std::string before = ReadFile(TempName(TEMP_CLIPBOARD));
  UndoDisabled = 1;  // so that the first write is the clipboard's
  Select(10, 20);
  KernelFailWrite(1);
  EXPECT_EQ(EditSelection(ws, EDIT_CUT), 9);
  EXPECT_EQ(KernelFailWrite(0), 0) << "the write did fail";
  EXPECT_EQ(ReadFile(TempName(TEMP_CLIPBOARD)), before);
  EXPECT_EQ(Data(), old) << "nothing is cut";
  EXPECT_EQ(DocumentDirty, 0);
  ClearViewSelection(ws.hView);
  SetViewPosition(ws.hView, 0);
  EXPECT_EQ(PasteAudio(ws), 0);
  EXPECT_EQ(Data(), Concat({clip, old}));
}

// A paste that fails changes nothing the user can see or undo, and says
// why: the document, its format, the change mark, Undo, the selection
// and the position stay, and the error is the one that fits.
TEST_F(EditTest, AFailedPasteChangesNothingAndSaysWhy) {
  std::vector<BYTE> old = Ramp(100), clip = Ramp(30, 200);
  struct Case {
    const char* what;
    std::function<void()> harm;
    WORD code;
    const char* message;
  } cases[] = {
      {"no clipboard yet", [] { SetEditFlags(EF_CLIPBOARD, false); }, 13,
       "The audio clipboard is empty."},
      {"the clipboard file gone", [] { unlink(TempName(TEMP_CLIPBOARD).c_str()); }, 13,
       "The audio clipboard is empty."},
      {"a damaged clipboard", [] { WriteFile(TempName(TEMP_CLIPBOARD), "RIFF....WAVEfmt "); }, 9,
       "Internal error: Error in temporary file."},
      {"a clipboard cut short",
       [] {
         std::string c = ReadFile(TempName(TEMP_CLIPBOARD));
         WriteFile(TempName(TEMP_CLIPBOARD), c.substr(0, c.size() - 5));
       },
       9, "Internal error: Error in temporary file."},
      {"a stereo clip",
       [&] { WriteFile(TempName(TEMP_CLIPBOARD), WaveImage(Format(1, 2, 8000, 8, 2), clip)); }, 12,
       "Cannot perform this operation, the waveform formats are not compatible."},
      {"no memory to check the clip", [] { KernelFailAllocation(1); }, 2,
       "Not enough memory for this operation."},
      // (The clip is read straight into the document's block: its
      // resize is the only other allocation.)
      {"no memory for the room", [] { KernelFailAllocation(2); }, 2,
       "Not enough memory for this operation."},
  };
  for (const Case& c : cases) {
    ClipThenDoc(clip, Pcm8Mono(), old, Pcm8Mono());
    // An earlier edit offers Undo; the paste must not take it away.
    Select(90, 100);
    ASSERT_EQ(EditSelection(ws, EDIT_DELETE), 0);
    std::vector<BYTE> doc = Data();
    SetDocumentDirty(false);
    ReplaceTransportFlags(TF_RECORDABLE);
    std::string undo = ReadFile(TempName(TEMP_UNDO));
    Select(10, 20);
    c.harm();
    BYTE flags = EditFlags;
    EXPECT_EQ(PasteAudio(ws), c.code) << c.what;
    KernelFailAllocation(0);
    EXPECT_EQ(LastError, c.code) << c.what;
    EXPECT_EQ(Data(), doc) << c.what;
    EXPECT_EQ(DocFormat(), Pcm8Mono()) << c.what;
    EXPECT_EQ(EditFlags, flags) << c.what;
    EXPECT_EQ(TransportFlags, TF_RECORDABLE) << c.what;
    EXPECT_EQ(DocumentDirty, 0) << c.what;
    EXPECT_EQ(ReadFile(TempName(TEMP_UNDO)), undo) << c.what;
    DWORD s = 0, e = 0;
    GetViewSelection(ws.hView, &s, &e);
    EXPECT_EQ(s, 9u) << c.what;
    EXPECT_EQ(e, 18u) << c.what;
    EXPECT_EQ(Caption(), "Zelwave - *") << c.what << ": the mark of the delete, unchanged";
    EXPECT_EQ(StatusTexts().back(), zt::IdleStatus("PCM", 8000, 8, 1)) << c.what;
    // What the command then shows.
    zt::ReplyButton(IDOK);
    ShowError(TakeLastError());
    EXPECT_NE(zt::LastModalText().find(c.message), std::string::npos) << c.what;
  }
}

// A-law and mu-law sound is silent at 0xD5 and 0xFF, loud at 0x00: a
// paste whose clip cannot be read at any of its allocations leaves the
// sound as it was, with no byte filled in, or pastes the clip whole.
TEST_F(EditTest, AFailedPasteFillsNothingIntoCompandedSound) {
  std::vector<BYTE> old = Ramp(100, 40), clip = Ramp(30, 200);
  for (WORD tag : {WAVE_FORMAT_ALAW, WAVE_FORMAT_MULAW}) {
    std::vector<BYTE> fmt = Format(tag, 1, 8000, 8, 1);
    for (int nth = 1;; nth++) {
      ASSERT_LT(nth, 20);
      ClipThenDoc(clip, fmt, old, fmt);
      Select(10, 20);
      KernelFailAllocation(nth);
      WORD rc = PasteAudio(ws);
      bool met = KernelFailAllocation(0) == 0;
      if (rc == 0) {
        EXPECT_EQ(Data(), Concat({Slice(old, 0, 10), clip, Slice(old, 20, 100)})) << tag << nth;
      } else {
        EXPECT_EQ(rc, ERR_NO_MEMORY) << tag << " " << nth;
        EXPECT_EQ(Data(), old) << tag << " " << nth;
      }
      if (!met) break;
    }
  }
}

TEST_F(EditTest, PasteWithAnEmptyClipboardDoesNothing) {
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  EXPECT_EQ(PasteAudio(ws), 13);
  EXPECT_EQ(LastError, ERR_CLIPBOARD_EMPTY);
  EXPECT_EQ(Data(), old);
  EXPECT_EQ(DocumentDirty, 0);
  EXPECT_FALSE(Exists(TempName(TEMP_UNDO))) << "it does not even save undo information";
}

TEST_F(EditTest, UndoAfterCutRestoresBytesLengthAndFormat) {
  std::vector<BYTE> old = Ramp(100), fmt = Format(1, 2, 11025, 8, 2, 16);
  SetDoc(old, fmt);
  Select(20, 40);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  ASSERT_EQ(ws.dataLength, 80u);
  // A new document in another format meanwhile: undo still brings back
  // what was there before the cut.
  ASSERT_EQ(NewDocument(ws, TRUE), 0);
  StatusTexts().clear();
  EXPECT_EQ(RestoreUndo(ws), 0);
  EXPECT_EQ(Data(), old);
  EXPECT_EQ(DocFormat(), fmt);
  EXPECT_FALSE(EditFlags & EF_UNDO) << "no second undo";
  EXPECT_TRUE(StatusShown("Recovering undo information..."));
  EXPECT_EQ(StatusTexts().back(), zt::IdleStatus("PCM", 11025, 8, 2));
  EXPECT_EQ(GetViewPosition(ws.hView), 0u);
}

// Cut, save, undo: the waveform brought back is not what the file holds,
// so the document counts as changed and closing will ask.
TEST_F(EditTest, UndoAfterASaveMarksTheDocumentChanged) {
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  Select(20, 40);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  ASSERT_EQ(SaveDocument(ws, "saved.wav"), 0);
  ASSERT_EQ(DocumentDirty, 0) << "saved";
  EXPECT_EQ(RestoreUndo(ws), 0);
  EXPECT_EQ(Data(), old);
  EXPECT_EQ(DocumentDirty, 1);
}

TEST_F(EditTest, UndoAfterCopyRestoresTheWaveformOfTheCopy) {
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  Select(0, 50);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  std::vector<BYTE> afterCut = Data();
  Select(0, 20);
  ASSERT_EQ(EditSelection(ws, EDIT_COPY), 0);
  EXPECT_TRUE(EditFlags & EF_UNDO) << "the copy leaves the cut's flag";
  EXPECT_EQ(RestoreUndo(ws), 0);
  EXPECT_EQ(Data(), afterCut);
}

TEST_F(EditTest, UndoDisabledWritesNothingAndShowsNothing) {
  UndoDisabled = 1;
  SetDoc(Ramp(100));
  Select(10, 20);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  EXPECT_EQ(ws.dataLength, 90u);
  EXPECT_FALSE(Exists(TempName(TEMP_UNDO)));
  EXPECT_FALSE(StatusShown("Saving undo information..."));
  EXPECT_FALSE(EditFlags & EF_UNDO);
  EXPECT_EQ(DocumentDirty, 1);
}

TEST_F(EditTest, UndoThatCannotReadTheFileSaysSoAndChangesNothing) {
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  Select(10, 20);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  std::vector<BYTE> afterCut = Data();
  // An undo file cut short is damage, not a file to read in part: the
  // program wrote it whole.
  std::string undo = ReadFile(TempName(TEMP_UNDO));
  WriteFile(TempName(TEMP_UNDO), undo.substr(0, undo.size() - 7));
  EXPECT_NE(RestoreUndo(ws), 0);
  EXPECT_EQ(Data(), afterCut);
  EXPECT_FALSE(EditFlags & EF_UNDO);
  SetEditFlags(EF_UNDO, true);
  WriteFile(TempName(TEMP_UNDO), "RIFF garbage");
  EXPECT_NE(RestoreUndo(ws), 0) << "the caller then says there is nothing to undo";
  EXPECT_EQ(Data(), afterCut);
  EXPECT_FALSE(EditFlags & EF_UNDO);
  EXPECT_EQ(StatusTexts().back(), zt::IdleStatus("PCM", 8000, 8, 1));
  unlink(TempName(TEMP_UNDO).c_str());
  EXPECT_NE(RestoreUndo(ws), 0);
  EXPECT_EQ(Data(), afterCut);
}

TEST_F(EditTest, EditsWhilePlayingOrRecordingDoNothing) {
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  ASSERT_EQ(EditSelection(ws, EDIT_COPY), 0);
  SetEditFlags(EF_EDITING, false);  // what starting a device does
  EXPECT_EQ(EditSelection(ws, EDIT_DELETE), 0);
  EXPECT_EQ(EditSelection(ws, EDIT_CUT), 0);
  EXPECT_EQ(RestoreUndo(ws), 0);
  EXPECT_EQ(Data(), old);
  EXPECT_EQ(DocumentDirty, 0);
}

// The undo file cannot be written (something that is no file sits at its
// name): the question, then Cancel abandons the edit and OK performs it.
TEST_F(EditTest, UndoThatCannotBeSavedAsksFirst) {
  std::vector<BYTE> old = Ramp(100);
  for (WORD mode : {EDIT_CUT, EDIT_DELETE, EDIT_COPY}) {
    for (int answer : {IDCANCEL, IDOK}) {
      SetDoc(old);
      SetDocumentDirty(false);
      ReplaceEditFlags(EF_EDITING);
      ASSERT_EQ(mkdir(TempName(TEMP_UNDO).c_str(), 0700), 0);
      Select(10, 20);
      zt::ReplyButton(answer);
      EXPECT_EQ(EditSelection(ws, mode), 0);
      EXPECT_EQ(zt::LastModalText().find("There is not enough memory to save undo information !") !=
                    std::string::npos,
                true);
      bool removes = mode != EDIT_COPY && answer == IDOK;
      EXPECT_EQ(ws.dataLength, removes ? 90u : 100u) << mode << " " << answer;
      EXPECT_EQ(DocumentDirty, removes ? 1 : 0) << mode << " " << answer;
      // OK goes on without fresh undo information, and still offers undo.
      EXPECT_EQ((EditFlags & EF_UNDO) != 0, removes) << mode << " " << answer;
      EXPECT_EQ((EditFlags & EF_CLIPBOARD) != 0, answer == IDOK && mode != EDIT_DELETE);
      rmdir(TempName(TEMP_UNDO).c_str());
    }
  }
  // Paste asks the same question.
  ClipThenDoc(Ramp(30), Pcm8Mono(), old, Pcm8Mono());
  unlink(TempName(TEMP_UNDO).c_str());
  ASSERT_EQ(mkdir(TempName(TEMP_UNDO).c_str(), 0700), 0);
  zt::ReplyButton(IDCANCEL);
  EXPECT_EQ(PasteAudio(ws), 0);
  EXPECT_EQ(Data(), old);
  zt::ReplyButton(IDOK);
  EXPECT_EQ(PasteAudio(ws), 0);
  EXPECT_EQ(ws.dataLength, 130u);
  rmdir(TempName(TEMP_UNDO).c_str());
}

}  // namespace
}  // namespace documenttest

namespace documenttest {
namespace {

class PasteTail : public DocumentTest {};

// The tail after the paste point moves inside the document's block and
// the clip is read straight into place: nothing is parked in the scratch
// file, so something that is no file at its name does not stop a paste.
// With undo switched off a paste over a longer selection is still done.
TEST_F(PasteTail, MovesInsideTheBlock) {
  std::vector<BYTE> old = Ramp(100);
  SetDoc(old);
  Select(40, 50);
  ASSERT_EQ(EditSelection(ws, EDIT_COPY), 0);
  ASSERT_EQ(mkdir(TempName(TEMP_SCRATCH).c_str(), 0700), 0);
  Select(10, 20);
  EXPECT_EQ(PasteAudio(ws), 0);
  std::vector<BYTE> want(old.begin(), old.begin() + 10);
  want.insert(want.end(), old.begin() + 40, old.begin() + 50);
  want.insert(want.end(), old.begin() + 20, old.end());
  EXPECT_EQ(Data(), want);
  ASSERT_EQ(rmdir(TempName(TEMP_SCRATCH).c_str()), 0);

  for (WORD noUndo : {0, 1}) {
    UndoDisabled = noUndo;
    SetDoc(old);
    Select(10, 40);  // longer than the 10-byte clip
    EXPECT_EQ(PasteAudio(ws), 0) << noUndo;
    std::vector<BYTE> want(old.begin(), old.begin() + 10);
    want.insert(want.end(), old.begin() + 40, old.begin() + 50);
    want.insert(want.end(), old.begin() + 40, old.end());
    EXPECT_EQ(Data(), want) << noUndo;
    EXPECT_EQ(GlobalSize(ws.hData), 80u) << noUndo;
    EXPECT_FALSE(Exists(TempName(TEMP_SCRATCH))) << noUndo << ": gone once the paste is done";
  }
}

}  // namespace
}  // namespace documenttest
