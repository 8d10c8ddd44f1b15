// The edit journal: after an instance dies, its journal is rebuilt into
// "~N~.RCV" (the document after its last completed edit) and "~N~.RCI".
// Rebuilt directly after sequences of edits, and from a child process
// that edits and is killed with SIGKILL at random moments.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <random>

#include "document/DocumentInternal.h"
#include "document/document_fixture.h"

namespace documenttest {
namespace {

std::vector<BYTE> Noise(DWORD n, uint32_t x) {
  std::vector<BYTE> v(n);
  for (BYTE& b : v) b = (BYTE)((x = x * 1103515245u + 12345u) >> 23);
  return v;
}

class Journal : public DocumentTest {
 public:
  using DocumentTest::Select;
  using DocumentTest::ws;
  using DocumentTest::Data;
  using DocumentTest::DocFormat;

  std::string Rcv() { return ReadFile(NumberName(".RCV")); }
  std::string NumberName(const char* ext) {
    char n[32];
    snprintf(n, sizeof n, "~%06d~%s", TempFileNumber(), ext);
    return n;
  }
  // What a kill leaves, rebuilt as the next instance to claim the number
  // would.
  void DieAndRebuild() {
    AbandonJournalForTest();
    RebuildJournalOf(TempFileNumber());
  }
};

// Each sequence, then a death: the pair holds the document as the last
// edit left it, or there is none when nothing was changed since the last
// save, open or New.
TEST_F(Journal, RebuildsTheDocumentOfTheLastEdit) {
  std::vector<BYTE> file = Noise(1000, 3), other = Noise(500, 9);
  struct Case {
    const char* what;
    std::function<void(Journal&)> run;
    bool offered;
  } cases[] = {
      {"open, nothing changed", [](Journal&) {}, false},
      {"open, cut", [](Journal& t) { t.Select(10, 30); ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0); },
       true},
      {"open, copy, paste over, delete",
       [](Journal& t) {
         t.Select(50, 60);
         ASSERT_EQ(EditSelection(t.ws, EDIT_COPY), 0);
         t.Select(0, 5);
         ASSERT_EQ(PasteAudio(t.ws), 0);
         t.Select(80, 100);
         ASSERT_EQ(EditSelection(t.ws, EDIT_DELETE), 0);
       },
       true},
      {"cut, undo (a record of the cut)",
       [](Journal& t) {
         t.Select(10, 30);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         ASSERT_EQ(RestoreUndo(t.ws), 0);
       },
       true},
      {"copy, paste, undo, cut",
       [](Journal& t) {
         t.Select(20, 40);
         ASSERT_EQ(EditSelection(t.ws, EDIT_COPY), 0);
         t.Select(50, 70);
         ASSERT_EQ(PasteAudio(t.ws), 0);
         ASSERT_EQ(RestoreUndo(t.ws), 0);
         t.Select(0, 10);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
       },
       true},
      {"cut, save, undo (the record, not the entry before)",
       [](Journal& t) {
         t.Select(10, 30);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         zt::ReplyButton(IDYES);
         ASSERT_EQ(SaveDocument(t.ws, "in.wav"), 0);
         ASSERT_EQ(RestoreUndo(t.ws), 0);
       },
       true},
      {"paste, undo, undo off, cut, undo on, delete, undo",
       [](Journal& t) {
         t.Select(20, 40);
         ASSERT_EQ(EditSelection(t.ws, EDIT_COPY), 0);
         t.Select(50, 70);
         ASSERT_EQ(PasteAudio(t.ws), 0);
         ASSERT_EQ(RestoreUndo(t.ws), 0);
         UndoDisabled = TRUE;
         t.Select(0, 10);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         UndoDisabled = FALSE;
         t.Select(30, 60);
         ASSERT_EQ(EditSelection(t.ws, EDIT_DELETE), 0);
         ASSERT_EQ(RestoreUndo(t.ws), 0);
       },
       true},
      {"cut, copy of as many other bytes, paste where the cut was (not an undo)",
       [](Journal& t) {
         t.Select(10, 30);  // 200 bytes at 100
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         t.Select(50, 75);  // 200 others
         ASSERT_EQ(EditSelection(t.ws, EDIT_COPY), 0);
         ClearViewSelection(t.ws.hView);
         SetViewPosition(t.ws.hView, 100);
         ASSERT_EQ(PasteAudio(t.ws), 0);
       },
       true},
      {"copy, the clip rewritten by another hand, paste",
       [](Journal& t) {
         t.Select(20, 40);
         ASSERT_EQ(EditSelection(t.ws, EDIT_COPY), 0);
         WriteFile(TempName(TEMP_CLIPBOARD), WaveImage(Pcm8Mono(11025), Noise(200, 77)));
         t.Select(60, 70);
         ASSERT_EQ(PasteAudio(t.ws), 0);
       },
       true},
      {"cut, save, nothing after", [](Journal& t) {
         t.Select(10, 30);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         zt::ReplyButton(IDYES);
         ASSERT_EQ(SaveDocument(t.ws, "in.wav"), 0);
       },
       false},
      {"cut, save, delete",
       [](Journal& t) {
         t.Select(10, 30);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         zt::ReplyButton(IDYES);
         ASSERT_EQ(SaveDocument(t.ws, "in.wav"), 0);
         t.Select(0, 50);
         ASSERT_EQ(EditSelection(t.ws, EDIT_DELETE), 0);
       },
       true},
      {"cut, New, paste (the clip into the empty document)",
       [](Journal& t) {
         t.Select(10, 30);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         ASSERT_EQ(NewDocument(t.ws, TRUE), 0);
         ASSERT_EQ(PasteAudio(t.ws), 0);
       },
       true},
      {"cut, New, undo (the whole earlier document)",
       [](Journal& t) {
         t.Select(10, 30);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         ASSERT_EQ(NewDocument(t.ws, TRUE), 0);
         ASSERT_EQ(RestoreUndo(t.ws), 0);
       },
       true},
      {"cut, open another", [](Journal& t) {
         t.Select(10, 30);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         ASSERT_EQ(LoadDocument(t.ws, "other.wav"), 0);
       },
       false},
      {"the file changed after it was opened, then a cut",
       [&](Journal& t) {
         WriteFile("in.wav", WaveImage(Pcm8Mono(), other));
         t.Select(10, 30);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    DeleteTempFiles();
    ReplaceEditFlags(EF_EDITING);
    WriteFile("in.wav", WaveImage(Pcm8Mono(11025), file));
    WriteFile("other.wav", WaveImage(Pcm8Mono(), other));
    ASSERT_EQ(LoadDocument(ws, "in.wav"), 0) << c.what;
    LaunchMode = LAUNCH_FILE;
    SetTitle("in.wav", FALSE);
    SetDocumentDirty(false);
    c.run(*this);
    std::string want = WaveImage(DocFormat(), Data());
    DieAndRebuild();
    std::string rcv = NumberName(".RCV"), rci = NumberName(".RCI");
    EXPECT_EQ(Exists(rcv), c.offered) << c.what;
    if (c.offered) {
      EXPECT_EQ(ReadFile(rcv), want) << c.what;
      EXPECT_EQ(ReadFile(rci), "kind=document\nname=in.wav\n") << c.what;
    }
    EXPECT_FALSE(Exists(NumberName(".JRN"))) << c.what << ": the journal is gone";
    unlink(rcv.c_str());
    unlink(rci.c_str());
  }
}

// A recording becomes the base by a link to its record file (made afresh
// for each take); an edit after it, or the next take, rebuild as well.
TEST_F(Journal, ARecordingIsABase) {
  PanelHook() = [](UINT msg, WPARAM, LPARAM lParam) {
    if (msg == MM_WIM_DATA) OnRecordBufferDone((WAVEHDR*)lParam);
    else if (msg == MM_WIM_CLOSE) OnRecordClosed();
    else return false;
    return true;
  };
  for (bool edit : {false, true}) {
    DeleteTempFiles();
    ReplaceEditFlags(EF_EDITING);
    ASSERT_EQ(NewDocument(ws, TRUE), 0);
    for (int take = 0; take < 2; take++) {
      ASSERT_EQ(StartRecording(), 0);
      zt::AdvanceMs(50);
      ASSERT_EQ(StopTransport(), 0);
      zt::RunUntilIdle();
    }
    ASSERT_GT(ws.dataLength, 0u);
    SetEditFlags(EF_EDITING, true);
    if (edit) {
      Select(10, 60);
      ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
    }
    std::string want = WaveImage(DocFormat(), Data());
    DieAndRebuild();
    EXPECT_EQ(ReadFile(NumberName(".RCV")), want) << edit;
    unlink(NumberName(".RCV").c_str());
    unlink(NumberName(".RCI").c_str());
  }
}

// This instance's own journal, still being written, is never rebuilt
// (its number given up when the folder changed, and claimed again).
TEST_F(Journal, OursIsLeftAlone) {
  WriteFile("in.wav", WaveImage(Pcm8Mono(), Noise(1000, 4)));
  ASSERT_EQ(LoadDocument(ws, "in.wav"), 0);
  Select(10, 30);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  std::string journal = ReadFile(NumberName(".JRN"));
  ASSERT_FALSE(journal.empty());
  RebuildJournalOf(TempFileNumber());
  RebuildLeftoverJournals();
  EXPECT_FALSE(Exists(NumberName(".RCV")));
  EXPECT_EQ(ReadFile(NumberName(".JRN")), journal);
}

// An entry whose bytes are not what was written (a disk that lost them)
// ends the journal: the document is the one before it.
TEST_F(Journal, AnEntryThatDoesNotCheckEndsTheJournal) {
  WriteFile("in.wav", WaveImage(Pcm8Mono(), Noise(1000, 4)));
  ASSERT_EQ(LoadDocument(ws, "in.wav"), 0);
  SetDocumentDirty(false);
  Select(10, 30);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  std::string want = WaveImage(DocFormat(), Data());
  Select(0, 50);
  ASSERT_EQ(EditSelection(ws, EDIT_DELETE), 0);
  // The delete's entry, its last byte changed.
  std::string journal = ReadFile(NumberName(".JRN"));
  journal.back() ^= 1;
  AbandonJournalForTest();
  WriteFile(NumberName(".JRN"), journal);
  RebuildJournalOf(TempFileNumber());
  EXPECT_EQ(ReadFile(NumberName(".RCV")), want);
}

// What a power cut leaves of the last entry: cut anywhere, or its blocks
// never written (zeros to its length).  The rebuilt document is the one
// of the entry before, never a mix.
TEST_F(Journal, ATornLastEntryRebuildsTheEditBefore) {
  struct Case {
    const char* what;
    std::function<void(std::string&, size_t)> tear;  // the journal, where the entry starts
  } cases[] = {
      {"one byte of it", [](std::string& j, size_t at) { j.resize(at + 1); }},
      {"its header but one byte", [](std::string& j, size_t at) { j.resize(at + 15); }},
      {"its header only", [](std::string& j, size_t at) { j.resize(at + 16); }},
      {"half of it", [](std::string& j, size_t at) { j.resize(at + (j.size() - at) / 2); }},
      {"all but its last byte", [](std::string& j, size_t) { j.pop_back(); }},
      {"zeros to its length",
       [](std::string& j, size_t at) { std::fill(j.begin() + at, j.end(), '\0'); }},
      {"zeros after its header",
       [](std::string& j, size_t at) { std::fill(j.begin() + at + 16, j.end(), '\0'); }},
  };
  for (const Case& c : cases) {
    DeleteTempFiles();
    ReplaceEditFlags(EF_EDITING);
    WriteFile("in.wav", WaveImage(Pcm8Mono(), Noise(1000, 5)));
    ASSERT_EQ(LoadDocument(ws, "in.wav"), 0);
    SetDocumentDirty(false);
    Select(60, 80);
    ASSERT_EQ(EditSelection(ws, EDIT_COPY), 0);
    Select(10, 30);
    ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
    std::string want = WaveImage(DocFormat(), Data());
    size_t at = ReadFile(NumberName(".JRN")).size();
    // The last entry names a link: a paste of the cut's clip.
    Select(70, 75);
    ASSERT_EQ(PasteAudio(ws), 0);
    std::string journal = ReadFile(NumberName(".JRN"));
    ASSERT_GT(journal.size(), at + 16) << c.what;
    c.tear(journal, at);
    AbandonJournalForTest();
    WriteFile(NumberName(".JRN"), journal);
    RebuildJournalOf(TempFileNumber());
    EXPECT_EQ(ReadFile(NumberName(".RCV")), want) << c.what;
    unlink(NumberName(".RCV").c_str());
    unlink(NumberName(".RCI").c_str());
  }
}

// Entries as the journal writes them: magic, kind, length, the CRC-32 of
// kind and body, then the body; numbers little-endian.
std::string Le32(DWORD v) {
  return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}
std::string JournalEntry(DWORD kind, const std::string& body) {
  std::string k = Le32(kind), all = k + body;
  uint32_t c = ~0u;
  for (unsigned char b : all) {
    c ^= b;
    for (int i = 0; i < 8; i++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return "ZJE1" + k + Le32((DWORD)body.size()) + Le32(~c) + body;
}
const DWORD kBaseEmpty = 1, kCut = 4, kUndoLast = 7, kClip = 8, kPasteClip = 9;

// Entries that check but do not fit the document before them (a journal
// written by a faulty or other build) rebuild nothing: no half-replayed
// document is offered.  The well-formed undo shows the entries are read.
TEST_F(Journal, AnEntryThatDoesNotFitRebuildsNothing) {
  // After the load and a cut of [100, 300): 800 bytes.
  std::string undoCut = JournalEntry(kUndoLast, Le32(100) + Le32(0) + Le32(200));
  struct Case {
    const char* what;
    std::string entries;
    bool offered;
  } cases[] = {
      {"the undo of the cut", undoCut, true},
      {"a cut past the end", JournalEntry(kCut, Le32(700) + Le32(101)), false},
      {"a cut from past the end", JournalEntry(kCut, Le32(801) + Le32(0)), false},
      {"an undo after a clip note", JournalEntry(kClip, Le32(0) + Le32(10)) + undoCut, false},
      {"an undo of the undo", undoCut + undoCut, false},
      {"a paste of a clip never noted", JournalEntry(kPasteClip, Le32(0) + Le32(0) + Le32(0)),
       false},
      {"a paste of a clip of another length",
       JournalEntry(kClip, Le32(0) + Le32(10)) +
           JournalEntry(kPasteClip, Le32(0) + Le32(0) + Le32(11)),
       false},
      {"an entry of an unknown kind", JournalEntry(99, ""), false},
      {"a base cut short", JournalEntry(kBaseEmpty, Le32(1)), false},
  };
  for (const Case& c : cases) {
    DeleteTempFiles();
    ReplaceEditFlags(EF_EDITING);
    std::vector<BYTE> file = Noise(1000, 6);
    WriteFile("in.wav", WaveImage(Pcm8Mono(), file));
    ASSERT_EQ(LoadDocument(ws, "in.wav"), 0);
    SetDocumentDirty(false);
    std::string original = WaveImage(DocFormat(), file);
    Select(10, 30);
    ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
    ASSERT_EQ(ws.dataLength, 800u);
    std::string journal = ReadFile(NumberName(".JRN")) + c.entries;
    AbandonJournalForTest();
    WriteFile(NumberName(".JRN"), journal);
    RebuildJournalOf(TempFileNumber());
    if (c.offered)
      EXPECT_EQ(ReadFile(NumberName(".RCV")), original) << c.what;
    else
      EXPECT_FALSE(Exists(NumberName(".RCV")) || Exists(NumberName(".RCI"))) << c.what;
    EXPECT_FALSE(Exists(NumberName(".JRN"))) << c.what;
    unlink(NumberName(".RCV").c_str());
    unlink(NumberName(".RCI").c_str());
  }
}

// The order of the journal's calls, as a power cut would judge it.  A
// name (a link, the journal's own) is on the disk once its folder was
// synced after it was made; a file's bytes once it was synced after it
// got the name the journal uses.  An entry must not reach the disk
// before what it names: its link's bytes and name, and for an appended
// entry the journal's name; and each entry is pushed to the disk before
// the next call, so the document is the one of the last completed edit.
class JournalOrder : public Journal {
 public:
  struct Call {
    JournalCall c;
    ino_t ino;
  };
  static std::vector<Call>& Calls() {
    static std::vector<Call> calls;
    return calls;
  }
  static void Record(const JournalCall& c) {
    struct stat st;
    ino_t ino = c.kind != JC_SYNC_FOLDER && stat(c.path.c_str(), &st) == 0 ? st.st_ino : 0;
    Calls().push_back({c, ino});
  }
  void SetUp() override {
    Journal::SetUp();
    Calls().clear();
    journalCallSeen = Record;
  }
  void TearDown() override {
    journalCallSeen = nullptr;
    Journal::TearDown();
  }

  // Whether `kind` on `path` (or on the inode `ino`) was seen in (from, to).
  bool SeenBetween(JournalCallKind kind, size_t from, size_t to, const std::string& path,
                   ino_t ino = 0) {
    const std::vector<Call>& v = Calls();
    for (size_t i = from + 1; i < to && i < v.size(); i++)
      if (v[i].c.kind == kind && (ino ? v[i].ino == ino : v[i].c.path == path)) return true;
    return false;
  }
  // The last call of `kind` on `path` before `before`, or npos.
  size_t LastBefore(JournalCallKind kind, const std::string& path, size_t before) {
    const std::vector<Call>& v = Calls();
    for (size_t i = before; i-- > 0;)
      if (v[i].c.kind == kind && v[i].c.path == path) return i;
    return std::string::npos;
  }

  // Checks every entry; the number of entries that named a link.
  int CheckOrder(const std::string& what) {
    const std::vector<Call>& v = Calls();
    int linked = 0;
    for (size_t i = 0; i < v.size(); i++) {
      if (v[i].c.kind != JC_WRITE) continue;
      const std::string& file = v[i].c.path;
      size_t pend = file.find(".~zw");
      bool base = pend != std::string::npos;
      std::string journal = base ? file.substr(0, pend) : file;
      size_t slash = journal.rfind('/');
      std::string folder = slash == std::string::npos ? "." : journal.substr(0, slash);
      // When the entry can reach the disk as part of the journal: an
      // appended one at once, a base when its file takes the name.
      size_t durable = i;
      if (base) {
        durable = std::string::npos;
        for (size_t r = i + 1; r < v.size(); r++)
          if (v[r].c.kind == JC_RENAME && v[r].c.from == file) {
            durable = r;
            break;
          }
        if (durable == std::string::npos) continue;  // it never became the journal
        EXPECT_TRUE(SeenBetween(JC_SYNC_DATA, i, durable, file, v[i].ino))
            << what << ": a base whose bytes were not synced took the journal's name";
        EXPECT_TRUE(SeenBetween(JC_SYNC_FOLDER, durable, v.size(), folder))
            << what << ": the journal's new name was never synced";
      } else {
        size_t named = LastBefore(JC_RENAME, journal, i);
        EXPECT_NE(named, std::string::npos) << what;
        EXPECT_TRUE(named != std::string::npos && SeenBetween(JC_SYNC_FOLDER, named, i, folder))
            << what << ": an entry appended to a journal whose name was not on the disk";
        // A note goes with the edit after it; an edit is pushed at once.
        size_t next = v.size();
        for (size_t n = i + 1; n < v.size(); n++)
          if (v[n].c.kind == JC_WRITE) {
            next = n;
            break;
          }
        EXPECT_TRUE(v[i].c.note || SeenBetween(JC_SYNC_DATA, i, next, journal, v[i].ino))
            << what << ": an entry not pushed to the disk before the next";
      }
      if (!v[i].c.link) continue;
      linked++;
      std::string link = JournalLinkName(journal, v[i].c.link);
      size_t made = LastBefore(JC_LINK, link, i);
      EXPECT_NE(made, std::string::npos) << what << ": " << link << " was never made";
      if (made == std::string::npos) continue;
      EXPECT_TRUE(SeenBetween(JC_SYNC_DATA, made, durable, link, v[made].ino))
          << what << ": the bytes of " << link << " were not synced before its entry";
      EXPECT_TRUE(SeenBetween(JC_SYNC_FOLDER, made, durable, folder))
          << what << ": the name " << link << " was not synced before its entry";
    }
    return linked;
  }
};

TEST_F(JournalOrder, WhatAnEntryNamesIsOnTheDiskBeforeIt) {
  PanelHook() = [](UINT msg, WPARAM, LPARAM lParam) {
    if (msg == MM_WIM_DATA) OnRecordBufferDone((WAVEHDR*)lParam);
    else if (msg == MM_WIM_CLOSE) OnRecordClosed();
    else return false;
    return true;
  };
  struct Case {
    const char* what;
    std::function<void(JournalOrder&)> run;
    int linked;  // entries that name a link, at the least
  } cases[] = {
      {"open, cut, paste, undo of the paste, undo of the cut",
       [](JournalOrder& t) {
         t.Select(10, 30);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         t.Select(50, 60);
         ASSERT_EQ(PasteAudio(t.ws), 0);
         ASSERT_EQ(RestoreUndo(t.ws), 0);
         t.Select(0, 40);
         ASSERT_EQ(EditSelection(t.ws, EDIT_DELETE), 0);
         ASSERT_EQ(RestoreUndo(t.ws), 0);
       },
       0},
      {"copy, open another, paste (a clip from before the base)",
       [](JournalOrder& t) {
         t.Select(10, 30);
         ASSERT_EQ(EditSelection(t.ws, EDIT_COPY), 0);
         WriteFile("other.wav", WaveImage(Pcm8Mono(), Noise(700, 7)));
         ASSERT_EQ(LoadDocument(t.ws, "other.wav"), 0);
         t.Select(40, 50);
         ASSERT_EQ(PasteAudio(t.ws), 0);
       },
       1},
      {"cut, New, undo (the whole earlier document), paste",
       [](JournalOrder& t) {
         t.Select(10, 30);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         ASSERT_EQ(NewDocument(t.ws, TRUE), 0);
         ASSERT_EQ(RestoreUndo(t.ws), 0);
         t.Select(5, 8);
         ASSERT_EQ(PasteAudio(t.ws), 0);
       },
       2},
      {"a recording, then a cut and a paste",
       [](JournalOrder& t) {
         ASSERT_EQ(NewDocument(t.ws, TRUE), 0);
         ASSERT_EQ(StartRecording(), 0);
         zt::AdvanceMs(50);
         ASSERT_EQ(StopTransport(), 0);
         zt::RunUntilIdle();
         SetEditFlags(EF_EDITING, true);
         t.Select(10, 60);
         ASSERT_EQ(EditSelection(t.ws, EDIT_CUT), 0);
         ASSERT_EQ(PasteAudio(t.ws), 0);
       },
       1},
  };
  for (const Case& c : cases) {
    DeleteTempFiles();
    ReplaceEditFlags(EF_EDITING);
    WriteFile("in.wav", WaveImage(Pcm8Mono(), Noise(1000, 6)));
    ASSERT_EQ(LoadDocument(ws, "in.wav"), 0);
    SetDocumentDirty(false);
    Calls().clear();
    c.run(*this);
    std::string want = WaveImage(DocFormat(), Data());
    EXPECT_GE(CheckOrder(c.what), c.linked) << c.what;
    DieAndRebuild();
    EXPECT_EQ(ReadFile(NumberName(".RCV")), want) << c.what;
    unlink(NumberName(".RCV").c_str());
    unlink(NumberName(".RCI").c_str());
  }
}

// The child: opens the document, then edits at random (the seed given),
// writing a byte to descriptor 3 after each completed step.
void RunSteps(Journal& t, unsigned seed, int steps, const std::function<void(int)>& done) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  ASSERT_EQ(LoadDocument(t.ws, "in.wav"), 0);
  SetDocumentDirty(false);
  for (int i = 0; i < steps; i++) {
    int op = pick(6);
    int a = pick(99), b = a + 1 + pick(99 - a);
    if (t.ws.dataLength < 200 && op < 4) op = 4;  // keep something to edit
    switch (op) {
      case 0: t.Select(a, b); EditSelection(t.ws, EDIT_CUT); break;
      case 1: t.Select(a, b); EditSelection(t.ws, EDIT_DELETE); break;
      case 2: t.Select(a, b); EditSelection(t.ws, EDIT_COPY); break;
      case 3: t.Select(a, b); PasteAudio(t.ws); break;
      case 4:
        ClearViewSelection(t.ws.hView);
        SetViewPosition(t.ws.hView, t.ws.dataLength * (DWORD)a / 100);
        PasteAudio(t.ws);
        break;
      case 5:
        if (EditFlags & EF_UNDO) RestoreUndo(t.ws);
        break;
    }
    done(i);
  }
}

// What the child at `dir` would hold after each step: none when unchanged.
std::string StateOf(Journal& t) {
  return DocumentDirty ? WaveImage(t.DocFormat(), t.Data()) : "<none>";
}

TEST_F(Journal, DISABLED_EditingChild) {
  const char* where = getenv("ZEL_JOURNAL_CHILD");
  if (!where) GTEST_SKIP();
  unsigned seed = 0;
  char dir[4096];
  ASSERT_EQ(sscanf(where, "%u:%4095s", &seed, dir), 2);
  ASSERT_EQ(chdir(dir), 0);
  ASSERT_EQ(TempFileNumber(), 0);
  ReplaceEditFlags(EF_EDITING | EF_CLIPBOARD);
  WriteFile(TempName(TEMP_CLIPBOARD), WaveImage(Pcm8Mono(), Noise(3000, seed)));
  RunSteps(*this, seed, 1000, [](int) {
    char c = 1;
    if (write(3, &c, 1) != 1) _exit(3);
  });
  _exit(0);
}

// Killed at 20 random moments: the rebuilt document is the one of the
// last completed step, or of the step under way if that one got as far
// as its journal entry.
TEST_F(Journal, AKillAtARandomMomentLeavesTheLastCompletedEdit) {
  std::mt19937 rng(20270104);
  for (int run = 0; run < 20; run++) {
    unsigned seed = 100 + run;
    std::string childDir = dir + "/child" + std::to_string(run);
    ASSERT_EQ(mkdir(childDir.c_str(), 0700), 0);
    WriteFile(childDir + "/in.wav", WaveImage(Pcm8Mono(), Noise(400000, seed)));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      dup2(fds[1], 3);
      std::string arg = std::to_string(seed) + ":" + childDir;
      setenv("ZEL_JOURNAL_CHILD", arg.c_str(), 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl("/proc/self/exe", "editing-child", "--gtest_filter=Journal.DISABLED_EditingChild",
            "--gtest_also_run_disabled_tests", (char*)NULL);
      _exit(127);
    }
    close(fds[1]);
    // Some steps done, then a moment inside the next one.
    int target = 1 + (int)(rng() % 12);
    int seen = 0;
    char c;
    while (seen < target && read(fds[0], &c, 1) == 1) seen++;
    ASSERT_EQ(seen, target) << "the child ended early";
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 4000);
    while (std::chrono::steady_clock::now() < until) {
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "it was still running";
    while (read(fds[0], &c, 1) == 1) seen++;  // what it finished before it died
    close(fds[0]);

    // The child's states, replayed here in a folder of our own.
    std::string replayDir = dir + "/replay" + std::to_string(run);
    ASSERT_EQ(mkdir(replayDir.c_str(), 0700), 0);
    ASSERT_EQ(chdir(replayDir.c_str()), 0);
    WriteFile("in.wav", ReadFile(childDir + "/in.wav"));
    ReplaceEditFlags(EF_EDITING | EF_CLIPBOARD);
    WriteFile(TempName(TEMP_CLIPBOARD), WaveImage(Pcm8Mono(), Noise(3000, seed)));
    std::vector<std::string> states;
    RunSteps(*this, seed, seen + 1, [&](int) { states.push_back(StateOf(*this)); });
    if (HasFailure()) return;
    DeleteTempFiles();

    // The next instance in the child's folder.
    ASSERT_EQ(chdir(childDir.c_str()), 0);
    RebuildLeftoverJournals();
    std::string got = Exists("~000000~.RCV") ? ReadFile("~000000~.RCV") : "<none>";
    std::string last = seen ? states[seen - 1] : "<none>";
    EXPECT_TRUE(got == last || got == states[seen])
        << "run " << run << ", " << seen << " steps done: " << got.size() << " bytes rebuilt, "
        << last.size() << " after the last step, " << states[seen].size() << " after the next";
    EXPECT_FALSE(Exists("~000000~.JRN"));
    DeleteTempFiles();
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
}

}  // namespace
}  // namespace documenttest
