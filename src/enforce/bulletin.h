// The report bulletin Zelmor.BLT: a header of catalog texts, one 67-character line per
// selection and one dated summary line per pass, in PCBoard "@X" colour codes, on handle 2.
#pragma once

#include <cstdint>
#include <string>

#include "enforce/user_record.h"
#include "foundation/run_state.h"
#include "host/host_services.h"

namespace zelmor {

// The bulletin directory of the options, trimmed, + "Zelmor.BLT", cut to 50 characters.
std::string BulletinPath(Run& run);

// A level in its three columns: a blank (or "-") and the digits, the blank dropped when that is
// longer than 3, left-aligned, padded and cut to 3.
std::string FormatLevel(int value);
// The selection line for the record as read at the start of the visit and the new level. The
// name's CR, LF and end-of-file bytes are written as DEL, so the line stays one line and the
// line limit counts every line after it.
std::string FormatSelectionLine(const UserRecord& record_as_read, int16_t new_sec);
// "@X0F(@X0EMM-DD-YY@X0F  @X0EHH:MM@X0F) @X0A  n Users Downgraded @X0F".
std::string FormatSummaryLine(uint32_t downgraded_count, const LocalDateTime& now);

// Opens the bulletin for appending as handle 2, starting it anew with its header when it is
// new, empty or longer than the options' line limit.
void OpenReportBulletin(Run& run);
void WriteBulletinLine(Run& run, const UserRecord& record_as_read, int16_t new_sec);
void WriteBulletinSummary(Run& run, uint32_t downgraded_count);

}  // namespace zelmor
