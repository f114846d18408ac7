// Another node of the board, as this host shows it to the program: a file held with a deny-write
// sharing mode (on POSIX a second process's read lock on the sharing-mode byte, as a DOS
// emulator shows it; on Windows a handle whose share flags deny writing) or locked whole (a lock
// from 0 to the end, as lockf or LockFileEx take it), and a look at a file from outside this
// process. Implemented in other_node_posix.cc and other_node_win32.cc.
#pragma once

#include <memory>
#include <string>

namespace zelmor::testing {

class OtherNode {
 public:
  explicit OtherNode(const std::string& host_path);
  ~OtherNode();
  OtherNode(const OtherNode&) = delete;
  OtherNode& operator=(const OtherNode&) = delete;

  // Holds the file with a deny-write sharing mode, or locks it whole, and lets it go again;
  // true when done.
  bool HoldDenyWrite();
  bool LockWholeFile();
  bool Release();

 private:
  struct Host;
  std::unique_ptr<Host> host_;
};

// True under wine, which keeps a deleted open file's name until it is closed, refuses a rename
// over an open file and lets reads through a range another handle has locked, where Windows
// does none of these: those cases cannot be made there.
bool UnderWine();

// What another process meets when it opens the file for reading and writing: 0 when it may,
// 70 when a sharing mode (a guard) refuses it, 2 when the file is not there.
int OpenSeenByAnotherProcess(const std::string& host_path);

}  // namespace zelmor::testing
