// Private profile files: "[section]" headers and "key=value" lines, both
// matched without regard to case.  A write changes only the line it is
// about, keeps every other line (comments, blank lines, unknown sections)
// where it was, and replaces the file in one rename so a crash mid-write
// never leaves half a settings file.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

struct Profile {
  std::vector<std::string> lines;
  bool crlf = false;
  bool exists = false;
  mode_t mode = 0644;
};

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

bool Load(LPCSTR file, Profile* p) {
  FILE* f = fopen(file, "rbe");
  if (!f) return false;
  struct stat st;
  if (fstat(fileno(f), &st) == 0) p->mode = st.st_mode & 07777;
  p->exists = true;
  std::string text;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      if (p->lines.empty()) p->crlf = true;
    }
    p->lines.push_back(line);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return true;
}

bool SectionName(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t[0] != '[') return false;
  size_t close = t.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

bool KeyLine(const std::string& line, std::string* key, std::string* value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(t.substr(0, eq));
  if (value) *value = Trim(t.substr(eq + 1));
  return !key->empty();
}

// The line of the section header, or -1; `end` is one past its last line.
int FindSection(const Profile& p, LPCSTR section, size_t* end) {
  std::string name;
  for (size_t i = 0; i < p.lines.size(); i++) {
    if (SectionName(p.lines[i], &name) && lstrcmpi(name.c_str(), section) == 0) {
      size_t j = i + 1;
      while (j < p.lines.size() && !SectionName(p.lines[j], &name)) j++;
      *end = j;
      return (int)i;
    }
  }
  return -1;
}

int FindKey(const Profile& p, size_t from, size_t end, LPCSTR key, std::string* value) {
  std::string k;
  for (size_t i = from; i < end; i++)
    if (KeyLine(p.lines[i], &k, value) && lstrcmpi(k.c_str(), key) == 0) return (int)i;
  return -1;
}

// Writes the names one after another, each with its terminator, and a
// second terminator at the end; names that do not fit are left out.
int CopyList(const std::vector<std::string>& names, LPSTR out, int size) {
  if (size < 2) {
    if (size == 1) out[0] = 0;
    return 0;
  }
  size_t used = 0;
  for (const std::string& n : names) {
    if (used + n.size() + 2 > (size_t)size) break;
    memcpy(out + used, n.c_str(), n.size() + 1);
    used += n.size() + 1;
  }
  out[used] = 0;
  if (used == 0) out[1] = 0;
  return (int)used;
}

int g_fileWrites = 0;

// Writes held for one file (ProfileHoldWrites): its lines as the writes
// left them, and whether they differ from the file's.
struct Held {
  int depth = 0;
  bool valid = false;  // the file could be read (or is missing)
  bool dirty = false;
  std::string file;
  Profile p;
};
Held g_held;

bool IsHeld(LPCSTR file) {
  return g_held.depth > 0 && g_held.valid && file && g_held.file == file;
}

bool Save(LPCSTR file, const Profile& p) {
  std::string text;
  const char* eol = p.crlf ? "\r\n" : "\n";
  for (const std::string& line : p.lines) {
    text += line;
    text += eol;
  }
  std::string tmp = std::string(file) + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back(0);
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  g_fileWrites++;
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = KernelWriteFails() ? -1 : write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += (size_t)n;
  }
  if (ok) fchmod(fd, p.mode);
  if (ok && KernelSyncFile(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), file) != 0) ok = false;
  if (!ok) unlink(name.data());
  return ok;
}

bool HasLineBreak(LPCSTR s) { return s && strpbrk(s, "\r\n") != nullptr; }

}  // namespace

