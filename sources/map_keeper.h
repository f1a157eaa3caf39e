// A thread that does the slow work on a file's shared map away from the thread
// that copies into it: making the pages of the room ahead writable, unmapping
// the pages behind and handing them to the disk, and syncing the file.
//
// In a virtual machine each of these costs microseconds a page (the first
// access to a page of a new map stops the program; a page written out while
// mapped is made read-only again, interrupting every core), as much as the
// copies themselves. Here they cost the copying thread nothing but the asking.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace quernavil {

class MapKeeper {
  public:
    MapKeeper() = default;
    MapKeeper(const MapKeeper&) = delete;
    MapKeeper& operator=(const MapKeeper&) = delete;
    // Does what was asked, then ends its thread.
    ~MapKeeper();

    // Makes the pages from `from` on writable, part by part, unless idle() is
    // called first. A hint: without a thread it does nothing.
    void touch(char* from, std::size_t length);
    // Unmaps the pages from `from` (page-aligned, whole pages), then asks the
    // system to start writing the file's bytes they held, at `fileOffset`, to
    // the disk (fd < 0: no writing). The pages are neither read nor written by
    // the caller any more; without a thread it is done here and now.
    void release(char* from, std::size_t length, int fd, std::uint64_t fileOffset);
    // Puts the file's data on stable storage (fdatasync) after what was asked
    // before; idle() waits for it and takeSyncError() tells how it went.
    // Without a thread it is done here and now.
    void sync(int fd);
    // Returns once everything asked is done, touching cut short: the caller may
    // then unmap the rest, or close the file.
    void idle();
    // The errno of the first sync that failed since the last call, 0 if none.
    int takeSyncError();

  private:
    struct Job {
        enum class Kind { Touch, Release, Sync } kind;
        char* from;
        std::size_t length;
        int fd;
        std::uint64_t fileOffset;
    };
    void ask(const Job& job);
    void run();
    void touchPages(const Job& job);
    static void releasePages(const Job& job);
    void syncFile(int fd);

    std::mutex mutex_;
    std::condition_variable asked_;  // a job, or the end
    std::condition_variable done_;   // the queue ran empty
    std::deque<Job> jobs_;
    bool working_ = false;  // a job taken from jobs_ is being done
    bool ending_ = false;
    std::atomic<bool> cutShort_{false};
    std::thread thread_;
    bool failedToStart_ = false;
    int syncError_ = 0;  // guarded by mutex_
};

}  // namespace quernavil
