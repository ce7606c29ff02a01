// The group-entry benchmark: entering a group of 200,000 unread articles on the private INN
// instance (every setup stage: numbers, current article, subjects, authors, line counts,
// message-ids, references, threads) and formatting its index lines, against the floor: sending
// the same header requests on the same connection and merely receiving their replies.  Also
// reports the heap the entered group takes per article.
//
//   enter_bench HOST PORT GROUP [rounds [xhdr|overview]]
//
// With "xhdr" (the default) the server's overview is not used: the requests are one XHDR per
// header kind.  Output: "enter_<N>k ratio floor_seconds zaf_seconds", then
// "memory_per_article bytes_per_article xhdr_bytes_per_article total_heap_bytes"; the same two
// without line counts (names ending in "_nolines").  With "overview" entering goes through the
// server's overview (one OVER for the range): "enter_<N>k_overview ratio floor_seconds
// zaf_seconds" against receiving the same OVER replies, and "memory_per_article_overview
// bytes_per_article over_bytes_per_article total_heap_bytes", then "memory_parts_overview records
// B texts B other B": the bytes per article in record blocks, in text blocks (texts and thread
// children) and the rest from malloc.  bench/run adds the peak RSS of
// each run.
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "model/textstore.h"
#include "nntp/clientlib.h"
#include "nntp/server.h"
#include "reading/internals.h"

