/*
 * Sets DOS nodes and host passes to work on one USERS file at the same time and counts what either
 * side lost. The constructor writes the board, StartNode and StartPass launch the two kinds of
 * process, and these meet through USERS, while signal and .RES files link the nodes to the host.
 * MeasureSharing keeps the order: nodes start, passes run, STOP.SIG goes out, the nodes end, and
 * then their results are read. TallySharing compares those results and the passes' bulletin with
 * the final file, so it must come after the processes have ended.
 */
#include "shared_board_posix.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "demo_board.h"
#include "enforce/user_record.h"
#include "foundation/options_record.h"

namespace zelmor::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kRecordSize = UserRecord::kSize;
constexpr size_t kLevelOffset = UserRecord::kSecurityLevelOffset;
constexpr size_t kUploadsOffset = UserRecord::kUploadCountOffset;
constexpr size_t kDownloadsOffset = UserRecord::kDownloadCountOffset;
// ArmedUserRecord writes this and TallySharing looks for it: the tally knows a bulletin line by it
// and reads the record number from the four digits that follow.
constexpr char kNamePrefix[] = "NODE USER ";

// The test after the insertion catches a failed open as well, since the stream stays failed. No
// folder is created, so the parent must exist.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Low byte first: bytes 34 12 give 0x1234. The cast to uint8_t keeps a byte of 0x80 or more from
// being sign-extended over the high half. The caller makes sure that offset + 1 is inside the
// bytes.
uint16_t ReadUint16(std::string_view bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

int16_t ReadInt16(std::string_view bytes, size_t offset) {
  return static_cast<int16_t>(ReadUint16(bytes, offset));
}

void PutUint16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// The level, and everything from the upload count through the second byte of the download count.
// The checksum leaves these bytes out, so it still fits after a pass has moved a record.
bool PassOwned(size_t at) {
  return at == kLevelOffset || (at >= kUploadsOffset && at < kDownloadsOffset + 2);
}

// The options with tones off, so that a pass never waits for one.
std::string SilentOptions() {
  std::string bytes = demo::OptionsFileBytes(/*notices_on=*/false);
  // Flags count from 1, highest bit first: a flag 10 would be bit 0x40 of the second byte, as (10
  // - 1) / 8 is 1 and 0x80 >> 1 is 0x40. The other seven flags in the byte keep their values.
  constexpr int flag = OptionsRecord::kSoundFlag;
  bytes[OptionsRecord::kFlagsOffset + (flag - 1) / 8] &=
      static_cast<char>(~(0x80 >> ((flag - 1) % 8)));
  return bytes;
}

// The host folder in quotes, for DOSBox-X's MOUNT line, which has no way to quote a quote.
std::string Quoted(const std::string& path) {
  if (path.find('"') != std::string::npos) throw std::runtime_error("a quote in " + path);
  return "\"" + path + "\"";
}

}  // namespace

// A missing file and an empty one look the same here. RunPassesFor relies on that when a pass
// leaves no bulletin, and ReadNodeResult refuses both by their size.
std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

uint32_t ReadUint32(std::string_view bytes, size_t offset) {
  // The high half is widened before the shift; as a plain int, a half of 0x8000 or more would run
  // into the sign bit.
  return ReadUint16(bytes, offset) | static_cast<uint32_t>(ReadUint16(bytes, offset + 2)) << 16;
}

// Reads kRecordSize bytes without a check, so the caller must pass a full record.
uint16_t SharedRecordChecksum(std::string_view record) {
  uint16_t sum = 0;
  for (size_t at = 0; at < kRecordSize; ++at) {
    if (PassOwned(at) || at == SharedRecord::kChecksumOffset ||
        at == SharedRecord::kChecksumOffset + 1)
      continue;
    // The rotation makes a byte's place count, where a plain sum would miss two swapped bytes.
    // With sum 0x8001 and byte 5, the rotated sum is 0x0003 and the new one 0x0008.
    sum = static_cast<uint16_t>((sum << 1 | sum >> 15) + static_cast<uint8_t>(record[at]));
  }
  return sum;
}

