// zelmor-soak: passes of zelmor over a generated board while 8 other processes update its users
// as other nodes do (each record under a byte-range lock on its 400 bytes: four with classic
// fcntl locks, as one DOS emulator takes them, four with OFD locks, as another does), with
// passes killed (SIGKILL) at random moments. Then it verifies that no update was lost, that no
// record holds torn or foreign bytes, that the users file kept its length and the bulletin
// whole lines, and that a rerun ends in a clean pass. It prints the figures and exits 1 when
// any check failed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "demo_board.h"
#include "dosbox_x.h"
#include "enforce/user_record.h"
#include "shared_board_posix.h"
#include "support/standard_options.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zelmor::UserRecord;

// The counter block takes 4 bytes per writer, so eight writers fill bytes 300 to 331 and the
// record's number follows at once at 332. A ninth writer would count inside the number, so the
// offsets below have to move together with this value.
constexpr int kWriters = 8;
constexpr size_t kRecordSize = UserRecord::kSize;

// The soak's own fields in bytes of the record that belong to PCBoard (the pass carries them
// through): one update counter per writer, the record's number, and a checksum over the whole
// record except the bytes the pass changes (level and counts) and the checksum itself.
constexpr size_t kCountersOffset = 300;  // kWriters x uint32
constexpr size_t kNumberOffset = 332;    // uint32
constexpr size_t kChecksumOffset = 336;  // uint32

// Reads a little-endian value whatever the host's byte order: bytes 01 02 00 00 give 1 + 2 * 256 =
// 513. The top byte is widened to unsigned first, because shifting it as an int could run into the
// sign bit.
uint32_t GetU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The range runs from the first byte of the upload count through the second byte of the 16-bit
// download count, hence the + 2. Whatever a pass may change has to be covered here, or Whole would
// take a legitimate downgrade for a torn record.
bool PassOwned(size_t at) {
  return at == UserRecord::kSecurityLevelOffset ||
         (at >= UserRecord::kUploadCountOffset && at < UserRecord::kDownloadCountOffset + 2);
}

// Skipped bytes are hashed as 0 instead of being left out, so the result doesn't depend on their
// stored values while every other byte keeps its position in the hash. A pass can therefore change
// level and counts without knowing about the checksum, and the multiplication simply wraps at 32
// bits.
uint32_t Checksum(const uint8_t* record) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t at = 0; at < kRecordSize; ++at) {
    const bool skipped = PassOwned(at) || (at >= kChecksumOffset && at < kChecksumOffset + 4);
    hash = (hash ^ (skipped ? 0 : record[at])) * 16777619u;
  }
  return hash;
}

// A record is whole when it carries its own number and a checksum that fits its bytes.
bool Whole(const uint8_t* record, uint32_t number) {
  // Both tests are needed: a complete record written into the wrong slot still has a fitting
  // checksum, and just its number gives it away.
  return GetU32(record + kNumberOffset) == number &&
         GetU32(record + kChecksumOffset) == Checksum(record);
}

// Has to come after the last change to the covered bytes. The checksum field itself is hashed as
// 0, so its old content doesn't matter.
void Seal(uint8_t* record) { PutU32(record + kChecksumOffset, Checksum(record)); }

