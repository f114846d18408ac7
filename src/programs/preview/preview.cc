// The dry run: the run's own sequence and pass (run/run_sequence.cc) with effects that list what
// the pass reads and would do, on files that refuse every change.
#include "programs/preview/preview.h"

#include <string>
#include <string_view>
#include <vector>

#include "enforce/bulletin.h"
#include "enforce/notices.h"
#include "enforce/pcboard_files.h"
#include "enforce/rule_list.h"
#include "enforce/run_effects.h"
#include "errors/error_handler.h"
#include "foundation/guard.h"
#include "programs/preview/limit_summary.h"
#include "programs/preview/preview_summary.h"
#include "programs/preview/read_only_files.h"
#include "programs/preview/rule_warnings.h"
#include "run/command_line.h"
#include "run/run_sequence.h"
#include "screen/headless.h"
#include "support/strings.h"
#include "text/cp437.h"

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

// The rule as written, shown.
std::string RuleText(const DowngradeRule& rule) { return Shown(RuleAsWritten(rule)); }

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
  listing.Item("Re-read flag", flags.reread_flag
                                   ? "on (bit 0 of byte 100 set in each changed record)"
                                   : "off (byte 100 left alone; QUORVAN_REREAD_FLAG=1 sets it)");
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

void ListTotals(const PassState& pass, uint32_t notices, uint32_t names_refused, Listing& listing) {
  listing.Item("Records read", pass.stopped ? std::to_string(pass.records_visited) + " of " +
                                                  std::to_string(pass.record_count)
                                            : std::to_string(pass.records_visited));
  listing.Item("Selections", std::to_string(pass.downgraded_count));
  std::string text;
  if (!pass.flags.notices) {
    text = "none (notices are off)";
  } else if (pass.stopped) {
    text = "none (the pass stops before the notices are posted)";
  } else {
    text = Count(notices, "user would get a notice", "users would get a notice");
    if (names_refused > 0) {
      text += "; " + Count(names_refused, "name is", "names are") +
              " refused one (< > | \" % or a control character in it)";
    }
  }
  listing.Item("Notices to post", text);
  if (pass.stopped) listing.Item("Exit code", "5, as the pass would end");
}

// The preview's error log: none. Like a log that cannot be opened, it is the handler's own
// failure, so the handler shows the error as a pass would, has nothing retried and is not
// entered again; the diagnostic line is the preview's own.
class NoErrorLog : public ErrorLogSink {
 public:
  explicit NoErrorLog(Run& run) : run_(run) {}
  bool Open() override {
    run_.handler_failed = true;
    return false;
  }
  bool WriteLine(std::string_view) override { return false; }
  bool failed() const override { return true; }

 private:
  Run& run_;
};

// The dry run's effects: the run's start-up without its waits and its sharing probe (the
// preview shares nothing for writing), then the pass's reads and selections listed, the
// changes made in memory only (so that chains within one visit come out as the pass would
// make them), the USERS file opened for reading only and no record lock taken.
class PreviewEffects : public RunEffects {
 public:
  PreviewEffects(const PreviewSink& out, bool table) : listing_(out), table_(table) {}

  // A line of the listing from a decorator, in its place among the preview's own.
  void Line(const std::string& text) { listing_.Line(text); }

  ErrorHandlerFn ErrorHandler() const override { return &PreviewErrorHandler; }

  void ShowStartUp(Run& run) override {
    run.screen.SetColor(15, 0);
    run.screen.Clear();
    run.screen.Locate(1, 1);
    run.toolkit.ResetMenuTables();
    run.toolkit.ResetPaneTables();
  }
  // The usage pane stays on the screen: its text is what the preview prints.
  void LeaveUsage(Run&) override {}

  void OptionsRead(Run& run, const PassFlags& flags) override {
    listing_.Line("Zelmor preview of " + Shown(CommandTail(run)) +
                  ": what a pass would do. No file is changed or created.");
    ListOptions(run, flags, listing_);
  }
  void RunConfigRead(Run& run) override {
    const std::string pcboard_directory = TrimBlanks(run.run_config.PCBoardDirectory());
    listing_.Item("PCBoard directory", pcboard_directory.empty()
                                           ? std::string("(blank: the root of the current drive)")
                                           : Shown(pcboard_directory));
  }
  void RulesRead(Run& run, const RuleList& rules, const RuleFields& fields) override {
    ListRules(rules, fields.NamesRuleFile() ? RuleFilePath(run, fields) : std::string(), listing_);
    listing_.Item("PCBoard.dat", Shown(PCBoardDatPath(run)));
  }
  void CapExceeded(Run& run, const PassCap& cap) override {
    cap_refused_ = true;
    const std::string text =
        cap.valid ? "ZELMOR_MAX_CHANGES=" + cap.setting + " allows " + cap.LimitText() +
                        "; the pass would change " + std::to_string(cap.would_change) +
                        ", so it would change nothing and end with exit code 246"
                  : "ZELMOR_MAX_CHANGES=" + cap.setting +
                        " is neither a number of records nor a percentage: the pass would "
                        "change nothing and end with exit code 246";
    listing_.Item("Change cap", text);
    if (table_ && run.platform.diagnostic) run.platform.diagnostic("zelmor-preview: " + text);
  }
  void OpenFiles(Run& run, const std::string& users_path) override {
    // Opened for reading only: the preview never writes a record.
    OpenFile(run, handle::kUsersFile, users_path, OpenMode::kBinary, Access::kRead);
    users_path_ = users_path;
    users_length_ = FileLength(run, handle::kUsersFile);
  }
  void BeginWalk(Run&, const PassState& pass) override {
    listing_.Item("USERS file",
                  Shown(users_path_) + ", " + Count(pass.record_count, "record", "records"));
    const uint64_t fragment =
        users_length_ - static_cast<uint64_t>(pass.record_count) * UserRecord::kSize;
    if (fragment > 0) {
      listing_.Line(std::string(kLabelWidth, ' ') + "and a trailing fragment of " +
                    Count(fragment, "byte", "bytes") +
                    ", which is no record: the pass neither reads nor changes it");
    }
    listing_.StartStreaming();
    listing_.Line("Selections (records numbered from 1):");
  }

