// The background fiber, on ucontext.  The fiber is made once and loops: it runs one work
// function, hands control back, and waits for the next.  AddressSanitizer is told of every switch
// between the two stacks, so that it knows which stack a frame lives on.
#include "core/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define ZAF_FIBER_ASAN 1
#endif

namespace {

// Room for what background work may call: kill-file matching, sorting, threading.
constexpr size_t STACK_SIZE = 8u << 20;

ucontext_t MainContext;
ucontext_t FiberContext;
char* Stack = nullptr;  // the usable part, above a guard page
bool Made = false;
bool Failed = false;
bool OnFiber = false;
bool Waiting = false;
bool Ended = true;  // the last work function returned
void (*Work)() = nullptr;
FiberWake Wake = FIBER_READY;
int WaitFd = -1;
long long SwitchedInMs = 0;

long long nowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
short WaitEvents = 0;

#ifdef ZAF_FIBER_ASAN
const void* MainBottom = nullptr;
size_t MainSize = 0;
void* MainFakeStack = nullptr;
void* FiberFakeStack = nullptr;
#endif

// From the main stack to the fiber.
void switchToFiber() {
#ifdef ZAF_FIBER_ASAN
  __sanitizer_start_switch_fiber(&MainFakeStack, Stack, STACK_SIZE);
#endif
  OnFiber = true;
  SwitchedInMs = nowMs();
  swapcontext(&MainContext, &FiberContext);
  OnFiber = false;
#ifdef ZAF_FIBER_ASAN
  __sanitizer_finish_switch_fiber(MainFakeStack, nullptr, nullptr);
#endif
}

// From the fiber to the main stack.
void switchToMain() {
#ifdef ZAF_FIBER_ASAN
  __sanitizer_start_switch_fiber(&FiberFakeStack, MainBottom, MainSize);
#endif
  swapcontext(&FiberContext, &MainContext);
#ifdef ZAF_FIBER_ASAN
  __sanitizer_finish_switch_fiber(FiberFakeStack, &MainBottom, &MainSize);
#endif
}

void fiberMain() {
#ifdef ZAF_FIBER_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &MainBottom, &MainSize);
#endif
  for (;;) {
    Ended = false;
    if (Work) Work();
    Work = nullptr;
    Ended = true;
    switchToMain();
  }
}

bool make() {
  if (Made) return true;
  if (Failed) return false;
  long page = sysconf(_SC_PAGESIZE);
  size_t guard = page > 0 ? static_cast<size_t>(page) : 4096;
  void* area = mmap(nullptr, STACK_SIZE + guard, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED || getcontext(&FiberContext) != 0) {
    if (area != MAP_FAILED) munmap(area, STACK_SIZE + guard);
    Failed = true;
    return false;
  }
  // An overflow runs into the guard page below the stack rather than into other memory.
  mprotect(area, guard, PROT_NONE);
  Stack = static_cast<char*>(area) + guard;
  FiberContext.uc_stack.ss_sp = Stack;
  FiberContext.uc_stack.ss_size = STACK_SIZE;
  FiberContext.uc_link = nullptr;
  makecontext(&FiberContext, fiberMain, 0);
  Made = true;
  return true;
}

}  // namespace

bool fiberStart(void (*work)()) {
  if (OnFiber || Waiting || !make()) return false;
  Work = work;
  Wake = FIBER_READY;
  switchToFiber();
  return Ended;
}

bool fiberResume(FiberWake why) {
  if (OnFiber || !Waiting) return Ended;
  Waiting = false;
  Wake = why;
  switchToFiber();
  return Ended;
}

FiberWake fiberWait(int fd, short events) {
  if (!OnFiber) return FIBER_HURRY;
  WaitFd = fd;
  WaitEvents = events;
  Waiting = true;
  switchToMain();
  WaitFd = -1;
  WaitEvents = 0;
  return Wake;
}

bool fiberActive() { return OnFiber; }
long long fiberRunningMs() { return OnFiber ? nowMs() - SwitchedInMs : 0; }
bool fiberWaiting() { return Waiting; }
int fiberWaitFd() { return WaitFd; }
short fiberWaitEvents() { return WaitEvents; }
bool fiberAvailable() { return make(); }
