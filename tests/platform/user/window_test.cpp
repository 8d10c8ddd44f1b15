// Windows: creation and destruction messages and their order, extra
// bytes, rectangles and coordinates, showing and minimising, text, focus,
// enabling, control ids and the sibling order.
#include <gtest/gtest.h>

#include "platform/user/internal.h"
#include "recorder.h"
#include "support/harness.h"

namespace {

class WindowTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    ResetRec();
    RegisterRecClass();
  }
  void TearDown() override {
    // The hook goes before the base teardown, so messages that arrive during it cannot reach a
    // lambda whose captured locals are gone.
    ResetRec();
    zt::UiTest::TearDown();
  }
};

// Serves as both the filter and the expected sequence. WM_SHOWWINDOW must stay last, because the
// hidden-child check drops the final entry.
const std::vector<UINT> kCreation = {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
                                     WM_SIZE,          WM_MOVE,     WM_SHOWWINDOW};

TEST_F(WindowTest, CreationMessagesComeInOrderWithTheirParameters) {
  int param = 42;
  void* seenParam = nullptr;
  // Returns false for every message, so the hook only looks and creation goes on with the default
  // handling.
  SetRecHook([&](HWND, UINT msg, WPARAM, LPARAM lp, LRESULT*) {
    if (msg == WM_CREATE) seenParam = ((CREATESTRUCT*)lp)->lpCreateParams;
    return false;
  });
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  HWND top = CreateWindow("ZtRec", "Top", style, 100, 50, 200, 150, 0, 0, ZEL_HINSTANCE, &param);
  ASSERT_TRUE(top);
  EXPECT_EQ(seenParam, &param);
  // Messages outside the list are ignored, but a missing, repeated or swapped one from the list
  // fails the comparison.
  EXPECT_EQ(LogMsgs(top, kCreation), kCreation);

  // WM_SIZE carries the client size, WM_MOVE the client origin on the screen.
  auto size = LogOf(top, WM_SIZE);
  ASSERT_EQ(size.size(), 1u);
  // The one-pixel borders take 2 from the width of 200. In height 21 are lost: 20 above the client
  // area, which is why its origin is at 50 + 20 = 70, and 1 below it.
  EXPECT_EQ(LOWORD(size[0].lParam), 198);
  EXPECT_EQ(HIWORD(size[0].lParam), 150 - 21);
  auto move = LogOf(top, WM_MOVE);
  ASSERT_EQ(move.size(), 1u);
  EXPECT_EQ((SHORT)LOWORD(move[0].lParam), 101);
  EXPECT_EQ((SHORT)HIWORD(move[0].lParam), 70);

  // A child made hidden gets no WM_SHOWWINDOW until it is shown.
  HWND child = CreateWindow("ZtRec", "", WS_CHILD, 5, 6, 30, 20, top, (HMENU)7, ZEL_HINSTANCE, 0);
  ASSERT_TRUE(child);
  // The creation list without its last entry, WM_SHOWWINDOW.
  std::vector<UINT> hidden(kCreation.begin(), kCreation.end() - 1);
  EXPECT_EQ(LogMsgs(child, kCreation), hidden);
  auto cmove = LogOf(child, WM_MOVE);
  ASSERT_EQ(cmove.size(), 1u);
  EXPECT_EQ(cmove[0].lParam, MAKELPARAM(5, 6));  // parent client coordinates for a child
  EXPECT_FALSE(IsWindowVisible(child));
  ShowWindow(child, SW_SHOW);
  EXPECT_EQ(LogOf(child, WM_SHOWWINDOW).size(), 1u);
  EXPECT_TRUE(IsWindowVisible(child));
}

