#pragma once

// A session against a ScriptServer: the base world (support/world.h) with 127.0.0.1 as the
// server, a short timeout, and one group record to select.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/mesg.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "model/artstruct.h"
#include "nntp/clientlib.h"
#include "nntp/script_server.h"
#include "nntp/server.h"
#include "support/inn_server.h"
#include "support/world.h"

using Script = std::vector<std::string>;

inline const char* const LOST = "Lost connection to the NNTP server.\n\tAttempting to reconnect.";
inline const char* const RECONNECTED = "Reconnected to the NNTP server.";

// The opening dialogue of a well-behaved server.
inline Script opening(Script rest = {}) {
  Script s = {"> 200 fake server ready (posting ok)", "< MODE READER",
              "> 200 fake server ready (posting ok)"};
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

class SessionTest : public WorldTest {
 protected:
  std::string port;
  Newsgroup* alpha = nullptr;

  void SetUp() override {
    WorldTest::SetUp();
    useLoopbackServer(5);
    alpha = newsgroupNew("zaf.test.alpha", 1, 7, false);
  }
  void TearDown() override {
    WorldTest::TearDown();
    newsgroupFree(alpha);
  }

  void useServer(const ScriptServer& server) { useNntpPort(server.port()); }
  void useNntpPort(int p) {
    port = std::to_string(p);
    app_resources.nntpPort = port.c_str();
  }

  // The private INN instance (`inn`) with the patience a real server needs; the port is the
  // test's to choose.
  const InnServer* inn = nullptr;
  void useInn() {
    ServerTimeout = 30;
    inn = innServer();
    ASSERT_NE(inn, nullptr);
  }

  // Sends a command the way every caller does and returns the (possibly repeated) answer.
  std::string command(const char* text) {
    put_server(text);
    char* response = get_data_from_server(true);
    check_server_response(text, &response);
    return response;
  }

  std::string infoWindow() const { return FakeInfoWindowText; }
};

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

