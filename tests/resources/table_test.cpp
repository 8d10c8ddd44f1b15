// The program's own resource table as compiled from src/resources: the
// strings the program shows, menu 701, accelerator table 700, the dialog
// templates and the pictures, checked against what the program relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "platform/kernel/resource.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"

namespace {

// Lookups straight in the generated table, so these checks depend on
// nothing but the table itself.
const char* Str(UINT id) {
  // Returns the first entry with the id as a pointer into the generated table, so the caller owns
  // nothing and must not free it.
  for (int i = 0; i < g_zelResources.stringCount; ++i)
    if (g_zelResources.strings[i].id == id) return g_zelResources.strings[i].text;
  // Null means the id is absent, which the tests keep apart from an entry whose text is empty.
  return nullptr;
}
const ResMenu* Menu(UINT id) {
  for (int i = 0; i < g_zelResources.menuCount; ++i)
    if (g_zelResources.menus[i].id == id) return &g_zelResources.menus[i];
  return nullptr;
}
const ResAccelTable* Accel(UINT id) {
  for (int i = 0; i < g_zelResources.accelCount; ++i)
    if (g_zelResources.accels[i].id == id) return &g_zelResources.accels[i];
  return nullptr;
}
const ResDialog* Dialog(UINT id) {
  for (int i = 0; i < g_zelResources.dialogCount; ++i)
    if (g_zelResources.dialogs[i].id == id) return &g_zelResources.dialogs[i];
  return nullptr;
}
const ResImage* Image(WORD type, UINT id) {
  // Type and id are matched together because one number can stand for pictures of different types:
  // 600 is a cursor, and asking for bitmap 600 finds nothing.
  for (int i = 0; i < g_zelResources.imageCount; ++i)
    if (g_zelResources.images[i].type == type && g_zelResources.images[i].id == id)
      return &g_zelResources.images[i];
  return nullptr;
}
const ResDialogItem* Item(const ResDialog* d, WORD id) {
  // Gives the first control with the id. Labels that share 0xFFFF can't be told apart this way, so
  // the tests reach those by position in items.
  for (int i = 0; i < d->count; ++i)
    if (d->items[i].id == id) return &d->items[i];
  return nullptr;
}

// ---- Strings ---------------------------------------------------------------

struct IdText {
  UINT id;
  // In kTexts this is the whole text; in the conversion test below it holds only the conversions,
  // strung together.
  const char* text;
};

// Texts the program shows exactly; a selection across every group.
const IdText kTexts[] = {
    {900, "Stereo"},
    {901, "Mono"},
    {902, "%s, %luHz, %u bit, %s"},
    {903, "%u channels"},
    {1001, "File read failed.\nFile may not be in proper .WAV format"},
    {1003, "The file is shorter than its header says.\nZelwave has read the sound it holds; saving it writes the right sizes."},
    {1106, "(Untitled)"},
    {1201, "There is not enough memory to save undo information !"},
    {1202, "There is nothing to undo !"},
    {1205, "Target file exists, overwrite with new data?"},
    {1300, "Unable to lock global memory."},
    {1301, "Not enough memory for this operation."},
    {1306, "No audio selected."},
    {1307, "Busy, try again later."},
    {1309, "Internal error: Information not optional, no information available."},
    {1310, "Cannot perform this operation without a waveform."},
    {1313, "Disk full, cannot save file."},
    {1314, "The audio device does not support this audio format."},
    {1315, "Unknown error."},
    {1319, "System error: Bad device ID,"},
    {1326, "System error: The audio device is a synchronous only device."},
    {1400, "Zelwave"},
    {1401, "Waveform Files(*.WAV)|*.WAV|"},
    {1402, "WAV"},
    {9000, "Already stopping!"},
    {9001, "Stopping..."},
    {9003, "Record limit reached"},
    {9005, "Recording..."},
    {9006, "Playing..."},
    {9011, "Cutting selected audio..."},
    {9014, "Playback paused"},
    {9016, "Saving file..."},
    {9100, "PCM"},
    {9103, "A Law PCM"},
    {9106, "DVI (IMA) ADPCM"},
    {9108, "SB ADPCM"},
    {9117, "Creative ADPCM (New)"},
    {9120, "Unknown"},
    {9142, "G721 ADPCM"},
    {9151, "IEEE Float"},
    {9121, "Per second:\t%ld bytes (about %dKb)"},
    {9122, "Per minute:\t%ld bytes (about %dKb)"},
    {9123, "&Display as Time"},
    {9124, "&Display in Samples"},
    {9125, "Enable &Undo"},
    {9126, "Disable &Undo"},
    {9127, "Waiting for a document to be revoked.\nPlease wait."},
    {9129, "Cannot update client document"},
    {9131, "Cannot create new document."},
    {9132, "The object has been changed.\n\nUpdate %s before closing the object?"},
    {9133, "The file %s has been changed.\n\nSave changes?"},
    {9134, "File %s not found."},
    {9135, "File %s not in proper format."},
    {9136, "StartRevokingServer called on NULL server."},
};

TEST(StringTable, TextsAreExact) {
  for (const IdText& t : kTexts) {
    const char* s = Str(t.id);
    // The assertion ends the test at a missing string, since there is nothing to compare. A text
    // that merely differs is reported below and the loop goes on.
    ASSERT_NE(s, nullptr) << "string " << t.id << " missing";
    EXPECT_STREQ(s, t.text) << "string " << t.id;
  }
}

TEST(StringTable, EveryIdTheProgramLoadsExists) {
  // Ids outside the ranges below are listed singly; 9151, for one, lies beyond the last range,
  // which ends at 9142.
  std::vector<UINT> ids = {900, 901, 902, 903, 1001, 1002, 1003, 9151, 1106, 1201, 1202, 1205, 1400, 1401, 1402};
  for (UINT id = 1300; id <= 1326; ++id) ids.push_back(id);  // both error tables
  // 9004 and 9010 are left out, so this test passes whether or not the table has them.
  for (UINT id = 9000; id <= 9016; ++id)
    if (id != 9004 && id != 9010) ids.push_back(id);  // status texts
  for (UINT id = 9100; id <= 9142; ++id) ids.push_back(id);  // format names, dialog and OLE texts
  for (UINT id : ids) {
    const char* s = Str(id);
    ASSERT_NE(s, nullptr) << "string " << id << " missing";
    EXPECT_GT(strlen(s), 0u) << "string " << id;
    // 127 characters and the terminating zero fill 128 bytes exactly; one more character would not
    // fit.
    EXPECT_LE(strlen(s), 127u) << "string " << id << " does not fit the 128-byte buffers";
  }
}

TEST(StringTable, SortedWithoutDuplicates) {
  // Without this an empty table would pass, as the loop below would have no pair to compare.
  ASSERT_GT(g_zelResources.stringCount, 0);
  // Strictly less covers both properties: equal neighbours fail, and in a sorted table duplicates
  // can only be neighbours.
  for (int i = 1; i < g_zelResources.stringCount; ++i)
    EXPECT_LT(g_zelResources.strings[i - 1].id, g_zelResources.strings[i].id);
}

// Format strings feed wsprintf: their conversions must be the ones the
// callers pass, in order.
TEST(StringTable, FormatConversionsMatchTheirArguments) {
  // Each entry lists the conversions alone. A changed order or a lost l fails even when the
  // wording around it is fine, because wsprintf reads its arguments by these letters.
  const IdText conv[] = {
      {902, "%s%lu%u%s"}, {903, "%u"}, {9121, "%ld%d"}, {9122, "%ld%d"}, {9132, "%s"}, {9133, "%s"}, {9134, "%s"}, {9135, "%s"},
  };
  for (const IdText& c : conv) {
    std::string got;
    // A missing string leaves got empty, so it fails the comparison below instead of being read
    // through a null pointer.
    for (const char* p = Str(c.id); p && *p; ++p)
      if (*p == '%') {
        // q skips flags, width and precision up to the first of s, d, l or u, then any l and one
        // letter are copied. "%s, %luHz, %u bit, %s" thus becomes "%s%lu%u%s".
        const char* q = p + 1;
        while (*q && !strchr("sdlu", *q)) ++q;
        got += '%';
        while (*q == 'l') got += *q++;
        if (*q) got += *q;
        // p is left on the conversion letter, and the loop's own step moves past it to the plain
        // text that follows.
        p = q;
      }
    EXPECT_EQ(got, c.text) << "string " << c.id;
  }
  // Texts shown as they are must not carry a conversion.
  for (UINT id : {1001u, 1003u, 1205u, 9003u, 9127u, 9136u}) EXPECT_EQ(strchr(Str(id), '%'), nullptr) << id;
}

// ---- Menu 701 and accelerator table 700 ----------------------------------
// Both are written from the command table (resources/commands.def); these
// are the properties the program relies on, whatever the rows say.

// The transport commands: no menu item, keys that always pass.
#define TRANSPORT(name, id, button, keys, run) id,
// The macro keeps only the id of a TRANSPORT row and adds a comma, so the included rows form the
// initialiser list and a new row joins the array without a change here.
const UINT kTransport[] = {
#include "resources/commands.def"
};

// A key as pressed: "^A" and the virtual key 'A' with Ctrl are the same.
struct Key {
  bool ctrl, alt, shift;
  // A virtual-key code, or the character value for an entry without FVIRTKEY that is not a control
  // character.
  UINT code;
  // Orders by all four fields so that Key can index a std::map. The label test also uses it for
  // equality: two keys are the same when neither is less than the other.
  bool operator<(const Key& o) const {
    return std::tie(ctrl, alt, shift, code) < std::tie(o.ctrl, o.alt, o.shift, o.code);
  }
};
Key KeyOf(const ResAccel& a) {
  // Without FVIRTKEY, 1 to 26 are control characters: 1 becomes Ctrl with 'A', 3 Ctrl with 'C', 26
  // Ctrl with 'Z'. This lets the duplicate check see that both spellings are one key.
  if (!(a.fVirt & FVIRTKEY) && a.key >= 1 && a.key <= 26) return {true, false, false, (UINT)('A' + a.key - 1)};
  return {(a.fVirt & FCONTROL) != 0, (a.fVirt & FALT) != 0, (a.fVirt & FSHIFT) != 0, a.key};
}
// The key a label after \b names, for the names the menu uses.
bool LabelKey(std::string label, Key* k) {
  *k = {false, false, false, 0};
  // Each pass strips one modifier from the front, so they may come in any order and number. What
  // is left when no prefix matches is the key's name.
  for (;;) {
    if (label.rfind("Ctrl+", 0) == 0) k->ctrl = true, label = label.substr(5);
    else if (label.rfind("Alt+", 0) == 0) k->alt = true, label = label.substr(4);
    else if (label.rfind("Shift+", 0) == 0) k->shift = true, label = label.substr(6);
    else break;
  }
  // A letter's virtual-key code is its upper-case character, so the character serves as the code.
  // A lower-case letter is not accepted as a name.
  if (label.size() == 1 && isupper((unsigned char)label[0])) return k->code = (UINT)label[0], true;
  if (label == "Del") return k->code = VK_DELETE, true;
  if (label == "Esc") return k->code = VK_ESCAPE, true;
  // The function keys' codes are consecutive: "F5" gives VK_F1 + 5 - 1, which is VK_F5. A lone "F"
  // has already been taken as a letter above.
  if (label.size() >= 2 && label[0] == 'F') return k->code = VK_F1 + atoi(label.c_str() + 1) - 1, true;
  // Other names are refused. A menu label that uses a new one, such as a navigation key, needs a
  // case here before the label test can pass.
  return false;
}

std::vector<const ResMenuItem*> Items(const ResMenu* m) {
  std::vector<const ResMenuItem*> out;
  // Pop-ups and separators are dropped because they are not commands. The pointers lead into the
  // menu's own items, in table order.
  for (int i = 0; i < m->count; ++i)
    if (!(m->items[i].flags & (RMF_POPUP | RMF_SEPARATOR))) out.push_back(&m->items[i]);
  return out;
}
const ResMenuItem* MenuItem(const ResMenu* m, UINT id) {
  // Searching only the command items means that a pop-up or separator that happens to carry the
  // same id is not returned.
  for (const ResMenuItem* it : Items(m))
    if (it->id == id) return it;
  return nullptr;
}

TEST(MainMenu, PopupsHoldItemsEachIdOnceAndTogglesStartAtTheirDefaults) {
  const ResMenu* m = Menu(IDM_MAIN_MENU);
  ASSERT_NE(m, nullptr);
  std::set<UINT> ids;
  int popups = 0;
  // The menu is a flat array in which depth gives the nesting: a pop-up at depth 0 is followed by
  // its items at depth 1.
  for (int i = 0; i < m->count; ++i) {
    const ResMenuItem& it = m->items[i];
    SCOPED_TRACE(i);
    if (it.flags & RMF_POPUP) {
      popups++;
      EXPECT_EQ(it.depth, 0) << "the bar holds the pop-ups";
      // Must stop the test, since the next line reads entry i + 1. A pop-up in the last place has
      // no items and fails here.
      ASSERT_LT(i + 1, m->count);
      EXPECT_EQ(m->items[i + 1].depth, 1) << "pop-up " << it.text << " is empty";
      // A pop-up's own id stays out of the set, so it cannot count as a repeated command.
      continue;
    }
    // Together with the check on pop-ups this allows two levels only; a pop-up inside a pop-up
    // fails. Separators are held to it as well, before they are skipped.
    EXPECT_EQ(it.depth, 1) << "items sit in a pop-up";
    if (it.flags & RMF_SEPARATOR) continue;
    // insert reports false in second when the id is already there, which is how a repeated command
    // shows up.
    EXPECT_TRUE(ids.insert(it.id).second) << "command " << it.id << " is in the menu twice";
    EXPECT_NE(it.text[0], '\0');
    EXPECT_EQ(it.flags & RMF_GRAYED, 0) << "the flags gray items, not the resource";
  }
  EXPECT_GE(popups, 1);
  // The toggles name the state they switch to; the resource has the
  // defaults' texts, the same as the strings used later.
  ASSERT_NE(MenuItem(m, IDM_DISPLAY_TOGGLE), nullptr);
  // Asserted first because the comparisons below read through the pointers.
  ASSERT_NE(MenuItem(m, IDM_UNDO_TOGGLE), nullptr);
  // An exact comparison between menu and string table: rewording the text in one of the two places
  // alone fails here.
  EXPECT_STREQ(MenuItem(m, IDM_DISPLAY_TOGGLE)->text, Str(IDS_DISPLAY_IN_SAMPLES));
  EXPECT_STREQ(MenuItem(m, IDM_UNDO_TOGGLE)->text, Str(IDS_DISABLE_UNDO));
}

TEST(Accelerators, EachKeyOnceAndForAnItemOrTheTransport) {
  const ResAccelTable* a = Accel(IDA_MAIN_ACCEL);
  const ResMenu* m = Menu(IDM_MAIN_MENU);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(m, nullptr);
  // Maps a key to the command it was first bound to, so that a clash can name both commands.
  std::map<Key, UINT> seen;
  for (int i = 0; i < a->count; ++i) {
    const ResAccel& k = a->items[i];
    SCOPED_TRACE("key " + std::to_string(k.key) + " flags " + std::to_string(k.fVirt));
    EXPECT_TRUE(k.fVirt & FNOINVERT) << "no key highlights the menu bar";
    // emplace leaves an existing entry alone and returns it, so on a clash at->second is the
    // earlier command. Keys are compared after KeyOf, so "^A" clashes with 'A' under FVIRTKEY and
    // FCONTROL.
    auto [at, fresh] = seen.emplace(KeyOf(k), k.cmd);
    EXPECT_TRUE(fresh) << "bound to " << at->second << " and to " << k.cmd;
    // A key the user can see: its command is a menu item or a transport
    // command, whose buttons the panel shows.
    bool transport = std::find(std::begin(kTransport), std::end(kTransport), k.cmd) != std::end(kTransport);
    EXPECT_TRUE(MenuItem(m, k.cmd) || transport)
        << "command " << k.cmd << " has a key but no menu item and no button";
  }
}

TEST(Accelerators, EachLabelShowsAKeyOfItsOwnItem) {
  const ResAccelTable* a = Accel(IDA_MAIN_ACCEL);
  const ResMenu* m = Menu(IDM_MAIN_MENU);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(m, nullptr);
  // Counted so that a menu that lost its labels cannot pass with nothing checked.
  int labels = 0;
  for (const ResMenuItem* it : Items(m)) {
    // The label starts after the first \b or \t in the text. Items without either have no label,
    // and are skipped even if a key is bound to them.
    const char* tab = strpbrk(it->text, "\b\t");
    if (!tab) continue;
    labels++;
    Key want;
    ASSERT_TRUE(LabelKey(tab + 1, &want)) << "label " << tab + 1 << " names no key";
    std::vector<UINT> gives;
    // Neither key less than the other means equal, as Key has no equality operator of its own.
    for (int i = 0; i < a->count; ++i)
      if (!(KeyOf(a->items[i]) < want) && !(want < KeyOf(a->items[i]))) gives.push_back(a->items[i].cmd);
    // The list must hold exactly this item's id. It is empty when the key is unbound, holds
    // another id when the key belongs elsewhere, and has two entries when it is bound twice.
    EXPECT_EQ(gives, std::vector<UINT>{it->id}) << "label " << tab + 1 << " of command " << it->id;
  }
  EXPECT_GT(labels, 0);
}

// ---- Dialog templates -----------------------------------------------------

struct Ctl {
  WORD id;
  const char* cls;
  // Compared with the template's stored numbers directly, with no scaling to pixels.
  SHORT x, y, cx, cy;
  const char* text;  // nullptr: not checked
};

void ExpectControls(const ResDialog* d, const std::vector<Ctl>& want, bool inOrder) {
  // An assertion here leaves only this helper, not the test that called it. That is why the tests
  // check the dialog themselves before they read its fields.
  ASSERT_NE(d, nullptr);
  // An added or removed control fails at once, and equal counts keep the index i within items when
  // comparing in order.
  ASSERT_EQ(d->count, want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const Ctl& w = want[i];
    // The cast to SHORT prints the shared id 0xFFFF as -1 in failure messages.
    SCOPED_TRACE("dialog " + std::to_string(d->id) + " control " + std::to_string((SHORT)w.id) + " (" +
                 (w.text ? w.text : "") + ")");
    // By position, the order of the controls is checked too, and labels that share an id can be
    // compared. By id, the order is free but the ids must be distinct.
    const ResDialogItem* it = inOrder ? &d->items[i] : Item(d, w.id);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->id, w.id);
    EXPECT_STREQ(it->className, w.cls);
    EXPECT_EQ(it->x, w.x);
    EXPECT_EQ(it->y, w.y);
    EXPECT_EQ(it->cx, w.cx);
    EXPECT_EQ(it->cy, w.cy);
    if (w.text) {
      EXPECT_STREQ(it->text, w.text);
    }
    EXPECT_TRUE(it->style & WS_CHILD);
  }
}

