// Entering groups: the kill files applied to the new articles of a group.
#include <regex.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/screen.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "model/hash.h"
#include "model/idtable.h"
#include "model/snapshot.h"
#include "model/textstore.h"
#include "nntp/server.h"
#include "reading/artformat.h"
#include "reading/internals.h"
#include "reading/internals_enter_internal.h"
#include "reading/killfile.h"
#include "reading/ownposts.h"
#include "reading/prefetch.h"
#include "reading/savedir.h"

using namespace internals;

namespace {

// ---- Kill files ----

// The first article kill files look at: above the local file's "THRU" value, not below the
// current article; beyond `last` when the file has been applied to every article.
long killStart(const Newsgroup* g) {
  long thru = g->killFile ? g->killFile->thru : 0;
  long start = thru >= g->last ? g->last + 1 : thru + 1;
  if (start < g->current) start = g->current;
  if (start < g->first) start = g->first;
  return start;
}

bool killNew(const ArtStruct* node) { return !(node->status & (ART_KILL_CHECKED | ART_MISSING)); }

// The end of a chunk of `chunk` new articles from `start` (articles already checked or missing
// do not count); *count receives the number of new articles up to it.
long killChunkEnd(Newsgroup* g, long start, long chunk, long* count) {
  *count = 0;
  for (long pos = start; pos <= g->last;) {
    ArtStruct* node = artStructGet(g, pos, false);
    long end = runEnd(node, g->last);
    if (killNew(node)) {
      long n = end - pos + 1;
      if (chunk > 0 && *count + n >= chunk) {
        long stop = pos + (chunk - *count) - 1;
        *count = chunk;
        return stop;
      }
      *count += n;
    }
    pos = end + 1;
  }
  return g->last;
}

bool verbose(char letter) {
  return app_resources.verboseKill && strchr(app_resources.verboseKill, letter);
}

// True when the entry finds a match in one of the texts it tests, tried in the order Subject,
// From, Date, Newsgroups, Message-ID, References, Xref; *tested tells whether any was there.
bool killEntryMatches(KillEntry* entry, const ArtStruct* a, bool* tested) {
  const struct {
    int field;
    const char* text;
  } texts[] = {{KILL_SUBJECT, a->subject}, {KILL_FROM, a->from},   {KILL_DATE, a->date},
               {KILL_NEWSGROUPS, a->newsgroups}, {KILL_ID, a->id}, {KILL_REFERENCES, a->references},
               {KILL_XREF, a->xref}};
  *tested = false;
  for (const auto& t : texts) {
    if (!(entry->fields & t.field) || !t.text) continue;
    *tested = true;
    if (kill_entry_match(entry, t.text)) return true;
  }
  return false;
}

struct KillCounts {
  long killed = 0;
  long unread = 0;
  long saved = 0;
  long threads = 0;
};

// The reports of one entry within one step, shown as one update of the Information window
// (the same text as one message per article).
struct KillReports {
  int name = newMesgPaneName();
  std::string text;
  std::string last;

