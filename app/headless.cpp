#include "headless.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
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

#include "alarm_archive.h"
#include "alarm_command.h"
#include "alarm_texts.h"
#include "archive_commands.h"
#include "archive_time.h"
#include "file_commands.h"
#include "live_command.h"
#include "pass_grouping.h"
#include "program_paths.h"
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
    "       quernavil alarms --limits LIMITS [--archive PATH | FILE...]\n"
    "       quernavil live HOST:PORT... [--log-dir DIR] [--frames N] [--seconds S]\n"
    "                      [--reconnect] [--source-column] [--status-every S]\n"
    "                      [--merge-duplicates] [--frames-tsv FILE]\n"
    "                      [--limits LIMITS [--on-alarm PROGRAM [ARG...]]]\n"
    "                      [--share URL --norad N --callsign CALL --latitude DEG\n"
    "                       --longitude DEG]\n"
    "       quernavil archive import [--archive PATH] FILE...\n"
    "       quernavil archive info [--archive PATH]\n"
    "       quernavil query [--archive PATH] [--from UTC] [--to UTC]\n"
    "                       [--buckets N [--limits FILE]] FIELD...\n"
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
    "  alarms    print the limit alarms of the records as CSV: each run of at\n"
    "            least N samples of a field in a row beyond its limits, N from\n"
    "            \"after N\" in the LIMITS file (1 unless given), of the FILEs or,\n"
    "            when none is named, of the mission archive's records; see man\n"
    "            quernavil\n"
    "  live      receive KISS frames from TCP servers, print the output log and\n"
    "            append every frame to the daily live log in DIR (by default where\n"
    "            the window's live log goes), on stable storage within a second;\n"
    "            ends when the servers close, after N frames, after S seconds, or\n"
    "            on SIGTERM, SIGINT or SIGHUP. --reconnect connects again after\n"
    "            1 s, doubling to 30 s; --source-column starts each line with\n"
    "            HOST:PORT and a tab; --status-every prints a summary on standard\n"
    "            error every S seconds; --frames-tsv appends each frame's line,\n"
    "            as frames prints it, to FILE; --limits tells each alarm on\n"
    "            standard error as it is raised, turns red and clears, and\n"
    "            --on-alarm runs PROGRAM with the ARGs (the words up to the next\n"
    "            one starting with --), without a shell, with the alarm in\n"
    "            QUERNAVIL_ALARM_*; --share queues each logged frame for a SIDS\n"
    "            server, as share does (the journal in DIR)\n"
    "  archive import\n"
    "            add every frame of the FILEs (read as decode reads them) to the\n"
    "            mission archive, each distinct record once however many stations\n"
    "            received it; reading the same files again adds nothing. Prints\n"
    "            frames read, new receptions and new records on standard error\n"
    "  archive info\n"
    "            print what the archive holds as key<TAB>value lines: frames,\n"
    "            records, first_utc, last_utc, sources, then the records of each\n"
    "            record type\n"
    "  query     print the values of each FIELD (TYPE.COLUMN, as EM_MN.1) of the\n"
    "            records whose time t lies in [--from, --to) as CSV\n"
    "            (time_utc,field,value), by time, then in the order named; UTC is\n"
    "            YYYY-MM-DDTHH:MM:SS[.sss]Z and either bound may be left out;\n"
    "            with --buckets N, N equal buckets over the range instead\n"
    "            (bucket,start_utc,end_utc,field,count,min,max,mean,out_of_limits),\n"
    "            the samples out of the limits of --limits FILE counted\n"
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
    "  archive   archive.sqlite in the live log's folder unless --archive names one\n"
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

// Every command with its options, those that take a value and those that stand
// alone: the one list that the commands are told apart by.
struct CommandSyntax {
    std::string_view name;
    std::set<std::string> valued;
    std::set<std::string> flags;
};

const std::vector<CommandSyntax>& commands() {
    static const std::vector<CommandSyntax> all = {
        {"decode", {}, {"--merge-duplicates"}},
        {"export", {"--out"}, {"--merge-duplicates"}},
        {"report", {"--out", "--record"}, {"--merge-duplicates"}},
        {"passes", {"--gap"}, {"--merge-duplicates"}},
        {"frames", {}, {"--merge-duplicates"}},
        // Duplicates are always merged for alarms; the flag changes nothing.
        {"alarms", {"--limits", "--archive"}, {"--merge-duplicates"}},
        {"archive", {"--archive"}, {}},
        {"query", {"--archive", "--from", "--to", "--buckets", "--limits"}, {}},
        {"share",
         {"--share", "--norad", "--callsign", "--latitude", "--longitude", "--queue-dir"},
         {}},
        {"live",
         {"--log-dir", "--frames", "--seconds", "--status-every", "--frames-tsv", "--limits",
          "--share", "--norad", "--callsign", "--latitude", "--longitude"},
         {"--reconnect", "--source-column", "--merge-duplicates"}},
    };
    return all;
}