TEST(Dialogs, EditPanel302) {
  const ResDialog* d = Dialog(302);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->className, "classWaveEdit");
  EXPECT_STREQ(d->fontName, "System");
  EXPECT_EQ(d->pointSize, 8);
  EXPECT_EQ(d->x, 0);
  EXPECT_EQ(d->y, 0);
  EXPECT_EQ(d->cx, 208);
  EXPECT_EQ(d->cy, 109);
  // Comparing the whole mask demands all three bits; a plain truth test would pass with any one of
  // them set.
  EXPECT_EQ(d->style & (WS_CHILD | WS_BORDER | WS_CLIPCHILDREN), (DWORD)(WS_CHILD | WS_BORDER | WS_CLIPCHILDREN));
  EXPECT_FALSE(d->style & WS_VISIBLE) << "the panel is shown by its creator";
  EXPECT_FALSE(d->style & WS_POPUP);
  // The id shared by the fixed labels. Since it does not single out a control, these templates are
  // compared in order.
  const WORD none = 0xFFFF;
  ExpectControls(d,
                 {{213, "BUTTON", 5, 5, 186, 52, ""},
                  {1016, "SCROLLBAR", 5, 58, 186, 9, nullptr},
                  {1018, "SCROLLBAR", 194, 5, 10, 41, nullptr},
                  {none, "STATIC", 194, 49, 11, 8, "Vol"},
                  {1013, "ZELBistate", 14, 69, 40, 10, nullptr},
                  {1014, "ZELBistate", 59, 69, 25, 10, nullptr},
                  {1011, "ZELBistate", 100, 69, 20, 10, nullptr},
                  {1017, "ZELBistate", 125, 69, 20, 10, nullptr},
                  {1015, "ZELBistate", 163, 69, 20, 10, nullptr},
                  {none, "STATIC", 8, 82, 30, 8, "Position:"},
                  {214, "STATIC", 41, 82, 33, 8, "99999999"},
                  {none, "STATIC", 83, 82, 18, 8, "Start:"},
                  {215, "STATIC", 104, 82, 33, 8, "99999999"},
                  {none, "STATIC", 147, 82, 18, 8, "Stop:"},
                  {216, "STATIC", 167, 82, 33, 8, "99999999"},
                  {210, "STATIC", 5, 95, 132, 8, "00000000000000000000000"},
                  {none, "STATIC", 140, 95, 25, 8, "Length:"},
                  {217, "STATIC", 167, 95, 33, 8, "99999999"}},
                 true);
  const ResDialogItem* holder = Item(d, 213);
  // The low four bits hold the button's type as a number, not as separate flags, so they are
  // masked and compared as a whole.
  EXPECT_EQ(holder->style & 0x0F, (DWORD)BS_OWNERDRAW);
  EXPECT_FALSE(holder->style & WS_VISIBLE) << "the placeholder stays hidden under the view";
  // A horizontal bar has no bit of its own; it is the absence of SBS_VERT. This is the wide bar,
  // 186 by 9, and 1018 below is the tall one, 10 by 41.
  EXPECT_EQ(Item(d, 1016)->style & SBS_VERT, 0u);
  EXPECT_EQ(Item(d, 1018)->style & SBS_VERT, (DWORD)SBS_VERT);
  for (WORD id : {1013, 1014, 1011, 1017, 1015}) EXPECT_TRUE(Item(d, id)->style & WS_VISIBLE) << id;
}

