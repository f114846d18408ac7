#include "errors/error_handler.h"

namespace zelmor {

void ErrorHandler(Run&, const DosError& error) { EndRun(error.code); }

}  // namespace zelmor
