// Random sequences of cut, copy, delete, paste, undo, New, Open, record,
// undo off/on and a change of the recording format, replayed on small
// documents against a model that keeps whole images (the document, the
// undo image, the clipboard): after every step the document's bytes and
// format, the flags, and the whole document an Undo would bring back must
// be the model's.  The undo file itself holds only what each edit
// changed, so this is where that record is checked against the images it
// stands for.
#include <random>

#include "document/document_fixture.h"

namespace documenttest {
namespace {

struct Image {
  std::vector<BYTE> data, format;
  bool operator==(const Image&) const = default;
};

struct Model {
  Image doc, undo, clip;
  bool hasUndo = false;  // the undo file holds an image at all
  BYTE flags = EF_EDITING;
  WORD undoDisabled = 0;
};

std::vector<BYTE> Splice(const std::vector<BYTE>& v, DWORD s, DWORD e,
                         const std::vector<BYTE>& in = {}) {
  std::vector<BYTE> r(v.begin(), v.begin() + s);
  r.insert(r.end(), in.begin(), in.end());
  r.insert(r.end(), v.begin() + e, v.end());
  return r;
}

class UndoModel : public DocumentTest {
 protected:
  std::mt19937 rng;
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  void SetUp() override {
    DocumentTest::SetUp();
    // The panel's routing of the recording's messages.
    PanelHook() = [](UINT msg, WPARAM, LPARAM lParam) {
      if (msg == MM_WIM_DATA) OnRecordBufferDone((WAVEHDR*)lParam);
      else if (msg == MM_WIM_CLOSE) OnRecordClosed();
      else return false;
      return true;
    };
  }

  // The view's selection as the mouse makes it, in bytes of the model.
  void SelectBytes(const Model& m, int a, int b, DWORD* s, DWORD* e) {
    Select(a, b);
    DWORD n = (DWORD)m.doc.data.size();
    *s = n * (DWORD)a / 100;
    *e = n * (DWORD)b / 100;
  }

  void Compare(const Model& m, const std::string& where) {
    ASSERT_EQ(Data(), m.doc.data) << where;
    ASSERT_EQ(DocFormat(), m.doc.format) << where;
    ASSERT_EQ(EditFlags & (EF_UNDO | EF_CLIPBOARD), m.flags & (EF_UNDO | EF_CLIPBOARD)) << where;
    // What Undo would bring back, where it is on offer.
    if ((m.flags & EF_UNDO) && m.hasUndo) {
      ASSERT_TRUE(WriteUndoImage(ws, "image.wav")) << where;
      ASSERT_EQ(ReadFile("image.wav"), WaveImage(m.undo.format, m.undo.data)) << where;
      unlink("image.wav");
    }
    ASSERT_EQ(GlobalSize(ws.hData), ws.dataLength) << where << ": no slack";
  }

