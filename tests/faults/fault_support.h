// Helpers for the fault tests: a watchdog that turns a hang into a failure, the
// process's peak memory, fast random bytes, and a decoder sink that keeps nothing.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "telemetry_view.h"

namespace quernavil::test {

// The big inputs are this many times smaller in the sanitizer build, where every
// byte costs ten times as much; the full sizes run in the normal build.
#ifndef QUERNAVIL_FAULT_SCALE
#define QUERNAVIL_FAULT_SCALE 1
#endif
inline constexpr std::size_t faultScale = QUERNAVIL_FAULT_SCALE;

// Peak memory figures mean something only without the sanitizer's own bookkeeping
// (freed blocks are held back in quarantine), so only the normal build checks them.
#ifndef QUERNAVIL_FAULT_CHECK_MEMORY
#define QUERNAVIL_FAULT_CHECK_MEMORY 1
#endif
inline constexpr bool checkMemory = QUERNAVIL_FAULT_CHECK_MEMORY != 0;

inline constexpr std::size_t MiB = 1024 * 1024;

// The most memory the process has held so far, in bytes.
inline std::size_t peakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// Ends the test program with a message when it is still alive after `limit`, so
// that a hang shows as a failure naming what hung rather than as a silent stop.
class Watchdog {
  public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : what_(std::move(what)), thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "hung: %s\n", what_.c_str());
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

  private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// Writes `size` pseudo-random bytes (xorshift, fixed seed) to `path`, a block at a time.
inline void writeRandomFile(const std::string& path, std::size_t size, std::string_view tail = {}) {
    std::ofstream out(path, std::ios::binary);
    std::string block(MiB, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t left = size; left > 0;) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (int b = 0; b < 8; ++b) block[i + b] = static_cast<char>(state >> (8 * b));
        }
        const std::size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

// A decoder sink that counts and keeps only the last log line.
class CountingOutput : public TelemetryView {
  public:
    void appendLogLine(std::string_view line) override {
        ++logLines;
        lastLogLine = line;
    }
    void selectField(int) override {}
    void resetFields() override {}
    void showRecord(int) override {}

    std::size_t logLines = 0;
    std::string lastLogLine;
};

}  // namespace quernavil::test
