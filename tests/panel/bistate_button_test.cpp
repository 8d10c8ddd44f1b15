// The two-state button on a plain parent: its painting pixel for pixel,
// the normal and greyed halves of its face, tracking the mouse with the
// capture, the click it sends, and the messages that set its state.
#include <gtest/gtest.h>

#include <vector>

#include "panel/BistateButton.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"
#include "support/harness.h"

namespace {

// Drives real button windows with synthetic mouse input and messages, then reads back window
// pixels, state words and recorded clicks. Generated bitmaps reach the button through a registered
// resource table, and their colours encode column, row and half, so one wrong pixel shows which
// part of the face was drawn. The fixture registers table and classes before it makes the parent,
// and each test puts its buttons on that parent. Window procedures are plain functions, so clicks
// and paint counts go through globals that the fixture clears before each test.
const COLORREF kGrey = RGB(192, 192, 192);
const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kShadow = RGB(128, 128, 128);

// Test faces: every pixel tells where in the bitmap it came from.
//  7001: 16 x 6, two faces of 8 x 6
//  7002: 30 x 11, two faces of the program's size, 15 x 11
//  7003: 9 x 3, an odd width
COLORREF FacePixel(WORD id, int x, int y) {
  switch (id) {
    case 7001:
    case 7002:
      // Red carries the column, green the row and blue the half. The largest values, 29 * 8 = 232
      // and 10 * 20 = 200, still fit a byte, so no two pixels of one face share a colour.
      return RGB(x * 8, y * 20, x < (id == 7001 ? 8 : 15) ? 40 : 220);
    case 7003:
      if (x < 4) return RGB(255, 0, 0);
      if (x == 4) return RGB(0, 255, 255);  // the greyed half's first column
      if (x < 8) return RGB(0, 0, 255);
      return RGB(255, 0, 255);  // the left-over column, never shown
  }
  return 0;
}

struct Face {
  WORD id, w, h;
  std::vector<DWORD> px;
};
std::vector<Face>& Faces() {
  // Built once and kept for the whole run, because the resource table holds bare pointers into
  // these pixel vectors; changing a vector later would leave them dangling.
  static std::vector<Face> faces = [] {
    std::vector<Face> f = {{7001, 16, 6, {}}, {7002, 30, 11, {}}, {7003, 9, 3, {}}};
    for (Face& face : f)
      for (int y = 0; y < face.h; y++)
        for (int x = 0; x < face.w; x++) {
          COLORREF c = FacePixel(face.id, x, y);
          // COLORREF keeps red in the low byte, while these pixels keep blue there, so the
          // channels are repacked under an opaque alpha. RGB(255, 0, 0), which is 0x000000FF,
          // becomes 0xFFFF0000.
          face.px.push_back(0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
        }
    return f;
  }();
  return faces;
}
const ResourceTable* FaceTable() {
  static ResImage images[3];
  static ResourceTable table = {};
  // Only the first call fills the table. Later calls return the same address, so TearDown
  // withdraws the very table that SetUp registered.
  if (!table.imageCount) {
    for (int i = 0; i < 3; i++) {
      const Face& f = Faces()[i];
      images[i] = ResImage{RES_BITMAP, f.id, f.w, f.h, 32, 0, 0, f.px.data()};
    }
    table.images = images;
    table.imageCount = 3;
  }
  return &table;
}

struct Click {
  WPARAM id;
  LPARAM lParam;
};
std::vector<Click> g_clicks;
int g_paints = 0;
WNDPROC g_buttonProc = nullptr;

LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == BIM_CLICKED) {
    g_clicks.push_back({wParam, lParam});
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Counts the button's paints, then lets it paint.
LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Counted on delivery, so paints forced inside a SendMessage and paints made by the message loop
  // both show up.
  if (msg == WM_PAINT) g_paints++;
  return CallWindowProc(g_buttonProc, hwnd, msg, wParam, lParam);
}

struct ButtonTest : zt::UiTest {
  HWND parent = 0;

