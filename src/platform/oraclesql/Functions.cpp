// The SQL functions that translated statements call. Each keeps Oracle's
// meaning: '' is NULL, numbers print as Oracle prints them, errors carry the
// ORA- text.
#include "platform/oraclesql/FunctionTable.h"
#include "platform/oraclesql/OraValues.h"
#include "platform/oraclesql/Translator.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

namespace r20::oraclesql {

namespace {

using ora::Dec;
using ora::OraError;

// One per connection, shared as user data by the functions of the table: registerFunctions creates
// it and freeState deletes it. ctx is borrowed, so the session must outlive the connection.
struct FnState {
    SessionContext* ctx = nullptr;
    // True while sysdate holds the time of the running statement. traceHook clears it when a
    // statement starts, and sysdate() fills it on first use.
    bool haveSysdate = false;
    std::string sysdate;
};

// Valid in functions registered with the FnState as user data. ora_sum and ora_avg are registered
// with a null pointer, so their callbacks must not call this.
FnState* state(sqlite3_context* c) { return static_cast<FnState*>(sqlite3_user_data(c)); }

// Oracle's rule that '' is NULL, applied to arguments. A text of blanks is not NULL, and neither
// is the number 0.
bool isNull(sqlite3_value* v) {
    int t = sqlite3_value_type(v);
    return t == SQLITE_NULL || (t == SQLITE_TEXT && sqlite3_value_bytes(v) == 0);
}

// The text is fetched before the byte count, so that the count belongs to the UTF-8 form. The
// bytes are copied because SQLite's pointer can become stale at the next conversion of the value.
// SQL NULL gives an empty string, so callers that care test isNull first.
std::string rawText(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string();
}

// Text of a value as Oracle converts it implicitly (numbers without trailing zeros).
std::string textOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return ora::numberText(ora::toDec(static_cast<std::int64_t>(sqlite3_value_int64(v))));
    case SQLITE_FLOAT: return ora::numberText(sqlite3_value_double(v));
    default: return rawText(v);
    }
}

// An integer is handed on as int64 and not through a double, which could not hold each digit above
// 2^53. Text goes through parseNumber, which can throw, so calls belong inside guard.
Dec decOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return ora::toDec(static_cast<std::int64_t>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return ora::toDec(sqlite3_value_double(v));
    default: return ora::parseNumber(rawText(v));
    }
}

// For double arithmetic: an integer above 2^53 may be rounded here. fnDiv and fnMod therefore
// handle a pair of integers before they come to this.
double doubleOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return static_cast<double>(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    default: return ora::toDouble(ora::parseNumber(rawText(v)));
    }
}

// Counts, positions and widths drop their fraction, as 2.9 becomes 2. The range is tested on the
// double first, because casting an out-of-range double to int is undefined behaviour.
int intOf(sqlite3_value* v) {
    double d = ora::toDouble(ora::roundDec(decOf(v), 0, true));
    if (d > std::numeric_limits<int>::max() || d < std::numeric_limits<int>::min())
        throw OraError("ORA-01426: numeric overflow");
    return static_cast<int>(d);
}

int currentYear(FnState* st);

// ISO text is tried first, so a stored date reads the same whatever the session's date format is;
// other text must match that format. Numbers and NULL are refused with ORA-00932, so callers test
// isNull before.
ora::DateTime dateOf(sqlite3_value* v, FnState* st) {
    if (sqlite3_value_type(v) != SQLITE_TEXT)
        throw OraError("ORA-00932: inconsistent datatypes: expected DATE got NUMBER");
    std::string t = rawText(v);
    ora::DateTime d;
    if (ora::parseIso(t, d)) return d;
    return ora::parseDate(t, st->ctx->dateFormat, currentYear(st));
}

