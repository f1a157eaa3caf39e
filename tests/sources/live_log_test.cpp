/*
 * Checks that LiveLog appends a timestamp frame and then the frame as received to a daily file
 * named after the UTC date. The clock is passed in as a function, and file calls go through a
 * `LiveFileOperations` object, so cases can move time and make chosen calls fail. A failed append
 * must leave the file as it was and report a problem, a message and the unlogged count. A short
 * write must be continued until everything is on disk.
 */
#include "live_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "conversions.h"
#include "live_fixtures.h"

namespace quernavil {
namespace {

using namespace std::chrono;
using test::directoryOf;
using test::fend;
using test::TempDir;

// 2020-09-12 14:03:27.123 UTC
const auto sampleTime = test::liveTime;

// Rebuilds the 30-byte timestamp frame: FEND, 0x09, the text with " UTC", FEND.
std::string timestamp(std::string_view text) {
    return std::string(1, fend) + '\x09' + std::string(text) + " UTC" + fend;
}

TEST(LiveLogTest, AppendsTimestampAndFrameAsReceived) {
    TempDir dir;
    system_clock::time_point now = sampleTime;
    // The clock captures `now` by reference, so changing `now` moves the log's time.
    LiveLog log(directoryOf(dir), [&] { return now; });
    // Escaped bytes stay escaped: the log keeps the frame as it came off the wire.
    const std::string first =
        test::kissFrame(std::string("A\xC0"
                                    "B\xDB",
                                    4));
    const std::string second = test::kissFrame("second");

    const LiveLogAppend a = log.append(first);
    // 14:03:27.123 plus 1.5 s gives the second stamp 14:03:28.623.
    now += 1500ms;
    const LiveLogAppend b = log.append(second);

    // The file name is the date followed by "_brimsok.kss" inside the given directory.
    const std::string path = directoryOf(dir) + "/2020-09-12_brimsok.kss";
    EXPECT_EQ(a.path, path);
    EXPECT_EQ(a.frameBytesWritten, first.size());
    EXPECT_EQ(a.problem(), LiveLogProblem::None);
    EXPECT_EQ(b.frameBytesWritten, second.size());
    EXPECT_EQ(TempDir::read(path), timestamp("2020-09-12 14:03:27.123") + first +
                                       timestamp("2020-09-12 14:03:28.623") + second);
    EXPECT_EQ(liveLogStatus(a), std::to_string(first.size()) + " bytes has been added to " + path);
    // A trailing slash on the directory gives the same path, with no doubled slash.
    EXPECT_EQ(LiveLog(directoryOf(dir) + "/").pathFor(sampleTime), path);
}

TEST(LiveLogTest, NewFileAtMidnightUtc) {
    TempDir dir;
    system_clock::time_point now = sys_days{2020y / 9 / 12} + 23h + 59min + 59s + 999ms;
    LiveLog log(directoryOf(dir), [&] { return now; });
    log.append(test::kissFrame("old day"));
    // 23:59:59.999 plus 1 ms crosses midnight, so the frame goes to the next day's file.
    now += 1ms;
    const LiveLogAppend next = log.append(test::kissFrame("new day"));

    EXPECT_EQ(next.path, directoryOf(dir) + "/2020-09-13_brimsok.kss");
    EXPECT_EQ(TempDir::read(directoryOf(dir) + "/2020-09-12_brimsok.kss"),
              timestamp("2020-09-12 23:59:59.999") + test::kissFrame("old day"));
    EXPECT_EQ(TempDir::read(next.path),
              timestamp("2020-09-13 00:00:00.000") + test::kissFrame("new day"));
}

TEST(LiveLogTest, DateIsReadBeforeTheTimestamp) {
    // The clock passes midnight between the two readings: old day's file, new day's time.
    TempDir dir;
    system_clock::time_point now = sys_days{2020y / 9 / 12} + 23h + 59min + 59s + 999ms;
    // Each reading advances the clock 1 ms: the first (23:59:59.999) picks the file, and the
    // second (00:00:00.000) is the stamp written into it.
    LiveLog log(directoryOf(dir), [&] {
        const auto t = now;
        now += 1ms;
        return t;
    });
    const LiveLogAppend a = log.append(test::kissFrame("x"));
    EXPECT_EQ(a.path, directoryOf(dir) + "/2020-09-12_brimsok.kss");
    EXPECT_EQ(TempDir::read(a.path), timestamp("2020-09-13 00:00:00.000") + test::kissFrame("x"));
}

// A directory that has gone is made again, so that no later frame is lost; one
// that cannot be made (a file in its way) is File Not Found.
TEST(LiveLogTest, AMissingDirectoryIsMadeAgainOrFileNotFound) {
    TempDir dir;
    // Both missing levels are created; the flag reports this only for the append that made them.
    LiveLog log(directoryOf(dir) + "/gone/deeper", [] { return sampleTime; });
    const LiveLogAppend made = log.append(test::kissFrame("x"));
    EXPECT_EQ(made.problem(), LiveLogProblem::None);
    EXPECT_TRUE(made.directoryMadeAgain);
    EXPECT_EQ(TempDir::read(made.path),
              timestamp("2020-09-12 14:03:27.123") + test::kissFrame("x"));
    EXPECT_FALSE(log.append(test::kissFrame("y")).directoryMadeAgain);

    dir.write("file", "");
    // A regular file stands where a directory is needed, so the directory cannot be made and the
    // open fails.
    LiveLog blocked(directoryOf(dir) + "/file/gone", [] { return sampleTime; });
    const LiveLogAppend a = blocked.append(test::kissFrame("x"));
    EXPECT_EQ(a.problem(), LiveLogProblem::FileNotFound);
    EXPECT_FALSE(a.directoryMadeAgain);
    EXPECT_EQ(a.frameBytesWritten, 0u);
    // The status still names the intended path, with 0 bytes.
    EXPECT_EQ(liveLogStatus(a), "0 bytes has been added to " + directoryOf(dir) +
                                    "/file/gone/2020-09-12_brimsok.kss");
}

// Real file calls, except that one of them fails with the given error, after
// letting `acceptedBytes` through when it is a write.
class FailingFiles : public LiveFileOperations {
  public:
    enum Call { Open, Lock, Write, Close };
    FailingFiles(Call call, int error, std::size_t acceptedBytes = 0)
        : call_(call), error_(error), acceptedBytes_(acceptedBytes) {}

