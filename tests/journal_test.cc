// The pass journal: its lines and their check, the bytes of a change (and version 1's form,
// still read), the reader of a journal cut at any byte or damaged, and whole runs of a pass and of
// zelmor-journal through the fake platform: undo gives back the exact bytes, leaves alone what
// another node changed since, is journaled and can be undone itself; refused journals change
// nothing; notices an interrupted pass had not posted are posted once.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "enforce/user_record.h"
#include "fake_platform.h"
#include "host/forwarding_files.h"
#include "host/posix/journal_folder_posix.h"
#include "journal/journal_format.h"
#include "journal/journal_reader.h"
#include "package_fixture.h"
#include "programs/journal/journal_tool.h"
#include "run/run_sequence.h"
#include "support/crc32c.h"
#include "text/cp437.h"

namespace zelmor::testing {
namespace {

namespace fs = std::filesystem;

// A bit of the board's options.flags1, set through Install. With it a pass posts a notice through
// Txt2Msg for its changes, so the tests that look at fake_.programs.runs turn it on.
constexpr uint8_t kNotices = 0x08;
// With this bit a change also sets the download and upload counts to 0 (50 and 3 become 0 and 0
// for ANN). That is why the rule 10:5:0 can follow 20:10:50 on the same record: its limit of 0 is
// met by the count just reset.
constexpr uint8_t kCountReset = 0x04;
// Relative to the fake platform's drive C, so the programs name the same folder C:\QUORVAN\JOURNAL
// in their messages.
constexpr const char* kJournalFolder = "QUORVAN/JOURNAL";

// The file name is the id padded to eight digits: id 1 gives QUORVAN/JOURNAL/00000001.JNL.
std::string JournalPath(uint32_t id) {
  return std::string(kJournalFolder) + "/" + JournalFileName(id);
}

// A line's contents closed with its check, as the writer closes it.
std::string Sealed(const std::string& contents) {
  // Eight hex digits and the closing NUL need 9 bytes.
  char crc[16];
  // The check covers the contents as they are passed in: without the closing brace, which is added
  // after the check, and without the line's LF. A caller therefore passes an object left open,
  // such as {"t":"walked","records":320. The padding to eight digits matters, as in 0cee5669.
  std::snprintf(crc, sizeof crc, "%08x", Crc32c(contents));
  return contents + ",\"crc\":\"" + crc + "\"}";
}

// A record of one repeated byte. Different fills before and after make all 400 bytes differ, so
// such a change gives one range over the whole record, the longest a change's line can hold in its
// ranges.
RecordBytes Bytes(uint8_t fill) {
  RecordBytes bytes;
  bytes.fill(fill);
  return bytes;
}

// A change's line as version 1 wrote it: the 400 bytes before and after, 800 hex digits each
// (names here are plain ASCII).
std::string VersionOneLine(const JournalChange& c) {
  // The name is pasted in without escaping, so a quote or a backslash in it would break the line.
  // The LF is added outside Sealed because the check does not cover it.
  return Sealed("{\"t\":\"change\",\"seq\":" + std::to_string(c.seq) + ",\"record\":" +
                std::to_string(c.record) + ",\"rule\":" + std::to_string(c.rule) + ",\"name\":\"" +
                c.name + "\",\"before\":\"" + HexBytes(c.before.data(), c.before.size()) +
                "\",\"after\":\"" + HexBytes(c.after.data(), c.after.size()) + "\"") +
         "\n";
}

// A journal as a pass of version 1 would have written it: its header of version 1, its changes
// in hex, every other line as it is.
std::string AsVersionOne(const std::string& journal) {
  // Goes through the journal line by line and writes anew just the lines whose form differs
  // between the versions. The journal passed in must have a valid header and end in an LF: without
  // one, find gives npos, lf + 1 wraps to 0 and the loop would begin again at the header.
  std::string out, why;
  for (size_t start = 0; start < journal.size();) {
    const size_t lf = journal.find('\n', start);
    const std::string_view line = std::string_view(journal).substr(start, lf - start);
    if (start == 0) {
      // The header is decoded and encoded again, not patched in its text, because its check covers
      // the version number and has to be computed anew.
      JournalHeader h = *DecodeHeader(line, &why);
      h.version = 1;
      out += EncodeHeader(h);
    } else if (std::optional<JournalEntry> entry = DecodeEntry(line, &why);
               entry && std::holds_alternative<JournalChange>(*entry)) {
      out += VersionOneLine(std::get<JournalChange>(*entry));
    } else {
      // Copied byte for byte, so the line's check still holds.
      out += std::string(line) + "\n";
    }
    start = lf + 1;
  }
  return out;
}

// The numbers agree with each other, as the reader's checks need: 128017 is 320 records of 400
// bytes and a fragment of 17, and a change may name the records 0 to 319. The id 7 is the one in
// the file name that ReaderTest uses. The quote in the last rule makes the encoder escape it.
JournalHeader SampleHeader() {
  JournalHeader h;
  h.id = 7;
  h.started = "2026-12-24 00:45:01";
  h.argument = "@RULES.TXT";
  h.rules = {{"20", "10", "50"}, {"30", "20", "1\"00"}};
  h.users = "C:\\PCB\\MAIN\\USERS";
  h.users_host = "/srv/bbs/c/PCB/MAIN/USERS";
  h.length = 128017;
  h.records = 320;
  h.notices = true;
  return h;
}

TEST(JournalFormat, LinesReadBackAsTheyWereWritten) {
  // The published check value of CRC-32C, so a wrong polynomial, bit order or start value shows
  // here before any line is looked at.
  EXPECT_EQ(Crc32c("123456789"), 0xE3069283u);
  EXPECT_EQ(Crc32c(""), 0u);

  const JournalHeader h = SampleHeader();
  const std::string header_line = EncodeHeader(h);
  ASSERT_EQ(header_line.back(), '\n');
  // The start of the line is compared as text: a reader must find the journal's mark and version
  // first, before it can know how to read the rest.
  EXPECT_TRUE(header_line.starts_with("{\"journal\":\"zelmor\",\"version\":2,\"id\":7,"));
  std::string why;
  std::optional<JournalHeader> back =
      DecodeHeader(std::string_view(header_line).substr(0, header_line.size() - 1), &why);
  // The decoder takes a line without its LF, here and in the tests below; the caller cuts it off.
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(back->rules, h.rules);
  EXPECT_EQ(back->users, h.users);
  EXPECT_EQ(back->length, h.length);
  EXPECT_TRUE(back->notices);
  EXPECT_FALSE(back->count_reset);

  JournalChange change;
  change.seq = 3;
  change.record = 319;
  change.rule = 2;
  // JournalChange holds the name as UTF-8, already turned into glyphs. EncodeChange, which the
  // next test uses, takes the CP437 bytes of the record instead.
  change.name = "ÇLAUDIA ☺";
  change.before = Bytes(0xA5);
  change.after = Bytes(0x00);
  // The last byte of the record differs from its neighbours, so a range that ends one byte early
  // or late is noticed.
  change.after[399] = 0xFF;
  const std::vector<JournalEntry> entries = {change, JournalNotice{3, true}, JournalWalked{320},
                                             JournalEnd{61, 3, 2, false}};
  for (const JournalEntry& entry : entries) {
    const std::string line = EncodeEntry(entry);
    ASSERT_EQ(line.back(), '\n');
    std::optional<JournalEntry> decoded =
        DecodeEntry(std::string_view(line).substr(0, line.size() - 1), &why);
    ASSERT_TRUE(decoded) << line << why;
    // Encoding the decoded entry again compares each written member at once, whatever the kind of
    // entry. It would not notice a change made to the encoder and the decoder alike; the literal
    // lines below pin the form itself.
    EXPECT_EQ(EncodeEntry(*decoded), line);
  }
  EXPECT_EQ(EncodeEntry(JournalWalked{512}), Sealed("{\"t\":\"walked\",\"records\":512") + "\n");
  // The lines of the example in the format's documentation, byte for byte.
  EXPECT_EQ(EncodeEntry(JournalWalked{320}),
            "{\"t\":\"walked\",\"records\":320,\"crc\":\"984dd6ea\"}\n");
  EXPECT_EQ(EncodeEntry(JournalNotice{1, true}),
            "{\"t\":\"notice\",\"seq\":1,\"posted\":true,\"crc\":\"aedd13f7\"}\n");
  EXPECT_EQ(EncodeEntry(JournalEnd{0, 1, 0, false}),
            "{\"t\":\"end\",\"exit\":0,\"changed\":1,\"retries\":0,\"gave_up\":false,"
            "\"crc\":\"0cee5669\"}\n");
}

TEST(JournalFormat, AChangeStraightFromThePassReadsBackWithItsNameAsGlyphs) {
  // Quotes, a backslash, control bytes and CP437 letters: none may break the line.
  const std::string name("\"Q\\ \x01\x1B[2J \x80\x9B\xFF", 13);
  // EncodeChange writes the line from the raw parts of a change, without a JournalChange. Its
  // output has to be the same as EncodeEntry's for the decoded change, which the last expectation
  // of this test checks.
  std::string line;
  EncodeChange(4, 17, 2, name, Bytes(0x11), Bytes(0x22), &line);
  std::string why;
  std::optional<JournalEntry> entry =
      DecodeEntry(std::string_view(line).substr(0, line.size() - 1), &why);
  ASSERT_TRUE(entry) << why << line;
  const JournalChange& change = std::get<JournalChange>(*entry);
  // The record's bytes are CP437 and may hold control codes; the line holds the glyphs they stand
  // for, so the escape byte 0x1B is never in the journal as itself. The test of damaged lines
  // shows the other side: a name with a control character is refused.
  EXPECT_EQ(change.name, Cp437TextToUtf8(name));
  EXPECT_EQ(change.seq, 4u);
  EXPECT_EQ(change.record, 17u);
  EXPECT_EQ(change.before, Bytes(0x11));
  EXPECT_EQ(EncodeEntry(change), line);
}

TEST(JournalFormat, AChangeHoldsTheBytesBeforeAndTheRangesAfterThatDiffer) {
  // Zeros at the end of the record are not written, so the text of "before" ends with the last
  // byte that is not zero, here the level at 107. That makes 108 bytes, or 144 base64 characters:
  // QUIA for A, B and 0, then 136 times A for 102 zeros, then AAAU for 0, 0 and 20.
  RecordBytes typical{};  // a name and a level, the rest zero
  std::memcpy(typical.data(), "AB", 2);
  typical[107] = 20;
  const std::string typical_text = "QUIA" + std::string(136, 'A') + "AAAU";  // 108 bytes
  // 399 bytes are 133 groups of three, so the text is 532 characters without padding, each of them
  // a slash, since six set bits are 63.
  RecordBytes full = Bytes(0xFF);
  full[399] = 0x00;  // one trailing zero: 399 bytes are written
  // Equal bytes between two changes are written along while they cost less than a new range. Four
  // of them take 8 hex digits, and closing one range and opening the next at a three-digit offset
  // takes 9 characters; five equal bytes would take 10, so there the range is split. The changes
  // at 107 and 112 have the bytes 108 to 111 between them and stay one range of six bytes.
  struct Case {
    const char* what;
    RecordBytes before;
    std::vector<std::pair<size_t, uint8_t>> changed;  // offset, new byte
    std::string before_text, after_text;
  } cases[] = {
      {"nothing but zeros, nothing changed", Bytes(0), {}, "", "[]"},
      {"the level", typical, {{107, 10}}, typical_text, "[[107,\"0a\"]]"},
      {"four equal bytes between two changes are one range",
       typical,
       {{107, 10}, {112, 1}},
       typical_text,
       "[[107,\"0a0000000001\"]]"},
      {"five are two", typical, {{107, 10}, {113, 1}}, typical_text, "[[107,\"0a\"],[113,\"01\"]]"},
      {"the first and the last byte",
       full,
       {{0, 0x00}, {399, 0x01}},
       std::string(532, '/'),
       "[[0,\"00\"],[399,\"01\"]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordBytes after = c.before;
    for (const auto& [offset, byte] : c.changed) after[offset] = byte;
    std::string line;
    EncodeChange(2, 9, 1, "AB", c.before, after, &line);
    // The texts are cut out of the line by their neighbours. Both the opening "before":" and the
    // closing quote with ,"after": are 10 characters long, which is the 10 added here and to a
    // below; the check is the last member and ends the ranges.
    const size_t b = line.find("\"before\":\"") + 10;
    const size_t a = line.find("\",\"after\":", b);
    const size_t crc = line.find(",\"crc\":", a);
    ASSERT_NE(crc, std::string::npos) << line;
    EXPECT_EQ(line.substr(b, a - b), c.before_text);
    EXPECT_EQ(line.substr(a + 10, crc - a - 10), c.after_text);
    std::string why;
    std::optional<JournalEntry> entry =
        DecodeEntry(std::string_view(line).substr(0, line.size() - 1), &why);
    ASSERT_TRUE(entry) << why << line;
    const JournalChange& change = std::get<JournalChange>(*entry);
    EXPECT_EQ(change.before, c.before);
    EXPECT_EQ(change.after, after);
    // The version is not written in a change's line; the decoder tells it from the form of the
    // members, an array of ranges here and a hex string in version 1.
    EXPECT_EQ(change.version, 2);
    EXPECT_EQ(EncodeEntry(change), line);
  }
  // Records of every kind of ending, changed in scattered bytes and runs: each reads back exact.
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so a failing round k fails again on the
  // next run. The arithmetic wraps in 32 bits, and the upper half is returned because the low bits
  // of such a generator repeat after few steps.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int k = 0; k < 2000; ++k) {
    RecordBytes before{}, after{};
    // From 0 to 400, so both a record of nothing but zeros and one used to its last byte can come
    // up.
    const size_t end = next() % 401;  // the bytes past it stay zero
    for (size_t i = 0; i < end; ++i) before[i] = static_cast<uint8_t>(next());
    after = before;
    for (int changes = static_cast<int>(next() % 12); changes > 0; --changes) {
      // Up to 11 runs of changed bytes, which may overlap or touch. A run is 1 to 3 bytes long, or
      // 1 to 40 in every third round, and is cut at the record's end. It may also start past end,
      // where "before" is zeros that were not written, so the decoder has to fill those in before
      // it lays the ranges over them.
      const size_t at = next() % 400, length = 1 + next() % (k % 3 == 0 ? 40 : 3);
      for (size_t i = at; i < std::min<size_t>(400, at + length); ++i)
        after[i] = static_cast<uint8_t>(next());
    }
    std::string line, why;
    EncodeChange(1, 0, 1, "X", before, after, &line);
    std::optional<JournalEntry> entry =
        DecodeEntry(std::string_view(line).substr(0, line.size() - 1), &why);
    ASSERT_TRUE(entry) << k << ": " << why << line;
    ASSERT_EQ(std::get<JournalChange>(*entry).before, before) << k;
    ASSERT_EQ(std::get<JournalChange>(*entry).after, after) << k;
  }

  // The same bytes in version 1's form read back the same, and know their form.
  JournalChange old;
  old.seq = 1;
  old.name = "AB";
  old.before = full;
  old.after = typical;
  const std::string line = VersionOneLine(old);
  std::string why;
  std::optional<JournalEntry> entry =
      DecodeEntry(std::string_view(line).substr(0, line.size() - 1), &why);
  ASSERT_TRUE(entry) << why;
  const JournalChange& change = std::get<JournalChange>(*entry);
  EXPECT_EQ(change.version, 1);
  EXPECT_EQ(change.before, full);
  EXPECT_EQ(change.after, typical);
}

TEST(JournalFormat, Base64IsStrict) {
  // Eight bytes on purpose: the longest good text below fills the buffer exactly, and the last bad
  // one, which decodes to 9 bytes, must be refused and not written past its end.
  uint8_t out[8];
  size_t n = 0;
  ASSERT_TRUE(ParseBase64Bytes("QUJD", out, sizeof out, &n));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "ABC");
  // The characters + and / are the digits 62 and 63; with 8 for 60 they give the bits of FB and FF
  // and four more that have to be zero.
  ASSERT_TRUE(ParseBase64Bytes("+/8=", out, sizeof out, &n));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(out[0], 0xFB);
  EXPECT_EQ(out[1], 0xFF);
  // The length is given because the first byte is a NUL, at which a plain literal would end.
  const std::string all("\x00\x10\x83\xff\xfe\x7f\x01\x80", 8);
  // The lengths 0 to 8 go through each case of padding: none, one and two equal signs. The empty
  // text decodes to no bytes and is no error.
  for (size_t k = 0; k <= all.size(); ++k) {
    const std::string bytes = all.substr(0, k);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    ASSERT_TRUE(ParseBase64Bytes(Base64Bytes(data, k), out, sizeof out, &n)) << k;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), bytes);
  }
  // Each one breaks a single rule: a length that is no multiple of four, padding before the end or
  // too much of it, a character outside the alphabet, or more bytes than fit. QUJ= and QR== have
  // bits set in their last digit that no byte takes up; were they accepted, the same bytes could
  // be written in more than one way.
  for (const char* bad :
       {"QUJ", "QU=D", "QUI", "QUJ=", "QQ==QUJD", "QR==", "Q===", "QUJ-", "QUJDQUJDQUJD"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseBase64Bytes(bad, out, sizeof out, &n));
  }
}

