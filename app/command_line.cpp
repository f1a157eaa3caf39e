/*
 * Turns the program's words into an Invocation and writes the usage and help from one table.
 * commandSyntax lists every command with its operands, options and help; usageText and helpText
 * render that table, and readCommandLine matches the first word, and for a group such as archive
 * the second, against it. It then takes out the option of words, splits the rest with
 * parseArguments and hands the result to one check per kind of command, which fills the Invocation
 * or returns what was wrong. A first word that names no command goes to windowArguments, which
 * lets Qt's options and file names through for the window.
 */
#include "command_line.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>

#include "archive_commands.h"
#include "archive_time.h"
#include "pass_grouping.h"
#include "quernavil_version.h"
#include "telemetry_store.h"

namespace quernavil {

namespace {

// Goes between the usage lines and the commands' paragraphs in helpText, opening and closing with
// an empty line.
constexpr std::string_view helpStart =
    "\n"
    "Without a command the window opens and imports the FILEs given.\n"
    "The commands need no display. Files are read in name order without regard to\n"
    "case; names ending in .csv are SatNOGS exports, all others KISS log files.\n"
    "Input files are never modified.\n"
    "\n";

// Ends helpText after the last command's paragraph; its first empty line sets it apart from that
// paragraph.
constexpr std::string_view helpEnd =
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

// The flag the file commands share; alarms and live list their own entries under the same name,
// alarms with it hidden from the usage.
constexpr OptionSyntax mergeDuplicates{.name = "--merge-duplicates", .takes = Takes::Nothing};

}  // namespace

// Built once, on the first call, as a function-local static, and read alike by the usage, the
// help, commandNames, noDisplayMessage and readCommandLine, so a command added to it is parsed and
// shown with nothing more. Its order is the order of the usage and the help. Entries whose names
// share a first word, as archive import and archive info, form a group whose second word picks the
// command.
const std::vector<CommandSyntax>& commandSyntax() {
    // live's --archive is ValueAfterEquals: written alone it is a flag with an empty path, and a
    // path must be joined as --archive=PATH, since parseArguments never takes the next word for
    // it. opensGroup and closesGroup bracket a run of options in the usage: --limits with
    // --on-alarm, and --share through --longitude.
    static const std::vector<CommandSyntax> all = {
        {.name = "decode",
         .operands = "FILE...",
         .options = {mergeDuplicates},
         .help = "print every output-log line of the import to standard output"},
        {.name = "export",
         .operands = "FILE...",
         .options = {mergeDuplicates, {.name = "--out", .value = "DIR", .optional = false}},
         .help = "write DIR/<record type>.csv for each record type with rows"},
        {.name = "report",
         .operands = "FILE...",
         .options = {mergeDuplicates,
                     {.name = "--record", .value = "N", .optional = false},
                     {.name = "--out", .value = "PATH", .optional = false}},
         .help = "write the TLM report of record N (from 1) to PATH"},
        {.name = "passes",
         .operands = "FILE...",
         .options = {mergeDuplicates, {.name = "--gap", .value = "MINUTES"}},
         .help = "print the passes as CSV: rows of all record types grouped by\n"
                 "satellite time, a new pass after a gap of more than MINUTES\n"
                 "(10 unless given)"},
        {.name = "frames",
         .operands = "FILE...",
         .options = {mergeDuplicates},
         .help = "print every frame read, tab-separated: n, source, position\n"
                 "(byte offset, line or frame number), reception time (UTC),\n"
                 "length, result, detail and the frame in hexadecimal"},
        // Duplicates are always merged for alarms; the flag changes nothing.
        {.name = "alarms",
         .operands = "FILE...",
         .options = {{.name = "--limits", .value = "LIMITS", .optional = false},
                     {.name = "--archive", .value = "PATH", .insteadOfOperands = true},
                     {.name = "--merge-duplicates", .takes = Takes::Nothing, .shown = false}},
         .help = "print the limit alarms of the records as CSV: each run of at\n"
                 "least N samples of a field in a row beyond its limits, N from\n"
                 "\"after N\" in the LIMITS file (1 unless given), of the FILEs or,\n"
                 "when none is named, of the mission archive's records; see man\n"
                 "quernavil"},
        {.name = "live",
         .operands = "HOST:PORT...",
         .operandsFirst = true,
         .options =
             {
                 {.name = "--log-dir", .value = "DIR"},
                 {.name = "--frames", .value = "N"},
                 {.name = "--seconds", .value = "S"},
                 {.name = "--reconnect", .takes = Takes::Nothing, .newLine = true},
                 {.name = "--source-column", .takes = Takes::Nothing},
                 {.name = "--status-every", .value = "S"},
                 {.name = "--merge-duplicates", .takes = Takes::Nothing, .newLine = true},
                 {.name = "--frames-tsv", .value = "FILE"},
                 {.name = "--archive", .value = "PATH", .takes = Takes::ValueAfterEquals},
                 {.name = "--limits",
                  .value = "LIMITS",
                  .optional = false,
                  .opensGroup = true,
                  .newLine = true},
                 {.name = "--on-alarm",
                  .value = "PROGRAM [ARG...]",
                  .takes = Takes::Words,
                  .closesGroup = true},
                 {.name = "--share",
                  .value = "URL",
                  .optional = false,
                  .opensGroup = true,
                  .newLine = true},
                 {.name = "--norad", .value = "N", .optional = false},
                 {.name = "--callsign", .value = "CALL", .optional = false},
                 {.name = "--latitude", .value = "DEG", .optional = false},
                 {.name = "--longitude",
                  .value = "DEG",
                  .optional = false,
                  .closesGroup = true,
                  .newLine = true},
             },
         .help = "receive KISS frames from TCP servers, print the output log and\n"
                 "append every frame to the daily live log in DIR (by default where\n"
                 "the window's live log goes), on stable storage within a second;\n"
                 "ends when the servers close, after N frames, after S seconds, or\n"
                 "on SIGTERM, SIGINT or SIGHUP. --reconnect connects again after\n"
                 "1 s, doubling to 30 s; --source-column starts each line with\n"
                 "HOST:PORT and a tab; --status-every prints a summary on standard\n"
                 "error every S seconds; --frames-tsv appends each frame's line,\n"
                 "as frames prints it, to FILE; --limits tells each alarm on\n"
                 "standard error as it is raised, turns red and clears, and\n"
                 "--on-alarm runs PROGRAM with the ARGs (the words up to the next\n"
                 "one starting with --), without a shell, with the alarm in\n"
                 "QUERNAVIL_ALARM_*; --share queues each logged frame for a SIDS\n"
                 "server, as share does (the journal in DIR); --archive adds each\n"
                 "logged frame to the mission archive at PATH (by default the one\n"
                 "the archive commands use), committed at least once a second and\n"
                 "at the end, as received by station CALL when --callsign is given;\n"
                 "while the archive is busy or failing the frames wait and are\n"
                 "tried again, and frames never archived make the exit status 1",
         .listens = true},
        {.name = "archive import",
         .operands = "FILE...",
         .options = {{.name = "--archive", .value = "PATH"}},
         .help = "add every frame of the FILEs (read as decode reads them) to the\n"
                 "mission archive, each distinct record once however many stations\n"
                 "received it; reading the same files again adds nothing. Prints\n"
                 "frames read, new receptions and new records on standard error"},
        {.name = "archive info",
         .options = {{.name = "--archive", .value = "PATH"}},
         .help = "print what the archive holds as key<TAB>value lines: frames,\n"
                 "records, first_utc, last_utc, sources, then the records of each\n"
                 "record type"},
        {.name = "query",
         .operands = "FIELD...",
         .options = {{.name = "--archive", .value = "PATH"},
                     {.name = "--from", .value = "UTC"},
                     {.name = "--to", .value = "UTC"},
                     {.name = "--buckets",
                      .value = "N",
                      .optional = false,
                      .opensGroup = true,
                      .newLine = true},
                     {.name = "--limits", .value = "FILE", .closesGroup = true}},
         .help = "print the values of each FIELD (TYPE.COLUMN, as EM_MN.1) of the\n"
                 "records whose time t lies in [--from, --to) as CSV\n"
                 "(time_utc,field,value), by time, then in the order named; UTC is\n"
                 "YYYY-MM-DDTHH:MM:SS[.sss]Z and either bound may be left out;\n"
                 "with --buckets N, N equal buckets over the range instead\n"
                 "(bucket,start_utc,end_utc,field,count,min,max,mean,out_of_limits),\n"
                 "the samples out of the limits of --limits FILE counted"},
        {.name = "share",
         .operands = "FILE...",
         .options =
             {
                 {.name = "--share", .value = "URL", .optional = false},
                 {.name = "--norad", .value = "N", .optional = false},
                 {.name = "--callsign", .value = "CALL", .optional = false},
                 {.name = "--latitude", .value = "DEG", .optional = false},
                 {.name = "--longitude", .value = "DEG", .optional = false, .newLine = true},
                 {.name = "--queue-dir", .value = "DIR"},
             },
         .help = "send the frames of the FILEs that carry a reception time (KISS\n"
                 "timestamp frames, SatNOGS times) to a SIDS server at URL, as\n"
                 "station CALL at DEG north (--latitude) and DEG east (--longitude,\n"
                 "signed decimal degrees) for the satellite of catalogue number N\n"
                 "(no default); frames the decoder rejects go too, empty ones not.\n"
                 "Says how many it skipped for want of a reception time. The frames\n"
                 "wait in a journal in DIR (by default where the live log goes) and\n"
                 "go in order, one request at a time; a server that is down, busy\n"
                 "(408, 429) or failing (5xx) is tried again after 1 s, doubling to\n"
                 "60 s; any other answer but 2xx rejects the frame for good. Ends\n"
                 "when every frame has its answer; SIGTERM or SIGINT leave the rest\n"
                 "queued for the next run to this URL, which sends them first and\n"
                 "queues the same files' frames only once. A frame whose answer had\n"
                 "not been journaled when the program stopped (a kill, a power cut:\n"
                 "at most those answered in its last second) may be sent once more;\n"
                 "no other frame is sent twice"},
    };
    return all;
}

namespace {

// "[--out DIR]", "--limits LIMITS", "[--archive PATH | FILE...]": the option as
// the usage shows it, without the brackets of its group.
std::string shownOption(const OptionSyntax& option, std::string_view operands) {
    // The parts are added in a fixed order: the name, its value, the operands it may stand for,
    // then the brackets.
    std::string text(option.name);
    // A value that must follow '=' and may be left out shows as --archive[=PATH].
    if (option.takes == Takes::ValueAfterEquals) {
        text += "[=" + std::string(option.value) + "]";
    } else if (!option.value.empty()) {
        text += " " + std::string(option.value);
    }
    // An option standing instead of the operands shows the choice, as "--archive PATH | FILE...",
    // and usageLines then leaves the operands out.
    if (option.insteadOfOperands) text += " | " + std::string(operands);
    if (option.optional) text = "[" + text + "]";
    // A group's brackets go outside the option's own: live's --limits, not optional and opening a
    // group, shows as "[--limits LIMITS", and the option that closes the group adds the last "]".
    if (option.opensGroup) text = "[" + text;
    if (option.closesGroup) text += "]";
    return text;
}

// The command's lines of the usage: the words after "quernavil NAME", a new line
// where an option asks for one, indented under the first word and one more for
// each bracket still open.
std::string usageLines(const CommandSyntax& command) {
    const std::string start = "       quernavil " + std::string(command.name) + " ";
    // Continuation lines are indented to the column after "quernavil NAME ", under the first word,
    // plus one space for each group still open when the line starts.
    const std::size_t indent = start.size();
    // Operands are shown on their own only when no option stands instead of them; otherwise they
    // appear once, inside that option's text.
    const bool operandsShown =
        !command.operands.empty() &&
        std::none_of(command.options.begin(), command.options.end(),
                     [](const OptionSyntax& o) { return o.insteadOfOperands; });
    std::string text = start;
    bool lineEmpty = true;
    const auto add = [&](std::string_view word) {
        if (!lineEmpty) text += " ";
        text += word;
        lineEmpty = false;
    };
    // Only live names its operands (the servers) before its options; the other commands put their
    // operands last.
    if (operandsShown && command.operandsFirst) add(command.operands);
    int depth = 0;
    for (const OptionSyntax& option : command.options) {
        // An option marked not shown, as alarms' --merge-duplicates, is still parsed but takes no
        // place in the usage.
        if (!option.shown) continue;
        // A new line is begun only after something on the current line, so an option asking for
        // one as the line's first word leaves no empty line.
        if (option.newLine && !lineEmpty) {
            text += "\n" + std::string(indent + depth, ' ');
            lineEmpty = true;
        }
        add(shownOption(option, command.operands));
        // depth changes after the option is added, so the option that opens a group is indented
        // like the words before it, and the lines after it one space more.
        depth += (option.opensGroup ? 1 : 0) - (option.closesGroup ? 1 : 0);
    }
    if (operandsShown && !command.operandsFirst) add(command.operands);
    return text + "\n";
}

// "  decode    print ...", the name on a line of its own when longer than the indent.
std::string helpParagraph(const CommandSyntax& command) {
    // Names of up to 8 characters are padded to column 12, which leaves at least two spaces before
    // the help: "  decode" is 8 long and gets four. Longer names, as "archive import", stand
    // alone, and the help starts on the next line at column 12.
    constexpr std::size_t indent = 12;
    std::string text = "  " + std::string(command.name);
    if (text.size() < indent - 1) {
        text.resize(indent, ' ');
    } else {
        text += "\n" + std::string(indent, ' ');
    }
    // Each '\n' of the help is followed by the indent, so the help's later lines stay under its
    // first.
    for (const char c : command.help) {
        text += c;
        if (c == '\n') text += std::string(indent, ' ');
    }
    return text + "\n";
}

// When text has no space, find gives npos and substr takes it whole: "decode" stays "decode",
// "archive info" gives "archive".
std::string_view firstWord(std::string_view text) {
    return text.substr(0, text.find(' '));
}

// A command's arguments: options with one value each, and the rest in order.
// "--" ends the options, so that a file named "-x" can still be given.
struct Arguments {
    // Option name to value; a name given twice keeps its last value, and a flag's value is empty.
    std::map<std::string, std::string> options;
    // Every word that is no option, in the order given, including each word after "--".
    std::vector<std::string> operands;
    // Set by --help or -h anywhere among the command's words.
    bool help = false;
};

// Takes an option of words ("--on-alarm PROGRAM [ARG...]") out of the arguments,
// wherever it stands: the words after it up to the next one starting with "--"
// or the end. False, with the reason, when it has none or is given twice.
bool takeWords(std::vector<std::string>& arguments, const OptionSyntax& option,
               std::vector<std::string>& words, std::string& error) {
    // Only the first occurrence is taken. The words it collects stop at the first one starting
    // with "--", "--" itself included, so the program's own arguments cannot begin with two
    // dashes.
    const auto given = std::find(arguments.begin(), arguments.end(), option.name);
    // Not given is no error: words stays empty.
    if (given == arguments.end()) return true;
    auto end = given + 1;
    while (end != arguments.end() && !end->starts_with("--")) words.push_back(*end++);
    // erase returns the place just after the removed run; a second occurrence can only lie from
    // there on, since find gave the first.
    const auto after = arguments.erase(given, end);
    // For "--on-alarm --limits FILE" nothing is collected and the error reads "--on-alarm needs a
    // PROGRAM", the first word of the option's value.
    if (words.empty()) {
        error = std::string(option.name) + " needs a " + std::string(firstWord(option.value));
        return false;
    }
    if (std::find(after, arguments.end(), option.name) != arguments.end()) {
        error = "give " + std::string(option.name) + " once, with its arguments after it";
        return false;
    }
    return true;
}

std::optional<Arguments> parseArguments(const std::vector<std::string>& words,
                                        const CommandSyntax& command, std::string& error) {
    // Looks an option up by its exact name in this command's table; a name not in it gives
    // options.end().
    const auto find = [&command](std::string_view name) {
        return std::find_if(command.options.begin(), command.options.end(),
                            [name](const OptionSyntax& o) { return o.name == name; });
    };
    Arguments arguments;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& argument = words[i];
        // After "--", and for any word shorter than two characters or not starting with '-', the
        // word is an operand: "-" alone counts as a file name.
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
        // A flag is stored with an empty value. A ValueAfterEquals option matches here only when
        // written bare; "--archive=PATH" fails this exact lookup and is split at the '=' below.
        if (const auto flag = find(argument);
            flag != command.options.end() &&
            (flag->takes == Takes::Nothing || flag->takes == Takes::ValueAfterEquals)) {
            arguments.options[argument] = "";
            continue;
        }
        // Without '=' equals is npos, so name is the whole word and the value must be the next
        // word.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto option = find(name);
        // A flag that reaches here was written with '=', as "--reconnect=1", and is refused as an
        // unknown option; a Words option never reaches here, since takeWords has taken it out.
        if (option == command.options.end() ||
            (option->takes != Takes::Value && option->takes != Takes::ValueAfterEquals)) {
            error = "unknown option " + name;
            return std::nullopt;
        }
        // "--archive=" is refused, while a Value option's "--out=" passes with an empty value,
        // left to the command's check.
        if (option->takes == Takes::ValueAfterEquals && argument.size() == equals + 1) {
            error = "option " + name + "= needs a value after the =";
            return std::nullopt;
        }
        if (equals != std::string::npos) {
            arguments.options[name] = argument.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            arguments.options[name] = words[++i];
        } else {
            error = "option " + name + " needs a value";
            return std::nullopt;
        }
    }
    return arguments;
}

// A whole decimal number from `low` to `high`, or nothing.
std::optional<long long> wholeNumber(const std::string& text, long long low, long long high) {
    // from_chars takes no '+' and no spaces, and stop rules out trailing text: "+5", " 5" and "5x"
    // give nothing, and so does a number beyond long long.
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

// Whether low itself is allowed: --seconds 0 is refused as Open, --gap 0 accepted as Closed.
enum class Bound { Open, Closed };

// A decimal number above `low` (or equal to it when the bound is closed) up to `high`.
std::optional<double> decimalNumber(const std::string& text, double low, Bound lowBound,
                                    double high = largestNumber) {
    // from_chars also reads "inf" and "nan", which isfinite refuses, and exponents, so "1e3" is
    // 1000; high defaults to largestNumber, 1e9, which is itself allowed.
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    if (text.empty() || problem != std::errc() || stop != end || !std::isfinite(value) ||
        value < low || (value == low && lowBound == Bound::Open) || value > high) {
        return std::nullopt;
    }
    return value;
}

// "HOST:PORT", an IPv6 address in brackets so that its colons are not taken for the port's.
std::optional<LiveServer> liveServer(const std::string& endpoint) {
    // The last colon splits host from port, so "[::1]:8001" gives "[::1]" and "8001", and the
    // brackets are then taken off: host ::1, port 8001.
    const std::size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    LiveServer server;
    // text keeps the word as given, brackets and port included.
    server.text = endpoint;
    server.host = endpoint.substr(0, colon);
    if (server.host.size() >= 2 && server.host.front() == '[' && server.host.back() == ']') {
        server.host = server.host.substr(1, server.host.size() - 2);
    }
    const std::optional<long long> port = wholeNumber(endpoint.substr(colon + 1), 1, 65535);
    // An empty host is refused, as in ":8001" or "[]:8001", and so is a port outside 1 to 65535 or
    // with anything after its digits.
    if (server.host.empty() || !port) return std::nullopt;
    server.port = static_cast<int>(*port);
    return server;
}

// Present with an empty value for a flag, for a bare ValueAfterEquals option and for "--name=";
// absent only when the option was not written.
std::optional<std::string> given(const Arguments& arguments, const std::string& name) {
    const auto it = arguments.options.find(name);
    if (it == arguments.options.end()) return std::nullopt;
    return it->second;
}

// Each check below returns what was wrong, or nothing when the invocation is whole.
using Problem = std::optional<std::string>;

// Checks decode, frames, passes, export and report, the commands that reach here. All need a FILE;
// decode and frames need nothing else, passes takes an optional gap, export needs --out, and
// report, the only one left past export, needs --out and --record.
Problem checkFileCommand(const Arguments& arguments, Invocation& run) {
    const std::string& command = run.command;
    if (arguments.operands.empty()) return command + ": no FILE given";
    if (command == "decode" || command == "frames") return std::nullopt;
    if (command == "passes") {
        run.gapMinutes = defaultPassGapSeconds / 60;
        if (const auto gap = given(arguments, "--gap")) {
            // 0 minutes is accepted (Closed), and at most largestNumber, 1e9, as the message says.
            const std::optional<double> minutes = decimalNumber(*gap, 0, Bound::Closed);
            if (!minutes) return "passes: --gap takes a number of minutes from 0 to 1000000000";
            run.gapMinutes = *minutes;
        }
        return std::nullopt;
    }
    const auto out = given(arguments, "--out");
    // An empty --out, as "--out=", counts as not given.
    if (!out || out->empty()) return command + ": --out is required";
    run.out = *out;
    if (command == "export") return std::nullopt;

    const auto recordText = given(arguments, "--record");
    if (!recordText) return "report: --record is required";
    // Parsed as long long from 1 to TelemetrySeries::unlimitedRows, then kept as int.
    const std::optional<long long> record =
        wholeNumber(*recordText, 1, TelemetrySeries::unlimitedRows);
    if (!record) return "report: --record takes a whole number above 0";
    run.record = static_cast<int>(*record);
    return std::nullopt;
}

// Fills run.live from the operands and options; the first problem found ends the check.
Problem checkLive(const Arguments& arguments, Invocation& run) {
    if (arguments.operands.empty()) return "live: give HOST:PORT";
    StationOptions& options = run.live;
    // Each operand must be a server; the first that is not fails the whole command.
    for (const std::string& endpoint : arguments.operands) {
        const std::optional<LiveServer> server = liveServer(endpoint);
        if (!server) return "live: give each server as HOST:PORT, the port from 1 to 65535";
        options.servers.push_back(*server);
    }
    if (const auto directory = given(arguments, "--log-dir")) {
        if (directory->empty()) return "live: --log-dir needs a directory";
        options.logDirectory = *directory;
    }
    if (const auto frames = given(arguments, "--frames")) {
        // --frames runs from 1 to INT64_MAX; --seconds below must be above 0 and at most 1e9.
        options.frames = wholeNumber(*frames, 1, INT64_MAX);
        if (!options.frames) return "live: --frames takes a whole number above 0";
    }
    if (const auto seconds = given(arguments, "--seconds")) {
        options.seconds = decimalNumber(*seconds, 0, Bound::Open);
        if (!options.seconds) return "live: --seconds takes a number above 0, up to 1000000000";
    }
    if (const auto every = given(arguments, "--status-every")) {
        // From 0.001 s up to longestTimerSeconds, so the period in milliseconds stays within a Qt
        // timer's int.
        options.statusEvery = decimalNumber(*every, 0.001, Bound::Closed, longestTimerSeconds);
        if (!options.statusEvery) {
            return "live: --status-every takes a number of seconds from 0.001 to 2147483";
        }
    }
    if (const auto path = given(arguments, "--frames-tsv")) {
        if (path->empty()) return "live: --frames-tsv needs a file";
        options.framesTsvPath = *path;
    }
    if (const auto path = given(arguments, "--limits")) {
        if (path->empty()) return "live: --limits needs a file";
        options.limitsPath = *path;
    }
    // onAlarm was filled by takeWords in readCommandLine before the options were parsed, so it is
    // known here.
    if (!options.onAlarm.empty() && options.limitsPath.empty()) {
        return "live: --on-alarm needs --limits";
    }
    // --callsign names the receiving station for sharing, for the archive, or both.
    std::map<std::string, std::string> shareOptions = arguments.options;
    // The options are copied so --callsign can be taken out of the copy while arguments keeps it.
    if (const auto archive = given(arguments, "--archive")) {
        options.archivePath = *archive;
        // With --archive and no --share the call sign is the archive's alone: it is checked here
        // and erased from the copy, so shareSettingsFrom does not refuse it as counting only with
        // --share.
        if (shareOptions.count("--share") == 0) {
            if (const auto call = given(arguments, "--callsign")) {
                // Each byte at or below a space, and DEL, is refused; bytes above 0x7f pass.
                if (call->empty() || std::any_of(call->begin(), call->end(), [](char c) {
                        return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
                    })) {
                    return "live: --callsign takes a call sign without blanks or control "
                           "characters";
                }
                options.callSign = *call;
            }
            shareOptions.erase("--callsign");
        }
    }
    std::string shareError;
    // With --share every station option is required and checked there; without it share is empty,
    // and shareError is set only when a station option was given.
    options.share = shareSettingsFrom(shareOptions, "live", shareError);
    if (!shareError.empty()) return shareError;
    // With both --share and --archive, the archive takes the call sign given with --share.
    if (options.share && options.archivePath) options.callSign = options.share->station.callsign;
    // mergeDuplicates was read for every command in readCommandLine, before this check.
    options.mergeDuplicates = run.mergeDuplicates;
    options.reconnect = arguments.options.count("--reconnect") != 0;
    options.sourceColumn = arguments.options.count("--source-column") != 0;
    return std::nullopt;
}

// Checks archive import, archive info and query; the two subcommands return early, so all below
// this is query's.
Problem checkArchiveCommand(const Arguments& arguments, Invocation& run) {
    const std::string& command = run.command;
    // A bare "--archive=" is refused for all three; no --archive at all passes, with run.archive
    // empty.
    if (run.archive && run.archive->empty()) return command + ": --archive needs a file";
    if (command == "archive import") {
        if (arguments.operands.empty()) return "archive import: no FILE given";
        return std::nullopt;
    }
    if (command == "archive info") {
        if (!arguments.operands.empty())
            return "archive info: unexpected " + arguments.operands.front();
        return std::nullopt;
    }
    // A pointer to run.from or run.to lets one loop parse both bounds with parseUtc.
    for (const auto& [name, bound] : {std::pair{"--from", &run.from}, std::pair{"--to", &run.to}}) {
        if (const auto text = given(arguments, name)) {
            *bound = parseUtc(*text);
            if (!*bound) {
                return std::string("query: ") + name +
                       " takes a UTC time as YYYY-MM-DDTHH:MM:SS[.sss]Z, not " + *text;
            }
        }
    }
    // Equal bounds pass and give the empty range [t, t).
    if (run.from && run.to && *run.from > *run.to) return "query: --from is after --to";
    if (arguments.operands.empty()) return "query: no FIELD given";
    for (const std::string& name : arguments.operands) {
        const std::optional<int> field = fieldNamed(name);
        if (!field) return "query: unknown field " + name + " (give TYPE.COLUMN, as EM_MN.1)";
        // A field named twice still gives each record's value once.
        if (std::find(run.fields.begin(), run.fields.end(), *field) == run.fields.end()) {
            // Each field keeps the place it was first named: "EM_MN.2 EM_MN.1 EM_MN.2" gives
            // EM_MN.2, then EM_MN.1.
            run.fields.push_back(*field);
        }
    }
    if (const auto text = given(arguments, "--buckets")) {
        // From 1 to maxQueryBuckets; the message repeats the word that failed.
        run.buckets = wholeNumber(*text, 1, maxQueryBuckets);
        if (!run.buckets) {
            return "query: --buckets takes a whole number from 1 to " +
                   std::to_string(maxQueryBuckets) + ", not " + *text;
        }
    }
    if (const auto text = given(arguments, "--limits")) {
        // --limits without --buckets is refused; with it, only the path is kept here.
        if (!run.buckets) return "query: --limits needs --buckets";
        run.limits = *text;
    }
    return std::nullopt;
}

// The alarms of the FILEs, or of the archive's records when none is named.
Problem checkAlarms(const Arguments& arguments, Invocation& run) {
    // An empty --limits counts as none; the file itself is not read here.
    const auto limits = given(arguments, "--limits");
    if (!limits || limits->empty()) return "alarms: --limits is required";
    run.limits = *limits;
    if (!arguments.operands.empty()) {
        // Which records were meant would be a guess: one or the other.
        if (run.archive) return "alarms: give --archive or FILEs, not both";
        // With FILEs and no --archive there is nothing more to check.
        return std::nullopt;
    }
    // Without FILEs a bare "--archive=" is refused; no --archive at all passes with run.archive
    // empty.
    if (run.archive && run.archive->empty()) return "alarms: --archive needs a file";
    return std::nullopt;
}

Problem checkShare(const Arguments& arguments, Invocation& run) {
    std::string error;
    // shareSettingsFrom runs first, so a share command missing both --share and FILEs tells of
    // --share.
    run.share = shareSettingsFrom(arguments.options, "share", error);
    if (!run.share) return error;
    if (arguments.operands.empty()) return "share: no FILE given";
    // An empty --queue-dir, as "--queue-dir=", is refused; not given leaves run.queueDirectory as
    // it was.
    if (const auto directory = given(arguments, "--queue-dir")) {
        if (directory->empty()) return "share: --queue-dir needs a directory";
        run.queueDirectory = *directory;
    }
    return std::nullopt;
}

// The options Qt takes for itself from a window's command line, with a value or without.
const std::set<std::string, std::less<>> qtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger"};
// Qt options without a value: windowArguments lets them through without skipping the next word.
const std::set<std::string, std::less<>> qtOptionsAlone = {"reverse", "widgetcount", "nograb",
                                                           "dograb", "sync"};

// Qt reads "-name" and "--name" alike, and "-name=value" for some.
std::string_view qtOptionName(std::string_view argument) {
    // One or two dashes, then the name up to any '=': "-style=fusion" and "--style=fusion" both
    // give "style".
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return argument.substr(0, argument.find('='));
}

// A decimal number of degrees, its sign optional.
std::optional<double> signedNumber(const std::string& text) {
    // A leading '+' is skipped, since from_chars accepts only '-': "+52.1" and "-52.1" both read.
    // An empty text, or '+' alone, gives nothing.
    double value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, problem] = std::from_chars(begin, end, value);
    if (begin == end || problem != std::errc() || stop != end) return std::nullopt;
    return value;
}

// Each usage error goes through here; answerWithoutRunning prints it with the usage and returns 2.
Invocation wrong(std::string error) {
    Invocation invocation;
    invocation.action = Invocation::Action::Wrong;
    invocation.error = std::move(error);
    return invocation;
}

// The window's command line: Qt's own options and files. A word that is neither
// a command nor a file's name is most likely a mistyped command.
Invocation windowArguments(const std::vector<std::string>& arguments) {
    // Up to "--", each option must be Qt's own; a Qt option with a value skips the next word too,
    // unless it is written with '='. Words not starting with '-' are left for the window as files.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--") break;
        if (argument.size() < 2 || argument[0] != '-') continue;
        const std::string_view name = qtOptionName(argument);
        if (qtOptionsWithValue.count(name) > 0) {
            if (argument.find('=') == std::string_view::npos) ++i;
            continue;
        }
        // Any other option is refused, not passed on.
        if (qtOptionsAlone.count(name) == 0)
            return wrong("unknown option " + std::string(argument));
    }
    // Only the first word is taken for a possible command, and only when it has no '/' or '.' and
    // names no existing path: "decod x" is refused, while "./decod" or "pass.kss" go to the
    // window. readCommandLine never calls this with no words.
    const std::string& first = arguments.front();
    // With an error code, exists does not throw; an error counts as not existing.
    std::error_code ignored;
    if (!first.starts_with('-') && first.find_first_of("/.") == std::string::npos &&
        !std::filesystem::exists(first, ignored)) {
        return wrong("unknown command " + first);
    }
    // The default Invocation, the same readCommandLine gives for no words at all.
    return {};
}

