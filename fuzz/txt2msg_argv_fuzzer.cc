// The Txt2Msg argument vector, from a user's name and the notice text's path: the name as the
// notice list gives it back (its 25 bytes, line-breaking bytes as DEL, trimmed) and any path.
// A name that may be posted gives exactly seven arguments, the name whole in the sixth and the
// path as it stands in the seventh (six when the path is empty): nothing of either is split,
// joined, unquoted or expanded.
#include <cstdint>
#include <string>

#include "enforce/notices.h"
#include "fuzz_board.h"
#include "support/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = zelmor::fuzz::SplitParts(data, size, 2);
  std::string stored = parts[0].substr(0, 25);
  stored.resize(25, ' ');
  const std::string name = zelmor::TrimBlanks(zelmor::KeptOnOneLine(stored));
  if (!zelmor::NameMayBePosted(name)) return 0;
  const std::string& path = parts[1];

  const std::vector<std::string> argv = zelmor::NoticeArguments(name, path);
  std::vector<std::string> expected = {"Txt2Msg",          "-nilr",    "0", "-fSYSOP",
                                       "-sSecurity Level", "-t" + name};
  if (!path.empty()) expected.push_back(path);
  ZELMOR_FUZZ_CHECK(argv == expected, "the arguments for \"" + name + "\" and \"" + path + "\"");

  // Where the path needs no quoting (an empty one included), this is what a DOS program reads
  // from the command line.
  if (path.find_first_of(" \t\"") == std::string::npos)
    ZELMOR_FUZZ_CHECK(zelmor::SplitCommandTail(zelmor::NoticeCommandLine(name, path)) == argv,
                      "the command line splits otherwise for \"" + name + "\"");
  return 0;
}
