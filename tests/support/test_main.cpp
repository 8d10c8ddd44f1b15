// The main() of every test program: the test back-ends by default (a
// variable set by the caller still wins), then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("ZELWAVE_DISPLAY", "headless", 0);
  setenv("ZELWAVE_AUDIO", "virtual", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The desktop's GDK_SCALE must not reach windows that tests measure.
  setenv("ZELWAVE_SCALE", "1", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
