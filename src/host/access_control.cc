#include "host/access_control.h"

#include <string_view>

namespace zelmor {

namespace {

bool Trusted(const std::string& account, const std::string& me) {
  return account == me || account == kAdministrators || account == kSystemAccount;
}

// The accounts a sysop meets in these refusals, by name beside their id.
std::string Shown(const std::string& account) {
  struct Known {
    std::string_view id, name;
  };
  static constexpr Known kKnown[] = {
      {"S-1-1-0", "Everyone"},          {"S-1-5-11", "Authenticated Users"},
      {"S-1-5-32-545", "Users"},        {"S-1-5-7", "Anonymous"},
      {"S-1-3-0", "Creator Owner"},     {"S-1-5-32-546", "Guests"},
      {"S-1-5-4", "Interactive users"}, {"S-1-5-2", "Network users"},
  };
  for (const Known& k : kKnown)
    if (k.id == account) return std::string(k.name) + " (" + account + ")";
  return "the account " + account;
}

}  // namespace

std::string WhyNotTrusted(const AccessView& view, const std::string& me) {
  if (!Trusted(view.owner, me)) return "it belongs to " + Shown(view.owner);
  if (!view.has_list) return "it has no access list, so everyone may write it";
  for (const AccessEntry& entry : view.entries) {
    // A denying entry only takes rights away; one passed on to new files grants none here.
    if (entry.kind == AccessEntry::Kind::kDeny || entry.inherit_only) continue;
    if ((entry.mask & kWritingAccess) == 0) continue;
    if (entry.kind == AccessEntry::Kind::kOther)
      return "an access entry of a kind not read here may let others write it";
    if (!Trusted(entry.account, me)) return Shown(entry.account) + " may write it";
  }
  return {};
}

}  // namespace zelmor
