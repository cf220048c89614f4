#pragma once
// The one date codec: calendar arithmetic, the ISO text the databases store,
// the day-based date-time of the data access and Qt's QDate. The SQL
// functions, the drivers, the report engine and the forms all convert here;
// it sits below both the translator and the data access, which use it alike.
//
// ISO text read (anything else is refused, trailing text included):
//   YYYY-MM-DD                 midnight
//   YYYY-MM-DD HH:MM           seconds 0
//   YYYY-MM-DD HH:MM:SS
//   YYYY-MM-DD HH:MM:SS.fff    1 to 9 digits, kept to the millisecond
// with a blank or a 'T' between date and time; years 0001-9999, dates of the
// calendar, 00:00:00 to 23:59:59. ISO text written: "YYYY-MM-DD HH:MM:SS".
#include <cstdint>
#include <string>
#include <string_view>

class QDate;  // no Qt header here: the SQL functions include this one

namespace r20::dates {

// A calendar date and time of day.
struct CivilTime {
    int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Days since 1970-01-01 of a calendar date (proleptic Gregorian), and back.
std::int64_t daysFromCivil(int y, int m, int d);
CivilTime civilFromDays(std::int64_t days);
int daysInMonth(int y, int m);
bool isValidDate(int y, int m, int d);

bool parseIsoDateTime(std::string_view text, CivilTime& out);
std::string isoDateTime(const CivilTime& t);  // whole seconds

// Day-based date-time: whole days since 1899-12-30 plus the fraction of the day.
struct DateTime {
    double days = 0;
    static DateTime fromParts(int y, int m, int d, int hh = 0, int mi = 0, int ss = 0, int ms = 0);
    static DateTime fromCivil(const CivilTime& t);
    static DateTime fromQDate(const QDate& d);  // a null QDate gives day 0
    static DateTime now();                      // local clock
    // The ISO text above.
    static bool parseIso(std::string_view text, DateTime& out);
    // Text in a "dd/mm/yyyy"-style format (d, m, y, h, n, s letters), nothing more.
    static bool parseFormat(std::string_view text, std::string_view format, DateTime& out);
    std::string toIso() const;
    std::string format(std::string_view format = "dd/mm/yyyy") const;
    CivilTime civil() const;  // rounded to the millisecond
    QDate toQDate() const;
    DateTime dateOnly() const;
    void parts(int& y, int& m, int& d, int& hh, int& mi, int& ss, int& ms) const;
    friend bool operator==(DateTime a, DateTime b) { return a.days == b.days; }
    friend auto operator<=>(DateTime a, DateTime b) { return a.days <=> b.days; }
};

}  // namespace r20::dates
