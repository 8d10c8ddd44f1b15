// The SDL2 wave driver.  Playback reads straight from the caller's headers
// inside SDL's audio callback; capture writes straight into the queued
// headers.  A-law and mu-law travel as 16-bit linear samples to and from
// SDL and are converted in the callback; what the wave mapper converts
// arrives here already as a format SDL takes.
#include "platform/backend/wave_sdl.h"
#include "platform/backend/wave_standby.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/mmsystem/wavedrv.h"

namespace {

bool g_audioUp = false;
bool g_installed = false;
const int kOutputLeadMs = 20;
int g_sdlDevices = 0;  // SDL devices open (standby included): SDL audio restarts only without any
std::atomic<int> g_restarts{0};    // SDL audio started anew (for tests)
std::atomic<int> g_inputTries{0};  // capture devices asked of SDL (for tests)
std::atomic<uint32_t> g_volume{0xFFFFFFFFu};
std::atomic<int64_t> g_firstDataNs{0};
SDL_AudioSpec g_lastOutput = {};  // GUI thread only
bool g_haveLastOutput = false;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// SDL's audio thread on a sound server sits in the server library's poll
// until the server next sends it something, and an idle source may send
// nothing for a second or more; SDL_CloseAudioDevice waits for that
// thread, so the program's end waited with it.  The close runs on a
// helper thread while this one nudges SDL's audio threads with a signal
// whose handler does nothing: their poll returns, SDL sees the device
// disabled and the thread ends.  The helper is always joined; the
// nudging stops after two seconds, and the join then waits as SDL would.
extern "C" void OnAudioNudge(int) {}

void NudgeAudioThreads() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return;
  pid_t self = (pid_t)syscall(SYS_gettid);
  while (dirent* e = readdir(dir)) {
    pid_t tid = (pid_t)atoi(e->d_name);
    if (tid <= 0 || tid == self) continue;
    char path[64], comm[32] = "";
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", (int)tid);
    FILE* f = std::fopen(path, "r");
    if (!f) continue;
    if (!std::fgets(comm, sizeof comm, f)) comm[0] = 0;
    std::fclose(f);
    if (std::strncmp(comm, "SDLAudio", 8) == 0) syscall(SYS_tgkill, (int)getpid(), (int)tid, SIGURG);
  }
  closedir(dir);
}

void CloseAudioDeviceNow(SDL_AudioDeviceID id) {
  static bool handlerSet = false;
  if (!handlerSet) {
    struct sigaction sa = {};
    sa.sa_handler = OnAudioNudge;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the poll must return
    sigaction(SIGURG, &sa, nullptr);
    handlerSet = true;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread closer;
  try {
    closer = std::thread([&] {
      SDL_CloseAudioDevice(id);
      std::lock_guard<std::mutex> g(m);
      done = true;
      cv.notify_all();
    });
  } catch (...) {
    SDL_CloseAudioDevice(id);  // no thread to spare: the plain, slower close
    return;
  }
  std::unique_lock<std::mutex> g(m);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done && std::chrono::steady_clock::now() < until) {
    if (cv.wait_for(g, std::chrono::milliseconds(5), [&] { return done; })) break;
    NudgeAudioThreads();
  }
  g.unlock();
  closer.join();
}

// One callback of an output stream, for the played-position estimate.
struct Slot {
  int64_t tNs;
  uint64_t before;  // header bytes handed before this callback
  uint64_t after;   // and after it
  int64_t leadNs;   // silence before them in this callback
};

struct SdlDev {
  WaveDevice* d = nullptr;
  SDL_AudioDeviceID id = 0;
  SDL_AudioSpec want = {};
  SDL_AudioSpec have = {};
  int expand = 1;  // stream bytes per header byte (2 for A-law and mu-law)
  bool firstData = false;
  size_t leadLeft = 0;  // stream bytes of silence still to go before the first header byte

  // Under d->lock.
  Slot slots[4] = {};
  int nslots = 0;
  int next = 0;
  uint64_t reported = 0;
};

bool Companded(WORD tag) { return tag == WAVE_FORMAT_ALAW || tag == WAVE_FORMAT_MULAW; }

// ---- Output -----------------------------------------------------------------