// A command's arguments: options with one value each, and the rest in order.
// "--" ends the options, so that a file named "-x" can still be given.
struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    bool help = false;
};

std::optional<Arguments> parseArguments(int argc, char** argv, const std::set<std::string>& known,
                                        const std::set<std::string>& flags, std::string& error,
                                        int first = 2) {
    Arguments arguments;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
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

// A billion seconds is some thirty years: enough for any station.
constexpr double largestNumber = 1e9;
// A Qt timer counts its milliseconds in an int: some 24 days in whole seconds.
constexpr double longestTimerSeconds = 2147483;

// A decimal number above `low` (or equal to it when `lowAllowed`) up to `high`.
std::optional<double> decimalNumber(const std::string& text, double low, bool lowAllowed,
                                    double high = largestNumber) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    if (text.empty() || problem != std::errc() || stop != end || !std::isfinite(value) ||
        value < low || (value == low && !lowAllowed) || value > high) {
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
            if (!given) {
                return usageError("passes: --gap takes a number of minutes from 0 to 1000000000");
            }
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

int runLiveCommand(const Arguments& arguments, std::vector<std::string> onAlarm, int argc,
                   char** argv) {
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
        if (!options.seconds) {
            return usageError("live: --seconds takes a number above 0, up to 1000000000");
        }
    }
    if (const auto it = arguments.options.find("--status-every"); it != arguments.options.end()) {
        options.statusEvery = decimalNumber(it->second, 0.001, true, longestTimerSeconds);
        if (!options.statusEvery) {
            return usageError(
                "live: --status-every takes a number of seconds from 0.001 to 2147483");
        }
    }
    if (const auto it = arguments.options.find("--frames-tsv"); it != arguments.options.end()) {
        if (it->second.empty()) return usageError("live: --frames-tsv needs a file");
        options.framesTsvPath = it->second;
    }
    if (const auto it = arguments.options.find("--limits"); it != arguments.options.end()) {
        if (it->second.empty()) return usageError("live: --limits needs a file");
        options.limitsPath = it->second;
    }
    options.onAlarm = std::move(onAlarm);
    if (!options.onAlarm.empty() && options.limitsPath.empty()) {
        return usageError("live: --on-alarm needs --limits");
    }
    std::string shareError;
    options.share = shareSettingsFrom(arguments.options, "live", shareError);
    if (!shareError.empty()) return usageError(shareError);
    options.mergeDuplicates = arguments.options.count("--merge-duplicates") != 0;
    options.reconnect = arguments.options.count("--reconnect") != 0;
    options.sourceColumn = arguments.options.count("--source-column") != 0;
    return runLive(std::move(options), argc, argv);
}

// The archive named by --archive, or archive.sqlite in the program's data
// folder (beside the program, or per user), made when `makeFolder`.
std::optional<std::string> archivePath(const Arguments& arguments, const char* program,
                                       bool makeFolder) {
    if (const auto it = arguments.options.find("--archive"); it != arguments.options.end()) {
        return it->second;
    }
    int count = 1;
    char* names[] = {const_cast<char*>(program), nullptr};
    const QCoreApplication app(count, names);
    const QString folder = programPaths(QCoreApplication::applicationDirPath()).liveLogDirectory;
    if (makeFolder) {
        if (const QString reason = makeDirectory(folder); !reason.isEmpty()) {
            std::fprintf(stderr, "quernavil: cannot make %s: %s\n",
                         QFile::encodeName(folder).constData(), reason.toLocal8Bit().constData());
            return std::nullopt;
        }
    }
    return QFile::encodeName(archiveFile(programPaths(QCoreApplication::applicationDirPath())))
        .toStdString();
}

int runArchiveCommand(const std::string& command, const Arguments& arguments, const char* program) {
    if (const auto it = arguments.options.find("--archive");
        it != arguments.options.end() && it->second.empty()) {
        return usageError(command + ": --archive needs a file");
    }
    if (command == "archive import") {
        if (arguments.operands.empty()) return usageError("archive import: no FILE given");
        const std::optional<std::string> path = archivePath(arguments, program, true);
        return path ? runArchiveImport(*path, arguments.operands) : 1;
    }
    if (command == "archive info") {
        if (!arguments.operands.empty()) {
            return usageError("archive info: unexpected " + arguments.operands.front());
        }
        const std::optional<std::string> path = archivePath(arguments, program, false);
        return path ? runArchiveInfo(*path) : 1;
    }

    std::optional<double> bounds[2];
    const char* names[2] = {"--from", "--to"};
    for (int i = 0; i < 2; ++i) {
        if (const auto it = arguments.options.find(names[i]); it != arguments.options.end()) {
            bounds[i] = parseUtc(it->second);
            if (!bounds[i]) {
                return usageError(std::string("query: ") + names[i] +
                                  " takes a UTC time as YYYY-MM-DDTHH:MM:SS[.sss]Z, not " +
                                  it->second);
            }
        }
    }
    if (bounds[0] && bounds[1] && *bounds[0] > *bounds[1]) {
        return usageError("query: --from is after --to");
    }
    if (arguments.operands.empty()) return usageError("query: no FIELD given");
    std::vector<int> fields;
    for (const std::string& name : arguments.operands) {
        const std::optional<int> field = fieldNamed(name);
        if (!field) {
            return usageError("query: unknown field " + name + " (give TYPE.COLUMN, as EM_MN.1)");
        }
        // A field named twice still gives each record's value once.
        if (std::find(fields.begin(), fields.end(), *field) == fields.end()) {
            fields.push_back(*field);
        }
    }
    std::optional<int> buckets;
    if (const auto it = arguments.options.find("--buckets"); it != arguments.options.end()) {
        int n = 0;
        const std::string& text = it->second;
        const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (problem != std::errc() || end != text.data() + text.size() || n < 1 ||
            n > maxQueryBuckets) {
            return usageError("query: --buckets takes a whole number from 1 to " +
                              std::to_string(maxQueryBuckets) + ", not " + text);
        }
        buckets = n;
    }
    std::optional<std::string> limits;
    if (const auto it = arguments.options.find("--limits"); it != arguments.options.end()) {
        if (!buckets) return usageError("query: --limits needs --buckets");
        limits = it->second;
    }
    const std::optional<std::string> path = archivePath(arguments, program, false);
    if (!path) return 1;
    return buckets ? runQueryBuckets(*path, bounds[0], bounds[1], fields, *buckets, limits)
                   : runQuery(*path, bounds[0], bounds[1], fields);
}

// The alarms of the FILEs, or of the archive's records when none is named.
int runAlarmsCommand(const Arguments& arguments, const char* program) {
    const auto limits = arguments.options.find("--limits");
    if (limits == arguments.options.end() || limits->second.empty()) {
        return usageError("alarms: --limits is required");
    }
    if (!arguments.operands.empty()) {
        // Which records were meant would be a guess: one or the other.
        if (arguments.options.count("--archive") != 0) {
            return usageError("alarms: give --archive or FILEs, not both");
        }
        return runAlarms(limits->second, arguments.operands);
    }
    if (const auto it = arguments.options.find("--archive");
        it != arguments.options.end() && it->second.empty()) {
        return usageError("alarms: --archive needs a file");
    }
    const std::optional<std::string> path = archivePath(arguments, program, false);
    return path ? runArchiveAlarms(limits->second, *path) : 1;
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

std::vector<std::string_view> commandNames() {
    std::vector<std::string_view> names;
    for (const CommandSyntax& command : commands()) names.push_back(command.name);
    return names;
}

std::string noDisplayMessage() {
    const std::vector<std::string_view> names = commandNames();
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
    }
    return "quernavil: no display to open the window on; the commands " + list +
           " need none (quernavil --help)\n";
}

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

    const auto syntax =
        std::find_if(commands().begin(), commands().end(),
                     [&command](const CommandSyntax& c) { return c.name == command; });
    if (syntax == commands().end()) return checkWindowArguments(argc, argv);
    const std::set<std::string>& known = syntax->valued;
    const std::set<std::string>& flags = syntax->flags;

    if (command == "archive" || command == "query") {
        std::string full = command;
        int first = 2;
        if (command == "archive") {
            const std::string sub = argc > 2 ? argv[2] : "";
            if (sub == "--help" || sub == "-h") {
                print(usage);
                print(help);
                return 0;
            }
            if (sub != "import" && sub != "info") {
                return usageError("archive: give import or info" +
                                  (sub.empty() ? std::string() : ", not " + sub));
            }
            full += " " + sub;
            first = 3;
        }
        std::string error;
        const std::optional<Arguments> arguments =
            parseArguments(argc, argv, known, flags, error, first);
        if (!arguments) return usageError(full + ": " + error);
        if (arguments->help) {
            print(usage);
            print(help);
            return 0;
        }
        return runArchiveCommand(full, *arguments, argv[0]);
    }

    std::string error;
    std::vector<char*> rest(argv, argv + argc);
    std::vector<std::string> onAlarm;
    if (command == "live") {
        if (!takeOnAlarm(rest, onAlarm, error)) return usageError("live: " + error);
    }
    const std::optional<Arguments> arguments =
        parseArguments(static_cast<int>(rest.size()), rest.data(), known, flags, error);
    if (!arguments) return usageError(command + ": " + error);
    if (arguments->help) {
        print(usage);
        print(help);
        return 0;
    }
    if (command == "live") return runLiveCommand(*arguments, std::move(onAlarm), argc, argv);
    if (command == "share") return runShareCommand(*arguments, argc, argv);
    if (command == "alarms") return runAlarmsCommand(*arguments, argv[0]);
    return runFileCommand(command, *arguments);
}

}  // namespace quernavil
