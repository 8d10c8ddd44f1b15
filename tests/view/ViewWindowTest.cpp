// The view as a window, driven through the harness: its operations and
// notifications, painting of the selection or the caret, the cursor, and
// selecting with the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"
#include "platform/user/user.h"
#include "resources/ErrorCodes.h"
#include "resources/ResourceIds.h"
#include "support/harness.h"
#include "view/ViewRecord.h"
#include "view/WaveformView.h"
#include "wavefile/wave_bytes.h"

#include "core/EditState.h"

namespace {

// What the parent heard, and what the view said when it heard it.
struct Heard {
  WORD code;
  HWND from;
  DWORD selStart, selEnd, position;
};
std::vector<Heard> g_heard;
ViewHandle g_view = 0;

LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND && wParam == 0) {
    Heard h{LOWORD(lParam), (HWND)HIWORD(lParam), 0, 0, 0};
    GetViewSelection(g_view, &h.selStart, &h.selEnd);
    h.position = GetViewPosition(g_view);
    g_heard.push_back(h);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

struct ViewTest : zt::UiTest {
  HWND parent = 0;
  HWND window = 0;
  HGLOBAL data = 0;
  DWORD length = 0;

  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterResourceTable(&g_zelResources);  // cursor 600 and picture 2000
    g_heard.clear();
    zt::RegisterTestClass({"ViewTestParent", ParentProc,
                           (HBRUSH)(COLOR_BTNFACE + 1), LoadCursor(0, IDC_ARROW)});
    parent = CreateWindow("ViewTestParent", "View test", WS_POPUP | WS_VISIBLE, 0, 0, 420, 160,
                          0, 0, ZEL_HINSTANCE, nullptr);
    ASSERT_NE(parent, 0);
    g_view = CreateWaveformView(parent, 10, 10, 202, 102, 0, 0, 0);
    ASSERT_NE(g_view, 0);
    window = Rec()->window;
    zt::RunUntilIdle();
  }
  void TearDown() override {
    if (g_view) DestroyWaveformView(g_view);
    g_view = 0;
    if (parent) DestroyWindow(parent);
    UnregisterClass("ViewTestParent", ZEL_HINSTANCE);
    if (data) GlobalFree(data);
    zt::UiTest::TearDown();
  }

  // The record, read in place (the block stays put: it is never resized).
  WaveformView* Rec() {
    WaveformView* v = (WaveformView*)LocalLock(g_view);
    LocalUnlock(g_view);
    return v;
  }
  int Width() { return Rec()->width; }

  // An 8-bit ramp (or any bytes) as the view's data.
  void GiveData(DWORD bytes, WORD tag = 1, WORD bits = 8, DWORD limit = 0xFFFFFFFF) {
    if (data) GlobalFree(data);
    data = GlobalAlloc(GMEM_MOVEABLE, bytes ? bytes : 1);
    BYTE* p = (BYTE*)GlobalLock(data);
    for (DWORD i = 0; i < bytes; ++i) p[i] = (BYTE)(128 + 100 * ((i / 97) % 3) - 100);
    GlobalUnlock(data);
    length = bytes;
    ASSERT_EQ(SetViewData(g_view, tag, data, limit, bytes, bits), 0);
    zt::RunUntilIdle();
    g_heard.clear();
  }

  RECT Client() {
    RECT r;
    GetClientRect(window, &r);
    return r;
  }
  std::vector<uint32_t> BackBuffer() {
    RECT c = Client();
    std::vector<uint32_t> px((size_t)c.right * c.bottom);
    GetBitmapBits(Rec()->BackBuffer, (LONG)(px.size() * 4), px.data());
    for (auto& p : px) p &= 0xFFFFFF;
    return px;
  }
  static COLORREF AsColor(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
  // A colour as the BackBuffer's pixels hold it (0xRRGGBB).
  static uint32_t Bits(COLORREF c) {
    return (uint32_t)GetRValue(c) << 16 | (uint32_t)GetGValue(c) << 8 | GetBValue(c);
  }
  // Checks the screen against the BackBuffer: columns in [lo, hi) and the
  // column `also` inverted, the others as drawn.
  void ExpectInvertedColumns(int lo, int hi, const char* what, int also = -1) {
    RECT c = Client();
    auto bb = BackBuffer();
    int bad = 0;
    for (int y = 0; y < c.bottom; y += 7)
      for (int x = 0; x < c.right; ++x) {
        uint32_t b = bb[(size_t)y * c.right + x];
        bool inverted = (x >= lo && x < hi) || x == also;
        COLORREF want = inverted ? ViewSelected(AsColor(b)) : AsColor(b);
        if (zt::Pixel(window, x, y) != want && bad++ < 5)
          ADD_FAILURE() << what << ": pixel " << x << "," << y;
      }
    EXPECT_EQ(bad, 0) << what;
  }
  void Repaint(const RECT* r = nullptr) {
    InvalidateRect(window, r, TRUE);
    zt::RunUntilIdle();
  }
  POINT At(int x) { return POINT{x, 20}; }
  int Count(WORD code) {
    int n = 0;
    for (auto& h : g_heard) n += h.code == code;
    return n;
  }
};

// ---- Operations and notifications -----------------------------------------------

TEST_F(ViewTest, NewDataNotifiesDataThenPositionWithTheWindowInTheHighHalf) {
  data = GlobalAlloc(GMEM_MOVEABLE, 1000);
  ASSERT_EQ(SetViewData(g_view, 1, data, 1000, 1000, 8), 0);
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].code, WVN_DATACHANGE);
  EXPECT_EQ(g_heard[1].code, WVN_POSCHANGE);
  for (auto& h : g_heard) EXPECT_EQ(h.from, window);
  EXPECT_EQ(Rec()->DrawingStyle, 1);
  EXPECT_EQ(Rec()->drawnLength, 1000u);
}

