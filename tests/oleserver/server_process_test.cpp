// Zelwave as a real embedding server: each test starts the built program
// with "-Embedding" through the client library (headless display, virtual
// wave driver, its own settings, registration database and folder) and
// talks to it the way a container does; the test probe shows what the
// server's window shows and gives it the user's keys and clicks.
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "core/EditState.h"
#include "oleserver/server_process.h"
#include "resources/ResourceIds.h"
#include "support/sanitizer.h"

namespace {

using namespace embedtest;

void Put32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

const char kClass[] = "ZELWV";

class ServerProcess : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch.Make()); }
  void TearDown() override {
    if (srv) OleCliRelease(srv, kGuardMs);
    srv = nullptr;
  }

  // Starts the server with the given settings file lines.
  void Launch(unsigned flags = 0, const std::string& settings = "") {
    if (!settings.empty()) {
      ASSERT_TRUE(scratch.Settings(settings));
    }
    std::string err;
    srv = LaunchServer(scratch, probe, flags, &err);
    ASSERT_TRUE(srv) << err;
  }

  // What a container does to embed a sound: Edit, names, object, data.
  void Embed(const std::vector<uint8_t>& wave, const char* hostDoc = "C:\\DOCS\\MEMO.WRI") {
    EmbedSound(srv, wave, hostDoc);
  }

  std::vector<uint8_t> Native() {
    std::vector<uint8_t> out;
    EXPECT_EQ(OleCliGetData(srv, OleCliNamed("Native"), &out), OLE_OK);
    return out;
  }

  // Ends the server and returns its exit status.
  int End() {
    int rc = OleCliRelease(srv, kGuardMs);
    srv = nullptr;
    return rc;
  }

  // The next notice of `kind` (and, for notifications, `code`).
  bool NextNotice(uint8_t kind, int code, OleCliNotice* out) {
    while (OleCliNextNotice(srv, out, kGuardMs))
      if (out->kind == kind && (kind != OLEMSG_NOTIFY || out->code == code)) return true;
    return false;
  }

  Scratch scratch;
  Probe probe;
  OleCliServer* srv = nullptr;
};

TEST_F(ServerProcess, FirstStartRegistersTheClassSoTheNextIsFoundByIt) {
  Launch();
  EXPECT_EQ(End(), 0) << "a server nobody asked for a document ends when let go";
  // The program wrote its own path under the class: launch by class alone.
  std::string err;
  probe.Open();
  srv = OleCliLaunch(kClass, 0, nullptr, &err);
  probe.ServerStarted();
  ASSERT_TRUE(srv) << err;
  EXPECT_EQ(probe.WaitEvent("ready"), "ready");
  EXPECT_EQ(End(), 0);
}

TEST_F(ServerProcess, QueryProtocolKnowsOnlyStdFileEditing) {
  Launch();
  Embed(Wave(Ramp(800)));
  struct Case {
    const char* protocol;
    bool supported;
  } cases[] = {{"StdFileEditing", true},  {"stdfileediting", false}, {"StdExecute", false},
               {"", false},               {"StdFileEditing ", false}, {"Static", false}};
  for (const Case& c : cases) {
    bool supported = !c.supported;
    EXPECT_EQ(OleCliQueryProtocol(srv, c.protocol, &supported), OLE_OK);
    EXPECT_EQ(supported, c.supported) << '"' << c.protocol << '"';
  }
}

TEST_F(ServerProcess, NativeDataIsTheWholeSoundOrTheSelection) {
  Launch();
  std::vector<uint8_t> samples = Ramp(6000);
  Embed(Wave(samples));
  WaveParts whole = ParseWave(Native());
  ASSERT_TRUE(whole.ok);
  EXPECT_EQ(whole.formatTag, 1);
  EXPECT_EQ(whole.rate, 8000u);
  EXPECT_EQ(whole.bits, 8);
  EXPECT_EQ(whole.data, samples) << "nothing selected: the whole sound";

  ASSERT_EQ(OleCliDoVerb(srv, 1, true, true), OLE_OK);  // Edit: the user sees the sound
  EXPECT_EQ(probe.Ask("drag 30 90"), "ok");
  std::string sel = probe.Ask("selection");
  unsigned start = 0, end = 0;
  ASSERT_EQ(sscanf(sel.c_str(), "%u %u", &start, &end), 2) << sel;
  ASSERT_LT(start, end);
  ASSERT_LE(end, samples.size());
  WaveParts part = ParseWave(Native());
  ASSERT_TRUE(part.ok);
  EXPECT_EQ(part.data, std::vector<uint8_t>(samples.begin() + start, samples.begin() + end))
      << "the selection " << start << ".." << end;
  EXPECT_EQ(part.rate, 8000u);
  EXPECT_TRUE(LeftFiles(scratch.Dir()).empty()) << "temporary files stay behind";
}

