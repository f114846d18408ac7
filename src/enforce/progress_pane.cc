/*
 * Draws the pass's progress pane and keeps the walk's fast-changing fields from being drawn for
 * every record. OpenProgressPane must come first, since the other functions write at fixed cells
 * of the pane it opens. During the walk, WalkProgress stores the latest user, rule and count, and
 * Flush passes them to the same Show functions that draw at once. Text reaches the toolkit through
 * WriteAt, usually padded to its field's width beforehand.
 */
#include "enforce/progress_pane.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "config/catalog.h"
#include "support/strings.h"

namespace zelmor {

namespace {

constexpr TextMode kClipped = TextMode::kClipped;
constexpr TextMode kWrapped = TextMode::kWrapped;
constexpr TextMode kCentred = TextMode::kCentred;

// The credit on the pane's bottom frame line.
constexpr const char* kCredit = " Zelmor v1.0 - Quorvandix Package ";

// The cursor and colours stay as the last call set them, which is why Flush has to care about the
// order of its writes.
void WriteAt(Run& run, int row, int column, int fg, int bg, TextMode mode, std::string_view text) {
  run.toolkit.SetPaneCursor(row, column);
  run.toolkit.SetPaneColors(fg, bg);
  run.toolkit.WritePaneText(mode, text);
}

std::string Catalog(Run& run, int record) { return ReadCatalogText(run, record); }

std::string Centred(Run& run, std::string text, int width) {
  return CenterInWidth(run, text, width);
}

// The fields the walk rewrites on every record are centred on the stack, not the heap, with the
// result Centred gives. A text longer than the buffer goes the way of Centred.
class CentredField {
 public:
  CentredField(Run& run, std::string_view text, int width) {
    // Both the text and the width must fit the 32 bytes; the widths used here, 25 at most, do.
    if (text.size() <= buffer_.size() && width <= static_cast<int>(buffer_.size())) {
      view_ = CenterInBuffer(run, text, width, buffer_);
    } else {
      heap_ = Centred(run, std::string(text), width);
      view_ = heap_;
    }
  }
  // A copy's view_ would still point into the buffer or string of the object it was copied from.
  CentredField(const CentredField&) = delete;
  CentredField& operator=(const CentredField&) = delete;

  std::string_view text() const { return view_; }

 private:
  std::array<char, 32> buffer_;
  std::string heap_;
  std::string_view view_;
};

// A number's decimal text as std::to_string gives it, on the stack.
class DecimalText {
 public:
  explicit DecimalText(int64_t value) {
    // The longest int64_t takes 20 characters with its sign, so 24 bytes always suffice and the
    // error code needs no check.
    size_ = static_cast<size_t>(std::to_chars(bytes_.begin(), bytes_.end(), value).ptr -
                                bytes_.begin());
  }
  std::string_view text() const { return std::string_view(bytes_.data(), size_); }

 private:
  std::array<char, 24> bytes_;
  size_t size_ = 0;
};

// Padding to the full width wipes what an earlier, longer number left: going from 100 to 99 leaves
// no stray digit.
void WriteCentredNumber(Run& run, int row, int column, int64_t value, int width) {
  const CentredField field(run, DecimalText(value).text(), width);
  WriteAt(run, row, column, 15, 4, kWrapped, field.text());
}

}  // namespace

void OpenProgressPane(Run& run, uint32_t record_count, size_t rule_count, bool notices_enabled) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  Toolkit& tk = run.toolkit;
  tk.OpenPane(kProgressPane, {4, 12, 22, 68}, kBlueFramePane, "");
  WriteAt(run, 0, 1, 15, 4, kCentred, Catalog(run, 104) + " ");
  WriteAt(run, 20, 1, 15, 1, kCentred, kCredit);
  WriteAt(run, 3, 3, 1, 7, kWrapped, Catalog(run, 105));
  WriteAt(run, 3, 22, 1, 7, kWrapped, Catalog(run, 106));
  WriteAt(run, 3, 43, 1, 7, kWrapped, Catalog(run, 109));
  // The caption written next shares row 2 with this divider, so the divider is drawn first; rows
  // 6, 10 and 15 follow the same order.
  tk.DrawPaneDivider(2);
  WriteAt(run, 2, 24, 14, 1, kWrapped, Catalog(run, 110) + " ");
  WriteAt(run, 4, 5, 15, 4, kWrapped, Centred(run, std::to_string(record_count), 10));
  WriteAt(run, 4, 25, 15, 4, kWrapped, Centred(run, std::to_string(rule_count), 6));
  tk.DrawPaneDivider(6);
  WriteAt(run, 6, 24, 14, 1, kWrapped, Catalog(run, 111) + " ");
  WriteAt(run, 7, 9, 1, 7, kWrapped, Catalog(run, 107));
  WriteAt(run, 7, 28, 1, 7, kWrapped, Catalog(run, 112));
  WriteAt(run, 7, 42, 1, 7, kWrapped, Catalog(run, 108));
  tk.DrawPaneDivider(10);
  WriteAt(run, 10, 23, 14, 1, kClipped, Catalog(run, 113) + " ");
  WriteAt(run, 12, 24, 1, 7, kClipped, Catalog(run, 114));
  tk.DrawPaneDivider(15);
  WriteAt(run, 15, 24, 14, 1, kClipped, Catalog(run, 114) + " ");
  if (!notices_enabled) WriteAt(run, 18, 18, 14, 4, kClipped, Catalog(run, 116));
}

