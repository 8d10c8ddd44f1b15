// Controls of the virtual wave driver, for tests: which devices exist and
// what they accept, where recorded sound comes from, what was played, and
// failures to inject into any wave call.  The driver runs on the platform
// clock (platform/kernel/clock.h): with the virtual clock, a device plays
// and records nAvgBytesPerSec bytes per second of virtual time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/mmsystem/wavedrv.h"

// Installs the virtual driver (and resets its controls).
bool VirtualWaveInstall();
// Back to the defaults: one output and one input device, both taking 8-
// and 16-bit PCM and 8-bit A-law and mu-law, mono or stereo, at any rate,
// the output also 32-bit PCM and 32-bit float and linear PCM of up to
// eight channels (what SDL takes);
// a stereo input; full volume; the counting capture source; nothing
// played; no failures pending.
void VirtualWaveReset();

void VirtualWaveSetDevices(UINT outputs, UINT inputs);
void VirtualWaveSetInputChannels(WORD channels);  // what waveInGetDevCaps reports

// One accepted kind of format; 0 in a field accepts any value.  Formats
// with a whole-byte sample must also have the matching block size and
// byte rate.
struct VirtualWaveFormat {
  WORD tag;
  WORD channels;
  DWORD rate;
  WORD bits;
};
void VirtualWaveSetFormats(bool input, const VirtualWaveFormat* formats, size_t count);

// Recorded sound: byte `offset` of a recording (counted from the device's
// open) is what the source writes for it.  The default source writes
// offset % 251, a pattern that shows any lost or repeated byte.
typedef void (*VirtualCaptureFn)(void* ctx, uint64_t offset, BYTE* dst, size_t n);
void VirtualWaveSetCaptureSource(VirtualCaptureFn fn, void* ctx);
// Records these bytes (copied), then silence.
void VirtualWaveSetCaptureBytes(const void* bytes, size_t n);
uint64_t VirtualWaveCaptured();  // bytes the open input has produced so far
// The input delivers nothing more once it has stored `bytes` since its
// open (as a sound server that stops sending); UINT64_MAX: never stalls.
void VirtualWaveStallInputAfter(uint64_t bytes);

// What the output devices played, one record per header written, in the
// order of writing; a header reset part-way holds what was played of it.
// Played through the wave mapper's conversion, the bytes are the converted
// stream the device was given for the header (`length` stays the header's).
struct VirtualPlayed {
  const WAVEHDR* hdr;
  DWORD user;  // the header's dwUser when written
  DWORD length;
  std::vector<BYTE> bytes;
};
const std::vector<VirtualPlayed>& VirtualWavePlayed();
std::vector<BYTE> VirtualWavePlayedBytes();  // everything played, in order
void VirtualWaveClearPlayed();

// The `skip`+1-th next call of `call` returns `rc` (and does nothing else).
void VirtualWaveFailNext(WaveCall call, MMRESULT rc, int skip = 0);
int VirtualWaveCallCount(WaveCall call);  // calls since install or reset

DWORD VirtualWaveVolume();  // the volume word last set on device 0

// The unit the devices keep their position in: TIME_BYTES (the default)
// or TIME_SAMPLES, in which a query for bytes is then answered.
void VirtualWaveSetPositionType(UINT type);
