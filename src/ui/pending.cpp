// Least forms of operations other parts of the program provide; each is a weak definition that
// the real one replaces at link time.
#include "ui/pending.h"

#include <cstdint>

#include "core/error_hnds.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "model/artstruct.h"
#include "newsrc/newsrcfile.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "ui/modes.h"

#define ZAF_WEAK __attribute__((weak))

ZAF_WEAK void rescanServer(bool full) {
  (void)full;
  cancelPrefetch();
  while (!updatenewsrc()) ehErrorRetryZAF("Cannot update the newsrc file", true);
  // The group list updates every subscribed group's numbers (the background form that works
  // from the active cache group by group comes with the rescan stage).
  getactive(false);
  if (!app_resources.fullNewsrc) getactive(true);
}

ZAF_WEAK void prefetchGroup(const char* name) { (void)name; }

ZAF_WEAK void cancelPrefetch() {}