  void ShowRecord(Run&, const UserRecord&) override {}
  // Read as the pass reads it, but without its record lock: nothing is written back.
  bool LockRecord(Run&, uint64_t) override { return false; }
  void ShowRule(Run&, size_t, uint8_t) override {}
  void ReportSelection(Run&, const Selection& s) override {
    listing_.Line(SelectionLine(s.r, s.record, s.rule, s.k));
  }
  void StopAtBadLevel(Run&, const Selection& s) override {
    listing_.Line("  The pass would stop here with error 5: the new level " +
                  std::to_string(s.rule.new_sec) +
                  " does not fit 0 to 255. The bulletin line of this selection would be "
                  "written, this record would be left as it is, and no notice would be sent.");
  }
  void WriteRecord(Run&, uint64_t, const UserRecord&, const UserRecord&) override {}
  void QueueNotice(Run&, const UserRecord& record) override {
    if (NameMayBePosted(TrimBlanks(record.UserName()))) {
      ++notices_;
    } else {
      ++names_refused_;
    }
  }
  void ReleaseRecord(Run&, uint64_t) override {}
  void EndVisit(Run&, const PassState&) override {}

  // The preview posts none.
  void NoticeResult(Run&, const std::string&, NoticeOutcome) override {}

  int EndPass(Run&, const PassState& pass) override {
    if (!pass.stopped && pass.downgraded_count == 0) listing_.Line("  (none)");
    ListTotals(pass, notices_, names_refused_, listing_);
    if (pass.stopped) return 5;
    return cap_refused_ ? strict_exit::kCapRefused : 0;
  }

  void RunEnded(Run& run, int) override {
    // Stopped before the walk: what was read goes beside the stop's screen text.
    const auto& diagnostic = run.platform.diagnostic;
    if (!listing_.held().empty() && diagnostic) {
      diagnostic("zelmor-preview: stopped as a pass would stop; read until then:");
      for (const std::string& line : listing_.held()) diagnostic(line);
    }
  }

 private:
  Listing listing_;
  bool table_;
  bool cap_refused_ = false;
  std::string users_path_;
  uint64_t users_length_ = 0;
  uint32_t notices_ = 0;
  uint32_t names_refused_ = 0;
};

}  // namespace

void PreviewErrorHandler(Run& run, const DosError& error) {
  if (run.platform.diagnostic) {
    run.platform.diagnostic("zelmor-preview: error " + std::to_string(error.code) +
                            " ends the preview; it is shown but not written to the error log "
                            "QUORVAN.ERR (a preview writes no file).");
  }
  NoErrorLog log(run);
  HandleError(run, error, log);
}

int RunPreview(const Platform& platform, const PreviewSink& out, PreviewFormat format,
               bool strict) {
  ReadOnlyFileSystem files(*platform.files);
  NoPrograms programs;
  Platform preview_platform = platform;
  preview_platform.files = &files;
  preview_platform.programs = &programs;
  const bool table = format == PreviewFormat::kCsv;
  // The table replaces the listing; what was read before a stop still goes to the diagnostics.
  const PreviewSink listing = table ? PreviewSink() : out;  // the listing keeps a reference
  PreviewEffects effects(listing, table);
  LimitSummary summary(
      effects, [&](const std::string& line) { effects.Line(line); },
      table ? LimitSummary::LineFn(out) : LimitSummary::LineFn(),
      [&](const std::string& line) {
        if (preview_platform.diagnostic) preview_platform.diagnostic(line);
      });
  const int exit_code = RunWithEffects(preview_platform, summary);
  // With --strict a warning fails the preview, so a script can stop before the pass.
  if (strict && exit_code == 0 && summary.warnings() > 0) return kPreviewWarned;
  return exit_code;
}

}  // namespace zelmor
