// The commands of the mission archive: import files into it, tell what it holds,
// and read fields from it over a time range.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quernavil {

// Each returns the exit status: 0 when all went well, 1 after telling on
// standard error what failed (the archive's path and the reason).

// Reads the files as decode does and adds every frame to the archive, in
// batches of one transaction each; prints one summary line on standard error.
int runArchiveImport(const std::string& archivePath, const std::vector<std::string>& files);

// key<TAB>value lines: frames, records, first_utc, last_utc, sources, then the
// records of each type in the catalogue's order.
int runArchiveInfo(const std::string& archivePath);

// The fields' values over [from, to) as CSV (time_utc,field,value), by time,
// then in the order the fields were named. `fields` are catalogue indices.
int runQuery(const std::string& archivePath, std::optional<double> from, std::optional<double> to,
             const std::vector<int>& fields);

// The fields over [from, to) cut into `buckets` equal buckets, as CSV
// (bucket,start_utc,end_utc,field,count,min,max,mean,out_of_limits). A bound not
// given is the first or last record time; without `to` the last bucket holds
// samples at the last time too. With `limitsPath`, out_of_limits counts the
// samples beyond a yellow or red limit of that file, and the archive's counts
// are made anew with it first when they were made with other limits.
int runQueryBuckets(const std::string& archivePath, std::optional<double> from,
                    std::optional<double> to, const std::vector<int>& fields, int buckets,
                    const std::optional<std::string>& limitsPath);

// The largest bucket count a query takes: the answer is held whole before it is printed.
inline constexpr int maxQueryBuckets = 1000000;

// The catalogue field a "TYPE.COLUMN" name stands for (as in the limits file).
std::optional<int> fieldNamed(const std::string& name);

}  // namespace quernavil