TEST(Dialogs, RecordingFormat303) {
  const ResDialog* d = Dialog(303);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->caption, "Default Recording Format");
  EXPECT_STREQ(d->fontName, "MS Sans Serif");
  EXPECT_EQ(d->pointSize, 8);
  // Unlike panel 302, this template names no window class.
  EXPECT_EQ(d->className, nullptr);
  EXPECT_EQ(d->x, 83);
  EXPECT_EQ(d->y, 36);
  EXPECT_EQ(d->cx, 233);
  EXPECT_EQ(d->cy, 119);
  DWORD frame = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  EXPECT_EQ(d->style & frame, frame);
  const WORD none = 0xFFFF;
  // In tab order.
  ExpectControls(d,
                 {{none, "STATIC", 5, 11, 44, 8, "Compression:"},
                  {200, "COMBOBOX", 51, 9, 60, 40, nullptr},
                  {none, "STATIC", 119, 11, 44, 8, "Sample Rate:"},
                  {201, "COMBOBOX", 166, 9, 60, 40, nullptr},
                  {1, "BUTTON", 25, 97, 48, 16, "&OK"},
                  {2, "BUTTON", 93, 97, 47, 16, "&Cancel"},
                  {203, "BUTTON", 159, 97, 48, 16, "&Help"},
                  {207, "BUTTON", 154, 37, 29, 10, "Mono"},
                  {208, "BUTTON", 154, 48, 32, 10, "Stereo"},
                  {none, "BUTTON", 148, 26, 78, 35, "Channels"},
                  {none, "STATIC", 5, 53, 40, 8, "File Length:"},
                  {209, "STATIC", 10, 66, 215, 8, ""},
                  {none, "STATIC", 5, 31, 44, 8, "Sample Size:"},
                  {202, "COMBOBOX", 51, 30, 60, 30, nullptr},
                  {210, "STATIC", 10, 80, 215, 8, ""}},
                 true);
  for (WORD id : {200, 201, 202}) {
    DWORD s = Item(d, id)->style;
    // The drop-down kind is a number in the low two bits: simple is 1, drop-down 2, drop-down list
    // 3. Testing single bits would confuse them.
    EXPECT_EQ(s & 3, (DWORD)CBS_DROPDOWNLIST) << id;
    EXPECT_TRUE(s & WS_VSCROLL) << id;
    EXPECT_TRUE(s & WS_TABSTOP) << id;
  }
  for (WORD id : {1, 2, 203, 207, 208}) EXPECT_TRUE(Item(d, id)->style & WS_TABSTOP) << id;
  EXPECT_TRUE(Item(d, 207)->style & WS_GROUP) << "Mono starts the channel group";
  // A group runs from a WS_GROUP control up to the next one. With the flag on Stereo as well, the
  // two automatic radio buttons would no longer clear each other.
  EXPECT_FALSE(Item(d, 208)->style & WS_GROUP);
  EXPECT_EQ(Item(d, 207)->style & 0x0F, (DWORD)BS_AUTORADIOBUTTON);
  EXPECT_EQ(Item(d, 208)->style & 0x0F, (DWORD)BS_AUTORADIOBUTTON);
  // The "Channels" box has the shared id 0xFFFF, so it is reached by its place. Item would return
  // the first such control, the "Compression:" label. Reordering the template means changing this
  // index.
  EXPECT_EQ(d->items[9].style & 0x0F, (DWORD)BS_GROUPBOX);
  EXPECT_EQ(d->items[0].style & 0x0F, (DWORD)SS_RIGHT);
  EXPECT_EQ(Item(d, 209)->style & 0x0F, (DWORD)SS_LEFT);
}

