/*
 * Checks parseLimits, which reads lines of the form "RECORD.column = redLow, yellowLow,
 * yellowHigh, redHigh", each with an optional "after N", into a table indexed by field number. A
 * "-" marks a missing limit and "#" starts a comment. Each faulty line is skipped and recorded by
 * its line number; only the first few get a message, the rest are counted, and limitsErrorReport
 * turns them into text. It also checks limitState, limitsKey, and that the example limits file
 * parses without a fault.
 */
#include "field_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace quernavil {
namespace {

TEST(FieldLimits, ReadsGoodLinesAndReportsEachFaultyLineByNumber) {
    // Lines are numbered from 1, counting blank and comment lines, and CRLF endings are accepted.
    // EM_MN.1 maps to field 0 and A1_POSITION.2 to field 46.
    const LimitsTable table = parseLimits(
        "# power\r\n"
        "EM_MN.1 = 3.3, 3.5, 4.3, 4.5   # Voltage\r\n"
        "\n"
        "EM_MN.9 = 1, 2, 3, 4\n"  // 4: no such column
        "A1_POSITION.2 = -, -10, 10, -\n"
        "EM_MN.1 = 1, 2, 3, 4\n"    // 6: given again
        "CU_L.2 = 1, 2, 3\n"        // 7: three limits
        "CU_L.2 = 1, 2, x, 4\n"     // 8: not a number
        "CU_L.2 = 4, 3, 2, 1\n"     // 9: decreasing
        "CU_L.2 1 2 3 4\n"          // 10: no "="
        "CU_L.2 = 1, 2, 3, 4, 5\n"  // 11: five limits
        "CU_L.2 = 1, 2, inf, 4");   // 12: not finite, no final LF

    ASSERT_TRUE(table.fields[0]);
    EXPECT_EQ(table.fields[0]->redLow, 3.3);
    EXPECT_EQ(table.fields[0]->redHigh, 4.5) << "the later line for the field is ignored";
    ASSERT_TRUE(table.fields[46]);
    EXPECT_FALSE(table.fields[46]->redLow);
    EXPECT_EQ(table.fields[46]->yellowLow, -10);
    EXPECT_FALSE(table.fields[31]);

    std::vector<int> lines;
    for (const LimitsError& e : table.errors) lines.push_back(e.line);
    EXPECT_EQ(lines, (std::vector<int>{4, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_NE(table.errors[0].message.find("EM_MN.9"), std::string::npos);
    // A field given twice keeps its first line, and the error for the repeat points back to that
    // line.
    EXPECT_NE(table.errors[1].message.find("line 2"), std::string::npos);
}

// A file of nothing but faults, some of them binary: the first few are named,
// each quoting at most a few printable words of the line, and the rest counted.
TEST(FieldLimits, AFileOfFaultsNamesTheFirstFewAndCountsTheRest) {
    std::string text = "EM_MN.1 = 3.3, 3.5, 4.3, 4.5\n";
    // The control bytes and 0xFF of this key come out as '?' in the message, cut after 24
    // characters with "...".
    text += std::string(5000, '\x01') + "\xff = 1, 2, 3, 4\n";
    text += "EM_MN.2 = 1, 2, " + std::string(3000, '7') + "x, 4\n";
    for (int i = 0; i < 200000; ++i) text += "EM_MN.99 = 1, 2, 3, 4\n";

    const LimitsTable table = parseLimits(text);

    EXPECT_TRUE(table.fields[0]) << "the good line still counts";
    // The two long faulty lines plus 200000 unknown fields; only the first line is good.
    EXPECT_EQ(table.faultyLines, 200002u);
    ASSERT_EQ(table.errors.size(), limitsErrorsNamed);
    EXPECT_TRUE(
        table.errors[0].message.starts_with("unknown field \"" + std::string(24, '?') + "...\" ("))
        << table.errors[0].message.substr(0, 80);
    EXPECT_EQ(table.errors[1].message,
              "\"" + std::string(24, '7') + "...\" is not a number or \"-\"");
    EXPECT_EQ(table.errors[9].line, 11);

    const std::string report = limitsErrorReport("limits.txt", table);
    EXPECT_TRUE(report.starts_with(
        "Lines of the limits file that were skipped:\nlimits.txt:2: unknown field"))
        << report;
    EXPECT_TRUE(
        report.ends_with("\nlimits.txt:11: unknown field \"EM_MN.99\" (a record type, a point "
                         "and a column, as EM_MN.1)\n... and 199992 more faulty lines"))
        << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 11);
    // A table with no faulty line gives an empty report, not a bare heading.
    EXPECT_EQ(limitsErrorReport("limits.txt", parseLimits("EM_MN.1 = 1, 2, 3, 4\n")), "");
}

TEST(FieldLimits, AnAlarmAfterNSamples) {
    // "after N" must follow the four limits after a blank (a space or a tab), before any comment,
    // and N must be a whole number of at least 1 that fits. A line without it gets 1.
    const LimitsTable table = parseLimits(
        "EM_MN.1 = 3.6, 3.8, 4.15, 4.3 after 3\n"
        "EM_MN.2 = -, -, 5.6, 6.0\tafter\t12   # solar\n"
        "EM_MN.3 = 1, 2, 3, 4\n"
        "EM_MN.4 = 1, 2, 3, - after 1\n"
        "EM_MN.5 = 1, 2, 3, 4 after 0\n"            // 5: below 1
        "EM_MN.6 = 1, 2, 3, 4 after 2.5\n"          // 6: not whole
        "EM_MN.7 = 1, 2, 3, 4 after\n"              // 7: no number
        "ER_MN.1 = 1, 2, 3, 4after 2\n"             // 8: no blank before it
        "ER_MN.2 = 1, 2, 3, 4 after 99999999999\n"  // 9: too many
        "ER_MN.3 = 1 after 2, 2, 3, 4\n");          // 10: not at the end
    ASSERT_TRUE(table.fields[0] && table.fields[1] && table.fields[2] && table.fields[3]);
    EXPECT_EQ(table.fields[0]->after, 3);
    EXPECT_EQ(table.fields[0]->redHigh, 4.3);
    EXPECT_EQ(table.fields[1]->after, 12);
    EXPECT_EQ(table.fields[1]->redHigh, 6.0);
    EXPECT_EQ(table.fields[2]->after, 1) << "one sample out is an alarm unless told otherwise";
    EXPECT_EQ(table.fields[3]->after, 1);
    EXPECT_FALSE(table.fields[3]->redHigh);

    std::vector<int> lines;
    for (const LimitsError& e : table.errors) lines.push_back(e.line);
    EXPECT_EQ(lines, (std::vector<int>{5, 6, 7, 8, 9, 10}));
    EXPECT_NE(table.errors[0].message.find("\"after\" takes a whole number"), std::string::npos);
}

TEST(FieldLimits, StateOfAValue) {
    // A value on a limit falls in the milder band: 1 is yellow, not red, and 2 and 8 are normal.
    const FieldLimits limits{1, 2, 8, 9};
    const struct {
        double value;
        LimitState state;
    } cases[] = {{0.5, LimitState::Red},  {1, LimitState::Yellow},   {2, LimitState::Normal},
                 {8, LimitState::Normal}, {8.5, LimitState::Yellow}, {9.5, LimitState::Red}};
    for (const auto& c : cases) EXPECT_EQ(limitState(limits, c.value), c.state) << c.value;
    EXPECT_EQ(limitState(FieldLimits{}, 1e300), LimitState::Normal);
    EXPECT_EQ(limitsKey(0), "EM_MN.1");
    EXPECT_EQ(limitsKey(46), "A1_POSITION.2");
}

TEST(FieldLimits, TheExampleFileHasNoFaultyLine) {
    // Binary mode keeps the file's bytes, CR included, as parseLimits would get them.
    std::ifstream in(QUERNAVIL_EXAMPLES "/limits.txt", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const LimitsTable table = parseLimits(text);
    // The streamed message runs only when the check fails, so front() is read only when there is
    // an error.
    EXPECT_TRUE(table.errors.empty()) << table.errors.front().message;
    EXPECT_TRUE(table.fields[0]);
}

}  // namespace
}  // namespace quernavil
