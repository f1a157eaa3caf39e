#include "live_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "conversions.h"
#include "kiss.h"

namespace quernavil {

namespace {

LiveLogProblem problemOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return LiveLogProblem::FileNotFound;
        case EWOULDBLOCK:
        case EBUSY:
        case ETXTBSY:
            return LiveLogProblem::FileAlreadyOpen;
        case ENOSPC:
        case EDQUOT:
        case EROFS:
        case EACCES:
        case EPERM:
        case EIO:
        case EFBIG:
            return LiveLogProblem::DiskNotReady;
        default:
            return LiveLogProblem::Other;
    }
}

// Makes `directory` and any of its parents that are missing; true when it made any.
bool makeMissingDirectory(const std::string& directory) {
    std::error_code error;
    return std::filesystem::create_directories(directory, error);
}

// 0, or the errno it failed with.
int syncDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

}  // namespace

LiveLogProblem LiveLogAppend::problem() const {
    return error ? problemOf(error->error) : LiveLogProblem::None;
}

std::optional<std::string> liveLogMessage(const LiveLogAppend& append) {
    switch (append.problem()) {
        case LiveLogProblem::FileNotFound:
            return "File Not Found";
        case LiveLogProblem::FileAlreadyOpen:
            return "File Already Open";
        case LiveLogProblem::DiskNotReady:
            return "Disk Not Ready";
        case LiveLogProblem::Other:
            return append.error->message();
        case LiveLogProblem::None:
            break;
    }
    return std::nullopt;
}

std::string liveLogStatus(const LiveLogAppend& append) {
    return std::to_string(append.frameBytesWritten) + " bytes has been added to " + append.path;
}

std::string liveLogRecoveredText(std::int64_t unlogged) {
    return "live log writable again; " + std::to_string(unlogged) +
           (unlogged == 1 ? " frame" : " frames") + " could not be logged";
}

LiveLog::LiveLog(std::string directory, Clock clock, LiveFileOperations* files)
    : directory_(std::move(directory)),
      clock_(std::move(clock)),
      files_(files != nullptr ? files : &ownFiles_) {
    // "/" is added when the path is formed; the root directory keeps its own.
    while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
}

LiveLog::~LiveLog() {
    if (syncPending()) sync();
}

std::string LiveLog::pathFor(std::chrono::system_clock::time_point now) const {
    return directory_ + "/" + utcTimeText(now).substr(0, 10) + "_brimsok.kss";
}

LiveLogAppend LiveLog::append(std::string_view frame) {
    // The date is read before the timestamp, so a frame handled across midnight
    // may go to the old day's file with a time of the new day.
    LiveLogAppend result;
    result.path = pathFor(clock_());
    record_ = timestampFrame(clock_());
    record_.append(frame);

    if (result.path != repairedPath_) result.tailBytesCut = repairTail(result.path).bytesCut;
    int error = 0;
    FileCall<int> opened = files_->openForAppend(result.path.c_str());
    if (opened.error == ENOENT && makeMissingDirectory(directory_)) {
        // Every later frame would be lost with it; the owner still tells the outage.
        result.directoryMadeAgain = true;
        directorySynced_.clear();
        opened = files_->openForAppend(result.path.c_str());
    }
    if (opened.error != 0) {
        error = opened.error;
    } else {
        const int fd = opened.value;
        // The lock keeps a second program from appending between our write and a
        // roll-back, which would otherwise cut its frame off.
        error = files_->lockExclusive(fd);
        const FileCall<off_t> start = error == 0 ? files_->endOffset(fd) : FileCall<off_t>{};
        if (error == 0) error = start.error;

        std::size_t written = 0;
        while (error == 0 && written < record_.size()) {
            const FileCall<std::size_t> n =
                files_->write(fd, record_.data() + written, record_.size() - written);
            if (n.error != 0) {
                error = n.error;
            } else if (n.value == 0) {
                error = ENOSPC;  // a regular file that takes nothing has no room left
            } else {
                written += n.value;
            }
        }
        // Half a record would leave the next reader out of step: take it back.
        if (error != 0 && written > 0) files_->truncate(fd, start.value);

        const int closeError = files_->close(fd);
        if (error == 0) error = closeError;
    }

    if (error != 0) {
        result.error = FileError{result.path, error};
        ++unloggedTotal_;
        ++unloggedInOutage_;
        return result;
    }
    result.frameBytesWritten = frame.size();
    if (unloggedInOutage_ > 0) result.outageEnded = std::exchange(unloggedInOutage_, 0);
    noteWritten(result.path);
    return result;
}

LiveLogRepair LiveLog::repairTail() {
    return repairTail(currentPath());
}

LiveLogRepair LiveLog::repairTail(const std::string& path) {
    repairedPath_ = path;
    return repairLiveLogTail(path);
}

void LiveLog::noteWritten(const std::string& path) {
    if (!syncing_) return;
    const auto now = std::chrono::steady_clock::now();
    if (unsynced_.empty()) unsyncedSince_ = now;
    if (std::find(unsynced_.begin(), unsynced_.end(), path) == unsynced_.end()) {
        unsynced_.push_back(path);
    }
    // A stream that never lets the owner's timer run still gets its records synced.
    if (now - unsyncedSince_ >= syncDelay) sync();
}

std::optional<FileError> LiveLog::sync() {
    std::optional<FileError> firstError;
    for (const std::string& path : unsynced_) {
        const FileCall<int> opened = files_->openForAppend(path.c_str());
        int error = opened.error;
        if (error == 0) {
            error = files_->syncData(opened.value);
            files_->close(opened.value);
        }
        // A file this log may have made is found after a power cut only when
        // its directory entry is on stable storage too.
        if (error == 0 && directorySynced_ != path) {
            error = syncDirectoryOf(path);
            if (error == 0) directorySynced_ = path;
        }
        if (error != 0 && !firstError) firstError = FileError{path, error};
    }
    unsynced_.clear();
    return firstError;
}

}  // namespace quernavil
