// The frames file: one tab-separated line a frame, as `quernavil frames` and
// `live --frames-tsv` write it, and the escapes of its text columns.
#pragma once

#include <string>
#include <string_view>

#include "ledger_frame.h"

namespace quernavil {

// The frames command's line for one frame (LF-ended) and its header line. The
// hex column of a cut frame holds its kept bytes, then this mark.
inline constexpr std::string_view cutHexMark = "...";
inline constexpr std::string_view frameTsvHeader =
    "n\tsource\tposition\treceived_utc\tbytes\tresult\tdetail\thex\n";
void appendFrameTsv(std::string& out, const LedgerFrame& frame);
// The same line with `detail` in the detail column (tabs and line ends in it
// become blanks, so the line keeps its columns).
void appendFrameTsv(std::string& out, const LedgerFrame& frame, std::string_view detail);

// A text column (the source) as the frames file writes it: UTF-8 as it stands,
// but "\\", "\t", "\n" and "\r" for those characters and "\xHH" for every
// byte of any other character that a reader of lines could split on (the C0
// and C1 controls, DEL, U+2028, U+2029) and for every byte that is not UTF-8.
void appendTsvField(std::string& out, std::string_view text);
// The text that appendTsvField wrote `field` for.
std::string readTsvField(std::string_view field);

}  // namespace quernavil
