#include "host/still_named.h"

namespace zelmor {

DosError StillNamedCheck::Check(const LookAtFile& look_at_file, const LookUpName& look_up_name,
                                uint64_t* length) {
  OpenFileState state;
  if (DosError e = look_at_file(&state)) return e;
  *length = state.length;
  if (state.gone)
    return DosError{dos::kFileNotFound, 0, "the open file was deleted or replaced", {}};
  // The change is taken before the look-up: one made during it is seen by the next check.
  const bool watching = watch_ != nullptr && watch_->Watching();
  const bool changed = watching && watch_->TakeChange();
  if (looked_up_ && watching && !changed) return DosError::Ok();
  if (DosError e = look_up_name()) {
    // A look-up that failed (a retry may mend it) has not settled the change.
    if (changed) watch_->GiveBackChange();
    return e;
  }
  looked_up_ = true;
  return DosError::Ok();
}

}  // namespace zelmor
