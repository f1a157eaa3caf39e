// The command line read in-process: what each command line asks for, and what a
// wrong one prints, with which exit status, before anything runs.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quernavil {
namespace {

using Action = Invocation::Action;

// The file path comes from the QUERNAVIL_SOURCE_DIR macro. Reading in binary keeps the line
// endings as stored, and an unreadable file yields an empty string, which the test rejects.
std::string helpFile() {
    std::ifstream file(QUERNAVIL_SOURCE_DIR "/tests/app/help.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What answerWithoutRunning printed on each stream, and its status.
struct Answer {
    // -1 when the command line is left to the window, as the last test shows.
    int status = 0;
    std::string out;
    std::string err;
};

// Rewinds first because the stream was left at the end of what was written. Closes it afterwards,
// which removes a tmpfile, so each stream can be read only once.
std::string contentOf(std::FILE* stream) {
    std::rewind(stream);
    std::string text;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text += static_cast<char>(c);
    std::fclose(stream);
    return text;
}

// Writes answerWithoutRunning's output to temporary files rather than the real streams, so both
// can be compared exactly.
Answer answer(const std::vector<std::string>& arguments) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Answer result;
    result.status = answerWithoutRunning(readCommandLine(arguments), out, err);
    result.out = contentOf(out);
    result.err = contentOf(err);
    return result;
}

// The table writes the usage and the help as they have always read.
TEST(CommandLine, WritesTheUsageAndTheHelpAsBefore) {
    const std::string help = helpFile();
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(helpText(), help);
    // The usage is the help up to and including the newline before its first blank line. For
    // "Usage: x\n\nMore", find gives 8 and substr(0, 9) keeps "Usage: x\n".
    EXPECT_EQ(usageText(), help.substr(0, help.find("\n\n") + 1));
    EXPECT_EQ(noDisplayMessage(),
              "quernavil: no display to open the window on; the commands decode, export, report, "
              "passes, frames, alarms, archive, query, share and live need none (quernavil "
              "--help)\n");

    // --help prints the whole help on standard output with status 0 wherever it stands: after a
    // command, after a subcommand, or after --on-alarm's words, which end at the next option.
    for (const auto& arguments : {std::vector<std::string>{"--help"},
                                  {"-h"},
                                  {"report", "--help"},
                                  {"archive", "--help"},
                                  {"archive", "info", "-h"},
                                  {"live", "h:1", "--on-alarm", "x", "--help"}}) {
        const Answer shown = answer(arguments);
        EXPECT_EQ(shown.status, 0) << arguments.back();
        EXPECT_EQ(shown.out, help);
        EXPECT_EQ(shown.err, "");
    }
    const Answer version = answer({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quernavil 0.2\n");
}

// Every wrong command line says what was wrong, then the usage, on standard
// error only, and ends with status 2 before anything runs.
TEST(CommandLine, WrongUsageSaysWhatWasWrongAndExitsWithTwo) {
    // Each error text must match exactly. "--out=" counts as no --out, an option with "=1" is
    // reported by its name alone, and numbers such as "2x", "nan", "10m" or "2e9" are rejected
    // whole, never read in part.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"decode"}, "decode: no FILE given"},
        {{"decode", "--fast", "x.kss"}, "decode: unknown option --fast"},
        {{"decode", "--merge-duplicates=1", "x.kss"}, "decode: unknown option --merge-duplicates"},
        {{"decode", "-5", "x.kss"}, "decode: unknown option -5"},
        {{"export", "x.kss"}, "export: --out is required"},
        {{"export", "x.kss", "--out"}, "export: option --out needs a value"},
        {{"export", "--out=", "x.kss"}, "export: --out is required"},
        {{"report", "--out", "r.tlm", "x.kss"}, "report: --record is required"},
        {{"report", "--record", "0", "--out", "r.tlm", "x.kss"},
         "report: --record takes a whole number above 0"},
        {{"report", "--record", "2x", "--out", "r.tlm", "x.kss"},
         "report: --record takes a whole number above 0"},
        {{"passes"}, "passes: no FILE given"},
        {{"passes", "--gap", "-1", "x.kss"},
         "passes: --gap takes a number of minutes from 0 to 1000000000"},
        {{"passes", "--gap", "nan", "x.kss"},
         "passes: --gap takes a number of minutes from 0 to 1000000000"},
        {{"passes", "--gap", "10m", "x.kss"},
         "passes: --gap takes a number of minutes from 0 to 1000000000"},
        {{"passes", "--gap", "2e9", "x.kss"},
         "passes: --gap takes a number of minutes from 0 to 1000000000"},
        {{"live"}, "live: give HOST:PORT"},
        {{"live", "localhost"}, "live: give each server as HOST:PORT, the port from 1 to 65535"},
        {{"live", "localhost:0"}, "live: give each server as HOST:PORT, the port from 1 to 65535"},
        {{"live", "localhost:65536"},
         "live: give each server as HOST:PORT, the port from 1 to 65535"},
        {{"live", ":8001"}, "live: give each server as HOST:PORT, the port from 1 to 65535"},
        {{"live", "[]:8001"}, "live: give each server as HOST:PORT, the port from 1 to 65535"},
        {{"live", "localhost:8001", "--frames", "0"},
         "live: --frames takes a whole number above 0"},
        {{"live", "localhost:8001", "--seconds", "-1"},
         "live: --seconds takes a number above 0, up to 1000000000"},
        {{"live", "localhost:8001", "--seconds", "0"},
         "live: --seconds takes a number above 0, up to 1000000000"},
        {{"live", "localhost:8001", "--seconds", "1e10"},
         "live: --seconds takes a number above 0, up to 1000000000"},
        // The status interval is bounded by what a timer holds (some 24 days),
        // beyond which it would print without pause.
        {{"live", "localhost:8001", "--status-every", "2147484"},
         "live: --status-every takes a number of seconds from 0.001 to 2147483"},
        {{"live", "localhost:8001", "--status-every", "4294967.297"},
         "live: --status-every takes a number of seconds from 0.001 to 2147483"},
        {{"live", "localhost:8001", "--status-every", "1e9"},
         "live: --status-every takes a number of seconds from 0.001 to 2147483"},
        {{"live", "localhost:8001", "--status-every", "0.0009"},
         "live: --status-every takes a number of seconds from 0.001 to 2147483"},
        {{"live", "localhost:8001", "--log-dir", ""}, "live: --log-dir needs a directory"},
        {{"live", "localhost:8001", "--on-alarm", "run"}, "live: --on-alarm needs --limits"},
        {{"live", "localhost:8001", "--limits", "l", "--on-alarm"},
         "live: --on-alarm needs a PROGRAM"},
        {{"live", "localhost:8001", "--limits", "l", "--on-alarm", "a", "--on-alarm", "b"},
         "live: give --on-alarm once, with its arguments after it"},
        {{"live", "localhost:8001", "--on-alarm=run"}, "live: unknown option --on-alarm"},
        {{"live", "localhost:8001", "--norad", "5"}, "live: --norad counts only with --share URL"},
        {{"live", "localhost:8001", "--callsign", "DL0QNV"},
         "live: --callsign counts only with --share URL"},
        {{"live", "localhost:8001", "--archive="},
         "live: option --archive= needs a value after the ="},
        {{"live", "localhost:8001", "--archive", "--callsign", "DL0 QNV"},
         "live: --callsign takes a call sign without blanks or control characters"},
        {{"alarms", "x.kss"}, "alarms: --limits is required"},
        {{"alarms", "--limits", "l", "--archive", "a.sqlite", "x.kss"},
         "alarms: give --archive or FILEs, not both"},
        {{"alarms", "--limits", "l", "--archive="}, "alarms: --archive needs a file"},
        {{"archive"}, "archive: give import or info"},
        {{"archive", "list"}, "archive: give import or info, not list"},
        {{"archive", "import"}, "archive import: no FILE given"},
        {{"archive", "import", "--from", "x", "a.kss"}, "archive import: unknown option --from"},
        {{"archive", "info", "a.kss"}, "archive info: unexpected a.kss"},
        {{"archive", "info", "--archive", ""}, "archive info: --archive needs a file"},
        {{"query", "EM_MN.1", "--from", "2020-09-13"},
         "query: --from takes a UTC time as YYYY-MM-DDTHH:MM:SS[.sss]Z, not 2020-09-13"},
        {{"query", "EM_MN.1", "--from", "2020-09-13T00:00:01Z", "--to", "2020-09-13T00:00:00Z"},
         "query: --from is after --to"},
        {{"query"}, "query: no FIELD given"},
        {{"query", "EM_MN.99"}, "query: unknown field EM_MN.99 (give TYPE.COLUMN, as EM_MN.1)"},
        {{"share", "x.kss"}, "share: --share URL is required"},
        {{"share", "--share", "http://h/", "--norad", "1", "--callsign", "C", "--latitude", "1",
          "--longitude", "2"},
         "share: no FILE given"},
        // The window's command line: a mistyped command or option never opens it.
        {{"Decode", "x.kss"}, "unknown command Decode"},
        {{"--versoin"}, "unknown option --versoin"},
        {{"x.kss", "--fast"}, "unknown option --fast"},
    };
    // The usage is appended to every error, so it is read once outside the loop.
    const std::string usage = usageText();
    for (const auto& c : cases) {
        const Answer run = answer(c.arguments);
        EXPECT_EQ(run.status, 2) << c.error;
        // Standard error holds exactly the program prefix, the error, a newline, then the usage,
        // and nothing else.
        EXPECT_EQ(run.err, "quernavil: " + c.error + "\n" + usage);
        EXPECT_EQ(run.out, "");
    }
}

// What a right command line asks for reaches the command whole.
TEST(CommandLine, ReadsEachCommandsValues) {
    // "--record=3" gives a value with "=". After "--" every word is an operand, including
    // "-odd.kss" and "--out".
    const Invocation report = readCommandLine({"report", "--record=3", "--merge-duplicates",
                                               "--out", "r.tlm", "--", "-odd.kss", "--out"});
    ASSERT_EQ(report.action, Action::Run) << report.error;
    EXPECT_EQ(report.command, "report");
    EXPECT_EQ(report.record, 3);
    EXPECT_EQ(report.out, "r.tlm");
    EXPECT_TRUE(report.mergeDuplicates);
    EXPECT_EQ(report.operands, (std::vector<std::string>{"-odd.kss", "--out"}));

    const Invocation passes = readCommandLine({"passes", "x.kss"});
    // With no --gap given, the gap is 10 minutes.
    EXPECT_EQ(passes.gapMinutes, 10);

    // --on-alarm takes the words up to the next option, wherever it stands.
    const Invocation live = readCommandLine({"live", "[::1]:8001", "--on-alarm", "notify", "-u",
                                             "x", "--limits", "l", "h:2", "--frames", "5",
                                             "--seconds", "0.5", "--reconnect", "--source-column"});
    ASSERT_EQ(live.action, Action::Run) << live.error;
    // "h:2" counts as a server because --on-alarm's words ended at --limits. "[::1]" loses its
    // brackets in host, and text keeps the server as it was typed.
    ASSERT_EQ(live.live.servers.size(), 2u);
    EXPECT_EQ(live.live.servers[0].host, "::1");
    EXPECT_EQ(live.live.servers[0].port, 8001);
    EXPECT_EQ(live.live.servers[0].text, "[::1]:8001");
    EXPECT_EQ(live.live.onAlarm, (std::vector<std::string>{"notify", "-u", "x"}));
    EXPECT_EQ(live.live.limitsPath, "l");
    EXPECT_EQ(live.live.frames, 5);
    EXPECT_EQ(live.live.seconds, 0.5);
    EXPECT_TRUE(live.live.reconnect && live.live.sourceColumn);
    // Options not given stay off, and the optional ones are empty.
    EXPECT_FALSE(live.live.mergeDuplicates || live.live.share || live.live.statusEvery);

    // --archive alone is the program's archive; its PATH comes after "=" only,
    // so that a server after it stays a server.
    const Invocation archived =
        readCommandLine({"live", "--archive", "h:1", "--callsign", "DL0QNV"});
    ASSERT_EQ(archived.action, Action::Run) << archived.error;
    EXPECT_EQ(archived.live.archivePath, "");
    EXPECT_EQ(archived.live.servers.size(), 1u);
    EXPECT_EQ(archived.live.callSign, "DL0QNV");
    const Invocation named = readCommandLine({"live", "h:1", "--archive=m.sqlite"});
    EXPECT_EQ(named.live.archivePath, "m.sqlite");
    EXPECT_EQ(named.live.callSign, "");
    EXPECT_FALSE(live.live.archivePath);

    // A field named twice is asked for once.
    const Invocation query = readCommandLine(
        {"query", "EM_MN.1", "--from", "2020-09-13T00:00:00Z", "EM_MN.1", "--archive", "a"});
    // The second EM_MN.1 is dropped. --from "2020-09-13T00:00:00Z" reads as 1599955200 seconds,
    // which is 44800 s (12:26:40) before the 1600000000 used in the other tests.
    ASSERT_EQ(query.action, Action::Run) << query.error;
    EXPECT_EQ(query.fields.size(), 1u);
    EXPECT_EQ(query.from, 1599955200.0);
    EXPECT_FALSE(query.to);
    EXPECT_EQ(query.archive, "a");

    // The subcommand is joined to its command with one space.
    const Invocation info = readCommandLine({"archive", "info"});
    ASSERT_EQ(info.action, Action::Run) << info.error;
    EXPECT_EQ(info.command, "archive info");
    EXPECT_FALSE(info.archive);  // the program's own

    // Files and Qt's own options are the window's.
    for (const auto& arguments : {std::vector<std::string>{},
                                  {"x.kss"},
                                  {"-style", "fusion", "./pass"},
                                  {"--", "-odd.kss"}}) {
        // No arguments, a lone file, Qt's own options such as -style, or "--" before an odd file
        // name all go to the window. answerWithoutRunning answers these with -1.
        EXPECT_EQ(readCommandLine(arguments).action, Action::Window);
        EXPECT_EQ(answer(arguments).status, -1);
    }
}

}  // namespace
}  // namespace quernavil
