/*
 * Checks the request helpers against fixed examples: degree text with a hemisphere letter, UTC
 * timestamps with milliseconds, the form-encoded request body built from a station, and station
 * checks. Each test drives a table of cases through one helper and compares exact strings.
 */
#include "sids_request.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quernavil {
namespace {

// Rounding decides the letter. -0.000004 rounds to zero and takes N/E, while -0.000006 rounds to
// 0.00001 and keeps S/W. 8.955644 rounds down to 8.95564.
TEST(SidsRequest, DegreesHaveFiveDecimalsAndAHemisphere) {
    const struct {
        double degrees;
        const char* latitude;
        const char* longitude;
    } cases[] = {
        {49.73145, "49.73145N", "49.73145E"}, {-33.8688, "33.86880S", "33.86880W"},
        {8.955644, "8.95564N", "8.95564E"},   {0.000004, "0.00000N", "0.00000E"},
        {-0.000004, "0.00000N", "0.00000E"},  {-0.000006, "0.00001S", "0.00001W"},
        {-180, "180.00000S", "180.00000W"},   {90, "90.00000N", "90.00000E"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sidsDegrees(c.degrees, 'N', 'S'), c.latitude) << c.degrees;
        EXPECT_EQ(sidsDegrees(c.degrees, 'E', 'W'), c.longitude) << c.degrees;
    }
}

TEST(SidsRequest, TimestampIsUtcWithMilliseconds) {
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1599920585123, "2020-09-12T14:23:05.123Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        // The stamp is appended after the existing "x", not written over it.
        EXPECT_TRUE(appendSidsTimestamp(out, c.ms));
        EXPECT_EQ(out, std::string("x") + c.text);
    }
    std::string out;
    EXPECT_FALSE(appendSidsTimestamp(out, -1));
    // 253402300800000 is one millisecond past 9999-12-31T23:59:59.999. Like -1 it fails and adds
    // nothing to the string.
    EXPECT_FALSE(appendSidsTimestamp(out, 253402300800000));
    EXPECT_EQ(out, "");
}

TEST(SidsRequest, BodyHasEveryFieldInOrderFormEncoded) {
    const SidsRequestBuilder builder({47963, "DL/QX7ZB-1 x", 49.73145, 8.95564});
    std::string body;
    // The five frame bytes, including a NUL, appear as upper-case hex 009FC02061. In the source,
    // "/" becomes %2F and the space becomes "+", and the timestamp's colons become %3A.
    ASSERT_TRUE(builder.appendBody(body, 1599920585123, std::string("\x00\x9f\xc0 a", 5)));
    EXPECT_EQ(body,
              "noradID=47963&source=DL%2FQX7ZB-1+x&timestamp=2020-09-12T14%3A23%3A05.123Z"
              "&frame=009FC02061&locator=longLat&longitude=8.95564E&latitude=49.73145N");
    const std::string before = body;
    EXPECT_FALSE(builder.appendBody(body, -5, "a"));
    EXPECT_FALSE(builder.appendBody(body, 253402300800000, "a"));
    // Failed appends leave the body exactly as it was.
    EXPECT_EQ(body, before);
}

// The builder keeps the date of the last second written: each body still
// carries its own time, whether the next frame comes in the same second, a
// later one, the next day or (a clock set back) an earlier one.
TEST(SidsRequest, EachBodyCarriesItsOwnTimeFrameAfterFrame) {
    const SidsRequestBuilder builder({47963, "QX7ZB", 49.73145, 8.95564});
    // The times cover the same second, the next second, an earlier second, the last millisecond
    // before midnight and midnight itself (1599955200000), then the epoch and the latest time
    // allowed.
    for (const std::int64_t ms :
         {1599920585123LL, 1599920585999LL, 1599920586000LL, 1599920585001LL, 1599955199999LL,
          1599955200000LL, 0LL, 253402300799999LL}) {
        std::string body, stamp, encoded;
        ASSERT_TRUE(builder.appendBody(body, ms, "a"));
        ASSERT_TRUE(appendSidsTimestamp(stamp, ms));
        appendFormEncoded(encoded, stamp);
        EXPECT_NE(body.find("&timestamp=" + encoded + "&frame=61&"), std::string::npos)
            << ms << ": " << body;
    }
}

TEST(SidsRequest, StationProblemsNameTheOption) {
    const SidsStation good{47963, "QX7ZB", 49.7, 8.9};
    EXPECT_FALSE(sidsStationProblem(good));
    const struct {
        SidsStation station;
        const char* option;
    } cases[] = {
        {{0, "QX7ZB", 0, 0}, "--norad"},   {{1, "", 0, 0}, "--callsign"},
        {{1, "QX 7", 0, 0}, "--callsign"}, {{1, "Q", 90.1, 0}, "--latitude"},
        {{1, "Q", NAN, 0}, "--latitude"},  {{1, "Q", 0, -180.5}, "--longitude"},
    };
    for (const auto& c : cases) {
        const auto problem = sidsStationProblem(c.station);
        ASSERT_TRUE(problem);
        // A NAN latitude is rejected like one out of range, and every message begins with the
        // option of the bad field.
        EXPECT_TRUE(problem->starts_with(c.option)) << *problem;
    }
}

}  // namespace
}  // namespace quernavil
