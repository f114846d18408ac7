// Another node on Windows: share flags are kept per handle, so a handle of this process stands
// for the other node's.
#include <windows.h>

#include "host/win32/win32_text.h"
#include "other_node.h"

namespace zelmor::testing {

// An invalid handle means nothing is held; locked tells Release whether a range must be unlocked
// before the handle is closed.
struct OtherNode::Host {
  std::wstring path;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool locked = false;
};

OtherNode::OtherNode(const std::string& host_path) : host_(std::make_unique<Host>()) {
  host_->path = Utf8ToWide(host_path);
}
OtherNode::~OtherNode() { Release(); }

bool OtherNode::HoldDenyWrite() {
  // A second hold is refused until Release, since overwriting the handle would leak the first one
  // and keep its share flags in force.
  if (host_->handle != INVALID_HANDLE_VALUE) return false;
  // Sharing only reading makes Windows refuse a later open that asks for write access. This open
  // itself fails while another handle has the file open for writing.
  host_->handle = CreateFileW(host_->path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return host_->handle != INVALID_HANDLE_VALUE;
}

// The whole range a file may ever have, from 0.
bool OtherNode::LockWholeFile() {
  if (host_->handle != INVALID_HANDLE_VALUE) return false;
  // Sharing everything lets other opens succeed, so only the byte-range lock stands in their way.
  host_->handle = CreateFileW(host_->path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (host_->handle == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at{};
  // The range starts at the zero offset in the OVERLAPPED and runs for 2^64 - 1 bytes. A
  // conflicting lock gives false at once instead of waiting; the handle then stays open with
  // locked false, and Release just closes it.
  host_->locked = LockFileEx(host_->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                             MAXDWORD, MAXDWORD, &at);
  return host_->locked;
}

bool OtherNode::Release() {
  if (host_->handle == INVALID_HANDLE_VALUE) return false;
  if (host_->locked) {
    OVERLAPPED at{};
    // An unlock has to name the same offset and length as the lock.
    UnlockFileEx(host_->handle, 0, MAXDWORD, MAXDWORD, &at);
    host_->locked = false;
  }
  CloseHandle(host_->handle);
  host_->handle = INVALID_HANDLE_VALUE;
  return true;
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and Windows' own does not.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int OpenSeenByAnotherProcess(const std::string& host_path) {
  // With every share flag given, this open cannot clash with access others already have; a sharing
  // violation comes from a flag another handle withholds.
  HANDLE h = CreateFileW(Utf8ToWide(host_path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return 0;
  }
  DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION) return 70;
  if (error == ERROR_FILE_NOT_FOUND) return 2;
  return 3;
}

}  // namespace zelmor::testing
