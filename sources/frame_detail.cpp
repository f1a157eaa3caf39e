/*
 * Builds the frames window's texts for one ledger frame. frameDetailText joins a header, the
 * result with shownDetail's reason, a repeat note from sameBytesSince, the call signs, the
 * telemetry items, the row the frame became and a hex dump. Rejection reasons are worked out again
 * from the frame's bytes through cutTelemetryText. FrameSearch turns a search once into lower-case
 * text and, where it can, hexadecimal bytes, so each frame's test is a plain search.
 */
#include "frame_detail.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "conversions.h"
#include "field_catalogue.h"
#include "hex_text.h"

namespace quernavil {

namespace {

constexpr std::size_t dumpWidth = 16;

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void appendItems(std::string& out, std::string_view text) {
    std::size_t start = 0;
    int item = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != ';') continue;
        out += "  " + std::to_string(item++) + ": ";
        out += text.substr(start, i - start);
        out += "\n";
        start = i + 1;
    }
}

// Writes nothing when the store has no such row. The time is values[0], and each field of the
// record type, from first to last inclusive, is read at its descriptor's column.
void appendRow(std::string& out, const LedgerFrame& frame, const TelemetryStore& store) {
    const TelemetryRow* row = store.rowAt(frame.type, frame.row);
    if (row == nullptr) return;
    out += "\nRow ";
    out += std::to_string(frame.row);
    out += " of ";
    out += nameOf(frame.type);
    out += ":\n  time: ";
    out += valueText(row->values[0]);
    out += "\n";
    const auto fields = FieldCatalogue::fieldsOf(frame.type);
    for (int field = fields.first; field <= fields.last; ++field) {
        const FieldDescriptor& d = FieldCatalogue::descriptor(field);
        out += "  ";
        out += d.caption;
        out += ": ";
        out += valueText(row->values[static_cast<std::size_t>(d.column)]);
        if (!d.unit.empty()) {
            out += " ";
            out += d.unit;
        }
        out += "\n";
    }
}

// The first two items of a telemetry text: what names its record type.
std::pair<std::string_view, std::string_view> typeItems(std::string_view text) {
    // For "EM,MN,12" this gives "EM" and "MN"; text with no separator comes back whole, with an
    // empty second item.
    const std::size_t first = text.find_first_of(",;");
    if (first == std::string_view::npos) return {text, {}};
    const std::string_view rest = text.substr(first + 1);
    return {text.substr(0, first), rest.substr(0, rest.find_first_of(",;"))};
}

// One more than the number of separators, so "a,,b" counts 3; empty text counts 0.
std::size_t itemCount(std::string_view text) {
    if (text.empty()) return 0;
    return 1 + static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
                                                      [](char c) { return c == ',' || c == ';'; }));
}

}  // namespace

// A backslash is doubled before the printable test because it is printable itself; otherwise it
// could not be told apart from the start of an escape. Every other byte outside 0x20 to 0x7E
// becomes \x followed by appendHexByte's digits.
void appendEscaped(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            out.push_back(c);
        } else {
            out += "\\x";
            appendHexByte(out, b);
        }
    }
}

void appendRejectionReason(std::string& out, const LedgerFrame& frame) {
    const std::string_view text = cutTelemetryText(frame.bytes);
    // Results with no case here append nothing, so shownDetail holds only appendDetail's text for
    // them.
    switch (frame.result) {
        case FrameResult::UnknownType: {
            const auto [first, second] = typeItems(text);
            out += "no record type \"";
            appendEscaped(out, first);
            out += ",";
            appendEscaped(out, second);
            out += "\"";
            break;
        }
        case FrameResult::TooFewItems:
            out += std::to_string(itemCount(text));
            // Singular only for exactly one item: "1 item; a record has at least 3".
            out += itemCount(text) == 1 ? " item" : " items";
            out += "; a record has at least 3";
            break;
        case FrameResult::SeriesFull: {
            const auto [first, second] = typeItems(text);
            out += "the ";
            appendEscaped(out, first);
            out += "_";
            appendEscaped(out, second);
            out += " series holds all the rows it can";
            break;
        }
        case FrameResult::TooShort:
            out += std::to_string(frame.length);
            out += " bytes: too short to carry telemetry";
            break;
        case FrameResult::TooLong:
            out += std::to_string(frame.length);
            out += " bytes: more than this source takes";
            break;
        case FrameResult::Repeat:
            out += "the same line as the one before it";
            break;
        default:
            break;
    }
}

std::string shownDetail(const LedgerFrame& frame) {
    std::string out;
    frame.appendDetail(out);
    appendRejectionReason(out, frame);
    return out;
}

// Walks back from `index` while the frame before is from the same source, also made a row and has
// the same bytes. If frames 5 to 8 are such copies, index 8 gives frame 5's n. It gives 0 for
// index 0, for an index past the ledger, or when the frame itself made no row.
std::uint64_t sameBytesSince(const FrameLedger& ledger, std::size_t index, std::size_t lookBack) {
    const auto madeRow = [&](std::size_t i) {
        const FrameResult result = ledger.result(i);
        return result == FrameResult::Stored || result == FrameResult::Partial;
    };
    if (index == 0 || index >= ledger.size() || !madeRow(index)) return 0;
    const std::uint32_t source = ledger.sourceIndex(index);
    const std::string_view bytes = ledger.bytes(index);
    std::size_t first = index;
    // index - first < lookBack stops the walk after at most lookBack steps, so a longer run
    // reports a later start.
    while (first > 0 && index - first < lookBack && ledger.sourceIndex(first - 1) == source &&
           madeRow(first - 1) && ledger.bytes(first - 1) == bytes) {
        --first;
    }
    return first == index ? 0 : ledger.frame(first).n;
}

