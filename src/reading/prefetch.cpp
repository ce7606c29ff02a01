// The background rescan and the prefetch of the next group and article.
#include "reading/prefetch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>

#include "core/error_hnds.h"
#include "core/fiber.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "model/artstruct.h"
#include "newsrc/newsrcfile.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "reading/ownposts.h"

BackgroundHooks Background{};
Newsgroup* PrefetchingGroup = nullptr;
int PrefetchStage = 0;
int InWorkProc = 0;

namespace {

constexpr int STAGES_DONE = STAGE_THREAD + 1;
constexpr const char* RESCANNING = "Rescanning in the background...";

// The registered prefetch procedure and the group it was registered for.
enum class PrefetchProc { None, SetupUnreadGroup, GetArticles, SetFetched };
PrefetchProc PrefetchingProc = PrefetchProc::None;
Newsgroup* PrefetchProcGroup = nullptr;
// Counts registrations, so a procedure can tell whether it registered another in its place.
unsigned long prefetch_id = 0;

// The background rescan: running or not, the next Newsrc index, and the number of complete
// active-list reads when it started.  The index covers every Newsrc entry.
bool rescan_running = false;
uint32_t rescan_group_number = 0;
int active_serial = 0;

void wantWork() {
  if (Background.wanted) Background.wanted();
}

// Before the main side changes what the background work works on: a step that waits for the
// server in the middle of its work ends first (on the background fiber itself there is nothing
// to wait for).
void settleBackground() {
  if (Background.settle && !fiberActive()) Background.settle();
}

void registerPrefetch(PrefetchProc proc, Newsgroup* g) {
  PrefetchingProc = proc;
  PrefetchProcGroup = g;
  ++prefetch_id;
  wantWork();
}

void unregisterPrefetch() {
  PrefetchingProc = PrefetchProc::None;
  PrefetchProcGroup = nullptr;
}

std::string fetchingText(const Newsgroup* g, const char* outcome) {
  std::string text = std::string("Fetching `") + g->name + "'...";
  if (outcome) text = text + " " + outcome;
  return text;
}

// Texts shown from inside a work procedure are not flushed, so background steps do not force
// redraws; a prefetch being finished for the user is shown at once.
bool flushInfo() { return InWorkProc == 0 || FinishingPrefetch; }

// Releases a group's per-article data unless the user is reading it.
void releaseUnlessRead(Newsgroup* g) {
  if (g && g != CurrentGroup) releaseNewsgroupResources(g);
}

// The rescan has priority over the prefetch, except while a prefetch is being finished.
bool rescanFirst() {
  if (!rescan_running || FinishingPrefetch) return false;
  rescanWorkProc();
  return true;
}

// The step sizes of the setup adapt by whole seconds, which lets a step grow to a second or
// more; a background step holds up a key press for as long as it runs.  So each kind of step
// size is kept below a bound of its own, learnt from the time the steps that used up their size
// took, and from the least time a step of the kind took (what a step costs whatever its size:
// a round trip to the server).  A step that finished its stage early says nothing about its
// size and teaches nothing.
enum ChunkKind { CHUNK_CURRENT, CHUNK_HEADERS, CHUNK_KILL, CHUNK_THREAD, CHUNK_KINDS };
struct ChunkBound {
  long cap = CHUNK_MIN;
  long fixedUs = -1;  // none measured yet
};
ChunkBound ChunkBounds[CHUNK_KINDS];

// The step size a setup stage works with, and the kind of its bound; null for a stage without.
long* chunkOfStage(int stage, ChunkKind* kind) {
  if (stage == STAGE_CURRENT) return *kind = CHUNK_CURRENT, &CurrentChunkSize;
  if (stage >= STAGE_SUBJECTS && stage <= STAGE_XREFS) return *kind = CHUNK_HEADERS, &HeaderChunkSize;
  if (stage == STAGE_KILL) return *kind = CHUNK_KILL, &KillChunkSize;
  if (stage == STAGE_THREAD) return *kind = CHUNK_THREAD, &ThreadChunkSize;
  return nullptr;
}

// A header stage fetched in bounded steps goes on where its last step ended: walking again from
// the current article over every article done would make each step dearer than the one before.
// Nothing takes the headers of the prefetched group away while it is being prefetched without
// starting the prefetch again (which forgets the place).
int ResumeStage = 0;
long ResumeAt = 0;

long nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True when the group's GROUP answer, the one just received, says it has no articles while the
// list still holds some.
bool serverCallsEmpty(Newsgroup* g) {
  if (currentNewsgroup != g || g->last < g->first) return false;
  long first = 0, last = 0, count = 0;
  return getgroup(g, &first, &last, &count, false) == 0 && last < first;
}

bool prefetchSetupUnreadGroup(Newsgroup* g) {
  if (rescanFirst()) return false;
  if (g != PrefetchingGroup) return true;
  if (PrefetchStage < STAGES_DONE) {
    int stage = PrefetchStage;
    bool headers = stage >= STAGE_SUBJECTS && stage <= STAGE_XREFS;
    long from = headers && ResumeStage == stage ? ResumeAt : 0;
    ResumeStage = 0;
    ChunkKind kind = CHUNK_CURRENT;
    long* size = FinishingPrefetch ? nullptr : chunkOfStage(stage, &kind);
    ChunkBound& bound = ChunkBounds[kind];
    long used = 0;
    if (size) used = *size = std::min(*size, bound.cap);
    long started = nowUs();
    HeaderListNext = 0;
    bool done = setUpGroupIncremental(g, &PrefetchStage, app_resources.rescanOnEnter, true, true,
                                      true, from, 0);
    // A step given up (the user needed the connection) did not do its work: it comes again.
    if (serverGivenUp()) return false;
    if (!done && PrefetchStage == stage && PrefetchingGroup == g) {
      if (headers && HeaderListNext > 0) {
        ResumeStage = stage;
        ResumeAt = HeaderListNext;
      }
      if (size) {
        long took = nowUs() - started;
        if (bound.fixedUs < 0 || took < bound.fixedUs) bound.fixedUs = took;
        bound.cap = backgroundChunkCap(used, took, bound.fixedUs);
      }
    }
    if (size) *size = std::min(*size, bound.cap);
    if (done) ++PrefetchStage;
    if (PrefetchingGroup == g && g->last < g->first) PrefetchStage = STAGES_DONE;
    if (stage == STAGE_GROUP && PrefetchingGroup == g && serverCallsEmpty(g)) {
      // Articles the server has no numbers for cannot be fetched now, and the prefetch must
      // not take them as missing (read): an INN reader process answers so for a while for a
      // group made after it started.  Entering the group asks again.
      cancelPrefetch();
      prefetchNextGroup(g);
      return true;
    }
    return false;
  }
  if (!FinishingPrefetch && Background.groupChanged) Background.groupChanged(g->name);
  registerPrefetch(PrefetchProc::GetArticles, g);
  return true;
}

bool prefetchGetArticles(Newsgroup* g) {
  if (rescanFirst()) return false;
  if (g != PrefetchingGroup) return true;
  if (!g->articles && g->last >= g->first) artListSet(g);
  if (g->last >= g->first && g->current >= g->first && g->current <= g->last &&
      groupUnreadCount(g) > 0) {
    registerPrefetch(PrefetchProc::SetFetched, g);
    return true;
  }
  cancelPrefetch();
  prefetchNextGroup(g);
  return true;
}

bool prefetchSetFetched(Newsgroup* g) {
  if (rescanFirst()) return false;
  if (g != PrefetchingGroup) return true;
  if (!g->articles && g->last >= g->first) artListSet(g);
  if (g->current >= g->first && g->current <= g->last) {
    if (FastServer || FinishingPrefetch) fetchAheadDisplayFile(g, g->current);
    // Showing the article handles its cross-posts.
    fetchAheadXref(g, g->current);
  }
  PrefetchedGroup = g;
  PrefetchingGroup = nullptr;
  info(fetchingText(g, "done").c_str(), false);
  return true;
}

bool runPrefetchProc() {
  PrefetchProc proc = PrefetchingProc;
  Newsgroup* g = PrefetchProcGroup;
  unsigned long id = prefetch_id;
  bool done = true;
  ++InWorkProc;
  switch (proc) {
    case PrefetchProc::SetupUnreadGroup: done = prefetchSetupUnreadGroup(g); break;
    case PrefetchProc::GetArticles: done = prefetchGetArticles(g); break;
    case PrefetchProc::SetFetched: done = prefetchSetFetched(g); break;
    case PrefetchProc::None: break;
  }
  --InWorkProc;
  if (done && id == prefetch_id) unregisterPrefetch();
  return done;
}

uint32_t newsrcIndexOf(const Newsgroup* g) {
  return g && static_cast<uint32_t>(g->newsrc) < MaxGroupNumber &&
                 Newsrc[g->newsrc] == g
             ? static_cast<uint32_t>(g->newsrc)
             : MaxGroupNumber;
}

}  // namespace

