/*
 * Runs the program under test on a board of files below a temporary drive C and aborts the process
 * when a rule is broken. CheckedRun is the path through it: the board's files are written afresh,
 * the program runs on the command tail, then its exit code and the USERS bytes are checked. During
 * the run, opens, deletes and sharing guards pass through a file system that resolves the DOS path
 * first and compares the host path with the drive folder. One board serves the whole process, so
 * Reset has to come before each run.
 */
#include "fuzz_board.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "run/run_sequence.h"

namespace zelmor::fuzz {

namespace fs = std::filesystem;

void Fail(const std::string& what) {
  std::fprintf(stderr, "\nzelmor fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

// Works on the text alone and follows no links: "/a/./b//../c" gives "a", "c". A ".." with nothing
// left to drop is ignored, as at the host's root.
std::vector<std::string> LexicalComponents(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  return parts;
}

}  // namespace

// Compares whole names, not characters, so "/t/c2/x" is not inside "/t/c", while "/t/c" itself is.
// A relative host path is never inside.
bool LiesInside(std::string_view host_path, const std::vector<std::string>& folders) {
  if (host_path.empty() || host_path.front() != '/') return false;
  const std::vector<std::string> path = LexicalComponents(host_path);
  for (const std::string& folder : folders) {
    const std::vector<std::string> root = LexicalComponents(folder);
    if (root.size() > path.size()) continue;
    bool inside = true;
    for (size_t k = 0; k < root.size() && inside; ++k) inside = root[k] == path[k];
    if (inside) return true;
  }
  return false;
}

void CheckInsideDrives(std::string_view dos_path, const std::string& host_path,
                       const std::vector<std::string>& folders) {
  if (LiesInside(host_path, folders)) return;
  Fail("the DOS path \"" + std::string(dos_path) + "\" resolves to \"" + host_path +
       "\", outside the drive folders");
}

// With a count of 2, only the first separator splits and later ones stay in the second part. With
// 3, an input holding one separator gets an empty third part.
std::vector<std::string> SplitParts(const uint8_t* data, size_t size, size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    size_t at = rest.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + kPartSeparator.size());
  }
  parts.emplace_back(rest);
  parts.resize(count);
  return parts;
}

bool IsKnownExitCode(int code) {
  for (int known : {0, 5, 6, 7, 15, 52, 53, 57, 61, 62, 64, 67, 68, 69, 70, 71, 72, 75, 76})
    if (code == known) return true;
  return false;
}

void CheckOnlyLevelsAndCountsChanged(const std::string& before, const std::string& after) {
  ZELMOR_FUZZ_CHECK(after.size() == before.size(), "the USERS file changed its length");
  // The bytes after the last whole record may not change at all: in a file of 850 bytes, 800 to
  // 849 must stay as they were.
  const size_t whole = before.size() / 400 * 400;
  for (size_t i = 0; i < before.size(); ++i) {
    const size_t at = i % 400;
    const bool may_change = i < whole && (at == 107 || (at >= 111 && at <= 114));
    if (!may_change && before[i] != after[i])
      Fail("USERS byte " + std::to_string(i) + " changed, which no pass writes");
  }
}

// A path that does not resolve is an ordinary DOS error for the caller; one that resolves outside
// the folders does not return, because the check aborts.
DosError ConfinedFileSystem::Confine(std::string_view dos_path) {
  std::string host_path;
  if (DosError e = inner().Resolve(dos_path, &host_path)) return e;
  CheckInsideDrives(dos_path, host_path, folders_);
  return DosError::Ok();
}

DosError ConfinedFileSystem::Open(std::string_view dos_path, OpenMode mode, Access access,
                                  std::unique_ptr<File>* file) {
  // Cleared before the check, so a refused path leaves the caller no file from an earlier open.
  file->reset();
  if (DosError e = Confine(dos_path)) return e;
  return ForwardingFileSystem::Open(dos_path, mode, access, file);
}

