// The kill file benchmarks.
//
// kill_<N>k: a local kill file of 1,000 entries (subjects, authors and references with their
// headers named, a few plain patterns testing Subject and From, a few expiring, and one include
// of a file holding some of them) is read and applied to a group of 200,000 listed articles
// (threads with References chains, a few thousand authors), from reading the files to the last
// article marked.  The floor: compiling the same 1,000 expressions once, with the same library
// and syntax, and matching each against the same fields of every article once.
//
// kill_entries_<N>k (--entries): a global kill file of 100,000 entries as years of kill
// commands leave it (subjects as the kill commands write them, a few with an expiry, a tenth
// authors, some real regular expressions, a few of them the same) is read and applied to a
// group of 40 articles with subjects of 400 to 4,000 characters.  The floor: compiling each of
// the same 100,000 expressions once, matching it against the same fields of every article and
// freeing it (one compiled at a time, so that the floor's own memory stays small and the peak
// RSS is ZAF's).  Its peak memory after ZAF's part goes to standard error too.
//
//   kill_bench [articles] [rounds]
//   kill_bench --entries [entries] [articles]
//
// Output: "kill_<N>k ratio floor_seconds zaf_seconds" or "kill_entries_<N>k ratio
// floor_seconds zaf_seconds"; bench/run adds the peak RSS.
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "app/startup.h"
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

// ---- A kill file of many entries ----

// The peak resident set of the process so far, in kilobytes (VmHWM).
long peakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return atol(line.c_str() + 6);
  return 0;
}

// A subject of `length` characters or so: words of a vocabulary of 3,000 (the first ones the
// most frequent, as in any language), some with characters kill commands must escape.
std::string wordyText(std::mt19937* random, size_t length) {
  static std::vector<std::string> vocabulary;
  if (vocabulary.empty()) {
    static const char* const syllables[] = {"ka", "re", "mo", "ti", "su", "ne", "lo", "var",
                                            "pi", "do", "gen", "ax", "ul", "ber", "so", "qui"};
    static const char* const marks[] = {"[ANN]", "(long)", "Re:", "?", "$", "+", "v1.2", "{x}",
                                        "^", "/", "*", "%"};
    std::mt19937 words(17);
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      for (size_t n = 1 + words() % 3; n > 0; --n) w += syllables[words() % 16];
      if (i % 13 == 0) w += marks[words() % 12];
      vocabulary.push_back(w);
    }
  }
  std::string text;
  while (text.size() < length) {
    if (!text.empty()) text += ' ';
    // Zipf-like: index k with a weight near 1/k.
    double u = std::uniform_real_distribution<double>(0, 1)(*random);
    size_t k = static_cast<size_t>(std::pow(3000.0, u)) - 1;
    text += vocabulary[std::min(k, vocabulary.size() - 1)];
  }
  return text;
}

// The entries of the big file (every seventh of them on a subject of the group's), and the
// group's subjects.
std::vector<BenchEntry> manyEntries(long count, const std::vector<std::string>& subjects) {
  static const char* const expressions[] = {
      "[Ff]ree.*[Mm]oney",          "make.*money.*fast",        "\\(cheap\\|discount\\) [a-z]+ offer",
      "[0-9][0-9]*% off",           "\\<viagra\\>",             "^\\(Re: \\)*[Ww]ork from home",
      "[Ss]pam\\|[Ee]ggs",          "hot.*singles.*near",       "^AD[VS]:",
      "lose [0-9]+ pounds"};
  std::vector<BenchEntry> out;
  std::mt19937 random(99);
  long now = long(time(nullptr));
  for (long i = 0; i < count; ++i) {
    std::string expiry = i % 100 == 3 ? "t30u" + std::to_string(now) : "";
    if (i % 100 < 3) {
      // A real regular expression, on both default headers; the same ones come back.
      std::string e = expressions[i % 10];
      if (i % 300 >= 100) e += std::to_string(i % 997);
      out.push_back({"/" + e + "/" + expiry + ":j", e, KILL_DEFAULT_FIELDS});
    } else if (i % 10 == 5) {
      std::string author = stringToRegexp(authorOf(long(random() % 40000)).c_str(), 454);
      out.push_back({"/^From: .*" + author + "/h" + expiry + ":j", "^.*" + author, KILL_FROM});
    } else {
      std::string subject = i % 7000 == 0 ? subjects[size_t(i / 7000) % subjects.size()]
                                          : wordyText(&random, 20 + random() % 100);
      std::string e = stringToRegexp(subject.c_str(), 454);
      out.push_back({"/^Subject: .*" + e + "/h" + expiry + ":j", "^.*" + e, KILL_SUBJECT});
    }
  }
  return out;
}