// An empty result becomes NULL, which keeps Oracle's rule on the way out too. SQLITE_TRANSIENT
// makes SQLite copy the bytes, since s is often a temporary that dies on return.
void resultText(sqlite3_context* c, const std::string& s) {
    if (s.empty()) sqlite3_result_null(c);
    else sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// A value that fits int64 goes back as an INTEGER, the rest as a double. Later calls can then take
// their integer paths again.
void resultDec(sqlite3_context* c, const Dec& d) {
    std::int64_t i;
    if (ora::fitsInt64(d, i)) sqlite3_result_int64(c, i);
    else sqlite3_result_double(c, ora::toDouble(d));
}

void resultDate(sqlite3_context* c, const ora::DateTime& d) { resultText(c, ora::toIso(d)); }

// Infinity and NaN become ORA-01426 instead of reaching SQLite. A whole result below 9.0e15 goes
// back as an INTEGER, so 4.0 is returned as 4; the bound lies under 2^53, where doubles still hold
// each whole number exactly.
void resultDouble(sqlite3_context* c, double d) {
    if (!std::isfinite(d)) throw OraError("ORA-01426: numeric overflow");
    if (d == std::floor(d) && std::fabs(d) < 9.0e15) sqlite3_result_int64(c, static_cast<std::int64_t>(d));
    else sqlite3_result_double(c, d);
}

// Runs f; an OraError becomes the statement's error with the ORA- text.
template <class F>
void guard(sqlite3_context* c, F&& f) {
    // An exception must not pass through SQLite's C frames, so code that can throw belongs inside
    // f. A return in the lambda leaves f alone, not the function that called guard.
    try {
        f();
    } catch (const std::exception& e) {
        sqlite3_result_error(c, e.what(), -1);
    }
}

// The process's local time, shifted by the session's offset rounded to whole seconds. tm counts
// years from 1900 and months from 0, hence the corrections.
ora::DateTime now(FnState* st) {
    std::time_t t = std::time(nullptr) + static_cast<std::time_t>(std::llround(st->ctx->clockOffsetSeconds));
    std::tm tm{};
    localtime_r(&t, &tm);
    return ora::DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The clock is read once per statement: the first call stores the text and later rows get the same
// one. The reference points into the state and its text changes when a later statement reads the
// clock.
const std::string& sysdate(FnState* st) {
    if (!st->haveSysdate) {
        st->sysdate = ora::toIso(now(st));
        st->haveSysdate = true;
    }
    return st->sysdate;
}

// Taken from the cached SYSDATE and not from the clock, so a statement that runs over New Year
// completes its dates with a single year. The text was written by toIso, so the result of parseIso
// needs no test.
int currentYear(FnState* st) {
    ora::DateTime d;
    ora::parseIso(sysdate(st), d);
    return d.year;
}

// ---- the functions -------------------------------------------------------------

void fnConcat(sqlite3_context* c, int n, sqlite3_value** a) {
    // NULL arguments are skipped, as with Oracle's ||: 'a', NULL, 'b' gives 'ab'. The result is
    // NULL when no argument has a value, and also for a call without arguments.
    std::string r;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        if (isNull(a[i])) continue;
        any = true;
        r += textOf(a[i]);
    }
    if (!any) sqlite3_result_null(c);
    else resultText(c, r);
}

void fnDiv(sqlite3_context* c, int, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
        // Two integers that divide evenly stay an integer, 6 / 3 being 2; otherwise the quotient
        // is a double, 7 / 2 being 3.5 and not SQLite's 3.
        if (sqlite3_value_type(a[0]) == SQLITE_INTEGER && sqlite3_value_type(a[1]) == SQLITE_INTEGER) {
            std::int64_t x = sqlite3_value_int64(a[0]), y = sqlite3_value_int64(a[1]);
            if (y == 0) throw OraError("ORA-01476: divisor is equal to zero");
            // The smallest int64 divided by -1 does not fit int64, and even the % would be
            // undefined. The test stands before the % and sends that pair to the double division.
            if (!(x == std::numeric_limits<std::int64_t>::min() && y == -1) && x % y == 0)
                return sqlite3_result_int64(c, x / y);
            return sqlite3_result_double(c, static_cast<double>(x) / static_cast<double>(y));
        }
        double x = doubleOf(a[0]), y = doubleOf(a[1]);
        if (y == 0) throw OraError("ORA-01476: divisor is equal to zero");
        sqlite3_result_double(c, x / y);
    });
}

// + - * on NUMBER: exact decimal (integers stay integers while they fit).
template <int Op>  // 0 +, 1 -, 2 *
void fnArith(sqlite3_context* c, int, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
        if (sqlite3_value_type(a[0]) == SQLITE_INTEGER && sqlite3_value_type(a[1]) == SQLITE_INTEGER) {
            // The builtins report overflow instead of running into undefined behaviour.
            // 9223372036854775807 + 1 overflows, is done again below in decimal, and leaves
            // resultDec as a double because it no longer fits int64.
            std::int64_t x = sqlite3_value_int64(a[0]), y = sqlite3_value_int64(a[1]), r;
            bool overflow = Op == 0   ? __builtin_add_overflow(x, y, &r)
                            : Op == 1 ? __builtin_sub_overflow(x, y, &r)
                                      : __builtin_mul_overflow(x, y, &r);
            if (!overflow) return sqlite3_result_int64(c, r);
        }
        Dec x = decOf(a[0]), y = decOf(a[1]);
        resultDec(c, Op == 0 ? ora::addDec(x, y) : Op == 1 ? ora::addDec(x, ora::negDec(y)) : ora::mulDec(x, y));
    });
}

// Whether parameter a[i] (its name in a[i + 1]) was bound as a date.
bool boundAsDate(sqlite3_context* c, int n, sqlite3_value** a, int i) {
    // The name is looked up as it was passed, without changing its case. n > i + 1 covers calls
    // that leave the name out, and the test for an empty set spares building the string for each
    // row.
    const auto& dates = state(c)->ctx->dateParams;
    return n > i + 1 && !dates.empty() && dates.count(rawText(a[i + 1])) > 0;
}

// Text read as a DATE in a format (a DATE's own ISO text too, stored or bound).
ora::DateTime textAsDate(const std::string& t, const std::string& fmt, FnState* st) {
    ora::DateTime d;
    // The format goes first, the reverse of dateOf: text that could also pass for ISO must be read
    // the way the format says. When neither reading works, the bare throw passes on the format's
    // own error.
    try {
        d = ora::parseDate(t, fmt, currentYear(st));
    } catch (const OraError&) {
        if (!ora::parseIso(t, d)) throw;
    }
    return d;
}

// A text value compared with a parameter: as a number when the parameter is one
// (Oracle converts the text, ORA-01722 when it is not numeric), as a date when
// it was bound as one, else as it is.
void fnTextVsParam(sqlite3_context* c, int n, sqlite3_value** a) {
    guard(c, [&] {
        // a[0] is the text, a[1] the parameter and a[2], when present, its name. The parameter's
        // storage type chooses the conversion, so the same statement can compare as number, date
        // or text from one run to the next.
        int t = sqlite3_value_type(a[1]);
        if (isNull(a[0])) return sqlite3_result_null(c);
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return resultDec(c, decOf(a[0]));
        if (t == SQLITE_TEXT && boundAsDate(c, n, a, 1))
            return resultDate(c, textAsDate(rawText(a[0]), state(c)->ctx->dateFormat, state(c)));
        // A NULL parameter comes here as well: the text goes back unchanged and the NULL on the
        // other side decides the comparison.
        sqlite3_result_value(c, a[0]);
    });
}

