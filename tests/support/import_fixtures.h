// Builders for the files the imports read: KISS frames and files, SatNOGS export
// lines, and a temporary directory that removes itself.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "recording_view.h"
#include "test_frames.h"

namespace quernavil::test {

inline constexpr char fend = static_cast<char>(0xC0);
inline constexpr char fesc = static_cast<char>(0xDB);
inline constexpr char tfend = static_cast<char>(0xDC);
inline constexpr char tfesc = static_cast<char>(0xDD);

// The bytes with FEND and FESC escaped as a KISS sender does.
inline std::string escapeKiss(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        if (c == fend) {
            out += {fesc, tfend};
        } else if (c == fesc) {
            out += {fesc, tfesc};
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// FEND, command byte, escaped payload, FEND.
inline std::string kissFrame(std::string_view payload, char command = 0) {
    return std::string(1, fend) + command + escapeKiss(payload) + fend;
}

// A KISS data frame carrying `text` in an AX.25 frame, as a station sends it.
inline std::string dataFrame(std::string_view text) {
    return kissFrame(ax25Frame(text));
}

// A text-form timestamp frame as the live logger writes it.
inline std::string textTimestampFrame(std::string_view time = "2020-09-12 14:03:27.123 UTC") {
    return kissFrame(time, 9);
}

// Two hexadecimal digits per byte, upper case.
inline std::string hexText(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// One export line without its line end: reception time, separator, frame in hex.
inline std::string satnogsLine(std::string_view frame,
                               std::string_view time = "2020-09-12 14:03:27") {
    return std::string(time) + "|" + hexText(frame);
}

// A 19-byte telemetry text numbered n: with the AX.25 header and a KISS command
// byte its frame has exactly the 51 bytes a KISS data frame needs. Its record type
// is unknown, so the decoder logs the line and runs to its end.
inline std::string telemetryText(int n) {
    return "ZZ;ZZ;1600000000;0" + std::to_string(n);
}

inline std::vector<std::string> telemetryTexts(std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (const int n : numbers) out.push_back(telemetryText(n));
    return out;
}

// The telemetry texts that reached the decoder, from the log lines it wrote
// ("date | text" CR LF); texts are written with ";" so the log keeps them as they are.
// The imports' own lines (the SatNOGS counts) have no " | " and are passed over.
inline std::vector<std::string> decodedTexts(const RecordingView& output) {
    std::vector<std::string> texts;
    for (const std::string& line : output.logLines()) {
        const auto bar = line.find(" | ");
        if (bar == std::string::npos) continue;
        texts.push_back(line.substr(bar + 3, line.size() - bar - 3 - 2));
    }
    return texts;
}

// The log lines the imports wrote themselves (the SatNOGS counts), without the decoder's.
inline std::vector<std::string> importLogLines(const RecordingView& output) {
    std::vector<std::string> lines;
    for (const std::string& line : output.logLines()) {
        if (line.find(" | ") == std::string::npos) lines.push_back(line);
    }
    return lines;
}

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quernavil-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(std::string_view name) const { return (path_ / name).string(); }

    std::string write(std::string_view name, std::string_view content) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        return p;
    }

    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::filesystem::path path_;
};

}  // namespace quernavil::test
