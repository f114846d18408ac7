// zelmor-bench: times one pass of zelmor over a large users file, headless (also without its
// journal) and in a pseudo-terminal, against four yardsticks over the same file: a loop of one
// 400-byte pread per record, a bulk read in large blocks (the floor of a pass that changes
// nothing), a loop that makes only the calls a safe change needs (the floor of this pass), and
// the short Python script a sysop would write instead; counts the pass's system calls and its
// journal's bytes, and compares the peak memory of a small and a large pass.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "demo_board.h"
#include "enforce/user_record.h"
#include "support/standard_options.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zelmor::demo;

constexpr size_t kRecordSize = zelmor::UserRecord::kSize;
constexpr double kSelectedShare = 0.03;
constexpr int kTimeoutSeconds = 1800;

struct Measure {
  double seconds = 0;        // wall clock
  double cpu_seconds = 0;    // user + system of the child
  long peak_kb = 0;          // peak resident set of the pass's own address space (VmHWM)
  long max_rss_kb = 0;       // ru_maxrss of the child (it may count this program's pages too)
  uint64_t read_calls = 0;   // the pass's read system calls (syscr), read at its exit
  uint64_t write_calls = 0;  // and its write system calls (syscw)
  bool peak_from_trace = false;
  int exit_code = -1;
  uint64_t output_bytes = 0;  // what the run wrote to its stdout (pipe or terminal)
  uint64_t changed_records = 0;
  std::string output_tail;     // the end of that output, for a failed run
  bool pane_drawn = false;     // the progress pane's title appeared in that output
  uint64_t journal_bytes = 0;  // what the pass left in its journal folder
};

std::string ExecutableFolder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds(const struct rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

double SelfCpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage);
}

// Tests the records in one buffer against the rules, as the plain loop does.
uint64_t CountSelections(const unsigned char* records, size_t count) {
  uint64_t hits = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* record = records + i * kRecordSize;
    int level = record[zelmor::UserRecord::kSecurityLevelOffset];
    constexpr size_t kDownloads = zelmor::UserRecord::kDownloadCountOffset;
    auto downloads = static_cast<uint16_t>(record[kDownloads] | (record[kDownloads + 1] << 8));
    for (const DemoRule& rule : DemoRules()) {
      if (level == rule.sec && downloads >= rule.max_downloads) {
        ++hits;
        level = rule.new_sec;
        downloads = 0;
      }
    }
  }
  return hits;
}

