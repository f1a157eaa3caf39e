// Sharing frames with a SIDS server from the command line: the settings that
// `share` and `live` take, and the `share` command, which sends the frames of
// files that carry a reception time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sids_request.h"

namespace quernavil {

// The sharing options of `command` from its parsed options (--share, --norad,
// --callsign, --latitude, --longitude): nothing when --share is not given,
// `error` set (naming the option) when one is missing or wrong.
std::optional<ShareSettings> shareSettingsFrom(const std::map<std::string, std::string>& options,
                                               const std::string& command, std::string& error);

// Queues the frames of `files` that have a reception time in the journal for
// the server (in `queueDirectory`, or where the live log goes when empty), then
// sends every frame queued for it. Returns the exit status.
int runShare(const ShareSettings& settings, std::string queueDirectory,
             const std::vector<std::string>& files, int argc, char** argv);

}  // namespace quernavil