TEST_F(WindowTest, CreationFailsWhenTheWindowRefuses) {
  // Refusing WM_NCCREATE takes FALSE and refusing WM_CREATE takes -1. Only the second brings a
  // WM_DESTROY, while both end with one WM_NCDESTROY.
  struct Case {
    UINT refuse;
    LRESULT answer;
    bool expectDestroy;
  } cases[] = {{WM_NCCREATE, FALSE, false}, {WM_CREATE, -1, true}};
  for (const Case& c : cases) {
    // An empty log for each row, so that its first entry belongs to the window tried in this
    // round.
    ResetRec();
    SetRecHook([&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
      if (msg != c.refuse) return false;
      *r = c.answer;
      return true;
    });
    HWND h = CreateWindow("ZtRec", "x", WS_POPUP, 0, 0, 10, 10, 0, 0, ZEL_HINSTANCE, 0);
    EXPECT_EQ(h, 0) << "refusing message " << c.refuse;
    ASSERT_FALSE(Log().empty());
    // CreateWindow returned 0, so the handle of the failed window can only be had from the first
    // message it received.
    HWND tried = Log().front().hwnd;
    EXPECT_FALSE(IsWindow(tried));
    EXPECT_EQ(!LogOf(tried, WM_DESTROY).empty(), c.expectDestroy);
    EXPECT_EQ(LogOf(tried, WM_NCDESTROY).size(), 1u);
  }
  // The class is free again: no window of it is left behind.
  SetRecHook(nullptr);
  EXPECT_TRUE(UnregisterClass("ZtRec", ZEL_HINSTANCE));
}

