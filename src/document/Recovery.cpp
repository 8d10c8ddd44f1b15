// Recovery images: the changed document written whole beside the temporary
// files when the program cannot keep it (its display is gone), and what
// the next start needs to offer it back: its kind, its name, its time and
// its length.  Nothing here opens a window or asks anything.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "document/Document.h"
#include "document/TempFiles.h"
#include "platform/kernel/kernel.h"
#include "wavefile/WaveFile.h"

// Creates a pending file beside `final` ("final.~zwXXXXXX", 0600), which
// the claimant of the number sweeps should the program end before the
// rename.  The descriptor, or -1.
static int MakePending(const char* final, char* pending, size_t size) {
  wsprintfn(pending, size, "%s.~zwXXXXXX", final);
  return mkostemp(pending, O_CLOEXEC);
}

// Pushes the pending file to the disk, closes it and gives it its name.
static bool Finish(int fd, const char* pending, const char* final, bool ok) {
  if (ok && KernelSyncFile(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(pending, final) == 0) return true;
  unlink(pending);
  return false;
}

static void SyncFolder() {
  LPCSTR folder = TempFolder();
  if (!folder) return;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

static bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    if (KernelWriteFails()) return false;
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

WORD WriteRecoveryImage(const WaveEditState& ws, LPCSTR kind, LPCSTR name) {
  int number = TempFileNumber();
  char image[TEMP_NAME_SIZE], info[TEMP_NAME_SIZE], pending[TEMP_NAME_SIZE + 16];
  if (number < 0 || !TempFileNameFor(RECOVERY_IMAGE_PATTERN, number, image, sizeof image) ||
      !TempFileNameFor(RECOVERY_INFO_PATTERN, number, info, sizeof info))
    return ERR_TEMP_FILE;
  if (!TempNameIsUsable(image) || !TempNameIsUsable(info)) return ERR_TEMP_FILE;

  // The description first: an image is never found without it.  A name
  // cannot hold a line break on its own line's terms; one that does is
  // cut there (the sound matters, the name only helps).
  std::string text = std::string("kind=") + (kind && *kind ? kind : "document") + "\n";
  std::string n = name ? name : "";
  size_t nl = n.find_first_of("\r\n");
  if (nl != std::string::npos) n.resize(nl);
  text += "name=" + n + "\n";
  int fd = MakePending(info, pending, sizeof pending);
  if (fd < 0) return ERR_TEMP_FILE;
  if (!Finish(fd, pending, info, WriteAll(fd, text))) return ERR_TEMP_FILE;

  fd = MakePending(image, pending, sizeof pending);
  if (fd < 0) {
    unlink(info);
    return ERR_TEMP_FILE;
  }
  WORD rc = WriteWaveFileTo(fd, ws.hFormat, ws.formatSize, ws.hData, 0, ws.dataLength);
  if (!Finish(fd, pending, image, rc == 0)) {
    unlink(info);
    return rc ? rc : (WORD)ERR_TEMP_FILE;
  }
  SyncFolder();
  return 0;
}

static DWORD Le32(const unsigned char* p) {
  return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
}

// The format record's start and the data chunk's size, from the chunks'
// headers only (the sound itself is not read).
static void ReadWaveHeader(const char* path, RecoveryInfo* out) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  unsigned char h[12];
  if (fstat(fd, &st) != 0 || pread(fd, h, 12, 0) != 12 || memcmp(h, "RIFF", 4) != 0 ||
      memcmp(h + 8, "WAVE", 4) != 0) {
    close(fd);
    return;
  }
  off_t at = 12;
  for (int chunks = 0; chunks < 64 && at + 8 <= st.st_size; chunks++) {
    unsigned char c[8];
    if (pread(fd, c, 8, at) != 8) break;
    DWORD size = Le32(c + 4);
    if (memcmp(c, "fmt ", 4) == 0) {
      unsigned char f[16] = {};
      DWORD want = size < sizeof f ? size : (DWORD)sizeof f;
      if (pread(fd, f, want, at + 8) == (ssize_t)want) {
        out->formatSize = size;
        memcpy(out->format, f, sizeof out->format);
      }
    } else if (memcmp(c, "data", 4) == 0) {
      // What the file holds, should its header say more.
      off_t held = st.st_size - (at + 8);
      out->dataLength = (off_t)size > held ? (DWORD)held : size;
      break;
    }
    at += 8 + (off_t)size + (size & 1);
  }
  close(fd);
}

BOOL ReadRecoveryInfo(int number, RecoveryInfo* out) {
  memset(out, 0, sizeof *out);
  out->number = number;
  char info[TEMP_NAME_SIZE];
  if (!TempFileNameFor(RECOVERY_IMAGE_PATTERN, number, out->image, sizeof out->image) ||
      !TempFileNameFor(RECOVERY_INFO_PATTERN, number, info, sizeof info))
    return FALSE;
  struct stat st;
  if (lstat(out->image, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return FALSE;
  out->changed = st.st_mtime;
  lstrcpyn(out->kind, "document", sizeof out->kind);
  if (FILE* f = fopen(info, "re")) {
    char line[RECOVERY_NAME_SIZE + 16];
    while (fgets(line, sizeof line, f)) {
      line[strcspn(line, "\r\n")] = 0;
      if (!strncmp(line, "kind=", 5) && line[5]) lstrcpyn(out->kind, line + 5, sizeof out->kind);
      if (!strncmp(line, "name=", 5)) lstrcpyn(out->name, line + 5, sizeof out->name);
    }
    fclose(f);
  }
  ReadWaveHeader(out->image, out);
  return TRUE;
}

int FindLeftoverRecoveryImages(int* numbers, int max) {
  LPCSTR folder = TempFolder();
  if (!folder || max <= 0) return 0;
  DIR* dir = opendir(folder);
  if (!dir) return 0;
  int own = TempFileNumber(), count = 0;
  while (dirent* e = readdir(dir)) {
    int n = 0;
    char tail[8] = "";
    if (strlen(e->d_name) != 12 || sscanf(e->d_name, "~%6d~.%3s", &n, tail) != 2 ||
        strcmp(tail, "RCV") != 0)
      continue;
    char check[TEMP_NAME_SIZE];
    wsprintfn(check, sizeof check, RECOVERY_IMAGE_PATTERN, n);
    if (strcmp(check, e->d_name) != 0) continue;
    // Ours is this instance's own (a number with an image is never
    // claimed); any other is left while its instance runs.
    if (n == own || TempNumberLive(n)) continue;
    // Lowest first.
    int at = count < max ? count++ : max - 1;
    if (at == max - 1 && count == max && numbers[at] < n) continue;
    numbers[at] = n;
    for (int i = at; i > 0 && numbers[i - 1] > numbers[i]; i--) {
      int t = numbers[i];
      numbers[i] = numbers[i - 1];
      numbers[i - 1] = t;
    }
  }
  closedir(dir);
  return count;
}

void RemoveRecoveryImage(int number) {
  bool own = number == TempFileNumber();
  if (!own && TempNumberLive(number)) return;
  // A dead instance's number is held while its image goes, and its lock
  // file goes with it: nothing else would remove it until a claim of
  // that very number.
  int held = own ? -1 : HoldTempNumber(number);
  char name[TEMP_NAME_SIZE];
  if (TempFileNameFor(RECOVERY_IMAGE_PATTERN, number, name, sizeof name) && TempNameIsUsable(name))
    unlink(name);
  if (TempFileNameFor(RECOVERY_INFO_PATTERN, number, name, sizeof name) && TempNameIsUsable(name))
    unlink(name);
  if (held >= 0) FreeTempNumber(number, held);
}
