// zelmor-event's logic: its options, a pass's outcome from its exit code, the requests and
// replies of the hand-off, and the serving of a folder that many nodes share.
#include "programs/event/handoff.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "host/handoff_host.h"
#include "text/cp437.h"

namespace zelmor {
namespace {

constexpr size_t kRequestLimit = 512;  // bytes; a DOS command tail is at most 127
constexpr size_t kArgumentLimit = 127;
constexpr size_t kLookLimit = 1000;      // entries of the folder read in one look
constexpr int kTakenPerSecond = 20;      // requests taken in one second at most
constexpr int kLookSeconds = 30;         // a look without an event: a network share
constexpr int64_t kWaitSlack = 60;       // seconds between a node's clock and the host's
constexpr int64_t kLongestWait = 65535;  // ZELMORTO's largest value

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool EndsWithNoCase(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() && Upper(name.substr(name.size() - ending.size())) == ending;
}

bool IsTokenCharacter(char c) {
  return (c >= '0' && c <= '9') ||
         (c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U');
}

// The name with its extension's letters replaced, each in the case the name had.
std::string WithExtension(std::string_view name, std::string_view extension) {
  std::string renamed(name.substr(0, name.size() - extension.size()));
  for (size_t i = 0; i < extension.size(); ++i) {
    const char had = name[name.size() - extension.size() + i];
    char c = extension[i];
    if (had >= 'a' && had <= 'z' && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    renamed += c;
  }
  return renamed;
}

bool IsOlderRequestName(std::string_view name) { return Upper(name) == "ZELMOR.REQ"; }

// The argument line after the first one: its checks as for every request.
void ReadArgumentLine(std::string_view rest, Request* request) {
  const size_t end = rest.find('\n');
  if (end == std::string_view::npos || end + 1 != rest.size()) {
    request->reason = "it is not one argument line after the token line";
    return;
  }
  std::string_view argument = rest.substr(0, end);
  if (!argument.empty() && argument.back() == '\r') argument.remove_suffix(1);
  const size_t first = argument.find_first_not_of(' ');
  if (argument.size() > kArgumentLimit) {
    request->reason = "its argument is longer than 127 bytes";
  } else if (std::any_of(argument.begin(), argument.end(), [](char c) {
               return (static_cast<unsigned char>(c) < 0x20) || c == 0x7f;
             })) {
    request->reason = "its argument holds a control character";
  } else if (first != std::string_view::npos && argument[first] == '-') {
    request->reason = "its argument begins with \"-\"";
  }
  request->argument = std::string(argument);
}

// The size and NUL checks every request has first; false when they refuse it.
bool PassesFirstChecks(std::string_view bytes, Request* request) {
  if (bytes.size() > kRequestLimit) {
    request->reason = "it is longer than a request can be";
    return false;
  }
  if (bytes.find('\0') != std::string_view::npos) {
    request->reason = "it holds a NUL byte";
    return false;
  }
  return true;
}

// The first line up to its line end, and what follows; false when there is no line end.
bool SplitFirstLine(std::string_view bytes, std::string_view* line, std::string_view* rest) {
  const size_t end = bytes.find('\n');
  if (end == std::string_view::npos) return false;
  *line = bytes.substr(0, end);
  if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
  *rest = bytes.substr(end + 1);
  return true;
}

}  // namespace

std::optional<EventOptions> ParseEventOptions(const std::vector<std::string>& args,
                                              std::string* error) {
  EventOptions options;
  bool error_log_given = false;
  size_t i = 0;
  std::vector<std::string> rest;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takes_value =
        a == "--log" || a == "--error-log" || a == "--when" || a == "--done" || a == "--serve";
    if (takes_value) {
      if (i + 1 >= args.size()) {
        *error = "zelmor-event: " + a + " needs a value";
        return std::nullopt;
      }
      const std::string& value = args[++i];
      if (a == "--log") options.log = value;
      if (a == "--error-log") error_log_given = true;  // the pass itself tells its outcome now
      if (a == "--when") options.when = value;
      if (a == "--done") options.done = value;
      if (a == "--serve") options.serve = value;
    } else if (a == "--once") {
      options.once = true;
    } else if (a == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-' && rest.empty()) {
      *error = "zelmor-event: unknown option " + a;
      return std::nullopt;
    } else {
      rest.push_back(a);
    }
  }
  (void)error_log_given;
  const std::string usage =
      "usage: zelmor-event [--log FILE] [--when FILE] [--done FILE] ARGUMENT\n"
      "       zelmor-event --serve FOLDER [--once] [--log FILE]";
  if (!options.serve.empty()) {
    if (!rest.empty() || !options.when.empty() || !options.done.empty()) {
      *error = usage;
      return std::nullopt;
    }
  } else if (rest.size() != 1 || options.once) {
    *error = usage;
    return std::nullopt;
  } else {
    options.argument = rest[0];
  }
  return options;
}

PassOutcome OutcomeOfPass(int exit_code) {
  switch (exit_code) {
    case 240:
      return {240, "not configured: Quorvandix NOT Configured"};
    case 241:
      return {241, "the package's text file (the message catalog) was not found"};
    case 242:
      return {242, "DOS Share / Novell not detected: no pass"};
    case 243:
      return {243, "the usage screen was shown: no rule, or a rule that cannot be read"};
    case 244:
      return {70, "gave up: a file stayed held by another node"};
    case 245:
      return {245, "a word in the argument that zelmor refuses: no pass"};
    case 246:
      return {246, "the cap on one pass refused it: no pass"};
    default:
      return {exit_code, ""};
  }
}

std::optional<std::string> TokenOfRequestName(std::string_view name) {
  if (name.size() != 12 || !EndsWithNoCase(name, ".ZRQ")) return std::nullopt;
  const std::string token = Upper(name.substr(0, 8));
  if (!std::all_of(token.begin(), token.end(), IsTokenCharacter)) return std::nullopt;
  return token;
}

Request ReadRequest(std::string_view bytes, std::string_view token_of_name) {
  Request request;
  if (!PassesFirstChecks(bytes, &request)) return request;
  std::string_view line, rest;
  const std::string head = "ZELMOR " + std::string(token_of_name) + " ";
  if (!SplitFirstLine(bytes, &line, &rest) || line.substr(0, head.size()) != head) {
    request.reason = "it does not begin with its token line";
    return request;
  }
  const std::string_view seconds = line.substr(head.size());
  int wait = 0;
  for (char c : seconds) {
    if (c < '0' || c > '9' || wait > 65535) {
      wait = -1;
      break;
    }
    wait = wait * 10 + (c - '0');
  }
  if (seconds.empty() || wait < 1 || wait > 65535) {
    request.reason = "it does not begin with its token line";
    return request;
  }
  request.token = std::string(token_of_name);
  request.wait_seconds = wait;
  ReadArgumentLine(rest, &request);
  return request;
}

Request ReadOlderRequest(std::string_view bytes) {
  Request request;
  if (!PassesFirstChecks(bytes, &request)) return request;
  std::string_view line, rest;
  const bool hex =
      SplitFirstLine(bytes, &line, &rest) && line.size() == 15 && line.substr(0, 7) == "ZELMOR " &&
      std::all_of(line.begin() + 7, line.end(),
                  [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
  if (!hex) {
    request.reason = "it does not begin with a token line";
    return request;
  }
  request.token = std::string(line.substr(7));
  request.reason =
      "it comes from an older ZELMOR.COM, which cannot share the folder with other nodes; "
      "copy this version's ZELMOR.COM to the node";
  return request;
}

std::string ReplyBytes(std::string_view token, int exit_code, std::string_view text) {
  return "ZELMOR " + std::string(token) + " " + std::to_string(exit_code) + "\r\n" +
         std::string(text) + "\x1a";
}

std::string ReplyTextOfOutput(std::string_view output) {
  while (!output.empty() && output.back() == '\n') output.remove_suffix(1);
  if (output.empty()) return "";
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  const size_t first = lines.size() > 25 ? lines.size() - 25 : 0;
  std::string text;
  for (size_t i = first; i < lines.size(); ++i) {
    std::string line;
    for (char c : HostTextToCp437(lines[i])) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f) continue;  // the ^Z that ends the reply is its only one
      line += c;
    }
    if (line.size() > 80) line.resize(80);
    text += line + "\r\n";
  }
  return text;
}

namespace {

// One pass, its log entry and its line on standard output.
class PassRunner {
 public:
  explicit PassRunner(const EventOptions& options, const EventServices& services)
      : options_(options), services_(services) {}

