// A journal and a users file, of any contents: the journal reader, and zelmor-journal acting on
// the journal over a small board. The input's first byte chooses the command (undo, undo
// --dry-run, notices, show and list), whether every line gets its check made anew (so that
// the fuzzer reaches past the checks into what they guard) and whether Txt2Msg is missing; then
// the journal and the users file, as two parts. In the journal "@C@" stands for the board's drive C
// folder (the seeds are journals of real passes over this board).
//
// The reader must read every journal it accepts the same way again from its whole lines, hand
// back each change at its offset, and sum it up from its ends as from the whole. Undo may change
// the users file only as its own journal says, each change the reverse of one of the journal's;
// notices changes nothing in it and posts only for a change whose record holds what that change
// (or a later one of the record) wrote; a refusal changes nothing.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fuzz_board.h"
#include "journal/journal_reader.h"
#include "programs/journal/journal_tool.h"
#include "support/crc32c.h"

namespace {

using zelmor::JournalChange;
using zelmor::JournalContents;
using zelmor::JournalFile;
using zelmor::JournalRead;
using zelmor::JournalSummary;
using zelmor::RecordBytes;

constexpr std::string_view kDrivePlaceholder = "@C@";
constexpr const char* kJournalFolder = "QUORVAN/JOURNAL";

// A journal held in memory.
class MemoryJournalFile : public JournalFile {
 public:
  explicit MemoryJournalFile(std::string bytes) : bytes_(std::move(bytes)) {}
  zelmor::DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    *got = offset < bytes_.size() ? std::min<size_t>(n, bytes_.size() - offset) : 0;
    if (*got) bytes_.copy(static_cast<char*>(buffer), *got, offset);
    return {};
  }
  zelmor::DosError Length(uint64_t* length) override {
    *length = bytes_.size();
    return {};
  }
  zelmor::DosError Append(std::string_view bytes) override {
    bytes_ += bytes;
    return {};
  }
  zelmor::DosError Truncate(uint64_t length) override {
    bytes_.resize(length);
    return {};
  }
  zelmor::DosError Sync() override { return {}; }
  zelmor::DosError SyncBehind() override { return {}; }

 private:
  std::string bytes_;
};

// Each line's check made anew over its contents, as the writer makes it.
std::string Resealed(const std::string& journal, bool every_line) {
  std::string out;
  size_t start = 0;
  while (start < journal.size()) {
    size_t lf = journal.find('\n', start);
    const bool whole = lf != std::string::npos;
    std::string line = journal.substr(start, whole ? lf - start : std::string::npos);
    start = whole ? lf + 1 : journal.size();
    bool had_placeholder = false;
    for (size_t at; (at = line.find(kDrivePlaceholder)) != std::string::npos;) {
      line.replace(at, kDrivePlaceholder.size(), zelmor::fuzz::Board().fake().DriveC());
      had_placeholder = true;
    }
    const size_t crc = line.rfind(",\"crc\":\"");
    if ((every_line || had_placeholder) && crc != std::string::npos) {
      char text[16];
      std::snprintf(text, sizeof text, "%08x",
                    zelmor::Crc32c(std::string_view(line).substr(0, crc)));
      line = line.substr(0, crc) + ",\"crc\":\"" + text + "\"}";
    }
    out += line;
    if (whole) out += '\n';
  }
  return out;
}

std::string Described(const JournalSummary& s) {
  std::string text = std::to_string(s.has_header) + " " + std::to_string(s.header.id) + " " +
                     std::to_string(s.changes) + " " + std::to_string(s.last_record);
  if (s.end) text += " end " + std::to_string(s.end->exit_code);
  return text + (s.cut ? " cut" : "") + (s.zeros ? " zeros" : "");
}

// The changes of a journal the reader accepted, in order.
std::vector<JournalChange> ChangesOf(JournalFile& file, const JournalContents& contents) {
  std::vector<JournalChange> changes;
  for (uint32_t seq = 1; seq <= contents.changes(); ++seq) {
    JournalChange c;
    const JournalRead read = zelmor::ReadJournalChange(file, contents.change_offsets[seq - 1], &c);
    ZELMOR_FUZZ_CHECK(read, "change " + std::to_string(seq) + " at its offset: " + read.refused);
    ZELMOR_FUZZ_CHECK(c.seq == seq && c.record < contents.header.records,
                      "change " + std::to_string(seq) + " is not what the reader checked");
    changes.push_back(c);
  }
  return changes;
}

