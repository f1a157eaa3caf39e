// The program run as a process by the benchmarks that measure a whole command:
// its exit status, processor time, peak memory and what it wrote.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

namespace quernavil::bench {

enum class ErrorOutput : bool { Shown, Dropped };

// What a run of the program used: its processor time, its peak memory and the
// bytes it wrote to the disk (through the page cache: what it made dirty).
struct RunUsage {
    double cpuSeconds = 0;
    double maxRssMiB = 0;
    double writtenBytes = 0;
};

// Runs the program with standard output (and, when asked, its standard error)
// to /dev/null; its exit status, or -1. Adds what it used to `usage` (the peak
// memory is raised to the run's when that is higher).
inline int runQuietly(const std::vector<std::string>& arguments, RunUsage& usage,
                      ErrorOutput errors = ErrorOutput::Shown) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errors == ErrorOutput::Dropped) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    rusage used{};
    if (wait4(pid, &status, 0, &used) != pid || !WIFEXITED(status)) return -1;
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    usage.cpuSeconds += seconds(used.ru_utime) + seconds(used.ru_stime);
    usage.maxRssMiB = std::max(usage.maxRssMiB, static_cast<double>(used.ru_maxrss) / 1024.0);
    // Linux counts the output in blocks of 512 bytes.
    usage.writtenBytes += static_cast<double>(used.ru_oublock) * 512.0;
    return WEXITSTATUS(status);
}

// As above, for the benchmarks that want processor time and peak memory only.
inline int runQuietly(const std::vector<std::string>& arguments, double& cpuSeconds,
                      double& maxRssMiB, ErrorOutput errors = ErrorOutput::Shown) {
    RunUsage usage{cpuSeconds, maxRssMiB, 0};
    const int status = runQuietly(arguments, usage, errors);
    cpuSeconds = usage.cpuSeconds;
    maxRssMiB = usage.maxRssMiB;
    return status;
}

}  // namespace quernavil::bench
