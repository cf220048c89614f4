/*
 * Looks up fields in the current row of a result held in memory, and loads that result whole or in
 * parts. assign() replaces it and makes it active; append() adds rows without moving the position.
 * Only hasRow() runs the pending fetch, so value() and field() see just the rows already held.
 */
#include "platform/db/Dataset.h"

#include "platform/db/Errors.h"

#include <strings.h>

namespace r20::db {

const char* dataTypeName(DataType t) {
    switch (t) {
    case DataType::Unknown: return "Unknown";
    case DataType::Boolean: return "Boolean";
    case DataType::SByte: return "SByte";
    case DataType::Int16: return "Int16";
    case DataType::Int32: return "Int32";
    case DataType::Int64: return "Int64";
    case DataType::Double: return "Double";
    case DataType::BCD: return "BCD";
    case DataType::FmtBCD: return "FmtBCD";
    case DataType::DateTime: return "DateTime";
    case DataType::DateTimeStamp: return "DateTimeStamp";
    case DataType::String: return "String";
    case DataType::Blob: return "Blob";
    }
    return "?";
}

int Dataset::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const std::string& c = columns_[i].name;
        if (c.size() == name.size() && strncasecmp(c.data(), name.data(), c.size()) == 0) return static_cast<int>(i);
    }
    return -1;
}

const Variant& Dataset::value(std::size_t column) const {
    // Returned by reference, so the null must outlive the call.
    static const Variant kNull = Variant::null();
    if (eof() || column >= columns_.size()) return kNull;
    return rows_[pos_][column];
}

const Variant& Dataset::field(std::string_view name) const {
    const int i = fieldIndex(name);
    if (i < 0) throw DbError("Campo '" + std::string(name) + "' não encontrado");
    return value(static_cast<std::size_t>(i));
}

void Dataset::assign(std::vector<Column> columns, std::vector<std::vector<Variant>> rows) {
    pending_ = nullptr;
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    pos_ = 0;
    active_ = true;
}

void Dataset::append(std::vector<std::vector<Variant>> rows) {
    rows_.reserve(rows_.size() + rows.size());
    for (auto& r : rows) rows_.push_back(std::move(r));
}

bool Dataset::hasRow(std::size_t row) {
    while (row >= rowCount() && pending_) {
        // Emptied before the call, so the fetch can set a follow-up for the next part; the loop
        // ends when none is set. A fetch that throws is not tried again.
        auto fetch = std::move(pending_);
        pending_ = nullptr;
        fetch(*this);
    }
    return row < rowCount();
}

// The columns stay, so names still resolve afterwards, but value() reads null because the set is
// inactive.
void Dataset::clear() {
    pending_ = nullptr;
    rows_.clear();
    rows_.shrink_to_fit();
    pos_ = 0;
    active_ = false;
}

}  // namespace r20::db
