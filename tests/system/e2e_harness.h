// What the end-to-end tests share: an Xvfb of their own, the real program
// started in a scratch folder with its own settings, the X windows it shows
// (titles, sizes, pixels read through libX11 opened at run time), input made
// by xdotool, and bounded waits that poll for a window, a file or a pixel.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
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
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/xserver.h"

namespace e2e {

using zx::Nap;
using zx::OnPath;
using zx::Program;
using zx::Shell;
using zx::WaitFor;
using zx::Xvfb;

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// A scratch folder (mode 0755, so a program run as another user can enter
// it), removed at the end.
struct TempDir : ScratchDir {
  explicit TempDir(const std::string& under = "/tmp") : ScratchDir(under, "zelwave-e2e") {
    if (!path.empty()) chmod(path.c_str(), 0755);
  }
};

// The built program and its help file copied into `dir`: the settings file
// goes beside the program, so each test has its own.
inline std::string InstallProgram(const std::string& dir) {
  std::string built = std::string(ZEL_BINARY_DIR) + "/zelwave";
  if (!std::filesystem::exists(built)) return std::string();
  std::string exe = dir + "/zelwave";
  std::error_code ec;
  std::filesystem::copy_file(built, exe, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return std::string();
  chmod(exe.c_str(), 0755);
  std::string help = std::string(ZEL_SOURCE_DIR) + "/resources/zelwave.HLP";
  std::filesystem::copy_file(help, dir + "/zelwave.HLP",
                             std::filesystem::copy_options::overwrite_existing, ec);
  chmod((dir + "/zelwave.HLP").c_str(), 0644);
  return exe;
}

// ---- The X server's side, through libX11 opened at run time -----------------

struct XWin {
  unsigned long id = 0;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

struct XPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    return pixels[(size_t)y * width + x];
  }
};

class XClient {
 public:
  explicit XClient(const std::string& display) {
    lib_ = dlopen("libX11.so.6", RTLD_NOW);
    if (!lib_) return;
    open_ = (void* (*)(const char*))dlsym(lib_, "XOpenDisplay");
    close_ = (int (*)(void*))dlsym(lib_, "XCloseDisplay");
    root_ = (unsigned long (*)(void*))dlsym(lib_, "XDefaultRootWindow");
    tree_ = (int (*)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**,
                     unsigned*))dlsym(lib_, "XQueryTree");
    fetch_ = (int (*)(void*, unsigned long, char**))dlsym(lib_, "XFetchName");
    free_ = (int (*)(void*))dlsym(lib_, "XFree");
    attrs_ = (int (*)(void*, unsigned long, void*))dlsym(lib_, "XGetWindowAttributes");
    image_ = (Image * (*)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int))
        dlsym(lib_, "XGetImage");
    sync_ = (int (*)(void*, int))dlsym(lib_, "XSync");
    translate_ = (int (*)(void*, unsigned long, unsigned long, int, int, int*, int*,
                          unsigned long*))dlsym(lib_, "XTranslateCoordinates");
    atom_ = (unsigned long (*)(void*, const char*, int))dlsym(lib_, "XInternAtom");
    send_ = (int (*)(void*, unsigned long, int, long, void*))dlsym(lib_, "XSendEvent");
    prop_ = (int (*)(void*, unsigned long, unsigned long, long, long, int, unsigned long,
                     unsigned long*, int*, unsigned long*, unsigned long*,
                     unsigned char**))dlsym(lib_, "XGetWindowProperty");
    // A window can go between listing and looking: such errors are no
    // reason to end the test program, as Xlib's own handler would.
    auto handler = (void* (*)(int (*)(void*, void*)))dlsym(lib_, "XSetErrorHandler");
    if (handler) handler([](void*, void*) { return 0; });
    if (open_ && close_ && root_ && tree_ && fetch_ && free_ && attrs_ && image_ && sync_ &&
        translate_)
      dpy_ = open_(display.c_str());
  }
  ~XClient() {
    if (dpy_) close_(dpy_);
    if (lib_) dlclose(lib_);
  }
  bool Ok() const { return dpy_ != nullptr; }

  // The top-level windows that are shown, with their titles, bottom of the
  // stack first.  Under a window manager a program's window sits in a frame
  // of the manager's: the window found is the program's own (the titled one
  // inside), its place given on the screen.
  std::vector<XWin> Windows(bool untitledToo = false) {
    std::vector<XWin> out;
    if (!dpy_) return out;
    sync_(dpy_, 0);
    for (unsigned long top : Children(root_(dpy_))) {
      Attrs a;
      if (!attrs_(dpy_, top, &a) || a.map_state != 2) continue;
      XWin w;
      w.id = top;
      w.title = Title(top);
      if (w.title.empty())
        if (unsigned long inner = TitledInside(top, 3)) {
          w.id = inner;
          w.title = Title(inner);
          if (!attrs_(dpy_, inner, &a) || a.map_state != 2) continue;
        }
      w.width = a.width, w.height = a.height;
      w.viewable = true;
      int rx = 0, ry = 0;
      unsigned long child = 0;
      if (translate_(dpy_, w.id, root_(dpy_), 0, 0, &rx, &ry, &child)) w.x = rx, w.y = ry;
      if (untitledToo || !w.title.empty()) out.push_back(w);
    }
    return out;
  }

  // One window's size and place on the screen (id 0 if it is gone).
  XWin Where(unsigned long id) {
    XWin w;
    Attrs a;
    int rx = 0, ry = 0;
    unsigned long child = 0;
    if (!dpy_ || !attrs_(dpy_, id, &a) || !translate_(dpy_, id, root_(dpy_), 0, 0, &rx, &ry, &child))
      return w;
    w.id = id;
    w.title = Title(id);
    w.x = rx, w.y = ry, w.width = a.width, w.height = a.height;
    w.viewable = a.map_state == 2;
    return w;
  }

  // The root window's child that holds `id` (its frame under a window
  // manager, itself on a bare server); 0 if none.
  unsigned long TopOf(unsigned long id) {
    if (!dpy_) return 0;
    unsigned long root = root_(dpy_);
    for (int guard = 0; guard < 16 && id; guard++) {
      unsigned long r = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!tree_(dpy_, id, &r, &parent, &kids, &n)) return 0;
      if (kids) free_(kids);
      if (parent == root) return id;
      id = parent;
    }
    return 0;
  }

  // Whether `upper` lies above `lower` in the screen's stacking.
  bool StackedAbove(unsigned long upper, unsigned long lower) {
    sync_(dpy_, 0);
    unsigned long u = TopOf(upper), l = TopOf(lower);
    int iu = -1, il = -1, i = 0;
    for (unsigned long c : Children(root_(dpy_))) {
      if (c == u) iu = i;
      if (c == l) il = i;
      i++;
    }
    return iu >= 0 && il >= 0 && iu > il;
  }

  // What a taskbar's close button does: asks the window manager to close
  // the window (_NET_CLOSE_WINDOW); it then sends the program
  // WM_DELETE_WINDOW.
  bool AskWmToClose(unsigned long id) {
    if (!dpy_ || !atom_ || !send_) return false;
    Event e{};
    e.type = 33;  // ClientMessage
    e.window = id;
    e.message_type = atom_(dpy_, "_NET_CLOSE_WINDOW", 0);
    e.format = 32;
    e.l[0] = 0;  // CurrentTime
    e.l[1] = 2;  // from a pager or taskbar
    long mask = (1L << 19) | (1L << 20);  // SubstructureNotify | SubstructureRedirect
    bool ok = send_(dpy_, root_(dpy_), 0, mask, &e) != 0;
    sync_(dpy_, 0);
    return ok;
  }

  // What a window manager sends a program when the user closes its window
  // (WM_PROTOCOLS with WM_DELETE_WINDOW), sent here where there is none.
  bool SendDeleteWindow(unsigned long id) {
    if (!dpy_ || !atom_ || !send_) return false;
    Event e{};
    e.type = 33;  // ClientMessage
    e.window = id;
    e.message_type = atom_(dpy_, "WM_PROTOCOLS", 0);
    e.format = 32;
    e.l[0] = (long)atom_(dpy_, "WM_DELETE_WINDOW", 0);
    e.l[1] = 0;  // CurrentTime
    bool ok = send_(dpy_, id, 0, 0, &e) != 0;
    sync_(dpy_, 0);
    return ok;
  }

  // The window the window manager calls active (_NET_ACTIVE_WINDOW).
  unsigned long ActiveByWm() {
    if (!dpy_ || !atom_ || !prop_) return 0;
    unsigned long type = 0, n = 0, left = 0, v = 0;
    int format = 0;
    unsigned char* data = nullptr;
    if (prop_(dpy_, root_(dpy_), atom_(dpy_, "_NET_ACTIVE_WINDOW", 0), 0, 1, 0, 33 /* XA_WINDOW */,
              &type, &format, &n, &left, &data) == 0 &&
        data) {
      if (format == 32 && n == 1) v = *(unsigned long*)data;
      free_(data);
    }
    return v;
  }

  // A property of 32-bit items (atoms, windows, cardinals) of a window.
  // (`most` items at most; the rest is left out).
  std::vector<unsigned long> Property32(unsigned long id, const char* name, long most = 64) {
    std::vector<unsigned long> out;
    if (!dpy_ || !atom_ || !prop_) return out;
    unsigned long type = 0, n = 0, left = 0;
    int format = 0;
    unsigned char* data = nullptr;
    if (prop_(dpy_, id, atom_(dpy_, name, 0), 0, most, 0, 0 /* AnyPropertyType */, &type, &format,
              &n, &left, &data) == 0 &&
        data) {
      if (format == 32) out.assign((unsigned long*)data, (unsigned long*)data + n);
      free_(data);
    }
    return out;
  }
  unsigned long Atom(const char* name) { return dpy_ && atom_ ? atom_(dpy_, name, 0) : 0; }
  bool HasAtom(unsigned long id, const char* property, const char* atom) {
    std::vector<unsigned long> v = Property32(id, property);
    return std::find(v.begin(), v.end(), Atom(atom)) != v.end();
  }
  // The window a dialog is transient for (WM_TRANSIENT_FOR), 0 if none.
  unsigned long TransientFor(unsigned long id) {
    std::vector<unsigned long> v = Property32(id, "WM_TRANSIENT_FOR");
    return v.empty() ? 0 : v[0];
  }
  // Whether the size hints pin the window to one size (no window manager
  // then offers to maximise or resize it).
  bool FixedSize(unsigned long id) {
    // XSizeHints as the property holds it: flags, 4 obsolete, min w h, max w h, ...
    std::vector<unsigned long> v = Property32(id, "WM_NORMAL_HINTS");
    if (v.size() < 9) return false;
    const unsigned long kMin = 1 << 4, kMax = 1 << 5;
    return (v[0] & kMin) && (v[0] & kMax) && v[5] == v[7] && v[6] == v[8];
  }

  bool Grab(unsigned long id, XPixels* out) {
    if (!dpy_) return false;
    Attrs a;
    if (!attrs_(dpy_, id, &a)) return false;
    Image* img = image_(dpy_, id, 0, 0, (unsigned)a.width, (unsigned)a.height, ~0ul, 2);
    if (!img) return false;
    out->width = a.width;
    out->height = a.height;
    out->pixels.resize((size_t)a.width * a.height);
    for (int y = 0; y < a.height; y++)
      for (int x = 0; x < a.width; x++)
        out->pixels[(size_t)y * a.width + x] = (uint32_t)(img->f.get_pixel(img, x, y) & 0xFFFFFF);
    img->f.destroy_image(img);
    return true;
  }

 private:
  std::vector<unsigned long> Children(unsigned long of) {
    std::vector<unsigned long> out;
    unsigned long root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!tree_(dpy_, of, &root, &parent, &kids, &n)) return out;
    out.assign(kids, kids + n);
    if (kids) free_(kids);
    return out;
  }
  std::string Title(unsigned long id) {
    std::string t;
    char* name = nullptr;
    if (fetch_(dpy_, id, &name) && name) {
      t = name;
      free_(name);
    }
    return t;
  }
  unsigned long TitledInside(unsigned long id, int depth) {
    if (depth <= 0) return 0;
    for (unsigned long c : Children(id)) {
      if (!Title(c).empty()) return c;
      if (unsigned long in = TitledInside(c, depth - 1)) return in;
    }
    return 0;
  }
  // A ClientMessage event as Xlib lays it out.
  struct Event {
    int type;
    unsigned long serial;
    int send_event;
    void* display;
    unsigned long window;
    unsigned long message_type;
    int format;
    long l[5];
    long pad[24 - 12];
  };

  // The parts of Xlib's records read here, laid out as Xlib has them.
  struct Attrs {
    int x, y, width, height, border_width, depth;
    void* visual;
    unsigned long root;
    int c_class, bit_gravity, win_gravity, backing_store;
    unsigned long backing_planes, backing_pixel;
    int save_under;
    unsigned long colormap;
    int map_installed, map_state;
    long all_event_masks, your_event_mask, do_not_propagate_mask;
    int override_redirect;
    void* screen;
  };
  struct Image;
  struct ImageFuncs {
    Image* (*create_image)(void*, void*, unsigned, int, int, char*, unsigned, unsigned, int, int);
    int (*destroy_image)(Image*);
    unsigned long (*get_pixel)(Image*, int, int);
    int (*put_pixel)(Image*, int, int, unsigned long);
    Image* (*sub_image)(Image*, int, int, unsigned, unsigned);
    int (*add_pixel)(Image*, long);
  };
  struct Image {
    int width, height, xoffset, format;
    char* data;
    int byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, depth, bytes_per_line,
        bits_per_pixel;
    unsigned long red_mask, green_mask, blue_mask;
    void* obdata;
    ImageFuncs f;
  };

  void* lib_ = nullptr;
  void* dpy_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  int (*close_)(void*) = nullptr;
  unsigned long (*root_)(void*) = nullptr;
  int (*tree_)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**,
               unsigned*) = nullptr;
  int (*fetch_)(void*, unsigned long, char**) = nullptr;
  int (*free_)(void*) = nullptr;
  int (*attrs_)(void*, unsigned long, void*) = nullptr;
  Image* (*image_)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long,
                   int) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  int (*translate_)(void*, unsigned long, unsigned long, int, int, int*, int*,
                    unsigned long*) = nullptr;
  unsigned long (*atom_)(void*, const char*, int) = nullptr;
  int (*send_)(void*, unsigned long, int, long, void*) = nullptr;
  int (*prop_)(void*, unsigned long, unsigned long, long, long, int, unsigned long,
               unsigned long*, int*, unsigned long*, unsigned long*, unsigned char**) = nullptr;
};

