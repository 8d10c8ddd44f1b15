// A document edited with keys and the mouse on a real X server and killed
// with SIGKILL at random moments, between edits and while one runs: the
// next start in that folder offers it, Yes opens "(Untitled)*", and saved
// it holds the samples of the document after the last completed edit (the
// one in flight at the kill may be done or not).  The test keeps its own
// model of every edit.  A selection made with the mouse is learnt from the
// clipboard: a cut puts exactly the cut bytes there, and a copy first
// tells what a delete will take.  The number of kills is
// ZELWAVE_KILL_MOMENTS (5 by default), the seed of their choice
// ZELWAVE_KILL_SEED (random by default; a failure names it).
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>

#include <random>

#include "system/e2e_rig.h"

namespace {

using namespace e2e;

// 8-bit mono at 8000 Hz, 500 s: long enough that an edit takes a while
// (its undo record, the tail a paste parks), so that a kill can land
// inside one.
const size_t kSamples = 4000000;

// Bytes no stretch of which repeats elsewhere, so that a clip says where
// in the document it was.
std::string UniqueSamples(size_t n) {
  std::string s(n, 0);
  uint32_t v = 2463534242u;
  for (size_t i = 0; i < n; i++) {
    v = v * 1664525u + 1013904223u;
    s[i] = (char)(v >> 24);
  }
  return s;
}

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

// What identifies one version of a file: a file replaced whole gets a new
// inode, one appended to a new size.  {0, -1} when there is none.
std::pair<ino_t, long long> Version(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return {0, -1};
  return {st.st_ino, (long long)st.st_size};
}

// How many edit entries (cut, splice, undo of the last, paste of the
// noted clip) a journal holds, with its inode: an edit is in the journal
// once its own entry is, not when a note or a new base before it lands.
std::pair<ino_t, int> EditEntries(const std::string& path) {
  std::pair<ino_t, int> r{0, 0};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return r;
  struct stat st;
  std::string b;
  if (fstat(fd, &st) == 0) {
    r.first = st.st_ino;
    b.resize((size_t)st.st_size);
    ssize_t n = pread(fd, b.data(), b.size(), 0);
    b.resize(n > 0 ? (size_t)n : 0);
  }
  close(fd);
  auto u32 = [&](size_t at) {
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 |
           (uint32_t)(uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
  };
  // Each entry: magic, type, payload length, check sum, payload.
  for (size_t at = 0; at + 16 <= b.size();) {
    uint32_t type = u32(at + 4), len = u32(at + 8);
    if (len > b.size() - at - 16) break;  // one being written
    if (type == 4 || type == 5 || type == 7 || type == 9) r.second++;
    at += 16 + len;
  }
  return r;
}

// The one place where `part` lies in `doc`, or npos when it lies nowhere
// or in more than one place.
size_t OnlyPlace(const std::string& doc, const std::string& part) {
  size_t at = doc.find(part);
  if (part.empty() || at == std::string::npos || doc.rfind(part) != at) return std::string::npos;
  return at;
}

enum Kind { kCut, kPaste, kDelete, kUndo };
struct Step {
  Kind kind;
  double from, to;  // the drag, as fractions of the view (cut and delete)
  const char* name;
};
// The edits, in order: each moment runs a prefix of them.  The cut at a
// third is pasted back twice at its place (the position stays at the
// paste point); the delete's stretch and the second cut lie away from
// the twice-pasted stretch, so that their clips are found in one place.
const Step kScript[] = {
    {kCut, 0.34, 0.5, "cut"},        {kPaste, 0, 0, "paste"},   {kPaste, 0, 0, "paste"},
    {kDelete, 0.8, 0.9, "delete"},   {kUndo, 0, 0, "undo"},     {kCut, 0.6, 0.7, "cut"},
    {kPaste, 0, 0, "paste"},         {kPaste, 0, 0, "paste"},   {kUndo, 0, 0, "undo"},
};
const int kSteps = sizeof kScript / sizeof kScript[0];

struct EditRecovery : ::testing::Test, Rig {
  std::string sound, original;
  std::string journal, clipboard;
  DialogMap map;

  void SetUp() override {
    Prepare();
    if (Done()) return;
    ASSERT_NE(RealDir(), "");
    work = RealDir() + "/work";
    sound = work + "/take.wav";
    original = UniqueSamples(kSamples);
    WriteText(sound, MonoWave8k(original));
    journal = work + "/~000000~.JRN";
    clipboard = work + "/~000000~.CLP";
    StartDesk();
  }

  // The program in the work folder; its main window once it is painted
  // (the record button's red face is there) or, `covered`, once it shows.
  XWin Start(Program& p, const std::vector<std::string>& args, const std::string& title,
             bool covered = false) {
    EXPECT_TRUE(Launch(p, args, ProgramEnv()));
    XWin main = WaitPainted(title, &map, covered);
    p.Drain();
    EXPECT_NE(main.id, 0u) << "no painted Zelwave window; stderr: " << p.stderrText;
    return main;
  }

  void Select(const XWin& main, double from, double to) { DragOverView(main, map, from, to); }

  std::string Clip() { return ReadWave(clipboard).data; }

  // Whether an offer came up at this start: the offer, when there is one,
  // comes before the program takes any command, so an About box that
  // opens says there was none.
  bool Offered(const XWin& main, XWin* box) {
    bool offered = false;
    bool settled = WaitFor([&] {
      *box = {};
      for (const XWin& w : x->Windows())
        if (w.title == "Zelwave" && w.id != main.id) *box = w;
      if (box->id) return offered = true;
      std::string got = Shell("DISPLAY=" + display() + " xdotool getwindowfocus 2>/dev/null");
      if (atol(got.c_str()) != (long)main.id) return false;
      in.Key("ctrl+a");
      XWin about = WaitWindow(*x, "About Zelwave", 2);
      if (!about.id) return false;
      in.WaitFocus(about.id);
      in.Key("Escape");
      WaitGone(*x, about.id);
      return true;
    }, 20);
    EXPECT_TRUE(settled) << "neither an offer nor a program that takes commands";
    return offered;
  }

  // Yes to the offer.
  void OpenOffered(const XWin& main, const XWin& box) {
    in.Focus(box.id);
    EXPECT_TRUE(in.WaitFocus(box.id)) << "the offer never took the keyboard";
    EXPECT_TRUE(in.Key("y"));
    EXPECT_TRUE(WaitGone(*x, box.id));
    EXPECT_TRUE(WaitTitle(*x, main.id, "Zelwave - (Untitled)*"))
        << "Yes did not open a changed untitled document: " << TitleOf(*x, main.id);
    EXPECT_TRUE(in.WaitFocus(main.id));
  }

  // Yes to the offer, and Save As `path`: the samples it saved.
  std::string OpenOfferedAndSave(Program& p, const XWin& main, const XWin& box,
                                 const std::string& path) {
    OpenOffered(main, box);
    SaveUntitledAs(p, main, path);
    if (Done()) return "";
    Wave w = ReadWave(path);
    EXPECT_TRUE(w.ok) << "the saved document is no WAVE file";
    EXPECT_EQ(w.rate, 8000u);
    EXPECT_EQ(w.bits, 8);
    EXPECT_EQ(w.channels, 1);
    return w.data;
  }

  // The program's temporary and recovery files in the work folder.
  std::vector<std::string> Leftovers() { return TemporaryFiles(work); }

  void QuitCleanly(Program& p, const XWin& main) {
    ASSERT_TRUE(in.WaitFocus(main.id));
    p.Drain();
    ASSERT_TRUE(in.Key("alt+F4"));
    EXPECT_EQ(p.Wait(), 0) << p.stderrText;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "files left after a clean end";
  }
};

TEST_F(EditRecovery, AKilledEditIsOfferedAndYesOpensTheDocumentOfTheLastCompletedEdit) {
  const int moments = EnvInt("ZELWAVE_KILL_MOMENTS", 5);
  const unsigned seed = (unsigned)EnvInt("ZELWAVE_KILL_SEED", (int)std::random_device{}());
  SCOPED_TRACE("ZELWAVE_KILL_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> edits(1, kSteps);
  std::uniform_int_distribution<int> during(0, 1);
  std::uniform_int_distribution<int> events(1, 6);
  int folder = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_GE(inotify_add_watch(folder, work.c_str(),
                              IN_CREATE | IN_OPEN | IN_ACCESS | IN_MODIFY | IN_MOVED_TO | IN_DELETE |
                                  IN_CLOSE_WRITE),
            0);
  auto drain = [&] {
    char buf[4096];
    while (read(folder, buf, sizeof buf) > 0) {
    }
  };
  // Counts the changes in the folder until the `n`th (a moment inside an
  // edit) or, when the edit is `done` with fewer, until that; the changes
  // seen.
  auto changes = [&](int n, const std::function<bool()>& done) {
    int seen = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen < n && std::chrono::steady_clock::now() < end) {
      pollfd pfd = {folder, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0) {
        if (done()) break;
        continue;
      }
      alignas(inotify_event) char buf[4096];
      ssize_t got = read(folder, buf, sizeof buf);
      for (char* p = buf; got > 0 && p < buf + got;
           p += sizeof(inotify_event) + ((inotify_event*)p)->len)
        seen++;
    }
    return seen;
  };
  // Keys sent without waiting for xdotool to end, so that the kill can
  // come while the program is still at the edit they ask for.
  auto keysAway = [&](const std::string& keys) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("DISPLAY", display().c_str(), 1);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execlp("xdotool", "xdotool", "key", keys.c_str(), (char*)nullptr);
      _exit(127);
    }
    return pid;
  };

