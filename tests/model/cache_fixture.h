#pragma once

// The variable-file tests' world: the base world (support/world.h) and the cache file's name in
// its scratch directory.

#include <string>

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
};
