#include "archive_feed.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "kiss.h"
#include "session.h"

namespace quernavil {

namespace {

// Frames per transaction of an import, whatever file they come from: each
// commit writes every page the batch changed to the log of transactions, and
// the records' index takes new entries all over it (every station's file spans
// the whole mission), so fewer, larger batches write far less (an import of
// 10 million frames wrote 5.1 GB in batches of this size, 7.0 GB in batches
// half as large); small enough that another writer waits under a second (an
// import adds some 300,000 frames a second).
constexpr std::size_t importBatchFrames = 262144;
constexpr std::uint64_t progressEvery = 4096;

// Receptions on their way from the decoding thread to the writing one, their
// bytes in one block.
struct ImportBatch {
    struct Item {
        std::uint64_t position = 0;
        std::int64_t receivedMs = 0;
        int precision = 0;
        std::string_view result;  // a word of resultWord(), which lives for ever
        std::uint64_t length = 0;
        std::size_t bytesAt = 0, bytesSize = 0;
        std::optional<RecordType> type;
        double time = 0;
        std::array<double, 7> values{};
        int valueCount = 0;
        std::int64_t record = 0;  // the record's id, when found in the archive already
        std::uint64_t textKey = 0, frameDigest = 0;  // see ArchiveReception
    };
    std::string source;
    std::string bytes;
    std::vector<Item> items;
    bool last = false;    // nothing comes after it
    bool finish = false;  // with last: the import ends whole
};

// The writing thread of an import: adds each batch's receptions to the
// archive, commits every importBatchFrames and at the end. A bounded
// queue, so that reading never runs ahead by more than a few batches (the
// import's memory stays flat).
class ImportWriter {
  public:
    static constexpr std::size_t itemsPerBatch = 4096;
    static constexpr std::size_t batchesQueued = 4;

    explicit ImportWriter(ArchiveWriter& writer) : writer_(writer), thread_([this] { run(); }) {}
    ~ImportWriter() {
        if (thread_.joinable()) end(false);
    }
    // False once the archive refused a write: what follows would not be written.
    bool push(ImportBatch batch) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return queue_.size() < batchesQueued; });
        queue_.push_back(std::move(batch));
        ready_.notify_one();
        return !failed_;
    }
    // Batches pushed and not yet taken up by the writing thread.
    std::size_t waiting() {
        const std::lock_guard lock(mutex_);
        return queue_.size();
    }
    // Waits for every batch pushed to be written, and for the writer's finish()
    // when `finish`; the writer is the caller's again.
    void end(bool finish) {
        ImportBatch end;
        end.last = true;
        end.finish = finish;
        push(std::move(end));
        thread_.join();
    }

  private:
    void run() {
        for (;;) {
            ImportBatch batch;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                batch = std::move(queue_.front());
                queue_.pop_front();
                room_.notify_one();
            }
            if (batch.last) {
                // The summary pyramid takes in what this import added, on this
                // thread too: every page of the archive stays in one thread's memory.
                if (batch.finish && writer_.error().empty()) writer_.finish();
                return;
            }
            if (!write(batch)) {
                const std::lock_guard lock(mutex_);
                failed_ = true;
            }
        }
    }

    bool write(const ImportBatch& batch) {
        if (!writer_.error().empty()) return false;
        run_.clear();
        for (const ImportBatch::Item& item : batch.items) {
            ArchiveReception& r = run_.emplace_back();
            r.source = batch.source;
            r.position = item.position;
            r.receivedMs = item.receivedMs;
            r.precision = item.precision;
            r.result = item.result;
            r.frame = std::string_view(batch.bytes).substr(item.bytesAt, item.bytesSize);
            r.length = item.length;
            r.type = item.type;
            r.time = item.time;
            r.values = item.values;
            r.valueCount = item.valueCount;
            if (item.type) r.text = mergedText(r.frame);
            r.knownRecord = item.record;
            r.textKey = item.textKey;
            r.frameDigest = item.frameDigest;
        }
        return writer_.addRun(run_) &&
               (writer_.pending() < importBatchFrames || writer_.commit());
    }

    ArchiveWriter& writer_;
    std::vector<ArchiveReception> run_;  // the batch being written
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<ImportBatch> queue_;
    bool failed_ = false;
    std::thread thread_;
};

// An import tells nobody what it decodes: the archive is its only output.
class SilentView : public TelemetryView {
  public:
    void appendLogLine(std::string_view) override {}
    void selectField(int) override {}
    void resetFields() override {}
    void showRecord(int) override {}
};

// Whether `files` may bring about as many frames as the archive holds records
// (a frame takes some 64 bytes of a file or more): then the covering index is
// made once at the end rather than kept up to date with every record.
bool bringsAsMuchAsHeld(Archive& archive, const std::vector<std::string>& files) {
    std::uintmax_t bytes = 0;
    for (const std::string& file : files) {
        std::error_code ignored;
        const std::uintmax_t size = std::filesystem::file_size(file, ignored);
        if (!ignored) bytes += size;
    }
    std::int64_t records = 0;
    SqliteStatement held(archive.connection(), "SELECT count FROM tallies WHERE name = 'records'");
    if (held && held.step() == SQLITE_ROW) records = held.integer(0);
    return bytes / 64 >= static_cast<std::uintmax_t>(std::max<std::int64_t>(records, 0));
}

}  // namespace

