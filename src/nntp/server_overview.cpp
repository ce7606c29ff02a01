// What the server can do (CAPABILITIES) and the layout of its overview lines (LIST
// OVERVIEW.FMT).  Learned on first need, kept across reconnections to the same server, and
// asked again after a login (a server may offer more to a known user).
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "nntp/clientlib.h"
#include "nntp/server.h"

namespace {

enum class Known { Unknown, None, Offered };

struct OverviewState {
  Known known = Known::Unknown;
  std::string command;             // "OVER" or "XOVER"
  std::vector<std::string> names;  // lower-case field names, in line order after the number
  std::vector<bool> full;          // the value carries "Name: " before it
};

OverviewState Overview;

// A CAPABILITIES reply longer than this is absurd.
constexpr int CAPABILITIES_LINES_MAX = 1000;
// Nor can an overview have more fields than this.
constexpr long FORMAT_LINES_MAX = 256;

void setFormat(const std::vector<std::string>& lines) {
  Overview.names.clear();
  Overview.full.clear();
  for (std::string line : lines) {
    while (!line.empty() && isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    bool full = false;
    if (line.size() > 5 && strcasecmp(line.c_str() + line.size() - 5, ":full") == 0) {
      full = true;
      line.resize(line.size() - 5);
    } else if (!line.empty() && line.back() == ':') {
      line.pop_back();
    }
    if (!line.empty() && line[0] == ':') line.erase(0, 1);  // metadata: ":bytes", ":lines"
    for (char& c : line) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    Overview.names.push_back(line);
    Overview.full.push_back(full);
  }
}

// Reads the rest of a multi-line CAPABILITIES reply; true when "OVER" was among them.  Sets
// *complete when the reply ended properly.
bool readCapabilities(bool* complete) {
  bool over = false;
  *complete = false;
  for (int n = 0; n < CAPABILITIES_LINES_MAX; ++n) {
    char* line = get_data_from_server(true);
    if (ServerDown) return false;
    if (line[0] == '.' && line[1] == '\0') {
      *complete = true;
      return over;
    }
    size_t word = strcspn(line, " \t");
    if (word == 4 && strncasecmp(line, "OVER", 4) == 0) over = true;
  }
  // Endless: the rest is not worth reading; the next command reconnects.
  clientlibDropConnection();
  return false;
}

void learn() {
  const char* command = "CAPABILITIES";
  ServerWaitScope wait;
  put_server(command);
  char* line = get_data_from_server(true);
  check_server_response(command, &line);
  if (ServerDown) return;  // asked again on next need
  if (strncmp(line, "101", 3) != 0) {
    Overview.known = Known::None;  // no capabilities: no overview
    return;
  }
  bool complete = false;
  bool over = readCapabilities(&complete);
  if (!complete) {
    Overview.known = Known::None;
    return;
  }
  if (!over) {
    Overview.known = Known::None;
    return;
  }
  std::vector<std::string> lines;
  std::string response;
  int got = get_list_from_server("LIST OVERVIEW.FMT", &response, [&](char* l) {
    if (!l)
      lines.clear();
    else
      lines.push_back(l);
  }, FORMAT_LINES_MAX);
  if (got == 0) {
    // The format every server offering OVER must support.
    lines = {"Subject:", "From:", "Date:", "Message-ID:", "References:", ":bytes", ":lines"};
  } else if (got < 0) {
    Overview.known = Known::None;
    return;
  }
  setFormat(lines);
  Overview.command = "OVER";
  Overview.known = Known::Offered;
}

}  // namespace

int overviewColumn(const char* field) {
  if (Overview.known == Known::Unknown) learn();
  if (Overview.known != Known::Offered || !field) return -1;
  for (size_t i = 0; i < Overview.names.size(); ++i)
    if (strcasecmp(Overview.names[i].c_str(), field) == 0) return static_cast<int>(i);
  return -1;
}

int overviewColumns() {
  return Overview.known == Known::Offered ? static_cast<int>(Overview.names.size()) : 0;
}

bool overviewFullColumn(int column) {
  return column >= 0 && static_cast<size_t>(column) < Overview.full.size() && Overview.full[column];
}

const std::string& overviewFieldName(int column) { return Overview.names.at(column); }

const char* overviewCommand() { return Overview.command.c_str(); }

void overviewRefused() {
  if (Overview.command == "OVER") {
    Overview.command = "XOVER";
    return;
  }
  Overview.known = Known::None;
}

void overviewForget() { Overview = OverviewState{}; }
