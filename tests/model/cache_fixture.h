#pragma once

// The variable-file tests' world: the base world (support/world.h) and the cache file's name in
// its scratch directory.


#include <cstdlib>
#include <optional>
#include <string>

#include "model/varfile.h"
#include "support/testdir.h"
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
};
