// The pass journal's format: JSON Lines, one object per line ended by LF, ASCII apart from the
// UTF-8 of names and texts. Each line ends with a "crc" member, the CRC-32C of the line's bytes
// before `,"crc":`, so a damaged line is told from a cut one: the last line of a journal whose
// writer was stopped may lack its LF and is then left out, nothing else may.
//
//   {"journal":"zelmor","version":2,"id":17,"kind":"pass","started":"2026-12-24 00:45:01",
//    "argument":"20:10:50","rules":[["20","10","50"]],"users":"C:\\PCB\\MAIN\\USERS",
//    "users_host":"/srv/bbs/c/PCB/MAIN/USERS","length":400000,"records":1000,
//    "notices":true,"count_reset":true,"crc":"…"}                      the header, always first
//   {"t":"change","seq":1,"record":12,"rule":1,"name":"JOHN DOE","before":"<base64>",
//    "after":[[107,"0a"],[113,"0000"]],"crc":"…"}   before the record's write-back reaches the file
//   {"t":"walked","records":512,"crc":"…"}     how far the walk had got at a flush
//   {"t":"notice","seq":1,"posted":true,"crc":"…"}   after notice seq was posted (false: its
//                                                   name may not be posted)
//   {"t":"end","exit":0,"changed":20,"retries":0,"gave_up":false,"crc":"…"}   the outcome
//
// A change's "before" is the base64 of the record's 400 bytes without their trailing zero bytes;
// its "after" lists the ranges where the new bytes differ, each [offset, hex of the new bytes].
// Version 1 journals, still read, held both as 800 hex digits ("before":"<hex>","after":"<hex>");
// a journal's changes are all of its header's version.
//
// An undo's header has "kind":"undo" and "undoes": the id it undid; its argument is "undo N".
// Record numbers count from 0, as offsets record x 400. Texts of the board (the argument, the
// rules, the paths, the names) are CP437; the journal and these types hold them as the UTF-8 of
// their glyphs, so no text holds a control character (a line that does is refused).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelmor {

inline constexpr int kJournalVersion = 2;        // what this program writes
inline constexpr int kOldestJournalVersion = 1;  // and the oldest it reads
inline constexpr size_t kJournalRecordSize = 400;
using RecordBytes = std::array<uint8_t, kJournalRecordSize>;

struct JournalHeader {
  int version = kJournalVersion;
  uint32_t id = 0;
  std::string kind = "pass";                      // "pass" or "undo"
  std::string started;                            // local time, "YYYY-MM-DD HH:MM:SS"
  std::string argument;                           // glyphs, as the UTF-8 of the CP437 text
  std::vector<std::array<std::string, 3>> rules;  // Sec, NewSec, Max Downloads texts
  std::string users;                              // the users file's DOS path
  std::string users_host;                         // its host path
  uint64_t length = 0;                            // the users file's length when the pass began
  uint32_t records = 0;
  bool notices = false;
  bool count_reset = false;
  uint32_t undoes = 0;  // for an undo: the journal it undid
};

struct JournalChange {
  uint32_t seq = 0;  // 1, 2, ... in the order of the write-backs
  uint32_t record = 0;
  uint32_t rule = 0;  // the selecting rule, from 1; 0 for an undo
  std::string name;   // the 25 bytes of the name, trailing blanks dropped
  RecordBytes before{};
  RecordBytes after{};
  int version = kJournalVersion;  // the form its line was read in (a writer writes the current)
};

struct JournalNotice {
  uint32_t seq = 0;
  bool posted = false;
};

struct JournalWalked {
  uint32_t records = 0;
};

struct JournalEnd {
  int exit_code = 0;
  uint32_t changed = 0;
  int retries = 0;
  bool gave_up = false;
};

using JournalEntry = std::variant<JournalChange, JournalNotice, JournalWalked, JournalEnd>;

// Each encoder gives one whole line, its LF included.
std::string EncodeHeader(const JournalHeader& header);
std::string EncodeEntry(const JournalEntry& entry);
// The same into *out (emptied first), so that a writer reuses one buffer for every line.
void EncodeEntry(const JournalEntry& entry, std::string* out);

// A change's line straight from the pass's bytes (the name as CP437 bytes), into *out (emptied
// first): the same line EncodeEntry gives for the change with the name's glyphs.
void EncodeChange(uint32_t seq, uint32_t record, uint32_t rule, std::string_view name_cp437,
                  const RecordBytes& before, const RecordBytes& after, std::string* out);

// Decoding of one line without its LF. A line that is not whole, not JSON, whose check does
// not match or whose members are missing, of the wrong type or out of range gives nullopt and
// the reason in *why.
std::optional<JournalHeader> DecodeHeader(std::string_view line, std::string* why);
std::optional<JournalEntry> DecodeEntry(std::string_view line, std::string* why);

// True when the text could be the start of a journal's first line (so a journal cut inside its
// header is told from a file that is no journal).
bool CouldBeHeaderStart(std::string_view text);

// Helpers the format is built of, pinned by tests.
std::string HexBytes(const uint8_t* bytes, size_t n);
bool ParseHexBytes(std::string_view hex, uint8_t* out, size_t n);
// Base64 (RFC 4648, with its "=" padding); the parse is strict (canonical, at most max bytes) and
// gives the number of bytes in *n.
std::string Base64Bytes(const uint8_t* bytes, size_t n);
bool ParseBase64Bytes(std::string_view text, uint8_t* out, size_t max, size_t* n);

}  // namespace zelmor
