// Every operation that changes the document, run with the 1st, 2nd, ...
// allocation, or the 1st, 2nd, ... file write, failing until it makes
// fewer than that: each run ends in the operation's result or in the
// state before it byte for byte (data, length, format, flags, the change
// mark, the undo and clipboard files, the saved file, the view), having
// said why; and no pending file is left behind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <functional>
#include <set>

#include "document/document_fixture.h"
#include "wavefile/Chunks.h"

namespace documenttest {
namespace {

// Everything an operation may change.
struct State {
  std::vector<BYTE> data, format;
  DWORD length = 0;
  bool hasBlock = false;  // a document without data has no block at all
  BYTE editFlags = 0, transportFlags = 0;
  WORD dirty = 0;
  std::string undoFile, clipFile, savedFile;
  DWORD selStart = 0, selEnd = 0, position = 0;
  std::string chunks;  // the document's other chunks, one after another
  bool operator==(const State&) const = default;
};

// A chunk list as the bytes of its chunks (places as empty ones).
std::string ChunkBytes(const WaveChunkList& list) {
  std::string s;
  for (const WaveChunk& c : list.chunks) {
    s.append((const char*)&c.id, 4);
    DWORD n = (DWORD)c.body.size();
    s.append((const char*)&n, 4);
    s += c.body;
  }
  return s;
}

// The chunks the document has when a run starts: a title and a marker at
// the start (where no edit reaches), and one nobody knows, which an edit
// of the samples drops.  Before the earlier cut the document had the
// same without the title: what undo brings back.
WaveChunkList StartChunks(bool title) {
  WaveChunkList l;
  std::string cue = std::string("\1\0\0\0", 4) + std::string("\7\0\0\0", 4) +
                    std::string(4, '\0') + "data" + std::string(12, '\0');
  l.chunks.push_back({ChunkId("fmt "), ""});
  if (title) l.chunks.push_back({ChunkId("LIST"), std::string("INFOINAM\4\0\0\0Tit\0", 16)});
  l.chunks.push_back({ChunkId("cue "), cue});
  l.chunks.push_back({ChunkId("zzzz"), "who knows"});
  l.chunks.push_back({ChunkId("data"), ""});
  return l;
}
WaveChunkList WithoutUnknown(WaveChunkList l) {
  l.chunks.erase(l.chunks.begin() + (long)l.chunks.size() - 2);
  return l;
}

std::string Describe(const State& s) {
  return "length " + std::to_string(s.length) + ", flags " + std::to_string(s.editFlags) + "/" +
         std::to_string(s.transportFlags) + ", dirty " + std::to_string(s.dirty) + ", undo " +
         std::to_string(s.undoFile.size()) + " bytes, clip " + std::to_string(s.clipFile.size()) +
         " bytes, saved " + std::to_string(s.savedFile.size()) + " bytes, selection " +
         std::to_string(s.selStart) + "-" + std::to_string(s.selEnd) + ", position " +
         std::to_string(s.position);
}

std::vector<BYTE> Cut(const std::vector<BYTE>& v, DWORD s, DWORD e) {
  std::vector<BYTE> r(v.begin(), v.begin() + s);
  r.insert(r.end(), v.begin() + e, v.end());
  return r;
}
std::vector<BYTE> Part(const std::vector<BYTE>& v, DWORD s, DWORD e) {
  return std::vector<BYTE>(v.begin() + s, v.begin() + e);
}

// Larger than the file layer's 64 KB buffer, so that a WAVE file takes
// several writes.
constexpr DWORD kBytes = 160000;
// The earlier edit: a cut of columns 20-40 (its audio is on the
// clipboard, the document before it in the undo file).
constexpr DWORD kCutFrom = kBytes / 5, kCutTo = kBytes * 2 / 5;
constexpr DWORD kLength = kBytes - (kCutTo - kCutFrom);

// Bytes without a period, so that data moved by any distance differ from
// data left in place.
std::vector<BYTE> Noise(DWORD n) {
  std::vector<BYTE> v(n);
  uint32_t x = 12345;
  for (BYTE& b : v) b = (BYTE)((x = x * 1103515245u + 12345u) >> 23);
  return v;
}

class FaultSweep : public DocumentTest {
 public:
  std::vector<BYTE> original = Noise(kBytes);
  std::vector<BYTE> loadFormat = Format(1, 2, 22050, 16, 4), loadData = Ramp(64, 9);

