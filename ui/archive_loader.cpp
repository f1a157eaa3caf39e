/*
 * Runs archive reads on a thread of the loader's own. Each request goes through post as a closure
 * run by a worker object that lives on that thread, and each answer comes back as a signal emitted
 * through an invocation on the loader, so listeners receive it on the loader's thread. A
 * generation counter, bumped by close and at the start of every open, makes every closure posted
 * before the bump return without working. readRecords also drops any request once a newer one has
 * been numbered. The reads return at once until an open has succeeded.
 */
#include "archive_loader.h"

#include <QFile>
#include <cmath>
#include <utility>

#include "archive.h"
#include "sqlite_handles.h"

namespace quernavil {

ArchiveLoader::ArchiveLoader(QObject* parent) : QObject(parent) {
    // Registering the type lets an ArchiveOpening travel in a queued signal from the reading
    // thread.
    qRegisterMetaType<quernavil::ArchiveOpening>("quernavil::ArchiveOpening");
    // The worker has no parent so that it can be moved to the thread; once the thread finishes, it
    // is deleted there.
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("ArchiveLoader"));
    thread_.start();
}

ArchiveLoader::~ArchiveLoader() {
    // Bumping the generation first makes any closure still queued return without reading if it
    // runs before the loop stops.
    close();
    thread_.quit();
    thread_.wait();
    // The archive is released only after the thread has stopped, when no closure can still be
    // using it.
    archive_.reset();  // no read runs any more
}

bool boundReadMemory(sqlite3* db, std::string& error) {
    // A negative SQLite cache_size is in KiB, so the cache is capped at 16 MiB; an mmap_size of 0
    // turns the memory map off.
    return execute(db, "PRAGMA mmap_size = 0; PRAGMA cache_size = -16384", error);
}

double ArchiveLoader::overviewWidth() {
    return 2 * pyramidWidth(0);
}

template <typename Work>
void ArchiveLoader::post(Work work) {
    // The generation is taken on the caller's thread when posting and compared on the reading
    // thread when the closure runs, so a close in between turns the closure into nothing.
    const int generation = generation_.load();
    QMetaObject::invokeMethod(worker_, [this, generation, work = std::move(work)]() mutable {
        if (generation == generation_.load()) work();
    });
}

void ArchiveLoader::close() {
    ++generation_;
}

void ArchiveLoader::open(const QString& path) {
    // Closing first drops every read still queued for a previous archive.
    close();
    post([this, path = QFile::encodeName(path).toStdString()] {
        std::string error;
        archive_ = Archive::open(path, Archive::Access::ReadUpToDate, error);
        // The old opening is cleared before trying, so an overview posted after this open finds
        // none unless the open succeeds.
        opening_.reset();
        std::optional<ArchiveInfo> info;
        std::optional<PyramidLimits> limits;
        // Each step runs only if the ones before it succeeded, so `error` holds the reason of the
        // first step that failed.
        if (archive_ && !boundReadMemory(archive_->connection(), error)) archive_.reset();
        if (archive_) info = archive_->info(error);
        if (info) limits = readPyramidLimits(archive_->connection(), error);
        if (!archive_ || !info || !limits) {
            // With no archive held, every later read returns at once until another open succeeds.
            archive_.reset();
            const QString reason = QString::fromLocal8Bit(error);
            QMetaObject::invokeMethod(this, [this, reason] { emit failed(reason); });
            return;
        }
        ArchiveOpening opening;
        opening.firstTime = info->firstTime;
        opening.lastTime = info->lastTime;
        opening.limits = *limits;
        opening.records = info->records;
        opening_ = opening;
        QMetaObject::invokeMethod(this, [this, opening] { emit opened(opening); });
    });
}

void ArchiveLoader::readOverview(const std::vector<int>& fields) {
    post([this, fields] {
        // An archive without a first time gives no overview and no signal.
        if (!archive_ || !opening_ || !opening_->firstTime || fields.empty()) return;
        // Edges on the pyramid's own, so the read takes whole buckets only.
        const double width = overviewWidth();
        // With a width of 120, a first time of 1000 and a last of 1250: from is 960, to is 11 ×
        // 120 = 1320, and n is 3; llround absorbs rounding in the division.
        const double from = std::floor(*opening_->firstTime / width) * width;
        const double to = (std::floor(*opening_->lastTime / width) + 1) * width;
        const int n = static_cast<int>(std::llround((to - from) / width));
        std::string error;
        sqlite3* db = archive_->connection();
        std::optional<BucketRead> read;
        // One transaction makes every bucket come from the same snapshot; a failed COMMIT does not
        // change the outcome, which rests on the read alone.
        if (execute(db, "BEGIN", error)) {
            read = readBuckets(db, fields, from, to, n, false, error);
            std::string ignored;
            execute(db, "COMMIT", ignored);
        }
        if (!read) {
            const QString reason = QString::fromLocal8Bit(error);
            QMetaObject::invokeMethod(this, [this, reason] { emit failed(reason); });
            return;
        }
        auto shared = std::make_shared<const BucketRead>(std::move(*read));
        QMetaObject::invokeMethod(this,
                                  [this, shared, fields] { emit overviewRead(shared, fields); });
    });
}

void ArchiveLoader::readRecords(double from, double to,
                                const std::array<bool, recordTypeCount>& types, int request) {
    // Stored before posting, so a request already queued sees that it is outdated even before it
    // starts reading.
    latestRecords_ = request;
    post([this, from, to, types, request] {
        if (!archive_ || request != latestRecords_.load()) return;
        auto records = std::make_shared<RecordWindow>();
        records->from = from;
        records->to = to;
        records->types = types;
        std::string error;
        sqlite3* db = archive_->connection();
        bool ok = execute(db, "BEGIN", error);
        for (std::size_t t = 0; ok && t < recordTypeCount; ++t) {
            if (!types[t]) continue;
            const auto type = static_cast<RecordType>(t);
            auto cursor = archive_->readRecords(type, from, to, error);
            if (!cursor) {
                ok = false;
                break;
            }
            while (const auto record = cursor->next()) {
                const std::optional<int> row = records->store.appendRow(type);
                // Once the store gives no row for a type, the rest of that type's records are left
                // unread.
                if (!row) break;
                records->store.setColumn(type, *row, 0, record->time);
                // Column 0 holds the time; columns 1 to 7 hold the record's seven values.
                for (int c = 0; c < 7; ++c)
                    records->store.setColumn(type, *row, c + 1,
                                             record->values[static_cast<std::size_t>(c)]);
            }
            // A cursor's error is known only after it stops giving records, so it is checked after
            // the loop.
            if (!cursor->error().empty()) {
                error = cursor->error();
                ok = false;
            }
            // A newer request makes this one pointless.
            if (request != latestRecords_.load()) {
                // The transaction is closed before leaving, and no signal is sent for a request
                // that a newer one replaced.
                std::string ignored;
                execute(db, "COMMIT", ignored);
                return;
            }
        }
        std::string ignored;
        execute(db, "COMMIT", ignored);
        if (!ok) {
            const QString reason = QString::fromLocal8Bit(error);
            QMetaObject::invokeMethod(this, [this, reason] { emit failed(reason); });
            return;
        }
        // The timeline is built here, after every type is in, so the window's thread receives the
        // records already indexed.
        records->timeline.update(records->store);
        std::shared_ptr<const RecordWindow> shared = std::move(records);
        QMetaObject::invokeMethod(this,
                                  [this, shared, request] { emit recordsRead(shared, request); });
    });
}

}  // namespace quernavil