// A change's line in version 2's form without its check.
std::string V2Change(const std::string& before, const std::string& after) {
  // "after" is put in without quotes, so a case can pass an array, a broken array or a plain
  // number. The object is left open for Sealed to close.
  return "{\"t\":\"change\",\"seq\":1,\"record\":0,\"rule\":1,\"name\":\"A\",\"before\":\"" +
         before + "\",\"after\":" + after;
}

TEST(JournalFormat, ADamagedLineIsRefusedWithItsReason) {
  const std::string good = EncodeEntry(JournalNotice{1, true});
  std::string flipped = good.substr(0, good.size() - 1);
  // The byte is the c of notice, so the line still reads as JSON but names an unknown kind of
  // entry. The reason expected is the check, which shows that it is looked at before the contents.
  flipped[10] ^= 0x01;
  // Except for the first two, the lines are sealed with a correct check, so the refusal comes from
  // the contents. Ranges must be in ascending order without overlap, not empty, in lower-case hex
  // of whole bytes, and end within the record: [399,"0a0a"] would reach byte 400, one past the
  // last. 540 base64 characters are 405 bytes, more than a record holds, and 99999999999 does not
  // fit 32 bits.
  struct Case {
    std::string line;
    std::string why;
  } cases[] = {
      {flipped, "its check does not match its contents"},
      {"{\"t\":\"notice\",\"seq\":1,\"posted\":true}", "it has no check"},
      {Sealed("{\"t\":\"notice\",\"seq\":1"), "its member \"posted\" is missing"},
      {Sealed("{\"t\":\"notice\",\"seq\":\"1\",\"posted\":true"), "of the wrong kind"},
      {Sealed("{\"t\":\"walked\",\"records\":99999999999"), "out of range"},
      {Sealed("{\"t\":\"party\""), "its kind of entry is not known"},
      {Sealed("{\"t\":\"change\",\"seq\":1,\"record\":0,\"rule\":1,\"name\":\"\\u001b[2J\","
              "\"before\":\"00\",\"after\":\"00\""),
       "a control character"},
      {Sealed("{\"t\":\"change\",\"seq\":1,\"record\":0,\"rule\":1,\"name\":\"A\",\"before\":\"" +
              std::string(798, '0') + "\",\"after\":\"" + std::string(800, '0') + "\""),
       "\"before\" is not 400 bytes in hex"},
      {Sealed(V2Change("QUI=", "[[107,\"0a\"],[107,\"0a\"]]")), "in order within 400 bytes"},
      {Sealed(V2Change("QUI=", "[[108,\"0a\"],[107,\"0a\"]]")), "in order within 400 bytes"},
      {Sealed(V2Change("QUI=", "[[399,\"0a0a\"]]")), "in order within 400 bytes"},
      {Sealed(V2Change("QUI=", "[[400,\"0a\"]]")), "in order within 400 bytes"},
      {Sealed(V2Change("QUI=", "[[107,\"\"]]")), "in order within 400 bytes"},
      {Sealed(V2Change("QUI=", "[[107,\"0\"]]")), "in order within 400 bytes"},
      {Sealed(V2Change("QUI=", "[[107,\"0A\"]]")), "in order within 400 bytes"},
      {Sealed(V2Change("QUI=", "[107,\"0a\"]")), "in order within 400 bytes"},
      {Sealed(V2Change("QUI=", "7")), "\"after\" is missing or of the wrong kind"},
      {Sealed(V2Change("QUI", "[]")), "\"before\" is not at most 400 bytes in base64"},
      {Sealed(V2Change(std::string(540, 'A'), "[]")), "\"before\" is not at most 400 bytes"},
      {Sealed("{\"t\":\"notice\",\"t\":\"notice\",\"seq\":1,\"posted\":true"), "twice"},
      {Sealed("[1,2"), "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string why;
    EXPECT_FALSE(DecodeEntry(c.line, &why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// A journal in bytes: a header, three changes (record 5 twice), progress, notices, outcome.
std::string SampleJournal(int version = kJournalVersion) {
  // Version 1 is made from the current form, so both have the same eight lines in the same order
  // and one test can expect the same of either.
  if (version == 1) return AsVersionOne(SampleJournal());
  std::string text = EncodeHeader(SampleHeader());
  for (uint32_t seq = 1; seq <= 3; ++seq) {
    JournalChange c;
    c.seq = seq;
    // The changes go to the records 5, 10 and 5. Two changes of one record are allowed and count
    // as two.
    c.record = seq == 3 ? 5 : seq * 5;
    c.rule = 1;
    c.name = "USER " + std::to_string(seq);
    c.before = Bytes(static_cast<uint8_t>(seq));
    c.after = Bytes(static_cast<uint8_t>(seq + 1));
    text += EncodeEntry(c);
  }
  text += EncodeEntry(JournalWalked{320});
  text += EncodeEntry(JournalNotice{1, true});
  // Change 2 has its notice recorded as not posted and change 3 has none at all, so the sample
  // holds the three states a change's notice can be in.
  text += EncodeEntry(JournalNotice{2, false});
  text += EncodeEntry(JournalEnd{0, 3, 0, false});
  return text;
}

// Puts the given bytes into a real file and reads them through the POSIX folder and file classes,
// so the checks on access made at opening are part of each case, not just the reading of lines.
class ReaderTest : public ::testing::Test {
 protected:
  JournalRead Read(const std::string& bytes, JournalContents* contents) {
    const std::string path = dir_.path() + "/" + JournalFileName(7);
    fs::remove(path);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The mode must not depend on the umask of the test run: a journal that every account may
    // write is refused before its lines matter.
    chmod(path.c_str(), 0600);
    std::unique_ptr<JournalFolder> folder;
    EXPECT_FALSE(folders_.Open(dir_.path(), false, &folder));
    std::unique_ptr<JournalFile> file;
    JournalRead read;
    read.error = folder->Open(JournalFileName(7), false, &file);
    // An error of opening is handed back in the same JournalRead as one of reading, so a caller
    // has one result to test; contents is left as it was.
    if (read.error) return read;
    return ReadJournal(*file, contents);
  }

  TempDir dir_;
  PosixJournalFolders folders_;
};

TEST_F(ReaderTest, AJournalCutAtAnyByteReadsUpToItsLastWholeLine) {
  for (int version : {kJournalVersion, 1}) {
    const std::string whole = SampleJournal(version);
    std::vector<size_t> line_ends;  // the offset just past each LF
    for (size_t i = 0; i < whole.size(); ++i)
      if (whole[i] == '\n') line_ends.push_back(i + 1);
    // A header, three changes, progress, two notices and the outcome. The counts expected below
    // rest on this order.
    ASSERT_EQ(line_ends.size(), 8u);
    for (size_t length = 0; length <= whole.size(); ++length) {
      SCOPED_TRACE("version " + std::to_string(version) + ", cut at " + std::to_string(length));
      JournalContents contents;
      JournalRead read = Read(whole.substr(0, length), &contents);
      ASSERT_TRUE(read) << read.refused;
      size_t whole_lines = 0;
      while (whole_lines < line_ends.size() && line_ends[whole_lines] <= length) ++whole_lines;
      EXPECT_EQ(contents.has_header, whole_lines >= 1);
      // Lines 2 to 4 are the changes.
      EXPECT_EQ(contents.changes(), whole_lines <= 1 ? 0u : std::min<size_t>(whole_lines - 1, 3));
      // An empty file counts as cut, and so does a journal that stops anywhere but just after an
      // LF.
      EXPECT_EQ(contents.cut,
                length == 0 || (whole_lines == 0 || line_ends[whole_lines - 1] != length));
      // The length up to which the journal can be relied on. It is 0 while the header itself is
      // not whole, and it does not move while a later line is still incomplete.
      EXPECT_EQ(contents.whole_bytes, whole_lines == 0 ? 0 : line_ends[whole_lines - 1]);
      // A cut that takes just the final LF leaves the text of the outcome complete, and still it
      // does not count: without its LF a line is not known to be whole.
      EXPECT_EQ(contents.end.has_value(), length == whole.size());
      if (whole_lines >= 1) {
        EXPECT_EQ(contents.header.version, version);
      }
    }
  }
}

TEST_F(ReaderTest, ZeroBytesAPowerCutLeftEndTheJournal) {
  const std::string whole = SampleJournal();
  const size_t second_line = whole.find('\n') + 1;
  const size_t third_line = whole.find('\n', second_line) + 1;
  // The block holding the third line was never written; later ones were.
  std::string damaged = whole;
  // The zeros begin 5 bytes into the third line and end within it, since the line is well over 700
  // bytes long. The rest of that line and the lines after it are intact.
  std::fill(damaged.begin() + static_cast<long>(third_line) + 5,
            damaged.begin() + static_cast<long>(third_line) + 700, '\0');
  JournalContents contents;
  JournalRead read = Read(damaged, &contents);
  ASSERT_TRUE(read) << read.refused;
  // What lies behind the zeros is not used, although the outcome there is a good line: between
  // them a change is lost, and the journal counts only as far as it is without a gap. This is a
  // journal that ended early, not a damaged one, so the read is not refused.
  EXPECT_EQ(contents.changes(), 1u);
  EXPECT_TRUE(contents.zeros);
  EXPECT_FALSE(contents.end);
  EXPECT_EQ(contents.whole_bytes, third_line);
}

// Counts the bytes read through it.
class CountingFile : public JournalFile {
 public:
  // The file is borrowed, so it has to outlive the wrapper.
  explicit CountingFile(JournalFile& inner) : inner_(inner) {}
  DosError ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
    DosError e = inner_.ReadAt(offset, buffer, n, got);
    // Adds what was delivered and not what was asked for, so a read that runs into the end of the
    // file counts as the bytes it gave.
    read += *got;
    return e;
  }
  DosError Length(uint64_t* length) override { return inner_.Length(length); }
  DosError Append(std::string_view bytes) override { return inner_.Append(bytes); }
  DosError Truncate(uint64_t length) override { return inner_.Truncate(length); }
  DosError Sync() override { return inner_.Sync(); }
  DosError SyncBehind() override { return inner_.SyncBehind(); }
  uint64_t read = 0;

 private:
  JournalFile& inner_;
};

// Puts what a summary says into one text, so that two of them can be compared in one expectation
// and a failure prints both.
std::string Described(const JournalSummary& s) {
  std::string text = "header " + std::to_string(s.has_header) + ", id " +
                     std::to_string(s.header.id) + ", " + std::to_string(s.changes) +
                     " changes, last record " + std::to_string(s.last_record);
  if (s.end)
    text += ", end " + std::to_string(s.end->exit_code) + "/" + std::to_string(s.end->changed);
  return text + (s.cut ? ", cut" : "") + (s.zeros ? ", zeros" : "");
}

// A listing reads a journal's first line and its last ones: for every way a journal ends, it
// finds what the whole read finds, and of a large one it reads a few kilobytes.
TEST_F(ReaderTest, ASummaryFromTheEndsOfAJournalAgreesWithTheWholeRead) {
  JournalHeader header = SampleHeader();
  // The last change below is for record 1500 * 3 = 4500. With the sample's 320 records the whole
  // read would refuse the journal.
  header.records = 5000;
  const uint32_t count = 1500;  // about 2.5 MB of changes
  std::string changes = EncodeHeader(header), notices;
  for (uint32_t seq = 1; seq <= count; ++seq) {
    JournalChange c;
    c.seq = seq;
    c.record = seq * 3;
    c.before = Bytes(static_cast<uint8_t>(seq));
    c.after = Bytes(static_cast<uint8_t>(seq + 1));
    changes += EncodeEntry(c);
    notices += EncodeEntry(JournalNotice{seq, true});
  }
  // The notices alone are about 84 KB, some 1500 lines of 54 to 57 bytes. In the case of notices
  // posted after the outcome a summary has to get past them to find the outcome, and still stay
  // within the bound on what it reads.
  const std::string walked = EncodeEntry(JournalWalked{4800});
  const std::string end = EncodeEntry(JournalEnd{0, count, 2, false});
  std::string damaged = end;
  // Breaks the line's check while its LF stays, so this is a damaged line and not a cut one.
  damaged[10] ^= 1;
  struct Case {
    const char* what;
    std::string tail;
    bool read_whole;  // the ends do not tell: the whole read decides
  } cases[] = {
      {"complete, its notices posted by the pass", walked + notices + end, false},
      {"complete, its notices posted later", walked + end + notices, false},
      {"complete, its notices posted later, a part of them", walked + end + notices.substr(0, 2000),
       false},
      {"stopped after its last change", "", false},
      {"stopped after a flush", walked, false},
      {"stopped in the middle of a line", walked + end.substr(0, 20), false},
      {"stopped while it posted its notices", walked + notices.substr(0, 5000), false},
      {"ends in zero bytes", walked + std::string(300, '\0'), true},
      {"its outcome damaged", walked + damaged, true},
      {"progress after its outcome", end + walked, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = changes + c.tail;
    JournalContents contents;
    // Comes first because it also writes the file that is opened again below. Its result is the
    // measure for the summary.
    JournalRead whole = Read(bytes, &contents);
    std::unique_ptr<JournalFolder> folder;
    ASSERT_FALSE(folders_.Open(dir_.path(), false, &folder));
    std::unique_ptr<JournalFile> file;
    ASSERT_FALSE(folder->Open(JournalFileName(7), false, &file));
    // Only the summary reads through the counter; the whole read above is not in the count.
    CountingFile counting(*file);
    JournalSummary summary;
    JournalRead read = ReadJournalSummary(counting, &summary);
    // Where the whole read refuses the journal, the summary must refuse it for the same reason;
    // there is then nothing to compare in the contents.
    EXPECT_EQ(read.refused, whole.refused);
    if (whole) {
      EXPECT_EQ(Described(summary), Described(SummaryOf(contents)));
    }
    // When the ends do not settle it, at least the whole file has been read; it may be more, since
    // the ends were read before. Otherwise less than a fifth has to be enough, a bound loose
    // enough for the long tail of notices.
    if (c.read_whole)
      EXPECT_GE(counting.read, bytes.size());
    else
      EXPECT_LT(counting.read, bytes.size() / 5);
  }
}

TEST(Crc32c, TheInstructionAndTheTablesAgreeWithTheDefinition) {
  // The checksum by its definition, one bit at a time: start with all bits set, shift to the
  // right, take in the reversed polynomial 0x82F63B78 whenever a set bit falls out, and invert the
  // result.
  auto bitwise = [](std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0x82F63B78u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
  };
  std::string bytes;
  // The string grows by one byte a round, so the lengths 0 to 299 are all compared. Code that
  // takes several bytes at once has a different rest to deal with at each of them.
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(Crc32c(bytes), bitwise(bytes)) << i;
    bytes.push_back(static_cast<char>(i * 37 + 11));
  }
}

TEST_F(ReaderTest, WhatTheOrderOfTheEntriesForbidsIsRefused) {
  const std::string header = EncodeHeader(SampleHeader());
  JournalChange first;
  first.seq = 1;
  first.record = 3;
  JournalChange beyond = first;
  // Records count from 0, so 319 is the last one the pass walked and 320 the first one refused.
  beyond.record = 320;  // the header's pass walked 320 records
  // As the first change after a header its number has to be 1, so a journal that starts with 2 has
  // lost a line.
  JournalChange second = first;
  second.seq = 2;
  // Each line in these cases is whole and has a correct check; what is wrong is its place after
  // the lines before it, or the kind of file. An empty file is no error, just a journal that never
  // got its header. PCBo is refused although it has no LF, because no journal begins that way. A
  // journal's changes must be in the form its header names, in both directions.
  struct Case {
    std::string bytes;
    std::string why;
  } cases[] = {
      {"", ""},
      {"PCBoard users file\r\n", "it is not a Zelmor journal"},
      {"PCBo", "it is not a Zelmor journal"},
      {header + EncodeEntry(second), "line 2 is damaged: its change number is out of order"},
      {header + EncodeEntry(beyond), "beyond the users file the pass walked"},
      {header + EncodeEntry(JournalNotice{1, true}), "a notice for a change that was not made"},
      {header + EncodeEntry(first) + EncodeEntry(JournalNotice{1, true}) +
           EncodeEntry(JournalNotice{1, true}),
       "line 4 is damaged: a second notice"},
      {header + EncodeEntry(JournalEnd{}) + EncodeEntry(first), "a change after the outcome"},
      {header + EncodeEntry(JournalEnd{}) + EncodeEntry(JournalEnd{}), "a second outcome"},
      {Sealed("{\"journal\":\"zelmor\",\"version\":3") + "\n",
       "it is of version 3, this program reads versions 1 to 2"},
      {header + VersionOneLine(first),
       "line 2 is damaged: its change is not written as its journal"},
      {AsVersionOne(header) + EncodeEntry(first), "line 2 is damaged: its change is not written"},
      {Sealed("{\"journal\":\"other\",\"version\":1") + "\n", "it is not a Zelmor journal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 60));
    JournalContents contents;
    JournalRead read = Read(c.bytes, &contents);
    // An empty reason is found in any text, so for the empty file this line says nothing and the
    // next one decides: the refusal must be empty exactly when the reason is.
    EXPECT_EQ(read.refused.find(c.why) != std::string::npos, true) << read.refused;
    EXPECT_EQ(c.why.empty(), read.refused.empty());
  }
}

// --- whole runs --------------------------------------------------------------------------

struct User {
  std::string name;
  uint8_t level;
  uint16_t downloads;
};

// What one run of zelmor-journal gave: its exit code and the lines it wrote to either output. The
// code starts at -1, which none of the tests expects, so a run that never returned one is noticed.
struct ToolRun {
  int code = -1;
  std::vector<std::string> out, err;
  std::string Out() const {
    std::string text;
    for (const std::string& line : out) text += line + "\n";
    return text;
  }
};

// A fake platform with a board on it, and the two programs run against it in turn. Install or
// Standard writes the board, Pass runs the pass and leaves a journal, Tool runs zelmor-journal on
// the same files. The tests then compare the users file byte for byte with board_.users, which
// keeps the bytes as they were installed.
class JournalRunTest : public ::testing::Test {
 protected:
  // A board of users with a 17-byte fragment after the records, and the given option flags.
  void Install(const std::vector<User>& users, uint8_t flags) {
    // A test may install the board more than once; without this the users would be appended to
    // those of the time before.
    board_.users.clear();
    int seed = 0;
    for (const User& u : users)
      board_.users += UserRecordBytes(u.name, u.level, 3, u.downloads, ++seed);
    // The file is then no multiple of 400 bytes long. The fragment is no record, must not be
    // counted as one, and has to survive a pass and an undo, which the comparisons of the whole
    // file check.
    board_.users += std::string(17, '\x5A');
    board_.options.flags1 = flags;
    InstallBoard(fake_, board_);
  }
  void Standard(uint8_t flags = kCountReset) {
    // ANN is exactly at the limit of 50 and BOB one below it, so BOB stays. ANN and CARL go 20 to
    // 10 and on to 5, DORA goes 30 to 20, and SYSOP and EVE have levels no rule names. The tests
    // build on the outcome: five changes, on the records 1, 1, 3, 3 and 4 counted from 0.
    Install({{"SYSOP", 110, 999},
             {"ANN AT LIMIT", 20, 50},
             {"BOB BELOW", 20, 49},
             {"CARL CHAINED", 20, 400},
             {"DORA AT THIRTY", 30, 200},
             {"EVE NOT SELECTED", 40, 1}},
            flags);
    fake_.WriteFile("QUORVAN/RULES.TXT", "20:10:50\r\n10:5:0\r\n30:20:100\r\n");
  }
  int Pass(const std::string& tail = "@RULES.TXT") {
    fake_.environment.tail = tail;
    return RunProgram(fake_.Get());
  }
  // Runs the tool with no function to ask a question, as it is without a terminal. An undo that
  // gets as far as changing something therefore needs --yes in its arguments.
  ToolRun Tool(const std::vector<std::string>& args) {
    ToolRun run;
    run.code = RunJournalTool(
        fake_.Get(), args, [&](const std::string& line) { run.out.push_back(line); },
        [&](const std::string& line) { run.err.push_back(line); });
    return run;
  }
  std::string Users() const { return fake_.ReadFile(kUsersFile); }
  void SetUsers(const std::string& bytes) const { fake_.WriteFile(kUsersFile, bytes); }
  std::string Journal(uint32_t id) const { return fake_.ReadFile(JournalPath(id)); }
  void SetJournal(uint32_t id, const std::string& bytes) const {
    fake_.WriteFile(JournalPath(id), bytes);
    // WriteFile leaves the mode to the umask; a journal that others may write would be refused.
    chmod(fake_.Host(JournalPath(id)).c_str(), 0600);
  }
  // The changes of a journal as decoded entries, in the order they were made. The journal has to
  // end in an LF, since the step to the next line relies on finding one.
  std::vector<JournalChange> Changes(uint32_t id) const {
    std::vector<JournalChange> changes;
    const std::string text = Journal(id);
    size_t start = 0;
    while (start < text.size()) {
      size_t lf = text.find('\n', start);
      std::string why;
      // The line at offset 0 is the header, which is no entry.
      if (start > 0) {
        std::optional<JournalEntry> entry =
            DecodeEntry(std::string_view(text).substr(start, lf - start), &why);
        if (entry && std::holds_alternative<JournalChange>(*entry))
          changes.push_back(std::get<JournalChange>(*entry));
      }
      start = lf + 1;
    }
    return changes;
  }

  FakePlatform fake_;
  Board board_;
};

TEST_F(JournalRunTest, APassThenItsUndoGiveBackTheExactBytes) {
  Standard();
  const std::string original = board_.users;
  ASSERT_EQ(Pass(), 0);
  const std::string after_pass = Users();
  ASSERT_NE(after_pass, original);
  // ANN and CARL twice each (20 -> 10, then 10 -> 5 by the limit of 0), DORA once.
  const std::vector<JournalChange> changes = Changes(1);
  // The journal holds one entry for each step of a level, not one for each user, so a user moved
  // on by a second rule has two. The second starts from the bytes the first one left, and undo can
  // go back along them.
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes[0].record, 1u);
  EXPECT_EQ(changes[1].record, 1u);
  EXPECT_EQ(std::string(changes[0].before.begin(), changes[0].before.end()),
            original.substr(400, 400));
  EXPECT_EQ(changes[1].before, changes[0].after);
  EXPECT_EQ(std::string(changes[1].after.begin(), changes[1].after.end()),
            after_pass.substr(400, 400));

  ToolRun undo = Tool({"undo", "last", "--yes"});
  EXPECT_EQ(undo.code, 0) << undo.Out();
  // Compares the whole file, the 17-byte fragment included. Three records came back for five
  // changes, because the steps of one record are counted as one restored record.
  EXPECT_EQ(Users(), original);
  EXPECT_NE(undo.out.back().find("Restored 3 records. Journal 2 holds this undo."),
            std::string::npos)
      << undo.Out();

  // The undo is a journal of its own, and undoing it gives back what the pass left.
  ToolRun again = Tool({"undo", "2", "--redo", "--yes"});
  EXPECT_EQ(again.code, 0) << again.Out();
  EXPECT_EQ(Users(), after_pass);
  // Undoing the pass a second time finds every record as the pass left it once more.
  ToolRun third = Tool({"--yes", "undo", "1"});
  EXPECT_EQ(third.code, 0);
  EXPECT_EQ(Users(), original);

  ToolRun list = Tool({"list"});
  // A line of headings and four journals: the pass, its undo, the undo of that, and the second
  // undo of the pass.
  ASSERT_EQ(list.out.size(), 5u) << list.Out();
  EXPECT_NE(list.out[1].find("@RULES.TXT"), std::string::npos);
  EXPECT_NE(list.out[1].find("  5  complete"), std::string::npos) << list.out[1];
  EXPECT_NE(list.out[2].find("undo 1"), std::string::npos);
  EXPECT_NE(list.out[3].find("undo 2"), std::string::npos);
}

// With the re-read flag on, the flag byte changes in the level's own write-back and the journal
// keeps the byte as it was, so undo gives it back; the journal shows counts with the top bit set
// as the counts they are.
TEST_F(JournalRunTest, TheRereadFlagAndLargeCountsComeBackWithUndo) {
  // No flags, so the counts are not reset and must be the same on both sides of the arrow. 40000
  // and 65535 do not fit a signed 16-bit number; read as one they would be shown as -25536 and -1.
  Install({{"HEAVY", 20, 40000}, {"HIGHEST", 20, 65535}, {"LIGHT", 20, 3}}, 0);
  fake_.environment.entries.push_back("QUORVAN_REREAD_FLAG=1");
  const std::string original = board_.users;
  ASSERT_EQ(Pass("20:10:50"), 0);
  const std::string after_pass = Users();
  const std::vector<JournalChange> changes = Changes(1);
  ASSERT_EQ(changes.size(), 2u);
  for (size_t r = 0; r < 2; ++r) {
    std::string expected = original.substr(r * 400, 400);
    // The flag is the lowest bit of the byte at 100, set beside whatever the byte held. The level
    // at 107 is the only other byte that may differ from the original.
    expected[100] = static_cast<char>(expected[100] | 1);
    expected[107] = 10;
    EXPECT_EQ(after_pass.substr(r * 400, 400), expected) << r;
    EXPECT_EQ(std::string(changes[r].before.begin(), changes[r].before.end()),
              original.substr(r * 400, 400));
    EXPECT_EQ(std::string(changes[r].after.begin(), changes[r].after.end()), expected);
  }
  EXPECT_EQ(after_pass.substr(800), original.substr(800));

  const std::string shown = Tool({"show", "1"}).Out();
  EXPECT_NE(shown.find(" 40000 ->  40000"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" 65535 ->  65535"), std::string::npos) << shown;
  const std::string json = Tool({"show", "1", "--json"}).Out();
  EXPECT_NE(json.find("\"downloads\":[40000,40000]"), std::string::npos) << json;

  ToolRun undo = Tool({"undo", "1", "--yes"});
  EXPECT_EQ(undo.code, 0) << undo.Out();
  EXPECT_NE(undo.Out().find(" 65535 ->  65535"), std::string::npos) << undo.Out();
  EXPECT_EQ(Users(), original);
}

TEST_F(JournalRunTest, UndoLeavesAloneExactlyTheRecordsChangedSince) {
  Standard();
  const std::string original = board_.users;
  ASSERT_EQ(Pass(), 0);
  std::string users = Users();
  // Another node: DORA downloaded again, the sysop edited ANN's record.
  users[4 * 400 + UserRecord::kDownloadCountOffset] = 7;
  users[1 * 400 + 30] = 'X';
  SetUsers(users);
  const std::string changed_since = users;

  // A dry run ends with the code the undo itself would give, 1 for records left alone, but writes
  // neither the users file nor a journal of its own.
  ToolRun dry = Tool({"undo", "1", "--dry-run"});
  EXPECT_EQ(dry.code, 1);
  EXPECT_EQ(Users(), changed_since);
  EXPECT_FALSE(fake_.Exists(JournalPath(2)));

  ToolRun undo = Tool({"undo", "1", "--yes"});
  EXPECT_EQ(undo.code, 1) << undo.Out();
  // A record is taken back whole or not at all. ANN's and DORA's keep the level the pass gave them
  // along with the other node's edit, because undoing just some of the bytes could mix two states
  // of a record.
  std::string expected = original;
  expected.replace(400, 400, changed_since.substr(400, 400));
  expected.replace(1600, 400, changed_since.substr(1600, 400));
  EXPECT_EQ(Users(), expected);
  std::vector<std::string> left;
  for (const std::string& line : undo.out)
    if (line.starts_with("  left alone")) left.push_back(line);
  // DORA comes before ANN because undo works from the last change to the first. It has to: a
  // record changed twice holds the bytes of its later change, and just after that one is undone
  // does it hold those of the earlier one.
  ASSERT_EQ(left.size(), 2u) << undo.Out();
  EXPECT_NE(left[0].find("record      5  DORA AT THIRTY"), std::string::npos) << left[0];
  EXPECT_NE(left[1].find("record      2  ANN AT LIMIT"), std::string::npos) << left[1];
  EXPECT_NE(undo.out.back().find("Restored 1 record; 2 left alone."), std::string::npos)
      << undo.out.back();
  // Only what was restored is in the undo's journal: CARL's two steps back.
  const std::vector<JournalChange> undone = Changes(2);
  ASSERT_EQ(undone.size(), 2u);
  EXPECT_EQ(undone[0].record, 3u);
  EXPECT_EQ(undone[1].record, 3u);
}

TEST_F(JournalRunTest, AKilledPassIsUndoneUpToWhereItsJournalEnds) {
  Standard();
  const std::string original = board_.users;
  ASSERT_EQ(Pass(), 0);
  const std::string whole = Journal(1);
  const std::vector<JournalChange> changes = Changes(1);
  std::vector<size_t> cuts;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] != '\n') continue;
    // Three cuts around each line end: before the LF, so the line is not whole, just after it, and
    // one byte into the next line. The last of them can lie past the end of the journal, which the
    // min below takes care of.
    for (size_t cut : {i, i + 1, i + 2}) cuts.push_back(cut);
  }
  cuts.push_back(whole.size() / 3);
  for (size_t cut : cuts) {
    for (bool written : {true, false}) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + (written ? ", last change written" : ""));
      const std::string journal = whole.substr(0, std::min(cut, whole.size()));
      size_t entries = 0;  // the changes whose lines are whole
      // Counts along the lines after the header, since the changes directly follow it, one line
      // each. A change counts when its LF lies within what is left of the journal.
      for (size_t seq = 0, at = whole.find('\n') + 1; seq < changes.size(); ++seq) {
        at = whole.find('\n', at) + 1;
        if (at <= journal.size()) entries = seq + 1;
      }
      // The users file as the pass left it when it was killed: every change whose entry was
      // written, except perhaps the last (killed between the entry and its write-back).
      std::string users = original;
      // The entry is written before the record is, so at most one entry can be there without its
      // write-back, never a write-back without its entry. That order is what lets a killed pass be
      // undone at all.
      const size_t applied = written || entries == 0 ? entries : entries - 1;
      for (size_t k = 0; k < applied; ++k)
        users.replace(changes[k].record * 400, 400,
                      std::string(changes[k].after.begin(), changes[k].after.end()));
      SetUsers(users);
      // The undo of the round before left a journal 2 in the folder, so each round starts with an
      // empty one. It is made with mode 0700 because a folder others may write is refused.
      fs::remove_all(fake_.Host(kJournalFolder));
      fs::create_directories(fake_.Host(kJournalFolder));
      chmod(fake_.Host(kJournalFolder).c_str(), 0700);
      SetJournal(1, journal);
      ToolRun undo = Tool({"undo", "1", "--yes"});
      // The code is 0 even where the last change never reached the users file: the record already
      // holds the bytes from before that change, so there is nothing to restore and nothing is
      // left alone. Cuts within the header are among the rounds too and leave no change to undo.
      EXPECT_EQ(undo.code, 0) << undo.Out() << (undo.err.empty() ? "" : undo.err[0]);
      EXPECT_EQ(Users(), original);
      EXPECT_EQ(Tool({"show", "1"}).code, 0);
    }
  }
}

