// What the value boxes show for one record number: the rule that the window's
// record view and the headless report share.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "field_catalogue.h"
#include "telemetry_store.h"

namespace quernavil {

// The text of the field's box for record n: the value text of row n of the
// field's series, or nothing when that row does not exist (the box keeps its text).
std::optional<std::string> recordValueText(const TelemetryStore& store, int field, int n);

// Every box as it stands after showing record n: fields with a row n get its
// value text, the others keep what they held.
void showRecordTexts(const TelemetryStore& store, int n,
                     std::array<std::string, fieldCount>& texts);

}  // namespace quernavil
