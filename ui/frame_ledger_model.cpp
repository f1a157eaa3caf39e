/*
 * Presents a FrameLedger as a Qt table with one row per frame. seen_ counts the ledger frames
 * taken in so far, and refresh takes in later ones and announces them as inserted rows. When
 * listed(), rows_ holds the ledger index of each row, built by collect (filter and search) and
 * then sortRows; otherwise a row's number is its ledger index. setFilter and order rebuild rows_,
 * and order also carries persistent indexes to the same frames. data formats each cell from the
 * ledger whenever it is asked.
 */
#include "frame_ledger_model.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <tuple>

#include "frame_tsv.h"
#include "hex_text.h"
#include "text_bytes.h"

namespace quernavil {

namespace {

// A table cell shows at most this many bytes of hexadecimal; the detail pane has all.
constexpr std::size_t hexCellBytes = 48;
// More new rows than this in a sorted table rebuild it rather than go in one by one.
constexpr std::size_t sortedInsertLimit = 256;

// A 60-byte frame shows its first 48 bytes in hexadecimal followed by "..."; a frame of 48 bytes
// or fewer shows all of them.
QString hexCell(const LedgerFrame& frame) {
    std::string out;
    appendHex(out, frame.bytes.substr(0, hexCellBytes));
    if (frame.length > hexCellBytes) out += "...";
    return latin1(out);
}

// Rejection is a range of the FrameResult enum, UnknownType through Repeat inclusive, so it
// depends on the order of those values in the enum.
bool rejected(FrameResult result) {
    return result >= FrameResult::UnknownType && result <= FrameResult::Repeat;
}

// The place of each result's word, of each record type's name, in alphabetical order.
template <std::size_t count, typename Name>
std::array<std::uint8_t, count> alphabeticalRanks(Name name) {
    // Sorts the indices by name, then inverts that order: names b, a, c give the order 1, 0, 2 and
    // so the ranks 1, 0, 2, meaning index 0 sorts second.
    std::array<std::uint8_t, count> order{};
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint8_t>(i);
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return name(a) < name(b); });
    std::array<std::uint8_t, count> rank{};
    for (std::size_t i = 0; i < count; ++i) rank[order[i]] = static_cast<std::uint8_t>(i);
    return rank;
}

// Built once, at static initialisation; the result table covers indices 0 through
// frameResultCount.
const auto resultRanks = alphabeticalRanks<frameResultCount + 1>(
    [](std::size_t i) { return resultWord(static_cast<FrameResult>(i)); });
const auto typeRanks = alphabeticalRanks<recordTypeCount>(
    [](std::size_t i) { return nameOf(static_cast<RecordType>(i)); });

QString fileName(std::string_view path) {
    return QFileInfo(latin1(path)).fileName();
}

}  // namespace

FrameLedgerModel::FrameLedgerModel(const FrameLedger& ledger, QObject* parent)
    : QAbstractTableModel(parent), ledger_(ledger), seen_(ledger.size()) {}

bool FrameLedgerModel::filtering() const {
    return filter_.result || filter_.rejected || filter_.source || search_;
}

// True when new frames, which have the highest ledger indices, belong at the end of rows_: either
// with no ordering, or when sorted by number ascending.
bool FrameLedgerModel::newestLast() const {
    return !ordered() || (sortColumn_ == Number && sortOrder_ == Qt::AscendingOrder);
}

bool FrameLedgerModel::passes(std::size_t index) const {
    const FrameResult result = ledger_.result(index);
    if (filter_.result && result != *filter_.result) return false;
    if (filter_.rejected && !rejected(result)) return false;
    if (filter_.source && ledger_.sourceIndex(index) != *filter_.source) return false;
    // With no search the frame passes here; a byte match also passes, without building the row's
    // text.
    if (!search_ || search_->matches(ledger_.bytes(index))) return true;
    // The texts of the row as the table shows them, hexadecimal cell aside
    // (the bytes were searched as hexadecimal above).
    const LedgerFrame frame = ledger_.frame(index);
    // Reused across calls, so a search over many frames does not build a new string for each one.
    std::string& shown = shownScratch_;
    shown.clear();
    shown += std::to_string(frame.n);
    shown += '\t';
    shown += sourceFileName(ledger_.sourceIndex(index));
    shown += '\t';
    shown += std::to_string(frame.position);
    shown += '\t';
    appendIsoUtc(shown, frame.received);
    shown += '\t';
    shown += std::to_string(frame.length);
    shown += '\t';
    shown += resultWord(frame.result);
    shown += '\t';
    appendDetailText(shown, index);
    return search_->matchesText(shown);
}

