/*
 * Turns KISS frame bytes back into their content, cuts the telemetry text out of an AX.25 frame,
 * and builds and writes timestamp frames. The buffer-filling unescapeKiss does the work, and the
 * returning overload wraps it.
 */
#include "kiss.h"

#include "conversions.h"

namespace quernavil {

std::string unescapeKiss(std::string_view raw) {
    std::string out;
    unescapeKiss(raw, out);
    return out;
}

void unescapeKiss(std::string_view raw, std::string& out) {
    out.clear();
    // The output is never longer than the input, because each escape pair becomes one byte.
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        // Most frames hold no escape at all: copy the plain stretches in one go.
        const std::size_t escape = raw.find(FESC, i);
        if (escape == std::string_view::npos) {
            out.append(raw.substr(i));
            return;
        }
        out.append(raw.substr(i, escape - i));
        i = escape + 1;
        // The i < raw.size() checks cover a FESC as the last byte: it is kept, and the loop ends.
        if (i < raw.size() && raw[i] == TFEND) {
            out.push_back(FEND);
            ++i;
        } else if (i < raw.size() && raw[i] == TFESC) {
            out.push_back(FESC);
            ++i;
        } else {
            // A lone FESC stays, and the byte after it is looked at afresh.
            out.push_back(FESC);
        }
    }
}

std::string_view cutTelemetryText(std::string_view ax25Frame) {
    constexpr std::size_t textStart = 31;
    // For example, a 40-byte frame gives its last 9 bytes; the view points into the caller's
    // bytes.
    if (ax25Frame.size() <= textStart) return {};
    return ax25Frame.substr(textStart);
}

std::string timestampFrame(std::chrono::system_clock::time_point now) {
    std::string frame;
    // FEND, the command byte, 23 time characters, " UTC" and FEND make 30 bytes when the time text
    // has that length.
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
    // A short write counts as failure; with an item size of 1, fwrite returns the number of bytes
    // written.
    return std::fwrite(frame.data(), 1, frame.size(), file) == frame.size();
}

}  // namespace quernavil