long backgroundChunkCap(long size, long stepUs, long fixedUs) {
  constexpr long MOST = 1L << 30;
  size = std::clamp(size, CHUNK_MIN, MOST);
  fixedUs = std::clamp(fixedUs, 0L, stepUs);
  long long next = std::min(2LL * size, static_cast<long long>(MOST));
  long long variable = stepUs - fixedUs;
  long long wanted = std::max(BACKGROUND_STEP_MS * 1000, fixedUs);
  // At most 2^30 times a time in microseconds: no overflow in 64 bits.
  if (variable > 0) next = std::min(next, size * wanted / variable);
  return std::max(static_cast<long>(next), CHUNK_MIN);
}

// ---- Rescan ----

void rescanServer(bool full) {
  settleBackground();
  cancelPrefetch();
  while (!updatenewsrc()) ehErrorRetryZAF("Cannot update the newsrc file", true);
  if (!app_resources.cacheActive || full) {
    cancelRescanBackground();
    getactive(false);
    if (!app_resources.fullNewsrc) getactive(true);
    if (ownPostsWaiting(nullptr)) ownPostsMarkArrived(nullptr);
    return;
  }
  rescanBackground();
}

void rescanBackground() {
  settleBackground();
  getactive(true);
  info(RESCANNING, true);
  active_serial = active_read;
  rescan_group_number = 0;
  rescan_running = true;
  wantWork();
}