// Loops because pread may deliver fewer bytes than asked. End of file counts as failure just like
// an error, so a record cut off by the end of the file gives false, with the buffer possibly
// filled in part.
bool ReadAt(int fd, uint8_t* buffer, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, buffer + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// Continues after a short write from where it stopped. On false, some of the bytes may already be
// in the file.
bool WriteAt(int fd, const uint8_t* buffer, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pwrite(fd, buffer + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// Used to find the programs that lie beside this one. If the link can't be read, the current
// directory stands in.
std::string ExecutableFolder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

// ---------------------------------------------------------------------------------------------
// The writers: other nodes updating their callers' records

volatile sig_atomic_t g_stop = 0;
// The handler just sets a flag, which WriterMain looks at before and while taking a lock. A writer
// that has begun its read and write of a record therefore finishes them before it stops.
void OnStop(int) { g_stop = 1; }

// WriterMain writes these fields raw to a file and ReadWriterReport reads them back in the same
// order. Both run from the same program image, so sizes and byte order agree; a new field needs a
// line in both.
struct WriterReport {
  uint64_t updates = 0;
  uint64_t lock_waits = 0;       // lock attempts refused because another node held the record
  uint64_t torn_seen = 0;        // records read under the lock that were not whole
  std::vector<uint32_t> counts;  // this writer's updates of each record
};

// One node: picks a record, takes its lock (retrying without waiting, as a DOS program does
// after a lock violation), reads it, counts its update in its own counter, now and then puts
// the user back at a rule's level with downloads past its limit (so that passes keep changing
// records), writes the record back whole and lets the lock go.
[[noreturn]] void WriterMain(int writer, const std::string& users, uint64_t records, uint64_t seed,
                             const std::string& report_path) {
  // Until this handler is set, SIGTERM would end the process by default, without a report, and
  // SoakRun would treat the writer as failed.
  signal(SIGTERM, OnStop);
  // Writers 0 to 3 use classic locks and 4 to 7 OFD locks. The two kinds conflict with each other
  // on the same file, so all eight exclude one another.
  const bool ofd = writer >= kWriters / 2;
  WriterReport report;
  report.counts.assign(records, 0);
  // Each writer opens the file itself after the fork. OFD locks belong to the open file
  // description, so writers sharing one inherited from the parent would not block each other.
  int fd = open(users.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) _exit(3);
  // Successive runs have seeds one apart. The factor puts their writers 7919 apart, more than the
  // eight writers of a run span, so neighbouring runs don't reuse a generator seed. Seed 1994
  // gives 15790486 for writer 0 and 15790489 for writer 3.
  std::mt19937_64 random(seed * 7919 + static_cast<uint64_t>(writer));
  const auto& rules = zelmor::demo::DemoRules();
  uint8_t record[kRecordSize];
  // Half the updates go to the first records, so that the nodes meet each other's locks and
  // the passes' locks there.
  const uint64_t hot = std::min<uint64_t>(records, 48);
  while (!g_stop) {
    const uint64_t r = random() % 2 == 0 ? random() % hot : random() % records;
    // The braces zero the whole structure, which matters for l_pid: Linux refuses an OFD lock
    // request with EINVAL unless that field is 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Record 3 is locked as bytes 1200 to 1599, which leaves its neighbours free for other nodes.
    fl.l_start = static_cast<off_t>(r * kRecordSize);
    fl.l_len = kRecordSize;
    while (fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &fl) != 0) {
      // POSIX allows either EAGAIN or EACCES as the answer for a range that is already locked. Any
      // other error except an interruption is a real failure and ends the writer with its own exit
      // code.
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) _exit(4);
      ++report.lock_waits;
      if (g_stop) break;
      usleep(100);
    }
    // The retry loop can end on a stop request without the lock, so going on from here could
    // overwrite another node's update. If the lock was won just as the stop came, closing the file
    // gives it back.
    if (g_stop) break;
    // The record has to be read after the lock is held. A copy from before would lack whatever
    // another node or a pass wrote in between, and writing it back would erase that.
    if (!ReadAt(fd, record, kRecordSize, fl.l_start)) _exit(5);
    // The damage must be counted now: the record is sealed again below, so its checksum will fit
    // by the time VerifyUsers reads the file.
    if (!Whole(record, static_cast<uint32_t>(r))) ++report.torn_seen;
    // Writer 2's counter lies at 300 + 8 = 308. Since each writer increments just its own, the
    // final value can be compared with that writer's count alone.
    uint8_t* counter = record + kCountersOffset + 4 * writer;
    PutU32(counter, GetU32(counter) + 1);
    if (random() % 4 == 0) {
      const zelmor::demo::DemoRule& rule = rules[random() % rules.size()];
      // Adds 0 to 99 to the rule's limit and stores the sum low byte first: 300 is 0x012C and
      // becomes 2C 01. These bytes are outside the checksum.
      const int downloads = rule.max_downloads + static_cast<int>(random() % 100);
      record[UserRecord::kSecurityLevelOffset] = static_cast<uint8_t>(rule.sec);
      record[UserRecord::kDownloadCountOffset] = static_cast<uint8_t>(downloads & 0xFF);
      record[UserRecord::kDownloadCountOffset + 1] = static_cast<uint8_t>(downloads >> 8);
    }
    Seal(record);
    if (!WriteAt(fd, record, kRecordSize, fl.l_start)) _exit(6);
    // The lock is released only after the whole record is written, and with the same kind of
    // request that took it, since a classic unlock doesn't release an OFD lock.
    fl.l_type = F_UNLCK;
    fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &fl);
    // Counted after the write has succeeded, so the report holds updates that should be found in
    // the file.
    ++report.counts[r];
    ++report.updates;
    // The node's other work between two updates.
    usleep(static_cast<useconds_t>(random() % 400));
  }
  close(fd);
  std::ofstream out(report_path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&report.updates), sizeof report.updates);
  out.write(reinterpret_cast<const char*>(&report.lock_waits), sizeof report.lock_waits);
  out.write(reinterpret_cast<const char*>(&report.torn_seen), sizeof report.torn_seen);
  out.write(reinterpret_cast<const char*>(report.counts.data()),
            static_cast<std::streamsize>(records * sizeof(uint32_t)));
  // _exit runs no destructors, so the stream has to be flushed and closed by hand, and its state
  // after closing tells whether the whole report was written. Leaving through _exit also keeps the
  // child from printing output buffered by the parent before the fork.
  out.close();
  _exit(out ? 0 : 7);
}