int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, int size,
                            LPCSTR file) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  Profile loaded;
  if (file && !IsHeld(file)) Load(file, &loaded);
  const Profile& p = IsHeld(file) ? g_held.p : loaded;
  std::string name;
  if (!section) {
    std::vector<std::string> names;
    for (const std::string& line : p.lines)
      if (SectionName(line, &name)) names.push_back(name);
    return CopyList(names, out, size);
  }
  size_t end = 0;
  int at = FindSection(p, section, &end);
  if (!key) {
    std::vector<std::string> keys;
    if (at >= 0)
      for (size_t i = (size_t)at + 1; i < end; i++)
        if (KeyLine(p.lines[i], &name, nullptr)) keys.push_back(name);
    return CopyList(keys, out, size);
  }
  std::string value;
  if (at < 0 || FindKey(p, (size_t)at + 1, end, key, &value) < 0) value = def ? Trim(def) : "";
  // A value in double quotes is the text between them, so a value may
  // begin or end with blanks that the line's trimming would take.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  lstrcpyn(out, value.c_str(), size);
  return lstrlen(out);
}

// The number at the start of the value (a leading '-' allowed, so a
// negative setting survives the unsigned result); 0 when the value is not
// a number, `def` when the key is missing.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int def, LPCSTR file) {
  char text[64];
  const char* marker = "\x01missing";
  GetPrivateProfileString(section, key, marker, text, sizeof text, file);
  if (strcmp(text, marker) == 0) return (UINT)def;
  const char* s = text;
  bool negative = *s == '-';
  if (negative) s++;
  long long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    if (v > 0xFFFFFFFFLL) break;
  }
  return negative ? 0u - (UINT)v : (UINT)v;
}

// A text that would break the file's lines (a line break anywhere, '=' in
// a key, ']' in a section name) is refused rather than written.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  if (!file || !section || !section[0]) return FALSE;
  if (HasLineBreak(section) || strchr(section, ']') || HasLineBreak(key) || HasLineBreak(value))
    return FALSE;
  if (key && (!key[0] || strchr(key, '=') || Trim(key).empty() || key[0] == ';' || key[0] == '['))
    return FALSE;
  Profile loaded;
  bool held = IsHeld(file);
  if (!held && !Load(file, &loaded) && errno != ENOENT) return FALSE;
  Profile& p = held ? g_held.p : loaded;
  // Held, the change waits for ProfileFlushWrites; otherwise the file is
  // written now.  Either way a write that changes no line writes nothing.
  auto changed = [&]() -> BOOL {
    if (held) {
      g_held.dirty = true;
      return TRUE;
    }
    return Save(file, p) ? TRUE : FALSE;
  };
  size_t end = 0;
  int at = FindSection(p, section, &end);
  if (!key) {
    if (at < 0) return TRUE;
    p.lines.erase(p.lines.begin() + at, p.lines.begin() + (long)end);
    return changed();
  }
  int line = at < 0 ? -1 : FindKey(p, (size_t)at + 1, end, key, nullptr);
  if (!value) {
    if (line < 0) return TRUE;
    p.lines.erase(p.lines.begin() + line);
    return changed();
  }
  std::string entry = std::string(Trim(key)) + "=" + value;
  if (line >= 0) {
    if (p.lines[(size_t)line] == entry) return TRUE;
    p.lines[(size_t)line] = entry;
  } else if (at >= 0) {
    // After the section's last non-blank line, so a blank line before the
    // next section stays where it was.
    size_t pos = end;
    while (pos > (size_t)at + 1 && Trim(p.lines[pos - 1]).empty()) pos--;
    p.lines.insert(p.lines.begin() + (long)pos, entry);
  } else {
    if (!p.lines.empty() && !Trim(p.lines.back()).empty()) p.lines.push_back("");
    p.lines.push_back("[" + std::string(section) + "]");
    p.lines.push_back(entry);
  }
  return changed();
}

void ProfileHoldWrites(LPCSTR file) {
  if (g_held.depth++ > 0) return;
  g_held.valid = false;
  g_held.dirty = false;
  g_held.p = Profile();
  if (!file) return;
  g_held.file = file;
  g_held.valid = Load(file, &g_held.p) || errno == ENOENT;
}

BOOL ProfileFlushWrites() {
  if (g_held.depth == 0) return TRUE;
  if (--g_held.depth > 0) return TRUE;
  bool ok = !g_held.dirty || Save(g_held.file.c_str(), g_held.p);
  g_held = Held();
  return ok ? TRUE : FALSE;
}

int ProfileFileWrites() { return g_fileWrites; }