// Appends ledger indices from `from` up to seen_ in ascending order: all of them when nothing
// filters, otherwise only those that pass.
void FrameLedgerModel::collect(std::size_t from, std::vector<std::uint32_t>& rows) const {
    if (!filtering()) {
        for (std::size_t i = from; i < seen_; ++i) rows.push_back(static_cast<std::uint32_t>(i));
        return;
    }
    for (std::size_t i = from; i < seen_; ++i) {
        if (passes(i)) rows.push_back(static_cast<std::uint32_t>(i));
    }
}

std::uint64_t FrameLedgerModel::sortKey(std::size_t index) const {
    const LedgerFrame frame = ledger_.frame(index);
    switch (sortColumn_) {
        case Source:
            // The rank of the source's file name in alphabetical order, as built in sortRows.
            return sourceRanks_[ledger_.sourceIndex(index)];
        case Position:
            return frame.position;
        // Flipping bit 63 orders signed milliseconds as unsigned numbers: -1 becomes 0x7FFF…FFFF,
        // which sits below 0 at 0x8000…0000. Or-ing in 1 keeps every known time above the 0 used
        // for unknown ones.
        case Received:
            // Unknown times first, then in time order.
            return frame.received.known()
                       ? (static_cast<std::uint64_t>(frame.received.milliseconds) ^ (1ull << 63)) |
                             1
                       : 0;
        case Length:
            return frame.length;
        case Result:
            return resultRanks[static_cast<std::size_t>(frame.result)];
        case Shared: {
            // Not shared first, then queued, retrying, rejected, sent; each by status.
            const ShareState state = shareStates_ ? shareStates_(frame.n) : ShareState{};
            // kindRanks turns the kind's enum value into its place in the order above. The kind
            // goes above bit 32 and the status below it, so status orders rows within a kind.
            static constexpr std::uint8_t kindRanks[] = {0, 1, 4, 3, 2};
            return (std::uint64_t{kindRanks[static_cast<std::size_t>(state.kind)]} << 32) |
                   static_cast<std::uint32_t>(state.status);
        }
        case Detail: {
            // Rows by type and number, then duplicates by their first frame,
            // then rejections by reason.
            if (frame.result == FrameResult::Stored || frame.result == FrameResult::Partial) {
                // The type rank sits from bit 40 up, with the row below it. Duplicates carry 01
                // and rejections 10 in the top two bits, so the three sets never interleave.
                return (std::uint64_t{typeRanks[indexOf(frame.type)]} << 40) |
                       static_cast<std::uint64_t>(frame.row);
            }
            if (frame.result == FrameResult::Duplicate) return (1ull << 62) | frame.duplicateOf;
            return (2ull << 62) |
                   (std::uint64_t{resultRanks[static_cast<std::size_t>(frame.result)]} << 40) |
                   frame.length;
        }
        default:
            // Number, and any other column, fall back to the ledger index.
            return index;
    }
}

// Equal keys fall back to ascending ledger index in both orders, so ties keep the ledger's order.
// This matches sortRows, which the merge and upper_bound in refresh rely on.
bool FrameLedgerModel::before(std::uint32_t a, std::uint32_t b) const {
    if (sortColumn_ == Hex) {
        const int order = ledger_.bytes(a).compare(ledger_.bytes(b));
        if (order != 0) return sortOrder_ == Qt::AscendingOrder ? order < 0 : order > 0;
        return a < b;
    }
    const std::uint64_t ka = sortKey(a);
    const std::uint64_t kb = sortKey(b);
    if (ka != kb) return sortOrder_ == Qt::AscendingOrder ? ka < kb : ka > kb;
    return a < b;
}

