// Fuzz target for the WAVE reader: any bytes as a file, read into a new
// block (in both forms: as far as the file goes, and whole only), into a
// caller's block at an offset, and for the format only; and with its
// other chunks kept, written back by the writer of kept chunks, edited
// (markers, labels and loops moved) and written again.
// Whatever the file claims, the reader must answer with a status, keep
// to the bounds of the file and the blocks, and leave no lock behind.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "core/FormatKind.h"
#include "wavefile/Chunks.h"
#include "wavefile/WaveFile.h"

// Reading never asks a question; the writer's message box is not linked.
int ShowMessage(UINT, UINT) { return 7; }

static std::string g_scratch;
static void RemoveScratch() {
  unlink(g_scratch.c_str());
  unlink((g_scratch + ".saved").c_str());
}

// One file per process in the temporary directory, removed at exit.
static std::string ScratchFile() {
  const char* dir = getenv("TMPDIR");
  g_scratch = std::string(dir && dir[0] ? dir : "/tmp") + "/zelwave-fuzz-" +
              std::to_string(getpid()) + ".wav";
  atexit(RemoveScratch);
  return g_scratch;
}

static void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "wavefile fuzz: %s\n", what);
    abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const std::string path = ScratchFile();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  close(fd);

  // Into a new block.
  HGLOBAL format = 0, data = 0;
  DWORD formatSize = 0, dataSize = 0;
  WORD rc = ReadWaveFile(path.c_str(), &format, &formatSize, &data, &dataSize, 0);
  Check(rc <= 7, "status out of range");
  BOOL cut = LastWaveReadCut();
  DWORD readSize = dataSize;
  if (rc == 0) {
    Check(format && formatSize >= 16 && GlobalSize(format) == formatSize, "format block");
    Check(data && GlobalSize(data) == dataSize && dataSize <= size, "data block");
    Check((GlobalFlags(format) & 0xFF) == 0 && (GlobalFlags(data) & 0xFF) == 0, "left locked");
    // Only a header that can carry sound is handed out, and a file read
    // short of its header gives whole blocks.
    const BYTE* f = (const BYTE*)GlobalLock(format);
    FormatKind kind;
    Check(ClassifyFormat(f, formatSize, &kind) && kind.sound, "a header without sound read");
    // (A RIFF size of 0 over a data chunk whose own size is right reads
    // that chunk as it stands, and is told as cut only for its header.)
    bool riffSizeZero = size >= 8 && !bytes[4] && !bytes[5] && !bytes[6] && !bytes[7];
    Check(!cut || riffSizeZero || dataSize % (kind.blockAlign ? kind.blockAlign : 1) == 0,
          "a cut read ends inside a block");
    GlobalUnlock(format);
    GlobalFree(format);
    GlobalFree(data);
  } else {
    Check(format == 0 && data == 0 && dataSize == 0, "failure left blocks");
    Check(!cut, "a failed read tells a cut");
  }

  // The strict form, for the program's own files: the same file, refused
  // where it was cut.
  format = data = 0;
  rc = ReadWholeWaveFile(path.c_str(), &format, &formatSize, &data, &dataSize, 0);
  Check(!LastWaveReadCut(), "a whole read tells a cut");
  if (rc == 0) {
    Check(!cut && dataSize == readSize, "a whole read of a cut file");
    GlobalFree(format);
    GlobalFree(data);
  } else {
    Check(format == 0 && data == 0 && dataSize == 0, "failure left blocks");
  }

  // Into a caller's block at an offset taken from the input.
  DWORD offset = size ? bytes[0] : 0;
  HGLOBAL mine = GlobalAlloc(GMEM_MOVEABLE, 512);
  memset(GlobalLock(mine), 0xA5, 512);
  GlobalUnlock(mine);
  data = mine;
  rc = ReadWaveFile(path.c_str(), &format, &formatSize, &data, &dataSize, offset);
  Check(data == mine && (GlobalFlags(mine) & 0xFF) == 0 && GlobalSize(mine) == 512, "caller's block");
  if (rc == 0) {
    Check(offset + dataSize <= 512, "read past the caller's block");
    GlobalFree(format);
  } else {
    const uint8_t* p = (const uint8_t*)GlobalLock(mine);
    for (int i = 0; i < 512; i++) Check(p[i] == 0xA5, "failed read changed the caller's block");
    GlobalUnlock(mine);
  }
  GlobalFree(mine);

  // With the other chunks kept: written back, the same chunks are read
  // again in the same order (the count "fact" holds may be the true one
  // now); after an edit of the list the file written is read again.
  {
    WaveChunkList kept;
    format = data = 0;
    rc = ReadWaveFileKeeping(path.c_str(), &format, &formatSize, &data, &dataSize, &kept);
    Check(rc <= 7, "status out of range");
    if (rc != 0) {
      Check(format == 0 && data == 0 && kept.chunks.empty(), "failure left blocks or chunks");
    } else {
      static const std::string saved = path + ".saved";
      unlink(saved.c_str());
      WORD wrc = SaveWaveFileKeeping(saved.c_str(), format, formatSize, data, 0, dataSize, FALSE, &kept);
      Check(wrc == 0, "the kept chunks cannot be written back");
      HGLOBAL f2 = 0, d2 = 0;
      DWORD fs2 = 0, ds2 = 0;
      WaveChunkList again;
      Check(ReadWaveFileKeeping(saved.c_str(), &f2, &fs2, &d2, &ds2, &again) == 0,
            "what was written back cannot be read");
      Check(!LastWaveReadCut() && !LastWaveReadMoreData(), "written back cut or doubled");
      Check(fs2 == formatSize && ds2 == dataSize, "sizes changed");
      Check(memcmp(GlobalLock(f2), GlobalLock(format), formatSize) == 0, "format changed");
      Check(memcmp(GlobalLock(d2), GlobalLock(data), dataSize) == 0, "samples changed");
      GlobalUnlock(f2);
      GlobalUnlock(d2);
      auto notFact = [](const WaveChunkList& l) {
        std::vector<WaveChunk> v;
        for (const WaveChunk& c : l.chunks)
          if (c.id != ChunkId("fact")) v.push_back(c);
        return v;
      };
      std::vector<WaveChunk> a = notFact(kept), b = notFact(again);
      Check(a.size() == b.size(), "chunks lost or gained");
      for (size_t i = 0; i < a.size() && i < b.size(); i++)
        Check(a[i].id == b[i].id && a[i].body == b[i].body, "a chunk changed");
      GlobalFree(f2);
      GlobalFree(d2);

      // An edit of the list, at a place and of a size the input gives.
      const BYTE* fmt = (const BYTE*)GlobalLock(format);
      FormatKind kind;
      ClassifyFormat(fmt, formatSize, &kind);
      DWORD unit = kind.blockAlign ? kind.blockAlign : 1;
      DWORD blocks = dataSize / unit;
      DWORD pos = blocks ? (size > 1 ? bytes[1] : 0) % (blocks + 1) * unit : 0;
      DWORD len = blocks ? (size > 2 ? bytes[2] : 1) % (blocks - pos / unit + 1) * unit : 0;
      Check(ChunkListRemove(&kept, fmt, formatSize, dataSize, pos, len), "remove");
      Check(ChunkListInsert(&kept, fmt, formatSize, dataSize - len, pos, len), "insert");
      GlobalUnlock(format);
      unlink(saved.c_str());
      f2 = d2 = 0;
      Check(SaveWaveFileKeeping(saved.c_str(), format, formatSize, data, 0, dataSize, FALSE, &kept) == 0,
            "the edited chunks cannot be written");
      Check(ReadWaveFileKeeping(saved.c_str(), &f2, &fs2, &d2, &ds2, &again) == 0 && ds2 == dataSize,
            "what was written after the edit cannot be read");
      GlobalFree(f2);
      GlobalFree(d2);
      GlobalFree(format);
      GlobalFree(data);
    }
  }

  // The format and the size only.
  data = 0;
  rc = ReadWaveFile(path.c_str(), &format, &formatSize, &data, &dataSize, WAVE_FORMAT_ONLY);
  Check(data == 0, "format-only read made a data block");
  if (rc == 0) {
    Check(dataSize <= size, "data size beyond the file");
    GlobalFree(format);
  }
  return 0;
}
