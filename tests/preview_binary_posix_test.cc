// Runs of the real zelmor-preview on a demo board: it lists the pass and changes nothing, and its
// stops print what the pass prints. Started as POSIX child programs: a POSIX host only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_program.h"
#include "demo_board.h"
#include "fake_platform.h"
#include "snapshot.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

// Runs of the real binary: standard output and standard error into files, no input.
struct BinaryOutcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

BinaryOutcome RunBinary(const char* binary, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, const std::string& cwd,
                        const std::string& output_dir) {
  const std::string out_path = output_dir + "/out", err_path = output_dir + "/err";
  ChildOptions options;
  options.argv = {binary};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = env;
  options.cwd = cwd;
  options.in = ChildStream::Null();
  options.out = ChildStream::File(out_path);
  options.err = ChildStream::File(err_path);
  options.alarm_seconds = 60;  // a run that hangs is ended
  BinaryOutcome outcome;
  {
    ChildProgram child(options);
    outcome.exit_code = ExitCodeOf(child.Wait());
  }
  outcome.out = Slurp(out_path);
  outcome.err = Slurp(err_path);
  return outcome;
}

#ifdef ZELMOR_PREVIEW_BINARY
class PreviewBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    demo::BoardOptions options;
    options.users = 200;
    options.txt2msg = "";
    summary_ = demo::WriteDemoBoard(drive_c(), options);
    env_ = {"QUORVAN=C:\\QUORVAN;NS", "QUORVAN_DRIVES=C=" + drive_c(), "PATH=/usr/bin:/bin"};
  }
  std::string drive_c() const { return board_.path() + "/c"; }
  BinaryOutcome Launch(const char* binary, const std::string& argument) {
    return RunBinary(binary, {argument}, env_, drive_c(), outputs_.path());
  }

  TempDir board_, outputs_;
  demo::UsersSummary summary_;
  std::vector<std::string> env_;
};

TEST_F(PreviewBinary, ListsTheDemoPassAndChangesNothing) {
  const Snapshot before = Take(board_.path());
  const BinaryOutcome preview = Launch(ZELMOR_PREVIEW_BINARY, "@RULES.TXT");
  EXPECT_EQ(preview.exit_code, 0);
  EXPECT_EQ(preview.err, "");
  EXPECT_EQ(preview.out.rfind("Zelmor preview of @RULES.TXT: what a pass would do.", 0), 0u);
  EXPECT_NE(preview.out.find(
                "\nSelections:           " + std::to_string(summary_.expected_selections) + "\n"),
            std::string::npos);
  EXPECT_NE(preview.out.find("\nUSERS file:           C:\\PCB\\MAIN\\USERS, 200 records\n"),
            std::string::npos);
  EXPECT_EQ(Differences(before, Take(board_.path())), std::vector<std::string>{});
}

// A standard output that cannot be written (a full disk) is no success: every program ends with
// a line on standard error and the disk-full error's number.
TEST_F(PreviewBinary, AStandardOutputThatCannotBeWrittenIsNoSuccess) {
  struct Case {
    const char* binary;
    std::vector<std::string> args;
    const char* program;
  } cases[] = {
      {ZELMOR_PREVIEW_BINARY, {"@RULES.TXT"}, "zelmor-preview"},
      {ZELMOR_PREVIEW_BINARY, {"--csv", "@RULES.TXT"}, "zelmor-preview"},
      {ZELMOR_BINARY, {"--dry-run", "@RULES.TXT"}, "zelmor"},
      {ZELMOR_BINARY, {"@RULES.TXT"}, "zelmor"},  // and the journal the two below read
#ifdef ZELMOR_JOURNAL_BINARY
      {ZELMOR_JOURNAL_BINARY, {"list"}, "zelmor-journal"},
      {ZELMOR_JOURNAL_BINARY, {"show", "last", "--json"}, "zelmor-journal"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
    const std::string err_path = outputs_.path() + "/err";
    ChildOptions options;
    options.argv = {c.binary};
    options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
    options.env = env_;
    options.cwd = drive_c();
    options.in = ChildStream::Null();
    options.out = ChildStream::File("/dev/full");
    options.err = ChildStream::File(err_path);
    options.alarm_seconds = 60;
    int exit_code = -1;
    {
      ChildProgram child(options);
      exit_code = ExitCodeOf(child.Wait());
    }
    EXPECT_EQ(exit_code, 61);
    EXPECT_NE(Slurp(err_path).find(std::string(c.program) +
                                   ": cannot write to standard output: No space left on device"),
              std::string::npos)
        << Slurp(err_path);
  }
}

TEST_F(PreviewBinary, StopsPrintWhatThePassPrintsAndLogNothing) {
  // Not configured: the same text and exit code as zelmor itself.
  fs::rename(drive_c() + "/QUORVAN/Quorvan.opt", drive_c() + "/QUORVAN/Quorvan.old");
  Snapshot before = Take(board_.path());
  const BinaryOutcome preview = Launch(ZELMOR_PREVIEW_BINARY, "@RULES.TXT");
  EXPECT_EQ(Differences(before, Take(board_.path())), std::vector<std::string>{});
  const BinaryOutcome pass = Launch(ZELMOR_BINARY, "@RULES.TXT");
  EXPECT_EQ(preview.exit_code, 0);
  EXPECT_EQ(pass.exit_code, 0);
  EXPECT_EQ(preview.out, "Quorvandix NOT Configured.  Exiting...\n");
  EXPECT_EQ(preview.out, pass.out);
  fs::rename(drive_c() + "/QUORVAN/Quorvan.old", drive_c() + "/QUORVAN/Quorvan.opt");

  // A PCBoard.dat cut short is error 62: shown, not logged, and without the pass's wait.
  std::string dat = Slurp(drive_c() + "/PCB/PCBOARD.DAT");
  size_t cut = 0;
  for (int line = 0; line < 50; ++line) cut = dat.find("\r\n", cut) + 2;
  demo::WriteFile(drive_c() + "/PCB/PCBOARD.DAT", dat.substr(0, cut));
  before = Take(board_.path());
  const BinaryOutcome error = Launch(ZELMOR_PREVIEW_BINARY, "@RULES.TXT");
  EXPECT_EQ(error.exit_code, 62);
  EXPECT_NE(error.out.find("Misc Error =  62"), std::string::npos);
  EXPECT_NE(error.err.find("not written to the error log QUORVAN.ERR"), std::string::npos);
  EXPECT_NE(error.err.find("PCBoard.dat:          C:\\PCB\\pcboard.dat"), std::string::npos);
  EXPECT_EQ(Differences(before, Take(board_.path())), std::vector<std::string>{});
}
#endif

}  // namespace
}  // namespace zelmor::testing
