#include "frame_tsv.h"

#include "hex_text.h"

namespace quernavil {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` and its
// code point, or 0 when the first byte starts none.
std::size_t utf8Sequence(std::string_view text, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    std::size_t size = 0;
    char32_t lowest = 0;
    if (first < 0x80) {
        codePoint = first;
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        size = 2, codePoint = first & 0x1F, lowest = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        size = 3, codePoint = first & 0x0F, lowest = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        size = 4, codePoint = first & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < size) return 0;
    for (std::size_t i = 1; i < size; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < lowest || codePoint > 0x10FFFF || surrogate) return 0;
    return size;
}

// The characters that some reader of lines takes for a line or field break:
// the C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
bool breaksLines(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void appendEscapedByte(std::string& out, unsigned char b) {
    out += "\\x";
    appendHexByte(out, b);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void appendTsvField(std::string& out, std::string_view text) {
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t size = utf8Sequence(text, c);
        if (size == 0) {
            // Not UTF-8: a reader of Latin-1 would take 0x85 for a line end.
            appendEscapedByte(out, static_cast<unsigned char>(text.front()));
            text.remove_prefix(1);
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (breaksLines(c)) {
            for (std::size_t i = 0; i < size; ++i) {
                appendEscapedByte(out, static_cast<unsigned char>(text[i]));
            }
        } else {
            out.append(text.substr(0, size));
        }
        text.remove_prefix(size);
    }
}

std::string readTsvField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out.push_back(field[i]);
            continue;
        }
        const char next = field[i + 1];
        if (next == 'x' && i + 3 < field.size() && hexValue(field[i + 2]) >= 0 &&
            hexValue(field[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hexValue(field[i + 2]) * 16 + hexValue(field[i + 3])));
            i += 3;
            continue;
        }
        switch (next) {
            case 't':
                out.push_back('\t');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default:  // not an escape of ours: kept as it stands
                out.push_back('\\');
                out.push_back(next);
        }
        ++i;
    }
    return out;
}

void appendFrameTsv(std::string& out, const LedgerFrame& frame) {
    std::string detail;
    frame.appendDetail(detail);
    appendFrameTsv(out, frame, detail);
}

void appendFrameTsv(std::string& out, const LedgerFrame& frame, std::string_view detail) {
    out += std::to_string(frame.n);
    out.push_back('\t');
    appendTsvField(out, frame.source);
    out.push_back('\t');
    out += std::to_string(frame.position);
    out.push_back('\t');
    appendIsoUtc(out, frame.received);
    out.push_back('\t');
    out += std::to_string(frame.length);
    out.push_back('\t');
    out += resultWord(frame.result);
    out.push_back('\t');
    for (const char c : detail) out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
    out.push_back('\t');
    appendHex(out, frame.bytes);
    // A parser of hexadecimal stops at the mark instead of taking the kept part for the frame.
    if (frame.cut()) out += cutHexMark;
    out.push_back('\n');
}

}  // namespace quernavil
