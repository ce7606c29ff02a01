#pragma once

// The start-up of the program: the per-user lock file, the private temporary directory, the cache
// file and the loading of the news data.  main (app/zaf.cpp) runs them in order.

struct AppResources;

// Ties the layers together where a lower one calls on a higher one: the active list asks the
// sort and the prefetch (nntp/server.h ActiveHooks), subjects and authors fetched are decoded
// for display, a failed connection writes the .newsrc, the .newsrc takes the kill files along
// and brings the article records in line, a kill entry saves an article.  main runs it first,
// the test world at each reset.
void connectLayers();

// Post-processes the settings (resourcesPostProcess), then hands the MIME decoder its fallback
// charset and the sort its subject sort order: the start-up's settling of the resources.
void settleResources(AppResources* r);

// Records this process in the lock file, replacing a stale lock (one of this host whose process
// is gone, or one that names no host and process: empty, cut short, garbage; the latter is
// reported), or ends the process with status 255 after printing who holds the lock.  No lock with
// an unset, empty or unexpandable lockFile resource, or when the file cannot be created; a lock
// that cannot be written whole is removed again and reported.  Before all that, a start without
// a home directory (utHomeDirectory) ends through ehErrorExitZAF.
void checkLock();

// Removes the lock file (errors ignored).
void removeLock();

// The name of the lock file for checkLock (`mayUseServerName` as for findServerFile); owned by
// the caller, null when there is none.
char* lockFileName(bool mayUseServerName);

// The host name written to the lock file: the system's, at most 63 characters, or "bogusHost".
const char* lockHostName();

// Connects to the news server and loads the group list and the .newsrc; ends the program on a
// fatal failure.  Reads the cache file first (readCacheFile).
void initializeNews();

// Settles the cache file's name (cache_file: the cacheFile resource, with the per-server name
// of findServerFile), removes the copies of it that writers killed before their rename left
// beside it (utRemoveStaleCopies), and reads its variables into cache_variables.  A name that
// cannot be expanded ends the program through ehErrorExitZAF.
void readCacheFile();

// Makes the private directory for the temporary and cache files in `tmpDir` (null or empty:
// /tmp).  When that cannot be done (a missing or unwritable directory) it says so and makes it in
// /tmp instead; when that fails too it says so again.  Returns the directory the program's
// temporary and cache files go to: the private directory, else "/tmp".
const char* makePrivateTmpDir(const char* tmpDir);

// Raises the cache limits to their least values (at least 10 files; a negative size becomes 1).
void applyCacheLimits();

// Reports a missing or different application defaults file through mesgPane.
void checkAppDefaultsVersion(const char* installed, const char* program);
