// Reads the mission archive for the analysis window on a thread of its own, so
// the window stays responsive however long a read takes: the archive's span
// and limits, one pyramid level of the whole mission, and the records of a
// range. Answers come back as signals on the window's thread; a records read
// asked for again before it began is skipped.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive_picture.h"

struct sqlite3;

namespace quernavil {

class Archive;

// What opening tells: the mission's span and the limits the archive counted with.
struct ArchiveOpening {
    std::optional<double> firstTime, lastTime;
    LimitsByField limits{};
    std::uint64_t records = 0;
};

// Makes a reading connection of the window keep its memory bounded: pages come
// in through a page cache of a few megabytes instead of a map of the whole
// file. A map's touched pages count in the window's memory, and the records
// of a wide range touch most of an archive of a million frames (393 MiB
// resident at the first paint; 264 MiB without the map). Reads through the
// cache take the same time here.
bool boundReadMemory(sqlite3* db, std::string& error);

class ArchiveLoader : public QObject {
    Q_OBJECT

  public:
    explicit ArchiveLoader(QObject* parent = nullptr);
    ~ArchiveLoader() override;

    // Opens `path` for reading; then `opened` or `failed`.
    void open(const QString& path);
    // Reads `fields` over the whole mission at the overview's bucket width.
    void readOverview(const std::vector<int>& fields);
    // Reads the records of `types` over [from, to); `request` names the answer.
    void readRecords(double from, double to, const std::array<bool, recordTypeCount>& types,
                     int request);
    // Reads nothing further that was asked before.
    void close();

    // The overview's bucket width: two of the pyramid's finest buckets, so that
    // every asked bucket is whole pyramid buckets and no record is read.
    static double overviewWidth();

  signals:
    void opened(const quernavil::ArchiveOpening& opening);
    void overviewRead(std::shared_ptr<const quernavil::BucketRead> read, std::vector<int> fields);
    void recordsRead(std::shared_ptr<const quernavil::RecordWindow> records, int request);
    void failed(const QString& reason);

  private:
    // Runs `work` on the reading thread.
    template <typename Work>
    void post(Work work);

    QThread thread_;
    QObject* worker_ = nullptr;              // lives on thread_
    std::shared_ptr<Archive> archive_;       // used on thread_ only
    std::optional<ArchiveOpening> opening_;  // on thread_ only
    std::atomic<int> latestRecords_{0};
    std::atomic<int> generation_{0};
};

}  // namespace quernavil
