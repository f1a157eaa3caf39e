// The headless commands that import files: decode to standard output, export
// the series as CSV files, write the TLM report of one record, and print the
// pass table.
#pragma once

#include <string>
#include <vector>

namespace quernavil {

// Each returns the exit status: 0 when all went well, 1 after telling on
// standard error what failed.
int runDecode(const std::vector<std::string>& files);
int runExport(const std::string& outDirectory, const std::vector<std::string>& files);
int runReport(int record, const std::string& outPath, const std::vector<std::string>& files);
int runPasses(double gapMinutes, const std::vector<std::string>& files);

}  // namespace quernavil
