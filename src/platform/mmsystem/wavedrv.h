// The wave driver table: what a wave back-end (sdl, virtual) gives the
// device core in wave.cpp.  The core owns handles, header queues, flags
// and notifications; a driver only moves bytes and keeps time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/mmsystem/mmsystem.h"

// Every wave call, for the driver's Filter entry (fault injection) and
// for call counting in tests.
enum WaveCall {
  WC_OUT_GETNUMDEVS,
  WC_OUT_GETDEVCAPS,
  WC_OUT_OPEN,
  WC_OUT_CLOSE,
  WC_OUT_PREPARE,
  WC_OUT_UNPREPARE,
  WC_OUT_WRITE,
  WC_OUT_PAUSE,
  WC_OUT_RESTART,
  WC_OUT_RESET,
  WC_OUT_GETPOSITION,
  WC_OUT_GETVOLUME,
  WC_OUT_SETVOLUME,
  WC_IN_GETNUMDEVS,
  WC_IN_GETDEVCAPS,
  WC_IN_OPEN,
  WC_IN_CLOSE,
  WC_IN_PREPARE,
  WC_IN_UNPREPARE,
  WC_IN_ADDBUFFER,
  WC_IN_START,
  WC_IN_STOP,
  WC_IN_RESET,
  WC_IN_GETPOSITION,
  WC_COUNT
};
const char* WaveCallName(WaveCall call);

// ---- The wave mapper's conversions (wave_map.cpp) -----------------------

#define WAVE_CONV_NONE 0      // the bytes as they are (an extensible header unwrapped)
#define WAVE_CONV_WIDEN24 1   // 24-bit PCM to 32-bit
#define WAVE_CONV_NARROW64 2  // 64-bit float to 32-bit
#define WAVE_CONV_IMA 3       // IMA ADPCM to 16-bit PCM
#define WAVE_CONV_MSADPCM 4   // Microsoft ADPCM to 16-bit PCM
#define WAVE_MAP_MAX_COEF 256

// What an output format is played as: the plain format the device gets
// (`stream`, no extra bytes) and how the caller's bytes become it.
struct WaveMapPlan {
  int kind = WAVE_CONV_NONE;
  WAVEFORMATEX stream = {};
  WORD channels = 0;
  WORD sourceBlock = 0;     // caller's bytes converted as one unit
  DWORD framesPerBlock = 0; // frames one unit becomes
  WORD numCoef = 0;         // Microsoft ADPCM's coefficient pairs
  int16_t coef[WAVE_MAP_MAX_COEF][2] = {};
};
// The plan for a caller's record (its extra bytes read after cbSize, but
// for PCM, whose record may end before it).  False when the mapper knows
// no way to play it.
bool WaveMapPlanFor(const WAVEFORMATEX* fmt, WaveMapPlan* plan);

// A position in the caller's bytes: where each header's stream began.
struct WaveConvMark {
  uint64_t stream0;   // stream bytes handed before the header's first
  uint64_t source0;   // caller's bytes of the headers before it
  DWORD length;       // the header's bytes
  bool complete;      // every stream byte of it has been handed
  uint64_t streamEnd; // stream bytes handed when it was
};

struct WaveConverter {
  WaveMapPlan plan;
  std::vector<BYTE> out;  // converted bytes of the current unit(s)
  size_t outPos = 0, outLen = 0;
  std::deque<WaveConvMark> marks;
  bool headerOpen = false;  // a mark stands for the header being handed
  uint64_t sourceDone = 0;  // caller's bytes of the headers finished
};
WaveConverter* WaveConverterNew(const WaveMapPlan& plan);
void WaveConverterFree(WaveConverter* c);
void WaveConverterReset(WaveConverter* c);
// Caller's bytes to convert next out of `left` (whole units; 0 when less
// than one unit is left, which is then not played).
DWORD WaveConvTake(const WaveConverter* c, DWORD left);
// Converts `bytes` (whole units) into c->out; returns the stream bytes.
size_t WaveConvRun(WaveConverter* c, const BYTE* src, DWORD bytes);
// The stream bytes the whole units among `sourceBytes` become.
uint64_t WaveConvStreamBytes(const WaveConverter* c, DWORD sourceBytes);
// The caller's byte that `streamBytes` into a header stand for (at most
// `length`).
DWORD WaveConvSourceWithin(const WaveConverter* c, uint64_t streamBytes, DWORD length);

// One open device.  Fields under `lock` are shared with the driver's
// audio thread; the rest are written only on the GUI thread.
struct WaveDevice {
  ~WaveDevice() { WaveConverterFree(conv); }

  std::mutex lock;

  // Fixed while open.
  uint16_t handle = 0;
  bool input = false;
  UINT deviceId = 0;
  WAVEFORMATEX format = {};  // cbSize always 0: drivers only take tags without extra bytes;
                             // the mapper's stream format when it converts
  WaveConverter* conv = nullptr;  // output through the mapper's conversion, else null
  HWND callbackWindow = 0;
  DWORD instance = 0;
  DWORD openFlags = 0;
  void* drv = nullptr;  // the driver's own state for this device

  // Under `lock`.
  struct Entry {
    WAVEHDR* hdr;
    uint64_t doneTick;  // output: tick at which a fully handed header is returned
    bool handed;        // output: every byte has gone to the driver
  };
  std::deque<Entry> queue;
  size_t cur = 0;            // output: first entry not yet fully handed
  DWORD curOffset = 0;       // output: bytes of queue[cur] already handed
  uint64_t tick = 0;         // output: driver ticks (audio callbacks) so far
  unsigned doneDelay = 0;    // output: ticks between the last byte handed and MM_WOM_DONE
  uint64_t position = 0;     // bytes handed (output: of the stream the driver
                             // moves) or stored (input) since open or reset
  bool paused = false;       // output: waveOutPause in force
  bool started = false;      // input: between waveInStart and waveInStop/Reset
  bool cutShort = false;     // input: a Drain gave up before its moment came (GUI thread)
};