// Reads the file from its start in blocks of about 1 MiB, whole records only, handing each
// block's records and the offset of its first to each_block.
template <typename EachBlock>
void ReadInBlocks(int fd, EachBlock&& each_block) {
  constexpr size_t kBlock = 2625 * kRecordSize;  // 1,050,000 bytes
  std::vector<unsigned char> block(kBlock);
  off_t at = 0;
  for (;;) {
    ssize_t got = read(fd, block.data(), kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    each_block(block.data(), static_cast<size_t>(got) / kRecordSize, at);
    at += got;
  }
}

// The floor: the whole file read in 1 MiB blocks (as `dd bs=1M` reads it), every record tested
// in memory, nothing written.
Measure BulkRead(const fs::path& users, uint64_t* selected) {
  Measure m;
  int fd = open(users.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + users.string());
  uint64_t hits = 0;
  double cpu_start = SelfCpuSeconds();
  Clock::time_point start = Clock::now();
  ReadInBlocks(fd, [&](const unsigned char* records, size_t count, off_t) {
    hits += CountSelections(records, count);
  });
  m.seconds = Seconds(Clock::now() - start);
  m.cpu_seconds = SelfCpuSeconds() - cpu_start;
  close(fd);
  *selected = hits;
  return m;
}

// One pread of 400 bytes per record, every record tested, nothing written: what a walk costs
// that reads record by record.
Measure PlainLoop(const fs::path& users, uint64_t records, uint64_t* selected) {
  Measure m;
  int fd = open(users.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + users.string());
  unsigned char record[kRecordSize];
  uint64_t hits = 0;
  double cpu_start = SelfCpuSeconds();
  Clock::time_point start = Clock::now();
  for (uint64_t r = 0; r < records; ++r) {
    if (pread(fd, record, kRecordSize, static_cast<off_t>(r * kRecordSize)) !=
        static_cast<ssize_t>(kRecordSize))
      throw std::runtime_error("short read in " + users.string());
    hits += CountSelections(record, 1);
  }
  m.seconds = Seconds(Clock::now() - start);
  m.cpu_seconds = SelfCpuSeconds() - cpu_start;
  close(fd);
  m.exit_code = 0;
  *selected = hits;
  return m;
}

// The floor of a safe pass: the file read in 1 MiB blocks and every record tested in memory,
// as the bulk read does; each selected record locked, read again alone, tested and changed
// under the same rules (count reset on), written back and unlocked. Nothing else: no bulletin,
// no journal, no check of the file's name.
Measure SafeChangeFloor(const fs::path& users, uint64_t* changed) {
  Measure m;
  int fd = open(users.c_str(), O_RDWR);
  if (fd < 0) throw std::runtime_error("cannot open " + users.string());
  unsigned char record[kRecordSize];
  uint64_t changes = 0;
  auto lock = [&](short type, off_t at) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = kRecordSize;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) throw std::runtime_error("cannot lock a record");
  };
  double cpu_start = SelfCpuSeconds();
  Clock::time_point start = Clock::now();
  ReadInBlocks(fd, [&](const unsigned char* records, size_t count, off_t block_at) {
    for (size_t i = 0; i < count; ++i) {
      if (CountSelections(records + i * kRecordSize, 1) == 0) continue;
      const off_t at = block_at + static_cast<off_t>(i * kRecordSize);
      lock(F_WRLCK, at);
      if (pread(fd, record, kRecordSize, at) != static_cast<ssize_t>(kRecordSize))
        throw std::runtime_error("short read in " + users.string());
      int level = record[zelmor::UserRecord::kSecurityLevelOffset];
      constexpr size_t kDownloads = zelmor::UserRecord::kDownloadCountOffset;
      bool hit = false;
      for (const DemoRule& rule : DemoRules()) {
        auto downloads = static_cast<uint16_t>(record[kDownloads] | (record[kDownloads + 1] << 8));
        if (level == rule.sec && downloads >= rule.max_downloads) {
          level = rule.new_sec;
          record[zelmor::UserRecord::kSecurityLevelOffset] = static_cast<unsigned char>(level);
          std::memset(record + zelmor::UserRecord::kUploadCountOffset, 0, 4);
          hit = true;
        }
      }
      if (hit) {
        if (pwrite(fd, record, kRecordSize, at) != static_cast<ssize_t>(kRecordSize))
          throw std::runtime_error("short write in " + users.string());
        ++changes;
      }
      lock(F_UNLCK, at);
    }
  });
  m.seconds = Seconds(Clock::now() - start);
  m.cpu_seconds = SelfCpuSeconds() - cpu_start;
  close(fd);
  m.exit_code = 0;
  *changed = changes;
  return m;
}

// The script a sysop would write instead of running zelmor: record by record, no lock, the
// same rules with the count reset, each changed record written back in place.
constexpr const char* kPythonPeer = R"(import sys
path, rules = sys.argv[1], [tuple(map(int, a.split(":"))) for a in sys.argv[2:]]
changed = 0
with open(path, "r+b") as users:
    position = 0
    while True:
        users.seek(position)
        record = bytearray(users.read(400))
        if len(record) < 400:
            break
        hit = False
        for sec, new_sec, limit in rules:
            downloads = int.from_bytes(record[113:115], "little")
            if record[107] == sec and downloads >= limit:
                record[107] = new_sec
                record[111:115] = bytes(4)
                hit = True
        if hit:
            users.seek(position)
            users.write(record)
            changed += 1
        position += 400
print(changed)
)";