ArchiveReception archiveReception(const LedgerFrame& frame, const TelemetryStore& store,
                                  std::string_view callSign) {
    ArchiveReception reception;
    reception.source = frame.source;
    reception.callSign = callSign;
    reception.position = frame.position;
    reception.receivedMs = frame.received.milliseconds;
    reception.precision = static_cast<int>(frame.received.precision);
    reception.result = resultWord(frame.result);
    reception.frame = frame.bytes;
    reception.length = frame.length;
    if (frame.result == FrameResult::Stored || frame.result == FrameResult::Partial) {
        if (const TelemetryRow* row = store.rowAt(frame.type, frame.row)) {
            reception.type = frame.type;
            reception.time = row->values[0];
            reception.valueCount =
                frame.result == FrameResult::Stored
                    ? columnsUsed(frame.type)
                    : archivedValueCount(cutTelemetryText(frame.bytes), frame.type);
            for (int c = 0; c < reception.valueCount; ++c) {
                reception.values[c] = row->values[c + 1];
            }
            reception.text = mergedText(frame.bytes);
        }
    }
    return reception;
}

ArchiveImportResult importIntoArchive(const std::string& archivePath,
                                      const std::vector<std::string>& files,
                                      const std::function<void(std::uint64_t)>& progress) {
    ArchiveImportResult result;
    const std::unique_ptr<Archive> archive =
        Archive::open(archivePath, Archive::Access::Write, result.openError);
    if (!archive) return result;
    ArchiveWriter writer(*archive);
    // The import's batches go to the disk when it ends; a power loss in the
    // middle costs the batches since the last checkpoint, which the next
    // import of the same files adds again.
    if (!writer.setSyncEachCommit(false) || !writer.setBulk(bringsAsMuchAsHeld(*archive, files))) {
        result.writeError = writer.error();
        return result;
    }

    // Every row is copied out as soon as it is decoded and dropped then, so
    // the import's memory stays the same for any number of frames; this thread
    // reads and decodes, another writes the archive.
    SilentView view;
    Session session(view);
    const TelemetryStore& store = session.store();
    std::optional<ImportWriter> writing(std::in_place, writer);
    ImportBatch batch;
    bool failed = false;
    // The records the archive holds already (most of a mission's, every station
    // receiving what others did) are looked up by the thread with time to
    // spare: this one, from a connection of its own, while batches wait for
    // the writer; the writer, which finds what this one leaves, otherwise.
    RecordFinder finder(archivePath);
    bool lookUp = true;
    const auto send = [&] {
        finder.end();
        if (!writing->push(std::move(batch))) failed = true;
        batch = ImportBatch();
        lookUp = writing->waiting() >= 2;
    };
    session.streamFrames(Session::Merging::Off).setOnFrame([&](const LedgerFrame& frame) {
        ++result.framesRead;
        if (progress && result.framesRead % progressEvery == 0) progress(result.framesRead);
        if (failed) return;
        const ArchiveReception reception = archiveReception(frame, store, {});
        if (reception.type) session.dropRows();
        if (!batch.items.empty() && frame.source != batch.source) send();
        if (batch.items.empty()) batch.source = frame.source;
        ImportBatch::Item& item = batch.items.emplace_back();
        item.position = reception.position;
        item.receivedMs = reception.receivedMs;
        item.precision = reception.precision;
        item.result = reception.result;
        item.length = reception.length;
        item.bytesAt = batch.bytes.size();
        item.bytesSize = reception.frame.size();
        batch.bytes += reception.frame;
        item.type = reception.type;
        item.time = reception.time;
        item.values = reception.values;
        item.valueCount = reception.valueCount;
        // The digests are made here, where there is time to spare, not on the writing thread.
        item.frameDigest = archiveDigest(reception.frame);
        if (reception.type) {
            item.textKey = archiveDigest(reception.text);
            finder.begin();
            item.record = finder.find(*reception.type, reception.time, item.textKey, lookUp);
        }
        if (batch.items.size() >= ImportWriter::itemsPerBatch) send();
    });

    // One file at a time in the imports' order; the names are made absolute so
    // that a file is the same source from any working directory.
    std::vector<std::string> paths;
    for (const std::string& file : files) paths.push_back(absoluteImportPath(file));
    for (const std::string& path : sortedForImport(std::move(paths))) {
        ImportOutcome outcome = session.importFiles({path}, LineEnds::AsTheyAre);
        if (!batch.items.empty()) send();
        for (FileError& error : outcome.readErrors) result.readErrors.push_back(std::move(error));
        if (outcome.stoppedAt) result.stoppedAt = std::move(outcome.stoppedAt);
        if (failed || result.stoppedAt) break;
    }
    writing->end(true);
    writing.reset();
    result.writeError = writer.error();
    result.committed = writer.committed();
    if (progress) progress(result.framesRead);
    return result;
}

}  // namespace quernavil
