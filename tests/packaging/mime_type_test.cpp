// The file type that makes a file manager open KISS log files with the program:
// read by Qt's own MIME database from a data folder that holds only ours.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quernavil {
namespace {

const std::string kissLogType = "application/x-kiss-log";

class KissLogMimeType : public ::testing::Test {
  protected:
    // Qt reads the data folders once, when the first database is made.
    static void SetUpTestSuite() {
        static QTemporaryDir data;
        const std::string root = data.path().toStdString();
        std::filesystem::create_directories(root + "/mime/packages");
        std::filesystem::copy_file(QUERNAVIL_MIME_XML, root + "/mime/packages/quernavil.xml");
        ::setenv("XDG_DATA_DIRS", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
    }

    static std::string typeOfContent(const QByteArray& bytes) {
        return QMimeDatabase().mimeTypeForData(bytes).name().toStdString();
    }
};

TEST_F(KissLogMimeType, FendAndTheCommandByteOfADataOrTimestampFrameMarkTheContent) {
    EXPECT_EQ(typeOfContent(QByteArray("\xc0\x00\x82\xa0", 4)), kissLogType);
    EXPECT_EQ(typeOfContent(QByteArray("\xc0\x09"
                                       "2020-09-12 14:03:27.123 UTC\xc0",
                                       30)),
              kissLogType);
    EXPECT_NE(typeOfContent(QByteArray("\xc0\x01\x82\xa0", 4)), kissLogType);
    EXPECT_NE(typeOfContent(QByteArray("\x00\xc0\x00", 3)), kissLogType);
}

TEST_F(KissLogMimeType, TheNameTellsWithoutReadingTheFile) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(
        QStringLiteral("/nowhere/2020-09-12_brimsok.kss"), QMimeDatabase::MatchExtension);
    EXPECT_EQ(type.name().toStdString(), kissLogType);
    EXPECT_EQ(type.comment().toStdString(), "KISS log file");
}

}  // namespace
}  // namespace quernavil
