/*
 * Follows a walk through the calls it forwards and makes of them warnings and either a summary per
 * rule or the rows of a table; whether csv_ is set decides between the two. RulesRead sizes the
 * counters, which share their index with rules_. ShowRecord opens a visit, selections and writes
 * add to it, and FinishRow closes it; EndPass then reports from the counters. Each call is
 * forwarded before anything is added, so the lines added here follow those of the inner effects.
 */
#include "programs/preview/preview_summary.h"

#include "programs/preview/csv.h"
#include "programs/preview/rule_warnings.h"
#include "support/strings.h"
#include "text/cp437.h"

namespace zelmor {

namespace {

// Texts of the board's files are CP437, shown as their glyphs.
std::string Shown(std::string_view cp437) { return Cp437TextToUtf8(cp437); }

// Compared as int, so a Sec outside the levels matches nobody: 300 does not wrap round to 44.
bool AtLevel(const DowngradeRule& rule, const UserRecord& record) {
  return rule.sec == static_cast<int>(record.SecurityLevel());
}

std::string Users(uint64_t n) { return std::to_string(n) + (n == 1 ? " user" : " users"); }

}  // namespace

LimitSummary::LimitSummary(RunEffects& inner, LineFn listing, LineFn csv, LineFn aside)
    : ForwardingEffects(inner),
      listing_(std::move(listing)),
      csv_(std::move(csv)),
      aside_(std::move(aside)) {}

// Counts the warning even when there is no function to take it, since --strict goes by the count.
// The text is converted here, so callers pass it unconverted.
void LimitSummary::Warn(const std::string& text) {
  ++warnings_;
  const LineFn& to = csv_ ? aside_ : listing_;
  if (to) to(std::string(csv_ ? "zelmor-preview: " : "") + "WARNING: " + Shown(text));
}

void LimitSummary::OptionsRead(Run& run, const PassFlags& flags) {
  ForwardingEffects::OptionsRead(run, flags);
  // Kept for RulesRead, which hands it to RuleWarnings; OptionsRead therefore has to come first.
  count_reset_ = flags.count_reset;
}

void LimitSummary::RulesRead(Run& run, const RuleList& rules, const RuleFields& fields) {
  ForwardingEffects::RulesRead(run, rules, fields);
  rules_ = rules;
  spreads_.assign(rules.size(), DownloadSpread());
  selected_.assign(rules.size(), 0);
  for (const std::string& warning : RuleWarnings(rules, fields.NamesRuleFile(), count_reset_))
    Warn(warning);
}

void LimitSummary::BeginWalk(Run& run, const PassState& pass) {
  ForwardingEffects::BeginWalk(run, pass);
  if (csv_) csv_(CsvRow({"record", "name", "level", "downloads", "moved_by_rules", "new_level"}));
}

void LimitSummary::ShowRecord(Run& run, const UserRecord& record) {
  ForwardingEffects::ShowRecord(run, record);
  // Serves as the record number in the table, which holds because VisitsMayBeJoined returns false.
  ++visits_;
  in_visit_ = true;
  visit_record_ = record;
  visit_rules_.clear();
  visit_level_ = record.SecurityLevel();
  // Goes by the level as read, before a rule acts: two rules with the same Sec both count the
  // user, but a user who reaches a rule's Sec only through an earlier rule is not in its spread.
  for (size_t k = 0; k < rules_.size(); ++k)
    if (AtLevel(rules_[k], record)) spreads_[k].Add(record.DownloadCount());
}

void LimitSummary::ReportSelection(Run& run, const Selection& selection) {
  ForwardingEffects::ReportSelection(run, selection);
  ++selected_[selection.k];
  if (!visit_rules_.empty()) visit_rules_ += ' ';
  visit_rules_ += std::to_string(selection.k + 1);
}

void LimitSummary::WriteRecord(Run& run, uint64_t offset, const UserRecord& before,
                               const UserRecord& after) {
  ForwardingEffects::WriteRecord(run, offset, before, after);
  visit_level_ = after.SecurityLevel();
}

void LimitSummary::EndVisit(Run& run, const PassState& pass) {
  ForwardingEffects::EndVisit(run, pass);
  FinishRow();
}

// The visit's row of the table: a user at the level of some rule, or one a rule moved.
void LimitSummary::FinishRow() {
  if (!in_visit_) return;
  // Cleared so that EndPass, which calls this too, adds no second row for a visit that EndVisit
  // has closed.
  in_visit_ = false;
  if (!csv_) return;
  bool examined = !visit_rules_.empty();
  for (const DowngradeRule& rule : rules_) examined = examined || AtLevel(rule, visit_record_);
  if (!examined) return;
  csv_(CsvRow({std::to_string(visits_), CsvText(Shown(TrimBlanks(visit_record_.UserName()))),
               std::to_string(visit_record_.SecurityLevel()),
               std::to_string(visit_record_.DownloadCount()), visit_rules_,
               std::to_string(visit_level_)}));
}

int LimitSummary::EndPass(Run& run, const PassState& pass) {
  const int exit_code = ForwardingEffects::EndPass(run, pass);
  FinishRow();  // a walk that stopped ends within its last visit
  // A table that ends early says so where a script looks, beside its non-zero exit code.
  if (csv_ && pass.stopped && aside_) {
    aside_("zelmor-preview: the pass would stop at record " + std::to_string(pass.records_visited) +
           " of " + std::to_string(pass.record_count) +
           " with error 5 (a new level outside 0 to 255); the table ends there.");
  }
  if (!csv_ && listing_) {
    listing_(pass.stopped ? "Summary per rule, of the records read (the level and downloads each "
                            "record has in the USERS file):"
                          : "Summary per rule (the level and downloads each record has in the "
                            "USERS file):");
  }
  for (size_t k = 0; k < rules_.size(); ++k) {
    const DowngradeRule& rule = rules_[k];
    const DownloadSpread& spread = spreads_[k];
    const std::string name = "rule " + std::to_string(k + 1) + " " + RuleAsWritten(rule);
    if (!csv_ && listing_) {
      listing_("  " + Shown(name) + ": " + Users(spread.users()) + " at level " +
               std::to_string(rule.sec) + ", " + std::to_string(selected_[k]) + " selected");
      for (const std::string& line : SpreadLines(spread, rule.max_downloads)) listing_("  " + line);
    }
    // The selections are tested before the spread, which can be empty for a rule fed only by an
    // earlier one. After a stop the remaining records are unread, so a count of 0 does not show
    // that the rule selects nobody.
    if (selected_[k] > 0 || pass.stopped) continue;
    if (spread.users() == 0) {
      Warn(name + " selects nobody: no user is at level " + std::to_string(rule.sec));
    } else {
      Warn(name + " selects nobody: none of the " + Users(spread.users()) + " at level " +
           std::to_string(rule.sec) + " has " + LimitText(rule.max_downloads) +
           " downloads or more");
    }
  }
  // Comes after the loop because the loop can still add warnings to the count.
  if (!csv_ && listing_) {
    listing_("Warnings:             " +
             (warnings_ == 0 ? std::string("none")
                             : std::to_string(warnings_) + " (the lines beginning WARNING)"));
  }
  return exit_code;
}

}  // namespace zelmor
