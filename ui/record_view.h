// Shows one record number in the 47 value boxes: each box gets row n of its
// own field's series; a field without row n keeps its text.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "field_catalogue.h"

class QLineEdit;

namespace quernavil {

class TelemetryStore;

class RecordView {
  public:
    RecordView(const TelemetryStore& store, const std::array<QLineEdit*, fieldCount>& boxes);

    void showRecord(int n);

    // "#" position " / " maximum, as the scroll bar's change handling writes it.
    static QString counterText(int position, int maximum);
    // "#" position "/" maximum, as a chart drawing writes it.
    static QString chartCounterText(int position, int maximum);

  private:
    const TelemetryStore& store_;
    std::array<QLineEdit*, fieldCount> boxes_;
    // Rows never change once written, so a box that still holds the text written
    // for the same record needs no new text. This keeps the refresh after every
    // decoded line cheap. Any other change of a box's text (typing, clearing)
    // marks it as no longer holding it.
    std::array<int, fieldCount> writtenRecord_{};
    std::array<bool, fieldCount> holdsWritten_{};
    std::array<RecordType, fieldCount> series_{};  // the series each field reads
    // Bit i: box i may not hold the text of record shown_. The record view runs
    // after every decoded line, mostly for the record it showed last.
    static constexpr std::uint64_t allBoxes = (std::uint64_t{1} << fieldCount) - 1;
    std::uint64_t unsure_ = allBoxes;
    int shown_ = 0;
};

}  // namespace quernavil
