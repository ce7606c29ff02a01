/*
 * Turns scripts written as lines into a single FakeScript, plays it through a fake NNTP server and
 * reads the outcome back from that server's transcript. The constructor converts and starts;
 * transcript() and mismatches() may be asked while the server runs, and sort the entries by
 * prefix: "C: " for client lines, "!! " for failures.
 */
#include "nntp/script_server.h"

#include <gtest/gtest.h>

FakeScript scriptFromLines(const std::vector<std::vector<std::string>>& scripts) {
  FakeScript s;
  s.timeoutMs = 20000;
  for (size_t i = 0; i < scripts.size(); ++i) {
    const std::vector<std::string>& script = scripts[i];
    // Marked before fakeAccept as well as in the loop below, so that the connection itself is
    // optional and not just its steps.
    if (!script.empty() && script.front() == "rest optional") fakeRestOptional(s);
    if (i > 0) fakeAccept(s);
    bool dropped = false;
    for (const std::string& step : script) {
      if (step.empty()) {
        // nothing (a script built from parts may leave one out)
      } else if (step.rfind("< ", 0) == 0) {
        fakeExpect(s, step.substr(2));
      } else if (step.rfind("> ", 0) == 0) {
        fakeSend(s, step.substr(2));
      } else if (step.rfind("raw ", 0) == 0) {
        fakeSendRaw(s, step.substr(4));
      } else if (step == "drop") {
        fakeDrop(s);
        dropped = true;
        // Steps written after "drop" are ignored, and no QUIT answer is added for the closed
        // connection.
        break;
      } else if (step == "await close") {
        fakeExpectClose(s);
      } else if (step == "rest optional") {
        fakeRestOptional(s);
      } else {
        ADD_FAILURE() << "script step `" << step << "' is none of <, >, raw, drop, await close, rest optional";
      }
    }
    if (!dropped) fakeServe(s, {{"QUIT", {"205 bye"}}});
  }
  return s;
}

ScriptServer::ScriptServer(std::vector<std::vector<std::string>> scripts)
    : server_(fakeNntpStart(scriptFromLines(scripts))) {}

ScriptServer::~ScriptServer() {
  if (server_) fakeNntpFinish(*server_, 2000);
}

std::vector<std::string> ScriptServer::transcript() {
  std::vector<std::string> lines;
  std::string number = "0";
  for (const std::string& t : fakeNntpTranscript(*server_)) {
    if (t.rfind("-- connection ", 0) == 0) number = t.substr(14);
    // Text that arrived without a line end is no complete command, so it is left out.
    const std::string open = " <no line end>";
    bool partial = t.size() >= open.size() && t.compare(t.size() - open.size(), open.size(), open) == 0;
    if (t.rfind("C: ", 0) == 0 && !partial) lines.push_back(number + ": " + t.substr(3));
  }
  return lines;
}

std::vector<std::string> ScriptServer::mismatches() {
  std::vector<std::string> failures;
  for (const std::string& t : fakeNntpTranscript(*server_))
    if (t.rfind("!! ", 0) == 0) failures.push_back(t.substr(3));
  return failures;
}