  // The faces and the button class must be registered before a test makes its first button. The
  // counters and ButtonCapture outlive a test, so they are reset here in case an earlier one
  // stopped halfway.
  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterResourceTable(FaceTable());
    RegisterBistateClass(ZEL_HINSTANCE);  // may be registered already
    g_clicks.clear();
    g_paints = 0;
    ButtonCapture = 0;
    zt::RegisterTestClass({"ButtonTestParent", ParentProc,
                           (HBRUSH)(COLOR_WINDOW + 1), LoadCursor(0, IDC_ARROW)});
    parent = CreateWindow("ButtonTestParent", "Buttons", WS_POPUP | WS_VISIBLE, 10, 10, 200, 120,
                          0, 0, ZEL_HINSTANCE, nullptr);
    ASSERT_NE(parent, 0);
  }
  void TearDown() override {
    // Destroying the parent takes its child buttons along. It has to come before UnregisterClass,
    // which fails while a window of the class exists.
    if (parent) DestroyWindow(parent);
    UnregisterClass("ButtonTestParent", ZEL_HINSTANCE);
    UnregisterResourceTable(FaceTable());
    zt::UiTest::TearDown();
  }

  // Returns a button that is already painted with its face. BIM_SETBITMAP does not repaint by
  // itself, hence the explicit invalidation and the idle run.
  HWND Button(int x, int y, int w, int h, WORD face, int id = IDC_BUTTON_PLAY) {
    HWND b = CreateWindow(BISTATE_CLASS, "", WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                          (HMENU)id, ZEL_HINSTANCE, nullptr);
    EXPECT_NE(b, 0);
    SendMessage(b, BIM_SETBITMAP, face, 0);
    InvalidateRect(b, nullptr, FALSE);
    zt::RunUntilIdle();
    return b;
  }
  // Subclasses the button so its paints are counted from here on. There is one slot for the
  // previous procedure, so call this once per test: a second call on the same button would store
  // CountingProc as its own predecessor and recurse without end.
  void Count(HWND b) {
    g_buttonProc = (WNDPROC)GetWindowLongPtr(b, GWL_WNDPROC);
    SetWindowLongPtr(b, GWL_WNDPROC, (LPARAM)CountingProc);
    g_paints = 0;
  }
  WORD State(HWND b) { return (WORD)SendMessage(b, BIM_GETSTATE, 0, 0); }
};

// A 24 x 16 button with an 8 x 6 face: x = (24 - 8) / 2 = 8, y = 5.
TEST_F(ButtonTest, RaisedButtonPixelForPixel) {
  // Coordinates are client pixels from 0, so the last column is 23 and the last row 15. The frame
  // leaves out the four corner pixels, which keep the grey of the background.
  HWND b = Button(20, 20, 24, 16, 7001);
  for (POINT p : {POINT{0, 0}, POINT{23, 0}, POINT{0, 15}, POINT{23, 15}})
    EXPECT_EQ(zt::Pixel(b, p.x, p.y), kGrey) << "corner " << p.x << "," << p.y;
  for (int x = 1; x <= 22; x++) {
    EXPECT_EQ(zt::Pixel(b, x, 0), kBlack) << x;
    EXPECT_EQ(zt::Pixel(b, x, 15), kBlack) << x;
  }
  for (int y = 1; y <= 14; y++) {
    EXPECT_EQ(zt::Pixel(b, 0, y), kBlack) << y;
    EXPECT_EQ(zt::Pixel(b, 23, y), kBlack) << y;
  }
  // Highlight along the top and left inside the frame.
  for (int x = 1; x <= 21; x++) EXPECT_EQ(zt::Pixel(b, x, 1), kWhite) << x;
  // The pixels where highlight and shadow meet, (22, 1) and (1, 14), are not checked, nor are (22,
  // 13) and (22, 14).
  for (int y = 2; y <= 13; y++) EXPECT_EQ(zt::Pixel(b, 1, y), kWhite) << y;
  // The two-pixel grey shadow along the bottom and right.
  for (int x = 2; x <= 21; x++) {
    EXPECT_EQ(zt::Pixel(b, x, 13), kShadow) << x;
    EXPECT_EQ(zt::Pixel(b, x, 14), kShadow) << x;
  }
  for (int y = 2; y <= 12; y++) {
    EXPECT_EQ(zt::Pixel(b, 21, y), kShadow) << y;
    EXPECT_EQ(zt::Pixel(b, 22, y), kShadow) << y;
  }
  // The normal face, centred, and grey around it.
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) ASSERT_EQ(zt::Pixel(b, 8 + x, 5 + y), FacePixel(7001, x, y)) << x << "," << y;
  // The face covers columns 8 to 15 and rows 5 to 10, so these four probes lie just outside its
  // left, right, top and bottom edges.
  EXPECT_EQ(zt::Pixel(b, 7, 5), kGrey);
  EXPECT_EQ(zt::Pixel(b, 16, 5), kGrey);
  EXPECT_EQ(zt::Pixel(b, 8, 4), kGrey);
  EXPECT_EQ(zt::Pixel(b, 8, 11), kGrey);
}

