#include "support/program_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

#include "support/standard_options.h"

namespace zelmor {

namespace {

bool IsOptionWord(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  const char next = word[1];
  return next == '-' || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
}

}  // namespace

ProgramCommandLine ParseProgramCommandLine(CLI::App& app, const std::string& program,
                                           const std::vector<std::string>& args) {
  ProgramCommandLine line;
  line.program = program;
  app.set_help_flag();
  bool help = false, version = false;
  app.add_flag("-h,--help", help);
  app.add_flag("-V,--version", version);
  // The options first, with the values they take, then "--" and the other words in their
  // order, so that no argument is ever taken for an option.
  std::vector<std::string> options, words;
  bool after_separator = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (after_separator || !IsOptionWord(arg)) {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      after_separator = true;
      continue;
    }
    options.push_back(arg);
    const std::string name = arg.substr(0, arg.find('='));
    const CLI::Option* option = app.get_option_no_throw(name);
    if (option != nullptr && name.size() == arg.size() && option->get_expected_min() > 0 &&
        i + 1 < args.size())
      options.push_back(args[++i]);
  }
  std::vector<std::string> reversed = options;
  if (!words.empty()) reversed.push_back("--");
  reversed.insert(reversed.end(), words.begin(), words.end());
  std::reverse(reversed.begin(), reversed.end());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    line.outcome = ProgramCommandLine::kNotUnderstood;
    line.why = error.what();
    // An option it does not know is named as such (CLI11's own words would list the "--"
    // before the other arguments too).
    for (const std::string& option : options) {
      if (IsOptionWord(option) &&
          app.get_option_no_throw(option.substr(0, option.find('='))) == nullptr) {
        line.why = "unknown option " + option;
        break;
      }
    }
    // CLI11 ends some of its messages with a line end; ours are one line.
    std::replace(line.why.begin(), line.why.end(), '\n', ' ');
    while (!line.why.empty() && line.why.back() == ' ') line.why.pop_back();
    if (help) line.outcome = ProgramCommandLine::kHelp;
    return line;
  }
  if (help)
    line.outcome = ProgramCommandLine::kHelp;
  else if (version)
    line.outcome = ProgramCommandLine::kVersion;
  return line;
}

int AnswerProgramCommandLine(const ProgramCommandLine& line, const char* help) {
  switch (line.outcome) {
    case ProgramCommandLine::kHelp:
      return AnswerStandardOption(StandardOption::kHelp, line.program, help);
    case ProgramCommandLine::kVersion:
      return AnswerStandardOption(StandardOption::kVersion, line.program, help);
    case ProgramCommandLine::kNotUnderstood:
      std::fprintf(stderr, "%s: %s; see %s --help\n", line.program.c_str(), line.why.c_str(),
                   line.program.c_str());
      return kCommandLineNotUnderstood;
    case ProgramCommandLine::kRun:
      break;
  }
  return 0;
}

}  // namespace zelmor
