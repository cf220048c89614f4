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
namespace {

// Days from 0000-03-01 style civil algorithm (H. Hinnant), shifted to 1899-12-30.
long long daysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}
void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int>(yoe) + static_cast<int>(era * 400);
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
}
const long long kEpochShift = daysFromCivil(1899, 12, 30);  // day 0 of the day-based clock

bool validDate(int y, int m, int d) {
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= mdays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

DateTime DateTime::fromParts(int y, int m, int d, int hh, int mi, int ss, int ms) {
    const long long days = daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kEpochShift;
    const double frac = (((hh * 60.0 + mi) * 60.0 + ss) * 1000.0 + ms) / 86400000.0;
    return DateTime{static_cast<double>(days) + frac};
}

DateTime DateTime::now() {
    using namespace std::chrono;
    const auto t = system_clock::now();
    const std::time_t tt = system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    const int ms = static_cast<int>(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000);
    return fromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

void DateTime::parts(int& y, int& m, int& d, int& hh, int& mi, int& ss, int& ms) const {
    // Whole milliseconds, rounded, so 0.5 days never reads as 11:59:59.999.
    const long long totalMs = std::llround(days * 86400000.0);
    long long dayNo = totalMs / 86400000;
    long long rest = totalMs % 86400000;
    if (rest < 0) { rest += 86400000; --dayNo; }
    civilFromDays(dayNo + kEpochShift, y, m, d);
    hh = static_cast<int>(rest / 3600000);
    mi = static_cast<int>(rest / 60000 % 60);
    ss = static_cast<int>(rest / 1000 % 60);
    ms = static_cast<int>(rest % 1000);
}

DateTime DateTime::dateOnly() const {
    int y, m, d, hh, mi, ss, ms;
    parts(y, m, d, hh, mi, ss, ms);
    return fromParts(y, m, d);
}

std::string DateTime::toIso() const {
    int y, m, d, hh, mi, ss, ms;
    parts(y, m, d, hh, mi, ss, ms);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mi, ss);
    return buf;
}

bool DateTime::parseIso(std::string_view t, DateTime& out) {
    int y = 0, m = 0, d = 0, hh = 0, mi = 0, ss = 0;
    auto num = [&](std::size_t pos, std::size_t len, int& v) {
        if (pos + len > t.size()) return false;
        v = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            v = v * 10 + (t[i] - '0');
        }
        return true;
    };
    if (!(num(0, 4, y) && t.size() >= 10 && t[4] == '-' && num(5, 2, m) && t[7] == '-' && num(8, 2, d)))
        return false;
    if (t.size() > 10) {
        if (t.size() < 19 || (t[10] != ' ' && t[10] != 'T') || !num(11, 2, hh) || t[13] != ':' ||
            !num(14, 2, mi) || t[16] != ':' || !num(17, 2, ss))
            return false;
    }
    if (!validDate(y, m, d) || hh > 23 || mi > 59 || ss > 59) return false;
    out = fromParts(y, m, d, hh, mi, ss);
    return true;
}

bool DateTime::parseFormat(std::string_view text, std::string_view format, DateTime& out) {
    int y = -1, m = -1, d = -1, hh = 0, mi = 0, ss = 0;
    std::size_t ti = 0, fi = 0;
    while (fi < format.size()) {
        const char f = static_cast<char>(std::tolower(static_cast<unsigned char>(format[fi])));
        std::size_t run = 1;
        while (fi + run < format.size() &&
               std::tolower(static_cast<unsigned char>(format[fi + run])) == f)
            ++run;
        if (f == 'd' || f == 'm' || f == 'y' || f == 'h' || f == 'n' || f == 's') {
            const std::size_t maxDigits = f == 'y' ? 4 : 2;
            std::size_t n = 0;
            int v = 0;
            while (ti < text.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(text[ti]))) {
                v = v * 10 + (text[ti++] - '0');
                ++n;
            }
            if (n == 0) return false;
            if (f == 'y' && n <= 2) v += v < 50 ? 2000 : 1900;
            (f == 'd' ? d : f == 'm' ? m : f == 'y' ? y : f == 'h' ? hh : f == 'n' ? mi : ss) = v;
            fi += run;
        } else {
            if (ti >= text.size() || text[ti] != format[fi]) return false;
            ++ti;
            ++fi;
        }
    }
    if (ti != text.size() || !validDate(y, m, d) || hh > 23 || mi > 59 || ss > 59) return false;
    out = fromParts(y, m, d, hh, mi, ss);
    return true;
}