// A group of `articles` articles whose subjects take 400 to 4,000 characters.
Newsgroup* longSubjectGroup(long articles, std::vector<std::string>* subjects) {
  newsGroupTableCreate();
  Newsgroup* g = newsgroupNew("zaf.bench.kill.entries", 1, articles, false);
  if (!newsGroupTableEnter(g)) exit(1);
  g->status = GROUP_SUBSCRIBED;
  artListSet(g);
  std::mt19937 random(5);
  for (long n = 1; n <= articles; ++n) {
    subjects->push_back(wordyText(&random, 400 + random() % 3601));
    std::string author = authorOf(long(random() % 40000));
    ArtStruct* node = artStructGet(g, n, true);
    node->subject = strdup(subjects->back().c_str());
    node->author = strdup(author.c_str());
    node->from = strdup(author.c_str());
    node->status = ART_LISTED;
    artStructSet(g, &node);
  }
  return g;
}

// Compiles each expression once, matches it against the fields it tests of every article and
// frees it: the articles some expression matches.
double manyFloor(Newsgroup* g, const std::vector<BenchEntry>& entries, std::set<long>* matched) {
  auto start = std::chrono::steady_clock::now();
  for (const BenchEntry& e : entries) {
    re_pattern_buffer re{};
    re.fastmap = static_cast<char*>(malloc(256));
    if (re_compile_pattern(e.expression.data(), e.expression.size(), &re)) exit(1);
    for (long n = g->first; n <= g->last; ++n) {
      const ArtStruct* a = artStructGet(g, n, false);
      for (auto [field, text] : {std::pair{KILL_SUBJECT, a->subject}, std::pair{KILL_FROM, a->from}}) {
        if (!(e.fields & field) || !text) continue;
        int length = int(strlen(text));
        if (re_search(&re, text, length, 0, length, nullptr) >= 0) {
          matched->insert(n);
          break;
        }
      }
    }
    regfree(&re);
  }
  return seconds(start);
}

int manyEntriesBench(long count, long articles, const std::string& news) {
  std::vector<std::string> subjects;
  Newsgroup* g = longSubjectGroup(articles, &subjects);
  CurrentGroup = g;
  {
    // Made again for the floor: ZAF's part runs without the benchmark's own copy.
    std::vector<BenchEntry> entries = manyEntries(count, subjects);
    std::string text = "# kill file of the benchmark\n";
    for (const BenchEntry& e : entries) text += e.line + "\n";
    if (!writeText(news + "/KILL", text)) return 1;
  }
  long killed = 0;
  double zaf = killWithZaf(g, &killed);
  long zafPeak = peakKilobytes();
  killFilesReset();
  std::set<long> matched;
  double floor = manyFloor(g, manyEntries(count, subjects), &matched);
  if (killed == 0 || killed != long(matched.size())) {
    fprintf(stderr, "kill_bench: %ld articles killed, the floor matched %zu\n", killed,
            matched.size());
    return 1;
  }
  fprintf(stderr, "kill_bench: %ld of %ld articles killed; peak RSS after ZAF's part %ld kB\n",
          killed, articles, zafPeak);
  printf("kill_entries_%ldk %.2f %.4f %.4f\n", (count + 500) / 1000, zaf / floor, floor, zaf);
  CurrentGroup = nullptr;
  newsGroupTableFree();
  (void)remove((news + "/KILL").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool many = argc > 1 && strcmp(argv[1], "--entries") == 0;
  if (many) {
    --argc;
    ++argv;
  }
  long articles = argc > 1 ? atol(argv[1]) : 200000;
  int rounds = argc > 2 ? atoi(argv[2]) : 1;
  resourcesSetDefaults(&app_resources);
  connectLayers();  // the layers tied as in the program (app/startup.h)
  app_resources.verboseKill = "";
  char scratch[] = "/tmp/zaf-killbench-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  std::string news = std::string(scratch) + "/News";
  mkdir(news.c_str(), 0755);
  app_resources.expandedSaveDir = strdup(news.c_str());
  if (many) {
    int result = manyEntriesBench(argc > 1 ? atol(argv[1]) : 100000, argc > 2 ? atol(argv[2]) : 40,
                                  news);
    (void)remove(news.c_str());
    (void)remove(scratch);
    return result;
  }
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
