/*
 * Builds the world a test runs in: a freshly made temporary folder whose subfolder c serves as
 * drive C, and a Platform filled with pointers to the fakes. The constructor creates that folder
 * before it builds the host file system over it. Get then hands out pointers into the
 * FakePlatform, so that object must outlive each Platform taken from it. The file helpers go
 * straight to the host's disk, past the drive map.
 */
#include "fake_platform.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zelmor::testing {

namespace fs = std::filesystem;

// A folder of a name no other test has taken (made atomically: creating it is the claim).
TempDir::TempDir() {
  static std::mt19937_64 random{std::random_device{}()};
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The mask keeps 48 bits, which fill exactly 12 hex digits: 0xAB gives 0000000000ab. With the
    // 12-character prefix and the closing null that is 25 of the 32 bytes.
    std::snprintf(name, sizeof name, "zelmor-test-%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    std::error_code ec;
    // An existing folder gives false without an error, so a taken name just leads to the next
    // attempt.
    if (fs::create_directory(base / name, ec) && !ec) {
      path_ = (base / name).string();
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests make files read-only and directories unreadable).
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

FakePlatform::FakePlatform() {
  fs::create_directories(DriveC());
  NameHostFolders({});
}

void FakePlatform::NameHostFolders(std::vector<std::string> folders) {
  // Must be asked before the old file system is destroyed below. In the constructor both pointers
  // are null, so files is set there too; a test's own file system stays in place.
  const bool own = files == host_files.get();
  host_files = std::make_unique<HostFileSystem>(std::vector<DriveMapping>{{'C', DriveC()}},
                                                DriveC(), std::move(folders));
  host_files->SetDiagnostic([this](const std::string& line) { diagnostics.push_back(line); });
  if (own) files = host_files.get();
}

FakePlatform::~FakePlatform() = default;

namespace {
FakePlatform* g_memory_owner = nullptr;
Platform::Memory ReportMemory() {
  return g_memory_owner ? g_memory_owner->memory : Platform::Memory{};
}
}  // namespace

Platform FakePlatform::Get() {
  // ReportMemory takes no argument and finds its platform here, so the latest Get decides whose
  // memory is reported.
  g_memory_owner = this;
  Platform p;
  p.files = files;
  p.environment = &environment;
  p.programs = &programs;
  p.clock = &clock;
  p.speaker = &speaker;
  p.keyboard = &keyboard;
  p.mouse = &mouse;
  p.screen = &screen;
  p.display = &display;
  p.journal_folders = journal_folders.get();
  p.stop_requests = &stop_requests;
  p.memory_report = &ReportMemory;
  p.diagnostic = [this](const std::string& line) { diagnostics.push_back(line); };
  return p;
}

// In the host's own spelling, as the program names host paths ("/" on POSIX, "\\" on Windows).
std::string FakePlatform::DriveC() const {
  return (fs::path(dir.path()) / "c").make_preferred().string();
}

std::string FakePlatform::Host(const std::string& relative) const {
  return (fs::path(DriveC()) / relative).make_preferred().string();
}

void FakePlatform::WriteFile(const std::string& relative, const std::string& bytes) const {
  fs::path p = Host(relative);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string; Exists tells the two apart.
std::string FakePlatform::ReadFile(const std::string& relative) const {
  std::ifstream in(Host(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FakePlatform::Exists(const std::string& relative) const { return fs::exists(Host(relative)); }

}  // namespace zelmor::testing