// The counts vector gets its full size first because the data is read straight into it. An absent
// or short file sets the stream's fail state, and the one test at the end catches it for all four
// reads.
WriterReport ReadWriterReport(const std::string& path, uint64_t records) {
  WriterReport report;
  report.counts.assign(records, 0);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(&report.updates), sizeof report.updates);
  in.read(reinterpret_cast<char*>(&report.lock_waits), sizeof report.lock_waits);
  in.read(reinterpret_cast<char*>(&report.torn_seen), sizeof report.torn_seen);
  in.read(reinterpret_cast<char*>(report.counts.data()),
          static_cast<std::streamsize>(records * sizeof(uint32_t)));
  if (!in) throw std::runtime_error("no report from a writer in " + path);
  return report;
}

// ---------------------------------------------------------------------------------------------
// The passes

struct Board {
  fs::path c;  // drive C
  fs::path users;
  fs::path bulletin;
  uint64_t records = 0;
};

// Builds the demo board and then turns each user record into one that Whole accepts. This must be
// finished before any writer starts, since a writer counts an unsealed record as torn.
Board MakeBoard(const fs::path& folder, uint64_t records, uint64_t seed) {
  Board board;
  board.c = folder / "c";
  zelmor::demo::BoardOptions options;
  options.users = records;
  options.seed = seed;
  options.keep_before_copy = false;
  options.notices_on = false;
  zelmor::demo::WriteDemoBoard(board.c.string(), options);
  board.users = board.c / "PCB/MAIN/USERS";
  board.bulletin = board.c / "PCB/GEN/Zelmor.BLT";
  board.records = records;
  // Every record gets its number, zero counters and its checksum.
  int fd = open(board.users.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + board.users.string());
  uint8_t record[kRecordSize];
  for (uint64_t r = 0; r < records; ++r) {
    const off_t at = static_cast<off_t>(r * kRecordSize);
    if (!ReadAt(fd, record, kRecordSize, at)) throw std::runtime_error("short users file");
    // Clears bytes 300 to 331. Counters and number are both covered by the checksum, so Seal
    // follows them.
    std::memset(record + kCountersOffset, 0, 4 * kWriters);
    PutU32(record + kNumberOffset, static_cast<uint32_t>(r));
    Seal(record);
    if (!WriteAt(fd, record, kRecordSize, at)) throw std::runtime_error("cannot write users");
  }
  close(fd);
  // Keys for the retry windows, so that a pass meeting a node's lock retries at once.
  std::ofstream(folder / "keys") << std::string(2000, 'k');
  return board;
}

struct PassOutcome {
  int exit_code = -1;  // 128 + signal when killed
  bool killed = false;
  double seconds = 0;
};