// ---- Counting the changes of the active window ------------------------------

// How often the keyboard moved between windows since Begin(): the windows of
// the program that took it (FocusIn events the X server delivered to the
// program, recorded through the RECORD extension, so no change is missed
// however fast), and under a window manager the changes of its active
// window (_NET_ACTIVE_WINDOW on the root).  A focus fight shows as many.
class ActiveWatch {
 public:
  // `anyWindow` is one of the program's windows: it names the program's
  // connection to the server.
  ActiveWatch(const std::string& display, unsigned long anyWindow) {
    x11_ = dlopen("libX11.so.6", RTLD_NOW);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11_ || !xtst_) return;
    open_ = (Display * (*)(const char*)) dlsym(x11_, "XOpenDisplay");
    close_ = (int (*)(Display*))dlsym(x11_, "XCloseDisplay");
    sync_ = (int (*)(Display*, int))dlsym(x11_, "XSync");
    atom_ = (Atom(*)(Display*, const char*, int))dlsym(x11_, "XInternAtom");
    select_ = (int (*)(Display*, Window, long))dlsym(x11_, "XSelectInput");
    pending_ = (int (*)(Display*))dlsym(x11_, "XPending");
    next_ = (int (*)(Display*, XEvent*))dlsym(x11_, "XNextEvent");
    prop_ = (int (*)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
                     unsigned long*, unsigned char**))dlsym(x11_, "XGetWindowProperty");
    free_ = (int (*)(void*))dlsym(x11_, "XFree");
    alloc_ = (Range * (*)()) dlsym(xtst_, "XRecordAllocRange");
    create_ = (unsigned long (*)(Display*, int, unsigned long*, int, Range**, int))dlsym(
        xtst_, "XRecordCreateContext");
    enable_ = (int (*)(Display*, unsigned long, void (*)(char*, Intercept*), char*))dlsym(
        xtst_, "XRecordEnableContextAsync");
    process_ = (void (*)(Display*))dlsym(xtst_, "XRecordProcessReplies");
    disable_ = (int (*)(Display*, unsigned long))dlsym(xtst_, "XRecordDisableContext");
    freeCtx_ = (int (*)(Display*, unsigned long))dlsym(xtst_, "XRecordFreeContext");
    freeData_ = (void (*)(Intercept*))dlsym(xtst_, "XRecordFreeData");
    if (!open_ || !close_ || !sync_ || !atom_ || !select_ || !pending_ || !next_ || !prop_ ||
        !free_ || !alloc_ || !create_ || !enable_ || !process_ || !disable_ || !freeCtx_ ||
        !freeData_)
      return;
    ctl_ = open_(display.c_str());
    data_ = open_(display.c_str());
    if (!ctl_ || !data_) return;
    Range* r = alloc_();
    if (!r) return;
    r->deliveredFirst = r->deliveredLast = 9;  // FocusIn
    unsigned long client = anyWindow;  // a resource names the client that made it
    ctx_ = create_(ctl_, 0, &client, 1, &r, 1);
    free_(r);
    sync_(ctl_, 0);
    if (!ctx_ || !enable_(data_, ctx_, &ActiveWatch::Got, (char*)this)) return;
    active_ = atom_(ctl_, "_NET_ACTIVE_WINDOW", 0);
    select_(ctl_, DefaultRootWindow(ctl_), PropertyChangeMask);
    sync_(ctl_, 0);
    lastActive_ = ReadActive();
    ok_ = true;
  }
  ~ActiveWatch() {
    if (ctx_ && ctl_) {
      disable_(ctl_, ctx_);
      sync_(ctl_, 0);
      freeCtx_(ctl_, ctx_);
    }
    if (ctl_) close_(ctl_);
    if (data_) close_(data_);
    if (xtst_) dlclose(xtst_);
    if (x11_) dlclose(x11_);
  }
  bool Ok() const { return ok_; }

  // Starts counting anew (what came before is read and dropped).
  void Begin() {
    Read();
    focusIns_.clear();
    activeNotes_ = 0;
    activeChanges_.clear();
  }
  // The program's windows that took the keyboard since Begin(), in order.
  const std::vector<unsigned long>& FocusIns() {
    Read();
    return focusIns_;
  }
  // The windows the window manager made active since Begin() (each differs
  // from the one before; "none" between two is not counted)...
  const std::vector<unsigned long>& ActiveChanges() {
    Read();
    return activeChanges_;
  }
  // ... and how often it wrote the property at all.
  int ActiveNotes() {
    Read();
    return activeNotes_;
  }
  std::string Report() {
    Read();
    std::string s = "focus went to";
    for (unsigned long w : focusIns_) s += " " + std::to_string(w);
    s += "; the window manager made active";
    for (unsigned long w : activeChanges_) s += " " + std::to_string(w);
    return s + " (" + std::to_string(activeNotes_) + " writes)";
  }

 private:
  // The parts of libXtst's records used here, laid out as it has them.
  struct Range {
    unsigned char coreRequestsFirst, coreRequestsLast, coreRepliesFirst, coreRepliesLast;
    unsigned char extRequestsMajorFirst, extRequestsMajorLast;
    unsigned short extRequestsMinorFirst, extRequestsMinorLast;
    unsigned char extRepliesMajorFirst, extRepliesMajorLast;
    unsigned short extRepliesMinorFirst, extRepliesMinorLast;
    unsigned char deliveredFirst, deliveredLast, deviceFirst, deviceLast, errorsFirst, errorsLast;
    int clientStarted, clientDied;
  };
  struct Intercept {
    unsigned long idBase;
    unsigned long serverTime;
    unsigned long clientSeq;
    int category;
    int clientSwapped;
    unsigned char* data;
    unsigned long dataLen;
  };

  static void Got(char* self, Intercept* d) {
    auto* w = (ActiveWatch*)self;
    // An event as the server sends it: type, detail, sequence, window, mode.
    if (d->category == 0 && d->data && d->dataLen * 4 >= 12 && (d->data[0] & 0x7F) == 9) {
      unsigned detail = d->data[1], mode = d->data[8];
      uint32_t window;
      memcpy(&window, d->data + 4, 4);
      // The keyboard arriving at the window itself, not a grab's coming
      // and going nor the pointer's window.
      bool arrives = detail == 0 || detail == 2 || detail == 3;  // ancestor, inferior, nonlinear
      if (arrives && (mode == 0 || mode == 3)) w->focusIns_.push_back(window);
    }
    w->freeData_(d);
  }

  unsigned long ReadActive() {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0, v = 0;
    unsigned char* data = nullptr;
    if (prop_(ctl_, DefaultRootWindow(ctl_), active_, 0, 1, 0, XA_WINDOW, &type, &format, &n,
              &left, &data) == 0 &&
        data) {
      if (format == 32 && n == 1) v = *(unsigned long*)data;
      free_(data);
    }
    return v;
  }

  // What the server has sent so far: it sent the recorded events before
  // the reply of any request made after them.
  void Read() {
    if (!ok_) return;
    sync_(ctl_, 0);
    process_(data_);
    while (pending_(ctl_)) {
      XEvent e;
      next_(ctl_, &e);
      if (e.type != PropertyNotify || e.xproperty.atom != active_) continue;
      activeNotes_++;
      unsigned long now = ReadActive();
      if (now && now != lastActive_) activeChanges_.push_back(now);
      if (now) lastActive_ = now;
    }
  }

  bool ok_ = false;
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  Display* ctl_ = nullptr;
  Display* data_ = nullptr;
  unsigned long ctx_ = 0;
  Atom active_ = 0;
  unsigned long lastActive_ = 0;
  std::vector<unsigned long> focusIns_;
  std::vector<unsigned long> activeChanges_;
  int activeNotes_ = 0;

  Display* (*open_)(const char*) = nullptr;
  int (*close_)(Display*) = nullptr;
  int (*sync_)(Display*, int) = nullptr;
  Atom (*atom_)(Display*, const char*, int) = nullptr;
  int (*select_)(Display*, Window, long) = nullptr;
  int (*pending_)(Display*) = nullptr;
  int (*next_)(Display*, XEvent*) = nullptr;
  int (*prop_)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
               unsigned long*, unsigned char**) = nullptr;
  int (*free_)(void*) = nullptr;
  Range* (*alloc_)() = nullptr;
  unsigned long (*create_)(Display*, int, unsigned long*, int, Range**, int) = nullptr;
  int (*enable_)(Display*, unsigned long, void (*)(char*, Intercept*), char*) = nullptr;
  void (*process_)(Display*) = nullptr;
  int (*disable_)(Display*, unsigned long) = nullptr;
  int (*freeCtx_)(Display*, unsigned long) = nullptr;
  void (*freeData_)(Intercept*) = nullptr;
};

