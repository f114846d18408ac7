// The journal's lines: the encoders, a strict reader of the small JSON they use (objects,
// arrays, strings, unsigned integers, true and false), the per-line check, and the bytes of a
// record: base64 and changed ranges in hex (version 2), 800 hex digits each (version 1).
#include "journal/journal_format.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "support/crc32c.h"
#include "text/cp437.h"

namespace zelmor {

namespace {

// The leading comma belongs to the mark, so the CRC covers everything before that comma.
// LineWriter::Finish and ParseLine both cut the line here and must agree on the point.
constexpr std::string_view kCrcMember = ",\"crc\":\"";
// Value counts the outermost object as depth 0. The deepest lines written reach 3: the object, the
// "after" or "rules" array, one range or rule in it, and the number or text inside that. The limit
// also bounds the recursion of Value, Object and Array.
constexpr size_t kMaxDepth = 4;
// Lower case is part of the format: ParseHexBytes refuses capitals, and ParseLine compares the
// check with "%08x" output.
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Unchanged bytes between two changed ranges of a record: up to this many are written inside
// one range (two hex digits each cost less than the brackets and offset of a second range).
constexpr size_t kRangeGap = 4;

// --- writing -------------------------------------------------------------------------------

// Two digits per byte from one table, since a pass writes 800 bytes of them per change.
void AppendHex(std::string* out, const uint8_t* bytes, size_t n) {
  // Built once, on the first call. Byte b has its two digits at 2 * b: 0xA7 is 167, so entries 334
  // and 335 hold 'a' and '7'.
  static const auto pairs = [] {
    std::array<char, 512> t{};
    for (size_t b = 0; b < 256; ++b) {
      t[2 * b] = kHexDigits[b >> 4];
      t[2 * b + 1] = kHexDigits[b & 0x0F];
    }
    return t;
  }();
  const size_t at = out->size();
  // The room is made before the pointer is taken, because resize may move the string's storage.
  out->resize(at + 2 * n);
  char* p = out->data() + at;
  for (size_t i = 0; i < n; ++i, p += 2) std::memcpy(p, &pairs[2 * bytes[i]], 2);
}

// Four digits per three bytes, two at a time from one table of every 12-bit value, since a
// pass writes about 300 of them per change.
void AppendBase64(std::string* out, const uint8_t* bytes, size_t n) {
  // The 12-bit value v has its two digits at 2 * v, the upper six bits first, so a group of three
  // bytes needs two lookups instead of four.
  static const auto pairs = [] {
    std::array<char, 2 * 4096> t{};
    for (size_t v = 0; v < 4096; ++v) {
      t[2 * v] = kBase64Digits[v >> 6];
      t[2 * v + 1] = kBase64Digits[v & 0x3F];
    }
    return t;
  }();
  const size_t at = out->size();
  // Rounded up to whole groups of four digits: 1 to 3 bytes take 4 digits, 4 bytes take 8, and a
  // full record of 400 bytes takes 134 groups, 536 digits.
  out->resize(at + (n + 2) / 3 * 4);
  char* p = out->data() + at;
  size_t i = 0;
  for (; i + 3 <= n; i += 3, p += 4) {
    // The first byte is the highest. Bytes 01 02 03 give 0x010203; its halves 0x010 and 0x203
    // become "AQ" and "ID".
    const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    std::memcpy(p, &pairs[2 * (v >> 12)], 2);
    std::memcpy(p + 2, &pairs[2 * (v & 0xFFF)], 2);
  }
  // One or two bytes are left. The absent ones count as zero, which keeps the unused low bits of
  // the last digit zero, as ParseBase64Bytes demands. A lone 0xFF gives "/w==".
  if (i < n) {
    const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 |
                       (i + 1 < n ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0u);
    p[0] = kBase64Digits[v >> 18];
    p[1] = kBase64Digits[(v >> 12) & 0x3F];
    p[2] = i + 1 < n ? kBase64Digits[(v >> 6) & 0x3F] : '=';
    p[3] = '=';
  }
}

// The record's bytes without their trailing zeros.
size_t WithoutTrailingZeros(const RecordBytes& bytes) {
  static constexpr uint8_t kZeros[8] = {};
  size_t n = bytes.size();
  while (n >= 8 && std::memcmp(bytes.data() + n - 8, kZeros, 8) == 0) n -= 8;
  while (n > 0 && bytes[n - 1] == 0) --n;
  // A record of zeros gives 0 and so an empty base64 text, which Members::PackedBytes reads back
  // as all zeros.
  return n;
}

// [[offset,"hex"],...]: the ranges where after differs from before.
void AppendChangedRanges(std::string* out, const RecordBytes& before, const RecordBytes& after) {
  out->push_back('[');
  bool first = true;
  size_t i = 0;
  while (i < after.size()) {
    // Equal bytes are passed over eight at a time.
    if (i + 8 <= after.size() && std::memcmp(after.data() + i, before.data() + i, 8) == 0) {
      i += 8;
      continue;
    }
    if (after[i] == before[i]) {
      ++i;
      continue;
    }
    // The range ends at the last difference that no more than kRangeGap equal bytes follow.
    size_t end = i + 1;
    // Both end and the limit move on with each difference found. With differences at 10 and 15,
    // end is first 11 and k may reach 15, so the four equal bytes 11 to 14 are taken in and end
    // becomes 16. Were the second difference at 16, it would start a range of its own.
    for (size_t k = end; k < after.size() && k <= end + kRangeGap; ++k)
      if (after[k] != before[k]) end = k + 1;
    if (!first) out->push_back(',');
    first = false;
    out->push_back('[');
    // An offset lies below the record's 400 bytes, so it has three digits at most. to_chars writes
    // no terminating zero, hence the length taken from its end pointer.
    char digits[8];
    const auto stop = std::to_chars(digits, digits + sizeof digits, i).ptr;
    out->append(digits, static_cast<size_t>(stop - digits));
    out->append(",\"");
    AppendHex(out, after.data() + i, end - i);
    out->append("\"]");
    // Going on from the end keeps the ranges ascending and apart, the order Members::ChangedRanges
    // insists on. Two equal records leave just "[]".
    i = end;
  }
  out->push_back(']');
}

void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  // Read as unsigned, so that bytes from 0x80 up are not taken for control characters where char
  // is signed. They are copied unchanged: the text must already be UTF-8, or the reader will
  // refuse the line.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out->append(escaped);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  out->push_back('"');
}

// One object built member by member, closed with its check.
class LineWriter {
 public:
  // The line is built in *out, which is emptied first (its room is kept for the next line).
  explicit LineWriter(std::string* out) : line_(*out) {
    line_.clear();
    line_.push_back('{');
  }
  LineWriter& Text(std::string_view name, std::string_view value) {
    Name(name);
    AppendQuoted(&line_, value);
    return *this;
  }
  LineWriter& Number(std::string_view name, uint64_t value) {
    Name(name);
    // The largest 64-bit number has 20 digits, so to_chars has room for every value.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line_.append(digits, static_cast<size_t>(end - digits));
    return *this;
  }
  // A CP437 text written as the UTF-8 of its glyphs, without a copy of its own.
  LineWriter& Glyphs(std::string_view name, std::string_view cp437) {
    Name(name);
    line_.push_back('"');
    for (unsigned char c : cp437) {
      // Only the quote and the backslash are escaped here. The line therefore relies on the
      // conversion giving no raw control character, since Parser::String refuses those.
      if (c == '"' || c == '\\') line_.push_back('\\');
      AppendCp437AsUtf8(c, &line_);
    }
    line_.push_back('"');
    return *this;
  }
  LineWriter& Bool(std::string_view name, bool value) {
    Name(name);
    line_ += value ? "true" : "false";
    return *this;
  }
  // A change's bytes: before as base64 without its trailing zeros, after as its changed ranges.
  LineWriter& Bytes(const RecordBytes& before, const RecordBytes& after) {
    // "after" is written relative to "before", so neither can be changed alone: a reader must
    // restore "before" first and lay the ranges over it.
    Name("before");
    line_.push_back('"');
    AppendBase64(&line_, before.data(), WithoutTrailingZeros(before));
    line_.push_back('"');
    Name("after");
    AppendChangedRanges(&line_, before, after);
    return *this;
  }
  LineWriter& Raw(std::string_view name, std::string_view json) {
    Name(name);
    line_ += json;
    return *this;
  }
  void Finish() {
    // Taken before the check is added, so it covers the opening brace and all members, but not the
    // closing brace or the newline. Nothing may be added to the line after Finish, or ParseLine
    // will no longer find the check at its end.
    const uint32_t crc = Crc32c(line_);
    line_ += kCrcMember;
    // Always eight digits, the highest first, leading zeros kept: 0xBEEF is written as 0000beef.
    // ParseLine counts on that fixed width.
    for (int shift = 28; shift >= 0; shift -= 4) line_.push_back(kHexDigits[(crc >> shift) & 0xF]);
    line_ += "\"}\n";
  }