  // The same starting point for every run: a document after a cut, with
  // undo offered, something on the clipboard and a file saved before.
  void Prepare() {
    KernelFailAllocation(0);
    KernelFailWrite(0);
    for (TempFileKind kind : {TEMP_UNDO, TEMP_CLIPBOARD, TEMP_SCRATCH})
      unlink(TempName(kind).c_str());
    ReplaceEditFlags(EF_EDITING);
    ReplaceTransportFlags(TF_RECORDABLE | TF_PLAYABLE);
    UndoDisabled = 0;
    SetDoc(original);
    SetDocumentChunks(StartChunks(false));
    Select(20, 40);
    ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
    ASSERT_EQ(ws.dataLength, kLength);
    SetDocumentChunks(StartChunks(true));
    SetDocumentDirty(false);
    WriteFile("out.wav", "the file saved before");
    WriteFile("in.wav", WaveImage(loadFormat, loadData));
    LastError = 0;
  }

  State Take() {
    State s;
    s.data = Data();
    s.format = DocFormat();
    s.length = ws.dataLength;
    s.hasBlock = ws.hData != 0;
    s.editFlags = EditFlags;
    s.transportFlags = TransportFlags;
    s.dirty = DocumentDirty;
    // The undo file holds what the last edit changed; what counts is the
    // whole document an Undo would bring back from it.
    s.undoFile = WriteUndoImage(ws, "undo-image.wav") ? ReadFile("undo-image.wav") : "<none>";
    unlink("undo-image.wav");
    s.clipFile = Exists(TempName(TEMP_CLIPBOARD)) ? ReadFile(TempName(TEMP_CLIPBOARD)) : "<none>";
    s.savedFile = ReadFile("out.wav");
    GetViewSelection(ws.hView, &s.selStart, &s.selEnd);
    s.position = GetViewPosition(ws.hView);
    s.chunks = ChunkBytes(DocumentChunks());
    return s;
  }

  // Files that only live while an operation runs.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> found;
    DIR* d = opendir(".");
    while (struct dirent* e = d ? readdir(d) : nullptr) {
      std::string n = e->d_name;
      if (n.find(".~zw") != std::string::npos || n == TempName(TEMP_SCRATCH)) found.push_back(n);
    }
    if (d) closedir(d);
    return found;
  }

