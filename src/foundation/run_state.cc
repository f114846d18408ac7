#include "foundation/run_state.h"

namespace zelmor {

Run::Run(const Platform& p) : platform(p), screen(*p.screen), toolkit(*p.screen, *p.mouse) {}

Run::~Run() = default;

HandlerInstance Run::HandlingInstance() const {
  switch (group) {
    case HandlerGroup::kConfiguration:
      if (armed[static_cast<int>(HandlerInstance::kConfiguration)])
        return HandlerInstance::kConfiguration;
      break;
    case HandlerGroup::kEnforcement:
      if (armed[static_cast<int>(HandlerInstance::kEnforcement)])
        return HandlerInstance::kEnforcement;
      break;
    case HandlerGroup::kStartUp:
      break;
  }
  return HandlerInstance::kStartUp;
}

void EndRun(int exit_code, Stop stop) { throw RunEnd{exit_code, stop}; }

int StrictExitCode(Stop stop, int exit_code) {
  switch (stop) {
    case Stop::kNotConfigured:
      return strict_exit::kNotConfigured;
    case Stop::kCatalogMissing:
      return strict_exit::kCatalogMissing;
    case Stop::kNoSharing:
      return strict_exit::kNoSharing;
    case Stop::kUsage:
      return strict_exit::kUsage;
    case Stop::kGaveUp:
      return strict_exit::kGaveUp;
    case Stop::kRefusedOption:
      return strict_exit::kRefusedOption;
    case Stop::kCapRefused:
    case Stop::kSignal:
    case Stop::kNone:
      break;
  }
  return exit_code;
}

bool StrictExitRequested(Environment* environment) {
  if (environment == nullptr) return false;
  const std::optional<std::string> value = environment->Get("ZELMOR_STRICT_EXIT");
  return value && *value == "1";
}

}  // namespace zelmor
