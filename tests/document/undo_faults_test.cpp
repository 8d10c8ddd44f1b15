// Undo and paste with the reads of their files failing: every read of an
// undo (the header, the samples) fails in turn, and so does every read of
// a paste's clip, with undo on and off; an undo file is cut short or
// replaced between its header check and the read; a paste may not take
// the document past what a WAVE file can hold, and no writer wraps the
// RIFF size.
#include <functional>

#include "document/document_fixture.h"

namespace documenttest {
namespace {

std::vector<BYTE> Noise(DWORD n, uint32_t x) {
  std::vector<BYTE> v(n);
  for (BYTE& b : v) b = (BYTE)((x = x * 1103515245u + 12345u) >> 23);
  return v;
}
std::vector<BYTE> Splice(const std::vector<BYTE>& v, DWORD s, DWORD e,
                         const std::vector<BYTE>& in = {}) {
  std::vector<BYTE> r(v.begin(), v.begin() + s);
  r.insert(r.end(), in.begin(), in.end());
  r.insert(r.end(), v.begin() + e, v.end());
  return r;
}

class UndoFaults : public DocumentTest {
 public:
  using DocumentTest::Select;
  using DocumentTest::ws;
  std::vector<BYTE> old = Noise(1000, 7), clip = Noise(300, 11);

