/*
 * Does number, date and text work by Oracle's rules on plain C++ values. A number is a sign, a
 * digit string and an exponent, read as 0.digits times 10^exp, with no digits meaning zero;
 * parsing and arithmetic strip outer zeros so that rounding and printing can index the digits
 * directly. Dates are parsed and printed from one shared split of the format model, and date
 * arithmetic goes through a count of seconds. Case mapping decodes UTF-8, maps each code point and
 * encodes it again.
 */
#include "platform/oraclesql/OraValues.h"
#include "platform/SqlText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace r20::oraclesql::ora {

namespace {

// Dropping zeros at the right leaves exp alone, because the digits are read as a fraction after
// the point. Zero ends in one form, without sign and with exp 0, so a parsed -0 prints as 0.
void stripTrailingZeros(Dec& d) {
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) {
        d.neg = false;
        d.exp = 0;
    }
}

// Each zero dropped at the left lowers exp by one: "0012" with exp 0 becomes "12" with exp -2. For
// an all-zero string exp is only put right by stripTrailingZeros, so call that one afterwards.
void stripLeadingZeros(Dec& d) {
    std::size_t n = 0;
    while (n < d.digits.size() && d.digits[n] == '0') ++n;
    d.digits.erase(0, n);
    d.exp -= static_cast<int>(n);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// NaN and the infinities come back as zero, like 0 itself.
Dec toDec(double v) {
    Dec d;
    if (v == 0 || !std::isfinite(v)) return d;
    char buf[64];
    // One digit before the point and 14 after it give 15 significant digits, which hides binary
    // noise: 0.1 + 0.2 becomes 0.3.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));  // d.dddddddddddddde+XX
    d.neg = v < 0;
    const char* e = std::strchr(buf, 'e');
    d.digits.push_back(buf[0]);
    d.digits.append(buf + 2, static_cast<std::size_t>(e - (buf + 2)));
    // The printed exponent belongs to d.ddd while exp belongs to 0.dddd, hence the extra one. 12.5
    // prints as 1.25e+01 and gives digits "125" with exp 2.
    d.exp = std::atoi(e + 1) + 1;
    stripTrailingZeros(d);
    return d;
}

Dec toDec(std::int64_t v) {
    Dec d;
    if (v == 0) return d;
    d.neg = v < 0;
    // The magnitude is formed in unsigned arithmetic because negating the smallest int64 as a
    // signed value would overflow.
    std::uint64_t m = d.neg ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
    d.digits = std::to_string(m);
    // Must be set before the zeros are stripped: 1200 has exp 4 and keeps it when its digits
    // shrink to "12".
    d.exp = static_cast<int>(d.digits.size());
    stripTrailingZeros(d);
    return d;
}

// Rounds or cuts at a number of decimal places; negative places work left of the point. 123.456 to
// 2 places gives 123.46, and to -1 place gives 120.
Dec roundDec(Dec d, int places, bool truncate) {
    if (d.digits.empty()) return d;
    // Number of leading digits that survive. For 123.456, exp 3 plus 2 places keeps 5 of the 6
    // digits.
    const long keep = static_cast<long>(d.exp) + places;
    if (keep >= static_cast<long>(d.digits.size())) return d;
    // The cut lies at least one place above the first digit, so the value is under a tenth of the
    // unit and rounds to zero, as 0.004 does to 1 place.
    if (keep < 0) return Dec{};
    if (keep == 0) {
        // No digit survives, but the first one can still round up to a single 1 in the last kept
        // place: 0.5 to 0 places becomes digits "1" with exp 1, which is 1.
        if (!truncate && d.digits[0] >= '5') return Dec{d.neg, "1", -places + 1};
        return Dec{};
    }
    // Looks only at the magnitude, so halves go away from zero: -2.5 becomes -3.
    const bool up = !truncate && d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        // Carries through a run of nines. 9.99 to 1 place turns "99" into "00", gets a 1 in front
        // and a higher exp, and ends as 10.
        long i = keep - 1;
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') d.digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        } else {
            ++d.digits[static_cast<std::size_t>(i)];
        }
    }
    stripTrailingZeros(d);
    return d;
}