TEST_F(ButtonTest, PressedAndDisabledFaces) {
  HWND b = Button(20, 20, 24, 16, 7001);
  struct Case {
    WORD bits;
    // Added to both x and y: a pressed button draws its face one pixel to the right and down.
    int offset;
    int half;  // 0 normal, 8 greyed
    bool sunk;
  } cases[] = {
      {0, 0, 0, false},
      {BIS_PRESSED, 1, 0, true},
      {BIS_DISABLED, 0, 8, false},
      {BIS_PRESSED | BIS_DISABLED, 1, 0, true},  // pressed shows the normal face
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    SendMessage(b, BIM_SETSTATE, c.bits, 0);
    InvalidateRect(b, nullptr, FALSE);
    zt::RunUntilIdle();
    EXPECT_EQ(State(b), c.bits);
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 8; x++)
        ASSERT_EQ(zt::Pixel(b, 8 + c.offset + x, 5 + c.offset + y), FacePixel(7001, c.half + x, y))
            << x << "," << y;
    // One probe for each edge, all clear of the face even when it is shifted. A sunk button has
    // black in place of the highlight at top and left, and plain grey where the shadow was.
    EXPECT_EQ(zt::Pixel(b, 5, 1), c.sunk ? kBlack : kWhite);
    EXPECT_EQ(zt::Pixel(b, 1, 5), c.sunk ? kBlack : kWhite);
    EXPECT_EQ(zt::Pixel(b, 5, 14), c.sunk ? kGrey : kShadow);
    EXPECT_EQ(zt::Pixel(b, 22, 5), c.sunk ? kGrey : kShadow);
    EXPECT_EQ(zt::Pixel(b, 22, 0), kBlack);
  }
}

TEST_F(ButtonTest, OddWidthFaceHalvesRoundDown) {
  // 9 pixels wide: halves of 4, the greyed one starting at column 4.
  HWND b = Button(20, 20, 20, 9, 7003);  // x = (20 - 4) / 2 = 8, y = (9 - 3) / 2 = 3
  for (int x = 0; x < 4; x++) EXPECT_EQ(zt::Pixel(b, 8 + x, 3), RGB(255, 0, 0)) << x;
  EXPECT_EQ(zt::Pixel(b, 12, 3), kGrey);
  // BIM_ENABLE with a zero wParam disables the button and repaints before it returns, so the
  // pixels can be read without an idle run.
  SendMessage(b, BIM_ENABLE, 0, 0);
  // Cyan exists only in column 4 of the bitmap. A greyed half starting at column 5 would show blue
  // here and magenta at its end.
  EXPECT_EQ(zt::Pixel(b, 8, 3), RGB(0, 255, 255));
  for (int x = 1; x < 4; x++) EXPECT_EQ(zt::Pixel(b, 8 + x, 3), RGB(0, 0, 255)) << x;
  EXPECT_EQ(zt::Pixel(b, 12, 3), kGrey) << "the ninth column is never shown";
}

TEST_F(ButtonTest, ButtonSmallerThanItsFaceClipsItAboutTheCentre) {
  // 15 x 11 face in a 9 x 7 button: x = (9 - 15) / 2 = -3, y = (7 - 11) / 2 = -2,
  // so columns 3..11 and rows 2..8 show: three and two cut on each side.
  HWND b = Button(20, 20, 9, 7, 7002);
  // All 63 pixels come from the face, corners and border included: the face is drawn over the
  // frame.
  for (int y = 0; y < 7; y++)
    for (int x = 0; x < 9; x++) ASSERT_EQ(zt::Pixel(b, x, y), FacePixel(7002, x + 3, y + 2)) << x << "," << y;
  // Pressed: one pixel right and down.
  SendMessage(b, BIM_SETSTATE, BIS_PRESSED, 0);
  InvalidateRect(b, nullptr, FALSE);
  zt::RunUntilIdle();
  // The origin moves from (-3, -2) to (-2, -1), so button pixel (1, 1) shows face column 1 + 2 = 3
  // and row 1 + 1 = 2.
  EXPECT_EQ(zt::Pixel(b, 1, 1), FacePixel(7002, 3, 2));
  EXPECT_EQ(zt::Pixel(b, 8, 6), FacePixel(7002, 10, 7));
}