 private:
  // Member names are this file's own words, none of which needs an escape.
  void Name(std::string_view name) {
    // After the constructor the line holds just its brace, so a length of 1 means that this is the
    // first member and takes no comma.
    if (line_.size() > 1) line_.push_back(',');
    line_.push_back('"');
    line_.append(name);
    line_.append("\":");
  }
  std::string& line_;
};

// --- reading -------------------------------------------------------------------------------

struct Json {
  // The kind says which one of the fields below counts; the others keep their defaults. Code that
  // reads a field without checking the kind gets an empty value, not an error.
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  uint64_t number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;
};

class Parser {
 public:
  // The parser keeps a view, not a copy, so the text must outlive it. One parser reads one
  // document, as pos_ is not set back.
  explicit Parser(std::string_view text) : text_(text) {}

  // Recursive descent with pos_ as the only position: each method starts at the first character of
  // its piece and on success leaves pos_ just behind it. Blanks between the pieces are refused,
  // because the writer puts none there.
  bool ParseDocument(Json* out) {
    if (!Value(out, 0)) return false;
    if (pos_ != text_.size()) return Fail("bytes after the object");
    return true;
  }
  const std::string& why() const { return why_; }

 private:
  bool Fail(const std::string& why) {
    // The first reason stays, being the most exact one. If a member name holds a bad escape,
    // String names that, and the "a member name is missing" that Object then reports is dropped.
    if (why_.empty()) why_ = why;
    return false;
  }
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool Value(Json* out, size_t depth) {
    if (depth > kMaxDepth) return Fail("nested too deeply");
    if (pos_ >= text_.size()) return Fail("a value is missing");
    const char c = text_[pos_];
    if (c == '{') return Object(out, depth);
    if (c == '[') return Array(out, depth);
    if (c == '"') {
      out->kind = Json::Kind::kString;
      return String(&out->text);
    }
    if (c >= '0' && c <= '9') return Number(out);
    if (Word("true")) {
      out->kind = Json::Kind::kBool;
      out->boolean = true;
      return true;
    }
    if (Word("false")) {
      out->kind = Json::Kind::kBool;
      return true;
    }
    // The kind stays kNull, which no Members getter asks for, so a null member is reported as
    // being of the wrong kind.
    if (Word("null")) return true;
    return Fail("not a JSON value");
  }