namespace {

// |d| as an integer of decimal digits times 10^-scale.
struct Fixed {
    std::string mag;  // most significant first, no leading zeros ("" for 0)
    int scale = 0;
};

Fixed fixedOf(const Dec& d) {
    Fixed f;
    f.mag = d.digits;
    // Scale is the count of digits after the point: 12.5 has three digits and exp 2, so it is 125
    // with scale 1.
    f.scale = static_cast<int>(d.digits.size()) - d.exp;
    if (f.scale < 0) {
        // A negative scale means stripped zeros are missing from the integer: "12" with exp 4 is
        // written out as 1200 with scale 0.
        f.mag.append(static_cast<std::size_t>(-f.scale), '0');
        f.scale = 0;
    }
    return f;
}

// Inverse of fixedOf for calculated results. It accepts the leading zeros that subMag and mulDec
// leave behind, and an all-zero string becomes the canonical zero.
Dec decOf(bool neg, std::string mag, int scale) {
    Dec d;
    std::size_t lead = mag.find_first_not_of('0');
    if (lead == std::string::npos) return d;
    mag.erase(0, lead);
    d.neg = neg;
    // Taken after the leading zeros are gone but before the trailing ones go, since only the
    // leading ones affect exp.
    d.exp = static_cast<int>(mag.size()) - scale;
    while (!mag.empty() && mag.back() == '0') mag.pop_back();
    d.digits = mag;
    // Limits results to 38 significant digits. With 38 - exp places, roundDec keeps exactly 38.
    if (d.digits.size() > 38) d = roundDec(d, 38 - d.exp, false);
    return d;
}

// Comparing lengths first is valid only without leading zeros. At equal length, text order is
// numeric order.
int cmpMag(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Works from the last digit and builds the sum reversed. The loop runs on while a carry is left,
// so 99 + 1 gains a third digit.
std::string addMag(const std::string& a, const std::string& b) {
    std::string r;
    int carry = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int x = carry + (i < a.size() ? a[a.size() - 1 - i] - '0' : 0) + (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        r.push_back(static_cast<char>('0' + x % 10));
        carry = x / 10;
    }
    return std::string(r.rbegin(), r.rend());
}

// The result keeps the length of a, so 1000 - 999 gives "0001". Were b larger, the last borrow
// would be lost, which is why addDec compares first.
std::string subMag(const std::string& a, const std::string& b) {  // a >= b
    std::string r;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int x = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = x < 0;
        r.push_back(static_cast<char>('0' + (x + 10) % 10));
    }
    return std::string(r.rbegin(), r.rend());
}

}  // namespace

// Zero stays unsigned.
Dec negDec(Dec d) {
    if (!d.digits.empty()) d.neg = !d.neg;
    return d;
}

// Brings both operands to the larger scale and works on integers: 1.5 + 0.25 becomes 150 + 25 with
// scale 2, or 1.75. With unlike signs the smaller magnitude is taken from the larger, whose sign
// wins.
Dec addDec(const Dec& a, const Dec& b) {
    if (a.digits.empty()) return b;
    if (b.digits.empty()) return a;
    Fixed x = fixedOf(a), y = fixedOf(b);
    const int scale = std::max(x.scale, y.scale);
    x.mag.append(static_cast<std::size_t>(scale - x.scale), '0');
    y.mag.append(static_cast<std::size_t>(scale - y.scale), '0');
    if (a.neg == b.neg) return decOf(a.neg, addMag(x.mag, y.mag), scale);
    const int c = cmpMag(x.mag, y.mag);
    if (c == 0) return Dec{};
    return c > 0 ? decOf(a.neg, subMag(x.mag, y.mag), scale) : decOf(b.neg, subMag(y.mag, x.mag), scale);
}

// Long multiplication with the carries left until the end. For 1.2 x 0.5, the digits 12 and 5 give
// "060" with scale 2, which decOf reduces to 0.6.
Dec mulDec(const Dec& a, const Dec& b) {
    if (a.digits.empty() || b.digits.empty()) return Dec{};
    std::vector<int> acc(a.digits.size() + b.digits.size(), 0);
    for (std::size_t i = a.digits.size(); i-- > 0;)
        for (std::size_t j = b.digits.size(); j-- > 0;) acc[i + j + 1] += (a.digits[i] - '0') * (b.digits[j] - '0');
    // Carries move right to left. The first cell cannot pass 9, because a product has no more
    // digits than its factors have together.
    for (std::size_t k = acc.size(); k-- > 1;) {
        acc[k - 1] += acc[k] / 10;
        acc[k] %= 10;
    }
    std::string mag;
    for (int v : acc) mag.push_back(static_cast<char>('0' + v));
    // 0.a x 0.b = 0.(ab) x 10^(ea+eb), with mag holding the digits of ab.
    return decOf(a.neg != b.neg, mag, static_cast<int>(mag.size()) - (a.exp + b.exp));
}

double toDouble(const Dec& d) {
    if (d.digits.empty()) return 0;
    // Builds text such as -0.125e2 for -12.5 and leaves the conversion to strtod, so no rounding
    // errors pile up digit by digit.
    std::string s = (d.neg ? "-0." : "0.") + d.digits + "e" + std::to_string(d.exp);
    return std::strtod(s.c_str(), nullptr);
}

// Succeeds only for whole numbers of at most 18 digits, which surely fit. A 19-digit value is
// refused even if it would fit, and on failure out is left untouched.
bool fitsInt64(const Dec& d, std::int64_t& out) {
    if (d.digits.empty()) {
        out = 0;
        return true;
    }
    // More digits than exp means there is a fractional part.
    if (static_cast<int>(d.digits.size()) > d.exp || d.exp > 18) return false;
    std::int64_t v = 0;
    // Runs to exp and not to the digit count, to put stripped zeros back: "12" with exp 4 gives
    // 1200.
    for (int i = 0; i < d.exp; ++i) v = v * 10 + (i < static_cast<int>(d.digits.size()) ? d.digits[i] - '0' : 0);
    out = d.neg ? -v : v;
    return true;
}

