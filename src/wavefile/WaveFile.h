// RIFF WAVE files: the reader and writer every waveform on disk goes
// through, the wave format record the whole program uses, and the plain
// long transfers of the raw record file.
#pragma once

#include "core/FormatKind.h"
#include "platform/kernel/kernel.h"
#include "platform/wintypes.h"

struct WaveChunkList;

// ---- The wave format record ---------------------------------------------
// Its field offsets (WFR_*) and readers are in core/FormatKind.h, which
// every folder shares.

#pragma pack(push, 1)
// A record with room for one word of extra data (20 bytes), the form of
// the default recording format.
struct WaveFormatRecord {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
  WORD extraData;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatRecord) == 20, "the default format record is 20 bytes");

// PCM, mono, 8000 samples per second, 8 bits at start; the settings and
// the recording format dialog change it, a new document copies it.
extern WaveFormatRecord DefaultRecordingFormat;
// Puts the start values back.
void ResetDefaultRecordingFormat();

// The most sample bytes a RIFF WAVE file can hold in whole blocks of
// `blockAlign` bytes (0 counts as 1) beside a format record of
// `formatSize` bytes: its RIFF size, 32 bits, counts the form type, both
// chunk headers, the record and the data, each chunk padded to an even
// size.  Just under 4 GiB.
DWORD WaveDataLimit(DWORD formatSize, WORD blockAlign);

// ---- Status codes (0 = success) ------------------------------------------
#define WF_OK 0
#define WF_CANNOT_OPEN 1   // reader: cannot open; writer: cannot create, or overwrite declined
#define WF_BAD_CHUNK 2     // no RIFF WAVE / fmt / data chunk, or a chunk cannot be left (closed)
#define WF_CANNOT_WRITE_CHUNK 3  // writer: a chunk cannot be created, the format not written whole
#define WF_SHORT_READ 4    // reader: a chunk is not read whole ("fmt " claims more than the file holds)
#define WF_NO_MEMORY 5     // reader: no memory for the format or the data block
#define WF_CANNOT_LOCK 6   // a block cannot be locked; writer: the data not written whole
// reader: larger than a RIFF file's 32-bit sizes can tell (above 4 GB, RF64
// included, which a document cannot be saved as), or
// of 4 GB or more with a data chunk that ends long before the file does
// (sizes that wrapped, as writers without 64-bit sizes leave them).  Only
// part of the sound could be read, so none is.
#define WF_TOO_LARGE 7

// The offset that asks the reader for the format and the data size only.
#define WAVE_FORMAT_ONLY 0xFFFFFFFFu

// Reads a WAVE file.  Always returns a new moveable block with the format
// record (*formatSize bytes; the caller owns it).  With *data 0 the
// samples go into a new block of the data size, returned in *data (the
// offset must then be 0; with `data` NULL the samples are read and
// dropped); otherwise into the caller's block at `offset`, which must
// hold offset + the data size (a block too small is refused with 5).  With offset
// WAVE_FORMAT_ONLY no data are read and no data block is touched.
// On failure *format is 0, *dataSize 0, the caller's block and handle are
// as they were, and nothing is left locked; only a disk that fails in the
// middle of the samples (status 2 or 4) may have left some of them in the
// caller's block, within [offset, offset + the data size).
// A data chunk that claims more than the file holds (a file streamed with
// 0xFFFFFFFF for its sizes, or cut short) is read as far as the file
// goes, in whole blocks; LastWaveReadCut then says so.  An RF64 file is
// read by the sizes of its "ds64" chunk.  A "fmt " without channels, with
// a rate of 0, or with blocks too small for a sample of every channel is
// refused with 2.
WORD ReadWaveFile(LPCSTR path, HGLOBAL* format, DWORD* formatSize, HGLOBAL* data, DWORD* dataSize,
                  DWORD offset);
// The same for the program's own files (undo, clipboard): they are
// written whole, so one cut short is damage and refused with 4.
WORD ReadWholeWaveFile(LPCSTR path, HGLOBAL* format, DWORD* formatSize, HGLOBAL* data,
                       DWORD* dataSize, DWORD offset);
// TRUE when the last successful ReadWaveFile held less than its header
// said (or its header gave 0 for the sizes of a file that holds chunks
// and samples: a recorder that died); FALSE after any other.
BOOL LastWaveReadCut();

