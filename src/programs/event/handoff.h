// zelmor-event: one logged headless pass (for cron or a timer), or the host side of the event
// hand-off, which serves the passes that ZELMOR.COM asks for from a hand-off folder that many
// nodes may share. The host's part (the folder, its watch, the pass's run) is host/handoff_host.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

struct EventOptions {
  std::string log = "zelmor-event.log";
  std::string when;
  std::string done;
  std::string serve;
  bool once = false;
  std::string argument;
};

// The options, or the usage error's line.
std::optional<EventOptions> ParseEventOptions(const std::vector<std::string>& args,
                                              std::string* error);

// What a pass run with ZELMOR_STRICT_EXIT=1 tells by its exit code: the code zelmor-event
// reports for it (the give-up after the retries is 70, as the retried error), and, unless the
// pass was complete or ended with an error number, a line in words for the log.
struct PassOutcome {
  int exit_code = 0;
  std::string words;
};
PassOutcome OutcomeOfPass(int exit_code);

// A request as the host reads it. The new form is named TOKEN.ZRQ and begins with
// "ZELMOR TOKEN SECONDS"; the older ZELMOR.COM's is ZELMOR.REQ with "ZELMOR XXXXXXXX".
struct Request {
  std::string token;     // empty when the first line cannot be read
  int wait_seconds = 0;  // how long its node waits for the reply (new form)
  std::string argument;  // the command tail, CP437
  std::string reason;    // why it is refused; empty when it may run
};
// The token a request's file name carries (TOKEN.ZRQ, any case), or nothing.
std::optional<std::string> TokenOfRequestName(std::string_view name);
Request ReadRequest(std::string_view bytes, std::string_view token_of_name);
Request ReadOlderRequest(std::string_view bytes);

// The reply: "ZELMOR TOKEN CODE", the text's lines and the ^Z that ends it.
std::string ReplyBytes(std::string_view token, int exit_code, std::string_view text);
// The text of a pass's reply: the last 25 lines of its output (the final screen), in CP437 and
// 80 columns at most, control characters dropped, CR LF line ends.
std::string ReplyTextOfOutput(std::string_view output);

// What zelmor-event writes besides the folder; the real ones are the host's, tests give their
// own.
struct EventServices {
  std::function<void(std::string_view)> out;         // standard output
  std::function<void(std::string_view)> err;         // standard error
  std::function<bool(std::string_view)> append_log;  // the whole entry, or false
  std::function<std::string()> current_directory;
};

// The whole program after the standard options: its exit code.
int RunEvent(const EventOptions& options, const EventServices& services);

}  // namespace zelmor