  // Answers what the operations ask: Yes to overwriting the saved file,
  // Cancel to going on without undo information, OK to a message.
  void Answer() {
    zt::ReplyWith([](HWND modal) {
      const std::string& text = zt::ModalHistory().back().text;
      int id = text.find("Target file exists") != std::string::npos ? IDYES
               : text.find("undo information") != std::string::npos ? IDCANCEL
                                                                     : IDOK;
      zt::Click(modal, id);
    });
  }
};

struct Operation {
  const char* name;
  std::function<void()> setup;                          // before the state is taken
  std::function<WORD()> run;
  std::function<void(const State& before, State& expected)> result;
  std::set<WORD> codes;  // the errors it may give when it changes nothing
  // A third way it may end when a fault stops it: done, but with less
  // than the full result (New and Open that cannot keep the earlier
  // document for Undo are done, and Undo is then no longer offered).
  std::function<void(const State& before, State& degraded)> degraded = nullptr;
};

// One run of `op` with `fault` set just around it (it returns whether the
// fault was met): checked to end in the operation's result, or in the
// state before having said why.  FALSE when it was done.
bool FaultyRun(FaultSweep& t, const Operation& op, const std::string& where,
               const std::function<bool(bool set)>& fault) {
  t.Prepare();
  if (op.setup) op.setup();
  State before = t.Take(), expected = before;
  op.result(before, expected);
  if (zt::PendingReplies() == 0) t.Answer();
  size_t modals = zt::ModalHistory().size();

  fault(true);
  WORD rc = op.run();
  bool met = fault(false);
  State after = t.Take();
  bool asked = zt::ModalHistory().size() > modals;

  EXPECT_EQ(t.Leftovers(), std::vector<std::string>{}) << where;
  bool failed = false;
  State degraded = expected;
  if (op.degraded) op.degraded(before, degraded);
  if (after == expected || (op.degraded && after == degraded)) {
    EXPECT_EQ(rc, 0) << where << ": done, and says so";
  } else if (after == before) {
    failed = true;
    // And gave back what it took.
    EXPECT_EQ(GlobalSize(EditState.hData), EditState.dataLength) << where;
    // It said why: an error it returns (and leaves in LastError), or
    // the undo question it was stopped at.
    if (rc != 0) {
      EXPECT_EQ(LastError, rc) << where;
      EXPECT_TRUE(op.codes.count(rc)) << where << ": error " << rc;
    } else {
      EXPECT_TRUE(asked && zt::LastModalText().find("undo information") != std::string::npos)
          << where << ": nothing done and nothing said";
    }
  } else {
    ADD_FAILURE() << where << ": half done\n  before   " << Describe(before) << "\n  expected "
                  << Describe(expected) << "\n  after    " << Describe(after);
  }
  if (!met)
    EXPECT_TRUE(after == expected) << where << ": without a fault it is done\n  expected "
                                   << Describe(expected) << "\n  after    " << Describe(after);
  // A reply left for a question that never came.
  if (zt::PendingReplies()) ShowMessage(1400, MB_OK);
  return failed;
}

// Runs `op` with the nth allocation or write failing, for n = 1, 2, ...
// until a run asks for fewer.
void Sweep(FaultSweep& t, const Operation& op, int (*fail)(int), const char* what) {
  int failures = 0;
  for (int nth = 1;; nth++) {
    ASSERT_LT(nth, 400) << op.name << ": the sweep does not end";
    bool met = false;
    failures += FaultyRun(t, op, std::string(op.name) + ", " + what + " " + std::to_string(nth),
                          [&](bool set) {
                            if (set) return fail(nth) != 0;
                            return met = fail(0) == 0;
                          });
    if (!met) break;
  }
  ::testing::Test::RecordProperty(std::string(op.name) + " " + what + " faults", failures);
}

class EditSweep : public FaultSweep {
 protected:
  // The selection of every edit: columns 10-30 of the document after the
  // earlier cut.
  DWORD s = kLength / 10, e = kLength * 3 / 10;
  std::vector<BYTE> Doc() { return Cut(original, kCutFrom, kCutTo); }
  std::vector<BYTE> Clip() { return Part(original, kCutFrom, kCutTo); }
  std::string Image(const std::vector<BYTE>& data) { return WaveImage(Pcm8Mono(), data); }

