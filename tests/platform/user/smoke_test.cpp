/*
 * Creates a demo window, runs the loop until idle and checks that one inner pixel is light grey.
 */
#include "support/demo.h"
#include "support/harness.h"
class Smoke : public zt::UiTest {};
TEST_F(Smoke, Demo) {
  HWND w = zt::CreateDemoWindow("Demo", 10, 10, 100, 60);
  ASSERT_TRUE(w);
  zt::RunUntilIdle();
  EXPECT_EQ(zt::Pixel(w, 50, 30), RGB(192, 192, 192));
}
