/*
 * Cuts an environment value at ";" into a limited number of trimmed tokens and picks the first
 * that names a folder.
 */
#include "host/home_search.h"

namespace zelmor {

namespace {

bool IsBlank(char c) { return c == '\0' || c == ' ' || c == '\t'; }

std::string Trimmed(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::vector<std::string> HomeSearchTokens(std::string_view value, size_t most) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (tokens.size() < most) {
    while (i < value.size() && value[i] == ';') ++i;
    // Only separators were left, so a trailing ";" adds no token.
    if (i >= value.size()) break;
    const size_t start = i;
    while (i < value.size() && value[i] != ';') ++i;
    tokens.push_back(Trimmed(value.substr(start, i - start)));
  }
  return tokens;
}

bool NamesHomeFolder(std::string_view token) {
  return token.find(":\\") != std::string_view::npos || (!token.empty() && token.front() == '/');
}

std::optional<std::string> QuorvanHomeToken(std::string_view value) {
  // The limit applies before the folder test: in "a;b;c;/srv" the fourth token is never looked at,
  // and the result is none.
  for (std::string& token : HomeSearchTokens(value, kQuorvanTokens))
    if (NamesHomeFolder(token)) return std::move(token);
  return std::nullopt;
}

}  // namespace zelmor