// Writes no zero before the point, so 0.5 is ".5" and 0.05 is ".05".
std::string numberText(const Dec& d) {
    if (d.digits.empty()) return "0";
    std::string r = d.neg ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    // The limits apply to exp, which is one above the printed exponent: 1E+40 has exp 41 and is
    // the smallest power of ten written this way.
    if (d.exp > 40 || d.exp < -40) {  // Oracle switches to scientific notation
        r += d.digits.substr(0, 1);
        if (n > 1) r += "." + d.digits.substr(1);
        int e = d.exp - 1;
        r += e < 0 ? "E-" : "E+";
        r += std::to_string(std::abs(e));
        return r;
    }
    if (d.exp > 0) {
        // With no more digits than exp the value is whole and needs its zeros back: "125" with exp
        // 4 is 1250. With exp 2 the digits split into 12.5.
        if (n <= d.exp) {
            r += d.digits + std::string(static_cast<std::size_t>(d.exp - n), '0');
        } else {
            r += d.digits.substr(0, static_cast<std::size_t>(d.exp)) + "." +
                 d.digits.substr(static_cast<std::size_t>(d.exp));
        }
    } else {
        r += "." + std::string(static_cast<std::size_t>(-d.exp), '0') + d.digits;
    }
    return r;
}

// Going through toDec limits the text to 15 significant digits.
std::string numberText(double v) { return numberText(toDec(v)); }

// Blanks are allowed only around the number, and everything between them must be consumed. "5.",
// ".5" and "-1.5e3" pass; empty or blank text throws.
Dec parseNumber(std::string_view text) {
    std::size_t i = 0, n = text.size();
    while (i < n && isSpace(text[i])) ++i;
    while (n > i && isSpace(text[n - 1])) --n;
    Dec d;
    if (i < n && (text[i] == '+' || text[i] == '-')) d.neg = text[i++] == '-';
    std::string intDigits, fracDigits;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) intDigits.push_back(text[i++]);
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) fracDigits.push_back(text[i++]);
    }
    if (intDigits.empty() && fracDigits.empty()) throw OraError("ORA-01722: invalid number");
    int e = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
        std::string ed;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ed.push_back(text[i++]);
        // The limit of four exponent digits keeps atoi and the sum with exp within int.
        if (ed.empty() || ed.size() > 4) throw OraError("ORA-01722: invalid number");
        e = std::atoi(ed.c_str()) * (eneg ? -1 : 1);
    }
    if (i != n) throw OraError("ORA-01722: invalid number");
    // The point is implied by the count of integer digits: "012.50" gives "01250" with exp 3, and
    // the two strips leave "125" with exp 2. Leading zeros go first, as stripLeadingZeros
    // requires.
    d.digits = intDigits + fracDigits;
    d.exp = static_cast<int>(intDigits.size()) + e;
    stripLeadingZeros(d);
    stripTrailingZeros(d);
    return d;
}

