// Where the settings, the live log and the snapshots go, for a portable and an
// installed copy. HOME and the XDG variables point into a temporary directory,
// so no test ever reads or writes the real home directory.
#include "program_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quernavil {
namespace {

// A temporary directory that names its entries as standard strings.
class TempDir {
  public:
    // Joins the directory and the name with '/'; the name may hold subdirectories such as
    // "bin/conf.ini".
    std::string path(const std::string& name) const {
        return (dir_.path() + QLatin1Char('/') + QString::fromStdString(name)).toStdString();
    }

  private:
    // Creates a uniquely named directory on construction and, with QTemporaryDir's default
    // auto-remove, deletes it and its contents on destruction.
    QTemporaryDir dir_;
};

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// HOME and the two XDG base directories, set for one test and restored after it.
class UserEnvironment {
  public:
    // Saves each variable's value, or nullopt when it is unset, in the order of names so the
    // destructor can restore them by index.
    UserEnvironment() {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // A variable that was set gets its old value back and one that was unset is unset again; test
    // mode, which set may have enabled, is then turned off.
    ~UserEnvironment() {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (saved_[i]) {
                ::setenv(names[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(names[i]);
            }
        }
        QStandardPaths::setTestModeEnabled(false);
    }

    // With the XDG variables unset, Qt's test mode keeps the configuration and
    // data folders under HOME/.qttest; with them set, they are used as given.
    void set(const std::string& home, const std::optional<std::string>& xdgRoot) {
        ::setenv("HOME", home.c_str(), 1);
        // Test mode is on only when no XDG root is given.
        QStandardPaths::setTestModeEnabled(!xdgRoot);
        if (xdgRoot) {
            ::setenv("XDG_CONFIG_HOME", (*xdgRoot + "/config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (*xdgRoot + "/data").c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv("XDG_DATA_HOME");
        }
    }

  private:
    // The order in which saved_ is filled and restored.
    static constexpr const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    std::vector<std::optional<std::string>> saved_;
};

// Missing parent directories are created first; the default content is a single settings line.
void makeFile(const std::string& path, std::string_view content = "TCP_PORT=8001\n") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

TEST(ProgramPaths, SettingsLiveLogAndSnapshotsFollowThePlacement) {
    // Which conf.ini files exist before the paths are resolved: none, the one in bin, the one in
    // the user's configuration folder, or both.
    enum Conf { Neither, BesideProgram, UserFolder, Both };
    struct Case {
        const char* name;
        FilePlacement placement;
        bool xdgSet;
        Conf conf;
        const char* settings;  // relative to the temporary root
        const char* liveLog;
        const char* images;
    };
    // The cases show the rule: a portable copy keeps everything in bin. A per-user copy reads the
    // user folder's conf.ini when it exists, and bin/conf.ini only when bin alone has one. With
    // neither present, it names the user folder's file. Its live log and snapshots do not depend
    // on where conf.ini is.
    const Case cases[] = {
        {"portable, both", FilePlacement::ProgramDirectory, true, Both, "bin/conf.ini", "bin",
         "bin/"},
        {"portable, user folder only", FilePlacement::ProgramDirectory, false, UserFolder,
         "bin/conf.ini", "bin", "bin/"},
        {"per user, XDG, both", FilePlacement::PerUser, true, Both, "xdg/config/quernavil/conf.ini",
         "xdg/data/quernavil", "home/Pictures/quernavil/"},
        {"per user, XDG, beside program", FilePlacement::PerUser, true, BesideProgram,
         "bin/conf.ini", "xdg/data/quernavil", "home/Pictures/quernavil/"},
        {"per user, XDG, neither", FilePlacement::PerUser, true, Neither,
         "xdg/config/quernavil/conf.ini", "xdg/data/quernavil", "home/Pictures/quernavil/"},
        {"per user, no XDG, both", FilePlacement::PerUser, false, Both,
         "home/.qttest/config/quernavil/conf.ini", "home/.qttest/share/quernavil",
         "home/Pictures/quernavil/"},
        {"per user, no XDG, beside program", FilePlacement::PerUser, false, BesideProgram,
         "bin/conf.ini", "home/.qttest/share/quernavil", "home/Pictures/quernavil/"},
        {"per user, no XDG, user folder", FilePlacement::PerUser, false, UserFolder,
         "home/.qttest/config/quernavil/conf.ini", "home/.qttest/share/quernavil",
         "home/Pictures/quernavil/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own temporary root and environment, both undone at the end of the
        // iteration, so no case sees files or variables left by an earlier one.
        TempDir root;
        UserEnvironment environment;
        environment.set(root.path("home"),
                        c.xdgSet ? std::optional(root.path("xdg")) : std::nullopt);
        std::filesystem::create_directories(root.path("bin"));
        // The user-folder conf.ini lies under the XDG config root when one is set, and otherwise
        // under Qt's test-mode folder in HOME.
        const std::string userConf =
            c.xdgSet ? "xdg/config/quernavil/conf.ini" : "home/.qttest/config/quernavil/conf.ini";
        if (c.conf == BesideProgram || c.conf == Both) makeFile(root.path("bin/conf.ini"));
        if (c.conf == UserFolder || c.conf == Both) makeFile(root.path(userConf));

        const ProgramPaths paths = programPaths(q(root.path("bin")), c.placement);
        EXPECT_EQ(paths.placement, c.placement);
        EXPECT_EQ(paths.settingsFile, q(root.path(c.settings)));
        EXPECT_EQ(paths.liveLogDirectory, q(root.path(c.liveLog)));
        EXPECT_EQ(paths.imagePrefix, q(root.path(c.images)));
    }
}

TEST(ProgramPaths, SnapshotsFollowTheUsersPicturesFolder) {
    TempDir root;
    UserEnvironment environment;
    environment.set(root.path("home"), root.path("xdg"));
    // This file names the pictures folder with $HOME, so the expected prefix lies under the
    // temporary home.
    makeFile(root.path("xdg/config/user-dirs.dirs"), "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(programPaths(q(root.path("bin")), FilePlacement::PerUser).imagePrefix,
              q(root.path("home/Bilder/quernavil/")));
}

TEST(ProgramPaths, AnInstalledOrReadOnlyCopyKeepsItsFilesPerUser) {
    TempDir root;
    std::filesystem::create_directories(root.path("build/app"));
    // A writable directory with no desktop entry beside it counts as a portable copy.
    EXPECT_EQ(filePlacement(q(root.path("build/app"))), FilePlacement::ProgramDirectory);

    // Installed with a writable prefix such as ~/.local: the desktop entry beside
    // the bin directory tells.
    std::filesystem::create_directories(root.path("prefix/bin"));
    EXPECT_EQ(filePlacement(q(root.path("prefix/bin"))), FilePlacement::ProgramDirectory);
    makeFile(root.path("prefix/share/applications/quernavil.desktop"));
    // Once share/applications/quernavil.desktop exists beside bin, the same directory counts as
    // per user.
    EXPECT_EQ(filePlacement(q(root.path("prefix/bin"))), FilePlacement::PerUser);

    std::filesystem::create_directories(root.path("readonly"));
    ::chmod(root.path("readonly").c_str(), 0555);
    // Root may write anywhere, so only another user sees the directory as read-only.
    if (::geteuid() != 0) {
        // With mode 0555 nobody but root can write into the directory.
        EXPECT_EQ(filePlacement(q(root.path("readonly"))), FilePlacement::PerUser);
    }
    ::chmod(root.path("readonly").c_str(), 0755);
}

TEST(ProgramPaths, TheArchiveIsTheConfiguredFileOrArchiveSqliteBesideTheLiveLog) {
    ProgramPaths paths;
    paths.liveLogDirectory = QStringLiteral("/home/op/.local/share/quernavil");
    // With no configured file the archive is archive.sqlite in the live log directory; a
    // configured path is returned unchanged.
    EXPECT_EQ(archiveFile(paths), QStringLiteral("/home/op/.local/share/quernavil/archive.sqlite"));
    EXPECT_EQ(archiveFile(paths, "/srv/Mission.sqlite"), QStringLiteral("/srv/Mission.sqlite"));
}

TEST(ProgramPaths, MakeDirectoryMakesParentsAndSaysWhyItCannot) {
    TempDir root;
    // An empty result means success, and making a directory that already exists succeeds as well.
    EXPECT_EQ(makeDirectory(q(root.path("a/b/c"))), QString());
    EXPECT_TRUE(std::filesystem::is_directory(root.path("a/b/c")));
    EXPECT_EQ(makeDirectory(q(root.path("a/b/c"))), QString());

    makeFile(root.path("file"));
    // A directory cannot be made under a regular file, so the result is a non-empty message.
    EXPECT_FALSE(makeDirectory(q(root.path("file/sub"))).isEmpty());
}

}  // namespace
}  // namespace quernavil
