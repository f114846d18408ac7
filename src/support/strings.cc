// STUB: replaced by the support work.
#include "support/strings.h"
namespace zelmor {
std::string TrimBlanks(std::string_view t) { return std::string(t); }
void NextToken(std::string&, std::string_view, std::string&) {}
void SplitTokens(std::string_view, std::string_view, std::span<std::string>) {}
std::string CenterText(Run&, std::string& t) { return t; }
std::string CenterInWidth(Run&, std::string& t, int) { return t; }
void TestBit(Run&, std::string_view, int, int16_t& r) { r = 0; }
void FileExists(Run&, std::string_view, int16_t& e) { e = 0; }
bool FileExists(Run&, std::string_view) { return false; }
void DeleteIfExists(Run&, std::string_view, int16_t&) {}
void MinimalHandler(Run&, int) { EndRun(0); }
}  // namespace zelmor
