// Reads a journal line by line through a fixed buffer, checking each line and the order of
// the entries (header first, changes numbered 1, 2, ..., notices only for changes made).
#include "journal/journal_reader.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace zelmor {

namespace {

constexpr size_t kChunk = 64 * 1024;
// No line of a journal is this long (a header with a few thousand rules is far shorter).
constexpr size_t kMaxLine = 4u << 20;

// Hands out the journal's lines with their offsets; a last line without its LF is "cut".
class LineSource {
 public:
  explicit LineSource(JournalFile& file, size_t chunk = kChunk) : file_(file), chunk_(chunk) {}

  // false at the end; *line is then the cut remainder (possibly empty).
  bool Next(std::string* line, uint64_t* offset, DosError* error) {
    line->clear();
    *offset = position_;
    for (;;) {
      if (start_ < buffer_.size()) {
        const size_t lf = buffer_.find('\n', start_);
        if (lf != std::string::npos) {
          line->append(buffer_, start_, lf - start_);
          position_ += lf - start_ + 1;
          start_ = lf + 1;
          return true;
        }
        line->append(buffer_, start_, std::string::npos);
        position_ += buffer_.size() - start_;
        start_ = buffer_.size();
        if (line->size() > kMaxLine) {
          too_long_ = true;
          return false;
        }
      }
      buffer_.resize(chunk_);
      size_t got = 0;
      *error = file_.ReadAt(read_at_, buffer_.data(), chunk_, &got);
      buffer_.resize(got);
      start_ = 0;
      read_at_ += got;
      if (*error || got == 0) return false;
    }
  }
  bool too_long() const { return too_long_; }

 private:
  JournalFile& file_;
  size_t chunk_;
  std::string buffer_;
  size_t start_ = 0;
  uint64_t read_at_ = 0;
  uint64_t position_ = 0;
  bool too_long_ = false;
};

JournalRead Refused(std::string why) {
  JournalRead read;
  read.refused = std::move(why);
  return read;
}

std::string AtLine(uint64_t number, const std::string& why) {
  return "line " + std::to_string(number) + " is damaged: " + why;
}

}  // namespace

