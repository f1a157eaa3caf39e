#include "file_commands.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "csv_export.h"
#include "frame_ledger.h"
#include "headless_view.h"
#include "log_writer.h"
#include "tlm_report.h"

namespace quernavil {

namespace {

int cannotWrite(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "quernavil: cannot write %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

bool isInputFile(const std::string& path, const std::vector<std::string>& inputs) {
    std::error_code ignored;
    for (const std::string& input : inputs) {
        if (std::filesystem::equivalent(path, input, ignored)) return true;
    }
    return false;
}

// The commands never modify their input files, not even when told to write over one.
int writeFile(const std::string& path, std::string_view text,
              const std::vector<std::string>& inputs) {
    if (isInputFile(path, inputs)) return cannotWrite(path, "it is one of the input files");
    if (const std::optional<FileError> error = writeReportFile(path, text)) {
        return cannotWrite(error->path, error->reason);
    }
    return 0;
}

// Merging needs the ledger to remember what reached the decoder; without it none is kept.
ImportOutcome importMerging(const std::vector<std::string>& files, HeadlessView& view,
                            bool mergeDuplicates) {
    if (mergeDuplicates) view.session().keepFrameLedger(true);
    return importForCommand(files, view);
}

}  // namespace

int runDecode(const std::vector<std::string>& files, bool mergeDuplicates) {
    LogWriter log(stdout, false);
    HeadlessView view(&log, false);
    const ImportOutcome outcome = importMerging(files, view, mergeDuplicates);
    std::string reason;
    const bool written = log.finish(reason);
    const bool imported = reportImportProblems(outcome);
    if (!written) return cannotWrite("standard output", reason);
    return imported ? 0 : 1;
}

int runExport(const std::string& outDirectory, const std::vector<std::string>& files,
              bool mergeDuplicates) {
    HeadlessView view(nullptr, false);
    // Half an import exported would look like a whole one; nothing is written then.
    if (!reportImportProblems(importMerging(files, view, mergeDuplicates))) return 1;
    const TelemetryStore& store = view.session().store();

    std::error_code error;
    std::filesystem::create_directories(outDirectory, error);
    if (error) return cannotWrite(outDirectory, error.message());
    for (std::size_t i = 0; i < recordTypeCount; ++i) {
        const auto type = static_cast<RecordType>(i);
        if (store.rowCount(type) == 0) continue;
        const std::string path =
            (std::filesystem::path(outDirectory) / (std::string(nameOf(type)) + ".csv")).string();
        if (const int status = writeFile(path, csvText(store, type), files)) return status;
    }
    return 0;
}

int runReport(int record, const std::string& outPath, const std::vector<std::string>& files,
              bool mergeDuplicates) {
    HeadlessView view(nullptr, true);
    if (!reportImportProblems(importMerging(files, view, mergeDuplicates))) return 1;

    // As the window holds the boxes once the user has moved to the record.
    view.showRecord(record);
    ReportFields fields = catalogueReportFields();
    for (int i = 0; i < fieldCount; ++i) fields[i].value = view.valueTexts()[i];
    return writeFile(outPath, reportText(fields), files);
}

int runFrames(const std::vector<std::string>& files, bool mergeDuplicates) {
    HeadlessView view(nullptr, false);
    FrameLedger& ledger = view.session().keepFrameLedger(mergeDuplicates);
    LogWriter out(stdout, false);
    out.writeLine(frameTsvHeader);
    std::string line;
    ledger.setOnFrame([&](std::size_t index) {
        line.clear();
        appendFrameTsv(line, ledger.frame(index));
        out.writeLine(line);
    });
    const ImportOutcome outcome = importForCommand(files, view);
    std::string reason;
    const bool written = out.finish(reason);
    const bool imported = reportImportProblems(outcome);
    if (!written) return cannotWrite("standard output", reason);
    return imported ? 0 : 1;
}

}  // namespace quernavil