  bool Object(Json* out, size_t depth) {
    out->kind = Json::Kind::kObject;
    ++pos_;
    if (Take('}')) return true;
    for (;;) {
      std::string name;
      if (!Peek('"') || !String(&name)) return Fail("a member name is missing");
      if (!Take(':')) return Fail("a ':' is missing");
      Json value;
      if (!Value(&value, depth + 1)) return false;
      // emplace leaves the first value in place and reports the repeat. Refusing it keeps a line
      // from having two readings.
      if (!out->members.emplace(std::move(name), std::move(value)).second)
        return Fail("a member appears twice");
      // A comma must be followed by another member: {"a":1,} fails on the missing name. Array
      // refuses [1,] likewise, since ']' starts no value.
      if (Take(',')) continue;
      if (Take('}')) return true;
      return Fail("a ',' or '}' is missing");
    }
  }

  bool Array(Json* out, size_t depth) {
    out->kind = Json::Kind::kArray;
    ++pos_;
    if (Take(']')) return true;
    for (;;) {
      Json item;
      if (!Value(&item, depth + 1)) return false;
      out->items.push_back(std::move(item));
      if (Take(',')) continue;
      if (Take(']')) return true;
      return Fail("a ',' or ']' is missing");
    }
  }

  bool Number(Json* out) {
    out->kind = Json::Kind::kNumber;
    uint64_t value = 0;
    size_t digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Tested before the step, so that value * 10 + 9 cannot wrap. 1844674407370955160 may still
      // take one more digit, 1844674407370955161 may not; the largest number read is thus
      // 18446744073709551609.
      if (value > (UINT64_MAX - 9) / 10) return Fail("a number too large");
      value = value * 10 + static_cast<uint64_t>(text_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    // A lone 0 is fine, 07 is not. A sign, a fraction or an exponent is not read here, so the
    // caller fails on the character it meets instead.
    if (digits > 1 && text_[pos_ - digits] == '0') return Fail("a number with a leading 0");
    out->number = value;
    return true;
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A string; no control character may stand in it, escaped or not (the writer never puts
  // one there, and a reader's terminal must not meet one). UTF-8 must be well formed.
  bool String(std::string* out) {
    ++pos_;
    out->clear();
    while (pos_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20 || c == 0x7F) return Fail("a control character in a text");
      if (c == '\\') {
        if (pos_ + 1 >= text_.size()) return Fail("a text is cut");
        const char e = text_[pos_ + 1];
        pos_ += 2;
        switch (e) {
          case '"':
            out->push_back('"');
            break;
          case '\\':
            out->push_back('\\');
            break;
          case '/':
            out->push_back('/');
            break;
          case 'u': {
            if (pos_ + 4 > text_.size()) return Fail("a text is cut");
            char32_t cp = 0;
            for (int i = 0; i < 4; ++i) {
              int v = HexValue(text_[pos_ + i]);
              if (v < 0) return Fail("a bad \\u escape");
              cp = cp * 16 + static_cast<char32_t>(v);
            }
            pos_ += 4;
            // The same characters that are refused when they stand unescaped: those below 0x20,
            // and 0x7F to 0x9F.
            if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
              return Fail("a control character in a text");
            // Surrogate pairs are not joined. A character above U+FFFF has to stand in the text as
            // plain UTF-8, which is how the writer leaves it.
            if (cp >= 0xD800 && cp < 0xE000) return Fail("a surrogate in a text");
            AppendUtf8(cp, out);
            break;
          }
          default:
            // The remaining JSON escapes (\b, \f, \n, \r, \t) all name control characters, so they
            // are refused along with any unknown letter.
            return Fail("a control character in a text");
        }
        continue;
      }
      if (c < 0x80) {
        out->push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      // A multi-byte character: well formed, and no C1 control.
      size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      if (length == 0 || pos_ + length > text_.size()) return Fail("a text that is not UTF-8");
      char32_t cp = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      for (size_t i = 1; i < length; ++i) {
        const unsigned char k = static_cast<unsigned char>(text_[pos_ + i]);
        if ((k & 0xC0) != 0x80) return Fail("a text that is not UTF-8");
        cp = (cp << 6) | (k & 0x3F);
      }
      if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
          (cp >= 0xD800 && cp < 0xE000))
        return Fail("a text that is not UTF-8");
      if (cp >= 0x80 && cp < 0xA0) return Fail("a control character in a text");
      out->append(text_.substr(pos_, length));
      pos_ += length;
    }
    return Fail("a text is cut");
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string why_;
};

// Checks the line's CRC and parses it into an object.
bool ParseLine(std::string_view line, Json* object, std::string* why) {
  // The search runs from the end, and the size test then pins the mark to its place: after it come
  // eight digits and the two closing characters, 10 in all. The line must come without its
  // newline. A text cannot imitate the mark, because its quotes are written with a backslash.
  const size_t at = line.rfind(kCrcMember);
  if (at == std::string_view::npos || line.size() != at + kCrcMember.size() + 10 ||
      line.substr(line.size() - 2) != "\"}") {
    *why = "it has no check";
    return false;
  }
  char expected[16];
  std::snprintf(expected, sizeof expected, "%08x", Crc32c(line.substr(0, at)));
  if (line.substr(at + kCrcMember.size(), 8) != expected) {
    *why = "its check does not match its contents";
    return false;
  }
  // The whole line is parsed, check included, so the object also has a "crc" member that the
  // decoders do not ask for. Parsing comes after the comparison, so a damaged line is reported as
  // damaged and not as some odd syntax error.
  Parser parser(line);
  if (!parser.ParseDocument(object) || object->kind != Json::Kind::kObject) {
    *why = parser.why().empty() ? "it is not an object" : parser.why();
    return false;
  }
  return true;
}

// Typed access to the members of one object, each failure naming the member.
class Members {
 public:
  // Failures are collected, not returned: a getter that fails gives an empty value and clears ok_,
  // so a decoder can read all members in a row and test ok() once at the end. The object and the
  // string behind why must outlive this.
  Members(const Json& object, std::string* why) : object_(object), why_(why) {}
  bool ok() const { return ok_; }

  const Json* Get(const char* name, Json::Kind kind) {
    auto it = object_.members.find(name);
    if (it == object_.members.end() || it->second.kind != kind) {
      Fail(std::string("its member \"") + name + "\" is missing or of the wrong kind");
      return nullptr;
    }
    return &it->second;
  }
  std::string Text(const char* name) {
    const Json* v = Get(name, Json::Kind::kString);
    return v ? v->text : std::string();
  }
  uint64_t Number(const char* name, uint64_t max) {
    const Json* v = Get(name, Json::Kind::kNumber);
    if (v == nullptr) return 0;
    // The value is returned even when it is too large. The decoders cast it to a narrower type at
    // once, which is harmless only because they drop the result when ok() is false.
    if (v->number > max) Fail(std::string("its member \"") + name + "\" is out of range");
    return v->number;
  }
  bool Bool(const char* name) {
    const Json* v = Get(name, Json::Kind::kBool);
    return v && v->boolean;
  }
  bool Has(const char* name, Json::Kind kind) const {
    // Unlike Get, a miss here is no failure, so DecodeEntry can probe which form a member has.
    auto it = object_.members.find(name);
    return it != object_.members.end() && it->second.kind == kind;
  }
  // Version 1: the 400 bytes in hex.
  void Bytes(const char* name, RecordBytes* out) {
    const Json* v = Get(name, Json::Kind::kString);
    if (v != nullptr && !ParseHexBytes(v->text, out->data(), out->size()))
      Fail(std::string("its member \"") + name + "\" is not 400 bytes in hex");
  }
  // Version 2: the bytes before in base64, their trailing zeros left out.
  void PackedBytes(const char* name, RecordBytes* out) {
    const Json* v = Get(name, Json::Kind::kString);
    size_t n = 0;
    // The zeros left out by the writer come from here: decoding overwrites only the front of the
    // record.
    out->fill(0);
    if (v != nullptr && !ParseBase64Bytes(v->text, out->data(), out->size(), &n))
      Fail(std::string("its member \"") + name + "\" is not at most 400 bytes in base64");
  }
  // Version 2: the bytes after, as the bytes before with the changed ranges laid over them.
  void ChangedRanges(const char* name, const RecordBytes& before, RecordBytes* out) {
    *out = before;
    const Json* v = Get(name, Json::Kind::kArray);
    if (v == nullptr) return;
    const std::string bad = std::string("its member \"") + name +
                            "\" is not a list of [offset, hex] in order within 400 bytes";
    size_t next = 0;  // the lowest offset the next range may start at
    for (const Json& range : v->items) {
      if (range.kind != Json::Kind::kArray || range.items.size() != 2 ||
          range.items[0].kind != Json::Kind::kNumber || range.items[1].kind != Json::Kind::kString)
        return Fail(bad);
      const uint64_t offset = range.items[0].number;
      const std::string& hex = range.items[1].text;
      // The order of the tests matters: offset must be known to lie inside the record before it is
      // subtracted, or the unsigned difference would wrap. At offset 398 two bytes remain, so at
      // most four digits pass. ParseHexBytes comes last because it writes.
      if (offset < next || offset >= out->size() || hex.empty() || hex.size() % 2 != 0 ||
          hex.size() / 2 > out->size() - offset ||
          !ParseHexBytes(hex, out->data() + offset, hex.size() / 2))
        return Fail(bad);
      // A range may start right where the last one ended, but not before: offset 10 with "aabb"
      // makes 12 the lowest next offset.
      next = offset + hex.size() / 2;
    }
  }
  void Fail(const std::string& why) {
    if (ok_) *why_ = why;
    ok_ = false;
  }

 private:
  const Json& object_;
  std::string* why_;
  bool ok_ = true;
};

// Each rule is an array of exactly three texts, the count DecodeHeader checks. No rules give "[]",
// which is still a valid member.
std::string RulesJson(const std::vector<std::array<std::string, 3>>& rules) {
  std::string out = "[";
  for (size_t i = 0; i < rules.size(); ++i) {
    if (i) out.push_back(',');
    out.push_back('[');
    for (size_t k = 0; k < 3; ++k) {
      if (k) out.push_back(',');
      AppendQuoted(&out, rules[i][k]);
    }
    out.push_back(']');
  }
  out.push_back(']');
  return out;
}

}  // namespace

std::string HexBytes(const uint8_t* bytes, size_t n) {
  std::string out;
  AppendHex(&out, bytes, n);
  return out;
}

std::string Base64Bytes(const uint8_t* bytes, size_t n) {
  std::string out;
  AppendBase64(&out, bytes, n);
  return out;
}

bool ParseBase64Bytes(std::string_view text, uint8_t* out, size_t max, size_t* n) {
  *n = 0;
  if (text.size() % 4 != 0) return false;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding counts only in the last group. An '=' anywhere else, or one in third place with a
    // digit after it, is left to value(), which refuses it.
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    // The places of the padding stay unset; the tests on pad below keep them from being read.
    int v[4];
    for (int k = 0; k < 4 - pad; ++k)
      if ((v[k] = value(text[i + static_cast<size_t>(k)])) < 0) return false;
    const size_t bytes = static_cast<size_t>(3 - pad);
    // Tested before the group is written, so out never receives more than max bytes. After a
    // failure it may hold the groups decoded so far, while *n stays 0.
    if (count + bytes > max) return false;
    // Four digits of six bits make 24 bits, the first byte on top. "AQ==" gives 0x010000, the
    // single byte 01. "AR==" gives 0x011000, whose leftover bits are not zero, so it is refused by
    // the test below.
    const uint32_t word = static_cast<uint32_t>(v[0]) << 18 | static_cast<uint32_t>(v[1]) << 12 |
                          (pad < 2 ? static_cast<uint32_t>(v[2]) << 6 : 0u) |
                          (pad < 1 ? static_cast<uint32_t>(v[3]) : 0u);
    // The bits the padding leaves over are zero in the one spelling a writer gives.
    if ((pad == 1 && (word & 0xFF)) || (pad == 2 && (word & 0xFFFF))) return false;
    out[count] = static_cast<uint8_t>(word >> 16);
    if (bytes > 1) out[count + 1] = static_cast<uint8_t>(word >> 8);
    if (bytes > 2) out[count + 2] = static_cast<uint8_t>(word);
    count += bytes;
  }
  *n = count;
  return true;
}

bool ParseHexBytes(std::string_view hex, uint8_t* out, size_t n) {
  // The length must match exactly, so a short text cannot leave part of the record unset. A bad
  // digit further on returns false with the bytes before it already written.
  if (hex.size() != n * 2) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // the writer uses lower case only
  };
  for (size_t i = 0; i < n; ++i) {
    int high = value(hex[2 * i]), low = value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

std::string EncodeHeader(const JournalHeader& h) {
  std::string out;
  LineWriter line(&out);
  // These two members must stay first and in this order: CouldBeHeaderStart compares the line's
  // opening, including the comma that "version" brings.
  line.Text("journal", "zelmor").Number("version", static_cast<uint64_t>(h.version));
  line.Number("id", h.id).Text("kind", h.kind).Text("started", h.started);
  line.Text("argument", h.argument).Raw("rules", RulesJson(h.rules));
  line.Text("users", h.users).Text("users_host", h.users_host);
  line.Number("length", h.length).Number("records", h.records);
  line.Bool("notices", h.notices).Bool("count_reset", h.count_reset);
  // DecodeHeader demands this member of an undo and does not look for it in a pass, so both sides
  // must use the same condition.
  if (h.kind == "undo") line.Number("undoes", h.undoes);
  line.Finish();
  return out;
}

// Writes a change straight from the caller's data, without building a JournalEntry. It must keep
// the same members as the change branch of EncodeEntry; the difference is the name, which is CP437
// here and already UTF-8 there.
void EncodeChange(uint32_t seq, uint32_t record, uint32_t rule, std::string_view name_cp437,
                  const RecordBytes& before, const RecordBytes& after, std::string* out) {
  LineWriter line(out);
  line.Text("t", "change").Number("seq", seq).Number("record", record).Number("rule", rule);
  line.Glyphs("name", name_cp437).Bytes(before, after);
  line.Finish();
}

std::string EncodeEntry(const JournalEntry& entry) {
  std::string out;
  EncodeEntry(entry, &out);
  return out;
}

void EncodeEntry(const JournalEntry& entry, std::string* out) {
  LineWriter line(out);
  // The version field of the change is not consulted: a change read from a version 1 line is
  // written back in the version 2 form.
  if (const auto* c = std::get_if<JournalChange>(&entry)) {
    line.Text("t", "change").Number("seq", c->seq).Number("record", c->record);
    line.Number("rule", c->rule).Text("name", c->name).Bytes(c->before, c->after);
  } else if (const auto* n = std::get_if<JournalNotice>(&entry)) {
    line.Text("t", "notice").Number("seq", n->seq).Bool("posted", n->posted);
  } else if (const auto* w = std::get_if<JournalWalked>(&entry)) {
    line.Text("t", "walked").Number("records", w->records);
  } else {
    // std::get throws if the entry holds some other type, so a new kind of entry needs its own
    // branch before this one.
    const auto& e = std::get<JournalEnd>(entry);
    // The casts turn a negative value into a huge one. DecodeEntry takes an exit code of at most
    // 255 and at most 1000000 retries, so values outside those ranges give a line that cannot be
    // read back.
    line.Text("t", "end").Number("exit", static_cast<uint64_t>(e.exit_code));
    line.Number("changed", e.changed).Number("retries", static_cast<uint64_t>(e.retries));
    line.Bool("gave_up", e.gave_up);
  }
  line.Finish();
}

std::optional<JournalHeader> DecodeHeader(std::string_view line, std::string* why) {
  Json object;
  if (!ParseLine(line, &object, why)) return std::nullopt;
  Members m(object, why);
  if (m.Text("journal") != "zelmor") {
    if (m.ok()) m.Fail("it is not a Zelmor journal");
    return std::nullopt;
  }
  JournalHeader h;
  h.version = static_cast<int>(m.Number("version", 1000000));
  // Tested before the other members are read, so a journal of another version is reported as such
  // and not by whichever member it lacks.
  if (m.ok() && (h.version < kOldestJournalVersion || h.version > kJournalVersion)) {
    *why = "it is of version " + std::to_string(h.version) + ", this program reads versions " +
           std::to_string(kOldestJournalVersion) + " to " + std::to_string(kJournalVersion);
    return std::nullopt;
  }
  h.id = static_cast<uint32_t>(m.Number("id", UINT32_MAX));
  h.kind = m.Text("kind");
  if (m.ok() && h.kind != "pass" && h.kind != "undo") m.Fail("its kind is neither pass nor undo");
  h.started = m.Text("started");
  h.argument = m.Text("argument");
  if (const Json* rules = m.Get("rules", Json::Kind::kArray)) {
    for (const Json& rule : rules->items) {
      if (rule.kind != Json::Kind::kArray || rule.items.size() != 3) {
        m.Fail("a rule is not three texts");
        break;
      }
      std::array<std::string, 3> texts;
      for (size_t k = 0; k < 3; ++k) {
        // The loop goes on after a failure: a value of another kind has an empty text, and the
        // header is dropped at the end anyway.
        if (rule.items[k].kind != Json::Kind::kString) m.Fail("a rule is not three texts");
        texts[k] = rule.items[k].text;
      }
      h.rules.push_back(std::move(texts));
    }
  }
  h.users = m.Text("users");
  h.users_host = m.Text("users_host");
  h.length = m.Number("length", UINT64_MAX);
  h.records = static_cast<uint32_t>(m.Number("records", UINT32_MAX));
  h.notices = m.Bool("notices");
  h.count_reset = m.Bool("count_reset");
  if (h.kind == "undo") h.undoes = static_cast<uint32_t>(m.Number("undoes", UINT32_MAX));
  // The one test for all the members read above; why then holds the first failure among them.
  if (!m.ok()) return std::nullopt;
  return h;
}

std::optional<JournalEntry> DecodeEntry(std::string_view line, std::string* why) {
  Json object;
  if (!ParseLine(line, &object, why)) return std::nullopt;
  Members m(object, why);
  const std::string type = m.Text("t");
  if (!m.ok()) return std::nullopt;
  JournalEntry entry;
  if (type == "change") {
    JournalChange c;
    c.seq = static_cast<uint32_t>(m.Number("seq", UINT32_MAX));
    c.record = static_cast<uint32_t>(m.Number("record", UINT32_MAX));
    c.rule = static_cast<uint32_t>(m.Number("rule", UINT32_MAX));
    c.name = m.Text("name");
    // The form of "after" tells the version: ranges (2) or all 400 bytes in hex (1).
    if (m.Has("after", Json::Kind::kString)) {
      c.version = 1;
      m.Bytes("before", &c.before);
      m.Bytes("after", &c.after);
    } else {
      // A missing "after" lands here too, and ChangedRanges then reports it.
      c.version = 2;
      m.PackedBytes("before", &c.before);
      // This has to follow PackedBytes, since it starts from a copy of c.before.
      m.ChangedRanges("after", c.before, &c.after);
    }
    entry = std::move(c);
  } else if (type == "notice") {
    JournalNotice n;
    n.seq = static_cast<uint32_t>(m.Number("seq", UINT32_MAX));
    n.posted = m.Bool("posted");
    entry = n;
  } else if (type == "walked") {
    entry = JournalWalked{static_cast<uint32_t>(m.Number("records", UINT32_MAX))};
  } else if (type == "end") {
    JournalEnd e;
    e.exit_code = static_cast<int>(m.Number("exit", 255));
    e.changed = static_cast<uint32_t>(m.Number("changed", UINT32_MAX));
    e.retries = static_cast<int>(m.Number("retries", 1000000));
    e.gave_up = m.Bool("gave_up");
    entry = e;
  } else {
    m.Fail("its kind of entry is not known");
  }
  if (!m.ok()) return std::nullopt;
  return entry;
}

bool CouldBeHeaderStart(std::string_view text) {
  constexpr std::string_view kStart = "{\"journal\":\"zelmor\",";
  // Only the length both have is compared, so a text cut short still passes: {"jour does, and so
  // does an empty text. A longer text must begin with the whole of kStart. The check at the line's
  // end plays no part here.
  const size_t n = std::min(text.size(), kStart.size());
  return text.substr(0, n) == kStart.substr(0, n);
}

}  // namespace zelmor