TEST_F(ViewTest, PositionIsClampedAndEvenForWideSamples) {
  GiveData(1001, 1, 16);
  EXPECT_EQ(SetViewPosition(g_view, 333), 0u);
  EXPECT_EQ(GetViewPosition(g_view), 332u);
  EXPECT_EQ(SetViewPosition(g_view, 5000), 333u);  // the previous one, as stored
  EXPECT_EQ(Rec()->position, 1001u);
  EXPECT_EQ(GetViewPosition(g_view), 1000u);
  EXPECT_EQ(Count(WVN_POSCHANGE), 2);
}

TEST_F(ViewTest, CaretFollowsThePositionAndPositionZeroDrawsNone) {
  GiveData(4000);
  ExpectInvertedColumns(0, 1, "a repaint shows the caret at column 0 for position 0");
  SetViewPosition(g_view, 2000);
  int x = CaretColumn(Width(), length, 2000);
  // SetViewPosition draws straight on the screen and never at position 0,
  // so the repaint's caret at column 0 stays until the next repaint.
  ExpectInvertedColumns(x, x + 1, "caret moved", 0);
  SetViewPosition(g_view, 3000);
  int x2 = CaretColumn(Width(), length, 3000);
  ExpectInvertedColumns(x2, x2 + 1, "old caret erased", 0);
  SetViewPosition(g_view, 0);
  ExpectInvertedColumns(0, 1, "position 0 erases the caret and draws none");
  Repaint();
  ExpectInvertedColumns(0, 1, "the repaint draws it at column 0");
}

TEST_F(ViewTest, LengthZeroPutsTheCaretAtColumnZero) {
  GiveData(0);
  SetViewPosition(g_view, 77);
  EXPECT_EQ(Rec()->position, 0u);
  Repaint();
  ExpectInvertedColumns(0, 1, "caret at 0");
  Rec()->selAnchor = 5;
  Rec()->selEnd = 50;
  DWORD s = 1, e = 1;
  EXPECT_EQ(GetViewSelection(g_view, &s, &e), 0u);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, 0u);
}

TEST_F(ViewTest, LimitZeroShowsTheClearedViewAndStillNotifies) {
  data = GlobalAlloc(GMEM_MOVEABLE, 5000);
  memset(GlobalLock(data), 250, 5000);
  GlobalUnlock(data);
  g_heard.clear();
  ASSERT_EQ(SetViewData(g_view, 1, data, 0, 5000, 8), 0);
  EXPECT_EQ(Count(WVN_DATACHANGE), 1);
  EXPECT_EQ(Count(WVN_POSCHANGE), 1);
  zt::RunUntilIdle();
  RECT c = Client();
  int centre = (Rec()->height >> 1) + 1;
  for (int x = 1; x < c.right; x += 5) {
    EXPECT_EQ(zt::Pixel(window, x, centre), VIEW_CENTRE_LINE) << x;
    EXPECT_EQ(zt::Pixel(window, x, centre - 10), VIEW_BACKGROUND) << x;
  }
}