void FrameLedgerModel::sortRows(std::vector<std::uint32_t>& rows) const {
    if (!ordered()) {
        std::sort(rows.begin(), rows.end());
        return;
    }
    const auto& sources = ledger_.sources();
    // The ranks are redone only when the number of sources differs from the cached ranks. The
    // stable sort keeps sources that share a file name in their ledger order.
    if (sourceRanks_.size() != sources.size()) {
        std::vector<std::uint32_t> order(sources.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](auto a, auto b) { return sourceFileName(a) < sourceFileName(b); });
        sourceRanks_.assign(sources.size(), 0);
        for (std::uint32_t i = 0; i < order.size(); ++i) sourceRanks_[order[i]] = i;
    }
    if (sortColumn_ == Number) {
        std::sort(rows.begin(), rows.end());
        // Ledger indices are unique, so reversing the ascending sort gives the descending order
        // with no ties to settle.
        if (sortOrder_ == Qt::DescendingOrder) std::reverse(rows.begin(), rows.end());
        return;
    }
    if (sortColumn_ == Hex) {
        sortByBytes(rows);
        return;
    }
    // Each key once, then a sort of plain numbers: the ledger is read n times, not n log n.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    keyed.reserve(rows.size());
    for (const std::uint32_t row : rows) {
        const std::uint64_t key = sortKey(row);
        // Descending stores the complement so that one ascending sort serves both orders: keys 3
        // and 5 become ~3 and ~5, and ~5 is smaller, so 5 comes first. Pairs with equal keys fall
        // back to the row, as in before.
        keyed.emplace_back(sortOrder_ == Qt::AscendingOrder ? key : ~key, row);
    }
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].second;
}

void FrameLedgerModel::sortByBytes(std::vector<std::uint32_t>& rows) const {
    // A few bytes at a time, most significant first: frames share their first
    // thirty-odd bytes (the addresses), which a comparison of whole frames would
    // read again at every step. Each group still equal goes on with the next bytes.
    // Sixteen bytes at a time, most significant first.
    constexpr std::size_t step = 16;
    // Holds the next sixteen bytes from the group's offset as two big-endian 64-bit words,
    // zero-padded past the frame's end.
    struct Item {
        std::uint64_t high, low;
        std::uint32_t more;  // bytes in these sixteen (0..16), or 17 when more follow
        std::uint32_t index;
        bool operator<(const Item& other) const {
            return std::tie(high, low, more, index) <
                   std::tie(other.high, other.low, other.more, other.index);
        }
        bool sameBytes(const Item& other) const {
            return high == other.high && low == other.low && more == other.more;
        }
    };
    struct Group {
        std::size_t begin, end, offset;
    };
    // A stack of row ranges still to sort, each with the offset from which its frames may differ;
    // the whole list starts as one range at offset 0.
    std::vector<Group> groups{{0, rows.size(), 0}};
    std::vector<Item> items;
    while (!groups.empty()) {
        Group group = groups.back();
        groups.pop_back();
        // Bytes every frame of the group shares need no sorting: start after them.
        const std::string_view first = ledger_.bytes(rows[group.begin]);
        // The common prefix starts as the whole first frame and shrinks against each later frame;
        // the loop stops early once the prefix no longer reaches past the offset.
        std::size_t shared = first.size();
        for (std::size_t i = group.begin + 1; i < group.end && shared > group.offset; ++i) {
            const std::string_view bytes = ledger_.bytes(rows[i]);
            const std::size_t length = std::min(shared, bytes.size());
            std::size_t at = group.offset;
            while (at < length && bytes[at] == first[at]) ++at;
            shared = at;
        }
        group.offset = std::max(group.offset, shared);
        items.clear();
        for (std::size_t i = group.begin; i < group.end; ++i) {
            const std::string_view bytes = ledger_.bytes(rows[i]);
            // The bytes left after the offset, or zero when a frame ends inside the shared prefix.
            const std::size_t left = bytes.size() - std::min(bytes.size(), group.offset);
            std::uint64_t key[2] = {0, 0};
            for (std::size_t b = 0; b < step; ++b) {
                key[b / 8] <<= 8;
                // Bytes 0 to 7 go into key[0] and bytes 8 to 15 into key[1], each shifted in at
                // the low end, so the first byte ends up highest.
                if (b < left) key[b / 8] |= static_cast<unsigned char>(bytes[group.offset + b]);
            }
            // more caps the remaining length at 17. A shorter frame, zero-padded, sorts before a
            // longer one with the same leading bytes, as a byte-wise comparison would. Equal items
            // order by ledger index.
            items.push_back({key[0], key[1],
                             static_cast<std::uint32_t>(std::min<std::size_t>(left, step + 1)),
                             rows[i]});
        }
        std::sort(items.begin(), items.end());
        for (std::size_t i = 0; i < items.size(); ++i) rows[group.begin + i] = items[i].index;
        for (std::size_t i = 0; i < items.size();) {
            std::size_t j = i + 1;
            while (j < items.size() && items[j].sameBytes(items[i])) ++j;
            // Only runs of at least two, whose sixteen bytes match and which all continue past
            // them, need the next sixteen bytes. A run of frames that end within these bytes is
            // already fully equal.
            if (j - i > 1 && items[i].more == step + 1) {
                groups.push_back({group.begin + i, group.begin + j, group.offset + step});
            }
            i = j;
        }
    }
    if (sortOrder_ == Qt::AscendingOrder) return;
    // Descending, frames with the same bytes stay in the ledger's order.
    std::reverse(rows.begin(), rows.end());
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i + 1;
        while (j < rows.size() && ledger_.bytes(rows[j]) == ledger_.bytes(rows[i])) ++j;
        std::reverse(rows.begin() + static_cast<std::ptrdiff_t>(i),
                     rows.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
}

void FrameLedgerModel::setFilter(Filter filter) {
    // A full reset: the new filter is applied to every frame in the ledger, including any that
    // refresh had not yet taken in.
    beginResetModel();
    filter_ = std::move(filter);
    search_.reset();
    // An empty search text leaves search_ empty, so searching takes no part in filtering.
    if (!filter_.search.empty()) search_.emplace(filter_.search);
    seen_ = ledger_.size();
    rows_.clear();
    if (listed()) {
        collect(0, rows_);
        sortRows(rows_);
    }
    endResetModel();
}

void FrameLedgerModel::sort(int column, Qt::SortOrder order) {
    // A column past the last becomes -1. A call with the current column and order changes nothing.
    if (column >= ColumnCount) column = -1;
    if (column == sortColumn_ && order == sortOrder_) return;
    this->order(column, order);
}

void FrameLedgerModel::shareStateChanged(std::uint64_t n) {
    // n counts from 1, so n of 3 is ledger index 2. A zero, or a frame past seen_, is ignored.
    if (n == 0 || n > seen_) return;  // not taken in yet: shown when it is
    const auto frame = static_cast<std::uint32_t>(n - 1);
    if (sortColumn_ == Shared) {
        // The row may move.
        order(sortColumn_, sortOrder_);
        return;
    }
    int row = static_cast<int>(frame);
    if (listed()) {
        // A linear search through rows_, since no map from frames to rows is kept outside order.
        const auto at = std::find(rows_.begin(), rows_.end(), frame);
        if (at == rows_.end()) return;  // filtered out
        row = static_cast<int>(at - rows_.begin());
    }
    const QModelIndex cell = index(row, Shared);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::ToolTipRole});
}