// The whole sound goes back to the container with the title it came
// with; a selection, like the clipboard, carries only its sound.
TEST_F(ServerProcess, NativeDataOfTheWholeSoundKeepsItsTitle) {
  Launch();
  std::vector<uint8_t> samples = Ramp(6000);
  std::vector<uint8_t> wave = Wave(samples);
  const uint8_t list[] = {'L', 'I', 'S', 'T', 16, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M',
                          4, 0, 0, 0, 'M', 'e', 'm', 0};
  wave.insert(wave.begin() + 36, list, list + sizeof list);
  Put32At(wave, 4, (uint32_t)wave.size() - 8);
  Embed(wave);
  auto has = [](const std::vector<uint8_t>& b, const char* what) {
    std::string s(b.begin(), b.end());
    return s.find(what) != std::string::npos;
  };
  std::vector<uint8_t> whole = Native();
  EXPECT_TRUE(has(whole, "INFOINAM")) << "the title goes back with the whole sound";
  EXPECT_EQ(ParseWave(whole).data, samples);
  ASSERT_EQ(OleCliDoVerb(srv, 1, true, true), OLE_OK);
  EXPECT_EQ(probe.Ask("drag 30 90"), "ok");
  std::vector<uint8_t> part = Native();
  EXPECT_TRUE(ParseWave(part).ok);
  EXPECT_FALSE(has(part, "INFOINAM")) << "a selection carries only its sound";
}

TEST_F(ServerProcess, NativeDataClearsTheChangeMarkPictureAndLinksDoNot) {
  Launch();
  std::string templ = scratch.Path("template.wav");
  ASSERT_TRUE(WriteAll(templ, Wave(Ramp(3000, 5))));
  ASSERT_EQ(OleCliCreateFromTemplate(srv, kClass, "new sound", templ.c_str()), OLE_OK);
  ASSERT_EQ(OleCliGetObject(srv, "WAVEOBJECT"), OLE_OK);
  ASSERT_EQ(probe.Ask("dirty"), "1") << "a sound from a template is new to the client";
  EXPECT_NE(probe.Ask("caption").find('*'), std::string::npos) << probe.Ask("caption");

  struct Case {
    OleCliFormat format;
    const char* what;
  } keep[] = {{OleCliNamed("ObjectLink"), "ObjectLink"},
              {OleCliNamed("OwnerLink"), "OwnerLink"},
              {OleCliStandard(CF_METAFILEPICT), "picture"},
              {OleCliStandard(CF_BITMAP), "bitmap"}};
  for (const Case& c : keep) {
    std::vector<uint8_t> data;
    EXPECT_EQ(OleCliGetData(srv, c.format, &data), OLE_OK) << c.what;
    EXPECT_FALSE(data.empty()) << c.what;
    EXPECT_EQ(probe.Ask("dirty"), "1") << c.what << " must not clear the change mark";
  }
  WaveParts got = ParseWave(Native());
  EXPECT_EQ(got.data, Ramp(3000, 5));
  EXPECT_EQ(probe.Ask("dirty"), "0");
  EXPECT_EQ(probe.Ask("caption").find('*'), std::string::npos) << probe.Ask("caption");
}

TEST_F(ServerProcess, LinkTextNamesClassDocumentAndItem) {
  Launch();
  Embed(Wave(Ramp(100)));
  for (const char* f : {"ObjectLink", "OwnerLink"}) {
    std::vector<uint8_t> link;
    ASSERT_EQ(OleCliGetData(srv, OleCliNamed(f), &link), OLE_OK);
    // SetHostNames renamed the document after the client's.
    std::string want("ZELWV\0C:\\DOCS\\MEMO.WRI\0WAVEOBJECT\0\0", 35);
    EXPECT_EQ(std::string(link.begin(), link.end()), want) << f;
  }
}