// Starts zelmor @RULES.TXT headless in drive C; kills it after kill_after seconds (< 0: never).
PassOutcome RunPass(const Board& board, const std::string& zelmor, double kill_after) {
  // The keys and the error output lie beside drive C, not in it, so the pass doesn't find them
  // among the board's files.
  const fs::path folder = board.c.parent_path();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (folder / "keys").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Opened for appending, so the messages of all passes of a run gather in one file, which SoakRun
  // searches once at the end.
  posix_spawn_file_actions_addopen(&actions, 2, (folder / "zelmor.stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, board.c.c_str());
  // The pass gets exactly these variables and nothing from the caller's environment. The pointers
  // collected below point into these strings, so the vector must stay unchanged until the spawn is
  // done.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "QUORVAN=C:\\QUORVAN",
                                  "QUORVAN_DRIVES=C=" + board.c.string()};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>("zelmor"), const_cast<char*>("@RULES.TXT"), nullptr};
  PassOutcome outcome;
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, which is why the message
  // is made from its result.
  const int spawned = posix_spawn(&pid, zelmor.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + zelmor + ": " + strerror(spawned));
  int status = 0;
  if (kill_after >= 0) {
    // The time runs from before the spawn, so starting the process is part of it. With 0 the pass
    // is killed at the first look unless it has already ended.
    const auto deadline = start + std::chrono::duration<double>(kill_after);
    for (;;) {
      pid_t got = waitpid(pid, &status, WNOHANG);
      if (got == pid) break;
      if (Clock::now() >= deadline) {
        // The process has not been waited for yet, so its number can't have passed to another
        // process, even if it ended since the last look. In that case the wait returns its
        // ordinary exit status.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  } else {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Taken from the status, not from having sent the signal, so a pass that finished just before
  // the kill counts with its own exit code. Any other signal shows up as an exit code: a
  // segmentation fault, signal 11 on Linux, gives 139.
  outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// A file that can't be opened gives an empty string, the same as an empty file. The callers rely
// on that for a bulletin or log that no pass has written.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Bulletin lines that are not whole: a selection line is 67 characters after its colour code,
// a summary line ends with its text, every other line is a header line, and the file ends
// with a line end.
uint64_t TornBulletinLines(const fs::path& bulletin) {
  const std::string text = ReadFile(bulletin);
  if (text.empty()) return 0;
  // A file that doesn't end with CR LF starts the count at 1, even when the text of its last line
  // would be accepted below.
  uint64_t torn = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0 ? 0 : 1;
  std::vector<std::string> header;
  for (int n : {119, 120, 121, 122, 123, 124, 125})
    header.push_back(zelmor::demo::CatalogTexts().at(n));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // An unfinished last line is taken up to the end of the file; start then passes the end and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    // The 67 characters include the four of the colour code itself, leaving 63 for the text. The
    // last condition keeps a line that begins like a summary from passing as a selection because
    // of its length.
    const bool selection =
        line.size() == 67 && line.starts_with("@X0F") && !line.starts_with("@X0F(");
    const bool summary = line.starts_with("@X0F(@X0E") && line.ends_with("Users Downgraded @X0F");
    bool header_line = line.empty();
    for (const std::string& h : header) {
      // A header text may end in spaces that the bulletin line lacks, so both forms are accepted.
      std::string trimmed = h;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      header_line = header_line || line == h || line == trimmed;
    }
    if (!selection && !summary && !header_line) ++torn;
  }
  return torn;
}

// Holds the figures of one run as well as the sum of all. A new field must be added to Add, or it
// stays 0 in the total, where Sound could not see it.
struct Figures {
  uint64_t runs = 0, passes = 0, complete = 0, kills = 0, gave_up = 0, other_exits = 0;
  uint64_t updates = 0, lock_waits = 0, lost = 0, torn = 0, torn_seen = 0, foreign = 0;
  uint64_t torn_lines = 0, length_changed = 0, reruns_clean = 0, pass_retries = 0;
  void Add(const Figures& f) {
    runs += f.runs, passes += f.passes, complete += f.complete, kills += f.kills;
    gave_up += f.gave_up, other_exits += f.other_exits, updates += f.updates;
    lock_waits += f.lock_waits, lost += f.lost, torn += f.torn, torn_seen += f.torn_seen;
    foreign += f.foreign, torn_lines += f.torn_lines, length_changed += f.length_changed;
    reruns_clean += f.reruns_clean, pass_retries += f.pass_retries;
  }
  // Works for a run and for the total alike: one clean rerun for 1 run, 100 for 100. Retries, lock
  // waits and passes that gave up are reported but don't decide the result.
  bool Sound() const {
    return lost == 0 && torn == 0 && torn_seen == 0 && foreign == 0 && torn_lines == 0 &&
           length_changed == 0 && other_exits == 0 && reruns_clean == runs;
  }
};

// Checks every record against what the writers say they did.
void VerifyUsers(const Board& board, const std::vector<WriterReport>& writers, uint64_t length,
                 Figures* f, bool say) {
  // Reads without any lock, so it may be called only when the writers and the pass have ended.
  const std::string users = ReadFile(board.users);
  if (users.size() != length) {
    ++f->length_changed;
    if (say)
      std::printf("  the users file is %zu bytes long, was %llu\n", users.size(),
                  static_cast<unsigned long long>(length));
  }
  // Stops before a record that the file no longer holds completely: with 900 bytes, records 0 and
  // 1 are checked. The lost length itself is counted above.
  for (uint64_t r = 0; r < board.records && (r + 1) * kRecordSize <= users.size(); ++r) {
    const auto* record = reinterpret_cast<const uint8_t*>(users.data() + r * kRecordSize);
    // The number is tested before the checksum so that foreign bytes are told apart from torn
    // ones. Either finding skips the counters, which mean nothing in such a record.
    if (GetU32(record + kNumberOffset) != r) {
      ++f->foreign;
      if (say)
        std::printf("  record %llu holds another record's bytes\n",
                    static_cast<unsigned long long>(r));
      continue;
    }
    if (!Whole(record, static_cast<uint32_t>(r))) {
      ++f->torn;
      if (say) std::printf("  record %llu is torn\n", static_cast<unsigned long long>(r));
      continue;
    }
    for (int w = 0; w < kWriters; ++w) {
      const uint32_t stored = GetU32(record + kCountersOffset + 4 * w);
      if (stored < writers[w].counts[r]) {
        // Adds the number of updates that are gone: 10 made and 7 stored gives 3. A surplus, by
        // contrast, counts once per counter, whatever its size.
        f->lost += writers[w].counts[r] - stored;
        if (say)
          std::printf("  record %llu: writer %d made %u updates, %u are there\n",
                      static_cast<unsigned long long>(r), w, writers[w].counts[r], stored);
      } else if (stored > writers[w].counts[r]) {
        ++f->foreign;  // counts that no writer made
        if (say)
          std::printf("  record %llu: writer %d made %u updates, %u are counted\n",
                      static_cast<unsigned long long>(r), w, writers[w].counts[r], stored);
      }
    }
  }
}

Figures SoakRun(const fs::path& folder, uint64_t records, int kills, double min_seconds,
                uint64_t seed, const std::string& zelmor, bool verbose) {
  Figures f;
  f.runs = 1;
  Board board = MakeBoard(folder, records, seed);
  // Taken before the first writer or pass runs, as the length that both later checks compare with.
  const uint64_t length = fs::file_size(board.users);
  std::mt19937_64 random(seed);

  std::vector<pid_t> writer_pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    // WriterMain doesn't return, so the child never goes on in this loop to fork writers of its
    // own.
    if (pid == 0)
      WriterMain(w, board.users.string(), records, seed,
                 (folder / ("writer-" + std::to_string(w))).string());
    if (pid < 0) throw std::runtime_error("fork failed");
    writer_pids.push_back(pid);
  }

  // A first pass runs whole and gives the time a pass takes; then passes are killed at random
  // moments within that time (and a little past it), with a whole pass now and then.
  double pass_seconds = 0.05;
  auto count = [&](const PassOutcome& p) {
    ++f.passes;
    // The kill is tested first because a killed pass also carries a nonzero exit code, 137, which
    // would otherwise land among the failures.
    if (p.killed) {
      ++f.kills;
    } else if (p.exit_code == 0) {
      ++f.complete;
    } else {
      ++f.other_exits;
      std::printf("  a pass ended with exit code %d\n", p.exit_code);
    }
  };
  const Clock::time_point start = Clock::now();
  const PassOutcome first = RunPass(board, zelmor, -1);
  count(first);
  // Only a pass that ended well is used as the measure; otherwise the 0.05 s stay. The lower limit
  // keeps the range for the random kill moments from shrinking to almost nothing.
  if (first.exit_code == 0) pass_seconds = std::max(first.seconds, 0.002);
  int attempts = 0;
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  // Goes on until enough passes were killed, and in any case until the minimum time is over.
  // Passes that end before their kill moment don't count as kills, so attempts are bounded: 3
  // kills allow at most 60 before only the time decides.
  while ((static_cast<int>(f.kills) < kills && attempts < kills * 20) || elapsed() < min_seconds) {
    ++attempts;
    const bool whole = random() % 4 == 0;
    // Drawn even when the pass will run whole, so each round uses the generator in the same way. A
    // pass time of 0.5 s gives moments from 0 to 0.6 s.
    const double at = std::uniform_real_distribution<double>(0, 1.2 * pass_seconds)(random);
    count(RunPass(board, zelmor, whole ? -1 : at));
  }

  // All writers are told to stop before the first is waited for. None is killed outright, since
  // each still has to write its report.
  for (pid_t pid : writer_pids) kill(pid, SIGTERM);
  std::vector<WriterReport> writers;
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    waitpid(writer_pids[w], &status, 0);
    // The message shows the raw wait status, not the exit code: on Linux, a writer that left with
    // code 5 appears as 1280.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("writer " + std::to_string(w) + " failed (status " +
                               std::to_string(status) + ")");
    writers.push_back(
        ReadWriterReport((folder / ("writer-" + std::to_string(w))).string(), records));
    f.updates += writers.back().updates;
    f.lock_waits += writers.back().lock_waits;
    f.torn_seen += writers.back().torn_seen;
  }
  // Checked before the rerun, while the file still is as the writers and the killed passes left
  // it. All writers have been waited for, so their reports are complete.
  VerifyUsers(board, writers, length, &f, true);

  // The rerun: a whole pass, then another that finds nothing left to change.
  const PassOutcome rerun = RunPass(board, zelmor, -1);
  // Keeps the bytes between the two passes. The second must leave them unchanged, which proves
  // that the first had finished the work left by killed passes.
  const std::string after_rerun = ReadFile(board.users);
  const PassOutcome clean = RunPass(board, zelmor, -1);
  const bool converged =
      rerun.exit_code == 0 && clean.exit_code == 0 && ReadFile(board.users) == after_rerun;
  if (converged)
    ++f.reruns_clean;
  else
    std::printf("  the rerun did not end in a clean pass (exit codes %d, %d)\n", rerun.exit_code,
                clean.exit_code);
  // The same check after the two last passes, to catch damage done by the rerun itself. Whatever
  // was wrong before is found again and added a second time, so the sums tell zero from nonzero
  // rather than an exact number.
  Figures after;
  VerifyUsers(board, writers, length, &after, true);
  f.lost += after.lost, f.torn += after.torn, f.foreign += after.foreign;
  f.length_changed += after.length_changed;
  f.torn_lines += TornBulletinLines(board.bulletin);
  const std::string log = ReadFile(board.c / "PCB/QUORVAN.ERR");
  // Each occurrence of the text in the log is one retry. An absent log reads as empty and gives
  // none.
  for (size_t at = log.find("ReTry #"); at != std::string::npos; at = log.find("ReTry #", at + 1))
    ++f.pass_retries;
  const std::string errors = ReadFile(folder / "zelmor.stderr");
  for (size_t at = errors.find("gave up"); at != std::string::npos;
       at = errors.find("gave up", at + 1))
    ++f.gave_up;
  if (verbose)
    std::printf("  run: %llu passes, %llu killed, %llu updates, %llu retries, pass of %.3f s\n",
                static_cast<unsigned long long>(f.passes), static_cast<unsigned long long>(f.kills),
                static_cast<unsigned long long>(f.updates),
                static_cast<unsigned long long>(f.pass_retries), pass_seconds);
  return f;
}

