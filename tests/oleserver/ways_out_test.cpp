// Every way out of an embedded editing session, each against the built
// program run as a real server with a container of our own on the
// socket: the container's reading is ours to stop, its end ours to close
// without a word (as when its process dies).  Each row says what the
// container heard, what the window shows afterwards (caption, File menu,
// mode, change mark), where the sound is (with the container, or still
// in the program) and the exit status.  No row loses the user's edited
// sound without the user having been asked.
#include <signal.h>
#include <sys/wait.h>

#include <functional>

#include "oleserver/server_process.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"

namespace {

using namespace embedtest;

const char kGone[] = "The container of this sound has gone away.";

// A container on a raw socketpair: requests are answered in order, and
// everything the server says besides is kept in `heard`.
class Peer {
 public:
  ~Peer() {
    if (fd >= 0) close(fd);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  bool Start(Scratch& scratch, Probe& probe, const std::vector<std::string>& env) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    if (!probe.Open()) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      fcntl(sv[1], F_SETFD, 0);
      setenv("ZELWAVE_OLE_FD", std::to_string(sv[1]).c_str(), 1);
      for (const std::string& e : env) putenv(strdup(e.c_str()));
      execl(scratch.Program().c_str(), scratch.Program().c_str(), "-Embedding", (char*)nullptr);
      _exit(127);
    }
    close(sv[1]);
    probe.ServerStarted();
    fd = sv[0];
    return true;
  }
  static OleMsg Req(uint8_t kind, const std::string& s1 = "", const std::string& s2 = "") {
    OleMsg m;
    m.kind = kind;
    m.s1 = s1;
    m.s2 = s2;
    return m;
  }
  uint32_t Send(OleMsg m) {
    m.seq = ++seq;
    EXPECT_TRUE(OleWriteMsg(fd, m)) << "kind " << (int)m.kind;
    return m.seq;
  }
  // The next message, or false at the end of the connection.
  bool Next(OleMsg* m) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kGuardMs) <= 0) {
      ADD_FAILURE() << "the server said nothing for " << kGuardMs << " ms";
      return false;
    }
    return OleWireRead(fd, m, (uint64_t)1 << 28) == 1;
  }
  // The answer to request `s`; what comes before it is heard.
  OleMsg Answer(uint32_t s) {
    OleMsg m;
    while (Next(&m)) {
      if (m.kind == OLEMSG_REPLY && m.seq == s) return m;
      heard.push_back(m);
    }
    ADD_FAILURE() << "request " << s << " was never answered";
    m.status = -1;
    return m;
  }
  OleMsg Call(OleMsg m) { return Answer(Send(m)); }
  // Everything said until now: a request's answer comes after it.
  void Sync() {
    OleMsg hello = Req(OLEMSG_HELLO);
    hello.a = OLEWIRE_VERSION;
    Call(hello);
  }
  // Everything until the server's end closes.
  void ReadToEnd() {
    OleMsg m;
    while (Next(&m)) heard.push_back(m);
  }
  void LetGo() {
    OleWriteMsg(fd, Req(OLEMSG_BYE));
    shutdown(fd, SHUT_WR);
  }
  void Crash() {
    close(fd);
    fd = -1;
  }
  // The exit status; -1 when the server has not ended within the guard
  // time (the destructor then kills it).
  int End() {
    int status = -1;
    for (int i = 0; i < kGuardMs / 10; i++) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (r < 0 && errno != EINTR) break;
      poll(nullptr, 0, 10);  // only a guard: a server that ends returns at once
    }
    ADD_FAILURE() << "the server did not end";
    return -1;
  }

  pid_t pid = -1;
  int fd = -1;
  uint32_t seq = 0;
  std::vector<OleMsg> heard;
};

enum Setup {
  EDITED,         // an embedded sound, shown, with a stretch deleted
  EDITED_LARGE,   // the same with 2 MB of sound: an update does not fit the socket
  SHOWN,          // an embedded sound, shown, unchanged
  HIDDEN,         // an embedded sound, never shown (SHOW=0)
  EMPTY_CREATED,  // a new object from the container (SRV_CREATE), shown
};

