// Fuzzes the SatNOGS import with any file content. The import through the file
// (which stores an LF-only file again with CR LF line ends) must decode exactly
// what the same lines give in memory and what a second import of the stored file
// gives: line ends never change which frames are read. The count lines must count
// lines, and the rewrite must add exactly one CR before every LF.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "satnogs_import.h"
#include "session.h"

using namespace quernavil;
using quernavil::fuzz::TraceOutput;

namespace {

// The decoder and the import report through the same view, so the order of
// count lines and decoded lines is compared too.
struct Run {
    TraceOutput output;
    Session session{output};
    AppState& state = session.stateForTests();
    TelemetryDecoder& decoder = session.decoderForTests();
    TraceOutput& window = output;
};

std::string exportDirectory;

void removeExportDirectory() {
    std::filesystem::remove_all(exportDirectory);
}

std::string exportPath() {
    if (exportDirectory.empty()) {
        // tmpfs when there is one: the rewrite syncs the file, which is slow on a disk.
        std::string directory = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        directory += "/quernavil-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(directory.data()) != nullptr);
        exportDirectory = directory;
        std::atexit(removeExportDirectory);
    }
    return exportDirectory + "/export.csv";
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    FUZZ_CHECK(out.good());
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::size_t lineCount(std::string_view content) {
    // A byte-order mark at the start belongs to no line.
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    std::size_t lines = 0;
    for (const char c : content) lines += c == '\n';
    return lines + (!content.empty() && content.back() != '\n' ? 1 : 0);
}

void checkDuplicateRemoval(const std::vector<std::string_view>& pieces) {
    const auto kept = removeConsecutiveDuplicates(pieces);
    FUZZ_CHECK(kept.size() <= pieces.size() && (pieces.empty() || !kept.empty()));
    std::size_t at = 0;  // kept is the input with equal neighbours dropped
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) FUZZ_CHECK(kept[i] != kept[i - 1]);
        while (at < pieces.size() && pieces[at] != kept[i]) ++at;
        FUZZ_CHECK(at < pieces.size());
        ++at;
    }
    FUZZ_CHECK(removeConsecutiveDuplicates(kept) == kept);
}

// What the import logged and decoded, without the progress it showed on the way
// (the status line names the file, the counter counts lines as they are read);
// the counter's last text is checked on its own.
std::vector<std::string> withoutProgress(const std::vector<std::string>& trace) {
    std::vector<std::string> kept;
    for (const auto& entry : trace) {
        if (!entry.starts_with("T:") && !entry.starts_with("C:")) kept.push_back(entry);
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string path = exportPath();
    writeFile(path, content);

    Run fromFile;
    const ImportOutcome outcome = fromFile.session.importFiles({path});
    FUZZ_CHECK(outcome.completed());

    // Stored again with CR LF only when there was an LF and no CR LF at all.
    const bool rewrite =
        content.find('\n') != std::string::npos && content.find("\r\n") == std::string::npos;
    std::string expectedOnDisk;
    for (const char c : content) {
        if (rewrite && c == '\n') expectedOnDisk.push_back('\r');
        expectedOnDisk.push_back(c);
    }
    const std::string onDisk = readFile(path);
    FUZZ_CHECK(onDisk == expectedOnDisk);

    // The count lines come first and count lines.
    const auto trace = withoutProgress(fromFile.output.trace);
    FUZZ_CHECK(trace.size() >= 2);
    const std::size_t lines = lineCount(content);
    FUZZ_CHECK(trace[0] == "L:records from SatNOGS: " + std::to_string(lines) + "\r\n");
    const std::string keptPrefix = "L:after removing duplicates: ";
    FUZZ_CHECK(trace[1].starts_with(keptPrefix));
    const std::size_t kept = std::stoul(trace[1].substr(keptPrefix.size()));
    FUZZ_CHECK(kept <= lines);
    FUZZ_CHECK(static_cast<std::size_t>(fromFile.state.store.decodedCount()) <= kept);
    FUZZ_CHECK(fromFile.window.events == static_cast<int>((kept + 99) / 100));
    if (kept > 0) FUZZ_CHECK(fromFile.window.counter == "0");

    // The same lines in memory, and the stored file once more, read the same.
    Run inMemory;
    importSatnogsText(content, inMemory.decoder, inMemory.window);
    FUZZ_CHECK(withoutProgress(inMemory.output.trace) == trace);
    Run again;
    again.session.importFiles({path}, LineEnds::AsTheyAre);
    FUZZ_CHECK(withoutProgress(again.output.trace) == trace);
    FUZZ_CHECK(again.state.store.decodedCount() == fromFile.state.store.decodedCount());

    checkDuplicateRemoval(satnogsPieces(content));

    // Hexadecimal text of any bytes, in either case, gives the bytes back.
    FuzzedDataProvider in(data, size);
    const std::string bytes = in.ConsumeRandomLengthString(120);
    std::string hex;
    const bool upper = in.ConsumeBool();
    for (const char c : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", static_cast<unsigned char>(c));
        hex += pair;
    }
    FUZZ_CHECK(hexToFrame(hex) == bytes);
    FUZZ_CHECK(hexToFrame(content).size() == (content.size() + 1) / 2);
    return 0;
}