// Reads the model into integer and fraction positions, rounds the value to the fraction count,
// then fills the integer positions from the right. Sign and padding are added last because both
// depend on the finished body.
std::string formatNumber(const Dec& value, std::string_view fmtIn) {
    std::string fmt = upperAscii(fmtIn);
    bool fm = false, signLead = false, signTrail = false, minusTrail = false, dollar = false, point = false;
    std::vector<char> intPos, fracPos;
    std::size_t i = 0;
    if (fmt.compare(0, 2, "FM") == 0) {
        fm = true;
        i = 2;
    }
    if (i < fmt.size() && fmt[i] == 'S') {
        signLead = true;
        ++i;
    }
    for (; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c == '9' || c == '0') {
            (point ? fracPos : intPos).push_back(c);
        } else if ((c == ',' || c == 'G') && !point) {
            // Commas stay in the list as positions of their own, so they count for the width but
            // hold no digit. After the point they are rejected.
            intPos.push_back(',');
        } else if ((c == '.' || c == 'D') && !point) {
            point = true;
        } else if (c == '$' && !dollar) {
            dollar = true;
        } else if (c == 'S' && i + 1 == fmt.size() && !signLead) {
            // S is valid only at the front or as the last character, and MI only as the last two.
            signTrail = true;
        } else if (c == 'M' && i + 2 == fmt.size() && fmt[i + 1] == 'I' && !signLead) {
            minusTrail = true;
            ++i;
        } else {
            throw OraError("ORA-01481: invalid number format model");
        }
    }
    const int nFrac = static_cast<int>(fracPos.size());
    // Rounding comes before the overflow check because it can add a digit: 9.99 in "9.9" becomes
    // 10.0, no longer fits the one slot and prints as ####.
    Dec r = roundDec(value, nFrac, false);
    std::string intStr, fracStr;
    const int n = static_cast<int>(r.digits.size());
    if (r.exp > 0) {
        intStr = r.digits.substr(0, static_cast<std::size_t>(std::min(n, r.exp)));
        if (n < r.exp) intStr.append(static_cast<std::size_t>(r.exp - n), '0');
    }
    for (int k = 0; k < nFrac; ++k) {
        // A negative index stands for a zero between the point and the first digit. 0.05 has exp
        // -1, so its places read indexes -1 and 0 and give "05".
        int idx = r.exp + k;  // index into digits of the k-th fractional digit
        fracStr.push_back(idx >= 0 && idx < n ? r.digits[static_cast<std::size_t>(idx)] : '0');
    }
    const int slots = static_cast<int>(std::count_if(intPos.begin(), intPos.end(), [](char c) { return c != ','; }));
    const int width = static_cast<int>(intPos.size()) + (point ? 1 : 0) + nFrac + (dollar ? 1 : 0);
    // The fill is as wide as a padded result, with the sign position included.
    if (static_cast<int>(intStr.size()) > slots) return std::string(static_cast<std::size_t>(width + 1), '#');

    // Which integer slots print: those holding a digit, and every slot from the
    // leftmost '0' rightwards.
    int zeroFrom = static_cast<int>(intPos.size());
    for (int k = 0; k < static_cast<int>(intPos.size()); ++k)
        if (intPos[static_cast<std::size_t>(k)] == '0') {
            zeroFrom = k;
            break;
        }
    // Only models without decimals need this: 0 in "999" gives 0, while 0.5 in "99.99" prints as
    // .50.
    if (intStr.empty() && nFrac == 0 && slots > 0) intStr = "0";  // zero still shows one digit
    std::string intPart;
    int digitIdx = static_cast<int>(intStr.size()) - 1;
    bool printing = true;
    for (int k = static_cast<int>(intPos.size()) - 1; k >= 0; --k) {
        char p = intPos[static_cast<std::size_t>(k)];
        if (p == ',') {
            // A comma needs a digit or a forced zero to its left. 123 in "999,999" gets none,
            // although the slots to its right have all printed; 5 in "0,000" becomes 0,005.
            bool moreLeft = digitIdx >= 0 || zeroFrom < k;
            if (printing && moreLeft) intPart.insert(intPart.begin(), ',');
            continue;
        }
        if (digitIdx >= 0) {
            intPart.insert(intPart.begin(), intStr[static_cast<std::size_t>(digitIdx--)]);
        } else if (k >= zeroFrom) {
            intPart.insert(intPart.begin(), '0');
        } else {
            printing = false;
        }
    }
    if (fm) {
        int k = nFrac;
        // FM drops zeros only from 9 positions and stops at the first 0 position: 1.5 gives 1.5 in
        // "FM9.99" but 1.50 in "FM9.90". The point itself stays, so 2 in "FM9.99" is "2.".
        while (k > 0 && fracPos[static_cast<std::size_t>(k - 1)] == '9' &&
               fracStr[static_cast<std::size_t>(k - 1)] == '0')
            --k;
        fracStr.resize(static_cast<std::size_t>(k));
    }
    // Tested on the rounded value, so -0.001 in "9.99" shows no minus.
    const bool neg = r.neg && !r.digits.empty();
    std::string body = (dollar ? "$" : "") + intPart + (point ? "." + fracStr : "");
    std::string out;
    if (signLead) {
        out = (neg ? "-" : "+") + body;
    } else if (signTrail) {
        out = body + (neg ? "-" : "+");
    } else if (minusTrail) {
        // Without FM a positive number gets a blank where the minus would stand, which keeps
        // columns aligned.
        out = body + (neg ? "-" : (fm ? "" : " "));
    } else {
        out = (neg ? "-" : "") + body;
    }
    if (!fm) {
        // Padding goes in front of the sign, so the minus touches the number: -12 in "999" is "
        // -12".
        std::size_t total = static_cast<std::size_t>(width + 1);  // the sign position
        if (out.size() < total) out.insert(0, total - out.size(), ' ');
    }
    return out;
}

// ---- dates -------------------------------------------------------------------

DateTime addMonths(const DateTime& d, int months) {
    DateTime r = d;
    // Counts months from year 0 with January as 0, so the year carries by itself. November 2023
    // plus 3 is 24289, which is year 2024 with remainder 1, February.
    int total = d.year * 12 + (d.month - 1) + months;
    r.year = total / 12;
    r.month = total % 12 + 1;
    // A month's last day maps to the last day of the target: 28 February 2023 plus one month is 31
    // March. Other days are only capped, so 30 January 2023 gives 28 February.
    const bool lastDay = d.day == daysInMonth(d.year, d.month);
    const int dim = daysInMonth(r.year, r.month);
    r.day = lastDay ? dim : std::min(d.day, dim);
    return r;
}