namespace {

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

bool UseOverview = false;

// The header requests entering the group sends, in order (stage 11 also asks for the subject of
// the current article, twice: a few bytes).
std::vector<std::string> headerCommands(long first, long last) {
  std::string range = " " + std::to_string(first) + "-" + std::to_string(last);
  if (UseOverview) {
    std::string one = " " + std::to_string(first) + "-" + std::to_string(first);
    std::string over = overviewCommand();
    return {over + range, over + one, over + one};
  }
  std::vector<std::string> commands = {"XHDR subject" + range, "XHDR from" + range};
  if (app_resources.displayLineCount) commands.push_back("XHDR lines" + range);
  for (const char* c : {"XHDR message-id", "XHDR references"}) commands.push_back(c + range);
  commands.insert(commands.end(), {"XHDR subject 1-1", "XHDR subject 1-1"});
  return commands;
}

// Sends the command on the session's socket and receives its reply up to the final ".".
// Returns the bytes received.
size_t receiveReply(const std::string& command) {
  std::string line = command + "\r\n";
  if (send(ser_wr_fp->fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) exit(1);
  std::vector<char> buffer(256 * 1024);
  std::string tail;
  size_t total = 0;
  int one = 1;
  for (;;) {
    setsockopt(ser_rd_fp->fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    ssize_t n = recv(ser_rd_fp->fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) exit(1);
    total += size_t(n);
    tail.append(buffer.data(), size_t(n));
    if (tail.size() > 5) tail.erase(0, tail.size() - 5);
    // A reply without data ends at its status line only when refused; ours all have data.
    if (tail == "\r\n.\r\n") return total;
  }
}

// The memory the program holds: malloc's blocks (those it maps alone included) and the model's
// own blocks of pages (article records and texts).
// Where the entered group's bytes are: the record blocks, the text blocks (texts and children
// lists) and the rest from malloc (the index of records, the shared-text table, ...).
struct HeapParts {
  size_t records = 0, texts = 0, other = 0;
};
HeapParts heapParts() {
  struct mallinfo2 info = mallinfo2();
  return {artStructBlockBytes(), artTextStoreBytes(), info.uordblks + info.hblkhd};
}
HeapParts LastParts;

size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd + artTextStoreBytes() + artStructBlockBytes();
}

Newsgroup* freshGroup(const char* name) {
  newsGroupTableCreate();
  newsrcArrayFree();
  Newsgroup* g = newsgroupNew(name, 1, 1, false);
  if (!newsGroupTableEnter(g)) exit(1);
  g->status = GROUP_SUBSCRIBED;
  g->fetch = FETCH_IDS | FETCH_REFS | FETCH_THREADS;
  if (!newsrcAppend(g)) exit(1);
  return g;
}

// Enters the group with every article unread and builds its index; the time taken.
double enterWithZaf(const char* name, long* articles, size_t* heap) {
  Newsgroup* g = freshGroup(name);
  // The numbers as the active list would give them.
  long first = 0, last = 0, count = 0;
  if (getgroup(g, &first, &last, &count, true) != 0) exit(1);
  g->first = first;
  g->last = last;
  if (!updateArticleArray(g, false)) exit(1);
  size_t before = heapInUse();
  HeapParts partsBefore = heapParts();
  auto start = std::chrono::steady_clock::now();
  if (enterNewsgroup(name, ENTER_SETUP) != EnterResult::Entered) {
    fprintf(stderr, "enter_bench: could not enter %s\n", name);
    exit(1);
  }
  int length = subjectIndexLine(80, nullptr, g, 0, true);
  std::string line(size_t(length) + 1, '\0');
  size_t bytes = 0;
  for (long n = g->first; n <= g->last; ++n) bytes += size_t(subjectIndexLine(80, line.data(), g, n, true));
  double t = seconds(start);
  if (bytes != size_t(length) * size_t(g->last - g->first + 1)) exit(1);
  *articles = g->last - g->first + 1;
  *heap = heapInUse() - before;
  HeapParts partsAfter = heapParts();
  LastParts = {partsAfter.records - partsBefore.records, partsAfter.texts - partsBefore.texts,
               partsAfter.other - partsBefore.other};
  releaseNewsgroupResources(g);
  exitNewsgroup();
  return t;
}

double receiveOnly(long first, long last, size_t* bytes) {
  auto start = std::chrono::steady_clock::now();
  *bytes = 0;
  for (const std::string& command : headerCommands(first, last)) *bytes += receiveReply(command);
  return seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: enter_bench HOST PORT GROUP [rounds]\n");
    return 2;
  }
  const char* group = argv[3];
  int rounds = argc > 4 ? atoi(argv[4]) : 3;
  UseOverview = argc > 5 && strcmp(argv[5], "overview") == 0;
  resourcesSetDefaults(&app_resources);
  connectLayers();  // the layers tied as in the program (app/startup.h)
  app_resources.nntpServer = argv[1];
  app_resources.nntpPort = argv[2];
  unsetenv("NNTPSERVER");
  FileCache = file_cache_create(nullptr, "zaf", 20, 0);
  start_server();
  // Learn what the server offers; without the overview it is then set aside.
  if (getgroup(freshGroup(group), nullptr, nullptr, nullptr, true) != 0) exit(1);
  if (overviewColumn("subject") < 0) {
    if (UseOverview) {
      fprintf(stderr, "enter_bench: the server offers no overview\n");
      return 1;
    }
  } else if (!UseOverview) {
    overviewRefused();  // OVER refused, and then XOVER: no overview
    overviewRefused();
  }
  if (UseOverview) {
    app_resources.displayLineCount = true;
    double zaf = 1e9, floor = 1e9;
    long articles = 0;
    size_t heap = 0, overBytes = 0;
    for (int i = 0; i < rounds; ++i) {
      zaf = std::min(zaf, enterWithZaf(group, &articles, &heap));
      floor = std::min(floor, receiveOnly(1, articles, &overBytes));
    }
    printf("enter_%ldk_overview %.2f %.4f %.4f\n", (articles + 500) / 1000, zaf / floor, floor, zaf);
    printf("memory_per_article_overview %.0f %.0f %zu\n", double(heap) / articles,
           double(overBytes) / articles, heap);
    printf("memory_parts_overview records %.0f texts %.0f other %.0f\n",
           double(LastParts.records) / articles, double(LastParts.texts) / articles,
           double(LastParts.other) / articles);
    close_server();
    newsGroupTableFree();
    file_cache_destroy_at_exit(FileCache);
    return 0;
  }

  // With line counts, INN reads every article file for "XHDR lines" (seconds for 200,000), so
  // the server's time dominates both sides; without them the comparison shows the program's own
  // cost.
  for (bool lineCounts : {true, false}) {
    app_resources.displayLineCount = lineCounts;
    double zaf = 1e9, floor = 1e9;
    long articles = 0;
    size_t heap = 0, xhdrBytes = 0;
    for (int i = 0; i < rounds; ++i) {
      zaf = std::min(zaf, enterWithZaf(group, &articles, &heap));
      floor = std::min(floor, receiveOnly(1, articles, &xhdrBytes));
    }
    const char* suffix = lineCounts ? "" : "_nolines";
    printf("enter_%ldk%s %.2f %.4f %.4f\n", (articles + 500) / 1000, suffix, zaf / floor, floor,
           zaf);
    printf("memory_per_article%s %.0f %.0f %zu\n", suffix, double(heap) / articles,
           double(xhdrBytes) / articles, heap);
  }
  close_server();
  newsGroupTableFree();
  file_cache_destroy_at_exit(FileCache);
  return 0;
}