    FileCall<int> openForAppend(const char* path) override {
        // An open failure looks like a descriptor of -1 together with the error.
        return call_ == Open ? FileCall<int>{-1, error_} : LiveFileOperations::openForAppend(path);
    }
    int lockExclusive(int fd) override {
        return call_ == Lock ? error_ : LiveFileOperations::lockExclusive(fd);
    }
    FileCall<std::size_t> write(int fd, const char* data, std::size_t size) override {
        if (call_ != Write) return LiveFileOperations::write(fd, data, size);
        // Once the byte budget is spent, each write reports 0 bytes with the error. With error 0
        // this becomes a write that takes nothing.
        if (acceptedBytes_ == 0) return {0, error_};
        // The budget spans all write calls, so 31 bytes is the whole 30-byte timestamp plus one
        // frame byte, and 10 ends inside the timestamp.
        const std::size_t n = std::min(size, acceptedBytes_);
        acceptedBytes_ -= n;
        return LiveFileOperations::write(fd, data, n);
    }
    int close(int fd) override {
        // The real close runs first, so the descriptor is released before the failure is reported.
        const int result = LiveFileOperations::close(fd);
        return call_ == Close ? error_ : result;
    }

  private:
    Call call_;
    int error_;
    std::size_t acceptedBytes_;
};

TEST(LiveLogTest, FailedAppendLeavesTheFileAsItWasAndSaysWhy) {
    // Every failure has words: the window's three fixed texts, or the system's own.
    const struct Case {
        FailingFiles::Call call;
        int error;
        std::size_t acceptedBytes;
        LiveLogProblem problem;
        const char* message;
    } cases[] = {
        {FailingFiles::Open, ENOENT, 0, LiveLogProblem::FileNotFound, "File Not Found"},
        {FailingFiles::Open, EACCES, 0, LiveLogProblem::DiskNotReady, "Disk Not Ready"},
        {FailingFiles::Open, EROFS, 0, LiveLogProblem::DiskNotReady, "Disk Not Ready"},
        {FailingFiles::Open, EBUSY, 0, LiveLogProblem::FileAlreadyOpen, "File Already Open"},
        {FailingFiles::Open, EMFILE, 0, LiveLogProblem::Other, "Too many open files"},
        {FailingFiles::Open, EISDIR, 0, LiveLogProblem::Other, "Is a directory"},
        {FailingFiles::Open, ENAMETOOLONG, 0, LiveLogProblem::Other, "File name too long"},
        {FailingFiles::Open, ELOOP, 0, LiveLogProblem::Other, "Too many levels of symbolic links"},
        {FailingFiles::Open, FileError::notRegularFile, 0, LiveLogProblem::Other,
         "Not a regular file"},
        {FailingFiles::Lock, EWOULDBLOCK, 0, LiveLogProblem::FileAlreadyOpen, "File Already Open"},
        {FailingFiles::Lock, ENOLCK, 0, LiveLogProblem::Other, "No locks available"},
        {FailingFiles::Write, ENOSPC, 0, LiveLogProblem::DiskNotReady, "Disk Not Ready"},
        {FailingFiles::Write, EIO, 0, LiveLogProblem::DiskNotReady, "Disk Not Ready"},
        {FailingFiles::Write, EINVAL, 0, LiveLogProblem::Other, "Invalid argument"},
        // Half a record on disk is taken back.
        {FailingFiles::Write, ENOSPC, 10, LiveLogProblem::DiskNotReady, "Disk Not Ready"},
        {FailingFiles::Write, ENOSPC, 31, LiveLogProblem::DiskNotReady, "Disk Not Ready"},
        // A write that takes nothing.
        {FailingFiles::Write, 0, 12, LiveLogProblem::DiskNotReady, "Disk Not Ready"},
        {FailingFiles::Close, EIO, 0, LiveLogProblem::DiskNotReady, "Disk Not Ready"},
    };
    // Each case gets a fresh directory whose file already holds one good record. Afterwards the
    // file must be unchanged, except for a close failure, which comes after the bytes were
    // written. The failing log's unlogged count must be 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.call << " errno " << c.error << " after " << c.acceptedBytes);
        TempDir dir;
        LiveLog good(directoryOf(dir), [] { return sampleTime; });
        good.append(test::kissFrame("before"));
        const std::string before = TempDir::read(good.pathFor(sampleTime));

        FailingFiles files(c.call, c.error, c.acceptedBytes);
        LiveLog log(
            directoryOf(dir), [] { return sampleTime; }, &files);
        const LiveLogAppend a = log.append(test::kissFrame("lost"));

        EXPECT_EQ(a.problem(), c.problem);
        EXPECT_EQ(a.frameBytesWritten, 0u);
        if (c.call != FailingFiles::Close) {
            EXPECT_EQ(TempDir::read(a.path), before);
        }
        EXPECT_EQ(liveLogMessage(a), c.message);
        EXPECT_EQ(log.unlogged(), 1);
    }
}

TEST(LiveLogTest, ShortWritesAreCompleted) {
    TempDir dir;
    // Writes that take a few bytes at a time, as a pipe or a full buffer might.
    class Trickle : public LiveFileOperations {
        FileCall<std::size_t> write(int fd, const char* data, std::size_t size) override {
            // At most 7 bytes per call, so even the 30-byte timestamp needs 5 writes (7·4 = 28,
            // then 2).
            return LiveFileOperations::write(fd, data, std::min<std::size_t>(size, 7));
        }
    } files;
    LiveLog log(
        directoryOf(dir), [] { return sampleTime; }, &files);
    const std::string frame = test::kissFrame(std::string(60, 'x'));
    const LiveLogAppend a = log.append(frame);
    EXPECT_EQ(a.frameBytesWritten, frame.size());
    EXPECT_EQ(TempDir::read(a.path), timestamp("2020-09-12 14:03:27.123") + frame);
}

TEST(LiveLogTest, NoMessageForALoggedFrame) {
    // A default append result has no problem, so there is no message.
    EXPECT_EQ(liveLogMessage(LiveLogAppend{}), std::nullopt);
}

}  // namespace
}  // namespace quernavil
