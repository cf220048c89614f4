#pragma once
// Oracle's value rules that SQLite lacks: NUMBER as decimal text, format models,
// dates as ISO text, upper/lower case beyond ASCII. Errors are thrown as OraError
// carrying the "ORA-nnnnn: ..." text that Oracle would give.
#include "platform/dates/DateCodec.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace r20::oraclesql::ora {

class OraError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decimal number: value = 0.d1d2d3... x 10^exp; digits without leading or
// trailing zeros, empty for zero. Doubles enter with 15 significant digits,
// so 2.675 is the decimal 2.675 that was meant.
struct Dec {
    bool neg = false;
    std::string digits;
    int exp = 0;
};
Dec toDec(double v);
Dec toDec(std::int64_t v);
Dec roundDec(Dec d, int places, bool truncate);  // half away from zero
double toDouble(const Dec& d);
// Exact sum and product, rounded to NUMBER's 38 significant digits.
Dec addDec(const Dec& a, const Dec& b);
Dec mulDec(const Dec& a, const Dec& b);
Dec negDec(Dec d);
bool fitsInt64(const Dec& d, std::int64_t& out);

// TO_CHAR(n) without a format: '.5', '-1.25', '100'.
std::string numberText(const Dec& d);
std::string numberText(double v);
// TO_NUMBER(text): blanks around, sign, digits, point, exponent; else ORA-01722.
Dec parseNumber(std::string_view text);
// TO_CHAR(n, fmt) for the elements 9 0 . , D G FM S MI $.
std::string formatNumber(const Dec& d, std::string_view fmt);

// Dates are the codec's calendar values and ISO text (the data access's too);
// Oracle's DATE has no fraction of a second, so the milliseconds stay 0.
using DateTime = dates::CivilTime;
inline bool parseIso(std::string_view text, DateTime& out) {
    if (!dates::parseIsoDateTime(text, out)) return false;
    out.millisecond = 0;
    return true;
}
inline std::string toIso(const DateTime& d) { return dates::isoDateTime(d); }
using dates::civilFromDays;
using dates::daysFromCivil;
using dates::daysInMonth;
// TO_DATE(text, fmt); currentYear resolves YY and RR.
DateTime parseDate(std::string_view text, std::string_view fmt, int currentYear);
std::string formatDate(const DateTime& d, std::string_view fmt);
DateTime addMonths(const DateTime& d, int months);
// Date plus a (fractional) number of days, whole seconds.
DateTime addDays(const DateTime& d, double days);
double diffDays(const DateTime& a, const DateTime& b);
// TRUNC(date, fmt): DD (default), MM/MON/MONTH, YYYY/YEAR/YY/RR, HH/HH24, MI.
DateTime truncDate(const DateTime& d, std::string_view fmt);

// UPPER/LOWER as Oracle does them on text with accents (Latin-1 and Latin Extended-A).
std::string upper(std::string_view utf8);
std::string lower(std::string_view utf8);
std::string initcap(std::string_view utf8);
// Number of characters of UTF-8 text.
std::size_t charLength(std::string_view utf8);

}  // namespace r20::oraclesql::ora
