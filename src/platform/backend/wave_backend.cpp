// Chooses the wave back-end at start-up: the one ZELWAVE_AUDIO names, or
// else the first of the table that starts.  Without one, every wave call
// answers that there is no device.
#include <cstdlib>
#include <cstring>

#include "platform/backend/backend.h"
#include "platform/backend/wave_pulse.h"
#include "platform/backend/wave_sdl.h"
#include "platform/backend/wave_virtual.h"

namespace {

struct WaveBackend {
  const char* name;
  const char* description;
  bool (*init)();
  bool automatic;  // tried when no back-end is named
};

const WaveBackend kWaveBackends[] = {
    {"pulse", "PulseAudio's own client library for recording (PipeWire's PulseAudio service too), SDL2 for playback",
     WavePulseInstall, true},
    {"sdl", "SDL2 audio: the desktop's sound server, or SDL's dummy and disk drivers", WaveSdlInstall,
     true},
    {"virtual", "devices on the platform clock, for tests", VirtualWaveInstall, false},
};

}  // namespace

bool WaveBackendInit() {
  const char* named = std::getenv("ZELWAVE_AUDIO");
  for (const WaveBackend& b : kWaveBackends) {
    bool chosen = named && *named ? std::strcmp(named, b.name) == 0 : b.automatic;
    if (chosen && b.init()) return true;
  }
  WaveSetDriver(nullptr);
  return false;
}