// parameter + days: a date when it was bound as one, else a number (text converted).
void fnParamAdd(sqlite3_context* c, int n, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
        // The 1 tells boundAsDate that the name is in a[2]; the parameter's value is a[0] and the
        // days are a[1].
        if (boundAsDate(c, n, a, 1)) return resultDate(c, ora::addDays(dateOf(a[0], state(c)), doubleOf(a[1])));
        // Two arguments are passed because the name takes no part in the sum. fnArith has its own
        // guard and reports its errors itself.
        fnArith<0>(c, 2, a);
    });
}

// Oracle's NUMBER(p, s) on assignment: rounded to s places, ORA-01438 when the
// integer part needs more than p - s digits.
void fnCastNumber(sqlite3_context* c, int, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0])) return sqlite3_result_null(c);
        const int precision = intOf(a[1]), scale = intOf(a[2]);
        // Rounding comes before the size test, since it can add a digit: for NUMBER(5,2), 999.996
        // becomes 1000.00 and must be refused, while 999.994 becomes 999.99 and fits.
        const Dec d = ora::roundDec(decOf(a[0]), scale, false);
        // exp counts the digits before the decimal point: 1000 has exp 4, more than 5 - 2 = 3.
        // Zero has no digits and fits each precision, so it is let through first.
        if (!d.digits.empty() && d.exp > precision - scale)
            throw OraError("ORA-01438: value larger than specified precision allowed for this column");
        resultDec(c, d);
    });
}

// CAST(text AS VARCHAR2(n)): at most n bytes, never half a character.
void fnCastText(sqlite3_context* c, int, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0])) return sqlite3_result_null(c);
        std::string s = textOf(a[0]);
        const auto limit = static_cast<std::size_t>(intOf(a[1]));
        if (s.size() > limit) {
            // Steps back while the first byte to be cut off is a continuation byte (10xxxxxx).
            // 'aÇ' is 61 C3 87; with a limit of 2, byte 87 moves the cut from 2 to 1 and the
            // result is 'a'.
            std::size_t end = limit;
            while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
            s.resize(end);
        }
        resultText(c, s);
    });
}

// ASCII: the first character's code in the database character set (UTF-8):
// its bytes read as one number, 'Ç' (C3 87) is 50055.
void fnAscii(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    const std::string s = textOf(a[0]);
    const auto lead = static_cast<unsigned char>(s[0]);
    // The lead byte tells the length of the character: below 80 one byte, from C0 two, from E0
    // three, from F0 four. A stray continuation byte counts as one.
    const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::int64_t code = 0;
    // The second bound stops at the end of text that breaks off inside a character. A three-byte
    // example: E2 82 AC gives 226 x 65536 + 130 x 256 + 172 = 14844588.
    for (std::size_t i = 0; i < len && i < s.size(); ++i) code = code * 256 + static_cast<unsigned char>(s[i]);
    sqlite3_result_int64(c, code);
}

// SUM and AVG of NUMBERs in decimal, as Oracle adds them. Integers add as
// integers; a double with at most 15 significant digits and 9 places adds as
// a whole number of its smallest place (exact and cheap); the rest in decimal.
struct DecSum {
    // Turns true once per group, when a value or the sum leaves the whole-number form. From then
    // on dec holds the sum, and scaled and scale are no longer read.
    bool inDec = false;
    __int128 scaled = 0;  // sum x 10^scale while !inDec
    // Decimal places of scaled. It grows to the largest number of places met and does not shrink.
    int scale = 0;
    Dec dec;
    // Values that are not NULL; the divisor of AVG.
    std::int64_t count = 0;
};

// Powers of ten up to 10^27, the bound of the whole-number sum.
struct Powers {
    // Index k holds 10^k. The doubles stop at 10^9, the most places sumStep tries, and are exact.
    __int128 whole[28];
    double real[10];
    Powers() {
        whole[0] = 1;
        for (int i = 1; i < 28; ++i) whole[i] = whole[i - 1] * 10;
        for (int i = 0; i < 10; ++i) real[i] = static_cast<double>(whole[i]);
    }
};
// Filled during static initialisation and read-only afterwards, so connections in several threads
// can share it.
const Powers kPowers;

Dec decOfScaled(__int128 v, int scale) {
    const bool neg = v < 0;
    // The sign is removed in unsigned arithmetic, because negating the smallest __int128 would
    // overflow.
    unsigned __int128 m = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string digits;
    // The digits are made by hand because std::to_string has no __int128 overload. do-while, so
    // that 0 still yields one digit.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m);
    Dec d = ora::parseNumber(digits);
    // Dividing by 10^scale is a shift of the exponent: 12345 with scale 2 goes from exp 5 to exp
    // 3, which is 123.45.
    d.exp -= scale;
    // Zero has no digits and stays without a sign.
    d.neg = neg && !d.digits.empty();
    return d;
}

