/*
 * Turns dates between calendar fields, ISO or patterned text, QDate and a fractional day count.
 * CivilTime is the meeting point: daysFromCivil and civilFromDays move between a calendar date and
 * a whole day number, the parsers check the fields they read, and DateTime stores the result as
 * one double. fromParts builds that double and civil() takes it apart again, so the output methods
 * go through civil() and share its rounding. Parsers write their output argument only on success.
 */
#include "platform/dates/DateCodec.h"

#include <QDate>

#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace r20::dates {

// Civil-from-days and back after H. Hinnant's algorithms.
std::int64_t daysFromCivil(int y, int m, int d) {
    // January and February count as the last months of the year before, so a leap day falls at the
    // end of the counted year. 2024-02-29 becomes year 2023, day-of-year 365, and ends as day
    // 19782.
    y -= m <= 2;
    // Integer division truncates towards zero, so negative years are shifted first to round down:
    // year -1 gives era -1 and year-of-era 399, never a negative remainder.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months run from March = 0, and (153 * mp + 2) / 5 is the number of days before month mp:
    // April, mp 1, gives 31.
    const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilTime civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes
    // 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp 10 and 11 are January and February, which belong to the next calendar year; the year
    // below adds that one back.
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe) + static_cast<int>(era * 400) + (t.month <= 2);
    return t;
}

// The month must be 1 to 12, as it indexes the table directly.
int daysInMonth(int y, int m) {
    static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return dim[m - 1];
}