TEST(Dialogs, AboutBox300AndObjectUpdate304) {
  const ResDialog* a = Dialog(300);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->caption, "About Zelwave");
  EXPECT_STREQ(a->fontName, "MS Sans Serif");
  EXPECT_EQ(a->pointSize, 8);
  EXPECT_EQ(a->x, 22);
  EXPECT_EQ(a->y, 17);
  EXPECT_EQ(a->cx, 200);
  EXPECT_EQ(a->cy, 105);
  EXPECT_TRUE(a->style & WS_VISIBLE);
  EXPECT_TRUE(a->style & DS_MODALFRAME);
  const WORD none = 0xFFFF;
  ExpectControls(a,
                 {{none, "STATIC", 67, 17, 64, 8, "Zelwave"},
                  {none, "STATIC", 78, 28, 42, 8, "Version 1.00"},
                  {500, "STATIC", 15, 14, 18, 20, "#500"},
                  {1, "BUTTON", 84, 44, 32, 14, "OK"}},
                 true);
  // For an icon control the text "#500" names the picture by number; icon 500 is checked with the
  // pictures below.
  EXPECT_EQ(Item(a, 500)->style & 0x0F, (DWORD)SS_ICON);
  EXPECT_EQ(Item(a, 1)->style & 0x0F, (DWORD)BS_DEFPUSHBUTTON);
  EXPECT_TRUE(Item(a, 1)->style & WS_TABSTOP);

  const ResDialog* u = Dialog(304);
  ASSERT_NE(u, nullptr);
  EXPECT_STREQ(u->caption, "Object Update");
  EXPECT_STREQ(u->fontName, "System");
  EXPECT_EQ(u->pointSize, 8);
  EXPECT_EQ(u->x, 6);
  EXPECT_EQ(u->y, 18);
  EXPECT_EQ(u->cx, 251);
  EXPECT_EQ(u->cy, 63);
  // Compared by id, as the three ids differ; the order of the controls in this template is not
  // checked.
  ExpectControls(u,
                 {{204, "BUTTON", 77, 36, 68, 14, "&Continue Editing"},
                  {205, "BUTTON", 6, 36, 55, 14, "Update && E&xit"},
                  {206, "STATIC", 9, 9, 233, 20, ""}},
                 false);
  EXPECT_EQ(Item(u, 204)->style & 0x0F, (DWORD)BS_DEFPUSHBUTTON);
  EXPECT_EQ(Item(u, 205)->style & 0x0F, (DWORD)BS_PUSHBUTTON);
}

