// Group selection on the server.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/error_hnds.h"
#include "core/mesg.h"
#include "model/artstruct.h"
#include "nntp/clientlib.h"
#include "nntp/server.h"

namespace {

// The numbers of the last successful "GROUP".
long GroupCount = 0;
long GroupFirst = 0;
long GroupLast = 0;

void storeNumbers(long* first, long* last, long* count, long f, long l, long c) {
  if (first) *first = f;
  if (last) *last = l;
  if (count) *count = c;
}

[[noreturn]] void failedRequest(const std::string& command, const char* response) {
  ehErrorExitZAF(errorBufferFormat("        Request was: `%s'\n        Failing response was: `%s'",
                                   command.c_str(), response));
}

// Reads the code and the three numbers of a "GROUP" success response ("%ld %ld %ld %ld"); a
// number beyond the range of a long reads as LONG_MAX or LONG_MIN, which the caller refuses.
bool readNumbers(const char* response, long* code, long* count, long* first, long* last) {
  long* places[] = {code, count, first, last};
  const char* p = response;
  for (long* place : places) {
    char* end;
    *place = strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
  }
  return true;
}

}  // namespace

int getgroup(Newsgroup* group, long* first, long* last, long* count, bool complain) {
  if (!group) {
    group = currentNewsgroup;
    if (!group) ehErrorExitZAF("getgroup(NIL) called with no currentNewsgroup");
  }
  if (group == currentNewsgroup) {
    storeNumbers(first, last, count, GroupFirst, GroupLast, GroupCount);
    return 0;
  }
  storeNumbers(first, last, count, 0, 0, 0);
  if (!serverSafeArgument(group->name)) {
    // Such a name cannot be sent; to the server it does not exist.
    if (complain)
      mesgPane(MESG_ERROR, 0, "Newsgroup `%s' does not exist.\n\tIt may have been deleted.",
               group->name);
    return -1;
  }
  std::string command = std::string("GROUP ") + group->name;
  ServerWaitScope wait;
  put_server(command);
  char* response = get_data_from_server(true);
  check_server_response(command.c_str(), &response);
  if (serverGivenUp()) return GROUP_GIVEN_UP;
  if (response[0] != '2') {
    if (atoi(response) == 411) {
      if (complain)
        mesgPane(MESG_ERROR, 0, "Newsgroup `%s' does not exist.\n\tIt may have been deleted.",
                 group->name);
      return -1;
    }
    failedRequest(command, response);
  }
  long code, c, f, l;
  if (!readNumbers(response, &code, &c, &f, &l)) failedRequest(command, response);
  if (c < 0 || c > ARTICLE_NUMBER_MAX || !articleNumbersUsable(f, l)) {
    // Taking such numbers would overflow the arithmetic on them, or turn into a read list the
    // .newsrc cannot hold.  Ending here saves the reading state as it was.
    ehErrorExitZAF(errorBufferFormat("NNTP server sent article numbers out of range.\n"
                                     "        Request was: `%s'\n        Failing response was: `%s'",
                                     command.c_str(), response));
  }
  currentNewsgroup = group;
  GroupCount = c;
  GroupFirst = f;
  GroupLast = l;
  storeNumbers(first, last, count, f, l, c);
  return 0;
}
