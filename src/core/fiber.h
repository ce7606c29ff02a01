#pragma once

// The background fiber: background work (the rescan, the prefetch of groups and articles) runs
// on a stack of its own, so that it can stop in the middle of a wait for the server and let the
// event loop go on.  There is one fiber, and it runs only when the main side hands control to it:
// code on the fiber and code on the main stack never run at the same time, so the fiber may use
// every structure of the program as work procedures do.
//
//   fiberStart(work)    runs work() on the fiber until it ends (true) or waits (false)
//   fiberWait(fd, ev)   on the fiber: stops until the main side resumes it; the reason comes back
//   fiberResume(why)    on the main side: goes on with the waiting fiber; true when work() ended
//
// The main side watches fiberWaitFd() for fiberWaitEvents() (poll bits) while the fiber waits.

// Why a waiting fiber was resumed.
enum FiberWake {
  FIBER_READY,     // the descriptor is ready (or may be: look again)
  FIBER_TIMEOUT,   // the wait lasted too long
  FIBER_HURRY,     // the main side needs the work finished now: wait no more on the event loop
};

// Runs `work` on the fiber.  True when it ended, false when it waits (fiberWaiting()).  Must not
// be called on the fiber, nor while it waits.  False without running anything when the fiber
// cannot be made (no memory): the caller may run the work directly.
bool fiberStart(void (*work)());
// Goes on with the waiting fiber, which sees `why` as the result of its fiberWait.  True when its
// work ended.
bool fiberResume(FiberWake why);
// On the fiber: stops until resumed.  `fd`/`events` say what the main side should watch.
FiberWake fiberWait(int fd, short events);

// True while code runs on the fiber; true while the fiber waits.
bool fiberActive();
bool fiberWaiting();
// What the waiting fiber waits for (-1 and 0 while none waits).
int fiberWaitFd();
short fiberWaitEvents();
// On the fiber: milliseconds since the main side last handed control to it.  Work that never has
// to wait (a server sending as fast as it can) still stops now and then, so that the event loop
// gets its turn.
long long fiberRunningMs();
// Whether fiberStart can work at all (the stack could be made).
bool fiberAvailable();