Invocation ofAction(Invocation::Action action) {
    Invocation invocation;
    invocation.action = action;
    return invocation;
}

}  // namespace

std::string usageText() {
    // "quernavil [FILE...]" first, then each command's lines in table order, then the help and
    // version line.
    std::string text = "Usage: quernavil [FILE...]\n";
    for (const CommandSyntax& command : commandSyntax()) text += usageLines(command);
    return text + "       quernavil --help | --version\n";
}

std::string helpText() {
    std::string text = usageText();
    text += helpStart;
    for (const CommandSyntax& command : commandSyntax()) text += helpParagraph(command);
    return text + std::string(helpEnd);
}

std::string versionText() {
    return "quernavil " QUERNAVIL_VERSION "\n";
}

// Each first word once, in table order: "archive" stands for both its subcommands.
std::vector<std::string_view> commandNames() {
    std::vector<std::string_view> names;
    for (const CommandSyntax& command : commandSyntax()) {
        const std::string_view word = firstWord(command.name);
        if (std::find(names.begin(), names.end(), word) == names.end()) names.push_back(word);
    }
    return names;
}

std::string noDisplayMessage() {
    std::vector<std::string_view> names;
    // The commands that do not listen come first, then those that do, each first word once and in
    // table order.
    for (const bool listens : {false, true}) {
        for (const CommandSyntax& command : commandSyntax()) {
            const std::string_view word = firstWord(command.name);
            if (command.listens == listens &&
                std::find(names.begin(), names.end(), word) == names.end()) {
                names.push_back(word);
            }
        }
    }
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Commas between names and " and " before the last: two names give "x and y", three "x, y
        // and z".
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
    }
    return "quernavil: no display to open the window on; the commands " + list +
           " need none (quernavil --help)\n";
}

