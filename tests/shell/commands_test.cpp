// The command table seen from the running program: every item of the
// menu in both its forms and every key has a handler, a key of a grayed
// item does nothing, and the menus are found by what they hold, so a new
// pop-up in front of the others changes nothing.
#include <functional>

#include "document/TempFiles.h"
#include "platform/kernel/resource.h"
#include "view/WaveformView.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

class CommandsTest : public ShellTest {
 protected:
  // Every command item of the main window's menu, at any depth.
  std::vector<UINT> MenuItems() {
    std::vector<UINT> ids;
    std::function<void(HMENU)> walk = [&](HMENU m) {
      for (int i = 0, n = GetMenuItemCount(m); i < n; i++) {
        if (HMENU sub = GetSubMenu(m, i)) {
          walk(sub);
          continue;
        }
        UINT id = GetMenuItemID(m, i);
        if (!(GetMenuState(m, i, MF_BYPOSITION) & MF_SEPARATOR)) ids.push_back(id);
      }
    };
    walk(GetMenu(Main()));
    return ids;
  }

  // A file document in which every item with a key is offered: audio, a
  // change, something to undo (a delete), audio on the clipboard (a copy)
  // and a stretch selected.
  void EverythingOffered() {
    WriteWave("a.wav");
    ASSERT_TRUE(Start({"a.wav"}));
    Select(1, 3);
    Command(IDM_COPY);
    Command(IDM_DELETE);
    Select(1, 2);
    ASSERT_TRUE(EditFlags & EF_UNDO);
    ASSERT_TRUE(EditFlags & EF_CLIPBOARD);
    ASSERT_TRUE(DocumentDirty);
  }
  void Select(int from, int to) {
    HWND v = ViewWindow();
    RECT r;
    GetClientRect(v, &r);
    zt::Drag(v, POINT{r.right * from / 4, r.bottom / 2}, POINT{r.right * to / 4, r.bottom / 2});
    zt::RunUntilIdle();
  }

  // What a command can change that a user could notice.
  std::string State() {
    char clip[TEMP_NAME_SIZE];
    TempFileName(TEMP_CLIPBOARD, clip, sizeof clip);
    bool alive = MainWindow && IsWindow(MainWindow);
    DWORD start = 0, end = 0;
    if (alive) GetViewSelection(EditState.hView, &start, &end);
    return "mode " + std::to_string(LaunchMode) + ", length " + std::to_string(EditState.dataLength) +
           ", selection " + std::to_string(start) + "-" + std::to_string(end) + ", edit flags " +
           std::to_string(EditFlags) + ", transport " + std::to_string(TransportFlags) + ", dirty " +
           std::to_string(DocumentDirty) + (alive ? "" : ", closed") + ", dialogs " +
           std::to_string(zt::ModalHistory().size()) + ", clipboard " +
           std::to_string(std::hash<std::string>()(ReadFile(clip))) + ", a.wav " +
           std::to_string(std::hash<std::string>()(ReadFile(Path("a.wav")))) + ", caption " + Caption();
  }
};

// The keys the way a keyboard gives them.
void Press(const ResAccel& k) {
  if (!(k.fVirt & FVIRTKEY) && k.key >= 1 && k.key <= 26) {
    zt::PressKey('A' + k.key - 1, FCONTROL);
    return;
  }
  zt::PressKey(k.key, k.fVirt & (FCONTROL | FALT | FSHIFT));
}

std::string KeyName(const ResAccel& k) {
  return "key " + std::to_string(k.key) + " flags " + std::to_string(k.fVirt) + " (command " +
         std::to_string(k.cmd) + ")";
}

TEST_F(CommandsTest, EveryItemOfBothFormsAndEveryKeyHasAHandler) {
  WriteWave("a.wav");
  WriteWave("b.wav");
  WriteIni("FILE1=" + Path("a.wav") + "\nFILE2=" + Path("b.wav") + "\n");
  ASSERT_TRUE(Start({"a.wav"}));
  std::vector<UINT> file = MenuItems();
  ASSERT_EQ(std::count(file.begin(), file.end(), (UINT)IDM_RECENT_FIRST + 1), 1) << "the recent files are items";
  SetEmbeddedMenus();
  std::vector<UINT> embedded = MenuItems();
  ASSERT_EQ(std::count(embedded.begin(), embedded.end(), (UINT)IDM_UPDATE), 1);
  for (auto* items : {&file, &embedded})
    for (UINT id : *items) {
      const CommandRow* row = FindCommand(id);
      ASSERT_NE(row, nullptr) << "menu item " << id << " has no row in the command table";
      EXPECT_NE(row->run, nullptr) << id;
      EXPECT_EQ(row->kind, COMMAND_MENU_ITEM) << "the keys of item " << id << " must follow the menu";
    }
  const ResAccelTable* keys = FindResAccel(IDA_MAIN_ACCEL);
  ASSERT_NE(keys, nullptr);
  for (int i = 0; i < keys->count; i++)
    EXPECT_NE(FindCommand(keys->items[i].cmd), nullptr) << KeyName(keys->items[i]) << " runs nothing";
  // The transport buttons give their commands too.
  for (int b : {IDC_BUTTON_PLAY, IDC_BUTTON_PAUSE, IDC_BUTTON_STOP, IDC_BUTTON_REWIND, IDC_BUTTON_RECORD})
    EXPECT_NE(FindCommand(b), nullptr) << "button " << b;
}

// A command with keys and no menu item is a transport command, and the
// user sees it as its button on the panel: a key of its own that nothing
// on the screen offers is a command half added.
#define TRANSPORT(name, id, button, keys, run) {id, button},
const UINT kTransport[][2] = {
#include "resources/commands.def"
};

