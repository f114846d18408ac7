// zelmor-event's pure parts: the names and first lines of the hand-off's requests, the reply's
// text made from a pass's output, and the options. (The serving itself is run end to end in
// event_handoff_test.cc.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/event/handoff.h"

namespace zelmor {
namespace {

TEST(EventRequest, ANamesTokenIsEightCharactersOfItsAlphabetBeforeZrq) {
  struct Case {
    const char* name;
    const char* token;  // nullptr: no request's name
  };
  const std::vector<Case> cases = {
      {"K3M9PQ2T.ZRQ", "K3M9PQ2T"}, {"k3m9pq2t.zrq", "K3M9PQ2T"},
      {"K3M9PQ2T.ZRP", nullptr},    {"K3M9PQ2.ZRQ", nullptr},
      {"K3M9PQ2TX.ZRQ", nullptr},   {"K3M9PQ2I.ZRQ", nullptr},  // I, L, O and U are not drawn
      {"K3M9PQ2-.ZRQ", nullptr},    {"ZELMOR.REQ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> token = TokenOfRequestName(c.name);
    if (c.token == nullptr) {
      EXPECT_FALSE(token.has_value());
    } else {
      EXPECT_EQ(token, c.token);
    }
  }
}

TEST(EventRequest, TheFirstLineCarriesTheNamesTokenAndTheWait) {
  const Request good = ReadRequest("ZELMOR K3M9PQ2T 65535\r\n20:10:50\r\n", "K3M9PQ2T");
  EXPECT_EQ(good.reason, "");
  EXPECT_EQ(good.wait_seconds, 65535);
  EXPECT_EQ(good.argument, "20:10:50");
  // An empty tail is a request too: the pass shows its usage screen.
  EXPECT_EQ(ReadRequest("ZELMOR K3M9PQ2T 9\r\n\r\n", "K3M9PQ2T").reason, "");
  EXPECT_EQ(ReadRequest("ZELMOR K3M9PQ2T 9\n20:10:50\n", "K3M9PQ2T").argument, "20:10:50");
  for (const char* first :
       {"ZELMOR K3M9PQ2T 65536", "ZELMOR K3M9PQ2T 99999999999", "ZELMOR K3M9PQ2T -1",
        "ZELMOR K3M9PQ2T 9 9", "ZELMOR K3M9PQ2T ", "ZELMOR K3M9PQ2V 9", "zelmor K3M9PQ2T 9"}) {
    SCOPED_TRACE(first);
    const Request bad = ReadRequest(std::string(first) + "\r\n20:10:50\r\n", "K3M9PQ2T");
    EXPECT_EQ(bad.reason, "it does not begin with its token line");
    EXPECT_EQ(bad.token, "");  // no reply for what no ZELMOR.COM wrote
  }
}

TEST(EventRequest, AnOlderRequestIsRefusedWithItsToken) {
  const Request older = ReadOlderRequest("ZELMOR 0C0D4116\r\n20:10:50\r\n");
  EXPECT_EQ(older.token, "0C0D4116");
  EXPECT_NE(older.reason.find("older ZELMOR.COM"), std::string::npos);
  EXPECT_EQ(ReadOlderRequest("ZELMOR 0c0d4116\r\n20:10:50\r\n").token, "");
}

TEST(EventReply, TheTextIsTheOutputsLast25LinesIn80ColumnsOfCp437) {
  std::string output;
  for (int i = 1; i <= 30; ++i) output += "line " + std::to_string(i) + "\n";
  output += "\n\n";
  const std::string text = ReplyTextOfOutput(output);
  EXPECT_EQ(text.substr(0, 9), "line 6\r\nl");
  EXPECT_EQ(text.substr(text.size() - 9), "line 30\r\n");
  EXPECT_EQ(ReplyTextOfOutput(std::string(90, 'x') + "\n"), std::string(80, 'x') + "\r\n");
  // The frame's glyphs become their CP437 bytes; control bytes (a ^Z above all, which ends the
  // reply) are dropped.
  EXPECT_EQ(ReplyTextOfOutput("\u250c\u2500\u2510 a\x1a\x1b[2Jb\r\n"), "\xda\xc4\xbf a[2Jb\r\n");
  EXPECT_EQ(ReplyTextOfOutput(""), "");
  EXPECT_EQ(ReplyBytes("K3M9PQ2T", 70, "x\r\n"), "ZELMOR K3M9PQ2T 70\r\nx\r\n\x1a");
}

TEST(EventOptions, EachModesOptions) {
  std::string error;
  std::optional<EventOptions> pass =
      ParseEventOptions({"--log", "L", "--error-log", "E", "--done", "D", "@RULES.TXT"}, &error);
  ASSERT_TRUE(pass.has_value()) << error;
  EXPECT_EQ(pass->log, "L");
  EXPECT_EQ(pass->done, "D");
  EXPECT_EQ(pass->argument, "@RULES.TXT");
  std::optional<EventOptions> serve = ParseEventOptions({"--serve", "F", "--once"}, &error);
  ASSERT_TRUE(serve.has_value()) << error;
  EXPECT_EQ(serve->serve, "F");
  EXPECT_TRUE(serve->once);
  EXPECT_EQ(serve->log, "zelmor-event.log");
  // A rule that begins with "-" after "--" is the argument, for zelmor to refuse.
  EXPECT_EQ(ParseEventOptions({"--", "-1:2:3"}, &error)->argument, "-1:2:3");
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"a", "b"},
                                               {"--serve", "F", "x"},
                                               {"--serve", "F", "--done", "D"},
                                               {"--once", "x"},
                                               {"--log"},
                                               {"-x", "a"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_FALSE(ParseEventOptions(args, &error).has_value());
  }
}

}  // namespace
}  // namespace zelmor
