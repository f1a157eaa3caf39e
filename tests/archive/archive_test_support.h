// What every archive test checks when it ends: each archive it made passes
// SQLite's integrity check.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "import_fixtures.h"

namespace quernavil::test {

// PRAGMA integrity_check's answer for the file, read without changing it.
inline std::string integrityOf(const std::string& path) {
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK) {
            while (sqlite3_step(check) == SQLITE_ROW) {
                answer += reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            }
        }
        sqlite3_finalize(check);
    }
    if (answer.empty()) answer = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return answer;
}

// A test with a temporary folder whose archives (*.sqlite) are checked at its end.
class ArchiveTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path(""))) {
            if (entry.path().extension() == ".sqlite" && entry.file_size() > 0 &&
                TempDir::read(entry.path().string()).starts_with("SQLite format 3")) {
                EXPECT_EQ(integrityOf(entry.path().string()), "ok") << entry.path();
            }
        }
    }

    TempDir dir;
};

}  // namespace quernavil::test