TEST_F(ButtonTest, WithoutAFaceOnlyTheFrameShows) {
  HWND b = CreateWindow(BISTATE_CLASS, "", WS_CHILD | WS_VISIBLE, 20, 20, 24, 16, parent,
                        (HMENU)5, ZEL_HINSTANCE, nullptr);
  ASSERT_NE(b, 0);
  zt::RunUntilIdle();
  // The button keeps a local memory handle in its first window word. It must be locked to get a
  // pointer and unlocked again after reading.
  HLOCAL h = (HLOCAL)GetWindowWord(b, 0);
  ASSERT_NE(h, 0);
  BistateState* s = (BistateState*)LocalLock(h);
  EXPECT_EQ(s->bitmapId, BISTATE_NO_FACE);
  EXPECT_EQ(s->stateBits, 0);
  LocalUnlock(h);
  EXPECT_EQ(zt::Pixel(b, 1, 0), kBlack);
  // This is the area inside highlight and shadow: columns 2 to 20 and rows 2 to 12.
  for (int y = 2; y < 13; y++)
    for (int x = 2; x < 21; x++) ASSERT_EQ(zt::Pixel(b, x, y), kGrey) << x << "," << y;
}

TEST_F(ButtonTest, PressDragOutDragInReleaseGivesExactlyOneClick) {
  HWND b = Button(20, 20, 24, 16, 7001, IDC_BUTTON_PAUSE);
  zt::MouseDown(b, POINT{10, 8});
  EXPECT_EQ(GetCapture(), b);
  EXPECT_EQ(ButtonCapture, 1);
  EXPECT_EQ(State(b), BIS_PRESSED);
  EXPECT_EQ(zt::Pixel(b, 5, 1), kBlack) << "drawn pressed at once";
  // The button is 24 pixels wide, so x = 60 is outside it. The capture keeps the moves coming, and
  // the pressed bit follows the pointer while the button is held.
  zt::MouseMove(b, POINT{60, 8});
  EXPECT_EQ(State(b), 0);
  EXPECT_EQ(zt::Pixel(b, 5, 1), kWhite) << "raised again outside";
  zt::MouseMove(b, POINT{12, 9});
  EXPECT_EQ(State(b), BIS_PRESSED);
  EXPECT_TRUE(g_clicks.empty()) << "no click before the release";
  zt::MouseUp(b, POINT{12, 9});
  ASSERT_EQ(g_clicks.size(), 1u);
  EXPECT_EQ(g_clicks[0].id, (WPARAM)IDC_BUTTON_PAUSE);
  // The click's lParam has the button's window in the low word and zero in the high word.
  EXPECT_EQ(LOWORD(g_clicks[0].lParam), b);
  EXPECT_EQ(HIWORD(g_clicks[0].lParam), 0);
  EXPECT_EQ(State(b), 0);
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_EQ(ButtonCapture, 0);
  EXPECT_EQ(zt::Pixel(b, 5, 1), kWhite);
}

TEST_F(ButtonTest, PressDragOutReleaseGivesNoClick) {
  HWND b = Button(20, 20, 24, 16, 7001);
  HWND other = Button(80, 20, 24, 16, 7001, IDC_BUTTON_RECORD);
  zt::MouseDown(b, POINT{10, 8});
  // Over another button the first keeps the mouse: neither is pressed.
  zt::MouseMove(other, POINT{10, 8});
  // The second button starts 60 pixels further right, so its point (10, 8) is (70, 8) for the
  // first one, well outside its 24 columns.
  EXPECT_EQ(State(b), 0);
  EXPECT_EQ(State(other), 0);
  zt::MouseUp(other, POINT{10, 8});
  EXPECT_TRUE(g_clicks.empty());
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_EQ(ButtonCapture, 0);
  // A plain click afterwards works.
  zt::Click(other, POINT{5, 5});
  ASSERT_EQ(g_clicks.size(), 1u);
  EXPECT_EQ(g_clicks[0].id, (WPARAM)IDC_BUTTON_RECORD);
}