struct Row {
  const char* what;
  Setup setup;
  std::function<void(Peer&, Probe&, const std::string& file)> wayOut;
  std::vector<std::string> heard;  // what the container heard, in order
  bool ends;                       // the server ended by itself
  // When it stays: the window afterwards, and the sound it holds.
  std::string caption;
  bool fileMenu;  // Save in the menu, no Update
  int mode;
  int dirty;
  enum { NONE, EDIT, OTHER_FILE } holds;
  unsigned flags = 0;  // HELLO flags
  std::vector<std::string> env = {};
};

// The heard notices, in words.  `edited` is the sound as the user left it.
std::vector<std::string> Words(const std::vector<OleMsg>& heard, const std::vector<uint8_t>& edited) {
  std::vector<std::string> out;
  for (const OleMsg& m : heard) {
    switch (m.kind) {
      case OLEMSG_NOTIFY: {
        std::string w = m.a == OLE_SAVED ? "saved" : m.a == OLE_CLOSED ? "closed" : "notify " + std::to_string(m.a);
        if (m.b) w += ParseWave(m.data).data == edited ? " edited" : " other";
        out.push_back(w);
        break;
      }
      case OLEMSG_DOC_REGISTERED: out.push_back("registered " + m.s1); break;
      case OLEMSG_DOC_REVOKED: out.push_back("doc revoked"); break;
      case OLEMSG_SRV_REVOKED: out.push_back("srv revoked"); break;
      default: out.push_back("kind " + std::to_string(m.kind));
    }
  }
  return out;
}

void Answer(Probe& probe, const char* button) {
  ASSERT_NE(probe.WaitEvent("modal "), "");
  ASSERT_EQ(probe.Ask(std::string("click ") + button), "ok");
}

// The message that the sound stays, then OK.
void TellsTheSoundStays(Probe& probe) {
  std::string modal = probe.WaitEvent("modal ");
  EXPECT_NE(modal.find(kGone), std::string::npos) << modal;
  ASSERT_EQ(probe.ClickControl(IDOK), "ok");
}

const std::string kEmbedded = "Zelwave - WAVE File  in MEMO.WRI";
const std::string kEmbeddedChanged = "Zelwave - WAVE File* in MEMO.WRI";
const std::string kUntitledChanged = "Zelwave - (Untitled)*";

class WaysOut : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch.Make()); }
  Scratch scratch;
};

