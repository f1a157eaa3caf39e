/*
 * Turns a field's value at record n into box text through valueText, and walks all 47 fields,
 * leaving a box untouched when its series has no row n.
 */
#include "record_texts.h"

#include "conversions.h"

namespace quernavil {

std::optional<std::string> recordValueText(const TelemetryStore& store, int field, int n) {
    const std::optional<double> value = store.fieldValue(field, n);
    if (!value) return std::nullopt;
    return valueText(*value);
}

void showRecordTexts(const TelemetryStore& store, int n,
                     std::array<std::string, fieldCount>& texts) {
    for (int i = 0; i < fieldCount; ++i) {
        if (std::optional<std::string> text = recordValueText(store, i, n)) {
            texts[i] = std::move(*text);
        }
    }
}

}  // namespace quernavil