void sumStep(sqlite3_context* c, int, sqlite3_value** a) {
    guard(c, [&] {
        // NULLs are left out before any state is made, so a group of nothing but NULLs reaches
        // sumFinal without a DecSum and gives NULL, not 0.
        if (isNull(a[0])) return;
        // The context holds a pointer: its memory is not aligned for __int128.
        auto** slot = static_cast<DecSum**>(sqlite3_aggregate_context(c, sizeof(DecSum*)));
        if (!slot) return sqlite3_result_error_nomem(c);
        // SQLite zeroes the context on its first use in a group, so a null pointer here marks a
        // new group. The DecSum belongs to the slot until sumFinal deletes it.
        if (!*slot) *slot = new DecSum();
        DecSum* s = *slot;
        ++s->count;
        if (!s->inDec) {
            const int t = sqlite3_value_type(a[0]);
            __int128 v = 0;
            // Stays -1 when the value has no whole-number form, as for text or a double with too
            // many digits; that sends the group to decimal.
            int places = -1;
            if (t == SQLITE_INTEGER) {
                v = sqlite3_value_int64(a[0]);
                places = 0;
            } else if (t == SQLITE_FLOAT) {
                const double d = sqlite3_value_double(a[0]);
                // From the places already summed: most values share them.
                for (int k = s->scale; k <= 9; ++k) {
                    const double m = d * kPowers.real[k];
                    // Written as a negation so that NaN, for which each comparison is false,
                    // leaves the loop too.
                    if (!(std::fabs(m) < 1e15)) break;
                    const double r = std::nearbyint(m);
                    // A number of places is accepted when dividing back gives the very same
                    // double. For 1.25, k = 0 gives 1, k = 1 gives 12 / 10 = 1.2, and k = 2 gives
                    // 125 / 100 = 1.25, so v is 125 with 2 places.
                    if (r / kPowers.real[k] == d) {
                        v = static_cast<__int128>(r);
                        places = k;
                        break;
                    }
                }
            }
            if (places >= 0) {
                // Sum and value are brought to the larger scale before adding: 1.5 held as 15 at
                // scale 1, plus 0.25 as 25 at scale 2, is 15 x 10 + 25 = 175, or 1.75.
                const int scale = std::max(s->scale, places);
                const __int128 r = (scale == s->scale ? s->scaled : s->scaled * kPowers.whole[scale - s->scale]) +
                                   (scale == places ? v : v * kPowers.whole[scale - places]);
                // Testing after the addition is early enough: the old sum is below 10^27 and is
                // raised by at most 10^9, so the terms stay near 10^36 while __int128 reaches
                // about 1.7 x 10^38.
                if (r < kPowers.whole[27] && r > -kPowers.whole[27]) {
                    s->scaled = r;
                    s->scale = scale;
                    return;
                }
            }
            // Carries over the sum as it was before this value; the addition below then adds the
            // value itself, so it is counted once.
            s->dec = decOfScaled(s->scaled, s->scale);
            s->inDec = true;
        }
        s->dec = ora::addDec(s->dec, decOf(a[0]));
    });
}

Dec sumOf(DecSum* s) { return s->inDec ? s->dec : decOfScaled(s->scaled, s->scale); }

// SQLite calls it for every group it started, also when the statement stops early.
template <bool Average>
void sumFinal(sqlite3_context* c) {
    // Size 0 asks for the existing context without allocating one. Null means that sumStep kept no
    // value, and SUM or AVG of nothing is NULL.
    auto** slot = static_cast<DecSum**>(sqlite3_aggregate_context(c, 0));
    // Takes ownership out of the slot, so the state is freed on each way out, an error included.
    std::unique_ptr<DecSum> s(slot ? *slot : nullptr);
    if (!s) return sqlite3_result_null(c);
    guard(c, [&] {
        const Dec sum = sumOf(s.get());
        // The sum is exact until this point and is rounded to a double for the division. count is
        // at least 1, because sumStep counts a value as soon as it has made the state.
        if (Average) sqlite3_result_double(c, ora::toDouble(sum) / static_cast<double>(s->count));
        else resultDec(c, sum);
    });
}

void fnMod(sqlite3_context* c, int, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
        if (sqlite3_value_type(a[0]) == SQLITE_INTEGER && sqlite3_value_type(a[1]) == SQLITE_INTEGER) {
            std::int64_t x = sqlite3_value_int64(a[0]), y = sqlite3_value_int64(a[1]);
            // MOD by zero returns the dividend, as in Oracle, and raises no error. -1 is answered
            // without %, which is undefined for the smallest int64. The sign follows the dividend,
            // here and in fmod: MOD(-7, 3) is -1.
            return sqlite3_result_int64(c, y == 0 ? x : (y == -1 ? 0 : x % y));
        }
        double x = doubleOf(a[0]), y = doubleOf(a[1]);
        resultDouble(c, y == 0 ? x : std::fmod(x, y));
    });
}

void roundOrTrunc(sqlite3_context* c, int n, sqlite3_value** a, bool truncate) {
    guard(c, [&] {
        if (isNull(a[0]) || (n > 1 && isNull(a[1]))) return sqlite3_result_null(c);
        // The places lose their own fraction in intOf, so 1.9 means 1; without the argument the
        // number is brought to a whole one.
        int places = n > 1 ? intOf(a[1]) : 0;
        resultDec(c, ora::roundDec(decOf(a[0]), places, truncate));
    });
}
void fnRound(sqlite3_context* c, int n, sqlite3_value** a) { roundOrTrunc(c, n, a, false); }
void fnTruncNum(sqlite3_context* c, int n, sqlite3_value** a) { roundOrTrunc(c, n, a, true); }

void fnTruncDate(sqlite3_context* c, int n, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0])) return sqlite3_result_null(c);
        // Without a format the date is cut to its day, which drops the time.
        resultDate(c, ora::truncDate(dateOf(a[0], state(c)), n > 1 ? rawText(a[1]) : std::string("DD")));
    });
}

void fnRoundDate(sqlite3_context* c, int n, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0])) return sqlite3_result_null(c);
        std::string f = n > 1 ? rawText(a[1]) : std::string("DD");
        // Rounding to the day is the one unit handled here; another format raises an error rather
        // than giving a wrong date.
        if (f != "DD" && f != "dd") throw OraError("ORA-01899: bad precision specifier");
        // Half a day is added before the time is cut off: 5 March 12:00 becomes 6 March 00:00,
        // while 5 March 11:59:59 becomes 23:59:59 of the same day and falls back to 5 March.
        resultDate(c, ora::truncDate(ora::addDays(dateOf(a[0], state(c)), 0.5), "DD"));
    });
}

