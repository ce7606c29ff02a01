// All-groups mode in its least form: the list of all groups is not built yet; the command says so
// and newsgroup mode stays.
#include "ui/allMode.h"

#include "core/mesg.h"

void switchToAllMode() { info("The list of all groups is not available in this version", false); }

void displayAllWidgets() {}

void hideAllWidgets() {}