TEST_F(ServerProcess, ForeignFormatsAreRefusedAndTheSoundStays) {
  Launch();
  std::vector<uint8_t> samples = Ramp(1200);
  Embed(Wave(samples));
  struct Case {
    OleCliFormat format;
    const char* what;
  } foreign[] = {{OleCliNamed("Rich Text Format"), "a registered name"},
                 {OleCliStandard(CF_TEXT), "text"},
                 {OleCliStandard(99), "an unknown number"}};
  for (const Case& c : foreign) {
    std::vector<uint8_t> data{1, 2, 3};
    EXPECT_EQ(OleCliGetData(srv, c.format, &data), OLE_ERROR_FORMAT) << c.what;
    EXPECT_TRUE(data.empty()) << c.what;
  }
  struct Set {
    OleCliFormat format;
    const char* what;
  } sets[] = {{OleCliStandard(CF_BITMAP), "bitmap"},
              {OleCliStandard(CF_METAFILEPICT), "picture"},
              {OleCliNamed("OwnerLink"), "link"}};
  for (const Set& s : sets)
    EXPECT_EQ(OleCliSetData(srv, s.format, Wave(Ramp(10, 9))), OLE_ERROR_FORMAT) << s.what;
  EXPECT_EQ(ParseWave(Native()).data, samples) << "refused data must not touch the sound";
}

TEST_F(ServerProcess, FormatsComeInTheirOrder) {
  Launch();
  Embed(Wave(Ramp(100)));
  std::vector<std::string> got;
  OleCliFormat f;
  for (int i = 0; i < 10; i++) {
    OleCliFormat next;
    ASSERT_EQ(OleCliEnumFormats(srv, f, &next), OLE_OK);
    if (next.name.empty() && next.number == 0) break;
    got.push_back(next.name.empty() ? std::to_string(next.number) : next.name);
    f = next;
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Native", "OwnerLink", "3", "2", "ObjectLink"}));
  OleCliFormat after;
  ASSERT_EQ(OleCliEnumFormats(srv, OleCliNamed("Rich Text Format"), &after), OLE_OK);
  EXPECT_TRUE(after.name.empty() && after.number == 0) << "a format not offered has no next";
}

TEST_F(ServerProcess, PictureIsTheIconAsAMetafileSizedForTheScreen) {
  Launch();
  Embed(Wave(Ramp(100)));
  std::vector<uint8_t> pict;
  ASSERT_EQ(OleCliGetData(srv, OleCliStandard(CF_METAFILEPICT), &pict), OLE_OK);
  ASSERT_GE(pict.size(), 12u + 18u);
  // The headless screen has 96 pixels per inch and 32-pixel icons.
  EXPECT_EQ((int32_t)Get32(&pict[0]), 8) << "MM_ANISOTROPIC";
  EXPECT_EQ((int32_t)Get32(&pict[4]), 847);
  EXPECT_EQ((int32_t)Get32(&pict[8]), 847);
  // A standard metafile: its header counts 9 words and its size in words.
  const uint8_t* wmf = &pict[12];
  size_t bytes = pict.size() - 12;
  EXPECT_EQ(wmf[2] | wmf[3] << 8, 9);
  EXPECT_EQ(wmf[4] | wmf[5] << 8, 0x0300);
  EXPECT_EQ((size_t)Get32(wmf + 6) * 2, bytes);

  std::vector<uint8_t> bmp;
  ASSERT_EQ(OleCliGetData(srv, OleCliStandard(CF_BITMAP), &bmp), OLE_OK);
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Get32(&bmp[18]), 32u);
  EXPECT_EQ(Get32(&bmp[22]), 32u);
  EXPECT_EQ(bmp.size(), 54u + 32 * 32 * 4);
}

