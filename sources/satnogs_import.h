// The SatNOGS export import: one AX.25 frame per line, in hexadecimal from
// character 21, decoded from the last line of the file to the first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frame_observer.h"
#include "telemetry_view.h"
#include "telemetry_decoder.h"

namespace quernavil {

// Frames longer than this are passed over.
inline constexpr std::size_t maxSatnogsFrameBytes = 80;

// The lines of an export with the empty piece that follows the last line end:
// every LF ends a line (a CR right before it belongs to the line end), a last
// line without a line end is a line too, and the final piece is always empty.
// An empty content gives the single empty piece.
std::vector<std::string_view> satnogsPieces(std::string_view content);

// Each run of equal neighbours reduced to its first member (exact, byte for byte).
// Shows every index from 1 on in the record counter when a window is given.
std::vector<std::string_view> removeConsecutiveDuplicates(std::vector<std::string_view> lines,
                                                          TelemetryView* progress = nullptr);

// The frame bytes of a hexadecimal text: each pair of characters through
// hexToInteger, so a pair that is not hexadecimal reads as far as it is ("4Z" is 4,
// "ZZ" is 0), and an odd last character stands alone.
std::string hexToFrame(std::string_view hex);

// True when the content has an LF but no CR LF: such a file is stored again
// with CR LF line ends before it is imported.
bool needsCrLfRewrite(std::string_view content);
// Every LF preceded by a CR.
std::string withCrLfLineEnds(std::string_view content);

// Logs the two counts, then decodes the pieces bottom to top with the busy
// pointer on, letting window events run at every index that is a multiple of 100.
// False when the file has too many lines to index in memory; then nothing is decoded.
// The observer, when given, learns of every line visited and every repeat
// removed, bottom to top, with its line number (from 1) and `source`.
bool importSatnogsText(std::string_view content, TelemetryDecoder& decoder, TelemetryView& window,
                       FrameObserver* observer = nullptr, std::string_view source = {});

// The same for a file on disk; a file that cannot be read counts as empty.
bool importSatnogsFile(const std::string& path, TelemetryDecoder& decoder, TelemetryView& window,
                       FrameObserver* observer = nullptr);

}  // namespace quernavil
