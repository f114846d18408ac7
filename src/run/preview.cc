// The dry run. Its sequence composes the procedures of a run as they stand: the start-up checks
// (options, catalog, the package files, the command line), then the pass's own reads (options,
// catalog, run configuration, rule list, PCBoard.dat and the USERS file); the walk reads every
// record and tests it with the pass's selection test, and the changes a pass would make are
// made in memory only, so chains within one visit come out as the pass would make them.
#include "run/preview.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "config/catalog.h"
#include "config/options.h"
#include "config/run_config.h"
#include "enforce/bulletin.h"
#include "enforce/notices.h"
#include "enforce/pcboard_files.h"
#include "enforce/rule_list.h"
#include "errors/error_handler.h"
#include "errors/guard.h"
#include "platform/cp437.h"
#include "run/command_line.h"
#include "run/read_only_files.h"
#include "support/strings.h"
#include "support/tones.h"

namespace zelmor {

namespace {

constexpr size_t kLabelWidth = 22;

// Texts of the program's world are CP437; shown as their glyphs, so no byte of a file or a
// user name can act on the operator's terminal.
std::string Shown(std::string_view cp437) { return Cp437TextToUtf8(cp437); }

std::string PadRight(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string PadLeft(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string Count(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string OnOff(bool on) { return on ? "on" : "off"; }

// A limit as the test compares it (single precision), in the shortest form that reads back
// as the same number.
std::string LimitText(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

bool IsLevel(int value) { return value >= 0 && value <= 255; }

// The rule as written: its three texts, each trimmed, joined by colons.
std::string RuleText(const DowngradeRule& rule) {
  return Shown(TrimBlanks(rule.sec_text) + ":" + TrimBlanks(rule.new_sec_text) + ":" +
               TrimBlanks(rule.max_downloads_text));
}

// The lines are held until the walk begins, so that a stop before it leaves standard output
// to the stop's own screen text, as a pass leaves it; from the walk on they go out as they
// come, so a long USERS file is listed in constant memory.
class Listing {
 public:
  explicit Listing(const PreviewSink& out) : out_(out) {}
  void Line(std::string text) {
    if (streaming_) {
      if (out_) out_(text);
    } else {
      held_.push_back(std::move(text));
    }
  }
  void Item(std::string_view label, std::string value) {
    Line(PadRight(std::string(label) + ":", kLabelWidth) + value);
  }
  void StartStreaming() {
    streaming_ = true;
    for (const std::string& line : held_)
      if (out_) out_(line);
    held_.clear();
  }
  // The lines not given out yet.
  const std::vector<std::string>& held() const { return held_; }

 private:
  const PreviewSink& out_;
  bool streaming_ = false;
  std::vector<std::string> held_;
};

void ListOptions(Run& run, const PassFlags& flags, Listing& listing) {
  const OptionsRecord& options = run.options;
  listing.Item("Home directory", run.home_directory.empty()
                                     ? std::string("(none: the current directory)")
                                     : Shown(run.home_directory));
  listing.Item("Notices", OnOff(flags.notices));
  listing.Item("Count reset", OnOff(flags.count_reset));
  listing.Item("Bulletin", Shown(BulletinPath(run)));
  listing.Item("Bulletin line limit",
               std::to_string(options.BulletinMaxLines()) + " (a longer bulletin is started anew)");
  listing.Item("Notice text file",
               Shown(TrimBlanks(run.home_directory + options.NoticeTextFile())));
  listing.Item("Sound", run.sound_enabled
                            ? "on (" + std::to_string(options.ToneFrequency()) + " Hz)"
                            : std::string("off"));
}

void ListRules(const RuleList& rules, const std::string& rule_file, Listing& listing) {
  listing.Item("Rules",
               std::to_string(rules.size()) +
                   (rule_file.empty() ? ", from the command line" : ", from " + Shown(rule_file)));
  for (size_t k = 0; k < rules.size(); ++k) {
    const DowngradeRule& rule = rules[k];
    listing.Line(PadRight("  rule " + std::to_string(k + 1), kLabelWidth) + RuleText(rule) +
                 "  (Sec " + std::to_string(rule.sec) + ", NewSec " + std::to_string(rule.new_sec) +
                 ", MaxDownloads " + LimitText(rule.max_downloads) + ")");
    if (!IsLevel(rule.sec)) {
      listing.Line(std::string(kLabelWidth, ' ') + "Sec " + std::to_string(rule.sec) +
                   " is no level (0 to 255): this rule selects nobody");
    }
    if (!IsLevel(rule.new_sec)) {
      listing.Line(std::string(kLabelWidth, ' ') + "NewSec " + std::to_string(rule.new_sec) +
                   " is no level (0 to 255): the pass stops with error 5 at the first user this "
                   "rule selects");
    }
  }
}

// One selection: the record (numbered from 1), the name as stored, the download count the test
// compared, the level before and after, the rule.
std::string SelectionLine(uint32_t r, const UserRecord& record, const DowngradeRule& rule,
                          size_t k) {
  return "  record " + PadLeft(std::to_string(static_cast<uint64_t>(r) + 1), 6) + "  " +
         Shown(record.UserName()) + "  " + PadLeft(std::to_string(record.DownloadCount()), 6) +
         " downloads  level " + PadLeft(std::to_string(record.SecurityLevel()), 3) + " -> " +
         PadLeft(std::to_string(rule.new_sec), 3) + "  rule " + std::to_string(k + 1) + "  " +
         RuleText(rule);
}

struct WalkTotals {
  uint32_t records_read = 0;
  uint32_t selections = 0;
  uint32_t notices = 0;
  uint32_t names_refused = 0;
  bool stopped = false;  // a new level outside 0 to 255 would end the pass with error 5
};

WalkTotals Walk(Run& run, const RuleList& rules, const PassFlags& flags, uint32_t record_count,
                Listing& listing) {
  WalkTotals totals;
  listing.StartStreaming();
  listing.Line("Selections (records numbered from 1):");
  for (uint32_t r = 0; r < record_count; ++r) {
    ++totals.records_read;
    // Read as the pass reads it, but without its record lock: nothing is written back.
    UserRecord record = ReadUserRecord(run, UserRecordOffset(r));
    for (size_t k = 0; k < rules.size(); ++k) {
      const DowngradeRule& rule = rules[k];
      if (!RuleSelects(rule, record)) continue;
      listing.Line(SelectionLine(r, record, rule, k));
      if (!NewSecFitsLevel(rule)) {
        listing.Line("  The pass would stop here with error 5: the new level " +
                     std::to_string(rule.new_sec) +
                     " does not fit 0 to 255. The bulletin line of this selection would be "
                     "written, this record would be left as it is, and no notice would be sent.");
        totals.stopped = true;
        return totals;
      }
      // The later rules test the record as this one changed it.
      ApplyRule(rule, flags.count_reset, record);
      ++totals.selections;
      if (flags.notices) {
        if (NameMayBePosted(TrimBlanks(record.UserName()))) {
          ++totals.notices;
        } else {
          ++totals.names_refused;
        }
      }
    }
  }
  if (totals.selections == 0) listing.Line("  (none)");
  return totals;
}

void ListTotals(const WalkTotals& totals, const PassFlags& flags, uint32_t record_count,
                Listing& listing) {
  listing.Item("Records read", totals.stopped ? std::to_string(totals.records_read) + " of " +
                                                    std::to_string(record_count)
                                              : std::to_string(totals.records_read));
  listing.Item("Selections", std::to_string(totals.selections));
  std::string notices;
  if (!flags.notices) {
    notices = "none (notices are off)";
  } else if (totals.stopped) {
    notices = "none (the pass stops before the notices are posted)";
  } else {
    notices = Count(totals.notices, "user would get a notice", "users would get a notice");
    if (totals.names_refused > 0) {
      notices += "; " + Count(totals.names_refused, "name is", "names are") +
                 " refused one (< > | \" % or a control character in it)";
    }
  }
  listing.Item("Notices to post", notices);
  if (totals.stopped) listing.Item("Exit code", "5, as the pass would end");
}

// The pass's reads in the pass's order, then the walk. Returns the exit code the pass would
// end with: 0, or 5 when a new level outside 0 to 255 would stop it.
int PreviewPass(Run& run, const RuleFields& fields, Listing& listing) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  run.Arm(HandlerInstance::kEnforcement);
  HideMouseCursor(run);

  const PassFlags flags = LoadOptions(run);
  OpenCatalog(run);
  listing.Line("Zelmor preview of " + Shown(CommandTail(run)) +
               ": what a pass would do. No file is changed or created.");
  ListOptions(run, flags, listing);

  ReadRunConfig(run);
  const std::string pcboard_directory = TrimBlanks(run.run_config.PCBoardDirectory());
  listing.Item("PCBoard directory", pcboard_directory.empty()
                                        ? std::string("(blank: the root of the current drive)")
                                        : Shown(pcboard_directory));

  const RuleList rules = ReadRuleList(run, fields[0], fields[1], fields[2]);
  const bool from_file = !fields[0].empty() && fields[0][0] == '@';
  ListRules(rules, from_file ? run.home_directory + fields[0].substr(1) : std::string(), listing);

  listing.Item("PCBoard.dat", Shown(PCBoardDatPath(run)));
  const std::string users_path = LocateUsersFile(run);
  // Opened for reading only: the preview never writes a record.
  OpenFile(run, handle::kUsersFile, users_path, OpenMode::kBinary, Access::kRead);
  const uint64_t length = FileLength(run, handle::kUsersFile);
  const uint32_t record_count = UsersRecordCount(run);
  listing.Item("USERS file", Shown(users_path) + ", " + Count(record_count, "record", "records"));
  const uint64_t fragment = length - static_cast<uint64_t>(record_count) * UserRecord::kSize;
  if (fragment > 0) {
    listing.Line(std::string(kLabelWidth, ' ') + "and a trailing fragment of " +
                 Count(fragment, "byte", "bytes") +
                 ", which is no record: the pass neither reads nor changes it");
  }

  const WalkTotals totals = Walk(run, rules, flags, record_count, listing);
  ListTotals(totals, flags, record_count, listing);
  CloseAllFiles(run);
  return totals.stopped ? 5 : 0;
}

// The start-up checks in the order of a run, without its waits and its sharing probe (the
// preview shares nothing for writing).
int PreviewSequence(Run& run, Listing& listing) {
  GroupScope scope(run, HandlerGroup::kStartUp);
  Screen& screen = run.screen;
  run.current_proc_id = 66;
  run.Arm(HandlerInstance::kStartUp);

  LoadOptions(run);
  OpenCatalog(run);

  screen.SetRows25();
  screen.SetColor(15, 0);
  screen.Clear();
  screen.Locate(1, 1);
  run.toolkit.ResetMenuTables();
  run.toolkit.ResetPaneTables();

  ValidateConfiguration(run);
  CloseFile(run, handle::kOptions);

  RuleFields fields;
  if (!ReadCommandLine(run, &fields)) {
    run.toolkit.ResetPaneTables();
    ShowUsage(run);
    // The usage pane stays on the screen: its text is what the preview prints.
    CloseAllFiles(run);
    EndRun(0);
  }
  run.toolkit.ResetPaneTables();
  HideMouseCursor(run);
  return PreviewPass(run, fields, listing);
}

}  // namespace

void PreviewErrorHandler(Run& run, const DosError& error) {
  // The full handler shows the error as a pass would; its log is refused by the preview's
  // files, and its own line about that refusal is replaced by this one.
  const std::function<void(const std::string&)> diagnostic = run.platform.diagnostic;
  if (diagnostic) {
    diagnostic("zelmor-preview: error " + std::to_string(error.code) +
               " ends the preview; it is shown but not written to the error log QUORVAN.ERR "
               "(a preview writes no file).");
  }
  run.platform.diagnostic = nullptr;
  try {
    ErrorHandler(run, error);
  } catch (...) {
    run.platform.diagnostic = diagnostic;
    throw;
  }
  run.platform.diagnostic = diagnostic;
}

int RunPreview(const Platform& platform, const PreviewSink& out) {
  ReadOnlyFileSystem files(*platform.files);
  NoPrograms programs;
  Platform preview_platform = platform;
  preview_platform.files = &files;
  preview_platform.programs = &programs;

  Run run(preview_platform);
  Listing listing(out);
  int exit_code = 0;
  try {
    run.error_handler = &PreviewErrorHandler;
    run.current_proc_id = 0;
    run.Arm(HandlerInstance::kStartUp);
    exit_code = PreviewSequence(run, listing);
  } catch (const RunEnd& end) {
    exit_code = end.exit_code;
    // Stopped before the walk: what was read goes beside the stop's screen text.
    if (!listing.held().empty() && platform.diagnostic) {
      platform.diagnostic("zelmor-preview: stopped as a pass would stop; read until then:");
      for (const std::string& line : listing.held()) platform.diagnostic(line);
    }
  }
  CloseAllFiles(run);
  if (platform.display != nullptr) platform.display->Finish();
  return exit_code;
}

}  // namespace zelmor