Invocation readCommandLine(int argc, char** argv) {
    // argv[0] is skipped; min keeps an argc of 0 from starting past the end, giving no words.
    return readCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

Invocation readCommandLine(const std::vector<std::string>& arguments) {
    using Action = Invocation::Action;
    // No words: the default Invocation.
    if (arguments.empty()) return {};
    const std::string& word = arguments.front();
    // --help and --version are answered here only as the first word; after a command, --help is
    // parsed with it and --version is refused as an unknown option.
    if (word == "--help" || word == "-h") return ofAction(Action::Help);
    if (word == "--version") return ofAction(Action::Version);

    // The command, and its subcommand when it has them ("archive import").
    std::vector<const CommandSyntax*> named;
    // Every entry whose first word matches: one for most commands, several for a group.
    for (const CommandSyntax& command : commandSyntax()) {
        if (firstWord(command.name) == word) named.push_back(&command);
    }
    if (named.empty()) return windowArguments(arguments);
    const CommandSyntax* syntax = named.front();
    std::size_t first = 1;
    // The word is only a group's first word, as "archive": the second word must name a member,
    // compared with the text after "archive ".
    if (syntax->name != word) {
        const std::string sub = arguments.size() > 1 ? arguments[1] : "";
        // "archive --help" answers with the help before any member is picked.
        if (sub == "--help" || sub == "-h") return ofAction(Action::Help);
        const auto match = std::find_if(named.begin(), named.end(), [&](const CommandSyntax* c) {
            return c->name.substr(word.size() + 1) == sub;
        });
        if (match == named.end()) {
            std::string choices;
            for (std::size_t i = 0; i < named.size(); ++i) {
                if (i > 0) choices += i + 1 == named.size() ? " or " : ", ";
                choices += named[i]->name.substr(word.size() + 1);
            }
            // "archive" alone gives "archive: give import or info"; "archive x" adds ", not x".
            return wrong(word + ": give " + choices + (sub.empty() ? "" : ", not " + sub));
        }
        syntax = *match;
        first = 2;
    }

    Invocation run;
    run.action = Action::Run;
    run.command = syntax->name;
    // The words after the command's name, one word for a command, two for a group's member.
    std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(first),
                                  arguments.end());
    std::string error;
    for (const OptionSyntax& option : syntax->options) {
        // The option of words is taken out before parsing, so its program's arguments, which may
        // start with a single '-', are not read as this command's options.
        if (option.takes != Takes::Words) continue;
        // The one option of words, the program an alarm runs.
        if (!takeWords(rest, option, run.live.onAlarm, error))
            return wrong(run.command + ": " + error);
    }
    const std::optional<Arguments> parsed = parseArguments(rest, *syntax, error);
    if (!parsed) return wrong(run.command + ": " + error);
    // --help after the command answers with the whole help, once all its words have parsed.
    if (parsed->help) return ofAction(Action::Help);
    run.operands = parsed->operands;
    run.mergeDuplicates = parsed->options.count("--merge-duplicates") != 0;
    // Read for every command; only those listing --archive can have it, since parseArguments
    // refuses options not in the table.
    run.archive = given(*parsed, "--archive");

    Problem problem;
    // The command's name picks one check: live, share and alarms their own, archive and query the
    // archive check, every other command the file check.
    if (run.command == "live") {
        problem = checkLive(*parsed, run);
    } else if (run.command == "share") {
        problem = checkShare(*parsed, run);
    } else if (run.command == "alarms") {
        problem = checkAlarms(*parsed, run);
    } else if (run.command.starts_with("archive") || run.command == "query") {
        problem = checkArchiveCommand(*parsed, run);
    } else {
        problem = checkFileCommand(*parsed, run);
    }
    return problem ? wrong(*problem) : run;
}

