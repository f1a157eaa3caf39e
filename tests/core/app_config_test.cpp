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
    const ConfigReading r = read("IMAGE_PATH = /data/a=b/ \nTCP_SERVER=\thost");
    EXPECT_EQ(r.config.imagePath, "/data/a=b/");
    EXPECT_EQ(r.config.remoteHost, "\tHOST");
}

TEST(AppConfigTest, ArbitraryBytesNeverBreakTheReading) {
    std::string text;
    for (int i = 0; i < 256; ++i) text.push_back(static_cast<char>(i));
    text += "\n=\n==\n\n\r";
    const ConfigReading r = read(text);
    EXPECT_EQ(r.config.imagePath, "/opt/quernavil/");
}
