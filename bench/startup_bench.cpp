// The start-up benchmark: the path from connecting to a usable newsgroup mode with 100,000
// groups on the server and a .newsrc that holds all of them, 2,000 subscribed with read lists:
// connect (greeting, "MODE READER"), "LIST" into the group table, read the .newsrc (with its
// back-up copy), and build the newsgroup-mode list.  The floor is receiving the "LIST" answer
// alone over the same kind of loopback socket from the same server.
//
//   startup_bench [rounds]
//
// Output: "startup_100k ratio floor_seconds zaf_seconds" (best of the rounds),
// "startup_100k_list_rebuild ratio floor_seconds rebuild_seconds": rebuilding the list after one
// group changed, against the same floor, and "startup_100k_phases connect list newsrc ngmode":
// the seconds of each step of the best round.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "core/resources.h"
#include "list_server.h"
#include "model/artstruct.h"
#include "newsrc/newsrcfile.h"
#include "nntp/clientlib.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "uistate/ngList.h"

namespace {

constexpr int GROUPS = 100000;
constexpr int SUBSCRIBED_EVERY = 50;  // 2,000 subscribed groups

std::string groupName(int i) {
  static const char* const top[] = {"alt", "comp", "sci", "rec", "soc", "news", "misc", "talk"};
  char name[96];
  snprintf(name, sizeof name, "%s.bench.h%03d.group%06d", top[i % 8], (i / 8) % 500, i);
  return name;
}

long lastOf(int i) { return 1000 + i % 7919; }

std::string buildList() {
  std::string body;
  char line[160];
  for (int i = 0; i < GROUPS; ++i) {
    int k = static_cast<int>((static_cast<long>(i) * 48271) % GROUPS);
    snprintf(line, sizeof line, "%s %010ld %010d y\r\n", groupName(k).c_str(), lastOf(k), 1);
    body += line;
  }
  return body;
}

// Every group of the server, in the user's own order; the subscribed ones read up to a few
// articles before their end, the others with a read list too.
std::string buildNewsrc() {
  std::string text;
  char line[200];
  for (int i = 0; i < GROUPS; ++i) {
    bool subscribed = i % SUBSCRIBED_EVERY == 0;
    long last = lastOf(i);
    snprintf(line, sizeof line, "%s%c 1-%ld,%ld\n", groupName(i).c_str(), subscribed ? ':' : '!',
             last - 20, last - 10);
    text += line;
  }
  return text;
}



struct Result {
  double startup = 0;
  double rebuild = 0;
  double connect = 0, list = 0, newsrc = 0, ngmode = 0;
  double status = 0;
  size_t lines = 0;
  size_t statusLines = 0;
};

Result startupWithZaf() {
  freeNewsrc();
  newsGroupTableFree();
  newsrcReset();
  serverReset();
  activeReset();
  ngListReset();
  Result r;
  auto start = std::chrono::steady_clock::now();
  auto phase = start;
  auto lap = [&phase](double* into) {
    *into = seconds(phase);
    phase = std::chrono::steady_clock::now();
  };
  newsGroupTableCreate();
  start_server();
  lap(&r.connect);
  getactive(false);
  lap(&r.list);
  if (!readnewsrc()) {
    fprintf(stderr, "startup_bench: the .newsrc was not read\n");
    exit(1);
  }
  lap(&r.newsrc);
  std::string list = ngListBuild(80, false);
  lap(&r.ngmode);
  r.startup = seconds(start);
  r.lines = static_cast<size_t>(std::count(list.begin(), list.end(), '\n'));
  // One group read further: the list is rebuilt, and only that line is formatted again.
  Newsgroup* g = Newsrc[SUBSCRIBED_EVERY * 7];
  artListStatusRange(g, g->last - 3, g->last, 0, ART_READ);
  start = std::chrono::steady_clock::now();
  std::string again = ngListBuild(80, false);
  r.rebuild = seconds(start);
  // The status lines of all-groups mode, formatted once in alphabetical order.
  start = std::chrono::steady_clock::now();
  char* status = getStatusString(80, true, nullptr);
  r.status = seconds(start);
  if (status) r.statusLines = static_cast<size_t>(std::count(status, status + strlen(status), '\n'));
  free(status);
  close_server();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 5;
  char dir[] = "/tmp/zaf-startup-bench.XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  std::string newsrc = std::string(dir) + "/.newsrc";
  std::string backup = std::string(dir) + "/.oldnewsrc";
  setenv("HOME", dir, 1);
  setenv("DOTDIR", dir, 1);
  setenv("TMPDIR", dir, 1);
  unsetenv("NNTPSERVER");
  if (FILE* f = fopen(newsrc.c_str(), "w")) {
    std::string text = buildNewsrc();
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }

  ListServer server;
  server.list = buildList();
  server.start();
  static std::string port = std::to_string(server.port);
  resourcesSetDefaults(&app_resources);
  connectLayers();  // the layers tied as in the program (app/startup.h)
  app_resources.nntpServer = "127.0.0.1";
  app_resources.nntpPort = port.c_str();
  app_resources.newsrcFile = newsrc.c_str();
  app_resources.saveNewsrcFile = backup.c_str();

  double floor = 1e9;
  Result best;
  best.startup = best.rebuild = 1e9;
  double status = 1e9;
  for (int i = 0; i < rounds; ++i) {
    floor = std::min(floor, receiveOnly("127.0.0.1", server.port));
    Result r = startupWithZaf();
    if (r.lines != GROUPS / SUBSCRIBED_EVERY) {
      fprintf(stderr, "startup_bench: %zu lines listed, %d expected\n", r.lines,
              GROUPS / SUBSCRIBED_EVERY);
      return 1;
    }
    if (r.startup < best.startup) {
      double rebuild = best.rebuild;
      best = r;
      best.rebuild = rebuild;
    }
    best.rebuild = std::min(best.rebuild, r.rebuild);
    if (r.statusLines != GROUPS) {
      fprintf(stderr, "startup_bench: %zu status lines, %d expected\n", r.statusLines, GROUPS);
      return 1;
    }
    status = std::min(status, r.status);
  }
  server.stop();
  printf("startup_100k %.2f %.4f %.4f\n", best.startup / floor, floor, best.startup);
  printf("startup_100k_list_rebuild %.2f %.4f %.4f\n", best.rebuild / floor, floor, best.rebuild);
  // Where the start-up time goes (seconds of the best round): connecting, the group list, the
  // .newsrc, the newsgroup-mode list.
  printf("startup_100k_phases %.4f %.4f %.4f %.4f\n", best.connect, best.list, best.newsrc,
         best.ngmode);
  // The floor of opening all-groups mode in the window (bench/allmode_gui_bench.py): formatting
  // the status lines of every group once.
  printf("status_lines_100k %.4f\n", status);
  std::string cleanup = std::string("rm -rf '") + dir + "'";
  return system(cleanup.c_str()) == 0 ? 0 : 1;
}
