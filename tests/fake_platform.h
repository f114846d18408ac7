// The fake platform of the in-process tests: an in-memory screen, scripted keys and mouse
// events, a tick clock that advances only when the program waits, a record of tones and of
// started programs, and the real file system under a temporary directory with a drive map
// (drive C is <temp>/c, the current directory).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/journal_folder.h"
#include "platform/host_file_system.h"
#include "platform/platform.h"

namespace zelmor::testing {

class FakeClock : public Clock {
 public:
  uint64_t Micros() override { return now_; }
  void Sleep(uint64_t micros) override { now_ += micros == 0 ? 1 : micros; }
  uint32_t Ticks() const { return BiosTickAt(now_); }
  void Set(uint64_t micros) { now_ = micros; }
  LocalDateTime LocalTime() override { return local_time; }
  std::optional<int> UtcOffsetMinutes(const LocalDateTime&) override { return utc_offset; }
  LocalDateTime local_time{1995, 12, 21, 16, 5, 0};
  std::optional<int> utc_offset = 60;

 private:
  uint64_t now_ = 0;
};

// Keys pressed at chosen ticks; a key reaches the buffer once the clock has reached its tick.
class FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(FakeClock& clock) : clock_(clock) {}
  void PressAt(uint32_t tick, uint8_t key) { scripted_.push_back({tick, key}); }
  void Press(uint8_t key) { buffer_.push_back(key); }
  bool KeyWaiting() override {
    Arrive();
    return !buffer_.empty();
  }
  std::optional<uint8_t> TakeKey() override {
    Arrive();
    if (buffer_.empty()) return std::nullopt;
    uint8_t key = buffer_.front();
    buffer_.pop_front();
    return key;
  }
  size_t buffered() {
    Arrive();
    return buffer_.size();
  }

 private:
  void Arrive() {
    for (auto it = scripted_.begin(); it != scripted_.end();) {
      if (it->first <= clock_.Ticks()) {
        buffer_.push_back(it->second);
        it = scripted_.erase(it);
      } else {
        ++it;
      }
    }
  }
  FakeClock& clock_;
  std::vector<std::pair<uint32_t, uint8_t>> scripted_;
  std::deque<uint8_t> buffer_;
};

// A mouse whose state changes at chosen ticks.
class FakeMouse : public MouseDriver {
 public:
  explicit FakeMouse(FakeClock& clock) : clock_(clock) {}
  bool present = false;
  void ChangeAt(uint32_t tick, MouseState state) { events_.push_back({tick, state}); }
  bool Present() override { return present; }
  MouseState Read() override {
    MouseState state = initial;
    for (const auto& [tick, s] : events_)
      if (tick <= clock_.Ticks()) state = s;
    return state;
  }
  MouseState initial;

 private:
  FakeClock& clock_;
  std::vector<std::pair<uint32_t, MouseState>> events_;
};

class FakeSpeaker : public Speaker {
 public:
  struct Tone {
    int hz;
    double ticks;
    uint64_t at_micros;
  };
  explicit FakeSpeaker(FakeClock& clock) : clock_(clock) {}
  void Start(int hz, double ticks) override { tones.push_back({hz, ticks, clock_.Micros()}); }
  void Stop() override { ++stops; }
  std::vector<Tone> tones;
  int stops = 0;

 private:
  FakeClock& clock_;
};

class FakeEnvironment : public Environment {
 public:
  std::vector<std::string> entries;  // "NAME=value", PATH already in DOS form
  std::string tail;
  std::vector<std::string> Entries() override { return entries; }
  std::optional<std::string> Get(std::string_view name) override {
    for (const auto& e : entries) {
      auto eq = e.find('=');
      if (eq != std::string::npos && std::string_view(e).substr(0, eq) == name)
        return e.substr(eq + 1);
    }
    return std::nullopt;
  }
  std::string CommandTail() override { return tail; }
};

class FakeProgramRunner : public ProgramRunner {
 public:
  std::vector<std::vector<std::string>> runs;
  SpawnResult result;
  std::function<void(const std::vector<std::string>&)> on_run;  // e.g. to look at files
  SpawnResult Run(const std::vector<std::string>& argv) override {
    runs.push_back(argv);
    if (on_run) on_run(argv);
    return result;
  }
};

class FakeDisplay : public Display {
 public:
  void Refresh(bool force) override { force ? ++forced : ++refreshes; }
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  void Finish() override { ++finishes; }
  int refreshes = 0, forced = 0, suspends = 0, resumes = 0, finishes = 0;
};

// A temporary directory, removed with everything in it at the end of the test.
// A signal that asks the run to stop, arriving at the given call of Pending (each record
// boundary, notice and wait asks once); never when signal is 0.
class FakeStopRequests : public StopRequests {
 public:
  int Pending() override {
    ++calls;
    return signal != 0 && calls >= at_call ? signal : 0;
  }
  int signal = 0;
  int at_call = 1;
  int calls = 0;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class FakePlatform {
 public:
  FakePlatform();
  ~FakePlatform();

  Platform Get();

  TempDir dir;
  FakeClock clock;
  FakeKeyboard keyboard{clock};
  FakeMouse mouse{clock};
  FakeSpeaker speaker{clock};
  FakeEnvironment environment;
  FakeProgramRunner programs;
  Screen screen;
  FakeDisplay display;
  FakeStopRequests stop_requests;
  std::unique_ptr<HostFileSystem> host_files;
  FileSystem* files = nullptr;  // host_files, unless a test puts a fault-injecting one here
  // The host's real journal folders, below the temporary one (null where the host keeps none).
  std::unique_ptr<JournalFolders> journal_folders = MakeHostJournalFolders();
  Platform::Memory memory{12 * 1024, 180 * 1024, 950};
  std::vector<std::string> diagnostics;  // the lines the program wrote to standard error

  // Builds host_files anew with these host folders named by the environment (a refused link's
  // line goes to diagnostics).
  void NameHostFolders(std::vector<std::string> folders);

  // <temp>/c, mapped as drive C: and the current directory.
  std::string DriveC() const;
  // Host path of a path below drive C ("PCB/USERS").
  std::string Host(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

  // The elapsed time in ticks.
  uint32_t Ticks() const { return clock.Ticks(); }
  // Screen rows as text (trailing blanks dropped), row 1 first.
  std::string Row(int row) const { return screen.RowText(row); }
};

}  // namespace zelmor::testing