  void add(const char* what, const char* subject) {
    last = std::string(what) + " - " + (subject ? subject : "");
    if (!text.empty()) text += "\n          ";
    text += last;
  }
  void flush() {
    if (text.empty()) return;
    // Without the Information window for them, such messages replace each other on the info
    // line: only the last one stays to be seen.
    mesgPane(MESG_INFO, name, "%s", app_resources.info ? text.c_str() : last.c_str());
    text.clear();
  }
};

void setStatus(Newsgroup* g, long n, uint16_t clear, uint16_t set) {
  ArtStruct* node = artStructGet(g, n, true);
  node->status = static_cast<uint16_t>((node->status & ~clear) | set);
  artStructSet(g, &node);
}

// A thread kill: an entry on the References of the article's thread goes into the file of the
// pass (`which`), once per thread and application.
void addThreadKill(Newsgroup* g, int which, KillEntry* entry, const ArtStruct* a,
                   std::set<std::string>* added) {
  std::string id;
  if (entry->command == KILL_ROOT_THREAD && a->references) {
    const char* root = getFirstReference(a->references);
    if (root) id = root;
  }
  if (id.empty() && a->id) id = a->id;
  if (id.empty()) return;
  std::string expression = stringToRegexp(id.c_str(), MAX_KILL_PATTERN_VALUE_LENGTH + 2);
  if (expression.empty() || !added->insert(expression).second) return;
  add_kill_entry(g, which, "References", expression.c_str());
}

// One pass over the local (which = 1) or the global (0) file for the articles start..end.
void killPass(Newsgroup* g, int which, long start, long end, KillCounts* counts) {
  std::set<std::string> threadsAdded;
  int position = 0;
  while (KillEntry* entry = kill_file_iter(g, which, &position)) {
    if (entry->type != KILL_ENTRY) continue;
    KillReports reports;
    for (long n = start; n <= end;) {
      ArtStruct* node = artStructGet(g, n, false);
      long runLast = runEnd(node, end);
      bool read = node->status & ART_READ;
      bool wanted = killNew(node) && (entry->command == KILL_SAVE ||
                                      (entry->command == KILL_UNREAD ? read : !read));
      bool tested = false;
      if (!wanted || !killEntryMatches(entry, node, &tested)) {
        // The whole run shares the state, texts and so the outcome.
        n = runLast + 1;
        continue;
      }
      kill_update_last_used(which ? g->killFile : GlobalKillFile, entry);
      std::string subject = node->subject ? node->subject : "";
      switch (entry->command) {
        case KILL_UNREAD:
          setStatus(g, n, ART_READ, 0);
          ++counts->unread;
          if (verbose('m')) reports.add("marked unread", subject.c_str());
          break;
        case KILL_SAVE:
          if (KillSaveArticle && KillSaveArticle(g, n)) {
            ++counts->saved;
            if (verbose('s')) reports.add("saved", subject.c_str());
          }
          break;
        case KILL_THREAD:
        case KILL_ROOT_THREAD:
          addThreadKill(g, which, entry, node, &threadsAdded);
          ++counts->threads;
          if (verbose('t')) reports.add("killed thread", subject.c_str());
          [[fallthrough]];
        case KILL_JUNK:
          setStatus(g, n, 0, ART_READ);
          ++counts->killed;
          if (verbose('j')) reports.add("killed", subject.c_str());
          break;
        default:
          mesgPane(MESG_ERROR, 0, "Internal ZAF error: unknown response %d from %s in %s.",
                   entry->command, "kill_file_iter(action_flags)", "killArticles");
          break;
      }
      ++n;
    }
    reports.flush();
  }
}

void killSummary(const Newsgroup* g, const KillCounts& c) {
  int name = newMesgPaneName();
  auto plural = [](long n) { return n == 1 ? "" : "s"; };
  if (c.killed && verbose('j'))
    mesgPane(MESG_INFO, name, "killed %ld article%s in %s", c.killed, plural(c.killed), g->name);
  if (c.unread && verbose('m'))
    mesgPane(MESG_INFO, name, "marked %ld article%s unread in %s", c.unread, plural(c.unread),
             g->name);
  if (c.saved && verbose('s'))
    mesgPane(MESG_INFO, name, "saved %ld article%s in %s", c.saved, plural(c.saved), g->name);
  if (c.threads && verbose('t'))
    mesgPane(MESG_INFO, name, "killed %ld thread%s in %s", c.threads, plural(c.threads), g->name);
}

}  // namespace

bool killArticles(Newsgroup* g, long* chunk) {
  if (!g || g->last < g->first) return true;
  artListSet(g);
  long start = killStart(g);
  long count = 0;
  long end = killChunkEnd(g, start, chunk ? *chunk : 0, &count);
  KillFile* local = g->killFile;
  if (local && local->count() > 0 && end > local->thru) {
    local->thru = end;
    local->modified = true;
  }
  KillCounts counts;
  killPass(g, 1, start, end, &counts);
  killPass(g, 0, start, end, &counts);
  artListStatusRange(g, start, end, 0, ART_KILL_CHECKED);
  killSummary(g, counts);
  if (end < g->last) {
    if (chunk) *chunk = count;
    return false;
  }
  return true;
}

bool checkKillFiles(Newsgroup* g, bool bounded) {
  uint8_t before = g->fetch;
  // Without a save directory there are no kill files.
  if (!createNewsDir()) return true;
  read_local_kill_file(g);
  read_global_kill_file(g);
  if (g->fetch != before) return false;
  if (!has_kill_files(g)) return true;
  std::string text = std::string("Processing KILL file for newsgroup `") + g->name + "'...";
  info(text.c_str(), !bounded || FinishingPrefetch);
  if (g != KillChunkGroup) {
    KillChunkGroup = g;
    KillChunkSize = CHUNK_MIN;
  }
  if (bounded) {
    time_t started = time(nullptr);
    long chunk = KillChunkSize;
    if (!killArticles(g, &chunk)) {
      KillChunkSize = adaptChunkSize(KillChunkSize, long(time(nullptr) - started));
      return false;
    }
  } else {
    killArticles(g, nullptr);
  }
  info((text + " done").c_str(), false);
  return true;
}