TEST_F(WaysOut, EveryWayOutDeliversTheSoundOrLeavesItWithTheUser) {
  auto post = [](const char* id) {
    return [id](Peer&, Probe& probe, const std::string&) { ASSERT_EQ(probe.Ask(std::string("post ") + id), "ok"); };
  };
  auto postAnd = [](const char* id, const char* button) {
    return [id, button](Peer&, Probe& probe, const std::string&) {
      ASSERT_EQ(probe.Ask(std::string("post ") + id), "ok");
      Answer(probe, button);
    };
  };
  auto formatDialog = [](Peer&, Probe& probe, const std::string&) {
    ASSERT_EQ(probe.Post(IDM_RECORDING_FORMAT), "ok");
    ASSERT_NE(probe.WaitEvent("modal "), "");
    ASSERT_EQ(probe.Ask("key 13"), "ok");  // OK, the format as offered
  };
  auto gone = [](std::function<void(Peer&)> leave) {
    return [leave](Peer& peer, Probe& probe, const std::string&) {
      leave(peer);
      TellsTheSoundStays(probe);
    };
  };
  const Row rows[] = {
      {"Update", EDITED, post("108"), {"saved edited"}, false, kEmbedded, false, 2, 0, Row::EDIT},
      {"Exit & Return, Yes", EDITED, postAnd("109", "6"), {"saved edited", "srv revoked"}, true},
      {"Exit & Return, Yes, with more sound than the socket holds", EDITED_LARGE, postAnd("109", "6"),
       {"saved edited", "srv revoked"}, true},
      {"Exit & Return, No", EDITED, postAnd("109", "7"), {"srv revoked"}, true},
      {"Exit & Return, Cancel", EDITED, postAnd("109", "2"), {}, false, kEmbeddedChanged, false, 2, 1, Row::EDIT},
      {"the user's close (Alt+F4), Yes, updates only on close", EDITED,
       [](Peer&, Probe& probe, const std::string&) {
         ASSERT_EQ(probe.Ask("key " + std::to_string(VK_F4) + " " + std::to_string(FALT)), "ok");
         Answer(probe, "6");
       },
       {"closed edited", "srv revoked"}, true, "", false, 0, 0, Row::NONE, OLEWIRE_UPDATE_ON_CLOSE},
      {"New, Yes", EDITED, postAnd("103", "6"), {"saved edited", "doc revoked", "registered (Untitled)"},
       false, "Zelwave - (Untitled) ", true, 0, 0, Row::NONE},
      {"Open (a recent file), Yes", EDITED, postAnd("131", "6"), {"saved edited", "doc revoked", "registered FILE"},
       false, "Zelwave - other.wav ", true, 1, 0, Row::OTHER_FILE},
      {"a dropped file, Yes", EDITED,
       [](Peer&, Probe& probe, const std::string& file) {
         ASSERT_EQ(probe.Ask("drop " + file), "ok");
         Answer(probe, "6");
       },
       {"saved edited", "doc revoked", "registered FILE"}, false, "Zelwave - other.wav ", true, 1, 0, Row::OTHER_FILE},
      {"Recording Format on a sound", EDITED, formatDialog, {}, false, kEmbeddedChanged, false, 2, 1, Row::EDIT},
      {"Recording Format on an empty object, then Update", EMPTY_CREATED,
       [&](Peer& peer, Probe& probe, const std::string& file) {
         formatDialog(peer, probe, file);
         ASSERT_EQ(probe.Post(IDM_UPDATE), "ok");
       },
       {"saved"}, false, kEmbedded, false, 2, 0, Row::NONE},
      {"the container stops reading while an update waits", EDITED_LARGE,
       [&](Peer&, Probe& probe, const std::string&) {
         ASSERT_EQ(probe.Post(IDM_UPDATE), "ok");
         TellsTheSoundStays(probe);
       },
       {}, false, kUntitledChanged, true, 0, 1, Row::EDIT, 0, {"ZELWAVE_OLE_STALL_MS=300"}},
      {"updates pile up past the send bound", EDITED_LARGE,
       [&](Peer&, Probe& probe, const std::string&) {
         ASSERT_EQ(probe.Post(IDM_UPDATE), "ok");
         ASSERT_EQ(probe.Post(IDM_UPDATE), "ok");
         TellsTheSoundStays(probe);
       },
       {}, false, kUntitledChanged, true, 0, 1, Row::EDIT, 0, {"ZELWAVE_OLE_SEND_LIMIT=100000"}},
      {"the container lets go", EDITED, gone([](Peer& p) { p.LetGo(); }), {}, false, kUntitledChanged, true, 0,
       1, Row::EDIT},
      {"the container dies", EDITED, gone([](Peer& p) { p.Crash(); }), {}, false, kUntitledChanged, true, 0, 1,
       Row::EDIT},
      {"the container dies while the update question is open", EDITED,
       [](Peer& peer, Probe& probe, const std::string&) {
         ASSERT_EQ(probe.Post(IDM_EXIT), "ok");
         std::string q = probe.WaitEvent("modal ");
         ASSERT_NE(q.find("Update MEMO.WRI before closing the object?"), std::string::npos) << q;
         peer.Crash();
         TellsTheSoundStays(probe);
         EXPECT_EQ(probe.Ask("modal"), "(none)") << "the question is gone with the container";
       },
       {}, false, kUntitledChanged, true, 0, 1, Row::EDIT},
      {"DOC_CLOSE of the changed object", EDITED,
       [](Peer& peer, Probe& probe, const std::string&) {
         EXPECT_EQ(peer.Call(Peer::Req(OLEMSG_DOC_CLOSE)).status, OLE_OK);
         TellsTheSoundStays(probe);
       },
       {"doc revoked", "registered (Untitled)"}, false, kUntitledChanged, true, 0, 1, Row::EDIT},
      {"DOC_CLOSE of the unchanged object", SHOWN,
       [](Peer& peer, Probe&, const std::string&) {
         // The revoke ends with the document's release, queued after it.
         EXPECT_EQ(peer.Call(Peer::Req(OLEMSG_DOC_CLOSE)).status, OLE_WAIT_FOR_RELEASE);
       },
       {"doc revoked", "srv revoked"}, true},
      {"the Play verb on the sound the user changed", EDITED,
       [](Peer& peer, Probe&, const std::string&) {
         OleMsg play = Peer::Req(OLEMSG_OBJ_DOVERB);
         play.a = 0;
         play.b = 1;
         EXPECT_EQ(peer.Call(play).status, OLE_OK);
       },
       {}, false, kEmbeddedChanged, false, 2, 1, Row::EDIT},
      {"two Play verbs on a hidden sound", HIDDEN,
       [](Peer& peer, Probe& probe, const std::string&) {
         OleMsg play = Peer::Req(OLEMSG_OBJ_DOVERB);
         uint32_t first = peer.Send(play);
         uint32_t second = peer.Send(play);
         EXPECT_EQ(peer.Answer(first).status, OLE_OK);
         EXPECT_EQ(peer.Answer(second).status, OLE_ERROR_TERMINATE) << "the server was ending";
       },
       {"srv revoked"}, true},
  };
  std::string other = scratch.Path("other.wav");
  std::vector<uint8_t> otherSamples = Ramp(3000, 7);
  ASSERT_TRUE(WriteAll(other, Wave(otherSamples)));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Probe probe;
    Peer peer;
    std::string settings = "FILE1=" + other + "\n";
    if (row.setup == HIDDEN) settings += "SHOW=0\n";
    ASSERT_TRUE(scratch.Settings(settings));
    ASSERT_TRUE(peer.Start(scratch, probe, row.env));
    OleMsg hello = Peer::Req(OLEMSG_HELLO);
    hello.a = OLEWIRE_VERSION;
    hello.b = row.flags;
    ASSERT_EQ(peer.Call(hello).status, OLE_OK);
    std::vector<uint8_t> samples = Ramp(row.setup == EDITED_LARGE ? 2u << 20 : 8000);
    if (row.setup == EMPTY_CREATED) {
      ASSERT_EQ(peer.Call(Peer::Req(OLEMSG_SRV_CREATE, "ZELWV", "out1.wav")).status, OLE_OK);
    } else {
      ASSERT_EQ(peer.Call(Peer::Req(OLEMSG_SRV_EDIT, "ZELWV", "memo sound")).status, OLE_OK);
    }
    ASSERT_EQ(peer.Call(Peer::Req(OLEMSG_DOC_SETHOSTNAMES, "zelwave test", "C:\\DOCS\\MEMO.WRI")).status, OLE_OK);
    ASSERT_EQ(peer.Call(Peer::Req(OLEMSG_DOC_GETOBJECT, "WAVEOBJECT")).status, OLE_OK);
    if (row.setup != EMPTY_CREATED) {
      OleMsg set = Peer::Req(OLEMSG_OBJ_SETDATA, "Native");
      set.data = Wave(samples);
      ASSERT_EQ(peer.Call(set).status, OLE_OK);
    } else {
      samples.clear();
    }
    if (row.setup != HIDDEN) {
      OleMsg edit = Peer::Req(OLEMSG_OBJ_DOVERB);
      edit.a = 1;
      edit.b = 1;
      edit.c = 1;
      ASSERT_EQ(peer.Call(edit).status, OLE_OK);
    }
    std::vector<uint8_t> edited = samples;
    if (row.setup == EDITED || row.setup == EDITED_LARGE) {
      ASSERT_EQ(probe.Ask("drag 40 120"), "ok");
      unsigned s = 0, e = 0;
      ASSERT_EQ(sscanf(probe.Ask("selection").c_str(), "%u %u", &s, &e), 2);
      ASSERT_LT(s, e);
      ASSERT_EQ(probe.Ask("key 46"), "ok");  // Del
      ASSERT_EQ(probe.Ask("dirty"), "1");
      edited.erase(edited.begin() + s, edited.begin() + e);
    }
    peer.heard.clear();

    row.wayOut(peer, probe, other);
    if (HasFatalFailure()) return;

    std::vector<std::string> want = row.heard;
    for (std::string& w : want)
      if (w == "registered FILE") w = "registered " + other;
    if (row.ends) {
      peer.ReadToEnd();
    } else if (peer.fd >= 0 && row.caption != kUntitledChanged) {
      // What the way out sends may come after the probe's answers: wait
      // for as much as is due, then for the answer to a request after it.
      OleMsg m;
      while (peer.heard.size() < want.size() && peer.Next(&m))
        if (m.kind != OLEMSG_REPLY) peer.heard.push_back(m);
      peer.Sync();
    }
    EXPECT_EQ(Words(peer.heard, edited), want);

    if (!row.ends) {
      EXPECT_EQ(probe.Ask("caption"), row.caption);
      EXPECT_EQ(probe.MenuText(IDM_SAVE) != "(none)", row.fileMenu);
      EXPECT_EQ(probe.MenuText(IDM_UPDATE) == "(none)", row.fileMenu);
      EXPECT_EQ(probe.MenuText(IDM_EXIT), row.fileMenu ? "E&xit" : "E&xit && Return to MEMO.WRI");
      EXPECT_EQ(probe.Ask("mode"), std::to_string(row.mode));
      EXPECT_EQ(probe.Ask("dirty"), std::to_string(row.dirty));
      size_t holds = row.holds == Row::EDIT ? edited.size() : row.holds == Row::OTHER_FILE ? otherSamples.size() : 0;
      EXPECT_EQ(probe.Ask("length"), std::to_string(holds)) << "the sound in the program";
      EXPECT_EQ(probe.Ask("visible"), "1");
      // The user closes it, and a changed sound is asked about once more.
      ASSERT_EQ(probe.Post(IDM_EXIT), "ok");
      if (row.dirty) Answer(probe, "7");
      if (peer.fd >= 0) peer.ReadToEnd();
    }
    EXPECT_EQ(peer.End(), 0);
    probe.Drain();
    EXPECT_FALSE(probe.Saw("modal Zelwave|StartRevokingServer")) << "no developer's message";
    if (row.setup == HIDDEN) {
      EXPECT_FALSE(probe.Saw("modal ")) << "nothing waits for a user who sees nothing";
    }
  }
}

