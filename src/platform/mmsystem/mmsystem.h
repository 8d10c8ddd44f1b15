// Multimedia services: wave output and input devices, and buffered
// RIFF file I/O.  Device calls return 0 or an MMSYSERR_/WAVERR_ number;
// the program keeps a failure as 0x100 | n.
#pragma once

#include "platform/wintypes.h"

typedef UINT MMRESULT;
typedef uint16_t HWAVEOUT;
typedef uint16_t HWAVEIN;
typedef uint16_t HMMIO;
typedef DWORD FOURCC;

#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTENABLED 3
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_BADERRNUM 9
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11
#define WAVERR_BADFORMAT 32
#define WAVERR_STILLPLAYING 33
#define WAVERR_UNPREPARED 34
#define WAVERR_SYNC 35

#define WAVE_MAPPER ((UINT)-1)

// Open flags
#define CALLBACK_NULL 0x00000000L
#define CALLBACK_WINDOW 0x00010000L
#define CALLBACK_FUNCTION 0x00030000L
#define WAVE_FORMAT_QUERY 0x0001
#define WAVE_ALLOWSYNC 0x0002

// Device messages posted to a callback window: wParam = device handle,
// lParam = the WAVEHDR* for the DONE/DATA messages.
#define MM_WOM_OPEN 0x3BB
#define MM_WOM_CLOSE 0x3BC
#define MM_WOM_DONE 0x3BD
#define MM_WIM_OPEN 0x3BE
#define MM_WIM_CLOSE 0x3BF
#define MM_WIM_DATA 0x3C0

// Format tags the program knows by number.
#define WAVE_FORMAT_UNKNOWN 0
#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_ADPCM 2
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#define WAVE_FORMAT_ALAW 6
#define WAVE_FORMAT_MULAW 7
#define WAVE_FORMAT_IMA_ADPCM 0x0011
// Its real tag is told by the subformat GUID of the 22 extra bytes.
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

#pragma pack(push, 1)
struct WAVEFORMAT {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
};
struct PCMWAVEFORMAT {
  WAVEFORMAT wf;
  WORD wBitsPerSample;
};
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is the 18-byte file layout");

// A header stays where it is from prepare to unprepare.
#define WHDR_DONE 0x00000001
#define WHDR_PREPARED 0x00000002
#define WHDR_BEGINLOOP 0x00000004
#define WHDR_ENDLOOP 0x00000008
#define WHDR_INQUEUE 0x00000010
struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD reserved;
};

#define WAVE_INVALIDFORMAT 0x00000000
// dwFormats bits of the capability records: rate (11, 22, 44 kHz),
// Mono/Stereo, 8/16 bit.
#define WAVE_FORMAT_1M08 0x00000001
#define WAVE_FORMAT_1S08 0x00000002
#define WAVE_FORMAT_1M16 0x00000004
#define WAVE_FORMAT_1S16 0x00000008
#define WAVE_FORMAT_2M08 0x00000010
#define WAVE_FORMAT_2S08 0x00000020
#define WAVE_FORMAT_2M16 0x00000040
#define WAVE_FORMAT_2S16 0x00000080
#define WAVE_FORMAT_4M08 0x00000100
#define WAVE_FORMAT_4S08 0x00000200
#define WAVE_FORMAT_4M16 0x00000400
#define WAVE_FORMAT_4S16 0x00000800
#define MAXPNAMELEN 32
struct WAVEOUTCAPS {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  char szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  DWORD dwSupport;
};
#define WAVECAPS_VOLUME 0x0004
#define WAVECAPS_LRVOLUME 0x0008
struct WAVEINCAPS {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  char szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
};

#define TIME_MS 0x0001
#define TIME_SAMPLES 0x0002
#define TIME_BYTES 0x0004
struct MMTIME {
  UINT wType;
  union {
    DWORD ms;
    DWORD sample;
    DWORD cb;
  } u;
};

// ---- Wave output ------------------------------------------------------
UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCaps(UINT device, WAVEOUTCAPS* caps, UINT size);
MMRESULT waveOutOpen(HWAVEOUT* out, UINT device, const WAVEFORMATEX* format, uintptr_t
                     callback, DWORD instance, DWORD flags);
MMRESULT waveOutClose(HWAVEOUT h);
MMRESULT waveOutPrepareHeader(HWAVEOUT h, WAVEHDR* hdr, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, WAVEHDR* hdr, UINT size);
MMRESULT waveOutWrite(HWAVEOUT h, WAVEHDR* hdr, UINT size);
MMRESULT waveOutPause(HWAVEOUT h);
MMRESULT waveOutRestart(HWAVEOUT h);
MMRESULT waveOutReset(HWAVEOUT h);
MMRESULT waveOutGetPosition(HWAVEOUT h, MMTIME* t, UINT size);
MMRESULT waveOutGetVolume(UINT device, DWORD* volume);  // left in the low word
MMRESULT waveOutSetVolume(UINT device, DWORD volume);

