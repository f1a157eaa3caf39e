// The daily live log: every accepted live frame, after a reception-time frame,
// appended to "<application directory>/yyyy-MM-dd_brimsok.kss" (UTC date).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "live_file_operations.h"

namespace quernavil {

enum class LiveLogProblem {
    None,
    FileNotFound,     // the directory is missing
    FileAlreadyOpen,  // another program holds the file locked, or it is busy
    DiskNotReady,     // no space, read-only, no permission, input/output error
    Other,            // any other failure; reported by the byte count alone
};

struct LiveLogAppend {
    std::string path;
    // Bytes of the received frame that are in the file: all of them or none.
    std::size_t frameBytesWritten = 0;
    LiveLogProblem problem = LiveLogProblem::None;
};

// "File Not Found", "File Already Open", "Disk Not Ready", or nothing.
std::optional<std::string_view> liveLogMessage(LiveLogProblem problem);

// "N bytes has been added to <path>".
std::string liveLogStatus(const LiveLogAppend& append);

class LiveLog {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // `directory` without a trailing separator. `files` (not owned) replaces the
    // real file calls when given.
    explicit LiveLog(std::string directory, Clock clock = std::chrono::system_clock::now,
                     LiveFileOperations* files = nullptr);

    // For tests of the programs that own a log: a pinned clock, failing files.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setFileOperations(LiveFileOperations* files) {
        files_ = files != nullptr ? files : &ownFiles_;
    }

    std::string pathFor(std::chrono::system_clock::time_point now) const;
    const std::string& directory() const { return directory_; }

    // Opens the day's file, appends the timestamp frame and `frame` (the received
    // bytes with their FENDs) in one write, and closes it again, so the bytes are
    // in the file when this returns. Both parts land, or neither does.
    LiveLogAppend append(std::string_view frame);

  private:
    std::string directory_;
    Clock clock_;
    LiveFileOperations ownFiles_;
    LiveFileOperations* files_;
    std::string record_;  // timestamp frame and received frame, reused
};

}  // namespace quernavil
