// The threading and sorting benchmark: a group of 200,000 listed articles (threads of varied
// size and depth, sequential message-ids, References chains, a few thousand authors, dates
// that mostly rise) is threaded from scratch and its index built under every sort key: the
// thread, subject and date criteria together (getSubjects with a full re-threading), then the
// author and number criteria.  The floor: one pass building a message-id table of the same
// articles, plus one library sort of the articles by the same keys (subject, date, author and
// number texts as stored).
//
//   sort_bench [articles] [rounds]
//
// Output: "sort_<N>k ratio floor_seconds zaf_seconds"; bench/run adds the peak RSS.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench_group.h"
#include "core/resources.h"
#include "model/artstruct.h"
#include "model/hash.h"
#include "reading/internals.h"
#include "reading/sort.h"

namespace {

// Threads from scratch and builds the index under every key; the time taken.
double sortWithZaf(Newsgroup* g, size_t* bytes) {
  auto start = std::chrono::steady_clock::now();
  art_sort_reset();
  art_sort_parse_sortlist("thread subject date");
  char* first = getSubjects(80, g->first, true);
  art_sort_reset();
  art_sort_parse_sortlist("author number");
  char* second = art_sort_doit(g, g->first, g->last, 80);
  double t = seconds(start);
  *bytes = strlen(first) + strlen(second);
  free(first);
  free(second);
  return t;
}

struct FloorEntry {
  long number;
  const ArtStruct* node;
};

double floorPass(Newsgroup* g, size_t* sum) {
  auto start = std::chrono::steady_clock::now();
  long count = g->last - g->first + 1;
  HashTable* ids = hash_table_create(int(count), hash_string_mix_calc, hash_string_compare,
                                     nullptr, nullptr, nullptr);
  std::vector<FloorEntry> entries;
  entries.reserve(size_t(count));
  for (long n = g->first; n <= g->last; ++n) {
    const ArtStruct* node = artStructGet(g, n, false);
    hash_table_insert(ids, node->id, reinterpret_cast<void*>(intptr_t{n}), 0);
    entries.push_back({n, node});
  }
  std::sort(entries.begin(), entries.end(), [](const FloorEntry& a, const FloorEntry& b) {
    if (int c = strcmp(a.node->subject, b.node->subject)) return c < 0;
    if (int c = strcmp(a.node->date, b.node->date)) return c < 0;
    if (int c = strcmp(a.node->author, b.node->author)) return c < 0;
    return a.number < b.number;
  });
  double t = seconds(start);
  *sum = size_t(entries.front().number + entries.back().number);
  hash_table_destroy(ids);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  long articles = argc > 1 ? atol(argv[1]) : 200000;
  int rounds = argc > 2 ? atoi(argv[2]) : 3;
  resourcesSetDefaults(&app_resources);
  connectLayers();  // the layers tied as in the program (app/startup.h)
  app_resources.displayLineCount = false;
  Newsgroup* g = benchGroup("zaf.bench.sort", articles, FETCH_DATES | FETCH_IDS | FETCH_REFS | FETCH_THREADS, true, false);
  CurrentGroup = g;
  double zaf = 1e9, floor = 1e9;
  size_t bytes = 0, sum = 0;
  for (int i = 0; i < rounds; ++i) {
    zaf = std::min(zaf, sortWithZaf(g, &bytes));
    floor = std::min(floor, floorPass(g, &sum));
  }
  if (bytes != size_t(2 * 80 * articles)) {
    fprintf(stderr, "sort_bench: index of %zu bytes, not %ld\n", bytes, 2 * 80 * articles);
    return 1;
  }
  printf("sort_%ldk %.2f %.4f %.4f\n", (articles + 500) / 1000, zaf / floor, floor, zaf);
  CurrentGroup = nullptr;
  newsGroupTableFree();
  return 0;
}
