// The summary pyramid: a bucketed read answers exactly what reading every
// record gives, for any range and bucket count, kept up to date by appends and
// made anew with other limits; and a single sample out of limits is never lost.
#include "archive_pyramid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "archive.h"
#include "archive_test_support.h"
#include "archive_writer.h"
#include "field_catalogue.h"

namespace quernavil {
namespace {

using test::ArchiveTest;

struct Sample {
    RecordType type;
    double time;
    std::array<double, 7> values;
    int valueCount;
};

// Writes the samples as records, `perBatch` to a transaction, the pyramid
// folding them in whenever `foldAfter` wait for it; with `finish` all of them
// at the end, without it some are left to be read from the records.
void store(Archive& archive, const std::vector<Sample>& samples, std::size_t perBatch,
           std::uint64_t foldAfter, bool finish) {
    ArchiveWriter writer(archive);
    writer.setFoldAfter(foldAfter);
    std::string error;
    std::uint64_t position = archive.info(error)->frames;
    for (const Sample& s : samples) {
        const std::string text = std::string(nameOf(s.type)) + "," + std::to_string(s.time) + "," +
                                 std::to_string(s.values[0]) + "#" + std::to_string(position);
        ArchiveReception r;
        r.source = "mission.kss";
        r.position = position++;
        r.result = "stored";
        r.frame = text;
        r.length = text.size();
        r.type = s.type;
        r.time = s.time;
        r.values = s.values;
        r.valueCount = s.valueCount;
        r.text = text;
        ASSERT_TRUE(writer.add(r)) << writer.error();
        if (writer.pending() >= perBatch) {
            ASSERT_TRUE(writer.commit()) << writer.error();
        }
    }
    ASSERT_TRUE(finish ? writer.finish() : writer.commit()) << writer.error();
}

// Every record of every field read one by one and put in its bucket.
std::vector<std::vector<FieldBucket>> bruteForce(Archive& archive, const std::vector<int>& fields,
                                                 const std::vector<double>& edges, bool includeEnd,
                                                 const PyramidLimits& limits) {
    const std::size_t n = edges.size() - 1;
    std::vector<std::vector<FieldBucket>> buckets(n, std::vector<FieldBucket>(fields.size()));
    std::string error;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const FieldDescriptor& d = FieldCatalogue::descriptor(fields[k]);
        auto cursor = archive.readField(d.recordType, d.column, -INFINITY, INFINITY, error);
        while (const auto s = cursor->next()) {
            if (!std::isfinite(s->value) || s->time < edges.front()) continue;
            if (s->time > edges.back() || (s->time == edges.back() && !includeEnd)) continue;
            auto i = static_cast<std::size_t>(
                std::upper_bound(edges.begin(), edges.end(), s->time) - edges.begin() - 1);
            i = std::min(i, n - 1);
            FieldBucket& b = buckets[i][k];
            b.min = b.count == 0 ? s->value : std::min(b.min, s->value);
            b.max = b.count == 0 ? s->value : std::max(b.max, s->value);
            b.sum += s->value;
            ++b.count;
            const LimitState state = sampleState(limits[fields[k]], s->value);
            b.outOfLimits += state != LimitState::Normal ? 1 : 0;
            b.redOutOfLimits += state == LimitState::Red ? 1 : 0;
        }
    }
    return buckets;
}

void expectSame(const BucketRead& read, const std::vector<std::vector<FieldBucket>>& expected,
                const std::string& what) {
    ASSERT_EQ(read.buckets.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        for (std::size_t k = 0; k < expected[i].size(); ++k) {
            const FieldBucket& got = read.buckets[i][k];
            const FieldBucket& want = expected[i][k];
            ASSERT_EQ(got.count, want.count) << what << " bucket " << i << " field " << k;
            ASSERT_EQ(got.outOfLimits, want.outOfLimits) << what << " bucket " << i;
            ASSERT_EQ(got.redOutOfLimits, want.redOutOfLimits) << what << " bucket " << i;
            if (want.count == 0) continue;
            ASSERT_EQ(got.min, want.min) << what << " bucket " << i;
            ASSERT_EQ(got.max, want.max) << what << " bucket " << i;
            // Sums added in another order differ in the last bits only.
            ASSERT_NEAR(got.sum, want.sum, 1e-9 * std::max(1.0, std::abs(want.sum)))
                << what << " bucket " << i;
        }
    }
}

PyramidLimits someLimits(double high) {
    PyramidLimits limits;
    FieldLimits gyro;
    gyro.yellowHigh = high;
    gyro.redLow = -200;
    limits[fieldOf(RecordType::A1_GYRO, 1)] = gyro;
    FieldLimits voltage;
    voltage.redHigh = 2400;
    limits[fieldOf(RecordType::EM_MN, 2)] = voltage;
    return limits;
}

bool setLimits(Archive& archive, const PyramidLimits& limits) {
    std::string error;
    sqlite3* db = archive.connection();
    return execute(db, "BEGIN IMMEDIATE", error) && rebuildPyramid(db, limits, error) &&
           execute(db, "COMMIT", error);
}

class ArchivePyramid : public ArchiveTest {};

TEST_F(ArchivePyramid, AnswersWhatReadingEveryRecordGivesForAnyRangeAndBucketCount) {
    std::mt19937_64 random(27);
    // Passes of a few minutes scattered over three years, whole and odd seconds,
    // partial records, non-finite values; appended in time order and out of it.
    std::vector<Sample> samples;
    const double start = 1.6e9;
    std::uniform_real_distribution<double> passStart(start, start + 3 * 365.25 * 86400);
    std::uniform_int_distribution<int> value(-1000, 10000);
    for (int pass = 0; pass < 150; ++pass) {
        double t = std::floor(passStart(random));
        for (int k = 0; k < 60; ++k) {
            t += (k % 7 == 0) ? 0.5 : 9;  // some times share a second
            const RecordType type = k % 3 == 0 ? RecordType::EM_MN : RecordType::A1_GYRO;
            Sample s{type, t, {}, columnsUsed(type)};
            for (double& v : s.values) v = value(random) / 4.0;
            if (k % 11 == 0) s.valueCount = 1;
            if (k % 13 == 0) s.values[0] = INFINITY;
            samples.push_back(s);
        }
    }
    std::shuffle(samples.begin() + samples.size() / 2, samples.end(), random);

    std::string error;
    auto archive = Archive::open(dir.path("a.sqlite"), Archive::Access::Write, error);
    ASSERT_TRUE(archive) << error;
    // Half before the limits are given, half after: appends count with the
    // limits in force. The second half is folded into the pyramid now and then,
    // the last of it is left to be read from the records until round 30.
    PyramidLimits limits = someLimits(2000);
    store(*archive, {samples.begin(), samples.begin() + samples.size() / 2}, 500, 1, true);
    ASSERT_TRUE(setLimits(*archive, limits));
    store(*archive, {samples.begin() + samples.size() / 2, samples.end()}, 333, 1000, false);
    ASSERT_GT(*pyramidTail(archive->connection(), error), 0);

    const std::vector<int> fields = {fieldOf(RecordType::A1_GYRO, 1), fieldOf(RecordType::EM_MN, 2),
                                     fieldOf(RecordType::EM_MN, 7),
                                     fieldOf(RecordType::A1_GYRO, 3)};
    const auto info = archive->info(error);
    ASSERT_TRUE(info) << error;
    std::uniform_real_distribution<double> anywhere(*info->firstTime - 86400,
                                                    *info->lastTime + 86400);
    std::uniform_int_distribution<int> counts(1, 3000);
    int levelsSeen = 0;
    for (int round = 0; round < 60; ++round) {
        if (round == 30) {  // other limits: the counts are made anew
            limits = someLimits(1000);
            ASSERT_TRUE(setLimits(*archive, limits));
        }
        double from = anywhere(random), to = anywhere(random);
        if (from > to) std::swap(from, to);
        if (round % 4 == 1) to = from + (to - from) / 1000;  // zoomed in: hours or days
        if (round % 4 == 2) {  // edges on whole pyramid buckets of some level
            const double w = pyramidWidth(round % pyramidLevels);
            from = std::floor(from / w) * w;
            to = from + w * (1 + round % 5);
        }
        if (round == 3) {  // the whole archive, the last bucket holding the last time
            from = *info->firstTime;
            to = *info->lastTime;
        }
        const int n = round % 5 == 0 ? 1 : counts(random);
        const bool includeEnd = round == 3 || round % 7 == 0;
        const auto read =
            readBuckets(archive->connection(), fields, from, to, n, includeEnd, error);
        ASSERT_TRUE(read) << error;
        levelsSeen |= 1 << (read->level + 1);
        expectSame(*read, bruteForce(*archive, fields, read->edges, includeEnd, limits),
                   "round " + std::to_string(round) + " n " + std::to_string(n));
    }
    // The rounds read the records alone, and several levels of the pyramid.
    EXPECT_TRUE(levelsSeen & 1);
    EXPECT_GE(__builtin_popcount(levelsSeen), 5);
}

TEST_F(ArchivePyramid, CountsOnePlantedSampleOutOfLimitsInOneBucketAtEveryZoom) {
    // 200,000 samples of one field within its limits, one every 12 s in passes
    // of ten minutes about once a day over ten years, and one beyond its yellow limit.
    constexpr int total = 200000;
    std::vector<Sample> samples;
    samples.reserve(total);
    const double start = 1.5e9;
    const int planted = 123457;
    double plantedTime = 0;
    for (int i = 0; i < total; ++i) {
        const double t = start + (i / 50) * 79000.0 + (i % 50) * 12.0;
        Sample s{RecordType::A1_GYRO, t, {}, 3};
        s.values = {i == planted ? 2000.5 : static_cast<double>(i % 1000), 1, 2};
        if (i == planted) plantedTime = t;
        samples.push_back(s);
    }
    std::string error;
    auto archive = Archive::open(dir.path("a.sqlite"), Archive::Access::Write, error);
    ASSERT_TRUE(archive) << error;
    ASSERT_TRUE(setLimits(*archive, someLimits(2000)));
    store(*archive, samples, 32768, ArchiveWriter::defaultFoldAfter, true);
    ASSERT_EQ(*pyramidTail(archive->connection(), error), 0);
    const int field = fieldOf(RecordType::A1_GYRO, 1);
    const double first = samples.front().time, last = samples.back().time;

    const auto countOut = [&](double from, double to, int n, bool includeEnd) {
        const auto read =
            readBuckets(archive->connection(), {field}, from, to, n, includeEnd, error);
        EXPECT_TRUE(read) << error;
        int marked = 0;
        std::uint64_t out = 0;
        for (int i = 0; read && i < n; ++i) {
            const FieldBucket& b = read->buckets[i][0];
            if (b.outOfLimits > 0) {
                ++marked;
                out += b.outOfLimits;
                EXPECT_LE(read->edges[i], plantedTime);
                EXPECT_GT(read->edges[i + 1], plantedTime);
            }
        }
        EXPECT_EQ(marked, 1) << from << " " << to << " " << n;
        EXPECT_EQ(out, 1u);
        return read ? read->level : -2;
    };
    for (const int n : {1, 7, 1000, 100000}) countOut(first, last, n, true);
    // From the whole mission down to the planted sample's pass, halving the
    // range around it at each step: every level but the 30-year one is read
    // (it serves ranges wider than the mission), and the records alone.
    std::uint32_t levels = 0;
    for (double half = (last - first); half > 300; half /= 2) {
        for (const int n : {1, 7, 1000}) {
            levels |= 1u << (countOut(plantedTime - half, plantedTime + half, n, false) + 1);
        }
    }
    EXPECT_EQ(levels, (1u << pyramidLevels) - 1) << "levels read: " << levels;
}

}  // namespace
}  // namespace quernavil