std::string ArmedUserRecord(uint32_t number) {
  std::string record(kRecordSize, '\0');
  for (size_t at = 0; at < kRecordSize; ++at)
    record[at] = static_cast<char>((at * 7 + number * 13 + 1) & 0xFF);
  char name[26];
  // Ten letters and blanks, four digits and eleven blanks fill the 25 columns of the name; the
  // 26th byte takes the terminator. This holds for numbers up to 9999.
  std::snprintf(name, sizeof name, "%s%04u%*s", kNamePrefix, number, 11, "");
  record.replace(0, 25, name, 25);
  record[kLevelOffset] = static_cast<char>(SharedRecord::kArmedLevel);
  PutUint16(record, kUploadsOffset, 1);
  PutUint16(record, kDownloadsOffset, SharedRecord::kArmedDownloads);
  // Clears bytes 300 to 331, the nodes' counters and the re-arm count, which the pattern above has
  // filled.
  std::fill_n(record.begin() + SharedRecord::kCountersOffset,
              SharedRecord::kNumberOffset - SharedRecord::kCountersOffset, '\0');
  PutUint16(record, SharedRecord::kNumberOffset, static_cast<uint16_t>(number));
  // Comes last, because the sum covers the name, the counters and the number set above.
  PutUint16(record, SharedRecord::kChecksumOffset, SharedRecordChecksum(record));
  return record;
}

bool SharedRecordIsWhole(std::string_view record, uint32_t number) {
  // The size is tested first, since the reads after it index the record without checks.
  if (record.size() != kRecordSize || ReadUint16(record, SharedRecord::kNumberOffset) != number ||
      ReadUint16(record, SharedRecord::kChecksumOffset) != SharedRecordChecksum(record))
    return false;
  const uint8_t level = static_cast<uint8_t>(record[kLevelOffset]);
  const int16_t uploads = ReadInt16(record, kUploadsOffset);
  const int16_t downloads = ReadInt16(record, kDownloadsOffset);
  // Each generation adds a download, so an armed record holds 50 at the start and 53 at generation
  // 3. The level of one state with the counts of the other is refused.
  if (level == SharedRecord::kArmedLevel)
    return uploads == 1 && downloads >= SharedRecord::kArmedDownloads;
  return level == SharedRecord::kMovedLevel && uploads == 0 && downloads == 0;
}

std::optional<NodeResult> ReadNodeResult(const std::string& path) {
  const std::string bytes = ReadHostFile(path);
  constexpr size_t kHead = 20;
  if (bytes.size() < kHead || bytes.compare(0, 4, "UNOD") != 0) return std::nullopt;
  const uint32_t records = ReadUint32(bytes, 16);
  // The limit is tested before the product, which therefore cannot overflow. Three records need
  // exactly 20 + 24 = 44 bytes, so a file cut short gives no result.
  if (records > SharedRecord::kMaxRecords || bytes.size() != kHead + 8 * records)
    return std::nullopt;
  NodeResult result;
  result.count = ReadUint32(bytes, 4);
  result.refused = ReadUint32(bytes, 8);
  result.torn = ReadUint32(bytes, 12);
  for (uint32_t r = 0; r < records; ++r) {
    result.updates.push_back(ReadUint32(bytes, kHead + 8 * r));
    result.rearms.push_back(ReadUint32(bytes, kHead + 8 * r + 4));
  }
  return result;
}

SharedBoard::SharedBoard(const std::string& root, int records, std::string dosbox_x,
                         const std::string& usernode_com, std::string zelmor)
    : root_(root),
      drive_c_((fs::path(root) / "c").string()),
      users_folder_((fs::path(root) / "c/PCB/MAIN").string()),
      records_(records),
      dosbox_x_(std::move(dosbox_x)),
      zelmor_(std::move(zelmor)) {
  // Refused before anything is written to disk.
  if (records < 1 || records > SharedRecord::kMaxRecords)
    throw std::runtime_error("a shared board holds 1 to 256 records");
  demo::BoardOptions options;
  options.users = 1;
  options.keep_before_copy = false;
  options.notices_on = false;
  // Comes first, as it supplies the folders that the files below go into; the options and users
  // written after it are the ones that stay.
  demo::WriteDemoBoard(drive_c_, options);
  WriteFile(fs::path(drive_c_) / "QUORVAN/Quorvan.opt", SilentOptions());
  std::string users;
  // Record r lies at r * kRecordSize and carries the number r, which SharedRecordIsWhole compares
  // later.
  for (int r = 0; r < records; ++r) users += ArmedUserRecord(static_cast<uint32_t>(r));
  WriteFile(fs::path(users_folder_) / "USERS", users);
  fs::copy_file(usernode_com, fs::path(drive_c_) / "USERNODE.COM");
  // Keys for the passes' retry windows: a pass that meets a node's lock retries at once.
  WriteFile(fs::path(root_) / "keys", std::string(2000, 'k'));
}

