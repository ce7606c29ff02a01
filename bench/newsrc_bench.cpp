// The .newsrc benchmark: reading and writing a .newsrc of 100,000 groups with realistic read
// lists (a few MB) into and from the group table, against plain reading and writing of the same
// bytes in the same run.
//
// Output, one line per measure: "name ratio plain_seconds zaf_seconds" (best of several runs):
//   newsrc_read            scanning, parsing and entering every group (yyparse on the open file)
//                          against reading the file into memory;
//   newsrc_parse          reading the file and running the scanner and parser alone (no group
//                          table work) against the same;
//   newsrc_readnewsrc      the whole start-up read (with the back-up copy) against the same;
//   newsrc_write           updatenewsrc (formatting, temporary file, fsync, rename) against
//                          writing the same bytes to a file;
//   newsrc_write_durable   the same against writing the bytes with the same durability
//                          (temporary file, fsync, rename);
//   newsrc_format          building the text alone against the plain write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "model/artstruct.h"
#include "newsrc/newsrcfile.h"
#include "newsrc/rcparse.h"
#include "nntp/server.h"

namespace {

constexpr int GROUPS = 100000;
constexpr int RUNS = 5;

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Groups in a pseudo-random order (as users' files are), most unsubscribed, with read lists of
// a few runs as readers leave them.  The groups enter the table in another order, as they come
// from the server's list, so that the records lie in memory as the program's do, not in the
// order of the file.
std::string buildNewsrc() {
  std::mt19937 rng(4242);
  static const char* const top[] = {"alt", "comp", "sci", "rec", "soc", "news", "misc", "de"};
  std::string text = "options -n all\n";
  struct Listed {
    std::string name;
    long first, last;
  };
  std::vector<Listed> listed;
  char name[96];
  for (int i = 0; i < GROUPS; ++i) {
    int k = static_cast<int>((static_cast<long>(i) * 48271) % GROUPS);
    snprintf(name, sizeof name, "%s.bench.h%03d.group%06d", top[k % 8], (k / 8) % 500, k);
    long last = 1000 + static_cast<long>(rng() % 200000);
    long first = 1 + last / 3;
    listed.push_back(Listed{name, first, last});
    bool subscribed = i % 40 == 0;
    text += name;
    text += subscribed ? ':' : '!';
    if (i % 3 == 0) {
      text += " 1-" + std::to_string(last - static_cast<long>(rng() % 50));
    } else {
      long n = 1;
      char sep = ' ';
      for (int r = 0; r < 4 && n < last; ++r) {
        long hi = std::min(last, n + static_cast<long>(rng() % (last / 3 + 1)));
        text += sep + std::to_string(n);
        if (hi > n) text += "-" + std::to_string(hi);
        sep = ',';
        n = hi + 2 + static_cast<long>(rng() % 40);
      }
    }
    text += '\n';
  }
  std::shuffle(listed.begin(), listed.end(), std::mt19937(777));
  for (const Listed& l : listed)
    if (!newsGroupTableEnter(newsgroupNew(l.name.c_str(), l.first, l.last, false))) abort();
  return text;
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
}

double plainRead(const std::string& path) {
  double t = now();
  FILE* f = fopen(path.c_str(), "r");
  std::string data;
  char block[8192];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) data.append(block, n);
  fclose(f);
  t = now() - t;
  if (data.empty()) abort();
  return t;
}

double plainWrite(const std::string& path, const std::string& text, bool durable) {
  std::string temp = path + ".plain";
  double t = now();
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  writeAll(fd, text);
  if (durable) fsync(fd);
  close(fd);
  if (durable) rename(temp.c_str(), (path + ".copy").c_str());
  t = now() - t;
  return t;
}

// The scanner and parser alone over the same bytes (no group table work).
double zafParseOnly(const std::string& path) {
  double t = now();
  FILE* f = fopen(path.c_str(), "r");
  std::string data;
  char block[8192];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) data.append(block, n);
  fclose(f);
  std::optional<std::string> options;
  if (rcParse(data, RcParseActions{}, &options, nullptr) != RC_PARSE_OK) abort();
  return now() - t;
}

double zafRead() {
  freeNewsrc();
  double t = now();
  Newsrcfp = fopen(NewsrcFile->c_str(), "r");
  if (yyparse() != 0) abort();
  fclose(Newsrcfp);
  Newsrcfp = nullptr;
  t = now() - t;
  if (MaxGroupNumber != GROUPS) abort();
  return t;
}

double zafReadnewsrc() {
  freeNewsrc();
  newsrcReset();
  double t = now();
  if (!readnewsrc()) abort();
  return now() - t;
}

double zafFormat() {
  std::string text;
  double t = now();
  newsrcFormat(&text);
  return now() - t;
}

double zafWrite() {
  double t = now();
  if (!updatenewsrc()) abort();
  return now() - t;
}

void report(const char* name, double plain, double zaf) {
  printf("%s %.2f %.6f %.6f\n", name, zaf / plain, plain, zaf);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/zaf-newsrc-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  std::string path = dir + "/.newsrc";
  std::string backup = dir + "/.oldnewsrc";
  setenv("HOME", dir.c_str(), 1);
  unsetenv("NNTPSERVER");
  resourcesSetDefaults(&app_resources);
  connectLayers();  // the layers tied as in the program (app/startup.h)
  app_resources.newsrcFile = path.c_str();
  app_resources.saveNewsrcFile = backup.c_str();
  app_resources.nntpServer = nullptr;
  app_resources.cmdLineNntpServer = nullptr;
  active_read = 1;
  newsGroupTableCreate();
  std::string text = buildNewsrc();
  FILE* f = fopen(path.c_str(), "w");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  if (!readnewsrc()) return 1;
  // The plain writes write the bytes the program writes.
  std::string written;
  newsrcFormat(&written);

  double best[8] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
  for (int run = 0; run < RUNS; ++run) {
    best[0] = std::min(best[0], plainRead(path));
    best[1] = std::min(best[1], zafRead());
    best[2] = std::min(best[2], zafReadnewsrc());
    best[3] = std::min(best[3], plainWrite(path, written, false));
    best[4] = std::min(best[4], plainWrite(path, written, true));
    best[5] = std::min(best[5], zafWrite());
    best[6] = std::min(best[6], zafParseOnly(path));
    best[7] = std::min(best[7], zafFormat());
  }
  fprintf(stderr, "newsrc of %d groups, %zu bytes read, %zu bytes written\n", GROUPS, text.size(),
          written.size());
  report("newsrc_read", best[0], best[1]);
  report("newsrc_parse", best[0], best[6]);
  report("newsrc_readnewsrc", best[0], best[2]);
  report("newsrc_write", best[3], best[5]);
  report("newsrc_write_durable", best[4], best[5]);
  report("newsrc_format", best[3], best[7]);
  std::string cmd = "rm -rf '" + dir + "'";
  return system(cmd.c_str()) == 0 ? 0 : 1;
}