// ---- The X server's side of a session, for a failure's message -----------------

// What the X server delivered to the program and what the program asked
// of it about input (its sent events, selections, focus and grabs), taken
// through the RECORD extension from the moment it is made: laid beside
// the program's own trace (ZELWAVE_TRACE=msg) it shows whether a lost
// click or drop reached the program at all.  Lines begin with the
// server's time in seconds, which Xvfb takes from the monotonic clock the
// program's trace uses.  A thread of its own reads the records as they
// come, so none is held up in the server.
class XEventLog {
 public:
  XEventLog(const std::string& display, unsigned long anyWindow) {
    x11_ = dlopen("libX11.so.6", RTLD_NOW);
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11_ || !xtst_) return;
    open_ = (Display * (*)(const char*)) dlsym(x11_, "XOpenDisplay");
    close_ = (int (*)(Display*))dlsym(x11_, "XCloseDisplay");
    sync_ = (int (*)(Display*, int))dlsym(x11_, "XSync");
    name_ = (char* (*)(Display*, ::Atom))dlsym(x11_, "XGetAtomName");
    free_ = (int (*)(void*))dlsym(x11_, "XFree");
    alloc_ = (Range * (*)()) dlsym(xtst_, "XRecordAllocRange");
    create_ = (unsigned long (*)(Display*, int, unsigned long*, int, Range**, int))dlsym(
        xtst_, "XRecordCreateContext");
    enable_ = (int (*)(Display*, unsigned long, void (*)(char*, Intercept*), char*))dlsym(
        xtst_, "XRecordEnableContextAsync");
    process_ = (void (*)(Display*))dlsym(xtst_, "XRecordProcessReplies");
    disable_ = (int (*)(Display*, unsigned long))dlsym(xtst_, "XRecordDisableContext");
    freeCtx_ = (int (*)(Display*, unsigned long))dlsym(xtst_, "XRecordFreeContext");
    freeData_ = (void (*)(Intercept*))dlsym(xtst_, "XRecordFreeData");
    if (!open_ || !close_ || !sync_ || !name_ || !free_ || !alloc_ || !create_ || !enable_ ||
        !process_ || !disable_ || !freeCtx_ || !freeData_)
      return;
    ctl_ = open_(display.c_str());
    data_ = open_(display.c_str());
    if (!ctl_ || !data_) return;
    Range* r = alloc_();
    if (!r) return;
    r->deliveredFirst = 2;  // KeyPress ...
    r->deliveredLast = 34;  // ... MappingNotify
    r->coreRequestsFirst = 24;  // ConvertSelection, SendEvent, the grabs ...
    r->coreRequestsLast = 42;   // ... SetInputFocus
    unsigned long client = anyWindow;
    ctx_ = create_(ctl_, 0, &client, 1, &r, 1);
    free_(r);
    sync_(ctl_, 0);
    if (!ctx_ || !enable_(data_, ctx_, &XEventLog::Got, (char*)this)) return;
    ok_ = true;
    reader_ = std::thread([this] {
      while (!stop_) {
        process_(data_);
        Nap(10);
      }
      process_(data_);
    });
  }
  ~XEventLog() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (ctx_ && ctl_) {
      disable_(ctl_, ctx_);
      sync_(ctl_, 0);
      freeCtx_(ctl_, ctx_);
    }
    if (ctl_) close_(ctl_);
    if (data_) close_(data_);
    if (xtst_) dlclose(xtst_);
    if (x11_) dlclose(x11_);
  }
  bool Ok() const { return ok_; }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lk(mu_);
    return lines_;
  }

 private:
  struct Range {
    unsigned char coreRequestsFirst, coreRequestsLast, coreRepliesFirst, coreRepliesLast;
    unsigned char extRequestsMajorFirst, extRequestsMajorLast;
    unsigned short extRequestsMinorFirst, extRequestsMinorLast;
    unsigned char extRepliesMajorFirst, extRepliesMajorLast;
    unsigned short extRepliesMinorFirst, extRepliesMinorLast;
    unsigned char deliveredFirst, deliveredLast, deviceFirst, deviceLast, errorsFirst, errorsLast;
    int clientStarted, clientDied;
  };
  struct Intercept {
    unsigned long idBase;
    unsigned long serverTime;
    unsigned long clientSeq;
    int category;
    int clientSwapped;
    unsigned char* data;
    unsigned long dataLen;
  };

  static uint32_t U32(const unsigned char* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }
  static int16_t S16(const unsigned char* p) {
    int16_t v;
    memcpy(&v, p, 2);
    return v;
  }
  std::string AtomName(uint32_t a) {
    if (!a) return "None";
    char* n = name_(ctl_, a);
    std::string s = n ? n : std::to_string(a);
    if (n) free_(n);
    return s;
  }
  static std::string Hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "0x%X", v);
    return b;
  }
  // One event as the server lays it out (32 bytes), in words.
  std::string Event(const unsigned char* e) {
    static const char* names[] = {"", "", "KeyPress", "KeyRelease", "ButtonPress", "ButtonRelease",
                                  "MotionNotify", "EnterNotify", "LeaveNotify", "FocusIn", "FocusOut",
                                  "KeymapNotify", "Expose", "GraphicsExpose", "NoExpose",
                                  "VisibilityNotify", "CreateNotify", "DestroyNotify", "UnmapNotify",
                                  "MapNotify", "MapRequest", "ReparentNotify", "ConfigureNotify",
                                  "ConfigureRequest", "GravityNotify", "ResizeRequest",
                                  "CirculateNotify", "CirculateRequest", "PropertyNotify",
                                  "SelectionClear", "SelectionRequest", "SelectionNotify",
                                  "ColormapNotify", "ClientMessage", "MappingNotify"};
    int type = e[0] & 0x7F;
    std::string s = type < 35 ? names[type] : "event " + std::to_string(type);
    if (e[0] & 0x80) s += " (sent)";
    if (type >= 2 && type <= 8)
      s += " detail " + std::to_string(e[1]) + " window " + Hex(U32(e + 12)) + " at " +
           std::to_string(S16(e + 24)) + "," + std::to_string(S16(e + 26)) + " state " +
           Hex(e[28] | e[29] << 8);
    else if (type == 9 || type == 10)
      s += " window " + Hex(U32(e + 4)) + " detail " + std::to_string(e[1]) + " mode " +
           std::to_string(e[8]);
    else if (type == 28)
      s += " window " + Hex(U32(e + 4)) + " " + AtomName(U32(e + 8)) + (e[16] ? " deleted" : "");
    else if (type == 31)
      s += " requestor " + Hex(U32(e + 8)) + " " + AtomName(U32(e + 12)) + " as " + AtomName(U32(e + 16)) +
           " into " + AtomName(U32(e + 20));
    else if (type == 33)
      s += " window " + Hex(U32(e + 4)) + " " + AtomName(U32(e + 8)) + " " + Hex(U32(e + 12)) + " " +
           Hex(U32(e + 16)) + " " + Hex(U32(e + 20));
    else if (type != 11 && type != 34)
      s += " window " + Hex(U32(e + 4));
    return s;
  }
  static void Got(char* self, Intercept* d) {
    auto* w = (XEventLog*)self;
    std::string line;
    const unsigned char* p = d->data;
    size_t len = (size_t)d->dataLen * 4;
    if (d->category == 0 && p && len >= 32) {  // from the server
      line = "X delivered " + w->Event(p);
    } else if (d->category == 1 && p && len >= 4) {  // from the program
      switch (p[0]) {
        case 24:
          if (len >= 24)
            line = "X program ConvertSelection " + w->AtomName(U32(p + 8)) + " as " + w->AtomName(U32(p + 12)) +
                   " for " + Hex(U32(p + 4));
          break;
        case 25:
          if (len >= 44) line = "X program SendEvent to " + Hex(U32(p + 4)) + ": " + w->Event(p + 12);
          break;
        case 26: line = "X program GrabPointer"; break;
        case 27: line = "X program UngrabPointer"; break;
        case 31: line = "X program GrabKeyboard"; break;
        case 32: line = "X program UngrabKeyboard"; break;
        case 42:
          if (len >= 8) line = "X program SetInputFocus " + Hex(U32(p + 4));
          break;
      }
    }
    if (!line.empty()) {
      char t[32];
      snprintf(t, sizeof t, "%.3f ", (double)d->serverTime / 1000.0);
      std::lock_guard<std::mutex> lk(w->mu_);
      w->lines_.push_back(t + line);
    }
    w->freeData_(d);
  }

  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  Display* ctl_ = nullptr;
  Display* data_ = nullptr;
  unsigned long ctx_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex mu_;
  std::vector<std::string> lines_;
  Display* (*open_)(const char*) = nullptr;
  int (*close_)(Display*) = nullptr;
  int (*sync_)(Display*, int) = nullptr;
  char* (*name_)(Display*, ::Atom) = nullptr;
  int (*free_)(void*) = nullptr;
  Range* (*alloc_)() = nullptr;
  unsigned long (*create_)(Display*, int, unsigned long*, int, Range**, int) = nullptr;
  int (*enable_)(Display*, unsigned long, void (*)(char*, Intercept*), char*) = nullptr;
  void (*process_)(Display*) = nullptr;
  int (*disable_)(Display*, unsigned long) = nullptr;
  int (*freeCtx_)(Display*, unsigned long) = nullptr;
  void (*freeData_)(Intercept*) = nullptr;
};

