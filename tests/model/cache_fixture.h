#pragma once

// The variable-file tests' world: the base world (support/world.h) and the cache file's name in
// its scratch directory.

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "model/varfile.h"
#include "support/world.h"

class CacheFileTest : public WorldTest {
 protected:
  std::string file;
  void SetUp() override {
    WorldTest::SetUp();
    file = testPath(dir, ".zafcache");
  }
  void writeCache(const std::string& text) { testWriteFile(file, text); }
  std::string readCache() { return testReadFile(file); }

  // The variable's value in the list, none when it has none.
  static std::optional<std::string> valueOf(const VarEntry* list, const char* name) {
    char* value = var_get_value(list, name);
    if (!value) return std::nullopt;
    std::string out = value;
    free(value);
    return out;
  }

  // Runs `write` under a file size limit of 4096 bytes (standing in for a full disk), with
  // SIGXFSZ ignored so that passing it fails the write instead of ending the test.
  template <class Write>
  static void withSmallFileLimit(Write write) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    write();
    setrlimit(RLIMIT_FSIZE, &saved);
  }
};
