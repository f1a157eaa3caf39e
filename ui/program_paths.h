// Where the program keeps its settings, its daily live log and its snapshots:
// beside the program while it runs from a directory of its own (a build tree or
// a portable copy), otherwise in the user's folders, as an installed desktop
// program must, since it cannot write where it is installed.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace quernavil {

enum class FilePlacement {
    ProgramDirectory,  // writable, and not an installed copy
    PerUser,           // the XDG locations of the user who runs it
};

struct ProgramPaths {
    FilePlacement placement = FilePlacement::ProgramDirectory;
    // The conf.ini to read; it may not exist, which leaves every default in force.
    QString settingsFile;
    // The daily live log's directory, without a trailing separator. It may not
    // exist yet: makeDirectory() it before logging.
    QString liveLogDirectory;
    // The snapshots' directory unless conf.ini sets IMAGE_PATH, with a trailing
    // separator, since the image path is a plain prefix of the file name.
    QString imagePrefix;
};

// Per-user when the program's directory cannot be written, or when the program
// is installed (its desktop entry lies in ../share/applications): a copy
// installed in ~/.local/bin, or run by root from /usr/bin, could write beside
// itself, but a bin directory is no place for settings, logs and pictures.
FilePlacement filePlacement(const QString& programDirectory);

// The files for `placement`. Per-user: conf.ini from the user's configuration
// folder ($XDG_CONFIG_HOME/quernavil), or from the program's directory when the
// user has none; the live log in the user's data folder ($XDG_DATA_HOME/quernavil);
// snapshots in the pictures folder's "quernavil" folder.
ProgramPaths programPaths(const QString& programDirectory, FilePlacement placement);

inline ProgramPaths programPaths(const QString& programDirectory) {
    return programPaths(programDirectory, filePlacement(programDirectory));
}

// The example day (one day as the live logger keeps it): where an installation
// puts it, beside a portable copy, then in the sources of a build tree, in that
// order; the first that exists, or empty.
QStringList exampleDayCandidates(const QString& programDirectory);
QString exampleDayFile(const QString& programDirectory);

// The conf.ini that the Connection dialog writes: the one read, unless an
// installed copy read it from beside the program, where it cannot write; then
// the user's own, which is read first from then on.
QString writableSettingsFile(const ProgramPaths& paths);

// The mission archive: `configured` (conf.ini ARCHIVE, as bytes) when set,
// otherwise archive.sqlite in the live log's folder. The commands without
// --archive and the window read the same file.
QString archiveFile(const ProgramPaths& paths, const std::string& configured = {});

// Makes `directory` and its parents when missing. Returns an empty text on
// success, otherwise why it could not be made.
QString makeDirectory(const QString& directory);

}  // namespace quernavil
