// Turns one telemetry text line into one row of the store, and tells the window
// about it: output-log line, address label, and field 1 selected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "telemetry_view.h"
#include "telemetry_store.h"

namespace quernavil {

// What became of one line: the frames ledger tells its users from this.
struct DecodeOutcome {
    enum Result : std::uint8_t {
        TooFewItems,  // fewer than three items: counted, nothing logged
        UnknownType,  // logged, no row
        Stored,       // a complete row
        Partial,      // a row with missing items
        SeriesFull,   // logged, no row: the series holds its most rows
    } result = TooFewItems;
    RecordType type = RecordType::EM_MN;  // for Stored and Partial
    int row = 0;                          // for Stored and Partial

    // The decoder's result: true when the line ran to its end.
    bool ranToEnd() const { return result == UnknownType || result == Stored; }
};

class TelemetryDecoder {
  public:
    TelemetryDecoder(TelemetryStore& store, TelemetryView& output)
        : store_(store), output_(output) {}

    // `text` is the telemetry line cut from `frame`, the AX.25 frame that carried it.
    // True when the call ran to its end (an unrecognised record type included),
    // false when it stopped early; every effect before the stop remains.
    bool decodeRecord(std::string_view text, std::string_view frame) {
        return decode(text, frame).ranToEnd();
    }
    // The same, saying what became of the line.
    DecodeOutcome decode(std::string_view text, std::string_view frame);

    // "SOURCE -> DEST": AX.25 bytes 7..12, " -> ", bytes 0..5, each byte halved.
    static std::string addressLabel(std::string_view frame);
    static void appendAddressLabel(std::string& label, std::string_view frame);

  private:
    TelemetryStore& store_;
    TelemetryView& output_;
    // Scratch for the log line and the label, reused to avoid allocations.
    std::string line_;
    std::string label_;
};

}  // namespace quernavil
