// Least forms of operations other parts of the program provide; each is a weak definition that
// the real one replaces at link time.
#include "ui/pending.h"

#include "core/mesg.h"

#define ZAF_WEAK __attribute__((weak))

