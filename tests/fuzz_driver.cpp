// Runs a fuzz target's LLVMFuzzerTestOneInput over every file of its seed corpus, so that the
// normal build exercises each target on every test run without libFuzzer.
//
// Usage: <target>_corpus PATH...   (each PATH a file or a directory of files, not recursive)
// Exit status 0 when every input ran; 1 when a path cannot be read or no input was found.  A
// crash, sanitizer report or abort in the target ends the run as it would under libFuzzer.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

bool fuzzReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FilePtr f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out->insert(out->end(), buf, buf + n);
  return !std::ferror(f.get());
}

// The regular files named by `path`, sorted; false when it cannot be read.
bool fuzzListInputs(const std::string& path, std::vector<std::string>* out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    out->push_back(path);
    return true;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (!dir) return false;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir.get())) {
    std::string full = path + "/" + e->d_name;
    if (e->d_name[0] != '.' && stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      names.push_back(full);
  }
  std::sort(names.begin(), names.end());
  out->insert(out->end(), names.begin(), names.end());
  return true;
}

// Runs one input from a buffer of exactly its size, so that reading past it is caught.
void fuzzRunOne(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), exact.get());
  LLVMFuzzerTestOneInput(exact.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!fuzzListInputs(argv[i], &inputs)) {
      std::fprintf(stderr, "fuzz_driver: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "fuzz_driver: no inputs\n");
    return 1;
  }
  std::vector<uint8_t> bytes;
  for (const std::string& path : inputs) {
    if (!fuzzReadFile(path, &bytes)) {
      std::fprintf(stderr, "fuzz_driver: cannot read %s\n", path.c_str());
      return 1;
    }
    fuzzRunOne(bytes);
  }
  std::printf("fuzz_driver: ran %zu inputs\n", inputs.size());
  return 0;
}
