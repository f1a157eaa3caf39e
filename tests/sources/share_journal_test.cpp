#include "share_journal.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "crc32.h"
#include "sids_request.h"

namespace quernavil {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file up to its last line end: while in use, a journal is followed by the
// zeros of the room made ahead for its next entries.
std::string entriesOf(const std::string& path) {
    std::string text = readAll(path);
    text.resize(text.rfind('\n') + 1);
    return text;
}

void writeAll(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// An entry line as the journal writes it: its text, a blank, its CRC-32.
std::string sealed(const std::string& entry) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", crc32(entry));
    return entry + " " + crc + "\n";
}

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_ino;
}

class ShareJournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/quernavil-share-journal-XXXXXX";
        directory_ = ::mkdtemp(name);
        path_ = directory_ + "/" + ShareJournal::fileName("http://127.0.0.1:1/");
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::unique_ptr<ShareJournal> open() {
        ShareJournal::Opened opened = ShareJournal::open(path_);
        EXPECT_EQ(opened.error, "");
        lastOpen_ = opened.bytesCut;
        zerosCut_ = opened.zerosCut;
        damaged_ = opened.damagedLines;
        return std::move(opened.journal);
    }

    // The bodies still waiting, oldest first, as a restart would send them.
    static std::vector<std::string> waitingBodies(ShareJournal& journal) {
        std::vector<std::string> bodies;
        std::uint64_t seq = 0;
        std::string body;
        std::optional<FileError> error;
        while (journal.oldest(seq, body, error)) {
            bodies.push_back(body);
            if (journal.answerOldest({200, false, ""})) break;
        }
        return bodies;
    }

    std::string directory_;
    std::string path_;
    std::uint64_t lastOpen_ = 0;
    std::uint64_t zerosCut_ = 0;
    std::uint64_t damaged_ = 0;
};

TEST_F(ShareJournalTest, EntriesCarryTheCrc32OfZlib) {
    auto journal = open();
    ASSERT_FALSE(journal->enqueue("a=123456789"));
    // zlib's crc32 of "F 1 a=123456789", as python3 -c 'import zlib; ...' gives it.
    const std::string expected = "quernavil-share-journal 2 1\nF 1 a=123456789 11c2561a\n";
    EXPECT_EQ(entriesOf(path_), expected);
    EXPECT_EQ(readAll(path_).size(), ShareJournal::growStep);  // the room made ahead
    // A clean close cuts the file to its entries.
    journal.reset();
    EXPECT_EQ(readAll(path_), expected);
}

TEST_F(ShareJournalTest, NameDependsOnTheUrlOnly) {
    EXPECT_EQ(ShareJournal::fileName("https://db.example/api/telemetry/"),
              ShareJournal::fileName("https://db.example/api/telemetry/"));
    EXPECT_NE(ShareJournal::fileName("https://db.example/api/telemetry/"),
              ShareJournal::fileName("http://127.0.0.1:8080/"));
    EXPECT_EQ(ShareJournal::fileName("x").size(), std::string("share-queue-.journal").size() + 16);
    // The first 8 bytes of the URL's SHA-256: a journal left on disk is found
    // again only while this stays as it is.
    EXPECT_EQ(ShareJournal::fileName("https://db.example/api/telemetry/"),
              "share-queue-37bd0e76362c7acd.journal");
}

TEST_F(ShareJournalTest, WaitingFramesAndAnswersSurviveAReopen) {
    {
        auto journal = open();
        ASSERT_TRUE(journal);
        for (const char* body : {"a=1", "a=2", "a=3", "a=4"}) EXPECT_FALSE(journal->enqueue(body));
        std::uint64_t seq = 0;
        std::string body;
        std::optional<FileError> error;
        ASSERT_TRUE(journal->oldest(seq, body, error));
        EXPECT_EQ(seq, 1u);
        EXPECT_EQ(body, "a=1");
        EXPECT_FALSE(journal->answerOldest({201, false, ""}));
        EXPECT_FALSE(journal->answerOldest({400, true, "bad frame: \"x\" 100% \r\n\x01 -"}));
        EXPECT_EQ(journal->waiting(), 2u);
        // Nothing opens it while it is in use.
        const ShareJournal::Opened second = ShareJournal::open(path_);
        EXPECT_FALSE(second.journal);
        EXPECT_NE(second.error.find("in use"), std::string::npos);
    }
    const std::string text = readAll(path_);
    EXPECT_TRUE(text.starts_with("quernavil-share-journal 2 1\nF 1 a=1 ")) << text;
    EXPECT_NE(text.find("\nA 2 400 rejected bad%20frame:%20\"x\"%20100%25%20%0d%0a%01%20- "),
              std::string::npos)
        << text;

    auto journal = open();
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->waiting(), 2u);
    EXPECT_EQ(waitingBodies(*journal), (std::vector<std::string>{"a=3", "a=4"}));
    std::uint64_t seq = 0;
    EXPECT_FALSE(journal->enqueue("a=5", &seq));
    EXPECT_EQ(seq, 5u);  // numbers go on where they stopped
}