  bool killedAfterYes = false;
  for (int m = 0; m < moments; m++) {
    const int steps = edits(rng);
    const bool inFlight = during(rng) == 1;
    const int killAfter = events(rng);
    std::string what = "moment " + std::to_string(m + 1) + ": killed " +
                       (inFlight ? "during" : "after") + " edit " + std::to_string(steps) + " (" +
                       kScript[steps - 1].name + ")";
    if (inFlight) what += " at its change " + std::to_string(killAfter) + " in the folder";
    SCOPED_TRACE(what);

    auto program = std::make_unique<Program>();
    XWin main = Start(*program, {sound}, "Zelwave - take.wav");
    ASSERT_NE(main.id, 0u);
    ASSERT_TRUE(in.WaitFocus(main.id)) << "the main window never took the keyboard";

    // The model: the document after each edit, the clipboard, the position.
    std::vector<std::string> model = {original};
    std::string clip;
    size_t position = 0;
    std::string candidate;  // the document if the edit in flight got done
    bool haveCandidate = false;
    std::pair<ino_t, long long> clipBeforeLast;
    pid_t sender = -1;
    int seen = 0;
    for (int s = 0; s < steps; s++) {
      const Step& step = kScript[s];
      const std::string& doc = model.back();
      const bool final = s == steps - 1;
      auto before = Version(journal);
      auto editsBefore = EditEntries(journal);
      auto clipBefore = Version(clipboard);
      std::string keys;
      if (step.kind == kCut) {
        Select(main, step.from, step.to);
        keys = "ctrl+x";
      } else if (step.kind == kDelete) {
        // A copy first says what the delete takes.
        Select(main, step.from, step.to);
        ASSERT_TRUE(in.Key("ctrl+c"));
        ASSERT_TRUE(WaitFor([&] { return Version(clipboard) != clipBefore; }))
            << "the copy did not reach the clipboard";
        clip = Clip();
        position = OnlyPlace(doc, clip);
        ASSERT_NE(position, std::string::npos) << "the copied stretch is not in one place";
        clipBefore = Version(clipboard);
        keys = "Delete";
      } else {
        keys = step.kind == kPaste ? "ctrl+v" : "ctrl+z";
      }
      drain();
      clipBeforeLast = clipBefore;
      // The in-flight kill counts every change in the folder; a kill after
      // the edit waits for the edit's own entry (a clip note or a new
      // base lands before it).
      auto done = [&] { return Version(journal) != before; };
      auto entered = [&] {
        auto now = EditEntries(journal);
        return now.first == editsBefore.first ? now.second > editsBefore.second : now.second >= 1;
      };
      if (final && inFlight) {
        sender = keysAway(keys);
        ASSERT_GT(sender, 0);
        seen = changes(killAfter, done);
        break;
      }
      ASSERT_TRUE(in.Key(keys));
      ASSERT_TRUE(WaitFor(entered)) << "edit " << s + 1 << " (" << step.name
                                 << ") never reached the journal";
      // What the edit made of the document.
      std::string next;
      switch (step.kind) {
        case kCut:
          ASSERT_TRUE(WaitFor([&] { return Version(clipboard) != clipBefore; }));
          clip = Clip();
          position = OnlyPlace(doc, clip);
          ASSERT_NE(position, std::string::npos) << "the cut stretch is not in one place";
          next = doc.substr(0, position) + doc.substr(position + clip.size());
          break;
        case kDelete:
          next = doc.substr(0, position) + doc.substr(position + clip.size());
          break;
        case kPaste:
          next = doc.substr(0, position) + clip + doc.substr(position);
          break;
        case kUndo:
          next = model[model.size() - 2];
          break;
      }
      model.push_back(next);
    }
    if (inFlight) {
      // The edit in flight, as it is if it got done: a cut's clip is in
      // the clipboard only if the clipboard was replaced.
      const Step& step = kScript[steps - 1];
      const std::string& doc = model.back();
      haveCandidate = true;
      if (step.kind == kCut) {
        // Learnt below, after the kill, from the clipboard it left.
        haveCandidate = false;
      } else if (step.kind == kDelete) {
        candidate = doc.substr(0, position) + doc.substr(position + clip.size());
      } else if (step.kind == kPaste) {
        candidate = doc.substr(0, position) + clip + doc.substr(position);
      } else {
        candidate = model[model.size() - 2];
      }
    }
    ASSERT_EQ(kill(program->pid, SIGKILL), 0);
    EXPECT_EQ(program->Wait(), 128 + SIGKILL);
    if (sender > 0) waitpid(sender, nullptr, 0);
    if (inFlight) what += " (" + std::to_string(seen) + " seen)";
    if (inFlight && kScript[steps - 1].kind == kCut) {
      // Done only if it replaced the clipboard.
      std::string left = Clip();
      size_t at = OnlyPlace(model.back(), left);
      if (Version(clipboard) != clipBeforeLast && at != std::string::npos) {
        candidate = model.back().substr(0, at) + model.back().substr(at + left.size());
        haveCandidate = true;
      }
    }

    // The next start in the folder.
    program = std::make_unique<Program>();
    main = Start(*program, {}, "Zelwave - (Untitled)", true);
    ASSERT_NE(main.id, 0u);
    XWin box;
    bool offered = Offered(main, &box);
    const bool changed = model.size() > 1;
    if (!offered) {
      // Only when the first edit had not been done at the kill.
      std::printf("%s: nothing offered\n", what.c_str());
      EXPECT_FALSE(changed) << "no offer of a changed document";
      EXPECT_TRUE(inFlight && steps == 1) << "no offer";
    } else {
      if (!killedAfterYes) {
        // What Yes opened is changed and in memory only: killed again
        // before it is saved, it is offered again.
        killedAfterYes = true;
        OpenOffered(main, box);
        ASSERT_EQ(kill(program->pid, SIGKILL), 0);
        EXPECT_EQ(program->Wait(), 128 + SIGKILL);
        program = std::make_unique<Program>();
        main = Start(*program, {}, "Zelwave - (Untitled)", true);
        ASSERT_NE(main.id, 0u);
        ASSERT_TRUE(Offered(main, &box))
            << "the document Yes opened was lost by a second kill";
      }
      std::string saved =
          OpenOfferedAndSave(*program, main, box, dir.path + "/moment" + std::to_string(m + 1) + ".wav");
      size_t got = saved.size();
      bool asLast = changed && saved == model.back();
      bool asInFlight = haveCandidate && saved == candidate;
      std::printf("%s: %zu bytes recovered, %s\n", what.c_str(), got,
                  asLast ? "the document after the last completed edit"
                  : asInFlight ? "the document with the edit in flight done"
                               : "a document the model does not know");
      EXPECT_TRUE(asLast || asInFlight)
          << "the recovered document (" << got << " bytes) is not the one of the last completed edit ("
          << model.back().size() << " bytes)"
          << (haveCandidate ? " nor the one with the edit in flight done (" +
                                  std::to_string(candidate.size()) + " bytes)"
                            : std::string());
    }
    // Offered once: nothing is offered or kept for another start.
    for (const std::string& f : Leftovers()) {
      EXPECT_EQ(f.find(".JRN"), std::string::npos) << f << " is left after the offer";
      EXPECT_EQ(f.find(".RCV"), std::string::npos) << f << " is left after the offer";
    }
    QuitCleanly(*program, main);
    ASSERT_EQ(ReadText(sound), MonoWave8k(original)) << "an unsaved edit reached the file";
  }
  close(folder);
}