// Reads what is waiting on fd; false once the other side is gone (end of file, or EIO when
// the terminal's last holder has closed it).
bool DrainSome(int fd, Measure* m) {
  char buffer[65536];
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) return false;
  m->output_bytes += static_cast<uint64_t>(got);
  // Whether the progress pane was drawn: its title (catalog record 104) in the output.
  static const std::string title = CatalogTexts().at(104).substr(1);
  size_t overlap = std::min(m->output_tail.size(), title.size());
  std::string window = m->output_tail.substr(m->output_tail.size() - overlap);
  window.append(buffer, static_cast<size_t>(got));
  if (window.find(title) != std::string::npos) m->pane_drawn = true;
  m->output_tail.append(buffer, static_cast<size_t>(got));
  if (m->output_tail.size() > 8192) m->output_tail.erase(0, m->output_tail.size() - 4096);
  return true;
}

// The read and write system calls a stopped process has made (syscr and syscw).
void ReadCallCounts(pid_t pid, Measure* m) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string line;
  while (std::getline(io, line)) {
    if (line.starts_with("syscr:")) m->read_calls = std::strtoull(line.c_str() + 6, nullptr, 10);
    if (line.starts_with("syscw:")) m->write_calls = std::strtoull(line.c_str() + 6, nullptr, 10);
  }
}

// The peak resident set of a stopped process (VmHWM), in KB; 0 when it cannot be read.
long ReadPeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return 0;
}

struct Board {
  fs::path c;       // the host folder of drive C
  fs::path master;  // the users as written, copied afresh before every pass
  UsersSummary summary;
};

Board MakeBoard(const fs::path& folder, uint64_t records, double selected_share = kSelectedShare) {
  Board board;
  board.c = folder / "c";
  BoardOptions options;
  options.users = records;
  options.selected_share = selected_share;
  options.keep_before_copy = false;
  options.notices_on = false;  // the pass is timed, not the posting of notices afterwards
  board.summary = WriteDemoBoard(board.c.string(), options);
  board.master = board.c / "PCB/MAIN/USERS.MASTER";
  fs::rename(board.c / "PCB/MAIN/USERS", board.master);
  return board;
}

// A fresh copy of the users and no bulletin, so that every pass starts from the same files.
void ResetBoard(const Board& board) {
  const fs::path users = board.c / "PCB/MAIN/USERS";
  fs::copy_file(board.master, users, fs::copy_options::overwrite_existing);
  // The copy reaches the disk now, so that its write-back does not fall into a timed pass.
  int fd = open(users.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  std::error_code ignored;
  fs::remove(board.c / "PCB/GEN/Zelmor.BLT", ignored);
  fs::remove(board.c / "PCB/QUORVAN.ERR", ignored);
  fs::remove(board.c / "QUORVAN.ERR", ignored);
  fs::remove_all(board.c / "QUORVAN/JOURNAL", ignored);
}

uint64_t CountChangedRecords(const Board& board);

// Runs the Python peer on a fresh copy of the board's users; its time includes the
// interpreter's start, as a sysop's run would.
Measure PythonPeer(const Board& board) {
  ResetBoard(board);
  const fs::path script = board.c.parent_path() / "peer.py";
  std::ofstream(script) << kPythonPeer;
  std::vector<std::string> args = {"python3", script.string(),
                                   (board.c / "PCB/MAIN/USERS").string()};
  for (const DemoRule& rule : DemoRules())
    args.push_back(std::to_string(rule.sec) + ":" + std::to_string(rule.new_sec) + ":" +
                   std::to_string(rule.max_downloads));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Measure m;
  Clock::time_point start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start python3");
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  m.seconds = Seconds(Clock::now() - start);
  m.cpu_seconds = CpuSeconds(usage);
  m.peak_kb = usage.ru_maxrss;
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  m.changed_records = CountChangedRecords(board);
  return m;
}

uint64_t CountChangedRecords(const Board& board) {
  UsersComparison comparison =
      CompareUsersFiles(board.master.string(), (board.c / "PCB/MAIN/USERS").string());
  return comparison.changes.size();
}

// The environment of a pass: ours, with the drive map and the home directory of the board.
// Without a journal, the pass keeps none (QUORVAN_JOURNAL_KEEP=0) and writes none. A cap
// (ZELMOR_MAX_CHANGES) costs the pass its counting read of the users file before the walk.
std::vector<std::string> PassEnvironment(const Board& board, bool terminal, bool journal,
                                         const std::string& cap = "") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    if (entry.starts_with("QUORVAN_DRIVES=") || entry.starts_with("QUORVAN=") ||
        entry.starts_with("QUORVAN_JOURNAL") || entry.starts_with("ZELMOR_MAX_CHANGES="))
      continue;
    if (terminal && entry.starts_with("TERM=")) continue;
    env.emplace_back(entry);
  }
  env.push_back("QUORVAN_DRIVES=C=" + board.c.string());
  env.push_back("QUORVAN=C:\\QUORVAN");
  if (terminal) env.push_back("TERM=xterm-256color");
  if (!journal) env.push_back("QUORVAN_JOURNAL_KEEP=0");
  if (!cap.empty()) env.push_back("ZELMOR_MAX_CHANGES=" + cap);
  return env;
}

