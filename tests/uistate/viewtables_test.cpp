/*
 * Exercises two tables keyed by view address: one tracks nested redisplay batches, the other maps
 * a view to a cursor value. In a batch, the first change reports that redisplay must go off, and
 * the outermost end reports whether it must come back on. The tests drive both through free
 * functions, so state carries over between calls.
 */
#include "uistate/viewtables.h"

#include <gtest/gtest.h>

namespace {

class ViewTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables are not fixture members, so entries left by one test could otherwise reach the
    // next.
    redisplayBatchReset();
    cursorTableReset();
  }
  // Only the element addresses matter, as distinct view keys; the int values are never read.
  int views[12] = {};
};

TEST_F(ViewTablesTest, ABatchWithoutChangesNeverSwitchesRedisplayOff) {
  redisplayBatchBegin(&views[0]);
  EXPECT_FALSE(redisplayBatchEnd(&views[0]));
  EXPECT_EQ(redisplayBatchCount(&views[0]), 0);
}

TEST_F(ViewTablesTest, NestedBatchesRedrawOnceAtTheOutermostEnd) {
  redisplayBatchBegin(&views[0]);
  redisplayBatchBegin(&views[0]);
  EXPECT_TRUE(redisplayBatchBeforeChange(&views[0]));
  EXPECT_FALSE(redisplayBatchBeforeChange(&views[0]));  // already off
  EXPECT_FALSE(redisplayBatchEnd(&views[0]));           // inner level
  EXPECT_TRUE(redisplayBatchEnd(&views[0]));            // outermost: switch on
  EXPECT_FALSE(redisplayBatchEnd(&views[0]));           // no entry any more
}

TEST_F(ViewTablesTest, DisplayInsideABatchRedrawsAndAllowsAnotherDisable) {
  redisplayBatchBegin(&views[0]);
  EXPECT_FALSE(redisplayBatchDisplay(&views[0]));
  EXPECT_TRUE(redisplayBatchBeforeChange(&views[0]));
  EXPECT_TRUE(redisplayBatchDisplay(&views[0]));
  // Displaying keeps the batch open at level 1, so the next change can switch redisplay off again.
  EXPECT_EQ(redisplayBatchCount(&views[0]), 1);
  EXPECT_TRUE(redisplayBatchBeforeChange(&views[0]));
  EXPECT_TRUE(redisplayBatchEnd(&views[0]));
}

TEST_F(ViewTablesTest, AnEleventhViewIsNotBatched) {
  for (int i = 0; i < REDISPLAY_TABLE_SIZE; ++i) redisplayBatchBegin(&views[i]);
  // The loop has taken every entry, so this begin records nothing and the count stays 0.
  redisplayBatchBegin(&views[10]);
  EXPECT_FALSE(redisplayBatchBeforeChange(&views[10]));
  EXPECT_EQ(redisplayBatchCount(&views[10]), 0);
  // Forgetting one view frees the entry that views[10] then takes.
  redisplayBatchForget(&views[3]);
  redisplayBatchBegin(&views[10]);
  EXPECT_TRUE(redisplayBatchBeforeChange(&views[10]));
}

TEST_F(ViewTablesTest, ChangesOutsideABatchNeedNothing) {
  EXPECT_FALSE(redisplayBatchBeforeChange(&views[0]));
  EXPECT_FALSE(redisplayBatchDisplay(&views[0]));
}

TEST_F(ViewTablesTest, CursorTableReusesFreedEntries) {
  int a = cursorTableInsert(&views[0], 11);
  int b = cursorTableInsert(&views[1], 12);
  EXPECT_EQ(cursorTableFind(&views[0]), a);
  EXPECT_EQ(cursorTableFind(&views[1]), b);
  EXPECT_EQ(cursorTableFind(&views[2]), -1);
  EXPECT_EQ(cursorTableRelease(a), 11u);
  EXPECT_EQ(cursorTableFind(&views[0]), -1);
  // The insert gets back index a, while b keeps its entry, hence two in use.
  EXPECT_EQ(cursorTableInsert(&views[2], 13), a);
  EXPECT_EQ(cursorTableUsed(), 2u);
  EXPECT_EQ(cursorTableRelease(b), 12u);
  EXPECT_EQ(cursorTableRelease(a), 13u);
  EXPECT_EQ(cursorTableUsed(), 0u);
}

}  // namespace
