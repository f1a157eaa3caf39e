// The program's command line: one table of every command and its options, which
// both reads the arguments and writes the usage and the help, so that an option
// is spelled in one place only. Reading never runs anything and never prints: it
// says what to run, with every value checked, or what was wrong.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sids_request.h"
#include "station_logger.h"

namespace quernavil {

// What an option takes after its name: nothing (a flag), one value (the next
// word or after "="), a value only after "=" ("--archive[=PATH]": alone it
// stands for a default), or the words up to the next one starting with "--".
enum class Takes { Nothing, Value, ValueAfterEquals, Words };

// One option of a command, as it is read and as the usage shows it.
struct OptionSyntax {
    std::string_view name = {};   // "--out"
    std::string_view value = {};  // what the usage shows after the name ("DIR"); empty for a flag
    Takes takes = Takes::Value;
    bool optional = true;      // shown in brackets of its own
    bool opensGroup = false;   // "[" before it: it and those up to the group's end go together
    bool closesGroup = false;  // "]" after it
    bool newLine = false;      // starts a new line of the usage
    // May be given instead of the operands, never with them: "[--archive PATH | FILE...]".
    bool insteadOfOperands = false;
    bool shown = true;  // false: accepted, but changes nothing worth showing
};

struct CommandSyntax {
    std::string_view name = {};      // "decode", or a command and its subcommand: "archive import"
    std::string_view operands = {};  // "FILE..."; empty when it takes none
    bool operandsFirst = false;      // the usage shows the operands before the options
    std::vector<OptionSyntax> options = {};
    std::string_view help = {};  // its paragraph of the help, one line a line, without indent
    bool listens = false;        // reads servers rather than files: named last among the commands
};

// Every command in the order the usage and the help list them.
const std::vector<CommandSyntax>& commandSyntax();

// The usage (the first lines of the help, and what follows a usage error) and the help.
std::string usageText();
std::string helpText();
std::string versionText();

// Every command word once, in the order the usage lists them: "archive" stands
// for its subcommands.
std::vector<std::string_view> commandNames();

// The one line the program gives instead of the window when there is no display:
// it names every command, since none of them needs one.
std::string noDisplayMessage();

// What the command line asks for, every value checked.
struct Invocation {
    enum class Action {
        Window,  // no command word: files (and Qt's options) for the window
        Help,
        Version,
        Wrong,  // wrong usage: `error` says what was wrong
        Run,    // run `command`
    };
    Action action = Action::Window;
    std::string command;  // the command's name from its syntax, "archive import"
    std::string error;
    std::vector<std::string> operands;  // the files, servers or fields as given

    bool mergeDuplicates = false;
    double gapMinutes = 0;  // passes
    std::string out;        // export, report
    int record = 0;         // report, from 1
    std::string limits;     // alarms, live, query --buckets
    // The archive named by --archive: nothing for the program's own.
    std::optional<std::string> archive;
    std::optional<double> from, to;      // query, Unix seconds
    std::vector<int> fields;             // query, each once in the order named
    std::optional<long long> buckets;    // query --buckets; --limits goes to `limits`
    StationOptions live;                 // live
    std::optional<ShareSettings> share;  // share, and live --share
    std::string queueDirectory;          // share
};

Invocation readCommandLine(const std::vector<std::string>& arguments);
Invocation readCommandLine(int argc, char** argv);

// Prints what needs no command run (the help, the version, a usage error with
// the usage) and returns the exit status: 0, or 2 for wrong usage. -1 when the
// invocation runs a command or opens the window.
int answerWithoutRunning(const Invocation& invocation, std::FILE* out, std::FILE* err);

// The sharing options of `command` from its parsed options (--share, --norad,
// --callsign, --latitude, --longitude): nothing when --share is not given,
// `error` set (naming the option) when one is missing or wrong.
std::optional<ShareSettings> shareSettingsFrom(const std::map<std::string, std::string>& options,
                                               const std::string& command, std::string& error);

}  // namespace quernavil
