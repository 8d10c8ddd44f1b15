// Painting: erasing with the class brush, BeginPaint clipped to the
// update area, validation, UpdateWindow, children over their parent with
// and without WS_CLIPCHILDREN, GetDC clipping (and CS_PARENTDC), borders,
// and a screenshot of a demo window.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/backend/backend.h"
#include "recorder.h"
#include "support/demo.h"
#include "support/harness.h"

namespace {

const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlack = RGB(0, 0, 0);

void FillClient(HWND h, COLORREF c) {
  HDC dc = GetDC(h);
  RECT r;
  GetClientRect(h, &r);
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
  ReleaseDC(h, dc);
}

class PaintTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    ResetRec();
    red = CreateSolidBrush(kRed);
    RegisterRecClass(0, red);
  }
  void TearDown() override {
    ResetRec();
    zt::UiTest::TearDown();
    UnregisterClass("ZtRec", ZEL_HINSTANCE);
    DeleteObject(red);
  }
  // Paints the whole client area green in WM_PAINT (clipping decides what shows).
  void PaintGreen(HWND only) {
    SetRecHook([this, only](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* r) {
      if (msg != WM_PAINT || (only && h != only)) return false;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      lastPaint = ps;
      RECT all;
      GetClientRect(h, &all);
      HBRUSH g = CreateSolidBrush(kGreen);
      FillRect(dc, &all, g);
      DeleteObject(g);
      EndPaint(h, &ps);
      *r = 0;
      return true;
    });
  }
  HBRUSH red = 0;
  PAINTSTRUCT lastPaint{};
};

