// The live logger's frames file: each frame's ledger line appended as the frame
// is handled. The daily log is the record that must not stop, so a frames file
// that fails (a full disk, a FIFO whose reader went away) never stops the run:
// its lines are counted until it takes them again. Nothing here ever waits: a
// FIFO is opened and written without blocking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quernavil {

class FramesFile {
  public:
    FramesFile() = default;
    ~FramesFile();
    FramesFile(const FramesFile&) = delete;
    FramesFile& operator=(const FramesFile&) = delete;

    // Opens `path` for appending: a regular file (made when missing) or a FIFO
    // that a reader holds open. The reason, for "cannot open PATH: ...", when not.
    std::optional<std::string> open(const std::string& path);
    // What open() did to a regular file that ended in half a line (a crash, a
    // power cut): the half line's bytes cut off, or a line end added to a file
    // that is not a frames file of ours.
    std::uint64_t halfLineCut() const { return halfLineCut_; }
    bool lineEnded() const { return lineEnded_; }

    // What a line changed: the file failed (its errno), or took lines again
    // after `unwrittenInOutage` could not be written.
    struct Change {
        enum Kind { None, Failed, Recovered } kind = None;
        int error = 0;
        std::int64_t unwrittenInOutage = 0;
    };
    // Appends one LF-ended line, whole or not at all.
    Change writeLine(std::string_view line);
    // Writes what a FIFO's reader could not take yet.
    Change flush();
    // Writes what it can and closes; false when it failed.
    void close();

    // Lines that could not be written since the file was opened.
    std::int64_t unwritten() const { return unwrittenTotal_; }
    // Why the last line could not be written, while the file fails.
    int error() const { return error_; }

  private:
    bool openFd();
    void repairHalfLine();
    // The regular file begins with `header`.
    bool startsWith(std::string_view header) const;
    // The tabs in the regular file's last line.
    std::size_t lastLineTabs() const;
    // 0, or the errno of a write that failed; a regular file never keeps half a line.
    int writeRegular(std::string_view line);
    int flushPending();
    Change note(int error, std::int64_t lines);

    // A reader that falls this far behind loses lines instead of holding the logger.
    static constexpr std::size_t maxPendingBytes = 1 << 20;

    std::string path_;
    int fd_ = -1;
    bool fifo_ = false;
    std::string pending_;  // FIFO: lines the reader could not take yet
    int error_ = 0;
    std::int64_t unwrittenTotal_ = 0;
    std::int64_t unwrittenInOutage_ = 0;
    std::uint64_t halfLineCut_ = 0;
    bool lineEnded_ = false;
};

}  // namespace quernavil
