/*
 * Brings the program's global state back to a known start around each test. worldReset and
 * worldRelease share resetModules; the first then makes a group table and marks the window as up,
 * while the second stops the server and frees the loaded data beforehand.
 */
#include "support/world.h"

#include <cstdlib>

#include "app/startup.h"
#include "compose/compose.h"
#include "compose/save.h"
#include "core/mesg.h"
#include "core/process.h"
#include "core/resources.h"
#include "core/tempnam.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "model/artstruct.h"
#include "model/varfile.h"
#include "newsrc/newsrcfile.h"
#include "nntp/clientlib.h"
#include "nntp/server.h"
#include "reading/artformat.h"
#include "reading/internals.h"
#include "reading/killfile.h"
#include "reading/sort.h"
#include "uistate/modes.h"
#include "uistate/ngList.h"
#include "uistate/viewtables.h"

namespace {

void resetModules() {
  // The layers are tied together as in the program (app/startup.h).
  connectLayers();
  // These free what the settings point at: before the settings go back to their defaults.
  processWatchedReset();
  saveReset();
  composeReset();
  serverReset();
  activeReset();
  fakeScreenReset();
  mesgReset();
  resourcesSetDefaults(&app_resources);
  // Variables inherited from the shell running the tests would otherwise name a server or login
  // descriptors.
  unsetenv("NNTPSERVER");
  unsetenv("NNTP_AUTH_FDS");
  ServerTimeout = 60;
  server_page_height = 24;
  newsrcReset();
  utTempnamReset();
  enterReset();
  indexReset();
  art_sort_reset();
  watchingGroupReset();
  modesReset();
  ngListReset();
  cursorTableReset();
  redisplayBatchReset();
  cache_file.clear();
  var_free(cache_variables);
  cache_variables = nullptr;
  CurrentGroup = nullptr;
}

}  // namespace

void worldReset() {
  resetModules();
  newsGroupTableCreate();
  ZAFState = STATE_DISPLAY_UP;
}

// Call it after SetUp, whose reset puts both settings back.
void WorldTest::useLoopbackServer(int timeoutSeconds) {
  app_resources.nntpServer = "127.0.0.1";
  ServerTimeout = timeoutSeconds;
}

void LockWorldTest::SetUp() {
  // Must come first: the reset inside would overwrite the lockFile and ZAFState set below.
  WorldTest::SetUp();
  lock = dir.path + "/.zaflock";
  // Points into the fixture's string, so `lock` must not be changed while the setting is in use.
  app_resources.lockFile = lock.c_str();
  ZAFState = 0;
}

void worldRelease() {
  stop_server();
  killFilesReset();
  freeNewsrc();
  newsGroupTableFree();
  resetModules();
  ZAFState = 0;
}
