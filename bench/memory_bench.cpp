// The memory benchmark: the memory a first start takes per group, with 100,000 and with
// 1,000,000 groups on the server.  Each size runs in a child process of its own against the
// loopback list server of this program: connect, "LIST" into the group table, create the
// .newsrc, make the add-mode list of the new groups, place all of them (as "quit" in add mode
// does), write the .newsrc and build the newsgroup-mode list.  The figure is the child's peak
// resident set growth over the run (VmHWM after, against VmRSS before, the peak reset at the
// start), divided by the number of groups; the heap still held at the end is given as well.
// Memory that grows faster than the number of groups shows as a ratio well above 1.
//
//   memory_bench [small [large]]      (default 100000 1000000)
//
// Output: "memory_startup_<N>k bytes_per_group peak_bytes heap_bytes seconds" for each size,
// then "memory_growth ratio bytes_per_group_small bytes_per_group_large": the large run's
// bytes per group over the small run's.
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/resources.h"
#include "list_server.h"
#include "model/artstruct.h"
#include "newsrc/newsrcfile.h"
#include "nntp/clientlib.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "uistate/addPlace.h"
#include "uistate/ngList.h"

namespace {

// The active list of `count` groups in a fixed pseudo-random order, names of varied length.
std::string buildList(int count) {
  std::vector<int> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(777));
  static const char* const top[] = {"alt", "comp", "sci", "rec", "soc", "news", "misc", "de"};
  std::string body;
  body.reserve(static_cast<size_t>(count) * 52);
  char line[160];
  for (int i : order) {
    snprintf(line, sizeof line, "%s.mem.h%03d.%.*sgroup%07d %010d %010d y\r\n", top[i % 8],
             (i / 8) % 500, i % 13, "abcdefghijklm", i, 1000 + i % 7919, 1 + i % 331);
    body += line;
  }
  return body;
}

// A value in kB from /proc/self/status ("VmRSS", "VmHWM"), or -1.
long statusKb(const char* key) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  size_t length = strlen(key);
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, key, length) == 0 && line[length] == ':') {
      value = atol(line + length + 1);
      break;
    }
  }
  fclose(f);
  return value;
}

size_t heapBytes() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

struct Figures {
  double peakBytes = 0;
  double heapBytes = 0;
  double seconds = 0;
};

// The measured run, in the child.  Fails (exit 1) when a step does not do its work.
Figures firstStart(int groups, int port, const std::string& dir) {
  std::string newsrc = dir + "/.newsrc";
  std::string backup = dir + "/.oldnewsrc";
  static std::string portText;
  portText = std::to_string(port);
  resourcesSetDefaults(&app_resources);
  connectLayers();  // the layers tied as in the program (app/startup.h)
  app_resources.nntpServer = "127.0.0.1";
  app_resources.nntpPort = portText.c_str();
  app_resources.newsrcFile = newsrc.c_str();
  app_resources.saveNewsrcFile = backup.c_str();

  // The peak from here on (the list the server sends is the parent's and not counted).
  if (FILE* f = fopen("/proc/self/clear_refs", "w")) {
    fputs("5", f);
    fclose(f);
  }
  long before = statusKb("VmRSS");
  size_t heapBefore = heapBytes();
  auto start = std::chrono::steady_clock::now();

  newsGroupTableCreate();
  start_server();
  getactive(false);
  if (ActiveGroupsCount != groups) {
    fprintf(stderr, "memory_bench: %d groups loaded, %d expected\n", ActiveGroupsCount, groups);
    exit(1);
  }
  if (!readnewsrc()) exit(1);
  char* fresh = newGroups();
  std::string list = fresh ? fresh : "";
  free(fresh);
  long cut = addPlaceGroups(&list, 0, static_cast<long>(list.size()), false, nullptr, 0);
  if (!list.empty() || cut <= 0 || MaxGroupNumber < static_cast<uint32_t>(groups)) {
    fprintf(stderr, "memory_bench: %u groups placed, %d expected\n", unsigned(MaxGroupNumber),
            groups);
    exit(1);
  }
  if (!updatenewsrc()) exit(1);
  std::string shown = ngListBuild(80, false);
  close_server();

  Figures f;
  f.seconds = seconds(start);
  f.peakBytes = static_cast<double>(statusKb("VmHWM") - before) * 1024.0;
  f.heapBytes = static_cast<double>(heapBytes() - heapBefore);
  return f;
}

// Runs one size in a child process; its figures come back through a pipe.
bool measure(int groups, Figures* out) {
  ListServer server;
  server.list = buildList(groups);
  server.start();
  char dir[] = "/tmp/zaf-memory-bench.XXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("HOME", dir, 1);
    setenv("DOTDIR", dir, 1);
    setenv("TMPDIR", dir, 1);
    unsetenv("NNTPSERVER");
    Figures f = firstStart(groups, server.port, dir);
    bool sent = write(fds[1], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  bool ok = pid > 0 && read(fds[0], out, sizeof *out) == static_cast<ssize_t>(sizeof *out);
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  server.stop();
  std::string cleanup = std::string("rm -rf '") + dir + "'";
  if (system(cleanup.c_str()) != 0) ok = false;
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int sizes[2] = {argc > 1 ? atoi(argv[1]) : 100000, argc > 2 ? atoi(argv[2]) : 1000000};
  double perGroup[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    Figures f;
    if (sizes[i] <= 0 || !measure(sizes[i], &f)) {
      fprintf(stderr, "memory_bench: the run with %d groups failed\n", sizes[i]);
      return 1;
    }
    perGroup[i] = f.peakBytes / sizes[i];
    printf("memory_startup_%dk %.0f %.0f %.0f %.2f\n", (sizes[i] + 500) / 1000, perGroup[i],
           f.peakBytes, f.heapBytes, f.seconds);
    fflush(stdout);
  }
  printf("memory_growth %.2f %.0f %.0f\n", perGroup[1] / perGroup[0], perGroup[0], perGroup[1]);
  return 0;
}