// TRUNC of an argument whose type only the value tells: ISO text is a date.
void fnTrunc(sqlite3_context* c, int n, sqlite3_value** a) {
    ora::DateTime d;
    // What is not ISO text goes to fnTruncNum: numbers, numeric text and also NULL, which comes
    // back as NULL there.
    if (sqlite3_value_type(a[0]) == SQLITE_TEXT && ora::parseIso(rawText(a[0]), d)) return fnTruncDate(c, n, a);
    fnTruncNum(c, n, a);
}

void fnNumToChar(sqlite3_context* c, int n, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0])) return sqlite3_result_null(c);
        // The value is converted before the format is tested, so text that is not a number raises
        // its error even when the format is NULL.
        Dec d = decOf(a[0]);
        if (n > 1 && isNull(a[1])) return sqlite3_result_null(c);
        resultText(c, n > 1 ? ora::formatNumber(d, rawText(a[1])) : ora::numberText(d));
    });
}

void fnDateToChar(sqlite3_context* c, int n, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0])) return sqlite3_result_null(c);
        if (n > 1 && isNull(a[1])) return sqlite3_result_null(c);
        FnState* st = state(c);
        // Without a format the text follows the session's date format, so the same date can print
        // differently in another session.
        resultText(c, ora::formatDate(dateOf(a[0], st), n > 1 ? rawText(a[1]) : st->ctx->dateFormat));
    });
}

void fnToChar(sqlite3_context* c, int n, sqlite3_value** a) {
    int t = sqlite3_value_type(a[0]);
    // The storage type decides, in this order: a number prints as a number, ISO text as a date,
    // other text with a format is converted to a number, and other text without one comes back as
    // it is.
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return fnNumToChar(c, n, a);
    ora::DateTime d;
    if (t == SQLITE_TEXT && ora::parseIso(rawText(a[0]), d)) return fnDateToChar(c, n, a);
    // Empty text with a format lands here too; fnNumToChar returns NULL for it.
    if (n > 1 && t == SQLITE_TEXT) return fnNumToChar(c, n, a);
    if (isNull(a[0])) return sqlite3_result_null(c);
    resultText(c, textOf(a[0]));
}

void fnToNumber(sqlite3_context* c, int n, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0])) return sqlite3_result_null(c);
        int t = sqlite3_value_type(a[0]);
        // A value that is a number already passes unchanged, and a format is not looked at.
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return sqlite3_result_value(c, a[0]);
        std::string s = rawText(a[0]);
        if (n > 1) {  // group separators and currency of the format model
            // Commas are dropped when the format has ',' or G, dollar signs when it has '$':
            // '$1,234.50' with '$9,999.99' becomes 1234.50. A character the format does not
            // announce stays in, and parseNumber has to judge it.
            std::string f = rawText(a[1]), k;
            for (char ch : s)
                if (!((ch == ',' && (f.find(',') != std::string::npos || f.find('G') != std::string::npos)) ||
                      (ch == '$' && f.find('$') != std::string::npos)))
                    k.push_back(ch);
            s = k;
        }
        resultDec(c, ora::parseNumber(s));
    });
}

void fnToDate(sqlite3_context* c, int n, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0]) || (n > 1 && isNull(a[1]))) return sqlite3_result_null(c);
        FnState* st = state(c);
        if (sqlite3_value_type(a[0]) != SQLITE_TEXT)
            throw OraError("ORA-01858: a non-numeric character was found where a numeric was expected");
        // textAsDate also accepts ISO text that does not match the format, so TO_DATE of a value
        // that is a date already works.
        resultDate(c, textAsDate(rawText(a[0]), n > 1 ? rawText(a[1]) : st->ctx->dateFormat, st));
    });
}

void fnSysdate(sqlite3_context* c, int, sqlite3_value**) { resultText(c, sysdate(state(c))); }

void fnUser(sqlite3_context* c, int, sqlite3_value**) { resultText(c, state(c)->ctx->user); }

template <std::string (*F)(std::string_view)>
void fnCase(sqlite3_context* c, int, sqlite3_value** a) {
    // F is a template argument and not a parameter, so each instance is a plain function that fits
    // the impl pointer of the table.
    if (isNull(a[0])) return sqlite3_result_null(c);
    resultText(c, F(textOf(a[0])));
}

// Character positions of UTF-8 text.
std::vector<std::size_t> charStarts(const std::string& s) {
    std::vector<std::size_t> r;
    // Bytes of the form 10xxxxxx continue a character and are skipped. 'aÇb' gives 0, 1, 3, so the
    // size of the result is the number of characters.
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) r.push_back(i);
    return r;
}

void fnSubstr(sqlite3_context* c, int n, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0]) || isNull(a[1]) || (n > 2 && isNull(a[2]))) return sqlite3_result_null(c);
        std::string s = textOf(a[0]);
        std::vector<std::size_t> starts = charStarts(s);
        long len = static_cast<long>(starts.size());
        long pos = intOf(a[1]);
        // Position 0 means 1, and a negative one counts from the end. SUBSTR('HELLO', -3, 2)
        // starts at 5 - 3 + 1 = 3, ends before character index 4, and gives 'LL'.
        if (pos == 0) pos = 1;
        if (pos < 0) pos = len + pos + 1;
        // A start outside the text gives NULL, also when a negative position reaches back beyond
        // the first character.
        if (pos < 1 || pos > len) return sqlite3_result_null(c);
        long count = n > 2 ? intOf(a[2]) : len;
        if (count < 1) return sqlite3_result_null(c);
        long end = std::min(len, pos - 1 + count);
        std::size_t b = starts[static_cast<std::size_t>(pos - 1)];
        // starts has no entry behind the last character, so a piece that reaches the end takes the
        // byte size instead.
        std::size_t e = end >= len ? s.size() : starts[static_cast<std::size_t>(end)];
        resultText(c, s.substr(b, e - b));
    });
}