// The program's trace and the X server's log as one, in time order, for a
// failure's message: the last `most` lines, the whole kept in `path`.
inline std::string MergedLog(const std::string& traceFile, XEventLog* xlog, const std::string& path,
                             size_t most = 120) {
  std::vector<std::string> lines;
  std::ifstream in(traceFile);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  if (xlog)
    for (const std::string& l : xlog->Lines()) lines.push_back(l);
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return atof(a.c_str()) < atof(b.c_str());
  });
  std::ofstream out(path);
  for (const std::string& l : lines) out << l << "\n";
  std::string tail;
  for (size_t i = lines.size() > most ? lines.size() - most : 0; i < lines.size(); i++)
    tail += lines[i] + "\n";
  return tail;
}

// For a fixture's TearDown: when the test failed, the session's trace and
// the X server's side, merged, go under the build's failures folder and
// their end into the failure's message.
inline void KeepSessionLogOnFailure(const std::string& traceFile, XEventLog* xlog) {
  if (!::testing::Test::HasFailure()) return;
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(t->test_suite_name()) + "." + t->name();
  for (char& c : name)
    if (c == '/') c = '-';
  std::string folder = std::string(ZEL_BINARY_DIR) + "/failures";
  mkdir(folder.c_str(), 0755);
  std::string path = folder + "/" + name + "-" + std::to_string(getpid()) + ".log";
  std::string tail = MergedLog(traceFile, xlog, path);
  ADD_FAILURE() << "the session's trace (the program's messages and the X server's events) is in "
                << path << "; its end:\n" << tail;
}

