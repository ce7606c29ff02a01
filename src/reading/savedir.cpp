// The save directory, made on first use.
#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "reading/savedir.h"

#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/utils.h"

// The stored expanded name doubles as the mark that the work is done: it is set only once the
// directory exists, so after a failure the next call tries everything again.
bool createNewsDir() {
  if (app_resources.expandedSaveDir) return true;
  const char* dir = app_resources.saveDir ? app_resources.saveDir : "";
  const char* expanded = *dir ? utTildeExpand(dir) : nullptr;
  if (!expanded || !*expanded) {
    mesgPane(MESG_ERROR, 0, "Cannot expand directory `%s'.", dir);
    return false;
  }
  // Trailing slashes go, but a lone "/" stays: "/home/u/News//" becomes "/home/u/News".
  std::string path = expanded;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    int error = 0;
    // mkdir makes the last component only, so a missing parent directory ends in the error
    // message.
    if (mkdir(path.c_str(), 0777) != 0) {
      // Saved at once, since the stat below may overwrite errno.
      error = errno;
      // An existing name that is no directory cannot hold the files.
      if (error == EEXIST && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        error = ENOTDIR;
      else if (error == EEXIST)
        error = 0;
    }
    if (error) {
      mesgPane(MESG_ERROR, 0, "Cannot create save directory `%s':\n\t%s.", dir,
               mesgErrorText(error));
      return false;
    }
  }
  app_resources.expandedSaveDir = utStrdup(path.c_str());
  return true;
}

