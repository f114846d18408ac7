// What the fuzz targets share: a board under a temporary drive C that lives as long as the
// fuzzing process and is put back before every input, a file system that keeps every path an
// input names inside the drive folders, and whole runs of the program against that board.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fake_platform.h"
#include "host/files.h"
#include "host/forwarding_files.h"
#include "package_fixture.h"

namespace zelmor::fuzz {

// Stops the fuzzer with the input that made it (libFuzzer keeps it as a crash).
[[noreturn]] void Fail(const std::string& what);
#define ZELMOR_FUZZ_CHECK(condition, what) \
  ((condition) ? (void)0 : ::zelmor::fuzz::Fail(std::string(#condition ": ") + (what)))

// True when host_path, with "." and ".." taken lexically, lies in one of the folders.
bool LiesInside(std::string_view host_path, const std::vector<std::string>& folders);

// An input of several parts: split at each kPartSeparator, into exactly `count` parts (missing
// ones empty, the last one takes the rest).
inline constexpr std::string_view kPartSeparator{"\0\xFF\0\xFF", 4};
std::vector<std::string> SplitParts(const uint8_t* data, size_t size, size_t count);

// The exit codes a run can end with: 0, the pass's own stops 5 and 15, and the DOS error
// numbers the error handler ends with.
bool IsKnownExitCode(int code);

// Fails the input unless the USERS file after a run has the length it had and every byte
// except each whole record's level byte and its two counts (bytes 107 and 111 to 114) as it was.
void CheckOnlyLevelsAndCountsChanged(const std::string& before, const std::string& after);

// Checks a resolved path against the drive folders: fails the input when it lies outside.
void CheckInsideDrives(std::string_view dos_path, const std::string& host_path,
                       const std::vector<std::string>& folders);

// A file system that resolves every path first and stops at any that leads outside the drive
// folders (CheckInsideDrives) before the host is touched, so that no input can make a target
// reach outside its board.
class ConfinedFileSystem : public ForwardingFileSystem {
 public:
  ConfinedFileSystem(FileSystem& inner, std::vector<std::string> folders)
      : ForwardingFileSystem(inner), folders_(std::move(folders)) {}

  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override;
  DosError Delete(std::string_view dos_path) override;
  DosError AcquireSharingGuard(std::string_view dos_path,
                               std::unique_ptr<SharingGuard>* guard) override;
  bool CanOpenForReading(std::string_view dos_path) override;

 private:
  DosError Confine(std::string_view dos_path);
  std::vector<std::string> folders_;
};

// The fixture board (package in C:\QUORVAN, PCBoard in C:\PCB, the USERS file in
// C:\PCB\MAIN) with one file replaced by a target's input.
struct BoardFiles {
  std::string options = testing::OptionsBytes();
  std::string catalog = testing::CatalogBytes();
  std::string run_config = testing::RunConfigBytes("C:\\PCB");
  std::string pcboard_dat = testing::PCBoardDatBytes("C:\\PCB\\MAIN\\USERS");
  std::string users;
  std::string rule_file;  // C:\QUORVAN\RULES.TXT when not empty
};

// What one whole run did.
struct RunResult {
  int exit_code = 0;
  std::vector<std::vector<std::string>> programs;  // the argument vectors of Txt2Msg's runs
};

class FuzzBoard {
 public:
  FuzzBoard();
  // Writes the board's files afresh and removes every other file below drive C (the bulletin,
  // the notice list, the error log, and whatever an earlier input's paths created).
  void Reset(const BoardFiles& files);
  // One run of the program with the command tail, through its entry point.
  RunResult RunProgram(const std::string& command_tail);

  testing::FakePlatform& fake() { return *fake_; }
  std::string Read(const std::string& relative) const { return fake_->ReadFile(relative); }
  bool Exists(const std::string& relative) const { return fake_->Exists(relative); }

 private:
  std::unique_ptr<testing::FakePlatform> fake_;
  std::unique_ptr<ConfinedFileSystem> confined_;
};

// The board of the process, made at the first call.
FuzzBoard& Board();

// A whole run on the board with these files: it must end with a known exit code and change
// nothing in USERS but levels and counts.
RunResult CheckedRun(const BoardFiles& files, const std::string& command_tail);

}  // namespace zelmor::fuzz