TEST_F(ViewTest, ProgressDrawsTheNewBandAndMovesTheCaret) {
  data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 20000);
  memset(GlobalLock(data), 255, 20000);  // loud: the trace sits on row 0
  GlobalUnlock(data);
  SetViewData(g_view, 1, data, 0, 20000, 8);
  zt::RunUntilIdle();
  g_heard.clear();
  EXPECT_EQ(DrawViewProgress(g_view, 5000), 0);
  zt::RunUntilIdle();
  EXPECT_EQ(Rec()->drawnLength, 5000u);
  EXPECT_EQ(Rec()->position, 5000u);
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].code, WVN_POSCHANGE);
  EXPECT_EQ(g_heard[1].code, WVN_DATACHANGE);
  auto bb = BackBuffer();
  RECT c = Client();
  int end = CaretColumn(Width(), 20000, 5000);
  int centre = (Rec()->height >> 1) + 1;
  // Drawn to the left of the recorded end, the centre line still to its right.
  EXPECT_EQ(bb[(size_t)0 * c.right + end / 2], Bits(VIEW_PEN));
  EXPECT_EQ(bb[(size_t)centre * c.right + end / 2], Bits(VIEW_BACKGROUND));
  EXPECT_EQ(bb[(size_t)centre * c.right + end + 20], Bits(VIEW_CENTRE_LINE));
  // The caret is inverted on the screen over what was there before.
  EXPECT_EQ(zt::Pixel(window, end, centre + 10), VIEW_SELECTION);
  EXPECT_EQ(zt::Pixel(window, end - 3, centre + 10), VIEW_BACKGROUND);
}

TEST_F(ViewTest, EnableMirrorsEditingAndUnusableHandlesChangeNothing) {
  SetEditFlags(EF_EDITING, true);
  EXPECT_EQ(EnableView(g_view, 0), 0);
  EXPECT_EQ(EditFlags & EF_EDITING, 0);
  EXPECT_EQ(EnableView(g_view, 1), 0);
  EXPECT_NE(EditFlags & EF_EDITING, 0);

  // Handle 0 fails without an error; a block that is not this window's
  // record is an invalid window handle.
  ViewError = 0;
  EXPECT_EQ(EnableView(0, 0), 0);
  EXPECT_NE(EditFlags & EF_EDITING, 0);
  HLOCAL stranger = LocalAlloc(LHND, sizeof(WaveformView));
  EXPECT_EQ(EnableView(stranger, 0), 3);
  EXPECT_NE(EditFlags & EF_EDITING, 0);
  EXPECT_EQ(SetViewPosition(stranger, 10), 0u);
  DWORD s = 5, e = 5;
  EXPECT_EQ(GetViewSelection(stranger, &s, &e), 0u);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(ClearViewSelection(stranger), 3);
  EXPECT_EQ(TakeViewError(), ERR_BAD_WINDOW);
  EXPECT_EQ(TakeViewError(), 0);
  LocalFree(stranger);
  EXPECT_TRUE(g_heard.empty());
}

TEST_F(ViewTest, CreationFailuresLeaveNothingBehind) {
  KernelFailAllocation(1);
  EXPECT_EQ(CreateWaveformView(parent, 0, 0, 50, 50, 0, 0, 0), 0);
  KernelFailAllocation(0);
  EXPECT_EQ(TakeViewError(), ERR_NO_MEMORY);
  // A parent that is not a window: the window cannot be made.
  EXPECT_EQ(CreateWaveformView((HWND)0x7777, 0, 0, 50, 50, 0, 0, 0), 0);
  EXPECT_EQ(TakeViewError(), ERR_CREATE_WINDOW);
  EXPECT_EQ(ViewCount, 1);
}

TEST_F(ViewTest, TheClassGoesWithTheLastView) {
  ViewHandle second = CreateWaveformView(parent, 220, 10, 100, 50, 0, 0, 0);
  ASSERT_NE(second, 0);
  EXPECT_EQ(ViewCount, 2);
  DestroyWaveformView(second);
  WNDCLASS wc;
  EXPECT_TRUE(GetClassInfo(ZEL_HINSTANCE, WAVEFORM_CLASS, &wc));
  DestroyWaveformView(g_view);
  g_view = 0;
  EXPECT_EQ(ViewCount, 0);
  EXPECT_FALSE(GetClassInfo(ZEL_HINSTANCE, WAVEFORM_CLASS, &wc));
  EXPECT_EQ(TakeViewError(), 0);
}

