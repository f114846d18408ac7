// zelmor-journal's subcommands. A listing reads each journal's first and last lines; every
// journal shown or acted on is read whole and checked first. Undo and notices make the same
// board check; undo then compares each record under its lock with what the pass wrote and
// restores only what nobody changed since, journaling what it restores; notices posts what an
// interrupted pass had recorded as changed but not yet notified, for the changes that stand.
#include "programs/journal/journal_tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "config/home_directory.h"
#include "config/not_configured.h"
#include "config/options.h"
#include "config/run_config.h"
#include "enforce/notices.h"
#include "enforce/pcboard_files.h"
#include "enforce/user_record.h"
#include "errors/error_handler.h"
#include "errors/retry_window.h"
#include "foundation/guard.h"
#include "host/dos_paths.h"
#include "journal/journal_reader.h"
#include "journal/journal_writer.h"
#include "programs/journal/standing_changes.h"
#include "support/program_options.h"
#include "support/standard_options.h"
#include "support/strings.h"
#include "text/ascii.h"
#include "text/cp437.h"

namespace zelmor {

namespace {

namespace ex = journal_exit;

constexpr const char* kHelp =
    "Usage: zelmor-journal list [--json]\n"
    "       zelmor-journal show ID [--json]\n"
    "       zelmor-journal undo ID [--dry-run | --yes] [--redo]\n"
    "       zelmor-journal notices ID\n"
    "       zelmor-journal -h | --help | -V | --version\n"
    "\n"
    "The journals of zelmor's passes: each pass that changes a record first writes what it\n"
    "changes into a journal of its own. ID is a journal's number, or last for the newest\n"
    "pass's (an undo's journal is never last). Options may stand anywhere.\n"
    "\n"
    "  list     the journals kept: id, start, argument, changes, outcome; --json for scripts\n"
    "  show     what a pass changed, user by user; --json prints one JSON object for scripts\n"
    "  undo     puts back each record the pass changed that nobody has changed since, under\n"
    "           the record lock and the retries of a pass; a record changed since is left\n"
    "           alone and listed; the undo is journaled in turn. On a terminal it shows what\n"
    "           it will restore and asks; without one it needs --yes. --dry-run changes\n"
    "           nothing; undoing an undo (putting the pass back) needs its id and --redo\n"
    "  notices  posts, through Txt2Msg, the notices a stopped pass had not posted yet\n"
    "\n"
    "Environment: QUORVAN_DRIVES, QUORVAN and PATH as zelmor reads them; QUORVAN_JOURNAL, the\n"
    "journal folder (default: the home directory's JOURNAL folder), a DOS path or an absolute\n"
    "host path; QUORVAN_JOURNAL_KEEP, how many journals a pass keeps (default 30; 0 writes\n"
    "none).\n"
    "\n"
    "Exit codes: 0 done; 1 done, but records changed since were left alone (or notices found\n"
    "no Txt2Msg); 2 usage; 3 no such journal; 4 the journal is refused, nothing changed; 8\n"
    "stopped before acting (not configured, retries used up); 61 or 57 standard output could\n"
    "not be written; any other: the error number that ended the run, as zelmor's. See\n"
    "zelmor-journal(1).\n";

// "+01:00" for 60 minutes east of UTC.
std::string OffsetText(int minutes) {
  const int magnitude = minutes < 0 ? -minutes : minutes;
  char text[8];
  std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', magnitude / 60 % 100,
                magnitude % 60);
  return text;
}

std::string Grouped(uint64_t value) { return GroupedDigits(value); }

size_t Glyphs(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Pad(std::string text, size_t width) {
  const size_t glyphs = Glyphs(text);
  if (glyphs < width) text.append(width - glyphs, ' ');
  return text;
}

std::string PadLeft(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

void AppendJsonText(std::string* out, std::string_view text) {
  out->push_back('"');
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out->push_back('\\');
    out->push_back(static_cast<char>(c));  // the reader refused every control character
  }
  out->push_back('"');
}

std::string JsonText(std::string_view text) {
  std::string out;
  AppendJsonText(&out, text);
  return out;
}

UserRecord AsRecord(const RecordBytes& bytes) {
  UserRecord record;
  record.bytes = bytes;
  return record;
}

std::string RulesText(const JournalHeader& header) {
  std::string text;
  for (const auto& rule : header.rules) {
    if (!text.empty()) text += ", ";
    text += rule[0] + ":" + rule[1] + ":" + rule[2];
  }
  return text;
}

// The outcome of a journal in words, and as a word for scripts.
struct Outcome {
  std::string words;
  std::string state;  // complete, gave-up, stopped, interrupted, running
};

Outcome OutcomeOf(const JournalSummary& contents, bool running) {
  if (running) return {"running", "running"};
  if (contents.end) {
    const JournalEnd& end = *contents.end;
    if (end.gave_up)
      return {"gave up after " + std::to_string(end.retries) + " retries (exit code " +
                  std::to_string(end.exit_code) + ")",
              "gave-up"};
    if (end.exit_code == 0) return {"complete", "complete"};
    if (contents.header.kind == "undo" && end.exit_code == ex::kLeftAlone)
      return {"complete, records changed since left alone", "complete"};
    return {"stopped with exit code " + std::to_string(end.exit_code), "stopped"};
  }
  std::string words = "interrupted";
  // The walk is known to have got as far as its last flush and its last change; a walk that
  // was seen whole was stopped after it, in its notices or its summary.
  const uint64_t reached =
      std::max<uint64_t>(contents.walked, contents.changes > 0 ? contents.last_record + 1ull : 0);
  if (contents.has_header && contents.header.records > 0 &&
      contents.walked >= contents.header.records)
    words += " after the walk";
  else if (contents.changes > 0)
    words += " after record " + std::to_string(reached);
  else if (!contents.has_header)
    words += " before its header was whole";
  return {words, "interrupted"};
}

// The notices a pass recorded as due and not yet posted (0 when the summary does not tell).
uint32_t PendingNotices(const JournalSummary& summary) {
  return summary.notices_pending.value_or(0);
}

std::string NoticeState(const JournalContents& contents, uint32_t seq) {
  if (!contents.header.notices) return "off";
  switch (contents.notice[seq - 1]) {
    case JournalContents::kNoticePosted:
      return "posted";
    case JournalContents::kNoticeRefused:
      return "refused";
  }
  return "pending";
}

// One invocation: the parsed arguments, the run it acts through, the journal folder.
class Tool {
 public:
  Tool(const Platform& platform, const ToolSink& out, const ToolSink& err, const ToolAsk& ask)
      : run_(platform), out_(out), err_(err), ask_(ask) {
    run_.error_handler = &ErrorHandler;
    run_.Arm(HandlerInstance::kStartUp);
  }

  int Main(const std::vector<std::string>& args) {
    // The options are the tool's as a whole, so they may stand before or after the command and
    // its id; which command takes which is checked below.
    CLI::App app("zelmor-journal");
    bool json = false, dry_run = false, yes = false, redo = false;
    app.add_flag("--json", json);
    app.add_flag("-n,--dry-run", dry_run);
    app.add_flag("-y,--yes", yes);
    app.add_flag("--redo", redo);
    std::vector<std::string> words;
    app.add_option("words", words);
    const ProgramCommandLine line = ParseProgramCommandLine(app, "zelmor-journal", args);
    if (line.outcome == ProgramCommandLine::kNotUnderstood) return Usage(line.why);
    if (line.outcome != ProgramCommandLine::kRun) return AnswerProgramCommandLine(line, kHelp);

    if (words.empty()) return Usage("a command is missing");
    const std::string& command = words[0];
    std::vector<std::string> rest(words.begin() + 1, words.end());
    if (command != "list" && command != "show" && command != "undo" && command != "notices")
      return Usage("unknown command " + Cp437TextToUtf8(command));
    const auto refuse = [&](const char* option) {
      return Usage(std::string(option) + " is no option of " + command);
    };
    if (json && command != "list" && command != "show") return refuse("--json");
    if (dry_run && command != "undo") return refuse("--dry-run");
    if (yes && command != "undo") return refuse("--yes");
    if (redo && command != "undo") return refuse("--redo");
    if (command == "list") {
      if (!rest.empty()) return Usage("list takes nothing more");
      return List(json);
    }
    if (rest.size() != 1) return Usage(command + " takes one journal id");
    if (!IdTextIsValid(rest[0]))
      return Usage("a journal id is a number or last, not " + Cp437TextToUtf8(rest[0]));
    if (command == "show") return Show(rest[0], json);
    if (command == "undo") {
      if (dry_run && yes)
        return Usage("--dry-run changes nothing and --yes changes records: give one of them");
      if (redo && EqualIgnoringAsciiCase(rest[0], "last"))
        return Usage("--redo takes the id of an undo's journal, never last");
      return Undo(rest[0], dry_run, yes, redo);
    }
    return Notices(rest[0]);
  }

  Run& run() { return run_; }

 private:
  int Usage(const std::string& why) {
    err_("zelmor-journal: " + why + "; see zelmor-journal --help");
    return ex::kUsage;
  }
  int Fail(int code, const std::string& why) {
    err_("zelmor-journal: " + why);
    return code;
  }

  // The folder of the journals; false (and *code) when there is none to read.
  bool OpenFolder(int* code) {
    {
      GroupScope scope(run_, HandlerGroup::kStartUp);
      FindHomeDirectoryOnce();
    }
    place_ = FindJournalPlace(run_);
    DosError error = OpenJournalFolder(run_, place_, false, &folder_);
    if (!error) return true;
    const bool missing = error.code == dos::kPathNotFound || error.code == dos::kFileNotFound;
    std::string not_configured;
    if ((missing || error.code == dos::kDeviceUnavailable) && NotConfigured(&not_configured)) {
      *code =
          Fail(ex::kStopped, "not configured, so no journal folder is known: " + not_configured);
    } else if (missing) {
      *code = Fail(ex::kNoJournal, "no journal is kept yet in " + FolderShown());
    } else if (IsJournalRefusal(error)) {
      *code =
          Fail(ex::kRefused, "the journal folder " + FolderShown() + " is refused: " + error.call +
                                 "; its journals are not trusted");
    } else {
      *code = Fail(error.code, "the journal folder " + FolderShown() +
                                   " cannot be read: " + JournalTrouble(error));
    }
    return false;
  }

  void FindHomeDirectoryOnce();

  // True, with the reason, when the journal folder is the home directory's and the package's
  // options are not found there: the board is not configured, rather than without journals.
  bool NotConfigured(std::string* why) {
    if (!place_.in_home) return false;
    GroupScope scope(run_, HandlerGroup::kStartUp);
    const std::string options = run_.home_directory + "Quorvan.opt";
    if (FileExists(run_, options)) return false;
    *why = NotConfiguredReason(run_, options, NotConfiguredCause::kMissing);
    return true;
  }

  std::string FolderShown() const { return place_.Described(); }

  std::vector<uint32_t> Ids() {
    std::vector<std::string> names;
    std::vector<uint32_t> ids;
    if (folder_->List(&names)) return ids;
    for (const std::string& name : names)
      if (uint32_t id = JournalIdFromName(name)) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  static bool IdTextIsValid(const std::string& text) {
    if (EqualIgnoringAsciiCase(text, "last")) return true;
    bool digits = !text.empty() && text.size() <= 10 && text != std::string(text.size(), '0');
    uint64_t value = 0;
    for (char c : text) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return digits && value <= UINT32_MAX;
  }

  // The id an argument names ("last" or a number); 0 and *code when none.
  uint32_t IdOf(const std::string& text, int* code) {
    std::vector<uint32_t> ids = Ids();
    if (EqualIgnoringAsciiCase(text, "last")) {
      // The newest pass: an undo is never last, so "undo last" twice cannot put the pass back.
      for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        JournalContents contents;
        if (ReadQuietly(*it, &contents) && contents.header.kind == "pass") return *it;
      }
      *code = Fail(ex::kNoJournal,
                   (ids.empty() ? "no journal is kept in " : "no journal of a pass is kept in ") +
                       FolderShown());
      return 0;
    }
    uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
    const uint32_t id = static_cast<uint32_t>(value);
    if (!std::binary_search(ids.begin(), ids.end(), id)) {
      *code = Fail(ex::kNoJournal, "no journal " + std::to_string(id) + " in " + FolderShown());
      return 0;
    }
    return id;
  }

  // Opens and checks journal id; false and *code when it cannot be used.
  bool Load(uint32_t id, bool for_append, std::unique_ptr<JournalFile>* file,
            JournalContents* contents, int* code) {
    const std::string name = JournalFileName(id);
    const std::string which = "journal " + std::to_string(id);
    DosError error = folder_->Open(name, for_append, file);
    if (error.code == dos::kPermissionDenied) {
      *code = Fail(ex::kRefused, which + " is still being written by a running pass");
      return false;
    }
    if (IsJournalRefusal(error)) {
      *code = Fail(ex::kRefused, which + " is refused: " + error.call);
      return false;
    }
    if (error) {
      *code =
          Fail(error.code, which + " cannot be read (error " + std::to_string(error.code) + ")");
      return false;
    }
    JournalRead read = ReadJournal(**file, contents);
    if (read.error) {
      *code = Fail(read.error.code,
                   which + " cannot be read (error " + std::to_string(read.error.code) + ")");
      return false;
    }
    if (!read.refused.empty()) {
      *code = Fail(ex::kRefused, which + " is refused: " + read.refused);
      return false;
    }
    if (contents->has_header && contents->header.id != id) {
      *code = Fail(ex::kRefused, which + " is refused: its header calls it journal " +
                                     std::to_string(contents->header.id));
      return false;
    }
    return true;
  }

  // The folder, the id the argument names and that journal read and checked; false and *code
  // when any of them fails.
  bool OpenById(const std::string& id_text, bool for_append, uint32_t* id,
                std::unique_ptr<JournalFile>* file, JournalContents* contents, int* code) {
    if (!OpenFolder(code)) return false;
    *id = IdOf(id_text, code);
    return *id != 0 && Load(*id, for_append, file, contents, code);
  }

  bool ReadChange(JournalFile& file, const JournalContents& contents, uint32_t seq,
                  JournalChange* change, int* code) {
    JournalRead read = ReadJournalChange(file, contents.change_offsets[seq - 1], change);
    if (read) return true;
    *code = Fail(read.error ? read.error.code : ex::kRefused,
                 "the journal changed while it was read: " + read.refused);
    return false;
  }

  int List(bool json);
  int Show(const std::string& id_text, bool json);
  int Undo(const std::string& id_text, bool dry_run, bool yes, bool redo);
  // The undo's walk over the journal's changes, newest first: with dry_run only what it would
  // do is listed; otherwise each record is restored under its lock and journaled.
  // The exit code; -1 and *code when the journal could not be read again. *restored_count:
  // the records restored (or that would be).
  int RestoreChanges(uint32_t id, JournalFile& file, const JournalContents& contents, bool dry_run,
                     uint32_t* restored_count, int* code);

  // Journal id read and checked as list reads it; false when it cannot be read or is refused.
  bool ReadQuietly(uint32_t id, JournalContents* contents);
  // "YYYY-MM-DD HH:MM:SS+01:00": the local time a journal holds, with the host's offset from
  // UTC then (when the host can tell it).
  std::string TimeWithOffset(const std::string& local) const;
  int Notices(const std::string& id_text);

  // The board's users file, found and opened as the pass finds it, and checked against the
  // journal's: the one board check that undo and notices make before they act. False and *code
  // when they differ.
  bool OpenBoardUsers(const JournalHeader& header, int* code);

  Run run_;
  ToolSink out_, err_;
  ToolAsk ask_;
  JournalPlace place_;
  std::unique_ptr<JournalFolder> folder_;
  bool home_found_ = false;
};

void Tool::FindHomeDirectoryOnce() {
  if (home_found_) return;
  home_found_ = true;
  // The options are what settle the home directory for the pass; here only the directory
  // itself is needed, so a board without options can still be listed.
  FindHomeDirectory(run_);
}

bool Tool::ReadQuietly(uint32_t id, JournalContents* contents) {
  std::unique_ptr<JournalFile> file;
  if (folder_->Open(JournalFileName(id), false, &file)) return false;
  return static_cast<bool>(ReadJournal(*file, contents));
}

std::string Tool::TimeWithOffset(const std::string& local) const {
  LocalDateTime at;
  if (local.size() != 19 || std::sscanf(local.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &at.year,
                                        &at.month, &at.day, &at.hour, &at.minute, &at.second) != 6)
    return local;
  const std::optional<int> offset = run_.platform.clock->UtcOffsetMinutes(at);
  return offset ? local + OffsetText(*offset) : local;
}

int Tool::List(bool json) {
  int code = 0;
  if (!OpenFolder(&code)) return code;
  std::vector<uint32_t> ids = Ids();
  if (json) {
    out_("{\"journal\":\"zelmor\",\"folder\":" + JsonText(Cp437TextToUtf8(place_.shown)) +
         ",\"folder_host\":" + JsonText(place_.host) + ",\"journals\":[");
  } else if (ids.empty()) {
    out_("No journal is kept in " + FolderShown() + ".");
    return ex::kDone;
  } else {
    out_("   ID  STARTED                    ARGUMENT             CHANGED  OUTCOME");
  }
  bool first = true;
  for (uint32_t id : ids) {
    std::unique_ptr<JournalFile> file;
    JournalSummary contents;
    const std::string name = JournalFileName(id);
    std::string line = PadLeft(std::to_string(id), 5) + "  ";
    DosError error = folder_->Open(name, false, &file);
    JournalRead read;
    if (!error) read = ReadJournalSummary(*file, &contents);
    // A pass with notices that did not end with 0 may have left some: only its whole journal
    // says how many, and how far its walk got.
    if (!error && read && !contents.notices_pending && contents.header.kind == "pass" &&
        contents.header.notices && (!contents.end || contents.end->exit_code != 0)) {
      JournalContents whole;
      read = ReadJournal(*file, &whole);
      if (read) contents = SummaryOf(whole);
    }
    const std::string comma = first ? "" : ",";
    first = false;
    if (error || !read) {
      std::string why = error ? "cannot be read (error " + std::to_string(error.code) + ")"
                        : read.error
                            ? "cannot be read (error " + std::to_string(read.error.code) + ")"
                            : "refused: " + read.refused;
      if (IsJournalRefusal(error)) why = "refused: " + error.call;
      if (json) {
        out_(comma + "{\"id\":" + std::to_string(id) + ",\"refused\":" + JsonText(why) + "}");
      } else {
        out_(line + Pad("", 25) + "  " + Pad("", 20) + " " + PadLeft("", 7) + "  " + why);
      }
      continue;
    }
    const JournalHeader& h = contents.header;
    const Outcome outcome = OutcomeOf(contents, folder_->HeldElsewhere(name));
    const uint32_t pending = PendingNotices(contents);
    if (json) {
      std::string entry = comma + "{\"id\":" + std::to_string(id) +
                          ",\"version\":" + std::to_string(h.version) +
                          ",\"kind\":" + JsonText(h.kind);
      if (h.kind == "undo") entry += ",\"undoes\":" + std::to_string(h.undoes);
      entry += ",\"started\":" + JsonText(TimeWithOffset(h.started)) +
               ",\"argument\":" + JsonText(h.argument) +
               ",\"changed\":" + std::to_string(contents.changes) +
               ",\"state\":" + JsonText(outcome.state);
      if (contents.end) entry += ",\"exit\":" + std::to_string(contents.end->exit_code);
      entry += ",\"notices_pending\":" + std::to_string(pending) + "}";
      out_(entry);
      continue;
    }
    std::string argument = h.kind == "undo" ? "undo " + std::to_string(h.undoes) : h.argument;
    std::string words = outcome.words;
    if (pending > 0)
      words += ", " + Grouped(pending) + (pending == 1 ? " notice" : " notices") +
               " pending (zelmor-journal notices " + std::to_string(id) + ")";
    out_(line + Pad(TimeWithOffset(h.started), 25) + "  " + Pad(argument, 20) + " " +
         PadLeft(Grouped(contents.changes), 7) + "  " + words);
  }
  if (json) out_("]}");
  return ex::kDone;
}

int Tool::Show(const std::string& id_text, bool json) {
  int code = 0;
  uint32_t id = 0;
  std::unique_ptr<JournalFile> file;
  JournalContents contents;
  if (!OpenById(id_text, false, &id, &file, &contents, &code)) return code;
  const JournalHeader& h = contents.header;
  const JournalSummary summary = SummaryOf(contents);
  const Outcome outcome = OutcomeOf(summary, folder_->HeldElsewhere(JournalFileName(id)));
  const uint32_t pending = PendingNotices(summary);

  if (json) {
    std::string head = "{\"journal\":\"zelmor\",\"version\":" + std::to_string(h.version) +
                       ",\"id\":" + std::to_string(id) + ",\"kind\":" + JsonText(h.kind);
    if (h.kind == "undo") head += ",\"undoes\":" + std::to_string(h.undoes);
    head += ",\"started\":" + JsonText(TimeWithOffset(h.started)) +
            ",\"argument\":" + JsonText(h.argument) + ",\"rules\":[";
    for (size_t i = 0; i < h.rules.size(); ++i) {
      if (i) head += ",";
      head += "[" + JsonText(h.rules[i][0]) + "," + JsonText(h.rules[i][1]) + "," +
              JsonText(h.rules[i][2]) + "]";
    }
    head += "],\"users\":" + JsonText(h.users) + ",\"users_host\":" + JsonText(h.users_host) +
            ",\"length\":" + std::to_string(h.length) +
            ",\"records\":" + std::to_string(h.records) +
            ",\"notices\":" + (h.notices ? "true" : "false") +
            ",\"count_reset\":" + (h.count_reset ? "true" : "false") +
            ",\"outcome\":{\"state\":" + JsonText(outcome.state);
    if (contents.end) {
      head += ",\"exit\":" + std::to_string(contents.end->exit_code) +
              ",\"retries\":" + std::to_string(contents.end->retries) +
              ",\"gave_up\":" + (contents.end->gave_up ? "true" : "false");
    }
    head += ",\"walked\":" + std::to_string(contents.walked) +
            ",\"cut\":" + (contents.cut ? "true" : "false") +
            ",\"notices_pending\":" + std::to_string(pending) + "},\"changes\":[";
    out_(head);
    for (uint32_t seq = 1; seq <= contents.changes(); ++seq) {
      JournalChange c;
      if (!ReadChange(*file, contents, seq, &c, &code)) return code;
      const UserRecord before = AsRecord(c.before), after = AsRecord(c.after);
      out_(std::string(seq > 1 ? "," : "") + "{\"seq\":" + std::to_string(c.seq) +
           ",\"record\":" + std::to_string(c.record + 1ull) +
           ",\"offset\":" + std::to_string(static_cast<uint64_t>(c.record) * 400) + ",\"rule\":" +
           std::to_string(c.rule) + ",\"name\":" + JsonText(c.name) + ",\"level\":[" +
           std::to_string(before.SecurityLevel()) + "," + std::to_string(after.SecurityLevel()) +
           "],\"downloads\":[" + std::to_string(before.DownloadCount()) + "," +
           std::to_string(after.DownloadCount()) + "],\"uploads\":[" +
           std::to_string(before.UploadCount()) + "," + std::to_string(after.UploadCount()) +
           "],\"notice\":" + JsonText(NoticeState(contents, seq)) + ",\"before\":\"" +
           HexBytes(c.before.data(), c.before.size()) + "\",\"after\":\"" +
           HexBytes(c.after.data(), c.after.size()) + "\"}");
    }
    out_("]}");
    return ex::kDone;
  }

  if (!contents.has_header) {
    out_("Journal " + std::to_string(id) +
         " ends before its header is whole: it records no "
         "change.");
    return ex::kDone;
  }
  std::string title = "Journal " + std::to_string(id) + ": ";
  title +=
      h.kind == "undo" ? "undo of journal " + std::to_string(h.undoes) : "pass with " + h.argument;
  out_(title + ", started " + TimeWithOffset(h.started));
  if (h.kind == "pass") out_("  Rules:       " + RulesText(h));
  out_("  Users file:  " + h.users + ", " + Grouped(h.records) + " records");
  if (h.kind == "pass")
    out_(std::string("  Notices:     ") + (h.notices ? "on" : "off") + ", count reset " +
         (h.count_reset ? "on" : "off"));
  std::string outcome_line =
      "  Outcome:     " + outcome.words + ", " + Grouped(contents.changes()) + " changed" +
      (contents.end ? ", " + std::to_string(contents.end->retries) + " retries" : "");
  if (pending > 0) {
    outcome_line += ", " + Grouped(pending) + (pending == 1 ? " notice" : " notices") +
                    " pending (zelmor-journal notices " + std::to_string(id) + " posts them)";
  }
  out_(outcome_line);
  if (contents.zeros)
    out_("  The journal ends in zero bytes: the medium lost its end (a power cut).");
  else if (contents.cut)
    out_("  The journal ends in the middle of a line: its writer was stopped.");
  out_("  Changes (records numbered from 1):");
  if (contents.changes() == 0) out_("    (none)");
  for (uint32_t seq = 1; seq <= contents.changes(); ++seq) {
    JournalChange c;
    if (!ReadChange(*file, contents, seq, &c, &code)) return code;
    const UserRecord before = AsRecord(c.before), after = AsRecord(c.after);
    std::string line = "    record " + PadLeft(std::to_string(c.record + 1ull), 6) + "  " +
                       Pad(c.name, 25) + "  level " +
                       PadLeft(std::to_string(before.SecurityLevel()), 3) + " -> " +
                       PadLeft(std::to_string(after.SecurityLevel()), 3) + "  downloads " +
                       PadLeft(std::to_string(before.DownloadCount()), 6) + " -> " +
                       PadLeft(std::to_string(after.DownloadCount()), 6);
    if (h.notices) line += "  notice " + NoticeState(contents, seq);
    out_(line);
  }
  return ex::kDone;
}

bool Tool::OpenBoardUsers(const JournalHeader& header, int* code) {
  GroupScope scope(run_, HandlerGroup::kEnforcement);
  run_.Arm(HandlerInstance::kEnforcement);
  LoadOptions(run_);
  ReadRunConfig(run_);
  const std::string users_path = LocateUsersFile(run_);
  std::string host;
  run_.platform.files->Resolve(users_path, &host);
  // A journal written on the other host (Linux beside Windows, with the same drive map) names
  // the users file's host path in that host's form, which no file here has: its DOS path
  // decides alone. One of this host's form must name this very file.
  const bool this_hosts_form = IsAbsoluteHostDirectory(header.users_host);
  if (!EqualIgnoringAsciiCase(Cp437TextToUtf8(users_path), header.users) ||
      (this_hosts_form && host != header.users_host)) {
    *code = Fail(ex::kRefused, "journal " + std::to_string(header.id) + " names the users file " +
                                   header.users + " (" + header.users_host + "); this board's is " +
                                   Cp437TextToUtf8(users_path) + " (" + host +
                                   "); nothing was changed");
    return false;
  }
  OpenUsersFile(run_, users_path);
  return true;
}

int Tool::Undo(const std::string& id_text, bool dry_run, bool yes, bool redo) {
  int code = 0;
  uint32_t id = 0;
  std::unique_ptr<JournalFile> file;
  JournalContents contents;
  if (!OpenById(id_text, false, &id, &file, &contents, &code)) return code;
  const std::string which = "journal " + std::to_string(id);
  if (folder_->HeldElsewhere(JournalFileName(id)))
    return Fail(ex::kRefused, which + " is still being written by a running pass");
  if (!contents.has_header || contents.changes() == 0) {
    out_("Journal " + std::to_string(id) + " records no change: nothing to undo.");
    return ex::kDone;
  }
  const JournalHeader& h = contents.header;
  // Undoing an undo puts the pass's changes back: only when asked for by its id and --redo.
  if (h.kind == "undo" && !redo) {
    return Usage(which + " is the undo of journal " + std::to_string(h.undoes) +
                 ": undoing it puts that pass's changes back; give --redo to do so");
  }
  if (h.kind != "undo" && redo)
    return Usage("--redo undoes an undo, and " + which + " is a pass's");
  if (!OpenBoardUsers(h, &code)) return code;
  if (!dry_run && !yes && !ask_) {
    CloseAllFiles(run_);
    return Usage(
        "undo changes the users file, and without a terminal it cannot ask: give --yes "
        "(or --dry-run to see what it would do)");
  }
  if (!dry_run && !yes) {
    // On a terminal: what it will restore first, then the question.
    uint32_t would_restore = 0;
    const int listed = RestoreChanges(id, *file, contents, true, &would_restore, &code);
    if (listed < 0) return code;
    if (would_restore == 0) {
      CloseAllFiles(run_);
      return listed;
    }
    if (!ask_("Restore " + Grouped(would_restore) + (would_restore == 1 ? " record" : " records") +
              " now? [y/N] ")) {
      out_("Nothing was changed.");
      CloseAllFiles(run_);
      return ex::kDone;
    }
  }
  uint32_t restored = 0;
  const int exit_code = RestoreChanges(id, *file, contents, dry_run, &restored, &code);
  if (exit_code < 0) return code;
  CloseAllFiles(run_);
  return exit_code;
}

int Tool::RestoreChanges(uint32_t id, JournalFile& journal_file, const JournalContents& contents,
                         bool dry_run, uint32_t* restored_count, int* code) {
  const JournalHeader& h = contents.header;
  const std::string which = "journal " + std::to_string(id);
  JournalFile* file = &journal_file;
  GroupScope scope(run_, HandlerGroup::kEnforcement);
  const uint32_t record_count = UsersRecordCount(run_);

  JournalHeader undo_header;
  undo_header.kind = "undo";
  undo_header.undoes = id;
  undo_header.argument = "undo " + std::to_string(id);
  undo_header.users = h.users;
  undo_header.users_host = h.users_host;
  undo_header.length = FileLength(run_, handle::kUsersFile);
  undo_header.records = record_count;
  std::optional<JournalWriter> journal;
  if (!dry_run) journal.emplace(run_, undo_header);

  out_(std::string(dry_run ? "Would undo " : "Undoing ") + which + " (" +
       (h.kind == "undo" ? "undo of journal " + std::to_string(h.undoes) : h.argument) +
       ", started " + TimeWithOffset(h.started) + "): " + Grouped(contents.changes()) +
       " changes, newest first");
  uint32_t as_before = 0, left_alone = 0;
  std::set<uint32_t> left;      // records left alone: their older changes are left alone too
  std::set<uint32_t> restored;  // records given back (a record changed twice counts once)
  // Another program may cut the users file while undo runs, and a write-back in flight then
  // grows it back to end just after its record, with zeros before it: walking down from the
  // newest change, undo would read every record below as zeros. So before each record the file
  // must still reach the length it had when undo began, as the pass checks its length before
  // each write-back: a cut (error 62), a removal or replacement (53) ends the undo.
  bool at_users = false;  // the users file is being checked, read or written
  try {
    // Newest first: a record that one visit changed twice goes back one step at a time.
    for (uint32_t seq = contents.changes(); seq >= 1; --seq) {
      if (!dry_run) EndIfStopRequested(run_);  // between two records, and journaled so far
      JournalChange c;
      if (!ReadChange(*file, contents, seq, &c, code)) return -1;
      const std::string number =
          "record " + PadLeft(std::to_string(c.record + 1ull), 6) + "  " + Pad(c.name, 25);
      if (left.count(c.record)) continue;
      if (c.record >= record_count) {
        left.insert(c.record);
        ++left_alone;
        out_("  left alone " + number + "  it lies beyond the end of the users file (" +
             Grouped(record_count) + " records)");
        continue;
      }
      const uint64_t offset = UserRecordOffset(c.record);
      at_users = true;
      CheckUsersFile(run_, undo_header.length);
      // Compared under the lock, then written: a node that changes the record meanwhile waits.
      if (!dry_run) LockUserRecord(run_, offset);
      const UserRecord current = ReadUserRecord(run_, offset);
      at_users = false;
      const UserRecord after = AsRecord(c.after), before = AsRecord(c.before);
      if (current == after) {
        if (!dry_run) {
          journal->Change(c.record, 0, c.after, c.before);
          at_users = true;
          WriteUserRecord(run_, offset, before);
          at_users = false;
        }
        restored.insert(c.record);
        out_(std::string(dry_run ? "  would restore " : "  restored   ") + number + "  level " +
             PadLeft(std::to_string(after.SecurityLevel()), 3) + " -> " +
             PadLeft(std::to_string(before.SecurityLevel()), 3) + "  downloads " +
             PadLeft(std::to_string(after.DownloadCount()), 6) + " -> " +
             PadLeft(std::to_string(before.DownloadCount()), 6));
      } else if (current == before) {
        // The pass stopped before this write-back, or the record is back as it was.
        ++as_before;
      } else {
        left.insert(c.record);
        ++left_alone;
        out_("  left alone " + number + "  changed since the pass (now level " +
             std::to_string(current.SecurityLevel()) + ", downloads " +
             std::to_string(current.DownloadCount()) + ")");
      }
      if (!dry_run) UnlockUserRecord(run_, offset);
    }
    at_users = true;
    CheckUsersFile(run_, undo_header.length);
    at_users = false;
  } catch (const RunEnd& end) {
    const int16_t retries = run_.retry_count[static_cast<int>(HandlerInstance::kEnforcement)];
    if (journal) journal->End(JournalEnd{end.exit_code, 0, retries, retries >= kRetryLimit});
    if (at_users && (end.exit_code == dos::kInputPastEnd || end.exit_code == dos::kFileNotFound)) {
      std::string done = dry_run ? "nothing was changed"
                                 : Grouped(restored.size()) +
                                       (restored.size() == 1 ? " record was" : " records were") +
                                       " restored";
      if (journal && journal->started())
        done += " (journal " + std::to_string(journal->id()) + " holds them)";
      err_("zelmor-journal: the users file " + h.users + " was " +
           (end.exit_code == dos::kInputPastEnd
                ? "cut short (it held " + Grouped(record_count) + " records when undo began)"
                : "removed or replaced") +
           " while undo ran; undo stopped with error " + std::to_string(end.exit_code) + ", " +
           done);
    }
    throw;
  }
  const int16_t retries = run_.retry_count[static_cast<int>(HandlerInstance::kEnforcement)];
  const int exit_code = left_alone > 0 ? ex::kLeftAlone : ex::kDone;
  if (journal) journal->End(JournalEnd{exit_code, 0, retries, false});
  std::string summary = std::string(dry_run ? "Would restore " : "Restored ") +
                        Grouped(restored.size()) + (restored.size() == 1 ? " record" : " records");
  if (as_before) summary += "; " + Grouped(as_before) + " already as before the pass";
  if (left_alone) summary += "; " + Grouped(left_alone) + " left alone";
  summary += ".";
  if (journal && journal->started())
    summary += " Journal " + std::to_string(journal->id()) + " holds this undo.";
  out_(summary);
  *restored_count = static_cast<uint32_t>(restored.size());
  return exit_code;
}

int Tool::Notices(const std::string& id_text) {
  int code = 0;
  uint32_t id = 0;
  std::unique_ptr<JournalFile> file;
  JournalContents contents;
  // Held while the notices are posted, so that two of these never post the same notices.
  if (!OpenById(id_text, true, &id, &file, &contents, &code)) return code;
  const JournalHeader& h = contents.header;
  const std::string which = "Journal " + std::to_string(id);
  if (!contents.has_header || h.kind != "pass" || !h.notices) {
    out_(which + " has no notices to post (notices were off for it).");
    return ex::kDone;
  }
  // The same board as undo's, or nothing is posted: a journal of another board names users
  // this board never moved.
  if (!OpenBoardUsers(h, &code)) return code;
  GroupScope scope(run_, HandlerGroup::kEnforcement);
  // A journal its writer left in the middle of a line is cut to its whole lines first, so that
  // what is added starts a line of its own.
  if (contents.cut) Guard(run_, [&] { return file->Truncate(contents.whole_bytes); });
  const uint32_t record_count = UsersRecordCount(run_);
  uint32_t posted = 0, refused = 0, unsent = 0, not_due = 0;
  // A notice goes only to a user whose record holds what the pass wrote: not for a change the
  // pass was killed before writing back, nor for one undone since (it stays pending, and is
  // posted should the change stand again).
  StandingChanges standing(
      [&](uint32_t record) -> std::optional<RecordBytes> {
        if (record >= record_count) return std::nullopt;
        return ReadUserRecord(run_, UserRecordOffset(record)).bytes;
      },
      [&](uint32_t seq, const std::string& stored_name, bool stands) {
        EndIfStopRequested(run_);  // the notices posted so far are recorded
        // The name as the pass stored it, from the record's own bytes.
        const std::string name = TrimBlanks(stored_name);
        if (!stands) {
          ++not_due;
          out_("  not due  " + Cp437TextToUtf8(name) +
               "  (the record no longer holds what the pass wrote)");
          return;
        }
        const bool may = NameMayBePosted(name);
        if (may && !PostNotice(run_, name)) {
          // No Txt2Msg: the notice stays due for a later run.
          ++unsent;
          out_("  not sent " + Cp437TextToUtf8(name) + "  (no Txt2Msg)");
          return;
        }
        if (may) {
          ++posted;
          out_("  posted   " + Cp437TextToUtf8(name));
        } else {
          ++refused;
          out_("  refused  " + Cp437TextToUtf8(name) + "  (a name that may not be posted)");
        }
        Guard(run_, [&] { return file->Append(EncodeEntry(JournalNotice{seq, may})); });
      });
  const bool any_pending = std::find(contents.notice.begin(), contents.notice.end(),
                                     JournalContents::kNoticePending) != contents.notice.end();
  for (uint32_t seq = 1; any_pending && seq <= contents.changes(); ++seq) {
    JournalChange c;
    if (!ReadChange(*file, contents, seq, &c, &code)) return code;
    standing.Add(c, contents.notice[seq - 1] == JournalContents::kNoticePending);
  }
  standing.Finish();
  Guard(run_, [&] { return file->Sync(); });
  if (!any_pending) {
    out_(which + ": every notice was posted already.");
  } else {
    out_(which + ": " + Grouped(posted) + (posted == 1 ? " notice" : " notices") + " posted" +
         (refused ? ", " + Grouped(refused) + " refused" : "") +
         (unsent ? ", " + Grouped(unsent) + " not sent (no Txt2Msg)" : "") +
         (not_due ? ", " + Grouped(not_due) + " not due (the record no longer holds the change)"
                  : "") +
         ".");
  }
  CloseAllFiles(run_);
  return unsent > 0 || not_due > 0 ? ex::kLeftAlone : ex::kDone;
}

}  // namespace

int RunJournalTool(const Platform& platform, const std::vector<std::string>& args,
                   const ToolSink& out, const ToolSink& err, const ToolAsk& ask) {
  Tool tool(platform, out, err, ask);
  int exit_code = 0;
  try {
    exit_code = tool.Main(args);
  } catch (const RunEnd& end) {
    Run& run = tool.run();
    const int16_t retries = run.retry_count[static_cast<int>(HandlerInstance::kEnforcement)];
    // zelmor's orderly stops end with 0; here nothing was done, and a script must see that.
    exit_code = end.exit_code == 0 ? ex::kStopped : end.exit_code;
    if (end.stop == Stop::kSignal)
      err("zelmor-journal: stopped by signal " + std::to_string(run.tally.signal) +
          " between two records; what was done is journaled (zelmor-journal list)");
    if (retries >= kRetryLimit)
      err("zelmor-journal: another node held a record too long; "
          "the retries were used up");
  }
  CloseAllFiles(tool.run());
  if (platform.display != nullptr) platform.display->Finish();
  return exit_code;
}

}  // namespace zelmor