// The defaults named here are repeated by hand from main, so a change there needs one here too.
const char kUsage[] =
    "Usage: zelmor-soak [--long] [--runs N] [--kills K] [--seconds T] [--records R]\n"
    "                   [--seed S] [--zelmor PATH] [--folder DIR] [--keep] [--verbose]\n"
    "       zelmor-soak --dosbox-x [--nodes N] [--tries K] [--runs N] [--seconds T]\n"
    "                   [--records R] [--zelmor PATH] [--folder DIR] [--keep]\n"
    "       zelmor-soak --help | --version\n"
    "\n"
    "Runs N soak runs (default 1; --long: 100), each on a fresh board of R user records\n"
    "(default 1,000; --long: 4,000): 8 writer processes update records under record locks\n"
    "while zelmor passes run, for at least T seconds (default 1; --long: 3), and K of them\n"
    "(default 3; --long: 5) are killed with SIGKILL at random moments; then it checks every\n"
    "record and reruns the pass to a clean end. Exit code 0 when every check held.\n"
    "\n"
    "--dosbox-x: the nodes are DOS programs in DOSBox-X (found through DOSBOX_X, then\n"
    "../shared/tools/dosbox-x beside the project, then PATH), with [dos] share=true and\n"
    "file access tries=K (default 3): N nodes (default 2, at most 4) update R records\n"
    "(default 40) under their record locks and one more reads them without locks, while\n"
    "passes run back to back for T seconds (default 60); then it counts the updates lost on\n"
    "either side and the records read torn. Exit code 0 when no update was lost and no record\n"
    "was torn under a lock or in the file (the reader's torn reads are counted, not judged).\n";