// The entry points of one back-end.  The core calls every entry blindly:
// WaveSetDriver fills the missing ones with stubs that return
// MMSYSERR_NOTSUPPORTED (or do nothing, for the void ones; Filter passes).
// Unless marked "locked", an entry is called on the GUI thread without
// the device lock; a driver that shares state with its audio thread
// takes d->lock itself.
struct WaveDriver {
  const char* name;
  void (*Deinit)();

  UINT (*GetNumDevs)(bool input);
  MMRESULT (*GetOutCaps)(UINT device, WAVEOUTCAPS* caps);
  MMRESULT (*GetInCaps)(UINT device, WAVEINCAPS* caps);
  // 0 when the device can play (record) the format, else WAVERR_BADFORMAT
  // or another error.  Also answers WAVE_FORMAT_QUERY.
  MMRESULT (*QueryFormat)(bool input, UINT device, const WAVEFORMATEX* fmt);
  MMRESULT (*GetVolume)(UINT device, DWORD* volume);
  MMRESULT (*SetVolume)(UINT device, DWORD volume);

  // The format has passed QueryFormat.  The driver may set d->doneDelay and
  // d->drv.  After Close returns the driver never touches d again.
  MMRESULT (*Open)(WaveDevice* d);
  void (*Close)(WaveDevice* d);
  // A header was written / added (it is d->queue.back()).  A failure takes
  // it off the queue again and is the call's result.
  MMRESULT (*Queued)(WaveDevice* d);
  // waveOutPause / waveInStop and waveOutRestart / waveInStart, after the
  // core has set d->paused / d->started; a failure undoes the change.
  MMRESULT (*Pause)(WaveDevice* d);
  MMRESULT (*Resume)(WaveDevice* d);
  // After the core has returned every header and zeroed the position (and,
  // for input, stopped).
  void (*Reset)(WaveDevice* d);
  // locked: brings the device up to the present (a virtual device plays
  // and records what its clock says is due) before the core reads or
  // changes the queue.
  void (*Sync)(WaveDevice* d);
  // locked: the bytes played (recorded) so far, never more than d->position.
  MMRESULT (*GetPosition)(WaveDevice* d, DWORD* bytes);
  // First thing every wave call does; a nonzero result is that call's result.
  MMRESULT (*Filter)(WaveCall call);

  // Input, before waveInStop and waveInReset take anything back: waits
  // (bounded) until the sound captured up to this moment has been stored,
  // so a stop keeps what is still on its way from the sound server.  A
  // driver whose wait hits its bound sets d->cutShort.
  void (*Drain)(WaveDevice* d);
  // waveInStandby; the format has passed QueryFormat (or is null).
  MMRESULT (*Standby)(UINT device, const WAVEFORMATEX* format);
  // locked: the unit the device keeps its position in (TIME_BYTES or
  // TIME_SAMPLES); a TIME_BYTES query is answered in it.
  UINT (*PositionType)(WaveDevice* d);

  // Input devices open more than once at a time, each open its own stream
  // of the same source (a sound server's capture).
  bool sharedInput;
};

// Installs a driver (nullptr: none, every device call then answers
// MMSYSERR_NODRIVER).  Devices still open are closed without notice (their
// headers marked done), then the previous driver's Deinit runs.
void WaveSetDriver(const WaveDriver* driver);
const char* WaveDriverName();

// ---- For drivers, with d->lock held --------------------------------------

typedef void (*WaveSinkFn)(void* ctx, const BYTE* bytes, size_t n);
typedef void (*WaveSourceFn)(void* ctx, BYTE* dst, size_t n);

// Output: hands up to `max` bytes of the queued headers, in order, to
// `sink` (once per contiguous run, straight from the caller's data).
// Nothing while paused.  A header whose last byte has been handed goes back
// with MM_WOM_DONE after d->doneDelay more ticks.  Returns the bytes handed.
size_t WaveOutPullLocked(WaveDevice* d, size_t max, WaveSinkFn sink, void* ctx);
// Output: one more tick of the driver (an audio callback); returns the
// headers whose time has come.
void WaveOutTickLocked(WaveDevice* d);
// True while some queued byte has not yet been handed.
bool WaveOutHasDataLocked(const WaveDevice* d);
// Bytes still to be handed of the header being handed (of the stream the
// driver moves), 0 when none is queued.
size_t WaveOutHeaderLeftLocked(const WaveDevice* d);

// Input: stores n recorded bytes into the queued headers.  `source` writes
// each run; with dst null the run has no header to go to and the source
// skips it.  Full headers go back with MM_WIM_DATA.  Nothing unless
// started.  Returns the bytes stored.
size_t WaveInPushLocked(WaveDevice* d, size_t n, WaveSourceFn source, void* ctx);
// Room left in the header being filled (0 when none is queued).
size_t WaveInSpaceLocked(const WaveDevice* d);

// True for a format record whose block size and byte rate agree with its
// channels, rate and sample size (a whole-byte PCM-like layout).
bool WaveFormatConsistent(const WAVEFORMATEX* fmt);

// ---- G.711 companding (ITU-T G.711), 16-bit linear samples --------------
int16_t AlawToLinear(uint8_t a);
uint8_t LinearToAlaw(int16_t pcm);
int16_t MulawToLinear(uint8_t u);
uint8_t LinearToMulaw(int16_t pcm);