int answerWithoutRunning(const Invocation& invocation, std::FILE* out, std::FILE* err) {
    const auto print = [](const std::string& text, std::FILE* stream) {
        std::fwrite(text.data(), 1, text.size(), stream);
    };
    switch (invocation.action) {
        case Invocation::Action::Help:
            print(helpText(), out);
            return 0;
        case Invocation::Action::Version:
            print(versionText(), out);
            return 0;
        case Invocation::Action::Wrong:
            // The error, then the whole usage, both on err; exit status 2, as the help's exit
            // status text gives.
            print("quernavil: " + invocation.error + "\n" + usageText(), err);
            return 2;
        case Invocation::Action::Window:
        case Invocation::Action::Run:
            break;
    }
    // -1 for Window and Run: nothing was answered here, and the caller goes on.
    return -1;
}

std::optional<ShareSettings> shareSettingsFrom(const std::map<std::string, std::string>& options,
                                               const std::string& command, std::string& error) {
    const auto url = options.find("--share");
    // Without --share the share command fails; any other command gets no settings, with an error
    // only when a station option was given without it.
    if (url == options.end()) {
        if (command == "share") {
            error = "share: --share URL is required";
            return std::nullopt;
        }
        for (const char* name : {"--norad", "--callsign", "--latitude", "--longitude"}) {
            if (options.count(name) != 0) {
                error = command + ": " + name + " counts only with --share URL";
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
    // Parsed in StrictMode; a URL that is not valid, has no host, or has a scheme other than http
    // or https is refused.
    const QUrl parsed(QString::fromStdString(url->second), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))) {
        error = command + ": --share takes the server's http:// or https:// URL";
        return std::nullopt;
    }
    // With --share, all four station options are required before any is read.
    for (const char* name : {"--norad", "--callsign", "--latitude", "--longitude"}) {
        if (options.count(name) == 0) {
            error = command + ": " + name + " is required with --share";
            return std::nullopt;
        }
    }
    ShareSettings settings;
    settings.url = url->second;
    const std::string& norad = options.at("--norad");
    long long id = 0;
    const auto [end, problem] = std::from_chars(norad.data(), norad.data() + norad.size(), id);
    // A --norad that is not wholly a number, as "123x", is kept as 0.
    settings.station.noradId =
        problem == std::errc() && end == norad.data() + norad.size() ? id : 0;
    settings.station.callsign = options.at("--callsign");
    const auto latitude = signedNumber(options.at("--latitude"));
    const auto longitude = signedNumber(options.at("--longitude"));
    // An unreadable latitude or longitude is kept as NaN.
    settings.station.latitude = latitude.value_or(NAN);
    settings.station.longitude = longitude.value_or(NAN);
    // The station as read goes to sidsStationProblem; any problem it gives, after the command's
    // name, is the error.
    if (const auto problemText = sidsStationProblem(settings.station)) {
        error = command + ": " + *problemText;
        return std::nullopt;
    }
    return settings;
}

}  // namespace quernavil
