// The registration database kept as a text file of "key\path=value"
// lines.  Every call reads the file afresh (so another process's writes,
// and a restart, are seen); every change rewrites it through a temporary
// file and a rename, under a lock file so two writers cannot lose each
// other's entries.
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Answers registry calls from a text file, with each line held as an Entry; hasValue tells a bare
// key from one with an empty value. A call turns its handle into a path through KeyPath, joins the
// sub-key with Normalize, and loads the file into a vector to search. Changes do the same under a
// WriteLock held from before Load until after Save. Names compare without regard to case, and a
// key also exists when only something below it is stored. Handles live in this process's memory,
// not in the file.
struct Entry {
  std::string path;  // segments joined by '\', case kept
  std::string value;
  bool hasValue = false;
};

// Deleting a key leaves its handles here; they still resolve to the path, but calls that look it
// up then find nothing.
std::map<HKEY, std::string> g_keys;  // open keys and their paths
HKEY g_nextKey = 0x100;
// Backs the reference FilePath returns, so that reference and the pointer from RegistryFilePath
// hold only until the next call that works out the path.
std::string g_file;

std::string Lower(const std::string& s) {
  std::string r = s;
  // The cast matters because tolower is undefined for negative char values other than EOF.
  for (char& c : r) c = (char)tolower((unsigned char)c);
  return r;
}