void fnInstr(sqlite3_context* c, int n, sqlite3_value** a) {
    guard(c, [&] {
        for (int i = 0; i < n; ++i)
            if (isNull(a[i])) return sqlite3_result_null(c);
        std::string s = textOf(a[0]), sub = textOf(a[1]);
        long pos = n > 2 ? intOf(a[2]) : 1;
        long occ = n > 3 ? intOf(a[3]) : 1;
        // Position 0 finds nothing and returns 0, but an occurrence below 1 is an error even then,
        // hence the second test inside.
        if (pos == 0 || occ < 1) {
            if (occ < 1) throw OraError("ORA-01428: argument '" + std::to_string(occ) + "' is out of range");
            return sqlite3_result_int(c, 0);
        }
        std::vector<std::size_t> starts = charStarts(s);
        // Turns a byte offset into a character position counted from 1; starts is sorted, so a
        // binary search is enough.
        auto charIndex = [&](std::size_t byte) {
            return static_cast<long>(std::lower_bound(starts.begin(), starts.end(), byte) - starts.begin()) + 1;
        };
        std::size_t found = std::string::npos;
        if (pos > 0) {
            if (static_cast<std::size_t>(pos) > starts.size()) return sqlite3_result_int(c, 0);
            std::size_t from = starts[static_cast<std::size_t>(pos - 1)];
            for (long k = 0; k < occ; ++k) {
                found = s.find(sub, from);
                if (found == std::string::npos) break;
                // The next search starts one byte after the match began, not after its end, so
                // overlapping matches count: the second 'AA' in 'AAAA' is at 2.
                from = found + 1;
            }
        } else {
            // -1 is the last character. Searching 'ABCABC' for 'ABC' from -1 starts at index 5,
            // where rfind gives byte 3 and the result is 4; the second occurrence is at 1.
            long startChar = static_cast<long>(starts.size()) + pos;  // 0-based char index
            if (startChar < 0) return sqlite3_result_int(c, 0);
            std::size_t from = starts[static_cast<std::size_t>(startChar)];
            for (long k = 0; k < occ; ++k) {
                found = s.rfind(sub, from);
                // A match at byte 0 ends the search, because found - 1 would wrap around to npos
                // and start again from the end. If more occurrences were asked for, the result is
                // not found.
                if (found == std::string::npos || found == 0) {
                    if (k + 1 < occ) found = std::string::npos;
                    break;
                }
                from = found - 1;
            }
        }
        sqlite3_result_int64(c, found == std::string::npos ? 0 : charIndex(found));
    });
}

// Empty text has length NULL and not 0, since it is NULL itself. The count is in characters, not
// bytes.
void fnLength(sqlite3_context* c, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    sqlite3_result_int64(c, static_cast<sqlite3_int64>(ora::charLength(textOf(a[0]))));
}

void fnReplace(sqlite3_context* c, int n, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(c);
    std::string s = textOf(a[0]);
    // Nothing to search for leaves the text as it is. This also keeps empty search text out of the
    // loop below, where it would match again and again without moving p.
    if (isNull(a[1])) return resultText(c, s);
    // A replacement that is missing or NULL removes the matches.
    std::string from = textOf(a[1]), to = n > 2 && !isNull(a[2]) ? textOf(a[2]) : std::string();
    std::string r;
    std::size_t p = 0, f;
    while ((f = s.find(from, p)) != std::string::npos) {
        r.append(s, p, f - p);
        r += to;
        // The search goes on behind the match in the source text, so inserted text is not searched
        // again; replacing 'a' by 'aa' ends.
        p = f + from.size();
    }
    r.append(s, p, std::string::npos);
    resultText(c, r);
}

void trimImpl(sqlite3_context* c, int n, sqlite3_value** a, bool left, bool right) {
    if (isNull(a[0]) || (n > 1 && isNull(a[1]))) return sqlite3_result_null(c);
    std::string s = textOf(a[0]);
    // The second argument is a set and not a prefix: LTRIM('xyxAB', 'xy') gives 'AB'.
    std::string set = n > 1 ? textOf(a[1]) : std::string(" ");
    std::size_t b = 0, e = s.size();
    if (left) b = s.find_first_not_of(set);
    // Text made up of nothing but the set is trimmed away completely, which is NULL.
    if (b == std::string::npos) return sqlite3_result_null(c);
    // For such text in RTRIM, find_last_not_of returns npos, and npos + 1 wraps to 0; the piece is
    // then empty and resultText makes it NULL.
    if (right) e = s.find_last_not_of(set) + 1;
    resultText(c, s.substr(b, e - b));
}
void fnTrim(sqlite3_context* c, int n, sqlite3_value** a) { trimImpl(c, n, a, true, true); }
void fnLtrim(sqlite3_context* c, int n, sqlite3_value** a) { trimImpl(c, n, a, true, false); }
void fnRtrim(sqlite3_context* c, int n, sqlite3_value** a) { trimImpl(c, n, a, false, true); }