TEST_F(ShareJournalTest, GrowsByAppendsOnlyUntilAllIsAnswered) {
    auto journal = open();
    ASSERT_TRUE(journal);
    journal->setCompactAt(1);
    const ino_t inode = inodeOf(path_);
    std::string before = entriesOf(path_);
    for (int i = 0; i < 50; ++i) {
        ASSERT_FALSE(journal->enqueue("frame=" + std::to_string(i)));
        if (i % 3 == 2) {
            ASSERT_FALSE(journal->answerOldest({200, false, ""}));
        }
        const std::string now = entriesOf(path_);
        ASSERT_TRUE(now.starts_with(before));
        ASSERT_GT(now.size(), before.size());
        ASSERT_EQ(inodeOf(path_), inode);
        before = now;
    }
    while (journal->waiting() > 1) ASSERT_FALSE(journal->answerOldest({200, false, ""}));
    EXPECT_EQ(inodeOf(path_), inode);
    ASSERT_FALSE(journal->answerOldest({200, false, ""}));
    // Everything answered: replaced by a file with the first line alone.
    EXPECT_NE(inodeOf(path_), inode);
    EXPECT_EQ(readAll(path_), "quernavil-share-journal 2 51\n");
    EXPECT_EQ(journal->waiting(), 0u);
    std::uint64_t seq = 0;
    EXPECT_FALSE(journal->enqueue("after", &seq));
    EXPECT_EQ(seq, 51u);
    EXPECT_TRUE(readAll(path_).starts_with("quernavil-share-journal 2 51\nF 51 after "));
}

// Room is made a step at a time, and the map of it goes before each sync and
// part by part behind the entries: entries on both sides of each step and of
// each sync, and one larger than a step, are all read back, in the running
// journal and after a reopen.
TEST_F(ShareJournalTest, EntriesAcrossTheRoomMadeAheadReadBack) {
    std::vector<std::string> bodies;
    for (int i = 0; i < 2500; ++i)
        bodies.push_back("f=" + std::to_string(i) + std::string(999, 'x'));
    bodies.push_back("big=" + std::string(ShareJournal::growStep + 10, 'y'));
    bodies.push_back("last=1");
    {
        auto journal = open();
        ASSERT_TRUE(journal);
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            ASSERT_FALSE(journal->enqueue(bodies[i]));
            if (i % 700 == 350) {
                ASSERT_FALSE(journal->sync());
            }
        }
        ASSERT_FALSE(journal->answerOldest({200, false, ""}));
        EXPECT_EQ(journal->bodies().size(), bodies.size());
    }
    auto journal = open();
    ASSERT_TRUE(journal);
    EXPECT_EQ(lastOpen_, 0u);  // cut to its entries at the close
    bodies.erase(bodies.begin());
    EXPECT_EQ(waitingBodies(*journal), bodies);
}

TEST_F(ShareJournalTest, TornLastEntryIsCutNeverMisread) {
    {
        auto journal = open();
        for (const char* body : {"f=1", "f=2", "f=3"}) ASSERT_FALSE(journal->enqueue(body));
    }
    const std::string whole = readAll(path_);
    const std::size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
    // Every cut inside the last entry, and power-cut garbage or the room made
    // ahead by a killed run (zeros) after it.
    for (std::size_t cut = lastLine + 1; cut < whole.size(); ++cut) {
        for (const std::string& tail :
             {std::string(), std::string(7, '\0'), std::string(5000, '\0')}) {
            writeAll(path_, whole.substr(0, cut) + tail);
            auto journal = open();
            ASSERT_TRUE(journal);
            EXPECT_EQ(lastOpen_, cut + tail.size() - lastLine);
            EXPECT_EQ(zerosCut_, tail.size());
            EXPECT_EQ(readAll(path_), whole.substr(0, lastLine));
            ASSERT_FALSE(journal->enqueue("f=4"));
            EXPECT_EQ(waitingBodies(*journal), (std::vector<std::string>{"f=1", "f=2", "f=4"}));
        }
    }
}