// ReadWaveFile into a new block, for a document the user opens: the
// file's other chunks are kept in `kept`, in order (Chunks.h).  A file
// with more than one data chunk opens as the first after "fmt ";
// LastWaveReadMoreData then says so, and the others are not kept.
WORD ReadWaveFileKeeping(LPCSTR path, HGLOBAL* format, DWORD* formatSize, HGLOBAL* data,
                         DWORD* dataSize, WaveChunkList* kept);
BOOL LastWaveReadMoreData();

// Writes the format record and the bytes [start, end) of the data block as
// a new WAVE file.  With `ask`, an existing file is overwritten only when
// the user answers Yes to string 1205.  Both blocks stay the caller's and
// unlocked.  The file is written through the descriptor of a temporary
// file beside it ("name.~zw" and six letters, 0600) and renamed over the
// name when complete, so a write that fails leaves whatever was there.
// This is the form for the program's own files: a symbolic link or
// anything but a plain file at the name is refused and stays, a new file
// is the user's alone (0600), a replaced one keeps its permissions.
WORD WriteWaveFile(LPCSTR path, HGLOBAL format, DWORD formatSize, HGLOBAL data, DWORD start,
                   DWORD end, BOOL ask);
// The same for the user's own document: a symbolic link at the name is
// followed and the file it points at replaced (the link stays); the
// replaced file keeps its permissions and, where the user may set them,
// its owner and group; a new one gets the usual permissions (umask); the
// data reach the disk (fsync) before the rename.  When the folder takes
// no new file but the file itself may be written, it is written in place.
WORD SaveWaveFile(LPCSTR path, HGLOBAL format, DWORD formatSize, HGLOBAL data, DWORD start,
                  DWORD end, BOOL ask);
// WriteWaveFile with kept chunks (none when `kept` is NULL).
WORD WriteWaveFileKeeping(LPCSTR path, HGLOBAL format, DWORD formatSize, HGLOBAL data,
                          DWORD start, DWORD end, const WaveChunkList* kept);
// The same with the kept chunks written back byte for byte around the
// format and the samples, and a "fact" with the true count (Chunks.h).
WORD SaveWaveFileKeeping(LPCSTR path, HGLOBAL format, DWORD formatSize, HGLOBAL data,
                         DWORD start, DWORD end, BOOL ask, const WaveChunkList* kept);

// The same into `fd`, a file of the program's own that its caller has
// just created and holds open for writing (a pending temporary file):
// written from its start through that descriptor, never reopened, never
// pushed to the disk (the file lives only until the program ends).  The
// caller closes it and gives it its name.
WORD WriteWaveFileTo(int fd, HGLOBAL format, DWORD formatSize, HGLOBAL data, DWORD start,
                     DWORD end);

// The most sample bytes a WAVE file with a format record of `formatSize`
// bytes can hold: beyond it the RIFF size would wrap.  The writers refuse
// more (status WF_TOO_LARGE, fault WWF_WAVE_LIMIT), and an edit must not make
// a document larger.
DWORD WaveDataLimit(DWORD formatSize);
// For tests: a lower limit in place of the real one (0: the real one).
void SetWaveDataLimitForTest(DWORD limit);

// Why the last WriteWaveFile, WriteWaveFileTo or SaveWaveFile failed, in
// the terms a message can tell the user.
#define WWF_NONE 0         // it did not fail
#define WWF_DECLINED 1     // the user did not want the file overwritten
#define WWF_PERMISSION 2   // permission denied
#define WWF_DISK_FULL 3    // no room left on the disk (or in the user's quota)
#define WWF_READ_ONLY 4    // a read-only file system
#define WWF_NOT_REGULAR 5  // the name holds a folder, a device or a link loop
#define WWF_NO_FOLDER 6    // the folder does not exist
#define WWF_TOO_BIG 7      // larger than the system lets a file be
#define WWF_DEVICE 8       // the disk reported an error
#define WWF_OTHER 9
#define WWF_WAVE_LIMIT 10  // more sound than a WAVE file can hold (its sizes are 32-bit)
WORD LastWaveWriteFault();

// Long transfers to and from a plain file in portions of at most 32767
// bytes.  The count moved (less when the file ended), or 0xFFFFFFFF when
// the file layer reported an error.
DWORD WriteHuge(HFILE file, const BYTE* p, DWORD count);
DWORD ReadHuge(HFILE file, BYTE* p, DWORD count);
