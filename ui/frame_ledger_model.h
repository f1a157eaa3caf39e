// The frames ledger as a table for Qt views: one row per frame, filtered by
// result, source and a search; it grows as the ledger grows. Rows hold no
// copies, so a million frames scroll as smoothly as ten.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <optional>
#include <vector>

#include "frame_detail.h"
#include "frame_ledger.h"

namespace quernavil {

class FrameLedgerModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Number, Source, Position, Received, Length, Result, Detail, Hex, ColumnCount };

    struct Filter {
        std::optional<FrameResult> result;
        std::optional<std::uint32_t> source;  // index into the ledger's sources
        std::string search;
    };

    explicit FrameLedgerModel(const FrameLedger& ledger, QObject* parent = nullptr);

    // Shows only the frames that pass; rebuilds the rows at once.
    void setFilter(Filter filter);
    // Takes in the frames added to the ledger since the last call.
    void refresh();
    // The ledger index of a row.
    std::size_t frameIndex(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    bool filtering() const;
    bool passes(std::size_t index) const;
    // The rows for frames from `from` on.
    void collect(std::size_t from, std::vector<std::uint32_t>& rows) const;

    const FrameLedger& ledger_;
    Filter filter_;
    std::optional<FrameSearch> search_;
    std::size_t seen_ = 0;             // ledger frames taken in
    std::vector<std::uint32_t> rows_;  // ledger indices when filtering
};

}  // namespace quernavil
