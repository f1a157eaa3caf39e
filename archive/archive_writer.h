// Adds receptions to an archive in batches: one transaction per batch, so a
// batch is stored whole or not at all, and what a committed batch held stays
// whatever happens to the program after.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive.h"
#include "archive_pyramid.h"
#include "record_type.h"
#include "sqlite_handles.h"

namespace quernavil {

// One frame as a source read it, with the record it decoded to, if any.
struct ArchiveReception {
    std::string_view source;    // the file's path, or the server as HOST:PORT
    std::string_view callSign;  // the receiving station's, empty when unknown
    std::uint64_t position = 0;
    std::int64_t receivedMs = 0;  // Unix milliseconds, when the precision is above 0
    int precision = 0;            // 0 unknown, 1 to the second, 2 to the millisecond
    std::string_view result;      // the frames ledger's word: "stored", "too-short", ...
    std::string_view frame;       // the AX.25 bytes kept
    std::uint64_t length = 0;     // of the whole frame

    // The record, for a frame whose text decoded to a record type.
    std::optional<RecordType> type;
    double time = 0;                 // the record time, Unix seconds
    std::array<double, 7> values{};  // columns 1..7
    int valueCount = 0;              // columns 1..valueCount hold a value
    std::string_view text;           // what makes the record this record
    // The record's id when the caller found it committed in the archive (see
    // RecordFinder), 0 when it did not look or found nothing.
    std::int64_t knownRecord = 0;
    // archiveDigest() of `text` and of `frame` when the caller made them, 0
    // when it did not: an import makes them on its reading thread.
    std::uint64_t textKey = 0;
    std::uint64_t frameDigest = 0;
};

// The 64-bit digest (FNV-1a) that keys a record by its text and tells frames
// apart by their bytes.
std::uint64_t archiveDigest(std::string_view bytes);

// How many columns of its type a partial record's text gave a value for: the
// decoder stops at the first item missing, and items are separated by "," or ";".
int archivedValueCount(std::string_view text, RecordType type);

struct ArchiveCounts {
    std::uint64_t frames = 0;         // receptions handed over
    std::uint64_t newReceptions = 0;  // not in the archive before
    std::uint64_t newRecords = 0;
};

// The keys of the records a writer added, as a Bloom filter: a record whose
// key it never saw is new to the archive unless an earlier writer added it.
class RecordKeyFilter {
  public:
    explicit RecordKeyFilter(std::size_t bits);
    bool mayHold(std::int64_t type, double time, std::int64_t key) const;
    void add(std::int64_t type, double time, std::int64_t key);
    // Has the key's block on its way to the processor's cache.
    void prefetch(std::int64_t type, double time, std::int64_t key) const;

  private:
    // A key's bits lie in one block, a line of the processor's cache.
    struct alignas(64) Block {
        std::array<std::uint64_t, 8> words{};
    };
    std::vector<Block> blocks_;
    std::uint64_t blockMask_;
};

// Finds records an archive holds already, from a read-only connection of its
// own, so that the thread reading an import's frames can look their records up
// while the writing thread writes: a committed record stays, so the writer
// takes the id found as it is (ArchiveReception::knownRecord) and looks up only
// what was not found.
class RecordFinder {
  public:
    // Finds nothing when the archive cannot be opened a second time.
    explicit RecordFinder(const std::string& path);
    // Looks at the archive as its last commit left it, until end(): the reads
    // between keep the log of transactions from being copied past that commit.
    // Does nothing while a read is open.
    void begin();
    void end();
    // The record's id, 0 when the archive does not hold it, cannot tell, or
    // when the record is met for the first time (see met_); 0 too without
    // `lookUp`, when the writer is left to look for it.
    std::int64_t find(RecordType type, double time, std::string_view text, bool lookUp = true);
    // The same, by the text's archiveDigest().
    std::int64_t find(RecordType type, double time, std::uint64_t textKey, bool lookUp);

  private:
    SqliteConnection db_;
    SqliteStatement find_;
    bool reading_ = false;
    // The records met so far: one never met before is new to the archive,
    // unless the archive held it before the import, which the writer finds.
    RecordKeyFilter met_;
};

// The digest of the bytes each record a writer added came with, by the
// record's id: a later reception of the same bytes need not keep them, as the
// record does. Records are numbered in the order they come, so the digests
// lie in blocks from the first id on; at most maxRecords of them, so that the
// memory it takes stays bounded for an import of any size.
class AddedRecordFrames {
  public:
    static constexpr std::size_t maxRecords = std::size_t{1} << 22;  // 32 MiB
    void note(std::int64_t record, std::uint64_t frameDigest);
    bool holds(std::int64_t record, std::uint64_t frameDigest) const;
    // Has the record's digest on its way to the processor's cache.
    void prefetch(std::int64_t record) const;
    void clear();

