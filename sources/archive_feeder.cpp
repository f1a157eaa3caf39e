#include "archive_feeder.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "archive.h"
#include "archive_writer.h"
#include "kiss.h"
#include "telemetry_decoder.h"
#include "telemetry_store.h"

namespace quernavil {

namespace {

// The decoder's log lines have no reader here.
class SilentView : public TelemetryView {
  public:
    void appendLogLine(std::string_view) override {}
    void selectField(int) override {}
    void resetFields() override {}
    void showRecord(int) override {}
};

// A frame whose text reached a decoder, or would have: its record is worth
// looking for. Held back duplicates and full series are decoded here too, so
// that the archive gets every record however long the program runs.
bool carriesRecord(FrameResult result) {
    return result == FrameResult::Stored || result == FrameResult::Partial ||
           result == FrameResult::SeriesFull || result == FrameResult::Duplicate;
}

// Retries after a failure come this often; a busy archive already waited its
// busy timeout inside the attempt.
constexpr std::chrono::milliseconds retryEvery{1000};
// Tries after the first at the end, each waiting the archive's whole busy timeout.
constexpr int lastTries = 2;

}  // namespace

ArchiveFeeder::ArchiveFeeder(Options options, Tell tell)
    : options_(std::move(options)), tell_(std::move(tell)), thread_([this] { run(); }) {}

ArchiveFeeder::~ArchiveFeeder() {
    finish();
}

void ArchiveFeeder::take(const LedgerFrame& frame) {
    Frame kept;
    kept.source = frame.source;
    kept.position = positionOf(frame);
    kept.receivedMs = frame.received.milliseconds;
    kept.precision = static_cast<int>(frame.received.precision);
    kept.result = frame.result;
    kept.length = frame.length;
    kept.bytes = frame.bytes;
    taken_.push_back(std::move(kept));
}

std::uint64_t ArchiveFeeder::positionOf(const LedgerFrame& frame) {
    constexpr std::uint64_t perMillisecond = 4096;
    auto place = places_.find(frame.source);
    if (place == places_.end()) place = places_.emplace(std::string(frame.source), Place{}).first;
    Place& p = place->second;
    const auto ms =
        static_cast<std::uint64_t>(std::max<std::int64_t>(frame.received.milliseconds, 0));
    // A clock set back, or more frames in one millisecond than it has places
    // for, borrows the next millisecond's places: the order stays the arrival order.
    if (ms > p.millisecond) {
        p.millisecond = ms;
        p.count = 0;
    } else if (++p.count == perMillisecond) {
        ++p.millisecond;
        p.count = 0;
    }
    return p.millisecond * perMillisecond + p.count;
}

void ArchiveFeeder::handOver() {
    if (taken_.empty()) return;
    bool full = false;
    {
        const std::lock_guard lock(mutex_);
        if (handed_.empty()) {
            handed_.swap(taken_);
        } else {
            std::move(taken_.begin(), taken_.end(), std::back_inserter(handed_));
        }
        full = handed_.size() >= options_.batchFrames;
    }
    taken_.clear();
    if (full) wake_.notify_one();
}

std::string ArchiveFeeder::finalError() const {
    const std::lock_guard lock(mutex_);
    return finalError_;
}

std::uint64_t ArchiveFeeder::committed() const {
    const std::lock_guard lock(mutex_);
    return committed_;
}

std::uint64_t ArchiveFeeder::finish() {
    if (!finished_) {
        finished_ = true;
        handOver();
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    const std::lock_guard lock(mutex_);
    return unarchived_ + dropped_;
}

void ArchiveFeeder::run() {
    std::unique_ptr<Archive> archive;
    std::unique_ptr<ArchiveWriter> writer;
    TelemetryStore store;
    SilentView view;
    TelemetryDecoder decoder(store, view);

    // One transaction for every held frame. A writer that failed writes
    // nothing more, so a failure drops it and the archive with it; the next
    // try opens both again.
    const auto attempt = [&](bool last) {
        std::string error;
        if (!archive) {
            archive = Archive::open(options_.path, Archive::Access::Write, error);
            if (!archive) {
                tellFailure("cannot open archive " + options_.path + ": " + error);
                return false;
            }
            // The last try waits as long as any writer of the archive does.
            sqlite3_busy_timeout(
                archive->connection(),
                last ? Archive::busyTimeoutMs : static_cast<int>(options_.busyTimeout.count()));
            writer = std::make_unique<ArchiveWriter>(*archive);
            // Few records a second: the summaries take them in with each commit.
            writer->setFoldAfter(1);
        }
        bool ok = true;
        for (const Frame& frame : held_) {
            ArchiveReception r;
            r.source = frame.source;
            r.callSign = options_.callSign;
            r.position = frame.position;
            r.receivedMs = frame.receivedMs;
            r.precision = frame.precision;
            r.result = resultWord(frame.result);
            r.frame = frame.bytes;
            r.length = frame.length;
            if (carriesRecord(frame.result) && !frame.bytes.empty() &&
                frame.bytes.size() == frame.length) {
                const std::string_view text = cutTelemetryText(frame.bytes);
                const DecodeOutcome outcome = decoder.decode(text, frame.bytes);
                if (outcome.result == DecodeOutcome::Stored ||
                    outcome.result == DecodeOutcome::Partial) {
                    if (const TelemetryRow* row = store.rowAt(outcome.type, outcome.row)) {
                        r.type = outcome.type;
                        r.time = row->values[0];
                        r.valueCount = outcome.result == DecodeOutcome::Stored
                                           ? columnsUsed(outcome.type)
                                           : archivedValueCount(text, outcome.type);
                        for (int c = 0; c < r.valueCount; ++c) r.values[c] = row->values[c + 1];
                        r.text = mergedText(frame.bytes);
                    }
                }
                store.dropRows();
            }
            if (!writer->add(r)) {
                ok = false;
                break;
            }
        }
        ok = ok && (last ? writer->finish() : writer->commit());
        if (!ok) {
            error = "cannot write archive " + writer->error();
            writer.reset();
            archive.reset();
            tellFailure(error);
            return false;
        }
        const std::size_t written = held_.size();
        held_.clear();
        {
            const std::lock_guard lock(mutex_);
            committed_ += written;
        }
        if (failing_) {
            failing_ = false;
            tell_("archive " + options_.path + " takes frames again");
        }
        return true;
    };

    // Opened at once, so that an archive that cannot be written is told when
    // the run starts rather than with the first frame.
    auto nextTry = std::chrono::steady_clock::now();
    if (!attempt(false)) nextTry += retryEvery;
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto due = std::chrono::steady_clock::now() + options_.commitEvery;
        wake_.wait_until(lock, std::max(due, nextTry), [this] {
            return stopping_ || (!failing_ && handed_.size() >= options_.batchFrames);
        });
        const bool last = stopping_;
        // The frames beyond the most that may be held are given up, newest first.
        const std::size_t room =
            options_.heldAtMost > held_.size() ? options_.heldAtMost - held_.size() : 0;
        if (handed_.size() > room) {
            dropped_ += handed_.size() - room;
            handed_.resize(room);
        }
        std::move(handed_.begin(), handed_.end(), std::back_inserter(held_));
        handed_.clear();
        lock.unlock();
        // Nothing to write: only an archive not open yet is tried again.
        bool wrote = held_.empty() && !last && archive ? true : attempt(last);
        if (!wrote) nextTry = std::chrono::steady_clock::now() + retryEvery;
        // At the end, another writer's long transaction is waited for a few times over.
        for (int again = 0; last && !wrote && again < lastTries; ++again) {
            std::this_thread::sleep_for(retryEvery);
            wrote = attempt(true);
        }
        lock.lock();
        if (last) {
            unarchived_ = held_.size();
            if (!wrote) finalError_ = lastError_;
            return;
        }
    }
}

void ArchiveFeeder::tellFailure(const std::string& error) {
    lastError_ = error;
    if (failing_) return;
    failing_ = true;
    tell_(error + "; the frames are kept and tried again");
}

}  // namespace quernavil
