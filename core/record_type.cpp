#include "record_type.h"

namespace quernavil {

// Linear search; the matching position is the enum value, because names and enumerators share one
// order.
std::optional<RecordType> recordTypeNamed(std::string_view name) {
    for (std::size_t i = 0; i < recordTypeCount; ++i) {
        if (recordTypeNames[i] == name) return static_cast<RecordType>(i);
    }
    return std::nullopt;
}

}  // namespace quernavil
