// What the tests that run Zelwave as a real server process share: a
// scratch folder with its own copy of the program (so the settings file
// beside it is the test's), its own registration database and current
// directory; WAVE images made and taken apart; and the test probe, the
// line channel through which a test reads the server's window and gives
// it input (src/oleserver/TestProbe.cpp).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/olecli/olecli.h"
#include "platform/olesvr/olewire.h"
#include "support/scratch_dir.h"
#include "support/test_probe.h"

namespace embedtest {

// Guards against a server that hangs; never reached when things work.
const int kGuardMs = zt::kProbeGuardMs;

using zt::Probe;

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

inline bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
inline uint32_t Get32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Samples that differ from their neighbours, so a wrong range shows.
inline std::vector<uint8_t> Ramp(size_t n, unsigned seed = 1) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; i++) s[i] = (uint8_t)((i * 7 + seed * 31 + i / 251) & 0xFF);
  return s;
}

// A RIFF WAVE image of 8-bit mono PCM at `rate`.
inline std::vector<uint8_t> Wave(const std::vector<uint8_t>& samples, uint32_t rate = 8000) {
  std::vector<uint8_t> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  Put32(b, (uint32_t)(36 + samples.size()));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, 1);
  Put32(b, rate);
  Put32(b, rate);
  Put16(b, 1);
  Put16(b, 8);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, (uint32_t)samples.size());
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

struct WaveParts {
  bool ok = false;
  uint16_t formatTag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  std::vector<uint8_t> data;
};

// The format and the samples of a WAVE image, walking its chunks.
inline WaveParts ParseWave(const std::vector<uint8_t>& b) {
  WaveParts w;
  if (b.size() < 12 || memcmp(b.data(), "RIFF", 4) != 0 || memcmp(b.data() + 8, "WAVE", 4) != 0)
    return w;
  bool fmt = false, data = false;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    uint32_t len = Get32(&b[at + 4]);
    size_t body = at + 8;
    if (len > b.size() - body) return w;
    if (memcmp(&b[at], "fmt ", 4) == 0 && len >= 16) {
      w.formatTag = (uint16_t)(b[body] | b[body + 1] << 8);
      w.channels = (uint16_t)(b[body + 2] | b[body + 3] << 8);
      w.rate = Get32(&b[body + 4]);
      w.bits = (uint16_t)(b[body + 14] | b[body + 15] << 8);
      fmt = true;
    } else if (memcmp(&b[at], "data", 4) == 0) {
      w.data.assign(b.begin() + body, b.begin() + body + len);
      data = true;
    }
    at = body + len + (len & 1);
  }
  w.ok = fmt && data;
  return w;
}

// A scratch folder holding a copy of the program, its settings file, the
// registration database and the current directory of the servers started.
class Scratch {
 public:
  bool Make() {
    std::string base = std::string(ZEL_BINARY_DIR) + "/Testing";
    mkdir(base.c_str(), 0755);
    folder_ = std::make_unique<ScratchDir>(base, "embed");
    if (folder_->path.empty()) return false;
    dir_ = folder_->path;
    program_ = dir_ + "/zelwave";
    std::vector<uint8_t> bin = ReadAll(std::string(ZEL_BINARY_DIR) + "/zelwave");
    if (bin.empty() || !WriteAll(program_, bin) || chmod(program_.c_str(), 0755) != 0) return false;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    oldCwd_ = cwd;
    if (chdir(dir_.c_str()) != 0) return false;
    setenv("ZELWAVE_DISPLAY", "headless", 1);
    if (!getenv("ZELWAVE_AUDIO") || strcmp(getenv("ZELWAVE_AUDIO"), "sdl") != 0)
      setenv("ZELWAVE_AUDIO", "virtual", 1);
    setenv("ZELWAVE_REGISTRY", (dir_ + "/registry").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    setenv("TMPDIR", dir_.c_str(), 1);
    return true;
  }
  ~Scratch() {
    // Out of the folder before folder_ removes it.
    if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) perror("chdir");
  }
  // The settings the program reads at start, beside the program file.
  bool Settings(const std::string& lines) {
    std::string text = "[Zelwave]\n" + lines;
    return WriteAll(program_ + ".INI", std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& Program() const { return program_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::unique_ptr<ScratchDir> folder_;
  std::string dir_, program_, oldCwd_;
};

// Files the server leaves in its current directory ("~000123~.TMP" and
// the like): none should stay once it has ended.
inline std::vector<std::string> LeftFiles(const std::string& dir) {
  std::vector<std::string> out;
  std::string cmd = "ls -A '" + dir + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    std::string n = line;
    if (!n.empty() && n.back() == '\n') n.pop_back();
    bool temp = n.size() > 4 && n.compare(n.size() - 4, 4, ".TMP") == 0;
    if (n[0] == '~' || temp) out.push_back(n);
  }
  pclose(p);
  return out;
}

// The opening of every embedding conversation: the probe handed over, the
// scratch copy of the program started as the server with `flags`, the
// guard timeout set.  The server, or nullptr with `err` saying why.
inline OleCliServer* LaunchServer(Scratch& scratch, Probe& probe, unsigned flags, std::string* err) {
  if (!probe.Open()) {
    *err = "no probe";
    return nullptr;
  }
  OleCliServer* srv = OleCliLaunch("ZELWV", flags, scratch.Program().c_str(), err);
  probe.ServerStarted();
  if (srv) OleCliSetTimeout(srv, kGuardMs);
  return srv;
}

// What a container does to embed a sound: Edit, its names, the object and
// the Native data.  Fails the test at the first step answered otherwise.
inline void EmbedSound(OleCliServer* srv, const std::vector<uint8_t>& wave,
                       const char* hostDoc = "C:\\DOCS\\MEMO.WRI") {
  ASSERT_EQ(OleCliEdit(srv, "ZELWV", "memo sound"), OLE_OK);
  ASSERT_EQ(OleCliSetHostNames(srv, "zelwave test", hostDoc), OLE_OK);
  ASSERT_EQ(OleCliGetObject(srv, "WAVEOBJECT"), OLE_OK);
  ASSERT_EQ(OleCliSetData(srv, OleCliNamed("Native"), wave), OLE_OK);
}

}  // namespace embedtest