bool isValidDate(int y, int m, int d) {
    // The month is checked before daysInMonth is called, which keeps its table index in range.
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

bool parseIsoDateTime(std::string_view t, CivilTime& out) {
    // Reads exactly len digits at pos; a sign, a blank or a text that is too short fails.
    auto num = [&](std::size_t pos, std::size_t len, int& v) {
        if (pos + len > t.size()) return false;
        v = 0;
        for (std::size_t k = pos; k < pos + len; ++k) {
            if (t[k] < '0' || t[k] > '9') return false;
            v = v * 10 + (t[k] - '0');
        }
        return true;
    };
    CivilTime c;
    // The length test stands before t[4] and t[7] are read, so a short text is refused without
    // reading past its end.
    if (!num(0, 4, c.year) || t.size() < 10 || t[4] != '-' || !num(5, 2, c.month) || t[7] != '-' || !num(8, 2, c.day))
        return false;
    std::size_t p = 10;
    if (p < t.size()) {
        if ((t[p] != ' ' && t[p] != 'T') || !num(p + 1, 2, c.hour) || p + 3 >= t.size() || t[p + 3] != ':' ||
            !num(p + 4, 2, c.minute))
            return false;
        // Past the separator, HH, the colon and MM.
        p += 6;
        if (p < t.size()) {
            if (t[p] != ':' || !num(p + 1, 2, c.second)) return false;
            p += 3;
            if (p < t.size()) {
                if (t[p] != '.' || p + 1 == t.size() || t.size() - p - 1 > 9) return false;
                // The weight falls 100, 10, 1, then 0, so digits after the third are checked but
                // add nothing: ".1239" gives 123 ms, cut and not rounded, and ".5" gives 500.
                int scale = 100;
                for (++p; p < t.size(); ++p, scale /= 10) {
                    if (t[p] < '0' || t[p] > '9') return false;
                    c.millisecond += (t[p] - '0') * scale;
                }
            }
        }
    }
    // Only upper limits are needed for the time, since num never yields a negative value.
    if (!isValidDate(c.year, c.month, c.day) || c.hour > 23 || c.minute > 59 || c.second > 59) return false;
    out = c;
    return true;
}

std::string isoDateTime(const CivilTime& c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
    return buf;
}

namespace {
// This is -25569, so 1970-01-01 is day 25569.
const std::int64_t kEpochShift = daysFromCivil(1899, 12, 30);  // day 0 of the day-based clock
}  // namespace

// Does not check its parts; the parsers do so before calling it. The time is always added
// forwards, also before day 0: 1899-12-29 06:00 is -1 + 0.25 = -0.75.
DateTime DateTime::fromParts(int y, int m, int d, int hh, int mi, int ss, int ms) {
    const std::int64_t days = daysFromCivil(y, m, d) - kEpochShift;
    const double frac = (((hh * 60.0 + mi) * 60.0 + ss) * 1000.0 + ms) / 86400000.0;
    return DateTime{static_cast<double>(days) + frac};
}

DateTime DateTime::fromCivil(const CivilTime& t) {
    return fromParts(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

DateTime DateTime::fromQDate(const QDate& d) {
    return d.isValid() ? fromParts(d.year(), d.month(), d.day()) : DateTime{};
}

DateTime DateTime::now() {
    using namespace std::chrono;
    // The clock is read once, so the seconds and the milliseconds below come from the same
    // instant.
    const auto t = system_clock::now();
    const std::time_t tt = system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    const int ms = static_cast<int>(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000);
    return fromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

CivilTime DateTime::civil() const {
    // Whole milliseconds, rounded, so 0.5 days never reads as 11:59:59.999.
    const long long totalMs = std::llround(days * 86400000.0);
    long long dayNo = totalMs / 86400000;
    long long rest = totalMs % 86400000;
    // The remainder must count forwards from midnight. For -0.25 days the division gives day 0 and
    // -21600000 ms, which becomes day -1 and 64800000 ms: 18:00 on 1899-12-29.
    if (rest < 0) {
        rest += 86400000;
        --dayNo;
    }
    CivilTime c = civilFromDays(dayNo + kEpochShift);
    c.hour = static_cast<int>(rest / 3600000);
    c.minute = static_cast<int>(rest / 60000 % 60);
    c.second = static_cast<int>(rest / 1000 % 60);
    c.millisecond = static_cast<int>(rest % 1000);
    return c;
}

void DateTime::parts(int& y, int& m, int& d, int& hh, int& mi, int& ss, int& ms) const {
    const CivilTime c = civil();
    y = c.year;
    m = c.month;
    d = c.day;
    hh = c.hour;
    mi = c.minute;
    ss = c.second;
    ms = c.millisecond;
}

QDate DateTime::toQDate() const {
    const CivilTime c = civil();
    return QDate(c.year, c.month, c.day);
}

DateTime DateTime::dateOnly() const {
    // Goes through civil() instead of cutting the fraction, so a value a hair below midnight lands
    // on the same day that the other methods show.
    const CivilTime c = civil();
    return fromParts(c.year, c.month, c.day);
}

std::string DateTime::toIso() const { return isoDateTime(civil()); }

bool DateTime::parseIso(std::string_view text, DateTime& out) {
    CivilTime c;
    if (!parseIsoDateTime(text, c)) return false;
    out = fromCivil(c);
    return true;
}

bool DateTime::parseFormat(std::string_view text, std::string_view format, DateTime& out) {
    // The date parts start invalid, so a format that lacks day, month or year fails the final
    // check; time parts it lacks stay zero.
    int y = -1, m = -1, d = -1, hh = 0, mi = 0, ss = 0;
    std::size_t ti = 0, fi = 0;
    while (fi < format.size()) {
        const char f = static_cast<char>(std::tolower(static_cast<unsigned char>(format[fi])));
        std::size_t run = 1;
        while (fi + run < format.size() && std::tolower(static_cast<unsigned char>(format[fi + run])) == f) ++run;
        if (f == 'd' || f == 'm' || f == 'y' || f == 'h' || f == 'n' || f == 's') {
            // The length of the letter run does not matter here: "d/m/yyyy" and "dd/mm/yyyy" both
            // read "1/3/2024". Digits are taken greedily up to this limit, which also lets
            // "ddmmyyyy" read "05032024".
            const std::size_t maxDigits = f == 'y' ? 4 : 2;
            std::size_t n = 0;
            int v = 0;
            while (ti < text.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(text[ti]))) {
                v = v * 10 + (text[ti++] - '0');
                ++n;
            }
            if (n == 0) return false;
            // Depends on the digits typed, not on the format: "49" is 2049, "50" is 1950, while
            // "024" stays year 24.
            if (f == 'y' && n <= 2) v += v < 50 ? 2000 : 1900;
            (f == 'd' ? d : f == 'm' ? m : f == 'y' ? y : f == 'h' ? hh : f == 'n' ? mi : ss) = v;
            fi += run;
        } else {
            // Other characters must match exactly, case included, and are taken one at a time.
            if (ti >= text.size() || text[ti] != format[fi]) return false;
            ++ti;
            ++fi;
        }
    }
    if (ti != text.size() || !isValidDate(y, m, d) || hh > 23 || mi > 59 || ss > 59) return false;
    out = fromParts(y, m, d, hh, mi, ss);
    return true;
}

std::string DateTime::format(std::string_view format) const {
    const CivilTime c = civil();
    std::string r;
    std::size_t fi = 0;
    while (fi < format.size()) {
        const char f = static_cast<char>(std::tolower(static_cast<unsigned char>(format[fi])));
        std::size_t run = 1;
        while (fi + run < format.size() && std::tolower(static_cast<unsigned char>(format[fi + run])) == f) ++run;
        char buf[8];
        // v stays -1 for a run that is not a field letter, which then is copied as written; the
        // fields themselves are never negative here.
        int v = -1, width = static_cast<int>(run);
        switch (f) {
        case 'd': v = c.day; break;
        case 'm': v = c.month; break;
        case 'y':
            // One or two letters give the year's last two digits, three or more give four: 2005
            // prints as "05" or "2005".
            v = run <= 2 ? c.year % 100 : c.year;
            width = run <= 2 ? 2 : 4;
            break;
        case 'h': v = c.hour; break;
        case 'n': v = c.minute; break;
        case 's': v = c.second; break;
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

}  // namespace r20::dates