// Runs one pass: headless (stdin /dev/null, stdout a pipe) or in an 80x25 pseudo-terminal
// whose output is drained; stderr goes to a file beside the board. The pass is started with
// posix_spawn, so that the child's peak memory is its own and not a copy of this program's.
Measure RunZelmor(const Board& board, const std::string& zelmor, bool terminal, bool journal = true,
                  const std::string& cap = "") {
  ResetBoard(board);
  Measure m;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  int read_fd = -1, other_fd = -1;
  if (terminal) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&read_fd, &other_fd, nullptr, nullptr, &size) != 0)
      throw std::runtime_error("openpty failed");
    // A new session, and the terminal opened by name in it, so that it becomes the
    // controlling terminal as in a login.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addclose(&actions, read_fd);
    posix_spawn_file_actions_addclose(&actions, other_fd);
    posix_spawn_file_actions_addopen(&actions, 0, ptsname(read_fd), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
  } else {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    read_fd = pipe_fds[0];
    other_fd = pipe_fds[1];
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, other_fd, 1);
    posix_spawn_file_actions_addclose(&actions, read_fd);
    posix_spawn_file_actions_addclose(&actions, other_fd);
  }
  std::string err = (board.c / "zelmor.stderr").string();
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, board.c.c_str());

  std::vector<std::string> env = PassEnvironment(board, terminal, journal, cap);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>("zelmor"), const_cast<char*>("@RULES.TXT"), nullptr};

  Clock::time_point start = Clock::now();
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, zelmor.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(other_fd);
  if (spawned != 0) {
    close(read_fd);
    throw std::runtime_error("cannot start " + zelmor + ": " + std::strerror(spawned));
  }
  // The peak memory is read from the pass's own address space when it is about to exit (a
  // ptrace exit stop): the ru_maxrss of a spawned child also counts the parent's pages that the
  // child shared before its exec. Where tracing is refused, ru_maxrss is the fallback.
  bool traced = ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACEEXIT) == 0;
  int status = 0;
  struct rusage usage {};
  bool exited = false, output_open = true;
  Clock::time_point end = start;
  Clock::time_point deadline = start + std::chrono::seconds(kTimeoutSeconds);
  while (!exited || output_open) {
    if (output_open) {
      struct pollfd poll_fd = {read_fd, POLLIN, 0};
      if (poll(&poll_fd, 1, exited ? 1000 : 20) > 0) output_open = DrainSome(read_fd, &m);
      if (exited && poll_fd.revents == 0) output_open = false;  // nothing more after the exit
    }
    if (!exited) {
      pid_t got = wait4(pid, &status, WNOHANG | __WALL, &usage);
      if (got == pid && WIFSTOPPED(status)) {
        int signal_to_pass = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
          m.peak_kb = ReadPeakKb(pid);
          ReadCallCounts(pid, &m);
        } else if (WSTOPSIG(status) != SIGTRAP)
          signal_to_pass = WSTOPSIG(status);
        ptrace(PTRACE_CONT, pid, nullptr, signal_to_pass);
      } else if (got == pid) {
        exited = true;
        end = Clock::now();
      }
    }
    if (!exited && Clock::now() > deadline) {
      kill(pid, SIGKILL);
      std::fprintf(stderr, "zelmor-bench: the pass took longer than %d s; ended it\n",
                   kTimeoutSeconds);
    }
  }
  close(read_fd);
  if (!traced || m.peak_kb == 0) m.peak_kb = usage.ru_maxrss;
  m.seconds = Seconds(end - start);
  m.cpu_seconds = CpuSeconds(usage);
  m.max_rss_kb = usage.ru_maxrss;
  m.peak_from_trace = traced && m.peak_kb != usage.ru_maxrss;
  m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  m.changed_records = CountChangedRecords(board);
  std::error_code ignored;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(board.c / "QUORVAN/JOURNAL", ignored))
    if (entry.is_regular_file(ignored)) m.journal_bytes += entry.file_size(ignored);
  return m;
}

