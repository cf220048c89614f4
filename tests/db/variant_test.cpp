/*
 * Checks the value side of the data access without a database: dates, Variant conversions,
 * parameter names in SQL text and the rules that map column types. Dates are tested as day counts,
 * as text and against Qt's calendar, so that the separate routes must agree. Most tests run a
 * table of inputs that lists refused values beside accepted ones.
 */
#include "platform/db/Connection.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace r20::db;

// Day 0 is 1899-12-30, so 1900-01-01 is day 2. The time is the fraction of the day: noon on day
// 45352 gives 45352.5.
TEST(DateTime, DayBasedClockMatchesCivilCalendar) {
    EXPECT_DOUBLE_EQ(DateTime::fromParts(1899, 12, 30).days, 0);
    EXPECT_DOUBLE_EQ(DateTime::fromParts(1900, 1, 1).days, 2);
    EXPECT_DOUBLE_EQ(DateTime::fromParts(2024, 3, 1, 12).days, 45352.5);
    EXPECT_EQ(DateTime::fromParts(2024, 2, 29, 23, 59, 59).toIso(), "2024-02-29 23:59:59");
    // In these formats nn stands for minutes, since mm is the month.
    EXPECT_EQ(DateTime::fromParts(2024, 3, 1, 14, 5).format("dd/mm/yyyy hh:nn"), "01/03/2024 14:05");
    EXPECT_EQ(DateTime::fromParts(2024, 3, 1, 14, 5).dateOnly().toIso(), "2024-03-01 00:00:00");
}

TEST(DateTime, ParsingRejectsImpossibleDates) {
    struct Case {
        const char* text;
        const char* format;
        bool ok;
        const char* iso;
    };
    // One-digit days and months are accepted here, but trailing text is not. The case of blanks
    // and slashes is an input mask left unfilled, which must fail like an empty text.
    const Case cases[] = {
        {"31/03/2024", "dd/mm/yyyy", true, "2024-03-31 00:00:00"},
        {"29/02/2023", "dd/mm/yyyy", false, ""},
        {"31/04/2024", "dd/mm/yyyy", false, ""},
        {"1/3/2024", "dd/mm/yyyy", true, "2024-03-01 00:00:00"},
        {"01/03/2024x", "dd/mm/yyyy", false, ""},
        {"", "dd/mm/yyyy", false, ""},
        {"  /  /    ", "dd/mm/yyyy", false, ""},
    };
    for (const Case& c : cases) {
        DateTime dt;
        EXPECT_EQ(DateTime::parseFormat(c.text, c.format, dt), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(dt.toIso(), c.iso) << c.text;
        }
    }
    DateTime dt;
    EXPECT_TRUE(DateTime::parseIso("2024-03-31 14:00:00", dt));
    EXPECT_FALSE(DateTime::parseIso("2024-13-01 00:00:00", dt));
    EXPECT_FALSE(DateTime::parseIso("2024-03-01 25:00:00", dt));
}

