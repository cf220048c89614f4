// Oracle's value rules, checked against the results Oracle documents.
#include "platform/oraclesql/OraValues.h"

#include <gtest/gtest.h>

namespace ora = r20::oraclesql::ora;

namespace {

std::string text(double v) { return ora::numberText(v); }
// Rounding takes place in decimal, between the two conversions. The last argument of roundDec
// chooses: false rounds, true cuts the digits off.
double rounded(double v, int places) { return ora::toDouble(ora::roundDec(ora::toDec(v), places, false)); }
double truncated(double v, int places) { return ora::toDouble(ora::roundDec(ora::toDec(v), places, true)); }
std::string fmt(double v, const char* f) { return ora::formatNumber(ora::toDec(v), f); }

TEST(OraNumberText, DropsLeadingAndTrailingZeros) {
    EXPECT_EQ(text(0.5), ".5");
    EXPECT_EQ(text(-0.5), "-.5");
    EXPECT_EQ(text(1.0), "1");
    EXPECT_EQ(text(100), "100");
    EXPECT_EQ(text(1.25), "1.25");
    EXPECT_EQ(text(0.1 + 0.2), ".3");  // NUMBER is decimal: no binary noise
    EXPECT_EQ(text(0.00001), ".00001");
    EXPECT_EQ(text(0), "0");
}

// Inputs such as 2.675 and 1.005 are stored in binary slightly below the written value, so
// rounding the double directly could give 2.67. Going through Dec restores the written digits, and
// the half then moves away from zero. Negative places count left of the point: 1234.5 at -2 gives
// 1200.
TEST(OraRound, HalvesAwayFromZeroInDecimal) {
    struct Case {
        double in;
        int places;
        double round, trunc;
    } cases[] = {
        {2.675, 2, 2.68, 2.67},   {-2.5, 0, -3, -2},   {2.5, 0, 3, 2}, {1.005, 2, 1.01, 1.0},
        {1234.5, -2, 1200, 1200}, {-0.05, 1, -0.1, 0}, {0.4, 0, 0, 0}, {9.995, 2, 10, 9.99},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(rounded(c.in, c.places), c.round) << c.in << " " << c.places;
        EXPECT_DOUBLE_EQ(truncated(c.in, c.places), c.trunc) << c.in << " " << c.places;
    }
}

// Without fm the result is one character wider than the model, to leave room for the sign, so 5 in
// "999" gives three spaces and the digit. A value that does not fit fills that same width with #:
// "99" gives three, "fm90.90" gives six even with fm.
TEST(OraToChar, NumberFormatModels) {
    struct Case {
        double v;
        const char* f;
        const char* out;
    } cases[] = {
        {0, "fm90.90", "0.00"},
        {12.5, "fm90.90", "12.50"},
        {3.14159, "fm90.90", "3.14"},
        {0.5, "fm90.90", "0.50"},
        {-1.5, "fm90.90", "-1.50"},
        {100, "fm90.90", "######"},
        {99.999, "fm90.90", "######"},  // rounds to 100.00, which does not fit
        {5, "999", "   5"},
        {-5, "999", "  -5"},
        {1234, "9,999", " 1,234"},
        {0.5, "fm9.99", ".5"},
        {1, "fm9.99", "1."},
        {0, "99.99", "   .00"},
        {0, "99", "  0"},
        {1234, "99", "###"},
        {7, "fm000", "007"},
    };
    for (const Case& c : cases) EXPECT_EQ(fmt(c.v, c.f), c.out) << c.v << " " << c.f;
    // A character that is no format element raises an error rather than being copied to the
    // output.
    EXPECT_THROW(fmt(1, "9X9"), ora::OraError);
}

TEST(OraToNumber, AcceptsOnlyNumbers) {
    EXPECT_EQ(ora::numberText(ora::parseNumber(" 12 ")), "12");
    EXPECT_EQ(ora::numberText(ora::parseNumber("-.5")), "-.5");
    EXPECT_EQ(ora::numberText(ora::parseNumber("1e3")), "1000");
    EXPECT_EQ(ora::numberText(ora::parseNumber("+007.50")), "7.5");
    // Spaces around a number are accepted, but not within it or alone. An exponent needs digits,
    // and hexadecimal is refused.
    for (const char* bad : {"12a", "", " ", "1.2.3", "1e", "--1", "1 2", "0x10"}) {
        // Caught by hand because the exact message is compared too, which EXPECT_THROW does not
        // do.
        try {
            ora::parseNumber(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ora::OraError& e) {
            EXPECT_STREQ(e.what(), "ORA-01722: invalid number") << bad;
        }
    }
}

// The fixed 2024 stands in for the current year, so the two-digit RR results do not change with
// the day the tests run.
std::string parsed(const char* text, const char* format) { return ora::toIso(ora::parseDate(text, format, 2024)); }

// Keeps the first nine characters, the code such as ORA-01847, and leaves the wording out. A text
// that parses returns an empty string, which matches none of the expected codes.
std::string dateError(const char* text, const char* format) {
    try {
        ora::parseDate(text, format, 2024);
    } catch (const ora::OraError& e) {
        return std::string(e.what()).substr(0, 9);
    }
    return "";
}

TEST(OraToDate, ReadsFormatModels) {
    EXPECT_EQ(parsed("01/03/2024", "DD/MM/YYYY"), "2024-03-01 00:00:00");
    EXPECT_EQ(parsed("1/3/2024", "DD/MM/YYYY"), "2024-03-01 00:00:00");
    EXPECT_EQ(parsed("31/03/2024 14:05:09", "DD/MM/YYYY HH24:MI:SS"), "2024-03-31 14:05:09");
    EXPECT_EQ(parsed("01-MAR-24", "DD-MON-RR"), "2024-03-01 00:00:00");
    EXPECT_EQ(parsed("01-mar-99", "DD-MON-RR"), "1999-03-01 00:00:00");  // RR: 50..99 is last century
    EXPECT_EQ(parsed("01-MARCH-2024", "DD-MONTH-YYYY"), "2024-03-01 00:00:00");
    EXPECT_EQ(parsed("05/01/2024 02:30 PM", "DD/MM/YYYY HH:MI AM"), "2024-01-05 14:30:00");
    EXPECT_EQ(dateError("31/02/2024", "DD/MM/YYYY"), "ORA-01847");
    EXPECT_EQ(dateError("01/13/2024", "DD/MM/YYYY"), "ORA-01843");
    EXPECT_EQ(dateError("01/03/2024 10:00", "DD/MM/YYYY"), "ORA-01830");
    EXPECT_EQ(dateError("aa/03/2024", "DD/MM/YYYY"), "ORA-01858");
    EXPECT_EQ(dateError("01/03/2024", "DD/MM/QQQ"), "ORA-01821");
}

// fm removes both the padding and the leading zero, so "fmMonth DD" gives "March 1". AM and PM in
// the model are interchangeable: the hour decides which is printed, and 14 becomes 02 PM. Quoted
// text is copied as it stands.
TEST(OraToChar, DateFormatModels) {
    ora::DateTime d{2024, 3, 1, 14, 5, 9};
    EXPECT_EQ(ora::formatDate(d, "DD/MM/YYYY HH24:MI:SS"), "01/03/2024 14:05:09");
    EXPECT_EQ(ora::formatDate(d, "DD-MON-RR"), "01-MAR-24");
    EXPECT_EQ(ora::formatDate(d, "Mon DD, YYYY"), "Mar 01, 2024");
    EXPECT_EQ(ora::formatDate(d, "fmMonth DD"), "March 1");
    EXPECT_EQ(ora::formatDate(d, "MONTH"), "MARCH    ");  // padded to the longest name
    EXPECT_EQ(ora::formatDate(d, "DY HH:MI PM"), "FRI 02:05 PM");
    EXPECT_EQ(ora::formatDate(d, "\"dia\" DD"), "dia 01");
}

TEST(OraDates, TruncAndMonths) {
    ora::DateTime d{2024, 3, 31, 14, 5, 9};
    EXPECT_EQ(ora::toIso(ora::truncDate(d, "DD")), "2024-03-31 00:00:00");
    EXPECT_EQ(ora::toIso(ora::truncDate(d, "MM")), "2024-03-01 00:00:00");
    EXPECT_EQ(ora::toIso(ora::truncDate(d, "YYYY")), "2024-01-01 00:00:00");
    EXPECT_EQ(ora::toIso(ora::truncDate(d, "HH24")), "2024-03-31 14:00:00");
    // 31 January plus one month is cut back to the last day of February, the 29th because 2024 is
    // a leap year.
    EXPECT_EQ(ora::toIso(ora::addMonths(ora::DateTime{2024, 1, 31}, 1)), "2024-02-29 00:00:00");
    EXPECT_EQ(ora::toIso(ora::addMonths(ora::DateTime{2024, 2, 29}, 1)), "2024-03-31 00:00:00");  // last day stays last
    // Noon on 28 February plus 1.5 days passes through the leap day and ends at midnight on 1
    // March. The diffDays check below goes the same way back.
    EXPECT_EQ(ora::toIso(ora::addDays(ora::DateTime{2024, 2, 28, 12}, 1.5)), "2024-03-01 00:00:00");
    EXPECT_DOUBLE_EQ(ora::diffDays(ora::DateTime{2024, 3, 1}, ora::DateTime{2024, 2, 28, 12}), 1.5);
}

// The strings are UTF-8, so changing case byte by byte would break them. Upper case ÿ lies outside
// Latin-1, ß has no single-letter capital here and stays, and ¼ is no letter.
TEST(OraText, UpperAndLowerChangeAccentedLetters) {
    EXPECT_EQ(ora::upper("ação é útil"), "AÇÃO É ÚTIL");
    EXPECT_EQ(ora::lower("AÇÃO É ÚTIL"), "ação é útil");
    EXPECT_EQ(ora::upper("ÿ ß ¼"), "Ÿ ß ¼");
    EXPECT_EQ(ora::lower("ĀŁŽ"), "āłž");
    // A letter after a space or hyphen becomes a capital and the others become small, accented
    // ones included.
    EXPECT_EQ(ora::initcap("josé DA silva-ção"), "José Da Silva-Ção");
    // Counts characters, not bytes: "ação" takes six bytes in UTF-8.
    EXPECT_EQ(ora::charLength("ação"), 4u);
}

}  // namespace