TEST_F(ServerProcess, UpdateItemsNameTheTailOfTheClientDocument) {
  Launch();
  ASSERT_EQ(OleCliEdit(srv, kClass, "memo sound"), OLE_OK);
  EXPECT_EQ(probe.MenuText(IDM_UPDATE), "&Update Client Document");
  EXPECT_EQ(probe.MenuText(IDM_EXIT), "E&xit && Return to Client Document");
  EXPECT_EQ(probe.MenuText(IDM_SAVEAS), "Save Copy As..");
  EXPECT_EQ(probe.MenuText(IDM_SAVE), "(none)") << "Save became Update";

  struct Case {
    const char* doc;
    const char* tail;
  } cases[] = {{"C:\\DOCS\\MEMO.WRI", "MEMO.WRI"}, {"NOTES", "NOTES"}, {"D:\\A\\B\\", ""}};
  for (const Case& c : cases) {
    ASSERT_EQ(OleCliSetHostNames(srv, "Write", c.doc), OLE_OK);
    EXPECT_EQ(probe.MenuText(IDM_UPDATE), std::string("&Update ") + c.tail) << c.doc;
    EXPECT_EQ(probe.MenuText(IDM_EXIT), std::string("E&xit && Return to ") + c.tail) << c.doc;
    EXPECT_EQ(probe.Ask("caption"), std::string("Zelwave - WAVE File  in ") + c.tail) << c.doc;
  }
}

TEST_F(ServerProcess, EscInTheObjectUpdateDialogContinuesEditing) {
  Launch(OLECLI_UPDATE_ON_CLOSE);
  std::vector<uint8_t> samples = Ramp(2000);
  Embed(Wave(samples), "C:\\DOCS\\MEMO.WRI");
  // A container that asks twice still holds one place among the clients.
  ASSERT_EQ(OleCliGetObject(srv, "WAVEOBJECT"), OLE_OK);

  ASSERT_EQ(probe.Post(IDM_UPDATE), "ok");  // File, Update
  std::string modal = probe.WaitEvent("modal ");
  EXPECT_EQ(modal,
            "modal Object Update|&Continue Editing|Update && E&xit|"
            "This zelwave test document can only be updated when you exit Zelwave.");
  ASSERT_EQ(probe.Ask("key 27"), "ok");
  EXPECT_EQ(probe.Ask("modal"), "(none)") << "Esc ends the dialog";
  EXPECT_EQ(probe.Ask("mode"), "2") << "still editing the object";
  bool supported = false;
  EXPECT_EQ(OleCliQueryProtocol(srv, "StdFileEditing", &supported), OLE_OK) << "still serving";
  OleCliNotice n;
  while (OleCliNextNotice(srv, &n, 0))
    EXPECT_NE(n.kind, OLEMSG_NOTIFY) << "Continue Editing sends nothing, got code " << n.code;

  // Update & Exit: the client gets the sound as the object closes, once.
  ASSERT_EQ(probe.Post(IDM_UPDATE), "ok");
  EXPECT_EQ(probe.WaitEvent("modal "), modal);
  ASSERT_EQ(probe.ClickControl(IDC_UPDATE_EXIT), "ok");
  int closed = 0;
  bool revoked = false;
  while (OleCliNextNotice(srv, &n, kGuardMs)) {
    if (n.kind == OLEMSG_NOTIFY && n.code == OLE_CLOSED) {
      closed++;
      EXPECT_TRUE(n.hasNative);
      EXPECT_EQ(ParseWave(n.native).data, samples);
    }
    if (n.kind == OLEMSG_SRV_REVOKED) {
      revoked = true;
      break;
    }
  }
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(revoked);
  EXPECT_EQ(End(), 0);
}