std::string SharedBoard::UsersBytes() const {
  return ReadHostFile(fs::path(users_folder_) / "USERS");
}

std::string SharedBoard::ErrorLog() const {
  return ReadHostFile(fs::path(drive_c_) / "PCB/QUORVAN.ERR");
}

bool SharedBoard::Signalled(const std::string& name) const {
  return fs::exists(fs::path(users_folder_) / name);
}

void SharedBoard::Signal(const std::string& name) const {
  WriteFile(fs::path(users_folder_) / name, "");
}

// The signal is looked for before the clock, so one that is already there counts even with zero
// seconds.
bool SharedBoard::AwaitSignal(const std::string& name, double seconds) const {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!Signalled(name)) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::unique_ptr<ChildProgram> SharedBoard::StartDos(const std::vector<std::string>& autoexec,
                                                    const EmulatorSettings& settings,
                                                    unsigned limit_seconds) {
  // Each run has its own user configuration folder: DOSBox-X reads and creates one there, and
  // its settings would apply.
  const fs::path home = fs::path(root_) / ("dosbox-" + std::to_string(++started_));
  // The first run gets dosbox-1, with dosbox-1.conf and dosbox-1.log beside it, so nodes running
  // together do not share a configuration or a log.
  fs::create_directories(home / "config");
  std::string conf =
      "[dosbox]\nquit warning=false\n"
      "[cpu]\ncycles=max\n"
      "[dos]\nshare=" +
      std::string(settings.share ? "true" : "false") +
      "\nfile access tries=" + std::to_string(settings.file_access_tries) +
      "\n[midi]\nmpu401=none\nmididevice=none\n"
      "[autoexec]\nmount c " +
      Quoted(drive_c_) + "\nc:\n";
  for (const std::string& line : autoexec) conf += line + "\n";
  // Closes the emulator after the last batch line, so that a Wait on the child can return.
  conf += "exit\n";
  const fs::path conf_path = home.string() + ".conf";
  WriteFile(conf_path, conf);
  ChildOptions options;
  options.argv = {dosbox_x_, "-nopromptfolder", "-defaultconf", "-fastlaunch",
                  "-nogui",  "-nomenu",         "-conf",        conf_path.string()};
  options.env = std::vector<std::string>{
      "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
      "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  options.cwd = home.string();
  options.in = ChildStream::Null();
  options.out = ChildStream::File(home.string() + ".log");
  options.err = ChildStream::Output();
  options.alarm_seconds = limit_seconds;
  auto child = std::make_unique<ChildProgram>(options);
  if (!child->started()) throw std::runtime_error("cannot start " + dosbox_x_);
  return child;
}

std::unique_ptr<ChildProgram> SharedBoard::StartNode(const std::string& arguments,
                                                     const EmulatorSettings& settings,
                                                     unsigned limit_seconds) {
  return StartDos({"cd \\PCB\\MAIN", "C:\\USERNODE.COM " + arguments}, settings, limit_seconds);
}

std::unique_ptr<ChildProgram> SharedBoard::StartPass(ChildStream in,
                                                     const std::string& output) const {
  ChildOptions options;
  options.argv = {"zelmor", kSharedBoardRule};
  options.program = zelmor_;
  // Maps drive C to the same host folder that StartDos mounts, so passes and nodes open the same
  // USERS.
  options.env = std::vector<std::string>{"QUORVAN_DRIVES=C=" + drive_c_, "QUORVAN=C:\\QUORVAN",
                                         "PATH=/usr/bin:/bin", "HOME=" + root_, "TERM=dumb"};
  options.cwd = drive_c_;
  options.in = std::move(in);
  options.out = ChildStream::File(output);
  options.err = ChildStream::Output();
  options.alarm_seconds = 300;
  auto child = std::make_unique<ChildProgram>(options);
  if (!child->started()) throw std::runtime_error("cannot start " + zelmor_);
  return child;
}

PassesRun RunPassesFor(const SharedBoard& board, double seconds) {
  PassesRun run;
  const fs::path root = fs::path(board.drive_c()).parent_path();
  const fs::path output = root / "pass.out";
  const fs::path bulletin = fs::path(board.drive_c()) / "PCB/GEN/Zelmor.BLT";
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  // At least one pass runs, even for zero seconds, and a pass begun before the deadline is waited
  // for.
  do {
    // The keys file is opened anew for each pass, which so starts at the first key. Wait returns
    // before the output and the bulletin are read.
    const int code = ShellStatusOf(
        board.StartPass(ChildStream::File((root / "keys").string()), output.string())->Wait());
    ++run.passes;
    // A pass that gives up also exits with 0, so only its text tells it from a complete one. Any
    // other code counts as another end, whatever the text says.
    const bool gave_up = ReadHostFile(output).find("gave up after 40 retries") != std::string::npos;
    if (code != 0)
      ++run.other_exits;
    else if (gave_up)
      ++run.gave_up;
    else
      ++run.complete;
    // Each pass's lines are kept here, so that no pass restarts a bulletin grown past its limit.
    run.bulletin += ReadHostFile(bulletin);
    fs::remove(bulletin);
  } while (Clock::now() < end);
  return run;
}

SharingFigures TallySharing(const SharedBoard& board, const std::vector<NodeResult>& nodes,
                            const std::optional<NodeResult>& reader, const PassesRun& passes) {
  SharingFigures f;
  f.nodes = nodes.size();
  f.passes = passes;
  const size_t records = static_cast<size_t>(board.records());
  for (const NodeResult& node : nodes) {
    f.node_updates += node.count;
    f.refused_locks += node.refused;
    f.torn += node.torn;
    for (uint32_t rearms : node.rearms) f.rearms += rearms;
  }
  // Kept apart from f.torn, which Sound() requires to be zero: a read without a lock may meet a
  // write halfway.
  if (reader) {
    f.reads = reader->count;
    f.reader_torn = reader->torn;
    for (uint32_t torn : reader->rearms) f.reader_torn_in_node_writes += torn;
  }

  // The passes' moves, record by record in the order they were made. Each move of a record
  // finds the generation after the one before it: a node re-arms only what a pass has moved.
  // A move of the same generation again is a move that a node's write undid.
  std::map<int, std::vector<int>> generations_moved;
  std::istringstream lines(passes.bulletin);
  const std::string selection = std::string("@X0F") + kNamePrefix;
  for (std::string line; std::getline(lines, line);) {
    // The fields are 4 characters of "@X0F", 25 of name, 6 between, then 10 of downloads, so a
    // shorter line has no full count to read.
    if (!line.starts_with(selection) || line.size() < 4 + 25 + 6 + 10) continue;
    ++f.pass_changes;
    const int record = std::stoi(line.substr(selection.size(), 4));
    const int downloads = std::stoi(line.substr(4 + 25 + 6, 10));
    // 53 downloads mean generation 3.
    generations_moved[record].push_back(downloads - SharedRecord::kArmedDownloads);
  }
  for (const auto& [record, moved] : generations_moved) {
    // Generations 0, 1, 1, 2 count one lost move, for the repeated 1.
    for (size_t i = 1; i < moved.size(); ++i) f.lost_pass_changes += moved[i] == moved[i - 1];
  }

  const std::string users = board.UsersBytes();
  for (size_t r = 0; r < records; ++r) {
    // A file that ends early counts one torn record for each that is missing or cut.
    if ((r + 1) * kRecordSize > users.size()) {
      ++f.torn;
      continue;
    }
    const std::string_view record = std::string_view(users).substr(r * kRecordSize, kRecordSize);
    if (!SharedRecordIsWhole(record, static_cast<uint32_t>(r))) {
      ++f.torn;
      continue;
    }
    f.moved_at_end += static_cast<uint8_t>(record[kLevelOffset]) == SharedRecord::kMovedLevel;
    for (size_t n = 0; n < nodes.size(); ++n) {
      // nodes[n] must be the result of node n, whose counter is the nth in the record. A record
      // outside the node's list counts as no updates.
      const uint32_t made = r < nodes[n].updates.size() ? nodes[n].updates[r] : 0;
      const uint32_t stored = ReadUint32(record, SharedRecord::kCountersOffset + 4 * n);
      // If the node made 7 updates and the file holds 5, two are lost; if it holds 9, two are
      // foreign. Separate tests keep the unsigned differences from wrapping.
      if (stored < made) f.lost_node_updates += made - stored;
      if (stored > made) f.foreign += stored - made;
    }
  }
  return f;
}

void SharingFigures::Add(const SharingFigures& f) {
  // Runs added together keep the largest node count, while the other figures are summed.
  nodes = std::max(nodes, f.nodes);
  node_updates += f.node_updates, rearms += f.rearms, refused_locks += f.refused_locks;
  reads += f.reads, pass_changes += f.pass_changes, moved_at_end += f.moved_at_end;
  passes.passes += f.passes.passes, passes.complete += f.passes.complete;
  passes.gave_up += f.passes.gave_up, passes.other_exits += f.passes.other_exits;
  lost_node_updates += f.lost_node_updates, lost_pass_changes += f.lost_pass_changes;
  torn += f.torn, foreign += f.foreign, reader_torn += f.reader_torn;
  reader_torn_in_node_writes += f.reader_torn_in_node_writes;
}

std::string Describe(const SharingFigures& f) {
  std::ostringstream text;
  text << f.nodes << " nodes: " << f.node_updates << " locked updates (" << f.rearms << " re-arms, "
       << f.refused_locks << " lock calls refused), " << f.reads << " unlocked reads; "
       << f.passes.passes << " passes (" << f.passes.complete << " complete, " << f.passes.gave_up
       << " gave up after their retries, " << f.passes.other_exits << " other ends), "
       << f.pass_changes << " records moved; lost: " << f.lost_node_updates << " node updates, "
       << f.lost_pass_changes << " pass changes; torn under a lock or in the file " << f.torn
       << "; unlocked reads torn " << f.reader_torn << " (in a node's write "
       << f.reader_torn_in_node_writes << "); foreign " << f.foreign;
  return text.str();
}

SharingFigures MeasureSharing(SharedBoard& board, const SharingRun& run) {
  if (run.nodes < 0 || run.nodes > SharedRecord::kMaxNodes)
    throw std::runtime_error("0 to 4 nodes");
  // Leaves two minutes beyond the passes' time for the emulator's start, a last long pass and the
  // node's end: 2.5 seconds give 122.
  const unsigned limit = static_cast<unsigned>(run.seconds) + 120;
  std::vector<std::unique_ptr<ChildProgram>> nodes;
  for (int n = 0; n < run.nodes; ++n) {
    nodes.push_back(board.StartNode("CYCLE " + std::to_string(n) + " " +
                                        std::to_string(board.records()) + " " +
                                        std::to_string(run.node_pause_ticks),
                                    run.settings, limit));
  }
  if (run.reader)
    nodes.push_back(
        board.StartNode("READ " + std::to_string(board.records()), run.settings, limit));
  const PassesRun passes = RunPassesFor(board, run.seconds);
  // Sent only after the last pass, so that the nodes are not told to stop while passes still run.
  board.Signal("STOP.SIG");
  // The reader is in this list too. All must have ended before the results are read, as each node
  // writes its file at its end.
  for (auto& node : nodes) {
    if (ShellStatusOf(node->Wait()) != 0) throw std::runtime_error("a node did not end by itself");
  }
  std::vector<NodeResult> results;
  // Collected in node order, which TallySharing needs to match results with counters.
  for (int n = 0; n < run.nodes; ++n) {
    const std::string path = board.users_folder() + "/NODE" + std::to_string(n) + ".RES";
    std::optional<NodeResult> result = ReadNodeResult(path);
    if (!result) throw std::runtime_error("no result in " + path);
    results.push_back(*result);
  }
  std::optional<NodeResult> reader;
  if (run.reader) {
    reader = ReadNodeResult(board.users_folder() + "/READ.RES");
    if (!reader) throw std::runtime_error("no result from the reader");
  }
  return TallySharing(board, results, reader, passes);
}

}  // namespace zelmor::testing