// ---- Pictures ---------------------------------------------------------

bool Opaque(const ResImage* im) {
  // The top byte of a pixel is its alpha, and one pixel below 0xFF is enough to fail.
  for (int i = 0; i < im->width * im->height; ++i)
    if ((im->pixels[i] >> 24) != 0xFF) return false;
  return true;
}
std::set<DWORD> Colours(const ResImage* im, int x0, int x1) {
  std::set<DWORD> s;
  // Covers all rows but only columns x0 up to, not including, x1. Calls for 0 to hw and hw to
  // width therefore split a picture with no column shared or missed.
  for (int y = 0; y < im->height; ++y)
    for (int x = x0; x < x1; ++x) s.insert(im->pixels[y * im->width + x]);
  return s;
}

TEST(Pictures, SizesAndColours) {
  struct Want {
    WORD type;
    UINT id;
    int w, h;  // 0: any width
  };
  const Want want[] = {{RES_BITMAP, 400, 32, 32}, {RES_ICON, 500, 32, 32}, {RES_CURSOR, 600, 32, 32},
                       {RES_BITMAP, 2000, 486, 185}, {RES_BITMAP, 401, 0, 11}, {RES_BITMAP, 402, 0, 11},
                       {RES_BITMAP, 403, 0, 11},     {RES_BITMAP, 404, 0, 11}, {RES_BITMAP, 405, 0, 11},
                       {RES_BITMAP, 406, 0, 11}};
  for (const Want& w : want) {
    SCOPED_TRACE(w.id);
    const ResImage* im = Image(w.type, w.id);
    ASSERT_NE(im, nullptr);
    ASSERT_NE(im->pixels, nullptr);
    // Zero stands for a width that is not fixed here; the face bitmaps use it, and the next test
    // checks that their width is even.
    if (w.w) {
      EXPECT_EQ(im->width, w.w);
    }
    EXPECT_EQ(im->height, w.h);
    EXPECT_EQ(im->bitsPerPixel, 4);
    std::set<DWORD> c = Colours(im, 0, im->width);
    // Removed before counting, so that transparency in an icon or cursor does not use up one of
    // the sixteen colours.
    c.erase(0);  // transparent
    // Four bits per pixel can tell 2 to the 4th, or 16, colours apart.
    EXPECT_LE(c.size(), 16u);
    // A picture of a single flat colour would show nothing, so at least two are required.
    EXPECT_GE(c.size(), 2u);
    if (w.type == RES_BITMAP) {
      EXPECT_TRUE(Opaque(im)) << "bitmaps have no transparent pixels";
    }
  }
  EXPECT_EQ(Image(RES_BITMAP, 113), nullptr) << "a button never given a face shows only its frame";
}

