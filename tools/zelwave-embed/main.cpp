// zelwave-embed: a small container for Zelwave sounds.  It hands a WAVE
// file to a Zelwave server for editing and writes the edited sound back
// each time the user chooses Update and when the object closes; it can
// also make a new sound, play one, or show what an object offers.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/olecli/olecli.h"
#include "platform/olesvr/olewire.h"

namespace {

// Class name given to the server at launch and again when a document is created or edited.
const char kClass[] = "ZELWV";
#ifndef ZELWAVE_VERSION
#define ZELWAVE_VERSION "0.1.0"
#endif
const char kVersion[] = ZELWAVE_VERSION;

// Filled by main and then only read. An empty server means the default lookup in Session::Start;
// an empty picture or bitmap means that file is not wanted.
struct Options {
  std::string command;
  std::string file;
  std::string server;
  std::string picture;
  std::string bitmap;
  bool updateOnClose = false;
  bool show = false;
  bool quiet = false;
};

void Usage(FILE* f) {
  fprintf(f,
          "Usage: zelwave-embed [options] COMMAND FILE\n"
          "\n"
          "Commands:\n"
          "  edit FILE.wav    open the sound in Zelwave; every Update and the close\n"
          "                   write the edited sound back to FILE.wav\n"
          "  create OUT.wav   make a new sound in Zelwave (record or paste it);\n"
          "                   Update and the close write it to OUT.wav\n"
          "  play FILE.wav    play the sound and end\n"
          "  info FILE.wav    list the formats the object offers and its link\n"
          "\n"
          "Options:\n"
          "  --update-on-close  take the sound only when the object closes\n"
          "  --picture OUT.wmf  write the object's picture (a Windows Metafile)\n"
          "  --bitmap OUT.bmp   write the object's bitmap\n"
          "  --show             show the window while playing\n"
          "  --server PATH      the server program (default: the registered one,\n"
          "                     else zelwave beside this program)\n"
          "  --quiet            print nothing but errors\n"
          "  --help, --version\n");
}

// Replaces whatever out held. On a read error the bytes read so far stay in out, so callers must
// go by the return value.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out, std::string* err) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    *err = path + ": " + strerror(errno);
    return false;
  }
  out->clear();
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, and
  // it has to be asked before fclose.
  bool ok = !ferror(f);
  fclose(f);
  if (!ok) *err = path + ": read error";
  return ok;
}

// Written under a temporary name and renamed, so the old file survives a
// failed write.
bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& data, std::string* err) {
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems. mkstemp overwrites the six X's in place, so it needs the writable buffer.
  std::string tmp = path + ".~embedXXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    *err = path + ": " + strerror(errno);
    return false;
  }
  size_t done = 0;
  // write may take fewer bytes than offered. With 100000 bytes, if the first call takes 65536, the
  // next offers the remaining 34464 from that offset. Empty data skips the loop and gives an empty
  // file.
  while (done < data.size()) {
    ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += (size_t)w;
  }
  // The data is forced to disk before the rename, so the final name does not come to point at
  // contents that were not yet stored.
  bool ok = done == data.size() && fsync(fd) == 0;
  // close stands on the left of && so that the descriptor is closed even when an earlier step
  // failed.
  ok = close(fd) == 0 && ok;
  struct stat st;
  // mkstemp creates the file with mode 0600, so the old file's permission bits are carried over: a
  // st_mode of 0100640 gives 0640. A file that did not exist gets 0644.
  mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (ok) ok = chmod(tmp.c_str(), mode) == 0 && rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    *err = path + ": " + strerror(errno ? errno : EIO);
    unlink(tmp.c_str());
  }
  return ok;
}

// Path of an executable called name in this program's own directory, or an empty string if there
// is none that may be run.
std::string BesideMe(const char* name) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  // readlink does not terminate its result; the call above left one byte free for this zero.
  self[n] = 0;
  std::string dir(self);
  // Keeps the slash: /opt/z/zelwave-embed becomes /opt/z/, ready for the name to be appended.
  dir.erase(dir.rfind('/') + 1);
  std::string p = dir + name;
  return access(p.c_str(), X_OK) == 0 ? p : "";
}

