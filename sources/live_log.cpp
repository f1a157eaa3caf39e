#include "live_log.h"

#include <cerrno>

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

}  // namespace

std::optional<std::string_view> liveLogMessage(LiveLogProblem problem) {
    switch (problem) {
        case LiveLogProblem::FileNotFound:
            return "File Not Found";
        case LiveLogProblem::FileAlreadyOpen:
            return "File Already Open";
        case LiveLogProblem::DiskNotReady:
            return "Disk Not Ready";
        case LiveLogProblem::None:
        case LiveLogProblem::Other:
            break;
    }
    return std::nullopt;
}

std::string liveLogStatus(const LiveLogAppend& append) {
    return std::to_string(append.frameBytesWritten) + " bytes has been added to " + append.path;
}

LiveLog::LiveLog(std::string directory, Clock clock, LiveFileOperations* files)
    : directory_(std::move(directory)),
      clock_(std::move(clock)),
      files_(files != nullptr ? files : &ownFiles_) {
    // "/" is added when the path is formed; the root directory keeps its own.
    while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
}

std::string LiveLog::pathFor(std::chrono::system_clock::time_point now) const {
    return directory_ + "/" + utcTimeText(now).substr(0, 10) + "_brimsok.kss";
}

LiveLogAppend LiveLog::append(std::string_view frame) {
    // The date is read before the timestamp, so a frame handled across midnight
    // may go to the old day's file with a time of the new day.
    LiveLogAppend result{pathFor(clock_())};
    record_ = timestampFrame(clock_());
    record_.append(frame);

    const int fd = files_->openForAppend(result.path.c_str());
    if (fd < 0) {
        result.problem = problemOf(-fd);
        return result;
    }

    // The lock keeps a second program from appending between our write and a
    // roll-back, which would otherwise cut its frame off.
    int error = -files_->lockExclusive(fd);
    const off_t start = error == 0 ? files_->endOffset(fd) : 0;
    if (error == 0 && start < 0) error = static_cast<int>(-start);

    std::size_t written = 0;
    while (error == 0 && written < record_.size()) {
        const ssize_t n = files_->write(fd, record_.data() + written, record_.size() - written);
        if (n < 0) {
            error = static_cast<int>(-n);
        } else if (n == 0) {
            error = ENOSPC;  // a regular file that takes nothing has no room left
        } else {
            written += static_cast<std::size_t>(n);
        }
    }
    // Half a record would leave the next reader out of step: take it back.
    if (error != 0 && written > 0) files_->truncate(fd, start);

    const int closeError = -files_->close(fd);
    if (error == 0 && closeError != 0) error = closeError;

    if (error == 0) {
        result.frameBytesWritten = frame.size();
    } else {
        result.problem = problemOf(error);
    }
    return result;
}

}  // namespace quernavil