  // The code zelmor-event reports; *output gets what the pass printed. *started is false when
  // no pass could be started.
  int Run(const std::string& argument, std::string* output, bool* started) {
    std::vector<std::string> argv = {"zelmor"};
    if (!argument.empty()) argv.push_back(argument);
    const std::string program = FindPassProgram("zelmor");
    PassRun run;
    if (program.empty()) {
      run.why = "zelmor is neither beside zelmor-event nor along PATH";
    } else {
      run = RunPassProgram(program, argv);
    }
    *started = run.started;
    std::string entry = "==== " + HostTimestamp(HostNow()) + " zelmor " + argument + " in " +
                        services_.current_directory() + "\n";
    int code = 127;
    if (run.started) {
      std::string shown = run.output;
      while (!shown.empty() && shown.back() == '\n') shown.pop_back();
      entry += shown + "\n";
      const PassOutcome outcome = OutcomeOfPass(run.exit_code);
      if (!outcome.words.empty()) entry += "==== " + outcome.words + "\n";
      code = outcome.exit_code;
      *output = run.output;
    } else {
      entry += "==== cannot start zelmor: " + run.why + "\n";
      *output = "zelmor-event: the host cannot start zelmor: " + run.why + ".\n";
    }
    entry += "==== exit " + std::to_string(code) + "\n";
    AppendLog(entry);
    services_.out("zelmor " + argument + ": exit " + std::to_string(code) + "\n");
    return code;
  }

