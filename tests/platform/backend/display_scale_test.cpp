// The display scale: the rule that turns the screen's density and the two
// variables into a whole-number scale, and the sdl back-end using it (on
// SDL's dummy video driver, so no X server is needed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/backend/backend.h"
#include "platform/user/windowcore.h"

namespace {

struct ScaleCase {
  const char* zelwave;  // ZELWAVE_SCALE, nullptr: not set
  const char* gdk;      // GDK_SCALE
  float dpi;
  int screenW, screenH;
  int want;
};

TEST(DisplayScale, FollowsDensityAndTheVariables) {
  const ScaleCase cases[] = {
      // The density alone, around both steps; unknown density is 1.
      {nullptr, nullptr, 0, 3840, 2160, 1},
      {nullptr, nullptr, -1, 3840, 2160, 1},
      {nullptr, nullptr, 96, 3840, 2160, 1},
      {nullptr, nullptr, 143.9f, 3840, 2160, 1},
      {nullptr, nullptr, 144, 3840, 2160, 2},
      {nullptr, nullptr, 239.9f, 3840, 2160, 2},
      {nullptr, nullptr, 240, 3840, 2160, 3},
      {nullptr, nullptr, 480, 3840, 2160, 3},
      // A screen too small for the scale its density asks for.
      {nullptr, nullptr, 300, 1920, 1080, 2},
      {nullptr, nullptr, 300, 1280, 800, 1},
      {nullptr, nullptr, 200, 1280, 1000, 2},
      {nullptr, nullptr, 200, 1279, 1000, 1},
      // Screen size unknown: the density decides alone.
      {nullptr, nullptr, 250, 0, 0, 3},
      // GDK_SCALE is the desktop's choice and beats the density.
      {nullptr, "2", 96, 1920, 1080, 2},
      {nullptr, "1", 250, 3840, 2160, 1},
      // ZELWAVE_SCALE beats both, and is taken as given.
      {"1", "2", 250, 3840, 2160, 1},
      {"3", nullptr, 96, 1024, 768, 3},
      {"8", "2", 96, 1920, 1080, 8},
      {" 2\n", nullptr, 96, 1920, 1080, 2},
      // What is not a whole number from 1 to 8 is passed over.
      {"0", "2", 96, 1920, 1080, 2},
      {"9", nullptr, 250, 3840, 2160, 3},
      {"2x", nullptr, 96, 1920, 1080, 1},
      {"1.5", "3", 96, 3840, 2160, 3},
      {"", "", 150, 3840, 2160, 2},
      {"-2", "abc", 150, 3840, 2160, 2},
      {"99999999999999999999", nullptr, 96, 1920, 1080, 1},
  };
  for (const ScaleCase& c : cases)
    EXPECT_EQ(ChooseDisplayScale(c.zelwave, c.gdk, c.dpi, c.screenW, c.screenH), c.want)
        << "ZELWAVE_SCALE=" << (c.zelwave ? c.zelwave : "(unset)")
        << " GDK_SCALE=" << (c.gdk ? c.gdk : "(unset)") << " dpi=" << c.dpi << " screen "
        << c.screenW << "x" << c.screenH;
}

// Sets or clears a variable for one test and puts it back after.
struct EnvVar {
  std::string name, old;
  bool had;
  EnvVar(const char* n, const char* value) : name(n) {
    const char* o = getenv(n);
    had = o != nullptr;
    old = o ? o : "";
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~EnvVar() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

struct BackendCase {
  const char* zelwave;
  const char* gdk;
  int want;
};

// The dummy driver knows no density, so without the variables the scale
// is 1; the screen the program sees is the real one divided by the scale.
TEST(DisplayScale, SdlBackEndTakesTheVariables) {
  const BackendCase cases[] = {
      {nullptr, nullptr, 1},
      {nullptr, "2", 2},
      {"3", "2", 3},
      {"1", "2", 1},
      {"nonsense", "2", 2},
  };
  EnvVar driver("SDL_VIDEODRIVER", "dummy");
  for (const BackendCase& c : cases) {
    EnvVar z("ZELWAVE_SCALE", c.zelwave);
    EnvVar g("GDK_SCALE", c.gdk);
    ASSERT_TRUE(PlatformInitWith("sdl"));
    EXPECT_EQ(DisplayScale(), c.want) << (c.zelwave ? c.zelwave : "-") << " " << (c.gdk ? c.gdk : "-");
    const DisplayDriver* d = UserDisplayDriver();
    ASSERT_STREQ(d->name, "sdl");
    int w = 0, h = 0;
    d->screenSize(&w, &h);
    // SDL's dummy screen is 1024 by 768.
    EXPECT_EQ(w, 1024 / c.want);
    EXPECT_EQ(h, 768 / c.want);
    PlatformShutdown();
    EXPECT_EQ(DisplayScale(), 1) << "the scale outlives its back-end";
  }
}

}  // namespace
