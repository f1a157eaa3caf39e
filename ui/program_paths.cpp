/*
 * Decides where settings, the daily live log, snapshots, the example day and the mission archive
 * live. filePlacement chooses between the program's directory and the per-user folders, and
 * programPaths turns that choice into concrete paths. writableSettingsFile and archiveFile derive
 * further paths from the same ProgramPaths, and makeDirectory creates folders that do not exist
 * yet.
 */
#include "program_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace quernavil {

namespace {

// The folder name under every per-user location. Fixed rather than taken from
// the application's name, so the window, the headless commands and the tests
// agree however each one set itself up.
const QString folderName = QStringLiteral("quernavil");

QString userFolder(QStandardPaths::StandardLocation location) {
    // Qt's writable location for the user plus the fixed folder name; nothing is created here.
    return QStandardPaths::writableLocation(location) + QLatin1Char('/') + folderName;
}

}  // namespace

FilePlacement filePlacement(const QString& programDirectory) {
    const QDir directory(programDirectory);
    const bool installed = QFileInfo::exists(
        directory.filePath(QStringLiteral("../share/applications/quernavil.desktop")));
    // Either sign is enough to go per-user: an installed desktop entry beside the program, or a
    // program directory that cannot be written.
    if (installed || !QFileInfo(programDirectory).isWritable()) return FilePlacement::PerUser;
    return FilePlacement::ProgramDirectory;
}

ProgramPaths programPaths(const QString& programDirectory, FilePlacement placement) {
    const QString besideProgram = programDirectory + QStringLiteral("/conf.ini");
    if (placement == FilePlacement::ProgramDirectory) {
        return {placement, besideProgram, programDirectory, programDirectory + QLatin1Char('/')};
    }
    const QString userSettings =
        userFolder(QStandardPaths::GenericConfigLocation) + QStringLiteral("/conf.ini");
    return {placement,
            QFileInfo::exists(userSettings) || !QFileInfo::exists(besideProgram) ? userSettings
                                                                                 : besideProgram,
            userFolder(QStandardPaths::GenericDataLocation),
            userFolder(QStandardPaths::PicturesLocation) + QLatin1Char('/')};
}

QStringList exampleDayCandidates(const QString& programDirectory) {
    const QString name = QStringLiteral("/2020-09-12_brimsok.kss");
    const QDir program(programDirectory);
    // Candidates are listed in search order: the installed examples relative to the program, an
    // examples folder beside it, then the source tree; cleanPath removes any "..".
    return {QDir::cleanPath(program.filePath(QStringLiteral(QUERNAVIL_INSTALLED_EXAMPLES) + name)),
            QDir::cleanPath(program.filePath(QStringLiteral("examples") + name)),
            QStringLiteral(QUERNAVIL_SOURCE_EXAMPLES) + name};
}

QString exampleDayFile(const QString& programDirectory) {
    for (const QString& candidate : exampleDayCandidates(programDirectory)) {
        if (QFileInfo(candidate).isFile()) return candidate;
    }
    return {};
}

QString writableSettingsFile(const ProgramPaths& paths) {
    // Per-user placement always writes the user's file, even when settingsFile points beside the
    // program, so later runs read the written file first.
    if (paths.placement == FilePlacement::ProgramDirectory) return paths.settingsFile;
    const QString userSettings =
        userFolder(QStandardPaths::GenericConfigLocation) + QStringLiteral("/conf.ini");
    return userSettings;
}

QString archiveFile(const ProgramPaths& paths, const std::string& configured) {
    // The configured bytes are decoded with the file-name encoding; an empty value falls back to
    // the live log's folder.
    if (!configured.empty()) return QFile::decodeName(QByteArray::fromStdString(configured));
    return paths.liveLogDirectory + QStringLiteral("/archive.sqlite");
}

QString makeDirectory(const QString& directory) {
    std::error_code error;
    // The error_code overload reports failure instead of throwing, and a directory that already
    // exists is not an error; the message is returned in the local 8-bit encoding.
    std::filesystem::create_directories(QFile::encodeName(directory).toStdString(), error);
    if (!error) return {};
    return QString::fromLocal8Bit(error.message());
}

}  // namespace quernavil