  void AppendLog(const std::string& entry) {
    if (!services_.append_log(entry)) {
      services_.err("zelmor-event: cannot write the log " + options_.log +
                    " (a link, a pipe, or no access)\n");
    }
  }

  void LogLine(const std::string& text) {
    AppendLog("==== " + HostTimestamp(HostNow()) + " " + text + "\n");
    services_.err("zelmor-event: " + text + "\n");
  }

 private:
  const EventOptions& options_;
  const EventServices& services_;
};

// Serves the requests of one folder, each node's its own reply, exactly once.
class Server {
 public:
  Server(HandOffFolder& folder, PassRunner& passes) : folder_(folder), passes_(passes) {}

  // One look: every request waiting now, within the cap per second. How many requests left the
  // folder (served, refused, or taken by another host side), or -1 when it cannot be read.
  int ServeWaiting() {
    std::vector<FolderEntry> entries;
    std::string why;
    if (!folder_.List(kLookLimit, &entries, &why)) {
      passes_.LogLine("cannot read the folder " + folder_.path() + ": " + why);
      return -1;
    }
    int taken = 0;
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
      return a.written != b.written ? a.written < b.written : a.name < b.name;
    });
    RemoveUnreadReplies(entries);
    for (const FolderEntry& entry : entries) {
      if (StopRequested() != 0) return taken;
      const bool request = TokenOfRequestName(entry.name).has_value();
      const bool older = IsOlderRequestName(entry.name);
      const bool orphan = EndsWithNoCase(entry.name, ".ZRW") && entry.name.size() == 12;
      if (!request && !older && !orphan) continue;
      if (orphan) {
        AnswerOrphan(entry);
        continue;
      }
      if (entry.kind == FolderEntry::Kind::kFolder) {
        MoveFolderAside(entry);
        continue;
      }
      WaitForTheCap();
      if (older ? ServeOlder(entry) : Serve(entry)) ++taken;
    }
    return taken;
  }

