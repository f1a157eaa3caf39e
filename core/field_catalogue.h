// The constant catalogue of the 47 display fields: caption, unit, group frame,
// tab, and the record type and column that supply each value.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "record_type.h"

namespace quernavil {

enum class Decoding { Decimal, Thousandths, Hexadecimal };

struct FieldDescriptor {
    int index;
    std::string_view caption;
    std::string_view unit;  // empty for fields without a unit
    std::string_view group;
    int tab;  // 0 first tab, 1 second tab
    RecordType recordType;
    int column;  // 1..7
    int item;    // always column + 2
    Decoding decoding;
};

inline constexpr int fieldCount = 47;

class FieldCatalogue {
  public:
    static constexpr int count() { return fieldCount; }
    static const FieldDescriptor& descriptor(int index);
    static const std::array<FieldDescriptor, fieldCount>& all();

    struct Range {
        int first;
        int last;
    };
    // The first and last field index of the type's group.
    static Range fieldsOf(RecordType type);
};

}  // namespace quernavil
