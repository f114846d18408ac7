// A board whose users file DOS nodes in DOSBox-X share with Zelmor's passes on the host, for
// measuring that sharing live: the users that USERNODE.COM (dos/usernode.asm) works on, the
// nodes started headless, their results, passes run back to back with keys for their retry
// windows, and the tally of updates lost on either side and records read torn. The sharing
// tests and `zelmor-soak --dosbox-x` use it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_program.h"

namespace zelmor::testing {

// A shared board's user record, as dos/usernode.asm reads and writes it: the name ("NODE USER
// 0001"), the level and the counts where PCBoard has them, and in bytes that belong to PCBoard
// (a pass carries them through) the nodes' own fields:
//
//   offset width  field
//      300    16  uint32 per node (0 to 3): the updates that node made
//      320     4  uint32: how often a node re-armed the record after a pass had moved it
//      332     2  uint16: the record's number, its place in the file from 0
//      336     2  uint16: checksum over every byte but the level, the counts and itself
//
// A record is armed (level 20, one upload, 50 + its generation downloads, so the rule 20:10:50
// selects it) or moved by a pass with its counts reset (level 10, no uploads, no downloads).
struct SharedRecord {
  static constexpr size_t kCountersOffset = 300;
  static constexpr size_t kGenerationOffset = 320;
  static constexpr size_t kNumberOffset = 332;
  static constexpr size_t kChecksumOffset = 336;
  static constexpr int kMaxNodes = 4;
  static constexpr int kMaxRecords = 256;
  static constexpr uint8_t kArmedLevel = 20;
  static constexpr uint8_t kMovedLevel = 10;
  static constexpr int16_t kArmedDownloads = 50;
};
inline constexpr char kSharedBoardRule[] = "20:10:50";

// Record number `number` as the board starts: armed, generation 0, no updates.
std::string ArmedUserRecord(uint32_t number);
// For each byte outside the level and counts and the checksum: sum = (sum rotated left 1) + byte.
uint16_t SharedRecordChecksum(std::string_view record);
// The record carries its own number and checksum and is armed or moved, nothing in between.
bool SharedRecordIsWhole(std::string_view record, uint32_t number);
uint32_t ReadUint32(std::string_view bytes, size_t offset);
// A host file's bytes; none for a file that is not there.
std::string ReadHostFile(const std::string& path);

// What USERNODE.COM writes at its end (NODEn.RES for CYCLE, READ.RES for READ).
struct NodeResult {
  uint32_t count = 0;             // updates made (CYCLE) or records read (READ)
  uint32_t refused = 0;           // lock calls refused (another process held the record)
  uint32_t torn = 0;              // records read that were not whole
  std::vector<uint32_t> updates;  // per record: the updates made (READ: the reads)
  std::vector<uint32_t> rearms;   // per record: the re-arms made (READ: reads torn in a node's
                                  // write, whose number or checksum did not fit)
};
std::optional<NodeResult> ReadNodeResult(const std::string& path);

// The two `[dos]` settings of DOSBox-X that decide how its files are shared.
struct EmulatorSettings {
  bool share = true;
  int file_access_tries = 3;
};

class SharedBoard {
 public:
  // The demo board's package and PCBoard files in root/c (notices and tones off, counts reset
  // on), with `records` armed users and USERNODE.COM in C:\.
  SharedBoard(const std::string& root, int records, std::string dosbox_x,
              const std::string& usernode_com, std::string zelmor);

  const std::string& drive_c() const { return drive_c_; }
  // C:\PCB\MAIN, which holds USERS: the nodes work and leave their signals there.
  const std::string& users_folder() const { return users_folder_; }
  int records() const { return records_; }
  std::string UsersBytes() const;
  std::string ErrorLog() const;  // QUORVAN.ERR, the passes' error log

  bool Signalled(const std::string& name) const;
  void Signal(const std::string& name) const;
  // Waits for a signal file of a node's, up to `seconds`.
  bool AwaitSignal(const std::string& name, double seconds = 20) const;

  // DOSBox-X, headless, running USERNODE.COM with these arguments in C:\PCB\MAIN.
  std::unique_ptr<ChildProgram> StartNode(const std::string& arguments,
                                          const EmulatorSettings& settings,
                                          unsigned limit_seconds = 60);
  // DOSBox-X running these batch lines in C:\.
  std::unique_ptr<ChildProgram> StartDos(const std::vector<std::string>& lines,
                                         const EmulatorSettings& settings,
                                         unsigned limit_seconds = 60);
  // One pass of the rule, headless in drive C, its output and errors in `output`.
  std::unique_ptr<ChildProgram> StartPass(ChildStream in, const std::string& output) const;

 private:
  std::string root_, drive_c_, users_folder_;
  int records_;
  std::string dosbox_x_, zelmor_;
  int started_ = 0;
};

// Passes run one after the other, each with keys for its retry windows.
struct PassesRun {
  uint64_t passes = 0;
  uint64_t complete = 0;     // exit code 0 without a give-up
  uint64_t gave_up = 0;      // exit code 0 after 40 retries, said on standard error
  uint64_t other_exits = 0;  // any other end
  std::string bulletin;      // the bulletin lines of every pass, in order
};
PassesRun RunPassesFor(const SharedBoard& board, double seconds);

struct SharingFigures {
  uint64_t nodes = 0;
  uint64_t node_updates = 0;   // locked cycles the nodes made
  uint64_t rearms = 0;         // records the nodes re-armed after a pass had moved them
  uint64_t refused_locks = 0;  // node lock calls that met another lock
  uint64_t reads = 0;          // records the reader read without a lock
  PassesRun passes;
  uint64_t pass_changes = 0;  // the passes' bulletin lines: records they moved
  uint64_t moved_at_end = 0;  // records the file holds moved at the end
  // An update a node counted that its counter in the file lacks.
  uint64_t lost_node_updates = 0;
  // A pass's move that was undone by a node's write without a re-arm: the next pass moves the
  // same generation of the record again.
  uint64_t lost_pass_changes = 0;
  // Records a node read torn under its lock, and records not whole in the file at the end.
  uint64_t torn = 0;
  // Records the reader read torn without a lock, and of those the ones torn in a node's write
  // (the others mix only the level and the counts, which a pass and a node's re-arm change).
  uint64_t reader_torn = 0;
  uint64_t reader_torn_in_node_writes = 0;
  uint64_t foreign = 0;  // counters above what their node made
  bool Sound() const {
    return lost_node_updates == 0 && lost_pass_changes == 0 && torn == 0 && foreign == 0 &&
           passes.other_exits == 0;
  }
  void Add(const SharingFigures& f);
};
SharingFigures TallySharing(const SharedBoard& board, const std::vector<NodeResult>& nodes,
                            const std::optional<NodeResult>& reader, const PassesRun& passes);
std::string Describe(const SharingFigures& figures);

// Nodes doing locked updates (and, with `reader`, one node reading without locks) while passes
// run for `seconds`; then the nodes are stopped and everything is counted. Throws
// std::runtime_error when a node does not end or leaves no result.
struct SharingRun {
  int nodes = 2;
  bool reader = false;
  double seconds = 2;
  EmulatorSettings settings;
  int node_pause_ticks = 0;  // timer ticks each node waits after an update
};
SharingFigures MeasureSharing(SharedBoard& board, const SharingRun& run);

}  // namespace zelmor::testing
