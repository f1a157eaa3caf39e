// A whole mission's KISS logs as the stations of a network record them: the
// satellite sends one record after the other over the years, all twelve record
// types, and each record is received by one to five of the stations, each of
// which writes its own KISS file in time order. A few frames are noise (too short
// to carry telemetry), of an unknown type or cut short (partial records).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kiss.h"
#include "test_frames.h"

namespace quernavil::bench {

struct MissionPlan {
    std::uint64_t frames = 1000000;  // receptions in all files together
    int stations = 100;
    double years = 5;
    std::int64_t startSeconds = 1600000000;  // the first record's time
};

struct MissionFiles {
    std::vector<std::string> paths;
    std::uint64_t frames = 0;      // data frames written
    std::uint64_t records = 0;     // distinct records sent
    std::uint64_t frameBytes = 0;  // AX.25 bytes of all data frames
    std::uint64_t fileBytes = 0;   // the KISS files' bytes
};

namespace mission {

// FEND, the escaped frame, FEND.
inline void appendKiss(std::string& out, std::string_view frame) {
    out.push_back(FEND);
    out.push_back('\0');
    for (const char c : frame) {
        if (c == FEND) {
            out.push_back(FESC);
            out.push_back(TFEND);
        } else if (c == FESC) {
            out.push_back(FESC);
            out.push_back(TFESC);
        } else {
            out.push_back(c);
        }
    }
    out.push_back(FEND);
}

// One record's text of type `type` (0..11) at `time`.
inline std::string recordText(int type, std::int64_t time, std::mt19937_64& random) {
    static constexpr std::array<const char*, 12> heads = {
        "EM,MN", "ER,MN",    "V1,RL",    "U2,RL",  "V1,MS",   "U2,MS",
        "CU,L",  "CU,R_LOG", "A1,FLAGS", "A1,MAG", "A1,GYRO", "A1,POSITION"};
    static constexpr std::array<int, 12> columns = {7, 7, 5, 5, 3, 3, 3, 3, 3, 3, 3, 2};
    std::string text = heads[type];
    text += ',';
    text += std::to_string(time);
    std::uniform_int_distribution<int> small(0, 9999);
    for (int c = 0; c < columns[type]; ++c) {
        text += ',';
        if (type == 11) {
            text += std::to_string(small(random) / 100.0 - 50).substr(0, 9);
        } else if ((type == 2 || type == 3 || type >= 6) && c == columns[type] - 1 && type <= 8) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", small(random) & 0xFF);
            text += hex;
        } else {
            text += std::to_string(small(random) - 500);
        }
    }
    return text;
}

}  // namespace mission

// Writes the stations' files into `directory` (which must exist) and tells what they hold.
inline MissionFiles writeMission(const std::string& directory, const MissionPlan& plan) {
    std::mt19937_64 random(20260101);
    const double averageReceptions = 3;  // 1 to 5 stations per record
    const auto records =
        static_cast<std::uint64_t>(static_cast<double>(plan.frames) / averageReceptions);
    const double span = plan.years * 365.25 * 86400;
    const double step = span / static_cast<double>(records > 0 ? records : 1);

    MissionFiles files;
    struct Station {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
        std::string buffer;
    };
    std::vector<Station> stations(static_cast<std::size_t>(plan.stations));
    for (int i = 0; i < plan.stations; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/station-%03d.kss", i + 1);
        files.paths.push_back(directory + name);
        stations[i].file.reset(std::fopen(files.paths.back().c_str(), "wb"));
    }
    const auto flush = [&files](Station& station) {
        files.fileBytes += station.buffer.size();
        std::fwrite(station.buffer.data(), 1, station.buffer.size(), station.file.get());
        station.buffer.clear();
    };

    std::uniform_int_distribution<int> howMany(1, 5), which(0, plan.stations - 1), percent(0, 999),
        delayMs(200, 2500);
    std::string frame;
    std::vector<int> chosen;
    for (std::uint64_t n = 0; files.frames < plan.frames; ++n) {
        const auto time =
            plan.startSeconds + static_cast<std::int64_t>(static_cast<double>(n) * step);
        const int type = static_cast<int>(n % 12);
        std::string text = mission::recordText(type, time, random);
        const int kind = percent(random);
        if (kind < 5) text = "ZZ,ZZ," + std::to_string(time) + ",1,2,3";         // unknown type
        if (kind >= 5 && kind < 10) text.resize(text.size() - text.size() / 3);  // partial
        frame = test::ax25Frame(text);
        if (kind >= 10 && kind < 15) frame.resize(40);  // noise: too short for telemetry
        ++files.records;

        chosen.clear();
        const int count = howMany(random);
        while (static_cast<int>(chosen.size()) < count) {
            const int s = which(random);
            if (std::find(chosen.begin(), chosen.end(), s) == chosen.end()) chosen.push_back(s);
        }
        for (const int s : chosen) {
            Station& station = stations[static_cast<std::size_t>(s)];
            const auto received = std::chrono::system_clock::time_point(
                std::chrono::milliseconds(time * 1000 + delayMs(random)));
            station.buffer += timestampFrame(received);
            mission::appendKiss(station.buffer, frame);
            ++files.frames;
            files.frameBytes += frame.size();
            if (station.buffer.size() > (1 << 16)) flush(station);
            if (files.frames == plan.frames) break;
        }
    }
    for (Station& station : stations) flush(station);
    return files;
}

}  // namespace quernavil::bench