void padImpl(sqlite3_context* c, int n, sqlite3_value** a, bool left) {
    guard(c, [&] {
        // Stops an empty pad text as well, which would leave nothing to cycle through below.
        if (isNull(a[0]) || isNull(a[1]) || (n > 2 && isNull(a[2]))) return sqlite3_result_null(c);
        std::string s = textOf(a[0]), pad = n > 2 ? textOf(a[2]) : std::string(" ");
        long width = intOf(a[1]);
        if (width < 1) return sqlite3_result_null(c);
        std::vector<std::size_t> starts = charStarts(s);
        // Text that is long enough is cut to width characters and keeps its beginning, for LPAD as
        // for RPAD: LPAD('abcde', 3) is 'abc'.
        if (static_cast<long>(starts.size()) >= width)
            return resultText(
                c, s.substr(0, static_cast<std::size_t>(width) < starts.size() ? starts[static_cast<std::size_t>(width)]
                                                                               : s.size()));
        std::vector<std::size_t> padStarts = charStarts(pad);
        std::string fill;
        for (long k = 0, need = width - static_cast<long>(starts.size()); k < need; ++k) {
            // The pad repeats character by character and may break off in the middle: '7' padded
            // left to 4 with 'ab' needs three characters, a, b, a, and gives 'aba7'.
            std::size_t i = static_cast<std::size_t>(k) % padStarts.size();
            std::size_t e = i + 1 < padStarts.size() ? padStarts[i + 1] : pad.size();
            fill.append(pad, padStarts[i], e - padStarts[i]);
        }
        resultText(c, left ? fill + s : s + fill);
    });
}
void fnLpad(sqlite3_context* c, int n, sqlite3_value** a) { padImpl(c, n, a, true); }
void fnRpad(sqlite3_context* c, int n, sqlite3_value** a) { padImpl(c, n, a, false); }

template <double (*F)(double)>
void fnMath1(sqlite3_context* c, int, sqlite3_value** a) {
    // F may throw, as sqrtChecked does, because it runs inside the guard. Whole results come back
    // as integers through resultDouble, so CEIL(2.1) is 3.
    guard(c, [&] {
        if (isNull(a[0])) return sqlite3_result_null(c);
        resultDouble(c, F(doubleOf(a[0])));
    });
}
double signOf(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
double sqrtChecked(double x) {
    // Tested before the root is taken: the NaN of a negative argument would otherwise be reported
    // by resultDouble as a numeric overflow.
    if (x < 0) throw OraError("ORA-01428: argument '" + ora::numberText(x) + "' is out of range");
    return std::sqrt(x);
}

void fnPower(sqlite3_context* c, int, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
        // A power without a finite real value, such as (-8) to 0.5 or one too large for a double,
        // becomes ORA-01426 in resultDouble.
        resultDouble(c, std::pow(doubleOf(a[0]), doubleOf(a[1])));
    });
}

void fnAddMonths(sqlite3_context* c, int, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
        // A fraction of the months is dropped by intOf: 1.9 adds one month.
        resultDate(c, ora::addMonths(dateOf(a[0], state(c)), intOf(a[1])));
    });
}

void fnLastDay(sqlite3_context* c, int, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0])) return sqlite3_result_null(c);
        ora::DateTime d = dateOf(a[0], state(c));
        // Replaces the day alone, so the time of day is kept, as in Oracle's LAST_DAY.
        d.day = ora::daysInMonth(d.year, d.month);
        resultDate(c, d);
    });
}

void fnDateAdd(sqlite3_context* c, int, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
        // The days may have a fraction, 0.5 being twelve hours, so they are passed as a double and
        // not through intOf.
        resultDate(c, ora::addDays(dateOf(a[0], state(c)), doubleOf(a[1])));
    });
}

void fnDateDiff(sqlite3_context* c, int, sqlite3_value** a) {
    guard(c, [&] {
        if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(c);
        FnState* st = state(c);
        resultDouble(c, ora::diffDays(dateOf(a[0], st), dateOf(a[1], st)));
    });
}

// A parameter compared with a text column: numbers as Oracle writes them.
void fnParamText(sqlite3_context* c, int, sqlite3_value** a) {
    int t = sqlite3_value_type(a[0]);
    // The double 5.0 becomes '5', where SQLite's own conversion to text would give '5.0' and miss
    // a column holding '5'.
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return resultText(c, textOf(a[0]));
    if (isNull(a[0])) return sqlite3_result_null(c);
    sqlite3_result_value(c, a[0]);
}

// Called by SQLite as the destructor of the registered function that carries it. The
// SessionContext is not deleted here.
void freeState(void* p) { delete static_cast<FnState*>(p); }

int traceHook(unsigned, void* p, void*, void*) {
    static_cast<FnState*>(p)->haveSysdate = false;  // a statement starts: SYSDATE is read afresh
    return 0;
}

}  // namespace

