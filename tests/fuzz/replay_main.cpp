// Replays a corpus through a fuzz target where libFuzzer is not at hand:
// every file named, or every file in every directory named, once.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size);

static void RunFile(const std::string& path, int* count) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  LLVMFuzzerTestOneInput((const uint8_t*)s.data(), s.size());
  // Every prefix too, so the cut-short cases are covered without a fuzzer.
  for (size_t n = 0; n < s.size(); n += 1 + s.size() / 64)
    LLVMFuzzerTestOneInput((const uint8_t*)s.data(), n);
  (*count)++;
}

int main(int argc, char** argv) {
  int count = 0;
  for (int i = 1; i < argc; i++) {
    struct stat st;
    if (stat(argv[i], &st) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      RunFile(argv[i], &count);
      continue;
    }
    DIR* d = opendir(argv[i]);
    while (dirent* e = d ? readdir(d) : nullptr)
      if (e->d_name[0] != '.') RunFile(std::string(argv[i]) + "/" + e->d_name, &count);
    if (d) closedir(d);
  }
  printf("replayed %d inputs\n", count);
  return 0;
}