// Lines of 16 bytes, with an extra space after the eighth. A short last line is padded with three
// spaces per missing byte so its ASCII column lines up; 20 bytes give lines at 0000 and 0010, the
// second with 4 bytes and 12 pads. Empty bytes give an empty string.
std::string hexDump(std::string_view bytes) {
    std::string out;
    char cell[24];  // room for any offset a size_t holds
    for (std::size_t at = 0; at < bytes.size(); at += dumpWidth) {
        std::snprintf(cell, sizeof cell, "%04zX ", at);
        out += cell;
        const std::string_view line = bytes.substr(at, dumpWidth);
        for (std::size_t i = 0; i < dumpWidth; ++i) {
            if (i == dumpWidth / 2) out += " ";
            if (i < line.size()) {
                std::snprintf(cell, sizeof cell, " %02X", static_cast<unsigned char>(line[i]));
                out += cell;
            } else {
                out += "   ";
            }
        }
        out += "  ";
        // A byte of 0x80 or above fails this test whether char is signed or not, so it shows as
        // '.'.
        for (const char c : line) out.push_back(c >= 0x20 && c < 0x7F ? c : '.');
        out += "\n";
    }
    return out;
}

std::string frameDetailText(const LedgerFrame& frame, const TelemetryStore& store,
                            std::uint64_t sameSince) {
    std::string out = "Frame " + std::to_string(frame.n) + " from ";
    out += frame.source;
    out += ", position " + std::to_string(frame.position) + "\nReceived: ";
    if (frame.received.known()) {
        appendIsoUtc(out, frame.received);
    } else {
        out += "unknown";
    }
    out += "\nResult: ";
    out += resultWord(frame.result);
    const std::string detail = shownDetail(frame);
    // Relies on FrameResult's order: results up to Partial, and Duplicate, take the detail after a
    // space, while the others put it in parentheses.
    if (!detail.empty())
        out += frame.result <= FrameResult::Partial || frame.result == FrameResult::Duplicate
                   ? " " + detail
                   : " (" + detail + ")";
    // sameSince is 0 when no run was found, and a run's first frame number is never 0 here.
    if (sameSince != 0) {
        out += "\nThe same bytes as frame " + std::to_string(sameSince) +
               " and each frame since: a repeating station, or a log that holds them more than "
               "once. MERGE_DUPLICATES=YES in conf.ini keeps one record of such frames.";
    }
    out += "\nCall signs: ";
    // A damaged frame's address bytes halve to anything; shown so that each can be read.
    appendEscaped(out, TelemetryDecoder::addressLabel(frame.bytes));
    out += "\n\nTelemetry items:\n";
    appendItems(out, cutTelemetryText(frame.bytes));
    if (frame.cut()) out += "  (the rest of the text was not kept)\n";
    if (frame.result == FrameResult::Stored || frame.result == FrameResult::Partial) {
        appendRow(out, frame, store);
    }
    out += "\n";
    out += std::to_string(frame.length);
    out += " bytes";
    if (frame.cut()) {
        out += ", the first ";
        out += std::to_string(frame.bytes.size());
        out += " kept";
    }
    out += ":\n";
    out += hexDump(frame.bytes);
    if (frame.cut()) {
        out += "... ";
        // Frames cut short report the bytes beyond the kept ones, worked out from length minus the
        // kept size.
        out += std::to_string(frame.length - frame.bytes.size());
        out += " more bytes not kept\n";
    }
    return out;
}

// text_ is always the lower-cased search, spaces included. Bytes are made only when every
// non-space character is a hex digit and there is an even, non-zero number of them: "de ad" gives
// 0xDE 0xAD, while "abc" stays text only.
FrameSearch::FrameSearch(std::string_view search) {
    for (const char c : search) text_.push_back(lowerAscii(c));
    std::string digits;
    for (const char c : search) {
        if (c == ' ') continue;
        if (hexValue(c) < 0) return;
        digits.push_back(c);
    }
    if (digits.empty() || digits.size() % 2 != 0) return;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        hexBytes_.push_back(static_cast<char>(hexValue(digits[i]) * 16 + hexValue(digits[i + 1])));
    }
    hex_ = true;
}

// An empty search matches everything. Each shown character is lowered and compared with text_,
// which is already lower case.
bool FrameSearch::matchesText(std::string_view shown) const {
    if (text_.empty()) return true;
    const auto hit = std::search(shown.begin(), shown.end(), text_.begin(), text_.end(),
                                 [](char a, char b) { return lowerAscii(a) == b; });
    return hit != shown.end();
}

// Hexadecimal bytes are checked first and must match exactly; otherwise the text is searched
// without case. So "ab" finds either a byte 0xAB or the letters ab in any case.
bool FrameSearch::matches(std::string_view bytes) const {
    if (text_.empty()) return true;
    if (hex_ && bytes.find(hexBytes_) != std::string_view::npos) return true;
    const auto hit = std::search(bytes.begin(), bytes.end(), text_.begin(), text_.end(),
                                 [](char a, char b) { return lowerAscii(a) == b; });
    return hit != bytes.end();
}

}  // namespace quernavil