  private:
    static constexpr std::size_t blockSize = std::size_t{1} << 16;
    std::uint64_t* slot(std::int64_t record) const;
    std::int64_t first_ = 0;
    std::vector<std::unique_ptr<std::array<std::uint64_t, blockSize>>> blocks_;
};

class ArchiveWriter {
  public:
    explicit ArchiveWriter(Archive& archive);
    // A batch not committed is rolled back.
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Adds one reception to the open batch (opening one when none is). False
    // after any failure; error() says why and nothing more is written.
    bool add(const ArchiveReception& reception);
    // Adds receptions the way add() adds each. When they are one source's in
    // order of position and none of those places is in the archive yet (an
    // import reading a file for the first time), every one of them is new, and
    // they are inserted many to a statement.
    bool addRun(const std::vector<ArchiveReception>& run);
    // Ends the batch; its receptions and records are then stored for good.
    // The summary pyramid takes the new records in when foldAfter() records
    // are waiting for it (reads count the waiting ones from the records).
    bool commit();
    // Ends the batch and brings the pyramid up to date with every record: what
    // a writer does when it stops.
    bool finish();
    // Records waiting for the pyramid at which a commit folds them in. Folding
    // costs one pass over the waiting records and a rewrite of the buckets they
    // touch, so a bulk import folds rarely (and when it finishes) and a writer
    // adding a few records a second can fold with every commit.
    void setFoldAfter(std::uint64_t records) { foldAfter_ = records; }
    static constexpr std::uint64_t defaultFoldAfter = std::uint64_t{1} << 20;
    // A bulk writer (an import) can commit without waiting for the disk: a
    // committed batch still survives the program's crash or kill, since the
    // system has it; a power loss or a crash of the system can take back the
    // batches committed since the archive's last checkpoint, never more, and
    // never leaves the file unsound. finish() then puts everything on the disk.
    bool setSyncEachCommit(bool sync);
    // A bulk writer bringing many records (an import about as large as the
    // archive or larger) keeps the covering index of the values out until
    // finish(), which makes it in one go (see archive_schema.h), and lets the
    // log of transactions grow larger before it is copied into the file, so
    // that a page changed by many batches is copied once. Call it before the
    // first add(). finish() also makes the index when an earlier bulk writer
    // was stopped before its end. Such a writer leaves the pyramid to finish().
    bool setBulk(bool keepValuesIndexOut);
    // Receptions in the open batch.
    std::size_t pending() const { return pending_.frames; }

    // What the committed batches held.
    const ArchiveCounts& committed() const { return committed_; }
    const std::string& error() const { return error_; }

  private:
    bool fail();
    bool begin();
    bool makeValuesIndex();
    bool foldOnItsOwn();
    bool prepare();
    std::optional<std::int64_t> idOf(std::string_view source, std::string_view callSign);
    std::optional<std::int64_t> resultId(std::string_view word);
    std::optional<std::int64_t> addRecord(const ArchiveReception& r, bool& added);
    void prefetchFor(const ArchiveReception& r) const;
    bool isNewRun(const std::vector<ArchiveReception>& run, std::int64_t source, bool& isNew);
    bool insertNewReceptions();
    std::int64_t recordId(std::int64_t type, double time, std::int64_t key);
    void rollBack();

    Archive& archive_;
    sqlite3* db_;
    bool open_ = false;
    bool prepared_ = false;
    std::string error_;
    SqliteStatement findRecord_, insertRecord_, dropRecord_, insertReception_, findSource_,
        insertSource_, findResult_, insertResult_, addTally_, findInRange_, insertReceptions_;
    // The receptions of a new run waiting for insertReceptions_, with their
    // source's, result's and record's ids (0: no record), and whether the
    // record keeps the reception's bytes.
    struct NewReception {
        const ArchiveReception* reception;
        std::uint64_t frameDigest;
        std::int64_t source, result, record;
        bool newRecord;
        bool keptWithRecord;
    };
    // Notes the bytes a record this writer added came with, and tells whether
    // a record keeps the bytes of a reception of it by their digest.
    void noteRecordFrame(std::int64_t record, std::uint64_t frameDigest);
    bool recordKeepsFrame(std::int64_t record, std::uint64_t frameDigest) const;
    std::vector<NewReception> newReceptions_;
    // Ids read or made in the open batch are dropped with it when it fails.
    std::unordered_map<std::string, std::int64_t> sources_;
    std::unordered_map<std::string, std::int64_t> results_;
    std::string lastSource_;
    std::int64_t lastSourceId_ = -1;
    ArchiveCounts pending_, committed_;
    std::array<std::uint64_t, recordTypeCount> pendingByType_{};
    std::uint64_t foldAfter_ = defaultFoldAfter;
    bool syncEachCommit_ = true;
    bool bulk_ = false;
    bool valuesIndexOut_ = false;
    // A bulk writer's, so that a record new to it is inserted without a lookup first.
    std::optional<RecordKeyFilter> seen_;
    // A bulk writer's: the stations of a mission receive the same frames, and
    // every reception of a record's own bytes leaves them with the record.
    std::optional<AddedRecordFrames> addedFrames_;
};

}  // namespace quernavil
