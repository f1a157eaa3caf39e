/*
 * Reads the limits text line by line into a table of optional limit bands, classifies a value
 * against a band, and writes the report of skipped lines. parseLimits cuts comments, skips blank
 * lines and splits each line at its first "=". fieldNamed resolves the key against limitsKey of
 * every field, and a field given a second time is refused. readLimits takes a trailing "after N"
 * off first, then reads exactly four comma-separated limits and checks that the present ones do
 * not decrease. A faulty line marks no field, so a later valid line for that field is still taken.
 */
#include "field_limits.h"

#include <charconv>
#include <cmath>

namespace quernavil {

namespace {

// Spaces, tabs and CR are stripped, so a file with CR LF line ends reads the same as one with LF.
// Text of only these characters gives an empty view.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The 47 keys are built once, on the first call, and then compared in index order, so a lookup is
// a linear scan.
std::optional<int> fieldNamed(std::string_view key) {
    static const std::array<std::string, fieldCount> keys = [] {
        std::array<std::string, fieldCount> all;
        for (int field = 0; field < fieldCount; ++field) all[field] = limitsKey(field);
        return all;
    }();
    for (int field = 0; field < fieldCount; ++field) {
        if (keys[field] == key) return field;
    }
    return std::nullopt;
}

// Text of the file as a message quotes it: at most a few words, each byte that
// is not printable ASCII shown as "?".
std::string quoted(std::string_view text) {
    // At most 24 bytes are shown. A 30-byte key, for example, becomes its first 24 bytes followed
    // by "...", all inside quotes.
    constexpr std::size_t longest = 24;
    std::string shown = "\"";
    for (const char c : text.substr(0, longest)) shown += c >= ' ' && c <= '~' ? c : '?';
    if (text.size() > longest) shown += "...";
    return shown + "\"";
}

// One limit: a finite decimal number, or "-" for none. False when it is neither.
bool readLimit(std::string_view text, std::optional<double>& limit) {
    // A lone "-" returns true and leaves the slot empty. A leading "+" is dropped because
    // std::from_chars does not accept one.
    text = trimmed(text);
    if (text == "-") return true;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [stop, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse must consume the whole item, so "3.3V" fails at the V. An empty item fails too, as
    // does "inf" or "nan", which from_chars reads but isfinite refuses.
    if (text.empty() || problem != std::errc() || stop != text.data() + text.size() ||
        !std::isfinite(value)) {
        return false;
    }
    limit = value;
    return true;
}

// The largest "after N": a week of samples at one a second.
constexpr int mostAfter = 604800;

// Takes a trailing "after N" off the value part into `after`; false when the
// clause is there but N is not a whole number from 1 to mostAfter.
bool takeAfter(std::string_view& text, int& after, std::string& error) {
    // Uses the last "after" in the text, and only when a space or tab stands before it. Otherwise
    // the text is left whole, and any stray word then fails as a limit. Example: "-, -, 5.6, 6.0
    // after 3" sets after to 3 and leaves "-, -, 5.6, 6.0 ".
    text = trimmed(text);
    const std::size_t word = text.rfind("after");
    if (word == std::string_view::npos || word == 0 ||
        (text[word - 1] != ' ' && text[word - 1] != '\t')) {
        return true;
    }
    const std::string_view number = trimmed(text.substr(word + 5));
    // A comma after the word puts "after" inside an earlier item rather than at the end, so the
    // clause is treated as absent.
    if (number.find(',') != std::string_view::npos) return true;  // not the last item
    int value = 0;
    const auto [stop, problem] =
        std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || problem != std::errc() || stop != number.data() + number.size() ||
        value < 1 || value > mostAfter) {
        error = "\"after\" takes a whole number of samples from 1 to " + std::to_string(mostAfter);
        return false;
    }
    after = value;
    text = text.substr(0, word);
    return true;
}

// The limits of a line's value part, or an error message.
std::optional<FieldLimits> readLimits(std::string_view text, std::string& error) {
    FieldLimits limits;
    // The after clause is taken off before the commas are split, because N would otherwise stick
    // to the red-high item.
    if (!takeAfter(text, limits.after, error)) return std::nullopt;
    std::optional<double>* slots[] = {&limits.redLow, &limits.yellowLow, &limits.yellowHigh,
                                      &limits.redHigh};
    std::size_t start = 0;
    // Each of the first three items must end at a comma and the fourth must have none, so exactly
    // three commas pass. Example: "1,2,3" fails at the third item, and "1,2,3,4,5" fails at the
    // fourth.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        const bool last = i == 3;
        if (last != (comma == std::string_view::npos)) {
            error =
                "give four limits separated by commas: red-low, yellow-low, yellow-high, "
                "red-high (\"-\" for none)";
            return std::nullopt;
        }
        const std::string_view item =
            text.substr(start, last ? std::string_view::npos : comma - start);
        if (!readLimit(item, *slots[i])) {
            error = quoted(trimmed(item)) + " is not a number or \"-\"";
            return std::nullopt;
        }
        // After the fourth item comma is npos, and start wraps to 0, but the loop has already
        // ended and start is not read again.
        start = comma + 1;
    }
    // Only present limits are compared, and equal neighbours are allowed. Example: "-, 3.5, 3.0,
    // -" fails because 3.0 is below 3.5, while "3, 3, 3, 3" passes.
    std::optional<double> previous;
    for (const std::optional<double>* slot : slots) {
        if (!*slot) continue;
        if (previous && **slot < *previous) {
            error = "limits must not decrease from red-low to red-high";
            return std::nullopt;
        }
        previous = *slot;
    }
    return limits;
}

}  // namespace