// ---- Painting ---------------------------------------------------------------------

TEST_F(ViewTest, ARepaintShowsTheSelectionOrTheCaretNeverBoth) {
  GiveData(8000);
  SetViewPosition(g_view, 7000);  // caret far right of the selection below
  int caret = CaretColumn(Width(), length, 7000);
  Rec()->selAnchor = 20;
  Rec()->selEnd = 60;
  Repaint();
  ExpectInvertedColumns(20, 60, "selection only");
  ClearViewSelection(g_view);
  Repaint();
  ExpectInvertedColumns(caret, caret + 1, "caret only");
}

TEST_F(ViewTest, PartialRepaintInvertsOnlyInsideTheUpdateRegion) {
  GiveData(8000);
  Rec()->selAnchor = 20;
  Rec()->selEnd = 120;
  Repaint();
  RECT part = {50, 0, 70, 40};
  Repaint(&part);
  // Each pixel is inverted exactly once, inside and outside the part.
  ExpectInvertedColumns(20, 120, "after a partial repaint");
}

TEST_F(ViewTest, CompressedDataShowsThePictureAndIgnoresTheMouse) {
  GiveData(6000, 2 /* ADPCM */, 4);
  EXPECT_EQ(Rec()->DrawingStyle, -1);
  // The picture stretched over the client area, as a plain stretch gives it.
  RECT c = Client();
  HBITMAP pic = LoadBitmap(ZEL_HINSTANCE, IDB_EMPTY_VIEW);
  ASSERT_NE(pic, 0) << "picture 2000";
  BITMAP bm;
  GetObject(pic, sizeof(bm), &bm);
  HDC mem = CreateCompatibleDC(0);
  HBITMAP want = CreateCompatibleBitmap(mem, c.right, c.bottom);
  HGDIOBJ o1 = SelectObject(mem, want);
  HDC src = CreateCompatibleDC(0);
  HGDIOBJ o2 = SelectObject(src, pic);
  StretchBlt(mem, 0, 0, c.right, c.bottom, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  int same = 0, total = 0;
  for (int y = 0; y < c.bottom; y += 3)
    for (int x = 0; x < c.right; x += 3, ++total) same += zt::Pixel(window, x, y) == GetPixel(mem, x, y);
  EXPECT_EQ(same, total);
  SelectObject(src, o2);
  SelectObject(mem, o1);
  DeleteDC(src);
  DeleteDC(mem);
  DeleteObject(want);
  DeleteObject(pic);

  zt::Drag(window, At(20), At(80));
  zt::Click(window, At(40));
  EXPECT_TRUE(g_heard.empty());
  EXPECT_EQ(Dragging, 0);
  EXPECT_EQ(Rec()->selAnchor, Rec()->selEnd);
  EXPECT_EQ(Rec()->position, 0u);
  // The position still works in bytes when others set it.
  SetViewPosition(g_view, 1234);
  EXPECT_EQ(GetViewPosition(g_view), 1234u);
}

TEST_F(ViewTest, DrawableFormatWithoutDataIgnoresTheMouse) {
  ASSERT_EQ(SetViewData(g_view, 1, 0, 0, 0, 8), 0);
  zt::RunUntilIdle();
  g_heard.clear();
  zt::Drag(window, At(20), At(80));
  EXPECT_TRUE(g_heard.empty());
  EXPECT_EQ(Dragging, 0);
  int centre = (Rec()->height >> 1) + 1;
  EXPECT_EQ(zt::Pixel(window, 100, centre), VIEW_CENTRE_LINE);
}

// ---- The mouse ----------------------------------------------------------------------

TEST_F(ViewTest, ClickMovesThePositionAndLeavesNoSelection) {
  GiveData(10000);
  zt::Click(window, At(57));
  EXPECT_EQ(Rec()->selAnchor, 57);
  EXPECT_EQ(Rec()->selEnd, 57);
  EXPECT_EQ(Dragging, 0);
  EXPECT_EQ(GetCapture(), 0);
  // Button up sets the position from the left edge, in its own order.
  EXPECT_EQ(GetViewPosition(g_view), ReleasePosition(Width(), length, 57));
  DWORD s, e;
  EXPECT_EQ(GetViewSelection(g_view, &s, &e), 0u);
  ASSERT_FALSE(g_heard.empty());
  EXPECT_EQ(g_heard.back().code, WVN_SELCHANGE);
  EXPECT_EQ(g_heard.back().position, GetViewPosition(g_view));  // after the position
}

TEST_F(ViewTest, DragStopsAtBothEdges) {
  GiveData(10000);
  zt::Drag(window, At(50), At(Width() + 40));
  EXPECT_EQ(Rec()->selEnd, Width());
  DWORD s, e;
  GetViewSelection(g_view, &s, &e);
  EXPECT_EQ(s, SelectionStartByte(Width(), length, 50));
  EXPECT_EQ(e, (DWORD)((double)length / Width() * Width()));
  EXPECT_EQ(GetViewPosition(g_view), ReleasePosition(Width(), length, 50));

  zt::Drag(window, At(50), At(-30));
  EXPECT_EQ(Rec()->selAnchor, 50);
  EXPECT_EQ(Rec()->selEnd, 0);
  GetViewSelection(g_view, &s, &e);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, SelectionStartByte(Width(), length, 50));
  // Dragged leftwards: the position is the left edge, column 0.
  EXPECT_EQ(GetViewPosition(g_view), 0u);
  Repaint();
  ExpectInvertedColumns(0, 50, "leftward selection");
}

