// Feeds the frames a running program receives into the mission archive: the
// station logger's, and the window's live frames. Taking a frame costs a copy
// and never waits for the archive: a thread of its own writes them, commits at
// least once a second, and keeps every frame it could not write yet (another
// writer holding the archive, a full disk) to try again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_ledger.h"

namespace quernavil {

class ArchiveFeeder {
  public:
    struct Options {
        std::string path;      // the archive, made when missing
        std::string callSign;  // the receiving station's, empty when unknown
        // The longest a taken frame waits for its commit while the archive works.
        std::chrono::milliseconds commitEvery{1000};
        // How long a try waits for another writer (an import, a window) to end
        // its transaction before the frames wait for the next try.
        std::chrono::milliseconds busyTimeout{2000};
        // A commit comes sooner once this many frames wait.
        std::size_t batchFrames = 8192;
        // Frames held at most while the archive cannot take them; the ones
        // beyond are counted as not archived (the daily log still has them).
        std::size_t heldAtMost = 1000000;
    };
    // What the feeder has to say: the archive failed (once per outage), or
    // works again. Called from the feeder's thread.
    using Tell = std::function<void(const std::string& text)>;

    ArchiveFeeder(Options options, Tell tell);
    // Ends as finish() does.
    ~ArchiveFeeder();
    ArchiveFeeder(const ArchiveFeeder&) = delete;
    ArchiveFeeder& operator=(const ArchiveFeeder&) = delete;

    // Takes a frame of the ledger (from its onFrame) and holds it until
    // handOver(): a frame goes to the archive only once the daily log has it.
    void take(const LedgerFrame& frame);
    // Hands the frames taken so far to the feeder's thread.
    void handOver();
    // Hands over, writes what is left (one more try), folds the summaries in,
    // and stops the thread. Returns the frames that could not be archived.
    std::uint64_t finish();

    // Frames committed so far.
    std::uint64_t committed() const;
    // Why the last try at the end failed; empty when it did not.
    std::string finalError() const;
    const std::string& path() const { return options_.path; }

    // The frame as the feeder keeps it until it is committed.
    struct Frame {
        std::string source;
        std::uint64_t position = 0;
        std::int64_t receivedMs = 0;
        int precision = 0;
        FrameResult result = FrameResult::Pending;
        std::uint64_t length = 0;
        std::string bytes;
    };

  private:
    // Where a live frame stands among its source's receptions: a live connection
    // numbers its frames from 1, so the same frames sent again on a new
    // connection would take the places of the first ones; the arrival time in
    // milliseconds times 4096, plus the frame's count within that millisecond,
    // keeps every logged frame a reception of its own.
    std::uint64_t positionOf(const LedgerFrame& frame);
    void run();
    // Writes the held frames in one transaction; false when the archive refused them.
    bool write(std::string& error);
    void tellFailure(const std::string& error);

    const Options options_;
    const Tell tell_;
    std::vector<Frame> taken_;  // the taking thread's, until handOver()
    struct Place {
        std::uint64_t millisecond = 0;
        std::uint64_t count = 0;
    };
    std::map<std::string, Place, std::less<>> places_;  // the taking thread's, by source

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Frame> handed_;    // under mutex_
    bool stopping_ = false;        // under mutex_
    std::uint64_t committed_ = 0;  // under mutex_
    std::uint64_t dropped_ = 0;    // under mutex_: beyond heldAtMost
    std::string finalError_;       // under mutex_

    // The thread's own.
    std::vector<Frame> held_;
    bool failing_ = false;
    std::string lastError_;
    std::uint64_t unarchived_ = 0;
    std::thread thread_;
    bool finished_ = false;
};

}  // namespace quernavil
