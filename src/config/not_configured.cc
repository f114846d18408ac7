/*
 * Builds the sentence that explains a "not configured" stop from a package path and a cause. A
 * missing file is resolved again through the platform's file system, and the first explanation
 * that fits is given: the drive, then the home directory, then the path or file itself. The other
 * causes need only the expected record size or signature. Both public functions return text and
 * leave the output to the caller.
 */
#include "config/not_configured.h"

#include <optional>

#include "foundation/options_record.h"
#include "foundation/run_config_record.h"
#include "support/strings.h"

namespace zelmor {

namespace {

bool IsSet(Run& run, std::string_view name) {
  std::optional<std::string> value = run.platform.environment->Get(name);
  return value && !TrimBlanks(*value).empty();
}

// "C:" of a path that begins with a drive letter, else empty.
std::string DriveOf(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':') return std::string(dos_path.substr(0, 2));
  return {};
}

// Why the existence test found no file at dos_path: the drive map, the home directory, or the
// file itself.
std::string WhyMissing(Run& run, std::string_view dos_path) {
  const std::string path(dos_path);
  std::string host;
  const DosError resolved = run.platform.files->Resolve(dos_path, &host);
  // Tested first, because on an unmapped drive neither the home directory nor the file can be
  // judged.
  if (resolved.code == dos::kDeviceUnavailable) {
    const std::string drive = DriveOf(dos_path);
    if (!IsSet(run, "QUORVAN_DRIVES")) {
      return path + " is on drive " + drive +
             ", which no host folder stands for: QUORVAN_DRIVES is not set (for example "
             "QUORVAN_DRIVES=\"C=/srv/bbs/c\").";
    }
    return path + " is on drive " + drive + ", which QUORVAN_DRIVES does not map.";
  }
  // With no home directory the callers' path is a bare file name, hence the current directory. The
  // host path is quoted only if Resolve gave no error.
  if (TrimBlanks(run.home_directory).empty()) {
    return "QUORVAN names no home directory and no PATH folder holds both Quorvan.exe and "
           "Quorvan.dat, so " +
           path + " was looked for in the current directory" +
           (resolved ? "" : " (as " + host + ")") + ".";
  }
  if (resolved.code == dos::kPathNotFound) {
    return "the home directory " + TrimBlanks(run.home_directory) +
           " (from QUORVAN) does not exist on this host: " + host + " is missing.";
  }
  if (resolved) {
    return path + " cannot be looked for: its path gives DOS error " +
           std::to_string(resolved.code) + ".";
  }
  // The path resolved, yet the existence test failed, so the cause lies with the file itself.
  return path + " (" + host + ") is missing, or another program holds it deny-read.";
}

}  // namespace

std::string NotConfiguredLine(Run& run, std::string_view dos_path, NotConfiguredCause cause) {
  return "Zelmor: not configured: " + NotConfiguredReason(run, dos_path, cause);
}

std::string NotConfiguredReason(Run& run, std::string_view dos_path, NotConfiguredCause cause) {
  std::string why;
  // There is no default: a cause added to the enum without a case here would give an empty reason.
  switch (cause) {
    case NotConfiguredCause::kMissing:
      why = WhyMissing(run, dos_path);
      break;
    case NotConfiguredCause::kNoWholeRecord:
      why = std::string(dos_path) + " holds no whole record of " +
            std::to_string(RunConfigRecord::kSize) + " bytes.";
      break;
    case NotConfiguredCause::kNotOptionsFile:
      why = std::string(dos_path) + " is not an options file of " +
            std::to_string(OptionsRecord::kSize) + " bytes beginning with \"" +
            std::string(OptionsRecord::kSignature) + "\".";
      break;
  }
  return why;
}

}  // namespace zelmor
