// The PulseAudio wave driver: capture on the sound server's own client
// library (libpulse; PipeWire's PulseAudio service speaks it too), playback
// through SDL's driver.  Chosen before SDL wherever such a server answers.
#pragma once

#include <cstdint>

// Connects to the sound server (a bounded wait) and installs the driver;
// false when no server answers or SDL_AUDIODRIVER names another of SDL's
// drivers (its disk and dummy drivers are SDL's alone).
bool WavePulseInstall();

// True where waveInStandby keeps a stream: on PulseAudio, whose first
// capture of a session is slow to start; not on PipeWire's service, whose
// streams start at once.  ZELWAVE_INPUT_STANDBY=0 or =1 overrides.
bool WavePulseKeepsStandby();

// True once the input stream kept in standby (waveInStandby) delivers
// sound: a recording started now gets its sound from its first moment.
bool WavePulseStandbyRunning();

// True while every input device open has a running stream (the server
// has started to deliver to each).
bool WavePulseInputsRunning();

// Stops that gave up waiting for the stream to deliver up to the stop's
// frame (the input stalled): the take ended at what had come.  Since the
// driver was installed.
int WavePulseStopsCut();

// The bound of that wait, in milliseconds.
int WavePulseStopBoundMs();