// SDL's sample format for an output format that passed QueryFormat.
SDL_AudioFormat OutputSampleFormat(const WAVEFORMATEX& f) {
  if (Companded(f.wFormatTag)) return AUDIO_S16LSB;
  if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return AUDIO_F32LSB;
  switch (f.wBitsPerSample) {
    case 8: return AUDIO_U8;
    case 32: return AUDIO_S32LSB;
    default: return AUDIO_S16LSB;
  }
}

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
// Channels past the first two take the left volume on even places and
// the right on odd ones, as the pairs of a surround layout lie.
void ApplyVolume(const SdlDev* s, Uint8* stream, size_t n) {
  uint32_t vol = g_volume.load(std::memory_order_relaxed);
  if (vol == 0xFFFFFFFFu) return;
  int channels = s->have.channels > 0 ? s->have.channels : 1;
  uint32_t gain[2] = {vol & 0xFFFF, channels > 1 ? vol >> 16 : vol & 0xFFFF};
  auto gainOf = [&](size_t sample) { return gain[(sample % channels) & 1]; };
  if (s->have.format == AUDIO_F32LSB) {
    for (size_t i = 0; i + 3 < n; i += 4) {
      float v;
      std::memcpy(&v, stream + i, 4);
      v = v * (float)gainOf(i / 4) / 65535.0f;
      std::memcpy(stream + i, &v, 4);
    }
  } else if (SDL_AUDIO_BITSIZE(s->have.format) == 32) {
    for (size_t i = 0; i + 3 < n; i += 4) {
      int32_t v;
      std::memcpy(&v, stream + i, 4);
      v = (int32_t)((int64_t)v * (int64_t)gainOf(i / 4) / 0xFFFF);
      std::memcpy(stream + i, &v, 4);
    }
  } else if (SDL_AUDIO_BITSIZE(s->have.format) == 8) {
    for (size_t i = 0; i < n; i++) {
      int v = ((int)stream[i] - 128) * (int)gainOf(i) / 0xFFFF;
      stream[i] = (Uint8)(v + 128);
    }
  } else {
    for (size_t i = 0; i + 1 < n; i += 2) {
      int16_t v;
      std::memcpy(&v, stream + i, 2);
      v = (int16_t)((int32_t)v * (int32_t)gainOf(i / 2) / 0xFFFF);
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
  size_t lead = std::min(s->leadLeft, (size_t)len);
  lead -= lead % ((size_t)s->have.channels * SDL_AUDIO_BITSIZE(s->have.format) / 8);
  if (lead) std::memset(stream, s->have.silence, lead);
  s->leadLeft = 0;
  OutRun run = {s, stream, lead};
  WaveOutPullLocked(d, ((size_t)len - lead) / s->expand, OutSink, &run);
  if (run.off < (size_t)len) std::memset(stream + run.off, s->have.silence, (size_t)len - run.off);
  ApplyVolume(s, stream + lead, run.off - lead);
  int64_t now = NowNs();
  double streamBytesPerSec = (double)s->have.freq * s->have.channels * SDL_AUDIO_BITSIZE(s->have.format) / 8;
  s->slots[s->next] = {now, before, d->position, (int64_t)(lead * 1e9 / streamBytesPerSec)};
  s->next = (s->next + 1) % 4;
  if (s->nslots < 4) s->nslots++;
  if (run.off > lead && !s->firstData) {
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
    double sounding = (double)(now - sl.tNs) - periodNs - (double)sl.leadNs;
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
//
// A capture stream runs from its open to its close; what it delivers while
// no recording is started is dropped.  Each delivery tells when its last
// frame had been captured at the latest; the earliest such bound over the
// stream gives the time of its frame 0, so every frame has a time.  A
// start keeps the frames from its moment on, a stop those before its
// moment, waiting for them to arrive: nothing is lost to the stream's
// start-up nor left in the server at a stop, and nothing from before the
// start gets in.  A stream whose recording has closed stays open as the
// standby, ready for the next recording in its format.

struct InStream {
  SDL_AudioDeviceID id = 0;
  SDL_AudioSpec have = {};
  WAVEFORMATEX format = {};  // what the recording gets (A-law/mu-law: 8-bit)
  int expand = 1;
  size_t frameBytes = 1;  // of the SDL stream

  std::mutex lock;  // before the device's lock, never after it
  std::condition_variable arrived;
  WaveDevice* d = nullptr;   // the open device the stream records for, if any
  uint64_t frames = 0;       // frames delivered since the stream opened
  bool haveOrigin = false;
  double originNs = 0;       // time of frame 0
  bool capturing = false;
  int64_t fromNs = 0;        // the start, until its frame is known
  bool fromKnown = false;
  uint64_t fromFrame = 0;
  uint64_t untilFrame = UINT64_MAX;
  std::atomic<bool> lost{false};
  // Frames chosen by their time (a sound server's stream, running from its
  // open); otherwise the stream runs only between start and stop and keeps
  // all it delivers (SDL's disk driver, faster than real time).
  bool timed = false;
};

InStream* g_standby = nullptr;

uint64_t FrameAt(const InStream* st, int64_t ns) {
  double f = ((double)ns - st->originNs) * st->have.freq / 1e9;
  return f <= 0 ? 0 : (uint64_t)std::llround(f);
}

struct InRun {
  const InStream* st;
  const Uint8* stream;
  size_t off;
};

void InSource(void* ctx, BYTE* dst, size_t n) {
  InRun* r = (InRun*)ctx;
  const Uint8* src = r->stream + r->off;
  r->off += n * r->st->expand;
  if (!dst) return;
  switch (r->st->format.wFormatTag) {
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
  InStream* st = (InStream*)userdata;
  int64_t now = NowNs();
  // A stream whose server has gone is fed silence by SDL: none of it is sound.
  if (SDL_GetAudioDeviceStatus(st->id) == SDL_AUDIO_STOPPED) st->lost = true;
  std::lock_guard<std::mutex> g(st->lock);
  uint64_t count = (size_t)len / st->frameBytes;
  uint64_t first = st->frames, end = first + count;
  st->frames = end;
  double origin = (double)now - (double)end * 1e9 / st->have.freq;
  if (!st->haveOrigin || origin < st->originNs) {
    st->originNs = origin;
    st->haveOrigin = true;
  }
  if (st->capturing && st->d && !st->lost) {
    if (!st->fromKnown) {
      st->fromFrame = FrameAt(st, st->fromNs);
      st->fromKnown = true;
    }
    uint64_t a = std::max(first, st->fromFrame), b = std::min(end, st->untilFrame);
    if (a < b) {
      WaveDevice* d = st->d;
      std::lock_guard<std::mutex> gd(d->lock);
      size_t fb = st->frameBytes / st->expand;  // bytes of a frame as the recording has it
      InRun run = {st, stream + (a - first) * st->frameBytes, 0};
      WaveInPushLocked(d, (size_t)(b - a) * fb, InSource, &run);
    }
  }
  st->arrived.notify_all();
}

// Frames of about ten milliseconds a delivery: a stop waits for one.
int InputBufferFrames(unsigned rate) {
  int frames = 64;
  while (frames < 4096 && (unsigned)frames * 100 < rate) frames *= 2;
  return frames;
}

void CloseStream(InStream* st) {
  if (!st) return;
  if (st->id) {
    CloseAudioDeviceNow(st->id);  // waits for the callback to finish
    g_sdlDevices--;
  }
  delete st;
}

void DropStandby() {
  CloseStream(g_standby);
  g_standby = nullptr;
}

// A sound server's streams take time to start; SDL's own drivers start at
// once, and its disk driver would eat its input file.
bool ServerDriver() {
  const char* drv = SDL_GetCurrentAudioDriver();
  return drv && std::strcmp(drv, "disk") != 0 && std::strcmp(drv, "dummy") != 0;
}

// ---- The standby's policy ------------------------------------------------
//
// A standby holds the microphone, so it is kept only where a recording
// would otherwise start late: PulseAudio's first capture stream of a
// session waits for its source to wake (0.5 to 2 s on an idle one), while
// PipeWire's (through its PulseAudio service or SDL's own driver) brings
// its first sound in 10 to 30 ms.  The program asks for it only while a
// Record click can come (its window shown and active) and withdraws it
// otherwise.  A default input that will not open is tried once; again
// only when SDL reports the devices changed, so edits never knock at it.

std::atomic<unsigned> g_deviceChanges{0};
bool g_watching = false;
bool g_standbyAsked = false;      // asked for and not withdrawn since
bool g_inputMissing = false;      // the last standby found no input ...
unsigned g_inputMissingAt = 0;    // ... with the devices as they were then
MMRESULT g_inputMissingRc = 0;
int g_slowStart = -1;             // the server's first capture is slow: 1, 0, -1 not asked yet

int SDLCALL WatchDevices(void*, SDL_Event* e) {
  if (e->type == SDL_AUDIODEVICEADDED || e->type == SDL_AUDIODEVICEREMOVED) g_deviceChanges++;
  return 1;
}

struct ServerQuery {
  bool done = false;
  bool pipewire = false;
};

void ServerInfoDone(pa_context*, const pa_server_info* i, void* user) {
  ServerQuery* q = (ServerQuery*)user;
  q->pipewire = i && i->server_name && std::strstr(i->server_name, "PipeWire");
  q->done = true;
}

// Whether the PulseAudio server SDL reaches (the same one: the same
// environment and client configuration) is PipeWire's service.  At most
// 100 ms; no answer counts as PulseAudio.
bool PulseServerIsPipeWire() {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  ServerQuery q;
  pa_context* c = pa_context_new(pa_mainloop_get_api(loop), "zelwave");
  if (c && pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    pa_operation* op = nullptr;
    while (!q.done) {
      pa_context_state_t st = pa_context_get_state(c);
      if (!PA_CONTEXT_IS_GOOD(st)) break;
      if (st == PA_CONTEXT_READY && !op) op = pa_context_get_server_info(c, ServerInfoDone, &q);
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      if (pa_mainloop_prepare(loop, (int)left.count()) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0)
        break;
    }
    if (op) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
    }
    pa_context_disconnect(c);
  }
  if (c) pa_context_unref(c);
  pa_mainloop_free(loop);
  return q.pipewire;
}

// ZELWAVE_INPUT_STANDBY=0 turns the standby off, =1 keeps it on any sound
// server; otherwise the server decides.
bool StandbyWanted() {
  if (!ServerDriver()) return false;
  const char* v = std::getenv("ZELWAVE_INPUT_STANDBY");
  if (v && std::strcmp(v, "0") == 0) return false;
  if (v && std::strcmp(v, "1") == 0) return true;
  if (g_slowStart < 0) {
    const char* drv = SDL_GetCurrentAudioDriver();
    g_slowStart = drv && std::strcmp(drv, "pulseaudio") == 0 && !PulseServerIsPipeWire() ? 1 : 0;
  }
  return g_slowStart == 1;
}

MMRESULT OpenDevice(bool input, const SDL_AudioSpec* want, SDL_AudioSpec* have, SDL_AudioDeviceID* id,
                    bool mayRestart = true);

// A running capture stream in this format, or null with the reason in *rc.
// A standby's open never starts SDL's audio anew.
InStream* OpenStream(const WAVEFORMATEX& f, MMRESULT* rc, bool mayRestart = true) {
  InStream* st = new InStream;
  st->format = f;
  st->expand = Companded(f.wFormatTag) ? 2 : 1;
  SDL_AudioSpec want = {};
  want.freq = (int)f.nSamplesPerSec;
  want.format = f.wBitsPerSample == 8 && !Companded(f.wFormatTag) ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = (Uint8)f.nChannels;
  want.samples = (Uint16)InputBufferFrames(f.nSamplesPerSec);
  want.callback = InCallback;
  want.userdata = st;
  *rc = OpenDevice(true, &want, &st->have, &st->id, mayRestart);
  if (*rc) {
    delete st;
    return nullptr;
  }
  st->frameBytes = (size_t)st->have.channels * SDL_AUDIO_BITSIZE(st->have.format) / 8;
  st->timed = ServerDriver();
  if (st->timed) SDL_PauseAudioDevice(st->id, 0);  // its start-up is behind us at the start
  return st;
}

// ---- Driver entries ---------------------------------------------------------

void ForgetServer() {
  g_slowStart = -1;
  g_inputMissing = false;
}

void Deinit() {
  DropStandby();
  g_standbyAsked = false;
  if (g_watching) SDL_DelEventWatch(WatchDevices, nullptr);
  g_watching = false;
  if (g_audioUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_audioUp = false;
  g_installed = false;
  g_sdlDevices = 0;
  ForgetServer();
}

// SDL's audio anew: a sound server that went away and came back is only
// reached by a new connection.  Only while SDL has no device open.
bool RestartAudio() {
  if (g_sdlDevices > 0) return g_audioUp;
  if (g_audioUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_restarts++;
  ForgetServer();
  g_audioUp = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return g_audioUp;
}

SDL_AudioDeviceID SdlOpen(bool input, const SDL_AudioSpec* want, SDL_AudioSpec* have) {
  if (input) g_inputTries++;
  return SDL_OpenAudioDevice(nullptr, input ? 1 : 0, want, have, 0);
}

// Opens an SDL device (paused), once more on a fresh SDL audio when the
// first try fails (unless told not to).  No SDL audio at all: no driver;
// SDL up but no device that opens: a bad device.
MMRESULT OpenDevice(bool input, const SDL_AudioSpec* want, SDL_AudioSpec* have, SDL_AudioDeviceID* id,
                    bool mayRestart) {
  *id = g_audioUp ? SdlOpen(input, want, have) : 0;
  if (!*id) {
    if (!mayRestart) return g_audioUp ? MMSYSERR_BADDEVICEID : MMSYSERR_NODRIVER;
    DropStandby();  // most likely on the same lost connection; it is only a standby
    if (!RestartAudio()) return MMSYSERR_NODRIVER;
    *id = SdlOpen(input, want, have);
    if (!*id) return MMSYSERR_BADDEVICEID;
  }
  g_sdlDevices++;
  return MMSYSERR_NOERROR;
}

UINT GetNumDevs(bool) {
  // One device each way, the system's default.  SDL's list says nothing
  // about it: PulseAudio lists no capture device when the default source
  // is a monitor, which records all the same.  Whether it opens is the
  // open's to say.  Without SDL audio (a sound server that has gone), one
  // more try to reach it.
  if (!g_installed) return 0;
  if (!g_audioUp) RestartAudio();
  return g_audioUp ? 1 : 0;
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
// PCM and 8-bit A-law and mu-law, mono or stereo, at any rate; for output
// also 32-bit PCM and 32-bit float, and linear PCM of up to eight channels.
MMRESULT QueryFormat(bool input, UINT, const WAVEFORMATEX* f) {
  unsigned maxChannels = 2;
  switch (f->wFormatTag) {
    case WAVE_FORMAT_PCM:
      if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16 &&
          (input || f->wBitsPerSample != 32))
        return WAVERR_BADFORMAT;
      if (!input) maxChannels = 8;
      break;
    case WAVE_FORMAT_IEEE_FLOAT:
      if (input || f->wBitsPerSample != 32) return WAVERR_BADFORMAT;
      maxChannels = 8;
      break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      if (f->wBitsPerSample != 8) return WAVERR_BADFORMAT;
      break;
    default:
      return WAVERR_BADFORMAT;
  }
  if (f->nChannels < 1 || f->nChannels > maxChannels) return WAVERR_BADFORMAT;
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
  const WAVEFORMATEX& f = d->format;
  if (d->input) {
    InStream* st = nullptr;
    if (g_standby && !g_standby->lost && SameStreamFormat(g_standby->format, f)) {
      st = g_standby;
      g_standby = nullptr;
    } else {
      DropStandby();
      MMRESULT rc;
      st = OpenStream(f, &rc);
      if (!st) return rc;
      g_inputMissing = false;
    }
    std::lock_guard<std::mutex> g(st->lock);
    st->d = d;
    st->capturing = false;
    d->drv = st;
    return MMSYSERR_NOERROR;
  }
  SdlDev* s = new SdlDev;
  s->d = d;
  s->expand = Companded(f.wFormatTag) ? 2 : 1;
  s->want.freq = (int)f.nSamplesPerSec;
  s->want.format = OutputSampleFormat(f);
  s->want.channels = (Uint8)f.nChannels;
  s->want.samples = (Uint16)WaveSdlBufferFrames(f.nSamplesPerSec);
  s->want.callback = OutCallback;
  s->want.userdata = s;
  d->drv = s;
  // The output stream starts with the first header (see Queued), so its
  // first callback already carries sound instead of a buffer of silence.
  // A header handed over goes back two callbacks later: by then the
  // device has taken the buffer that held its last byte.
  d->doneDelay = 2;
  return MMSYSERR_NOERROR;
}

void Close(WaveDevice* d) {
  if (!d->drv) return;
  if (d->input) {
    InStream* st = (InStream*)d->drv;
    {
      std::lock_guard<std::mutex> g(st->lock);
      st->d = nullptr;
      st->capturing = false;
    }
    d->drv = nullptr;
    if (!st->lost && g_standbyAsked && StandbyWanted() && !g_standby) {
      g_standby = st;  // ready for the next recording
    } else {
      CloseStream(st);
    }
    return;
  }
  SdlDev* s = (SdlDev*)d->drv;
  if (s->id) {
    CloseAudioDeviceNow(s->id);  // waits for the callback to finish
    g_sdlDevices--;
  }
  delete s;
  d->drv = nullptr;
}

MMRESULT Queued(WaveDevice* d) {
  if (d->input) return MMSYSERR_NOERROR;
  SdlDev* s = (SdlDev*)d->drv;
  if (s->id) return MMSYSERR_NOERROR;
  s->firstData = false;
  g_firstDataNs.store(0);
  MMRESULT rc = OpenDevice(false, &s->want, &s->have, &s->id);
  if (rc) return rc;
  g_lastOutput = s->have;
  g_haveLastOutput = true;
  // A sound server drops the first few milliseconds of a new stream (the
  // time until its sink next mixes): a short lead of silence takes that
  // loss instead of the sound.
  if (ServerDriver()) {
    size_t frame = (size_t)s->have.channels * SDL_AUDIO_BITSIZE(s->have.format) / 8;
    s->leadLeft = (size_t)s->have.freq * kOutputLeadMs / 1000 * frame;
  }
  SDL_PauseAudioDevice(s->id, 0);
  return MMSYSERR_NOERROR;
}

// Input: a start keeps what is captured from now on.  SDL's device lock
// is taken outside the stream's: its callback holds the first and waits
// for the second.
void StartCapture(InStream* st) {
  {
    std::lock_guard<std::mutex> g(st->lock);
    st->fromNs = NowNs();
    st->fromKnown = st->haveOrigin || !st->timed;
    if (!st->timed) st->fromFrame = st->frames;
    else if (st->fromKnown) st->fromFrame = std::max(FrameAt(st, st->fromNs), st->frames);
    st->untilFrame = UINT64_MAX;
    st->capturing = true;
  }
  if (!st->timed) SDL_PauseAudioDevice(st->id, 0);
}

void StopCapture(InStream* st) {
  if (!st->timed) SDL_PauseAudioDevice(st->id, 1);
  std::lock_guard<std::mutex> g(st->lock);
  st->capturing = false;
}

MMRESULT Pause(WaveDevice* d) {
  // Output: the callback sees d->paused and plays silence.  Input: Drain
  // has stored what came before the stop; nothing after it is kept.
  if (d->input && d->drv) StopCapture((InStream*)d->drv);
  return MMSYSERR_NOERROR;
}

MMRESULT Resume(WaveDevice* d) {
  if (d->input && d->drv) StartCapture((InStream*)d->drv);
  return MMSYSERR_NOERROR;
}

void Reset(WaveDevice* d) {
  if (d->input) {
    if (d->drv) StopCapture((InStream*)d->drv);
    return;
  }
  SdlDev* s = (SdlDev*)d->drv;
  std::lock_guard<std::mutex> g(d->lock);
  s->nslots = 0;
  s->next = 0;
  s->reported = 0;
}

// Waits until the frames captured before now have come, for at most a few
// deliveries: a server that has stopped delivering is no reason to hang.
void Drain(WaveDevice* d) {
  InStream* st = (InStream*)d->drv;
  if (!st) return;
  int64_t now = NowNs();
  std::unique_lock<std::mutex> g(st->lock);
  if (!st->capturing || !st->timed) return;
  double periodMs = 1000.0 * st->have.samples / st->have.freq;
  auto until = std::chrono::steady_clock::now() +
               std::chrono::milliseconds((int)(4 * periodMs) + 1000);
  if (!st->haveOrigin)
    st->arrived.wait_until(g, until, [&] { return st->haveOrigin || st->lost.load(); });
  if (st->haveOrigin) {
    st->untilFrame = std::max(FrameAt(st, now), st->fromKnown ? st->fromFrame : 0);
    st->arrived.wait_until(g, until, [&] { return st->frames >= st->untilFrame || st->lost.load(); });
  }
  st->capturing = false;
}

MMRESULT Standby(UINT, const WAVEFORMATEX* f) {
  return AskStandby(
      g_standby, g_standbyAsked, f, f && StandbyWanted(), [](InStream* st) { return !st->lost; }, DropStandby,
      [](const WAVEFORMATEX& format) {
        if (g_inputMissing && g_inputMissingAt == g_deviceChanges.load()) return g_inputMissingRc;
        DropStandby();
        MMRESULT rc;
        unsigned changes = g_deviceChanges.load();
        g_standby = OpenStream(format, &rc, false);
        g_inputMissing = !g_standby;
        g_inputMissingAt = changes;
        g_inputMissingRc = rc;
        return g_standby ? (MMRESULT)MMSYSERR_NOERROR : rc;
      });
}

MMRESULT GetPosition(WaveDevice* d, DWORD* bytes) {
  // A stream whose sound server has gone: the device is gone too.
  if (d->input) {
    InStream* st = (InStream*)d->drv;
    if (st->lost || SDL_GetAudioDeviceStatus(st->id) == SDL_AUDIO_STOPPED) return MMSYSERR_NODRIVER;
    *bytes = (DWORD)d->position;
    return MMSYSERR_NOERROR;
  }
  SdlDev* s = (SdlDev*)d->drv;
  if (s->id && SDL_GetAudioDeviceStatus(s->id) == SDL_AUDIO_STOPPED) return MMSYSERR_NODRIVER;
  *bytes = (DWORD)PlayedLocked(s);
  return MMSYSERR_NOERROR;
}

// ALSA writes its complaints (no card, no such PCM) to standard error;
// SDL's ALSA driver loads the same library, so the handler set here holds
// for it.  What fails reaches the program as an open's result.
void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}

void SilenceAudioLibraries() { snd_lib_error_set_handler(SilentAlsa); }

const WaveDriver kSdlDriver = {
    "sdl", Deinit, GetNumDevs, GetOutCaps, GetInCaps, QueryFormat, GetVolume,   SetVolume,
    Open,  Close,  Queued,     Pause,      Resume,    Reset,       nullptr,     GetPosition,
    nullptr, Drain, Standby,   nullptr,
};

}  // namespace

int WaveSdlBufferFrames(unsigned rate) { return rate > 48000 ? 2048 : 1024; }

int64_t WaveSdlFirstDataNs() { return g_firstDataNs.load(); }

bool WaveSdlLastOutputSpec(int* format, int* channels, int* rate) {
  if (!g_haveLastOutput) return false;
  if (format) *format = g_lastOutput.format;
  if (channels) *channels = g_lastOutput.channels;
  if (rate) *rate = g_lastOutput.freq;
  return true;
}

bool WaveSdlStandbyRunning() {
  if (!g_standby) return false;
  std::lock_guard<std::mutex> g(g_standby->lock);
  return g_standby->haveOrigin;
}

bool WaveSdlKeepsStandby() { return StandbyWanted(); }

int WaveSdlAudioRestarts() { return g_restarts.load(); }

int WaveSdlInputOpenTries() { return g_inputTries.load(); }

unsigned WaveSdlDeviceChanges() { return g_deviceChanges.load(); }

const WaveDriver* WaveSdlStartAudio() {
  SilenceAudioLibraries();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  g_audioUp = true;
  g_installed = true;
  g_sdlDevices = 0;
  g_standbyAsked = false;
  ForgetServer();
  if (!g_watching) SDL_AddEventWatch(WatchDevices, nullptr);
  g_watching = true;
  g_volume.store(0xFFFFFFFFu);
  return &kSdlDriver;
}

bool WaveSdlInstall() {
  WaveSetDriver(nullptr);
  const WaveDriver* drv = WaveSdlStartAudio();
  if (!drv) return false;
  WaveSetDriver(drv);
  return true;
}
