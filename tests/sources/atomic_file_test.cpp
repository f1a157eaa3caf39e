// Files replaced whole or not at all: by a failing write, a signal, or a set of
// files of which one cannot be written.
#include "atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "import_fixtures.h"

namespace quernavil {
namespace {

using test::TempDir;

// Counts the names in the directory, `.` and `..` not included, so a test can show that no
// temporary or extra file was left behind.
std::size_t entriesIn(const TempDir& dir) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(dir.path("")), {}));
}

// Keeps the permission bits plus the setuid, setgid and sticky bits, and drops the file-type bits.
// If stat fails, the zeroed struct makes the result 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A file size limit, as on a nearly full disk: writes beyond it fail with EFBIG.
class FileSizeLimit {
  public:
    // Lowers only the soft limit (`rlim_cur`) and leaves the hard limit alone. While SIGXFSZ is
    // ignored, a write past the limit fails with EFBIG instead of killing the test process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }
    // Copying is deleted so that the saved limit and handler are restored exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
};

TEST(AtomicFile, ReplacesKeepingTheModeAndGivesNewFilesTheUmasksMode) {
    TempDir dir;
    const std::string old = dir.write("old.csv", "old");
    ::chmod(old.c_str(), 0640);
    // An empty optional means success. The existing file's 0640 survives the replacement.
    EXPECT_FALSE(writeFileAtomically(old, "new"));
    EXPECT_EQ(TempDir::read(old), "new");
    EXPECT_EQ(modeOf(old), 0640u);

    const mode_t mask = ::umask(022);
    // With umask 022, a new file gets 0666 & ~022 = 0644.
    EXPECT_FALSE(writeFileAtomically(dir.path("fresh.csv"), "fresh"));
    ::umask(mask);
    EXPECT_EQ(modeOf(dir.path("fresh.csv")), 0644u);
    EXPECT_EQ(entriesIn(dir), 2u);
}

TEST(AtomicFile, AFailingWriteLeavesEveryFileOfTheSetAsItWas) {
    TempDir dir;
    const std::string a = dir.write("A.csv", "old a");
    const std::string b = dir.write("B.csv", "old b");
    const std::string big(64 * 1024, 'x');
    std::optional<FileError> error;
    {
        // The 16 KiB limit lets the small files through but stops B's 64 KiB. It is scoped so that
        // it is lifted before the checks and the second write below.
        const FileSizeLimit limit(16 * 1024);
        error = writeFilesAtomically(
            {{a, "new a"}, {dir.path("C.csv"), "new c"}, {b, big}, {dir.path("D.csv"), "d"}});
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path, b);
    EXPECT_EQ(error->error, EFBIG);
    EXPECT_EQ(TempDir::read(a), "old a");
    EXPECT_EQ(TempDir::read(b), "old b");
    // Only A and B remain: C, listed before B, and D were never made visible.
    EXPECT_EQ(entriesIn(dir), 2u) << "no new file and no temporary file";

    EXPECT_FALSE(writeFilesAtomically({{a, "new a"}, {b, big}}));
    EXPECT_EQ(TempDir::read(b), big);
    EXPECT_EQ(entriesIn(dir), 2u);
}

TEST(AtomicFile, ASignalDuringTheWriteLeavesNoTemporaryFile) {
    for (const int signal : {SIGTERM, SIGINT}) {
        TempDir dir;
        const std::string path = dir.write("pass.csv", "as it was");
        // The child does the write, so the signal ends only the child and the parent can check the
        // result.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(signal, SIG_DFL);  // not ignored, as in a background job
            AtomicFile file(path);
            // A truthy result from `create` or `write` is an error. Exit 3 marks a failure before
            // the signal, and exit 4 marks a signal that did not end the process.
            if (file.create() || file.write(std::string(4 << 20, 'x'))) ::_exit(3);
            ::raise(signal);  // as a user's Ctrl-C or kill would, mid-write
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(TempDir::read(path), "as it was");
        // Only the original remains, with no temporary file next to it.
        EXPECT_EQ(entriesIn(dir), 1u);
    }
}

TEST(AtomicFile, DevicesAreWrittenIntoAndDirectoriesRefused) {
    // Device paths are written into in place rather than replaced, so /dev/full reports ENOSPC.
    EXPECT_FALSE(writeFileAtomically("/dev/null", "into the device"));
    const std::optional<FileError> full = writeFileAtomically("/dev/full", "x");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->error, ENOSPC);

    TempDir dir;
    std::filesystem::create_directory(dir.path("csv"));
    const std::optional<FileError> directory = writeFileAtomically(dir.path("csv"), "x");
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->error, EISDIR);
    // The refused directory is the only entry, so no temporary file was left.
    EXPECT_EQ(entriesIn(dir), 1u);
}

}  // namespace
}  // namespace quernavil
