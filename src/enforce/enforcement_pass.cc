#include "enforce/enforcement_pass.h"

namespace zelmor {

void EnforcementPass(Run&, const std::string&, const std::string&, const std::string&) {
  EndRun(0);
}

}  // namespace zelmor
