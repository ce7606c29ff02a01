// Article mode in its least form: reading is not built yet, so entering a group returns to the
// list at once, with the cursor past the group, and says so.
#include "ui/artMode.h"

#include "core/mesg.h"
#include "ui/ngMode.h"
#include "reading/internals.h"
#include "ui/pending.h"

void switchToArticleMode() {
  exitNewsgroup();
  updateNewsgroupMode(true, true);
  info("Reading articles is not available in this version", false);
}

void displayArticleWidgets() {}

void hideArticleWidgets() {}