TEST_F(CommandsTest, EachTransportCommandIsAButtonOfThePanel) {
  ASSERT_TRUE(Start());
  for (auto& t : kTransport) {
    EXPECT_NE(Button((int)t[1]), (HWND)0)
        << "command " << t[0] << " names button " << t[1] << ", which the panel does not have";
    EXPECT_EQ(FindCommand(t[0]), FindCommand(t[1])) << t[0];
  }
}

// Each key of a menu item, in a fresh program where the item is offered:
// enabled, the key does something a user sees; grayed, it does nothing at
// all and brings up no dialog (one would fail the test with its caption).
TEST_F(CommandsTest, TheKeyOfAGrayedItemDoesNothing) {
  const ResAccelTable* keys = FindResAccel(IDA_MAIN_ACCEL);
  ASSERT_NE(keys, nullptr);
  int tried = 0;
  for (int i = 0; i < keys->count; i++) {
    const ResAccel& k = keys->items[i];
    const CommandRow* row = FindCommand(k.cmd);
    ASSERT_NE(row, nullptr);
    if (row->kind != COMMAND_MENU_ITEM) continue;  // the transport's keys always pass
    SCOPED_TRACE(KeyName(k));
    tried++;
    for (bool grayed : {false, true}) {
      ResetProgram();
      ASSERT_NO_FATAL_FAILURE(EverythingOffered());
      ASSERT_EQ(zt::MenuState(Main(), k.cmd) & (MF_GRAYED | MF_DISABLED), 0u) << "not offered";
      if (grayed) EnableMenuItem(GetMenu(Main()), k.cmd, MF_BYCOMMAND | MF_GRAYED);
      std::string before = State();
      // Whatever asks or opens a dialog is answered with Esc.
      if (!grayed)
        for (int r = 0; r < 3; r++) zt::ReplyKey(VK_ESCAPE);
      Press(k);
      zt::RunUntilIdle();
      zt::DropReplies();
      if (grayed) {
        EXPECT_EQ(State(), before) << "the key of the grayed item did something";
      } else {
        EXPECT_NE(State(), before) << "the key of the offered item did nothing to see";
      }
      if (TransportFlags & TF_BUSY) Command(IDM_STOP);
    }
  }
  EXPECT_GE(tried, 10);
}

// Inserts a pop-up in front of the others, as a new menu would be.
void InsertPopupFirst(HMENU bar) {
  int n = GetMenuItemCount(bar);
  std::vector<HMENU> subs;
  std::vector<std::string> texts;
  for (int i = 0; i < n; i++) {
    char t[64];
    GetMenuString(bar, i, t, sizeof t, MF_BYPOSITION);
    subs.push_back(GetSubMenu(bar, i));
    texts.push_back(t);
  }
  HMENU view = CreatePopupMenu();
  AppendMenu(view, MF_STRING, 150, "&Zoom");
  AppendMenu(bar, MF_POPUP, (UINT)(uintptr_t)subs[n - 1], texts[n - 1].c_str());
  for (int i = n - 1; i > 0; i--)
    ModifyMenu(bar, i, MF_BYPOSITION | MF_POPUP, (UINT)(uintptr_t)subs[i - 1], texts[i - 1].c_str());
  ModifyMenu(bar, 0, MF_BYPOSITION | MF_POPUP, (UINT)(uintptr_t)view, "&View");
}

TEST_F(CommandsTest, APopupInFrontOfTheOthersChangesNothing) {
  WriteWave("a.wav");
  ASSERT_TRUE(Start({"a.wav"}));
  HMENU bar = GetMenu(Main());
  InsertPopupFirst(bar);
  ASSERT_EQ(GetMenuItemCount(GetSubMenu(bar, 0)), 1);
  // The toggles name the state they switch to ...
  Command(IDM_DISPLAY_TOGGLE);
  EXPECT_EQ(zt::MenuText(Main(), IDM_DISPLAY_TOGGLE), "&Display as Time");
  Command(IDM_UNDO_TOGGLE);
  EXPECT_EQ(zt::MenuText(Main(), IDM_UNDO_TOGGLE), "Enable &Undo");
  Command(IDM_UNDO_TOGGLE);
  // ... the File and Edit items follow the flags ...
  EXPECT_TRUE(Grayed(IDM_SAVE));
  Change();
  EXPECT_FALSE(Grayed(IDM_SAVE));
  EditFlags &= ~EF_EDITING;
  UpdateMenuState();
  EXPECT_TRUE(Grayed(IDM_CUT));
  EditFlags |= EF_EDITING;
  UpdateMenuState();
  EXPECT_FALSE(Grayed(IDM_CUT));
  // ... the recent files go to the File menu ...
  AddRecentFile(Path("a.wav").c_str());
  HMENU file = PopupHolding(bar, IDM_OPEN);
  ASSERT_NE(file, (HMENU)0);
  EXPECT_EQ(file, GetSubMenu(bar, 1));
  EXPECT_NE(GetMenuState(file, IDM_RECENT_FIRST, MF_BYCOMMAND), (UINT)-1);
  // ... and the File menu of an object is the File menu.
  SetEmbeddedMenus();
  EXPECT_EQ(zt::MenuText(Main(), IDM_UPDATE), "&Update Client Document");
  EXPECT_EQ(zt::MenuText(Main(), IDM_SAVEAS), "Save Copy As..");
  SetFileMenus();
  EXPECT_EQ(zt::MenuText(Main(), IDM_SAVE), "&Save");
  EXPECT_EQ(zt::MenuText(Main(), 150), "&Zoom") << "the new pop-up is left alone";
}

}  // namespace
