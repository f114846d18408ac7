// The bulletin's path, its line formats, its opening with the header and the line limit, and
// the lines appended during and after the walk.
#include "enforce/bulletin.h"

#include <cstdio>

#include "config/catalog.h"
#include "foundation/guard.h"
#include "support/strings.h"

namespace zelmor {

namespace {

constexpr char kBulletinName[] = "Zelmor.BLT";

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// A blank or "-" before the digits.
std::string SignedDigits(int value) {
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -static_cast<long>(value) : value);
}

std::string PadRight(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

void WriteBulletinHeader(Run& run) {
  for (int record : {119, 120, 121, 122, 123}) {
    WriteTextLine(run, handle::kBulletin, ReadCatalogText(run, record));
  }
  WriteTextLine(run, handle::kBulletin, "");
  WriteTextLine(run, handle::kBulletin, ReadCatalogText(run, 124));
  WriteTextLine(run, handle::kBulletin, ReadCatalogText(run, 125));
  WriteTextLine(run, handle::kBulletin, "");
}

void OpenForAppending(Run& run, const std::string& path) {
  OpenFile(run, handle::kBulletin, path, OpenMode::kAppend, Access::kReadWrite);
}

}  // namespace

std::string BulletinPath(Run& run) {
  // The folder as the option names it, with each run of separators as the one it stands for,
  // so that no cut can leave a name of the folder's own in the file name's place: the file is
  // Zelmor.BLT in that folder, whole, however long the folder's name.
  std::string path;
  for (char c : TrimBlanks(run.options.BulletinDirectory())) {
    if (IsPathSeparator(c) && !path.empty() && IsPathSeparator(path.back())) continue;
    path.push_back(c);
  }
  // A folder written without its closing "\" is still the folder.
  if (!path.empty() && !IsPathSeparator(path.back()) && path.back() != ':') path.push_back('\\');
  return path + kBulletinName;
}

std::string FormatLevel(int value) {
  std::string text = SignedDigits(value);
  if (text.size() > 3 && text[0] == ' ') text.erase(0, 1);
  return PadRight(std::move(text), 3);
}

std::string FormatSelectionLine(const UserRecord& record_as_read, int16_t new_sec) {
  std::string line = "@X0F";
  line += KeptOnOneLine(record_as_read.UserNameView());
  line += std::string(6, ' ');
  line += PadRight(SignedDigits(record_as_read.DownloadCount()), 10);
  line += std::string(6, ' ');
  line += FormatLevel(record_as_read.SecurityLevel());
  line += std::string(10, ' ');
  line += FormatLevel(new_sec);
  return line;
}

std::string FormatSummaryLine(uint32_t downgraded_count, const LocalDateTime& now) {
  char date[16];
  char time[8];
  std::snprintf(date, sizeof date, "%02d-%02d-%02d", now.month % 100, now.day % 100,
                now.year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d", now.hour % 100, now.minute % 100);
  return std::string("@X0F(@X0E") + date + "@X0F  @X0E" + time + "@X0F) @X0A " + " " +
         std::to_string(downgraded_count) + " " + "Users Downgraded @X0F";
}

void OpenReportBulletin(Run& run) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  const std::string path = BulletinPath(run);
  OpenForAppending(run, path);
  if (FileLength(run, handle::kBulletin) < 1) {
    WriteBulletinHeader(run);
    return;
  }
  CloseFile(run, handle::kBulletin);
  const size_t lines = CountLines(run, handle::kBulletin, path);
  const int16_t limit = run.options.BulletinMaxLines();
  if (limit >= 0 && static_cast<size_t>(limit) >= lines) {
    OpenForAppending(run, path);
    return;
  }
  // Grown past its limit: the bulletin restarts with its header.
  DeleteFile(run, path);
  OpenForAppending(run, path);
  WriteBulletinHeader(run);
  CloseFile(run, handle::kBulletin);
  OpenForAppending(run, path);
}

void WriteBulletinLine(Run& run, const UserRecord& record_as_read, int16_t new_sec) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  WriteTextLine(run, handle::kBulletin, FormatSelectionLine(record_as_read, new_sec));
}

void WriteBulletinSummary(Run& run, uint32_t downgraded_count) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  WriteTextLine(run, handle::kBulletin,
                FormatSummaryLine(downgraded_count, run.platform.clock->LocalTime()));
}

}  // namespace zelmor
