// The active list: "LIST" and "NEWGROUPS" into NewsGroupTable, the active-line format, the
// valid/ignore lists of group names, and the server's clock.
#include <regex.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/error_hnds.h"
#include "core/fiber.h"
#include "core/mesg.h"
#include "core/regexplist.h"
#include "core/resources.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "model/varfile.h"
#include "nntp/clientlib.h"
#include "nntp/server.h"

int active_read = 0;
ActiveListHooks ActiveHooks;

namespace {

// Longest group name taken from a server: a name becomes a file name when articles are saved
// or kill files are kept.
constexpr size_t GROUP_NAME_MAX = 255;

// The ways the rest of the program attaches to the list reading (ActiveHooks).
bool sortNeedsDates() { return ActiveHooks.sortNeedsDates && ActiveHooks.sortNeedsDates(); }
bool sortNeedsThreads() { return ActiveHooks.sortNeedsThreads && ActiveHooks.sortNeedsThreads(); }
// A prefetch would work on numbers the new list is about to change.
void stopPrefetching() {
  if (ActiveHooks.stopPrefetching) ActiveHooks.stopPrefetching();
}
void resyncArticles(Newsgroup* group, long first, long last, long count) {
  if (ActiveHooks.resyncArticles) ActiveHooks.resyncArticles(group, first, last, count);
}

bool NameListsRead = false;
RegexpList ValidList;
RegexpList IgnoreList;

// What a name from an active line is.
enum NameVerdict {
  NAME_FIT,      // a group name to enter
  NAME_SKIPPED,  // contains a character no .newsrc line can hold (":!, \n\t"): skipped silently
  NAME_UNSAFE,   // could not safely become a path below the save directory: a bogus line
};

// Both checks in one pass over the name (the skipped characters take precedence).  A safe name
// has dot-separated components that are neither empty nor start with a dot, no slash, no
// control character, and a bounded length.
NameVerdict checkGroupName(const char* name) {
  bool unsafe = name[0] == '.';
  size_t length = 0;
  for (; name[length]; ++length) {
    unsigned char c = static_cast<unsigned char>(name[length]);
    if (c == ':' || c == '!' || c == ',' || c == ' ' || c == '\n' || c == '\t') return NAME_SKIPPED;
    if (c < 0x20 || c == 0x7f || c == '/') unsafe = true;
    if (c == '.' && name[length + 1] == '.') unsafe = true;
  }
  if (length == 0 || length > GROUP_NAME_MAX || name[length - 1] == '.') unsafe = true;
  return unsafe ? NAME_UNSAFE : NAME_FIT;
}

// Longest digit string the quick conversion takes: 18 digits never overflow a long.
constexpr int QUICK_DIGITS_MAX = 18;

// strtol(p, end, 10), quick for the form active lines have: at most one blank, then at most 18
// digits not followed by another digit.  Anything else (other white space, a sign, a longer
// number) goes to strtol itself.
long scanLong(const char* p, char** end) {
  const char* q = *p == ' ' ? p + 1 : p;
  if (*q >= '0' && *q <= '9') {
    long n = 0;
    int digits = 0;
    for (; *q >= '0' && *q <= '9' && digits < QUICK_DIGITS_MAX; ++q, ++digits) n = n * 10 + (*q - '0');
    if (!(*q >= '0' && *q <= '9')) {
      *end = const_cast<char*>(q);
      return n;
    }
  }
  return strtol(p, end, 10);
}

// Reads " %ld %ld %s" (last, first, and the flag word, of which the first character counts).
bool scanNumbers(const char* rest, long* last, long* first, char* flag) {
  char* end;
  *last = scanLong(rest, &end);
  if (end == rest) return false;
  const char* p = end;
  *first = scanLong(p, &end);
  if (end == p) return false;
  p = end;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '\0') return false;
  *flag = *p;
  return true;
}

void setPostingBits(Newsgroup* group, char flag) {
  group->status &= static_cast<uint8_t>(~(GROUP_POSTABLE | GROUP_MODERATED));
  if (flag == 'y') group->status |= GROUP_POSTABLE;
  if (flag == 'm') group->status |= GROUP_POSTABLE | GROUP_MODERATED;
}

