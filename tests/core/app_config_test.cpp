// Reading conf.ini: key matching, upper-casing, comments, overrides, and lines
// that must leave the defaults without stopping the start.
#include "app_config.h"

#include <gtest/gtest.h>

using namespace quernavil;

namespace {

AppConfig defaults() {
    AppConfig config;
    config.imagePath = "/opt/quernavil/";
    return config;
}

ConfigReading read(std::string_view text) {
    return loadAppConfig(text, defaults());
}

}  // namespace

TEST(AppConfigTest, EmptyOrCommentOnlyFileKeepsEveryDefault) {
    for (std::string_view text : {"", "# comment\n\n#TCP_PORT=1\n", "\r\n\r\n"}) {
        const ConfigReading r = read(text);
        EXPECT_EQ(r.config.imagePath, "/opt/quernavil/");
        EXPECT_EQ(r.config.remoteHost, "");
        EXPECT_FALSE(r.config.remotePort);
        EXPECT_TRUE(r.config.snapshotButtonVisible);
        EXPECT_FALSE(r.endpointRead);
    }
}

TEST(AppConfigTest, KeysMatchInAnyCaseAndValuesAreUpperCasedExceptTheImagePath) {
    const ConfigReading r = read(
        "tcp_server = ground.example.org \r\n"
        "Tcp_Port=8001\n"
        "image_path= /home/op/Snapshots/ \n");
    EXPECT_EQ(r.config.remoteHost, "GROUND.EXAMPLE.ORG");
    EXPECT_EQ(r.config.remotePort, 8001);
    EXPECT_EQ(r.config.imagePath, "/home/op/Snapshots/");
    EXPECT_TRUE(r.endpointRead);
    EXPECT_EQ(endpointText(r.config), "[GROUND.EXAMPLE.ORG:8001]");
}

TEST(AppConfigTest, EndpointTextFollowsWhicheverLinesWereRead) {
    EXPECT_EQ(endpointText(read("TCP_SERVER=host\n").config), "[HOST:]");
    EXPECT_EQ(endpointText(read("TCP_PORT=8001\nTCP_SERVER=host\n").config), "[HOST:8001]");
    // The later line wins, in the label and in the port.
    const ConfigReading twice = read("TCP_PORT=8001\nTCP_PORT=8100\n");
    EXPECT_EQ(twice.config.remotePort, 8100);
    EXPECT_EQ(endpointText(twice.config), "[:8100]");
}

TEST(AppConfigTest, ScreenshotShowsTheButtonOnlyForYes) {
    struct Case {
        std::string_view text;
        bool visible;
    };
    for (const Case& c : {Case{"SCREENSHOT=yes", true}, Case{"SCREENSHOT = YES ", true},
                          Case{"SCREENSHOT=no", false}, Case{"SCREENSHOT=", false},
                          Case{"SCREENSHOT=yes please", false}, Case{"OTHER=1", true}}) {
        EXPECT_EQ(read(c.text).config.snapshotButtonVisible, c.visible) << c.text;
    }
}

TEST(AppConfigTest, FaultyLinesChangeNothing) {
    for (std::string_view text : {
             "TCP_PORT=abc",          // no number
             "TCP_PORT=80x",          // trailing rubbish
             "TCP_PORT=0",            // no port
             "TCP_PORT=65536",        // too large
             "TCP_PORT=99999999999",  // beyond int
             "TCP_PORT",              // no "="
             " #TCP_PORT=1",          // a key that begins with "#", not a comment
             "\tTCP_PORT=1",          // a tab is not trimmed, so the key is unknown
         }) {
        const ConfigReading r = read(std::string("TCP_PORT=8001\n") + std::string(text));
        EXPECT_EQ(r.config.remotePort, 8001) << text;
        EXPECT_EQ(r.config.portText, "8001") << text;
    }
}

TEST(AppConfigTest, ValueMayHoldEqualsSignsAndOnlyBlanksAreTrimmed) {
    const ConfigReading r =
        read("IMAGE_PATH = /data/a=b/ \nTCP_SERVER=\thost\narchive = /Data/Mission.sqlite ");
    EXPECT_EQ(r.config.imagePath, "/data/a=b/");
    EXPECT_EQ(r.config.archivePath, "/Data/Mission.sqlite");  // a file name keeps its case
    EXPECT_EQ(r.config.remoteHost, "\tHOST");
}