// A killed run leaves its entries followed by the zeros of the room it made
// ahead: every entry is read, the zeros are cut and told apart from a torn entry.
TEST_F(ShareJournalTest, KilledRunLosesNoEntryAndItsRoomIsCut) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ShareJournal::Opened opened = ShareJournal::open(path_);
        if (!opened.journal) ::_exit(1);
        for (const char* body : {"f=1", "f=2", "f=3"}) {
            if (opened.journal->enqueue(body)) ::_exit(1);
        }
        if (opened.journal->answerOldest({200, false, ""})) ::_exit(1);
        std::raise(SIGKILL);  // no close, no sync
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::string entries = entriesOf(path_);
    const std::uint64_t length = readAll(path_).size();
    EXPECT_EQ(length, ShareJournal::growStep);

    auto journal = open();
    ASSERT_TRUE(journal);
    EXPECT_EQ(lastOpen_, length - entries.size());
    EXPECT_EQ(zerosCut_, lastOpen_);
    EXPECT_EQ(readAll(path_), entries);
    EXPECT_EQ(waitingBodies(*journal), (std::vector<std::string>{"f=2", "f=3"}));
}

// Room is made ahead on the disk: when it cannot be had (here the process's
// file size limit stands for a full disk), the frame is refused and told,
// never taken and lost later.
TEST_F(ShareJournalTest, NoRoomForAnEntryRefusesTheFrame) {
    auto journal = open();
    ASSERT_TRUE(journal);
    const std::string before = readAll(path_);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{before.size() + 100, limit.rlim_max};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::uint64_t seq = 0;
    const std::optional<FileError> error = journal->enqueue("f=1", &seq);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(error);
    EXPECT_EQ(seq, 0u);
    EXPECT_EQ(journal->waiting(), 0u);
    EXPECT_EQ(readAll(path_), before);
    // Room again: the next frame is taken, with the number the refused one did not get.
    ASSERT_FALSE(journal->enqueue("f=2", &seq));
    EXPECT_EQ(seq, 1u);
    EXPECT_EQ(waitingBodies(*journal), (std::vector<std::string>{"f=2"}));
}

TEST_F(ShareJournalTest, DamagedEntryInsideIsSkippedAndTheRestKept) {
    {
        auto journal = open();
        for (const char* body : {"f=1", "f=2", "f=3"}) ASSERT_FALSE(journal->enqueue(body));
        ASSERT_FALSE(journal->answerOldest({200, false, ""}));
    }
    std::string text = readAll(path_);
    text[text.find("f=2") + 2] = '7';  // the CRC no longer matches
    writeAll(path_, text);
    auto journal = open();
    ASSERT_TRUE(journal);
    EXPECT_EQ(damaged_, 1u);
    EXPECT_EQ(lastOpen_, 0u);
    EXPECT_EQ(journal->bodies(), (std::unordered_set<std::string>{"f=1", "f=3"}));
    EXPECT_EQ(waitingBodies(*journal), (std::vector<std::string>{"f=3"}));
}

TEST_F(ShareJournalTest, AnotherFileIsLeftAsItIs) {
    for (const std::string& content : {std::string("hello\n"), std::string("F 1 x 00000000\n")}) {
        writeAll(path_, content);
        const ShareJournal::Opened opened = ShareJournal::open(path_);
        EXPECT_FALSE(opened.journal);
        EXPECT_NE(opened.error.find("not a share journal"), std::string::npos);
        EXPECT_EQ(readAll(path_), content);
    }
    // An empty file under the name is taken as a new journal.
    writeAll(path_, "");
    auto journal = open();
    ASSERT_TRUE(journal);
    EXPECT_FALSE(journal->enqueue("x=1"));
    EXPECT_TRUE(readAll(path_).starts_with("quernavil-share-journal 2 1\nF 1 x=1 "));
}

TEST_F(ShareJournalTest, BodiesWithBlanksOrLineEndsAreRefused) {
    auto journal = open();
    for (const char* body : {"", "a b", "a\nb", "a\r"}) EXPECT_TRUE(journal->enqueue(body));
    EXPECT_EQ(journal->waiting(), 0u);
    EXPECT_EQ(readAll(path_), "quernavil-share-journal 2 1\n");
}