// ---- Dropping files, as a file manager does (XDND) -----------------------------

// A drag source of its own: offers files as text/uri-list to a window that
// says it takes drops (XdndAware), moves over it, drops, hands the list
// over when asked for the selection, and waits for the window's word that
// it has finished.
class XdndSource {
 public:
  explicit XdndSource(const std::string& display) {
    lib_ = dlopen("libX11.so.6", RTLD_NOW);
    if (!lib_) return;
#define ZX_FN(name, type) name##_ = (type)dlsym(lib_, "X" #name)
    ZX_FN(OpenDisplay, Display * (*)(const char*));
    ZX_FN(CloseDisplay, int (*)(Display*));
    ZX_FN(InternAtom, Atom(*)(Display*, const char*, int));
    ZX_FN(CreateSimpleWindow, Window(*)(Display*, Window, int, int, unsigned, unsigned, unsigned,
                                        unsigned long, unsigned long));
    ZX_FN(DestroyWindow, int (*)(Display*, Window));
    ZX_FN(SetSelectionOwner, int (*)(Display*, Atom, Window, Time));
    ZX_FN(SendEvent, int (*)(Display*, Window, int, long, XEvent*));
    ZX_FN(Sync, int (*)(Display*, int));
    ZX_FN(Pending, int (*)(Display*));
    ZX_FN(NextEvent, int (*)(Display*, XEvent*));
    ZX_FN(ChangeProperty, int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int));
    ZX_FN(TranslateCoordinates, int (*)(Display*, Window, Window, int, int, int*, int*, Window*));
#undef ZX_FN
    if (!OpenDisplay_ || !CloseDisplay_ || !InternAtom_ || !CreateSimpleWindow_ ||
        !DestroyWindow_ || !SetSelectionOwner_ || !SendEvent_ || !Sync_ || !Pending_ ||
        !NextEvent_ || !ChangeProperty_ || !TranslateCoordinates_)
      return;
    dpy_ = OpenDisplay_(display.c_str());
    if (!dpy_) return;
    source_ = CreateSimpleWindow_(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~XdndSource() {
    if (dpy_) {
      if (source_) DestroyWindow_(dpy_, source_);
      CloseDisplay_(dpy_);
    }
    if (lib_) dlclose(lib_);
  }
  bool Ok() const { return dpy_ && source_; }

  // Drops `paths` at (x, y) of `target`; false (and why) when the window
  // refused them or did not finish within the time.
  bool Drop(unsigned long target, int x, int y, const std::vector<std::string>& paths,
            std::string* why) {
    if (!Ok()) return Say(why, "no X connection");
    Atom uriList = A("text/uri-list"), selection = A("XdndSelection");
    SetSelectionOwner_(dpy_, selection, source_, 0);
    int rx = 0, ry = 0;
    Window child = 0;
    TranslateCoordinates_(dpy_, target, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
    Send(target, "XdndEnter", {(long)source_, 5L << 24, (long)uriList, 0, 0});
    Send(target, "XdndPosition", {(long)source_, 0, (long)rx << 16 | ry, 0, (long)A("XdndActionCopy")});
    std::string list;
    for (const std::string& p : paths) {
      list += "file://";
      for (unsigned char c : p) {
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", c);
        list += isalnum(c) || strchr("/-._~", c) ? std::string(1, (char)c) : std::string(hex);
      }
      list += "\r\n";
    }
    bool status = false, accepted = false, finished = false, dropped = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished && std::chrono::steady_clock::now() < until) {
      if (status && !dropped) {
        if (!accepted) break;
        Send(target, "XdndDrop", {(long)source_, 0, 0, 0, 0});
        dropped = true;
      }
      if (!Pending_(dpy_)) {
        Nap(5);
        continue;
      }
      XEvent e;
      NextEvent_(dpy_, &e);
      if (e.type == ClientMessage && e.xclient.message_type == A("XdndStatus")) {
        status = true;
        accepted = (e.xclient.data.l[1] & 1) != 0;
      } else if (e.type == ClientMessage && e.xclient.message_type == A("XdndFinished")) {
        finished = true;
      } else if (e.type == SelectionRequest) {
        // The window asks for the list: put it where it says, and tell it.
        XSelectionRequestEvent& r = e.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = 0;
        if (r.target == uriList) {
          ChangeProperty_(dpy_, r.requestor, r.property, uriList, 8, PropModeReplace,
                          (const unsigned char*)list.data(), (int)list.size());
          reply.xselection.property = r.property;
        }
        SendEvent_(dpy_, r.requestor, 0, 0, &reply);
        Sync_(dpy_, 0);
      }
    }
    if (!status) return Say(why, "the window never answered the drag (XdndStatus)");
    if (!accepted) return Say(why, "the window refused the files");
    if (!finished) return Say(why, "the window did not finish the drop (XdndFinished)");
    return true;
  }

 private:
  static bool Say(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
  }
  Atom A(const char* name) { return InternAtom_(dpy_, name, 0); }
  void Send(Window to, const char* type, std::vector<long> l) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = A(type);
    e.xclient.format = 32;
    for (size_t i = 0; i < 5 && i < l.size(); i++) e.xclient.data.l[i] = l[i];
    SendEvent_(dpy_, to, 0, 0, &e);
    Sync_(dpy_, 0);
  }

