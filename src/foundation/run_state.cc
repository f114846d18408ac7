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

void EndRun(int exit_code) { throw RunEnd{exit_code}; }

}  // namespace zelmor