JournalRead ReadJournal(JournalFile& file, JournalContents* contents) {
  *contents = JournalContents{};
  LineSource source(file);
  std::string line;
  uint64_t offset = 0, number = 0;
  DosError error;
  while (source.Next(&line, &offset, &error)) {
    ++number;
    // After a power cut a file system may show the blocks it had not written as zero bytes:
    // the journal ends at the line they fall in (what the medium kept before it still reads).
    if (line.find('\0') != std::string::npos) {
      contents->cut = true;
      contents->zeros = true;
      return JournalRead{};
    }
    std::string why;
    if (number == 1) {
      std::optional<JournalHeader> header = DecodeHeader(line, &why);
      if (!header) {
        if (!CouldBeHeaderStart(line)) return Refused("it is not a Zelmor journal");
        return Refused(AtLine(1, why));
      }
      contents->has_header = true;
      contents->header = std::move(*header);
      contents->whole_bytes = offset + line.size() + 1;
      continue;
    }
    std::optional<JournalEntry> entry = DecodeEntry(line, &why);
    if (!entry) return Refused(AtLine(number, why));
    if (const auto* change = std::get_if<JournalChange>(&*entry)) {
      if (contents->end) return Refused(AtLine(number, "a change after the outcome"));
      if (change->version != contents->header.version)
        return Refused(AtLine(number, "its change is not written as its journal's version is"));
      if (change->seq != contents->changes() + 1)
        return Refused(AtLine(number, "its change number is out of order"));
      if (change->record >= contents->header.records)
        return Refused(AtLine(number, "its record lies beyond the users file the pass walked"));
      contents->change_offsets.push_back(offset);
      contents->notice.push_back(JournalContents::kNoticePending);
      contents->last_record = change->record;
    } else if (const auto* notice = std::get_if<JournalNotice>(&*entry)) {
      if (notice->seq == 0 || notice->seq > contents->changes())
        return Refused(AtLine(number, "a notice for a change that was not made"));
      uint8_t& state = contents->notice[notice->seq - 1];
      if (state != JournalContents::kNoticePending)
        return Refused(AtLine(number, "a second notice for one change"));
      state = notice->posted ? JournalContents::kNoticePosted : JournalContents::kNoticeRefused;
    } else if (const auto* walked = std::get_if<JournalWalked>(&*entry)) {
      if (contents->end) return Refused(AtLine(number, "progress after the outcome"));
      if (walked->records > contents->header.records || walked->records < contents->walked)
        return Refused(AtLine(number, "its progress does not fit the pass"));
      contents->walked = walked->records;
    } else {
      if (contents->end) return Refused(AtLine(number, "a second outcome"));
      contents->end = std::get<JournalEnd>(*entry);
      if (contents->end->changed != contents->changes())
        return Refused(AtLine(number, "its count of changes is not the changes before it"));
    }
    contents->whole_bytes = offset + line.size() + 1;
  }
  if (error) {
    JournalRead read;
    read.error = error;
    return read;
  }
  if (source.too_long()) return Refused(AtLine(number + 1, "it is far too long"));
  if (line.find('\0') != std::string::npos) {
    contents->cut = true;
    contents->zeros = true;
  } else if (!line.empty()) {
    // The writer stopped in the middle of this line. Before the header is whole, the bytes
    // must at least look like the start of one.
    if (!contents->has_header && !CouldBeHeaderStart(line))
      return Refused("it is not a Zelmor journal");
    contents->cut = true;
  }
  if (number == 0 && line.empty()) contents->cut = true;  // an empty file: cut before anything
  return JournalRead{};
}

JournalSummary SummaryOf(const JournalContents& contents) {
  JournalSummary summary;
  summary.has_header = contents.has_header;
  summary.header = contents.header;
  summary.changes = contents.changes();
  if (!contents.end) summary.last_record = contents.last_record;
  summary.end = contents.end;
  summary.cut = contents.cut;
  summary.zeros = contents.zeros;
  summary.walked = contents.walked;
  const bool notices =
      contents.has_header && contents.header.kind == "pass" && contents.header.notices;
  summary.notices_pending =
      notices ? static_cast<uint32_t>(std::count(contents.notice.begin(), contents.notice.end(),
                                                 JournalContents::kNoticePending))
              : 0u;
  return summary;
}

namespace {

// The header is read in small pieces (it is a few hundred bytes); the tail is widened while it
// holds neither a change nor the outcome (only notices that zelmor-journal posted later come
// after the outcome).
constexpr size_t kHeaderPiece = 4096;

enum class TailSays { kFound, kWiden, kUnsure };

// Reads whole lines back from the last to the last change or the outcome, which tell how the
// journal ended (*out). kWiden: every line was a notice or progress; kUnsure: a line there is
// not what a journal ends with (damaged, out of order), and the whole read decides.
TailSays EndFromTail(std::string_view whole_lines, const JournalHeader& header,
                     JournalSummary* out) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < whole_lines.size();) {
    const size_t lf = whole_lines.find('\n', start);
    lines.push_back(whole_lines.substr(start, lf - start));
    start = lf + 1;
  }
  bool progress_after = false;  // progress follows the line looked at
  for (size_t i = lines.size(); i-- > 0;) {
    std::string why;
    std::optional<JournalEntry> entry = DecodeEntry(lines[i], &why);
    if (!entry) return TailSays::kUnsure;
    if (const auto* change = std::get_if<JournalChange>(&*entry)) {
      if (change->seq == 0 || change->record >= header.records) return TailSays::kUnsure;
      out->changes = change->seq;
      out->last_record = change->record;
      return TailSays::kFound;
    }
    if (const auto* end = std::get_if<JournalEnd>(&*entry)) {
      if (progress_after) return TailSays::kUnsure;
      out->end = *end;
      out->changes = end->changed;  // the last change's record is shown only without an end
      return TailSays::kFound;
    }
    if (std::holds_alternative<JournalWalked>(*entry)) progress_after = true;
  }
  return TailSays::kWiden;
}

}  // namespace