  void* lib_ = nullptr;
  Display* dpy_ = nullptr;
  Window source_ = 0;
  Display* (*OpenDisplay_)(const char*) = nullptr;
  int (*CloseDisplay_)(Display*) = nullptr;
  Atom (*InternAtom_)(Display*, const char*, int) = nullptr;
  Window (*CreateSimpleWindow_)(Display*, Window, int, int, unsigned, unsigned, unsigned,
                                unsigned long, unsigned long) = nullptr;
  int (*DestroyWindow_)(Display*, Window) = nullptr;
  int (*SetSelectionOwner_)(Display*, Atom, Window, Time) = nullptr;
  int (*SendEvent_)(Display*, Window, int, long, XEvent*) = nullptr;
  int (*Sync_)(Display*, int) = nullptr;
  int (*Pending_)(Display*) = nullptr;
  int (*NextEvent_)(Display*, XEvent*) = nullptr;
  int (*ChangeProperty_)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int) = nullptr;
  int (*TranslateCoordinates_)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
};

// ---- Input through xdotool (XTEST: the events a person's devices make) ------

struct Input {
  std::string display;
  bool Run(const std::string& args) const {
    std::string cmd = "DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
  }
  bool Click(unsigned long win, int x, int y) const {
    return Run("mousemove --window " + std::to_string(win) + " " + std::to_string(x) + " " +
               std::to_string(y) + " click 1");
  }
  // A drag in steps, as a hand moves.
  bool Drag(unsigned long win, int x1, int y1, int x2, int y2) const {
    std::string w = std::to_string(win);
    std::string cmd = "mousemove --window " + w + " " + std::to_string(x1) + " " +
                      std::to_string(y1) + " mousedown 1";
    for (int i = 1; i <= 6; i++)
      cmd += " mousemove --window " + w + " " + std::to_string(x1 + (x2 - x1) * i / 6) + " " +
             std::to_string(y1 + (y2 - y1) * i / 6);
    cmd += " mouseup 1";
    return Run(cmd);
  }
  bool Key(const std::string& keys) const { return Run("key " + keys); }
  // Gives the keyboard to a window, as a window manager does when a dialog
  // has closed (Xvfb has none).
  bool Focus(unsigned long win) const {
    std::string cmd = "DISPLAY=" + display + " timeout 5 xdotool windowfocus --sync " +
                      std::to_string(win) + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
  }
  // Waits until the keyboard is with `win`: keys sent before that would go
  // to the window that had it.
  bool WaitFocus(unsigned long win, double seconds = 10) const {
    std::string want = std::to_string(win);
    return WaitFor([&] {
      std::string got = Shell("DISPLAY=" + display + " xdotool getwindowfocus 2>/dev/null");
      while (!got.empty() && (got.back() == '\n' || got.back() == ' ')) got.pop_back();
      return got == want;
    }, seconds);
  }
  bool Type(const std::string& text) const {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return Run("type --delay 5 " + quoted);
  }
};

