// Stand-ins for the few dataset and variant members these tests use, until the
// data-access implementation is merged. Weak, so the real ones win once linked.
#include "platform/db/Dataset.h"
#include "platform/db/Errors.h"

#include <algorithm>
#include <cctype>

// Builds typed variants, converts between them and keeps dataset rows in memory. A value sits in
// v_ under one of a few storage types while type_ records what it was made as: both integer widths
// are stored as 64-bit, and a date as its day count in a double. Conversions go by the storage,
// equality by both. A dataset takes columns and rows together in assign(), which also rewinds and
// activates it.
#define R20_WEAK __attribute__((weak))

namespace r20::db {

R20_WEAK Variant Variant::null() { Variant v; v.type_ = VarType::Null; return v; }
R20_WEAK Variant Variant::int32(std::int32_t x) { Variant v; v.type_ = VarType::Int32; v.v_ = std::int64_t(x); return v; }
R20_WEAK Variant Variant::int64(std::int64_t x) { Variant v; v.type_ = VarType::Int64; v.v_ = x; return v; }
R20_WEAK Variant Variant::dbl(double x) { Variant v; v.type_ = VarType::Double; v.v_ = x; return v; }
R20_WEAK Variant Variant::dateTime(DateTime x) { Variant v; v.type_ = VarType::DateTime; v.v_ = x.days; return v; }
R20_WEAK Variant Variant::unicodeString(std::string s) { Variant v; v.type_ = VarType::UnicodeString; v.v_ = std::move(s); return v; }

// A double is cut towards zero, so 2.9 gives 2; text is not parsed and throws.
R20_WEAK std::int64_t Variant::toInt64() const {
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
    if (auto p = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*p);
    throw ConversionError("not a number");
}
R20_WEAK double Variant::toDouble() const {
    if (auto p = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*p);
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (isNull()) return 0;
    throw ConversionError("not a number");
}
R20_WEAK std::int32_t Variant::toInt32() const { return static_cast<std::int32_t>(toInt64()); }
R20_WEAK DateTime Variant::toDateTime() const { return DateTime{toDouble()}; }
R20_WEAK std::string Variant::toString() const {
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v_)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v_)) return std::to_string(*p);
    return {};
}
R20_WEAK bool Variant::toBool() const { return toInt64() != 0; }
// The tag counts too: int32(1) and int64(1) differ although both store 1.
R20_WEAK bool operator==(const Variant& a, const Variant& b) { return a.type_ == b.type_ && a.v_ == b.v_; }

// The time arguments are ignored, so the result is a whole day.
R20_WEAK DateTime DateTime::fromParts(int y, int m, int d, int, int, int, int) {
    // Days from 1899-12-30 (civil-from-days arithmetic).
    auto days = [](int y, int m, int d) {
        // Years start in March here, which puts the leap day last.
        y -= m <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    };
    // The constant subtracted in days() cancels out. 2024-03-05 gives 19787 + 25569 = 45356.
    return DateTime{double(days(y, m, d) - days(1899, 12, 30))};
}

// Ignores case; the first match wins and -1 means none. Sizes are compared first because
// std::equal reads c.size() characters of name.
R20_WEAK int Dataset::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const auto& c = columns_[i].name;
        if (c.size() == name.size() &&
            std::equal(c.begin(), c.end(), name.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
            }))
            return static_cast<int>(i);
    }
    return -1;
}
R20_WEAK void Dataset::assign(std::vector<Column> columns, std::vector<std::vector<Variant>> rows) {
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    pos_ = 0;
    active_ = true;
}
// Columns stay, so fieldIndex() still finds names after this.
R20_WEAK void Dataset::clear() {
    rows_.clear();
    pos_ = 0;
    active_ = false;
}

}  // namespace r20::db