// Built on the first call and unchanged afterwards, so pointers to its rows stay valid until the
// program ends. A new row is enough to register a scalar function. ora_sum and ora_avg are not
// listed, having a step and a final callback instead of one impl, so the lookups below do not find
// them.
const std::vector<OraFunction>& functionTable() {
    static const std::vector<OraFunction> table = {
        {"ora_concat", 0, -1, SqlType::Text, nullptr, fnConcat, true},
        {"ora_div", 2, 2, SqlType::Number, nullptr, fnDiv, true},
        {"ora_add", 2, 2, SqlType::Number, nullptr, fnArith<0>, true},
        {"ora_sub", 2, 2, SqlType::Number, nullptr, fnArith<1>, true},
        {"ora_mul", 2, 2, SqlType::Number, nullptr, fnArith<2>, true},
        {"ora_tn", 2, 3, SqlType::Unknown, nullptr, fnTextVsParam, true},
        {"ora_padd", 2, 3, SqlType::Unknown, nullptr, fnParamAdd, true},
        {"ora_cast_number", 3, 3, SqlType::Number, nullptr, fnCastNumber, true},
        {"ora_cast_text", 2, 2, SqlType::Text, nullptr, fnCastText, true},
        {"ora_ascii", 1, 1, SqlType::Number, nullptr, fnAscii, true},
        {"ora_mod", 2, 2, SqlType::Number, "MOD", fnMod, true},
        {"ora_round", 1, 2, SqlType::Number, nullptr, fnRound, true},
        {"ora_round_date", 1, 2, SqlType::Date, nullptr, fnRoundDate, false},
        {"ora_trunc_num", 1, 2, SqlType::Number, nullptr, fnTruncNum, true},
        {"ora_trunc_date", 1, 2, SqlType::Date, nullptr, fnTruncDate, false},
        {"ora_trunc", 1, 2, SqlType::Unknown, nullptr, fnTrunc, false},
        {"ora_to_char", 1, 2, SqlType::Text, nullptr, fnToChar, false},
        {"ora_num_to_char", 1, 2, SqlType::Text, nullptr, fnNumToChar, true},
        {"ora_date_to_char", 1, 2, SqlType::Text, nullptr, fnDateToChar, false},
        {"ora_to_number", 1, 2, SqlType::Number, "TO_NUMBER", fnToNumber, true},
        {"ora_to_date", 1, 2, SqlType::Date, "TO_DATE", fnToDate, false},
        {"ora_sysdate", 0, 0, SqlType::Date, nullptr, fnSysdate, false},
        {"ora_user", 0, 0, SqlType::Text, nullptr, fnUser, false},
        {"ora_upper", 1, 1, SqlType::Text, nullptr, fnCase<ora::upper>, true},
        {"ora_lower", 1, 1, SqlType::Text, nullptr, fnCase<ora::lower>, true},
        {"ora_initcap", 1, 1, SqlType::Text, nullptr, fnCase<ora::initcap>, true},
        {"ora_substr", 2, 3, SqlType::Text, nullptr, fnSubstr, true},
        {"ora_instr", 2, 4, SqlType::Number, nullptr, fnInstr, true},
        {"ora_length", 1, 1, SqlType::Number, nullptr, fnLength, true},
        {"ora_replace", 2, 3, SqlType::Text, nullptr, fnReplace, true},
        {"ora_trim", 1, 1, SqlType::Text, nullptr, fnTrim, true},
        {"ora_ltrim", 1, 2, SqlType::Text, nullptr, fnLtrim, true},
        {"ora_rtrim", 1, 2, SqlType::Text, nullptr, fnRtrim, true},
        {"ora_lpad", 2, 3, SqlType::Text, nullptr, fnLpad, true},
        {"ora_rpad", 2, 3, SqlType::Text, nullptr, fnRpad, true},
        {"ora_ceil", 1, 1, SqlType::Number, "CEIL", fnMath1<std::ceil>, true},
        {"ora_floor", 1, 1, SqlType::Number, "FLOOR", fnMath1<std::floor>, true},
        {"ora_sign", 1, 1, SqlType::Number, "SIGN", fnMath1<signOf>, true},
        {"ora_sqrt", 1, 1, SqlType::Number, "SQRT", fnMath1<sqrtChecked>, true},
        {"ora_power", 2, 2, SqlType::Number, "POWER", fnPower, true},
        {"ora_add_months", 2, 2, SqlType::Date, "ADD_MONTHS", fnAddMonths, false},
        {"ora_last_day", 1, 1, SqlType::Date, "LAST_DAY", fnLastDay, false},
        {"ora_date_add", 2, 2, SqlType::Date, nullptr, fnDateAdd, false},
        {"ora_date_diff", 2, 2, SqlType::Number, nullptr, fnDateDiff, false},
        {"ora_param_text", 1, 1, SqlType::Text, nullptr, fnParamText, true},
    };
    return table;
}

const OraFunction* findFunction(std::string_view sqlName) {
    // Names are compared exactly, so callers pass them in lower case as in the table. The pointer
    // goes into the static table and must not be freed.
    for (const OraFunction& f : functionTable())
        if (sqlName == f.sqlName) return &f;
    return nullptr;
}

const OraFunction* findOracleFunction(std::string_view oracleName) {
    // The null test must come first: a string_view cannot be compared with a null C string. Names
    // are in upper case.
    for (const OraFunction& f : functionTable())
        if (f.oracleName && oracleName == f.oracleName) return &f;
    return nullptr;
}

void registerFunctions(sqlite3* db, SessionContext* ctx) {
    auto* st = new FnState{ctx, false, {}};
    // One registration alone carries the destructor; with it on each of them the shared state
    // would be deleted more than once.
    bool first = true;
    for (const OraFunction& fn : functionTable()) {
        // SQLITE_DETERMINISTIC allows SQLite to evaluate a call with constant arguments once and
        // reuse the result, so a function whose answer can change within a statement must not be
        // flagged in the table.
        const int flags = SQLITE_UTF8 | (fn.deterministic ? SQLITE_DETERMINISTIC : 0);
        // A function with a fixed range is registered once per argument count, ora_instr for 2, 3
        // and 4, so SQLite refuses another count when it prepares the statement. -1 registers one
        // version for any count.
        const int from = fn.maxArgs < 0 ? -1 : fn.minArgs, to = fn.maxArgs < 0 ? -1 : fn.maxArgs;
        for (int n = from; n <= to; ++n) {
            // The state is freed with the connection, through the first function's destructor.
            sqlite3_create_function_v2(db, fn.sqlName, n, flags, st, fn.impl, nullptr, nullptr,
                                       first ? freeState : nullptr);
            first = false;
        }
    }
    // The fifth character tells the two apart: 's' in ora_sum, 'a' in ora_avg. They share sumStep
    // and differ in the final step.
    for (const char* name : {"ora_sum", "ora_avg"})
        sqlite3_create_function_v2(db, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, sumStep,
                                   name[4] == 's' ? sumFinal<false> : sumFinal<true>, nullptr);
    // A connection has one trace hook: another sqlite3_trace_v2 call on it would replace this one,
    // and SYSDATE would stay at its first reading.
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceHook, st);
    // SQLite's LIKE ignores the case of ASCII letters by default; Oracle's does not.
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
}

}  // namespace r20::oraclesql