bool Same(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// a is b or lies below it.
bool Under(const std::string& a, const std::string& b) {
  if (b.empty()) return true;
  if (a.size() < b.size()) return false;
  if (!Same(a.substr(0, b.size()), b)) return false;
  // The separator check keeps "foobar" from counting as a child of "foo", while "foo\bar" does.
  return a.size() == b.size() || a[b.size()] == '\\';
}

std::string Escape(const std::string& s, bool path) {
  std::string out;
  for (char c : s) {
    // '%' is escaped so that Unescape can reverse the result. '=' needs it only in paths, since
    // Load splits at the first one: the path "a=b" is written "a%3Db".
    if (c == '%' || c == '\n' || c == '\r' || (path && c == '=')) {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", (unsigned char)c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // A '%' without two hex digits after it stays as it is, so "100%" survives a hand edit.
    if (s[i] == '%' && i + 2 < s.size() + 0 && isxdigit((unsigned char)s[i + 1]) &&
        isxdigit((unsigned char)s[i + 2])) {
      out += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Joins and tidies a key path: no empty segments, no leading or trailing
// separators.  False for a path that is not a key name.
bool Normalize(const std::string& base, const char* sub, std::string* out) {
  std::string joined = base;
  if (sub && *sub) {
    if (*sub == '\\') return false;  // sub-keys are relative
    if (!joined.empty()) joined += '\\';
    joined += sub;
  }
  std::string r;
  size_t i = 0;
  while (i < joined.size()) {
    size_t j = joined.find('\\', i);
    std::string seg = joined.substr(i, j == std::string::npos ? std::string::npos : j - i);
    // An empty segment in the middle is refused, but a trailing separator is dropped, so "a\"
    // becomes "a".
    if (seg.empty() && j != std::string::npos && j + 1 < joined.size()) return false;
    if (!seg.empty()) {
      if (!r.empty()) r += '\\';
      r += seg;
    }
    if (j == std::string::npos) break;
    i = j + 1;
  }
  *out = r;
  return true;
}

bool KeyPath(HKEY key, std::string* out) {
  // The root is the empty path, which Under treats as the parent of everything.
  if (key == HKEY_CLASSES_ROOT) {
    out->clear();
    return true;
  }
  auto it = g_keys.find(key);
  if (it == g_keys.end()) return false;
  *out = it->second;
  return true;
}

// The environment is consulted on every call: ZELWAVE_REGISTRY first, then an absolute
// XDG_DATA_HOME, then HOME. The result is empty when none of them helps, and callers must test for
// that.
const std::string& FilePath() {
  const char* env = getenv("ZELWAVE_REGISTRY");
  if (env && *env) {
    g_file = env;
    return g_file;
  }
  const char* xdg = getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) {
      g_file.clear();
      return g_file;
    }
    base = std::string(home) + "/.local/share";
  }
  g_file = base + "/zelwave/registry";
  return g_file;
}

void MakeParents(const std::string& path) {
  // Starts at 1 to pass over the leading slash and leaves the last component alone. Results of
  // mkdir are ignored because the directories usually exist; a real failure shows when the file is
  // opened.
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
}

LONG Load(std::vector<Entry>* db) {
  db->clear();
  const std::string& path = FilePath();
  if (path.empty()) return ERROR_CANTOPEN;
  FILE* f = fopen(path.c_str(), "rb");
  // A file that does not exist yet is an empty database, not an error.
  if (!f) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
  std::string line;
  int c;
  bool ok = true;
  auto take = [&]() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') return;
    Entry e;
    size_t eq = line.find('=');
    // Splitting comes before unescaping, so an escaped '=' in the path is not taken for the
    // separator. Later '=' characters belong to the value.
    std::string p = Unescape(eq == std::string::npos ? line : line.substr(0, eq));
    std::string norm;
    if (!Normalize("", p.c_str(), &norm) || norm.empty()) return;  // a damaged line is skipped
    e.path = norm;
    if (eq != std::string::npos) {
      e.value = Unescape(line.substr(eq + 1));
      e.hasValue = true;
    }
    for (Entry& old : *db)
      if (Same(old.path, e.path)) {
        // For a repeated path the last line with a value wins; a bare repeat does not erase an
        // earlier value.
        if (e.hasValue) old = e;
        return;
      }
    db->push_back(e);
  };
  while ((c = fgetc(f)) != EOF) {
    if (c == '\n') {
      take();
      line.clear();
    } else if (c != 0) {
      line += (char)c;
    }
  }
  if (ferror(f)) ok = false;
  // Handles a last line that has no newline.
  take();
  fclose(f);
  return ok ? ERROR_SUCCESS : ERROR_CANTREAD;
}

LONG Save(const std::vector<Entry>& db) {
  const std::string& path = FilePath();
  if (path.empty()) return ERROR_CANTWRITE;
  MakeParents(path);
  std::string tmp = path + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back(0);
  // The temporary file sits beside the target, because rename cannot cross file systems.
  int fd = mkstemp(name.data());
  if (fd < 0) return ERROR_CANTWRITE;
  // Load skips this line because it starts with '#'.
  std::string text = "# Zelwave registration database\n";
  for (const Entry& e : db) {
    text += Escape(e.path, true);
    if (e.hasValue) text += "=" + Escape(e.value, false);
    text += '\n';
  }
  const char* p = text.data();
  size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= (size_t)n;
  }
  // The data must reach the disk before the rename, or a crash could leave the real name on an
  // incomplete file.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  // The rename replaces the file in one step, so readers, which take no lock, see either the old
  // contents or the new.
  if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(name.data());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

// Holds the lock file while a change reads, edits and writes the file.
struct WriteLock {
  int fd = -1;
  WriteLock() {
    const std::string& path = FilePath();
    if (path.empty()) return;
    MakeParents(path);
    // The lock needs a file of its own: Save replaces the database file, and a lock on the
    // replaced one would not stop a writer that opens the new one.
    fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Waits until any other holder has released the lock.
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~WriteLock() {
    if (fd >= 0) {
      flock(fd, LOCK_UN);
      close(fd);
    }
  }
};

bool Exists(const std::vector<Entry>& db, const std::string& path) {
  if (path.empty()) return true;
  for (const Entry& e : db)
    if (Under(e.path, path)) return true;
  return false;
}

HKEY NewHandle(const std::string& path) {
  for (int guard = 0; guard < 0x10000; guard++) {
    HKEY h = g_nextKey++;
    if (g_nextKey == 0) g_nextKey = 0x100;
    // Skips numbers still in use after the counter has wrapped, and never gives out one below
    // 0x100. After 65536 failed tries the result is 0, which callers report as out of memory.
    if (h >= 0x100 && !g_keys.count(h)) {
      g_keys[h] = path;
      return h;
    }
  }
  return 0;
}

}  // namespace

const char* RegistryFilePath() { return FilePath().c_str(); }

// A null or empty subKey opens the same key again; below the root that yields a separate handle,
// to be closed on its own.
LONG RegOpenKey(HKEY key, LPCSTR subKey, HKEY* out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = 0;
  std::string base, path;
  if (!KeyPath(key, &base)) return ERROR_BADKEY;
  if (!Normalize(base, subKey, &path)) return ERROR_BADKEY;
  std::vector<Entry> db;
  LONG rc = Load(&db);
  if (rc != ERROR_SUCCESS) return rc;
  if (!Exists(db, path)) return ERROR_BADKEY;
  *out = path.empty() ? HKEY_CLASSES_ROOT : NewHandle(path);
  return *out ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

LONG RegCreateKey(HKEY key, LPCSTR subKey, HKEY* out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = 0;
  std::string base, path;
  if (!KeyPath(key, &base)) return ERROR_BADKEY;
  if (!Normalize(base, subKey, &path)) return ERROR_BADKEY;
  if (!path.empty()) {
    WriteLock lock;
    std::vector<Entry> db;
    LONG rc = Load(&db);
    if (rc != ERROR_SUCCESS) return rc;
    // An existing key causes no write. Missing parents get no entries of their own, since Exists
    // infers them from the new path.
    if (!Exists(db, path)) {
      Entry e;
      e.path = path;
      db.push_back(e);
      rc = Save(db);
      if (rc != ERROR_SUCCESS) return rc;
    }
  }
  *out = path.empty() ? HKEY_CLASSES_ROOT : NewHandle(path);
  return *out ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
  // erase returns the number removed, so closing a handle twice gives ERROR_BADKEY.
  return g_keys.erase(key) ? ERROR_SUCCESS : ERROR_BADKEY;
}

LONG RegDeleteKey(HKEY key, LPCSTR subKey) {
  std::string base, path;
  if (!KeyPath(key, &base)) return ERROR_BADKEY;
  // An empty path would match every entry, so deleting the root is refused.
  if (!Normalize(base, subKey, &path) || path.empty()) return ERROR_BADKEY;
  WriteLock lock;
  std::vector<Entry> db;
  LONG rc = Load(&db);
  if (rc != ERROR_SUCCESS) return rc;
  size_t before = db.size();
  std::vector<Entry> kept;
  for (const Entry& e : db)
    if (!Under(e.path, path)) kept.push_back(e);
  // Nothing matched, so the file is not rewritten.
  if (kept.size() == before) return ERROR_BADKEY;
  return Save(kept);
}

LONG RegSetValue(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD size) {
  if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  std::string base, path;
  if (!KeyPath(key, &base)) return ERROR_BADKEY;
  if (!Normalize(base, subKey, &path) || path.empty()) return ERROR_BADKEY;
  WriteLock lock;
  std::vector<Entry> db;
  LONG rc = Load(&db);
  if (rc != ERROR_SUCCESS) return rc;
  bool found = false;
  // Load has already merged repeated paths, so at most one entry matches, and it keeps its stored
  // spelling.
  for (Entry& e : db)
    if (Same(e.path, path)) {
      e.value = data;
      e.hasValue = true;
      found = true;
    }
  if (!found) {
    Entry e;
    e.path = path;
    e.value = data;
    e.hasValue = true;
    db.push_back(e);
  }
  return Save(db);
}

LONG RegQueryValue(HKEY key, LPCSTR subKey, LPSTR out, LONG* size) {
  if (!size || *size < 0 || (!out && *size > 0)) return ERROR_INVALID_PARAMETER;
  std::string base, path;
  if (!KeyPath(key, &base)) return ERROR_BADKEY;
  if (!Normalize(base, subKey, &path)) return ERROR_BADKEY;
  std::vector<Entry> db;
  LONG rc = Load(&db);
  if (rc != ERROR_SUCCESS) return rc;
  if (!Exists(db, path)) return ERROR_BADKEY;
  // A key without a value of its own reads as an empty string with size 1 rather than as an error.
  std::string value;
  for (const Entry& e : db)
    if (Same(e.path, path) && e.hasValue) value = e.value;
  LONG need = (LONG)value.size() + 1;
  LONG room = *size;
  if (room > 0) {
    // For "hello" need is 6; with room for 4, "hel" and a NUL are copied, *size becomes 6 and
    // ERROR_MORE_DATA is returned. A room of 0 copies nothing and just reports the size.
    LONG n = need <= room ? need - 1 : room - 1;
    memcpy(out, value.data(), (size_t)n);
    out[n] = 0;
  }
  if (need > room) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  *size = need;
  return ERROR_SUCCESS;
}

LONG RegEnumKey(HKEY key, DWORD index, LPSTR out, DWORD size) {
  if (!out || size == 0) return ERROR_INVALID_PARAMETER;
  out[0] = 0;
  std::string base;
  if (!KeyPath(key, &base)) return ERROR_BADKEY;
  std::vector<Entry> db;
  LONG rc = Load(&db);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::string> names;
  for (const Entry& e : db) {
    // An entry under base with the same length is base itself, not a child.
    if (!Under(e.path, base) || e.path.size() == base.size()) continue;
    std::string rest = base.empty() ? e.path : e.path.substr(base.size() + 1);
    // Keeps only the first segment below base: for base "a", the entry "a\b\c" gives "b".
    std::string name = rest.substr(0, rest.find('\\'));
    bool seen = false;
    for (const std::string& n : names)
      if (Same(n, name)) seen = true;
    if (!seen) names.push_back(name);
  }
  // The list is rebuilt in file order on each call, so deleting keys between calls shifts the
  // indexes that follow.
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& n = names[index];
  if (n.size() + 1 > size) return ERROR_MORE_DATA;
  memcpy(out, n.c_str(), n.size() + 1);
  return ERROR_SUCCESS;
}
