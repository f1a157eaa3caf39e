/*
 * Runs the archive commands: imports files into the archive, prints its summary, and reads fields
 * out of it either as every sample merged by time or as equal time buckets with counts, extremes,
 * means and out-of-limit counts. Each command opens the archive itself, tells failures with the
 * archive's path through cannotOpen or cannotRead, and returns the exit status. The readers hold
 * one read transaction so every field shows the same moment; the bucket query may first reopen the
 * archive for writing to rebuild its out-of-limit counts when the limits file differs from those
 * stored.
 */
#include "archive_commands.h"

#include <malloc.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "alarm_texts.h"
#include "archive.h"
#include "archive_feed.h"
#include "archive_pyramid.h"
#include "archive_time.h"
#include "archive_writer.h"
#include "field_catalogue.h"
#include "field_limits.h"
#include "frame_ledger.h"
#include "headless_view.h"
#include "kiss.h"
#include "log_writer.h"

namespace quernavil {

namespace {

int cannotOpen(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "quernavil: cannot open archive %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

int cannotRead(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "quernavil: cannot read archive %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

// nan, inf and -inf are spelled out; any other value gets to_chars' shortest form that reads back
// to the same double, so 0.1 prints as 0.1. 32 bytes exceed the 24 characters of the longest such
// form; should to_chars fail, nothing is appended.
void appendValue(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
    } else if (std::isinf(value)) {
        out += value > 0 ? "inf" : "-inf";
    } else {
        char digits[32];
        const auto [end, problem] = std::to_chars(digits, digits + sizeof digits, value);
        out.append(digits, problem == std::errc() ? end : digits);
    }
}

}  // namespace

std::optional<int> fieldNamed(const std::string& name) {
    // Compares the name with each field's limitsKey in catalogue order; the first match wins and a
    // name matching none gives nothing.
    for (int field = 0; field < fieldCount; ++field) {
        if (limitsKey(field) == name) return field;
    }
    return std::nullopt;
}

int runArchiveImport(const std::string& archivePath, const std::vector<std::string>& files) {
    // One pool of memory for the reading and the writing thread: a second pool
    // would keep what each frees apart and raise the import's peak.
    mallopt(M_ARENA_MAX, 1);
    const ArchiveImportResult result = importIntoArchive(archivePath, files);
    if (!result.openError.empty()) return cannotOpen(archivePath, result.openError);
    // The import's read errors and stop point go through the same reporter runAlarms uses, so they
    // are told alike.
    ImportOutcome outcome;
    outcome.readErrors = result.readErrors;
    outcome.stoppedAt = result.stoppedAt;
    reportImportProblems(outcome);
    // A write error is told, and the summary line still follows; the exit status is result.ok().
    if (!result.writeError.empty()) {
        std::fprintf(stderr, "quernavil: cannot write archive %s\n", result.writeError.c_str());
    }
    std::fprintf(
        stderr,
        "quernavil: archive import: %llu frames read, %llu new receptions, %llu new records\n",
        static_cast<unsigned long long>(result.framesRead),
        static_cast<unsigned long long>(result.committed.newReceptions),
        static_cast<unsigned long long>(result.committed.newRecords));
    return result.ok() ? 0 : 1;
}

int runArchiveInfo(const std::string& archivePath) {
    std::string error;
    const std::unique_ptr<Archive> archive =
        Archive::open(archivePath, Archive::Access::Read, error);
    if (!archive) return cannotOpen(archivePath, error);
    const std::optional<ArchiveInfo> info = archive->info(error);
    if (!info) return cannotRead(archivePath, error);

    std::string text;
    const auto line = [&text](std::string_view key, std::string_view value) {
        text += key;
        text += '\t';
        text += value;
        text += '\n';
    };
    std::string first, last;
    // Without a first or last time, first_utc and last_utc are printed with an empty value.
    if (info->firstTime) appendUtcMilliseconds(first, *info->firstTime);
    if (info->lastTime) appendUtcMilliseconds(last, *info->lastTime);
    line("frames", std::to_string(info->frames));
    line("records", std::to_string(info->records));
    line("first_utc", first);
    line("last_utc", last);
    line("sources", std::to_string(info->sources));
    // recordTypeNames and recordsByType share the index: one line per record type, in that order.
    for (std::size_t i = 0; i < recordTypeCount; ++i) {
        line(recordTypeNames[i], std::to_string(info->recordsByType[i]));
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    // fflush reports a write error fwrite may have left in the buffer; perror adds errno's text to
    // the message.
    if (std::fflush(stdout) != 0) {
        std::perror("quernavil: cannot write standard output");
        return 1;
    }
    return 0;
}

int runQuery(const std::string& archivePath, std::optional<double> from, std::optional<double> to,
             const std::vector<int>& fields) {
    std::string error;
    const std::unique_ptr<Archive> archive =
        Archive::open(archivePath, Archive::Access::Read, error);
    if (!archive) return cannotOpen(archivePath, error);

    // One read transaction for all the fields, so they show the archive at one moment.
    if (!execute(archive->connection(), "BEGIN", error)) return cannotRead(archivePath, error);
    // A field's name as printed, its cursor, and the sample read ahead from it, which is empty
    // once the cursor has no more.
    struct Stream {
        std::string name;
        std::unique_ptr<Archive::FieldCursor> cursor;
        std::optional<FieldSample> sample;
    };
    std::vector<Stream> streams;
    for (const int field : fields) {
        const FieldDescriptor& d = FieldCatalogue::descriptor(field);
        Stream stream{limitsKey(field), nullptr, std::nullopt};
        // A bound left out becomes an infinity, so the cursor's range is open on that side.
        stream.cursor = archive->readField(
            d.recordType, d.column, from.value_or(-std::numeric_limits<double>::infinity()),
            to.value_or(std::numeric_limits<double>::infinity()), error);
        if (!stream.cursor) return cannotRead(archivePath, error);
        // Each stream reads one sample ahead, so the merge below compares the streams' next
        // samples without reading twice.
        stream.sample = stream.cursor->next();
        streams.push_back(std::move(stream));
    }

    // Each field's rows come in time order; the earliest goes first, and among
    // equal times the field named first.
    LogWriter out(stdout, LogWriter::Flush::WhenFull);
    out.writeLine("time_utc,field,value");
    std::string line;
    for (;;) {
        Stream* next = nullptr;
        for (Stream& stream : streams) {
            // Strict < keeps the earlier stream on a tie, so among equal times the field named
            // first goes first: with EM_MN.1 named before EM_MN.2 and both at time t, the EM_MN.1
            // line is written first.
            if (stream.sample && (next == nullptr || stream.sample->time < next->sample->time)) {
                next = &stream;
            }
        }
        if (next == nullptr) break;
        line.clear();
        appendUtcMilliseconds(line, next->sample->time);
        line += ',';
        line += next->name;
        line += ',';
        appendValue(line, next->sample->value);
        out.writeLine(line);
        next->sample = next->cursor->next();
    }
    // A cursor that stopped on an error looks exhausted during the merge; its error is checked
    // only here, after the lines read so far have gone to the writer.
    for (const Stream& stream : streams) {
        if (!stream.cursor->error().empty()) return cannotRead(archivePath, stream.cursor->error());
    }
    if (const std::optional<FileError> writeError = out.finish()) {
        std::fprintf(stderr, "quernavil: cannot write %s\n", writeError->text().c_str());
        return 1;
    }
    return 0;
}

int runQueryBuckets(const std::string& archivePath, std::optional<double> from,
                    std::optional<double> to, const std::vector<int>& fields, int buckets,
                    const std::optional<std::string>& limitsPath) {
    // The limits file is read before the archive is opened, so a faulty file stops the command
    // without touching the archive.
    std::optional<FieldLimitsArray> limits;
    if (limitsPath) {
        limits = readLimitsFile(*limitsPath, stderr);
        if (!limits) return 1;
    }
    std::string error;
    std::unique_ptr<Archive> archive = Archive::open(archivePath, Archive::Access::Read, error);
    if (!archive) return cannotOpen(archivePath, error);

    // The archive's out-of-limit counts are made with the limits it was last
    // given; other limits make them anew, once, under the write lock.
    if (limits) {
        // Only when the stored limits differ is the read-only archive closed and opened again for
        // writing.
        const std::optional<PyramidLimits> stored = readPyramidLimits(archive->connection(), error);
        if (!stored) return cannotRead(archivePath, error);
        if (!sameLimits(*stored, *limits)) {
            archive.reset();
            archive = Archive::open(archivePath, Archive::Access::Write, error);
            if (!archive) return cannotOpen(archivePath, error);
            sqlite3* db = archive->connection();
            // BEGIN IMMEDIATE takes the write lock at once, and the stored limits are read again
            // under it: another process may have rebuilt with the same limits meanwhile, and then
            // sameLimits skips the rebuild.
            bool done = execute(db, "BEGIN IMMEDIATE", error);
            if (done) {
                const std::optional<PyramidLimits> now = readPyramidLimits(db, error);
                // Any step that fails leaves done false, with error holding that step's reason.
                done = now && (sameLimits(*now, *limits) || rebuildPyramid(db, *limits, error)) &&
                       execute(db, "COMMIT", error);
                if (!done) {
                    // The rollback's own error goes to a separate string, so error keeps the first
                    // failure's reason.
                    std::string ignored;
                    execute(db, "ROLLBACK", ignored);
                }
            }
            if (!done) {
                std::fprintf(stderr,
                             "quernavil: cannot count the samples out of limits in archive %s: "
                             "%s\n",
                             archivePath.c_str(), error.c_str());
                return 1;
            }
        }
    }

    // archive is now the connection left open: the write one after a rebuild, else the first
    // read-only one.
    sqlite3* db = archive->connection();
    if (!execute(db, "BEGIN", error)) return cannotRead(archivePath, error);
    // Decided before to is filled in: only a to left out lets the last bucket also hold samples at
    // exactly the last record time, which [from, to) would drop.
    const bool includeEnd = !to.has_value();
    // Without bounds the buckets span the first to the last record time.
    if (!from || !to) {
        const std::optional<RecordTimes> times = archive->recordTimes(error);
        if (!times) return cannotRead(archivePath, error);
        if (!from) from = times->first;
        if (!to) to = times->last;
    }
    LogWriter out(stdout, LogWriter::Flush::WhenFull);
    out.writeLine("bucket,start_utc,end_utc,field,count,min,max,mean,out_of_limits");
    // When recordTimes leaves a bound unset, only the header is printed.
    if (from && to) {
        const std::optional<BucketRead> read =
            readBuckets(db, fields, *from, std::max(*from, *to), buckets, includeEnd, error);
        if (!read) return cannotRead(archivePath, error);
        std::string line;
        // edges[i] and edges[i + 1] bound bucket i, so the read holds buckets + 1 edges; lines go
        // bucket by bucket, numbered from 1, each bucket's fields in the order named.
        for (int i = 0; i < buckets; ++i) {
            for (std::size_t k = 0; k < fields.size(); ++k) {
                const FieldBucket& b = read->buckets[i][k];
                line = std::to_string(i + 1);
                line += ',';
                appendUtcMilliseconds(line, read->edges[i]);
                line += ',';
                appendUtcMilliseconds(line, read->edges[i + 1]);
                line += ',';
                line += limitsKey(fields[k]);
                line += ',';
                line += std::to_string(b.count);
                line += ',';
                // An empty bucket has a count of 0 and empty minimum, maximum and mean, so mean()
                // is called only when there are samples.
                if (b.count > 0) {
                    appendValue(line, b.min);
                    line += ',';
                    appendValue(line, b.max);
                    line += ',';
                    appendValue(line, b.mean());
                } else {
                    line += ",,";  // no minimum, maximum or mean
                }
                line += ',';
                // out_of_limits is left empty without a limits file and for a field the file gives
                // no limits.
                if (limits && (*limits)[fields[k]]) line += std::to_string(b.outOfLimits);
                out.writeLine(line);
            }
        }
    }
    std::string ignored;
    // The read transaction ends with a COMMIT whose failure is not told: nothing was written in
    // it, and every line has already gone to the writer.
    execute(db, "COMMIT", ignored);
    if (const std::optional<FileError> writeError = out.finish()) {
        std::fprintf(stderr, "quernavil: cannot write %s\n", writeError->text().c_str());
        return 1;
    }
    return 0;
}

}  // namespace quernavil
