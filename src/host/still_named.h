// The check that an open file is still the one its path names, for a host where looking the
// name up costs an open but the names on the path can be watched: the file's own state (deleted,
// no name left, its length) is read from the open file at every check, and the name is looked
// up only at the first check and after the watch saw a name on the path change. Host-neutral:
// the host gives the watch and the two looks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "host/dos_error.h"

namespace zelmor {

// Watches every folder on a file's path for names that are made, renamed or removed.
class NameWatch {
 public:
  virtual ~NameWatch() = default;
  // False when not every folder on the path could be watched (or the watch has stopped): then
  // every check looks the name up.
  virtual bool Watching() = 0;
  // True (once) when a name on the path changed since the last call.
  virtual bool TakeChange() = 0;
  // Gives back a change taken, so that the next check looks the name up again.
  virtual void GiveBackChange() = 0;
};

// What the open file itself says.
struct OpenFileState {
  bool gone = false;  // deleted, or no name is left for it (another file was renamed over it)
  uint64_t length = 0;
};

class StillNamedCheck {
 public:
  using LookAtFile = std::function<DosError(OpenFileState*)>;
  using LookUpName = std::function<DosError()>;  // error 53 when the path names another file

  // watch may be null (nothing watches: every check looks the name up). It must be watching
  // before the first check, so that no change falls between the two.
  explicit StillNamedCheck(std::unique_ptr<NameWatch> watch) : watch_(std::move(watch)) {}

  // Error 53 when the file was deleted or its path names another file now; *length is the
  // file's length.
  DosError Check(const LookAtFile& look_at_file, const LookUpName& look_up_name, uint64_t* length);

 private:
  std::unique_ptr<NameWatch> watch_;
  bool looked_up_ = false;
};

}  // namespace zelmor