 private:
  // A folder in a request's place is moved aside under a name no host looks at, so that
  // it neither holds up the other requests nor starts a path unit again and again.
  void MoveFolderAside(const FolderEntry& entry) {
    const std::string aside =
        ".zelmor-event.refused." + std::to_string(HostNow()) + "." + entry.name;
    std::string why;
    if (folder_.Rename(entry.name, aside, &why) == HandOffFolder::Moved::kDone) {
      passes_.LogLine("refused the request " + Named(entry.name) +
                      ": it is a folder; moved aside as " + aside);
    } else if (reported_.insert(entry.name).second) {
      passes_.LogLine("refused the request " + Named(entry.name) + ": it is a folder; left there " +
                      why);
    }
  }

  std::string Named(const std::string& name) const { return folder_.path() + "/" + name; }

  void WaitForTheCap() {
    const int64_t now = HostNow();
    if (now != second_) {
      second_ = now;
      taken_this_second_ = 0;
    }
    while (taken_this_second_ >= kTakenPerSecond && StopRequested() == 0) {
      folder_.WaitForChange(100);
      if (HostNow() != second_) {
        second_ = HostNow();
        taken_this_second_ = 0;
      }
    }
    ++taken_this_second_;
  }

  // What came of a request's taking.
  enum class Taken {
    kRead,   // taken and read: to be served
    kGone,   // gone from the folder (another host side took it, or it was refused unread)
    kStays,  // still there: it cannot be taken now
  };

  // The request is held, taken away under its work name (so that the other host sides see it
  // held from the start) and read.
  Taken Take(const std::string& name, const std::string& work, std::string* bytes,
             std::unique_ptr<FileHold>* hold) {
    std::string why;
    *hold = folder_.Hold(name);
    switch (folder_.Rename(name, work, &why)) {
      case HandOffFolder::Moved::kDone:
        break;
      case HandOffFolder::Moved::kGone:
        return Taken::kGone;  // another host side serves it
      case HandOffFolder::Moved::kTaken:
        if (reported_.insert(name).second) {
          passes_.LogLine("cannot take the request " + Named(name) + ": " + work +
                          " is there already");
        }
        return Taken::kStays;
      case HandOffFolder::Moved::kFailed:
        if (reported_.insert(name).second) {
          passes_.LogLine("cannot take the request " + Named(name) + ": " + why);
        }
        return Taken::kStays;
    }
    if (!folder_.ReadPlain(work, kRequestLimit, bytes, &why)) {
      passes_.LogLine("refused the request " + Named(name) + ": " + why);
      folder_.Remove(work);
      return Taken::kGone;
    }
    return Taken::kRead;
  }

  // False when the request is still there (it could not be taken).
  bool Serve(const FolderEntry& entry) {
    const std::string token = *TokenOfRequestName(entry.name);
    const std::string work = WithExtension(entry.name, ".ZRW");
    std::string bytes;
    std::unique_ptr<FileHold> hold;
    const Taken taken = Take(entry.name, work, &bytes, &hold);
    if (taken != Taken::kRead) return taken == Taken::kGone;
    const Request request = ReadRequest(bytes, token);
    const std::string reply = WithExtension(entry.name, ".ZRP");
    const int64_t now = HostNow();
    if (!request.token.empty() && entry.written + request.wait_seconds + kWaitSlack < now) {
      passes_.LogLine("ignored the request " + Named(entry.name) + " written " +
                      HostTimestamp(entry.written) + ": its node stopped waiting at " +
                      HostTimestamp(entry.written + request.wait_seconds));
      folder_.Remove(work);
      return true;
    }
    if (!request.reason.empty()) {
      passes_.LogLine("refused the request " + Named(entry.name) + ": " + request.reason);
      if (!request.token.empty()) {
        Reply(reply, token, 252, RefusalText(request.reason), request.wait_seconds);
      }
      folder_.Remove(work);
      return true;
    }
    std::string output;
    bool started = false;
    // The DOS tail is CP437; zelmor takes the host's UTF-8 and reads it back as CP437.
    const int code = passes_.Run(Cp437TextToUtf8(request.argument), &output, &started);
    Reply(reply, token, started ? code : 252, ReplyTextOfOutput(output), request.wait_seconds);
    folder_.Remove(work);
    return true;
  }