TEST_F(ViewTest, ReleasePositionUsesTheLeftEdgeEitherWay) {
  GiveData(9999);
  zt::Drag(window, At(150), At(30));
  EXPECT_EQ(GetViewPosition(g_view), ReleasePosition(Width(), length, 30));
  zt::Drag(window, At(30), At(150));
  EXPECT_EQ(GetViewPosition(g_view), ReleasePosition(Width(), length, 30));
}

TEST_F(ViewTest, ShiftExtendsTheMovingEnd) {
  GiveData(10000);
  zt::Drag(window, At(20), At(60));
  g_heard.clear();
  zt::Click(window, At(90), MK_SHIFT);
  EXPECT_EQ(Rec()->selAnchor, 20);
  EXPECT_EQ(Rec()->selEnd, 90);
  ASSERT_FALSE(g_heard.empty());
  EXPECT_EQ(g_heard.front().code, WVN_SELCHANGE);
  EXPECT_EQ(GetViewPosition(g_view), ReleasePosition(Width(), length, 20));
  Repaint();
  ExpectInvertedColumns(20, 90, "extended");

  // Shift without a selection starts one, as a plain click does.
  ClearViewSelection(g_view);
  zt::Drag(window, At(100), At(130), MK_SHIFT);
  EXPECT_EQ(Rec()->selAnchor, 100);
  EXPECT_EQ(Rec()->selEnd, 130);
}

TEST_F(ViewTest, ClickInsideASelectionClearsItAfterTellingTheParent) {
  GiveData(10000);
  zt::Drag(window, At(20), At(120));
  DWORD s0, e0;
  GetViewSelection(g_view, &s0, &e0);
  ASSERT_GT(e0, s0);
  g_heard.clear();
  zt::MouseDown(window, At(70));
  ASSERT_GE(g_heard.size(), 2u);
  // First the parent hears, while the old selection still stands ...
  EXPECT_EQ(g_heard[0].code, WVN_SELCHANGE);
  EXPECT_EQ(g_heard[0].selStart, s0);
  EXPECT_EQ(g_heard[0].selEnd, e0);
  // ... then the position moves to the click.
  EXPECT_EQ(g_heard[1].code, WVN_POSCHANGE);
  EXPECT_EQ(g_heard[1].selStart, g_heard[1].selEnd);
  EXPECT_EQ(GetViewPosition(g_view), SelectionStartByte(Width(), length, 70));
  zt::MouseUp(window, At(70));
  EXPECT_EQ(Rec()->selAnchor, Rec()->selEnd);
  Repaint();
  int caret = CaretColumn(Width(), length, GetViewPosition(g_view));
  ExpectInvertedColumns(caret, caret + 1, "the caret alone after the click");
}