// ---- Waiting on the program's windows ----------------------------------------

// The first shown window whose title starts with `prefix` (0 if none
// appears within the time).
inline XWin WaitWindow(XClient& x, const std::string& prefix, double seconds = 10) {
  XWin found;
  WaitFor([&] {
    for (const XWin& w : x.Windows())
      if (w.title.compare(0, prefix.size(), prefix) == 0) {
        found = w;
        return true;
      }
    return false;
  }, seconds);
  return found;
}

// The first shown window titled exactly `title`.
inline XWin WaitWindowTitled(XClient& x, const std::string& title, double seconds = 10) {
  XWin found;
  WaitFor([&] {
    for (const XWin& w : x.Windows())
      if (w.title == title) {
        found = w;
        return true;
      }
    return false;
  }, seconds);
  return found;
}

inline bool WaitGone(XClient& x, unsigned long id, double seconds = 10) {
  return WaitFor([&] {
    for (const XWin& w : x.Windows())
      if (w.id == id) return false;
    return true;
  }, seconds);
}

inline std::string TitleOf(XClient& x, unsigned long id) {
  for (const XWin& w : x.Windows())
    if (w.id == id) return w.title;
  return std::string();
}

inline bool WaitTitle(XClient& x, unsigned long id, const std::string& prefix, double seconds = 10) {
  return WaitFor([&] { return TitleOf(x, id).compare(0, prefix.size(), prefix) == 0; }, seconds);
}

