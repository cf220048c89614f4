#pragma once
// Small helpers for writing the embedded database through the SQLite C API.
#include "platform/SqlText.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace r20::enterprise {

// Runs a script of statements; throws std::runtime_error with SQLite's message,
// or the cause in Portuguese where the disk or the file system failed.
void execScript(sqlite3* db, const std::string& sql);

// SQLite's last failure on db as execScript gives it.
std::string sqliteFailure(sqlite3* db, const char* message = nullptr);

// The cause of a failed file operation (errno) in Portuguese.
std::string fileErrorText(int err);

// A NULL, an integer, a real or a text value for one column. Empty text is
// written as NULL (Oracle never stores '').
struct SqlValue {
    enum Kind { Null, Int, Real, Text } kind = Null;
    std::int64_t i = 0;
    double d = 0;
    std::string_view s;
    SqlValue() = default;
    SqlValue(std::nullopt_t) {}
    SqlValue(int v) : kind(Int), i(v) {}
    SqlValue(std::int64_t v) : kind(Int), i(v) {}
    SqlValue(double v) : kind(Real), d(v) {}
    SqlValue(const char* v) : kind(v && *v ? Text : Null), s(v ? v : "") {}
    SqlValue(std::string_view v) : kind(v.empty() ? Null : Text), s(v) {}
    SqlValue(const std::string& v) : SqlValue(std::string_view(v)) {}
    template <typename T>
    SqlValue(const std::optional<T>& v) : SqlValue(v ? SqlValue(*v) : SqlValue()) {}
};

// One prepared statement reused for many rows.
class Inserter {
public:
    Inserter(sqlite3* db, const std::string& sql);
    ~Inserter();
    Inserter(const Inserter&) = delete;
    Inserter& operator=(const Inserter&) = delete;

    void row(std::initializer_list<SqlValue> values);
    void bindBlob(int index, const void* data, int size);  // 1-based; for the next row() call only

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

}  // namespace r20::enterprise
