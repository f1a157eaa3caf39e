// What a running program adds to the mission archive: the receptions of the
// frames ledger, a whole import of files (the `archive import` command and the
// window's File > "Add to Archive" run the same code, so the same files give
// the same rows), and the live feed, which commits the frames of a live run on
// a thread of its own at least once a second and keeps every frame it was
// given until a commit has taken it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive_writer.h"
#include "file_import.h"
#include "frame_ledger.h"
#include "telemetry_store.h"

namespace quernavil {

// The reception of ledger frame `frame`, with its record from `store` when its
// text decoded to one. The views point into the ledger, the store and `callSign`.
ArchiveReception archiveReception(const LedgerFrame& frame, const TelemetryStore& store,
                                  std::string_view callSign);

// A reception that owns its bytes, to be kept until a commit takes it.
class KeptReception {
  public:
    explicit KeptReception(const ArchiveReception& reception);
    // Points into this object.
    ArchiveReception reception() const;

  private:
    ArchiveReception fields_;  // the views of it are not used
    std::string source_, callSign_, result_, frame_, text_;
};

struct ArchiveImportResult {
    std::uint64_t framesRead = 0;
    ArchiveCounts committed;
    std::string openError;   // the archive could not be opened: nothing read
    std::string writeError;  // a write failed: what was committed before stays
    // The import's own problems, as file_import.h tells them.
    std::vector<FileError> readErrors;
    std::optional<FileError> stoppedAt;

    bool ok() const {
        return openError.empty() && writeError.empty() && readErrors.empty() && !stoppedAt;
    }
};

// Reads `files` (KISS logs, and SatNOGS exports by their ".csv") one at a time
// in the imports' order, their names made absolute, and adds every frame to
// the archive at `archivePath`: a commit after each file and every 32,768
// frames, the summary pyramid brought up to date at the end. The input files
// are never modified. `progress` (may be empty) hears the frames read so far
// now and then. Stops at the first write error or file that cannot be opened.
ArchiveImportResult importIntoArchive(
    const std::string& archivePath, const std::vector<std::string>& files,
    const std::function<void(std::uint64_t framesRead)>& progress = {});

// Adds live frames to an archive from a thread of its own, so that a busy or
// slow archive never holds up the reception.
class ArchiveFeed {
  public:
    // `tell` hears, on the feed's thread, a problem once when it begins ("cannot
    // write archive ...: ...; N frames wait") and once when a commit succeeds
    // again; it must not call back into the feed.
    ArchiveFeed(std::string archivePath, std::function<void(const std::string& message)> tell);
    // As stop().
    ~ArchiveFeed();
    ArchiveFeed(const ArchiveFeed&) = delete;
    ArchiveFeed& operator=(const ArchiveFeed&) = delete;

    // Copies the reception into the queue; taken by the next commit, which
    // comes within `commitInterval`. Never blocks on the archive.
    void add(const ArchiveReception& reception);
    // Commits what waits (one more try when the archive fails) and brings the
    // summary pyramid up to date; frames still waiting then are counted in
    // notStored(). Nothing is taken after it.
    void stop();
    // Waits until everything added so far is committed or the archive failed
    // once more; true when nothing waits. For tests and for a last look.
    bool flush();

    // Frames committed, and frames left when the feed stopped with the archive failing.
    std::uint64_t committedFrames() const;
    std::uint64_t notStored() const;
    const std::string& path() const { return path_; }

    static constexpr std::chrono::milliseconds commitInterval{500};
    static constexpr std::chrono::milliseconds retryInterval{1000};

  private:
    void run();
    // Tries to commit `waiting_`; true when it did.
    bool commitWaiting(std::vector<KeptReception>& batch);

    const std::string path_;
    std::function<void(const std::string&)> tell_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<KeptReception> queue_;  // added, not yet taken by the thread
    bool stopping_ = false;
    bool stopped_ = false;
    bool ended_ = false;           // the thread has ended
    std::uint64_t added_ = 0;      // under mutex_
    std::uint64_t committed_ = 0;  // under mutex_
    std::uint64_t attempts_ = 0;   // commit tries ended, under mutex_
    std::uint64_t notStored_ = 0;  // under mutex_
    // The thread's own.
    std::unique_ptr<Archive> archive_;
    std::unique_ptr<ArchiveWriter> writer_;
    bool failing_ = false;
    std::thread thread_;
};

}  // namespace quernavil
