// The KISS capture that the import and decode-command benchmarks read, so that
// their figures compare directly.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "import_fixtures.h"
#include "kiss.h"
#include "telemetry_mix.h"
#include "test_frames.h"

namespace quernavil::bench {

// Writes a KISS capture of `frames` data frames of the mix, each after a
// timestamp frame, as the live logger writes them. Written in pieces, so that
// generating the file does not raise the peak memory of the benchmark.
inline void writeKissCapture(const std::string& path, std::size_t frames) {
    std::ofstream out(path, std::ios::binary);
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1600000000));
    std::string piece;
    for (std::size_t i = 0; i < frames; ++i) {
        piece += timestampFrame(start + std::chrono::milliseconds(i));
        piece += test::kissFrame(test::ax25Frame(telemetryMix()[i % telemetryMix().size()]));
        if (piece.size() > (1 << 20)) {
            out << piece;
            piece.clear();
        }
    }
    out << piece;
}

// A temporary directory that lives as long as the benchmark program.
inline test::TempDir& benchDir() {
    static test::TempDir dir;
    return dir;
}

// The capture of `frames` frames in benchDir(), written on first use.
inline std::string kissCapture(std::size_t frames) {
    const std::string path = benchDir().path("capture-" + std::to_string(frames) + ".kss");
    if (!std::filesystem::exists(path)) writeKissCapture(path, frames);
    return path;
}

}  // namespace quernavil::bench
