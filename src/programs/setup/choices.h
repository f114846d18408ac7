// The sysop's choices as zelmor-setup reads and shows them: on and off, rules, a summary of
// the options, and a failed operation in a few words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/package_files.h"
#include "host/dos_error.h"

namespace zelmor::setup {

// "on", "yes", "y", "true", "1" and "off", "no", "n", "false", "0", in any case.
std::optional<bool> ParseOnOff(std::string_view text);
// Rules written "Sec:NewSec:MaxDownloads", several separated by blanks or commas; levels 0 to
// 255, limits 0 to 32767.
std::optional<std::vector<PackageRule>> ParseRules(std::string_view text);
// The rules as ParseRules reads them.
std::string RulesText(const std::vector<PackageRule>& rules);
// "notices on, count reset on, sound off, the bulletin C:\PCB\GEN\Zelmor.BLT (restarts past
// 400 lines)"
std::string ChoicesSummary(const PackageChoices& choices);
// "error 53, No such file or directory"
std::string Why(const DosError& error);

}  // namespace zelmor::setup
