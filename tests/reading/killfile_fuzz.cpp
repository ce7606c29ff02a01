// Fuzz target for the kill file reader: any bytes, read as a kill file that may include the seed
// files (copied into a scratch save directory under their own names) and the local kill file of
// a group, must be read, iterated and written without a crash or undefined behaviour, and:
//   - every entry an expanding iteration hands out is a compiled kill entry, and it ends;
//   - the written form of the entries, read again, gives the same written form.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "model/artstruct.h"
#include "reading/killfile.h"
#include "fuzz_target.h"

namespace {

std::string Scratch;  // HOME, holding the save directory; removed at exit
std::string SaveDir;
Newsgroup* Group = nullptr;

bool writeFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

std::string readFile(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return text;
}

// Copies the regular files of `dir` into the save directory under their own names.
void copySeeds(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string from = std::string(dir) + "/" + e->d_name;
    struct stat st;
    if (e->d_name[0] == '.' || stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    writeFile(SaveDir + "/" + e->d_name, readFile(from));
  }
  closedir(d);
}

// The written form of every entry of the file, one a line, with its THRU line.
std::string writtenForm(const KillFile* file) {
  std::string text;
  if (file->thru) text += "THRU " + std::to_string(file->thru) + "\n";
  for (const auto& entry : file->entries) text += unparse_kill_entry(entry.get()) + "\n";
  return text;
}

int removeOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void removeScratch() {
  killFilesReset();
  (void)nftw(Scratch.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* tmp = getenv("TMPDIR");
  std::string scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/zaf-killfuzz-XXXXXX";
  fuzzCheck(mkdtemp(scratch.data()) != nullptr);
  Scratch = scratch;
  atexit(removeScratch);
  setenv("HOME", scratch.c_str(), 1);
  SaveDir = scratch + "/News";
  fuzzCheck(mkdir(SaveDir.c_str(), 0755) == 0);
  resourcesSetDefaults(&app_resources);
  connectLayers();  // the layers tied as in the program (app/startup.h)
  app_resources.expandedSaveDir = strdup(SaveDir.c_str());
  ZAFState = STATE_DISPLAY_UP;
  newsGroupTableCreate();
  Group = newsgroupNew("zaf.fuzz", 1, 100, false);
  fuzzCheck(newsGroupTableEnter(Group));
  // The group's local kill file includes the input, so group includes can close cycles.
  fuzzCheck(writeFile(localKillFile(Group, true), "/group/:j\ninclude input\n"));
  for (int i = 1; i < *argc; ++i)
    if ((*argv)[i][0] != '-') copySeeds((*argv)[i]);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fakeScreenReset();
  FakeConfirmAnswers.assign(64, true);
  std::string input = SaveDir + "/input";
  if (!writeFile(input, std::string(reinterpret_cast<const char*>(data), size))) return 0;

  uint8_t needs = 0;
  KillFile* file = read_kf(input.c_str(), nullptr, &needs);
  fuzzCheck(file != nullptr);
  int position = 0;
  size_t handedOut = 0;
  while (KillEntry* entry = kf_iter(file, &position, true)) {
    fuzzCheck(entry->type == KILL_ENTRY);
    fuzzCheck(++handedOut < 1000000);
    (void)kill_entry_match(entry, "Subject: fuzz\nFrom: someone@example.org");
    kill_update_last_used(file, entry);
  }
  std::string once = writtenForm(file);
  (void)write_kf(file);
  killFilesReset();
  fakeScreenReset();

  std::string again = SaveDir + "/again";
  if (writeFile(again, once)) {
    KillFile* reread = read_kf(again.c_str(), nullptr, &needs);
    fuzzCheck(writtenForm(reread) == once);
    // Written back through the store (the includes it read with it are written when let go).
    reread->modified = true;
    (void)write_kf(reread);
  }
  killFilesReset();
  return 0;
}
