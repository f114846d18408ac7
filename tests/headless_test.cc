// Without a terminal: the final screen's text on standard output, keys from standard input.
// Runs of the binary without a terminal are in headless_binary_posix_test.cc.
#include "screen/headless.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "host_pipe.h"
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
  ASSERT_TRUE(MakeHostPipe(fds));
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
  ASSERT_TRUE(MakeHostPipe(fds));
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
}

}  // namespace
}  // namespace zelmor