static std::int64_t toSeconds(const DateTime& d) {
    return daysFromCivil(d.year, d.month, d.day) * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
}

static DateTime fromSeconds(std::int64_t s) {
    // Rounds down for negative counts too, so the remainder is never negative: -1 second is day -1
    // at 23:59:59.
    std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    std::int64_t rem = s - days * 86400;
    DateTime r = civilFromDays(days);
    r.hour = static_cast<int>(rem / 3600);
    r.minute = static_cast<int>(rem / 60 % 60);
    r.second = static_cast<int>(rem % 60);
    return r;
}

// Rounds to the nearest second, so a fraction such as 1/24, which a double cannot hold exactly,
// still gives a full hour.
DateTime addDays(const DateTime& d, double days) { return fromSeconds(toSeconds(d) + std::llround(days * 86400.0)); }

// Negative when a is earlier; twelve hours count as 0.5.
double diffDays(const DateTime& a, const DateTime& b) {
    return static_cast<double>(toSeconds(a) - toSeconds(b)) / 86400.0;
}

namespace {

// Indexed by month minus one. The first three letters serve as the abbreviation.
const char* const kMonths[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                               "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
// Starts at Sunday to match the weekday index computed in formatDate.
const char* const kDays[] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};

// One element of a date format model.
struct DateElem {
    std::string code;     // upper case element, or "" for literal text
    std::string literal;  // punctuation or quoted text
    std::string written;  // as written (for the case of names)
};

std::vector<DateElem> splitDateFormat(std::string_view fmt) {
    // The first match wins, so a code must stand before any shorter code it begins with: MONTH
    // before MON, SSSSS before SS, DDD before DD before D.
    static const char* const codes[] = {"SSSSS", "MONTH", "HH24", "HH12", "YYYY", "RRRR", "A.M.", "P.M.", "YEAR", "YYY",
                                        "MON",   "DDD",   "DAY",  "YY",   "RR",   "MM",   "DD",   "DY",   "HH",   "MI",
                                        "SS",    "AM",    "PM",   "FM",   "FX",   "IW",   "Y",    "D",    "Q",    "J"};
    std::vector<DateElem> out;
    std::size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c == '"') {
            std::size_t e = fmt.find('"', i + 1);
            if (e == std::string_view::npos) throw OraError("ORA-01821: date format not recognized");
            // Quoted text becomes one literal without its quotes, while each punctuation character
            // below becomes an element of its own. parseDate treats the two differently.
            out.push_back({"", std::string(fmt.substr(i + 1, e - i - 1)), ""});
            i = e + 1;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            out.push_back({"", std::string(1, c), ""});
            ++i;
            continue;
        }
        bool found = false;
        for (const char* code : codes) {
            std::size_t len = std::strlen(code);
            // Matching ignores case, but the original spelling is kept because caseLike needs it.
            if (i + len <= fmt.size() && upperAscii(fmt.substr(i, len)) == code) {
                out.push_back({code, "", std::string(fmt.substr(i, len))});
                i += len;
                found = true;
                break;
            }
        }
        // A letter or digit that starts no code is an error; plain words must be quoted.
        if (!found) throw OraError("ORA-01821: date format not recognized");
    }
    return out;
}

// The first two letters of the element decide the case: MON gives JAN, Mon gives Jan and mon gives
// jan.
std::string caseLike(const std::string& upperName, const std::string& written) {
    if (written.size() >= 2 && std::isupper(static_cast<unsigned char>(written[0])) &&
        std::isupper(static_cast<unsigned char>(written[1])))
        return upperName;
    std::string r = upperName;
    for (std::size_t k = 0; k < r.size(); ++k) r[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[k])));
    if (!written.empty() && std::isupper(static_cast<unsigned char>(written[0])) && !r.empty()) r[0] = upperAscii(r[0]);
    return r;
}

}  // namespace