DosError ConfinedFileSystem::Delete(std::string_view dos_path) {
  if (DosError e = Confine(dos_path)) return e;
  return ForwardingFileSystem::Delete(dos_path);
}

DosError ConfinedFileSystem::AcquireSharingGuard(std::string_view dos_path,
                                                 std::unique_ptr<SharingGuard>* guard) {
  guard->reset();
  if (DosError e = Confine(dos_path)) return e;
  return ForwardingFileSystem::AcquireSharingGuard(dos_path, guard);
}

bool ConfinedFileSystem::CanOpenForReading(std::string_view dos_path) {
  if (Confine(dos_path)) return false;
  return ForwardingFileSystem::CanOpenForReading(dos_path);
}

namespace {

// Reset spares these from removal because it writes each of them again; a name added here without
// a write there would carry one input's contents into the next.
const char* const kBoardFiles[] = {
    testing::kOptionsFile, testing::kCatalogFile, testing::kRunConfigFile, testing::kPCBoardDatFile,
    testing::kUsersFile,   "QUORVAN/RULES.TXT",   "QUORVAN/NOTICE.TXT",
};

}  // namespace

FuzzBoard::FuzzBoard() : fake_(std::make_unique<testing::FakePlatform>()) {
  for (const char* folder : {"QUORVAN", "PCB/MAIN", "PCB/GEN"})
    fs::create_directories(fake_->Host(folder));
  confined_ = std::make_unique<ConfinedFileSystem>(*fake_->host_files,
                                                   std::vector<std::string>{fake_->DriveC()});
  // From here the program's file calls go through the confined file system, which forwards to the
  // fake's own host files.
  fake_->files = confined_.get();
  fake_->environment.entries = {"QUORVAN=C:\\QUORVAN;NS", "PATH=C:\\"};
}

void FuzzBoard::Reset(const BoardFiles& files) {
  std::set<fs::path> keep;
  for (const char* name : kBoardFiles) keep.insert(fake_->Host(name));
  // Gathered first and removed afterwards, so that the folder walk is not disturbed by its own
  // deletions. Folders stay, even ones an input made.
  std::vector<fs::path> stray;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(fake_->DriveC(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory(ec) && keep.count(it->path()) == 0) stray.push_back(it->path());
  }
  for (const fs::path& p : stray) {
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove(p, ec);
  }
  fake_->WriteFile(testing::kOptionsFile, files.options);
  fake_->WriteFile(testing::kCatalogFile, files.catalog);
  fake_->WriteFile(testing::kRunConfigFile, files.run_config);
  fake_->WriteFile(testing::kPCBoardDatFile, files.pcboard_dat);
  fake_->WriteFile(testing::kUsersFile, files.users);
  fake_->WriteFile("QUORVAN/RULES.TXT", files.rule_file);
  fake_->WriteFile("QUORVAN/NOTICE.TXT", "You were moved.\r\n");
}

RunResult FuzzBoard::RunProgram(const std::string& command_tail) {
  fake_->environment.tail = command_tail;
  // The fake keeps its records between runs; without this the result would also list programs
  // started for earlier inputs.
  fake_->programs.runs.clear();
  fake_->diagnostics.clear();
  RunResult result;
  result.exit_code = zelmor::RunProgram(fake_->Get());
  result.programs = fake_->programs.runs;
  return result;
}

FuzzBoard& Board() {
  static FuzzBoard board;  // removed with its folder when the process ends
  return board;
}

RunResult CheckedRun(const BoardFiles& files, const std::string& command_tail) {
  FuzzBoard& board = Board();
  board.Reset(files);
  RunResult result = board.RunProgram(command_tail);
  ZELMOR_FUZZ_CHECK(IsKnownExitCode(result.exit_code),
                    "exit code " + std::to_string(result.exit_code));
  // The input's own bytes are the state before the run, since Reset has just written them to
  // USERS.
  CheckOnlyLevelsAndCountsChanged(files.users, board.Read(testing::kUsersFile));
  return result;
}

}  // namespace zelmor::fuzz
