/*
 * Turns a spread of download counts into text lines. SpreadLines reads percentiles from the
 * spread, groups its values into equal ranges for the bars, then asks AtOrAbove how many users
 * each limit from LimitsAround selects. All of it relies on the spread's map being in rising order
 * of value: percentiles add up users from the lowest, selections from the highest.
 */
#include "programs/preview/limit_summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zelmor {

namespace {

constexpr int kBarWidth = 40;
constexpr int kMostBuckets = 10;

std::string PadLeft(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// The smallest of 1, 2, 5, 10, 20, 50, ... that splits the span into at most kMostBuckets.
int64_t BucketWidth(int64_t span) {
  for (int64_t scale = 1;; scale *= 10) {
    for (int64_t step : {1, 2, 5}) {
      if ((span + step * scale - 1) / (step * scale) <= kMostBuckets) return step * scale;
    }
  }
}

// The first value of the bucket that holds v, buckets starting at multiples of the width.
int64_t BucketStart(int64_t v, int64_t width) {
  int64_t q = v / width;
  // Division truncates toward zero, so a negative value off a multiple goes one bucket down: -3
  // with width 5 gives q = -1 and start -5.
  if (v % width != 0 && v < 0) --q;
  return q * width;
}

}  // namespace

std::string LimitText(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

int DownloadSpread::Percentile(double p) const {
  // The rank is at least 1, so p = 0 gives the lowest value. With 4 users, p = 50 gives rank 2 and
  // p = 90 rank 4.
  const double rank = std::max(1.0, std::ceil(p / 100.0 * static_cast<double>(total_)));
  uint64_t seen = 0;
  for (const auto& [value, users] : users_) {
    seen += users;
    if (static_cast<double>(seen) >= rank) return value;
  }
  return users_.empty() ? 0 : users_.rbegin()->first;
}

uint64_t DownloadSpread::AtOrAbove(float limit) const {
  uint64_t n = 0;
  // The test compares the count, converted to single precision, with the limit.
  for (auto it = users_.rbegin(); it != users_.rend(); ++it) {
    // Values fall from here on, so the first one below the limit ends the count. Written as a
    // negation, the test also stops at once for a NaN limit, giving 0.
    if (!(static_cast<float>(it->first) >= limit)) break;
    n += it->second;
  }
  return n;
}

std::vector<float> LimitsAround(float limit) {
  std::vector<float> limits;
  // The negation sends NaN here too, along with zero and negative limits.
  if (!(limit >= 1)) {
    limits = {1, 5, 10, 50, 100};
  } else {
    for (double factor : {0.5, 0.75, 1.5, 2.0}) {
      const double around = std::ceil(static_cast<double>(limit) * factor);
      if (around >= 1 && around <= 1e9) limits.push_back(static_cast<float>(around));
    }
  }
  // NaN stays out because std::sort needs values that it can order.
  if (!std::isnan(limit)) limits.push_back(limit);
  std::sort(limits.begin(), limits.end());
  // Rounding up can make limits coincide, and unique drops only neighbours, hence the sort first:
  // a limit of 1 gives 1, 1, 2, 2, 1, leaving 1 and 2.
  limits.erase(std::unique(limits.begin(), limits.end()), limits.end());
  return limits;
}

std::vector<std::string> SpreadLines(const DownloadSpread& spread, float limit) {
  std::vector<std::string> lines;
  // Below, the first and last values are dereferenced and the bars divided by the fullest bucket,
  // so at least one user is needed.
  if (spread.users() == 0) return lines;
  lines.push_back("  downloads: lowest " + std::to_string(spread.Percentile(0)) + ", 25% " +
                  std::to_string(spread.Percentile(25)) + ", median " +
                  std::to_string(spread.Percentile(50)) + ", 75% " +
                  std::to_string(spread.Percentile(75)) + ", 90% " +
                  std::to_string(spread.Percentile(90)) + ", highest " +
                  std::to_string(spread.Percentile(100)));

  const int64_t low = spread.values().begin()->first;
  const int64_t high = spread.values().rbegin()->first;
  const int64_t width = BucketWidth(high - BucketStart(low, 1) + 1);
  std::map<int64_t, uint64_t> buckets;
  for (const auto& [value, users] : spread.values()) buckets[BucketStart(value, width)] += users;
  uint64_t fullest = 0;
  for (const auto& [start, users] : buckets) fullest = std::max(fullest, users);
  const int64_t first = BucketStart(low, width);
  const int64_t last = BucketStart(high, width);
  const size_t label_width = std::to_string(last + width - 1).size();
  for (int64_t start = first; start <= last; start += width) {
    // Empty ranges between filled ones have no map entry but still get a row, with 0 users.
    const auto found = buckets.find(start);
    const uint64_t users = found == buckets.end() ? 0 : found->second;
    // Rounded to the nearest whole mark, but a range with users shows at least one: 1 user against
    // a fullest of 100 gives (40 + 50) / 100 = 0, raised to 1.
    const int bar =
        users == 0
            ? 0
            : std::max<int>(1, static_cast<int>((users * kBarWidth + fullest / 2) / fullest));
    std::string range = width == 1 ? PadLeft(std::to_string(start), label_width * 2 + 1)
                                   : PadLeft(std::to_string(start), label_width) + "-" +
                                         PadLeft(std::to_string(start + width - 1), label_width);
    lines.push_back("    " + range + "  " + std::string(static_cast<size_t>(bar), '#') +
                    std::string(static_cast<size_t>(kBarWidth - bar), ' ') + " " +
                    std::to_string(users));
  }

  std::string moves = "  would move at a limit of:";
  for (float around : LimitsAround(limit)) {
    moves += "  " + LimitText(around) + ": " + std::to_string(spread.AtOrAbove(around));
    // Exact comparison works since LimitsAround keeps the rule's limit unrounded.
    if (around == limit) moves += " (the rule's)";
  }
  lines.push_back(moves);
  return lines;
}

}  // namespace zelmor