// Walks the format elements with one cursor over the text. Fields the format leaves out keep their
// defaults: the given year, 1 January, midnight. Range checks wait until the end, since the valid
// days depend on a month and year that may be read later.
DateTime parseDate(std::string_view text, std::string_view fmt, int currentYear) {
    std::vector<DateElem> elems = splitDateFormat(fmt);
    int year = currentYear, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int pm = -1, hour12 = -1;
    std::size_t p = 0;
    auto skipBlanks = [&] {
        while (p < text.size() && isSpace(text[p])) ++p;
    };
    // Takes digits greedily up to the limit, which is what lets YYYYMMDD split 20240131 without
    // separators. At least one digit is required, so text that ends early also throws.
    auto readNum = [&](std::size_t maxDigits, std::size_t* count = nullptr) {
        skipBlanks();
        std::size_t start = p;
        int v = 0;
        while (p < text.size() && p - start < maxDigits && std::isdigit(static_cast<unsigned char>(text[p])))
            v = v * 10 + (text[p++] - '0');
        if (p == start) throw OraError("ORA-01858: a non-numeric character was found where a numeric was expected");
        if (count) *count = p - start;
        return v;
    };
    // Returns the index of the matching name, or -1 with the cursor moved past blanks only, so the
    // caller can try again with abbreviations.
    auto readName = [&](const char* const* names, int n, bool abbrev) {
        skipBlanks();
        for (int k = 0; k < n; ++k) {
            std::string nm = names[k];
            if (abbrev) nm = nm.substr(0, 3);
            if (p + nm.size() <= text.size() && upperAscii(text.substr(p, nm.size())) == nm) {
                p += nm.size();
                return k;
            }
        }
        return -1;
    };
    for (const DateElem& e : elems) {
        if (e.code.empty()) {
            // Any run, even an empty one, satisfies punctuation: the format DD/MM accepts 05-03.
            // Quoted text must match, ignoring case.
            if (e.literal.size() == 1 && !std::isalnum(static_cast<unsigned char>(e.literal[0]))) {
                // Punctuation matches any run of punctuation or blanks.
                while (p < text.size() && !std::isalnum(static_cast<unsigned char>(text[p]))) ++p;
            } else {
                skipBlanks();
                if (upperAscii(text.substr(p, e.literal.size())) != upperAscii(e.literal))
                    throw OraError("ORA-01861: literal does not match format string");
                p += e.literal.size();
            }
            continue;
        }
        const std::string& c = e.code;
        if (c == "FM" || c == "FX") continue;
        if (c == "YYYY" || c == "RRRR" || c == "YEAR") {
            year = readNum(4);
        } else if (c == "YY" || c == "RR") {
            std::size_t cnt = 0;
            // Reads up to four digits, so a full year is accepted where the format asks for two.
            int v = readNum(4, &cnt);
            if (cnt > 2) {
                year = v;
            } else if (c == "YY") {
                year = currentYear / 100 * 100 + v;
            } else {
                // RR picks the century by halves. With 2024 as the current year, 49 is 2049 and 50
                // is 1950; with 2060, 10 is 2110 and 60 is 2060.
                int century = currentYear / 100, cy = currentYear % 100;
                if (v < 50) year = (cy < 50 ? century : century + 1) * 100 + v;
                else year = (cy < 50 ? century - 1 : century) * 100 + v;
            }
        } else if (c == "YYY" || c == "Y") {
            std::size_t len = c.size();
            int v = readNum(len);
            int mod = len == 3 ? 1000 : 10;
            // Replaces only the last digits of the current year: with 2025, Y and 4 give 2024.
            year = currentYear / mod * mod + v;
        } else if (c == "MM") {
            month = readNum(2);
        } else if (c == "MON" || c == "MONTH") {
            // Full names go first, for both codes. Otherwise JAN would match the start of JANUARY
            // and leave the rest unread.
            int k = readName(kMonths, 12, false);
            if (k < 0) k = readName(kMonths, 12, true);
            if (k < 0) throw OraError("ORA-01843: not a valid month");
            month = k + 1;
        } else if (c == "DD") {
            day = readNum(2);
        } else if (c == "DY" || c == "DAY") {
            // The weekday must be a valid name but is then dropped; it is not compared with the
            // date.
            int k = readName(kDays, 7, false);
            if (k < 0) k = readName(kDays, 7, true);
            if (k < 0) throw OraError("ORA-01846: not a valid day of the week");
        } else if (c == "D") {
            readNum(1);
        } else if (c == "HH24") {
            hour = readNum(2);
        } else if (c == "HH" || c == "HH12") {
            // Kept apart from hour until the loop ends, because the AM or PM marker may come
            // before or after it.
            hour12 = readNum(2);
            if (hour12 < 1 || hour12 > 12) throw OraError("ORA-01849: hour must be between 1 and 12");
        } else if (c == "MI") {
            minute = readNum(2);
        } else if (c == "SS") {
            second = readNum(2);
        } else if (c == "SSSSS") {
            // Sets all three time fields at once: 45296 is 12:34:56.
            int s = readNum(5);
            if (s > 86399) throw OraError("ORA-01853: seconds in day must be between 0 and 86399");
            hour = s / 3600;
            minute = s / 60 % 60;
            second = s % 60;
        } else if (c == "AM" || c == "PM" || c == "A.M." || c == "P.M.") {
            skipBlanks();
            // Either marker, with or without dots, is accepted whichever of the four codes the
            // format uses.
            std::string rest = upperAscii(text.substr(p, 4));
            if (rest.compare(0, 4, "A.M.") == 0 || rest.compare(0, 4, "P.M.") == 0) {
                pm = rest[0] == 'P';
                p += 4;
            } else if (rest.compare(0, 2, "AM") == 0 || rest.compare(0, 2, "PM") == 0) {
                pm = rest[0] == 'P';
                p += 2;
            } else {
                throw OraError("ORA-01855: AM/A.M. or PM/P.M. required");
            }
        } else {
            // Reached by codes that the splitter knows but parsing does not support, such as DDD,
            // Q, J and IW.
            throw OraError("ORA-01821: date format not recognized");
        }
    }
    skipBlanks();
    if (p < text.size()) throw OraError("ORA-01830: date format picture ends before converting entire input string");
    // The remainder turns 12 into 0, so 12 AM is hour 0 and 12 PM is 12. Without a marker the hour
    // counts as morning. An hour read this way replaces one from HH24.
    if (hour12 >= 0) hour = hour12 % 12 + (pm == 1 ? 12 : 0);
    if (year < 1 || year > 9999) throw OraError("ORA-01841: (full) year must be between -4713 and +9999, and not be 0");
    // The month must be checked before the day, since daysInMonth is called with it.
    if (month < 1 || month > 12) throw OraError("ORA-01843: not a valid month");
    if (day < 1 || day > daysInMonth(year, month))
        throw OraError("ORA-01847: day of month must be between 1 and last day of month");
    if (hour > 23) throw OraError("ORA-01850: hour must be between 0 and 23");
    if (minute > 59) throw OraError("ORA-01851: minutes must be between 0 and 59");
    if (second > 59) throw OraError("ORA-01852: seconds must be between 0 and 59");
    return DateTime{year, month, day, hour, minute, second};
}