TEST(Pictures, FacesHoldNormalAndGreyedHalves) {
  // Pixels read as alpha, red, green, blue from the top byte down, so opaque red is FF, FF, 00,
  // 00.
  const DWORD black = 0xFF000000, red = 0xFFFF0000;
  for (UINT id = 401; id <= 406; ++id) {
    SCOPED_TRACE(id);
    const ResImage* im = Image(RES_BITMAP, id);
    ASSERT_NE(im, nullptr);
    ASSERT_EQ(im->width % 2, 0) << "two faces of equal width";
    int hw = im->width / 2;
    // The left half is the normal face and the right half the greyed one; swapping them in a
    // bitmap fails the colour checks below.
    std::set<DWORD> normal = Colours(im, 0, hw), greyed = Colours(im, hw, im->width);
    EXPECT_EQ(greyed.count(black), 0u) << "the greyed face has no black";
    EXPECT_EQ(greyed.count(red), 0u);
    EXPECT_TRUE(greyed.count(0xFF808080)) << "the greyed face is drawn in grey";
    if (id == 402) {
      EXPECT_TRUE(normal.count(red)) << "record is a red disc";
    } else {
      EXPECT_TRUE(normal.count(black));
    }
    // Both faces share the button's light grey at the border.
    EXPECT_EQ(im->pixels[0], 0xFFC0C0C0u);
    // Index hw is the top left pixel of the second face, in the first row just after the first
    // face's last column.
    EXPECT_EQ(im->pixels[hw], 0xFFC0C0C0u);
  }
}

