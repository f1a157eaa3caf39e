#include "telemetry_decoder.h"

#include <array>

#include "conversions.h"
#include "field_catalogue.h"

namespace quernavil {

namespace {

// A complete line of the longest layout has 10 items; more are never looked at.
constexpr std::size_t maxUsedItems = 10;

struct Items {
    std::array<std::string_view, maxUsedItems> first{};
    std::size_t count = 0;  // all items of the line, also those beyond `first`
};

// Items are separated by "," or ";" and never trimmed; an empty text has none.
Items splitItems(std::string_view text) {
    Items items;
    if (text.empty()) return items;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',' || text[i] == ';') {
            if (items.count < maxUsedItems)
                items.first[items.count] = text.substr(start, i - start);
            ++items.count;
            start = i + 1;
        }
    }
    return items;
}

// item0 + "_" + item1 compared with the names, in the order of the groups.
std::optional<RecordType> matchRecordType(std::string_view item0, std::string_view item1) {
    for (std::size_t i = 0; i < recordTypeCount; ++i) {
        const std::string_view name = recordTypeNames[i];
        if (name.size() == item0.size() + 1 + item1.size() && name.starts_with(item0) &&
            name[item0.size()] == '_' && name.ends_with(item1)) {
            return static_cast<RecordType>(i);
        }
    }
    return std::nullopt;
}

// Flags items: every "0x" is removed in one left-to-right pass, then the rest
// is read as hexadecimal (which itself still accepts "0X" and "&H").
double hexItemValue(std::string_view item) {
    char small[64];
    std::string large;
    char* out = small;
    if (item.size() > sizeof small) {
        large.resize(item.size());
        out = large.data();
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < item.size(); ++i) {
        if (item[i] == '0' && i + 1 < item.size() && item[i + 1] == 'x') {
            ++i;
            continue;
        }
        out[n++] = item[i];
    }
    return hexToInteger(std::string_view(out, n));
}

double decodeItem(std::string_view item, Decoding decoding) {
    switch (decoding) {
        case Decoding::Decimal:
            return numberFromText(item);
        case Decoding::Thousandths:
            return numberFromText(item) / 1000;
        case Decoding::Hexadecimal:
            return hexItemValue(item);
    }
    return 0;
}

// AX.25 keeps call-sign characters shifted left by one; an odd byte is halved
// and rounded to the even neighbour.
char callSignCharacter(unsigned char byte) {
    const unsigned half = byte >> 1;
    const unsigned rounded = half + ((byte & 1u) && (half & 1u) ? 1u : 0u);
    return static_cast<char>(rounded);
}

void appendCallSign(std::string& label, std::string_view frame, std::size_t first) {
    for (std::size_t i = first; i < first + 6 && i < frame.size(); ++i) {
        label.push_back(callSignCharacter(static_cast<unsigned char>(frame[i])));
    }
}

}  // namespace

void TelemetryDecoder::appendAddressLabel(std::string& label, std::string_view frame) {
    appendCallSign(label, frame, 7);
    label += " -> ";
    appendCallSign(label, frame, 0);
}

std::string TelemetryDecoder::addressLabel(std::string_view frame) {
    std::string label;
    appendAddressLabel(label, frame);
    return label;
}

DecodeOutcome TelemetryDecoder::decode(std::string_view text, std::string_view frame) {
    store_.incrementDecodedCount();

    DecodeOutcome outcome;
    const Items items = splitItems(text);
    if (items.count < 3) return outcome;
    const double time = numberFromText(items.first[2]);

    line_.clear();
    appendDateTimeText(line_, unixToDateTime(time));
    line_ += " | ";
    const std::size_t textStart = line_.size();
    line_ += text;
    for (std::size_t i = textStart; i < line_.size(); ++i) {
        if (line_[i] == ',') line_[i] = ';';
    }
    line_ += "\r\n";
    output_.appendLogLine(line_);

    outcome.result = DecodeOutcome::UnknownType;
    if (const auto type = matchRecordType(items.first[0], items.first[1])) {
        const auto row = store_.appendRow(*type);
        if (!row) {
            outcome.result = DecodeOutcome::SeriesFull;
            return outcome;
        }
        outcome = {DecodeOutcome::Partial, *type, *row};
        store_.setColumn(*type, *row, 0, time);
        const auto fields = FieldCatalogue::fieldsOf(*type);
        for (int field = fields.first; field <= fields.last; ++field) {
            const FieldDescriptor& d = FieldCatalogue::descriptor(field);
            if (static_cast<std::size_t>(d.item) >= items.count) {
                store_.markCutShort(*type, *row, d.column);
                return outcome;
            }
            store_.setColumn(*type, *row, d.column, decodeItem(items.first[d.item], d.decoding));
        }
        outcome.result = DecodeOutcome::Stored;
    }

    label_.clear();
    appendAddressLabel(label_, frame);
    output_.setAddressLabel(label_);
    output_.selectField(1);
    return outcome;
}

}  // namespace quernavil