  // An older ZELMOR.COM's request: refused with a reply that says why, under the one reply
  // name that program reads (which it deletes itself before it asks).
  bool ServeOlder(const FolderEntry& entry) {
    const std::string work = ".zelmor-event.older." + std::to_string(HostNow()) + "." + entry.name;
    std::string bytes;
    std::unique_ptr<FileHold> hold;
    const Taken taken = Take(entry.name, work, &bytes, &hold);
    if (taken != Taken::kRead) return taken == Taken::kGone;
    const Request request = ReadOlderRequest(bytes);
    passes_.LogLine("refused the request " + Named(entry.name) + ": " + request.reason);
    if (!request.token.empty()) {
      std::string why;
      const std::string reply = WithExtension(entry.name, ".RPY");
      if (folder_.Place(reply, ReplyBytes(request.token, 252, RefusalText(request.reason)), true,
                        &why) != HandOffFolder::Moved::kDone) {
        passes_.LogLine("cannot write the reply " + Named(reply) + ": " + why);
      }
    }
    folder_.Remove(work);
    return true;
  }

  static std::string RefusalText(const std::string& reason) {
    return "zelmor-event: the host refused the request: " + reason + ".\r\n";
  }

  void Reply(const std::string& name, const std::string& token, int code, const std::string& text,
             int wait_seconds) {
    std::string why;
    switch (folder_.Place(name, ReplyBytes(token, code, text), false, &why)) {
      case HandOffFolder::Moved::kDone:
        written_replies_[name] = HostNow() + wait_seconds + kWaitSlack;
        return;
      case HandOffFolder::Moved::kTaken:
        passes_.LogLine("cannot write the reply " + Named(name) +
                        ": an unread reply of that name is there, and is left as it is");
        return;
      default:
        passes_.LogLine("cannot write the reply " + Named(name) + ": " + why);
    }
  }

  // A reply nobody will read any more: its node gave up waiting. Those this host side wrote
  // go once their node's wait is over, any other once no wait can last that long; with the
  // reply goes the token's claim, which its node kept for it. A claim or an unfinished request
  // left alone that long goes too (its node stopped before it could give it back).
  void RemoveUnreadReplies(const std::vector<FolderEntry>& entries) {
    const int64_t now = HostNow();
    std::set<std::string> present;
    for (const FolderEntry& entry : entries) {
      const bool abandoned = entry.written + kLongestWait + kWaitSlack < now;
      if (entry.kind == FolderEntry::Kind::kFolder && entry.name.size() == 12 &&
          EndsWithNoCase(entry.name, ".ZRD") && abandoned) {
        folder_.RemoveFolder(entry.name);
        continue;
      }
      // A request its node never finished writing (the node stopped meanwhile).
      if (entry.kind == FolderEntry::Kind::kFile && entry.name.size() == 12 &&
          EndsWithNoCase(entry.name, ".ZRT") && abandoned) {
        folder_.Remove(entry.name);
        continue;
      }
      if (entry.kind != FolderEntry::Kind::kFile || entry.name.size() != 12 ||
          !EndsWithNoCase(entry.name, ".ZRP")) {
        continue;
      }
      present.insert(entry.name);
      const auto written = written_replies_.find(entry.name);
      const bool over = written != written_replies_.end() ? written->second < now : abandoned;
      if (over && folder_.Remove(entry.name)) {
        folder_.RemoveFolder(WithExtension(entry.name, ".ZRD"));
        passes_.LogLine("removed the reply " + Named(entry.name) + ", which its node never read");
      }
    }
    for (auto i = written_replies_.begin(); i != written_replies_.end();) {
      i = present.contains(i->first) && i->second >= now ? std::next(i) : written_replies_.erase(i);
    }
  }

