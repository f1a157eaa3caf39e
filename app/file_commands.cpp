#include "file_commands.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "atomic_file.h"
#include "csv_export.h"
#include "frame_ledger.h"
#include "frame_tsv.h"
#include "headless_view.h"
#include "log_writer.h"
#include "tlm_report.h"

namespace quernavil {

namespace {

int cannotWrite(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "quernavil: cannot write %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

int cannotWrite(const FileError& error) {
    return cannotWrite(error.path, error.message());
}

// The commands never modify their input files, not even when told to write over
// one; every output is checked before anything is written.
int refuseInputs(const std::vector<FileContent>& outputs, const std::vector<std::string>& inputs) {
    for (const FileContent& output : outputs) {
        if (isInputFile(output.path, inputs)) {
            return cannotWrite(output.path, "it is one of the input files");
        }
    }
    return 0;
}

int writeOutputs(const std::vector<FileContent>& outputs) {
    if (const std::optional<FileError> error = writeFilesAtomically(outputs)) {
        return cannotWrite(*error);
    }
    return 0;
}

// Merging needs the ledger to remember what reached the decoder; without it none is kept.
ImportOutcome importMerging(const std::vector<std::string>& files, HeadlessView& view,
                            bool mergeDuplicates) {
    if (mergeDuplicates) view.session().keepFrameLedger(Session::Merging::On);
    return importForCommand(files, view);
}

}  // namespace

bool isInputFile(const std::string& path, const std::vector<std::string>& inputs) {
    std::error_code ignored;
    for (const std::string& input : inputs) {
        if (std::filesystem::equivalent(path, input, ignored)) return true;
    }
    return false;
}

int runDecode(const std::vector<std::string>& files, bool mergeDuplicates) {
    LogWriter log(stdout, LogWriter::Flush::WhenFull);
    // The printed lines never depend on the rows kept, so a long capture is
    // decoded in the memory the window's row limit allows.
    HeadlessView view(&log, HeadlessView::ValueBoxes::Dropped);
    const ImportOutcome outcome = importMerging(files, view, mergeDuplicates);
    const std::optional<FileError> writeError = log.finish();
    const bool imported = reportImportProblems(outcome);
    if (writeError) return cannotWrite(*writeError);
    return imported ? 0 : 1;
}

int runExport(const std::string& outDirectory, const std::vector<std::string>& files,
              bool mergeDuplicates) {
    // Every row goes out, beyond the window's record numbers too.
    HeadlessView view(nullptr, HeadlessView::ValueBoxes::Dropped, ".",
                      TelemetrySeries::unlimitedRows);
    // Half an import exported would look like a whole one; nothing is written then.
    if (!reportImportProblems(importMerging(files, view, mergeDuplicates))) return 1;
    const TelemetryStore& store = view.session().store();

    // All files or none: a failure part way leaves every earlier export whole.
    std::vector<FileContent> outputs;
    for (std::size_t i = 0; i < recordTypeCount; ++i) {
        const auto type = static_cast<RecordType>(i);
        if (store.rowCount(type) == 0) continue;
        outputs.push_back(
            {(std::filesystem::path(outDirectory) / (std::string(nameOf(type)) + ".csv")).string(),
             csvText(store, type)});
    }
    if (const int status = refuseInputs(outputs, files)) return status;
    std::error_code error;
    std::filesystem::create_directories(outDirectory, error);
    if (error) return cannotWrite(outDirectory, error.message());
    return writeOutputs(outputs);
}

int runPasses(double gapMinutes, const std::vector<std::string>& files, bool mergeDuplicates) {
    // Every row counts, beyond the window's record numbers too.
    HeadlessView view(nullptr, HeadlessView::ValueBoxes::Dropped, ".",
                      TelemetrySeries::unlimitedRows);
    if (!reportImportProblems(importMerging(files, view, mergeDuplicates))) return 1;

    LogWriter out(stdout, LogWriter::Flush::WhenFull);
    const std::string table = passesCsvText(groupPasses(view.session().store(), gapMinutes * 60));
    for (std::size_t start = 0; start < table.size();) {
        const std::size_t end = table.find('\n', start);
        out.writeLine(std::string_view(table).substr(start, end - start));
        start = end + 1;
    }
    if (const auto writeError = out.finish()) {
        return cannotWrite(*writeError);
    }
    return 0;
}

int runReport(int record, const std::string& outPath, const std::vector<std::string>& files,
              bool mergeDuplicates) {
    HeadlessView view(nullptr, HeadlessView::ValueBoxes::Kept, ".", TelemetrySeries::unlimitedRows);
    if (!reportImportProblems(importMerging(files, view, mergeDuplicates))) return 1;

    // As the window holds the boxes once the user has moved to the record.
    view.showRecord(record);
    ReportFields fields = catalogueReportFields();
    for (int i = 0; i < fieldCount; ++i) fields[i].value = view.valueTexts()[i];
    const std::vector<FileContent> outputs = {{outPath, reportText(fields)}};
    if (const int status = refuseInputs(outputs, files)) return status;
    return writeOutputs(outputs);
}

int runFrames(const std::vector<std::string>& files, bool mergeDuplicates) {
    // Every row is stored, as export does, so a frame's row is its row in the export.
    HeadlessView view(nullptr, HeadlessView::ValueBoxes::Dropped, ".",
                      TelemetrySeries::unlimitedRows);
    FrameLedger& ledger = view.session().keepFrameLedger(mergeDuplicates ? Session::Merging::On
                                                                         : Session::Merging::Off);
    LogWriter out(stdout, LogWriter::Flush::WhenFull);
    out.writeLine(frameTsvHeader);
    std::string line;
    ledger.setOnFrame([&](std::size_t index) {
        line.clear();
        appendFrameTsv(line, ledger.frame(index));
        out.writeLine(line);
    });
    const ImportOutcome outcome = importForCommand(files, view);
    const std::optional<FileError> writeError = out.finish();
    const bool imported = reportImportProblems(outcome);
    if (writeError) return cannotWrite(*writeError);
    return imported ? 0 : 1;
}

}  // namespace quernavil