  // The clipboard holds `clip`, the document `old`, nothing to undo yet.
  void Start() {
    KernelFailRead(0);
    ReplaceEditFlags(EF_EDITING);
    UndoDisabled = 0;
    DeleteTempFiles();
    WriteFile(TempName(TEMP_CLIPBOARD), WaveImage(Pcm8Mono(), clip));
    SetEditFlags(EF_CLIPBOARD, true);
    SetDoc(old);
    SetDocumentDirty(false);
  }
};

// Each edit, then its undo with the 1st, 2nd, ... read failing: the undo
// is done, or it changed nothing, said so (9), kept the change mark and
// still offers Undo; and Undo tried again brings the document back.
TEST_F(UndoFaults, EachReadOfAnUndoFailing) {
  struct Case {
    const char* what;
    std::function<void(UndoFaults&)> edit;
    bool whole = false;
  } cases[] = {
      {"a cut", [](UndoFaults& t) { t.Select(20, 40); ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0); }},
      {"a delete of everything",
       [](UndoFaults& t) { ASSERT_EQ(EditSelection(t.ws, EDIT_DELETE), 0); }},
      {"a paste over a shorter selection",
       [](UndoFaults& t) { t.Select(20, 30); ASSERT_EQ(PasteAudio(t.ws), 0); }},
      {"a paste over a longer selection",
       [](UndoFaults& t) { t.Select(20, 80); ASSERT_EQ(PasteAudio(t.ws), 0); }},
      {"a paste at the position",
       [](UndoFaults& t) {
         ClearViewSelection(t.ws.hView);
         SetViewPosition(t.ws.hView, 500);
         ASSERT_EQ(PasteAudio(t.ws), 0);
       }},
      {"a cut, then New (a whole image)",
       [](UndoFaults& t) {
         t.Select(20, 40);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         ASSERT_EQ(NewDocument(t.ws, TRUE), 0);
       },
       true},
      {"a cut, then Open (a whole image over a document)",
       [](UndoFaults& t) {
         t.Select(20, 40);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         WriteFile("in.wav", WaveImage(Pcm8Mono(), Noise(2000, 5)));
         ASSERT_EQ(LoadDocument(t.ws, "in.wav"), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    int failures = 0;
    for (int nth = 1;; nth++) {
      ASSERT_LT(nth, 100) << c.what;
      Start();
      c.edit(*this);
      ASSERT_TRUE(EditFlags & EF_UNDO) << c.what;
      std::vector<BYTE> edited = Data(), format = DocFormat();
      SetDocumentDirty(false);
      KernelFailRead(nth);
      WORD rc = RestoreUndo(ws);
      bool met = KernelFailRead(0) == 0;
      std::string where = std::string(c.what) + ", read " + std::to_string(nth);
      if (rc == 0) {
        EXPECT_EQ(Data(), old) << where;
        EXPECT_FALSE(EditFlags & EF_UNDO) << where;
        EXPECT_EQ(DocumentDirty, 1) << where;
      } else {
        failures++;
        EXPECT_EQ(rc, ERR_TEMP_FILE) << where;
        EXPECT_EQ(LastError, ERR_TEMP_FILE) << where;
        EXPECT_TRUE(EditFlags & EF_UNDO) << where << ": still offered";
        // A record of what the edit changed is undone whole or not at
        // all; a whole image read over the document may leave part of it
        // there, and the document is then marked changed.
        bool same = Data() == edited && DocFormat() == format;
        if (!c.whole) EXPECT_TRUE(same && DocumentDirty == 0) << where;
        if (!same) EXPECT_EQ(DocumentDirty, 1) << where;
        EXPECT_EQ(GlobalSize(ws.hData), ws.dataLength) << where;
        EXPECT_EQ(RestoreUndo(ws), 0) << where << ": tried again";
        EXPECT_EQ(Data(), old) << where << ": tried again";
        EXPECT_EQ(DocFormat(), Pcm8Mono()) << where;
      }
      if (!met) {
        EXPECT_EQ(rc, 0) << where << ": without a fault it is done";
        break;
      }
    }
    EXPECT_GT(failures, 1) << c.what << ": the header and the samples were both reached";
  }
}

// A paste whose clip read fails part-way puts the document back whole,
// with undo on (from the record just written) and off (from the bytes it
// held): nothing moved, nothing said but the error.
TEST_F(UndoFaults, EachReadOfAPasteFailing) {
  for (WORD noUndo : {0, 1})
    for (int to : {30, 80}) {  // over a shorter and a longer selection
      for (int nth = 1;; nth++) {
        ASSERT_LT(nth, 100);
        Start();
        UndoDisabled = noUndo;
        Select(20, to);
        DWORD s = 200, e = (DWORD)to * 10;
        KernelFailRead(nth);
        WORD rc = PasteAudio(ws);
        bool met = KernelFailRead(0) == 0;
        std::string where = "undo " + std::string(noUndo ? "off" : "on") + ", to " +
                            std::to_string(to) + ", read " + std::to_string(nth);
        if (rc == 0) {
          EXPECT_EQ(Data(), Splice(old, s, e, clip)) << where;
          EXPECT_EQ(DocumentDirty, 1) << where;
        } else {
          EXPECT_TRUE(rc == ERR_TEMP_FILE || rc == ERR_NO_MEMORY) << where << ": " << rc;
          EXPECT_EQ(Data(), old) << where;
          EXPECT_EQ(GlobalSize(ws.hData), 1000u) << where;
          EXPECT_EQ(DocumentDirty, 0) << where;
          EXPECT_FALSE(EditFlags & EF_UNDO) << where;
        }
        if (!met) break;
      }
    }
}

// The undo file cut short, or another file renamed over it, after its
// header was checked: the read is of the file that was checked, so a
// replaced one changes nothing of the undo, and one cut short leaves the
// document as it was and is then refused as damaged.
std::function<void(LPCSTR)> g_seam;
void Seam(LPCSTR name) {
  if (g_seam) g_seam(name);
}

TEST_F(UndoFaults, TheFileChangedBetweenTheCheckAndTheRead) {
  SetUndoReadSeam(Seam);
  struct Case {
    const char* what;
    std::function<void(LPCSTR)> harm;
    bool done;
  } cases[] = {
      {"cut short", [](LPCSTR name) { ASSERT_EQ(truncate(name, 150), 0); }, false},
      {"replaced",
       [](LPCSTR name) {
         WriteFile("other", WaveImage(Pcm8Mono(), Noise(200, 3)));
         ASSERT_EQ(rename("other", name), 0);
       },
       true},
  };
  for (const Case& c : cases)
    for (bool paste : {false, true}) {
      std::string where = std::string(c.what) + (paste ? " after a paste" : " after a cut");
      Start();
      Select(20, paste ? 30 : 40);
      ASSERT_EQ(paste ? PasteAudio(ws) : EditSelection(ws, EDIT_CUT), 0);
      std::vector<BYTE> edited = Data();
      SetDocumentDirty(false);
      g_seam = c.harm;
      WORD rc = RestoreUndo(ws);
      g_seam = nullptr;
      if (c.done) {
        EXPECT_EQ(rc, 0) << where;
        EXPECT_EQ(Data(), old) << where;
        continue;
      }
      EXPECT_EQ(rc, ERR_TEMP_FILE) << where;
      EXPECT_EQ(Data(), edited) << where;
      EXPECT_EQ(GlobalSize(ws.hData), ws.dataLength) << where;
      EXPECT_EQ(DocumentDirty, 0) << where;
      EXPECT_TRUE(EditFlags & EF_UNDO) << where;
      EXPECT_NE(RestoreUndo(ws), 0) << where << ": now damaged";
      EXPECT_FALSE(EditFlags & EF_UNDO) << where;
      EXPECT_EQ(Data(), edited) << where;
    }
  SetUndoReadSeam(nullptr);
}

// The largest data a WAVE file can hold, lowered for the test: a paste
// that would pass it says "Not enough memory" and changes nothing; one
// that reaches it exactly is done.  The writers refuse more than that.
TEST_F(UndoFaults, APastePastTheWaveLimitChangesNothing) {
  Start();
  Select(20, 30);
  ASSERT_EQ(EditSelection(ws, EDIT_DELETE), 0);  // something to undo
  std::vector<BYTE> doc = Data();
  std::string undo = ReadFile(TempName(TEMP_UNDO)), clipFile = ReadFile(TempName(TEMP_CLIPBOARD));
  SetDocumentDirty(false);
  BYTE flags = EditFlags;
  SetWaveDataLimitForTest(900 + 300 - 1);
  ClearViewSelection(ws.hView);
  SetViewPosition(ws.hView, 100);
  EXPECT_EQ(PasteAudio(ws), ERR_NO_MEMORY);
  EXPECT_EQ(LastError, ERR_NO_MEMORY);
  EXPECT_EQ(Data(), doc);
  EXPECT_EQ(EditFlags, flags);
  EXPECT_EQ(DocumentDirty, 0);
  EXPECT_EQ(ReadFile(TempName(TEMP_UNDO)), undo);
  EXPECT_EQ(ReadFile(TempName(TEMP_CLIPBOARD)), clipFile);
  SetWaveDataLimitForTest(900 + 300);
  EXPECT_EQ(PasteAudio(ws), 0) << "up to the limit";
  EXPECT_EQ(ws.dataLength, 1200u);

  // A document beyond the limit is not saved with a wrapped size.
  SetWaveDataLimitForTest(1000);
  SetDocumentDirty(true);
  EXPECT_EQ(SaveDocument(ws, "big.wav"), WF_TOO_LARGE);
  EXPECT_EQ(LastWaveWriteFault(), WWF_WAVE_LIMIT);
  EXPECT_FALSE(Exists("big.wav"));
  EXPECT_EQ(DocumentDirty, 1);
  EXPECT_EQ(WriteWaveFile("own.wav", ws.hFormat, ws.formatSize, ws.hData, 0, ws.dataLength, FALSE),
            WF_TOO_LARGE);
  EXPECT_FALSE(Exists("own.wav"));
  EXPECT_EQ(WriteWaveFile("own.wav", ws.hFormat, ws.formatSize, ws.hData, 0, 1000, FALSE), WF_OK);
  SetWaveDataLimitForTest(0);
  // The real limit: RIFF's 32-bit size counts everything after it.
  EXPECT_EQ(WaveDataLimit(20), 0xFFFFFFFFu - 4 - 8 - 20 - 8 - 1);
  EXPECT_EQ(WaveDataLimit(16), 0xFFFFFFFFu - 4 - 8 - 16 - 8 - 1);
  EXPECT_EQ(WaveDataLimit(18), 0xFFFFFFFFu - 4 - 8 - 18 - 8 - 1);
}

// Another record put at the undo file's name, even one of the same edit
// of another document (same place, same length), is not applied: the
// record is the very file the edit wrote, or nothing to undo.
TEST_F(UndoFaults, AnotherRecordAtTheNameIsRefused) {
  Start();
  Select(10, 20);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  std::string foreign = ReadFile(TempName(TEMP_UNDO));
  SetDoc(Noise(1000, 99));
  Select(10, 20);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  std::vector<BYTE> edited = Data();
  WriteFile(TempName(TEMP_UNDO), foreign);
  EXPECT_NE(RestoreUndo(ws), 0);
  EXPECT_EQ(Data(), edited);
  EXPECT_FALSE(EditFlags & EF_UNDO);
}

// State kept outside the samples (cue points, say) is captured with each
// edit's undo information and handed back by its Undo, also after the
// record became a whole image (New) and for a paste.
int g_extra = 0;
TEST_F(UndoFaults, ExtraStateComesBackWithUndo) {
  SetUndoExtraState([] { return std::vector<BYTE>{(BYTE)g_extra}; },
                    [](const std::vector<BYTE>& b) { g_extra = b.empty() ? -1 : b[0]; });
  struct Case {
    const char* what;
    std::function<void(UndoFaults&)> edit;
  } cases[] = {
      {"a cut", [](UndoFaults& t) { t.Select(10, 20); ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0); }},
      {"a paste", [](UndoFaults& t) { t.Select(10, 20); ASSERT_EQ(PasteAudio(t.ws), 0); }},
      {"a cut, then New",
       [](UndoFaults& t) {
         t.Select(10, 20);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         g_extra = 3;
         ASSERT_EQ(NewDocument(t.ws, TRUE), 0);
       }},
  };
  for (const Case& c : cases) {
    Start();
    g_extra = 1;
    c.edit(*this);
    g_extra = 2;  // what the edit made of it
    ASSERT_EQ(RestoreUndo(ws), 0) << c.what;
    EXPECT_EQ(g_extra, 1) << c.what;
  }
  SetUndoExtraState(nullptr, nullptr);
}

}  // namespace
}  // namespace documenttest
