// The texts the frames window shows for one frame of the ledger: a hex dump
// with ASCII, its call signs, its telemetry items and the row they became.
// Standard C++, byte strings (one character per byte).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame_ledger.h"
#include "telemetry_store.h"

namespace quernavil {

// Sixteen bytes a line: offset, hexadecimal, and the printable ASCII ("." for others).
std::string hexDump(std::string_view bytes);

// Why the frame yielded no row ("12 bytes: too short to carry telemetry"), for a
// frame rejected by a source or by the decoder; nothing for the others.
void appendRejectionReason(std::string& out, const LedgerFrame& frame);

// What the frames window's Detail column shows: the row ("EM_MN 12"), the frame
// duplicated ("of 7") or the reason of a rejection.
std::string shownDetail(const LedgerFrame& frame);

// Bytes as text that any font shows: printable ASCII as it is, every other
// byte as \xNN (and a backslash as \\, so that the text reads back).
void appendEscaped(std::string& out, std::string_view bytes);

// The n of the first frame of a run of frames with the same bytes from the
// same source, each of which became a row, that ends with frame `index`; 0
// when the frame before it differs. Looks back at most `lookBack` frames.
std::uint64_t sameBytesSince(const FrameLedger& ledger, std::size_t index,
                             std::size_t lookBack = 1000);

// Everything known of the frame, for the detail pane; `store` supplies the
// values of the row a stored or partial frame became.
// `sameSince` is what sameBytesSince() gave for it.
std::string frameDetailText(const LedgerFrame& frame, const TelemetryStore& store,
                            std::uint64_t sameSince = 0);

// Whether the frame's bytes hold `search`: as text (ASCII letters in any case),
// or, when it is hexadecimal (blanks allowed, an even number of digits), as bytes.
class FrameSearch {
  public:
    explicit FrameSearch(std::string_view search);
    bool empty() const { return text_.empty(); }
    bool matches(std::string_view bytes) const;
    // Whether a text shown for the frame holds the search, as text only.
    bool matchesText(std::string_view shown) const;

  private:
    std::string text_;  // lower case
    std::string hexBytes_;
    bool hex_ = false;
};

}  // namespace quernavil
