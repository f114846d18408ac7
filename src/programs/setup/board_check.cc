// The board's findings in the order a pass meets them: the drives, the home directory and the
// package's files, PCBoard.dat and the users file, record locks, the bulletin folder, the
// notices' Txt2Msg, the journal folder, and an emulator's settings.
#include "programs/setup/board_check.h"

#include <filesystem>
#include <memory>

#include "config/home_directory.h"
#include "config/package_files.h"
#include "enforce/user_record.h"
#include "foundation/options_record.h"
#include "foundation/run_config_record.h"
#include "foundation/run_state.h"
#include "journal/journal_writer.h"
#include "programs/setup/choices.h"
#include "support/strings.h"
#include "text/ascii.h"
#include "text/cp437.h"

namespace zelmor::setup {

namespace fs = std::filesystem;

namespace {

// Below this a journal folder is short of room for the journal of a large pass.
constexpr uint64_t kJournalRoomWanted = 16ull << 20;

// Collects the findings in the order the checks report them. The checks share one object, so the
// order of calls in CheckBoard is the order of the lines the sysop reads.
class Findings {
 public:
  void Ok(std::string text) { list.push_back({Verdict::kOk, std::move(text)}); }
  void Warn(std::string text) { list.push_back({Verdict::kWarn, std::move(text)}); }
  void Stop(std::string text) { list.push_back({Verdict::kStop, std::move(text)}); }
  std::vector<Finding> list;
};

// A DOS path as the sysop reads it, with its host path.
std::string Shown(FileSystem& files, const std::string& dos_path) {
  // When the path does not resolve, or resolves to nothing, the DOS path is shown alone, so this
  // can be used inside a message about the very path that failed.
  std::string host;
  const std::string shown = Cp437TextToUtf8(dos_path);
  if (files.Resolve(dos_path, &host) || host.empty()) return shown;
  return shown + " (" + host + ")";
}

// The whole of a small file, or why not.
DosError ReadSmallFile(FileSystem& files, const std::string& path, size_t most, std::string* bytes,
                       uint64_t* length) {
  // A DosError that tests true is a failure. length receives the size of the whole file even when
  // fewer bytes are read, so callers can judge a file by its size; with most set to 0 they learn
  // only that it opens and how long it is.
  std::unique_ptr<File> file;
  if (DosError e = files.Open(path, OpenMode::kBinary, Access::kRead, &file)) return e;
  DosError e = file->Length(length);
  if (!e) {
    // The smaller of the two sizes bounds the buffer, so a huge file under an expected name costs
    // no more than most bytes of memory.
    bytes->assign(static_cast<size_t>(std::min<uint64_t>(*length, most)), '\0');
    size_t got = 0;
    e = file->ReadAt(0, bytes->data(), bytes->size(), &got);
    // A read may give fewer bytes than asked for; the string is cut to those that came, so no zero
    // padding passes for file content.
    bytes->resize(got);
  }
  file->Close();
  return e;
}

bool IsHostDirectory(FileSystem& files, const std::string& dos_path, std::string* host) {
  // Trailing backslashes come off before the look-up, but not below three characters:
  // "C:\PCB\GEN\" becomes "C:\PCB\GEN", while the root "C:\" keeps its own.
  std::string path = dos_path;
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  if (files.Resolve(path, host)) return false;
  // The error_code form reports a failed look-up as false instead of throwing.
  std::error_code error;
  return fs::is_directory(*host, error);
}

void CheckDrives(const CheckInput& in, Findings& f) {
  if (in.drives.empty()) {
    f.Stop("no drive is mapped (" + in.drives_source +
           "): set QUORVAN_DRIVES, for example QUORVAN_DRIVES=\"C=/srv/bbs/c\", or give "
           "--dosbox-conf with the emulator's configuration");
    // This return also guards the end of the function, where drives.front() is used in the advice
    // and needs at least one drive.
    return;
  }
  for (const DriveMapping& d : in.drives) {
    std::error_code error;
    const std::string drive = std::string(1, d.letter) + ":";
    // Each drive is judged by itself, so one missing folder does not hide the state of the others.
    if (fs::is_directory(d.host_root, error)) {
      f.Ok("drive " + drive + " is " + d.host_root + " (" + in.drives_source + ")");
    } else {
      f.Stop("drive " + drive + " is " + d.host_root +
             ", which is no folder: mount it, or correct the drive map");
    }
  }
  if (in.current_drive != 0) {
    f.Ok("the current folder " + in.current_directory + " lies on drive " +
         std::string(1, in.current_drive) + ":");
  } else {
    f.Warn("the current folder " + in.current_directory +
           " lies on no mapped drive, so a path without a drive letter is a host path: start "
           "passes in the board's drive (cd " +
           in.drives.front().host_root + ")");
  }
}

// The home directory as FindHomeDirectory settles it, and the package's three files there.
// False when the files a pass needs are not there.
bool CheckPackage(Run& run, Findings& f) {
  FileSystem& files = *run.platform.files;
  // Must come before home_directory is read; the paths below are built from it.
  FindHomeDirectory(run);
  const std::string home = run.home_directory;
  const std::optional<std::string> quorvan = run.platform.environment->Get("QUORVAN");
  if (TrimBlanks(home).empty()) {
    f.Warn("no home directory is named (QUORVAN " +
           std::string(quorvan ? "names no folder" : "is not set") +
           ", no PATH folder holds Quorvan.exe and Quorvan.dat): the package's files are looked "
           "for in the current folder; set QUORVAN, for example QUORVAN='C:\\QUORVAN'");
  } else if (quorvan && (quorvan->find(":\\") != std::string::npos ||
                         quorvan->find('/') != std::string::npos)) {
    // The origin is told from the form of QUORVAN: a value with ":\" or "/" in it is taken to name
    // a folder. A value of just "NS" has neither, so the home directory is then credited to PATH.
    f.Ok("the home directory is " + Shown(files, home) + ", from QUORVAN");
  } else {
    f.Ok("the home directory is " + Shown(files, home) + ", found along PATH");
  }
  if (run.no_share_check)
    f.Warn(
        "QUORVAN holds NS: passes do not check for record locks; take NS out unless the "
        "board runs on one node");

  // A failed file clears this but does not end the function, so the sysop sees the state of all
  // three files in one run.
  bool usable = true;
  std::string bytes;
  uint64_t length = 0;
  // The name is appended as it is, so a home directory that is not empty has to end in its own
  // separator; an empty one leaves a bare name, looked for in the current folder.
  const std::string opt = home + "Quorvan.opt";
  if (DosError e = ReadSmallFile(files, opt, OptionsRecord::kSize, &bytes, &length)) {
    f.Stop(Shown(files, opt) + " cannot be read (" + Why(e) +
           "): run zelmor-setup to write the package's files");
    // CheckBoard then leaves out the checks that read the options and the run configuration, which
    // would otherwise work on records never filled from a file.
    usable = false;
  } else if (length != OptionsRecord::kSize || bytes.substr(0, 5) != OptionsRecord::kSignature) {
    // The length must match exactly, so a longer file is refused too, even when its first bytes
    // carry the signature.
    f.Stop(
        Shown(files, opt) + " is no options record (" + std::to_string(length) +
        " bytes, a pass needs 285 beginning \"v1.0 \"): write it anew with zelmor-setup --force");
    usable = false;
  } else {
    // Kept in run for CheckBulletinAndNotices, which takes the bulletin folder, the notices flag
    // and the notice text's name from it.
    std::copy(bytes.begin(), bytes.end(), run.options.bytes.begin());
    f.Ok(Shown(files, opt) + " is an options record");
  }
  const std::string cfg = home + "Quorvan.cfg";
  if (DosError e = ReadSmallFile(files, cfg, RunConfigRecord::kSize, &bytes, &length)) {
    f.Stop(Shown(files, cfg) + " cannot be read (" + Why(e) +
           "): run zelmor-setup to write the package's files");
    // Unlike the options record, this file may be longer than its record; only the first record's
    // bytes are read and used.
    usable = false;
  } else if (length < RunConfigRecord::kSize) {
    f.Stop(Shown(files, cfg) + " holds no whole record (" + std::to_string(length) +
           " bytes of 87): write it anew with zelmor-setup --force");
    usable = false;
  } else {
    // CheckPCBoard takes the PCBoard directory from this copy.
    std::copy(bytes.begin(), bytes.end(), run.run_config.bytes.begin());
    f.Ok(Shown(files, cfg) + " names the PCBoard directory " +
         Cp437TextToUtf8(TrimBlanks(run.run_config.PCBoardDirectory())));
  }
  const std::string dat = home + "Quorvan.dat";
  const uint64_t catalog_length = 70ull * kPackageCatalogRecords + 69;
  // Asks for no content, since only the length is compared. An unreadable catalog makes the
  // package unusable, but a short one is a warning and leaves usable alone.
  if (DosError e = ReadSmallFile(files, dat, 0, &bytes, &length)) {
    f.Stop(Shown(files, dat) + " cannot be read (" + Why(e) +
           "): run zelmor-setup to write the package's files");
    usable = false;
  } else if (length < catalog_length) {
    f.Warn(Shown(files, dat) + " ends before the last screen text (" + std::to_string(length) +
           " bytes of " + std::to_string(catalog_length) +
           "): some screens show blank lines; write it anew with zelmor-setup --force");
  } else {
    f.Ok(Shown(files, dat) + " holds the screen texts");
  }
  return usable;
}

void CheckPCBoard(Run& run, Findings& f) {
  FileSystem& files = *run.platform.files;
  const std::string directory = TrimBlanks(run.run_config.PCBoardDirectory());
  const std::string path = directory + "\\pcboard.dat";
  std::unique_ptr<File> file;
  if (DosError e = files.Open(path, OpenMode::kInput, Access::kRead, &file)) {
    f.Stop(Shown(files, path) + " cannot be read (" + Why(e) +
           "): give the PCBoard directory with zelmor-setup --pcboard DIR --force");
    return;
  }
  std::string users;
  int lines = 0;
  for (; lines < 100; ++lines) {
    std::string line;
    if (file->ReadLine(&line)) break;
    if (lines == 28) users = TrimBlanks(line);
  }
  file->Close();
  if (lines < 100) {
    f.Stop(Shown(files, path) + " has " + std::to_string(lines) +
           " lines; a pass reads 100 and stops with error 62: is it PCBoard's own PCBOARD.DAT?");
    return;
  }
  if (users.empty()) {
    f.Stop(Shown(files, path) + " line 29 is empty: it must name the users file");
    return;
  }
  std::string users_bytes;
  uint64_t length = 0;
  // Only the length is wanted, so no user data is read into memory.
  if (DosError e = ReadSmallFile(files, users, 0, &users_bytes, &length)) {
    f.Stop("the users file " + Shown(files, users) + " (line 29 of PCBOARD.DAT) cannot be read (" +
           Why(e) + "): map the drive it lies on, or correct line 29");
    return;
  }
  // At 400 bytes a record, a file of 1000 bytes gives 2 records and 200 bytes over. The remainder
  // is tested first, so "holds no user" is said only of a file that is truly empty.
  const uint64_t records = length / UserRecord::kSize;
  if (length % UserRecord::kSize != 0) {
    f.Warn("the users file " + Shown(files, users) + " is " + std::to_string(length) +
           " bytes, not a whole number of 400-byte records (" + std::to_string(records) + " and " +
           std::to_string(length % UserRecord::kSize) +
           " bytes over): is line 29 of PCBOARD.DAT the users file itself?");
  } else if (records == 0) {
    f.Warn("the users file " + Shown(files, users) + " holds no user: a pass changes nothing");
  } else {
    f.Ok("the users file " + Shown(files, users) + " holds " + std::to_string(records) + " users");
  }
}

void CheckLocks(Run& run, Findings& f) {
  FileSystem& files = *run.platform.files;
  // Changes only the wording when locks are offered; a network share adds the reminder about the
  // other nodes.
  const bool network = files.CurrentDirectoryOnNetwork();
  if (files.ByteRangeLockingAvailable()) {
    f.Ok(std::string("the file system offers record locks") +
         (network ? ", and the current folder is on a network share: the board's other nodes "
                    "must reach the same server with locks on (docs/other-nodes.md)"
                  : ""));
  } else if (run.no_share_check) {
    // NS matters here only when there are no locks: it turns what would be a stop into a warning.
    // When locks are offered, the NS warning from CheckPackage stands by itself.
    f.Warn(
        "the file system offers no record locks and QUORVAN holds NS: run passes only while "
        "no node is up");
  } else {
    f.Stop(
        "the file system offers no record locks, so a pass stops at its start: put the board "
        "on a file system with locks, or (one node only) add ;NS to QUORVAN");
  }
}

void CheckBulletinAndNotices(Run& run, Findings& f) {
  FileSystem& files = *run.platform.files;
  const std::string bulletin = TrimBlanks(run.options.BulletinDirectory());
  std::string host;
  // An empty name means the current folder and counts as existing without a look-up. The host path
  // is not used here, as Shown resolves the name again for its message.
  if (bulletin.empty() || IsHostDirectory(files, bulletin, &host)) {
    f.Ok("the bulletin folder " +
         (bulletin.empty() ? std::string("(the current folder)") : Shown(files, bulletin)) +
         " exists");
  } else {
    f.Stop("the bulletin folder " + Shown(files, bulletin) +
           " does not exist, so a pass stops when it writes Zelmor.BLT: make it, or name another "
           "with zelmor-setup --bulletin-folder DIR --force");
  }
  // Notices hang on bit 0x08 of the flags byte: a byte of 0x0A has it set, 0x02 does not. With the
  // bit clear, neither the notice text nor the program is looked at.
  const bool notices = (run.options.bytes[OptionsRecord::kFlagsOffset] & 0x08) != 0;
  if (!notices) {
    f.Ok("notices are off: Txt2Msg is not needed");
    return;
  }
  const std::string notice = run.home_directory + TrimBlanks(run.options.NoticeTextFile());
  if (!files.CanOpenForReading(notice))
    f.Warn("the notice text " + Shown(files, notice) +
           " cannot be read: the notices go out without it; write it anew with zelmor-setup "
           "--force");
  // The folders and programs passed over are reported whatever the outcome, so the sysop learns
  // why a copy he expected was not chosen.
  const SpawnResult found = run.platform.programs->Locate("Txt2Msg");
  for (const std::string& passed : found.passed_over)
    f.Warn("Txt2Msg " + passed +
           ": passes skip it; make it the pass's account's own and "
           "writable by it alone");
  // The kind is read as the result of a look-up: kExited as found and able to start, kFailed as
  // found but not startable for the given reason, anything else as not found. The last two stay
  // warnings, since it is the notices that are lost.
  if (found.kind == SpawnResult::Kind::kExited) {
    f.Ok("Txt2Msg is " + found.program + ", a program this host can start");
  } else if (found.kind == SpawnResult::Kind::kFailed) {
    f.Warn("Txt2Msg is " + found.program + ", but " + found.reason +
           ": no notice is posted; put a program the host can run in its place, or turn notices "
           "off");
  } else {
    std::string searched;
    // The separator goes in front of each folder but the first, giving "A, B"; with no folder
    // listed the message falls back on general words.
    for (const std::string& dir : found.searched) searched += (searched.empty() ? "" : ", ") + dir;
    f.Warn("notices are on but no Txt2Msg was found (looked in " +
           (searched.empty() ? std::string("the current folder and PATH") : searched) +
           "): no notice is posted; put Txt2Msg in the current folder or on PATH, or turn "
           "notices off with zelmor-setup --notices off --force");
  }
}

// Goes from the settings to the folder itself and returns at the first state that settles the
// matter, so at most one finding tells of the folder; a complaint about the keep setting may come
// before it.
void CheckJournal(Run& run, Findings& f) {
  const JournalPlace place = FindJournalPlace(run);
  // A bad keep setting does not end the check, which goes on with the number FindJournalPlace
  // gave.
  if (!place.keep_problem.empty()) f.Warn(place.keep_problem + ": set a whole number");
  if (place.keep == 0) {
    f.Warn("QUORVAN_JOURNAL_KEEP=0: passes keep no journal and cannot be undone");
    return;
  }
  // The host path is added only when there is one and it differs from the path already shown.
  const std::string shown =
      Cp437TextToUtf8(place.shown) +
      (place.host.empty() || place.host == place.shown ? "" : " (" + place.host + ")");
  if (place.error) {
    f.Stop("the journal folder " + shown + " cannot be reached (" + Why(place.error) +
           "): a pass changes no record without its journal; set QUORVAN_JOURNAL to a folder "
           "of the pass's account");
    return;
  }
  // Must stay ahead of the Open call below, which goes through this pointer.
  if (run.platform.journal_folders == nullptr) {
    f.Warn("this host keeps no journals: passes cannot be undone");
    return;
  }
  std::error_code error;
  // symlink_status looks at the entry itself, so a link whose target is gone counts as present and
  // goes on to Open instead of being announced as a folder yet to be made.
  if (!fs::exists(fs::symlink_status(place.host, error))) {
    const fs::path parent = fs::path(place.host).parent_path();
    // A folder not there yet is in order as long as its parent exists. The check makes nothing
    // itself, so it cannot change what the first pass will find.
    if (fs::is_directory(parent, error)) {
      f.Ok("the journal folder " + shown + " is made by the first pass that changes a record");
    } else {
      f.Stop("the journal folder " + shown + " cannot be made: its parent " + parent.string() +
             " is missing; set QUORVAN_JOURNAL to a folder of the pass's account");
    }
    return;
  }
  std::unique_ptr<JournalFolder> folder;
  if (DosError e = run.platform.journal_folders->Open(place.host, false, &folder)) {
    f.Stop("the journal folder " + shown + " is refused (" + Why(e) +
           "): it must be a folder of the pass's account that no other account may write");
    return;
  }
  uint64_t free_bytes = 0;
  if (DosError e = folder->FreeBytes(&free_bytes)) {
    // Not knowing the free space is no reason to stop, since the folder has already opened.
    f.Warn("the journal folder " + shown + ": its free space cannot be told (" + Why(e) + ")");
  } else if (free_bytes < kJournalRoomWanted) {
    // The shifts turn bytes into KiB here and MiB below, rounding down: 8388608 bytes show as 8192
    // KiB. Exactly 16 MiB is not below the bound and passes as ok.
    f.Warn("the journal folder " + shown + " has " + std::to_string(free_bytes >> 10) +
           " KiB free: a large pass's journal may not fit; make room");
  } else {
    f.Ok("the journal folder " + shown + " is the pass's account's own, " +
         std::to_string(free_bytes >> 20) + " MiB free");
  }
}

void CheckEmulator(const CheckInput& in, Findings& f) {
  // Without a configuration to check against there is nothing to say, not even an ok line.
  if (!in.dosbox) return;
  const DosboxConf& conf = *in.dosbox;
  for (const std::string& problem : conf.problems) f.Warn(in.dosbox_path + ": " + problem);
  // A setting that is absent counts as on. The test of conf.share in the message asks whether a
  // value was given, not whether it is true, and so adds "(its default)" only when none was.
  if (conf.share.value_or(true)) {
    f.Ok(in.dosbox_path + ": share is on" + (conf.share ? "" : " (its default)") +
         ", so the DOS nodes take record locks");
  } else {
    f.Warn(in.dosbox_path +
           ": share=false, so the DOS nodes take no record locks and a pass "
           "can undo their updates: set share=true in [dos]");
  }
  // Absent counts as 0 and gets the same warning as a written 0; only the words "(its default)"
  // tell them apart. A negative number falls on the warning side too.
  const long tries = conf.file_access_tries.value_or(0);
  if (tries > 0) {
    f.Ok(in.dosbox_path + ": file access tries=" + std::to_string(tries) +
         ", so the DOS nodes' reads and writes reach the files at once (check that files the DOS "
         "programs create still get their contents, docs/other-nodes.md)");
  } else {
    f.Warn(in.dosbox_path + ": file access tries=" + std::to_string(tries) +
           (conf.file_access_tries ? "" : " (its default)") +
           ", so the emulator buffers the nodes' reads and writes and updates are lost beside a "
           "pass: set file access tries=3 in [dos] (docs/other-nodes.md)");
  }
}

}  // namespace

// One Run goes through the checks: CheckPackage fills it and the later ones read it, so it has to
// come first.
std::vector<Finding> CheckBoard(const CheckInput& input) {
  Findings f;
  CheckDrives(input, f);
  Run run(input.platform);
  if (CheckPackage(run, f)) {
    CheckPCBoard(run, f);
    CheckLocks(run, f);
    CheckBulletinAndNotices(run, f);
    CheckJournal(run, f);
  } else {
    // The lock check needs neither the options nor the run configuration, so it is still of use
    // when the package's files are not.
    CheckLocks(run, f);
  }
  CheckEmulator(input, f);
  return f.list;
}

std::string FindingLine(const Finding& finding) {
  switch (finding.verdict) {
    case Verdict::kOk:
      return "ok    " + finding.text;
    case Verdict::kWarn:
      return "WARN  " + finding.text;
    case Verdict::kStop:
      // kStop leaves the switch for the return at the end, so the function returns a line for any
      // value. The three tags are padded to six characters to keep the texts in one column.
      break;
  }
  return "STOP  " + finding.text;
}

int CheckExitCode(const std::vector<Finding>& findings) {
  // Warnings do not count, and an empty list gives 0.
  for (const Finding& f : findings)
    if (f.verdict == Verdict::kStop) return 1;
  return 0;
}

}  // namespace zelmor::setup
