// The accelerator keys in both forms of the File menu: with a file
// document and with an object edited for a container connected over a
// socketpair (its document named after a real file, report.txt, that no
// key may write).  Each key runs in a fresh program; the row says which
// dialogs it brought up and what it did to the document and the files.
#include <poll.h>
#include <sys/socket.h>

#include "shell_fixture.h"
#include "platform/commdlg/commdlg.h"
#include "platform/olesvr/olewire.h"

using namespace shelltest;

namespace {

const char kOnDisk[] = "the bytes on disk before the key";
const char kReport[] = "the container's own report, not a sound";

class KeysTest : public ShellTest {
 protected:
  int peer = -1;
  uint32_t seq = 0;
  int updates = 0;

  void TearDown() override {
    if (peer >= 0) close(peer);
    peer = -1;
    unsetenv("ZELWAVE_OLE_FD");
    ShellTest::TearDown();
  }

  bool Readable(int ms) {
    pollfd p{peer, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
  }
  // Reads what the server sent; true for a message, counting updates.
  bool ReadOne(OleMsg* m) {
    if (OleWireRead(peer, m, 1 << 24) != 1) return false;
    if (m->kind == OLEMSG_NOTIFY && m->a == (uint32_t)OLE_SAVED) updates++;
    return true;
  }
  // A request of the container, served by the running program.
  OleMsg Call(OleMsg m) {
    m.seq = ++seq;
    EXPECT_TRUE(OleWriteMsg(peer, m));
    for (int i = 0; i < 1000; i++) {
      OleMsg r;
      if (Readable(0)) {
        if (!ReadOne(&r)) break;
        if (r.kind == OLEMSG_REPLY && r.seq == m.seq) return r;
        continue;
      }
      // Hands over what arrived as the program's own wait loop does.
      if (OleServerWaitQueued(100)) {
        BOOL more = TRUE;
        while (more) OleUnblockServer(ServerHandle, &more);
      } else {
        Readable(100);
      }
      zt::RunUntilIdle();
    }
    ADD_FAILURE() << "no reply to kind " << (int)m.kind;
    return OleMsg();
  }
  static OleMsg Req(uint8_t kind, const std::string& s1 = "", const std::string& s2 = "") {
    OleMsg m;
    m.kind = kind;
    m.s1 = s1;
    m.s2 = s2;
    return m;
  }

  // The file form: a.wav open and changed.
  void FileForm() {
    WriteWave("a.wav");
    ASSERT_TRUE(Start({"a.wav"}));
  }
  // The embedded form: a container hands over a sound for report.txt.
  void EmbeddedForm() {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peer = sv[0];
    setenv("ZELWAVE_OLE_FD", std::to_string(sv[1]).c_str(), 1);
    ASSERT_TRUE(Start({"-Embedding"}, SW_HIDE));
    OleMsg hello = Req(OLEMSG_HELLO);
    hello.a = OLEWIRE_VERSION;
    ASSERT_EQ(Call(hello).status, OLE_OK);
    ASSERT_EQ(Call(Req(OLEMSG_SRV_EDIT, "ZELWV", "memo sound")).status, OLE_OK);
    ASSERT_EQ(Call(Req(OLEMSG_DOC_SETHOSTNAMES, "Writer", Path("report.txt"))).status, OLE_OK);
    ASSERT_EQ(Call(Req(OLEMSG_DOC_GETOBJECT, "WAVEOBJECT")).status, OLE_OK);
    OleMsg set = Req(OLEMSG_OBJ_SETDATA, "Native");
    std::string wave = WaveBytes(800);
    set.data.assign(wave.begin(), wave.end());
    ASSERT_EQ(Call(set).status, OLE_OK);
    OleMsg verb = Req(OLEMSG_OBJ_DOVERB);
    verb.a = 1;
    verb.b = 1;
    verb.c = 1;
    ASSERT_EQ(Call(verb).status, OLE_OK);
    ASSERT_EQ(LaunchMode, LAUNCH_EMBEDDED);
    ASSERT_EQ(zt::MenuState(Main(), IDM_SAVE), (UINT)-1) << "Save became Update";
  }

  // Changed, a stretch selected, and the files as they were.
  void Prepare() {
    Change();
    HWND v = ViewWindow();
    RECT r;
    GetClientRect(v, &r);
    zt::Drag(v, POINT{r.right / 4, r.bottom / 2}, POINT{r.right / 2, r.bottom / 2});
    zt::RunUntilIdle();
    WriteFile(Path("a.wav"), kOnDisk);
    WriteFile(Path("report.txt"), kReport);
  }

  // What the key did, in words a row can hold.
  std::string Summary() {
    if (peer >= 0) {
      OleMsg m;
      while (Readable(0) && ReadOne(&m)) {
      }
    }
    std::string s;
    bool alive = MainWindow && IsWindow(MainWindow);
    s += "mode " + std::to_string(LaunchMode);
    DWORD len = EditState.dataLength;
    s += len == 800 ? ", whole" : len == 0 ? ", empty" : ", shorter";
    if (EditFlags & EF_CLIPBOARD) s += ", clipboard";
    if (TransportFlags & TF_BUSY) s += ", busy";
    if (!DocumentDirty) s += ", unchanged";
    if (!alive) s += ", closed";
    if (alive && zt::MenuState(Main(), IDM_SAVE) == (UINT)-1) s += ", embedded menu";
    std::string a = ReadFile(Path("a.wav"));
    if (Exists(Path("a.wav")) && a != kOnDisk)
      s += a.rfind("RIFF", 0) == 0 ? "; wrote a.wav" : "; spoiled a.wav";
    if (ReadFile(Path("report.txt")) != kReport) s += "; WROTE report.txt";
    if (updates) s += "; updated the client " + std::to_string(updates) + "x";
    return s;
  }
};

enum Reply { NONE, YES, NO, CANCEL, ESCAPE };
enum { FILE_FORM = 1, OBJECT_FORM = 2, BOTH = 3 };

struct Row {
  int forms;  // FILE_FORM, OBJECT_FORM or both
  const char* key;
  UINT vk, mods;
  std::vector<Reply> replies;      // for the dialogs the key brings up, in order
  std::vector<std::string> modals;  // their captions
  std::string file;                 // the summary in the file form
  std::string embedded;             // and while an object is edited
};

void Queue(const std::vector<Reply>& replies) {
  for (Reply r : replies) {
    switch (r) {
      case YES: zt::ReplyButton(IDYES); break;
      case NO: zt::ReplyButton(IDNO); break;
      case CANCEL: zt::ReplyButton(IDCANCEL); break;
      case ESCAPE: zt::ReplyKey(VK_ESCAPE); break;
      case NONE: break;
    }
  }
}

TEST_F(KeysTest, EveryKeyDoesWhatTheMenuHoldsNowAndWritesOnlyWhereItShould) {
  const std::string fileAsIs = "mode 1, whole";
  const std::string objAsIs = "mode 2, whole, embedded menu";
  std::vector<Row> rows = {
      {BOTH, "Ctrl+A About", 'A', FCONTROL, {ESCAPE}, {"About Zelwave"}, fileAsIs, objAsIs},
      {BOTH, "Ctrl+C Copy", 'C', FCONTROL, {}, {}, "mode 1, whole, clipboard",
       "mode 2, whole, clipboard, embedded menu"},
      // New asks first (No), then the document is a new untitled one, and
      // the File menu is the file form again.
      {BOTH, "Ctrl+N New", 'N', FCONTROL, {NO}, {"Zelwave"}, "mode 0, empty, unchanged",
       "mode 0, empty, unchanged"},
      // Open asks first (No), then its dialog (Esc): the document stays.
      {BOTH, "Ctrl+O Open", 'O', FCONTROL, {NO, ESCAPE}, {"Zelwave", "Open"}, fileAsIs, objAsIs},
      {BOTH, "Ctrl+P Play", 'P', FCONTROL, {}, {}, "mode 1, whole, busy", "mode 2, whole, busy, embedded menu"},
      // Ctrl+Q is Exit, as on the desktop: the same question as Alt+F4.
      {BOTH, "Ctrl+Q Exit (Cancel at the question)", 'Q', FCONTROL, {CANCEL}, {"Zelwave"},
       fileAsIs, objAsIs},
      {BOTH, "Ctrl+R Record", 'R', FCONTROL, {CANCEL}, {"Zelwave"}, fileAsIs, objAsIs},
      // Save writes the file it was opened from (after the overwrite
      // question); Update hands the sound to the client and writes nothing.
      {FILE_FORM, "Ctrl+S Save", 'S', FCONTROL, {YES}, {"Zelwave"},
       "mode 1, whole, unchanged; wrote a.wav", ""},
      {OBJECT_FORM, "Ctrl+S Update", 'S', FCONTROL, {}, {}, "",
       "mode 2, whole, unchanged, embedded menu; updated the client 1x"},
      {BOTH, "Ctrl+U Undo (nothing to undo: grayed)", 'U', FCONTROL, {}, {}, fileAsIs, objAsIs},
      {BOTH, "Ctrl+V Paste (clipboard empty: grayed)", 'V', FCONTROL, {}, {}, fileAsIs, objAsIs},
      {BOTH, "Ctrl+X Cut", 'X', FCONTROL, {}, {}, "mode 1, shorter, clipboard",
       "mode 2, shorter, clipboard, embedded menu"},
      {BOTH, "Ctrl+Z Undo (grayed)", 'Z', FCONTROL, {}, {}, fileAsIs, objAsIs},
      {BOTH, "Del Delete", VK_DELETE, 0, {}, {}, "mode 1, shorter", "mode 2, shorter, embedded menu"},
      {BOTH, "Esc Stop", VK_ESCAPE, 0, {}, {}, fileAsIs, objAsIs},
      {BOTH, "F1 Help (no help file here)", VK_F1, 0, {ESCAPE}, {"Help"}, fileAsIs, objAsIs},
      {BOTH, "Alt+F4 Exit (Cancel at the question)", VK_F4, FALT, {CANCEL}, {"Zelwave"}, fileAsIs,
       objAsIs},
      {BOTH, "Space Pause (nothing plays)", VK_SPACE, 0, {}, {}, fileAsIs, objAsIs},
  };
  for (bool embedded : {false, true}) {
    for (const Row& row : rows) {
      if (!(row.forms & (embedded ? OBJECT_FORM : FILE_FORM))) continue;
      SCOPED_TRACE(std::string(embedded ? "embedded: " : "file: ") + row.key);
      if (embedded) {
        ASSERT_NO_FATAL_FAILURE(EmbeddedForm());
      } else {
        ASSERT_NO_FATAL_FAILURE(FileForm());
      }
      Prepare();
      size_t seen = zt::ModalHistory().size();
      updates = 0;
      Queue(row.replies);
      zt::PressKey(row.vk, row.mods);
      zt::RunUntilIdle();
      std::vector<std::string> modals;
      for (size_t i = seen; i < zt::ModalHistory().size(); i++)
        modals.push_back(zt::ModalHistory()[i].caption);
      EXPECT_EQ(modals, row.modals);
      EXPECT_EQ(Summary(), embedded ? row.embedded : row.file);
      EXPECT_EQ(zt::PendingReplies(), 0u);
      // Each row starts a program of its own.
      if (peer >= 0) close(peer);
      peer = -1;
      unsetenv("ZELWAVE_OLE_FD");
      if (TransportFlags & TF_BUSY) SendMessage(MainWindow, WM_COMMAND, IDM_STOP, 0);
      ResetProgram();
    }
  }
}

// The key in Save's place follows the menu back: after New the object is
// gone and Ctrl+S is Save (As) for the untitled sound, never the client's
// name; Update said nothing before this was mended.
TEST_F(KeysTest, AfterNewTheKeysAndTheMenuAreThoseOfAFileDocument) {
  ASSERT_NO_FATAL_FAILURE(EmbeddedForm());
  Prepare();
  zt::ReplyButton(IDNO);
  zt::PressKey('N', FCONTROL);
  EXPECT_EQ(LaunchMode, LAUNCH_UNTITLED);
  EXPECT_EQ(zt::MenuText(Main(), IDM_SAVE), "&Save");
  EXPECT_EQ(zt::MenuState(Main(), IDM_UPDATE), (UINT)-1);
  EXPECT_EQ(zt::MenuText(Main(), IDM_SAVEAS), "Save As..");
  EXPECT_EQ(zt::MenuText(Main(), IDM_EXIT), "E&xit");
  EXPECT_STREQ(ClientDocName, "Client Document");
  EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
  // Record something, then Ctrl+S: the Save As dialog for a name of the
  // user's own (Esc), nothing written to the client's document.
  Command(IDM_RECORD);
  zt::AdvanceMs(250);
  Command(IDM_STOP);
  ASSERT_GT(EditState.dataLength, 0u);
  // The object's name is the client's document: it is not offered as the
  // name to save the sound under.
  std::string field;
  zt::ReplyWith([&](HWND d) { field = zt::ControlText(d, FD_NAME); });
  zt::ReplyKey(VK_ESCAPE);
  zt::PressKey('S', FCONTROL);
  EXPECT_EQ(zt::LastModalCaption(), "Save As");
  EXPECT_EQ(field, "*.WAV");
  EXPECT_EQ(ReadFile(Path("report.txt")), kReport);
  EXPECT_EQ(updates, 0);
}

// SaveCurrent itself never writes under an object's name (the client
// document's), whoever calls it.
TEST_F(KeysTest, SaveCurrentWritesNothingForAnObject) {
  ASSERT_NO_FATAL_FAILURE(EmbeddedForm());
  Prepare();
  EXPECT_FALSE(SaveCurrent());
  EXPECT_EQ(ReadFile(Path("report.txt")), kReport);
  EXPECT_TRUE(zt::ModalHistory().empty()) << zt::LastModalText();
  EXPECT_EQ(DocumentDirty, 1);
}

}  // namespace

namespace {

// The command a key's own command stands for, form by form; a key of a
// menu item the menu does not hold (here: a window without its menu)
// does nothing, a key of no menu item (Play) passes as it is.
// Save Copy As of an object starts with the filter, not with the name of
// the client's document (report.txt, a full path here): Enter there would
// have offered to write the sound over the client's own file.
TEST_F(KeysTest, SaveCopyAsOffersNotTheClientsDocument) {
  ASSERT_NO_FATAL_FAILURE(EmbeddedForm());
  Prepare();
  ASSERT_EQ(LaunchMode, LAUNCH_EMBEDDED);
  std::string field;
  zt::ReplyWith([&](HWND d) { field = zt::ControlText(d, FD_NAME); });
  zt::ReplyKey(VK_ESCAPE);
  Command(IDM_SAVEAS);
  EXPECT_EQ(zt::LastModalCaption(), "Save As");
  EXPECT_EQ(field, "*.WAV");
  EXPECT_EQ(ReadFile(Path("report.txt")), kReport);
}

TEST_F(KeysTest, KeyCommandFollowsTheMenuAsItIsNow) {
  WriteWave("a.wav");
  ASSERT_TRUE(Start({"a.wav"}));
  Change();
  struct Case {
    UINT key, file, embedded, noMenu;
  } cases[] = {{IDM_SAVE, IDM_SAVE, IDM_UPDATE, 0},
               {IDM_UPDATE, IDM_SAVE, IDM_UPDATE, 0},
               {IDM_SAVEAS, IDM_SAVEAS, IDM_SAVEAS, 0},
               {IDM_EXIT, IDM_EXIT, IDM_EXIT, 0},
               {IDM_NEW, IDM_NEW, IDM_NEW, 0},
               {IDM_PLAY, IDM_PLAY, IDM_PLAY, IDM_PLAY},
               {IDM_RECORD, IDM_RECORD, IDM_RECORD, IDM_RECORD},
               {IDM_UNDO, 0, 0, 0} /* grayed: nothing to undo */};
  for (const Case& c : cases) EXPECT_EQ(KeyCommand(Main(), c.key), c.file) << "file form, " << c.key;
  SetEmbeddedMenus();
  for (const Case& c : cases)
    EXPECT_EQ(KeyCommand(Main(), c.key), c.embedded) << "embedded form, " << c.key;
  HMENU menu = GetMenu(Main());
  SetMenu(Main(), 0);
  for (const Case& c : cases) EXPECT_EQ(KeyCommand(Main(), c.key), c.noMenu) << "no menu, " << c.key;
  SetMenu(Main(), menu);
}

}  // namespace
