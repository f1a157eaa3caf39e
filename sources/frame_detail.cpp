#include "frame_detail.h"

#include <algorithm>
#include <cstdio>

#include "conversions.h"
#include "field_catalogue.h"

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

}  // namespace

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
        for (const char c : line) out.push_back(c >= 0x20 && c < 0x7F ? c : '.');
        out += "\n";
    }
    return out;
}

std::string frameDetailText(const LedgerFrame& frame, const TelemetryStore& store) {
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
    std::string detail;
    frame.appendDetail(detail);
    if (!detail.empty()) out += " " + detail;
    out += "\nCall signs: ";
    out += TelemetryDecoder::addressLabel(frame.bytes);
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
        out += std::to_string(frame.length - frame.bytes.size());
        out += " more bytes not kept\n";
    }
    return out;
}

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

bool FrameSearch::matches(std::string_view bytes) const {
    if (text_.empty()) return true;
    if (hex_ && bytes.find(hexBytes_) != std::string_view::npos) return true;
    const auto hit = std::search(bytes.begin(), bytes.end(), text_.begin(), text_.end(),
                                 [](char a, char b) { return lowerAscii(a) == b; });
    return hit != bytes.end();
}

}  // namespace quernavil
