// One telemetry line of each record type, the mix the benchmarks decode, so
// that their figures describe the same work.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace quernavil::bench {

inline const std::vector<std::string>& telemetryMix() {
    static const std::vector<std::string> lines = {
        "EM,MN,1600000000,4100,5200,120,3,4,25,3300",
        "ER,MN,1600000010,4090,5100,110,2,3,24,3290",
        "V1,RL,1600000020,3300,7400,21,35,0x1F",
        "U2,RL,1600000030,3310,7390,22,36,0x0A",
        "V1,MS,1600000040,-87,-72,120",
        "U2,MS,1600000050,-91,-75,-210",
        "CU,L,1600000060,3295,23,0x3",
        "CU,R_LOG,1600000070,3301,24,0x7",
        "A1,FLAGS,1600000080,2,17,0x0",
        "A1,MAG,1600000090,-21342,1203,40121",
        "A1,GYRO,1600000100,12,-3,5",
        "A1,POSITION,1600000110,48.137154,11.576124",
    };
    return lines;
}

// The telemetry text of frame i of the stream a busy server sends: all twelve
// record types in turn, each record a second after the one before.
inline std::string busyStreamText(int i) {
    static constexpr std::array<const char*, 12> layouts = {
        "EM,MN,%d,4100,5200,120,3,4,25,3300",
        "ER,MN,%d,4090,5100,110,2,3,24,3290",
        "V1,RL,%d,3300,7400,21,35,0x1F",
        "U2,RL,%d,3310,7390,22,36,0x0A",
        "V1,MS,%d,-87,-72,120",
        "U2,MS,%d,-91,-75,-210",
        "CU,L,%d,3295,23,0x3",
        "CU,R_LOG,%d,3301,24,0x7",
        "A1,FLAGS,%d,2,17,0x0",
        "A1,MAG,%d,-21342,1203,40121",
        "A1,GYRO,%d,12,-3,5",
        "A1,POSITION,%d,48.137154,11.576124",
    };
    char text[64];
    std::snprintf(text, sizeof text, layouts[static_cast<std::size_t>(i) % layouts.size()],
                  1600000000 + i);
    return text;
}

}  // namespace quernavil::bench
