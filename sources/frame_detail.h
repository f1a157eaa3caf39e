// The texts the frames window shows for one frame of the ledger: a hex dump
// with ASCII, its call signs, its telemetry items and the row they became.
// Standard C++, byte strings (one character per byte).
#pragma once

#include <string>
#include <string_view>

#include "frame_ledger.h"
#include "telemetry_store.h"

namespace quernavil {

// Sixteen bytes a line: offset, hexadecimal, and the printable ASCII ("." for others).
std::string hexDump(std::string_view bytes);

// Everything known of the frame, for the detail pane; `store` supplies the
// values of the row a stored or partial frame became.
std::string frameDetailText(const LedgerFrame& frame, const TelemetryStore& store);

// Whether the frame's bytes hold `search`: as text (ASCII letters in any case),
// or, when it is hexadecimal (blanks allowed, an even number of digits), as bytes.
class FrameSearch {
  public:
    explicit FrameSearch(std::string_view search);
    bool empty() const { return text_.empty(); }
    bool matches(std::string_view bytes) const;

  private:
    std::string text_;  // lower case
    std::string hexBytes_;
    bool hex_ = false;
};

}  // namespace quernavil
