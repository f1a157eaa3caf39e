// What a program adds to the mission archive from files: the reception of a
// frames-ledger frame, and a whole import of files (the `archive import`
// command and the window's File > "Add to Archive" run the same code, so the
// same files give the same rows). Live frames go through ArchiveFeeder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_writer.h"
#include "file_import.h"
#include "frame_ledger.h"
#include "telemetry_store.h"

namespace quernavil {

// The reception of ledger frame `frame`, with its record from `store` when its
// text decoded to one. The views point into the ledger, the store and `callSign`.
ArchiveReception archiveReception(const LedgerFrame& frame, const TelemetryStore& store,
                                  std::string_view callSign);

struct ArchiveImportResult {
    std::uint64_t framesRead = 0;
    ArchiveCounts committed;
    std::string openError;   // the archive could not be opened: nothing read
    std::string writeError;  // a write failed: what was committed before stays
    // The import's own problems, as file_import.h tells them.
    std::vector<FileError> readErrors;
    std::optional<FileError> stoppedAt;

    bool ok() const {
        return openError.empty() && writeError.empty() && readErrors.empty() && !stoppedAt;
    }
};

// Reads `files` (KISS logs, and SatNOGS exports by their ".csv") one at a time
// in the imports' order, their names made absolute, and adds every frame to
// the archive at `archivePath`: a commit every 262,144 frames and at the end,
// when the summary pyramid is brought up to date (and the covering index made,
// when a large import kept it out: see ArchiveWriter::setBulk). The input files
// are never modified. `progress` (may be empty) hears the frames read so far
// now and then. Stops at the first write error or file that cannot be opened.
ArchiveImportResult importIntoArchive(
    const std::string& archivePath, const std::vector<std::string>& files,
    const std::function<void(std::uint64_t framesRead)>& progress = {});

}  // namespace quernavil
