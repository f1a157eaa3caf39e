/*
 * Prepares statements, reads blob columns and runs row-less SQL on a SQLite connection, turning
 * failure into a null statement or an error message.
 */
#include "sqlite_handles.h"

namespace quernavil {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // The size is passed, so the view needs no terminating zero; on failure statement_ stays null
    // and operator bool reports it.
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement, nullptr) == SQLITE_OK) {
        statement_.reset(statement);
    }
}

std::string_view SqliteStatement::blob(int column) const {
    const void* bytes = sqlite3_column_blob(statement_.get(), column);
    const int size = sqlite3_column_bytes(statement_.get(), column);
    // A NULL column and a zero-length blob both give an empty view.
    if (bytes == nullptr || size <= 0) return {};
    return {static_cast<const char*>(bytes), static_cast<std::size_t>(size)};
}

bool execute(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    // The message sqlite3_exec wrote is preferred; the connection's message covers its absence.
    error = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

std::string lastError(sqlite3* db) {
    return sqlite3_errmsg(db);
}

}  // namespace quernavil
