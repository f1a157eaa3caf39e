#include "telemetry_store.h"

#include "field_catalogue.h"

#include <algorithm>

namespace quernavil {

std::optional<int> TelemetrySeries::appendRow() {
    if (rowCount() >= rowLimit_) return std::nullopt;
    // A series bounded by the window's record numbers takes its whole room at
    // once: growing by doubling copied every row again, each time into fresh
    // memory. Room that no row has reached yet takes no memory.
    if (rows_.size() == rows_.capacity() && rowLimit_ <= maxRows) {
        rows_.reserve(static_cast<std::size_t>(rowLimit_) + 1);
    }
    rows_.emplace_back();
    return rowCount();
}

TelemetryStore::TelemetryStore(int rowLimit) {
    series_.fill(TelemetrySeries(rowLimit));
}

const TelemetryRow* TelemetrySeries::rowAt(int n) const {
    if (n < 1 || n > rowCount()) return nullptr;
    return &rows_[n];
}

int TelemetrySeries::columnsGiven(int row) const {
    const auto it = std::lower_bound(cutShort_.begin(), cutShort_.end(), row,
                                     [](const CutShort& c, int n) { return c.row < n; });
    return it != cutShort_.end() && it->row == row ? it->columnsGiven
                                                   : static_cast<int>(TelemetryRow{}.values.size());
}

std::optional<double> TelemetryStore::fieldValue(int field, int n) const {
    if (field < 0 || field >= fieldCount) return std::nullopt;
    const FieldDescriptor& d = FieldCatalogue::descriptor(field);
    const TelemetryRow* row = rowAt(d.recordType, n);
    if (!row) return std::nullopt;
    return row->values[d.column];
}

std::optional<double> TelemetryStore::fieldTime(int field, int n) const {
    if (field < 0 || field >= fieldCount) return std::nullopt;
    const TelemetryRow* row = rowAt(FieldCatalogue::descriptor(field).recordType, n);
    if (!row) return std::nullopt;
    return row->values[0];
}

}  // namespace quernavil
