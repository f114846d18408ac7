// The spread of download counts behind the preview's summary: percentiles by nearest rank,
// selections as the pass's test counts them, the limits shown around a rule's own, and the
// summary's lines.
#include "programs/preview/limit_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelmor {
namespace {

DownloadSpread SpreadOf(const std::vector<int>& counts) {
  DownloadSpread spread;
  for (int c : counts) spread.Add(c);
  return spread;
}

// Sorted, the ten counts are 10, 10, 20, 30, 40, 50, 60, 70, 80, 90, and the rank is p percent of
// ten, rounded up: 25% is 2.5, so the third count, 20; 75% is 7.5, so the eighth, 70. At 0% the
// rank would be 0, and the lowest count stands in.
TEST(DownloadSpread, PercentilesByNearestRank) {
  const DownloadSpread spread = SpreadOf({40, 10, 30, 20, 50, 10, 60, 70, 80, 90});
  EXPECT_EQ(spread.users(), 10u);
  struct Case {
    double p;
    int value;
  };
  for (const Case& c : {Case{0, 10}, Case{10, 10}, Case{20, 10}, Case{25, 20}, Case{50, 40},
                        Case{75, 70}, Case{90, 80}, Case{100, 90}}) {
    EXPECT_EQ(spread.Percentile(c.p), c.value) << c.p;
  }
  EXPECT_EQ(SpreadOf({65535}).Percentile(50), 65535);  // the highest count PCBoard keeps
}

// A count equal to the limit is selected: at 50 the two 50s, 51, 1000 and 65535 make 5. A
// fractional limit must not be cut to a whole one: 50.5 leaves out both 50s, so 3 remain.
TEST(DownloadSpread, AtOrAboveCountsAsTheSelectionTest) {
  const DownloadSpread spread = SpreadOf({0, 49, 50, 50, 51, 1000, 65535});
  struct Case {
    float limit;
    uint64_t users;
  };
  for (const Case& c :
       {Case{50, 5}, Case{50.5f, 3}, Case{0, 7}, Case{-1, 7}, Case{65535, 1}, Case{65536, 0}}) {
    EXPECT_EQ(spread.AtOrAbove(c.limit), c.users) << c.limit;
  }
}

// The factors are 0.5, 0.75, 1, 1.5 and 2, rounded up except for the rule's own limit: 50.5 gives
// 25.25 as 26 but itself stays 50.5. Equal results are listed once, so 1 gives just 1 and 2.
TEST(LimitsAround, HalfToTwiceTheRulesLimitAsWholeNumbers) {
  EXPECT_EQ(LimitsAround(50), (std::vector<float>{25, 38, 50, 75, 100}));
  EXPECT_EQ(LimitsAround(50.5f), (std::vector<float>{26, 38, 50.5f, 76, 101}));
  EXPECT_EQ(LimitsAround(1), (std::vector<float>{1, 2}));
  // Zero and negative limits have no useful multiples, so fixed steps follow the rule's own limit.
  EXPECT_EQ(LimitsAround(0), (std::vector<float>{0, 1, 5, 10, 50, 100}));
  EXPECT_EQ(LimitsAround(-3), (std::vector<float>{-3, 1, 5, 10, 50, 100}));
}

// Bars are scaled to the fullest range: 8 users get 40 marks, so 4 get 20 and 1 gets 5. Empty
// ranges between the lowest and highest count keep their row.
TEST(SpreadLines, PercentilesHistogramAndTheSelectionsAtEachLimit) {
  std::vector<int> counts;
  for (int i = 0; i < 8; ++i) counts.push_back(5);
  for (int i = 0; i < 4; ++i) counts.push_back(25);
  counts.push_back(61);
  const std::vector<std::string> lines = SpreadLines(SpreadOf(counts), 40);
  const std::vector<std::string> expected = {
      "  downloads: lowest 5, 25% 5, median 5, 75% 25, 90% 25, highest 61",
      "     0- 9  ######################################## 8",
      "    10-19                                           0",
      "    20-29  ####################                     4",
      "    30-39                                           0",
      "    40-49                                           0",
      "    50-59                                           0",
      "    60-69  #####                                    1",
      "  would move at a limit of:  20: 5  30: 1  40: 1 (the rule's)  60: 1  80: 0",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(SpreadLines(DownloadSpread(), 40).empty());
}

TEST(SpreadLines, ASingleValueAndAWideSpan) {
  std::vector<std::string> lines = SpreadLines(SpreadOf({7, 7}), 7);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "      7  ######################################## 2");
  lines = SpreadLines(SpreadOf({0, 65535}), 100);
  // At most ten ranges, however wide the counts lie.
  EXPECT_LE(lines.size(), 12u);
  EXPECT_EQ(lines[1].substr(0, 17), "        0- 9999  ");
  // The last line holds the limits, so the last range is the one before it.
  EXPECT_EQ(lines[lines.size() - 2].substr(0, 17), "    60000-69999  ");
}

}  // namespace
}  // namespace zelmor
