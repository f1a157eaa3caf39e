#include "headless.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "file_commands.h"
#include "live_command.h"
#include "pass_grouping.h"
#include "quernavil_version.h"
#include "share_command.h"
#include "telemetry_store.h"

namespace quernavil {

namespace {

constexpr std::string_view usage =
    "Usage: quernavil [FILE...]\n"
    "       quernavil decode [--merge-duplicates] FILE...\n"
    "       quernavil export [--merge-duplicates] --out DIR FILE...\n"
    "       quernavil report [--merge-duplicates] --record N --out PATH FILE...\n"
    "       quernavil passes [--merge-duplicates] [--gap MINUTES] FILE...\n"
    "       quernavil frames [--merge-duplicates] FILE...\n"
    "       quernavil live HOST:PORT... [--log-dir DIR] [--frames N] [--seconds S]\n"
    "                      [--reconnect] [--source-column] [--status-every S]\n"
    "                      [--merge-duplicates] [--frames-tsv FILE]\n"
    "                      [--share URL --norad N --callsign CALL --latitude DEG\n"
    "                       --longitude DEG]\n"
    "       quernavil share --share URL --norad N --callsign CALL --latitude DEG\n"
    "                       --longitude DEG [--queue-dir DIR] FILE...\n"
    "       quernavil --help | --version\n";

constexpr std::string_view help =
    "\n"
    "Without a command the window opens and imports the FILEs given.\n"
    "The commands need no display. Files are read in name order without regard to\n"
    "case; names ending in .csv are SatNOGS exports, all others KISS log files.\n"
    "Input files are never modified.\n"
    "\n"
    "  decode    print every output-log line of the import to standard output\n"
    "  export    write DIR/<record type>.csv for each record type with rows\n"
    "  report    write the TLM report of record N (from 1) to PATH\n"
    "  passes    print the passes as CSV: rows of all record types grouped by\n"
    "            satellite time, a new pass after a gap of more than MINUTES\n"
    "            (10 unless given)\n"
    "  frames    print every frame read, tab-separated: n, source, position\n"
    "            (byte offset, line or frame number), reception time (UTC),\n"
    "            length, result, detail and the frame in hexadecimal\n"
    "  live      receive KISS frames from TCP servers, print the output log and\n"
    "            append every frame to the daily live log in DIR (by default where\n"
    "            the window's live log goes), on stable storage within a second;\n"
    "            ends when the servers close, after N frames, after S seconds, or\n"
    "            on SIGTERM or SIGINT. --reconnect connects again after 1 s,\n"
    "            doubling to 30 s; --source-column starts each line with HOST:PORT\n"
    "            and a tab; --status-every prints a summary on standard error\n"
    "            every S seconds; --frames-tsv appends each frame's line, as\n"
    "            frames prints it, to FILE; --share queues each logged frame\n"
    "            for a SIDS server, as share does (the journal in DIR)\n"
    "  share     send the frames of the FILEs that carry a reception time (KISS\n"
    "            timestamp frames, SatNOGS times) to a SIDS server at URL, as\n"
    "            station CALL at DEG north (--latitude) and DEG east (--longitude,\n"
    "            signed decimal degrees) for the satellite of catalogue number N\n"
    "            (no default); frames the decoder rejects go too, empty ones not.\n"
    "            Says how many it skipped for want of a reception time. The frames\n"
    "            wait in a journal in DIR (by default where the live log goes) and\n"
    "            go in order, one request at a time; a server that is down, busy\n"
    "            (408, 429) or failing (5xx) is tried again after 1 s, doubling to\n"
    "            60 s; any other answer but 2xx rejects the frame for good. Ends\n"
    "            when every frame has its answer; SIGTERM or SIGINT leave the rest\n"
    "            queued for the next run to this URL, which sends them first and\n"
    "            queues the same files' frames only once. A frame whose answer had\n"
    "            not been journaled when the program stopped (a kill, a power cut:\n"
    "            at most those answered in its last second) may be sent once more;\n"
    "            no other frame is sent twice\n"
    "\n"
    "Files: run from a directory it can write (a build tree, a portable copy), the\n"
    "program keeps them beside itself. Installed (its desktop entry is in\n"
    "../share/applications) or unable to write there, it keeps them per user:\n"
    "  settings  $XDG_CONFIG_HOME/quernavil/conf.ini (~/.config/quernavil/conf.ini),\n"
    "            else conf.ini beside the program; read once, never written\n"
    "  live log  $XDG_DATA_HOME/quernavil/yyyy-MM-dd_brimsok.kss\n"
    "            (~/.local/share/quernavil), by the UTC date\n"
    "  snapshots the pictures folder's quernavil folder (~/Pictures/quernavil)\n"
    "            unless conf.ini sets IMAGE_PATH\n"
    "  reports   NAME.tlm beside the last file read\n"
    "See man quernavil.\n"
    "\n"
    "--merge-duplicates: a frame whose telemetry text reached the decoder\n"
    "before (from any file or server) is not decoded again; its result is\n"
    "duplicate. live still logs it.\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written or the\n"
    "connection failed, 2 wrong usage.\n";

constexpr std::string_view version = "quernavil " QUERNAVIL_VERSION "\n";

int usageError(const std::string& what) {
    std::fprintf(stderr, "quernavil: %s\n%.*s", what.c_str(), static_cast<int>(usage.size()),
                 usage.data());
    return 2;
}

void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// A command's arguments: options with one value each, and the rest in order.
// "--" ends the options, so that a file named "-x" can still be given.
struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    bool help = false;
};

std::optional<Arguments> parseArguments(int argc, char** argv, const std::set<std::string>& known,
                                        const std::set<std::string>& flags, std::string& error) {
    Arguments arguments;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            arguments.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            arguments.help = true;
            continue;
        }
        if (flags.count(argument) != 0) {
            arguments.options[argument] = "";
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (known.count(name) == 0) {
            error = "unknown option " + name;
            return std::nullopt;
        }
        if (equals != std::string::npos) {
            arguments.options[name] = argument.substr(equals + 1);
        } else if (i + 1 < argc) {
            arguments.options[name] = argv[++i];
        } else {
            error = "option " + name + " needs a value";
            return std::nullopt;
        }
    }
    return arguments;
}

