/*
 * Spells out SQL fragments for SQLite or PostgreSQL: names, literals, joins, casts and small
 * expressions that the two write differently. printerFor hands out one shared printer per dialect,
 * and callers work through the Printer interface without knowing which one they hold. The printers
 * keep no state: each method builds its text from its arguments, and the PostgreSQL one also asks
 * the Catalog about tables and columns. The one other output is the list of BoundArray entries
 * that the client table methods extend, naming the parameters to which their SQL refers. Names
 * pass through ident, which quotes whatever the dialect would not read back unchanged as a bare
 * word.
 */
#include "platform/oraclesql/Printer.h"
#include "platform/SqlText.h"

#include "platform/oraclesql/Lexer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace r20::oraclesql {

namespace {

// True for a name that can stand bare in lower case: a letter or underscore first, then letters,
// digits or underscores. "emp_2" passes; "2emp", "Emp", "a b" and the empty string fail and so end
// up quoted.
bool lowerWord(const std::string& s) {
    if (s.empty() || !(std::islower(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    // The cast to unsigned char matters because the cctype functions have undefined behaviour for
    // negative values, which a byte above 127 can be where char is signed.
    for (char c : s)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// The upper-case twin of lowerWord, with the same rules for the first character and for digits. A
// name made only of underscores and digits, such as "_1", passes both tests.
bool upperWord(const std::string& s) {
    if (s.empty() || !(std::isupper(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

std::string quoted(const std::string& s) { return quotedSql(s, '"'); }

// Puts ", " before each element but the first, so an empty list gives an empty string and a single
// element comes back unchanged.
std::string join(const std::vector<std::string>& v) {
    std::string r;
    for (std::size_t i = 0; i < v.size(); ++i) r += (i ? ", " : "") + v[i];
    return r;
}

// Values in SQLite carry their own type, so the methods that take an SqlType mostly ignore it and
// add no casts. Tables have no schema part here: a folded name such as hr__emp is used whole as
// the table's name.
class SqlitePrinter final : public Printer {
public:
    Dialect dialect() const override { return Dialect::SQLite; }

    // The answer comes from the linked SQLite library's own keyword list, so there is no table to
    // maintain here. The check ignores case, which lets ident and resultName share it for
    // lower-case and upper-case names. It takes a length rather than relying on a terminator.
    static bool keyword(const std::string& s) {
        return sqlite3_keyword_check(s.data(), static_cast<int>(s.size())) != 0;
    }

    // Keywords are quoted even when they are plain lower-case words: "emp" stays bare, while
    // "order" and "Emp" get double quotes.
    std::string ident(const std::string& s) const override { return lowerWord(s) && !keyword(s) ? s : quoted(s); }
    // SQLite reports a column alias in the case in which it was written, so an upper-case name
    // needs no quotes to keep its case: TOTAL stays bare, but ORDER is a keyword and is quoted.
    std::string resultName(const std::string& n) const override { return upperWord(n) && !keyword(n) ? n : quoted(n); }
    std::string stringLiteral(const std::string& text) const override { return quotedSql(text); }
    // An upper-case name is lowered first and then checked as an identifier, so NAME gives name
    // and ORDER gives "order" in quotes. A mixed-case name such as Name keeps its case and is
    // quoted.
    std::string viewColumn(const std::string& n) const override {
        return upperWord(n) ? ident(lowerAscii(n)) : ident(n);
    }

    // The alias is written only when it differs from the table's name: emp with emitName e gives
    // "emp e", emp with emitName emp gives just "emp".
    std::string fromTable(const std::string& folded, const std::string& emitName, const Catalog&) const override {
        std::string r = ident(folded);
        if (emitName != folded) r.append(" ").append(ident(emitName));
        return r;
    }
    std::string dmlTable(const std::string& folded, const Catalog&) const override { return ident(folded); }
    // No alias is needed, because the table is already called by its folded name and columns can
    // be qualified with it directly. PostgreSQL needs one, since its table method may split that
    // name.
    std::string dmlTableWithAlias(const std::string& folded, const Catalog&) const override { return ident(folded); }
    // Flattens a dotted name into one word, since SQLite functions live in no schema: the parts
    // PKG and DO_IT become pkg__do_it.
    std::string routine(const ast::Name& n) const override {
        std::string r;
        for (std::size_t i = 0; i < n.size(); ++i) r += (i ? "__" : "") + lowerAscii(n[i].text);
        return r;
    }
    std::string function(const std::string& name) const override { return name; }
    // SQLite gives the comma the same rank as JOIN and reads both from left to right, so an ON
    // clause of a later LEFT JOIN can still name the tables before the comma.
    std::string innerJoinBeforeOuter() const override { return ", "; }
    // SQLite accepts JOIN without an ON clause. CROSS JOIN would also parse, but there it stops
    // the planner from reordering the two tables.
    std::string lateInnerJoin() const override { return " JOIN "; }
    // In SQLite, IS compares two arbitrary expressions and treats two NULLs as equal. The operands
    // are inserted as given, with no parentheses added.
    std::string nullSafeEqual(const std::string& a, const std::string& b) const override { return a + " IS " + b; }
    // Nothing to add: SQLite's LIKE has no escape character unless the query names one.
    std::string likeWithoutEscape() const override { return {}; }
    std::string typedNull(SqlType) const override { return "NULL"; }
    std::string param(const std::string& value, SqlType) const override { return value; }
    std::string concatOperand(const std::string& sql, SqlType) const override { return sql; }
    // SQLite's max() and min() over several arguments return NULL as soon as one argument is NULL,
    // as Oracle's GREATEST and LEAST do, so no extra test is needed, unlike in PostgreSQL.
    std::string greatestLeast(bool greatest, const std::vector<std::string>& args) const override {
        return std::string(greatest ? "max(" : "min(") + join(args) + ")";
    }
    // Asks for the check on every type but Null, because a declared type does not stop an SQLite
    // value from being text. The second argument plays no part in either dialect.
    bool emptyTextCheck(SqlType t, bool) const override { return t != SqlType::Null; }
    bool needsTypes() const override { return false; }
    // SQLite computes fractions in binary floating point, where 0.1 + 0.2 is not exactly 0.3.
    bool exactArithmetic() const override { return false; }
};

// Words PostgreSQL does not take as a plain table alias or column name.
bool pgKeyword(const std::string& lower) {
    // Built once, on the first call, and only read afterwards. The lookup is case-sensitive, so it
    // expects lower case; ident ensures this by testing lowerWord first. An extra word here costs
    // just a pair of quotes, because PostgreSQL treats emp and "emp" as the same name, whereas a
    // reserved word left out would be printed bare and break the statement.
    static const std::set<std::string> words = {"all",
                                                "analyse",
                                                "analyze",
                                                "and",
                                                "any",
                                                "array",
                                                "as",
                                                "asc",
                                                "asymmetric",
                                                "authorization",
                                                "between",
                                                "bigint",
                                                "binary",
                                                "bit",
                                                "boolean",
                                                "both",
                                                "case",
                                                "cast",
                                                "char",
                                                "character",
                                                "check",
                                                "coalesce",
                                                "collate",
                                                "collation",
                                                "column",
                                                "concurrently",
                                                "constraint",
                                                "create",
                                                "cross",
                                                "current_catalog",
                                                "current_date",
                                                "current_role",
                                                "current_schema",
                                                "current_time",
                                                "current_timestamp",
                                                "current_user",
                                                "dec",
                                                "decimal",
                                                "default",
                                                "deferrable",
                                                "desc",
                                                "distinct",
                                                "do",
                                                "else",
                                                "end",
                                                "except",
                                                "exists",
                                                "extract",
                                                "false",
                                                "fetch",
                                                "float",
                                                "for",
                                                "foreign",
                                                "freeze",
                                                "from",
                                                "full",
                                                "grant",
                                                "greatest",
                                                "group",
                                                "grouping",
                                                "having",
                                                "ilike",
                                                "in",
                                                "initially",
                                                "inner",
                                                "inout",
                                                "int",
                                                "integer",
                                                "intersect",
                                                "interval",
                                                "into",
                                                "is",
                                                "isnull",
                                                "join",
                                                "lateral",
                                                "leading",
                                                "least",
                                                "left",
                                                "like",
                                                "limit",
                                                "localtime",
                                                "localtimestamp",
                                                "national",
                                                "natural",
                                                "nchar",
                                                "none",
                                                "normalize",
                                                "not",
                                                "notnull",
                                                "null",
                                                "nullif",
                                                "numeric",
                                                "offset",
                                                "on",
                                                "only",
                                                "or",
                                                "order",
                                                "out",
                                                "outer",
                                                "overlaps",
                                                "overlay",
                                                "placing",
                                                "position",
                                                "precision",
                                                "primary",
                                                "real",
                                                "references",
                                                "returning",
                                                "right",
                                                "row",
                                                "select",
                                                "session_user",
                                                "setof",
                                                "similar",
                                                "smallint",
                                                "some",
                                                "substring",
                                                "symmetric",
                                                "system_user",
                                                "table",
                                                "tablesample",
                                                "then",
                                                "time",
                                                "timestamp",
                                                "to",
                                                "trailing",
                                                "treat",
                                                "trim",
                                                "true",
                                                "union",
                                                "unique",
                                                "user",
                                                "using",
                                                "values",
                                                "varchar",
                                                "variadic",
                                                "verbose",
                                                "when",
                                                "where",
                                                "window",
                                                "with",
                                                "xmlattributes",
                                                "xmlconcat",
                                                "xmlelement",
                                                "xmlexists",
                                                "xmlforest",
                                                "xmlnamespaces",
                                                "xmlparse",
                                                "xmlpi",
                                                "xmlroot",
                                                "xmlserialize",
                                                "xmltable"};
    return words.count(lower) > 0;
}

// PostgreSQL settles types while parsing, so this printer uses the SqlType and ColumnHint values
// to write explicit casts. It also maps folded names to schema-qualified ones and can present
// client-side lists as arrays bound to parameters.
class PostgresPrinter final : public Printer {
public:
    Dialect dialect() const override { return Dialect::PostgreSQL; }

    // PostgreSQL folds bare names to lower case, so only a name already in lower case may go
    // unquoted. "Emp" without quotes would be looked up as emp.
    std::string ident(const std::string& s) const override { return lowerWord(s) && !pgKeyword(s) ? s : quoted(s); }
    // A server with standard_conforming_strings off reads a backslash in '...' as
    // an escape (a quote after it would end nothing): such text goes in E'...',
    // whose backslashes are escapes whatever the setting.
    std::string stringLiteral(const std::string& text) const override {
        if (text.find('\\') == std::string::npos) return quotedSql(text);
        std::string r = "E'";
        for (char c : text) {
            // Both the quote and the backslash are written twice, as E'...' gives each a meaning
            // of its own: the text a\b'c becomes E'a\\b''c'.
            if (c == '\'' || c == '\\') r += c;
            r += c;
        }
        return r + '\'';
    }
    // Quoted, so that PostgreSQL keeps Oracle's upper case.
    std::string resultName(const std::string& n) const override { return quoted(n); }
    std::string viewColumn(const std::string& n) const override { return quoted(n); }

    // Maps a folded name to where the table lives. The first "__" separates the schema from the
    // rest: hr__emp gives hr.emp, and hr__emp__old gives hr.emp__old. A name without "__", or
    // starting with it, stays whole.
    std::string table(const std::string& folded, const Catalog& c) const {
        // This test comes before the split, so a session temporary table whose name contains "__"
        // keeps its full name under pg_temp, the schema alias for the session's own temporary
        // tables.
        if (c.isSessionTemp(folded)) return "pg_temp." + ident(folded);
        const std::size_t sep = folded.find("__");
        if (sep == std::string::npos || sep == 0) return ident(folded);
        return ident(folded.substr(0, sep)) + "." + ident(folded.substr(sep + 2));
    }
    std::string fromTable(const std::string& folded, const std::string& emitName, const Catalog& c) const override {
        // The alias is written even when it equals the folded name. For hr__emp the table is
        // printed as hr.emp, and columns qualified with hr__emp would not resolve without it.
        return table(folded, c) + " " + ident(emitName);
    }
    std::string dmlTable(const std::string& folded, const Catalog& c) const override { return table(folded, c); }
    // Aliases the table to its folded name, giving "hr.emp AS hr__emp", so that the rest of the
    // statement can qualify columns with the folded name.
    std::string dmlTableWithAlias(const std::string& folded, const Catalog& c) const override {
        return table(folded, c) + " AS " + ident(folded);
    }
    // unnest() of constant arrays is counted by the planner (a custom plan binds
    // them as constants); a list picked by its key is its own arrays, the key a
    // constant that makes the query's own key test true at planning.
    std::string clientTable(const std::string& folded, const std::string& emitName, const Catalog& c,
                            std::optional<long long> key, std::vector<BoundArray>& arrays) const override {
        std::string keyColumn;
        // Called for the key column's name, which it writes through the pointer; the returned flag
        // is not used here.
        c.isClientTable(folded, &keyColumn);
        std::vector<std::string> unnest, names, select;
        for (const std::string& col : c.columns(folded)) {
            const ColumnHint type = c.columnType(folded, col);
            if (key && col == keyColumn) {
                // The constant is cast to the same element type as the column's array would have,
                // so the column's type does not depend on whether a key is given.
                select.push_back("CAST(" + std::to_string(*key) + " AS " + arrayElementType(type) + ") AS " +
                                 ident(col));
                continue;
            }
            // unnest and names grow together, because the column aliases are matched to the arrays
            // by position. Pushing to one without the other would shift the names.
            unnest.push_back(boundArray(folded, col, type, key, arrays));
            names.push_back(ident(col));
            select.push_back("u." + ident(col));
        }
        if (!key) return "unnest(" + join(unnest) + ") AS " + ident(emitName) + "(" + join(names) + ")";
        return "(SELECT " + join(select) + " FROM unnest(" + join(unnest) + ") AS u(" + join(names) + ")) " +
               ident(emitName);
    }
    // Gives one column of the whole list as an array expression. Passing no key yields the same
    // parameter name as a clientTable call without a key, so both share one bound array.
    std::optional<std::string> clientColumn(const std::string& folded, const std::string& column, const Catalog& c,
                                            std::vector<BoundArray>& arrays) const override {
        return boundArray(folded, column, c.columnType(folded, column), std::nullopt, arrays);
    }
    // Returns the cast placeholder for one column's array and records the parameter for the caller
    // to bind. The name is built from table, list and column: table t, key 7, column qty gives
    // r20__t__k7__qty, and without a key r20__t__todas__qty. Different keys thus get separate
    // arrays within the same statement.
    static std::string boundArray(const std::string& folded, const std::string& col, ColumnHint type,
                                  std::optional<long long> key, std::vector<BoundArray>& arrays) {
        const std::string list = key ? "k" + std::to_string(*key) : std::string("todas");
        BoundArray a{"r20__" + folded + "__" + list + "__" + col, folded, col, type, key};
        // Built before the push below, which moves from a and would leave a.param unusable.
        std::string sql = "CAST(:" + a.param + " AS " + arrayElementType(type) + "[])";
        // A list mentioned twice in a query yields the same name both times, so it is recorded
        // once and both places refer to the same parameter.
        if (std::none_of(arrays.begin(), arrays.end(), [&](const BoundArray& b) { return b.param == a.param; }))
            arrays.push_back(std::move(a));
        return sql;
    }
    // Unlike typeName, this has an answer for every hint, since the array cast must name an
    // element type. The (0) drops fractional seconds, which an Oracle DATE does not hold.
    static const char* arrayElementType(ColumnHint t) {
        switch (t) {
        case ColumnHint::Number: return "numeric";
        case ColumnHint::Date: return "timestamp(0)";
        case ColumnHint::Text: return "varchar";
        default: return "text";
        }
    }
    // The first part becomes the schema and the others are joined into one name: PKG.DO_IT gives
    // pkg.do_it, and A.B.C gives a.b__c. The name must have at least one part, as n[0] is read
    // without a check.
    std::string routine(const ast::Name& n) const override {
        if (n.size() == 1) return ident(lowerAscii(n[0].text));
        std::string rest;
        for (std::size_t i = 1; i < n.size(); ++i) rest += (i > 1 ? "__" : "") + lowerAscii(n[i].text);
        return ident(lowerAscii(n[0].text)) + "." + ident(rest);
    }
    std::string function(const std::string& name) const override {
        // Functions with the prefix ora_ are called in the schema ora: ora_trunc becomes
        // ora.trunc. Other names pass unchanged, including those shorter than four characters,
        // which compare handles without reading past the end.
        return name.compare(0, 4, "ora_") == 0 ? "ora." + name.substr(4) : name;
    }
    // A comma binds looser than JOIN here: "a, b LEFT JOIN c ON c.x = a.x" cannot name a.
    std::string innerJoinBeforeOuter() const override { return " CROSS JOIN "; }
    // PostgreSQL demands ON or USING after a plain JOIN; CROSS JOIN is the form that takes no
    // condition.
    std::string lateInnerJoin() const override { return " CROSS JOIN "; }
    // PostgreSQL's IS accepts only fixed words such as NULL or TRUE on its right, so comparing two
    // expressions with NULL equal to NULL needs this longer form.
    std::string nullSafeEqual(const std::string& a, const std::string& b) const override {
        return a + " IS NOT DISTINCT FROM " + b;
    }
    // PostgreSQL's LIKE treats the backslash as an escape by default. This clause turns that off,
    // so a backslash in the pattern matches itself.
    std::string likeWithoutEscape() const override { return " ESCAPE ''"; }
    // Returns nullptr for a type with no cast of its own; typedNull and param then print their
    // value bare and leave the type for PostgreSQL to infer.
    static const char* typeName(SqlType t) {
        switch (t) {
        case SqlType::Number: return "numeric";
        case SqlType::Text: return "text";
        case SqlType::Date: return "timestamp(0)";
        default: return nullptr;
        }
    }
    std::string typedNull(SqlType t) const override {
        const char* n = typeName(t);
        return n ? std::string("CAST(NULL AS ") + n + ")" : "NULL";
    }
    // The cast tells the server a placeholder's type, which it might otherwise be unable to infer
    // or infer differently from the surrounding expression.
    std::string param(const std::string& value, SqlType t) const override {
        const char* n = typeName(t);
        return n ? "CAST(" + value + " AS " + n + ")" : value;
    }
    // Only an operand known to be Text goes in as it is. Anything else, an undetermined type
    // included, is passed through ora.tc.
    std::string concatOperand(const std::string& sql, SqlType t) const override {
        return t == SqlType::Text ? sql : "ora.tc(" + sql + ")";
    }
    // The server's concat() skips NULLs, in C: a support function over an array
    // cost a microsecond a row, on the entries' two million rows.
    std::optional<std::string> concat(const std::vector<std::string>& operands) const override {
        // concat() returns an empty string when all operands are NULL or empty; nullif turns that
        // into NULL, matching Oracle, where an empty string is NULL.
        return "nullif(concat(" + join(operands) + "), '')";
    }
    // PostgreSQL's greatest and least skip NULL arguments, while Oracle's return NULL if one is
    // NULL, so the CASE tests them first. For a and b: CASE WHEN a IS NULL OR b IS NULL THEN NULL
    // ELSE greatest(a, b) END. Each argument's text therefore appears twice in the SQL.
    std::string greatestLeast(bool greatest, const std::vector<std::string>& args) const override {
        std::string anyNull;
        for (const std::string& a : args) anyNull += (anyNull.empty() ? "" : " OR ") + a + " IS NULL";
        return "CASE WHEN " + anyNull + " THEN NULL ELSE " + (greatest ? "greatest(" : "least(") + join(args) + ") END";
    }
    // Static types can be relied on here: a numeric or timestamp value cannot be an empty string,
    // so only Text calls for the check.
    bool emptyTextCheck(SqlType t, bool) const override { return t == SqlType::Text; }
    // The types decide what typedNull, param and concatOperand print, so they have to be worked
    // out beforehand; the SQLite versions ignore them.
    bool needsTypes() const override { return true; }
    bool exactArithmetic() const override { return true; }  // numeric
};

}  // namespace

// Both printers are created on the first call and live until the program ends, so callers may keep
// the reference. Sharing them works because they have no data members of their own and their
// methods are const. A dialect other than PostgreSQL gets the SQLite printer.
const Printer& printerFor(Dialect d) {
    static const SqlitePrinter sqlite;
    static const PostgresPrinter postgres;
    if (d == Dialect::PostgreSQL) return postgres;
    return sqlite;
}

}  // namespace r20::oraclesql