// The reader over the journal alone; the changes when it is accepted.
bool CheckReader(const std::string& journal, std::vector<JournalChange>* changes) {
  MemoryJournalFile file(journal);
  JournalContents contents;
  const JournalRead read = zelmor::ReadJournal(file, &contents);
  MemoryJournalFile again_file(journal);
  JournalSummary summary;
  const JournalRead summed = zelmor::ReadJournalSummary(again_file, &summary, 256);
  if (!read) {
    ZELMOR_FUZZ_CHECK(!read.error, "a journal in memory cannot fail to be read");
    return false;
  }
  ZELMOR_FUZZ_CHECK(
      contents.whole_bytes <= journal.size() && contents.notice.size() == contents.changes(),
      "the contents do not fit the journal");
  *changes = ChangesOf(file, contents);
  ZELMOR_FUZZ_CHECK(summed, "the summary refuses what the whole read accepts: " + summed.refused);
  // Zero bytes a power cut left before the tail end the whole read there; the summary reads
  // only the ends.
  const bool zeros_unseen = contents.zeros && !summary.zeros;
  ZELMOR_FUZZ_CHECK(zeros_unseen || Described(summary) == Described(zelmor::SummaryOf(contents)),
                    "the summary from the ends is " + Described(summary) + ", the whole read's " +
                        Described(zelmor::SummaryOf(contents)));
  // Its whole lines alone read the same.
  MemoryJournalFile whole_lines(journal.substr(0, contents.whole_bytes));
  JournalContents again;
  ZELMOR_FUZZ_CHECK(zelmor::ReadJournal(whole_lines, &again), "its whole lines are refused");
  ZELMOR_FUZZ_CHECK(again.changes() == contents.changes() && again.notice == contents.notice &&
                        again.end.has_value() == contents.end.has_value() &&
                        (!again.cut || !again.has_header),
                    "its whole lines read otherwise");
  return true;
}

// The journal with this id in the board's folder, read whole; false when it is not there.
bool ReadBoardJournal(uint32_t id, JournalContents* contents, std::vector<JournalChange>* changes) {
  zelmor::fuzz::FuzzBoard& board = zelmor::fuzz::Board();
  const std::string name = std::string(kJournalFolder) + "/" + zelmor::JournalFileName(id);
  if (!board.Exists(name)) return false;
  MemoryJournalFile file(board.Read(name));
  const JournalRead read = zelmor::ReadJournal(file, contents);
  ZELMOR_FUZZ_CHECK(
      read, "journal " + std::to_string(id) + " as zelmor-journal left it: " + read.refused);
  *changes = ChangesOf(file, *contents);
  return true;
}

RecordBytes RecordAt(const std::string& users, uint32_t record) {
  RecordBytes bytes{};
  users.copy(reinterpret_cast<char*>(bytes.data()), bytes.size(), record * 400ull);
  return bytes;
}

void CheckUndo(const std::vector<JournalChange>& undone, const std::string& before,
               const std::string& after, int code) {
  JournalContents contents;
  std::vector<JournalChange> undo;
  if (!ReadBoardJournal(2, &contents, &undo)) {
    ZELMOR_FUZZ_CHECK(after == before, "undo changed the users file without a journal");
    return;
  }
  // Its own journal accounts for every byte it changed, each change the reverse of one undone;
  // an undo that an error ended may have stopped between its last entry and that write-back.
  std::string replayed = before, all_but_last = before;
  for (const JournalChange& c : undo) {
    all_but_last = replayed;
    ZELMOR_FUZZ_CHECK(
        c.record * 400ull + 400 <= replayed.size() && RecordAt(replayed, c.record) == c.before,
        "undo's change " + std::to_string(c.seq) + " is not of the record as it was");
    bool reverses = false;
    for (const JournalChange& d : undone)
      reverses = reverses || (d.record == c.record && d.after == c.before && d.before == c.after);
    ZELMOR_FUZZ_CHECK(reverses, "undo's change " + std::to_string(c.seq) + " undoes nothing");
    replayed.replace(c.record * 400ull, 400,
                     std::string(reinterpret_cast<const char*>(c.after.data()), 400));
  }
  const bool stopped = code != 0 && code != zelmor::journal_exit::kLeftAlone;
  ZELMOR_FUZZ_CHECK(replayed == after || (stopped && all_but_last == after),
                    "the users file is not what undo's journal says");
}