void FrameLedgerModel::order(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The frames behind the persistent indexes must be read before rows_ changes, because
    // frameIndex reads rows_.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> frames;
    frames.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) {
        frames.push_back(static_cast<std::uint32_t>(frameIndex(index.row())));
    }
    sortColumn_ = column;
    sortOrder_ = order;
    rows_.clear();
    if (listed()) {
        collect(0, rows_);
        sortRows(rows_);
    }
    // The selection and the current row stay on their frames.
    QModelIndexList after;
    after.reserve(before.size());
    std::vector<std::uint32_t> rowOf;
    if (listed() && !before.isEmpty()) {
        // rowOf maps each ledger index below seen_ to its new row; frames that are not in rows_
        // keep UINT32_MAX.
        rowOf.assign(seen_, UINT32_MAX);
        for (std::uint32_t row = 0; row < rows_.size(); ++row) rowOf[rows_[row]] = row;
    }
    for (qsizetype i = 0; i < before.size(); ++i) {
        const std::uint32_t frame = frames[static_cast<std::size_t>(i)];
        // Without a list, a frame's row is its ledger index.
        const int row = listed() ? static_cast<int>(rowOf[frame]) : static_cast<int>(frame);
        after.push_back(index(row, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FrameLedgerModel::refresh() {
    const std::size_t from = seen_;
    if (ledger_.size() == from) return;
    // When not listed, new frames are new rows at the end, and only the count moves.
    if (!listed()) {
        beginInsertRows({}, static_cast<int>(from), static_cast<int>(ledger_.size() - 1));
        seen_ = ledger_.size();
        endInsertRows();
        return;
    }
    // seen_ must move first, because collect stops at seen_.
    seen_ = ledger_.size();
    std::vector<std::uint32_t> added;
    collect(from, added);
    // If every new frame fails the filter, no rows change.
    if (added.empty()) return;
    if (newestLast()) {
        const int first = static_cast<int>(rows_.size());
        beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
        rows_.insert(rows_.end(), added.begin(), added.end());
        endInsertRows();
        return;
    }
    sortRows(added);
    // Many new rows, for example 300, go in as one merge of two sorted runs under a model reset.
    // Batches of 256 or fewer are placed one by one with upper_bound, each announced as its own
    // insertion.
    if (added.size() > sortedInsertLimit) {
        beginResetModel();
        const auto middle = static_cast<std::ptrdiff_t>(rows_.size());
        rows_.insert(rows_.end(), added.begin(), added.end());
        std::inplace_merge(rows_.begin(), rows_.begin() + middle, rows_.end(),
                           [this](auto a, auto b) { return before(a, b); });
        endResetModel();
        return;
    }
    for (const std::uint32_t frame : added) {
        const auto at = std::upper_bound(rows_.begin(), rows_.end(), frame,
                                         [this](auto a, auto b) { return before(a, b); });
        const int row = static_cast<int>(at - rows_.begin());
        beginInsertRows({}, row, row);
        rows_.insert(at, frame);
        endInsertRows();
    }
}

const std::string& FrameLedgerModel::sourceFileName(std::uint32_t source) const {
    const auto& sources = ledger_.sources();
    // The cache grows lazily to cover sources added since the last call; names already made are
    // kept.
    while (sourceFileNames_.size() < sources.size()) {
        sourceFileNames_.push_back(
            fileName(sources[sourceFileNames_.size()].name).toLatin1().toStdString());
    }
    return sourceFileNames_[source];
}

std::size_t FrameLedgerModel::frameIndex(int row) const {
    return listed() ? rows_[static_cast<std::size_t>(row)] : static_cast<std::size_t>(row);
}

std::string FrameLedgerModel::detailText(std::size_t index) const {
    std::string text;
    appendDetailText(text, index);
    return text;
}

void FrameLedgerModel::appendDetailText(std::string& out, std::size_t index) const {
    const LedgerFrame frame = ledger_.frame(index);
    const std::size_t start = out.size();
    frame.appendDetail(out);
    appendRejectionReason(out, frame);
    // A zero from sameBytesSince adds nothing. Otherwise the note follows any earlier detail,
    // separated by "; ".
    if (const std::uint64_t since = sameBytesSince(ledger_, index)) {
        if (out.size() > start) out += "; ";
        out += "same bytes as n ";
        out += std::to_string(since);
    }
}

std::string FrameLedgerModel::tsv(const std::vector<int>& rows) const {
    std::string out(frameTsvHeader);
    for (const int row : rows) {
        // Rows outside the table are skipped, so the text holds the header and the valid rows
        // only.
        if (row < 0 || row >= rowCount()) continue;
        const std::size_t index = frameIndex(row);
        appendFrameTsv(out, ledger_.frame(index), detailText(index));
    }
    return out;
}

int FrameLedgerModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(listed() ? rows_.size() : seen_);
}

int FrameLedgerModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FrameLedgerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) return {};
    // Right alignment goes to the columns up to Length in enum order, except Source.
    if (role == Qt::TextAlignmentRole && index.column() <= Length && index.column() != Source) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const std::size_t frameAt = frameIndex(index.row());
    const LedgerFrame frame = ledger_.frame(frameAt);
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
        case Detail:
            return latin1(detailText(frameAt));
        case Hex:
            return hexCell(frame);
        case Shared: {
            if (!shareStates_) return QString();
            std::string text;
            ShareState state = shareStates_(frame.n);
            // The server's first line as it came, only its tabs and line ends blanked.
            for (char& c : state.firstLine) {
                if (c == '\t' || c == '\n' || c == '\r') c = ' ';
            }
            // A rejection shows its status and the server's first line, decoded as UTF-8; other
            // states are formatted by appendShareText and decoded as Latin-1.
            if (state.kind == ShareState::Kind::Rejected) {
                text = "rejected " + std::to_string(state.status);
                if (!state.firstLine.empty()) text += " " + state.firstLine;
                return QString::fromUtf8(text);
            }
            appendShareText(text, state);
            return latin1(text);
        }
    }
    return {};
}

QVariant FrameLedgerModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Titles are in column enum order; a section outside 0 to ColumnCount - 1 gives an empty
    // variant.
    static const char* const titles[] = {"n",      "Source", "Position", "Received (UTC)", "Bytes",
                                         "Result", "Detail", "Frame",    "Shared"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section])
                                                 : QVariant();
}

}  // namespace quernavil
