// The station logger against two real soft modems: Dire Wolf instances that
// decode AFSK audio (made by gen_packets) from standard input and serve the
// frames on their KISS ports. Both are restarted during the run; the logger,
// reconnecting, must log every frame that either delivered, each exactly once.
// Skipped when Dire Wolf is not installed (scripts/install-deps installs it).
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <chrono>
#include <fstream>
#include <random>

#include "conversions.h"
#include "import_fixtures.h"
#include "kiss_deframer.h"

namespace quernavil {
namespace {

using test::TempDir;

// Dire Wolf 1.6 takes KISS ports up to 49151 only, below the kernel's own range.
int freeKissPort() {
    std::mt19937 random(std::random_device{}());
    for (;;) {
        const int port = std::uniform_int_distribution(40000, 49151)(random);
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) return port;
    }
}

// Runs `program` to its end; true when it exited with 0.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

class Modem {
  public:
    Modem(const TempDir& dir, int port) : port_(port) {
        config_ = dir.write("direwolf-" + std::to_string(port) + ".conf",
                            "ADEVICE stdin null\nCHANNEL 0\nMYCALL N0CALL\nMODEM 1200\n"
                            "AGWPORT 0\nKISSPORT " + std::to_string(port) + "\n");
    }
    ~Modem() { stop(); }

    void start() {
        process_.setProgram(QStringLiteral("direwolf"));
        process_.setArguments({QStringLiteral("-c"), QString::fromStdString(config_),
                               QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-t"),
                               QStringLiteral("0"), QStringLiteral("-")});
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start();
    }
    // Plays the audio, then a second of silence so that the last packet is
    // decoded before the end of the input ends the modem.
    void play(const std::string& audio) {
        process_.write(audio.data(), static_cast<qint64>(audio.size()));
        process_.write(std::string(2 * 48000, '\0').c_str(), 2 * 48000);
    }
    bool stop() {
        if (process_.state() == QProcess::NotRunning) return true;
        process_.closeWriteChannel();  // the end of its input ends it
        const bool ended = QTest::qWaitFor(
            [&] { return process_.state() == QProcess::NotRunning; }, 15000);
        if (!ended) process_.kill();
        process_.waitForFinished(5000);
        return ended;
    }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int port_;
    std::string config_;
    QProcess process_;
};

// Packets of EM_MN lines with the times first..first+count-1, as gen_packets reads them;
// the 15 characters before the line fill the frame up to where its text begins.
std::string packets(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "QX7ZB>CQ:XXXXXXXXXXXXXXXEM,MN," + std::to_string(1600000000 + i) +
                ",4100,5200,120,3,4,25,3300\n";
    }
    return text;
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(DireWolfTest, LoggerOutlivesTwoRestartedModemsAndLogsEveryFrameTheyDelivered) {
    if (QStandardPaths::findExecutable(QStringLiteral("direwolf")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("gen_packets")).isEmpty()) {
        GTEST_SKIP() << "direwolf and gen_packets are not installed (Debian package direwolf)";
    }
    TempDir dir;
    constexpr int perRound = 4;
    std::string audio[2];
    for (int round = 0; round < 2; ++round) {
        const std::string list = dir.write("packets" + std::to_string(round) + ".txt",
                                           packets(round * perRound, perRound));
        const std::string wav = dir.path("audio" + std::to_string(round) + ".wav");
        ASSERT_TRUE(run(QStringLiteral("gen_packets"),
                        {QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-o"),
                         QString::fromStdString(wav), QString::fromStdString(list)}));
        audio[round] = TempDir::read(wav);
    }

    Modem vhf(dir, freeKissPort());
    Modem uhf(dir, freeKissPort());
    const std::string logDirectory = dir.path("logs");
    QProcess logger;
    logger.start(QStringLiteral(QUERNAVIL_EXECUTABLE),
                 {QStringLiteral("live"), QString::fromStdString(vhf.endpoint()),
                  QString::fromStdString(uhf.endpoint()), QStringLiteral("--reconnect"),
                  QStringLiteral("--source-column"), QStringLiteral("--log-dir"),
                  QString::fromStdString(logDirectory)});
    std::string out;
    std::string err;
    const auto waitFor = [&](std::string_view what, std::size_t times, int ms) {
        return QTest::qWaitFor(
            [&] {
                out += logger.readAllStandardOutput().toStdString();
                err += logger.readAllStandardError().toStdString();
                return count(out + err, what) >= times;
            },
            ms);
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        vhf.start();
        uhf.start();
        ASSERT_TRUE(waitFor("connected to", 2 * (round + 1), 40000)) << err;
        vhf.play(audio[round]);
        uhf.play(audio[round]);
        // Each frame once from each modem.
        ASSERT_TRUE(waitFor("EM;MN;", 2 * perRound * (round + 1), 40000)) << out << err;
        ASSERT_TRUE(vhf.stop());
        ASSERT_TRUE(uhf.stop());
        ASSERT_TRUE(waitFor("closed by the server; retrying in", 2 * (round + 1), 20000)) << err;
    }
    logger.terminate();  // SIGTERM: a clean stop
    ASSERT_TRUE(logger.waitForFinished(20000));
    out += logger.readAllStandardOutput().toStdString();
    err += logger.readAllStandardError().toStdString();
    EXPECT_EQ(logger.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(logger.exitCode(), 0) << err;

    EXPECT_EQ(count(out, vhf.endpoint() + "\t"), 2u * perRound);
    EXPECT_EQ(count(out, uhf.endpoint() + "\t"), 2u * perRound);
    for (int i = 0; i < 2 * perRound; ++i) {
        const std::string time = std::to_string(1600000000 + i);
        EXPECT_EQ(count(out, ";" + time + ";"), 2u) << time;  // once from each modem
    }
    // The daily log holds the same frames, as whole records only.
    const std::string day = utcTimeText(std::chrono::system_clock::now()).substr(0, 10);
    const std::string log = TempDir::read(logDirectory + "/" + day + "_brimsok.kss");
    int timestamps = 0;
    int frames = 0;
    KissDeframer deframer(1 << 16);
    deframer.feed(log, [&](std::string_view raw) { ++(raw.front() == '\x09' ? timestamps : frames); });
    EXPECT_FALSE(deframer.finish().has_value());
    EXPECT_EQ(frames, 4 * perRound);
    EXPECT_EQ(timestamps, 4 * perRound);
}

}  // namespace
}  // namespace quernavil