TEST_F(ButtonTest, DisabledButtonNeitherCapturesNorRepaints) {
  HWND b = Button(20, 20, 24, 16, 7001);
  Count(b);
  SendMessage(b, BIM_ENABLE, 0, 0);
  EXPECT_EQ(g_paints, 1) << "disabling repaints at once";
  EXPECT_EQ(State(b), BIS_DISABLED);
  EXPECT_EQ(zt::Pixel(b, 8, 5), FacePixel(7001, 8, 0)) << "greyed face";
  // Drops the paint caused by disabling, so the zero expected below covers the mouse messages
  // alone.
  g_paints = 0;
  zt::MouseDown(b, POINT{10, 8});
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_EQ(ButtonCapture, 0);
  EXPECT_EQ(State(b), BIS_DISABLED);
  zt::MouseMove(b, POINT{11, 8});
  zt::MouseUp(b, POINT{11, 8});
  EXPECT_EQ(g_paints, 0);
  EXPECT_TRUE(g_clicks.empty());
  // Enabled again: the normal face at once, and clicks work.
  SendMessage(b, BIM_ENABLE, 1, 0);
  EXPECT_EQ(g_paints, 1);
  EXPECT_EQ(zt::Pixel(b, 8, 5), FacePixel(7001, 0, 0));
  zt::Click(b, POINT{10, 8});
  EXPECT_EQ(g_clicks.size(), 1u);
}

TEST_F(ButtonTest, CaptureBegunBeforeDisablingIsFinished) {
  HWND b = Button(20, 20, 24, 16, 7001);
  zt::MouseDown(b, POINT{10, 8});
  SendMessage(b, BIM_ENABLE, 0, 0);
  // Disabling in the middle of a press does not cancel it: the release still sends the click,
  // gives up the capture and clears the pressed bit, while the disabled bit stays.
  zt::MouseUp(b, POINT{10, 8});
  EXPECT_EQ(g_clicks.size(), 1u);
  EXPECT_EQ(GetCapture(), 0);
  EXPECT_EQ(ButtonCapture, 0);
  EXPECT_EQ(State(b), BIS_DISABLED);
}

TEST_F(ButtonTest, SetBitmapAndSetStateDoNotRepaint) {
  HWND b = Button(20, 20, 24, 16, 7001);
  Count(b);
  SendMessage(b, BIM_SETBITMAP, 7002, 0);
  SendMessage(b, BIM_SETSTATE, BIS_PRESSED, 0);
  // Any paint that the two messages had queued would run here and be counted.
  zt::RunUntilIdle();
  EXPECT_EQ(g_paints, 0);
  EXPECT_EQ(zt::Pixel(b, 8, 5), FacePixel(7001, 0, 0)) << "the old face until the next paint";
  EXPECT_EQ(zt::Pixel(b, 5, 1), kWhite);
  EXPECT_EQ(State(b), BIS_PRESSED);
  // The next paint shows the new face: 15 x 11 in 24 x 16, pressed:
  // x = (24 - 15) / 2 + 1 = 5, y = (16 - 11) / 2 + 1 = 3.
  InvalidateRect(b, nullptr, FALSE);
  zt::RunUntilIdle();
  EXPECT_EQ(g_paints, 1);
  EXPECT_EQ(zt::Pixel(b, 5, 3), FacePixel(7002, 0, 0));
  // The last pixel of the 15 x 11 face: 5 + 14 = 19 across and 3 + 10 = 13 down.
  EXPECT_EQ(zt::Pixel(b, 19, 13), FacePixel(7002, 14, 10));
  EXPECT_EQ(zt::Pixel(b, 5, 1), kBlack);
}

TEST_F(ButtonTest, PaintingLeavesNoDrawingObjectsBehind) {
  HWND b = Button(20, 20, 24, 16, 7001);
  // Taken after the first paint, so objects made while creating and first drawing the button
  // belong to the baseline.
  int before = GdiObjectCount();
  for (int i = 0; i < 5; i++) {
    // Runs 0, 1, 0, 1, 0, so both halves of the face are drawn, each time once by the message
    // itself and once by the invalidation.
    SendMessage(b, BIM_ENABLE, i & 1, 0);
    InvalidateRect(b, nullptr, FALSE);
    zt::RunUntilIdle();
  }
  EXPECT_EQ(GdiObjectCount(), before);
}

TEST_F(ButtonTest, StateIsFreedWithTheWindow) {
  HWND b = Button(20, 20, 24, 16, 7001);
  // Read the handle while the window exists, since its window word goes with it. LocalSize gives 0
  // for a freed handle, which is how the release is seen below.
  HLOCAL h = (HLOCAL)GetWindowWord(b, 0);
  ASSERT_NE(h, 0);
  EXPECT_GE(LocalSize(h), sizeof(BistateState));
  DestroyWindow(b);
  EXPECT_EQ(LocalSize(h), 0u) << "the state block is gone";
}

}  // namespace
