// The test side of the program's test probe (src/oleserver/TestProbe.cpp):
// a socket pair whose other end is handed to the next program started, in
// ZELWAVE_TEST_PROBE, through which a test reads back what the program
// holds (caption, menu texts, the open dialog, the change mark, the
// selection) and hears of what happens in it as it happens.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zt {

// Guards against a program that hangs; never reached when things work.
const int kProbeGuardMs = 30000;

// The line channel to the server's probe.  Reports ("! ...") that arrive
// are kept in order; a command waits for its answer ("= ...").
class Probe {
 public:
  Probe() = default;
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() { Close(); }
  // Makes the pair; the server's end is handed over in the environment
  // of the next program started, and closed here by ServerStarted.
  bool Open() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    fcntl(sv[0], F_SETFD, FD_CLOEXEC);
    fd_ = sv[0];
    theirs_ = sv[1];
    setenv("ZELWAVE_TEST_PROBE", std::to_string(theirs_).c_str(), 1);
    return true;
  }
  void ServerStarted() {
    unsetenv("ZELWAVE_TEST_PROBE");
    if (theirs_ >= 0) close(theirs_);
    theirs_ = -1;
  }
  void Close() {
    ServerStarted();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Closed and forgotten, ready to be opened for the next server.
  void Reset() {
    Close();
    buf_.clear();
    events_.clear();
    seen_ = 0;
  }

  std::string Ask(const std::string& command) {
    std::string l = command + "\n";
    if (send(fd_, l.data(), l.size(), MSG_NOSIGNAL) != (ssize_t)l.size()) return "(gone)";
    for (;;) {
      std::string line;
      if (!ReadLine(&line)) return "(gone)";
      if (line.rfind("= ", 0) == 0) return line.substr(2);
      events_.push_back(line.substr(line.rfind("! ", 0) == 0 ? 2 : 0));
    }
  }

  // The probe's commands that name a menu item, command or control by id.
  std::string MenuText(unsigned id) { return Ask("menu " + std::to_string(id)); }
  std::string Post(unsigned id) { return Ask("post " + std::to_string(id)); }
  std::string ClickControl(int id) { return Ask("click " + std::to_string(id)); }
  // How the report of a command reaching the main window begins; its
  // notification code follows.
  static std::string CommandReport(unsigned id) { return "command " + std::to_string(id); }

  // Waits for a report that begins with `prefix` (reports before it are
  // kept).  Returns it without the "! ", or "" when the server went first.
  std::string WaitEvent(const std::string& prefix) {
    for (size_t i = seen_; i < events_.size(); i++)
      if (events_[i].rfind(prefix, 0) == 0) {
        seen_ = i + 1;
        return events_[i];
      }
    for (;;) {
      std::string line;
      if (!ReadLine(&line)) return "";
      if (line.rfind("! ", 0) != 0) continue;
      events_.push_back(line.substr(2));
      if (events_.back().rfind(prefix, 0) == 0) {
        seen_ = events_.size();
        return events_.back();
      }
    }
  }

  // Reads every report until the server's end closes (the process ended).
  void Drain() {
    std::string line;
    while (ReadLine(&line))
      if (line.rfind("! ", 0) == 0) events_.push_back(line.substr(2));
  }

  const std::vector<std::string>& Events() const { return events_; }
  bool Saw(const std::string& prefix) const {
    for (const std::string& e : events_)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Index of the first report with `prefix`, or -1.
  int IndexOf(const std::string& prefix) const {
    for (size_t i = 0; i < events_.size(); i++)
      if (events_[i].rfind(prefix, 0) == 0) return (int)i;
    return -1;
  }

 private:
  bool ReadLine(std::string* out) {
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        *out = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return true;
      }
      if (fd_ < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, kProbeGuardMs) <= 0) {
        ADD_FAILURE() << "the probe said nothing for " << kProbeGuardMs << " ms";
        return false;
      }
      char b[4096];
      ssize_t n = read(fd_, b, sizeof b);
      if (n <= 0) return false;
      buf_.append(b, (size_t)n);
    }
  }

  int fd_ = -1, theirs_ = -1;
  std::string buf_;
  std::vector<std::string> events_;
  size_t seen_ = 0;
};

}  // namespace zt