Measure Best(const std::vector<Measure>& runs) {
  return *std::min_element(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) {
    return a.seconds < b.seconds;
  });
}

void ReportFailure(const char* what, const Measure& m, const Board& board) {
  std::printf("\n%s ended with exit code %d. The end of its output:\n", what, m.exit_code);
  std::string tail =
      m.output_tail.substr(m.output_tail.size() > 1500 ? m.output_tail.size() - 1500 : 0);
  std::fwrite(tail.data(), 1, tail.size(), stdout);
  std::ifstream err(board.c / "zelmor.stderr");
  std::string line;
  bool header = false;
  while (std::getline(err, line)) {
    if (!header) std::printf("\nIts standard error:\n");
    header = true;
    std::printf("  %s\n", line.c_str());
  }
}

void PrintRow(const char* name, const Measure& m, uint64_t records) {
  auto calls = [](uint64_t n) { return n ? Grouped(n) : std::string("-"); };
  std::printf("  %-30s %9.3f %9.3f %14s %12s %10s %10s\n", name, m.seconds, m.cpu_seconds,
              Grouped(static_cast<uint64_t>(records / std::max(m.seconds, 1e-9))).c_str(),
              m.peak_kb ? (Grouped(static_cast<uint64_t>(m.peak_kb)) + " KB").c_str() : "-",
              calls(m.read_calls).c_str(), calls(m.write_calls).c_str());
}