void CheckNotices(const std::vector<JournalChange>& changes, const JournalContents& before,
                  const std::string& users) {
  JournalContents after;
  std::vector<JournalChange> unused;
  ZELMOR_FUZZ_CHECK(ReadBoardJournal(1, &after, &unused), "notices removed the journal");
  ZELMOR_FUZZ_CHECK(after.changes() == before.changes(), "notices changed the changes");
  for (uint32_t seq = 1; seq <= after.changes(); ++seq) {
    const uint8_t was = before.notice[seq - 1], now = after.notice[seq - 1];
    ZELMOR_FUZZ_CHECK(was == now || was == JournalContents::kNoticePending,
                      "notice " + std::to_string(seq) + " was recorded twice");
    if (was == now) continue;
    const JournalChange& c = changes[seq - 1];
    bool stands = false;
    for (size_t k = seq - 1; k < changes.size() && !stands; ++k) {
      stands = changes[k].record == c.record && c.record * 400ull + 400 <= users.size() &&
               RecordAt(users, c.record) == changes[k].after;
    }
    ZELMOR_FUZZ_CHECK(stands, "notice " + std::to_string(seq) +
                                  " posted for a record that does not hold the change");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const int command = choice & 3;
  const bool reseal = choice & 4;
  const bool no_txt2msg = choice & 8;
  const std::vector<std::string> parts = zelmor::fuzz::SplitParts(data + 1, size - 1, 2);
  zelmor::fuzz::FuzzBoard& board = zelmor::fuzz::Board();
  const std::string journal = Resealed(parts[0], reseal);

  std::vector<JournalChange> changes;
  const bool accepted = CheckReader(journal, &changes);

  zelmor::fuzz::BoardFiles files;
  files.users = parts[1];
  board.Reset(files);
  const std::string name = std::string(kJournalFolder) + "/00000001.JNL";
  board.fake().WriteFile(name, journal);
  // The journal and its folder as a pass leaves them: its account's alone.
  chmod(board.fake().Host(kJournalFolder).c_str(), 0700);
  chmod(board.fake().Host(name).c_str(), 0600);
  JournalContents before;
  std::vector<JournalChange> unused;
  if (accepted) ReadBoardJournal(1, &before, &unused);

  static const std::vector<std::vector<std::string>> kCommands = {
      {"undo", "1"}, {"undo", "1", "--dry-run"}, {"notices", "1"}, {"show", "1", "--json"}};
  board.fake().programs.runs.clear();
  board.fake().programs.result.kind =
      no_txt2msg ? zelmor::SpawnResult::Kind::kNotFound : zelmor::SpawnResult::Kind::kExited;
  // Undo asks before it changes anything, and is told yes; the undo of an undo's journal is
  // refused as a command line without --redo (exit code 2), and changes nothing.
  const int code = zelmor::RunJournalTool(
      board.fake().Get(), kCommands[command], [](const std::string&) {}, [](const std::string&) {},
      [](const std::string&) { return true; });
  namespace ex = zelmor::journal_exit;
  const bool undo = kCommands[command][0] == "undo";
  ZELMOR_FUZZ_CHECK(code == ex::kLeftAlone || code == ex::kNoJournal || code == ex::kRefused ||
                        code == ex::kStopped || (undo && code == ex::kUsage) ||
                        zelmor::fuzz::IsKnownExitCode(code),
                    "exit code " + std::to_string(code));
  const std::string users = board.Read(zelmor::testing::kUsersFile);
  ZELMOR_FUZZ_CHECK(accepted || code == ex::kRefused, "a journal the reader refuses is used");
  if (code == ex::kRefused) {
    ZELMOR_FUZZ_CHECK(users == files.users, "a refused journal changed the users file");
    ZELMOR_FUZZ_CHECK(board.fake().programs.runs.empty(), "a refused journal posted notices");
  }
  if (command == 0 && accepted) CheckUndo(changes, files.users, users, code);
  if (command != 0)
    ZELMOR_FUZZ_CHECK(users == files.users, "the users file changed without an undo");
  if (command != 2)
    ZELMOR_FUZZ_CHECK(board.fake().programs.runs.empty(), "notices posted without notices");
  if (command == 2 && accepted) CheckNotices(changes, before, users);
  if (command == 3) {
    ZELMOR_FUZZ_CHECK(zelmor::RunJournalTool(
                          board.fake().Get(), {"list"}, [](const std::string&) {},
                          [](const std::string&) {}) == ex::kDone,
                      "list of a folder with one journal");
  }
  return 0;
}
