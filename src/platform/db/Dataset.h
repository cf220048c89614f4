#pragma once
// In-memory, read-only result with a movable current row.
#include "platform/db/Variant.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace r20::db {

enum class DataType : std::uint8_t {
    Unknown,
    Boolean,
    SByte,
    Int16,
    Int32,
    Int64,
    Double,
    BCD,     // short-form decimal
    FmtBCD,  // long-form decimal
    DateTime,
    DateTimeStamp,
    String,
    Blob,
};
const char* dataTypeName(DataType t);

struct Column {
    std::string name;
    DataType sourceType = DataType::Unknown;  // as the driver reported it
    int precision = 0;
    int scale = 0;
    DataType type = DataType::Unknown;  // as delivered after the mapping rules
};

class Dataset {
public:
    virtual ~Dataset() = default;

    bool active() const { return active_; }
    const std::vector<Column>& columns() const { return columns_; }
    int fieldIndex(std::string_view name) const;  // case-insensitive; -1 when absent
    std::size_t rowCount() const { return active_ ? rows_.size() : 0; }
    bool isEmpty() const { return rowCount() == 0; }

    void first() { pos_ = 0; }
    void last() { pos_ = rows_.empty() ? 0 : rows_.size() - 1; }
    void next() {
        if (pos_ < rows_.size()) ++pos_;
    }
    void prior() {
        if (pos_ > 0) --pos_;
    }
    bool eof() const { return !active_ || pos_ >= rows_.size(); }
    std::size_t recNo() const { return pos_; }
    void moveTo(std::size_t row) { pos_ = row; }

    // Field of the current row; an unknown name throws DbError, past the end reads null.
    const Variant& field(std::string_view name) const;
    const Variant& value(std::size_t column) const;
    const Variant& at(std::size_t row, std::size_t column) const { return rows_[row][column]; }

    // For drivers and tests that fill a dataset directly.
    void assign(std::vector<Column> columns, std::vector<std::vector<Variant>> rows);
    void clear();

    // A result read in parts: the rest is fetched (appended) when a reader asks
    // for a row past the ones held. assign() and clear() drop it.
    void setPendingRows(std::function<void(Dataset&)> fetch) { pending_ = std::move(fetch); }
    bool hasPendingRows() const { return static_cast<bool>(pending_); }
    void append(std::vector<std::vector<Variant>> rows);
    // Whether the row exists, the rest fetched first when it is needed for that.
    bool hasRow(std::size_t row);

protected:
    std::vector<Column> columns_;
    std::vector<std::vector<Variant>> rows_;
    std::size_t pos_ = 0;
    bool active_ = false;
    std::function<void(Dataset&)> pending_;
};

}  // namespace r20::db