// A live frame is journaled as its time and bytes after its station's parts:
// half the bytes of its form, which is made again, the same, when it is sent;
// frames queued before the station changed keep the station they had.
TEST_F(ShareJournalTest, FramesQueuedWithTheirStationAreSentAsTheirForms) {
    SidsRequestBuilder home({47963, "QX7ZB", 49.73145, 8.95564});
    SidsRequestBuilder away({47963, "QX7ZB/P", -33.5, -70.25});
    const std::string a = "\x96\x82 EM_MN,1", b = std::string("\0\xff\n ", 4), c = "c";
    std::vector<std::string> forms(3);
    home.appendBody(forms[0], 1599920585123, a);
    home.appendBody(forms[1], 1599920586000, b);
    away.appendBody(forms[2], 1599999999999, c);
    {
        auto journal = open();
        // Without a station, an empty frame or a time no form can carry: refused.
        EXPECT_TRUE(journal->enqueueFrame(1599920585123, a));
        journal->setStation(home.stationHead(), home.stationTail());
        EXPECT_TRUE(journal->enqueueFrame(1599920585123, ""));
        EXPECT_TRUE(journal->enqueueFrame(-1, a));
        EXPECT_TRUE(journal->enqueueFrame(253402300800000, a));
        EXPECT_EQ(journal->waiting(), 0u);
        std::uint64_t seq = 0;
        EXPECT_FALSE(journal->enqueueFrame(1599920585123, a, &seq));
        EXPECT_EQ(seq, 1u);
        EXPECT_FALSE(journal->enqueueFrame(1599920586000, b));
    }
    const std::string text = readAll(path_);
    EXPECT_TRUE(text.starts_with("quernavil-share-journal 2 1\nS " + home.stationHead() + " " +
                                 home.stationTail() + " "))
        << text;
    EXPECT_NE(text.find("\nR 1 1599920585123 968220454D5F4D4E2C31 "), std::string::npos) << text;
    EXPECT_NE(text.find("\nR 2 1599920586000 00FF0A20 "), std::string::npos) << text;
    {
        auto journal = open();
        journal->setStation(away.stationHead(), away.stationTail());
        EXPECT_FALSE(journal->enqueueFrame(1599999999999, c));
        EXPECT_EQ(journal->bodies(), (std::unordered_set<std::string>(forms.begin(), forms.end())));
    }
    {
        auto journal = open();
        EXPECT_EQ(damaged_, 0u);
        EXPECT_EQ(waitingBodies(*journal), forms);
    }
    // An R entry whose time no form can carry, or whose bytes are not whole
    // hexadecimal, is damaged: it could never be sent, and would hold back
    // every frame after it.
    for (const std::string& entry :
         {std::string("R 9 -1 61"), std::string("R 9 253402300800000 61"),
          std::string("R 9 1599920585123 6")}) {
        writeAll(path_, "quernavil-share-journal 2 9\n" +
                            sealed("S " + home.stationHead() + " " + home.stationTail()) +
                            sealed(entry) + sealed("R 10 1599920585123 62"));
        auto journal = open();
        EXPECT_EQ(damaged_, 1u) << entry;
        std::string form;
        home.appendBody(form, 1599920585123, "b");
        EXPECT_EQ(waitingBodies(*journal), std::vector<std::string>{form}) << entry;
    }
}

// A journal of the version before R entries: its frames are sent, new frames
// are added in the form it knows, and once all is answered it is replaced by
// one of today's version. A newer version than the program knows is left alone.
TEST_F(ShareJournalTest, AnOlderVersionIsReadAndReplacedOnceAnsweredANewerOneLeftAlone) {
    writeAll(path_, "quernavil-share-journal 1 7\n" + sealed("F 7 a=1"));
    SidsRequestBuilder home({47963, "QX7ZB", 49.73145, 8.95564});
    std::string form;
    home.appendBody(form, 1599920585123, "b");
    {
        auto journal = open();
        ASSERT_EQ(journal->waiting(), 1u);
        journal->setStation(home.stationHead(), home.stationTail());
        EXPECT_FALSE(journal->enqueueFrame(1599920585123, "b"));
        EXPECT_TRUE(readAll(path_).starts_with("quernavil-share-journal 1 7\nF 7 a=1 "));
        EXPECT_NE(readAll(path_).find("\nF 8 " + form + " "), std::string::npos);
        EXPECT_EQ(waitingBodies(*journal), (std::vector<std::string>{"a=1", form}));
    }
    auto journal = open();
    EXPECT_EQ(journal->waiting(), 0u);
    EXPECT_EQ(readAll(path_), "quernavil-share-journal 2 9\n");
    journal.reset();

    const std::string newer = "quernavil-share-journal 3 1\nX 1 whatever 00000000\n";
    writeAll(path_, newer);
    const ShareJournal::Opened opened = ShareJournal::open(path_);
    EXPECT_FALSE(opened.journal);
    EXPECT_NE(opened.error.find("newer version"), std::string::npos) << opened.error;
    EXPECT_EQ(readAll(path_), newer);
}

}  // namespace
}  // namespace quernavil