TEST_F(WindowTest, UnknownClassOrMissingParentGivesNoWindow) {
  // Three ways to fail: a class never registered, a child without a parent, and a child whose
  // parent handle names no window.
  EXPECT_EQ(CreateWindow("NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, ZEL_HINSTANCE, 0), 0);
  EXPECT_EQ(CreateWindow("ZtRec", "", WS_CHILD, 0, 0, 1, 1, 0, 0, ZEL_HINSTANCE, 0), 0);
  EXPECT_EQ(CreateWindow("ZtRec", "", WS_CHILD, 0, 0, 1, 1, 0x4321, 0, ZEL_HINSTANCE, 0), 0);
  // Class names compare without case; a second registration fails.
  WNDCLASS wc{};
  // Filling wc from the existing class leaves the name as the only change, so the failure below
  // comes from the name being taken.
  ASSERT_TRUE(GetClassInfo(ZEL_HINSTANCE, "ztrec", &wc));
  wc.lpszClassName = "ZTREC";
  EXPECT_EQ(RegisterClass(&wc), 0);
}

TEST_F(WindowTest, DestroyTellsChildrenWhileTheParentStillExists) {
  HWND top = MakeTop("Top", 0, 0, 200, 100);
  HWND child = MakeChild(top, 1, 0, 0, 50, 50);
  HWND grand = MakeChild(child, 2, 0, 0, 10, 10);
  // Without WS_CHILD the window argument names an owner, not a parent, so this window is destroyed
  // with top but is not one of its children.
  HWND owned = CreateWindow("ZtRec", "Owned", WS_POPUP, 0, 0, 10, 10, top, 0, ZEL_HINSTANCE, 0);
  ASSERT_TRUE(top && child && grand && owned);
  bool parentAliveAtChildDestroy = false;
  // Looks at the tree from inside the child's WM_DESTROY: its parent, its link to that parent and
  // its own child must all still be there.
  SetRecHook([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg == WM_DESTROY && h == child)
      parentAliveAtChildDestroy = IsWindow(top) && GetParent(child) == top && IsWindow(grand);
    return false;
  });
  Log().clear();
  EXPECT_TRUE(DestroyWindow(top));
  EXPECT_TRUE(parentAliveAtChildDestroy);
  for (HWND h : {top, child, grand, owned}) EXPECT_FALSE(IsWindow(h));

  std::vector<std::pair<HWND, UINT>> seq;
  for (auto& r : Log())
    if (r.msg == WM_DESTROY || r.msg == WM_NCDESTROY) seq.push_back({r.hwnd, r.msg});
  // The owned window is finished completely first. Then WM_DESTROY runs from the top down and
  // WM_NCDESTROY from the innermost window back up.
  std::vector<std::pair<HWND, UINT>> want = {
      {owned, WM_DESTROY},  {owned, WM_NCDESTROY}, {top, WM_DESTROY},     {child, WM_DESTROY},
      {grand, WM_DESTROY},  {grand, WM_NCDESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(seq, want);
  EXPECT_FALSE(DestroyWindow(top));  // a second time: no such window
}

TEST_F(WindowTest, ExtraWindowBytesAndStandardFields) {
  HWND top = MakeTop("Top", 0, 0, 100, 100);
  HWND child = MakeChild(top, 1013, 0, 0, 10, 10);
  // The class has 8 extra bytes, numbered 0 to 7. A word at 6 fills the last two; one at 7 would
  // need byte 8. Where the offset does not fit, the write is dropped and the read gives 0.
  struct Case {
    int offset;
    WORD value;
    bool fits;
  } words[] = {{0, 0x1234, true}, {6, 0xBEEF, true}, {7, 0x5555, false}, {-100, 1, false},
               {100, 2, false}};
  for (const Case& c : words) {
    SetWindowWord(child, c.offset, c.value);
    EXPECT_EQ(GetWindowWord(child, c.offset), c.fits ? c.value : 0) << "offset " << c.offset;
  }
  // A long at 2 covers bytes 2 to 5, between the words already written at 0 and 6.
  EXPECT_EQ(SetWindowLong(child, 2, 0x11223344), 0);  // the old bytes were zero
  EXPECT_EQ(GetWindowLong(child, 2), 0x11223344);
  EXPECT_EQ(GetWindowWord(child, 0), 0x1234);  // neighbouring bytes untouched
  EXPECT_EQ(GetWindowLong(child, 6), 0);       // would run past the 8 bytes
  // An eight-byte pointer at 4 would take bytes 4 to 11, past the end.
  EXPECT_EQ(SetWindowLongPtr(child, 4, 1), 0); // a pointer does not fit at 4 either
  EXPECT_EQ(GetWindowWord(child, GWW_ID), 1013);
  EXPECT_EQ(GetDlgCtrlID(child), 1013);
  EXPECT_EQ(GetWindowWord(child, GWW_HWNDPARENT), top);
  EXPECT_TRUE(GetWindowLong(child, GWL_STYLE) & WS_CHILD);
  EXPECT_EQ(GetWindowWord(0x7777, 0), 0);  // bad handle: nothing, no crash
}

TEST_F(WindowTest, RectanglesAndCoordinates) {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  HWND top = MakeTop("Top", 100, 50, 200, 150, style);
  // The child's place is counted from the parent's client origin, (101, 70) on the screen, so its
  // window starts at (111, 90).
  HWND child = MakeChild(top, 1, 10, 20, 60, 40, WS_BORDER);
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);
  GetClientRect(top, &r);
  EXPECT_EQ(r.right, 198);
  EXPECT_EQ(r.bottom, 129);
  POINT p{0, 0};
  ClientToScreen(top, &p);
  EXPECT_EQ(p.x, 101);
  EXPECT_EQ(p.y, 70);

  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 111);
  EXPECT_EQ(r.top, 90);
  EXPECT_EQ(r.right, 171);
  GetClientRect(child, &r);
  EXPECT_EQ(r.right, 58);  // one-pixel border on each side
  EXPECT_EQ(r.bottom, 38);
  p = POINT{3, 4};
  ClientToScreen(child, &p);
  // 111 for the window's left edge, 1 for its border and 3 for the point; likewise 90 + 1 + 4 = 95
  // for y.
  EXPECT_EQ(p.x, 115);
  EXPECT_EQ(p.y, 95);
  ScreenToClient(child, &p);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);

  p = POINT{115, 95};
  EXPECT_EQ(WindowFromPoint(p), child);
  // These points are in top's client coordinates, where the child covers 10 to 70 by 20 to 60. A
  // point in the client area but on no child gives top itself, and one outside gives 0.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{15, 25}), child);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{150, 100}), top);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{500, 500}), 0);
}

