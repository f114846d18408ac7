// Whether a journal folder or journal file may be trusted on a host whose files carry an owner
// and a list of access entries (Windows): a journal decides what undo writes into the users
// file, so only this account, the administrators and the system may own it or write to it.
// Host-neutral: the host reads the owner and the entries; the decision is made here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelmor {

// Account ids in their text form ("S-1-5-18").
inline constexpr const char* kSystemAccount = "S-1-5-18";
inline constexpr const char* kAdministrators = "S-1-5-32-544";

// The access bits that let an account change what a folder or a file holds, rename it or hand
// itself more rights: write or append data (add a file or a folder to a folder), delete a
// folder's entries, delete or rename the object itself, change its entries or its owner, and
// the generic write and all.
inline constexpr uint32_t kWritingAccess = 0x00000002u | 0x00000004u | 0x00000040u | 0x00010000u |
                                           0x00040000u | 0x00080000u | 0x40000000u | 0x10000000u;

struct AccessEntry {
  enum class Kind {
    kAllow,  // an allowing entry with its account (plain or conditional)
    kDeny,
    kOther,  // an entry whose layout names no single account (an object entry, and the like)
  };
  Kind kind = Kind::kAllow;
  bool inherit_only = false;  // passed on to new files only; grants nothing on this object
  uint32_t mask = 0;
  std::string account;
};

struct AccessView {
  std::string owner;
  bool has_list = true;  // no list at all lets everyone do everything
  std::vector<AccessEntry> entries;
};

// Empty when only `me`, the administrators and the system own and may write the object; else
// why not, in a few words ("Everyone (S-1-1-0) may write it").
std::string WhyNotTrusted(const AccessView& view, const std::string& me);

}  // namespace zelmor