TEST_F(ViewTest, DisabledViewKeepsADragUnderWay) {
  GiveData(10000);
  zt::MouseDown(window, At(20));
  zt::MouseMove(window, At(40), MK_LBUTTON);
  EnableView(g_view, 0);
  zt::MouseMove(window, At(70), MK_LBUTTON);
  zt::MouseUp(window, At(70));
  EXPECT_EQ(Rec()->selEnd, 40);
  EXPECT_EQ(Dragging, 1);
  EXPECT_EQ(GetCapture(), window);
  EnableView(g_view, 1);
  zt::MouseMove(window, At(90), MK_LBUTTON);
  EXPECT_EQ(Rec()->selEnd, 90);
  zt::MouseUp(window, At(95));
  EXPECT_EQ(Rec()->selEnd, 95);
  EXPECT_EQ(Dragging, 0);
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_EQ(GetViewPosition(g_view), ReleasePosition(Width(), length, 20));
}

TEST_F(ViewTest, CursorIsTheViewsOwnUnlessDisabled) {
  GiveData(1000);
  HCURSOR own = (HCURSOR)GetClassWord(window, GCW_HCURSOR);
  HCURSOR arrow = (HCURSOR)GetClassWord(parent, GCW_HCURSOR);
  ASSERT_NE(own, 0) << "cursor 600";
  ASSERT_NE(own, arrow);
  zt::MouseMove(window, At(30));
  EXPECT_EQ(GetCursor(), own);
  EnableView(g_view, 0);
  zt::MouseMove(window, At(31));
  EXPECT_EQ(GetCursor(), arrow);
  EnableView(g_view, 1);
  zt::MouseMove(window, At(32));
  EXPECT_EQ(GetCursor(), own);
}

}  // namespace

namespace {

TEST_F(ViewTest, ADragEndsWithItsWindow) {
  GiveData(1000);
  zt::MouseDown(window, At(20));
  ASSERT_EQ(Dragging, 1);
  DestroyWaveformView(g_view);
  g_view = 0;
  EXPECT_EQ(Dragging, 0);
  EXPECT_EQ(GetCapture(), 0);
  // The next view takes the mouse again.
  g_view = CreateWaveformView(parent, 10, 10, 202, 102, 0, 0, 0);
  window = Rec()->window;
  GiveData(1000);
  zt::Drag(window, At(10), At(40));
  EXPECT_EQ(Rec()->selEnd, 40);
}

}  // namespace

namespace {

TEST_F(ViewTest, DrawingAndPaintingLeaveNoObjectsBehind) {
  GiveData(5000);
  int before = GdiObjectCount();
  for (int round = 0; round < 3; ++round) {
    SetViewData(g_view, 1, data, 5000, 5000, 8);
    SetViewData(g_view, 2, data, 5000, 5000, 8);  // the picture
    Repaint();
    SetViewData(g_view, 1, data, 0, 5000, 8);
    DrawViewProgress(g_view, 2500);
    SetViewPosition(g_view, 1000);
    zt::Drag(window, At(10), At(60));
    ClearViewSelection(g_view);
    zt::RunUntilIdle();
  }
  EXPECT_EQ(GdiObjectCount(), before);
  // Destroying the last view frees its BackBuffer and the class brush.
  DestroyWaveformView(g_view);
  g_view = 0;
  EXPECT_LT(GdiObjectCount(), before);
}

// ---- What the screen and the parent learn at once ---------------------------------

TEST_F(ViewTest, ProgressPutsTheNewBandOnTheScreenAtOnce) {
  data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 20000);
  memset(GlobalLock(data), 255, 20000);  // loud: the trace sits on row 0
  GlobalUnlock(data);
  SetViewData(g_view, 1, data, 0, 20000, 8);
  zt::RunUntilIdle();
  for (DWORD recorded : {5000u, 12000u}) {
    SCOPED_TRACE(recorded);
    int from = CaretColumn(Width(), 20000, Rec()->drawnLength);
    ASSERT_EQ(DrawViewProgress(g_view, recorded), 0);
    // No loop has run: the band was repainted by the call itself.
    int to = CaretColumn(Width(), 20000, recorded);
    auto bb = BackBuffer();
    RECT c = Client();
    int wrong = 0;
    for (int x = from + 2; x < to - 1; x++)
      for (int y = 0; y < c.bottom; y += 3)
        if (zt::Pixel(window, x, y) != AsColor(bb[(size_t)y * c.right + x])) wrong++;
    EXPECT_EQ(wrong, 0) << "columns " << from + 2 << " to " << to - 1
                        << " still show what was there before";
    EXPECT_EQ(zt::Pixel(window, (from + to) / 2, 0), VIEW_PEN);
  }
}

