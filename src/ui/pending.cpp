// Least forms of operations other parts of the program provide; each is a weak definition that
// the real one replaces at link time.
#include "ui/pending.h"

#include "core/mesg.h"

#define ZAF_WEAK __attribute__((weak))

namespace {

void notYet() { info("Composing messages is not available in this version", false); }

}  // namespace

ZAF_WEAK void gripe() { notYet(); }
ZAF_WEAK void post(bool) { notYet(); }
ZAF_WEAK void post_and_mail(bool) { notYet(); }
ZAF_WEAK void mail() { notYet(); }
ZAF_WEAK bool pendingCompositionP() { return false; }