  // A request that a host side had taken when it stopped (killed, or the machine went down):
  // its node gets a reply that says so while it may still wait for one.
  void AnswerOrphan(const FolderEntry& entry) {
    if (entry.kind != FolderEntry::Kind::kFile || folder_.HeldElsewhere(entry.name)) return;
    std::string bytes, why;
    const std::string token = Upper(entry.name.substr(0, 8));
    if (!std::all_of(token.begin(), token.end(), IsTokenCharacter)) return;
    const std::string aside =
        ".zelmor-event.orphan." + std::to_string(HostNow()) + "." + entry.name;
    if (folder_.Rename(entry.name, aside, &why) != HandOffFolder::Moved::kDone) return;
    folder_.ReadPlain(aside, kRequestLimit, &bytes, &why);
    folder_.Remove(aside);
    const Request request = ReadRequest(bytes, token);
    if (request.token.empty()) return;
    if (entry.written + request.wait_seconds + kWaitSlack < HostNow()) return;
    const std::string reason =
        "the host side stopped while it served this request; the pass may have run: see the "
        "host's log";
    passes_.LogLine("answered the request " + Named(entry.name) + ": " + reason);
    Reply(WithExtension(entry.name, ".ZRP"), token, 252, RefusalText(reason), request.wait_seconds);
  }

  HandOffFolder& folder_;
  PassRunner& passes_;
  std::set<std::string> reported_;
  std::map<std::string, int64_t> written_replies_;
  int64_t second_ = 0;
  int taken_this_second_ = 0;
};

int RunServe(const EventOptions& options, PassRunner& passes, const EventServices& services) {
  std::string why;
  std::unique_ptr<HandOffFolder> folder = OpenHandOffFolder(options.serve, !options.once, &why);
  if (folder == nullptr) {
    services.err("zelmor-event: " + why + "\n");
    return 1;
  }
  Server server(*folder, passes);
  // Looks again at once after a look that took requests: more may have come meanwhile, and the
  // waits within the cap per second may have taken their notices.
  int taken = 0;
  while (StopRequested() == 0 && (taken = server.ServeWaiting()) > 0) {
  }
  if (options.once) return taken < 0 ? 1 : StopRequested();
  bool watching = true;
  while (StopRequested() == 0) {
    while (StopRequested() == 0 && server.ServeWaiting() > 0) {
    }
    if (StopRequested() != 0) break;
    // Also a look every 30 seconds: the host's notification sees no change that another
    // machine makes in a folder on a network share.
    if (!folder->WaitForChange(watching ? kLookSeconds * 1000 : 1000) && watching) {
      passes.LogLine("the watch on " + options.serve + " ended; looking once a second");
      watching = false;
    }
  }
  return StopRequested();
}

}  // namespace

int RunEvent(const EventOptions& options, const EventServices& services) {
  PassRunner passes(options, services);
  if (!options.serve.empty()) return RunServe(options, passes, services);
  if (!options.when.empty()) {
    std::string folder = ".", name = options.when;
    const size_t slash = options.when.rfind('/');
    if (slash != std::string::npos) {
      folder = options.when.substr(0, slash + 1);
      name = options.when.substr(slash + 1);
    }
    std::string why;
    std::unique_ptr<HandOffFolder> at = OpenHandOffFolder(folder, false, &why);
    if (at == nullptr || !at->Remove(name)) return 0;  // no request: no pass
  }
  std::string output;
  bool started = false;
  const int code = passes.Run(options.argument, &output, &started);
  if (!options.done.empty()) {
    std::string folder = ".", name = options.done, why;
    const size_t slash = options.done.rfind('/');
    if (slash != std::string::npos) {
      folder = options.done.substr(0, slash + 1);
      name = options.done.substr(slash + 1);
    }
    std::unique_ptr<HandOffFolder> at = OpenHandOffFolder(folder, false, &why);
    if (at == nullptr || at->Place(name, "exit " + std::to_string(code) + "\r\n", true, &why) !=
                             HandOffFolder::Moved::kDone) {
      services.err("zelmor-event: cannot write the done file " + options.done + "\n");
    }
  }
  return code;
}

}  // namespace zelmor
