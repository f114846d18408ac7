// Trust in a journal folder or journal by its owner and access entries, as a Windows host reads
// them: only this account, the administrators and the system may own it or write it.
#include "host/access_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelmor::testing {
namespace {

constexpr const char* kMe = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr const char* kOtherUser = "S-1-5-21-1004336348-1177238915-682003330-1002";
constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr uint32_t kFullControl = 0x001F01FF;
constexpr uint32_t kReadAndExecute = 0x001200A9;
constexpr uint32_t kAppendData = 0x00000004;  // on a folder: make a folder in it
constexpr uint32_t kWriteAttributes = 0x00000100;

AccessEntry Allow(const char* account, uint32_t mask, bool inherit_only = false) {
  return AccessEntry{AccessEntry::Kind::kAllow, inherit_only, mask, account};
}

// What a folder made by the journal writer has, and what wine shows for a folder of mode 0700.
AccessView OwnFolder(const std::string& owner = kMe) {
  AccessView view;
  view.owner = owner;
  view.entries = {Allow(kMe, kFullControl), Allow(kSystemAccount, kFullControl),
                  Allow(kAdministrators, kFullControl)};
  return view;
}

TEST(AccessControl, OnlyThisAccountTheAdministratorsAndTheSystemMayOwnOrWrite) {
  struct Case {
    const char* what;
    AccessView view;
    std::string why;  // empty: trusted
  };
  AccessView everyone_writes = OwnFolder();
  everyone_writes.entries.push_back(Allow(kEveryone, 0x001301BF));
  AccessView users_add_folders = OwnFolder();
  users_add_folders.entries.push_back(Allow(kUsers, kReadAndExecute | kAppendData));
  AccessView others_read = OwnFolder();
  others_read.entries.push_back(Allow(kEveryone, kReadAndExecute));
  AccessView attributes_only = OwnFolder();
  attributes_only.entries.push_back(Allow(kOtherUser, kReadAndExecute | kWriteAttributes));
  AccessView denied = OwnFolder();
  denied.entries.insert(denied.entries.begin(),
                        AccessEntry{AccessEntry::Kind::kDeny, false, kFullControl, kEveryone});
  AccessView passed_on = OwnFolder();
  passed_on.entries.push_back(Allow("S-1-3-0", kFullControl, /*inherit_only=*/true));
  AccessView no_list = OwnFolder();
  no_list.has_list = false;
  no_list.entries.clear();
  AccessView object_entry = OwnFolder();
  object_entry.entries.push_back(AccessEntry{AccessEntry::Kind::kOther, false, kFullControl, ""});
  const Case cases[] = {
      {"made by the writer", OwnFolder(), ""},
      {"owned by the administrators", OwnFolder(kAdministrators), ""},
      {"owned by the system", OwnFolder(kSystemAccount), ""},
      {"owned by another account", OwnFolder(kOtherUser),
       "it belongs to the account " + std::string(kOtherUser)},
      {"owned by nobody wine knows", OwnFolder("S-1-5-7"), "it belongs to Anonymous (S-1-5-7)"},
      {"everyone may write", everyone_writes, "Everyone (S-1-1-0) may write it"},
      {"users may add folders", users_add_folders, "Users (S-1-5-32-545) may write it"},
      {"others may only read", others_read, ""},
      {"another may only set attributes", attributes_only, ""},
      {"a denying entry is passed over", denied, ""},
      {"an entry passed on to new files only", passed_on, ""},
      {"no access list at all", no_list, "it has no access list, so everyone may write it"},
      {"an entry of another kind", object_entry,
       "an access entry of a kind not read here may let others write it"},
  };
  for (const Case& c : cases) EXPECT_EQ(WhyNotTrusted(c.view, kMe), c.why) << c.what;
}

}  // namespace
}  // namespace zelmor::testing
