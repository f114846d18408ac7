/*
 * Turns the arguments of a preview into one RunPreview call on the host and an exit code.
 * PreviewProgram parses the words and goes no further than an answer unless the outcome is kRun.
 * RunHostPreview rebuilds an argument vector from the program name and the rule words, makes the
 * text platform from it and passes each line of the preview on to standard output. The host is
 * restored before the output errors are looked at, and these are handed on together with the
 * preview's code.
 */
#include "programs/preview/preview_program.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "platform/host_platform.h"
#include "support/program_options.h"
#include "support/standard_options.h"

namespace zelmor {

namespace {

constexpr const char* kHelp =
    "Usage: zelmor-preview [--csv] [--strict] Sec:NewSec:MaxDownloads\n"
    "       zelmor-preview [--csv] [--strict] @RULEFILE\n"
    "       zelmor-preview -h | --help | -V | --version\n"
    "\n"
    "Shows what `zelmor` would do with the same argument, in the same environment and the\n"
    "same current directory, without changing or creating any file: the home directory and\n"
    "options found, the PCBoard directory, the rules as they are read, the USERS file, one\n"
    "line per user a pass would move, the totals, and for each rule how the download counts\n"
    "of the users at its level spread and how many would move at limits around its own.\n"
    "Lines beginning WARNING name rules that read otherwise than written (a field that is no\n"
    "number, a Sec of 0, a byte-order mark), select nobody, or feed a later rule. It starts\n"
    "no Txt2Msg, writes no error log, never waits and makes no sound. The options may stand\n"
    "anywhere; `zelmor --dry-run` runs the same.\n"
    "\n"
    "  --csv     print a table for a spreadsheet instead: one row for each user at the level\n"
    "            of a rule (record, name, level, downloads, the rules that move the user, the\n"
    "            new level); the warnings go to standard error\n"
    "  --strict  end with exit code 1 when there is any warning (and the pass would end\n"
    "            with 0)\n"
    "\n"
    "Environment: QUORVAN_DRIVES, QUORVAN, PATH, QUORVAN_REREAD_FLAG, ZELMOR_MAX_CHANGES and\n"
    "ZELMOR_STRICT_EXIT, as zelmor reads them (see zelmor(1)).\n"
    "\n"
    "Exit code: the one the pass would end with (0 for a complete pass, 246 when the cap of\n"
    "ZELMOR_MAX_CHANGES would refuse it), or the stop's or the error's, as zelmor would end;\n"
    "1 with --strict and a warning; 61 or 57 when standard output cannot be written. See\n"
    "zelmor-preview(1).\n";

}  // namespace

int RunHostPreview(const char* program, const std::vector<std::string>& rule_words, char** envp,
                   PreviewFormat format, bool strict) {
  // The pointers in argv lead into these strings, so the vector is filled completely first:
  // growing it afterwards could move the strings and leave the pointers dangling.
  std::vector<std::string> arguments{program};
  arguments.insert(arguments.end(), rule_words.begin(), rule_words.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // The closing null pointer is no argument, hence the minus one below: one rule word gives three
  // entries in argv and a count of two.
  argv.push_back(nullptr);
  std::unique_ptr<HostPlatform> host =
      MakeTextHostPlatform(static_cast<int>(argv.size()) - 1, argv.data(), envp);
  StandardOutputLines out(1);
  int exit_code = RunPreview(
      host->Get(), [&](const std::string& line) { out(line); }, format, strict);
  host->Restore();
  // The host has to exist until here, as the error is asked of its display; it counts only when
  // the output lines themselves report 0.
  const int screen_error = host->Get().display->OutputError();
  return EndWithOutputError(program, out.error() != 0 ? out.error() : screen_error, exit_code);
}

int PreviewProgram(const std::vector<std::string>& args, char** envp) {
  CLI::App app("zelmor-preview");
  bool csv = false, strict = false;
  app.add_flag("--csv", csv);
  app.add_flag("--strict", strict);
  std::vector<std::string> rule_words;
  // Takes the words that are not options, in their order; a rule split over several words stays
  // several arguments.
  app.add_option("rule", rule_words);
  const ProgramCommandLine line = ParseProgramCommandLine(app, "zelmor-preview", args);
  if (line.outcome != ProgramCommandLine::kRun) return AnswerProgramCommandLine(line, kHelp);
  return RunHostPreview("zelmor-preview", rule_words, envp,
                        csv ? PreviewFormat::kCsv : PreviewFormat::kListing, strict);
}

}  // namespace zelmor