  std::vector<Operation> Operations() {
    auto select = [this](int a, int b) { return [this, a, b] { Select(a, b); }; };
    auto edited = [this](State& x, const std::vector<BYTE>& data, DWORD at) {
      x.data = data;
      x.length = (DWORD)data.size();
      x.hasBlock = !data.empty();
      x.dirty = 1;
      x.editFlags |= EF_UNDO;
      x.undoFile = Image(Doc());
      x.selStart = x.selEnd = 0;
      x.position = at;
      x.chunks = ChunkBytes(WithoutUnknown(StartChunks(true)));
    };
    auto replaced = [](State& x, const std::vector<BYTE>& data, const std::vector<BYTE>& fmt) {
      x.data = data;
      x.length = (DWORD)data.size();
      x.hasBlock = !data.empty();
      x.format = fmt;
      x.selStart = x.selEnd = x.position = 0;
    };
    // The earlier document's whole image could not be written before it
    // went: Undo is no longer offered, rather than offering the wrong one.
    auto undoLost = [](const State&, State& x) {
      x.undoFile = "<none>";
      x.editFlags &= (BYTE)~EF_UNDO;
    };
    std::vector<BYTE> defaultFormat((BYTE*)&DefaultRecordingFormat,
                                    (BYTE*)&DefaultRecordingFormat + 20);
    return {
        {"cut", select(10, 30), [this] { return EditSelection(ws, EDIT_CUT); },
         [=, this](const State&, State& x) {
           edited(x, Cut(Doc(), s, e), s);
           x.clipFile = Image(Part(Doc(), s, e));
         },
         {1, 9}},
        {"copy", select(10, 30), [this] { return EditSelection(ws, EDIT_COPY); },
         [=, this](const State&, State& x) {
           x.clipFile = Image(Part(Doc(), s, e));
           x.undoFile = Image(Doc());
         },
         {9}},
        {"delete", select(10, 30), [this] { return EditSelection(ws, EDIT_DELETE); },
         [=, this](const State&, State& x) { edited(x, Cut(Doc(), s, e), s); },
         {1, 9}},
        {"paste over a shorter selection", select(10, 30), [this] { return PasteAudio(ws); },
         [=, this](const State&, State& x) {
           std::vector<BYTE> d = Part(Doc(), 0, s), c = Clip(), tail = Part(Doc(), e, kLength);
           d.insert(d.end(), c.begin(), c.end());
           d.insert(d.end(), tail.begin(), tail.end());
           edited(x, d, s);
         },
         {1, 2, 9}},
        {"paste over a longer selection", select(10, 70), [this] { return PasteAudio(ws); },
         [=, this](const State&, State& x) {
           DWORD e7 = kLength * 7 / 10;
           std::vector<BYTE> d = Part(Doc(), 0, s), c = Clip(), tail = Part(Doc(), e7, kLength);
           d.insert(d.end(), c.begin(), c.end());
           d.insert(d.end(), tail.begin(), tail.end());
           edited(x, d, s);
         },
         {1, 2, 9}},
        {"paste at the position",
         [this] {
           ClearViewSelection(ws.hView);
           SetViewPosition(ws.hView, 1000);
         },
         [this] { return PasteAudio(ws); },
         [=, this](const State&, State& x) {
           std::vector<BYTE> d = Part(Doc(), 0, 1000), c = Clip();
           std::vector<BYTE> tail = Part(Doc(), 1000, kLength);
           d.insert(d.end(), c.begin(), c.end());
           d.insert(d.end(), tail.begin(), tail.end());
           edited(x, d, 1000);
         },
         {1, 2, 9}},
        {"paste into an empty document", [this] { ASSERT_EQ(NewDocument(ws, TRUE), 0); },
         [this] { return PasteAudio(ws); },
         [=, this](const State&, State& x) {
           x.data = Clip();
           x.length = (DWORD)x.data.size();
           x.chunks = "";  // a new document has none, and a paste brings none
           x.hasBlock = true;
           x.dirty = 1;
           x.editFlags |= EF_UNDO;  // the undo file keeps the earlier document: nothing to save
         },
         {1, 2, 9}},
        {"undo", nullptr, [this] { return RestoreUndo(ws); },
         [=, this](const State&, State& x) {
           replaced(x, original, Pcm8Mono());
           x.chunks = ChunkBytes(StartChunks(false));
           x.editFlags &= (BYTE)~EF_UNDO;
           x.dirty = 1;
         },
         {1, 2}},
        {"new", nullptr, [this] { return NewDocument(ws, TRUE); },
         [=](const State&, State& x) {
           replaced(x, {}, defaultFormat);
           x.chunks = "";
         },
         {5, 6}, undoLost},
        {"load", nullptr, [this] { return LoadDocument(ws, "in.wav"); },
         [=, this](const State&, State& x) {
           replaced(x, loadData, loadFormat);
           WaveChunkList places;
           places.chunks = {{ChunkId("fmt "), ""}, {ChunkId("data"), ""}};
           x.chunks = ChunkBytes(places);
         },
         {WF_NO_MEMORY}, undoLost},
        {"save", [] { SetDocumentDirty(true); }, [this] { return SaveDocument(ws, "out.wav"); },
         [=, this](const State&, State& x) {
           // With the document's chunks in their places.
           std::string image = Image(Doc());
           std::string fmt = image.substr(12, 8 + 20), data = image.substr(40);
           std::string chunks;
           for (const WaveChunk& c : StartChunks(true).chunks) {
             if (c.id == ChunkId("fmt ")) chunks += fmt;
             else if (c.id == ChunkId("data")) chunks += data;
             else chunks += ChunkBytes({{c}, 0}) + (c.body.size() & 1 ? std::string(1, '\0') : "");
           }
           std::string body = "WAVE" + chunks;
           DWORD n = (DWORD)body.size();
           x.savedFile = "RIFF" + std::string((const char*)&n, 4) + body;
           x.dirty = 0;
         },
         {WF_CANNOT_OPEN, WF_BAD_CHUNK, WF_CANNOT_WRITE_CHUNK, WF_CANNOT_LOCK}},
    };
  }
};

TEST_F(EditSweep, EachAllocationFailing) {
  for (const Operation& op : Operations()) Sweep(*this, op, KernelFailAllocation, "allocation");
}

TEST_F(EditSweep, EachWriteFailing) {
  for (const Operation& op : Operations()) Sweep(*this, op, [](int n) { return KernelFailWrite(n); }, "write");
}

// Run as a child process: one operation with the file size limited, as a
// quota or a full disk would, so that writes really stop part-way (short
// writes, then EFBIG).  Exits non-zero when a check failed.
TEST_F(EditSweep, DISABLED_UnderAFileSizeLimit) {
  const char* which = getenv("ZEL_FSIZE_CASE");
  if (!which) GTEST_SKIP();
  unsigned index = 0, noUndo = 0;
  unsigned long limit = 0;
  ASSERT_EQ(sscanf(which, "%u:%lu:%u", &index, &limit, &noUndo), 3);
  std::vector<Operation> ops = Operations();
  ASSERT_LT(index, ops.size());
  Operation op = ops[index];
  if (noUndo) {
    // Without undo information the clipboard is the first file written.
    auto setup = op.setup;
    op.setup = [setup] {
      if (setup) setup();
      UndoDisabled = 1;
    };
    auto result = op.result;
    op.result = [result](const State& before, State& x) {
      result(before, x);
      x.undoFile = before.undoFile;
    };
  }
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  FaultyRun(*this, op, std::string(op.name) + ", files of " + which,
            [&](bool set) {
              struct rlimit rl = saved;
              if (set) rl.rlim_cur = limit;
              EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &rl), 0);
              return true;
            });
}

// Every operation that writes, with files limited to sizes that stop the
// undo image, the clipboard or the saved file part-way.
TEST_F(EditSweep, WritesStoppedByAFileSizeLimit) {
  std::vector<Operation> ops = Operations();
  for (unsigned i = 0; i < ops.size(); i++) {
    for (int noUndo : {0, 1})
    for (unsigned long limit : {0ul, 4096ul, 100000ul, 200000ul}) {
      std::string which =
          std::to_string(i) + ":" + std::to_string(limit) + ":" + std::to_string(noUndo);
      std::string log = dir + "/child.log";
      pid_t pid = fork();
      if (pid == 0) {
        setenv("ZEL_FSIZE_CASE", which.c_str(), 1);
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
          dup2(fd, 1);
          dup2(fd, 2);
        }
        execl("/proc/self/exe", "under-a-limit", "--gtest_filter=EditSweep.DISABLED_UnderAFileSizeLimit",
              "--gtest_also_run_disabled_tests", (char*)NULL);
        _exit(127);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << ops[i].name << " with files of at most " << limit << " bytes"
          << (noUndo ? ", undo disabled" : "") << ":\n" << ReadFile(log);
    }
  }
}

}  // namespace
}  // namespace documenttest
