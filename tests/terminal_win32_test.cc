// The Windows console's own pieces: the console attribute of each of the 16 colours, and the
// test of a console that takes VT sequences (never a pipe or a file).
#include "host/win32/terminal_win32.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "host_pipe.h"

namespace zelmor {
namespace {

TEST(ConsoleCells, ThePcsColourNumbersAreTheConsolesAttributes) {
  struct Case {
    Cell cell;
    unsigned short attribute;
  } cases[] = {
      {{'A', 7, 0, false}, 0x07},   // light grey on black
      {{'A', 15, 1, false}, 0x1F},  // white on blue, the progress pane
      {{'A', 14, 4, false}, 0x4E},  // yellow on red
      {{'A', 0, 7, true}, 0x70},    // blink has no console form
      {{'A', 12, 15, false}, 0xFC},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleAttribute(c.cell), c.attribute) << c.attribute;
}

TEST(ConsoleCells, OnlyAConsoleTakesVtSequences) {
  int fds[2];
  ASSERT_TRUE(MakeHostPipe(fds));
  EXPECT_FALSE(ConsoleTakesVtSequences(fds[1]));
  EXPECT_FALSE(ConsoleTakesVtSequences(-1));
  std::FILE* file = std::tmpfile();
  EXPECT_FALSE(ConsoleTakesVtSequences(fileno(file)));
  std::fclose(file);
}

}  // namespace
}  // namespace zelmor
