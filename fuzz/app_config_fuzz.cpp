// Fuzzes the settings parser with any conf.ini text. The port is always a real
// port or absent, a file is the sum of its lines (a later line overrides an
// earlier one), and Windows line ends read like Unix ones.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "app_config.h"
#include "fuzz_check.h"

using namespace quernavil;

namespace {

// Only these six members are compared; any other AppConfig member may differ without failing a
// check.
bool sameConfig(const AppConfig& a, const AppConfig& b) {
    return a.imagePath == b.imagePath && a.remoteHost == b.remoteHost &&
           a.remotePort == b.remotePort && a.serverText == b.serverText &&
           a.portText == b.portText && a.snapshotButtonVisible == b.snapshotButtonVisible;
}

// Properties that every reading keeps, whatever the text: a present port lies in 1 to 65535, the
// server and port texts hold no lowercase ASCII letter, and the endpoint text is bracketed.
void checkReading(const ConfigReading& reading) {
    const AppConfig& c = reading.config;
    if (c.remotePort) FUZZ_CHECK(*c.remotePort >= 1 && *c.remotePort <= 65535);
    for (const char ch : c.serverText) FUZZ_CHECK(!(ch >= 'a' && ch <= 'z'));
    for (const char ch : c.portText) FUZZ_CHECK(!(ch >= 'a' && ch <= 'z'));
    const std::string endpoint = endpointText(c);
    FUZZ_CHECK(endpoint.starts_with("[") && endpoint.ends_with("]"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    AppConfig defaults;
    defaults.imagePath = "/app/";
    defaults.snapshotButtonVisible = in.ConsumeBool();
    const std::string first = in.ConsumeRandomLengthString(512);
    const std::string second = in.ConsumeRemainingBytesAsString();

    // The join puts a line boundary between the halves, so the same split can be read in two steps
    // below.
    const ConfigReading whole = loadAppConfig(first + "\n" + second, defaults);
    checkReading(whole);

    const ConfigReading head = loadAppConfig(first, defaults);
    // Reading the tail on top of the head's result must equal one reading of the whole, and the
    // endpoint counts as read when either half read it.
    const ConfigReading tail = loadAppConfig(second, head.config);
    FUZZ_CHECK(sameConfig(whole.config, tail.config));
    FUZZ_CHECK(whole.endpointRead == (head.endpointRead || tail.endpointRead));

    const std::string text = first + "\n" + second;
    // Texts that already hold a CR are skipped, so the only change is each LF turning into CR LF:
    // "a\nb" becomes "a\r\nb".
    if (text.find('\r') == std::string::npos) {
        std::string windows;
        for (const char c : text) {
            if (c == '\n') windows.push_back('\r');
            windows.push_back(c);
        }
        const ConfigReading fromWindows = loadAppConfig(windows, defaults);
        FUZZ_CHECK(sameConfig(fromWindows.config, whole.config));
        FUZZ_CHECK(fromWindows.endpointRead == whole.endpointRead);
    }
    return 0;
}
