// Owning handles for a SQLite connection and its prepared statements, so that
// every path out of a function closes what it opened.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quernavil {

struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteClose>;

// One prepared statement, reset (and its bindings kept) before every use.
class SqliteStatement {
  public:
    SqliteStatement() = default;
    // Null when the text does not prepare; the connection's error says why.
    SqliteStatement(sqlite3* db, std::string_view sql);

    explicit operator bool() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_.get(); }

    // Ready for the next run with new bindings.
    SqliteStatement& reset() {
        sqlite3_reset(statement_.get());
        return *this;
    }
    SqliteStatement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(statement_.get(), index, value);
        return *this;
    }
    SqliteStatement& bind(int index, double value) {
        sqlite3_bind_double(statement_.get(), index, value);
        return *this;
    }
    // The bytes must outlive the next step (they are not copied).
    SqliteStatement& bindBlob(int index, std::string_view bytes) {
        sqlite3_bind_blob64(statement_.get(), index, bytes.empty() ? "" : bytes.data(),
                            bytes.size(), SQLITE_STATIC);
        return *this;
    }
    SqliteStatement& bindText(int index, std::string_view text) {
        sqlite3_bind_text64(statement_.get(), index, text.empty() ? "" : text.data(), text.size(),
                            SQLITE_STATIC, SQLITE_UTF8);
        return *this;
    }
    SqliteStatement& bindNull(int index) {
        sqlite3_bind_null(statement_.get(), index);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(statement_.get()); }

    std::int64_t integer(int column) const {
        return sqlite3_column_int64(statement_.get(), column);
    }
    double real(int column) const { return sqlite3_column_double(statement_.get(), column); }
    bool isNull(int column) const {
        return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
    }
    std::string_view blob(int column) const;

  private:
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

// Runs statements that return no rows; false with `error` set when one fails.
bool execute(sqlite3* db, const char* sql, std::string& error);

// The connection's last error message.
std::string lastError(sqlite3* db);

}  // namespace quernavil
