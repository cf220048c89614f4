/*
 * Creates a database under a random name in the temporary folder, runs the given SQL on it and
 * closes it, so that a test can open the path itself.
 */
#pragma once
// A throw-away SQLite file for tests, made with the raw C API.
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace r20::test {

class TempDb {
public:
    explicit TempDb(const std::string& ddl = {}) {
        std::random_device rd;
        path_ = (std::filesystem::temp_directory_path() / ("r20-test-" + std::to_string(rd()) + ".db")).string();
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        char* err = nullptr;
        if (!ddl.empty() && sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            // Copied first, because sqlite3_free releases the text err points to.
            std::string m = err ? err : "?";
            sqlite3_free(err);
            sqlite3_close(db);
            throw std::runtime_error(m);
        }
        sqlite3_close(db);
    }
    ~TempDb() {
        // With an error code remove() does not throw from the destructor when deletion fails.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace r20::test
