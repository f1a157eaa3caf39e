// Writes a mission's station files for the archive benchmarks and for timing the
// archive commands by hand:
//   archive_mission_generator DIR [FRAMES [STATIONS [YEARS]]]
// (1,000,000 frames, 100 stations, 5 years unless given). Prints what it wrote.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive_mission.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [FRAMES [STATIONS [YEARS]]]\n", argv[0]);
        return 2;
    }
    quernavil::bench::MissionPlan plan;
    if (argc > 2) plan.frames = std::strtoull(argv[2], nullptr, 10);
    if (argc > 3) plan.stations = std::atoi(argv[3]);
    if (argc > 4) plan.years = std::atof(argv[4]);
    if (plan.frames == 0 || plan.stations < 5 || plan.years <= 0) {
        std::fprintf(stderr, "%s: give frames above 0, 5 stations or more and years above 0\n",
                     argv[0]);
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    const quernavil::bench::MissionFiles files = quernavil::bench::writeMission(argv[1], plan);
    std::printf(
        "files\t%zu\nframes\t%llu\nrecords_sent\t%llu\nframe_bytes\t%llu\nfile_bytes\t%llu\n",
        files.paths.size(), static_cast<unsigned long long>(files.frames),
        static_cast<unsigned long long>(files.records),
        static_cast<unsigned long long>(files.frameBytes),
        static_cast<unsigned long long>(files.fileBytes));
    return 0;
}