// A whole decimal number from `low` to `high`, or nothing.
std::optional<long long> wholeNumber(const std::string& text, long long low, long long high) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    if (text.empty() || problem != std::errc() || stop != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// A decimal number above `low` (or equal to it when `lowAllowed`) up to a billion,
// which is some thirty years of seconds: enough for any station.
std::optional<double> decimalNumber(const std::string& text, double low, bool lowAllowed) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    if (text.empty() || problem != std::errc() || stop != end || !std::isfinite(value) ||
        value < low || (value == low && !lowAllowed) || value > 1e9) {
        return std::nullopt;
    }
    return value;
}

int runFileCommand(const std::string& command, const Arguments& arguments) {
    if (arguments.operands.empty()) return usageError(command + ": no FILE given");
    const bool merge = arguments.options.count("--merge-duplicates") != 0;
    if (command == "decode") return runDecode(arguments.operands, merge);
    if (command == "frames") return runFrames(arguments.operands, merge);
    if (command == "passes") {
        double minutes = defaultPassGapSeconds / 60;
        if (const auto gap = arguments.options.find("--gap"); gap != arguments.options.end()) {
            const std::optional<double> given = decimalNumber(gap->second, 0, true);
            if (!given) return usageError("passes: --gap takes a number of minutes, 0 or more");
            minutes = *given;
        }
        return runPasses(minutes, arguments.operands, merge);
    }

    const auto out = arguments.options.find("--out");
    if (out == arguments.options.end() || out->second.empty()) {
        return usageError(command + ": --out is required");
    }
    if (command == "export") return runExport(out->second, arguments.operands, merge);

    const auto recordText = arguments.options.find("--record");
    if (recordText == arguments.options.end()) return usageError("report: --record is required");
    const std::optional<long long> record =
        wholeNumber(recordText->second, 1, TelemetrySeries::unlimitedRows);
    if (!record) return usageError("report: --record takes a whole number above 0");
    return runReport(static_cast<int>(*record), out->second, arguments.operands, merge);
}

// "HOST:PORT", an IPv6 address in brackets so that its colons are not taken for the port's.
std::optional<LiveServer> liveServer(const std::string& endpoint) {
    const std::size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    LiveServer server;
    server.text = endpoint;
    server.host = endpoint.substr(0, colon);
    if (server.host.size() >= 2 && server.host.front() == '[' && server.host.back() == ']') {
        server.host = server.host.substr(1, server.host.size() - 2);
    }
    const std::optional<long long> port = wholeNumber(endpoint.substr(colon + 1), 1, 65535);
    if (server.host.empty() || !port) return std::nullopt;
    server.port = static_cast<int>(*port);
    return server;
}

