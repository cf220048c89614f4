#include "platform/db/Variant.h"

#include "platform/db/Errors.h"

#include <charconv>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace r20::db {

// ---------------------------------------------------------------------------

#define R20_FACTORY(fn, tag, ctype, stored) \
    Variant Variant::fn(ctype v) {          \
        Variant r;                          \
        r.type_ = VarType::tag;             \
        r.v_ = static_cast<stored>(v);      \
        return r;                           \
    }
// Signed and unsigned integers up to 32 bits, and Int64, share the std::int64_t payload; UInt64
// keeps its own because its upper half does not fit there. Single widens to double.
R20_FACTORY(boolean, Boolean, bool, bool)
R20_FACTORY(int8, Int8, std::int8_t, std::int64_t)
R20_FACTORY(uint8, UInt8, std::uint8_t, std::int64_t)
R20_FACTORY(int16, Int16, std::int16_t, std::int64_t)
R20_FACTORY(uint16, UInt16, std::uint16_t, std::int64_t)
R20_FACTORY(int32, Int32, std::int32_t, std::int64_t)
R20_FACTORY(uint32, UInt32, std::uint32_t, std::int64_t)
R20_FACTORY(int64, Int64, std::int64_t, std::int64_t)
R20_FACTORY(uint64, UInt64, std::uint64_t, std::uint64_t)
R20_FACTORY(single, Single, float, double)
R20_FACTORY(dbl, Double, double, double)
#undef R20_FACTORY

Variant Variant::null() {
    Variant r;
    r.type_ = VarType::Null;
    return r;
}
Variant Variant::currency(double v) {
    Variant r;
    r.type_ = VarType::Currency;
    r.v_ = static_cast<double>(std::llround(v * 10000.0)) / 10000.0;
    return r;
}
Variant Variant::dateTime(DateTime v) {
    Variant r;
    r.type_ = VarType::DateTime;
    r.v_ = v.days;
    return r;
}
Variant Variant::ansiString(std::string s) {
    Variant r;
    r.type_ = VarType::AnsiString;
    r.v_ = std::move(s);
    return r;
}
Variant Variant::unicodeString(std::string s) {
    Variant r;
    r.type_ = VarType::UnicodeString;
    r.v_ = std::move(s);
    return r;
}
Variant Variant::oleStr(std::string s) {
    Variant r;
    r.type_ = VarType::OleStr;
    r.v_ = std::move(s);
    return r;
}
Variant Variant::tagged(VarType t) {
    Variant r;
    r.type_ = t;
    return r;
}

bool Variant::isNumeric() const {
    switch (type_) {
    case VarType::Int8:
    case VarType::UInt8:
    case VarType::Int16:
    case VarType::UInt16:
    case VarType::Int32:
    case VarType::UInt32:
    case VarType::Int64:
    case VarType::UInt64:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency: return true;
    default: return false;
    }
}
bool Variant::isString() const {
    return type_ == VarType::AnsiString || type_ == VarType::UnicodeString || type_ == VarType::OleStr;
}

namespace {
std::string fmtDouble(double d) {
    // Whole numbers below 1e15 print without exponent or decimals, such as 1200000 for 1.2e6.
    // Everything else gets 15 significant digits, which hides binary noise: 0.1 + 0.2 prints as
    // 0.3.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}
}  // namespace

double Variant::toDouble() const {
    if (isNull()) return 0;
    if (auto p = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*p);
    if (auto p = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*p);
    if (auto p = std::get_if<double>(&v_)) return *p;
    // True counts as -1, and toInt64() inherits this by falling through to here.
    if (auto p = std::get_if<bool>(&v_)) return *p ? -1 : 0;
    if (auto p = std::get_if<std::string>(&v_)) {
        const std::string& s = *p;
        // from_chars: the point is the decimal separator whatever the process locale says.
        const char* b = s.data();
        const char* e = s.data() + s.size();
        // from_chars refuses a leading plus sign, so it is skipped first.
        if (b != e && *b == '+') ++b;
        double d = 0;
        const auto [ptr, ec] = std::from_chars(b, e, d);
        // The whole text must be consumed: "12a", "12 " and "" all throw, as does a number outside
        // the range of double.
        if (s.empty() || ec != std::errc() || ptr != e)
            throw ConversionError("'" + s + "' não é um valor numérico válido");
        return d;
    }
    throw ConversionError("Valor não pode ser convertido em número");
}

std::int64_t Variant::toInt64() const {
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
    if (auto p = std::get_if<std::uint64_t>(&v_)) return static_cast<std::int64_t>(*p);
    if (auto p = std::get_if<std::string>(&v_)) {
        const std::string& s = *p;
        std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
        if (i == s.size()) throw ConversionError("'" + s + "' não é um valor inteiro válido");
        std::int64_t v = 0;
        for (std::size_t k = i; k < s.size(); ++k) {
            // The bound is tested before multiplying, so v * 10 + 9 still fits in 64 bits and the
            // next step cannot overflow.
            if (s[k] < '0' || s[k] > '9' || v > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
                throw ConversionError("'" + s + "' não é um valor inteiro válido");
            v = v * 10 + (s[k] - '0');
        }
        return s[0] == '-' ? -v : v;
    }
    const double d = toDouble();
    // Doubles round to the nearest integer with halves away from zero: 2.5 gives 3 and -2.5 gives
    // -3. Nulls arrive here as 0.
    return static_cast<std::int64_t>(std::llround(d));
}

std::int32_t Variant::toInt32() const {
    const std::int64_t v = toInt64();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw ConversionError("'" + toString() + "' não é um valor inteiro válido");
    return static_cast<std::int32_t>(v);
}

DateTime Variant::toDateTime() const {
    if (isNull()) return DateTime{};
    if (auto p = std::get_if<std::string>(&v_)) {
        DateTime dt;
        // ISO is tried first, then day-first with time, then day-first alone. Each parser refuses
        // trailing text, so a date with a time cannot pass as a bare date and lose its time.
        if (DateTime::parseIso(*p, dt) || DateTime::parseFormat(*p, "dd/mm/yyyy hh:nn:ss", dt) ||
            DateTime::parseFormat(*p, "dd/mm/yyyy", dt))
            return dt;
        throw ConversionError("'" + *p + "' não é uma data válida");
    }
    // A number is read as a day count from 1899-12-30, so 1.5 is noon on 1899-12-31.
    return DateTime{toDouble()};
}

std::string Variant::toString() const {
    if (isNull()) return {};
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    if (type_ == VarType::DateTime) {
        const DateTime dt{std::get<double>(v_)};
        // The time is written when there is one; a value at midnight prints as the date alone.
        return dt.dateOnly() == dt ? dt.format("dd/mm/yyyy") : dt.format("dd/mm/yyyy hh:nn:ss");
    }
    if (auto p = std::get_if<bool>(&v_)) return *p ? "True" : "False";
    if (auto p = std::get_if<std::int64_t>(&v_)) return std::to_string(*p);
    if (auto p = std::get_if<std::uint64_t>(&v_)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v_)) return fmtDouble(*p);
    return {};
}

bool Variant::toBool() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    return toDouble() != 0;
}

// Strict equality: the tags must match as well as the payloads, so int32(5) differs from int64(5),
// and Empty from Null.
bool operator==(const Variant& a, const Variant& b) { return a.type_ == b.type_ && a.v_ == b.v_; }

}  // namespace r20::db