  std::vector<BYTE> Random(DWORD n) {
    std::vector<BYTE> v(n);
    for (BYTE& b : v) b = (BYTE)Pick(256);
    return v;
  }
};

TEST_F(UndoModel, RandomSequencesMatchWholeImages) {
  const std::vector<BYTE> formats[] = {Pcm8Mono(8000), Pcm8Mono(11025)};
  const char* names[] = {"cut",    "copy",   "delete",      "paste over", "paste at",
                         "undo",   "new",    "open",        "record",     "undo off/on",
                         "format", "delete going on without undo information"};
  for (unsigned seed = 1; seed <= 60; seed++) {
    rng.seed(seed);
    ResetDefaultRecordingFormat();
    UndoDisabled = 0;
    ReplaceEditFlags(EF_EDITING);
    DeleteTempFiles();
    Model m;
    m.doc = {Random(40 + Pick(160)), formats[0]};
    SetDoc(m.doc.data, m.doc.format);
    std::string trail = "seed " + std::to_string(seed) + ":";
    for (int step = 0; step < 30; step++) {
      int op = Pick(12);
      trail += std::string(" ") + names[op];
      DWORD n = (DWORD)m.doc.data.size();
      int a = Pick(100), b = Pick(100);
      if (a > b) std::swap(a, b);
      if (a == b) {
        if (b < 100) b++;
        else a--;
      }
      DWORD s = 0, e = 0;
      WORD rc = 0, want = 0;
      switch (op) {
        case 0: case 1: case 2: {  // cut, copy, delete
          WORD mode = op == 0 ? EDIT_CUT : op == 1 ? EDIT_COPY : EDIT_DELETE;
          if (n) SelectBytes(m, a, b, &s, &e);
          rc = EditSelection(ws, mode);
          if (!n) {
            want = ERR_NO_WAVEFORM;
            break;
          }
          if (s == e) s = 0, e = n;
          if (!m.undoDisabled) {
            m.undo = m.doc;
            m.hasUndo = true;
          }
          if (mode != EDIT_DELETE) {
            m.clip.format = m.doc.format;
            m.clip.data.assign(m.doc.data.begin() + s, m.doc.data.begin() + e);
            m.flags |= EF_CLIPBOARD;
          }
          if (mode != EDIT_COPY) {
            m.doc.data = Splice(m.doc.data, s, e);
            if (!m.undoDisabled) m.flags |= EF_UNDO;
          }
          break;
        }
        case 3: case 4: {  // paste over the selection, or at a position
          if (op == 3 && n * (DWORD)a / 100 < n * (DWORD)b / 100) {
            SelectBytes(m, a, b, &s, &e);
          } else {
            ClearViewSelection(ws.hView);
            SetViewPosition(ws.hView, n * (DWORD)a / 100);
            s = e = n * (DWORD)a / 100;
          }
          rc = PasteAudio(ws);
          if (!(m.flags & EF_CLIPBOARD)) {
            want = ERR_CLIPBOARD_EMPTY;
            break;
          }
          if (!m.undoDisabled && n) {
            m.undo = m.doc;
            m.hasUndo = true;
          }
          m.doc.data = Splice(m.doc.data, s, e, m.clip.data);
          if (!m.undoDisabled) m.flags |= EF_UNDO;
          break;
        }
        case 5:  // undo, where it is offered
          if (m.undoDisabled || !(m.flags & EF_UNDO)) continue;
          rc = RestoreUndo(ws);
          m.flags &= (BYTE)~EF_UNDO;
          if (!m.hasUndo) {
            want = rc ? rc : 1;  // nothing there to undo
            break;
          }
          m.doc = m.undo;
          break;
        case 6:  // New
          rc = NewDocument(ws, TRUE);
          m.doc = {{}, std::vector<BYTE>((BYTE*)&DefaultRecordingFormat,
                                         (BYTE*)&DefaultRecordingFormat + 20)};
          break;
        case 7: {  // Open
          Image file = {Random(Pick(120)), formats[Pick(2)]};
          WriteFile("in.wav", WaveImage(file.format, file.data));
          rc = LoadDocument(ws, "in.wav");
          m.doc = file;
          break;
        }
        case 8: {  // a recording, which takes the document's place
          rc = StartRecording();
          ASSERT_EQ(rc, 0) << trail;
          zt::AdvanceMs(10 + Pick(20));
          rc = StopTransport();
          zt::RunUntilIdle();
          ASSERT_GT(ws.dataLength, 0u) << trail;
          m.doc.data = Data();
          SetEditFlags(EF_EDITING, true);
          break;
        }
        case 9:  // undo off, or on again
          UndoDisabled = m.undoDisabled = !m.undoDisabled;
          break;
        case 11: {  // a delete whose undo information cannot be written: OK
          if (!n || m.undoDisabled) continue;
          SelectBytes(m, a, b, &s, &e);
          if (s == e) s = 0, e = n;
          KernelFailWrite(1);  // the record's first write
          zt::ReplyButton(IDOK);
          rc = EditSelection(ws, EDIT_DELETE);
          KernelFailWrite(0);
          // Done without fresh undo information: the undo image stays the
          // earlier one, and Undo is offered.
          m.doc.data = Splice(m.doc.data, s, e);
          m.flags |= EF_UNDO;
          break;
        }
        case 10:  // the recording format, for the next New
          DefaultRecordingFormat.nSamplesPerSec =
              DefaultRecordingFormat.nSamplesPerSec == 8000 ? 11025 : 8000;
          DefaultRecordingFormat.nAvgBytesPerSec = DefaultRecordingFormat.nSamplesPerSec;
          break;
      }
      if (want) {
        ASSERT_EQ(rc, want) << trail;
      } else {
        ASSERT_EQ(rc, 0) << trail;
      }
      Compare(m, trail);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace documenttest