int runLiveCommand(const Arguments& arguments, int argc, char** argv) {
    if (arguments.operands.empty()) return usageError("live: give HOST:PORT");
    StationOptions options;
    for (const std::string& endpoint : arguments.operands) {
        const std::optional<LiveServer> server = liveServer(endpoint);
        if (!server) {
            return usageError("live: give each server as HOST:PORT, the port from 1 to 65535");
        }
        options.servers.push_back(*server);
    }

    if (const auto it = arguments.options.find("--log-dir"); it != arguments.options.end()) {
        if (it->second.empty()) return usageError("live: --log-dir needs a directory");
        options.logDirectory = it->second;
    }
    if (const auto it = arguments.options.find("--frames"); it != arguments.options.end()) {
        options.frames = wholeNumber(it->second, 1, INT64_MAX);
        if (!options.frames) return usageError("live: --frames takes a whole number above 0");
    }
    if (const auto it = arguments.options.find("--seconds"); it != arguments.options.end()) {
        options.seconds = decimalNumber(it->second, 0, false);
        if (!options.seconds) return usageError("live: --seconds takes a number above 0");
    }
    if (const auto it = arguments.options.find("--status-every"); it != arguments.options.end()) {
        options.statusEvery = decimalNumber(it->second, 0, false);
        if (!options.statusEvery || *options.statusEvery < 0.001) {
            return usageError("live: --status-every takes a number of seconds above 0");
        }
    }
    if (const auto it = arguments.options.find("--frames-tsv"); it != arguments.options.end()) {
        if (it->second.empty()) return usageError("live: --frames-tsv needs a file");
        options.framesTsvPath = it->second;
    }
    std::string shareError;
    options.share = shareSettingsFrom(arguments.options, "live", shareError);
    if (!shareError.empty()) return usageError(shareError);
    options.mergeDuplicates = arguments.options.count("--merge-duplicates") != 0;
    options.reconnect = arguments.options.count("--reconnect") != 0;
    options.sourceColumn = arguments.options.count("--source-column") != 0;
    return runLive(std::move(options), argc, argv);
}

int runShareCommand(const Arguments& arguments, int argc, char** argv) {
    std::string error;
    const std::optional<ShareSettings> settings =
        shareSettingsFrom(arguments.options, "share", error);
    if (!settings) return usageError(error);
    if (arguments.operands.empty()) return usageError("share: no FILE given");
    std::string queueDirectory;
    if (const auto it = arguments.options.find("--queue-dir"); it != arguments.options.end()) {
        if (it->second.empty()) return usageError("share: --queue-dir needs a directory");
        queueDirectory = it->second;
    }
    return runShare(*settings, queueDirectory, arguments.operands, argc, argv);
}

// The options Qt takes for itself from a window's command line, with a value or without.
const std::set<std::string, std::less<>> qtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger"};
const std::set<std::string, std::less<>> qtOptionsAlone = {"reverse", "widgetcount", "nograb",
                                                           "dograb", "sync"};

// Qt reads "-name" and "--name" alike, and "-name=value" for some.
std::string_view qtOptionName(std::string_view argument) {
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument.substr(0, argument.find('='));
}

// The window's command line: Qt's own options and files. A word that is neither
// a command nor a file's name is most likely a mistyped command.
int checkWindowArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") break;
        if (argument.size() < 2 || argument[0] != '-') continue;
        const std::string_view name = qtOptionName(argument);
        if (qtOptionsWithValue.count(name) > 0) {
            if (argument.find('=') == std::string_view::npos) ++i;
            continue;
        }
        if (qtOptionsAlone.count(name) == 0) {
            return usageError("unknown option " + std::string(argument));
        }
    }
    const std::string_view first = argv[1];
    std::error_code ignored;
    if (!first.starts_with('-') && first.find_first_of("/.") == std::string_view::npos &&
        !std::filesystem::exists(std::string(first), ignored)) {
        return usageError("unknown command " + std::string(first));
    }
    return -1;
}

}  // namespace

int runHeadless(int argc, char** argv) {
    if (argc < 2) return -1;
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        print(usage);
        print(help);
        return 0;
    }
    if (command == "--version") {
        print(version);
        return 0;
    }

    std::set<std::string> known;
    std::set<std::string> flags = {"--merge-duplicates"};  // options without a value
    if (command == "decode" || command == "frames") {
        known = {};
    } else if (command == "export") {
        known = {"--out"};
    } else if (command == "report") {
        known = {"--out", "--record"};
    } else if (command == "passes") {
        known = {"--gap"};
    } else if (command == "share") {
        known = {"--share", "--norad", "--callsign", "--latitude", "--longitude", "--queue-dir"};
        flags = {};
    } else if (command == "live") {
        known = {"--log-dir", "--frames", "--seconds",  "--status-every", "--frames-tsv",
                 "--share",   "--norad",  "--callsign", "--latitude",     "--longitude"};
        flags = {"--reconnect", "--source-column", "--merge-duplicates"};
    } else {
        return checkWindowArguments(argc, argv);
    }

    std::string error;
    const std::optional<Arguments> arguments = parseArguments(argc, argv, known, flags, error);
    if (!arguments) return usageError(command + ": " + error);
    if (arguments->help) {
        print(usage);
        print(help);
        return 0;
    }
    if (command == "live") return runLiveCommand(*arguments, argc, argv);
    if (command == "share") return runShareCommand(*arguments, argc, argv);
    return runFileCommand(command, *arguments);
}

}  // namespace quernavil
