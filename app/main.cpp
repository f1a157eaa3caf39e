// The program: a headless command when the first argument names one, otherwise
// the window program beside it, given the same arguments. The commands are kept
// apart from the window's libraries so that each starts in a few milliseconds.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "headless.h"

namespace {

constexpr const char* windowProgramName = "quernavil-window";

// The folder of this program's own file, wherever it was started from.
std::string programFolder() {
    std::vector<char> path(4096);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return ".";
    std::string folder(path.data(), static_cast<std::size_t>(length));
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
}

int startWindow(char** argv) {
    const std::string window = programFolder() + "/" + windowProgramName;
    ::execv(window.c_str(), argv);
    std::fprintf(stderr, "quernavil: cannot start the window: %s: %s\n", window.c_str(),
                 std::strerror(errno));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const int status = quernavil::runHeadless(argc, argv);
        if (status != -1) return status;
    }
    return startWindow(argv);
}