// A new object from the container is edited for it: the File menu speaks
// of the container's document, and Ctrl+S updates it.
TEST_F(WaysOut, ANewObjectGetsTheEmbeddedMenusAndCtrlSUpdatesIt) {
  Probe probe;
  Peer peer;
  ASSERT_TRUE(peer.Start(scratch, probe, {}));
  OleMsg hello = Peer::Req(OLEMSG_HELLO);
  hello.a = OLEWIRE_VERSION;
  ASSERT_EQ(peer.Call(hello).status, OLE_OK);
  ASSERT_EQ(peer.Call(Peer::Req(OLEMSG_SRV_CREATE, "ZELWV", "out1.wav")).status, OLE_OK);
  ASSERT_EQ(peer.Call(Peer::Req(OLEMSG_DOC_GETOBJECT, "WAVEOBJECT")).status, OLE_OK);
  OleMsg show = Peer::Req(OLEMSG_OBJ_SHOW);
  show.a = 1;
  ASSERT_EQ(peer.Call(show).status, OLE_OK);
  EXPECT_EQ(probe.MenuText(IDM_UPDATE), "&Update Client Document");
  EXPECT_EQ(probe.MenuText(IDM_SAVE), "(none)");
  EXPECT_EQ(probe.MenuText(IDM_SAVEAS), "Save Copy As..");
  peer.heard.clear();
  ASSERT_EQ(probe.Ask("key 83 8"), "ok");  // Ctrl+S
  OleMsg m;
  ASSERT_TRUE(peer.Next(&m));
  EXPECT_EQ(m.kind, OLEMSG_NOTIFY);
  EXPECT_EQ(m.a, (uint32_t)OLE_SAVED);
  EXPECT_EQ(probe.Ask("modal"), "(none)") << "no Save As dialog";
  peer.LetGo();
  peer.ReadToEnd();
  EXPECT_EQ(peer.End(), 0);
}

}  // namespace