// A group first seen in an active line, entered into NewsGroupTable.
Newsgroup* enterNewGroup(const char* name, long first, long last, bool fromCache, char flag) {
  Newsgroup* group = newsgroupNew(name, first, last, fromCache);
  if (sortNeedsDates()) group->fetch |= FETCH_DATES;
  if (sortNeedsThreads()) group->fetch |= FETCH_THREADS | FETCH_REFS | FETCH_IDS;
  artListInit(group);
  if (!newsGroupTableEnter(group)) ehErrorExitZAF("out of memory");
  setPostingBits(group, flag);
  return group;
}

[[noreturn]] void failedRequest(const std::string& command, const std::string& response) {
  ehErrorExitZAF(errorBufferFormat("        Request was: `%s'\n        Failing response was: `%s'",
                                   command.c_str(), response.c_str()));
}

// A list read that stopped before its end: too long for `maxGroups`, or cancelled by the user.
// Without a first complete list the program cannot go on, so that ends it; a later read (a
// rescan, new groups) is reported and counts as not done.
void abandonedList(const std::string& command, int outcome, long maxGroups, bool newOnly) {
  const char* text =
      outcome == LIST_TOO_LONG
          ? errorBufferFormat("The news server's answer to `%s' lists more than %ld groups\n\t"
                              "(the maxGroups resource): the server is probably malfunctioning.",
                              command.c_str(), maxGroups)
          : errorBufferFormat("Reading the answer to `%s' was cancelled.", command.c_str());
  if (active_read == 0 && !newOnly) ehErrorExitZAF(text);
  // Background work cut short for the user's command: nothing to report, the next rescan asks
  // again.
  if (outcome == LIST_CANCELLED && fiberActive()) {
    info("", false);
    return;
  }
  mesgPane(MESG_ERROR, 0, "%s", text);
  info("", false);
}

// "YYMMDD HHMMSS" with an optional " GMT": the form newgroupsDate makes.
bool wellFormedDate(const char* date) {
  for (int i = 0; i < 13; ++i) {
    bool wantBlank = i == 6;
    if (wantBlank ? date[i] != ' ' : !isdigit(static_cast<unsigned char>(date[i]))) return false;
  }
  return date[13] == '\0' || strcmp(date + 13, " GMT") == 0;
}

// Enters one data line of a "LIST" or "NEWGROUPS" answer.  Seeing a line again (the list is
// read once more after a lost connection) leaves the same result as seeing it once.
void enterActiveLine(char* line, bool newOnly) {
  if (!line) return;  // the list starts over; entering a line again changes nothing
  size_t length = strlen(line);
  Newsgroup* group = nullptr;
  switch (parse_active_line(line, false, &group)) {
    case 1: {
      // The parser terminated the name; put the blank back for the report.
      size_t cut = strlen(line);
      if (cut < length) line[cut] = ' ';
      mesgPane(MESG_ERROR, 0, "Skipping bogus active file entry `%s'.", line);
      break;
    }
    case 2:
      if (app_resources.fullNewsrc || newOnly) group->status |= GROUP_NEW;
      break;
    case 3:
      if (newOnly && (group->status & GROUP_IGNORED)) group->status |= GROUP_NEW;
      break;
    default:
      break;
  }
}

}  // namespace

bool is_ignored_newsgroup(const char* name) {
  if (!NameListsRead) {
    NameListsRead = true;
    ValidList = parseRegexpList(app_resources.validNewsgroups, "validNewsgroups");
    IgnoreList = parseRegexpList(app_resources.ignoreNewsgroups, "ignoreNewsgroups");
  }
  if (!ValidList.empty() && !regexpListMatches(ValidList, name)) return true;
  return regexpListMatches(IgnoreList, name);
}

int parse_active_line(char* line, bool fromCache, Newsgroup** result) {
  char* name = line;
  while (*name == ' ') ++name;
  char* blank = strchr(name, ' ');
  if (!blank) return 1;
  long last, first;
  char flag;
  if (!scanNumbers(blank + 1, &last, &first, &flag)) return 1;
  *blank = '\0';
  if (flag == 'j' || flag == 'x' || flag == '=') return 0;
  NameVerdict verdict = checkGroupName(name);
  if (verdict == NAME_SKIPPED) return 0;
  if (verdict == NAME_UNSAFE) return 1;
  if (is_ignored_newsgroup(name)) return 0;
  if (first == 0) first = 1;
  if (flag != 'y' && flag != 'n' && flag != 'm') return 1;

  Newsgroup* group = newsGroupTableLookup(name);
  if (!articleNumbersUsable(first, last)) {
    // Numbers out of range, negative or inverted: a bogus line that changes no known group.  A
    // group not known yet is entered without numbers (last 0: nothing is known; not confirmed by
    // the server), so that its .newsrc line keeps its place, subscription and read list.
    if (!group) enterNewGroup(name, 1, 0, true, flag);
    return 1;
  }
  int outcome;
  if (!group) {
    group = enterNewGroup(name, first, last, fromCache, flag);
    outcome = 2;
  } else {
    if ((group->status & GROUP_SUBSCRIBED) && group->last <= last) {
      resyncArticles(group, first, last, 1);
      group->fromCache = fromCache;
    }
    outcome = 3;
    setPostingBits(group, flag);
  }
  if (result) *result = group;
  return outcome;
}