TEST_F(WindowTest, AdjustWindowRectGivesTheClientAreaBack) {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT r{0, 0, 300, 200};
  AdjustWindowRect(&r, style, FALSE);
  // The adjusted rectangle grows outward from a client area at 0, 0, so its left and top may be
  // negative; the window size is the difference of the edges.
  HWND plain = MakeTop("Plain", 10, 10, r.right - r.left, r.bottom - r.top, style);
  RECT c;
  GetClientRect(plain, &c);
  EXPECT_EQ(c.right, 300);
  EXPECT_EQ(c.bottom, 200);

  // With a one-row menu bar the same holds.
  RECT m{0, 0, 300, 200};
  AdjustWindowRect(&m, style, TRUE);
  // The menu flag adds exactly one menu row to the height and nothing else.
  EXPECT_EQ(m.bottom - m.top, r.bottom - r.top + GetSystemMetrics(SM_CYMENU));
  HWND withMenu = MakeTop("Menu", 10, 10, m.right - m.left, m.bottom - m.top, style);
  HMENU bar = CreateMenu();
  AppendMenu(bar, MF_STRING, 100, "&File");
  // The height already allows for the bar, so the client area comes to 300 by 200 only once the
  // menu is set.
  ASSERT_TRUE(SetMenu(withMenu, bar));
  GetClientRect(withMenu, &c);
  EXPECT_EQ(c.right, 300);
  EXPECT_EQ(c.bottom, 200);
  RECT bar0 = WindowMenuBarRect(withMenu);
  EXPECT_EQ(bar0.bottom - bar0.top, GetSystemMetrics(SM_CYMENU));
  POINT origin{0, 0};
  ClientToScreen(withMenu, &origin);
  RECT wr;
  GetWindowRect(withMenu, &wr);
  // The bar's rectangle is counted from the window's top edge, so the client origin is made
  // relative to that edge before comparing.
  EXPECT_EQ(origin.y - wr.top, bar0.bottom);  // the client area starts below the bar
}

TEST_F(WindowTest, ShowHideMinimiseAndRestore) {
  HWND top = MakeTop("Top", 0, 0, 100, 80, 0, false);
  HWND child = MakeChild(top, 1, 0, 0, 10, 10);
  EXPECT_FALSE(IsWindowVisible(top));
  EXPECT_FALSE(IsWindowVisible(child));  // visible style, hidden parent
  // ShowWindow returns whether the window was visible before the call, so the first show gives
  // FALSE and the later minimise and hide give TRUE.
  EXPECT_FALSE(ShowWindow(top, SW_SHOWNORMAL));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(GetActiveWindow(), top);
  Log().clear();
  EXPECT_TRUE(ShowWindow(top, SW_MINIMIZE));
  EXPECT_TRUE(IsIconic(top));
  auto sizes = LogOf(top, WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].wParam, (WPARAM)SIZE_MINIMIZED);
  EXPECT_TRUE(OpenIcon(top));
  EXPECT_FALSE(IsIconic(top));
  // The log still holds the WM_SIZE from minimising, so the last entry is the one from the
  // restore.
  EXPECT_EQ(LogOf(top, WM_SIZE).back().wParam, (WPARAM)SIZE_RESTORED);
  Log().clear();
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(top));
  auto shows = LogOf(top, WM_SHOWWINDOW);
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0].wParam, (WPARAM)FALSE);
  EXPECT_FALSE(ShowWindow(top, SW_HIDE));  // already hidden: no second message
  EXPECT_EQ(LogOf(top, WM_SHOWWINDOW).size(), 1u);
}