// The same measurement as the sharing tests', longer: nodes in DOSBox-X and passes on one board.
int DosboxXSoak(const fs::path& folder, int runs, int nodes, int tries, double seconds,
                uint64_t records, const std::string& zelmor, bool keep) {
  using zelmor::testing::SharingFigures;
  const std::optional<std::string> dosbox_x = zelmor::testing::FindDosboxX();
  if (!dosbox_x) {
    std::fprintf(stderr,
                 "zelmor-soak: DOSBox-X not found (DOSBOX_X, ../shared/tools/dosbox-x, PATH)\n");
    // 2 says that the measurement could not be made, as opposed to 1 for a check that failed.
    return 2;
  }
  const std::string usernode = ExecutableFolder() + "/USERNODE.COM";
  if (access(usernode.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "zelmor-soak: no %s (NASM assembles it: run tools/setup.sh)\n",
                 usernode.c_str());
    return 2;
  }
  SharingFigures total;
  const Clock::time_point start = Clock::now();
  for (int k = 0; k < runs; ++k) {
    const fs::path run_folder = folder / ("dosbox-x-run-" + std::to_string(k + 1));
    std::error_code ignored;
    // With --folder, an earlier call may have left a run of the same number here, and its files
    // must not mix with the new ones.
    fs::remove_all(run_folder, ignored);
    fs::create_directories(run_folder);
    zelmor::testing::SharedBoard board(run_folder.string(), static_cast<int>(records), *dosbox_x,
                                       usernode, zelmor);
    const SharingFigures f =
        MeasureSharing(board, {nodes, /*reader=*/true, seconds, {true, tries}});
    std::printf("  run %d: %s\n", k + 1, Describe(f).c_str());
    // Shows each run's line at once even when the output goes to a pipe or a file, where it would
    // be held back otherwise.
    std::fflush(stdout);
    total.Add(f);
    if (!f.Sound())
      std::printf("  run %d failed its checks (kept in %s)\n", k + 1, run_folder.c_str());
    else if (!keep)
      fs::remove_all(run_folder, ignored);
  }
  std::printf("zelmor-soak --dosbox-x: %d runs of %.0f s with file access tries=%d in %.1f s: %s\n",
              runs, seconds, tries, std::chrono::duration<double>(Clock::now() - start).count(),
              Describe(total).c_str());
  return total.Sound() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 1, kills = 3;
  double min_seconds = 1;
  uint64_t records = 1000, seed = 1994;
  bool keep = false, verbose = false, dosbox_x = false;
  int nodes = 2, tries = 3;
  bool runs_given = false, seconds_given = false, records_given = false;
  std::string zelmor = ExecutableFolder() + "/zelmor", folder_arg;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An option at the end without its value matches none of the branches that need one and is
    // reported as unknown, with exit code 2.
    const bool has_value = i + 1 < argc;
    if (arg == "--long") {
      // Takes effect at its place in the command line: "--long --runs 5" makes 5 runs, but "--runs
      // 5 --long" makes 100.
      runs = 100, kills = 5, records = 4000, min_seconds = 3;
    } else if (arg == "--runs" && has_value) {
      // atoi gives 0 for text that is no number, which the lower limit turns into one run.
      runs = std::max(1, std::atoi(argv[++i]));
      runs_given = true;
    } else if (arg == "--kills" && has_value) {
      kills = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--seconds" && has_value) {
      min_seconds = std::max(0.0, std::atof(argv[++i]));
      seconds_given = true;
    } else if (arg == "--records" && has_value) {
      // The lower limit also keeps the writers' range of hot records above zero, which they use as
      // a divisor.
      records = std::max<uint64_t>(10, std::strtoull(argv[++i], nullptr, 10));
      records_given = true;
    } else if (arg == "--dosbox-x") {
      dosbox_x = true;
    } else if (arg == "--nodes" && has_value) {
      nodes = std::clamp(std::atoi(argv[++i]), 1, zelmor::testing::SharedRecord::kMaxNodes);
    } else if (arg == "--tries" && has_value) {
      tries = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--seed" && has_value) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--zelmor" && has_value) {
      zelmor = argv[++i];
    } else if (arg == "--folder" && has_value) {
      folder_arg = argv[++i];
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      return zelmor::AnswerStandardOption(zelmor::StandardOption::kHelp, "zelmor-soak", kUsage);
    } else if (arg == "--version") {
      return zelmor::AnswerStandardOption(zelmor::StandardOption::kVersion, "zelmor-soak", "");
    } else {
      std::fprintf(stderr, "zelmor-soak: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (access(zelmor.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "zelmor-soak: no zelmor program at %s (use --zelmor)\n", zelmor.c_str());
    return 2;
  }
  fs::path folder;
  if (folder_arg.empty()) {
    std::string pattern = (fs::temp_directory_path() / "zelmor-soak-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so the pattern holds the real folder
    // name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("zelmor-soak: mkdtemp");
      return 1;
    }
    folder = pattern;
  } else {
    // A pass starts with drive C as its working directory and is given paths below this folder, so
    // a relative one would lead elsewhere there.
    folder = fs::absolute(folder_arg);
    fs::create_directories(folder);
  }

  if (dosbox_x) {
    // Stays 2 if an exception ends the measurement. Since --long has written its own values into
    // the shared variables, the *_given flags decide which were asked for by name: "--dosbox-x
    // --long" still makes 1 run of 60 s with 40 records.
    int result = 2;
    try {
      // --long is the writers' soak's own: these runs take their length from --seconds.
      result =
          DosboxXSoak(folder, runs_given ? runs : 1, nodes, tries, seconds_given ? min_seconds : 60,
                      records_given ? records : 40, zelmor, keep);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zelmor-soak: %s\n", e.what());
    }
    std::error_code ignored;
    if (result == 0 && !keep && folder_arg.empty()) fs::remove_all(folder, ignored);
    return result;
  }

  Figures total;
  int result = 0;
  const Clock::time_point start = Clock::now();
  try {
    for (int k = 0; k < runs; ++k) {
      const fs::path run_folder = folder / ("run-" + std::to_string(k + 1));
      std::error_code ignored;
      fs::remove_all(run_folder, ignored);
      fs::create_directories(run_folder);
      // Each run gets the next seed: with the default 1994, the third uses 1996. A failed run can
      // thus be started alone with --seed and the same other options, though process timing will
      // differ.
      Figures f = SoakRun(run_folder, records, kills, min_seconds, seed + static_cast<uint64_t>(k),
                          zelmor, verbose);
      total.Add(f);
      if (!f.Sound())
        std::printf("  soak run %d failed its checks (kept in %s)\n", k + 1, run_folder.c_str());
      else if (!keep)
        fs::remove_all(run_folder, ignored);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelmor-soak: %s\n", e.what());
    // An exception ends the remaining runs too, but the summary below is still printed for those
    // that finished.
    result = 2;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The torn figure joins two findings: records found torn in the file and records that a writer
  // read torn under its lock.
  std::printf(
      "zelmor-soak: %llu runs of %llu records in %.1f s: %llu passes (%llu complete, %llu "
      "killed, %llu gave up after their retries, %llu retries of a held record); writers: %llu "
      "updates, %llu lock waits; lost %llu, torn %llu, foreign %llu, torn bulletin lines %llu, "
      "length changed %llu, reruns clean %llu of %llu\n",
      static_cast<unsigned long long>(total.runs), static_cast<unsigned long long>(records),
      seconds, static_cast<unsigned long long>(total.passes),
      static_cast<unsigned long long>(total.complete), static_cast<unsigned long long>(total.kills),
      static_cast<unsigned long long>(total.gave_up),
      static_cast<unsigned long long>(total.pass_retries),
      static_cast<unsigned long long>(total.updates),
      static_cast<unsigned long long>(total.lock_waits),
      static_cast<unsigned long long>(total.lost),
      static_cast<unsigned long long>(total.torn + total.torn_seen),
      static_cast<unsigned long long>(total.foreign),
      static_cast<unsigned long long>(total.torn_lines),
      static_cast<unsigned long long>(total.length_changed),
      static_cast<unsigned long long>(total.reruns_clean),
      static_cast<unsigned long long>(total.runs));
  // A run that could not be carried out keeps its 2; failed checks give 1 only when nothing worse
  // happened.
  if (result == 0 && !total.Sound()) result = 1;
  std::error_code ignored;
  // Only a temporary folder made here is removed, and only after success. A folder named by the
  // caller stays, as do the boards of failed runs.
  if (result == 0 && !keep && folder_arg.empty()) fs::remove_all(folder, ignored);
  return result;
}