void cancelRescanBackground() {
  settleBackground();
  rescan_running = false;
}

bool rescanRunning() { return rescan_running; }

bool rescanWorkProc() {
  if (!rescan_running) return true;
  if (active_read > active_serial) {
    rescan_running = false;
    return true;
  }
  if (rescan_group_number == MaxGroupNumber) {
    std::string text = std::string(RESCANNING) + " done";
    info(text.c_str(), false);
    ++rescan_group_number;
    return false;
  }
  if (rescan_group_number > MaxGroupNumber) {
    rescan_running = false;
    return true;
  }
  Newsgroup* g = Newsrc[rescan_group_number++];
  if (g == CurrentGroup || !(g->status & GROUP_SUBSCRIBED)) return false;
  long first = 0, last = 0, count = 0;
  // Always ask the server: the numbers it gave when the group was selected are old by now.
  if (currentNewsgroup == g) currentNewsgroup = nullptr;
  if (getgroup(g, &first, &last, &count, false) != 0) return false;
  g->fromCache = false;
  articleArrayResync(g, first, last, count);
  if (ownPostsWaiting(g)) ownPostsMarkArrived(g);
  if (Background.groupChanged) Background.groupChanged(g->name);
  if (g == PrefetchingGroup || g == PrefetchedGroup)
    resetPrefetch();
  else if (Background.prefetchUnderCursor)
    Background.prefetchUnderCursor();
  return false;
}

// ---- Prefetch ----