// Appends the elements in order. FM switches padding off, and a second FM switches it on again,
// for the elements after it: 5 March in "FMDD/FMMM" is 5/03.
std::string formatDate(const DateTime& d, std::string_view fmt) {
    std::vector<DateElem> elems = splitDateFormat(fmt);
    std::string out;
    bool fm = false;
    auto num = [&](int v, int width) {
        std::string s = std::to_string(v);
        if (!fm && static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
        out += s;
    };
    // Full names are padded with blanks to 9, the length of SEPTEMBER and WEDNESDAY, so that
    // columns line up.
    auto name = [&](const std::string& upperName, const std::string& written, std::size_t pad) {
        std::string s = caseLike(upperName, written);
        if (!fm && s.size() < pad) s.append(pad - s.size(), ' ');
        out += s;
    };
    // Day number 0 gives 4, Thursday. Adding 11 also keeps the sum positive for negative day
    // numbers, whose remainder can be as low as -6.
    const int dow = static_cast<int>(((daysFromCivil(d.year, d.month, d.day) % 7) + 11) % 7);  // 0 = Sunday
    for (const DateElem& e : elems) {
        const std::string& c = e.code;
        if (c.empty()) out += e.literal;
        else if (c == "FM") fm = !fm;
        else if (c == "FX") continue;
        else if (c == "YYYY" || c == "RRRR") num(d.year, 4);
        else if (c == "YEAR") throw OraError("ORA-01821: date format not recognized");
        else if (c == "YYY") num(d.year % 1000, 3);
        else if (c == "YY" || c == "RR") num(d.year % 100, 2);
        else if (c == "Y") num(d.year % 10, 1);
        else if (c == "MM") num(d.month, 2);
        else if (c == "MON") name(std::string(kMonths[d.month - 1]).substr(0, 3), e.written, 3);
        else if (c == "MONTH") name(kMonths[d.month - 1], e.written, 9);
        else if (c == "DD") num(d.day, 2);
        else if (c == "DDD")
            num(static_cast<int>(daysFromCivil(d.year, d.month, d.day) - daysFromCivil(d.year, 1, 1)) + 1, 3);
        else if (c == "D") num(dow + 1, 1);
        else if (c == "DY") name(std::string(kDays[dow]).substr(0, 3), e.written, 3);
        else if (c == "DAY") name(kDays[dow], e.written, 9);
        else if (c == "HH24") num(d.hour, 2);
        else if (c == "HH" || c == "HH12") num(d.hour % 12 == 0 ? 12 : d.hour % 12, 2);
        else if (c == "MI") num(d.minute, 2);
        else if (c == "SS") num(d.second, 2);
        else if (c == "SSSSS") num(d.hour * 3600 + d.minute * 60 + d.second, 5);
        else if (c == "AM" || c == "PM") name(d.hour < 12 ? "AM" : "PM", e.written, 2);
        else if (c == "A.M." || c == "P.M.") name(d.hour < 12 ? "A.M." : "P.M.", e.written, 4);
        else if (c == "Q") num((d.month - 1) / 3 + 1, 1);
        else if (c == "J") num(static_cast<int>(daysFromCivil(d.year, d.month, d.day) + 2440588), 7);
        else if (c == "IW") throw OraError("ORA-01821: date format not recognized");
    }
    return out;
}

// Cuts a date down to the start of the unit named. An empty format means the day.
DateTime truncDate(const DateTime& d, std::string_view fmtIn) {
    std::string f = upperAscii(fmtIn);
    DateTime r{d.year, d.month, d.day, 0, 0, 0};
    if (f.empty() || f == "DD" || f == "DDD" || f == "J") return r;
    if (f == "MM" || f == "MON" || f == "MONTH" || f == "RM") return DateTime{d.year, d.month, 1, 0, 0, 0};
    if (f == "YYYY" || f == "YYY" || f == "YY" || f == "Y" || f == "YEAR" || f == "SYYYY" || f == "RR" || f == "RRRR")
        return DateTime{d.year, 1, 1, 0, 0, 0};
    // Integer division finds the quarter's first month: August is 7 / 3 * 3 + 1 = 7, July.
    if (f == "Q") return DateTime{d.year, (d.month - 1) / 3 * 3 + 1, 1, 0, 0, 0};
    if (f == "HH" || f == "HH12" || f == "HH24") return DateTime{d.year, d.month, d.day, d.hour, 0, 0};
    if (f == "MI") return DateTime{d.year, d.month, d.day, d.hour, d.minute, 0};
    std::int64_t days = daysFromCivil(d.year, d.month, d.day);
    int dow = static_cast<int>(((days % 7) + 11) % 7);  // 0 = Sunday
    // Going back by the weekday index lands on Sunday, so weeks start there for D, DY and DAY.
    if (f == "D" || f == "DY" || f == "DAY") return civilFromDays(days - dow);
    // IW weeks start on Monday. The expression counts days since Monday: 0 for Monday, 6 for
    // Sunday.
    if (f == "IW") return civilFromDays(days - (dow + 6) % 7);
    throw OraError("ORA-01899: bad precision specifier");
}

// ---- text --------------------------------------------------------------------

namespace {

// Covers ASCII and the Latin letters up to U+017E; other code points come back unchanged, and so
// does ß.
std::uint32_t upperCp(std::uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c < 0xE0) return c;
    // 0xF7 is the division sign, which sits among the letters but has no case.
    if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
    // The upper case of ÿ lies outside its block, so it needs its own line here and in lowerCp.
    if (c == 0xFF) return 0x178;
    // In these ranges the even code is taken as the upper case of the pair; in the next two it is
    // the odd one.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c - 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    return c;
}

std::uint32_t lowerCp(std::uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    // 0xD7 is the multiplication sign, the counterpart of 0xF7 in upperCp.
    if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;
    if (c == 0x178) return 0xFF;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c : c + 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;
}

bool isLetterOrDigit(std::uint32_t c) {
    // A code point counts as a letter if either mapping changes it; ß is added by hand because
    // neither does. Letters of other scripts therefore act as separators in initcap.
    return (c >= '0' && c <= '9') || upperCp(c) != c || lowerCp(c) != c || c == 0xDF;
}

// Decodes one code point; malformed bytes pass through as themselves.
std::uint32_t decode(std::string_view s, std::size_t& i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The leading bits give the sequence length: 110 for two bytes, 1110 for three, 11110 for
    // four. A stray continuation byte counts as a single byte.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text is read as one byte, which avoids reading past it.
    if (i + static_cast<std::size_t>(len) > s.size()) len = 1;
    // Masks off the length bits, leaving 5, 4 or 3 payload bits. C3 A9 gives 3, then 3 * 64 + 0x29
    // = 0xE9, é.
    std::uint32_t c = len == 1 ? b : (b & (0xFF >> (len + 1)));
    for (int k = 1; k < len; ++k) {
        unsigned char n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((n & 0xC0) != 0x80) {
            // Falls back to the lead byte alone, so the bytes after it are decoded afresh and not
            // swallowed.
            len = 1;
            c = b;
            break;
        }
        c = (c << 6) | (n & 0x3F);
    }
    i += static_cast<std::size_t>(len);
    return c;
}

// Inverse of decode for whole characters; the limits are the largest values that fit in one, two
// and three bytes.
void encode(std::uint32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Calls f once per well-formed character, from left to right. initcap relies on that order because
// its function carries state.
template <class F>
std::string mapCodePoints(std::string_view s, F f) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        std::uint32_t c = decode(s, i);
        // A single byte of 0x80 or more can only be malformed. It is copied raw because encode
        // would turn it into two bytes.
        if (i - start == 1 && c >= 0x80) out.push_back(s[start]);  // malformed byte kept
        else encode(f(c), out);
    }
    return out;
}

}  // namespace

std::string upper(std::string_view s) { return mapCodePoints(s, upperCp); }
std::string lower(std::string_view s) { return mapCodePoints(s, lowerCp); }

std::string initcap(std::string_view s) {
    // Remembers whether the previous character was a letter or digit. Anything else ends the word,
    // so o'neil becomes O'Neil, while in 2nd the digit starts the word and the n stays small.
    bool inWord = false;
    return mapCodePoints(s, [&](std::uint32_t c) {
        bool alnum = isLetterOrDigit(c);
        std::uint32_t r = alnum ? (inWord ? lowerCp(c) : upperCp(c)) : c;
        inWord = alnum;
        return r;
    });
}

// Counts the bytes that are not UTF-8 continuation bytes, so é counts once although it takes two
// bytes.
std::size_t charLength(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace r20::oraclesql::ora
