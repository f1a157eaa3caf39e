// The headless commands that import files: decode to standard output, export
// the series as CSV files, write the TLM report of one record, and print the
// pass table and the frames ledger.
#pragma once

#include <string>
#include <vector>

namespace quernavil {

// Each returns the exit status: 0 when all went well, 1 after telling on
// standard error what failed. With `mergeDuplicates` a frame whose telemetry
// text reached the decoder before is not decoded again.
int runDecode(const std::vector<std::string>& files, bool mergeDuplicates = false);
int runExport(const std::string& outDirectory, const std::vector<std::string>& files,
              bool mergeDuplicates = false);
int runReport(int record, const std::string& outPath, const std::vector<std::string>& files,
              bool mergeDuplicates = false);
int runPasses(double gapMinutes, const std::vector<std::string>& files,
              bool mergeDuplicates = false);
// Prints the frames ledger of the import as tab-separated lines, each as soon
// as its frame has been handled.
int runFrames(const std::vector<std::string>& files, bool mergeDuplicates = false);

// The file at `path` is one of `inputs` by any of its names; an output that is
// an input is refused before anything is written.
bool isInputFile(const std::string& path, const std::vector<std::string>& inputs);

}  // namespace quernavil
