// Shared pieces of the live receiver's tests: the pinned reception time, the log
// directory, and KISS frames carrying a complete EM_MN line.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "import_fixtures.h"
#include "session.h"

namespace quernavil::test {

// 2020-09-12 14:03:27.123 UTC, the time every live test pins its log's clock to.
inline constexpr std::chrono::system_clock::time_point liveTime{
    std::chrono::milliseconds{1599919407123}};

// The session's live log with the clock pinned to liveTime and, when given,
// file operations of the test's own (failing ones).
inline LiveLog& pinLiveLog(Session& session, LiveFileOperations* files = nullptr) {
    session.liveLogForTests().setClock([] { return liveTime; });
    session.liveLogForTests().setFileOperations(files);
    return session.liveLogForTests();
}

// The directory's path without a trailing separator, as the application directory is given.
inline std::string directoryOf(const TempDir& dir) {
    return std::filesystem::path(dir.path("x")).parent_path().string();
}

// A KISS data frame whose text is an EM_MN line of time 1600000000 + i.
inline std::string liveFrame(int i) {
    return kissFrame(
        ax25Frame("EM,MN," + std::to_string(1600000000 + i) + ",4100,5200,120,3,4,25,3300"));
}

}  // namespace quernavil::test