TEST_F(ViewTest, ClearingTheSelectionTellsTheParentAndTakesTheHighlightAway) {
  GiveData(20000);
  zt::Drag(window, At(40), At(140));
  ASSERT_LT(Rec()->selAnchor, Rec()->selEnd);
  g_heard.clear();
  EXPECT_EQ(ClearViewSelection(g_view), 0);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].code, WVN_SELCHANGE);
  EXPECT_EQ(g_heard[0].selStart, 0u);
  EXPECT_EQ(g_heard[0].selEnd, 0u);
  // The band that was selected shows the trace again (the caret aside).
  int caret = CaretColumn(Width(), length, GetViewPosition(g_view));
  auto bb = BackBuffer();
  RECT c = Client();
  int highlighted = 0;
  for (int x = 41; x < 139; x++)
    for (int y = 0; y < c.bottom && x != caret; y += 5)
      if (zt::Pixel(window, x, y) != AsColor(bb[(size_t)y * c.right + x])) highlighted++;
  EXPECT_EQ(highlighted, 0);
}

// The record's width is the client width, inside the border, at creation
// and after every resize: the last column shows the trace, the caret at
// the end is on the last column, and a drag to the right edge selects to
// the end.
TEST_F(ViewTest, EveryColumnInsideTheBorderIsUsedAtAnyWidth) {
  const DWORD bytes = 30000;
  data = GlobalAlloc(GMEM_MOVEABLE, bytes);
  memset(GlobalLock(data), 255, bytes);  // loud: the trace sits on row 0
  GlobalUnlock(data);
  length = bytes;
  ASSERT_EQ(SetViewData(g_view, 1, data, bytes, bytes, 8), 0);
  zt::RunUntilIdle();
  // The fixture made it 202 x 102 with a one-pixel border.
  struct Size { int w, h; } sizes[] = {{202, 102}, {326, 62}, {61, 40}, {400, 120}, {4, 30}};
  bool first = true;
  for (auto sz : sizes) {
    if (!first) MoveWindow(window, 10, 10, sz.w, sz.h, TRUE);
    first = false;
    zt::RunUntilIdle();
    RECT c = Client();
    ASSERT_EQ(c.right, sz.w - 2);
    EXPECT_EQ(Width(), c.right) << sz.w;
    EXPECT_EQ(Rec()->height, c.bottom) << sz.w;
    BITMAP bm = {};
    GetObject(Rec()->BackBuffer, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, c.right) << sz.w;
    EXPECT_EQ(bm.bmHeight, c.bottom) << sz.w;
    int last = c.right - 1;
    // Position 0: the caret is at column 0, the last column shows the trace.
    SetViewPosition(g_view, 0);
    Repaint();
    EXPECT_EQ(zt::Pixel(window, last, 0), VIEW_PEN) << sz.w;
    EXPECT_EQ(zt::Pixel(window, last, c.bottom - 3), VIEW_BACKGROUND) << sz.w;
    // At the end the caret inverts the last column, straight away and on
    // every repaint.
    SetViewPosition(g_view, bytes);
    EXPECT_EQ(zt::Pixel(window, last, c.bottom - 3), VIEW_SELECTION) << sz.w;
    Repaint();
    EXPECT_EQ(zt::Pixel(window, last, c.bottom - 3), VIEW_SELECTION) << sz.w;
    if (c.right > 2) {
      EXPECT_EQ(zt::Pixel(window, last - 1, c.bottom - 3), VIEW_BACKGROUND) << sz.w;
    }
    // A drag past the right edge ends on the width: the selection runs to
    // the end of the data.
    zt::Drag(window, At(0), At(c.right + 30));
    EXPECT_EQ(Rec()->selEnd, c.right) << sz.w;
    DWORD s = 1, e = 0;
    GetViewSelection(g_view, &s, &e);
    EXPECT_EQ(s, 0u) << sz.w;
    EXPECT_EQ(e, bytes) << sz.w;
    ClearViewSelection(g_view);
  }
}


// ---- The wider encodings ------------------------------------------------------------

struct WideCase {
  const char* name;
  std::string format;
  WORD sampleBytes;
  bool isFloat;
};

