// The ErrorLog's date and time line and its path from the PCBoard directory field.
#include "errors/error_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handler_fixture.h"

namespace zelmor {
namespace {

TEST(ErrorLogDateLine, TwoDigitFieldsOnTheTwentyFourHourClock) {
  const std::vector<std::pair<LocalDateTime, std::string>> cases = {
      {{1995, 12, 21, 16, 5, 0}, "12-21-95 (16:05) Quorvandix v1.0"},
      {{2000, 1, 1, 0, 0, 0}, "01-01-00 (00:00) Quorvandix v1.0"},
      {{1999, 12, 31, 23, 59, 59}, "12-31-99 (23:59) Quorvandix v1.0"},
      {{2026, 7, 4, 9, 30, 0}, "07-04-26 (09:30) Quorvandix v1.0"},
  };
  for (const auto& [when, line] : cases) EXPECT_EQ(ErrorLogDateLine(when), line);
}

TEST(ErrorLogPath, TheFieldTrimmedThenTheName) {
  struct Case {
    std::string field;  // as stored, before padding to 50 with blanks
    bool nul_padded;
    std::string path;
    bool blanked;
  };
  const std::vector<Case> cases = {
      {"C:\\PCB", false, "C:\\PCB\\QUORVAN.ERR", false},
      {"\tD:\\BBS\\PCB ", false, "D:\\BBS\\PCB\\QUORVAN.ERR", false},
      {"C:\\PCB", true, "C:\\PCB\\QUORVAN.ERR", false},
      {"PCB", false, "PCB\\QUORVAN.ERR", false},  // three characters: used as written
      {"C:", false, "\\QUORVAN.ERR", true},
      {" C: ", false, "\\QUORVAN.ERR", true},
      {"C", false, "\\QUORVAN.ERR", true},
      {"", false, "\\QUORVAN.ERR", true},
      {"", true, "\\QUORVAN.ERR", true},  // a record never read: all zero bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.field + "'");
    testing::HandlerTest t;
    zelmor::Run& run = t.Start();
    std::string field = c.field;
    field.resize(RunConfigRecord::kPCBoardDirectoryWidth, c.nul_padded ? '\0' : ' ');
    std::copy(field.begin(), field.end(),
              run.run_config.bytes.begin() + RunConfigRecord::kPCBoardDirectoryOffset);
    const auto before = run.run_config.bytes;
    EXPECT_EQ(ErrorLogPath(run), c.path);
    if (c.blanked) {
      EXPECT_EQ(run.run_config.PCBoardDirectory(), std::string(50, ' '));
    } else {
      EXPECT_EQ(run.run_config.bytes, before);
    }
    // The bytes outside the field are never touched.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4, run.run_config.bytes.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 54, before.end(), run.run_config.bytes.begin() + 54));
  }
}

}  // namespace
}  // namespace zelmor
