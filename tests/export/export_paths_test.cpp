/*
 * Tests the export path helpers. reportPath replaces the extension of the last file read with
 * .tlm. snapshotPath joins the image path to that file's name, changing kss to bmp and ending the
 * name in .bmp. lastFilePathOr stores and returns a default when nothing was read, and
 * convertedImagePath gives the .png that sits beside a bitmap.
 */
#include "export_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace quernavil {
namespace {

TEST(ExportPaths, ReportTakesTheExtensionOfTheFileNameOnly) {
    struct Case {
        const char* lastFilePath;
        const char* report;
    };
    const Case cases[] = {
        {"/home/op/passes/pass1.kss", "/home/op/passes/pass1.tlm"},
        {"/home/op/sat.data/pass1.kss", "/home/op/sat.data/pass1.tlm"},
        {"./pass1.kss", "./pass1.tlm"},
        {"/home/op/.quernavil/pass.2020.csv", "/home/op/.quernavil/pass.2020.tlm"},
        {"D:\\sat.data\\pass1.kss", "D:\\sat.data\\pass1.tlm"},
        {"/home/op/sat.data/pass1", "/home/op/sat.data/pass1.tlm"},
        {"/home/op/.hidden", "/home/op/.hidden.tlm"},
        {"quernavil.tlm", "quernavil.tlm"},
        {"brimsok.kss", "brimsok.tlm"},
    };
    for (const Case& c : cases) EXPECT_EQ(reportPath(c.lastFilePath), c.report) << c.lastFilePath;
}

// The image path is prefixed as given, with no separator added, and the last file's directory is
// dropped. Lower-case kss is replaced anywhere in the name, upper case is not, and any extension
// becomes .bmp.
TEST(ExportPaths, SnapshotChangesKssInTheFileNameOnlyAndEndsInBmp) {
    struct Case {
        const char* imagePath;
        const char* lastFilePath;
        const char* snapshot;
    };
    const Case cases[] = {
        {"/img/", "/passes/pass1.kss", "/img/pass1.bmp"},
        {"/img/", "C:\\passes\\pass1.kss", "/img/pass1.bmp"},
        {"/img/", "/passes/mykssdata.kss", "/img/mybmpdata.bmp"},
        {"/img/", "/passes/PASS.KSS", "/img/PASS.bmp"},
        {"/kss/", "/kssfiles/pass1.kss", "/kss/pass1.bmp"},
        {"/IMG", "/passes/pass1.kss", "/IMGpass1.bmp"},
        // Never the name of an imported export or of a report.
        {"/img/", "/img/satnogs.csv", "/img/satnogs.bmp"},
        {"/img/", "quernavil.tlm", "/img/quernavil.bmp"},
        {"/img/", "/passes/pass1", "/img/pass1.bmp"},
        {"", "brimsok.kss", "brimsok.bmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snapshotPath(c.imagePath, c.lastFilePath), c.snapshot) << c.lastFilePath;
    }
}

// An empty lastFilePath is set to the default and returned, and both defaults give the same name
// here.
TEST(ExportPaths, DefaultIsStoredOnlyWhenNothingWasRead) {
    std::string lastFilePath;
    EXPECT_EQ(lastFilePathOr(lastFilePath, defaultSnapshotSource), "brimsok.kss");
    EXPECT_EQ(lastFilePathOr(lastFilePath, defaultReportSource), "brimsok.kss");
    EXPECT_EQ(lastFilePath, "brimsok.kss");
}

TEST(ExportPaths, ConvertedImageSitsBesideTheBitmap) {
    // Spaces in the path are kept.
    EXPECT_EQ(convertedImagePath("/img dir/pass 1.bmp"), "/img dir/pass 1.png");
}

}  // namespace
}  // namespace quernavil