TEST_F(ServerProcess, PlayVerbShowsAsTheSettingsSayAndWaitsWhenSync) {
  struct Case {
    const char* settings;
    bool shown;
    bool waits;
  } cases[] = {{"SHOW=0\nSYNC=1\n", false, true}, {"SHOW=2\nSYNC=0\n", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Launch(0, c.settings);
    Embed(Wave(Ramp(2000)));  // a quarter of a second
    ASSERT_EQ(OleCliDoVerb(srv, 0, true, true), OLE_OK);
    OleCliNotice n;
    EXPECT_TRUE(NextNotice(OLEMSG_SRV_REVOKED, 0, &n)) << "after Play the server ends";
    EXPECT_EQ(End(), 0);
    probe.Drain();
    int verb = probe.IndexOf("doverb 0 0");
    ASSERT_GE(verb, 0);
    EXPECT_EQ(probe.Saw("show 1"), c.shown);
    int done = probe.IndexOf(Probe::CommandReport(IDM_EDIT_PANEL) + " " + std::to_string(PN_DONE));
    if (c.waits) {
      EXPECT_EQ(probe.Events()[verb], "doverb 0 0 busy 0");
      EXPECT_GE(done, 0);
      EXPECT_LT(done, verb) << "playback ended before the verb returned";
    } else {
      EXPECT_EQ(probe.Events()[verb], "doverb 0 0 busy 1") << "returned while playing";
    }
    probe.Reset();
  }
}

TEST_F(ServerProcess, PlayThatCannotStartAnswers40AndTheServerStays) {
  Launch(0, "SHOW=0\nSYNC=1\n");
  ASSERT_EQ(OleCliEdit(srv, kClass, "empty"), OLE_OK);
  ASSERT_EQ(OleCliGetObject(srv, "WAVEOBJECT"), OLE_OK);
  OLESTATUS verb = -1;
  std::thread t([&] { verb = OleCliDoVerb(srv, 0, true, true); });
  std::string modal = probe.WaitEvent("modal ");  // the error message waits for the user
  EXPECT_NE(modal.find("Zelwave"), std::string::npos) << modal;
  EXPECT_EQ(probe.Ask("key 13"), "ok");
  t.join();
  EXPECT_EQ(verb, OLE_ERROR_DOVERB);
  bool supported = false;
  EXPECT_EQ(OleCliQueryProtocol(srv, "StdFileEditing", &supported), OLE_OK) << "still serving";
  EXPECT_TRUE(supported);
  EXPECT_FALSE(probe.Saw("srvrelease"));
  EXPECT_EQ(probe.Ask("mode"), "2");
  EXPECT_EQ(End(), 0);
}

TEST_F(ServerProcess, LettingGoEndsTheServerUnlessTheUserLooksAtAFile) {
  std::string file = scratch.Path("bell.wav");
  ASSERT_TRUE(WriteAll(file, Wave(Ramp(500))));
  struct Case {
    const char* what;
    bool openFile;
    bool show;
    bool stays;
  } cases[] = {{"visible file document", true, true, true},
               {"hidden file document", true, false, false},
               {"visible embedded object", false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch();
    if (c.openFile) {
      ASSERT_EQ(OleCliOpen(srv, file.c_str()), OLE_OK);
    } else {
      Embed(Wave(Ramp(500)));
    }
    ASSERT_EQ(OleCliGetObject(srv, "WAVEOBJECT"), OLE_OK);
    if (c.show) {
      ASSERT_EQ(OleCliShow(srv, true), OLE_OK);
    }
    EXPECT_EQ(probe.Ask("visible"), c.show ? "1" : "0");
    EXPECT_EQ(probe.Ask("mode"), c.openFile ? "1" : "2");
    OleCliLetGo(srv);
    EXPECT_EQ(probe.WaitEvent("srvrelease "), "srvrelease registered");
    if (c.stays) {
      EXPECT_EQ(probe.Ask("visible"), "1") << "the user's window stays";
      int status = 0;
      EXPECT_EQ(waitpid(OleCliProcess(srv), &status, WNOHANG), 0) << "still running";
      ASSERT_EQ(probe.Post(IDM_EXIT), "ok");  // the user closes it
    }
    EXPECT_EQ(probe.WaitEvent("srvrelease "), "srvrelease revoking");
    EXPECT_EQ(End(), 0);
    probe.Reset();
  }
}

TEST_F(ServerProcess, ASoundThatCannotBeLoadedGets19AndTheObjectStays) {
  Launch();
  std::vector<uint8_t> samples = Ramp(1500);
  Embed(Wave(samples));
  ASSERT_EQ(OleCliDoVerb(srv, 1, true, true), OLE_OK);
  std::string caption = probe.Ask("caption");
  std::vector<uint8_t> riffNoWave = Wave(Ramp(20));
  memcpy(&riffNoWave[8], "AVI ", 4);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } bad[] = {{"text", {'h', 'e', 'l', 'l', 'o'}},
             {"a RIFF file of another kind", riffNoWave},
             {"a WAVE cut inside its header", std::vector<uint8_t>(riffNoWave.begin(), riffNoWave.begin() + 30)},
             {"nothing", {}}};
  for (const Case& c : bad) {
    EXPECT_EQ(OleCliSetData(srv, OleCliNamed("Native"), c.bytes), OLE_ERROR_GENERIC) << c.what;
    EXPECT_EQ(ParseWave(Native()).data, samples) << c.what << ": the object is as it was";
    EXPECT_EQ(probe.Ask("caption"), caption) << c.what;
    EXPECT_EQ(probe.Ask("mode"), "2");
  }
  // Still serving: a sound it can read is taken.
  std::vector<uint8_t> next = Ramp(900, 4);
  EXPECT_EQ(OleCliSetData(srv, OleCliNamed("Native"), Wave(next)), OLE_OK);
  EXPECT_EQ(ParseWave(Native()).data, next);
  EXPECT_FALSE(probe.Saw("modal ")) << "the client is told, not the user";
  EXPECT_TRUE(LeftFiles(scratch.Dir()).empty()) << "temporary files stay behind";
  EXPECT_EQ(End(), 0);
}

// A container of our own on a raw socketpair, for what the client library
// never does: stop reading, claim more than it sends.
class RawContainer {
 public:
  ~RawContainer() {
    if (fd >= 0) close(fd);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Starts the server with `env` ("NAME=value" pairs) added.
  bool Start(Scratch& scratch, Probe& probe, const std::vector<std::string>& env = {}) {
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
  void Send(OleMsg m) { EXPECT_TRUE(TrySend(m)); }
  // False once the server has hung up.
  bool TrySend(OleMsg m) {
    m.seq = ++seq;
    return OleWriteMsg(fd, m);
  }
  // A request and its answer (notices before it are passed over).
  OleMsg Call(OleMsg m) {
    Send(m);
    OleMsg r;
    while (OleWireRead(fd, &r, 1 << 26) == 1)
      if (r.kind == OLEMSG_REPLY && r.seq == seq) return r;
    ADD_FAILURE() << "no answer to kind " << (int)m.kind;
    return OleMsg();
  }
  static OleMsg Req(uint8_t kind, const std::string& s1 = "") {
    OleMsg m;
    m.kind = kind;
    m.s1 = s1;
    return m;
  }
  // A visible file document, which the program keeps when the container goes.
  void OpenVisible(const std::string& file) {
    OleMsg hello = Req(OLEMSG_HELLO);
    hello.a = OLEWIRE_VERSION;
    EXPECT_EQ(Call(hello).status, OLE_OK);
    EXPECT_EQ(Call(Req(OLEMSG_SRV_OPEN, file)).status, OLE_OK);
    EXPECT_EQ(Call(Req(OLEMSG_DOC_GETOBJECT, "WAVEOBJECT")).status, OLE_OK);
    OleMsg show = Req(OLEMSG_OBJ_SHOW);
    show.a = 1;
    EXPECT_EQ(Call(show).status, OLE_OK);
  }
  // Reads until the server's end closes; the number of bytes read.
  size_t ReadToEnd() {
    size_t n = 0;
    char b[65536];
    for (;;) {
      ssize_t r = read(fd, b, sizeof b);
      if (r <= 0) return n;
      n += (size_t)r;
    }
  }
  int End() {
    int status = -1;
    if (waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid = -1;
  int fd = -1;
  uint32_t seq = 0;
};

// The server's memory from /proc: "VmRSS" or "VmHWM" (the peak), in bytes.
long long ProcMemory(pid_t pid, const char* field) {
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long long kb = -1;
  size_t n = strlen(field);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, field, n) == 0 && line[n] == ':') kb = atoll(line + n + 1);
  fclose(f);
  return kb < 0 ? -1 : kb * 1024;
}

TEST_F(ServerProcess, AContainerThatStopsReadingNeitherFreezesTheWindowNorHoldsItForever) {
  std::string file = scratch.Path("bell.wav");
  ASSERT_TRUE(WriteAll(file, Wave(Ramp(200000))));
  RawContainer c;
  // Hang up once more than 8 MB wait behind the reply being written.
  ASSERT_TRUE(c.Start(scratch, probe, {"ZELWAVE_OLE_SEND_LIMIT=8000000"}));
  c.OpenVisible(file);
  // Twenty requests for the 200 KB sound, and not a byte read: before
  // this, the window stopped in the middle of a reply.
  for (int i = 0; i < 20; i++) c.Send(RawContainer::Req(OLEMSG_OBJ_GETDATA, "Native"));
  // The probe is served on the window's thread: its answers show the
  // thread runs, paints and takes the user's input meanwhile.
  long long waiting = 0;
  for (int i = 0; i < 200 && waiting < 2000000; i++) waiting = atoll(probe.Ask("waiting").c_str());
  EXPECT_GE(waiting, 2000000) << "the replies wait in the queue";
  long paints = atol(probe.Ask("paints").c_str());
  EXPECT_EQ(probe.Ask("repaint"), "ok");
  EXPECT_GT(atol(probe.Ask("paints").c_str()), paints) << "the window painted";
  EXPECT_EQ(probe.Ask("drag 30 90"), "ok");
  EXPECT_NE(probe.Ask("selection"), "0 0") << "the window took the mouse";
  EXPECT_EQ(probe.Ask("visible"), "1");
  // Native data is the selection: the rewind button lets it go again.
  EXPECT_EQ(probe.Post(IDC_BUTTON_REWIND), "ok");
  EXPECT_EQ(probe.Ask("selection"), "0 0");
  // Thirty more: past the bound, the server hangs up, and the program
  // goes on as after any container's leaving: the user's file stays open.
  // The server may hang up before the last of them is written.
  for (int i = 0; i < 30; i++)
    if (!c.TrySend(RawContainer::Req(OLEMSG_OBJ_GETDATA, "Native"))) break;
  EXPECT_EQ(probe.WaitEvent("srvrelease "), "srvrelease registered");
  EXPECT_EQ(probe.Ask("waiting"), "0");
  EXPECT_EQ(probe.Ask("mode"), "1");
  EXPECT_EQ(probe.Ask("visible"), "1");
  size_t got = c.ReadToEnd();
  EXPECT_LT(got, (size_t)50 * 200000) << "not every reply went out";
  EXPECT_EQ(ReadAll(file), Wave(Ramp(200000))) << "the document's file is untouched";
  ASSERT_EQ(probe.Post(IDM_EXIT), "ok");  // the user closes it
  EXPECT_EQ(c.End(), 0);
}

TEST_F(ServerProcess, AClaimedSizeCostsNothingUntilTheBytesArrive) {
  std::string file = scratch.Path("bell.wav");
  ASSERT_TRUE(WriteAll(file, Wave(Ramp(500))));
  struct Case {
    const char* what;
    uint64_t claim;
    size_t send;
    bool refusedAtOnce;
  } cases[] = {{"4 GB claimed, 48 MB sent", (uint64_t)1 << 32, 48u << 20, false},
               {"8 GB claimed: more than a sound can be", (uint64_t)8 << 30, 48u << 20, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RawContainer c;
    ASSERT_TRUE(c.Start(scratch, probe));
    c.OpenVisible(file);
    ASSERT_EQ(probe.Ask("mode"), "1");
    // The peak from here on is what the message costs.
    FILE* clear = fopen(("/proc/" + std::to_string(c.pid) + "/clear_refs").c_str(), "w");
    ASSERT_NE(clear, nullptr);
    fputs("5", clear);
    fclose(clear);
    long long before = ProcMemory(c.pid, "VmRSS");
    ASSERT_GT(before, 0);
    uint8_t len[8];
    for (int i = 0; i < 8; i++) len[i] = (uint8_t)(k.claim >> (8 * i));
    ASSERT_EQ(write(c.fd, len, 8), 8);
    std::vector<uint8_t> chunk(1 << 20, 0x5A);
    size_t sent = 0;
    while (sent < k.send) {
      ssize_t w = send(c.fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (w <= 0) break;  // hung up on
      sent += (size_t)w;
    }
    if (k.refusedAtOnce) {
      OleMsg refusal;
      ASSERT_EQ(OleWireRead(c.fd, &refusal, 1 << 20), 1);
      EXPECT_EQ(refusal.status, OLE_ERROR_PROTOCOL);
    } else {
      EXPECT_EQ(sent, k.send);
    }
    // Ends the message short; the server takes what came and lets go.
    shutdown(c.fd, SHUT_WR);
    EXPECT_EQ(probe.WaitEvent("srvrelease "), "srvrelease registered");
    long long peak = ProcMemory(c.pid, "VmHWM");
    long long slack = 16 << 20;
    EXPECT_LE(peak - before, ((long long)(k.refusedAtOnce ? 0 : k.send) + slack) * zt::kMemoryScale)
        << "the peak grew by " << (peak - before) / 1024 << " KB";
    EXPECT_EQ(probe.Ask("mode"), "1") << "the program goes on";
    ASSERT_EQ(probe.Post(IDM_EXIT), "ok");
    EXPECT_EQ(c.End(), 0);
    probe.Reset();
  }
}

// A container of our own that writes raw bytes: the library's decoder
// must refuse a message whose data claims more than the body holds.
TEST_F(ServerProcess, AMalformedMessageIsRefusedAndTheSoundIsUntouched) {
  std::string file = scratch.Path("keep.wav");
  std::vector<uint8_t> original = Wave(Ramp(700));
  ASSERT_TRUE(WriteAll(file, original));
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  ASSERT_TRUE(probe.Open());
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    fcntl(sv[1], F_SETFD, 0);
    setenv("ZELWAVE_OLE_FD", std::to_string(sv[1]).c_str(), 1);
    execl(scratch.Program().c_str(), scratch.Program().c_str(), "-Embedding", (char*)nullptr);
    _exit(127);
  }
  close(sv[1]);
  probe.ServerStarted();
  auto call = [&](OleMsg m) {
    EXPECT_TRUE(OleWriteMsg(sv[0], m));
    OleMsg r;
    EXPECT_EQ(OleWireRead(sv[0], &r, 1 << 20), 1);
    return r;
  };
  OleMsg hello;
  hello.kind = OLEMSG_HELLO;
  hello.seq = 1;
  hello.a = OLEWIRE_VERSION;
  EXPECT_EQ(call(hello).status, OLE_OK);
  OleMsg open;
  open.kind = OLEMSG_SRV_OPEN;
  open.seq = 2;
  open.s1 = file;
  OleMsg r = call(open);
  while (r.kind != OLEMSG_REPLY) {  // the registration notice comes first
    EXPECT_EQ(OleWireRead(sv[0], &r, 1 << 20), 1);
  }
  EXPECT_EQ(r.status, OLE_OK);
  EXPECT_EQ(probe.Ask("mode"), "1");

  OleMsg bad;
  bad.kind = OLEMSG_OBJ_SETDATA;
  bad.seq = 3;
  bad.s1 = "Native";
  bad.data = Wave(Ramp(50, 3));
  std::vector<uint8_t> bytes = OleWireEncode(bad);
  // The data length follows the kind, seq, status, a, b, c, the rectangle
  // and the three strings (s1 "Native", s2 and s3 empty).
  size_t at = 8 + 1 + 4 * 9 + (4 + bad.s1.size()) + 4 + 4;
  bytes[at] += 1;
  ASSERT_EQ(write(sv[0], bytes.data(), bytes.size()), (ssize_t)bytes.size());
  OleMsg refusal;
  ASSERT_EQ(OleWireRead(sv[0], &refusal, 1 << 20), 1);
  EXPECT_EQ(refusal.kind, OLEMSG_REPLY);
  EXPECT_EQ(refusal.seq, 0u);
  EXPECT_EQ(refusal.status, OLE_ERROR_PROTOCOL);
  // Then the server hangs up; a hidden file document then ends it.
  OleMsg more;
  int rc;
  while ((rc = OleWireRead(sv[0], &more, 1 << 20)) == 1) {
    EXPECT_NE(more.kind, OLEMSG_REPLY) << "nothing of the bad message was carried out";
  }
  EXPECT_EQ(rc, 0) << "a clean end of the connection";
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(sv[0]);
  EXPECT_EQ(ReadAll(file), original) << "the document's file is untouched";
  probe.Drain();
  EXPECT_FALSE(probe.Saw("modal ")) << "nothing was asked of the user";
}

}  // namespace