std::string DateTime::format(std::string_view format) const {
    int y, m, d, hh, mi, ss, ms;
    parts(y, m, d, hh, mi, ss, ms);
    std::string r;
    std::size_t fi = 0;
    while (fi < format.size()) {
        const char f = static_cast<char>(std::tolower(static_cast<unsigned char>(format[fi])));
        std::size_t run = 1;
        while (fi + run < format.size() && std::tolower(static_cast<unsigned char>(format[fi + run])) == f) ++run;
        char buf[8];
        int v = -1, width = static_cast<int>(run);
        switch (f) {
        case 'd': v = d; break;
        case 'm': v = m; break;
        case 'y': v = run <= 2 ? y % 100 : y; width = run <= 2 ? 2 : 4; break;
        case 'h': v = hh; break;
        case 'n': v = mi; break;
        case 's': v = ss; break;
        default: break;
        }
        if (v < 0) {
            r.append(format.substr(fi, run));
        } else {
            std::snprintf(buf, sizeof buf, "%0*d", width, v);
            r += buf;
        }
        fi += run;
    }
    return r;
}

// ---------------------------------------------------------------------------

#define R20_FACTORY(fn, tag, ctype, stored) \
    Variant Variant::fn(ctype v) { Variant r; r.type_ = VarType::tag; r.v_ = static_cast<stored>(v); return r; }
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

Variant Variant::null() { Variant r; r.type_ = VarType::Null; return r; }
Variant Variant::currency(double v) {
    Variant r;
    r.type_ = VarType::Currency;
    r.v_ = static_cast<double>(std::llround(v * 10000.0)) / 10000.0;
    return r;
}
Variant Variant::dateTime(DateTime v) { Variant r; r.type_ = VarType::DateTime; r.v_ = v.days; return r; }
Variant Variant::ansiString(std::string s) { Variant r; r.type_ = VarType::AnsiString; r.v_ = std::move(s); return r; }
Variant Variant::unicodeString(std::string s) { Variant r; r.type_ = VarType::UnicodeString; r.v_ = std::move(s); return r; }
Variant Variant::oleStr(std::string s) { Variant r; r.type_ = VarType::OleStr; r.v_ = std::move(s); return r; }
Variant Variant::tagged(VarType t) { Variant r; r.type_ = t; return r; }

bool Variant::isNumeric() const {
    switch (type_) {
    case VarType::Int8: case VarType::UInt8: case VarType::Int16: case VarType::UInt16:
    case VarType::Int32: case VarType::UInt32: case VarType::Int64: case VarType::UInt64:
    case VarType::Single: case VarType::Double: case VarType::Currency:
        return true;
    default:
        return false;
    }
}
bool Variant::isString() const {
    return type_ == VarType::AnsiString || type_ == VarType::UnicodeString || type_ == VarType::OleStr;
}

namespace {
std::string fmtDouble(double d) {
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
    if (auto p = std::get_if<bool>(&v_)) return *p ? -1 : 0;
    if (auto p = std::get_if<std::string>(&v_)) {
        const std::string& s = *p;
        // from_chars: the point is the decimal separator whatever the process locale says.
        const char* b = s.data();
        const char* e = s.data() + s.size();
        if (b != e && *b == '+') ++b;
        double d = 0;
        const auto [ptr, ec] = std::from_chars(b, e, d);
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
            if (s[k] < '0' || s[k] > '9' || v > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
                throw ConversionError("'" + s + "' não é um valor inteiro válido");
            v = v * 10 + (s[k] - '0');
        }
        return s[0] == '-' ? -v : v;
    }
    const double d = toDouble();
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
        if (DateTime::parseIso(*p, dt) || DateTime::parseFormat(*p, "dd/mm/yyyy hh:nn:ss", dt) ||
            DateTime::parseFormat(*p, "dd/mm/yyyy", dt))
            return dt;
        throw ConversionError("'" + *p + "' não é uma data válida");
    }
    return DateTime{toDouble()};
}

std::string Variant::toString() const {
    if (isNull()) return {};
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    if (type_ == VarType::DateTime) {
        const DateTime dt{std::get<double>(v_)};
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

bool operator==(const Variant& a, const Variant& b) { return a.type_ == b.type_ && a.v_ == b.v_; }

}  // namespace r20::db