// A journal of a pass stopped before its notices: its header and its changes.
std::string UpToTheNotices(const std::string& journal) {
  // The lines for progress, notices and outcome come after the changes, so the first line of
  // another kind ends what is kept.
  size_t end = journal.find('\n') + 1;
  while (std::string_view(journal).substr(end).starts_with("{\"t\":\"change\""))
    end = journal.find('\n', end) + 1;
  return journal.substr(0, end);
}

TEST_F(JournalRunTest, ARefusedJournalChangesNothing) {
  Standard(kCountReset | kNotices);
  ASSERT_EQ(Pass(), 0);
  // The pass posted its own notices; without this they would look like ones posted from a refused
  // journal.
  fake_.programs.runs.clear();
  const std::string after_pass = Users();
  // Every notice still to post, so that a notices run that does not refuse posts some.
  const std::string whole = UpToTheNotices(Journal(1));
  const size_t header_end = whole.find('\n') + 1;
  std::string flipped = whole;
  flipped[header_end + 200] ^= 0x04;  // inside the first change's bytes
  std::string other_users = whole;
  {
    std::string why;
    JournalHeader h = *DecodeHeader(std::string_view(whole).substr(0, header_end - 1), &why);
    h.users = "C:\\PCB\\OTHER\\USERS";
    // EncodeHeader writes a new check, so the line itself is good and the journal is refused for
    // what it says. The same holds for the two headers made below.
    other_users.replace(0, header_end, EncodeHeader(h));
  }
  std::string other_id = whole;
  {
    std::string why;
    JournalHeader h = *DecodeHeader(std::string_view(whole).substr(0, header_end - 1), &why);
    h.id = 9;
    other_id.replace(0, header_end, EncodeHeader(h));
  }
  std::string other_host = whole;
  {
    // Another board's journal with its id and checks fixed up (or QUORVAN_JOURNAL pointed at
    // its folder): the same users file's DOS path, another host path.
    std::string why;
    JournalHeader h = *DecodeHeader(std::string_view(whole).substr(0, header_end - 1), &why);
    h.users_host = "/srv/other-board/c/PCB/MAIN/USERS";
    other_host.replace(0, header_end, EncodeHeader(h));
  }
  struct Case {
    const char* what;
    std::string bytes;
    mode_t mode;
    std::string why;
  } cases[] = {
      {"a damaged change", flipped, 0600,
       "journal 1 is refused: line 2 is damaged: its check does not match its contents"},
      {"a foreign file", "SYSOP 110\r\nANN 10\r\n", 0600,
       "journal 1 is refused: it is not a Zelmor journal"},
      {"another users file", other_users, 0600,
       "journal 1 names the users file C:\\PCB\\OTHER\\USERS"},
      {"another board's users file", other_host, 0600,
       "(/srv/other-board/c/PCB/MAIN/USERS); this board's is C:\\PCB\\MAIN\\USERS"},
      {"another journal's header", other_id, 0600, "its header calls it journal 9"},
      {"writable by others", whole, 0666, "journal 1 is refused: every account may write it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetJournal(1, c.bytes);
    // After SetJournal, which sets 0600 itself.
    chmod(fake_.Host(JournalPath(1)).c_str(), c.mode);
    for (const char* command : {"undo", "notices"}) {
      SCOPED_TRACE(command);
      // No --yes, and still the answer is a refusal and not the usage error of an undo that cannot
      // ask: the journal is looked at first.
      ToolRun run = Tool({command, "1"});
      EXPECT_EQ(run.code, journal_exit::kRefused) << run.Out();
      ASSERT_EQ(run.err.size(), 1u);
      EXPECT_NE(run.err[0].find(c.why), std::string::npos) << run.err[0];
      EXPECT_EQ(Users(), after_pass);
      EXPECT_FALSE(fake_.Exists(JournalPath(2)));
      EXPECT_TRUE(fake_.programs.runs.empty());
    }
  }
}

// A journal written by the other host (Windows beside Linux, the same drive map) names the
// users file's host path in that host's form: its DOS path alone decides.
TEST_F(JournalRunTest, AJournalOfTheOtherHostIsUndoneByItsDosPath) {
  Standard();
  const std::string original = board_.users;
  ASSERT_EQ(Pass(), 0);
  const std::string whole = Journal(1);
  const size_t header_end = whole.find('\n') + 1;
  std::string why;
  JournalHeader h = *DecodeHeader(std::string_view(whole).substr(0, header_end - 1), &why);
  // A path in the form of Windows, which cannot be compared with this host's own. In the test
  // before, a host path in this host's form that differs was reason enough to refuse.
  h.users_host = "Z:\\srv\\bbs\\c\\PCB\\MAIN\\USERS";
  std::string other_hosts_journal = whole;
  other_hosts_journal.replace(0, header_end, EncodeHeader(h));
  SetJournal(1, other_hosts_journal);
  ToolRun undo = Tool({"undo", "1", "--yes"});
  EXPECT_EQ(undo.code, journal_exit::kDone) << undo.Out();
  EXPECT_EQ(Users(), original);
}

TEST_F(JournalRunTest, ARecordNoLongerInTheUsersFileIsLeftAlone) {
  Standard();
  const std::string original = board_.users;
  ASSERT_EQ(Pass(), 0);
  // Takes the fragment off as well. The undo must not write DORA's record back, since that would
  // make the file longer again.
  SetUsers(Users().substr(0, 4 * 400));  // DORA's record (the fifth) is gone
  ToolRun undo = Tool({"undo", "1", "--yes"});
  EXPECT_EQ(undo.code, 1);
  EXPECT_EQ(Users(), original.substr(0, 4 * 400));
  EXPECT_NE(undo.Out().find("left alone record      5  DORA AT THIRTY             it lies beyond "
                            "the end of the users file (4 records)"),
            std::string::npos)
      << undo.Out();
}

// Another program cuts the users file while undo writes a record back: the write in flight
// grows the file back to end just after that record, with zeros before it.
class CutBeforeFirstUsersWrite : public ForwardingFileSystem {
 public:
  CutBeforeFirstUsersWrite(FileSystem& inner, std::string host_path)
      : ForwardingFileSystem(inner), host_path_(std::move(host_path)) {}
  // Wraps the users file alone, and only when it was opened; other files come back as the inner
  // file system gave them. Each opening has its own cut_, so the cut comes at the first write
  // through each opened file.
  DosError Open(std::string_view dos_path, OpenMode mode, Access access,
                std::unique_ptr<File>* file) override {
    DosError e = inner().Open(dos_path, mode, access, file);
    if (!e && dos_path.ends_with("USERS"))
      *file = std::make_unique<Users>(std::move(*file), host_path_);
    return e;
  }

 private:
  class Users : public ForwardingFile {
   public:
    Users(std::unique_ptr<File> inner, const std::string& host_path)
        : ForwardingFile(std::move(inner)), host_path_(host_path) {}
    DosError WriteAt(uint64_t offset, const void* buffer, size_t n) override {
      // The cut goes by the host path, past the file that is open, as another program would do it.
      // The write that follows starts at its old offset, and the host fills the space before it
      // with zeros.
      if (!cut_) fs::resize_file(host_path_, 0);
      cut_ = true;
      return inner().WriteAt(offset, buffer, n);
    }

   private:
    std::string host_path_;
    bool cut_ = false;
  };
  std::string host_path_;
};

TEST_F(JournalRunTest, UndoStopsAtAUsersFileCutWhileItRuns) {
  Standard();
  ASSERT_EQ(Pass(), 0);
  CutBeforeFirstUsersWrite cutting(*fake_.host_files, fake_.Host(kUsersFile));
  // The wrapper is a local of this test, so the runs that use it have to be over when the test
  // ends.
  fake_.files = &cutting;
  ToolRun undo = Tool({"undo", "1", "--yes"});
  // DORA's record (the fifth) was written back, into a file cut under it; CARL's is not read as
  // the zeros before it.
  EXPECT_EQ(undo.code, 62) << undo.Out();
  EXPECT_EQ(undo.Out().find("left alone"), std::string::npos) << undo.Out();
  ASSERT_EQ(undo.err.size(), 1u);
  EXPECT_EQ(undo.err[0],
            "zelmor-journal: the users file C:\\PCB\\MAIN\\USERS was cut short (it held 6 records "
            "when undo began) while undo ran; undo stopped with error 62, 1 record was restored "
            "(journal 2 holds them)");
  // The record at 4 * 400 = 1600 was written into an empty file, which is then 2000 bytes long:
  // five records where six were counted at the start. Undo stops on that; the four zeroed records
  // are the other program's doing and are neither restored nor reported as changed by another
  // node.
  EXPECT_EQ(Users(), std::string(4 * 400, '\0') + board_.users.substr(4 * 400, 400));
  EXPECT_NE(Journal(2).find("{\"t\":\"end\",\"exit\":62,\"changed\":1,"), std::string::npos);
}

TEST_F(JournalRunTest, AJournalAPassIsStillWritingIsNotUndone) {
  Standard();
  ASSERT_EQ(Pass(), 0);
  const std::string after_pass = Users();
  std::unique_ptr<JournalFolder> folder;
  ASSERT_FALSE(fake_.journal_folders->Open(fake_.Host(kJournalFolder), false, &folder));
  std::unique_ptr<JournalFile> held;
  // Opened for writing, as a running pass has it. The handle has to stay alive until the last run
  // of the tool below, for it is what marks the journal as in use.
  ASSERT_FALSE(folder->Open(JournalFileName(1), true, &held));
  ToolRun undo = Tool({"undo", "1", "--yes"});
  EXPECT_EQ(undo.code, journal_exit::kRefused);
  ASSERT_EQ(undo.err.size(), 1u);
  EXPECT_NE(undo.err[0].find("still being written by a running pass"), std::string::npos);
  EXPECT_EQ(Users(), after_pass);
  EXPECT_NE(Tool({"list"}).out[1].find("running"), std::string::npos);
}

TEST_F(JournalRunTest, NoticesAStoppedPassHadNotPostedArePostedOnce) {
  Standard(kCountReset | kNotices);
  // The second Txt2Msg cannot be started: the pass ends with error 5 after the first notice.
  fake_.programs.on_run = [&](const std::vector<std::string>&) {
    // The fake has already put the current start on its list, so a size of 2 is the second notice.
    // The result stays set until the test puts it back.
    if (fake_.programs.runs.size() == 2) fake_.programs.result.kind = SpawnResult::Kind::kFailed;
  };
  ASSERT_EQ(Pass(), 5);
  ASSERT_EQ(fake_.programs.runs.size(), 2u);
  fake_.programs.on_run = nullptr;
  fake_.programs.result.kind = SpawnResult::Kind::kExited;
  fake_.programs.runs.clear();

  ToolRun show = Tool({"show", "1"});
  EXPECT_NE(show.Out().find("Outcome:     stopped with exit code 5, 5 changed"), std::string::npos)
      << show.Out();
  // The first six lines are the heading, so the changes start at out[6]. The notice that failed is
  // not recorded as refused; it stays pending and is posted later.
  EXPECT_NE(show.out[6].find("notice posted"), std::string::npos) << show.out[6];
  EXPECT_NE(show.out[7].find("notice pending"), std::string::npos) << show.out[7];

  ToolRun notices = Tool({"notices", "1"});
  EXPECT_EQ(notices.code, 0) << notices.Out();
  // One of five was posted by the pass, so four are left: ANN's second, CARL's two and DORA's. The
  // sixth argument of a start carries the name after -t.
  ASSERT_EQ(fake_.programs.runs.size(), 4u);
  EXPECT_EQ(fake_.programs.runs[0][5], "-tANN AT LIMIT");  // its second change (10 -> 5)
  EXPECT_EQ(fake_.programs.runs[1][5], "-tCARL CHAINED");
  EXPECT_EQ(fake_.programs.runs[3][5], "-tDORA AT THIRTY");
  EXPECT_EQ(notices.out.back(), "Journal 1: 4 notices posted.");

  fake_.programs.runs.clear();
  ToolRun again = Tool({"notices", "last"});
  EXPECT_EQ(again.code, 0);
  EXPECT_TRUE(fake_.programs.runs.empty());
  EXPECT_EQ(again.out.back(), "Journal 1: every notice was posted already.");
}

TEST_F(JournalRunTest, AVersionOneJournalIsListedShownUndoneAndItsNoticesPosted) {
  Standard(kCountReset | kNotices);
  const std::string original = board_.users;
  // The second Txt2Msg cannot be started: the pass stops with notices still due.
  fake_.programs.on_run = [&](const std::vector<std::string>&) {
    if (fake_.programs.runs.size() == 2) fake_.programs.result.kind = SpawnResult::Kind::kFailed;
  };
  ASSERT_EQ(Pass(), 5);
  fake_.programs.on_run = nullptr;
  fake_.programs.result.kind = SpawnResult::Kind::kExited;
  fake_.programs.runs.clear();
  // What the tool says of the journal as this version wrote it, it says of the same journal
  // as version 1 wrote it.
  const ToolRun list = Tool({"list"}), show = Tool({"show", "1"}),
                json = Tool({"show", "1", "--json"});
  SetJournal(1, AsVersionOne(Journal(1)));
  ASSERT_TRUE(Journal(1).starts_with("{\"journal\":\"zelmor\",\"version\":1,"));
  EXPECT_EQ(Tool({"list"}).out, list.out);
  EXPECT_EQ(Tool({"show", "1"}).out, show.out);
  // The JSON names the version of the file it decoded; nothing else differs.
  std::vector<std::string> json_of_version_one = Tool({"show", "1", "--json"}).out;
  ASSERT_FALSE(json_of_version_one.empty());
  const std::string one = "{\"journal\":\"zelmor\",\"version\":1,";
  ASSERT_EQ(json_of_version_one[0].rfind(one, 0), 0u) << json_of_version_one[0];
  json_of_version_one[0].replace(
      0, one.size(),
      "{\"journal\":\"zelmor\",\"version\":" + std::to_string(kJournalVersion) + ",");
  EXPECT_EQ(json_of_version_one, json.out);

  // The notices go before the undo: once the records are restored they no longer hold what the
  // pass wrote, and no notice would be due. The tool adds its lines to a journal of version 1
  // here, which has to stay readable for the undo.
  ToolRun notices = Tool({"notices", "1"});
  EXPECT_EQ(notices.code, 0) << notices.Out();
  EXPECT_EQ(fake_.programs.runs.size(), 4u);
  EXPECT_EQ(notices.out.back(), "Journal 1: 4 notices posted.");
  EXPECT_EQ(Tool({"notices", "1"}).out.back(), "Journal 1: every notice was posted already.");

  ToolRun undo = Tool({"undo", "1", "--yes"});
  EXPECT_EQ(undo.code, 0) << undo.Out();
  EXPECT_EQ(Users(), original);
  // The undo's own journal is of this version.
  EXPECT_TRUE(Journal(2).starts_with("{\"journal\":\"zelmor\",\"version\":2,"));
}

// A pass stopped before its notices, its users file as the stop or an undo left it: a notice
// goes only to a user whose record holds what the pass wrote. ANN and CARL were each changed
// twice in one visit (changes 1, 2 and 3, 4), DORA once (5).
TEST_F(JournalRunTest, NoticesGoOnlyToUsersWhoseRecordsHoldThePassesChange) {
  Standard(kCountReset | kNotices);
  ASSERT_EQ(Pass(), 0);
  const std::string after_pass = Users();
  const std::string journal = UpToTheNotices(Journal(1));
  const std::vector<JournalChange> changes = Changes(1);
  ASSERT_EQ(changes.size(), 5u);
  // Gives a copy of the users file in which one record holds the bytes from before or after the
  // given change. That is how the file looks when the pass was killed around that write-back.
  auto holding = [&](std::string users, size_t change, bool its_after) {
    const RecordBytes& bytes = its_after ? changes[change].after : changes[change].before;
    users.replace(changes[change].record * 400, 400, std::string(bytes.begin(), bytes.end()));
    return users;
  };
  // A notice is due when the record holds the bytes after its change, or has got there and moved
  // on by the later changes of the journal. With all written, ANN's record holds the bytes after
  // change 2, and since change 2 starts from those after change 1, both notices are due. When
  // CARL's record holds the bytes after change 3, its first notice is due and the one for change 4
  // is not.
  struct Case {
    const char* what;
    std::string users;
    std::vector<std::string> posted;
    std::string not_due;
  } cases[] = {
      {"every change written",
       after_pass,
       {"-tANN AT LIMIT", "-tANN AT LIMIT", "-tCARL CHAINED", "-tCARL CHAINED", "-tDORA AT THIRTY"},
       ""},
      {"killed before the last write-back",
       holding(after_pass, 4, false),
       {"-tANN AT LIMIT", "-tANN AT LIMIT", "-tCARL CHAINED", "-tCARL CHAINED"},
       "DORA AT THIRTY"},
      {"killed between the two write-backs of a visit",
       holding(after_pass, 2, true),
       {"-tANN AT LIMIT", "-tANN AT LIMIT", "-tCARL CHAINED", "-tDORA AT THIRTY"},
       "CARL CHAINED"},
      {"undone since", board_.users, {}, "ANN AT LIMIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetJournal(1, journal);
    SetUsers(c.users);
    fake_.programs.runs.clear();
    ToolRun notices = Tool({"notices", "1"});
    // Exit code 1 says that some notices were not due, as it says for an undo that some records
    // were left alone.
    EXPECT_EQ(notices.code, c.not_due.empty() ? 0 : 1) << notices.Out();
    std::vector<std::string> posted;
    for (const std::vector<std::string>& run : fake_.programs.runs) posted.push_back(run[5]);
    EXPECT_EQ(posted, c.posted);
    EXPECT_EQ(notices.Out().find("  not due  " + c.not_due +
                                 "  (the record no longer holds what "
                                 "the pass wrote)") != std::string::npos,
              !c.not_due.empty())
        << notices.Out();
    EXPECT_EQ(Users(), c.users);
  }
  // What was not due stays pending: once the undo is undone the users are moved again, and
  // told.
  SetJournal(1, journal);
  SetUsers(after_pass);
  ASSERT_EQ(Tool({"undo", "1", "--yes"}).code, 0);
  fake_.programs.runs.clear();
  // All five stay pending, none is recorded as refused. Undoing the undo puts the bytes of the
  // pass back into the records, and the same command then posts the five.
  EXPECT_EQ(Tool({"notices", "1"}).out.back(),
            "Journal 1: 0 notices posted, 5 not due (the record no longer holds the change).");
  ASSERT_EQ(Tool({"undo", "2", "--redo", "--yes"}).code, 0);
  EXPECT_EQ(Tool({"notices", "1"}).out.back(), "Journal 1: 5 notices posted.");
  EXPECT_EQ(fake_.programs.runs.size(), 5u);
}

TEST_F(JournalRunTest, EachNoticeIsRecordedForItsOwnChange) {
  // A name no notice is posted for comes between two that are posted; without a Txt2Msg the
  // last one stays due.
  Install({{"ANN", 20, 60}, {"BOB | ECHO", 20, 70}, {"CARL", 20, 80}}, kCountReset | kNotices);
  // A Txt2Msg that is not found does not stop the pass, which ends with 0 and leaves the notice
  // pending; one that is found and cannot be started ends it with 5, as in the tests above.
  fake_.programs.on_run = [&](const std::vector<std::string>& argv) {
    if (argv[5] == "-tCARL") fake_.programs.result.kind = SpawnResult::Kind::kNotFound;
  };
  ASSERT_EQ(Pass("20:10:50"), 0);
  ToolRun show = Tool({"show", "1"});
  ASSERT_EQ(show.out.size(), 9u) << show.Out();
  EXPECT_NE(show.out[6].find("ANN                        level  20 ->  10"), std::string::npos);
  EXPECT_TRUE(show.out[6].ends_with("notice posted")) << show.out[6];
  EXPECT_TRUE(show.out[7].ends_with("notice refused")) << show.out[7];
  EXPECT_TRUE(show.out[8].ends_with("notice pending")) << show.out[8];
}

TEST_F(JournalRunTest, NoticesOfAPassKilledInTheMiddleOfALine) {
  Standard(kCountReset | kNotices);
  ASSERT_EQ(Pass(), 0);
  fake_.programs.runs.clear();
  // Killed while it wrote the last change's entry: four whole changes, no notice posted.
  const std::string whole = Journal(1);
  size_t at = 0;
  // Steps over five lines, the header and four changes, so at is where the fifth change's line
  // starts. 300 bytes of that line are kept.
  for (int line = 0; line < 5; ++line) at = whole.find('\n', at) + 1;
  SetJournal(1, whole.substr(0, at + 300));
  ToolRun notices = Tool({"notices", "1"});
  EXPECT_EQ(notices.code, 0) << notices.Out();
  EXPECT_EQ(fake_.programs.runs.size(), 4u);
  // What was added starts a line of its own: the journal reads whole, the notices posted.
  ToolRun show = Tool({"show", "1"});
  EXPECT_EQ(show.code, 0) << (show.err.empty() ? "" : show.err[0]);
  // The whole lines before the cut are not touched; the notices are recorded after them. DORA's
  // change is in the users file but not in the journal, so it gets no notice.
  EXPECT_EQ(Journal(1).substr(0, at), whole.substr(0, at));
  EXPECT_NE(show.Out().find("Outcome:     interrupted after record 4, 4 changed"),
            std::string::npos)
      << show.Out();
  EXPECT_EQ(Tool({"notices", "1"}).out.back(), "Journal 1: every notice was posted already.");
}

// A journal folder the pass cannot use: it changes nothing, and its line says why (who else may
// write the folder); zelmor-journal refuses to read such a folder, with the same reason.
TEST_F(JournalRunTest, AJournalFolderThatCannotBeUsedChangesNothingAndSaysWhy) {
  const std::string folder = fake_.Host(kJournalFolder);
  const std::string shown = "C:\\QUORVAN\\JOURNAL (" + folder + ")";
  // Gives the group as the message is expected to name it, with its number in any case, since a
  // group need not have a name on the machine that runs the test. A new folder's group is the
  // machine's choice, so it is looked up and not fixed here.
  auto group_of = [](const std::string& path) {
    struct stat st;
    stat(path.c_str(), &st);
    const struct group* g = getgrgid(st.st_gid);
    const std::string number = "gid " + std::to_string(st.st_gid);
    return g ? std::string(g->gr_name) + " (" + number + ")" : number;
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string shown;
    std::string why;
    int pass_code;
    int tool_code;
    std::string tool_says;
  } cases[] = {
      {"a file in its place",
       [&] { fake_.environment.entries.push_back("QUORVAN_JOURNAL=C:\\QUORVAN\\Quorvan.opt"); },
       "C:\\QUORVAN\\Quorvan.opt (" + fake_.Host("QUORVAN/Quorvan.opt") + ")",
       "a folder on its way is missing or is not a folder (error 76)", 76, journal_exit::kNoJournal,
       "no journal is kept yet in C:\\QUORVAN\\Quorvan.opt"},
      {"a symbolic link",
       [&] {
         // The target has the access a journal folder needs, so the link alone is the reason for
         // the refusal.
         const std::string target = fake_.dir.path() + "/elsewhere";
         fs::create_directory(target);
         chmod(target.c_str(), 0700);
         fs::create_directory_symlink(target, folder);
       },
       shown, "it is a symbolic link (error 75)", 75, journal_exit::kRefused,
       "the journal folder " + shown +
           " is refused: it is a symbolic link; its journals are not trusted"},
      {"writable by its group",
       [&] {
         fs::create_directory(folder);
         chmod(folder.c_str(), 0770);
       },
       shown, "the group " + group_of(fake_.DriveC()) + " may write it (error 75)", 75,
       journal_exit::kRefused, "is refused: the group "},
      {"writable by every account",
       [&] {
         fs::create_directory(folder);
         // The group gets no access, so the reason named must be the access of all other accounts.
         chmod(folder.c_str(), 0703);
       },
       shown, "every account may write it (error 75)", 75, journal_exit::kRefused,
       "is refused: every account may write it; its journals are not trusted"},
      {"on a drive that is not mapped",
       [&] { fake_.environment.entries.push_back("QUORVAN_JOURNAL=D:\\JOURNAL"); }, "D:\\JOURNAL",
       "it is on a drive that QUORVAN_DRIVES does not map (error 68)", 68, 68,
       "the journal folder D:\\JOURNAL cannot be read: it is on a drive that QUORVAN_DRIVES "
       "does not map (error 68)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Standard();
    const std::string original = board_.users;
    // Some cases add to the environment; the entries are put back at the end of the round so that
    // the next case does not look for its folder where this one did.
    const std::vector<std::string> entries = fake_.environment.entries;
    fake_.diagnostics.clear();
    // Takes away what the case before put in the folder's place. A symbolic link is removed
    // itself, not followed.
    fs::remove_all(folder);
    c.make();
    EXPECT_EQ(Pass(), c.pass_code);
    // The folder is tried before the first record is changed; were it found unusable later, there
    // would be changes without a journal.
    EXPECT_EQ(Users(), original);
    ASSERT_FALSE(fake_.diagnostics.empty());
    EXPECT_EQ(fake_.diagnostics[0], "Zelmor: the journal folder " + c.shown + " cannot be used: " +
                                        c.why + "; no record is changed without a journal.");
    ToolRun list = Tool({"list"});
    EXPECT_EQ(list.code, c.tool_code);
    ASSERT_EQ(list.err.size(), 1u);
    EXPECT_NE(list.err[0].find(c.tool_says), std::string::npos) << list.err[0];
    fake_.environment.entries = entries;
  }
}

TEST_F(JournalRunTest, AHostWithoutJournalFoldersChangesRecordsAndSaysSo) {
  Standard();
  const std::string original = board_.users;
  Platform platform = fake_.Get();
  // A host that has no journal folders at all is told apart from one whose folder cannot be used:
  // here the pass goes on and warns once, there it stops.
  platform.journal_folders = nullptr;
  fake_.environment.tail = "@RULES.TXT";
  EXPECT_EQ(RunProgram(platform), 0);
  EXPECT_NE(Users(), original);
  EXPECT_FALSE(fake_.Exists(kJournalFolder));
  ASSERT_EQ(fake_.diagnostics.size(), 1u);
  EXPECT_EQ(fake_.diagnostics[0], "Zelmor: this host keeps no journals; no pass can be undone.");
}

TEST_F(JournalRunTest, TheOldestJournalsGoBeyondTheNumberKept) {
  Standard();
  const std::string original = board_.users;
  fake_.environment.entries.push_back("QUORVAN_JOURNAL_KEEP=2");
  for (int k = 0; k < 3; ++k) {
    // Each pass needs the users as they were, or it would find no one to move. The third one makes
    // three journals where two are kept, so the first goes.
    SetUsers(original);
    ASSERT_EQ(Pass(), 0);
  }
  EXPECT_FALSE(fake_.Exists(JournalPath(1)));
  EXPECT_TRUE(fake_.Exists(JournalPath(2)));
  EXPECT_TRUE(fake_.Exists(JournalPath(3)));

  // A platform of its own, on which no journal was ever written. With 0 to keep, the pass changes
  // the records and does not even make the folder.
  FakePlatform none;
  InstallBoard(none, board_);
  none.WriteFile("QUORVAN/RULES.TXT", "20:10:50\r\n");
  none.environment.entries.push_back("QUORVAN_JOURNAL_KEEP=0");
  none.environment.tail = "@RULES.TXT";
  ASSERT_EQ(RunProgram(none.Get()), 0);
  EXPECT_NE(none.ReadFile(kUsersFile), original);
  EXPECT_FALSE(none.Exists(kJournalFolder));
}

// The bytes this process has read so far (Linux).
uint64_t BytesReadByThisProcess() {
  // The line rchar counts what read calls returned, whether it came from the disk or from memory,
  // so the result does not depend on what the host has cached.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

TEST_F(JournalRunTest, AListingReadsTheEndsOfEachJournalOnly) {
  std::vector<User> users;
  for (int i = 0; i < 1200; ++i) users.push_back({"USER " + std::to_string(i), 20, 60});
  Install(users, kCountReset);
  ASSERT_EQ(Pass("20:10:50"), 0);
  SetUsers(board_.users);
  ASSERT_EQ(Pass("20:10:50"), 0);
  // The second pass killed in the middle of a line after its 1000th: the header, the changes
  // among those lines (one record each) and the progress at the flushes were whole.
  std::string second = Journal(2);
  size_t at = 0;
  // The lines counted off are a header, changes and some lines of progress in between. How many of
  // the latter there are depends on how often the pass flushes, so the changes are counted below
  // and not assumed.
  for (int line = 0; line < 1000; ++line) at = second.find('\n', at) + 1;
  SetJournal(2, second.substr(0, at + 200));
  const uint64_t journals = Journal(1).size() + at;
  size_t whole_changes = 0;
  for (size_t line = 0; line < at; line = second.find('\n', line) + 1) {
    if (std::string_view(second).substr(line).starts_with("{\"t\":\"change\"")) ++whole_changes;
  }
  ASSERT_GT(whole_changes, 900u);
  const std::string changes = std::to_string(whole_changes);

  const uint64_t before = BytesReadByThisProcess();
  ToolRun list = Tool({"list"});
  // Taken right after the run, before the expectations, so that it holds the listing's reads and
  // little else.
  const uint64_t read = BytesReadByThisProcess() - before;
  ASSERT_EQ(list.out.size(), 3u) << list.Out();
  EXPECT_TRUE(list.out[1].ends_with("20:10:50               1,200  complete")) << list.out[1];
  // Every user here is changed once and in order, so the number of changes is also the number of
  // the last record changed.
  EXPECT_TRUE(list.out[2].ends_with("20:10:50                 " + changes +
                                    "  interrupted after record " + changes))
      << list.out[2];
  // Less than a twentieth of both journals together. The bound holds for the complete journal and
  // for the cut one, whose last whole line has to be found first.
  EXPECT_LT(read, journals / 20) << "of " << journals;
}

TEST_F(JournalRunTest, AScriptReadsShowAsJson) {
  Standard();
  ASSERT_EQ(Pass(), 0);
  // The options may come before the id, and a JSON line says what it is and in which version.
  ToolRun show = Tool({"show", "--json", "last"});
  ASSERT_EQ(show.code, 0);
  // Each change has a line of its own, and the lines after the first change begin with a comma, so
  // all seven together are one JSON document.
  ASSERT_EQ(show.out.size(), 7u);  // the head, five changes, the close
  EXPECT_TRUE(show.out[0].starts_with(
      "{\"journal\":\"zelmor\",\"version\":" + std::to_string(kJournalVersion) +
      ",\"id\":1,\"kind\":\"pass\",\"started\":\"1995-12-21 "
      "16:05:00+01:00\","))
      << show.out[0];
  EXPECT_NE(show.out[0].find("\"outcome\":{\"state\":\"complete\",\"exit\":0,\"retries\":0,"
                             "\"gave_up\":false,\"walked\":6,\"cut\":false,\"notices_pending\":0},"
                             "\"changes\":["),
            std::string::npos)
      << show.out[0];
  // Records are numbered from 1 as in the text and the preview's CSV; the offset is the bytes'.
  EXPECT_TRUE(
      show.out[1].starts_with("{\"seq\":1,\"record\":2,\"offset\":400,\"rule\":1,\"name\":\"ANN AT "
                              "LIMIT\",\"level\":[20,10],\"downloads\":[50,0],"
                              "\"uploads\":[3,0],\"notice\":\"off\",\"before\":\""))
      << show.out[1];
  EXPECT_TRUE(show.out[2].starts_with(",{\"seq\":2,"));
  EXPECT_EQ(show.out.back(), "]}");
}

TEST_F(JournalRunTest, NotConfiguredIsToldFromNoJournalYet) {
  Standard();
  // The rounds replace the whole environment and run no pass, so no journal folder exists in any
  // of them. What differs is whether the tool can tell where it would be: naming QUORVAN_JOURNAL
  // is enough, even without a home directory.
  const std::vector<std::string> configured = fake_.environment.entries;
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    int code;
    std::string message;
  } cases[] = {
      {"a board without journals", configured, journal_exit::kNoJournal,
       "zelmor-journal: no journal is kept yet in C:\\QUORVAN\\JOURNAL"},
      {"no home directory",
       {},
       journal_exit::kStopped,
       "zelmor-journal: not configured, so no journal folder is known: QUORVAN names no home "
       "directory and no PATH folder holds both Quorvan.exe and Quorvan.dat, so Quorvan.opt was "
       "looked for in the current directory"},
      {"a home directory on a drive not mapped",
       {"QUORVAN=D:\\QUORVAN"},
       journal_exit::kStopped,
       "zelmor-journal: not configured, so no journal folder is known: D:\\QUORVAN\\Quorvan.opt "
       "is on drive D:"},
      {"a journal folder of its own",
       {"QUORVAN_JOURNAL=C:\\JOURNALS"},
       journal_exit::kNoJournal,
       "zelmor-journal: no journal is kept yet in C:\\JOURNALS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.environment.entries = c.entries;
    for (const char* command : {"list", "undo"}) {
      ToolRun run = Tool(command == std::string("list") ? std::vector<std::string>{"list"}
                                                        : std::vector<std::string>{"undo", "1"});
      EXPECT_EQ(run.code, c.code);
      ASSERT_EQ(run.err.size(), 1u);
      EXPECT_TRUE(run.err[0].starts_with(c.message)) << run.err[0];
    }
  }
}

TEST_F(JournalRunTest, TheIdsGoOnPastEightDigits) {
  EXPECT_EQ(JournalFileName(17), "00000017.JNL");
  EXPECT_EQ(JournalFileName(100000000), "100000000.JNL");
  // 0 stands for a name that is no journal's, which is why 00000000.JNL is none. A number is
  // padded to eight digits and not beyond, so each id has one name: 000000017 is not taken.
  // 4294967295 is the largest that fits 32 bits; one more must not wrap round to 0 or a small id.
  struct Case {
    const char* name;
    uint32_t id;
  } names[] = {
      {"00000017.JNL", 17},         {"99999999.JNL", 99999999},
      {"100000000.JNL", 100000000}, {"4294967295.JNL", UINT32_MAX},
      {"4294967296.JNL", 0},        {"000000017.JNL", 0},
      {"00000000.JNL", 0},          {"0000017.JNL", 0},
      {"00000017.TXT", 0},
  };
  for (const Case& c : names) EXPECT_EQ(JournalIdFromName(c.name), c.id) << c.name;

  // The journal before is number 99999999: the next pass's is listed, shown, undone by its id
  // and pruned like any other.
  Standard();
  const std::string original = board_.users;
  ASSERT_EQ(Pass(), 0);
  std::string journal = Journal(1);
  const size_t header_end = journal.find('\n') + 1;
  std::string why;
  JournalHeader h = *DecodeHeader(std::string_view(journal).substr(0, header_end - 1), &why);
  // The id in the header has to be the one in the file name, or the journal would be refused.
  h.id = 99999999;
  journal.replace(0, header_end, EncodeHeader(h));
  fs::remove(fake_.Host(JournalPath(1)));
  SetJournal(99999999, journal);
  SetUsers(original);
  ASSERT_EQ(Pass(), 0);
  ASSERT_TRUE(fake_.Exists(JournalPath(100000000)));
  ToolRun list = Tool({"list"});
  // The headings and two journals, in the order of their numbers. As text 100000000 would come
  // before 99999999, and the listing, last and the pruning would take the wrong one for the
  // newest.
  ASSERT_EQ(list.out.size(), 3u) << list.Out();
  EXPECT_TRUE(list.out[2].starts_with("100000000  ")) << list.out[2];
  EXPECT_EQ(Tool({"show", "100000000"}).code, 0);
  EXPECT_EQ(Tool({"undo", "100000000", "--yes"}).code, 0);
  EXPECT_EQ(Users(), original);
  EXPECT_TRUE(fake_.Exists(JournalPath(100000001)));
  fake_.environment.entries.push_back("QUORVAN_JOURNAL_KEEP=1");
  // Four journals exist after this pass, and the one kept has to be the highest number, its own.
  ASSERT_EQ(Pass(), 0);
  EXPECT_FALSE(fake_.Exists(JournalPath(99999999)));
  EXPECT_FALSE(fake_.Exists(JournalPath(100000001)));
  EXPECT_TRUE(fake_.Exists(JournalPath(100000002)));
  EXPECT_EQ(Tool({"show", "4294967296"}).code, journal_exit::kUsage);
}

TEST_F(JournalRunTest, TheCommandLineIsChecked) {
  Standard();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{}, journal_exit::kUsage, "a command is missing"},
      {{"undo"}, journal_exit::kUsage, "undo takes one journal id"},
      {{"undo", "1", "--json"}, journal_exit::kUsage, "--json is no option of undo"},
      {{"--yes", "list"}, journal_exit::kUsage, "--yes is no option of list"},
      {{"undo", "1", "--dry-run", "--yes"}, journal_exit::kUsage, "give one of them"},
      {{"undo", "last", "--redo"}, journal_exit::kUsage, "never last"},
      {{"show", "1", "--bogus"}, journal_exit::kUsage, "unknown option --bogus"},
      {{"show", "x1"}, journal_exit::kUsage, "a journal id is a number or last, not x1"},
      {{"redo", "1"}, journal_exit::kUsage, "unknown command redo"},
      {{"show", "last"},
       journal_exit::kNoJournal,
       "no journal is kept yet in C:\\QUORVAN\\JOURNAL"},
  };
  // One line on the error output for each mistake, before the journals are looked at; the last
  // case is the one that is no mistake of the command line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ToolRun run = Tool(c.args);
    EXPECT_EQ(run.code, c.code);
    ASSERT_EQ(run.err.size(), 1u);
    EXPECT_NE(run.err[0].find(c.message), std::string::npos) << run.err[0];
  }
  // With a journal there, an id that does not exist still gives the code for no journal, and does
  // so before --yes is asked for.
  ASSERT_EQ(Pass(), 0);
  ToolRun missing = Tool({"undo", "4"});
  EXPECT_EQ(missing.code, journal_exit::kNoJournal);
}

// "undo last" twice must not put the bad pass back: last is the newest pass, never an undo, and
// undoing an undo takes its id and --redo.
TEST_F(JournalRunTest, UndoLastNeverUndoesAnUndo) {
  Standard();
  const std::string original = board_.users;
  ASSERT_EQ(Pass(), 0);
  const std::string after_pass = Users();
  ASSERT_EQ(Tool({"undo", "last", "--yes"}).code, 0);
  ASSERT_EQ(Users(), original);
  // The pass again: nothing of it is left to restore (the records a visit changed twice are
  // found as neither of the pass's, and left alone), and nothing of it comes back.
  ToolRun again = Tool({"undo", "last", "--yes"});
  EXPECT_EQ(again.code, journal_exit::kLeftAlone);
  EXPECT_EQ(Users(), original);
  EXPECT_EQ(again.out.back().rfind("Restored 0 records", 0), 0u) << again.Out();
  ToolRun no_redo = Tool({"undo", "2", "--yes"});
  EXPECT_EQ(no_redo.code, journal_exit::kUsage);
  ASSERT_EQ(no_redo.err.size(), 1u);
  EXPECT_NE(no_redo.err[0].find("journal 2 is the undo of journal 1"), std::string::npos);
  EXPECT_EQ(Users(), original);
  // --redo is for the undo of an undo and is refused for a pass, so neither kind can be taken for
  // the other by mistake.
  EXPECT_EQ(Tool({"undo", "1", "--redo", "--yes"}).code, journal_exit::kUsage);
  EXPECT_EQ(Tool({"undo", "2", "--redo", "--yes"}).code, 0);
  EXPECT_EQ(Users(), after_pass);
}

// Headless, an undo needs --yes; on a terminal it lists what it would restore and asks, and
// anything but yes changes nothing.
TEST_F(JournalRunTest, UndoAsksBeforeItChangesAnything) {
  Standard();
  const std::string original = board_.users;
  ASSERT_EQ(Pass(), 0);
  const std::string after_pass = Users();
  ToolRun headless = Tool({"undo", "1"});
  EXPECT_EQ(headless.code, journal_exit::kUsage);
  EXPECT_EQ(Users(), after_pass);
  // No comes first, since it leaves the users file as the pass left it and the second round can
  // still undo the pass.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    std::vector<std::string> questions;
    ToolRun run;
    run.code = RunJournalTool(
        fake_.Get(), {"undo", "1"}, [&](const std::string& line) { run.out.push_back(line); },
        [&](const std::string& line) { run.err.push_back(line); },
        [&](const std::string& question) {
          questions.push_back(question);
          return yes;
        });
    EXPECT_EQ(run.code, 0) << run.Out();
    ASSERT_EQ(questions.size(), 1u);
    // Records, not changes: the five changes lie on three records. What would be restored is
    // listed before the question, as the first line of output shows.
    EXPECT_EQ(questions[0], "Restore 3 records now? [y/N] ");
    EXPECT_EQ(run.out[0].rfind("Would undo journal 1", 0), 0u) << run.Out();
    EXPECT_EQ(Users(), yes ? original : after_pass);
    EXPECT_EQ(run.out.back(),
              yes ? "Restored 3 records. Journal 2 holds this undo." : "Nothing was changed.");
  }
}

