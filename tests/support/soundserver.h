// A sound server of the test's own: a private PulseAudio daemon (or
// PipeWire with its session manager and PulseAudio front) in a
// runtime folder of its own, no system configuration, two null sinks: "out"
// for playback, whose monitor `parec` reads, and "feed", which `pacat`
// plays a known sound into and whose monitor is the default source.  The
// waits are for the server's socket and for bytes to arrive, each with a
// deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "scratch_dir.h"  // beside this file: benchmarks include it by path too

namespace zs {

inline bool OnPath(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// Polls `done` every 2 ms for at most `seconds`.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    pollfd none{-1, 0, 0};
    poll(&none, 0, 2);
  }
}

// A child process with the given environment; its standard output is
// read through a pipe when `out` is set, otherwise it goes to /dev/null.
struct Child {
  pid_t pid = -1;
  int out = -1;

  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool readOut,
             const std::string& log = std::string()) {
    int fds[2] = {-1, -1};
    if (readOut && pipe(fds) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      setpgid(0, 0);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      if (readOut) {
        dup2(fds[1], 1);
        close(fds[0]);
      } else {
        dup2(devnull, 1);
      }
      int err = log.empty() ? devnull : open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(err >= 0 ? err : devnull, 2);
      for (const std::string& e : env) {
        size_t eq = e.find('=');
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back((char*)a.c_str());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    if (readOut) {
      close(fds[1]);
      out = fds[0];
      fcntl(out, F_SETFL, O_NONBLOCK);
    }
    return true;
  }
  // Appends what the child has written so far.
  void Read(std::vector<uint8_t>* into) {
    if (out < 0) return;
    uint8_t buf[65536];
    for (;;) {
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return;
      into->insert(into->end(), buf, buf + n);
    }
  }
  bool Running() {
    if (pid <= 0) return false;
    if (waitpid(pid, nullptr, WNOHANG) == 0) return true;
    pid = -1;  // reaped: its number may be another's now, never to be signalled
    return false;
  }
  void Stop(int sig = SIGTERM) {
    if (pid > 0) {
      kill(-pid, sig);
      kill(pid, sig);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
    if (out >= 0) close(out);
    out = -1;
  }
  ~Child() { Stop(SIGKILL); }
};

// Sample format of a sink, as the PulseAudio tools name it.
struct SinkFormat {
  const char* format;  // "u8", "s16le"
  unsigned rate;
  unsigned channels;
};

class SoundServer {
 public:
  enum Kind { PULSEAUDIO, PIPEWIRE };

  explicit SoundServer(Kind kind = PULSEAUDIO) : kind_(kind) {}
  // PulseAudio hands its clients' sound over in shared memory unless told
  // not to; desktops run it with (the default).
  void UseSharedMemory(bool on) { shm_ = on; }
  ~SoundServer() {
    Stop();  // the daemons first; folder_ then removes their runtime folder
  }

  // Why this kind of server cannot run here, or empty when it can.
  std::string Missing() const {
    const char* tools[] = {"pactl", "pacat", "parec"};
    for (const char* t : tools)
      if (!OnPath(t)) return std::string(t) + " is not installed";
    if (kind_ == PULSEAUDIO && !OnPath("pulseaudio")) return "pulseaudio is not installed";
    if (kind_ == PIPEWIRE) {
      for (const char* t : {"pipewire", "wireplumber", "pipewire-pulse"})
        if (!OnPath(t)) return std::string(t) + " is not installed";
    }
    return std::string();
  }

  // Starts the server with the two sinks; false (and Error()) when it
  // does not come up.
  bool Start(SinkFormat out, SinkFormat feed) {
    out_ = out;
    feed_ = feed;
    if (dir_.empty()) {
      folder_ = std::make_unique<ScratchDir>("/tmp", "zelwave-sound");
      if (folder_->path.empty()) return Fail("no runtime folder");
      dir_ = folder_->path;
      chmod(dir_.c_str(), 0700);
    }
    std::error_code ec;
    std::filesystem::create_directories(dir_ + "/pulse", ec);
    std::vector<std::string> env = Env();
    if (kind_ == PULSEAUDIO) {
      std::ofstream cfg(dir_ + "/default.pa", std::ios::trunc);
      cfg << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << Socket() << "\n"
          << SinkLine("out", out) << SinkLine("feed", feed)
          << "set-default-sink out\nset-default-source feed.monitor\n";
      cfg.close();
      // -n: none of the system's configuration; no exit when idle; as root
      // it runs as a user daemon all the same (it only warns).
      if (!daemon_.Start({"pulseaudio", "-n", "-F", dir_ + "/default.pa", "--daemonize=no",
                          "--exit-idle-time=-1", "--disallow-module-loading=no", "--use-pid-file=no",
                          shm_ ? "--disable-shm=no" : "--disable-shm=yes",
                          "--log-target=stderr", "--log-level=error"},
                         env, false, dir_ + "/server.log"))
        return Fail("pulseaudio did not start");
    } else if (!StartPipeWire(env)) {
      return false;
    }
    if (!WaitFor([&] { return Exists(Socket()) && Pactl("info") == 0; }, 15))
      return Fail("the server's socket did not answer");
    if (kind_ == PIPEWIRE && !AddPipeWireSinks(out, feed)) return false;
    return true;
  }

  // Starts a PulseAudio daemon with no sink and no source at all.
  bool StartEmpty() {
    out_ = feed_ = SinkFormat{"", 0, 0};
    if (dir_.empty()) {
      folder_ = std::make_unique<ScratchDir>("/tmp", "zelwave-sound");
      if (folder_->path.empty()) return Fail("no runtime folder");
      dir_ = folder_->path;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir_ + "/pulse", ec);
    std::ofstream cfg(dir_ + "/default.pa", std::ios::trunc);
    cfg << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << Socket() << "\n";
    cfg.close();
    if (!daemon_.Start({"pulseaudio", "-n", "-F", dir_ + "/default.pa", "--daemonize=no",
                        "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
                        "--log-level=error"},
                       Env(), false, dir_ + "/server.log"))
      return Fail("pulseaudio did not start");
    if (!WaitFor([&] { return Exists(Socket()) && Pactl("info") == 0; }, 15))
      return Fail("the server's socket did not answer");
    return true;
  }

  // The server stops answering (and answers again): its process is
  // stopped as a hung daemon would be, its sockets still open.
  void Freeze(bool frozen) {
    for (Child* c : {&daemon_, &front_})
      if (c->pid > 0) kill(c->pid, frozen ? SIGSTOP : SIGCONT);
  }

  // The server goes away at once, as a crash would take it.
  void Kill() {
    StopTools();
    front_.Stop(SIGKILL);
    session_.Stop(SIGKILL);
    daemon_.Stop(SIGKILL);
    std::remove(Socket().c_str());
  }
  void Stop() {
    StopTools();
    front_.Stop();
    session_.Stop();
    daemon_.Stop();
  }
  bool Restart() {
    Kill();
    return Start(out_, feed_);
  }

  // What a client in this process needs to find the server.
  void ExportTo() const {
    setenv("PULSE_SERVER", ("unix:" + Socket()).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  }
  std::vector<std::string> ClientEnv() const {
    return {"PULSE_SERVER=unix:" + Socket(), "SDL_AUDIODRIVER=pulseaudio",
            "XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_};
  }

  // Reads the playback sink's monitor in the sink's own format, from now.
  bool RecordMonitor() {
    monitor_.Stop();
    heard_.clear();
    return monitor_.Start({"parec", "-d", "out.monitor", "--raw", Arg("format", out_.format),
                           Arg("rate", out_.rate), Arg("channels", out_.channels),
                           "--latency-msec=10"},
                          ClientEnv(), true);
  }
  // Keeps a reader on the feed's monitor (the default source) until the
  // server stops, so that source is running, and waits until it brings
  // sound.  A null sink nobody reads at low latency mixes in blocks of
  // two seconds, and a new reader of its monitor waits for the next one.
  bool KeepSourceRunning(double seconds = 10) {
    sourceReader_.Stop();
    std::vector<uint8_t> got;
    if (!sourceReader_.Start({"parec", "-d", "feed.monitor", "--raw", Arg("format", feed_.format),
                              Arg("rate", feed_.rate), Arg("channels", feed_.channels),
                              "--latency-msec=10"},
                             ClientEnv(), true))
      return false;
    return WaitFor([&] {
      sourceReader_.Read(&got);
      return !got.empty();
    }, seconds);
  }
  const std::vector<uint8_t>& Heard() {
    monitor_.Read(&heard_);
    return heard_;
  }
  // Waits until the monitor has brought at least `bytes`.
  bool WaitHeard(size_t bytes, double seconds = 10) {
    return WaitFor([&] { return Heard().size() >= bytes; }, seconds);
  }

  // Plays `bytes` (in the feed sink's format) into the feed sink, with
  // `latencyMs` of the player's own buffer: a player that runs dry on a
  // loaded machine makes the sink skip, and every reader of its monitor
  // then hears a gap that no recorder made.  The buffer fills before the
  // sound starts.
  bool PlayFeed(const std::vector<uint8_t>& bytes, int latencyMs = 50) {
    feedPlayer_.Stop();
    std::string file = dir_ + "/feed.raw";
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    f.close();
    return feedPlayer_.Start({"pacat", "-d", "feed", "--raw", Arg("format", feed_.format),
                              Arg("rate", feed_.rate), Arg("channels", feed_.channels),
                              "--latency-msec=" + std::to_string(latencyMs), file},
                             ClientEnv(), false);
  }
  void StopFeed() { feedPlayer_.Stop(); }
  // Waits until what the feed plays comes out of the default source (its
  // sink's monitor): a player that has connected may not have been mixed
  // yet.  The feed's sound is never the silence byte of 8-bit samples.
  bool WaitFeedHeard(double seconds = 5) {
    Child reader;
    std::vector<uint8_t> got;
    if (!reader.Start({"parec", "-d", "feed.monitor", "--raw", Arg("format", feed_.format),
                       Arg("rate", feed_.rate), Arg("channels", feed_.channels), "--latency-msec=10"},
                      ClientEnv(), true))
      return false;
    return WaitFor([&] {
      reader.Read(&got);
      for (uint8_t b : got)
        if (b != 0x80 && b != 0) return true;
      got.clear();
      return false;
    }, seconds);
  }
  // After StopFeed: waits until the feed's player has gone and the default
  // source brings a run of 50 ms of silence, so the sound it still had on
  // its way has passed the source.  A stream that was already running
  // hears that tail at a moment after the stop.
  bool WaitFeedQuiet(double seconds = 5) {
    if (!WaitFor([&] { return !FeedPlaying(); }, seconds)) return false;
    if (!ReviveAfterPlayerCrash()) return false;
    Child reader;
    std::vector<uint8_t> got;
    size_t run = 0, seen = 0;
    auto started = std::chrono::steady_clock::now();
    auto start = [&] {
      reader.Stop();
      got.clear();
      run = seen = 0;
      started = std::chrono::steady_clock::now();
      return reader.Start({"parec", "-d", "feed.monitor", "--raw", Arg("format", feed_.format),
                           Arg("rate", feed_.rate), Arg("channels", feed_.channels), "--latency-msec=10"},
                          ClientEnv(), true);
    };
    if (!start()) return false;
    const uint8_t silence = std::strcmp(feed_.format, "u8") == 0 ? 0x80 : 0;
    const size_t want = (size_t)feed_.rate * (size_t)feed_.channels * (std::strcmp(feed_.format, "u8") == 0 ? 1 : 2) / 20;
    bool quiet = WaitFor([&] {
      reader.Read(&got);
      // A reader the server turned away (its connection refused, as the
      // player's went) is started again, but not at once: the server's
      // queue of connections not yet taken is short, and readers started
      // every few milliseconds, each refused and gone, kept it full for
      // as long as they came (the wait then failed in 5 s).
      if (!reader.Running() && got.size() == seen &&
          std::chrono::steady_clock::now() - started > std::chrono::milliseconds(200) &&
          (!ReviveAfterPlayerCrash() || !start()))
        return false;
      for (; seen < got.size(); seen++) run = got[seen] == silence ? run + 1 : 0;
      return run >= want;
    }, seconds);
    // Every reader refused for seconds: say whether the server is still
    // there (its log, if it ended), for the one who reads the failure.
    if (!quiet) {
      if (!daemon_.Running())
        Fail("the server ended", "/server.log", true);
      else
        error_ = std::string("the server still runs; the last reader ") + (reader.Running() ? "ran" : "had ended") +
                 " and brought " + std::to_string(got.size()) + " bytes";
    }
    return quiet;
  }
  // PulseAudio 16 with shared memory now and then aborts as a player goes
  // whose memory blocks it still passes on to the readers of the monitor
  // ("Assertion 'pa_atomic_load(&b->pool->stat.n_imported) > 0' failed at
  // memblock.c:780"; seen more often with few open files allowed): a
  // fault of the server's, after the take it ended.  The server is then
  // started again as it was, with its reader, and the crash counted.
  bool ReviveAfterPlayerCrash() {
    if (kind_ != PULSEAUDIO || daemon_.Running()) return true;
    std::ifstream log(dir_ + "/server.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (text.find("memblock_replace_import") == std::string::npos) return Fail("the server ended", "/server.log", true);
    crashes_++;
    std::fprintf(stderr, "[sound harness] PulseAudio aborted in memblock_replace_import as a player went; started again\n");
    bool reader = sourceReader_.pid > 0;
    std::remove((dir_ + "/server.log").c_str());
    if (!Restart()) return false;
    return !reader || KeepSourceRunning();
  }
  // How often ReviveAfterPlayerCrash started the server again.
  int Crashes() const { return crashes_; }

  // The feed sink's input is playing (pacat connected).
  bool FeedPlaying() { return Pactl("list short sink-inputs | grep -q .") == 0; }

  const std::string& Error() const { return error_; }
  Kind kind() const { return kind_; }
  const char* Name() const { return kind_ == PULSEAUDIO ? "PulseAudio" : "PipeWire"; }

  std::string SocketPath() const { return Socket(); }

  int Pactl(const std::string& args) const {
    std::string cmd = "PULSE_SERVER=unix:" + Socket() + " timeout 5 pactl " + args + " >/dev/null 2>&1";
    return system(cmd.c_str());
  }

 private:
  static bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
  }
  static std::string Arg(const char* name, const std::string& v) { return "--" + std::string(name) + "=" + v; }
  static std::string Arg(const char* name, unsigned v) { return Arg(name, std::to_string(v)); }
  static std::string SinkArgs(const char* name, SinkFormat f) {
    return std::string("module-null-sink sink_name=") + name + " format=" + f.format +
           " rate=" + std::to_string(f.rate) + " channels=" + std::to_string(f.channels);
  }
  static std::string SinkLine(const char* name, SinkFormat f) {
    return std::string("load-module ") + SinkArgs(name, f) + "\n";
  }
  std::string Socket() const { return dir_ + "/pulse/native"; }

  // ---- PipeWire ----------------------------------------------------------
  // PipeWire, its session manager and its PulseAudio service, all three
  // with this runtime folder and a configuration folder of the test's own.
  // WirePlumber's users of D-Bus are switched off by drop-ins: with no
  // session bus it would end at its start, and without it no stream is
  // ever linked.  The graph may run at the sinks' own rates, so sound
  // passes unresampled.  The tools (pactl, pacat, parec) speak to the
  // PulseAudio service.
  void WritePipeWireConfig() {
    std::string cfg = dir_ + "/config";
    std::error_code ec;
    for (const char* d : {"/wireplumber/main.lua.d", "/wireplumber/bluetooth.lua.d", "/pipewire/pipewire.conf.d"})
      std::filesystem::create_directories(cfg + d, ec);
    std::ofstream(cfg + "/wireplumber/main.lua.d/51-zelwave-test.lua", std::ios::trunc)
        << "default_access.properties[\"enable-flatpak-portal\"] = false\n"
        << "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n";
    std::ofstream(cfg + "/wireplumber/bluetooth.lua.d/51-zelwave-test.lua", std::ios::trunc)
        << "bluez_monitor.enabled = false\n";
    // The graph runs at the feed's rate and may switch only to the other
    // sink's: allowed any rate, it follows new capture streams of another
    // while the source runs, and on a loaded machine some then never start.
    std::string rates = std::to_string(feed_.rate);
    if (out_.rate != feed_.rate) rates += " " + std::to_string(out_.rate);
    std::ofstream(cfg + "/pipewire/pipewire.conf.d/51-zelwave-test.conf", std::ios::trunc)
        << "context.properties = {\n  default.clock.rate = " << feed_.rate
        << "\n  default.clock.allowed-rates = [ " << rates << " ]\n}\n";
  }
  bool StartPipeWire(const std::vector<std::string>& env) {
    WritePipeWireConfig();
    if (!daemon_.Start({"pipewire"}, env, false, dir_ + "/server.log") ||
        !WaitFor([&] { return Exists(dir_ + "/pipewire-0"); }, 10))
      return Fail("pipewire did not start");
    if (!session_.Start({"wireplumber"}, env, false, dir_ + "/session.log") ||
        !front_.Start({"pipewire-pulse"}, env, false, dir_ + "/front.log"))
      return Fail("wireplumber or pipewire-pulse did not start");
    return true;
  }
  // The sinks, made through the PulseAudio service, and proof that the
  // graph runs: the session manager is up and a reader of a monitor is
  // brought bytes.  A server that is installed but does not move sound
  // fails the test rather than skip it.
  bool AddPipeWireSinks(SinkFormat out, SinkFormat feed) {
    if (Pactl(std::string("load-module ") + SinkArgs("out", out)) != 0 ||
        Pactl(std::string("load-module ") + SinkArgs("feed", feed)) != 0)
      return Fail("no null sinks");
    Pactl("set-default-sink out");
    Pactl("set-default-source feed.monitor");
    if (!WaitFor([&] { return Pactl("list short sources | grep -q feed.monitor") == 0; }, 10))
      return Fail("no feed monitor");
    if (!session_.Running()) return Fail("wireplumber ended", "/session.log");
    Child probe;
    std::vector<uint8_t> got;
    if (!probe.Start({"parec", "-d", "out.monitor", "--raw", Arg("format", out.format), Arg("rate", out.rate),
                      Arg("channels", out.channels), "--latency-msec=10"},
                     ClientEnv(), true) ||
        !WaitFor([&] {
          probe.Read(&got);
          return got.size() >= 256;
        }, 10))
      return Fail("PipeWire's graph moves no stream", "/session.log");
    return true;
  }
  std::vector<std::string> Env() const {
    return {"XDG_RUNTIME_DIR=" + dir_, "PULSE_RUNTIME_PATH=" + dir_ + "/pulse",
            "PIPEWIRE_RUNTIME_DIR=" + dir_, "HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_ + "/config",
            "DBUS_SESSION_BUS_ADDRESS=disabled:", "DISPLAY="};
  }
  void StopTools() {
    monitor_.Stop(SIGKILL);
    feedPlayer_.Stop(SIGKILL);
    sourceReader_.Stop(SIGKILL);
  }
  // The log's start says why a server did not come up; its end why one
  // that ran ended (`tail`).
  bool Fail(const std::string& why, const char* logName = "/server.log", bool tail = false) {
    error_ = why;
    std::ifstream log(dir_ + logName);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (tail && text.size() > 600) text = "..." + text.substr(text.size() - 600);
    if (!text.empty()) error_ += ": " + text.substr(0, 603);
    return false;
  }

  Kind kind_;
  bool shm_ = true;
  int crashes_ = 0;
  std::unique_ptr<ScratchDir> folder_;
  std::string dir_, error_;
  SinkFormat out_{}, feed_{};
  Child daemon_, session_, front_, monitor_, feedPlayer_, sourceReader_;
  std::vector<uint8_t> heard_;
};

// The servers desktops run, for tests made once on each: PulseAudio as
// desktops run it (shared memory on) and without, and PipeWire.
struct DesktopServer {
  SoundServer::Kind kind;
  bool shm;
  const char* name;
};
inline const DesktopServer kDesktopServers[] = {{SoundServer::PULSEAUDIO, true, "PulseAudio"},
                                                {SoundServer::PULSEAUDIO, false, "PulseAudioNoShm"},
                                                {SoundServer::PIPEWIRE, true, "PipeWire"}};
inline void PrintTo(const DesktopServer& s, std::ostream* os) { *os << s.name; }

}  // namespace zs
