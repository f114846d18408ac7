#include "host/win32/name_watch_win32.h"

#include <windows.h>

#include <atomic>

#include "host/win32/win32_text.h"

namespace zelmor {

namespace {

class Win32NameWatch : public NameWatch {
 public:
  explicit Win32NameWatch(const std::vector<std::string>& folders) {
    // One wait covers the stop event and every folder.
    if (folders.empty() || folders.size() + 1 > MAXIMUM_WAIT_OBJECTS) return;
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_ == nullptr) return;
    handles_.push_back(stop_);
    for (size_t i = 0; i < folders.size(); ++i) {
      // Above the file's own folder only a folder's renaming or removal changes the path.
      const DWORD filter = i + 1 == folders.size()
                               ? FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME
                               : FILE_NOTIFY_CHANGE_DIR_NAME;
      HANDLE h = FindFirstChangeNotificationW(Utf8ToWide(folders[i]).c_str(), FALSE, filter);
      if (h == INVALID_HANDLE_VALUE) return;
      handles_.push_back(h);
    }
    thread_ = CreateThread(nullptr, 64 * 1024, &Serve, this, 0, nullptr);
    watching_ = thread_ != nullptr;
  }

  ~Win32NameWatch() override {
    if (thread_ != nullptr) {
      SetEvent(stop_);
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
    for (size_t i = 1; i < handles_.size(); ++i) FindCloseChangeNotification(handles_[i]);
    if (stop_ != nullptr) CloseHandle(stop_);
  }

  bool Watching() override { return watching_.load(std::memory_order_acquire); }
  bool TakeChange() override { return changed_.exchange(false, std::memory_order_acq_rel); }
  void GiveBackChange() override { changed_.store(true, std::memory_order_release); }

 private:
  static DWORD WINAPI Serve(void* self_pointer) {
    auto* self = static_cast<Win32NameWatch*>(self_pointer);
    const DWORD count = static_cast<DWORD>(self->handles_.size());
    for (;;) {
      DWORD r = WaitForMultipleObjects(count, self->handles_.data(), FALSE, INFINITE);
      if (r == WAIT_OBJECT_0) return 0;
      const DWORD index = r - WAIT_OBJECT_0;
      // The watch is set again before the change is noted, so that a change made after the
      // check that takes the note is noted again.
      if (index >= count || !FindNextChangeNotification(self->handles_[index])) {
        self->watching_.store(false, std::memory_order_release);
        return 0;
      }
      self->changed_.store(true, std::memory_order_release);
    }
  }

  std::vector<HANDLE> handles_;  // the stop event, then one per folder
  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;
  std::atomic<bool> watching_{false};
  std::atomic<bool> changed_{false};
};

}  // namespace

std::unique_ptr<NameWatch> WatchNamesOnPath(const std::vector<std::string>& folders) {
  return std::make_unique<Win32NameWatch>(folders);
}

}  // namespace zelmor
