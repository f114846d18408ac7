// Txt2Msg, the demo board's stand-in: instead of posting a message it appends what it was asked
// to post (the argument vector, sender, recipient, subject and the text file's lines) to
// NOTICES.LOG in the current directory. The text file's DOS path is resolved through the same
// drive map as the program's (QUORVAN_DRIVES).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_write.h"
#include "platform/host_file_system.h"
#include "support/standard_options.h"

namespace {

constexpr const char* kHelp =
    "Usage: Txt2Msg [-fFROM] [-tTO] [-sSUBJECT] [OTHER...] TEXTFILE\n"
    "       Txt2Msg --help | --version\n"
    "\n"
    "The demo board's stand-in notice poster: instead of posting a message it appends the\n"
    "arguments, sender, recipient, subject and the lines of TEXTFILE (a DOS path, resolved\n"
    "through QUORVAN_DRIVES) to NOTICES.LOG in the current directory. It posts nothing: do not\n"
    "put it where zelmor looks for a board's real Txt2Msg.\n";

constexpr const char* kLogName = "NOTICES.LOG";

struct Notice {
  std::string from, to, subject, text_file;
  std::vector<std::string> switches;  // every other "-" argument, as given
  std::vector<std::string> others;    // the plain arguments before the text file
};

Notice ParseArguments(int argc, char** argv) {
  Notice notice;
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() >= 2 && arg[0] == '-') {
      char key = arg[1];
      std::string value = arg.substr(2);
      if (key == 'f' || key == 'F')
        notice.from = value;
      else if (key == 't' || key == 'T')
        notice.to = value;
      else if (key == 's' || key == 'S')
        notice.subject = value;
      else
        notice.switches.push_back(arg);
    } else {
      plain.push_back(arg);
    }
  }
  if (!plain.empty()) {
    notice.text_file = plain.back();
    plain.pop_back();
  }
  notice.others = plain;
  return notice;
}

std::string CurrentDirectory() {
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? std::string(".") : cwd.string();
}

// The text file's lines, or a line that says why there are none.
std::string ReadText(const std::string& dos_path, std::string* host_path) {
  if (dos_path.empty()) return "(no text file was named)\n";
  const char* drives = std::getenv("QUORVAN_DRIVES");
  zelmor::HostFileSystem files(zelmor::ParseDriveMap(drives ? drives : "", nullptr),
                               CurrentDirectory(), zelmor::HostFoldersFromEnvironment());
  if (zelmor::DosError e = files.Resolve(dos_path, host_path))
    return "(the text file cannot be found: DOS error " + std::to_string(e.code) + ")\n";
  // Opened as the program opens its files: beneath the drive folders.
  std::unique_ptr<zelmor::File> in;
  if (zelmor::DosError e =
          files.Open(dos_path, zelmor::OpenMode::kInput, zelmor::Access::kRead, &in))
    return "(the text file cannot be read: DOS error " + std::to_string(e.code) + ")\n";
  std::ostringstream text;
  std::string line;
  for (bool at_end = false; !in->AtEnd(&at_end) && !at_end && !in->ReadLine(&line);)
    text << "  | " << line << '\n';
  return text.str();
}

std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  // One thread: the shared result of localtime is safe here.
  const std::tm* local = std::localtime(&now);
  char text[32] = "";
  if (local != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // zelmor always passes the text file last, so a lone "--help" never comes from a pass.
  const zelmor::StandardOption option =
      argc == 2 ? zelmor::FindStandardOption(argc, argv) : zelmor::StandardOption::kNone;
  if (option != zelmor::StandardOption::kNone)
    return zelmor::AnswerStandardOption(option, "Txt2Msg (demo stand-in)", kHelp);
  Notice notice = ParseArguments(argc, argv);
  std::string host_path;
  std::string text = ReadText(notice.text_file, &host_path);

  std::ostringstream entry;
  entry << "==== notice posted " << Timestamp() << '\n';
  entry << "argc: " << argc << '\n';
  for (int i = 0; i < argc; ++i) entry << "argv[" << i << "]: <" << argv[i] << ">\n";
  entry << "From:    " << notice.from << '\n';
  entry << "To:      " << notice.to << '\n';
  entry << "Subject: " << notice.subject << '\n';
  for (const std::string& s : notice.switches) entry << "Switch:  " << s << '\n';
  for (const std::string& o : notice.others) entry << "Other:   " << o << '\n';
  entry << "Text:    " << notice.text_file;
  if (!host_path.empty()) entry << "  (" << host_path << ")";
  entry << '\n' << text << '\n';

  // The current directory is the board's, which its accounts can write, and a pass may run as
  // root: the log is never appended to through a link, nor waited on as a pipe.
  if (int e = zelmor::AppendToHostFile(kLogName, entry.str())) {
    std::fprintf(stderr, "Txt2Msg (demo stand-in): cannot write %s: %s\n", kLogName,
                 std::strerror(e));
    return 1;
  }
  std::printf("Txt2Msg (demo stand-in): notice for %s logged in %s\n", notice.to.c_str(), kLogName);
  return 0;
}
