// A small disk that the test fills, to see what a write does when there is no
// room. Where the test may mount (root, or a user with the right), it is a real
// 1 MiB tmpfs in a mount namespace of the test's own, so that nothing outside
// sees it and a test that dies leaves no mount behind. Elsewhere it is an
// ordinary folder, full by a file size limit (RLIMIT_FSIZE): writes fail with
// EFBIG instead of ENOSPC, at the same points.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

namespace quernavil::test {

class SmallFullDisk {
  public:
    // `folder` exists and is empty; the disk is mounted on it, not yet full.
    explicit SmallFullDisk(std::string folder) : folder_(std::move(folder)) {
        // The mount stays in this thread's namespace, which then copies nothing
        // back to the system's.
        mounted_ = ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=1m,mode=0755") == 0;
    }
    ~SmallFullDisk() {
        makeRoom();
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFullDisk(const SmallFullDisk&) = delete;
    SmallFullDisk& operator=(const SmallFullDisk&) = delete;

    bool realFileSystem() const { return mounted_; }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    // Takes every byte of room that is left.
    void fill() {
        if (mounted_) {
            std::ofstream filler(path(".filler"), std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
            return;
        }
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        limited_ = true;
    }

    void makeRoom() {
        std::error_code ignored;
        if (mounted_) std::filesystem::remove(path(".filler"), ignored);
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, savedHandler_);
            limited_ = false;
        }
    }

  private:
    std::string folder_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
};

}  // namespace quernavil::test