const char* unparse_active_line(const Newsgroup* group) {
  static std::string line;
  char flag = 'n';
  if ((group->status & GROUP_POSTABLE) && (group->status & GROUP_MODERATED))
    flag = 'm';
  else if (group->status & GROUP_POSTABLE)
    flag = 'y';
  char numbers[64];
  snprintf(numbers, sizeof numbers, " %ld %ld %c", group->last, group->first, flag);
  line.reserve(std::max<size_t>(80, strlen(group->name) + 25));
  line.assign(group->name);
  line += numbers;
  return line.c_str();
}

const char* newgroupsDate() {
  static char date[32];
  ServerWaitScope wait;
  put_server("DATE");
  char* response = get_data_from_server(true);
  check_server_response("DATE", &response);
  if (response[0] == '1') {
    const char* p = strchr(response, ' ');
    if (p) {
      while (*p == ' ') ++p;
      bool digits = strspn(p, "0123456789") >= 14;
      if (digits) {
        snprintf(date, sizeof date, "%.6s %.6s GMT", p + 2, p + 8);
        return date;
      }
    }
  }
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  snprintf(date, sizeof date, "%02d%02d%02d %02d%02d%02d GMT", utc.tm_year % 100, utc.tm_mon + 1,
           utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return date;
}

void getactive(bool newOnly) {
  std::string command = "LIST";
  std::string status = "Getting list of newsgroups...";
  std::string now;
  if (newOnly) {
    char* stored = var_get_value(cache_variables, "newgroups_date");
    now = newgroupsDate();
    if (stored && !wellFormedDate(stored)) {
      mesgPane(MESG_WARNING, 0, "Ignoring the malformed date `%s' of the last check for new newsgroups.",
               stored);
      free(stored);
      stored = nullptr;
    }
    if (!stored) {
      var_set_value(&cache_variables, "newgroups_date", now.c_str());
      return;
    }
    command = std::string("NEWGROUPS ") + stored;
    free(stored);
    status = "Getting list of new newsgroups...";
  }
  info(status.c_str(), true);
  stopPrefetching();
  currentNewsgroup = nullptr;

  // Lines are entered as they arrive, so that the work overlaps the transfer; nothing counts as
  // complete (the date, active_read, the .newsrc capacity) before the terminating line.
  std::string response;
  long maxGroups = app_resources.maxGroups > 0 ? app_resources.maxGroups : 1;
  int outcome = get_list_from_server(
      command, &response, [newOnly](char* line) { enterActiveLine(line, newOnly); }, maxGroups);
  if (outcome == 0) failedRequest(command, response);
  if (outcome == LIST_TOO_LONG || outcome == LIST_CANCELLED) {
    abandonedList(command, outcome, maxGroups, newOnly);
    return;
  }
  if (outcome < 0) failedRequest(command, "(connection lost before the end of the list)");

  if (newOnly)
    var_set_value(&cache_variables, "newgroups_date", now.c_str());
  else
    ++active_read;
  checkNewsrcSize(static_cast<uint32_t>(ActiveGroupsCount));
  info((status + " done").c_str(), false);
}

int verifyGroup(const char* name, Newsgroup** group, bool noFetch) {
  Newsgroup* found = newsGroupTableLookup(name);
  if (!found && active_read == 0 && !noFetch && !is_ignored_newsgroup(name)) {
    mesgPane(MESG_ERROR, 0, "Newsgroup `%s' not found in cache.\n\tRetrieving newsgroup list to find it.",
             name);
    getactive(false);
    found = newsGroupTableLookup(name);
  }
  if (group) *group = found;
  return found ? 1 : 0;
}

void activeReset() {
  active_read = 0;
  NameListsRead = false;
  freeRegexpList(&ValidList);
  freeRegexpList(&IgnoreList);
}
