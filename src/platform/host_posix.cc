// STUB: replaced by the foundation work.
#include "platform/host_posix.h"
namespace zelmor {
// Both vectors arrive by value and are moved into the members, which spares a second copy.
PosixEnvironment::PosixEnvironment(std::vector<std::string> e, std::vector<std::string> a) : entries_(std::move(e)), args_(std::move(a)) {}
std::vector<std::string> PosixEnvironment::Entries() { return entries_; }
std::optional<std::string> PosixEnvironment::Get(std::string_view) { return std::nullopt; }
std::string PosixEnvironment::CommandTail() { return {}; }
// Two readings are equal, so a time span computed from them is 0.
uint64_t PosixClock::Micros() { return 0; }
void PosixClock::Sleep(uint64_t) {}
PosixProgramRunner::PosixProgramRunner(std::string c, std::string h, Display* d) : current_directory_(std::move(c)), host_path_(std::move(h)), display_(d) {}
// No process starts and display_ is left untouched, whatever argv holds.
SpawnResult PosixProgramRunner::Run(const std::vector<std::string>&) { return {SpawnResult::Kind::kNotFound, 0}; }
}  // namespace zelmor