// A name wins over the number. Numbers 2 and 3 are the standard clipboard formats; another unnamed
// one, say 8, shows as "format 8".
std::string FormatName(const OleCliFormat& f) {
  if (!f.name.empty()) return f.name;
  switch (f.number) {
    case 2: return "Bitmap";
    case 3: return "Metafile picture";
    default: return "format " + std::to_string(f.number);
  }
}

// One conversation with a server, which this object owns. Start must succeed before the other
// calls; Open comes next, then HandOver if an existing file is to be loaded. The methods that take
// err report failure by returning false and filling it.
class Session {
 public:
  explicit Session(const Options& o) : opt_(o) {}
  ~Session() {
    // Covers the early error returns in Run as well as the normal end of edit, create and play.
    // After Close the pointer is null, so nothing is released twice.
    if (srv_) OleCliRelease(srv_, 10000);
  }

  bool Start(std::string* err) {
    unsigned flags = opt_.updateOnClose ? OLECLI_UPDATE_ON_CLOSE : 0;
    std::string e;
    srv_ = OleCliLaunch(kClass, flags, opt_.server.empty() ? nullptr : opt_.server.c_str(), &e);
    // The fallback applies only when no --server was given; a server the user named is not
    // silently replaced by another.
    if (!srv_ && opt_.server.empty()) {
      // Not registered yet (Zelwave writes its entries when it first runs).
      std::string beside = BesideMe("zelwave");
      if (!beside.empty()) srv_ = OleCliLaunch(kClass, flags, beside.c_str(), &e);
    }
    if (!srv_) *err = e;
    return srv_ != nullptr;
  }

  // Edit (or Create) a document named after the file and get its object.
  bool Open(bool create, std::string* err) {
    OLESTATUS st = create ? OleCliCreate(srv_, kClass, opt_.file.c_str())
                          : OleCliEdit(srv_, kClass, opt_.file.c_str());
    if (st != OLE_OK) return Fail(create ? "Create" : "Edit", st, err);
    st = OleCliSetHostNames(srv_, "zelwave-embed", opt_.file.c_str());
    if (st != OLE_OK) return Fail("SetHostNames", st, err);
    st = OleCliGetObject(srv_, "WAVEOBJECT");
    if (st != OLE_OK) return Fail("GetObject", st, err);
    return true;
  }

  bool HandOver(std::string* err) {
    std::vector<uint8_t> wave;
    if (!ReadFile(opt_.file, &wave, err)) return false;
    OLESTATUS st = OleCliSetData(srv_, OleCliNamed("Native"), wave);
    if (st == OLE_OK) return true;
    // Nothing may go on with a sound the server did not load from this
    // file: an edit would write it back over the file.
    if (st == OLE_ERROR_GENERIC)
      *err = opt_.file + ": Zelwave could not load it as a sound (not a WAVE file it can read)";
    else if (st == OLE_ERROR_MEMORY)
      *err = opt_.file + ": Zelwave has not the memory to take it";
    else
      *err = opt_.file + ": Zelwave did not take it (status " + std::to_string(st) + ")";
    return false;
  }

  // Run passes 1 to edit and 0 to play; the number also picks the word used in the error message.
  // The one show flag fills both of the last two arguments.
  bool Verb(UINT verb, bool show, std::string* err) {
    OLESTATUS st = OleCliDoVerb(srv_, verb, show, show);
    if (st != OLE_OK) return Fail(verb == 0 ? "Play" : "Edit", st, err);
    return true;
  }