void prefetchNextGroup(Newsgroup* group) {
  settleBackground();
  if (app_resources.prefetchMax < 0) return;
  uint32_t i = group ? newsrcIndexOf(group) + 1 : 0;
  if (group && i > MaxGroupNumber) i = MaxGroupNumber;
  Newsgroup* next = nullptr;
  for (; i < MaxGroupNumber; ++i) {
    Newsgroup* g = Newsrc[i];
    if ((g->status & GROUP_SUBSCRIBED) && groupUnreadCount(g) > 0) {
      next = g;
      break;
    }
  }
  if (!next) {
    cancelPrefetch();
    return;
  }
  if (next == PrefetchingGroup || next == PrefetchedGroup) return;
  cancelPrefetch();
  // The group being read is set up already: nothing to prepare.
  if (next == CurrentGroup) return;
  if (app_resources.prefetchMax > 0 && groupUnreadCount(next) > app_resources.prefetchMax) return;
  PrefetchStage = STAGE_GROUP;
  ResumeStage = 0;
  PrefetchingGroup = next;
  registerPrefetch(PrefetchProc::SetupUnreadGroup, next);
  info(fetchingText(next, nullptr).c_str(), flushInfo());
}

void prefetchGroup(const char* name) {
  Newsgroup* g = name ? newsGroupTableLookup(name) : nullptr;
  uint32_t i = newsrcIndexOf(g);
  if (i >= MaxGroupNumber) return;
  prefetchNextGroup(i == 0 ? nullptr : Newsrc[i - 1]);
}

void cancelPrefetch() {
  settleBackground();
  if (PrefetchedGroup) {
    Newsgroup* g = PrefetchedGroup;
    if (g != CurrentGroup) {
      freePrefetchedGroupArticle();
      releaseNewsgroupResources(g);
    }
  }
  if (PrefetchingGroup) {
    Newsgroup* g = PrefetchingGroup;
    releaseUnlessRead(g);
    info(fetchingText(g, "aborted").c_str(), false);
  }
  PrefetchedGroup = nullptr;
  PrefetchingGroup = nullptr;
}

void resetPrefetch() {
  settleBackground();
  Newsgroup* g = PrefetchedGroup ? PrefetchedGroup : PrefetchingGroup;
  if (!g) return;
  if (PrefetchingGroup) unregisterPrefetch();
  PrefetchedGroup = nullptr;
  PrefetchingGroup = nullptr;
  prefetchGroup(g->name);
}

void finishPrefetch(Newsgroup* group) {
  settleBackground();
  if (!group || group != PrefetchingGroup) return;
  FinishingPrefetch = true;
  // A give-up (the user cancelled) ends the command that needed the group: nothing more is asked.
  while (PrefetchingGroup == group && PrefetchingProc != PrefetchProc::None && !serverGivenUp())
    runPrefetchProc();
  FinishingPrefetch = false;
}

void prefetchNextArticle(long n) {
  Newsgroup* g = CurrentGroup;
  if (!g || !FastServer || g->current >= g->last || g->current < g->first) return;
  if (n == 0) n = g->current + 1;
  if (n == g->current || n < g->first || n > g->last) return;
  fetchAheadDisplayFile(g, n);
}

bool prefetchRegistered() { return PrefetchingProc != PrefetchProc::None; }

bool backgroundStep() {
  if (rescan_running) {
    rescanWorkProc();
  } else if (PrefetchingProc != PrefetchProc::None) {
    runPrefetchProc();
  }
  return !rescan_running && PrefetchingProc == PrefetchProc::None;
}

void backgroundReset() {
  Background = BackgroundHooks{};
  PrefetchingGroup = nullptr;
  PrefetchStage = 0;
  InWorkProc = 0;
  unregisterPrefetch();
  prefetch_id = 0;
  rescan_running = false;
  rescan_group_number = 0;
  active_serial = 0;
  std::fill(std::begin(ChunkBounds), std::end(ChunkBounds), ChunkBound{});
  ResumeStage = 0;
  ResumeAt = 0;
}
