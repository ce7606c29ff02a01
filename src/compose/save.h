#pragma once

// Saving articles: the save directory, the file names built from a save string, and appending
// an article to a file.  Saving into pipes, MH folders and RMAIL files is not here yet: such a
// save string is refused with a report.

#include <string>

struct Newsgroup;

// Makes sure the save directory (app_resources.saveDir, expanded) exists, creating it (mode 0777
// before the file-creation mask) the first time; its expanded name is then kept in
// app_resources.expandedSaveDir and later calls return 1 at once.  0 after a report when the
// name cannot be expanded or the directory cannot be made (or the name is not a directory).
int createNewsDir();

// The file a save string names, for an article of the group `groupName`: a name beginning with
// "/" or "~" is that file (tilde-expanded); otherwise the file lies in `directory` (the expanded
// save directory) or, without SAVE_ONEDIR, in the group's subdirectory of it (created, mode
// 0777); an empty or missing name is the group's name with its first letter made upper case.
// A relative name or group name that would leave the directory ("..", or a group name with a
// "/") gives none, as does a failed expansion.
std::string buildFileName(const char* name, const char* directory, const char* groupName);

// Saves article `article` of `group` as the save string `name` says (none or empty: the group's
// file in the save directory): the layout chosen by app_resources.saveModeFlags is appended to
// the file, and the article is marked saved (printed, with `printing`).  1 on success, 0 after a
// report.
int saveArticle(const char* name, Newsgroup* group, long article, bool printing);

// Forgets the save directory (app_resources.expandedSaveDir); for tests.
void saveReset();