// Type name, a point, then the column. Field 18, for example, is V1_RL column 5, so its key is
// "V1_RL.5".
std::string limitsKey(int field) {
    const FieldDescriptor& d = FieldCatalogue::descriptor(field);
    return std::string(nameOf(d.recordType)) + "." + std::to_string(d.column);
}

// Red is tested before yellow, so a value beyond both is Red. The comparisons are strict, so a
// value equal to a limit counts as inside it. A NaN value fails every comparison and comes out
// Normal.
LimitState limitState(const FieldLimits& limits, double value) {
    if ((limits.redLow && value < *limits.redLow) || (limits.redHigh && value > *limits.redHigh)) {
        return LimitState::Red;
    }
    if ((limits.yellowLow && value < *limits.yellowLow) ||
        (limits.yellowHigh && value > *limits.yellowHigh)) {
        return LimitState::Yellow;
    }
    return LimitState::Normal;
}

LimitsTable parseLimits(std::string_view text) {
    LimitsTable table;
    const auto fault = [&table](int line, std::string message) {
        if (table.faultyLines++ < limitsErrorsNamed)
            table.errors.push_back({line, std::move(message)});
    };
    // The line number on which each field was accepted. Zero means not yet, which is safe because
    // line numbers start at 1.
    std::array<int, fieldCount> givenOn{};
    int number = 0;
    while (!text.empty()) {
        // Splits at LF. A last line without a newline is still read, and a final newline ends the
        // loop without adding an empty line.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        // The comment is cut off before trimming, so "EM_MN.1 = 1,2,3,4 # note" keeps only the
        // part before "#".
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) continue;

        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            fault(number, "expected FIELD = red-low, yellow-low, yellow-high, red-high");
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::optional<int> field = fieldNamed(key);
        if (!field) {
            fault(number, "unknown field " + quoted(key) +
                              " (a record type, a point and a column, as EM_MN.1)");
            continue;
        }
        if (givenOn[*field] != 0) {
            fault(number, std::string(key) + " was given on line " +
                              std::to_string(givenOn[*field]) + " already");
            continue;
        }
        std::string error;
        // The value part is everything after the first "=", so a second "=" ends up in a limit
        // item and fails there.
        const std::optional<FieldLimits> limits = readLimits(line.substr(equals + 1), error);
        if (!limits) {
            fault(number, std::move(error));
            continue;
        }
        givenOn[*field] = number;
        table.fields[*field] = *limits;
    }
    return table;
}

// Worked example: 13 faulty lines name 10 and end with "... and 3 more faulty lines". With 11, the
// ending is "... and 1 more faulty line".
std::string limitsErrorReport(std::string_view fileName, const LimitsTable& table) {
    if (table.faultyLines == 0) return {};
    std::string report = "Lines of the limits file that were skipped:";
    for (const LimitsError& e : table.errors) {
        report.append("\n").append(fileName).append(":").append(std::to_string(e.line));
        report.append(": ").append(e.message);
    }
    if (const std::size_t more = table.faultyLines - table.errors.size(); more > 0) {
        report.append("\n... and ").append(std::to_string(more)).append(" more faulty line");
        if (more > 1) report.append("s");
    }
    return report;
}

}  // namespace quernavil
