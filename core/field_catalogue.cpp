/*
 * Builds the 47 field descriptors at compile time and answers lookups by field index and by record
 * type. Every descriptor comes from the field helper, which derives item from column. The table
 * lists fields in RecordType's order, group after group, so each type's fields form one contiguous
 * run. groupStarts records where each run begins and ends with 47 as a sentinel, and fieldsOf
 * reads the two neighbouring starts picked by indexOf(type). Every index passed in must be 0 to
 * fieldCount - 1, because each lookup indexes a fixed array directly.
 */
#include "field_catalogue.h"

namespace quernavil {

namespace {

using enum RecordType;
// Short aliases used only in the last column of the table rows below.
constexpr Decoding dec = Decoding::Decimal;
constexpr Decoding thou = Decoding::Thousandths;
constexpr Decoding hex = Decoding::Hexadecimal;

// Group captions, one per frame, shared by every field of that group; a field's group is told by
// which of these it names.
constexpr std::string_view mainPower = "Main power management subsystem";
constexpr std::string_view redundantPower = "Redundant power management subsystem";
constexpr std::string_view vhfComm = "VHF Communication module";
constexpr std::string_view uhfComm = "UHF Communication module";
constexpr std::string_view vhfModem = "VHF Radio modem";
constexpr std::string_view uhfModem = "UHF Radio modem";
constexpr std::string_view firstCu = "first redundant CU";
constexpr std::string_view secondCu = "second redundant CU";
constexpr std::string_view aocs = "AOCS basic info";
constexpr std::string_view magnetometer = "Magnetometer";
constexpr std::string_view gyro = "Gyro";
constexpr std::string_view position = "Position";

// Fills the item from the column so that the two never disagree: column 3 gives item 5, column 7
// gives item 9.
constexpr FieldDescriptor field(int index, std::string_view caption, std::string_view unit,
                                std::string_view group, int tab, RecordType type, int column,
                                Decoding decoding) {
    return FieldDescriptor{index, caption, unit, group, tab, type, column, column + 2, decoding};
}

// The power groups' "CPU Voltage" fields (6, 13) carry the unit "C" although
// their values are volts: that is the label the satellite's operators know.
constexpr std::array<FieldDescriptor, fieldCount> catalogue = {{
    field(0, "Voltage", "V", mainPower, 0, EM_MN, 1, thou),
    field(1, "Solar Voltage", "V", mainPower, 0, EM_MN, 2, thou),
    field(2, "Current in", "mA", mainPower, 0, EM_MN, 3, dec),
    field(3, "Power in", "W", mainPower, 0, EM_MN, 4, dec),
    field(4, "Power peak", "W", mainPower, 0, EM_MN, 5, dec),
    field(5, "CPU Temp", "C", mainPower, 0, EM_MN, 6, dec),
    field(6, "CPU Voltage", "C", mainPower, 0, EM_MN, 7, thou),
    field(7, "Voltage", "V", redundantPower, 0, ER_MN, 1, thou),
    field(8, "Solar Voltage", "V", redundantPower, 0, ER_MN, 2, thou),
    field(9, "Current in", "mA", redundantPower, 0, ER_MN, 3, dec),
    field(10, "Power in", "W", redundantPower, 0, ER_MN, 4, dec),
    field(11, "Power peak", "W", redundantPower, 0, ER_MN, 5, dec),
    field(12, "CPU Temp", "C", redundantPower, 0, ER_MN, 6, dec),
    field(13, "CPU Voltage", "C", redundantPower, 0, ER_MN, 7, thou),
    field(14, "CPU Voltage", "V", vhfComm, 0, V1_RL, 1, thou),
    field(15, "Battery Voltage", "V", vhfComm, 0, V1_RL, 2, thou),
    field(16, "CPU Temp", "C", vhfComm, 0, V1_RL, 3, dec),
    field(17, "Amplifier Temp", "C", vhfComm, 0, V1_RL, 4, dec),
    field(18, "Flags", "", vhfComm, 0, V1_RL, 5, hex),
    field(19, "CPU Voltage", "V", uhfComm, 0, U2_RL, 1, thou),
    field(20, "Battery Voltage", "V", uhfComm, 0, U2_RL, 2, thou),
    field(21, "CPU Temp", "C", uhfComm, 0, U2_RL, 3, dec),
    field(22, "Amplifier Temp", "C", uhfComm, 0, U2_RL, 4, dec),
    field(23, "Flags", "", uhfComm, 0, U2_RL, 5, hex),
    field(24, "Current RSSI", "", vhfModem, 0, V1_MS, 1, dec),
    field(25, "Latch RSSI", "", vhfModem, 0, V1_MS, 2, dec),
    field(26, "AFC Offset", "", vhfModem, 0, V1_MS, 3, dec),
    field(27, "Current RSSI", "", uhfModem, 0, U2_MS, 1, dec),
    field(28, "Latch RSSI", "", uhfModem, 0, U2_MS, 2, dec),
    field(29, "AFC Offset", "", uhfModem, 0, U2_MS, 3, dec),
    field(30, "CPU Voltage", "V", firstCu, 1, CU_L, 1, thou),
    field(31, "CPU Temp", "C", firstCu, 1, CU_L, 2, dec),
    field(32, "Flags", "", firstCu, 1, CU_L, 3, hex),
    field(33, "CPU Voltage", "V", secondCu, 1, CU_R_LOG, 1, thou),
    field(34, "CPU Temp", "C", secondCu, 1, CU_R_LOG, 2, dec),
    field(35, "Flags", "", secondCu, 1, CU_R_LOG, 3, hex),
    field(36, "Mode", "", aocs, 1, A1_FLAGS, 1, dec),
    field(37, "Flags", "", aocs, 1, A1_FLAGS, 2, dec),
    field(38, "Faults", "", aocs, 1, A1_FLAGS, 3, hex),
    field(39, "Magnetometer X", "", magnetometer, 1, A1_MAG, 1, dec),
    field(40, "Magnetometer Y", "", magnetometer, 1, A1_MAG, 2, dec),
    field(41, "Magnetometer Z", "", magnetometer, 1, A1_MAG, 3, dec),
    field(42, "Gyro X", "", gyro, 1, A1_GYRO, 1, dec),
    field(43, "Gyro Y", "", gyro, 1, A1_GYRO, 2, dec),
    field(44, "Gyro Z", "", gyro, 1, A1_GYRO, 3, dec),
    field(45, "Latitude", "", position, 1, A1_POSITION, 1, dec),
    field(46, "Longitude", "", position, 1, A1_POSITION, 2, dec),
}};

// The first field of each type's group; the group ends where the next begins.
constexpr std::array<int, recordTypeCount + 1> groupStarts = {0,  7,  14, 19, 24, 27, 30,
                                                              33, 36, 39, 42, 45, 47};

}  // namespace

// Precondition: index is from 0 to 46; the array is indexed without a range check.
const FieldDescriptor& FieldCatalogue::descriptor(int index) {
    return catalogue[index];
}

// The whole table in index order, for callers that walk every field.
const std::array<FieldDescriptor, fieldCount>& FieldCatalogue::all() {
    return catalogue;
}

// Worked example: A1_GYRO is type 10, groupStarts[10] is 42 and groupStarts[11] is 45, giving {42,
// 44}. A1_POSITION is type 11 and reads the sentinel 47, giving {45, 46}.
FieldCatalogue::Range FieldCatalogue::fieldsOf(RecordType type) {
    const std::size_t i = indexOf(type);
    // The next group's start minus one, because last is inclusive.
    return {groupStarts[i], groupStarts[i + 1] - 1};
}

}  // namespace quernavil
