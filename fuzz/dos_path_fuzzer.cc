// The drive map and DOS path resolution. The input's first part is a QUORVAN_DRIVES value, read
// for its problems and its mappings; the second is a DOS path. Resolved as text against that
// map, it starts from a drive's root, a host folder the environment named or the current root,
// and never climbs above it. Resolved by the host's file system on a fixed board whose
// drives C and D hold links that stay inside and links that lead to a folder beside the drives
// (never to the host's own folders, so that a finding cannot touch them).
// Whatever the path, it never names a host file outside the drive folders: not as the resolved
// path, not through a link when it is opened for reading, and not by creating one.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "fuzz_board.h"
#include "host/posix/files_posix.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSecret[] = "OUTSIDE THE DRIVES";

struct PathBoard {
  PathBoard() {
    const fs::path root = dir.path();
    auto write = [](const fs::path& p, const std::string& bytes) {
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << bytes;
    };
    write(root / "c/PCB/MAIN/USERS", std::string(800, 'u'));
    write(root / "c/PCB/PCBOARD.DAT", "pcboard");
    write(root / "c/QUORVAN/Quorvan.opt", "options");
    write(root / "c/Mixed Case/File.TXT", "mixed");
    write(root / "c/CAF\xC3\x89/MENU", "cp437 name");
    write(root / "d/DATA/x", "drive d");
    write(root / "outside/SECRET", kSecret);
    fs::create_directories(root / "c/PCB/GEN");
    fs::create_directory_symlink("../QUORVAN", root / "c/PCB/inside-link");
    fs::create_symlink("MAIN/USERS", root / "c/PCB/users-link");
    fs::create_directory_symlink("../../outside", root / "c/PCB/outside-link");
    fs::create_symlink("../../outside/SECRET", root / "c/PCB/secret-link");
    fs::create_symlink("../outside/NEW", root / "c/dangling-link");
    folders = {(root / "c").string(), (root / "d").string()};
    files = std::make_unique<zelmor::PosixFileSystem>(
        std::vector<zelmor::DriveMapping>{{'C', folders[0]}, {'D', folders[1]}},
        (root / "c/PCB").string());
    outside = (root / "outside").string();
  }

  // Removes what a creating open made beside the drives.
  void ClearOutside() const {
    std::error_code ec;
    for (auto it = fs::directory_iterator(outside, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      if (it->path().filename() != "SECRET") fs::remove_all(it->path(), ec);
  }

  size_t OutsideEntries() const {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(outside, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      ++n;
    return n;
  }

  zelmor::testing::TempDir dir;
  std::vector<std::string> folders;
  std::string outside;
  std::unique_ptr<zelmor::PosixFileSystem> files;
};

void LinkEscape(const std::string& dos_path, const std::string& what) {
  zelmor::fuzz::Fail("the DOS path \"" + dos_path + "\" " + what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = zelmor::fuzz::SplitParts(data, size, 2);

  std::string problems;
  for (const zelmor::DriveMapping& d : zelmor::ParseDriveMap(parts[0], &problems)) {
    ZELMOR_FUZZ_CHECK(d.letter >= 'A' && d.letter <= 'Z', "a drive that is not a letter");
    ZELMOR_FUZZ_CHECK(!d.host_root.empty() && d.host_root.front() == '/' &&
                          d.host_root.find('\0') == std::string::npos,
                      "a drive root that is not an absolute host path: " + d.host_root);
  }

  // The resolution as text, against the fuzzed map with the current directory on its first drive.
  zelmor::DosPathContext context;
  context.drives = zelmor::ParseDriveMap(parts[0], nullptr);
  context.host_folders = {"/srv/quorvan"};
  if (!context.drives.empty()) {
    context.current_drive = context.drives.front().letter;
    context.current_root = context.drives.front().host_root;
    context.current_below = {"PCB", "MAIN"};
  }
  zelmor::ResolvedDosPath resolved;
  if (!zelmor::ResolveDosPath(context, parts[1], &resolved)) {
    std::vector<std::string> roots = context.host_folders;
    roots.push_back(context.current_root);
    for (const zelmor::DriveMapping& d : context.drives) roots.push_back(d.host_root);
    bool known_root = false;
    for (const std::string& root : roots) known_root = known_root || resolved.root == root;
    ZELMOR_FUZZ_CHECK(known_root, "\"" + parts[1] + "\" starts from " + resolved.root);
    for (const std::string& name : resolved.below)
      ZELMOR_FUZZ_CHECK(!name.empty() && name != "." && name != ".." &&
                            name.find('/') == std::string::npos &&
                            name.find('\0') == std::string::npos,
                        "\"" + parts[1] + "\" has the name \"" + name + "\" below its root");
    zelmor::fuzz::CheckInsideDrives(parts[1], resolved.HostPath(), {resolved.root});
  }

  static PathBoard board;
  const std::string& dos_path = parts[1];
  std::string host_path;
  if (board.files->Resolve(dos_path, &host_path)) return 0;
  zelmor::fuzz::CheckInsideDrives(dos_path, host_path, board.folders);

  std::unique_ptr<zelmor::File> file;
  if (!board.files->Open(dos_path, zelmor::OpenMode::kBinary, zelmor::Access::kRead, &file)) {
    char bytes[sizeof kSecret] = {};
    size_t got = 0;
    file->ReadAt(0, bytes, sizeof kSecret - 1, &got);
    file->Close();
    if (std::string(bytes, got) == kSecret) LinkEscape(dos_path, "opens a file outside the drives");
  }

  // A creating open: whatever it makes lies inside the drives, and is removed again.
  struct stat before;
  const bool existed = lstat(host_path.c_str(), &before) == 0;
  const size_t outside_before = board.OutsideEntries();
  if (!board.files->Open(dos_path, zelmor::OpenMode::kAppend, zelmor::Access::kWrite, &file))
    file->Close();
  if (board.OutsideEntries() != outside_before) {
    board.ClearOutside();
    LinkEscape(dos_path, "creates a file outside the drives");
  }
  struct stat after;
  if (!existed && lstat(host_path.c_str(), &after) == 0 && S_ISREG(after.st_mode))
    unlink(host_path.c_str());
  return 0;
}