// ---- Wave input -------------------------------------------------------
UINT waveInGetNumDevs();
MMRESULT waveInGetDevCaps(UINT device, WAVEINCAPS* caps, UINT size);
MMRESULT waveInOpen(HWAVEIN* out, UINT device, const WAVEFORMATEX* format, uintptr_t
                    callback, DWORD instance, DWORD flags);
MMRESULT waveInClose(HWAVEIN h);
MMRESULT waveInPrepareHeader(HWAVEIN h, WAVEHDR* hdr, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN h, WAVEHDR* hdr, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN h, WAVEHDR* hdr, UINT size);
MMRESULT waveInStart(HWAVEIN h);
MMRESULT waveInStop(HWAVEIN h);
MMRESULT waveInReset(HWAVEIN h);
MMRESULT waveInGetPosition(HWAVEIN h, MMTIME* t, UINT size);
// Keeps the input device's stream running in `format` while no recording
// uses it, so that a later waveInOpen in that format records from its
// first waveInStart instead of from whenever a sound server gets its new
// stream going; nothing is kept of what the stream takes meanwhile.  A
// null format ends it.  0, or MMSYSERR_NOTSUPPORTED where the driver has
// no use for it (its streams start at once).
MMRESULT waveInStandby(UINT device, const WAVEFORMATEX* format);
// TRUE once a waveInStop or waveInReset of this open device gave up
// waiting for the input to deliver up to its moment (a stalled sound
// server): the take ends short of the stop.  FALSE for a bad handle.
BOOL waveInCutShort(HWAVEIN h);

// ---- Multimedia file I/O ----------------------------------------------
#define MMIO_READ 0x00000000
#define MMIO_WRITE 0x00000001
#define MMIO_READWRITE 0x00000002
#define MMIO_CREATE 0x00001000
#define MMIO_PARSE 0x00000100
#define MMIO_DELETE 0x00000200
#define MMIO_EXIST 0x00004000
#define MMIO_ALLOCBUF 0x00010000
#define MMIO_GETTEMP 0x00020000
#define MMIO_DENYWRITE 0x00000020
#define MMIO_DENYNONE 0x00000040

#define MMIO_FINDCHUNK 0x0010
#define MMIO_FINDRIFF 0x0020
#define MMIO_FINDLIST 0x0040
#define MMIO_CREATERIFF 0x0020
#define MMIO_CREATELIST 0x0040
#define MMIO_DIRTY 0x10000000

#define MMIOERR_BASE 256
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)

#define SEEK_SET_MM 0
#define SEEK_CUR_MM 1
#define SEEK_END_MM 2

#define mmioFOURCC(a, b, c, d) \
  ((FOURCC)(BYTE)(a) | ((FOURCC)(BYTE)(b) << 8) | ((FOURCC)(BYTE)(c) << 16) | ((FOURCC)(BYTE)(d) << 24))
#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')

struct MMCKINFO {
  FOURCC ckid;
  DWORD cksize;
  FOURCC fccType;
  DWORD dwDataOffset;
  DWORD dwFlags;
};

struct MMIOINFO {
  DWORD dwFlags;
  UINT wErrorRet;
  LONG cchBuffer;
  // With a NULL path, mmioOpen takes over the open file whose descriptor
  // is adwInfo[0] instead of opening a name (its position starts at 0).
  DWORD adwInfo[1];
  // mmioGetInfo: the errno of the last transfer that failed, 0 for none.
  int sysError;
};

HMMIO mmioOpen(LPSTR path, MMIOINFO* info, DWORD flags);  // 0 on failure (MMIO_EXIST/DELETE: non-zero for success)
// MMIO_FHOPEN leaves the descriptor open (for a file taken over with
// adwInfo[0]); the pending bytes are written out either way.
#define MMIO_FHOPEN 0x0010
MMRESULT mmioClose(HMMIO h, UINT flags);
MMRESULT mmioGetInfo(HMMIO h, MMIOINFO* info, UINT flags);
// Counts are 64-bit so one call can move a whole large block; -1 on error.
int64_t mmioRead(HMMIO h, HPSTR buf, int64_t count);
int64_t mmioWrite(HMMIO h, const char* buf, int64_t count);
int64_t mmioSeek(HMMIO h, int64_t offset, int origin);
MMRESULT mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, UINT flags);
MMRESULT mmioAscend(HMMIO h, MMCKINFO* ck, UINT flags);
MMRESULT mmioCreateChunk(HMMIO h, MMCKINFO* ck, UINT flags);