void ShowRecordProgress(Run& run, std::string_view user_name, uint16_t download_count) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  const CentredField name(run, user_name, 25);
  WriteAt(run, 8, 2, 15, 4, kWrapped, name.text());
  WriteCentredNumber(run, 8, 42, download_count, 10);
}

void ShowRuleProgress(Run& run, std::string_view sec_text, uint8_t security_level) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  ShowPreparedRuleProgress(run, RuleProgressText(run, sec_text), security_level);
}

std::string RuleProgressText(Run& run, std::string_view sec_text) {
  // An empty Sec text is fine here: substr from position 0 never throws, and the result is centred
  // like any other.
  return Centred(run, std::string(sec_text.substr(0, 4)), 4);
}

void ShowPreparedRuleProgress(Run& run, std::string_view rule_progress_text,
                              uint8_t security_level) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  WriteAt(run, 4, 47, 15, 4, kWrapped, rule_progress_text);
  WriteCentredNumber(run, 8, 31, security_level, 3);
}

void ShowDowngradedCount(Run& run, uint32_t downgraded_count) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  WriteCentredNumber(run, 13, 25, downgraded_count, 8);
}

WalkProgress::WalkProgress(Run& run, std::vector<std::string> rule_progress_texts)
    : run_(run), rule_progress_texts_(std::move(rule_progress_texts)) {
  // The Run holds a plain pointer to this object, so the destructor has to take it back.
  run_.deferred_screen = this;
}

WalkProgress::~WalkProgress() {
  // Only its own registration is cleared, in case another object has taken the place since.
  // Nothing is flushed here: values still held back are dropped, so a caller that wants them shown
  // must flush first.
  if (run_.deferred_screen == this) run_.deferred_screen = nullptr;
}

void WalkProgress::Record(std::string_view user_name, uint16_t download_count) {
  // The name field is 25 bytes wide; a longer view is not a record's name.
  name_size_ = std::min(user_name.size(), name_.size());
  // The characters are copied because the caller's view may be gone, or its record overwritten, by
  // the time Flush draws them.
  std::copy_n(user_name.data(), name_size_, name_.data());
  download_count_ = download_count;
  Touch(kRecord);
}

void WalkProgress::Rule(size_t k, uint8_t security_level) {
  // Only the index is kept, and Flush uses it unchecked, so k must be below the number of texts
  // given to the constructor.
  rule_ = k;
  security_level_ = security_level;
  Touch(kRule);
}

void WalkProgress::Downgraded(uint32_t downgraded_count) {
  downgraded_count_ = downgraded_count;
  Touch(kCount);
}

void WalkProgress::Flush(Run& run) {
  if (changes_ == 0) return;
  std::array<Field, kFields> order = {kRecord, kRule, kCount};
  // Touch stamps a field with a rising counter. Record, Rule, Downgraded, Rule gives the stamps 1,
  // 4 and 3, so the user is drawn first, then the count, then the rule.
  std::sort(order.begin(), order.end(),
            [&](Field a, Field b) { return changed_at_[a] < changed_at_[b]; });
  const std::array<uint64_t, kFields> changed_at = changed_at_;
  // The stamps are cleared before anything is drawn, so a Flush entered again from one of the
  // writes below finds changes_ at 0 and returns at once.
  changed_at_ = {};
  changes_ = 0;
  for (Field field : order) {
    // A field untouched since the last flush has stamp 0; it sorts to the front and is skipped.
    if (changed_at[field] == 0) continue;
    switch (field) {
      case kRecord:
        ShowRecordProgress(run, std::string_view(name_.data(), name_size_), download_count_);
        break;
      case kRule:
        ShowPreparedRuleProgress(run, rule_progress_texts_[rule_], security_level_);
        break;
      default:
        ShowDowngradedCount(run, downgraded_count_);
        break;
    }
  }
}

void ShowFinalCount(Run& run, uint32_t downgraded_count) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  // Written without padding from column 28, within columns 25 to 32 that ShowDowngradedCount
  // fills.
  WriteAt(run, 13, 28, 15, 4, kClipped, std::to_string(downgraded_count));
}

void ShowPostingNotices(Run& run) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  WriteAt(run, 17, 20, 4, 7, kClipped, Catalog(run, 117));
}

void ClearNoticeBar(Run& run) {
  GroupScope scope(run, HandlerGroup::kEnforcement);
  // The 25 blanks cover columns 17 to 41 of row 18, starting one cell before the text
  // OpenProgressPane puts there when notices are off.
  WriteAt(run, 18, 17, 15, 4, kClipped, std::string(25, ' '));
}

}  // namespace zelmor
