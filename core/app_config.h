// Reads the settings file "conf.ini" into AppConfig. Pure C++ so that the
// start-up, the tests and a fuzz target share one parser.
#pragma once

#include <string>
#include <string_view>

#include "app_state.h"

namespace quernavil {

struct ConfigReading {
    AppConfig config;
    // A TCP_SERVER or TCP_PORT line was read, so the connection label shows the endpoint.
    bool endpointRead = false;
};

// Applies the settings of `text` (the whole file) line by line over `defaults`;
// a later line with the same key overrides an earlier one. Keys match in any
// case; values are upper-cased except IMAGE_PATH, ARCHIVE and SHARE_URL, whose
// case is kept because Linux file names and URL paths are case-sensitive, and
// NORAD_ID, LATITUDE and LONGITUDE, which are numbers kept as written. A line without "=", an unknown key or a
// port that is not a number from 1 to 65535 changes nothing.
ConfigReading loadAppConfig(std::string_view text, AppConfig defaults);

// "[" server ":" port "]", the endpoint text of the connection label.
std::string endpointText(const AppConfig& config);

// `text` (the whole file, possibly empty) with the server and port that
// loadAppConfig then reads: the value of the last TCP_SERVER line and of the
// last TCP_PORT line is replaced in place, keeping the key's spelling, the
// blanks around "=" and the line's end; a key the file lacks is added as a new
// line at its end, ended as the file's lines are. Every other byte stays.
// The caller checks the values first (endpointProblem).
std::string withEndpoint(std::string_view text, std::string_view server, int port);

// Why `server` and `port` cannot be written to conf.ini, or empty: a server
// must be given and fit on one line, a port is a number from 1 to 65535.
std::string endpointProblem(std::string_view server, std::string_view port);

}  // namespace quernavil