  // Writes the sound back on every Update and at the close, until the
  // server ends.  Returns false if a write failed.
  bool FollowEdits(std::string* err) {
    bool ok = true;
    int written = 0;
    OleCliNotice n;
    // Ends when no further notice can be had or when the server is revoked. OLE_CLOSED alone does
    // not end it, so the loop goes on to wait for the server itself.
    while (OleCliNextNotice(srv_, &n, -1)) {
      if (n.kind == OLEMSG_SRV_REVOKED) break;
      if (n.kind != OLEMSG_NOTIFY) continue;
      // A notice that carries no native data writes nothing, so the file is not replaced by an
      // empty one.
      if ((n.code == OLE_SAVED || n.code == OLE_CLOSED) && n.hasNative) {
        std::string e;
        if (WriteFileAtomic(opt_.file, n.native, &e)) {
          written++;
          Say("%s: %s (%zu bytes)\n", n.code == OLE_SAVED ? "updated" : "closed, saved",
              opt_.file.c_str(), n.native.size());
        } else {
          // Printed at once, since the user may go on editing for a long time. Run therefore
          // returns 1 without printing err again.
          fprintf(stderr, "zelwave-embed: %s\n", e.c_str());
          *err = e;
          // A failed write does not stop the loop, so a later Update can still save the sound. If
          // the first fails and the second succeeds, the file holds the second and the exit status
          // is still 1.
          ok = false;
        }
      }
    }
    // The user left without updating (or the server went away).
    if (!written) Say("closed without an update: %s unchanged\n", opt_.file.c_str());
    return ok;
  }

  // Drops every notice up to the end, so playing never writes to the file.
  bool WaitForEnd() {
    OleCliNotice n;
    while (OleCliNextNotice(srv_, &n, -1)) {
      if (n.kind == OLEMSG_SRV_REVOKED) break;
    }
    return true;
  }

  bool Info(std::string* err) {
    OleCliFormat f;
    printf("formats:\n");
    // Each format returned is passed back to get the one after it, starting from a default one.
    // The limit of 32 ends the list even if the server never does.
    for (int i = 0; i < 32; i++) {
      OleCliFormat next;
      OLESTATUS st = OleCliEnumFormats(srv_, f, &next);
      if (st != OLE_OK) return Fail("EnumFormats", st, err);
      // No name and number 0 together mark the end of the list.
      if (next.name.empty() && next.number == 0) break;
      printf("  %s\n", FormatName(next).c_str());
      f = next;
    }
    std::vector<uint8_t> link;
    // The link is optional: if the server does not give it, the line is left out and Info goes on.
    if (OleCliGetData(srv_, OleCliNamed("ObjectLink"), &link) == OLE_OK) {
      std::vector<std::string> parts;
      std::string cur;
      for (uint8_t c : link) {
        // Each zero byte ends one string, so ZELWV, a.wav and WAVEOBJECT, each followed by a zero,
        // give three parts. Bytes after the last zero are dropped, and missing parts print as
        // empty.
        if (c == 0) {
          parts.push_back(cur);
          cur.clear();
        } else {
          cur.push_back((char)c);
        }
      }
      printf("link: class %s, document %s, item %s\n", parts.size() > 0 ? parts[0].c_str() : "",
             parts.size() > 1 ? parts[1].c_str() : "", parts.size() > 2 ? parts[2].c_str() : "");
    }
    bool protocol = false;
    OleCliQueryProtocol(srv_, "StdFileEditing", &protocol);
    printf("protocol StdFileEditing: %s\n", protocol ? "yes" : "no");
    return true;
  }

  bool WritePictures(std::string* err) {
    if (!opt_.picture.empty()) {
      std::vector<uint8_t> pict;
      OLESTATUS st = OleCliGetData(srv_, OleCliStandard(3), &pict);
      // The size test keeps begin() + 12 below within the data. A picture of 1012 bytes gives a
      // 1000-byte metafile.
      if (st != OLE_OK || pict.size() < 12) return Fail("GetData(picture)", st, err);
      // The mapping mode and extents come first; the file is the metafile.
      std::vector<uint8_t> wmf(pict.begin() + 12, pict.end());
      if (!WriteFileAtomic(opt_.picture, wmf, err)) return false;
      int32_t x, y;
      // The extents follow the 4-byte mapping mode, at offsets 4 and 8. memcpy is used because a
      // byte buffer promises no alignment for int32_t.
      memcpy(&x, pict.data() + 4, 4);
      memcpy(&y, pict.data() + 8, 4);
      Say("picture: %s (%d x %d hundredths of a millimetre)\n", opt_.picture.c_str(), x, y);
    }
    if (!opt_.bitmap.empty()) {
      std::vector<uint8_t> bmp;
      OLESTATUS st = OleCliGetData(srv_, OleCliStandard(2), &bmp);
      if (st != OLE_OK) return Fail("GetData(bitmap)", st, err);
      if (!WriteFileAtomic(opt_.bitmap, bmp, err)) return false;
      Say("bitmap: %s\n", opt_.bitmap.c_str());
    }
    return true;
  }

