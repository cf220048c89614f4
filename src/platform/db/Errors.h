#pragma once
#include <stdexcept>
#include <string>

namespace r20::db {

// A failure reported by the database; what() is the database's own message.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A value that cannot be read as the type asked for (the platform's conversion error).
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace r20::db
