#include "archive_writer.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "archive_schema.h"

namespace quernavil {

namespace {

std::uint64_t keyOf(const ArchiveReception& r) {
    return r.textKey != 0 ? r.textKey : archiveDigest(r.text);
}

std::uint64_t frameDigestOf(const ArchiveReception& r) {
    return r.frameDigest != 0 ? r.frameDigest : archiveDigest(r.frame);
}

// The digest that tells two frames at one place of one source apart: 47 bits, six bytes.
constexpr std::int64_t frameDigestMask = (std::int64_t{1} << 47) - 1;

// Receptions per statement of a new run: one statement's work at its start and
// end is then shared by many rows. A conflict fails the statement without undoing
// its earlier rows (OR FAIL): the writer then rolls the whole transaction back
// anyway, and a statement that may undo its own rows (the default, ABORT) first
// copies every page it changes to a journal of its own, which doubled what an
// import wrote.
constexpr int receptionsPerInsert = 32;
constexpr int receptionColumns = 9;

std::string insertReceptionsSql(int rows) {
    std::string sql =
        "INSERT OR FAIL INTO receptions(source, position, digest, received, precision, result, "
        "length, record, frame) VALUES";
    for (int i = 0; i < rows; ++i) {
        sql += i == 0 ? "(" : ",(";
        for (int c = 0; c < receptionColumns; ++c) sql += c == 0 ? "?" : ",?";
        sql += ')';
    }
    return sql;
}

// The id of the row `find` finds, or else of the row `insert` adds. `find` is
// reset at once: a statement left on its row keeps its read of the archive open
// past the commit, and the writer's next batch could then not begin once
// another writer had committed.
std::optional<std::int64_t> findOrInsert(sqlite3* db, SqliteStatement& find,
                                         SqliteStatement& insert) {
    const int step = find.step();
    const std::int64_t found = step == SQLITE_ROW ? find.integer(0) : 0;
    find.reset();
    if (step == SQLITE_ROW) return found;
    if (step != SQLITE_DONE || insert.step() != SQLITE_DONE) return std::nullopt;
    return sqlite3_last_insert_rowid(db);
}

// The C library keeps what a program frees for its next allocations; this
// hands what lies free in whole pages back to the system.
void giveBackFreedMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

}  // namespace

RecordKeyFilter::RecordKeyFilter(std::size_t bits)
    : blocks_(std::max<std::size_t>(std::bit_ceil(bits) / 512, 1)), blockMask_(blocks_.size() - 1) {}

namespace {

// One mixed 64-bit hash of a record's key.
std::uint64_t filterHash(std::int64_t type, double time, std::int64_t key) {
    std::uint64_t h = static_cast<std::uint64_t>(key) ^ std::bit_cast<std::uint64_t>(time) ^
                      (static_cast<std::uint64_t>(type) << 56);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

}  // namespace

// The three bits of a key lie in one block of 512, chosen by the hash's low
// bits, at three positions from its high bits: a test costs one miss of the
// processor's cache, not three.
bool RecordKeyFilter::mayHold(std::int64_t type, double time, std::int64_t key) const {
    const std::uint64_t h = filterHash(type, time, key);
    const auto& block = blocks_[h & blockMask_].words;
    for (int i = 0; i < 3; ++i) {
        const unsigned bit = static_cast<unsigned>(h >> (64 - 9 * (i + 1))) & 511;
        if (!(block[bit / 64] & (std::uint64_t{1} << (bit % 64)))) return false;
    }
    return true;
}

void RecordKeyFilter::add(std::int64_t type, double time, std::int64_t key) {
    const std::uint64_t h = filterHash(type, time, key);
    auto& block = blocks_[h & blockMask_].words;
    for (int i = 0; i < 3; ++i) {
        const unsigned bit = static_cast<unsigned>(h >> (64 - 9 * (i + 1))) & 511;
        block[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
}

void RecordKeyFilter::prefetch(std::int64_t type, double time, std::int64_t key) const {
    __builtin_prefetch(&blocks_[filterHash(type, time, key) & blockMask_]);
}

std::uint64_t* AddedRecordFrames::slot(std::int64_t record) const {
    if (blocks_.empty() || record < first_) return nullptr;
    const auto at = static_cast<std::size_t>(record - first_);
    if (at / blockSize >= blocks_.size()) return nullptr;
    return &(*blocks_[at / blockSize])[at % blockSize];
}

void AddedRecordFrames::note(std::int64_t record, std::uint64_t frameDigest) {
    if (blocks_.empty()) first_ = record;
    if (record < first_ || static_cast<std::uint64_t>(record - first_) >= maxRecords) return;
    const auto at = static_cast<std::size_t>(record - first_);
    while (blocks_.size() <= at / blockSize) {
        blocks_.push_back(std::make_unique<std::array<std::uint64_t, blockSize>>());
        blocks_.back()->fill(0);
    }
    (*blocks_[at / blockSize])[at % blockSize] = frameDigest;
}

bool AddedRecordFrames::holds(std::int64_t record, std::uint64_t frameDigest) const {
    const std::uint64_t* digest = slot(record);
    return digest != nullptr && *digest != 0 && *digest == frameDigest;
}

void AddedRecordFrames::prefetch(std::int64_t record) const {
    if (const std::uint64_t* digest = slot(record)) __builtin_prefetch(digest);
}

void AddedRecordFrames::clear() {
    blocks_.clear();
}

std::uint64_t archiveDigest(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

int archivedValueCount(std::string_view text, RecordType type) {
    std::size_t items = text.empty() ? 0 : 1;
    for (const char c : text) items += c == ',' || c == ';';
    const int beyondTime = items > 3 ? static_cast<int>(items) - 3 : 0;
    return std::min(beyondTime, columnsUsed(type));
}

// 2^25 bits (4 MiB), as a bulk writer's.
RecordFinder::RecordFinder(const std::string& path) : met_(std::size_t{1} << 25) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(raw);
    if (opened != SQLITE_OK) return;
    // Room for the records' key index of a large archive's busiest part.
    std::string ignored;
    if (!execute(raw, "PRAGMA cache_size = -24576", ignored)) return;
    find_ = SqliteStatement(raw, "SELECT id FROM records WHERE type = ?1 AND time = ?2 AND key = ?3");
}

void RecordFinder::begin() {
    if (reading_) return;
    std::string ignored;
    reading_ = find_ && execute(db_.get(), "BEGIN", ignored);
}

void RecordFinder::end() {
    if (!reading_) return;
    find_.reset();
    std::string ignored;
    execute(db_.get(), "COMMIT", ignored);
    reading_ = false;
}

std::int64_t RecordFinder::find(RecordType type, double time, std::string_view text,
                                bool lookUp) {
    return find(type, time, archiveDigest(text), lookUp);
}

std::int64_t RecordFinder::find(RecordType type, double time, std::uint64_t textKey,
                                bool lookUp) {
    if (!reading_ || std::isnan(time)) return 0;
    const auto index = static_cast<std::int64_t>(indexOf(type));
    const auto key = static_cast<std::int64_t>(textKey);
    // A record met for the first time is looked for by the writer only.
    if (!met_.mayHold(index, time, key)) {
        met_.add(index, time, key);
        return 0;
    }
    if (!lookUp) return 0;
    find_.reset().bind(1, index).bind(2, time).bind(3, key);
    return find_.step() == SQLITE_ROW ? find_.integer(0) : 0;
}

ArchiveWriter::ArchiveWriter(Archive& archive) : archive_(archive), db_(archive.connection()) {}

ArchiveWriter::~ArchiveWriter() {
    if (open_) rollBack();
}

bool ArchiveWriter::fail() {
    if (error_.empty()) error_ = archive_.path() + ": " + lastError(db_);
    if (open_) rollBack();
    return false;
}

void ArchiveWriter::rollBack() {
    std::string ignored;
    execute(db_, "ROLLBACK", ignored);
    open_ = false;
    // The ids of records rolled back are given again to other records.
    if (addedFrames_) addedFrames_->clear();
    sources_.clear();
    results_.clear();
    lastSourceId_ = -1;
    pending_ = {};
    pendingByType_ = {};
}

bool ArchiveWriter::prepare() {
    findRecord_ =
        SqliteStatement(db_, "SELECT id FROM records WHERE type = ?1 AND time = ?2 AND key = ?3");
    insertRecord_ =
        SqliteStatement(db_,
                        "INSERT INTO records(type, time, key, frame, v1, v2, v3, v4, v5, v6, v7) "
                        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
                        "ON CONFLICT DO NOTHING");
    dropRecord_ = SqliteStatement(db_, "DELETE FROM records WHERE id = ?1");
    insertReception_ = SqliteStatement(
        db_,
        "INSERT INTO receptions(source, position, digest, received, precision, result, length, "
        "record, frame) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT DO NOTHING");
    findSource_ = SqliteStatement(db_, "SELECT id FROM sources WHERE name = ?1 AND callsign = ?2");
    insertSource_ = SqliteStatement(db_, "INSERT INTO sources(name, callsign) VALUES(?1, ?2)");
    findResult_ = SqliteStatement(db_, "SELECT id FROM results WHERE word = ?1");
    insertResult_ = SqliteStatement(db_, "INSERT INTO results(word) VALUES(?1)");
    findInRange_ = SqliteStatement(
        db_, "SELECT 1 FROM receptions WHERE source = ?1 AND position BETWEEN ?2 AND ?3 LIMIT 1");
    insertReceptions_ = SqliteStatement(db_, insertReceptionsSql(receptionsPerInsert));
    addTally_ = SqliteStatement(db_,
                                "INSERT INTO tallies(name, count) VALUES(?1, ?2) "
                                "ON CONFLICT(name) DO UPDATE SET count = count + excluded.count");
    prepared_ = findRecord_ && insertRecord_ && dropRecord_ && insertReception_ && findSource_ &&
                insertSource_ && findResult_ && insertResult_ && findInRange_ &&
                insertReceptions_ && addTally_;
    return prepared_;
}

std::optional<std::int64_t> ArchiveWriter::idOf(std::string_view source,
                                                std::string_view callSign) {
    if (lastSourceId_ >= 0 && source == lastSource_ && callSign.empty()) return lastSourceId_;
    std::string key(source);
    key.push_back('\0');
    key += callSign;
    auto it = sources_.find(key);
    if (it == sources_.end()) {
        findSource_.reset().bindBlob(1, source).bindText(2, callSign);
        insertSource_.reset().bindBlob(1, source).bindText(2, callSign);
        const std::optional<std::int64_t> id = findOrInsert(db_, findSource_, insertSource_);
        if (!id) return std::nullopt;
        it = sources_.emplace(std::move(key), *id).first;
    }
    if (callSign.empty()) {
        lastSource_ = source;
        lastSourceId_ = it->second;
    }
    return it->second;
}

std::optional<std::int64_t> ArchiveWriter::resultId(std::string_view word) {
    if (const auto it = results_.find(std::string(word)); it != results_.end()) return it->second;
    findResult_.reset().bindText(1, word);
    insertResult_.reset().bindText(1, word);
    const std::optional<std::int64_t> id = findOrInsert(db_, findResult_, insertResult_);
    if (!id) return std::nullopt;
    results_.emplace(std::string(word), *id);
    return id;
}

std::int64_t ArchiveWriter::recordId(std::int64_t type, double time, std::int64_t key) {
    findRecord_.reset().bind(1, type).bind(2, time).bind(3, key);
    const int step = findRecord_.step();
    const std::int64_t id = step == SQLITE_ROW ? findRecord_.integer(0) : step == SQLITE_DONE ? 0 : -1;
    findRecord_.reset();
    return id;
}

// The record: found by type, record time and the digest of its text in the
// index alone; a new one is appended to the records (`added`). A record the
// filter never saw is inserted at once, and looked up only when it was there.
std::optional<std::int64_t> ArchiveWriter::addRecord(const ArchiveReception& r, bool& added) {
    added = false;
    if (r.knownRecord > 0) return r.knownRecord;
    const auto type = static_cast<std::int64_t>(indexOf(*r.type));
    const auto key = static_cast<std::int64_t>(keyOf(r));
    if (!seen_ || seen_->mayHold(type, r.time, key)) {
        const std::int64_t id = recordId(type, r.time, key);
        if (id != 0) return id > 0 ? std::optional(id) : std::nullopt;
    }
    insertRecord_.reset().bind(1, type).bind(2, r.time).bind(3, key).bindBlob(4, r.frame);
    for (int c = 0; c < 7; ++c) {
        if (c < r.valueCount) {
            insertRecord_.bind(5 + c, r.values[c]);
        } else {
            insertRecord_.bindNull(5 + c);
        }
    }
    if (insertRecord_.step() != SQLITE_DONE) return std::nullopt;
    // Inserted, or there from an earlier writer: either way the filter holds it from now on.
    if (seen_) seen_->add(type, r.time, key);
    if (sqlite3_changes(db_) == 0) {
        const std::int64_t id = recordId(type, r.time, key);
        return id > 0 ? std::optional(id) : std::nullopt;
    }
    added = true;
    return sqlite3_last_insert_rowid(db_);
}

bool ArchiveWriter::begin() {
    if (!error_.empty()) return false;
    if (!prepared_ && !prepare()) return fail();
    if (!open_) {
        if (!execute(db_, "BEGIN IMMEDIATE", error_)) {
            error_ = archive_.path() + ": " + error_;
            return false;
        }
        open_ = true;
    }
    return true;
}

bool ArchiveWriter::add(const ArchiveReception& r) {
    if (!begin()) return false;
    const std::optional<std::int64_t> source = idOf(r.source, r.callSign);
    const std::optional<std::int64_t> result = source ? resultId(r.result) : std::nullopt;
    if (!result) return fail();

    bool newRecord = false;
    std::optional<std::int64_t> record;
    if (r.type.has_value() && !std::isnan(r.time)) {
        record = addRecord(r, newRecord);
        if (!record) return fail();
    }

    const std::uint64_t frameDigest = frameDigestOf(r);
    insertReception_.reset()
        .bind(1, *source)
        .bind(2, static_cast<std::int64_t>(r.position))
        .bind(3, static_cast<std::int64_t>(frameDigest) & frameDigestMask)
        .bind(5, std::int64_t{r.precision})
        .bind(6, *result)
        .bind(7, static_cast<std::int64_t>(r.length));
    if (r.precision > 0) {
        insertReception_.bind(4, r.receivedMs);
    } else {
        insertReception_.bindNull(4);
    }
    if (record) {
        insertReception_.bind(8, *record);
    } else {
        insertReception_.bindNull(8);
    }
    // The frame that brought the record keeps its bytes with the record, and
    // so does any later reception of the same bytes.
    const bool keptWithRecord = record && recordKeepsFrame(*record, frameDigest);
    if (newRecord || keptWithRecord) {
        insertReception_.bindNull(9);
    } else {
        insertReception_.bindBlob(9, r.frame);
    }
    if (insertReception_.step() != SQLITE_DONE) return fail();
    const bool newReception = sqlite3_changes(db_) > 0;
    if (newRecord && !newReception) {
        // The reception was there without its record: it keeps its own bytes
        // (none), so the record stays out as before.
        dropRecord_.reset().bind(1, *record);
        if (dropRecord_.step() != SQLITE_DONE) return fail();
        newRecord = false;
    }
    if (newRecord) {
        noteRecordFrame(*record, frameDigest);
        ++pending_.newRecords;
        ++pendingByType_[indexOf(*r.type)];
    }
    ++pending_.frames;
    if (newReception) ++pending_.newReceptions;
    return true;
}

// Whether the run's receptions are all new: one source's (the writer's lock
// held, so nobody adds one meanwhile), at strictly rising positions (so no two
// of them share a place), none of whose places the archive holds yet.
bool ArchiveWriter::isNewRun(const std::vector<ArchiveReception>& run, std::int64_t source,
                             bool& isNew) {
    isNew = false;
    for (std::size_t i = 1; i < run.size(); ++i) {
        if (run[i].source != run[0].source || run[i].callSign != run[0].callSign ||
            run[i].position <= run[i - 1].position) {
            return true;
        }
    }
    findInRange_.reset()
        .bind(1, source)
        .bind(2, static_cast<std::int64_t>(run.front().position))
        .bind(3, static_cast<std::int64_t>(run.back().position));
    const int step = findInRange_.step();
    findInRange_.reset();
    if (step != SQLITE_ROW && step != SQLITE_DONE) return false;
    isNew = step == SQLITE_DONE && run.back().position <= std::uint64_t{INT64_MAX};
    return true;
}

bool ArchiveWriter::addRun(const std::vector<ArchiveReception>& run) {
    if (run.empty()) return true;
    if (!begin()) return false;
    const std::optional<std::int64_t> source = idOf(run[0].source, run[0].callSign);
    bool isNew = false;
    if (!source || !isNewRun(run, *source, isNew)) return fail();
    if (!isNew) {
        for (const ArchiveReception& r : run) {
            if (!add(r)) return false;
        }
        return true;
    }
    // As add() does for each, but no reception is there before, so none makes
    // its new record go again.
    newReceptions_.clear();
    // What each reception looks up in memory is asked for a few receptions
    // ahead: the filter and the digests are too large for the processor's
    // cache, and waiting for them took a tenth of this thread's time.
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (i + ahead < run.size()) prefetchFor(run[i + ahead]);
        const ArchiveReception& r = run[i];
        const std::optional<std::int64_t> result = resultId(r.result);
        if (!result) return fail();
        NewReception& row = newReceptions_.emplace_back(
            NewReception{&r, frameDigestOf(r), *source, *result, 0, false, false});
        if (r.type.has_value() && !std::isnan(r.time)) {
            const std::optional<std::int64_t> record = addRecord(r, row.newRecord);
            if (!record) return fail();
            row.record = *record;
            if (row.newRecord) noteRecordFrame(row.record, row.frameDigest);
            row.keptWithRecord =
                row.newRecord || recordKeepsFrame(row.record, row.frameDigest);
        }
    }
    if (!insertNewReceptions()) return fail();
    for (const NewReception& row : newReceptions_) {
        if (row.newRecord) {
            ++pending_.newRecords;
            ++pendingByType_[indexOf(*row.reception->type)];
        }
    }
    pending_.frames += run.size();
    pending_.newReceptions += run.size();
    return true;
}

void ArchiveWriter::prefetchFor(const ArchiveReception& r) const {
    if (!r.type.has_value() || std::isnan(r.time)) return;
    if (r.knownRecord > 0) {
        if (addedFrames_) addedFrames_->prefetch(r.knownRecord);
    } else if (seen_) {
        seen_->prefetch(static_cast<std::int64_t>(indexOf(*r.type)), r.time,
                        static_cast<std::int64_t>(keyOf(r)));
    }
}

// A bulk writer's only: the bytes of the records it added are the ones it can
// tell by their digest.
void ArchiveWriter::noteRecordFrame(std::int64_t record, std::uint64_t frameDigest) {
    if (addedFrames_) addedFrames_->note(record, frameDigest);
}

bool ArchiveWriter::recordKeepsFrame(std::int64_t record, std::uint64_t frameDigest) const {
    return addedFrames_ && addedFrames_->holds(record, frameDigest);
}

bool ArchiveWriter::insertNewReceptions() {
    const auto bindRow = [](SqliteStatement& insert, int at, const NewReception& row) {
        const ArchiveReception& r = *row.reception;
        insert.bind(at + 1, row.source)
            .bind(at + 2, static_cast<std::int64_t>(r.position))
            .bind(at + 3, static_cast<std::int64_t>(row.frameDigest) & frameDigestMask)
            .bind(at + 5, std::int64_t{r.precision})
            .bind(at + 6, row.result)
            .bind(at + 7, static_cast<std::int64_t>(r.length));
        if (r.precision > 0) {
            insert.bind(at + 4, r.receivedMs);
        } else {
            insert.bindNull(at + 4);
        }
        if (row.record > 0) {
            insert.bind(at + 8, row.record);
        } else {
            insert.bindNull(at + 8);
        }
        if (row.keptWithRecord) {
            insert.bindNull(at + 9);
        } else {
            insert.bindBlob(at + 9, r.frame);
        }
    };
    std::size_t at = 0;
    for (; at + receptionsPerInsert <= newReceptions_.size(); at += receptionsPerInsert) {
        insertReceptions_.reset();
        for (int i = 0; i < receptionsPerInsert; ++i) {
            bindRow(insertReceptions_, i * receptionColumns, newReceptions_[at + i]);
        }
        if (insertReceptions_.step() != SQLITE_DONE) return false;
    }
    for (; at < newReceptions_.size(); ++at) {
        insertReception_.reset();
        bindRow(insertReception_, 0, newReceptions_[at]);
        if (insertReception_.step() != SQLITE_DONE || sqlite3_changes(db_) != 1) return false;
    }
    return true;
}

bool ArchiveWriter::commit() {
    if (!error_.empty()) return false;
    if (!open_) return true;
    const auto tally = [this](std::string_view name, std::uint64_t count) {
        addTally_.reset().bindText(1, name).bind(2, static_cast<std::int64_t>(count));
        return addTally_.step() == SQLITE_DONE;
    };
    bool ok = tally("frames", pending_.newReceptions) && tally("records", pending_.newRecords);
    for (std::size_t i = 0; ok && i < recordTypeCount; ++i) {
        if (pendingByType_[i] > 0) ok = tally(recordTypeNames[i], pendingByType_[i]);
    }
    if (!ok) return fail();
    // The pyramid is folded under the same lock, with the limits stored then.
    // A bulk writer folds after the commit instead, in a transaction of its
    // own: its large batch's pages are then written and can leave the cache,
    // which keeps the fold from adding to the import's peak memory.
    // A bulk writer keeping the covering index out folds once, at its end, in
    // one scan of the index in time order.
    std::string why;
    const std::optional<std::int64_t> tail = pyramidTail(db_, why);
    const bool foldNow = tail && !valuesIndexOut_ &&
                         static_cast<std::uint64_t>(*tail) >= std::max<std::uint64_t>(foldAfter_, 1);
    if (!tail || (!bulk_ && foldNow && !foldPyramid(db_, why))) {
        error_ = archive_.path() + ": " + why;
        return fail();
    }
    if (!execute(db_, "COMMIT", error_)) {
        error_ = archive_.path() + ": " + error_;
        rollBack();
        return false;
    }
    open_ = false;
    committed_.frames += pending_.frames;
    committed_.newReceptions += pending_.newReceptions;
    committed_.newRecords += pending_.newRecords;
    pending_ = {};
    pendingByType_ = {};
    if (bulk_ && foldNow) return foldOnItsOwn();
    return true;
}

bool ArchiveWriter::foldOnItsOwn() {
    std::string why;
    const std::optional<std::int64_t> tail = pyramidTail(db_, why);
    bool folded = tail && *tail == 0;
    if (!folded && tail && execute(db_, "BEGIN IMMEDIATE", why)) {
        folded = foldPyramid(db_, why) && execute(db_, "COMMIT", why);
        if (!folded) {
            std::string ignored;
            execute(db_, "ROLLBACK", ignored);
        }
    }
    if (!folded) {
        error_ = archive_.path() + ": " + why;
        return false;
    }
    return true;
}

bool ArchiveWriter::makeValuesIndex() {
    bool has = true;
    std::string why;
    if (!hasRecordValuesIndex(db_, has, why)) {
        error_ = archive_.path() + ": " + why;
        return false;
    }
    if (has) return true;
    // Made in one sort of the records, which a second thread helps with. Each of
    // the two sorts as much as the page cache may hold, so the cache is made
    // small meanwhile and the import's peak memory stays where adding the
    // records took it.
    std::int64_t cache = -131072;
    {
        SqliteStatement read(db_, "PRAGMA cache_size");
        if (read && read.step() == SQLITE_ROW) cache = read.integer(0);
    }
    bool made = execute(db_, "PRAGMA cache_size = -16384; PRAGMA threads = 1", why) &&
                execute(db_, "BEGIN IMMEDIATE", why);
    if (made) {
        made = makeRecordValuesIndex(db_, why) && execute(db_, "COMMIT", why);
        if (!made) {
            std::string ignored;
            execute(db_, "ROLLBACK", ignored);
        }
    }
    std::string ignored;
    execute(db_, ("PRAGMA cache_size = " + std::to_string(cache) + "; PRAGMA threads = 0").c_str(),
            ignored);
    if (!made) {
        error_ = archive_.path() + ": " + why;
        return false;
    }
    return true;
}

bool ArchiveWriter::setSyncEachCommit(bool sync) {
    if (!execute(db_, sync ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL", error_)) {
        error_ = archive_.path() + ": " + error_;
        return false;
    }
    syncEachCommit_ = sync;
    return true;
}

bool ArchiveWriter::setBulk(bool keepValuesIndexOut) {
    // 65,536 pages of the log (512 MiB of 8 KiB pages) before a checkpoint
    // instead of 1000. A page cache of 96 MiB holds the pages an import's
    // batch changes (rows are appended, and the records' index is touched
    // near the times of the batch), and leaves room in the import's memory
    // for the digests of the records' bytes.
    bool ok = execute(db_, "PRAGMA wal_autocheckpoint = 65536; PRAGMA cache_size = -98304", error_);
    if (ok && keepValuesIndexOut) {
        ok = execute(db_, "BEGIN IMMEDIATE", error_);
        if (ok && !(dropRecordValuesIndex(db_, error_) && execute(db_, "COMMIT", error_))) {
            std::string ignored;
            execute(db_, "ROLLBACK", ignored);
            ok = false;
        }
    }
    if (!ok) {
        error_ = archive_.path() + ": " + error_;
        return false;
    }
    bulk_ = true;
    valuesIndexOut_ = keepValuesIndexOut;
    // 2^25 bits (4 MiB): about 2% false hits at 3 million records.
    seen_.emplace(std::size_t{1} << 25);
    addedFrames_.emplace();
    return true;
}

bool ArchiveWriter::finish() {
    if (!commit()) return false;
    // What only spares look-ups of what comes next goes first, so that the
    // index's sort below has its memory: a reception added after this is
    // looked up, and keeps its bytes, as from a writer that never had them.
    if (seen_ || addedFrames_) {
        seen_.reset();
        addedFrames_.reset();
        giveBackFreedMemory();
    }
    // The index first: the pyramid is then folded in one scan of it.
    if ((bulk_ && !makeValuesIndex()) || !foldOnItsOwn()) return false;
    if (syncEachCommit_) return true;
    // What the commits left to the system goes to the disk: the log of
    // transactions first, then the file a checkpoint may have written.
    for (const std::string& path : {archive_.path() + "-wal", archive_.path()}) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) continue;
        if (fd < 0 || ::fdatasync(fd) != 0) {
            error_ = path + ": " + std::strerror(errno);
            if (fd >= 0) ::close(fd);
            return false;
        }
        ::close(fd);
    }
    return true;
}

}  // namespace quernavil