  void Close() {
    OleCliClose(srv_);
    OleCliRelease(srv_, 10000);
    srv_ = nullptr;
  }

 private:
  bool Fail(const char* what, OLESTATUS st, std::string* err) {
    *err = std::string(what) + " failed (status " + std::to_string(st) + ")";
    return false;
  }
  template <typename... A>
  void Say(const char* fmt, A... a) {
    if (!opt_.quiet) printf(fmt, a...);
    // Flushed each time so that progress shows at once even when the output goes to a pipe.
    fflush(stdout);
  }

  // A reference, so the Options must outlive the Session; main's copy does.
  const Options& opt_;
  // Null before Start, after a failed launch and after Close.
  OleCliServer* srv_ = nullptr;
};

// Returns the exit status: 0 for success, 1 for a failure while working, 2 for an unknown command.
int Run(const Options& o) {
  Session s(o);
  std::string err;
  auto die = [&](const std::string& e) {
    fprintf(stderr, "zelwave-embed: %s\n", e.c_str());
    return 1;
  };
  if (o.command != "edit" && o.command != "create" && o.command != "play" && o.command != "info") {
    fprintf(stderr, "zelwave-embed: unknown command %s (try --help)\n", o.command.c_str());
    return 2;
  }
  // Only create may name a file that does not exist yet. The others fail here, before a server is
  // started.
  if (o.command != "create") {
    struct stat st;
    if (stat(o.file.c_str(), &st) != 0) return die(o.file + ": " + strerror(errno));
  }
  if (!s.Start(&err)) return die(err);
  if (o.command == "edit") {
    // The order matters, and || stops at the first failure: the sound must be loaded before the
    // edit verb, or later Updates would overwrite the file with something else.
    if (!s.Open(false, &err) || !s.HandOver(&err) || !s.Verb(1, true, &err)) return die(err);
    return s.FollowEdits(&err) ? 0 : 1;
  }
  if (o.command == "create") {
    // There is no HandOver, as a new sound has no file to load.
    if (!s.Open(true, &err) || !s.Verb(1, true, &err)) return die(err);
    return s.FollowEdits(&err) ? 0 : 1;
  }
  if (o.command == "play") {
    if (!s.Open(false, &err) || !s.HandOver(&err) || !s.Verb(0, o.show, &err)) return die(err);
    s.WaitForEnd();
    return 0;
  }
  if (o.command == "info") {
    if (!s.Open(false, &err) || !s.HandOver(&err) || !s.Info(&err) || !s.WritePictures(&err))
      return die(err);
    // Nothing here waits for a user to end the server, so the object is closed explicitly.
    s.Close();
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> words;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not see it again. In
    // "--picture a.wmf info b.wav", i goes from 1 to 2 and the loop resumes at info. The value is
    // taken as it is, even if it begins with dashes.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        fprintf(stderr, "zelwave-embed: %s needs a value\n", a.c_str());
        exit(2);
      }
      *out = argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--version") {
      printf("zelwave-embed %s\n", kVersion);
      return 0;
    } else if (a == "--update-on-close") {
      o.updateOnClose = true;
    } else if (a == "--show") {
      o.show = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--picture") {
      value(&o.picture);
    } else if (a == "--bitmap") {
      value(&o.bitmap);
    } else if (a == "--server") {
      value(&o.server);
    } else if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
      fprintf(stderr, "zelwave-embed: unknown option %s (try --help)\n", a.c_str());
      return 2;
    } else {
      words.push_back(a);
    }
  }
  // Options may stand before, between or after the two words, but there must be exactly two: the
  // command, then the file.
  if (words.size() != 2) {
    Usage(stderr);
    return 2;
  }
  o.command = words[0];
  o.file = words[1];
  return Run(o);
}
