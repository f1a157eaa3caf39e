// The program run as a process by the benchmarks that measure a whole command:
// its exit status, processor time and peak memory.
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

// Runs the program with standard output (and, when asked, its standard error)
// to /dev/null; its exit status, or -1. Adds the processor time it used to
// `cpuSeconds` and raises `maxRssMiB` to its peak memory when that is higher.
inline int runQuietly(const std::vector<std::string>& arguments, double& cpuSeconds,
                      double& maxRssMiB, ErrorOutput errors = ErrorOutput::Shown) {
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
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    maxRssMiB = std::max(maxRssMiB, static_cast<double>(usage.ru_maxrss) / 1024.0);
    return WEXITSTATUS(status);
}

}  // namespace quernavil::bench
