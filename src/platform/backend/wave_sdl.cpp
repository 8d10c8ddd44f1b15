// The SDL2 wave driver.  Playback reads straight from the caller's headers
// inside SDL's audio callback; capture writes straight into the queued
// headers.  A-law and mu-law travel as 16-bit linear samples to and from
// SDL and are converted in the callback.
#include "platform/backend/wave_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/mmsystem/wavedrv.h"

namespace {

bool g_audioUp = false;
std::atomic<uint32_t> g_volume{0xFFFFFFFFu};
std::atomic<int64_t> g_firstDataNs{0};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One callback of an output stream, for the played-position estimate.
struct Slot {
  int64_t tNs;
  uint64_t before;  // header bytes handed before this callback
  uint64_t after;   // and after it
};

struct SdlDev {
  WaveDevice* d = nullptr;
  SDL_AudioDeviceID id = 0;
  SDL_AudioSpec want = {};
  SDL_AudioSpec have = {};
  int expand = 1;  // stream bytes per header byte (2 for A-law and mu-law)
  bool firstData = false;

  // Under d->lock.
  Slot slots[4] = {};
  int nslots = 0;
  int next = 0;
  uint64_t reported = 0;
};

bool Companded(WORD tag) { return tag == WAVE_FORMAT_ALAW || tag == WAVE_FORMAT_MULAW; }

// ---- Output -----------------------------------------------------------------

struct OutRun {
  SdlDev* s;
  Uint8* stream;
  size_t off;
};

void OutSink(void* ctx, const BYTE* bytes, size_t n) {
  OutRun* r = (OutRun*)ctx;
  Uint8* dst = r->stream + r->off;
  switch (r->s->d->format.wFormatTag) {
    case WAVE_FORMAT_ALAW:
      for (size_t i = 0; i < n; i++) {
        int16_t v = AlawToLinear(bytes[i]);
        std::memcpy(dst + 2 * i, &v, 2);
      }
      break;
    case WAVE_FORMAT_MULAW:
      for (size_t i = 0; i < n; i++) {
        int16_t v = MulawToLinear(bytes[i]);
        std::memcpy(dst + 2 * i, &v, 2);
      }
      break;
    default:
      std::memcpy(dst, bytes, n);
      break;
  }
  r->off += n * r->s->expand;
}

// The volume word: left in the low half, right in the high half, 0xFFFF full.
void ApplyVolume(const SdlDev* s, Uint8* stream, size_t n) {
  uint32_t vol = g_volume.load(std::memory_order_relaxed);
  if (vol == 0xFFFFFFFFu) return;
  int channels = s->have.channels;
  uint32_t gain[2] = {vol & 0xFFFF, channels > 1 ? vol >> 16 : vol & 0xFFFF};
  if (SDL_AUDIO_BITSIZE(s->have.format) == 8) {
    for (size_t i = 0; i < n; i++) {
      int v = ((int)stream[i] - 128) * (int)gain[i % channels] / 0xFFFF;
      stream[i] = (Uint8)(v + 128);
    }
  } else {
    for (size_t i = 0; i + 1 < n; i += 2) {
      int16_t v;
      std::memcpy(&v, stream + i, 2);
      v = (int16_t)((int32_t)v * (int32_t)gain[(i / 2) % channels] / 0xFFFF);
      std::memcpy(stream + i, &v, 2);
    }
  }
}

void SDLCALL OutCallback(void* userdata, Uint8* stream, int len) {
  SdlDev* s = (SdlDev*)userdata;
  WaveDevice* d = s->d;
  std::lock_guard<std::mutex> g(d->lock);
  WaveOutTickLocked(d);  // headers handed two buffers ago have been played
  uint64_t before = d->position;
  OutRun run = {s, stream, 0};
  WaveOutPullLocked(d, (size_t)len / s->expand, OutSink, &run);
  if (run.off < (size_t)len) std::memset(stream + run.off, s->have.silence, (size_t)len - run.off);
  ApplyVolume(s, stream, run.off);
  int64_t now = NowNs();
  s->slots[s->next] = {now, before, d->position};
  s->next = (s->next + 1) % 4;
  if (s->nslots < 4) s->nslots++;
  if (run.off && !s->firstData) {
    s->firstData = true;
    g_firstDataNs.store(now);
  }
}

// Bytes heard so far: a buffer handed to SDL at time t is taken to start
// sounding one buffer later, the device's own queue; never more than has
// been handed, and never going back.
uint64_t PlayedLocked(SdlDev* s) {
  WaveDevice* d = s->d;
  if (s->nslots == 0) return s->reported;
  int64_t now = NowNs();
  double periodNs = s->have.freq ? 1e9 * s->have.samples / s->have.freq : 0;
  double bytesPerNs = d->format.nAvgBytesPerSec / 1e9;
  int oldest = (s->next - s->nslots + 4) % 4;
  uint64_t est = s->slots[oldest].before;
  for (int k = 1; k <= s->nslots; k++) {
    const Slot& sl = s->slots[(s->next - k + 4) % 4];
    double sounding = (double)(now - sl.tNs) - periodNs;
    if (sounding < 0) continue;
    uint64_t into = (uint64_t)(sounding * bytesPerNs);
    est = sl.before + std::min<uint64_t>(into, sl.after - sl.before);
    break;
  }
  est = std::min<uint64_t>(est, d->position);
  est -= est % (d->format.nBlockAlign ? d->format.nBlockAlign : 1);
  s->reported = std::max(s->reported, est);
  return s->reported;
}

// ---- Input ------------------------------------------------------------------

struct InRun {
  SdlDev* s;
  const Uint8* stream;
  size_t off;
};

void InSource(void* ctx, BYTE* dst, size_t n) {
  InRun* r = (InRun*)ctx;
  const Uint8* src = r->stream + r->off;
  r->off += n * r->s->expand;
  if (!dst) return;
  switch (r->s->d->format.wFormatTag) {
    case WAVE_FORMAT_ALAW:
      for (size_t i = 0; i < n; i++) {
        int16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        dst[i] = LinearToAlaw(v);
      }
      break;
    case WAVE_FORMAT_MULAW:
      for (size_t i = 0; i < n; i++) {
        int16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        dst[i] = LinearToMulaw(v);
      }
      break;
    default:
      std::memcpy(dst, src, n);
      break;
  }
}

void SDLCALL InCallback(void* userdata, Uint8* stream, int len) {
  SdlDev* s = (SdlDev*)userdata;
  WaveDevice* d = s->d;
  std::lock_guard<std::mutex> g(d->lock);
  InRun run = {s, stream, 0};
  WaveInPushLocked(d, (size_t)len / s->expand, InSource, &run);
}

// ---- Driver entries ---------------------------------------------------------

void Deinit() {
  if (g_audioUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_audioUp = false;
}

UINT GetNumDevs(bool input) {
  if (!g_audioUp) return 0;
  // One device, the system's default; -1 means SDL cannot list them, which
  // is no sign that the default is missing.
  return SDL_GetNumAudioDevices(input ? 1 : 0) != 0 ? 1 : 0;
}

void DeviceName(char* out, size_t size, bool input) {
  const char* drv = SDL_GetCurrentAudioDriver();
  std::snprintf(out, size, "%s %s", drv ? drv : "SDL", input ? "input" : "output");
}

const DWORD kStandardFormats = 0x00000FFF;  // every rate x channels x size bit

MMRESULT GetOutCaps(UINT, WAVEOUTCAPS* caps) {
  DeviceName(caps->szPname, sizeof caps->szPname, false);
  caps->vDriverVersion = 0x0100;
  caps->dwFormats = kStandardFormats;
  caps->wChannels = 2;
  caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
  return MMSYSERR_NOERROR;
}

// The channels of the default input as the sound server reports them; SDL
// drivers that report nothing (dummy, disk) record whatever they are asked.
WORD InputChannels() {
  SDL_AudioSpec spec = {};
  [[maybe_unused]] char* name = nullptr;
  int channels = 0;
#if SDL_VERSION_ATLEAST(2, 24, 0)
  if (SDL_GetDefaultAudioInfo(&name, &spec, 1) == 0) {
    channels = spec.channels;
    SDL_free(name);
  }
#endif
  if (channels <= 0 && SDL_GetNumAudioDevices(1) > 0 && SDL_GetAudioDeviceSpec(0, 1, &spec) == 0)
    channels = spec.channels;
  if (channels <= 0) return 2;
  return channels >= 2 ? 2 : 1;
}

MMRESULT GetInCaps(UINT, WAVEINCAPS* caps) {
  DeviceName(caps->szPname, sizeof caps->szPname, true);
  caps->vDriverVersion = 0x0100;
  caps->dwFormats = kStandardFormats;
  caps->wChannels = InputChannels();
  return MMSYSERR_NOERROR;
}

// What SDL can take or give after our conversions: 8- and 16-bit linear
// PCM and 8-bit A-law and mu-law, mono or stereo, at any rate.
MMRESULT QueryFormat(bool, UINT, const WAVEFORMATEX* f) {
  switch (f->wFormatTag) {
    case WAVE_FORMAT_PCM:
      if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return WAVERR_BADFORMAT;
      break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      if (f->wBitsPerSample != 8) return WAVERR_BADFORMAT;
      break;
    default:
      return WAVERR_BADFORMAT;
  }
  if (f->nChannels < 1 || f->nChannels > 2) return WAVERR_BADFORMAT;
  if (f->nSamplesPerSec < 1 || f->nSamplesPerSec > 768000) return WAVERR_BADFORMAT;
  if (!WaveFormatConsistent(f)) return WAVERR_BADFORMAT;
  return MMSYSERR_NOERROR;
}

MMRESULT GetVolume(UINT, DWORD* volume) {
  *volume = g_volume.load();
  return MMSYSERR_NOERROR;
}

MMRESULT SetVolume(UINT, DWORD volume) {
  g_volume.store(volume);
  return MMSYSERR_NOERROR;
}

MMRESULT Open(WaveDevice* d) {
  SdlDev* s = new SdlDev;
  s->d = d;
  const WAVEFORMATEX& f = d->format;
  s->expand = Companded(f.wFormatTag) ? 2 : 1;
  s->want.freq = (int)f.nSamplesPerSec;
  s->want.format = f.wBitsPerSample == 8 && !Companded(f.wFormatTag) ? AUDIO_U8 : AUDIO_S16LSB;
  s->want.channels = (Uint8)f.nChannels;
  s->want.samples = (Uint16)WaveSdlBufferFrames(f.nSamplesPerSec);
  s->want.callback = d->input ? InCallback : OutCallback;
  s->want.userdata = s;
  d->drv = s;
  if (d->input) {
    // Opened paused: nothing is taken from the source before waveInStart.
    s->id = SDL_OpenAudioDevice(nullptr, 1, &s->want, &s->have, 0);
    if (!s->id) {
      delete s;
      d->drv = nullptr;
      return MMSYSERR_NODRIVER;
    }
  } else {
    // The output stream starts with the first header (see Queued), so its
    // first callback already carries sound instead of a buffer of silence.
    // A header handed over goes back two callbacks later: by then the
    // device has taken the buffer that held its last byte.
    d->doneDelay = 2;
  }
  return MMSYSERR_NOERROR;
}

void Close(WaveDevice* d) {
  SdlDev* s = (SdlDev*)d->drv;
  if (!s) return;
  if (s->id) SDL_CloseAudioDevice(s->id);  // waits for the callback to finish
  delete s;
  d->drv = nullptr;
}

MMRESULT Queued(WaveDevice* d) {
  SdlDev* s = (SdlDev*)d->drv;
  if (d->input || s->id) return MMSYSERR_NOERROR;
  s->firstData = false;
  g_firstDataNs.store(0);
  s->id = SDL_OpenAudioDevice(nullptr, 0, &s->want, &s->have, 0);
  if (!s->id) return MMSYSERR_NODRIVER;
  SDL_PauseAudioDevice(s->id, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT Pause(WaveDevice* d) {
  // Output: the callback sees d->paused and plays silence.  Input: stop
  // taking sound, so none is lost between stop and start.
  SdlDev* s = (SdlDev*)d->drv;
  if (d->input && s->id) SDL_PauseAudioDevice(s->id, 1);
  return MMSYSERR_NOERROR;
}

MMRESULT Resume(WaveDevice* d) {
  SdlDev* s = (SdlDev*)d->drv;
  if (d->input && s->id) SDL_PauseAudioDevice(s->id, 0);
  return MMSYSERR_NOERROR;
}

void Reset(WaveDevice* d) {
  SdlDev* s = (SdlDev*)d->drv;
  if (d->input) {
    if (s->id) SDL_PauseAudioDevice(s->id, 1);
    return;
  }
  std::lock_guard<std::mutex> g(d->lock);
  s->nslots = 0;
  s->next = 0;
  s->reported = 0;
}

MMRESULT GetPosition(WaveDevice* d, DWORD* bytes) {
  SdlDev* s = (SdlDev*)d->drv;
  *bytes = (DWORD)(d->input ? d->position : PlayedLocked(s));
  return MMSYSERR_NOERROR;
}

const WaveDriver kSdlDriver = {
    "sdl", Deinit, GetNumDevs, GetOutCaps, GetInCaps, QueryFormat, GetVolume,   SetVolume,
    Open,  Close,  Queued,     Pause,      Resume,    Reset,       nullptr,     GetPosition,
    nullptr,
};

}  // namespace

int WaveSdlBufferFrames(unsigned rate) { return rate > 48000 ? 2048 : 1024; }

int64_t WaveSdlFirstDataNs() { return g_firstDataNs.load(); }

bool WaveSdlInstall() {
  WaveSetDriver(nullptr);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  g_audioUp = true;
  g_volume.store(0xFFFFFFFFu);
  WaveSetDriver(&kSdlDriver);
  return true;
}
