/*
 * Parses conf.ini text into a ConfigReading, and rewrites the server and port settings inside such
 * text while leaving everything else untouched. loadAppConfig splits the text into lines, strips a
 * trailing CR, skips comment lines and passes each remaining line to applyLine. applyLine matches
 * the trimmed, upper-cased key and stores the value, so later lines overwrite earlier ones.
 * withEndpoint works in the other direction: lastValueOf finds the byte span of a key's last
 * setting, using the reader's comment and key rules, and setValue replaces that span or appends a
 * new line. endpointProblem holds the checks that withEndpoint's caller runs first.
 */
#include "app_config.h"

#include <charconv>
#include <optional>
#include <utility>

namespace quernavil {

namespace {

// Only ASCII a to z change. Every other byte, including UTF-8 sequences, passes through as is.
std::string upperCased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Only the blank is trimmed, not tabs.
std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::optional<int> portNumber(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars must consume the whole text and land within 1 to 65535. "80x" fails because the
    // parse stops at "x", "+80" fails because from_chars accepts no plus sign, and "99999" fails
    // on range.
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

void applyLine(std::string_view line, ConfigReading& reading) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    // The key is trimmed and upper-cased, so " tcp_port =1" matches TCP_PORT. The value is only
    // trimmed here, and each key decides its own case.
    const std::string key = upperCased(trimmedBlanks(line.substr(0, equals)));
    const std::string_view rawValue = trimmedBlanks(line.substr(equals + 1));
    AppConfig& config = reading.config;
    if (key == "IMAGE_PATH") {
        config.imagePath = std::string(rawValue);
    } else if (key == "ARCHIVE") {
        config.archivePath = std::string(rawValue);
    } else if (key == "SHARE_URL") {
        config.shareUrl = std::string(rawValue);
    } else if (key == "CALLSIGN") {
        config.callsign = upperCased(rawValue);
    } else if (key == "NORAD_ID") {
        config.noradId = std::string(rawValue);
    } else if (key == "LATITUDE") {
        config.latitude = std::string(rawValue);
    } else if (key == "LONGITUDE") {
        config.longitude = std::string(rawValue);
    } else if (key == "TCP_SERVER") {
        config.serverText = upperCased(rawValue);
        // The host gets the same upper-cased text as the label.
        config.remoteHost = config.serverText;
        reading.endpointRead = true;
    } else if (key == "TCP_PORT") {
        // A port that is no port leaves the earlier setting, so the start goes on.
        const auto port = portNumber(rawValue);
        if (!port) return;
        // portText keeps the digits as written for the label, and remotePort holds their number.
        config.portText = upperCased(rawValue);
        config.remotePort = port;
        reading.endpointRead = true;
    } else if (key == "SCREENSHOT") {
        // Any value other than YES, in any case, turns the button off, an empty value included.
        config.snapshotButtonVisible = upperCased(rawValue) == "YES";
    } else if (key == "MERGE_DUPLICATES") {
        config.mergeDuplicates = upperCased(rawValue) == "YES";
    }
}

}  // namespace

ConfigReading loadAppConfig(std::string_view text, AppConfig defaults) {
    // endpointRead stays false unless a server line or a valid port line is read.
    ConfigReading reading{std::move(defaults), false};
    while (!text.empty()) {
        // When no newline is left, npos makes substr take the rest of the text and the loop ends
        // after this line.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A file written on Windows ends its lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only a line that starts with "#" is a comment; " #x=1" is a setting.
        if (line.empty() || line.front() == '#') continue;
        applyLine(line, reading);
    }
    return reading;
}

std::string endpointText(const AppConfig& config) {
    // Empty parts stay empty; with neither read, the text is "[:]".
    return "[" + config.serverText + ":" + config.portText + "]";
}

namespace {

// Where the value of the last setting of `key` lies in `text`: its first byte
// and its length, blanks around it left out.
std::optional<std::pair<std::size_t, std::size_t>> lastValueOf(std::string_view text,
                                                               std::string_view key) {
    // found is overwritten at every match, so the last setting of the key wins, just as
    // loadAppConfig lets the last line win.
    std::optional<std::pair<std::size_t, std::size_t>> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t equals = line.find('=');
        // Mirrors loadAppConfig's reading: comment lines and lines without "=" are skipped, and
        // the key is compared trimmed and upper-cased, so `key` must be passed in upper case.
        if (!line.empty() && line.front() != '#' && equals != std::string_view::npos &&
            upperCased(trimmedBlanks(line.substr(0, equals))) == key) {
            std::size_t valueStart = equals + 1;
            std::size_t valueEnd = line.size();
            while (valueStart < valueEnd && line[valueStart] == ' ') ++valueStart;
            while (valueEnd > valueStart && line[valueEnd - 1] == ' ') --valueEnd;
            // The offset is into the whole text: line start plus position within the line. A
            // stripped CR lies outside the span.
            found = std::pair(start + valueStart, valueEnd - valueStart);
        }
        // On the last line end equals text.size(), so start moves past the end and the loop stops.
        start = end + 1;
    }
    return found;
}

void setValue(std::string& text, std::string_view key, std::string_view value) {
    if (const auto place = lastValueOf(text, key)) {
        // Only the value bytes change. For example, "tcp_port = 80\r" becomes "tcp_port = 8080\r".
        text.replace(place->first, place->second, value);
        return;
    }
    const std::size_t firstEnd = text.find('\n');
    // The first line's ending decides between CR LF and LF for an added line. A text without any
    // newline counts as LF.
    const bool crlf = firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r';
    const std::string_view lineEnd = crlf ? "\r\n" : "\n";
    // A last line without an ending gets one first, so the new setting starts a line of its own.
    // An empty text gets no leading break.
    if (!text.empty() && text.back() != '\n') text += lineEnd;
    text += key;
    text += '=';
    text += value;
    text += lineEnd;
}

}  // namespace

std::string withEndpoint(std::string_view text, std::string_view server, int port) {
    std::string out(text);
    // The server is trimmed as loadAppConfig would trim it, and the port is written as plain
    // decimal digits.
    setValue(out, "TCP_SERVER", trimmedBlanks(server));
    setValue(out, "TCP_PORT", std::to_string(port));
    return out;
}

std::string endpointProblem(std::string_view server, std::string_view port) {
    server = trimmedBlanks(server);
    if (server.empty()) return "Enter the server's name or address.";
    for (const char c : server) {
        // A line break would start a setting of its own in conf.ini.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return "The server's name cannot hold control characters.";
        }
    }
    // Blanks around the port are accepted, because loadAppConfig trims them too.
    if (!portNumber(trimmedBlanks(port))) return "The port is a number from 1 to 65535.";
    // An empty text means both values can be written.
    return {};
}

}  // namespace quernavil
