// A fresh directory under $TMPDIR (or /tmp) for one test, removed with
// everything in it afterwards.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

struct ScratchDir {
  std::string path;
  // Under $TMPDIR (or /tmp), or under `under` when one is given (the build
  // tree, for tests that run the program from it); `path` stays empty when
  // no folder could be made.
  ScratchDir() : ScratchDir("") {}
  explicit ScratchDir(const std::string& under, const std::string& name = "zelwave-test") {
    const char* base = getenv("TMPDIR");
    std::string root = !under.empty() ? under : std::string(base && base[0] ? base : "/tmp");
    std::string t = root + "/" + name + "-XXXXXX";
    if (mkdtemp(t.data())) path = t;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // A test may have taken the owner's rights from a folder inside: they are
  // given back first, so everything goes.
  // ZEL_KEEP_SCRATCH in the environment keeps them, to look at.
  ~ScratchDir() {
    if (path.empty() || getenv("ZEL_KEEP_SCRATCH")) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(path, ec))
      if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};