std::string UsageText() {
  char text[2048];
  std::snprintf(
      text, sizeof text,
      "Usage: zelmor-bench [--records N] [--zelmor PATH] [--repeat K] [--folder DIR] [--keep]\n"
      "                    [--no-python]\n"
      "       zelmor-bench --help | --version\n"
      "\n"
      "Writes a board of N user records (default 1,000,000; about %.0f%% are downgraded), and\n"
      "one of N records that no rule selects, in a temporary folder (or DIR) and times, each on\n"
      "a fresh copy of the users file: a bulk read in 1 MiB blocks, a plain loop of 400-byte\n"
      "preads, the safe-change floor (the bulk read, and for each selected record only its\n"
      "lock, read, test, write and unlock), the Python script a sysop would write (python3;\n"
      "--no-python leaves it out),\n"
      "zelmor headless on both boards (and on the first without its journal, to weigh it),\n"
      "and zelmor in an 80x25 pseudo-terminal; then compares\n"
      "zelmor's peak memory for 1,000 and for N records. The zelmor binary defaults to the one\n"
      "beside this program. With --repeat each is run K times and the best kept.\n",
      kSelectedShare * 100);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t records = 1000000;
  int repeat = 1;
  bool keep = false;
  bool python = true;
  std::string zelmor = ExecutableFolder() + "/zelmor";
  std::string folder_arg;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--records" && has_value) {
      records = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--zelmor" && has_value) {
      zelmor = argv[++i];
    } else if (arg == "--repeat" && has_value) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--folder" && has_value) {
      folder_arg = argv[++i];
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--no-python") {
      python = false;
    } else if (arg == "--help" || arg == "-h") {
      return zelmor::AnswerStandardOption(zelmor::StandardOption::kHelp, "zelmor-bench",
                                          UsageText());
    } else if (arg == "--version") {
      return zelmor::AnswerStandardOption(zelmor::StandardOption::kVersion, "zelmor-bench", "");
    } else {
      std::fprintf(stderr, "zelmor-bench: unknown option %s\n%s", argv[i], UsageText().c_str());
      return 2;
    }
  }
  if (records < 1000) {
    std::fprintf(stderr, "zelmor-bench: --records needs at least 1000\n");
    return 2;
  }
  if (access(zelmor.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "zelmor-bench: no zelmor program at %s (use --zelmor)\n", zelmor.c_str());
    return 2;
  }

  fs::path folder;
  if (folder_arg.empty()) {
    std::string pattern = (fs::temp_directory_path() / "zelmor-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("zelmor-bench: mkdtemp");
      return 1;
    }
    folder = pattern;
  } else {
    folder = fs::absolute(folder_arg);
    fs::create_directories(folder);
  }

  int result = 0;
  try {
    std::printf("Writing a board of %s user records in %s ...\n", Grouped(records).c_str(),
                folder.c_str());
    std::fflush(stdout);
    Board large = MakeBoard(folder / "large", records);
    Board none = MakeBoard(folder / "none", records, 0.0);
    Board small = MakeBoard(folder / "small", 1000);

    std::vector<Measure> plain_runs, bulk_runs, bulk_none_runs, headless_runs, none_runs,
        terminal_runs, peer_runs, unjournaled_runs, floor_runs, capped_runs, capped_none_runs;
    uint64_t plain_selected = 0, bulk_selected = 0, bulk_none_selected = 0;
    for (int k = 0; k < repeat; ++k) {
      ResetBoard(large);
      ResetBoard(none);
      plain_runs.push_back(PlainLoop(large.c / "PCB/MAIN/USERS", records, &plain_selected));
      bulk_runs.push_back(BulkRead(large.c / "PCB/MAIN/USERS", &bulk_selected));
      bulk_none_runs.push_back(BulkRead(none.c / "PCB/MAIN/USERS", &bulk_none_selected));
      uint64_t floor_changes = 0;
      floor_runs.push_back(SafeChangeFloor(large.c / "PCB/MAIN/USERS", &floor_changes));
      floor_runs.back().changed_records = CountChangedRecords(large);
      headless_runs.push_back(RunZelmor(large, zelmor, false));
      unjournaled_runs.push_back(RunZelmor(large, zelmor, false, false));
      none_runs.push_back(RunZelmor(none, zelmor, false));
      // A cap as high as the file: it refuses nothing, so its cost is the counting read alone.
      capped_runs.push_back(RunZelmor(large, zelmor, false, true, "100%"));
      capped_none_runs.push_back(RunZelmor(none, zelmor, false, true, "100%"));
      terminal_runs.push_back(RunZelmor(large, zelmor, true));
      if (python) peer_runs.push_back(PythonPeer(large));
    }
    Measure small_headless = RunZelmor(small, zelmor, false);
    Measure plain = Best(plain_runs), bulk = Best(bulk_runs), bulk_none = Best(bulk_none_runs),
            headless = Best(headless_runs), headless_none = Best(none_runs),
            terminal = Best(terminal_runs), unjournaled = Best(unjournaled_runs),
            floor = Best(floor_runs), capped = Best(capped_runs),
            capped_none = Best(capped_none_runs);
    std::optional<Measure> peer;
    if (python) peer = Best(peer_runs);

    std::printf("\nZelmor benchmark: %s records (%s bytes), rules", Grouped(records).c_str(),
                Grouped(records * kRecordSize).c_str());
    for (const DemoRule& rule : DemoRules())
      std::printf(" %d:%d:%d", rule.sec, rule.new_sec, rule.max_downloads);
    std::printf(", count reset on, notices off\n");
    std::printf("%s selections expected (%.1f%%); best of %d run%s each\n\n",
                Grouped(large.summary.expected_selections).c_str(),
                100.0 * large.summary.expected_selections / records, repeat, repeat > 1 ? "s" : "");
    std::printf("  %-30s %9s %9s %14s %12s %10s %10s\n", "", "seconds", "cpu s", "records/s",
                "peak memory", "reads", "writes");
    PrintRow("bulk read, 1 MiB blocks", bulk, records);
    PrintRow("plain pread loop", plain, records);
    PrintRow("safe-change floor", floor, records);
    if (peer) PrintRow("Python peer script", *peer, records);
    PrintRow("zelmor headless", headless, records);
    PrintRow("zelmor headless, no journal", unjournaled, records);
    PrintRow("zelmor headless, capped", capped, records);
    PrintRow("zelmor in a terminal", terminal, records);
    std::printf("  nothing selected:\n");
    PrintRow("bulk read, 1 MiB blocks", bulk_none, records);
    PrintRow("zelmor headless", headless_none, records);
    PrintRow("zelmor headless, capped", capped_none, records);
    std::printf("  %-30s %9.3f %9.3f %14s %12s   (1,000 records)\n", "zelmor headless, small",
                small_headless.seconds, small_headless.cpu_seconds, "",
                (Grouped(static_cast<uint64_t>(small_headless.peak_kb)) + " KB").c_str());
    std::printf("\n  peak memory: %s\n",
                headless.peak_from_trace && small_headless.peak_from_trace
                    ? "the pass's peak resident set (VmHWM), read at its exit"
                    : "ru_maxrss (tracing was refused; it may count this program's pages)");
    std::printf(
        "  reads and writes: the pass's read and write system calls (syscr, syscw at its"
        " exit);\n  each selected record also takes a lock and an unlock (fcntl), not"
        " counted there\n");
    const double journal_per_change = headless.changed_records
                                          ? static_cast<double>(headless.journal_bytes) /
                                                static_cast<double>(headless.changed_records)
                                          : 0.0;
    std::printf("  journal: %s bytes for %s changes, %.0f bytes per change\n",
                Grouped(headless.journal_bytes).c_str(), Grouped(headless.changed_records).c_str(),
                journal_per_change);
    std::printf("  terminal output drained: %s bytes, progress pane %s\n",
                Grouped(terminal.output_bytes).c_str(),
                terminal.pane_drawn ? "drawn" : "NOT seen in it");

    bool runs_ok = true;
    auto check = [&](const char* name, const Measure& m, uint64_t expected) {
      bool ok = m.exit_code == 0 && m.changed_records == expected;
      std::printf("  %-32s exit code %d, %s records changed (expected %s)%s\n", name, m.exit_code,
                  Grouped(m.changed_records).c_str(), Grouped(expected).c_str(),
                  ok ? "" : "  WRONG");
      return ok;
    };
    for (auto [name, m, board] :
         {std::tuple{"zelmor headless", &headless, &large},
          std::tuple{"zelmor headless, none selected", &headless_none, &none},
          std::tuple{"zelmor in a terminal", &terminal, &large},
          std::tuple{"zelmor headless, no journal", &unjournaled, &large},
          std::tuple{"zelmor headless, capped at 100%", &capped, &large},
          std::tuple{"zelmor headless, capped, none selected", &capped_none, &none},
          std::tuple{"zelmor headless (1,000 records)", &small_headless, &small}}) {
      bool ok = check(name, *m, board->summary.expected_selections);
      if (!ok) ReportFailure(name, *m, *board);
      runs_ok = runs_ok && ok;
    }
    if (peer)
      runs_ok = check("Python peer script", *peer, large.summary.expected_selections) && runs_ok;
    runs_ok = check("safe-change floor", floor, large.summary.expected_selections) && runs_ok;
    for (auto [name, got, expected] :
         {std::tuple{"plain loop", plain_selected, large.summary.expected_selections},
          std::tuple{"bulk read", bulk_selected, large.summary.expected_selections},
          std::tuple{"bulk read, none selected", bulk_none_selected, uint64_t{0}}})
      if (got != expected)
        std::printf("  %s selected %s (expected %s)\n", name, Grouped(got).c_str(),
                    Grouped(expected).c_str());

    double floor_ratio = headless.seconds / floor.seconds;
    double none_ratio = headless_none.seconds / bulk_none.seconds;
    double terminal_ratio = terminal.seconds / headless.seconds;
    double journal_ratio = headless.seconds / unjournaled.seconds;
    long memory_difference = headless.peak_kb - small_headless.peak_kb;
    // "The same": within 1 MB or 5 %, whichever is larger (the allocator's own slack).
    long memory_slack = std::max(1024L, small_headless.peak_kb / 20);
    constexpr long kMemoryCeilingKb = 8 * 1024;
    bool floor_met = floor_ratio <= 1.3;
    bool none_met = none_ratio <= 1.5;
    constexpr double kJournalBytesPerChange = 600;
    bool journal_size_met = journal_per_change <= kJournalBytesPerChange;
    bool terminal_met = terminal_ratio <= 1.05 && terminal.pane_drawn;
    bool journal_met = journal_ratio <= 1.10;
    bool memory_met = std::labs(memory_difference) <= memory_slack &&
                      std::max(headless.peak_kb, small_headless.peak_kb) < kMemoryCeilingKb;
    std::printf("\nGoals:%s\n", records < 100000
                                    ? " (set for a large file: start-up and the final frame"
                                      " weigh on a small one)"
                                    : "");
    std::printf("  headless within 1.3 x the safe-change floor:      %6.2f x   %s\n", floor_ratio,
                floor_met ? "met" : "MISSED");
    bool peer_met = true;
    if (peer) {
      double peer_ratio = peer->seconds / headless.seconds;
      peer_met = peer_ratio >= 5.0;
      std::printf("  headless at least 5 x faster than the Python peer: %6.2f x   %s\n", peer_ratio,
                  peer_met ? "met" : "MISSED");
    }
    std::printf("  nothing selected within 1.5 x the bulk read:      %6.2f x   %s\n", none_ratio,
                none_met ? "met" : "MISSED");
    std::printf("  terminal within 1.05 x headless:                  %6.2f x   %s\n",
                terminal_ratio, terminal_met ? "met" : "MISSED");
    std::printf("  the journal adds at most 10 %% to the pass:       %6.2f x   %s\n", journal_ratio,
                journal_met ? "met" : "MISSED");
    std::printf("  at most %.0f bytes of journal per change:         %6.0f     %s\n",
                kJournalBytesPerChange, journal_per_change, journal_size_met ? "met" : "MISSED");
    std::printf(
        "  peak memory the same for 1,000 and %s records, under 8 MB: %s KB and %s KB   %s\n",
        Grouped(records).c_str(), Grouped(small_headless.peak_kb).c_str(),
        Grouped(headless.peak_kb).c_str(), memory_met ? "met" : "MISSED");
    // Told, not a goal: the cap is opt-in and costs one more read of the file.
    std::printf(
        "  a cap (ZELMOR_MAX_CHANGES) adds %.3f s to the pass (%+.1f %%), %.3f s when"
        " nothing is selected (%+.1f %%)\n",
        capped.seconds - headless.seconds, 100.0 * (capped.seconds / headless.seconds - 1.0),
        capped_none.seconds - headless_none.seconds,
        100.0 * (capped_none.seconds / headless_none.seconds - 1.0));
    std::printf("  system calls, nothing selected: %s reads for %s blocks of the file\n",
                Grouped(headless_none.read_calls).c_str(),
                Grouped((records * kRecordSize + (1 << 20) - 1) >> 20).c_str());
    result = runs_ok && floor_met && peer_met && none_met && terminal_met && memory_met &&
                     journal_met && journal_size_met
                 ? 0
                 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelmor-bench: %s\n", e.what());
    result = 2;
  }
  if (keep) {
    std::printf("\nThe boards are kept in %s\n", folder.c_str());
  } else {
    // Only what this run made goes: a folder given with --folder keeps anything else it holds.
    std::error_code ignored;
    fs::remove_all(folder / "large", ignored);
    fs::remove_all(folder / "none", ignored);
    fs::remove_all(folder / "small", ignored);
    if (folder_arg.empty()) fs::remove(folder, ignored);
  }
  return result;
}