// The one ISO reader of the data access (drivers, SQL functions, report, forms):
// date, date and minutes, date and seconds, fraction; nothing after it.
TEST(DateCodec, IsoTextFormsAndMalformedText) {
    struct Case {
        const char* text;
        bool ok;
        const char* iso;
        int ms;
    };
    // A fraction may have one to nine digits and is cut to milliseconds, not rounded: .5 gives 500
    // and .123456789 gives 123. Unlike parseFormat, this reader requires two digits for month and
    // day, and year 0 is refused.
    const Case cases[] = {
        {"2024-05-01", true, "2024-05-01 00:00:00", 0},
        {"2024-05-01 10:30", true, "2024-05-01 10:30:00", 0},
        {"2024-05-01 10:30:59", true, "2024-05-01 10:30:59", 0},
        {"2024-05-01T10:30:59", true, "2024-05-01 10:30:59", 0},
        {"2024-05-01 10:30:59.5", true, "2024-05-01 10:30:59", 500},
        {"2024-05-01 10:30:59.123456789", true, "2024-05-01 10:30:59", 123},
        {"2024-02-29 23:59:59.999", true, "2024-02-29 23:59:59", 999},
        {"2024-05-01 10:30:00xyz", false, "", 0},
        {"2024-05-01xyz", false, "", 0},
        {"2024-05-01 10:30x", false, "", 0},
        {"2024-05-01 10:30:", false, "", 0},
        {"2024-05-01 10:3", false, "", 0},
        {"2024-05-01 10", false, "", 0},
        {"2024-05-01 ", false, "", 0},
        {"2024-05-01 10:30:00.", false, "", 0},
        {"2024-05-01 10:30:00.1234567890", false, "", 0},
        {"2024-05-01 10:30:00 ", false, "", 0},
        {" 2024-05-01", false, "", 0},
        {"2024-5-01", false, "", 0},
        {"2023-02-29", false, "", 0},
        {"2024-05-01 24:00:00", false, "", 0},
        {"2024-05-01 10:60", false, "", 0},
        {"0000-01-01", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CivilTime civil;
        // The free function and DateTime::parseIso read the same text and must agree on whether it
        // is valid. The results are compared only for accepted texts.
        ASSERT_EQ(parseIsoDateTime(c.text, civil), c.ok);
        DateTime dt;
        ASSERT_EQ(DateTime::parseIso(c.text, dt), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(isoDateTime(civil), c.iso);
        EXPECT_EQ(civil.millisecond, c.ms);
        EXPECT_EQ(dt.toIso(), c.iso);
        EXPECT_EQ(dt.civil().millisecond, c.ms);
    }
}

TEST(DateCodec, QDateAndCalendarRoundTrip) {
    // The dates cover day 0, the end of February in 1900, which was no leap year, and in 2000,
    // which was, and the first and last years of four-digit dates. Those before 1899-12-30 give
    // negative day counts.
    for (const QDate d : {QDate(1899, 12, 30), QDate(1900, 2, 28), QDate(2000, 2, 29), QDate(2024, 12, 31),
                          QDate(1, 1, 1), QDate(9999, 12, 31)}) {
        SCOPED_TRACE(d.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(DateTime::fromQDate(d).toQDate(), d);
        EXPECT_EQ(DateTime::fromQDate(d).days, static_cast<double>(QDate(1899, 12, 30).daysTo(d)));
        const CivilTime c = civilFromDays(daysFromCivil(d.year(), d.month(), d.day()));
        EXPECT_EQ(QDate(c.year, c.month, c.day), d);
    }
    // An invalid QDate becomes 0, the same value as 1899-12-30, so the two cannot be told apart
    // afterwards.
    EXPECT_EQ(DateTime::fromQDate(QDate()).days, 0);
    // The last millisecond of a day stays in that day.
    EXPECT_EQ(DateTime::fromParts(2024, 5, 1, 23, 59, 59, 999).toQDate(), QDate(2024, 5, 1));
}

TEST(Variant, ConversionsFailOnTextThatIsNoNumber) {
    EXPECT_EQ(Variant::unicodeString("42").toInt32(), 42);
    EXPECT_EQ(Variant::unicodeString("-7").toInt64(), -7);
    EXPECT_DOUBLE_EQ(Variant::unicodeString("12.5").toDouble(), 12.5);
    // The last text is a proper number but exceeds 2147483647, the largest Int32, so it must throw
    // and not wrap.
    for (const char* bad : {"", "12a", " 12", "1 2", "-", "99999999999"})
        EXPECT_THROW(Variant::unicodeString(bad).toInt32(), ConversionError) << bad;
    EXPECT_THROW(Variant::unicodeString("12,5").toDouble(), ConversionError);
    EXPECT_EQ(Variant::null().toString(), "");
    EXPECT_EQ(Variant::dbl(3).toString(), "3");
    // A date converts to text with the day first, and at midnight no time is shown.
    EXPECT_EQ(Variant::dateTime(DateTime::fromParts(2024, 3, 1)).toString(), "01/03/2024");
}

TEST(ParamNames, FoundOncePerNameOutsideQuotesAndComments) {
    // The first four markers stand in quotes or comments and are skipped. Names keep the spelling
    // and order of their first appearance, a digit can be a name, and the colon of := starts none.
    const auto names = scanParamNames(
        "select ':x', \":y\" -- :z\n /* :w */ from t where a = :Data_Inicial and b = :DATA_INICIAL and c = :1 "
        "and d := :fim");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "Data_Inicial");
    EXPECT_EQ(names[1], "1");
    EXPECT_EQ(names[2], "fim");
}

TEST(MapRules, EachRuleOfTheSessionTable) {
    const std::vector<MapRule> rules = {
        {DataType::FmtBCD, 0, 38, 1, 38, DataType::Double},
        {DataType::BCD, 0, 2, 0, 0, DataType::SByte},
        {DataType::BCD, 3, 4, 0, 0, DataType::Int16},
        {DataType::BCD, 5, 8, 0, 0, DataType::Int32},
        {DataType::DateTime, -1, -1, -1, -1, DataType::DateTimeStamp},
    };
    struct Case {
        DataType src;
        int p, s;
        DataType want;
    };
    // Both ranges must fit: BCD 4,2 has a precision in 3 to 4 but a scale other than 0, so it
    // stays BCD. FmtBCD 20,0 likewise misses the lowest scale of 1.
    const Case cases[] = {
        {DataType::FmtBCD, 38, 2, DataType::Double},
        {DataType::FmtBCD, 0, 1, DataType::Double},
        {DataType::FmtBCD, 20, 0, DataType::FmtBCD},
        {DataType::BCD, 2, 0, DataType::SByte},
        {DataType::BCD, 0, 0, DataType::SByte},
        {DataType::BCD, 3, 0, DataType::Int16},
        {DataType::BCD, 4, 0, DataType::Int16},
        {DataType::BCD, 5, 0, DataType::Int32},
        {DataType::BCD, 8, 0, DataType::Int32},
        {DataType::BCD, 9, 0, DataType::BCD},
        {DataType::BCD, 12, 0, DataType::BCD},
        {DataType::BCD, 4, 2, DataType::BCD},
        {DataType::DateTime, 0, 0, DataType::DateTimeStamp},
        {DataType::String, 40, 0, DataType::String},
    };
    for (const Case& c : cases) {
        // The delivered type starts as Unknown, so a column that matches no rule must get its
        // source type back from applyMapRules.
        Column col{"C", c.src, c.p, c.s, DataType::Unknown};
        EXPECT_EQ(applyMapRules(rules, col), c.want) << dataTypeName(c.src) << " " << c.p << "," << c.s;
    }
}
