// The kill file benchmark: a local kill file of 1,000 entries (subjects, authors and references
// with their headers named, a few plain patterns testing Subject and From, a few expiring, and
// one include of a file holding some of them) is read and applied to a group of 200,000 listed
// articles (threads with References chains, a few thousand authors), from reading the files to
// the last article marked.  The floor: compiling the same 1,000 expressions once, with the same
// library and syntax, and matching each against the same fields of every article once.
//
//   kill_bench [articles] [rounds]
//
// Output: "kill_<N>k ratio floor_seconds zaf_seconds"; bench/run adds the peak RSS.
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench_group.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "model/artstruct.h"
#include "reading/internals.h"
#include "reading/killfile.h"

namespace {

// One line of the kill files, with the expression and fields it stands for.
struct BenchEntry {
  std::string line;
  std::string expression;
  int fields;
};

// 1,000 entries: the last 50 go into the included file.
std::vector<BenchEntry> benchEntries(long articles) {
  std::vector<BenchEntry> out;
  std::mt19937 random(7);
  long now = long(time(nullptr));
  for (int i = 0; i < 1000; ++i) {
    std::string expiry = i % 100 == 7 ? "t30u" + std::to_string(now) : "";
    if (i % 10 < 4) {
      std::string e = "Topic number " + std::to_string(random() % (articles / 12 + 1)) + " of";
      out.push_back({"/^Subject: .*" + e + "/h" + expiry + ":j", "^" + std::string(".*") + e,
                     KILL_SUBJECT});
    } else if (i % 10 < 7) {
      std::string e = "<poster" + std::to_string(random() % 40000) + "@";
      out.push_back({"/^From: .*" + e + "/h" + expiry + ":j", "^.*" + e, KILL_FROM});
    } else if (i % 10 < 9) {
      std::string e = "<" + std::to_string(1 + random() % articles) + "\\.bench@";
      out.push_back({"/^References: .*" + e + "/h" + expiry + ":j", "^.*" + e, KILL_REFERENCES});
    } else {
      std::string e = "spam" + std::to_string(i);
      out.push_back({"/" + e + "/" + (expiry.empty() ? "" : expiry) + ":j", e, KILL_DEFAULT_FIELDS});
    }
  }
  return out;
}

bool writeText(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

void resetGroup(Newsgroup* g) {
  for (long n = g->first; n <= g->last; ++n) {
    ArtStruct* node = artStructGet(g, n, true);
    node->status = ART_LISTED;
    artStructSet(g, &node);
  }
}

long readCount(Newsgroup* g) {
  long count = 0;
  for (long n = g->first; n <= g->last; ++n)
    if (artStructGet(g, n, false)->status & ART_READ) ++count;
  return count;
}

double killWithZaf(Newsgroup* g, long* killed) {
  resetGroup(g);
  killFilesReset();
  auto start = std::chrono::steady_clock::now();
  read_local_kill_file(g);
  read_global_kill_file(g);
  killArticles(g, nullptr);
  double t = seconds(start);
  *killed = readCount(g);
  return t;
}

double floorPass(Newsgroup* g, const std::vector<BenchEntry>& entries, long* matches) {
  auto start = std::chrono::steady_clock::now();
  std::vector<re_pattern_buffer> compiled(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    compiled[i] = re_pattern_buffer{};
    compiled[i].fastmap = static_cast<char*>(malloc(256));
    if (re_compile_pattern(entries[i].expression.data(), entries[i].expression.size(),
                           &compiled[i])) exit(1);
  }
  *matches = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    for (long n = g->first; n <= g->last; ++n) {
      const ArtStruct* a = artStructGet(g, n, false);
      for (auto [field, text] : {std::pair{KILL_SUBJECT, a->subject}, std::pair{KILL_FROM, a->from},
                                 std::pair{KILL_REFERENCES, a->references}}) {
        if (!(entries[i].fields & field) || !text) continue;
        int length = int(strlen(text));
        if (re_search(&compiled[i], text, length, 0, length, nullptr) >= 0) {
          ++*matches;
          break;
        }
      }
    }
  }
  double t = seconds(start);
  for (auto& re : compiled) regfree(&re);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  long articles = argc > 1 ? atol(argv[1]) : 200000;
  int rounds = argc > 2 ? atoi(argv[2]) : 1;
  resourcesSetDefaults(&app_resources);
  app_resources.verboseKill = "";
  char scratch[] = "/tmp/zaf-killbench-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  std::string news = std::string(scratch) + "/News";
  mkdir(news.c_str(), 0755);
  app_resources.expandedSaveDir = strdup(news.c_str());
  Newsgroup* g = benchGroup("zaf.bench.kill", articles, FETCH_IDS | FETCH_REFS | FETCH_THREADS, false, true);
  CurrentGroup = g;

  std::vector<BenchEntry> entries = benchEntries(articles);
  std::string local = "# kill file of the benchmark\n", included;
  for (size_t i = 0; i < entries.size(); ++i)
    (i < entries.size() - 50 ? local : included) += entries[i].line + "\n";
  local += "include shared\n";
  if (!writeText(localKillFile(g, true), local) || !writeText(news + "/shared", included))
    return 1;

  double zaf = 1e9, floor = 1e9;
  long killed = 0, matches = 0;
  for (int i = 0; i < rounds; ++i) {
    zaf = std::min(zaf, killWithZaf(g, &killed));
    floor = std::min(floor, floorPass(g, entries, &matches));
  }
  killFilesReset();
  // Every article some entry matches is killed, and only those (each entry marks what it
  // matches; the floor counts the matches of every entry, so it counts at least as many).
  if (killed == 0 || killed > matches) {
    fprintf(stderr, "kill_bench: %ld articles killed, %ld matches\n", killed, matches);
    return 1;
  }
  fprintf(stderr, "kill_bench: %ld of %ld articles killed\n", killed, articles);
  printf("kill_%ldk %.2f %.4f %.4f\n", (articles + 500) / 1000, zaf / floor, floor, zaf);
  CurrentGroup = nullptr;
  newsGroupTableFree();
  for (const char* file : {"/News/zaf/bench/kill/KILL", "/News/shared", "/News/zaf/bench/kill",
                           "/News/zaf/bench", "/News/zaf", "/News", ""})
    (void)remove((std::string(scratch) + file).c_str());
  return 0;
}
