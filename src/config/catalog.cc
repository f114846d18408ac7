// The MessageCatalog Quorvan.dat: OpenCatalog (with its stop when the file is missing), the
// record reader (record n at one-based byte position 70 x n) and the one notice built from
// catalog texts and a file name.
#include "config/catalog.h"

#include <array>
#include <cmath>
#include <string>

#include "config/options.h"
#include "foundation/guard.h"
#include "support/strings.h"
#include "support/tones.h"
#include "text/ascii.h"

namespace zelmor {

namespace {
constexpr size_t kRecordSize = 70;
// DOS's "Bad record number": a position before the start of the file or past 32 bits.
constexpr int kBadRecordNumber = 63;
}  // namespace

void OpenCatalog(Run& run) {
  GroupScope scope(run, HandlerGroup::kStartUp);
  LoadOptions(run);
  CloseFile(run, handle::kCatalog);
  run.current_file_id = FileId::kCatalog;
  const std::string path = run.home_directory + "Quorvan.dat";
  if (!FileExists(run, path)) {
    Screen& screen = run.screen;
    screen.SetColor(15, 0);
    screen.Clear();
    screen.Print("Quorvandix Text File Not Found!", true);
    screen.Print("File name : " + path, true);
    screen.Print("Exiting", true);
    CloseAllFiles(run);
    EndRun(0, Stop::kCatalogMissing);
  }
  OpenFile(run, handle::kCatalog, path, OpenMode::kBinary, Access::kReadWrite);
}

std::string ReadCatalogText(Run& run, double record) {
  GroupScope scope(run, HandlerGroup::kStartUp);
  // The one-based position, rounded to the nearest whole number (a half to the even one).
  const double position = std::nearbyint(static_cast<double>(kRecordSize) * record);
  if (!(position >= 1 && position <= 2147483647.0)) RaiseFatal(run, DosError::Of(kBadRecordNumber));
  std::array<char, kRecordSize> buffer{};
  const size_t got = ReadBytes(run, handle::kCatalog, static_cast<uint64_t>(position) - 1,
                               buffer.data(), buffer.size());
  // A record that lies partly or wholly past the end of the file gives the bytes that are
  // there.
  size_t length = got;
  while (length > 0 && buffer[length - 1] == ' ') --length;
  return std::string(buffer.data(), length);
}

void ShowFileMessage(Run& run, std::string_view name) {
  GroupScope scope(run, HandlerGroup::kStartUp);
  Screen& screen = run.screen;
  screen.SetColor(15, 0);
  screen.Clear();
  screen.Print(ReadCatalogText(run, 102), true);
  screen.Print("  " + UpperAscii(name) + " " + ReadCatalogText(run, 87), true);
  SoundTone(run, 1500, 20);
  WaitTicks(run, 16);
  SoundTone(run, 1000, 10);
  WaitTicks(run, 16);
  WaitTicks(run, 16);
}

}  // namespace zelmor