// The station's settings: the URL keeps its case (a URL path is case-sensitive),
// the call sign is upper-cased, the numbers stay as written for their check.
TEST(AppConfigTest, StationAndShareSettings) {
    const ConfigReading r = read(
        "share_url = https://Db.Example/api/Telemetry/?Token=aB \n"
        "callsign=dl/qx7zb\nNORAD_ID= 99999\nLATITUDE=-49.5e0\nLONGITUDE=8.95564\n");
    EXPECT_EQ(r.config.shareUrl, "https://Db.Example/api/Telemetry/?Token=aB");
    EXPECT_EQ(r.config.callsign, "DL/QX7ZB");
    EXPECT_EQ(r.config.noradId, "99999");
    EXPECT_EQ(r.config.latitude, "-49.5e0");
    EXPECT_EQ(r.config.longitude, "8.95564");
    // None of them is set unless the file says so.
    const ConfigReading none = read("TCP_PORT=1");
    EXPECT_TRUE(none.config.shareUrl.empty() && none.config.callsign.empty() &&
                none.config.noradId.empty() && none.config.latitude.empty() &&
                none.config.longitude.empty());
}

TEST(AppConfigTest, ArbitraryBytesNeverBreakTheReading) {
    std::string text;
    for (int i = 0; i < 256; ++i) text.push_back(static_cast<char>(i));
    text += "\n=\n==\n\n\r";
    const ConfigReading r = read(text);
    EXPECT_EQ(r.config.imagePath, "/opt/quernavil/");
}

// The Connection dialog rewrites only the two values; every other byte, comment
// and line end of the file stays, and what it wrote reads back as the endpoint.
TEST(AppConfigTest, WithEndpointChangesOnlyTheServerAndPortValues) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "TCP_SERVER=kiss.example\nTCP_PORT=8001\n"},
        {"# station\r\nSCREENSHOT=YES\r\n",
         "# station\r\nSCREENSHOT=YES\r\nTCP_SERVER=kiss.example\r\nTCP_PORT=8001\r\n"},
        {"IMAGE_PATH=/tmp/x", "IMAGE_PATH=/tmp/x\nTCP_SERVER=kiss.example\nTCP_PORT=8001\n"},
        {"# TCP_SERVER=old\r\n tcp_server  =  OLD  \r\nTcp_Port= 1234\r\n# end",
         "# TCP_SERVER=old\r\n tcp_server  =  kiss.example  \r\nTcp_Port= 8001\r\n# end"},
        // The last line of a key is the one the reader takes; only it changes.
        {"TCP_SERVER=a\nTCP_SERVER=b\nTCP_PORT=1\nTCP_PORT=x\n",
         "TCP_SERVER=a\nTCP_SERVER=kiss.example\nTCP_PORT=1\nTCP_PORT=8001\n"},
        {"TCP_SERVER=\nTCP_PORT=\n", "TCP_SERVER=kiss.example\nTCP_PORT=8001\n"},
        {"X=\xE9\xFF", "X=\xE9\xFF\nTCP_SERVER=kiss.example\nTCP_PORT=8001\n"},
    };
    for (const auto& c : cases) {
        const std::string written = withEndpoint(c.before, " kiss.example ", 8001);
        EXPECT_EQ(written, c.after) << c.before;
        const ConfigReading reading = loadAppConfig(written, AppConfig{});
        EXPECT_EQ(reading.config.remoteHost, "KISS.EXAMPLE");
        EXPECT_EQ(reading.config.remotePort, 8001);
    }
}

TEST(AppConfigTest, EndpointProblemRefusesWhatConfIniCannotHold) {
    EXPECT_EQ(endpointProblem("localhost", "8001"), "");
    EXPECT_EQ(endpointProblem(" ::1 ", " 65535 "), "");
    EXPECT_NE(endpointProblem("", "8001"), "");
    EXPECT_NE(endpointProblem("  ", "8001"), "");
    EXPECT_NE(endpointProblem("host\nSCREENSHOT=NO", "8001"), "");
    EXPECT_NE(endpointProblem("host", "0"), "");
    EXPECT_NE(endpointProblem("host", "65536"), "");
    EXPECT_NE(endpointProblem("host", "80a"), "");
}