JournalRead ReadJournalSummary(JournalFile& file, JournalSummary* summary, uint64_t first_tail) {
  *summary = JournalSummary{};
  JournalRead read;
  auto whole = [&] {
    JournalContents contents;
    JournalRead whole_read = ReadJournal(file, &contents);
    if (whole_read) *summary = SummaryOf(contents);
    return whole_read;
  };
  uint64_t length = 0;
  if ((read.error = file.Length(&length))) return read;
  if (first_tail == 0 || length <= 2 * first_tail) return whole();

  LineSource source(file, kHeaderPiece);
  std::string line;
  uint64_t offset = 0;
  if (!source.Next(&line, &offset, &read.error)) return read.error ? read : whole();
  std::string why;
  std::optional<JournalHeader> header;
  if (line.find('\0') == std::string::npos) header = DecodeHeader(line, &why);
  if (!header) return whole();
  const uint64_t header_end = line.size() + 1;

  for (uint64_t tail = first_tail; tail < length - header_end; tail *= 4) {
    const uint64_t from = length - tail;
    std::string bytes(tail, '\0');
    size_t got = 0;
    if ((read.error = file.ReadAt(from, bytes.data(), bytes.size(), &got))) return read;
    bytes.resize(got);
    if (bytes.find('\0') != std::string::npos) return whole();  // what a power cut leaves
    // The window begins inside a line; the last line may lack its LF (its writer stopped).
    const size_t first = bytes.find('\n');
    const size_t last = bytes.rfind('\n');
    if (first == std::string::npos || first == last) continue;
    JournalSummary found;
    found.has_header = true;
    found.header = *header;
    found.cut = last + 1 != bytes.size();
    const std::string_view lines = std::string_view(bytes).substr(first + 1, last - first);
    const TailSays says = EndFromTail(lines, *header, &found);
    if (says == TailSays::kUnsure) return whole();
    if (says == TailSays::kFound) {
      *summary = std::move(found);
      return read;
    }
  }
  return whole();
}

JournalRead ReadJournalChange(JournalFile& file, uint64_t offset, JournalChange* change) {
  // A change line is at most about 1.7 KB (version 1); read generously and cut at its LF.
  std::string buffer(4096, '\0');
  size_t got = 0;
  JournalRead read;
  read.error = file.ReadAt(offset, buffer.data(), buffer.size(), &got);
  if (read.error) return read;
  buffer.resize(got);
  const size_t lf = buffer.find('\n');
  if (lf == std::string::npos) return Refused("a change is no longer whole");
  std::string why;
  std::optional<JournalEntry> entry = DecodeEntry(std::string_view(buffer).substr(0, lf), &why);
  if (!entry || !std::holds_alternative<JournalChange>(*entry))
    return Refused("a change changed while it was read: " + why);
  *change = std::get<JournalChange>(*entry);
  return read;
}

std::string JournalFileName(uint32_t id) {
  char name[16];
  std::snprintf(name, sizeof name, "%08u.JNL", id);
  return name;
}

uint32_t JournalIdFromName(const std::string& name) {
  // Eight digits, or more without a leading zero once the ids have passed 99999999: the one
  // name JournalFileName gives the id, so no two files stand for one id.
  if (name.size() < 12 || name.size() > 14 || !name.ends_with(".JNL")) return 0;
  const size_t digits = name.size() - 4;
  uint64_t id = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    id = id * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  if (id > UINT32_MAX || (digits > 8 && name[0] == '0')) return 0;
  return static_cast<uint32_t>(id);
}

}  // namespace zelmor