TEST_F(PaintTest, PaintIsClippedToTheUpdateArea) {
  HWND w = MakeTop("W", 0, 0, 120, 100);
  zt::RunUntilIdle();
  FillClient(w, kBlack);
  PaintGreen(w);
  RECT r{10, 10, 30, 20};
  InvalidateRect(w, &r, FALSE);
  zt::RunUntilIdle();
  EXPECT_EQ(lastPaint.rcPaint.left, 10);
  EXPECT_EQ(lastPaint.rcPaint.bottom, 20);
  EXPECT_FALSE(lastPaint.fErase);
  struct Probe {
    int x, y;
    COLORREF want;
  } probes[] = {{10, 10, kGreen}, {29, 19, kGreen}, {30, 19, kBlack}, {29, 20, kBlack},
                {9, 10, kBlack},  {50, 50, kBlack}};
  for (const Probe& p : probes) EXPECT_EQ(zt::Pixel(w, p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST_F(PaintTest, EraseUsesTheClassBrushOnlyWhenAsked) {
  HWND w = MakeTop("W", 0, 0, 120, 100);
  zt::RunUntilIdle();
  EXPECT_EQ(zt::Pixel(w, 5, 5), kRed);  // the first paint erased with the class brush
  FillClient(w, kBlack);
  RECT r{0, 0, 10, 10};
  InvalidateRect(w, &r, FALSE);  // default WM_PAINT, no erase: nothing changes
  zt::RunUntilIdle();
  EXPECT_EQ(zt::Pixel(w, 5, 5), kBlack);
  InvalidateRect(w, &r, TRUE);
  zt::RunUntilIdle();
  EXPECT_EQ(zt::Pixel(w, 5, 5), kRed);
  EXPECT_EQ(zt::Pixel(w, 15, 5), kBlack);  // outside the invalid area

  // A window that answers WM_ERASEBKGND itself keeps its background, and
  // BeginPaint reports that it must erase (fErase).
  SetRecHook([&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* res) {
    if (msg == WM_ERASEBKGND) {
      *res = 0;
      return true;
    }
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      BeginPaint(w, &ps);
      lastPaint = ps;
      EndPaint(w, &ps);
      return true;
    }
    return false;
  });
  FillClient(w, kBlack);
  InvalidateRect(w, &r, TRUE);
  zt::RunUntilIdle();
  EXPECT_TRUE(lastPaint.fErase);
  EXPECT_EQ(zt::Pixel(w, 5, 5), kBlack);
}

TEST_F(PaintTest, SystemColourBackgroundAndValidation) {
  RegisterRecClass(0, (HBRUSH)(COLOR_BTNFACE + 1));
  HWND w = MakeTop("W", 0, 0, 60, 60);
  EXPECT_TRUE(GetUpdateRect(w, nullptr, FALSE));  // shown: all invalid
  UpdateWindow(w);                                // paints now, no loop needed
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
  EXPECT_EQ(zt::Pixel(w, 1, 1), RGB(192, 192, 192));

  RECT a{0, 0, 10, 10}, b{20, 20, 30, 30}, u;
  InvalidateRect(w, &a, TRUE);
  InvalidateRect(w, &b, TRUE);
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.right, 30);
  EXPECT_EQ(u.bottom, 30);
  ValidateRect(w, nullptr);
  Log().clear();
  zt::RunUntilIdle();
  EXPECT_TRUE(LogOf(w, WM_PAINT).empty());
}

TEST_F(PaintTest, ChildrenPaintOverTheirParentEitherWay) {
  for (DWORD clip : {0ul, (unsigned long)WS_CLIPCHILDREN}) {
    ResetRec();
    HWND top = MakeTop("P", 0, 0, 120, 100, WS_POPUP | WS_CAPTION | clip);
    HWND child = MakeChild(top, 1, 20, 20, 30, 30);
    zt::RunUntilIdle();
    // The parent paints green over everything; the child keeps its red.
    PaintGreen(top);
    Log().clear();
    InvalidateRect(top, nullptr, TRUE);
    zt::RunUntilIdle();
    EXPECT_EQ(zt::Pixel(top, 5, 5), kGreen);
    EXPECT_EQ(zt::Pixel(child, 5, 5), kRed) << "clip children " << clip;
    // Without WS_CLIPCHILDREN the child is repainted after its parent.
    auto paints = LogMsgs(0, {WM_PAINT});
    auto childPaints = LogOf(child, WM_PAINT);
    EXPECT_EQ(childPaints.size(), clip ? 0u : 1u);
    if (!clip) {
      ASSERT_EQ(paints.size(), 2u);
      EXPECT_EQ(LogOf(0, WM_PAINT)[0].hwnd, top);
    }
    DestroyWindow(top);
  }
}

TEST_F(PaintTest, GetDcIsClippedToTheClientAreaOrTheParent) {
  HWND top = MakeTop("P", 0, 0, 120, 100);
  HWND child = MakeChild(top, 1, 20, 20, 30, 30);
  zt::RunUntilIdle();
  FillClient(top, kBlack);
  FillClient(child, kBlack);
  auto frame = [](HWND h) {
    // A frame two pixels outside the client rectangle, the way the
    // read-outs' bevels are drawn.
    HDC dc = GetDC(h);
    RECT r;
    GetClientRect(h, &r);
    InflateRect(&r, 2, 2);
    HBRUSH g = CreateSolidBrush(kGreen);
    FrameRect(dc, &r, g);
    DeleteObject(g);
    ReleaseDC(h, dc);
  };
  frame(child);
  EXPECT_EQ(zt::Pixel(top, 18, 18), kBlack);  // clipped to the child

  WNDCLASS wc{};
  wc.style = CS_PARENTDC;
  wc.lpfnWndProc = DefWindowProc;
  wc.hbrBackground = red;
  wc.lpszClassName = "ZtParentDc";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND pdc = CreateWindow("ZtParentDc", "", WS_CHILD | WS_VISIBLE, 60, 20, 30, 30, top, (HMENU)2,
                          ZEL_HINSTANCE, 0);
  zt::RunUntilIdle();
  frame(pdc);
  EXPECT_EQ(zt::Pixel(top, 58, 18), kGreen);  // drawn on the parent, outside itself
  EXPECT_EQ(zt::Pixel(top, 58, 60), kBlack);  // only the frame's own line

  // A hidden child's DC draws nothing at all.
  ShowWindow(child, SW_HIDE);
  zt::RunUntilIdle();
  FillClient(top, kBlack);
  FillClient(child, kGreen);
  EXPECT_EQ(zt::Pixel(top, 25, 25), kBlack);
  DestroyWindow(pdc);
  UnregisterClass("ZtParentDc", ZEL_HINSTANCE);
}

TEST_F(PaintTest, BorderedChildGetsAFrameAndMovingRepaintsThePlaceLeft) {
  RegisterRecClass(0, (HBRUSH)(COLOR_WINDOW + 1));
  HWND top = MakeTop("P", 0, 0, 120, 100);
  HWND child = MakeChild(top, 1, 20, 20, 30, 30, WS_BORDER);
  zt::RunUntilIdle();
  EXPECT_EQ(zt::Pixel(top, 20, 20), kBlack);  // the border line
  EXPECT_EQ(zt::Pixel(top, 49, 49), kBlack);
  EXPECT_EQ(zt::Pixel(top, 21, 21), RGB(255, 255, 255));
  MoveWindow(child, 60, 20, 30, 30, TRUE);
  zt::RunUntilIdle();
  EXPECT_EQ(zt::Pixel(top, 20, 20), RGB(255, 255, 255));  // the old place is background again
  EXPECT_EQ(zt::Pixel(top, 60, 20), kBlack);
}

TEST_F(PaintTest, DemoWindowScreenshot) {
  HWND w = zt::CreateDemoWindow("Demo", 40, 40, 160, 100);
  ASSERT_TRUE(w);
  zt::RunUntilIdle();
  zt::Click(w, POINT{80, 50});
  EXPECT_EQ(zt::Pixel(w, 80, 50), RGB(0, 0, 255));
  EXPECT_EQ(zt::Pixel(w, 0, 0), kBlack);
  EXPECT_EQ(zt::Pixel(w, 20, 20), RGB(192, 192, 192));
  ASSERT_TRUE(zt::SavePng(w, "user_demo.png"));
  std::ifstream f("screenshots/user_demo.png", std::ios::binary);
  char sig[8] = {};
  f.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  EXPECT_FALSE(SaveWindowPng(0x7777, "screenshots/none.png"));
}

}  // namespace
