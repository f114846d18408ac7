// A snapshot of every file and folder below a root, to show that a run changed nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace zelmor::testing {

// Every file and folder below a root: bytes and modification time (folders: their time, which
// also moves when an entry is made and removed again).
struct Entry {
  bool folder = false;
  std::string bytes;
  int64_t mtime_ns = 0;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

inline int64_t MtimeNs(const std::string& path) {
  std::error_code ec;
  auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return -1;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

inline Snapshot Take(const std::string& root) {
  Snapshot snapshot;
  snapshot[""] = Entry{true, {}, MtimeNs(root)};
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = item.path().string();
    Entry entry;
    entry.folder = item.is_directory();
    entry.mtime_ns = MtimeNs(path);
    if (!entry.folder) {
      std::ifstream in(path, std::ios::binary);
      entry.bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Named below the root with "/" separators on every host ("/c/QUORVAN/Quorvan.cfg").
    snapshot["/" + item.path().lexically_relative(root).generic_string()] = entry;
  }
  return snapshot;
}

// The names that differ between two snapshots, for a readable failure.
inline std::vector<std::string> Differences(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> names;
  for (const auto& [name, entry] : before) {
    auto it = after.find(name);
    if (it == after.end()) {
      names.push_back(name + " (gone)");
    } else if (!(it->second == entry)) {
      names.push_back(name + " (changed)");
    }
  }
  for (const auto& [name, entry] : after)
    if (before.count(name) == 0) names.push_back(name + " (new)");
  return names;
}

}  // namespace zelmor::testing
