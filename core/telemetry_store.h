// The in-memory store of every decoded row: one series per record type and the
// count of lines handed to the decoder since the last import began.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "record_type.h"

namespace quernavil {

// Column 0 is the satellite time in Unix seconds, 1..7 the decoded values.
struct TelemetryRow {
    std::array<double, 8> values{};
};

// Rows of one record type, numbered from 1; row 0 is a zero placeholder that is
// never shown. A series holds at most its row limit: the window's record numbers
// and scroll bar are 16-bit, so it keeps 32,767 rows; the commands without a
// window keep every row.
class TelemetrySeries {
  public:
    // Also the highest record number the window and the live counter show.
    static constexpr int maxRows = 32767;
    // Every row a program can number with an int.
    static constexpr int unlimitedRows = std::numeric_limits<int>::max() - 1;

    explicit TelemetrySeries(int rowLimit = maxRows) : rows_(1), rowLimit_(rowLimit) {}

    int rowCount() const { return static_cast<int>(rows_.size()) - 1; }
    // The new row's number, or nothing when the series is full.
    std::optional<int> appendRow();
    void setColumn(int row, int column, double value) { rows_[row].values[column] = value; }
    const TelemetryRow* rowAt(int n) const;
    // A row cut short holds 0 beyond its last item, which was never received:
    // it tells how many of its columns (the time counted) were given.
    void markCutShort(int row, int columnsGiven) { cutShort_.push_back({row, columnsGiven}); }
    int columnsGiven(int row) const;
    // Every row goes; numbering starts again at 1.
    void dropRows() {
        rows_.resize(1);
        cutShort_.clear();
    }

  private:
    struct CutShort {
        int row;
        int columnsGiven;
    };
    std::vector<TelemetryRow> rows_;
    // By row number (rows only grow); few, so a sorted list beside the rows.
    std::vector<CutShort> cutShort_;
    int rowLimit_;
};

// The 32-bit count stops at its largest value instead of overflowing.
constexpr std::int32_t nextDecodedCount(std::int32_t count) {
    return count < INT32_MAX ? count + 1 : count;
}

class TelemetryStore {
  public:
    explicit TelemetryStore(int rowLimit = TelemetrySeries::maxRows);

    std::optional<int> appendRow(RecordType type) {
        const std::optional<int> row = series_[indexOf(type)].appendRow();
        if (row) ++totalRows_;
        return row;
    }
    // The rows of all series together; rows are never removed.
    std::int64_t totalRows() const { return totalRows_; }
    void setColumn(RecordType type, int row, int column, double value) {
        series_[indexOf(type)].setColumn(row, column, value);
    }
    int rowCount(RecordType type) const { return series_[indexOf(type)].rowCount(); }
    // Row n of the type's series, or null when n is below 1 or above the row count.
    const TelemetryRow* rowAt(RecordType type, int n) const {
        return series_[indexOf(type)].rowAt(n);
    }
    const TelemetrySeries& series(RecordType type) const { return series_[indexOf(type)]; }
    void markCutShort(RecordType type, int row, int columnsGiven) {
        series_[indexOf(type)].markCutShort(row, columnsGiven);
    }
    // Columns 0 .. columnsGiven - 1 of the row were received; a whole row has all 8.
    int columnsGiven(RecordType type, int row) const {
        return series_[indexOf(type)].columnsGiven(row);
    }
    // Drops every row of every series (the decoded count stays): for a command
    // that hands each row on as soon as it is decoded, the archive import, so
    // that its memory does not grow with the files it reads.
    void dropRows() {
        for (TelemetrySeries& series : series_) series.dropRows();
        totalRows_ = 0;
    }

    // The field's value and time at record number n, absent when that row does not exist.
    std::optional<double> fieldValue(int field, int n) const;
    std::optional<double> fieldTime(int field, int n) const;

    std::int32_t decodedCount() const { return decodedCount_; }
    void incrementDecodedCount() { decodedCount_ = nextDecodedCount(decodedCount_); }
    void resetDecodedCount() { decodedCount_ = 0; }

  private:
    std::array<TelemetrySeries, recordTypeCount> series_;
    std::int64_t totalRows_ = 0;
    std::int32_t decodedCount_ = 0;
};

}  // namespace quernavil
