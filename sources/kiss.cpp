#include "kiss.h"

#include "conversions.h"

namespace quernavil {

std::string unescapeKiss(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == FESC && i + 1 < raw.size()) {
            if (raw[i + 1] == TFEND) {
                out.push_back(FEND);
                ++i;
                continue;
            }
            if (raw[i + 1] == TFESC) {
                out.push_back(FESC);
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::string_view cutTelemetryText(std::string_view ax25Frame) {
    constexpr std::size_t textStart = 31;
    if (ax25Frame.size() <= textStart) return {};
    return ax25Frame.substr(textStart);
}

std::string timestampFrame(std::chrono::system_clock::time_point now) {
    std::string frame;
    frame.reserve(30);
    frame.push_back(FEND);
    frame.push_back(timestampCommand);
    frame += utcTimeText(now);
    frame += " UTC";
    frame.push_back(FEND);
    return frame;
}

bool writeTimestampFrame(std::FILE* file, std::chrono::system_clock::time_point now) {
    if (file == nullptr) return false;
    const std::string frame = timestampFrame(now);
    return std::fwrite(frame.data(), 1, frame.size(), file) == frame.size();
}

}  // namespace quernavil