class WideViewTest : public ViewTest, public ::testing::WithParamInterface<WideCase> {
 public:
  // A half-scale sine on every channel, in the case's encoding.
  void GiveSine(DWORD frames) {
    const WideCase& c = GetParam();
    const BYTE* f = (const BYTE*)c.format.data();
    WORD channels = (WORD)(f[2] | f[3] << 8);
    WORD align = (WORD)(f[12] | f[13] << 8);
    if (data) GlobalFree(data);
    length = frames * align;
    data = GlobalAlloc(GMEM_MOVEABLE, length);
    BYTE* p = (BYTE*)GlobalLock(data);
    for (DWORD i = 0; i < frames; ++i)
      for (WORD ch = 0; ch < channels; ++ch) {
        double x = 0.5 * std::sin(2 * M_PI * i / 37.0 + ch);
        BYTE* at = p + (size_t)i * align + (size_t)ch * c.sampleBytes;
        if (c.isFloat && c.sampleBytes == 4) {
          float v = (float)x;
          memcpy(at, &v, 4);
        } else if (c.isFloat) {
          memcpy(at, &x, 8);
        } else {
          int64_t v = (int64_t)std::llround(x * (double)(1ll << (8 * c.sampleBytes - 1)));
          for (WORD b = 0; b < c.sampleBytes; ++b) at[b] = (BYTE)(v >> (8 * b));
        }
      }
    GlobalUnlock(data);
    ASSERT_EQ(SetViewFormatData(g_view, f, (DWORD)c.format.size(), data, length, length), 0);
    zt::RunUntilIdle();
    g_heard.clear();
  }
};

// A half-scale sine fills the middle half of the height, top to bottom,
// in every column: not the whole height, as bytes taken two at a time
// would draw it.
TEST_P(WideViewTest, AHalfScaleSineFillsTheMiddleHalf) {
  GiveSine(48000);
  ASSERT_GE(Rec()->DrawingStyle, 0);
  auto bb = BackBuffer();
  RECT c = Client();
  int h = Rec()->height, w = std::min<int>(Width(), c.right);
  int top = h, bottom = -1;
  for (int y = 0; y < c.bottom; ++y)
    for (int x = 1; x < w - 1; ++x)
      if (bb[(size_t)y * c.right + x] == Bits(VIEW_PEN)) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_NEAR(top, ValueRow(h, 128 + 64), 1);
  EXPECT_NEAR(bottom, ValueRow(h, 128 - 64), 1);
  for (int x = 2; x < w - 2; x += 5) {
    int rows = 0;
    for (int y = 0; y < c.bottom; ++y) rows += bb[(size_t)y * c.right + x] == Bits(VIEW_PEN);
    EXPECT_GE(rows, (bottom - top) * 3 / 4) << "column " << x;
  }
}

// The mouse selects in them, and what it selects is whole frames.
TEST_P(WideViewTest, TheMouseSelectsWholeFrames) {
  GiveSine(10007);
  WORD align = (WORD)((BYTE)GetParam().format[12] | (BYTE)GetParam().format[13] << 8);
  zt::Drag(window, At(33), At(151));
  DWORD s, e;
  ASSERT_GT(GetViewSelection(g_view, &s, &e), 0u);
  EXPECT_EQ(s % align, 0u);
  EXPECT_EQ(e % align, 0u);
  EXPECT_LE(SelectionStartByte(Width(), length, 33) - s, (DWORD)align - 1);
  EXPECT_EQ(GetViewPosition(g_view) % align, 0u);
  EXPECT_GT(Count(WVN_SELCHANGE), 0);
  zt::Click(window, At(77));
  EXPECT_EQ(GetViewPosition(g_view) % align, 0u);
  SetViewPosition(g_view, 1001);
  EXPECT_EQ(GetViewPosition(g_view), 1001u - 1001u % align);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, WideViewTest,
    ::testing::Values(WideCase{"PCM24Stereo", Fmt16(1, 2, 48000, 24), 3, false},
                      WideCase{"PCM32Mono", Fmt16(1, 1, 48000, 32), 4, false},
                      WideCase{"ExtensiblePCM24", FmtExtensible(1, 2, 48000, 24, 24, 3), 3, false},
                      WideCase{"Float32Stereo", Fmt16(3, 2, 44100, 32), 4, true},
                      WideCase{"Float64Mono", Fmt16(3, 1, 44100, 64), 8, true},
                      WideCase{"ExtensibleFloat6", FmtExtensible(3, 6, 48000, 32, 32, 0x3F), 4,
                               true}),
    [](const ::testing::TestParamInfo<WideCase>& i) { return std::string(i.param.name); });

}  // namespace