// A signal ends the pass between two records, posts nothing more, writes the journal's end and
// one line that says what is left to post; list and the next pass say so too.
TEST_F(JournalRunTest, ASignalEndsThePassAtARecordBoundaryAndTellsWhatIsLeft) {
  Standard(kCountReset | kNotices);
  const std::string original = board_.users;
  fake_.stop_requests.signal = 15;
  // The pass asks for a signal before each record, so the third time is before BOB's. ANN's visit,
  // with both its changes, is finished by then.
  fake_.stop_requests.at_call = 3;  // before the third record: ANN's two changes are made
  EXPECT_EQ(Pass(), 128 + 15);
  const std::string users = Users();
  EXPECT_EQ(users.substr(800), original.substr(800));  // CARL and the rest untouched
  EXPECT_NE(users.substr(400, 400), original.substr(400, 400));
  EXPECT_TRUE(fake_.programs.runs.empty());
  // The lock file is removed as at any other end, or the next pass would find the board still
  // locked.
  EXPECT_FALSE(fake_.Exists("Tmp.lck"));
  ASSERT_FALSE(fake_.diagnostics.empty());
  EXPECT_EQ(fake_.diagnostics.back(),
            "Zelmor: stopped by SIGTERM: 1 record changed, 2 notices not posted; "
            "zelmor-journal notices 1 posts them.");
  ToolRun list = Tool({"list"});
  ASSERT_EQ(list.out.size(), 2u) << list.Out();
  EXPECT_NE(list.out[1].find("stopped with exit code 143, 2 notices pending "
                             "(zelmor-journal notices 1)"),
            std::string::npos)
      << list.out[1];

  // The next pass says so before its own journal starts.
  fake_.stop_requests.signal = 0;
  fake_.diagnostics.clear();
  EXPECT_EQ(Pass(), 0);
  EXPECT_NE(std::find(fake_.diagnostics.begin(), fake_.diagnostics.end(),
                      "Zelmor: journal 1 has 2 notices not posted yet; zelmor-journal notices 1 "
                      "posts them."),
            fake_.diagnostics.end())
      << (fake_.diagnostics.empty() ? "" : fake_.diagnostics[0]);
}

