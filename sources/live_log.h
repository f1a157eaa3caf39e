// The daily live log: every accepted live frame, after a reception-time frame,
// appended to "<application directory>/yyyy-MM-dd_brimsok.kss" (UTC date).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_error.h"
#include "live_file_operations.h"
#include "live_log_repair.h"

namespace quernavil {

enum class LiveLogProblem {
    None,
    FileNotFound,     // the directory is missing
    FileAlreadyOpen,  // another program holds the file locked, or it is busy
    DiskNotReady,     // no space, read-only, no permission, input/output error
    Other,            // any other failure; told by the system's own words
};

struct LiveLogAppend {
    std::string path;
    // Bytes of the received frame that are in the file: all of them or none.
    std::size_t frameBytesWritten = 0;
    std::optional<FileError> error;  // why the frame is not in the file
    // On the first append that succeeds after a failed one: the frames that
    // could not be logged since the log last took one.
    std::optional<std::int64_t> outageEnded;
    // The log's directory had gone (removed, or renamed away) and was made again.
    bool directoryMadeAgain = false;
    // The first append to a file cut this many bytes of half a record off its end.
    std::uint64_t tailBytesCut = 0;

    LiveLogProblem problem() const;
};

// "File Not Found", "File Already Open", "Disk Not Ready", the system's words for
// any other failure, or nothing when the frame was logged.
std::optional<std::string> liveLogMessage(const LiveLogAppend& append);

// "N bytes has been added to <path>".
std::string liveLogStatus(const LiveLogAppend& append);

// "live log writable again; N frames could not be logged".
std::string liveLogRecoveredText(std::int64_t unlogged);

class LiveLog {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // A record waits at most this long in the system's cache before the log asks
    // for it to be put on stable storage; the owner's timer and the next append
    // both honour it, and a sync takes some milliseconds, so it stays under a second.
    static constexpr std::chrono::milliseconds syncDelay{500};

    // `directory` without a trailing separator. `files` (not owned) replaces the
    // real file calls when given.
    explicit LiveLog(std::string directory, Clock clock = std::chrono::system_clock::now,
                     LiveFileOperations* files = nullptr);
    // What is still waiting for stable storage goes there first.
    ~LiveLog();
    LiveLog(const LiveLog&) = delete;
    LiveLog& operator=(const LiveLog&) = delete;

    // For tests of the programs that own a log: a pinned clock, failing files.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setFileOperations(LiveFileOperations* files) {
        files_ = files != nullptr ? files : &ownFiles_;
    }

    std::string pathFor(std::chrono::system_clock::time_point now) const;
    std::string currentPath() const { return pathFor(clock_()); }
    const std::string& directory() const { return directory_; }

    // Opens the day's file, appends the timestamp frame and `frame` (the received
    // bytes with their FENDs) in one write, and closes it again, so the bytes are
    // in the file when this returns. Both parts land, or neither does. A file
    // this log has not appended to yet is first repaired (see repairTail); a
    // directory that has gone is made again.
    LiveLogAppend append(std::string_view frame);

    // Cuts half a record (a power cut's tear) off the end of the day's file, so
    // that nothing is appended after it; done by the first append to each file
    // unless done before.
    LiveLogRepair repairTail();

    // Frames that could not be logged since the log was made.
    std::int64_t unlogged() const { return unloggedTotal_; }

    // Syncing is on unless turned off (for measuring what it costs).
    void setSyncing(bool on) { syncing_ = on; }
    // Records are written but not yet known to be on stable storage.
    bool syncPending() const { return !unsynced_.empty(); }
    // Puts every written record on stable storage; the first failure, if any.
    std::optional<FileError> sync();

  private:
    void noteWritten(const std::string& path);
    LiveLogRepair repairTail(const std::string& path);

    std::string directory_;
    Clock clock_;
    LiveFileOperations ownFiles_;
    LiveFileOperations* files_;
    std::string record_;  // timestamp frame and received frame, reused
    std::int64_t unloggedTotal_ = 0;
    std::int64_t unloggedInOutage_ = 0;
    bool syncing_ = true;
    std::vector<std::string> unsynced_;  // the day's file; two across midnight
    std::chrono::steady_clock::time_point unsyncedSince_;
    std::string directorySynced_;  // a new file's name is durable once its directory is synced
    std::string repairedPath_;     // the file whose tail was repaired last
};

}  // namespace quernavil
