#include "frame_ledger_model.h"

#include <QFileInfo>
#include <QFontDatabase>

namespace quernavil {

namespace {

// A table cell shows at most this many bytes of hexadecimal; the detail pane has all.
constexpr std::size_t hexCellBytes = 48;

QString latin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString hexCell(const LedgerFrame& frame) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : frame.bytes.substr(0, hexCellBytes)) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    if (frame.length > hexCellBytes) out += "...";
    return latin1(out);
}

}  // namespace

FrameLedgerModel::FrameLedgerModel(const FrameLedger& ledger, QObject* parent)
    : QAbstractTableModel(parent), ledger_(ledger), seen_(ledger.size()) {}

bool FrameLedgerModel::filtering() const {
    return filter_.result || filter_.source || search_;
}

bool FrameLedgerModel::passes(std::size_t index) const {
    if (filter_.result && ledger_.result(index) != *filter_.result) return false;
    if (filter_.source && ledger_.sourceIndex(index) != *filter_.source) return false;
    return !search_ || search_->matches(ledger_.bytes(index));
}

void FrameLedgerModel::collect(std::size_t from, std::vector<std::uint32_t>& rows) const {
    for (std::size_t i = from; i < seen_; ++i) {
        if (passes(i)) rows.push_back(static_cast<std::uint32_t>(i));
    }
}

void FrameLedgerModel::setFilter(Filter filter) {
    beginResetModel();
    filter_ = std::move(filter);
    search_.reset();
    if (!filter_.search.empty()) search_.emplace(filter_.search);
    seen_ = ledger_.size();
    rows_.clear();
    if (filtering()) collect(0, rows_);
    endResetModel();
}

void FrameLedgerModel::refresh() {
    const std::size_t from = seen_;
    if (ledger_.size() == from) return;
    if (!filtering()) {
        beginInsertRows({}, static_cast<int>(from), static_cast<int>(ledger_.size() - 1));
        seen_ = ledger_.size();
        endInsertRows();
        return;
    }
    seen_ = ledger_.size();
    std::vector<std::uint32_t> added;
    collect(from, added);
    if (added.empty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    rows_.insert(rows_.end(), added.begin(), added.end());
    endInsertRows();
}

std::size_t FrameLedgerModel::frameIndex(int row) const {
    return filtering() ? rows_[static_cast<std::size_t>(row)] : static_cast<std::size_t>(row);
}

int FrameLedgerModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(filtering() ? rows_.size() : seen_);
}

int FrameLedgerModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FrameLedgerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::TextAlignmentRole && index.column() <= Length && index.column() != Source) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const LedgerFrame frame = ledger_.frame(frameIndex(index.row()));
    switch (index.column()) {
        case Number:
            return QString::number(frame.n);
        case Source: {
            const QString path = latin1(frame.source);
            // The file name is enough in the table; the tooltip has the whole path.
            return role == Qt::ToolTipRole ? path : QFileInfo(path).fileName();
        }
        case Position:
            return QString::number(frame.position);
        case Received: {
            std::string text;
            appendIsoUtc(text, frame.received);
            return latin1(text);
        }
        case Length:
            return QString::number(frame.length);
        case Result:
            return latin1(resultWord(frame.result));
        case Detail: {
            std::string text;
            frame.appendDetail(text);
            return latin1(text);
        }
        case Hex:
            return hexCell(frame);
    }
    return {};
}

QVariant FrameLedgerModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const titles[] = {"n",     "Source", "Position", "Received (UTC)",
                                         "Bytes", "Result", "Detail",   "Frame"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section])
                                                 : QVariant();
}

}  // namespace quernavil
