#pragma once

// Background work while the user reads: the rescan that brings every subscribed group's numbers
// up to date (at once, or group by group from the active cache), and the prefetch that sets up
// the group the user is likely to read next (the next subscribed group with unread news after
// the current one) in small steps and fetches its current article, so that entering it costs
// nothing.  Nothing here knows the toolkit: the work is "registered" in the state below, and the
// interface runs backgroundStep() while no events are pending (it is told through
// BackgroundHooks.wanted when there is work).  Everything runs on one thread; a command may run
// between two steps, and every step re-checks the state it works on.

struct Newsgroup;

// What the interface does for the background work; any hook may be null.
struct BackgroundHooks {
  void (*wanted)();                           // work was registered: run backgroundStep when idle
  void (*groupChanged)(const char* name);     // the rescan changed the group's numbers
  void (*prefetchUnderCursor)();              // newsgroup mode's choice of the group to prefetch
  void (*settle)();                           // background work waiting for the server ends now
};
extern BackgroundHooks Background;

// ---- Rescan ----

// Writes the .newsrc (retrying while that fails), then updates every group: from the full
// active list when the active cache is off or `full`, otherwise in the background.  Any
// prefetch is abandoned first.
void rescanServer(bool full);
// Reads the new groups and starts the background rescan (from the first Newsrc entry).
void rescanBackground();
// Stops a running background rescan.
void cancelRescanBackground();
// Whether a background rescan is running.
bool rescanRunning();
// One background rescan step; true when the rescan is finished.
bool rescanWorkProc();

// ---- Prefetch ----

// Starts prefetching the first subscribed group with unread articles after `group` in Newsrc
// (from the start with none); abandons a prefetch of another group.
void prefetchNextGroup(Newsgroup* group);
// Starts prefetching the named group itself (or the next one with unread news after it).
void prefetchGroup(const char* name);
// Abandons any prefetch, releasing exactly the prefetched group's own article data.
void cancelPrefetch();
// Starts the prefetch of the same group again from the beginning.
void resetPrefetch();
// Runs the prefetch of `group`, when it is the one in progress, to its end at once (no chunk
// limits, the rescan not taking priority).
void finishPrefetch(Newsgroup* group);
// Fetches article n of CurrentGroup (0: the one after the current one; article mode names the
// next unread line of its index) ahead of time, fast servers only (see FastServer).
void prefetchNextArticle(long n = 0);

// The group being prefetched (none when idle); the setup stage it is at (13: all done).
extern Newsgroup* PrefetchingGroup;
extern int PrefetchStage;
// Greater than 0 while a prefetch work procedure runs.
extern int InWorkProc;

// A bounded background step should spend about this many milliseconds on its work (beyond what
// any step costs, such as a round trip to the server), so that a key pressed while it runs
// waits no longer: the interface runs steps back to back while no input is waiting, and serves
// the input between two steps.
constexpr long BACKGROUND_STEP_MS = 4;
// The bound of a step size after a step that used up `size` units in stepUs microseconds, of
// which fixedUs is what any step costs: the size whose share of the time beyond fixedUs would
// be BACKGROUND_STEP_MS (or fixedUs, when that is longer), but at most twice `size`, at most
// 2^30 and never below CHUNK_MIN.
long backgroundChunkCap(long size, long stepUs, long fixedUs);

// Whether a prefetch work procedure is registered.
bool prefetchRegistered();

// One step of the background work: a rescan step when a rescan runs, otherwise one step of the
// registered prefetch procedure.  True when no background work is left.
bool backgroundStep();

// Back to the state at program start; for tests.
void backgroundReset();
