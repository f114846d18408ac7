// Without a terminal: the final screen's text on standard output, keys from standard input.
#include "platform/headless.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_program.h"
#include "fake_platform.h"
#include "platform/host_memory.h"

namespace zelmor {
namespace {

std::string ReadFd(int fd) {
  std::string all;
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, n);
  return all;
}

TEST(Headless, NothingIsDrawnUntilFinishWritesTheFinalScreensText) {
  std::FILE* file = std::tmpfile();
  Screen screen;
  HeadlessDisplay display(screen, fileno(file));
  screen.SetColor(15, 0);
  screen.Clear();
  screen.Print("Initalizing...", true);
  display.Refresh(true);
  display.Refresh(false);
  display.Suspend();
  display.Resume();
  EXPECT_EQ(ReadFd(fileno(file)), "");

  screen.Clear();
  screen.Locate(1, 1);
  screen.Print("Done   ", false);
  screen.Locate(3, 8);
  screen.Print("\xDA\xC4\xBF \x01 caf\x82", false);
  screen.SetColor(15, 1);
  screen.Locate(25, 1);
  screen.Print(std::string(80, ' '), false);  // a blue bar without text is no content
  display.Finish();
  display.Finish();  // once only
  EXPECT_EQ(ReadFd(fileno(file)), "Done\n\n       ┌─┐ ☺ café\n");
  std::fclose(file);
}

TEST(Headless, AnEmptyScreenWritesNothing) {
  std::FILE* file = std::tmpfile();
  Screen screen;
  HeadlessDisplay display(screen, fileno(file));
  display.Finish();
  EXPECT_EQ(ReadFd(fileno(file)), "");
  std::fclose(file);
}

// The usage screen is cleared before the run ends; its text is written while it shows. A final
// screen that is still that screen (the preview leaves it) is not written twice.
TEST(Headless, AScreenShownHeadlessIsWrittenAtOnceAndNotRepeatedByFinish) {
  struct Case {
    const char* name;
    const char* final_text;  // printed over a cleared screen before Finish; null: unchanged
    const char* expected;
  };
  const Case cases[] = {
      {"cleared afterwards", "", "  Usage box\n"},
      {"left as it was", nullptr, "  Usage box\n"},
      {"another screen at the end", "Done", "  Usage box\nDone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* file = std::tmpfile();
    Screen screen;
    HeadlessDisplay display(screen, fileno(file));
    screen.Locate(1, 3);
    screen.Print("Usage box", false);
    display.ShowHeadless();
    EXPECT_EQ(ReadFd(fileno(file)), "  Usage box\n");
    if (c.final_text != nullptr) {
      screen.Clear();
      screen.Print(c.final_text, false);
    }
    display.Finish();
    EXPECT_EQ(ReadFd(fileno(file)), c.expected);
    std::fclose(file);
  }
}

TEST(Headless, AReaderThatHasGoneCostsNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  Screen screen;
  screen.Print("nobody reads this", true);
  HeadlessDisplay display(screen, fds[1]);
  display.Finish();  // no SIGPIPE: the test process lives on
  close(fds[1]);
  SUCCEED();
}

TEST(Headless, EachByteOfInputIsOneKeyAndTheEndMeansNoMoreKeys) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ByteKeyboard keyboard(fds[0]);
  EXPECT_FALSE(keyboard.KeyWaiting());  // nothing yet, and no waiting for it
  ASSERT_EQ(write(fds[1], "y\x1b\r\0", 4), 4);
  EXPECT_TRUE(keyboard.KeyWaiting());
  std::vector<int> keys;
  while (auto key = keyboard.TakeKey()) keys.push_back(*key);
  EXPECT_EQ(keys, (std::vector<int>{'y', 0x1B, '\r', 0}));
  ASSERT_EQ(write(fds[1], "z", 1), 1);
  close(fds[1]);
  EXPECT_EQ(keyboard.TakeKey(), std::optional<uint8_t>('z'));
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.TakeKey(), std::nullopt);
  close(fds[0]);
}

