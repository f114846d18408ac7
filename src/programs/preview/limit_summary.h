// Help choosing a rule's limit: how the download counts of the users at a rule's level spread
// (percentiles and a text histogram), and how many of them a few limits around the rule's own
// would select. Pure: the preview feeds it the counts its walk reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelmor {

// The download counts of a set of users, kept as a count of users per value (a count is a
// 16-bit number, so memory stays small however many users there are).
class DownloadSpread {
 public:
  void Add(int downloads) {
    ++users_[downloads];
    ++total_;
  }
  uint64_t users() const { return total_; }
  // The value at the percentile (nearest rank: the smallest value with at least p percent of
  // the users at or below it); p from 0 to 100. Only with users() > 0.
  int Percentile(double p) const;
  // The users whose count has reached the limit, as the selection test compares it.
  uint64_t AtOrAbove(float limit) const;
  const std::map<int, uint64_t>& values() const { return users_; }

 private:
  std::map<int, uint64_t> users_;
  uint64_t total_ = 0;
};

// The limits to show beside the rule's own: half, three quarters, once and a half and twice
// it, as whole numbers (a limit of 50.5 selects from 51), and the rule's own limit itself; in
// rising order, each once. A limit below 1 is shown beside 1, 5, 10, 50 and 100.
std::vector<float> LimitsAround(float limit);

// The lines of a rule's summary below its heading and its count of users, indented: the
// percentile line, the histogram (at most 10 ranges, bars of '#' scaled to the fullest, the
// users of each range) and the selections at each limit of LimitsAround, the rule's own
// marked. None without users.
std::vector<std::string> SpreadLines(const DownloadSpread& spread, float limit);

// A limit as the selection test compares it, in the shortest form that reads back the same.
std::string LimitText(float value);

}  // namespace zelmor
