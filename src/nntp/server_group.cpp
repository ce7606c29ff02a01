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
  put_server(command);
  char* response = get_data_from_server(true);
  check_server_response(command.c_str(), &response);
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
  if (sscanf(response, "%ld %ld %ld %ld", &code, &c, &f, &l) != 4) failedRequest(command, response);
  currentNewsgroup = group;
  GroupCount = c;
  GroupFirst = f;
  GroupLast = l;
  storeNumbers(first, last, count, f, l, c);
  return 0;
}