TEST_F(WindowTest, MoveAndResizeReportTheNewPlace) {
  HWND top = MakeTop("Top", 0, 0, 100, 80);
  HWND child = MakeChild(top, 1, 0, 0, 10, 10);
  // Creation sent its own WM_SIZE and WM_MOVE, which would spoil the counts below.
  Log().clear();
  MoveWindow(child, 7, 8, 30, 40, TRUE);
  auto size = LogOf(child, WM_SIZE);
  auto move = LogOf(child, WM_MOVE);
  ASSERT_EQ(size.size(), 1u);
  ASSERT_EQ(move.size(), 1u);
  EXPECT_EQ(size[0].lParam, MAKELPARAM(30, 40));
  EXPECT_EQ(move[0].lParam, MAKELPARAM(7, 8));
  Log().clear();
  // SWP_NOSIZE makes the two zeros for the size ignored and SWP_NOZORDER does the same for the
  // sibling argument, so only the position changes. The client area read below must still be 30 by
  // 40.
  SetWindowPos(child, 0, 1, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(LogOf(child, WM_SIZE).empty());
  EXPECT_EQ(LogOf(child, WM_MOVE).size(), 1u);
  RECT r;
  GetClientRect(child, &r);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 40);
}

TEST_F(WindowTest, WindowTextThroughTheMessages) {
  HWND top = MakeTop("Zelwave", 0, 0, 100, 80);
  char buf[16];
  EXPECT_EQ(GetWindowText(top, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "Zelwave");
  // A buffer of 4 holds three characters and the terminator, and the count leaves the terminator
  // out.
  EXPECT_EQ(GetWindowText(top, buf, 4), 3);  // cut to the buffer, terminated
  EXPECT_STREQ(buf, "Zel");
  EXPECT_TRUE(SetWindowText(top, "Zelwave - (Untitled)"));
  EXPECT_EQ(GetWindowTextLength(top), 20);
  // The log was not cleared after creation, so a count of one also shows that the first title did
  // not arrive by WM_SETTEXT.
  EXPECT_EQ(LogOf(top, WM_SETTEXT).size(), 1u);
  EXPECT_EQ(GetWindowText(0x7777, buf, sizeof buf), 0);
  // The buffer held "Zel" before the call, so a bad handle must also empty it.
  EXPECT_STREQ(buf, "");
}

TEST_F(WindowTest, FocusEnableAndControlIds) {
  HWND top = MakeTop("Top", 0, 0, 100, 80);
  HWND a = MakeChild(top, 10, 0, 0, 10, 10);
  HWND b = MakeChild(top, 11, 20, 0, 10, 10);
  EXPECT_EQ(GetDlgItem(top, 11), b);
  EXPECT_EQ(GetDlgItem(top, 12), 0);
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);  // the first made comes first
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), 0);

  SetFocus(a);
  EXPECT_EQ(GetFocus(), a);
  Log().clear();
  // SetFocus returns the window that had the focus before.
  EXPECT_EQ(SetFocus(b), a);
  auto kill = LogOf(a, WM_KILLFOCUS);
  auto set = LogOf(b, WM_SETFOCUS);
  ASSERT_EQ(kill.size(), 1u);
  ASSERT_EQ(set.size(), 1u);
  // Each message names the other window: the loser is told who gets the focus, the winner who had
  // it.
  EXPECT_EQ(kill[0].wParam, (WPARAM)b);
  EXPECT_EQ(set[0].wParam, (WPARAM)a);

  // EnableWindow returns whether the window was disabled before the call, not whether the call
  // worked: FALSE here, then TRUE for the next two calls.
  EXPECT_FALSE(EnableWindow(b, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(b));
  EXPECT_EQ(GetFocus(), 0);  // a disabled window keeps no focus
  EXPECT_TRUE(EnableWindow(b, FALSE) == TRUE);
  EXPECT_TRUE(EnableWindow(b, TRUE));
  EXPECT_TRUE(IsWindowEnabled(b));
  // Three calls but two messages: disabling a window that is already disabled sends none.
  EXPECT_EQ(LogOf(b, WM_ENABLE).size(), 2u);
}

}  // namespace
