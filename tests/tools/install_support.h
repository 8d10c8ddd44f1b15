// What the install and package tests share: running shell commands,
// reading files and PNGs, and the lock that lets one test at a time use
// the build tree's install manifest.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef ZEL_CMAKE_COMMAND
#define ZEL_CMAKE_COMMAND "cmake"
#endif
#ifndef ZEL_HAS_PROGRAM
#define ZEL_HAS_PROGRAM 0
#endif
#ifndef ZEL_HAS_EMBED
#define ZEL_HAS_EMBED 0
#endif
#ifndef ZEL_VERSION
#define ZEL_VERSION ""
#endif

namespace installtest {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string output;
};

// Runs a shell command, both output streams together.
inline Ran Shell(const std::string& cmd) {
  Ran r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline bool ReadAll(const fs::path& p, std::string* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

inline bool OnPath(const char* tool) {
  return Shell(std::string("command -v ") + tool + " >/dev/null").status == 0;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l))
    if (!l.empty()) lines.push_back(l);
  return lines;
}

// Every folder above the given paths, up to the root (which is left out).
inline std::set<std::string> Folders(const std::set<std::string>& files) {
  std::set<std::string> out;
  for (std::string f : files)
    for (size_t slash = f.rfind('/'); slash != std::string::npos && slash > 0; slash = f.rfind('/')) {
      f.resize(slash);
      out.insert(f);
    }
  return out;
}

// The files and the folders under `root`, as "/relative/path".
inline void Tree(const fs::path& root, std::set<std::string>* files, std::set<std::string>* folders) {
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = "/" + fs::relative(e.path(), root).string();
    (e.is_directory() && !e.is_symlink() ? folders : files)->insert(rel);
  }
}

// A PNG's size and RGBA pixels (zrc writes 8-bit RGBA, unfiltered rows).
struct Png {
  uint32_t width = 0, height = 0;
  int colourType = -1;
  std::vector<uint8_t> rows;  // filter byte + width * 4 per row
};

inline uint32_t Be32(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 |
         (uint32_t)(uint8_t)s[at + 2] << 8 | (uint32_t)(uint8_t)s[at + 3];
}

// Decodes an unfiltered 8-bit PNG: RGBA (colour type 6), or RGB (2) made
// opaque RGBA.
inline bool ReadPng(const fs::path& p, Png* png, std::string* why) {
  std::string b;
  if (!ReadAll(p, &b)) return *why = "cannot read", false;
  if (b.size() < 33 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return *why = "not a PNG", false;
  std::string idat;
  for (size_t at = 8; at + 12 <= b.size();) {
    uint32_t len = Be32(b, at);
    if (at + 12 + len > b.size()) return *why = "chunk runs past the end", false;
    std::string type = b.substr(at + 4, 4), data = b.substr(at + 8, len);
    uint32_t crc = crc32(0, (const Bytef*)b.data() + at + 4, len + 4);
    if (crc != Be32(b, at + 8 + len)) return *why = type + " chunk's CRC is wrong", false;
    if (type == "IHDR" && len >= 13) {
      png->width = Be32(data, 0);
      png->height = Be32(data, 4);
      png->colourType = (uint8_t)data[9];
      if ((uint8_t)data[8] != 8) return *why = "not 8 bits a channel", false;
    } else if (type == "IDAT") {
      idat += data;
    }
    at += 12 + len;
  }
  if (png->colourType != 6 && png->colourType != 2) return *why = "neither RGBA nor RGB", false;
  if (png->width == 0 || png->height == 0) return *why = "no pixels", false;
  size_t channels = png->colourType == 6 ? 4 : 3;
  uLongf size = (uLongf)png->height * (1 + png->width * channels);
  std::vector<uint8_t> raw(size, 0);
  if (uncompress(raw.data(), &size, (const Bytef*)idat.data(), idat.size()) != Z_OK || size != raw.size())
    return *why = "pixel data does not inflate to the image's size", false;
  png->rows.assign((size_t)png->height * (1 + png->width * 4), 0);
  for (uint32_t y = 0; y < png->height; y++) {
    const uint8_t* in = &raw[(size_t)y * (1 + png->width * channels)];
    if (in[0] != 0) return *why = "filtered rows", false;
    uint8_t* out = &png->rows[(size_t)y * (1 + png->width * 4)];
    for (uint32_t x = 0; x < png->width; x++) {
      for (size_t c = 0; c < channels; c++) out[1 + x * 4 + c] = in[1 + x * channels + c];
      if (channels == 3) out[1 + x * 4 + 3] = 255;
    }
  }
  png->colourType = 6;
  return true;
}

inline uint32_t Pixel(const Png& p, uint32_t x, uint32_t y) {
  const uint8_t* q = &p.rows[(size_t)y * (1 + p.width * 4) + 1 + (size_t)x * 4];
  return (uint32_t)q[0] << 24 | (uint32_t)q[1] << 16 | (uint32_t)q[2] << 8 | q[3];
}

// Holds the build tree's install lock while it lives: the install and
// package tests each rewrite its manifest, and ctest runs them at once.
class TreeLock {
 public:
  TreeLock() {
    fd_ = open((std::string(ZEL_BINARY_DIR) + "/.install-test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~TreeLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return fd_ >= 0; }
  TreeLock(const TreeLock&) = delete;
  TreeLock& operator=(const TreeLock&) = delete;

 private:
  int fd_ = -1;
};

// The build tree's install lists (the manifest and the folders the
// install made), put back as they were when this goes: a developer's
// real installation stays removable by `make uninstall`.
class SavedLists {
 public:
  SavedLists() {
    for (const char* n : {"install_manifest.txt", "install_folders.txt"}) {
      Saved s;
      s.path = fs::path(ZEL_BINARY_DIR) / n;
      s.had = ReadAll(s.path, &s.text);
      saved_.push_back(s);
    }
  }
  ~SavedLists() {
    for (const Saved& s : saved_) {
      std::error_code ec;
      if (s.had)
        std::ofstream(s.path, std::ios::binary) << s.text;
      else
        fs::remove(s.path, ec);
    }
  }

 private:
  struct Saved {
    fs::path path;
    bool had = false;
    std::string text;
  };
  std::vector<Saved> saved_;
};

// A folder of commands that stand in for the package manager: each notes
// that it was called, in `log`, and fails.  Put first on PATH, they show
// that a step never reaches for apt.
inline std::string FailingPackageTools(const fs::path& dir, const fs::path& log,
                                       const std::vector<std::string>& tools) {
  fs::create_directories(dir);
  for (const std::string& t : tools) {
    fs::path p = dir / t;
    std::ofstream(p) << "#!/bin/sh\necho \"" << t << " $*\" >> " << Quote(log.string()) << "\nexit 100\n";
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
  return "PATH=" + Quote(dir.string()) + ":\"$PATH\"";
}

// The make command for a target of the source tree's Makefile, on the
// test's build tree, two jobs at most (other tests run beside it).
inline std::string Make(const std::string& target, const std::string& build = ZEL_BINARY_DIR) {
  return "make -s -C " + Quote(ZEL_SOURCE_DIR) + " " + target + " BUILD=" + Quote(build) + " JOBS=2";
}

}  // namespace installtest