TEST(Pictures, CursorHotSpotOnItsLine) {
  const ResImage* c = Image(RES_CURSOR, 600);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->hotX, 16);
  EXPECT_EQ(c->hotY, 16);
  // Pixels are stored row by row, and nothing here checks the range. The mirror loop stops at d =
  // 15, so it reads columns 1 to 31; column 0 has no partner and is not compared.
  auto px = [&](int x, int y) { return c->pixels[y * c->width + x]; };
  EXPECT_EQ(px(16, 16), 0xFF000000u) << "the hot spot is on the vertical line";
  EXPECT_EQ(px(16, 4), 0xFF000000u);
  EXPECT_EQ(px(16, 28), 0xFF000000u);
  EXPECT_EQ(px(0, 0) >> 24, 0u) << "the rest is transparent";
  // The two triangles mirror each other about the line and point at it.
  for (int y = 0; y < 32; ++y)
    for (int d = 1; d < 16; ++d) EXPECT_EQ(px(16 - d, y), px(16 + d, y)) << d << "," << y;
  // Counts the black pixels in one column over the 32 rows, which measures how tall a triangle is
  // at that distance from the line.
  auto blackIn = [&](int x) {
    int n = 0;
    for (int y = 0; y < 32; ++y) n += px(x, y) == 0xFF000000u;
    return n;
  };
  // Columns 9, 12 and 15 approach the line at 16 from the left. The mirror check above makes the
  // same hold for columns 23, 20 and 17 on the right.
  EXPECT_GT(blackIn(9), blackIn(12)) << "the left triangle narrows towards the line";
  EXPECT_GT(blackIn(12), 0);
  EXPECT_EQ(blackIn(15), 0) << "the tips stop short of the line";
}

}  // namespace

