// The edit panel on a stand-in main window: its controls where the
// template puts them, the view over the placeholder, the read-outs that
// follow the view, the clicks passed on, the colours and frames, and the
// temporary files removed with it.
#include <sys/stat.h>

#include <fstream>

#include "document/TempFiles.h"
#include "panel/panel_fixture.h"
#include "core/Decoration.h"
#include "transport/Transport.h"
#include "support/status_text.h"

namespace paneltest {
namespace {

bool Exists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

std::string TempName(TempFileKind kind) {
  char name[TEMP_NAME_SIZE];
  return TempFileName(kind, name, sizeof name);
}

TEST_F(PanelTest, ControlsSitWhereTheTemplatePutsThem) {
  char cls[64] = "";
  GetClassName(panel, cls, sizeof cls);
  EXPECT_STREQ(cls, EDIT_PANEL_CLASS);
  EXPECT_EQ(GetParent(panel), main);
  EXPECT_TRUE(IsWindowVisible(panel));
  EXPECT_TRUE(GetWindowLong(panel, GWL_STYLE) & WS_CHILD);
  const ResDialog* tpl = FindResDialog(IDD_EDIT_PANEL);
  ASSERT_TRUE(tpl);
  ASSERT_EQ(tpl->count, 18);
  for (int i = 0; i < tpl->count; i++) {
    const ResDialogItem& it = tpl->items[i];
    RECT want = {it.x, it.y, it.cx, it.cy};
    MapDialogRect(panel, &want);
    want.right += want.left;
    want.bottom += want.top;
    HWND c = 0;
    if ((SHORT)it.id == -1) {
      // Labels share the id -1: find the one with this text.
      for (HWND w = GetWindow(panel, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
        if ((SHORT)GetDlgCtrlID(w) == -1 && zt::Text(w) == it.text) c = w;
    } else {
      c = Item(it.id);
    }
    ASSERT_NE(c, 0) << "control " << (SHORT)it.id << " " << it.text;
    RECT got = PlaceOf(c);
    EXPECT_TRUE(EqualRect(&got, &want))
        << "control " << (SHORT)it.id << " at " << got.left << "," << got.top << " " << got.right
        << "," << got.bottom << " not " << want.left << "," << want.top << " " << want.right << ","
        << want.bottom;
  }
  // The view lies exactly over the hidden placeholder.
  EXPECT_FALSE(IsWindowVisible(Item(IDC_VIEW_PLACE)));
  HWND view = 0;
  for (HWND w = GetWindow(panel, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    GetClassName(w, cls, sizeof cls);
    if (std::string(cls) == WAVEFORM_CLASS) view = w;
  }
  ASSERT_NE(view, 0);
  EXPECT_TRUE(IsWindowVisible(view));
  RECT v = PlaceOf(view), place = PlaceOf(Item(IDC_VIEW_PLACE));
  EXPECT_TRUE(EqualRect(&v, &place));
  // The buttons carry their faces.
  const struct {
    int id;
    WORD face;
  } faces[] = {{IDC_BUTTON_REWIND, IDB_FACE_REWIND}, {IDC_BUTTON_PLAY, IDB_FACE_PLAY},
               {IDC_BUTTON_STOP, IDB_FACE_STOP},     {IDC_BUTTON_RECORD, IDB_FACE_RECORD},
               {IDC_BUTTON_PAUSE, IDB_FACE_PAUSE}};
  for (auto f : faces) {
    GetClassName(Item(f.id), cls, sizeof cls);
    EXPECT_STREQ(cls, BISTATE_CLASS);
    HLOCAL h = (HLOCAL)GetWindowWord(Item(f.id), 0);
    ASSERT_NE(h, 0);
    BistateState* s = (BistateState*)LocalLock(h);
    EXPECT_EQ(s->bitmapId, f.face) << f.id;
    LocalUnlock(h);
  }
  // The bars' ranges; the volume bar shows the device's level.
  int lo = -1, hi = -1;
  GetScrollRange(Item(IDC_VOLUME_BAR), SB_CTL, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 31);
  EXPECT_EQ(GetScrollPos(Item(IDC_VOLUME_BAR), SB_CTL), 31 - GetVolumeLevel());
  EXPECT_EQ(volumePos, 31 - GetVolumeLevel());
  EXPECT_EQ(zt::ControlText(panel, IDC_STATUS_LINE), " ")
      << "without a format the idle status is a single space";
}

TEST_F(PanelTest, IdleStatusAndReadoutsOfADocument) {
  SetDocument(PcmFormat(1, 8000, 8), Tone(16000, 8000));
  ShowIdleStatus();
  EXPECT_EQ(zt::ControlText(panel, IDC_STATUS_LINE), zt::IdleStatus("PCM", 8000, 8, 1));
  EXPECT_EQ(zt::ControlText(panel, IDC_LENGTH_TEXT), "00:02.00");
  EXPECT_EQ(zt::ControlText(panel, IDC_POSITION_TEXT), "00:00.00");
  SetViewPosition(EditState.hView, 12345);
  EXPECT_EQ(zt::ControlText(panel, IDC_POSITION_TEXT), "00:01.54");
  EXPECT_EQ(GetScrollPos(Item(IDC_POSITION_BAR), SB_CTL), (int)(12345 / scrollUnit));

  // A selection dragged in the view shows its two ends.
  HWND view = 0;
  for (HWND w = GetWindow(panel, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
    char cls[64];
    GetClassName(w, cls, sizeof cls);
    if (std::string(cls) == WAVEFORM_CLASS) view = w;
  }
  ASSERT_NE(view, 0);
  RECT vr;
  GetClientRect(view, &vr);
  zt::Drag(view, POINT{vr.right / 4, 10}, POINT{vr.right / 2, 10});
  DWORD start = 0, end = 0;
  GetViewSelection(EditState.hView, &start, &end);
  ASSERT_LT(start, end);
  char a[32], b[32];
  EXPECT_EQ(zt::ControlText(panel, IDC_SEL_START_TEXT), FormatPosition(EditState, a, start));
  EXPECT_EQ(zt::ControlText(panel, IDC_SEL_END_TEXT), FormatPosition(EditState, b, end));

  // In numbers after a repaint (the display mode's command repaints).
  DisplayMode = 1;
  InvalidateRect(panel, nullptr, FALSE);
  zt::RunUntilIdle();
  EXPECT_EQ(zt::ControlText(panel, IDC_LENGTH_TEXT), "16000");
  EXPECT_EQ(zt::ControlText(panel, IDC_SEL_START_TEXT), std::to_string(start));
  EXPECT_EQ(zt::ControlText(panel, IDC_SEL_END_TEXT), std::to_string(end));
}

// The status line shows its text on one line: a description too wide
// for it loses words of the format name first, then whole words from its
// end, never part of a word (the line wraps at words, and what went to a
// second line was lost).
TEST_F(PanelTest, TheStatusLineIsNeverCutInsideAWord) {
  HWND line = Item(IDC_STATUS_LINE);
  auto width = [&](const std::string& t) {
    HDC dc = GetDC(line);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessage(line, WM_GETFONT, 0, 0));
    SIZE size = {0, 0};
    GetTextExtentPoint(dc, t.c_str(), (int)t.size(), &size);
    SelectObject(dc, old);
    ReleaseDC(line, dc);
    return (int)size.cx;
  };
  RECT r;
  GetClientRect(line, &r);
  auto words = [](const std::string& t) {
    std::vector<std::string> v;
    std::string w;
    for (char ch : t + " ") {
      if (ch == ' ') {
        if (!w.empty()) v.push_back(w);
        w.clear();
      } else {
        w += ch;
      }
    }
    return v;
  };
  const struct {
    const char* name;
    std::vector<BYTE> record;
    std::string full;
  } cases[] = {
      {"PCM", PcmFormat(1, 8000, 8), zt::IdleStatus("PCM", 8000, 8, 1)},
      {"GSM", FormatRecord(0x31, 1, 8000, 0, 65, 20), zt::IdleStatus("GSM610 Compression", 8000, 0, 1)},
      {"Echo", FormatRecord(0x23, 2, 44100, 4, 2, 20),
       zt::IdleStatus("Echo Speech Corp Compression 1", 44100, 4, 2)},
      {"many channels", FormatRecord(0x23, 12, 192000, 16, 24, 20),
       zt::IdleStatus("Echo Speech Corp Compression 1", 192000, 16, 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetDocument(c.record, {});
    ShowIdleStatus();
    std::string shown = zt::ControlText(panel, IDC_STATUS_LINE);
    EXPECT_LE(width(shown), r.right - r.left) << shown;
    // Whole words of the description, the name's first one always.
    std::vector<std::string> all = words(c.full), some = words(shown);
    ASSERT_FALSE(some.empty());
    EXPECT_EQ(some[0].substr(0, all[0].size()), all[0].substr(0, some[0].size()));
    for (const std::string& w : some) {
      std::string bare = w.back() == ',' ? w.substr(0, w.size() - 1) : w;
      bool whole = false;
      for (const std::string& a : all) whole |= a == bare || a == bare + ",";
      EXPECT_TRUE(whole) << "'" << w << "' of '" << shown << "'";
    }
    if (width(c.full) <= r.right - r.left) EXPECT_EQ(shown, c.full);
  }
  // The one the issue saw: the channels stay, the name's second word goes.
  SetDocument(FormatRecord(0x31, 1, 8000, 0, 65, 20), {});
  ShowIdleStatus();
  std::string gsm = zt::ControlText(panel, IDC_STATUS_LINE);
  if (width(zt::IdleStatus("GSM610 Compression", 8000, 0, 1)) > r.right - r.left)
    EXPECT_EQ(gsm, zt::IdleStatus("GSM610", 8000, 0, 1));
}

TEST_F(PanelTest, ClickOnAButtonReachesTheMainWindowWithItsIdAndWindow) {
  for (int id : {IDC_BUTTON_PLAY, IDC_BUTTON_STOP, IDC_BUTTON_REWIND, IDC_BUTTON_PAUSE,
                 IDC_BUTTON_RECORD}) {
    Commands().clear();
    zt::Click(panel, id);
    ASSERT_EQ(Commands().size(), 1u) << id;
    EXPECT_EQ(Commands()[0].id, (WPARAM)id);
    EXPECT_EQ(Commands()[0].window, Item(id));
    EXPECT_EQ(Commands()[0].code, 0);
  }
}

TEST_F(PanelTest, ViewNotificationsAreNeverForwarded) {
  SetDocument(PcmFormat(1, 8000, 8), Tone(4000, 8000));
  SetViewPosition(EditState.hView, 100);
  ClearViewSelection(EditState.hView);
  DrawViewProgress(EditState.hView, 2000);
  // And straight from the view's id, every code.
  HWND view = 0;
  for (WORD code : {(WORD)WVN_SELCHANGE, (WORD)WVN_POSCHANGE, (WORD)WVN_DATACHANGE, (WORD)7})
    SendMessage(panel, WM_COMMAND, 0, MAKELPARAM(code, view));
  // Other ids are ignored, not passed on either.
  SendMessage(panel, WM_COMMAND, 555, MAKELPARAM(0, 0));
  zt::RunUntilIdle();
  EXPECT_TRUE(Commands().empty()) << Commands().size() << " commands reached the main window";
}

TEST_F(PanelTest, ReadoutsFollowTheInputDeviceWhileRecording) {
  SetDocument(PcmFormat(1, 8000, 8), Tone(4000, 8000));
  WaveEditState& ws = EditState;
  ASSERT_EQ(StartRecording(), 0) << LastError;
  ASSERT_NE(ws.hWaveIn, 0);
  zt::AdvanceMs(500);
  MMTIME t = {};
  t.wType = TIME_BYTES;
  ASSERT_EQ(waveInGetPosition(ws.hWaveIn, &t, sizeof t), MMSYSERR_NOERROR);
  ASSERT_EQ(t.wType, (UINT)TIME_BYTES);
  SendMessage(panel, WM_COMMAND, 0, MAKELPARAM(WVN_POSCHANGE, 0));
  SendMessage(panel, WM_COMMAND, 0, MAKELPARAM(WVN_DATACHANGE, 0));
  char want[32];
  EXPECT_EQ(zt::ControlText(panel, IDC_POSITION_TEXT), FormatPosition(ws, want, t.u.cb));
  EXPECT_EQ(zt::ControlText(panel, IDC_LENGTH_TEXT), FormatPosition(ws, want, t.u.cb));
  EXPECT_GT(t.u.cb, 0u);
  StopTransport();
  zt::RunUntilIdle();
}

// The colours of the read-outs and labels, and the frames around them.
TEST_F(PanelTest, ReadoutsAreDarkBlueOnGreyInSunkenFrames) {
  SetDocument(PcmFormat(1, 8000, 8), Tone(16000, 8000));
  ShowIdleStatus();
  zt::RunUntilIdle();
  // Text is smoothed, so its pixels are counted by hue: blue ones lie
  // between dark blue and the grey, dark ones have no hue at all.
  auto count = [&](HWND c, bool blue) {
    RECT r;
    GetClientRect(c, &r);
    int n = 0;
    for (int y = 0; y < r.bottom; y++)
      for (int x = 0; x < r.right; x++) {
        COLORREF p = zt::Pixel(c, x, y);
        int red = GetRValue(p), green = GetGValue(p), bl = GetBValue(p);
        if (blue && bl >= red + 40 && red == green) n++;
        if (!blue && bl < 100 && red == green && green == bl) n++;
      }
    return n;
  };
  for (int id : {IDC_POSITION_TEXT, IDC_SEL_START_TEXT, IDC_SEL_END_TEXT, IDC_LENGTH_TEXT,
                 IDC_STATUS_LINE}) {
    HWND c = Item(id);
    EXPECT_GT(count(c, true), 10) << "no dark-blue text in " << id;
    EXPECT_EQ(count(c, false), 0) << "black text in " << id;
    EXPECT_EQ(zt::Pixel(c, 0, 0), LIGHT_GREY) << id;
    RECT r;
    GetClientRect(c, &r);
    // Sunken: black above and left, white below and right, 2 pixels out.
    EXPECT_EQ(zt::Pixel(c, -2, r.bottom / 2), RGB(0, 0, 0)) << id;
    EXPECT_EQ(zt::Pixel(c, r.right / 2, -2), RGB(0, 0, 0)) << id;
    EXPECT_EQ(zt::Pixel(c, r.right / 2, r.bottom + 2), RGB(255, 255, 255)) << id;
    EXPECT_EQ(zt::Pixel(c, r.right + 2, r.bottom / 2), RGB(255, 255, 255)) << id;
    EXPECT_EQ(zt::Pixel(c, -1, r.bottom / 2), LIGHT_GREY) << id;
  }
  // Labels keep the system's text colour, on grey.
  HWND vol = 0;
  for (HWND w = GetWindow(panel, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    if (zt::Text(w) == "Vol") vol = w;
  ASSERT_NE(vol, 0);
  EXPECT_GT(count(vol, false), 5);
  EXPECT_EQ(count(vol, true), 0);
  // The raised frame of the panel itself: white top left, grey bottom right.
  RECT pr;
  GetClientRect(panel, &pr);
  EXPECT_EQ(zt::Pixel(panel, 0, pr.bottom / 2), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(panel, 1, pr.bottom / 2), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(panel, pr.right / 2, 1), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(panel, pr.right / 2, pr.bottom - 1), RGB(128, 128, 128));
  EXPECT_EQ(zt::Pixel(panel, pr.right - 2, pr.bottom / 2), RGB(128, 128, 128));
  EXPECT_EQ(zt::Pixel(panel, 3, pr.bottom - 4), LIGHT_GREY);
}

TEST_F(PanelTest, ControlColourAnswersByKind) {
  HDC dc = GetDC(panel);
  HWND readout = Item(IDC_POSITION_TEXT);
  HWND label = 0;
  for (HWND w = GetWindow(panel, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    if ((SHORT)GetDlgCtrlID(w) == -1) label = w;
  ASSERT_NE(label, 0);
  struct Case {
    HWND control;
    WORD kind;
    bool grey;
    COLORREF text;
  } cases[] = {
      {readout, CTLCOLOR_STATIC, true, RGB(0, 0, 128)},
      {label, CTLCOLOR_STATIC, true, RGB(1, 2, 3)},
      {readout, CTLCOLOR_MSGBOX, true, RGB(1, 2, 3)},
      {readout, CTLCOLOR_EDIT, true, RGB(1, 2, 3)},
      {readout, CTLCOLOR_BTN, true, RGB(1, 2, 3)},
      {panel, CTLCOLOR_DLG, true, RGB(1, 2, 3)},
  };
  HBRUSH brush = 0;
  for (const Case& c : cases) {
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkColor(dc, RGB(9, 9, 9));
    HBRUSH b = (HBRUSH)SendMessage(panel, WM_CTLCOLOR, dc, MAKELPARAM(c.control, c.kind));
    ASSERT_NE(b, 0) << c.kind;
    if (!brush) brush = b;
    EXPECT_EQ(b, brush) << "one panel brush for every kind; kind " << c.kind;
    EXPECT_EQ(GetBkColor(dc), LIGHT_GREY) << c.kind;
    EXPECT_EQ(GetTextColor(dc), c.text) << c.kind;
  }
  // List boxes and scroll bars keep the system's answer.
  for (WORD kind : {(WORD)CTLCOLOR_LISTBOX, (WORD)CTLCOLOR_SCROLLBAR}) {
    HBRUSH b = (HBRUSH)SendMessage(panel, WM_CTLCOLOR, dc, MAKELPARAM(readout, kind));
    EXPECT_NE(b, brush) << kind;
  }
  ReleaseDC(panel, dc);
}

// A window over the panel, moved away again: the panel repaints and its
// frames come back on top of the repainted controls.
TEST_F(PanelTest, FramesComeBackAfterTheDialogIsCoveredAndUncovered) {
  SetDocument(PcmFormat(1, 8000, 8), Tone(16000, 8000));
  HWND c = Item(IDC_LENGTH_TEXT);
  RECT r;
  GetClientRect(c, &r);
  RECT pr;
  GetClientRect(panel, &pr);
  ASSERT_EQ(zt::Pixel(c, -2, 1), RGB(0, 0, 0));
  ASSERT_EQ(zt::Pixel(panel, pr.right / 2, pr.bottom - 1), RGB(128, 128, 128));
  RECT mr;
  GetClientRect(main, &mr);
  HWND cover = CreateWindow("PanelTestMain", "", WS_CHILD | WS_VISIBLE, 0, 0, mr.right, mr.bottom,
                            main, (HMENU)77, ZEL_HINSTANCE, nullptr);
  ASSERT_NE(cover, 0);
  BringWindowToTop(cover);
  zt::RunUntilIdle();
  ASSERT_EQ(zt::Pixel(panel, pr.right / 2, pr.bottom - 1), RGB(255, 255, 255)) << "covered";
  DestroyWindow(cover);
  zt::RunUntilIdle();
  EXPECT_EQ(zt::Pixel(c, -2, 1), RGB(0, 0, 0));
  EXPECT_EQ(zt::Pixel(c, r.right + 2, 1), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(panel, 0, pr.bottom / 2), RGB(255, 255, 255));
  EXPECT_EQ(zt::Pixel(panel, pr.right / 2, pr.bottom - 1), RGB(128, 128, 128));
  EXPECT_EQ(zt::ControlText(panel, IDC_LENGTH_TEXT), "00:02.00");
}

TEST_F(PanelTest, PaintPostsTheFramesAfterItself) {
  zt::RunUntilIdle();
  InvalidateRect(panel, nullptr, TRUE);
  MSG m;
  // The paint itself is made when the queue is empty; after it the frames wait.
  ASSERT_FALSE(PeekMessage(&m, panel, WEM_DRAWFRAMES, WEM_DRAWFRAMES, PM_NOREMOVE));
  UpdateWindow(panel);
  EXPECT_TRUE(PeekMessage(&m, panel, WEM_DRAWFRAMES, WEM_DRAWFRAMES, PM_NOREMOVE));
  zt::RunUntilIdle();
}

TEST_F(PanelTest, DestroyingThePanelDeletesAllFourTemporaryFiles) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "files present" : "files missing");
    std::vector<std::string> names = {TempName(TEMP_SCRATCH), TempName(TEMP_RECORD),
                                      TempName(TEMP_UNDO), TempName(TEMP_CLIPBOARD)};
    EXPECT_EQ(names[0], "~000000~.TMP");
    if (present)
      for (const std::string& n : names) std::ofstream(n) << "x";
    std::ofstream("keep.wav") << "mine";
    LastError = 0;
    DestroyEditPanel();
    panelMade = false;
    EXPECT_EQ(LastError, 0);
    EXPECT_EQ(EditState.hwndPanel, 0);
    for (const std::string& n : names) EXPECT_FALSE(Exists(n)) << n;
    EXPECT_TRUE(Exists("keep.wav"));
    EXPECT_EQ(PanelCount, 0);
    WNDCLASS wc;
    EXPECT_FALSE(GetClassInfo(ZEL_HINSTANCE, EDIT_PANEL_CLASS, &wc)) << "the class goes with the last panel";
    EXPECT_TRUE(GetClassInfo(ZEL_HINSTANCE, BISTATE_CLASS, &wc)) << "the button class stays";
    // And a panel can be made again.
    ASSERT_EQ(CreateEditPanel(main, 0), 1);
    panelMade = true;
    panel = EditState.hwndPanel;
    EXPECT_EQ(PanelCount, 1);
    zt::RunUntilIdle();
  }
}

TEST_F(PanelTest, DestroyWithoutAPanelKeepsTheCountAtZero) {
  DestroyEditPanel();
  panelMade = false;
  ASSERT_EQ(PanelCount, 0);
  DestroyEditPanel();  // as a main window whose panel failed would
  EXPECT_EQ(PanelCount, 0);
  ASSERT_EQ(CreateEditPanel(main, 0), 1);
  panelMade = true;
  EXPECT_EQ(PanelCount, 1);
  WNDCLASS wc;
  EXPECT_TRUE(GetClassInfo(ZEL_HINSTANCE, EDIT_PANEL_CLASS, &wc));
}

// Any one allocation failing while the panel is made: either a panel comes
// out, or none does and LastError says why; nothing is left behind.
TEST_F(PanelTest, CreationSurvivesAnyFailedAllocation) {
  DestroyEditPanel();
  panelMade = false;
  bool sawViewError = false;
  for (int n = 1; n <= 40; n++) {
    SCOPED_TRACE(n);
    LastError = 0;
    KernelFailAllocation(n);
    WORD ok = CreateEditPanel(main, 0);
    KernelFailAllocation(0);
    if (ok) {
      EXPECT_TRUE(IsWindowVisible(EditState.hwndPanel));
      EXPECT_NE(EditState.hView, 0);
      EXPECT_EQ(PanelCount, 1);
      DestroyEditPanel();
    } else {
      EXPECT_NE(LastError, 0);
      if (LastError == 2) sawViewError = true;
      EXPECT_EQ(EditState.hwndPanel, 0);
      EXPECT_EQ(GetWindow(main, GW_CHILD), 0) << "no panel or view left over";
      EXPECT_EQ(PanelCount, 0);
    }
    zt::RunUntilIdle();
  }
  EXPECT_TRUE(sawViewError) << "the view's record was among the allocations";
  ASSERT_EQ(CreateEditPanel(main, 0), 1);
  panelMade = true;
  panel = EditState.hwndPanel;
  zt::Click(panel, IDC_BUTTON_PLAY);
  EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(PanelTest, TimerAndScrollBarsGoToTheTransport) {
  SetDocument(PcmFormat(1, 8000, 8), Tone(16000, 8000));
  // The position bar: a page right moves the view's position.
  SendMessage(panel, WM_HSCROLL, SB_PAGERIGHT, MAKELPARAM(0, Item(IDC_POSITION_BAR)));
  SendMessage(panel, WM_HSCROLL, SB_ENDSCROLL, MAKELPARAM(0, Item(IDC_POSITION_BAR)));
  EXPECT_EQ(GetViewPosition(EditState.hView), scrollPage);
  EXPECT_GT(scrollPage, 0u);
  // The volume bar: the bottom is silent.
  SendMessage(panel, WM_VSCROLL, SB_BOTTOM, MAKELPARAM(0, Item(IDC_VOLUME_BAR)));
  EXPECT_EQ(volumePos, 31);
  EXPECT_EQ(GetVolumeLevel(), 0);
  SendMessage(panel, WM_VSCROLL, SB_TOP, MAKELPARAM(0, Item(IDC_VOLUME_BAR)));
  EXPECT_EQ(GetVolumeLevel(), 31);
  // Playback reports through the panel: the devices' messages end it.
  ClearViewSelection(EditState.hView);
  SetViewPosition(EditState.hView, 8000);
  Commands().clear();
  ASSERT_EQ(StartPlayback(), 0) << LastError;
  zt::AdvanceMs(200);
  EXPECT_GT(GetViewPosition(EditState.hView), 8000u) << "timer 1 moves the caret";
  zt::AdvanceMs(2000);
  EXPECT_EQ(EditState.hWaveOut, 0) << "the done and close messages were routed";
  ASSERT_FALSE(Commands().empty());
  EXPECT_EQ(Commands().back().id, 0u);
  EXPECT_EQ(Commands().back().code, PN_DONE);
  // Another timer of the panel is ignored.
  SendMessage(panel, WM_TIMER, 2, 0);
}

// The wheel over the position bar and the volume bar does what their
// arrows do, a line a notch; over the waveform it moves the position by a
// column a notch (towards the user to the right); nothing while the view
// takes no mouse input (a device runs).
TEST_F(PanelTest, TheWheelScrollsTheBarsByLinesAndMovesThePositionByColumns) {
  SetDocument(PcmFormat(1, 8000, 8), Tone(16000, 8000));
  auto centre = [&](int id) {
    RECT r = PlaceOf(Item(id));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  ASSERT_GT(scrollUnit, 0u);
  zt::Wheel(panel, centre(IDC_POSITION_BAR), -2);
  EXPECT_EQ(GetViewPosition(EditState.hView), 2 * scrollUnit);
  zt::Wheel(panel, centre(IDC_POSITION_BAR), 1);
  EXPECT_EQ(GetViewPosition(EditState.hView), scrollUnit);

  SendMessage(panel, WM_VSCROLL, SB_TOP, MAKELPARAM(0, Item(IDC_VOLUME_BAR)));
  zt::Wheel(panel, centre(IDC_VOLUME_BAR), -3);
  EXPECT_EQ(volumePos, 3);
  zt::Wheel(panel, centre(IDC_VOLUME_BAR), 1);
  EXPECT_EQ(volumePos, 2);
  EXPECT_EQ(GetVolumeLevel(), 29);

  // Over the waveform: each notch is the first byte of the next column.
  RECT place = PlaceOf(Item(IDC_VIEW_PLACE));
  int width = place.right - place.left;
  ASSERT_GT(width, 100);
  SetViewPosition(EditState.hView, 0);
  POINT over = centre(IDC_VIEW_PLACE);
  HWND view = 0;
  for (HWND c = GetWindow(panel, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[64];
    if (GetClassName(c, cls, sizeof cls) && strcmp(cls, WAVEFORM_CLASS) == 0) view = c;
  }
  ASSERT_TRUE(view);
  RECT vr;
  GetClientRect(view, &vr);
  int columns = vr.right;
  DWORD perColumn = (16000 + columns - 1) / columns;
  for (int notch = 1; notch <= 3; notch++) {
    zt::Wheel(panel, over, -1);
    DWORD p = GetViewPosition(EditState.hView);
    EXPECT_GE(p, (DWORD)notch * 16000 / columns) << notch;
    EXPECT_LE(p, (DWORD)notch * perColumn) << notch;
  }
  zt::Wheel(panel, over, 5);  // back past the start: it stops there
  EXPECT_EQ(GetViewPosition(EditState.hView), 0u);
  // A touchpad's step is part of a notch: each still moves one column,
  // either way, or a slow stroke would never move the position at all.
  for (int step = 1; step <= 2; step++) {
    zt::WheelDelta(panel, over, -30);
    DWORD p = GetViewPosition(EditState.hView);
    EXPECT_GE(p, (DWORD)step * 16000 / columns) << "touchpad step " << step;
    EXPECT_LE(p, (DWORD)step * perColumn) << "touchpad step " << step;
  }
  zt::WheelDelta(panel, over, 30);
  EXPECT_GE(GetViewPosition(EditState.hView), 16000u / columns);
  EXPECT_LE(GetViewPosition(EditState.hView), perColumn);
  zt::Wheel(panel, over, 5);
  EXPECT_EQ(GetViewPosition(EditState.hView), 0u);
  EnableView(EditState.hView, 0);
  zt::Wheel(panel, over, -1);
  EXPECT_EQ(GetViewPosition(EditState.hView), 0u);
  EnableView(EditState.hView, 1);
}

TEST_F(PanelTest, Screenshot) {
  SetDocument(PcmFormat(1, 8000, 8), Tone(16000, 8000));
  ShowIdleStatus();
  SetViewPosition(EditState.hView, 5200);
  SendDlgItemMessage(panel, IDC_BUTTON_PAUSE, BIM_ENABLE, 0, 0);
  SendDlgItemMessage(panel, IDC_BUTTON_STOP, BIM_ENABLE, 0, 0);
  zt::RunUntilIdle();
  std::string dir = std::string(ZEL_BINARY_DIR) + "/screenshots";
  mkdir(dir.c_str(), 0755);
  EXPECT_TRUE(zt::SavePng(main, dir + "/panel_headless.png"));
}

}  // namespace
}  // namespace paneltest