// Where the controls of a dialog template lie in its X window: dialog units
// scale to the window's pixels, the menu bar (if any) above them.
struct DialogMap {
  int width = 0, height = 0, top = 0;
  double duWidth = 1, duHeight = 1;
  int X(double du) const { return (int)(du * width / duWidth + 0.5); }
  int Y(double du) const { return top + (int)(du * (height - top) / duHeight + 0.5); }
};

// The main window's panel, 208 x 109 dialog units under the menu bar; the
// bar ends in the first black row of the right-hand part of the window.
inline DialogMap MainMap(const XPixels& shot) {
  DialogMap m;
  m.width = shot.width;
  m.height = shot.height;
  m.duWidth = 208;
  m.duHeight = 109;
  for (int y = 0; y < shot.height / 3; y++)
    if (shot.At(shot.width * 3 / 4, y) == 0x000000) {
      m.top = y;
      break;
    }
  return m;
}

// Pixels of one colour in a rectangle.
inline int Count(const XPixels& p, int x0, int y0, int x1, int y1,
                 const std::function<bool(uint32_t)>& match) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      if (match(p.At(x, y))) n++;
  return n;
}

// ---- Files the program reads and writes ----------------------------------------

// Waits for opens and closes of one file (inotify queues them, so none is
// missed between looks).
struct FileWatch {
  int fd = -1;
  int opens = 0, closes = 0;
  explicit FileWatch(const std::string& path) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
      close(fd);
      fd = -1;
    }
  }
  ~FileWatch() {
    if (fd >= 0) close(fd);
  }
  void Read() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return;
      for (char* p = buf; p < buf + n;) {
        auto* e = (inotify_event*)p;
        if (e->mask & IN_OPEN) opens++;
        if (e->mask & IN_CLOSE) closes++;
        p += sizeof(inotify_event) + e->len;
      }
    }
  }
  void Reset() {
    Read();
    opens = closes = 0;
  }
};

struct Wave {
  bool ok = false;
  uint16_t tag = 0, channels = 0, align = 0, bits = 0;
  uint32_t rate = 0, avg = 0;
  std::string data;
};

// The "fmt " and "data" chunks of a RIFF WAVE file.
inline Wave ReadWave(const std::string& path) {
  Wave w;
  std::string s = ReadText(path);
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)(uint8_t)s[at + i] << (8 * i);
    return v;
  };
  auto u16 = [&](size_t at) { return (uint16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); };
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return w;
  bool fmt = false;
  for (size_t at = 12; at + 8 <= s.size();) {
    uint32_t size = u32(at + 4);
    if (at + 8 + size > s.size()) break;
    if (s.compare(at, 4, "fmt ") == 0 && size >= 16) {
      w.tag = u16(at + 8), w.channels = u16(at + 10), w.rate = u32(at + 12);
      w.avg = u32(at + 16), w.align = u16(at + 20), w.bits = u16(at + 22);
      fmt = true;
    } else if (s.compare(at, 4, "data") == 0) {
      w.data = s.substr(at + 8, size);
      w.ok = fmt;
      return w;
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

// A RIFF WAVE file of 8-bit mono PCM at 8000 Hz holding `samples`.
inline std::string MonoWave8k(const std::string& samples) {
  std::string s;
  auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i)); };
  auto le16 = [&](uint16_t v) { s += (char)v; s += (char)(v >> 8); };
  s += "RIFF";
  le32(36 + (uint32_t)samples.size());
  s += "WAVEfmt ";
  le32(16);
  le16(1), le16(1), le32(8000), le32(8000), le16(1), le16(8);
  s += "data";
  le32((uint32_t)samples.size());
  return s + samples;
}

// Pixels of the record button's red face around (cx, cy): the panel has
// been painted when there are some.
inline int RedNear(const XPixels& p, int cx, int cy) {
  return Count(p, cx - 12, cy - 8, cx + 12, cy + 8, [](uint32_t c) {
    return (c >> 16) > 200 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80;
  });
}

// The samples as sox reads them: the outside reader's view of the file.
inline std::string SoxSamples(const std::string& path) {
  return Shell("sox '" + path + "' -t raw - 2>/dev/null");
}

// A known input of 8-bit samples: a tone with a ramp on it, so that no
// stretch repeats and a recording lines up with it in one way only.
inline std::string KnownInput(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) {
    int v = 128 + (int)(90 * __builtin_sin(6.283185307 * (double)i / 80.0)) + (int)((i * 7) % 23) - 11;
    s += (char)(uint8_t)(v < 1 ? 1 : v > 254 ? 254 : v);
  }
  return s;
}

}  // namespace e2e
