// The frames ledger as a table for Qt views: one row per frame, filtered by
// result, source and a search, sorted by any column; it grows as the ledger
// grows. Rows hold no copies, so a million frames scroll as smoothly as ten.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame_detail.h"
#include "frame_ledger.h"
#include "share_state.h"

namespace quernavil {

class FrameLedgerModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column {
        Number,
        Source,
        Position,
        Received,
        Length,
        Result,
        Detail,
        Hex,
        Shared,
        ColumnCount
    };
    // The share state of the ledger's frame numbered n.
    using ShareStates = std::function<ShareState(std::uint64_t n)>;

    struct Filter {
        std::optional<FrameResult> result;
        bool rejected = false;                // every frame that yielded no row, but duplicates
        std::optional<std::uint32_t> source;  // index into the ledger's sources
        // Found in the frame's bytes (as text or hexadecimal) or in any text the
        // table shows for it ("A1_FLAGS" in the Detail column).
        std::string search;
    };

    explicit FrameLedgerModel(const FrameLedger& ledger, QObject* parent = nullptr);

    // Shows only the frames that pass; rebuilds the rows at once.
    void setFilter(Filter filter);
    // Takes in the frames added to the ledger since the last call.
    void refresh();
    // Where the Shared column reads each frame's state; empty without sharing.
    void setShareStates(ShareStates states) { shareStates_ = std::move(states); }
    // The share state of frame `n` changed: its cell is shown again.
    void shareStateChanged(std::uint64_t n);
    // The ledger index of a row.
    std::size_t frameIndex(int row) const;
    // Rows in the ledger's order (no column sorted, or n ascending): new frames come last.
    bool newestLast() const;
    bool filtering() const;

    // The rows as the frames command writes them, with its header line.
    std::string tsv(const std::vector<int>& rows) const;
    // What the Detail column shows for a frame, hint of repeated bytes included.
    std::string detailText(std::size_t index) const;
    void appendDetailText(std::string& out, std::size_t index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Column -1 returns to the ledger's order. Ties keep the ledger's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  private:
    // Puts the rows in the order of `column` (-1: the ledger's), keeping the
    // selection and the current row on their frames.
    void order(int column, Qt::SortOrder order);
    bool ordered() const { return sortColumn_ >= 0; }
    // Rows are the ledger indices in rows_, not simply 0..seen_-1.
    bool listed() const { return filtering() || ordered(); }
    bool passes(std::size_t index) const;
    // The rows for frames from `from` on.
    void collect(std::size_t from, std::vector<std::uint32_t>& rows) const;
    // Puts `rows` in the order of the sorted column.
    void sortRows(std::vector<std::uint32_t>& rows) const;
    // The same for the Hex column: by the frames' bytes.
    void sortByBytes(std::vector<std::uint32_t>& rows) const;
    // Whether ledger frame `a` comes before `b` in the sorted column.
    bool before(std::uint32_t a, std::uint32_t b) const;
    // A number whose order is the column's order for every column but Hex.
    std::uint64_t sortKey(std::size_t index) const;
    // The file name the Source column shows for a source.
    const std::string& sourceFileName(std::uint32_t source) const;

    const FrameLedger& ledger_;
    ShareStates shareStates_;
    Filter filter_;
    std::optional<FrameSearch> search_;
    std::size_t seen_ = 0;             // ledger frames taken in
    std::vector<std::uint32_t> rows_;  // ledger indices when filtering or sorting
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    // The sources by the file name the table shows, for sorting by source.
    mutable std::vector<std::uint32_t> sourceRanks_;
    mutable std::vector<std::string> sourceFileNames_;
    mutable std::string shownScratch_;  // a row's shown texts while searching
};

}  // namespace quernavil
