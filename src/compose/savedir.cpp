// The save directory, made on first use.  (A least form: the full one lives with the rest of
// the saving code.)
#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "compose/save.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/utils.h"

// Returns at once when app_resources.expandedSaveDir is set; otherwise expands saveDir and makes
// sure a directory is there. Only the last path component is created, so a missing parent ends in
// the error report.
bool createNewsDir() {
  if (app_resources.expandedSaveDir) return true;
  const char* expanded = utTildeExpand(app_resources.saveDir);
  if (!expanded) {
    mesgPane(MESG_ERROR, 0, "Cannot expand directory `%s'.",
             app_resources.saveDir ? app_resources.saveDir : "");
    return false;
  }
  std::string directory = expanded;
  struct stat st;
  if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    int error = 0;
    if (mkdir(directory.c_str(), 0777) != 0) error = errno;
    // EEXIST is fine when a directory appeared since the first check. A plain file of that name
    // becomes ENOTDIR, so the report gives the real obstacle.
    if (error == EEXIST) error = stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (error) {
      mesgPane(MESG_ERROR, 0, "Cannot create save directory `%s':\n\t%s.", app_resources.saveDir,
               mesgErrorText(error));
      return false;
    }
  }
  // Set only on success, so a failed call is tried again next time.
  app_resources.expandedSaveDir = utStrdup(directory.c_str());
  return true;
}