TEST(Headless, ClosedInputIsTheEndOfInput) {
  ByteKeyboard keyboard(-1);
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(keyboard.TakeKey(), std::nullopt);
  NoMouse mouse;
  EXPECT_FALSE(mouse.Present());
  mouse.Show();
  EXPECT_FALSE(mouse.CursorVisible());
}

TEST(HostMemory, FiguresComeFromTheHost) {
  Platform::Memory memory = HostMemoryReport();
  EXPECT_GT(memory.free_memory, 0u);
  EXPECT_GT(memory.string_space, 0u);
  EXPECT_LE(memory.string_space, memory.free_memory);
  EXPECT_GT(memory.stack_left, 0u);
  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
  if (limit.rlim_cur != RLIM_INFINITY) {
    EXPECT_LE(memory.stack_left, limit.rlim_cur);
  }
}

// The real binary with no input and its output in files.
struct BinaryRun {
  int exit_code = -1;
  std::string out, err;
};
BinaryRun RunBinary(const std::string& cwd, std::vector<std::string> environment) {
  testing::TempDir outputs;
  std::string out_path = outputs.path() + "/out", err_path = outputs.path() + "/err";
  environment.push_back("PATH=/usr/bin:/bin");
  testing::ChildOptions options;
  options.argv = {ZELMOR_BINARY};
  options.env = environment;
  options.cwd = cwd;
  options.in = testing::ChildStream::Null();
  options.out = testing::ChildStream::File(out_path);
  options.err = testing::ChildStream::File(err_path);
  BinaryRun run;
  {
    testing::ChildProgram child(options);
    if (!child.started()) return run;
    run.exit_code = testing::ExitCodeOf(child.Wait());
  }
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  run.out = read(out_path);
  run.err = read(err_path);
  return run;
}

// The stop's screen and exit code are the same whatever is missing; the line on standard error
// names what was looked at and the variable to set.
TEST(HeadlessBinary, AnUnconfiguredRunWritesItsFinalScreenAsPlainTextAndSaysWhy) {
  testing::TempDir dir;
  const std::string cwd = dir.path();
  struct Case {
    std::vector<std::string> environment;
    std::string line;
  } cases[] = {
      {{},
       "Zelmor: not configured: QUORVAN names no home directory and no PATH folder holds both "
       "Quorvan.exe and Quorvan.dat, so Quorvan.opt was looked for in the current directory (as " +
           cwd + "/Quorvan.opt).\n"},
      {{"QUORVAN=C:\\QUORVAN"},
       "Zelmor: not configured: C:\\QUORVAN\\Quorvan.opt is on drive C:, which no host folder "
       "stands for: QUORVAN_DRIVES is not set (for example QUORVAN_DRIVES=\"C=/srv/bbs/c\").\n"},
      {{"QUORVAN=D:\\QUORVAN", "QUORVAN_DRIVES=C=" + cwd},
       "Zelmor: not configured: D:\\QUORVAN\\Quorvan.opt is on drive D:, which QUORVAN_DRIVES "
       "does not map.\n"},
      {{"QUORVAN=C:\\QUORVAN", "QUORVAN_DRIVES=C=" + cwd},
       "Zelmor: not configured: the home directory C:\\QUORVAN\\ (from QUORVAN) does not exist "
       "on this host: " +
           cwd + "/QUORVAN is missing.\n"},
  };
  for (const Case& c : cases) {
    BinaryRun run = RunBinary(cwd, c.environment);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "Quorvandix NOT Configured.  Exiting...\n");
    EXPECT_EQ(run.err, c.line);
  }
}

TEST(HeadlessBinary, EachProblemOfTheDriveMapIsALineOnStandardError) {
  testing::TempDir dir;
  BinaryRun run = RunBinary(dir.path(), {"QUORVAN_DRIVES=C=relative;bogus"});
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> lines;
  std::istringstream err(run.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_NE(lines[0].find("C=relative"), std::string::npos);
  EXPECT_NE(lines[1].find("bogus"), std::string::npos);
  EXPECT_EQ(lines[2].rfind("Zelmor: not configured: ", 0), 0u);  // the stop's own line
  EXPECT_EQ(run.out, "Quorvandix NOT Configured.  Exiting...\n");
}

}  // namespace
}  // namespace zelmor