TEST_F(EditRecovery, AKilledProgramWhoseDocumentIsUnchangedOffersNothing) {
  auto program = std::make_unique<Program>();
  XWin main = Start(*program, {sound}, "Zelwave - take.wav");
  ASSERT_NE(main.id, 0u);
  ASSERT_TRUE(in.WaitFocus(main.id));
  // A copy takes undo information and fills the clipboard, and changes
  // nothing of the document.
  Select(main, 0.2, 0.4);
  ASSERT_TRUE(in.Key("ctrl+c"));
  ASSERT_TRUE(WaitFor([&] { return FileSize(clipboard) > 44; }));
  ASSERT_EQ(TitleOf(*x, main.id), "Zelwave - take.wav ");
  ASSERT_EQ(kill(program->pid, SIGKILL), 0);
  EXPECT_EQ(program->Wait(), 128 + SIGKILL);

  program = std::make_unique<Program>();
  main = Start(*program, {}, "Zelwave - (Untitled)", true);
  ASSERT_NE(main.id, 0u);
  XWin box;
  EXPECT_FALSE(Offered(main, &box)) << "an unchanged document was offered";
  for (const std::string& f : Leftovers()) {
    EXPECT_EQ(f.find(".RCV"), std::string::npos) << f;
    EXPECT_EQ(f.find(".RCI"), std::string::npos) << f;
    EXPECT_EQ(f.find(".JRN"), std::string::npos) << f;
  }
  QuitCleanly(*program, main);
}

}  // namespace
