/*
 * Matches the first argument against two exact words, then builds the whole answer as one string,
 * so a single write and flush decide the exit code.
 */
#include "support/standard_options.h"

#include <cstdio>
#include <string>

#ifndef ZELMOR_VERSION
#error "the build names the package's version in ZELMOR_VERSION"
#endif

namespace zelmor {

std::string_view PackageVersion() { return ZELMOR_VERSION; }

StandardOption FindStandardOption(int argc, char** argv) {
  // argv[0] is the program's name, so argc below 2 means no argument; a string_view must not be
  // built from a null pointer.
  if (argc < 2 || argv[1] == nullptr) return StandardOption::kNone;
  const std::string_view first = argv[1];
  if (first == "--help") return StandardOption::kHelp;
  if (first == "--version") return StandardOption::kVersion;
  return StandardOption::kNone;
}

int AnswerStandardOption(StandardOption option, std::string_view program, std::string_view help) {
  // Stays empty for kNone: zero bytes written equals size zero, so only the flush can fail.
  std::string text;
  if (option == StandardOption::kHelp) {
    text = help;
  } else if (option == StandardOption::kVersion) {
    text = std::string(program) + " " + std::string(PackageVersion()) +
           "\nPart of Zelmor, the download-limit enforcer for PCBoard bulletin boards.\n"
           "Copyright (c) 2026 The Zelmor developers. MIT License: you may use, copy, change\n"
           "and pass on this program, which comes with no warranty (see its LICENSE file).\n";
  }
  // A full disk or a closed output is an error here, as it is for any tool that prints.
  const bool written =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  // fwrite may only fill the buffer, so a full disk can first show at the flush. The program view
  // need not end in NUL, hence the explicit length.
  if (!written)
    std::fprintf(stderr, "%.*s: cannot write to standard output\n",
                 static_cast<int>(program.size()), program.data());
  return written ? 0 : 1;
}

}  // namespace zelmor
