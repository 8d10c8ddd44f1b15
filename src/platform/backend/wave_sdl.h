// The SDL2 wave driver: the desktop's sound server (PipeWire, PulseAudio,
// ALSA) or SDL's dummy and disk drivers, chosen by SDL_AUDIODRIVER.
#pragma once

#include <cstdint>

// Starts SDL's audio and installs the driver; false when SDL has no audio.
bool WaveSdlInstall();

struct WaveDriver;
// Starts SDL's audio and gives its driver's table without installing it,
// for a driver that plays through SDL (null when SDL has no audio).  That
// driver's Deinit ends it.
const WaveDriver* WaveSdlStartAudio();

// Steady-clock nanoseconds (std::chrono::steady_clock) of the first audio
// callback that carried header bytes since the last output stream was
// started; 0 before that.  For measuring how quickly playback starts.
int64_t WaveSdlFirstDataNs();

// Frames per SDL buffer for a given sample rate.
int WaveSdlBufferFrames(unsigned rate);

// True once the input stream kept in standby (waveInStandby, or the one a
// closed recording leaves) delivers sound: a recording started now gets
// its sound from its first moment.
bool WaveSdlStandbyRunning();

// Whether this driver keeps an input standby on the server it reaches
// (PulseAudio, whose first capture stream starts slowly; not PipeWire).
bool WaveSdlKeepsStandby();

// The sample format (an SDL_AudioFormat), channels and rate SDL opened the
// last output stream with; false before any.  For checking what the
// device was told the bytes are.
bool WaveSdlLastOutputSpec(int* format, int* channels, int* rate);

// For tests: how often SDL's audio has been started anew (a device that
// would not open, on a connection that may have gone), and how many
// capture devices have been asked of SDL, since the program started.
int WaveSdlAudioRestarts();
int WaveSdlInputOpenTries();
// Device changes SDL has reported (devices added or removed) since start.
unsigned WaveSdlDeviceChanges();