namespace {

// The program's table plugs into the kernel's lookups; a table registered
// later stands in front of it and steps back when unregistered.
TEST(Registry, ProgramTableAnswersThroughTheLookups) {
  RegisterResourceTable(&g_zelResources);
  EXPECT_STREQ(FindResString(1400), "Zelwave");
  ASSERT_NE(FindResMenu(IDM_MAIN_MENU), nullptr);
  EXPECT_EQ(FindResMenu(IDM_MAIN_MENU)->count, Menu(IDM_MAIN_MENU)->count);
  // Comparing addresses shows that the lookup hands out the table's own entry and not a copy.
  EXPECT_EQ(FindResAccel(IDA_MAIN_ACCEL), Accel(IDA_MAIN_ACCEL));
  EXPECT_EQ(FindResDialog(302), Dialog(302));
  ASSERT_NE(FindResImage(RES_CURSOR, 600), nullptr);
  EXPECT_EQ(FindResImage(RES_BITMAP, 600), nullptr) << "pictures are found by type and id";

  // Static, so that the strings and the table outlast the registration, which is given only an
  // address.
  static const ResString mine[] = {{1400, "Other"}};
  // Pairs of pointer and count, one pair for each kind of resource. Only strings are filled in,
  // with a count of one that must match mine.
  static const ResourceTable front = {mine, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};
  RegisterResourceTable(&front);
  EXPECT_STREQ(FindResString(1400), "Other");
  // The front table has no 1401, so the lookup goes on to the program's table: tables are searched
  // per id, and a front one does not hide the rest.
  EXPECT_STREQ(FindResString(1401), "Waveform Files(*.WAV)|*.WAV|");
  UnregisterResourceTable(&front);
  // The program's text shows again because its own entry was only covered, not changed, by the
  // table in front.
  EXPECT_STREQ(FindResString(1400), "Zelwave");
}

}  // namespace