// A signal while the notices go out: the one being posted is finished and recorded, no other is
// started, and the journal keeps the rest for zelmor-journal notices.
TEST_F(JournalRunTest, ASignalInTheNoticesPostsNoMore) {
  Standard(kCountReset | kNotices);
  // The signal comes while the first notice is being posted. Of the five due, that one is finished
  // and recorded, and four are left over.
  fake_.programs.on_run = [&](const std::vector<std::string>&) { fake_.stop_requests.signal = 2; };
  EXPECT_EQ(Pass(), 128 + 2);
  EXPECT_EQ(fake_.programs.runs.size(), 1u);
  EXPECT_EQ(fake_.diagnostics.back(),
            "Zelmor: stopped by SIGINT after the walk: 3 records changed, 4 notices not posted; "
            "zelmor-journal notices 1 posts them.");
  fake_.stop_requests.signal = 0;
  fake_.programs.on_run = nullptr;
  ToolRun notices = Tool({"notices", "1"});
  EXPECT_EQ(notices.code, 0) << notices.Out();
  // The list of starts was not cleared: one from the pass and four from the tool make five, so no
  // change got two notices.
  EXPECT_EQ(fake_.programs.runs.size(), 5u);
}

TEST_F(JournalRunTest, ListAsJsonForScripts) {
  Standard();
  ASSERT_EQ(Pass(), 0);
  ASSERT_EQ(Tool({"undo", "1", "--yes"}).code, 0);
  ToolRun list = Tool({"--json", "list"});
  ASSERT_EQ(list.code, 0);
  // A head, one line for each of the two journals, and the close. The line of an undo also names
  // the journal it undoes, so a script can leave it out when it looks for the last pass.
  ASSERT_EQ(list.out.size(), 4u) << list.Out();
  EXPECT_EQ(
      list.out[0].rfind("{\"journal\":\"zelmor\",\"folder\":\"C:\\\\QUORVAN\\\\JOURNAL\",", 0), 0u)
      << list.out[0];
  EXPECT_EQ(list.out[1],
            "{\"id\":1,\"version\":" + std::to_string(kJournalVersion) +
                ",\"kind\":\"pass\",\"started\":\"1995-12-21 16:05:00+01:00\","
                "\"argument\":\"@RULES.TXT\",\"changed\":5,\"state\":\"complete\",\"exit\":0,"
                "\"notices_pending\":0}");
  EXPECT_EQ(list.out[2].rfind(",{\"id\":2,\"version\":" + std::to_string(kJournalVersion) +
                                  ",\"kind\":\"undo\",\"undoes\":1,",
                              0),
            0u)
      << list.out[2];
  EXPECT_EQ(list.out[3], "]}");
  // A host that cannot tell its offset from UTC gives the local time alone.
  fake_.clock.utc_offset.reset();
  ToolRun text = Tool({"list"});
  EXPECT_NE(text.out[1].find("1995-12-21 16:05:00  "), std::string::npos) << text.out[1];
}

}  // namespace
}  // namespace zelmor::testing
