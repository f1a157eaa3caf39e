/*
 * Runs madvise, munmap and fdatasync work for a shared map on a worker thread that starts with the
 * first request. Each request becomes a job in one FIFO under mutex_. The worker takes jobs in
 * order, drops the lock while doing each, and signals done_ when the queue empties. idle() sets
 * cutShort_ so touching stops early, then waits until no job is queued or running. If the thread
 * cannot start, touches are dropped and releases and syncs run on the caller.
 */
#include "map_keeper.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace quernavil {

// run() returns only when the queue is empty, so jobs still queued are done before the join.
MapKeeper::~MapKeeper() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    asked_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void MapKeeper::touch(char* from, std::size_t length) {
    if (length > 0) ask({Job::Kind::Touch, from, length, -1, 0});
}

void MapKeeper::release(char* from, std::size_t length, int fd, std::uint64_t fileOffset) {
    if (length > 0) ask({Job::Kind::Release, from, length, fd, fileOffset});
}

void MapKeeper::sync(int fd) {
    ask({Job::Kind::Sync, nullptr, 0, fd, 0});
}

void MapKeeper::ask(const Job& job) {
    {
        const std::lock_guard lock(mutex_);
        // Started once; after a failed start failedToStart_ stops any retry.
        if (!thread_.joinable() && !failedToStart_) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                failedToStart_ = true;
            }
        }
        if (thread_.joinable()) {
            jobs_.push_back(job);
            asked_.notify_one();
            return;
        }
    }
    // No thread to be had: the copies take the faults themselves, and the
    // rest is done now.
    if (job.kind == Job::Kind::Release) releasePages(job);
    if (job.kind == Job::Kind::Sync) syncFile(job.fd);
}

void MapKeeper::idle() {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) return;
    // Queued touches are still taken but end at once, since they check cutShort_ before their
    // first part.
    cutShort_.store(true, std::memory_order_relaxed);
    done_.wait(lock, [this] { return jobs_.empty() && !working_; });
    cutShort_.store(false, std::memory_order_relaxed);
}

void MapKeeper::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        asked_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // ending, with nothing left to do
        const Job job = jobs_.front();
        jobs_.pop_front();
        working_ = true;
        // Unlocked so that ask() can queue jobs while this one runs.
        lock.unlock();
        switch (job.kind) {
            case Job::Kind::Touch:
                touchPages(job);
                break;
            case Job::Kind::Release:
                releasePages(job);
                break;
            case Job::Kind::Sync:
                syncFile(job.fd);
                break;
        }
        lock.lock();
        working_ = false;
        // idle() also waits on working_, so notifying only when the queue is empty is enough.
        if (jobs_.empty()) done_.notify_all();
    }
}

int MapKeeper::takeSyncError() {
    const std::lock_guard lock(mutex_);
    return std::exchange(syncError_, 0);
}

void MapKeeper::syncFile(int fd) {
    int result;
    do {
        result = ::fdatasync(fd);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return;
    const int error = errno;
    const std::lock_guard lock(mutex_);
    if (syncError_ == 0) syncError_ = error;
}

void MapKeeper::touchPages(const Job& job) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // 64 KiB parts: a 200 KiB job is done as 64, 64, 64 and 8 KiB, with cutShort_ checked before
    // each part.
    constexpr std::size_t part = std::size_t{64} << 10;
    for (std::size_t at = 0; at < job.length; at += part) {
        if (cutShort_.load(std::memory_order_relaxed)) return;
        const std::size_t end = std::min(job.length, at + part);
        ::madvise(job.from + at, end - at, MADV_POPULATE_WRITE);
        // The first access of each page is what stops a program under a
        // hypervisor that shadows page tables: taken here too.
        for (std::size_t p = at; p < end; p += page) {
            // Reads one byte at each page start to take the first-access fault here.
            static_cast<void>(__atomic_load_n(job.from + p, __ATOMIC_RELAXED));
        }
    }
}

// Static because it runs on the worker or inline on the caller in ask().
void MapKeeper::releasePages(const Job& job) {
    ::munmap(job.from, job.length);
#ifdef __linux__
    // A hint, without waiting: a failure shows at the next sync, which does
    // not depend on it.
    if (job.fd >= 0) {
        ::sync_file_range(job.fd, static_cast<off_t>(job.fileOffset),
                          static_cast<off_t>(job.length), SYNC_FILE_RANGE_WRITE);
    }
#endif
}

}  // namespace quernavil
