/*
 * Prints a parsed Oracle statement as SQL text for SQLite or PostgreSQL, with column and parameter
 * type hints and the tables it touches. Control runs from emitStatement through statement and
 * query to core, which registers the FROM sources and prints the WHERE before the select items,
 * because names resolve against those sources. Expressions come back as an Out, whose type and
 * origin decide which of Oracle's implicit conversions must be spelled out. One Emitter serves one
 * pass: a target that needs types gets a second pass fed with what the first inferred, and
 * cacheable views get one more. Whatever cannot be carried over faithfully is refused with a
 * TranslationError.
 */
#include "platform/oraclesql/Emitter.h"
#include "platform/SqlText.h"

#include "platform/oraclesql/FunctionTable.h"
#include "platform/oraclesql/Lexer.h"
#include "platform/oraclesql/OraValues.h"
#include "platform/oraclesql/Printer.h"
#include "platform/oraclesql/StackRoom.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace r20::oraclesql {

using namespace ast;

namespace {

using Ty = SqlType;

// One printed expression and what is known of it.
struct Out {
    // Conversions depend on where a value came from as well as on its type. A string literal can
    // be parsed during translation, while a parameter's value is known at run time, so the two
    // take different paths in coerceOne and toType.
    enum class Src { Other, StringLit, NumberLit, Param, Column };
    std::string sql;
    Ty type = Ty::Unknown;
    bool atom = true;  // can stand inside another expression without parentheses
    Src src = Src::Other;
    // The raw text, without the quotes that sql carries, so numberLiteral can parse it.
    std::string lit;    // value of a string literal
    std::string param;  // a bare parameter (also through inline views): its name, upper case

    Out() = default;
    Out(std::string text, Ty t, bool isAtom = true) : sql(std::move(text)), type(t), atom(isAtom) {}
};

// One result column of a query as the enclosing query sees it. The position in the vector is the
// column's position in the result, which resultPosition and the type hints rely on. Carrying param
// lets a comparison made outside an inline view still give a type to the parameter selected inside
// it.
struct Col {
    std::string name;  // Oracle form: upper case unless it was quoted
    Ty type = Ty::Unknown;
    std::string param;  // as in Out

    Col() = default;
    Col(std::string n, Ty t, std::string p = {}) : name(std::move(n)), type(t), param(std::move(p)) {}
};

// One entry of a FROM clause. Entries stand in the same order as SelectCore::from, and other code
// refers to them by that index. A view without an alias has an empty match, so its columns are
// reached by unqualified names.
struct Source {
    std::string emitName;    // alias in the SQLite text (unquoted form)
    std::string match;       // Oracle form of the alias, or the table name when there is none
    std::string tableMatch;  // "SCHEMA.TABLE" of a table without alias
    std::string folded;      // table name in SQLite
    // known means the column list can be trusted for lookups. When it is false, column() can place
    // a name here just by elimination. dual marks Oracle's one-row table, which takes part in name
    // matching but adds nothing to the printed FROM.
    bool isView = false, known = false, dual = false;
    std::vector<std::string> tableCols;
    std::vector<Col> viewCols;
    std::string fromSql;
};

// One mention of a source inside a condition. source indexes Scope::sources of the scope that owns
// the column, and outer tells whether that mention carried (+).
struct Ref {
    int source;
    bool outer;
};

// The names visible while one SELECT is printed. Scopes live on the stack of the core() call that
// made them and point at the enclosing one, so a lookup that finds nothing here goes on outward,
// as a correlated subquery needs.
struct Scope {
    Scope* parent = nullptr;
    std::vector<Source> sources;
    // Null except while a condition is being printed. ref() adds to the list of the scope that
    // owns the column, not of the one being printed, so a correlated subquery inside a condition
    // also counts as a mention of the outer table.
    std::vector<Ref>* collect = nullptr;  // refs of the WHERE conjunct being printed
    bool inWhere = false;
    bool avoidOuterNames = false;  // its aliases must not hide an enclosing query's (text moved inside)
};

[[noreturn]] void fail(const std::string& what) { throw TranslationError("SQL: " + what); }

// Adds parentheses when the text is not an atom. With a + b as an operand of a product, leaving
// them out would let the target bind b to the product first.
std::string paren(const Out& o) { return o.atom ? o.sql : "(" + o.sql + ")"; }

Ty tyOf(ColumnHint h) {
    switch (h) {
    case ColumnHint::Date: return Ty::Date;
    case ColumnHint::Number: return Ty::Number;
    case ColumnHint::Text: return Ty::Text;
    default: return Ty::Unknown;
    }
}

// Null and Unknown both become None, so a hint turned back into a type by tyOf no longer says
// which of the two it was.
ColumnHint hintOf(Ty t) {
    switch (t) {
    case Ty::Date: return ColumnHint::Date;
    case Ty::Number: return ColumnHint::Number;
    case Ty::Text: return ColumnHint::Text;
    default: return ColumnHint::None;
    }
}

// Joins the first count parts in lower case with two underscores, so R20.LOTE_CHAVES becomes
// r20__lote_chaves, the name the batch key table is created under. count must not exceed the
// number of parts; passing 2 for a three-part column name gives its table.
std::string foldParts(const Name& n, std::size_t count) {
    std::string r;
    for (std::size_t i = 0; i < count; ++i) r += (i ? "__" : "") + lowerAscii(n[i].text);
    return r;
}

std::string dotted(const Name& n) {
    std::string r;
    for (std::size_t i = 0; i < n.size(); ++i) r += (i ? "." : "") + n[i].upper();
    return r;
}

// Flattens nested ANDs from left to right, so a AND b AND c gives three conditions in their
// written order, while a AND (b OR c) gives two. Each can then be placed on its own, in a WHERE or
// in the ON of a join.
void splitAnd(const Expr* e, std::vector<const Expr*>& out) {
    if (e->kind == EK::Binary && e->text == "AND") {
        splitAnd(e->args[0].get(), out);
        splitAnd(e->args[1].get(), out);
    } else {
        out.push_back(e);
    }
}

// Looks through the arguments but not into a subquery, whose (+) marks belong to its own WHERE.
bool hasOuterMark(const Expr& e) {
    if (e.kind == EK::Column && e.outer) return true;
    for (const auto& a : e.args)
        if (a && hasOuterMark(*a)) return true;
    return false;
}

// Oracle refuses (+) under OR and inside IN (ORA-01719).
bool hasOrOrIn(const Expr& e) {
    if ((e.kind == EK::Binary && e.text == "OR") || e.kind == EK::In) return true;
    for (const auto& a : e.args)
        if (a && hasOrOrIn(*a)) return true;
    return false;
}

}  // namespace

// Finds an aggregate at any depth of the arguments, so NVL(MAX(x), 0) counts. A name with a schema
// or package in front does not, since call() prints such a name as a stored routine. The batch
// rewriter uses the same test.
bool hasAggregate(const Expr& e) {
    if (e.kind == EK::Call && e.name.size() == 1) {
        const std::string f = e.name[0].upper();
        if (f == "COUNT" || f == "SUM" || f == "AVG" || f == "MIN" || f == "MAX") return true;
    }
    for (const auto& a : e.args)
        if (a && hasAggregate(*a)) return true;  // not into subqueries: theirs are their own
    return false;
}

namespace {

// A single pass over one statement. Counters, collected tables, arrays and inferred types pile up
// in the members and are not reset, so a further pass needs a fresh object. The catalog, the
// source text and the printer are held by reference or view and must outlive it.
class Emitter {
public:
    Emitter(const Catalog& c, std::string_view source, const Printer& pr) : cat_(c), source_(source), pr_(pr) {}

    // What a first pass inferred: parameter types and the result types of UNIONs.
    std::map<std::string, Ty> paramTypes_;
    // Keyed by the address of the Query node, which works because every pass walks the same tree.
    // The tree must therefore stay in place and unchanged between passes.
    std::map<const Query*, std::vector<Ty>> unionTypes_;
    // Null in a first pass. In the second it points into the first Emitter's map, which has to
    // stay alive until that pass ends. knownUnions_ works the same way.
    const std::map<std::string, Ty>* knownParams_ = nullptr;
    const std::map<const Query*, std::vector<Ty>>* knownUnions_ = nullptr;
    const std::map<std::string, Name>* paramColumns_ = nullptr;  // a batched run's parameters, by upper-case name
    // Inline views that read no parameter and no clock: how many, and whether to
    // print them as the session's tables (listed in cachedViews_).
    int standaloneViews_ = 0;
    bool cacheViews_ = false;
    std::vector<Translation::CachedView> cachedViews_;
    // Passed by reference to the printer while client tables are printed, so the printer can add
    // to it. inClientColumn hands over a copy instead and keeps it when its form is accepted.
    std::vector<BoundArray> arrays_;
    // Folded names without repeats, in the order the statement first mentions them.
    std::vector<std::string> tables_;

    Translation statement(const Statement& st);

private:
    // What a printed query tells its user. colsKnown is false when a * could not be expanded; cols
    // then misses columns, so neither positions nor names may be derived from it.
    struct QueryOut {
        std::string sql;
        std::vector<Col> cols;
        bool colsKnown = true;
    };

    const Catalog& cat_;
    std::string_view source_;  // the statement text (names of unaliased result columns)
    const Printer& pr_;
    int generated_ = 0;
    // addSource compares this count before and after printing a view: an unchanged count means the
    // view reads no parameter. For that to hold, each printed parameter must raise it, including
    // one replaced by a batch column.
    int paramsRead_ = 0;          // printed so far
    // Mutable because fn() is const. It serves addSource in the same way as paramsRead_: a view
    // that reads the clock must not be kept as a table.
    mutable int clockReads_ = 0;  // SYSDATE printed so far
    std::map<std::string, std::vector<std::string>> tableCols_;
    // This and the next two members are arguments passed sideways. The caller sets them right
    // before the call; core() copies and clears them before printing anything else, otherwise a
    // nested SELECT would take them as its own.
    const std::vector<Ty>* branchTypes_ = nullptr;  // for the next core(): result types of its UNION
    bool freeGroupOrder_ = false;                   // for the next core(): its GROUP BY keys may be reordered
    bool tieBreak_ = false;                         // for the next query(): the statement's own, whose order shows

    void noteTable(const std::string& folded) {
        if (std::find(tables_.begin(), tables_.end(), folded) == tables_.end()) tables_.push_back(folded);
    }

    // A support function by its SQLite name; the printer names it for the target.
    Out fn(const std::string& name, const std::vector<Out>& args, Ty type) const {
        // Every SYSDATE has to be printed through here, since addSource relies on this count to
        // keep a view that reads the clock out of the cached ones.
        if (name == "ora_sysdate") ++clockReads_;
        const OraFunction* f = findFunction(name);
        // Names that start with ora_ must be in the function table, so a misspelt or unregistered
        // one stops the translation instead of failing later in the database. Others, such as
        // coalesce or abs, go to the printer unchecked.
        if (!f && name.compare(0, 4, "ora_") == 0) fail("função de apoio fora da tabela: " + name);
        return routineCall(pr_.function(name), args, type);
    }
    // Commas already separate the arguments, so they need no parentheses, and the call itself is
    // an atom. The result has origin Other and no parameter name: wrapping a parameter drops the
    // link to it unless the caller restores it, as binary() does for a parameter plus days.
    static Out routineCall(const std::string& printed, const std::vector<Out>& args, Ty type) {
        std::string s = printed + "(";
        for (std::size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i].sql;
        Out o;
        o.sql = s + ")";
        o.type = type;
        return o;
    }
    Out wrap(const std::string& name, const Out& a, Ty type) const { return fn(name, {a}, type); }

    // Asks the catalog once per table and pass. The returned reference stays valid when more
    // tables are added, because inserting into a std::map does not move its nodes.
    const std::vector<std::string>& tableColumns(const std::string& folded) {
        auto it = tableCols_.find(folded);
        if (it == tableCols_.end()) it = tableCols_.emplace(folded, cat_.columns(folded)).first;
        return it->second;
    }

    // ---- sources -------------------------------------------------------------

    static std::string uniqueName(const Scope& sc, const std::string& base) {
        // Compares without regard to case. Enclosing scopes are searched when avoidOuterNames is
        // set: inAsExists moves an outer expression inside the subquery, and an inner alias l
        // would capture an outer l.id. The inner one becomes l__2 in that case.
        auto taken = [&](const std::string& n) {
            for (const Scope* s = &sc; s; s = sc.avoidOuterNames ? s->parent : nullptr)
                for (const Source& src : s->sources)
                    if (lowerAscii(src.emitName) == lowerAscii(n)) return true;
            return false;
        };
        if (!taken(base)) return base;
        for (int k = 2;; ++k)
            if (!taken(base + "__" + std::to_string(k))) return base + "__" + std::to_string(k);
    }

    // The whole number a top-level conjunct of the core's WHERE fixes the key
    // column of client table f to ("chave = 1", qualified by f's name, or bare
    // when f is the core's only table).
    std::optional<long long> clientKey(const SelectCore& c, const FromItem& f) const {
        // isClientTable fills keyColumn; a client table without a key leaves it empty and no key
        // is looked for.
        std::string keyColumn;
        if (f.sub || f.table.empty() || !cat_.isClientTable(foldParts(f.table, f.table.size()), &keyColumn) ||
            keyColumn.empty() || !c.where)
            return std::nullopt;
        const std::string owner = f.hasAlias ? f.alias.upper() : f.table.back().upper();
        // An unqualified name counts just when the FROM has a single entry, since with more it
        // could belong to another table. A qualified one must use the alias if there is one,
        // because Oracle hides the table name behind it.
        auto isKey = [&](const Expr& e) {
            if (e.kind != EK::Column || e.outer) return false;
            if (e.name.size() == 1) return c.from.size() == 1 && lowerAscii(e.name[0].upper()) == keyColumn;
            return e.name.size() == 2 && e.name[0].upper() == owner && lowerAscii(e.name[1].upper()) == keyColumn;
        };
        // Digits alone and at most 15 of them, so std::stoll cannot overflow. A negative number is
        // parsed as a sign applied to a number and therefore does not match.
        auto whole = [](const Expr& e) {
            return e.kind == EK::Number && !e.text.empty() && e.text.size() < 16 &&
                   std::all_of(e.text.begin(), e.text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        };
        // Conditions joined by AND must all hold, so one of them fixing the key is enough to
        // narrow the table. A key test under OR remains inside a single part and is passed over.
        // The first match is returned; the condition itself stays in the WHERE.
        std::vector<const Expr*> parts;
        splitAnd(c.where.get(), parts);
        for (const Expr* p : parts) {
            if (p->kind != EK::Binary || p->text != "=" || p->args.size() != 2) continue;
            const Expr &a = *p->args[0], &b = *p->args[1];
            if (isKey(a) && whole(b)) return std::stoll(b.text);
            if (isKey(b) && whole(a)) return std::stoll(a.text);
        }
        return std::nullopt;
    }

    // Resolves one FROM entry and appends it to the scope, one Source per entry and in order,
    // because fromAndWhere pairs the two lists by index. The append comes last, so the entry's own
    // printing and naming see just the sources before it. It may move the vector's storage, so
    // hold no reference to a Source across a call.
    void addSource(Scope& sc, const FromItem& f, std::optional<long long> clientKey = std::nullopt) {
        Source s;
        if (f.sub) {
            // Snapshots taken before the view is printed. If both counters are unchanged
            // afterwards, the view's rows depend on table contents alone, which is the condition
            // for keeping it as a session table.
            const int params = paramsRead_, clock = clockReads_;
            // A cached view inside another comes first in cachedViews_: filled in
            // that order, the outer one reads the inner one's table.
            QueryOut q = query(*f.sub, nullptr);  // inline views see no outer names
            s.isView = true;
            s.known = q.colsKnown;
            s.viewCols = q.cols;
            s.match = f.hasAlias ? f.alias.upper() : std::string();
            s.emitName = uniqueName(sc, f.hasAlias ? f.alias.folded() : "q__" + std::to_string(++generated_));
            s.fromSql = "(" + q.sql + ") " + pr_.ident(s.emitName);
            if (paramsRead_ == params && clockReads_ == clock && pr_.dialect() == Dialect::SQLite &&
                materialised(*f.sub)) {
                ++standaloneViews_;
                if (cacheViews_) {
                    char name[32];
                    // The name is a hash of the printed text, so the same view written twice gets
                    // one table and one entry in the list. An inner cached view already appears in
                    // q.sql by its own table name, so the outer text refers to that table.
                    std::snprintf(name, sizeof name, "r20__visao_%016zx", std::hash<std::string>{}(q.sql));
                    if (std::none_of(cachedViews_.begin(), cachedViews_.end(),
                                     [&](const Translation::CachedView& v) { return v.table == name; }))
                        cachedViews_.push_back({name, q.sql});
                    s.fromSql = std::string("temp.") + name + " " + pr_.ident(s.emitName);
                }
            }
        } else if (f.table.size() == 1 && !f.table[0].quoted && f.table[0].upper() == "DUAL") {
            // An unquoted DUAL without a schema adds no FROM text. It still gets a Source, so the
            // indexes keep matching the FROM list and a bare * can be answered.
            s.dual = true;
            s.match = f.hasAlias ? f.alias.upper() : "DUAL";
        } else {
            s.folded = foldParts(f.table, f.table.size());
            s.known = cat_.hasTable(s.folded);
            if (s.known) s.tableCols = tableColumns(s.folded);
            s.match = f.hasAlias ? f.alias.upper() : f.table.back().upper();
            // Set just for a table without an alias. It makes SCHEMA.TABLE.COLUMN resolve, while a
            // table that has an alias cannot be reached by its full name.
            if (!f.hasAlias) s.tableMatch = dotted(f.table);
            s.emitName = uniqueName(sc, f.hasAlias ? f.alias.folded() : s.folded);
            s.fromSql = cat_.isClientTable(s.folded) ? pr_.clientTable(s.folded, s.emitName, cat_, clientKey, arrays_)
                                                     : pr_.fromTable(s.folded, s.emitName, cat_);
            noteTable(s.folded);
        }
        sc.sources.push_back(std::move(s));
    }

    // A view SQLite computes whole before the query reads it (DISTINCT, GROUP BY,
    // aggregates, set operators); any other it merges into the query, which then
    // reaches the view's tables by their indexes: read from a table it could not.
    static bool materialised(const Query& q) {
        if (q.cores.size() != 1) return true;
        const SelectCore& c = q.cores[0];
        if (c.distinct || !c.groupBy.empty() || c.having) return true;
        return std::any_of(c.items.begin(), c.items.end(),
                           [](const SelectItem& it) { return it.expr && hasAggregate(*it.expr); });
    }

    // Whether a known source has the column (Oracle form of the name).
    bool has(const Source& s, const std::string& name) {
        // View columns are compared in Oracle's form and table columns in lower case, the form the
        // catalog uses. The answer means something just for a known source; callers test known
        // first.
        if (s.isView) {
            for (const Col& c : s.viewCols)
                if (c.name == name) return true;
            return false;
        }
        const std::string low = lowerAscii(name);
        return std::find(s.tableCols.begin(), s.tableCols.end(), low) != s.tableCols.end();
    }

    // Prints a column already found. cur is the scope being printed and owner the one whose source
    // idx holds the column; they differ for a correlated reference. A view's column brings along
    // its type and the parameter it stands for, so later conversions treat it as they would inside
    // the view.
    Out ref(const Expr& e, Scope& cur, Scope& owner, int idx, const std::string& name) {
        Source& s = owner.sources[static_cast<std::size_t>(idx)];
        Out o;
        o.src = Out::Src::Column;
        if (s.isView) {
            for (const Col& c : s.viewCols)
                if (c.name == name) {
                    o.type = c.type;
                    o.param = c.param;
                }
            o.sql = pr_.ident(s.emitName) + "." + pr_.viewColumn(name);
        } else {
            const std::string low = lowerAscii(name);
            o.type = tyOf(cat_.columnType(s.folded, low));
            o.sql = pr_.ident(s.emitName) + "." + pr_.ident(low);
        }
        // fromAndWhere turns (+) into a LEFT JOIN of its own FROM, so the mark makes sense only in
        // a WHERE condition on a table of the same SELECT. In a select item, an ON clause or a
        // subquery that points outward it is refused.
        if (e.outer && (&owner != &cur || !cur.inWhere))
            fail("(+) só é aceito em condições do WHERE da própria consulta: " + dotted(e.name));
        if (owner.collect) owner.collect->push_back(Ref{idx, e.outer});
        return o;
    }

    // Resolves a name by its number of parts, innermost scope first. What names no column may be a
    // function without arguments: USER and the clock names with one part, a stored routine with
    // two or three.
    Out column(const Expr& e, Scope& cur) {
        const Name& n = e.name;
        if (n.size() == 1) {
            const std::string name = n[0].upper();
            for (Scope* s = &cur; s; s = s->parent) {
                // hits are known sources that have the column; unknown are tables outside the
                // catalog, which might have it. One hit and no unknown settles it, as does no hit
                // and one unknown. A hit beside an unknown table is refused, since the name could
                // be ambiguous. With neither, the search moves to the enclosing query.
                std::vector<int> hits, unknown;
                for (std::size_t i = 0; i < s->sources.size(); ++i) {
                    const Source& src = s->sources[i];
                    if (src.dual) continue;
                    if (!src.known) unknown.push_back(static_cast<int>(i));
                    else if (has(src, name)) hits.push_back(static_cast<int>(i));
                }
                if (hits.size() > 1) fail("coluna ambígua (ORA-00918): " + n[0].text);
                if (hits.size() == 1 && unknown.empty()) return ref(e, cur, *s, hits[0], name);
                if (hits.empty() && unknown.size() == 1) return ref(e, cur, *s, unknown[0], name);
                if (!unknown.empty())
                    fail("não é possível saber a tabela da coluna " + n[0].text + " (tabela fora do catálogo)");
            }
            // Reached after every scope has failed, so a real column called USER or SYSDATE wins
            // over the built-in meaning. A quoted name is not taken as a built-in at all.
            if (e.outer) fail("(+) em nome que não é coluna: " + n[0].text);
            if (!n[0].quoted) {
                if (name == "USER") return fn("ora_user", {}, Ty::Text);
                if (name == "SYSDATE" || name == "CURRENT_DATE" || name == "SYSTIMESTAMP" ||
                    name == "CURRENT_TIMESTAMP")
                    return fn("ora_sysdate", {}, Ty::Date);
                if (name == "ROWNUM" || name == "ROWID" || name == "LEVEL" || name == "UID")
                    fail(name + " não suportado");
            }
            fail("coluna desconhecida: " + n[0].text);
        }
        if (n.size() == 2) {
            const std::string q = n[0].upper(), name = n[1].upper();
            for (Scope* s = &cur; s; s = s->parent) {
                std::vector<int> hits, unknown;
                bool any = false;
                for (std::size_t i = 0; i < s->sources.size(); ++i) {
                    const Source& src = s->sources[i];
                    if (src.match != q) continue;
                    any = true;
                    if (src.dual) fail("coluna de DUAL não suportada: " + dotted(n));
                    if (!src.known) unknown.push_back(static_cast<int>(i));
                    else if (has(src, name)) hits.push_back(static_cast<int>(i));
                }
                // A scope with no source of that name passes the search outward. Once the
                // qualifier matches, the search ends here: a missing column is an error even if an
                // outer query uses the same alias and has the column.
                if (!any) continue;
                if (hits.size() > 1) fail("coluna ambígua (ORA-00918): " + dotted(n));
                if (hits.size() == 1 && unknown.empty()) return ref(e, cur, *s, hits[0], name);
                if (hits.empty() && unknown.size() == 1) return ref(e, cur, *s, unknown[0], name);
                if (!unknown.empty()) fail("apelido repetido com tabela fora do catálogo: " + dotted(n));
                fail("coluna desconhecida (ORA-00904): " + dotted(n));
            }
            if (name == "NEXTVAL" || name == "CURRVAL") fail("sequência não suportada: " + dotted(n));
            if (e.outer) fail("(+) em nome que não é coluna: " + dotted(n));
            // No source matches the qualifier, so a name such as PKG.F is taken for a routine
            // called without parentheses. Its result type is unknown, so no conversion is based on
            // it.
            return routineCall(pr_.routine(n), {}, Ty::Unknown);
        }
        if (n.size() == 3) {
            const std::string tm = n[0].upper() + "." + n[1].upper(), name = n[2].upper();
            for (Scope* s = &cur; s; s = s->parent)
                for (std::size_t i = 0; i < s->sources.size(); ++i)
                    if (s->sources[i].tableMatch == tm) {
                        // For a table outside the catalog the column is accepted as written, since
                        // the full name leaves no doubt about which table is meant.
                        if (s->sources[i].known && !has(s->sources[i], name))
                            fail("coluna desconhecida (ORA-00904): " + dotted(n));
                        return ref(e, cur, *s, static_cast<int>(i), name);
                    }
            // The first two parts name a catalog table that is not in any visible FROM. Without
            // this test the name would be printed as a routine call and the mistake would surface
            // much later.
            if (cat_.hasTable(foldParts(n, 2))) fail("tabela fora do FROM: " + dotted(n));
            if (e.outer) fail("(+) em nome que não é coluna: " + dotted(n));
            return routineCall(pr_.routine(n), {}, Ty::Unknown);
        }
        fail("nome com partes demais: " + dotted(n));
    }

    // ---- conversions Oracle makes implicitly ----------------------------------

    Out numberLiteral(const Out& s) const {
        // Converts during translation, so the target compares numbers without a run-time call. A
        // negative value is marked as no atom, so paren() keeps its sign apart from an operator
        // before it.
        try {
            ora::Dec d = ora::parseNumber(s.lit);
            Out o;
            o.sql = ora::numberText(d);
            o.type = Ty::Number;
            o.src = Out::Src::NumberLit;
            o.atom = !d.neg;
            return o;
        } catch (const ora::OraError&) {
            return wrap("ora_to_number", s, Ty::Number);  // fails at run time, as in Oracle
        }
    }

    // A NULL takes the type of its use, as Oracle's does; PostgreSQL fixes an
    // untyped NULL of an inline view's column, or a CASE of NULLs, as text.
    // (A bare NULL literal takes its place's type there by itself.)
    Out typedAs(Out o, Ty t) const {
        // Leaves everything alone except a value of type Null whose text is more than the bare
        // word, on a target that needs types. A CASE of NULLs used against a number column is such
        // a value; it leaves here typed as Number.
        if (!pr_.needsTypes() || o.type != Ty::Null || o.sql == "NULL" ||
            (t != Ty::Number && t != Ty::Date && t != Ty::Text))
            return o;
        o.sql = pr_.param(o.sql, t);
        o.type = t;
        o.src = Out::Src::Other;
        return o;
    }

    // Converts `other` to the type of `typed` where Oracle would. A parameter
    // compared with a typed value takes that type for the result's hints.
    void coerceOne(const Out& typed, Out& other) {
        // Only other changes; typed is the side that sets the rule. Call it directly when the
        // typed side is already printed or must stay as it is, as for the operand of a CASE, and
        // use coerce() when either side may be the one to convert.
        other = typedAs(other, typed.type);
        // Must come before the conversions below, because a wrapped value no longer carries its
        // parameter name. emplace keeps the first type recorded, so a later comparison with
        // another type does not change it.
        if (!other.param.empty() && (typed.type == Ty::Date || typed.type == Ty::Number || typed.type == Ty::Text))
            paramTypes_.emplace(other.param, typed.type);
        if (typed.type == Ty::Date) {
            if (other.src == Out::Src::StringLit || (other.type == Ty::Text && other.src != Out::Src::Param))
                other = wrap("ora_to_date", other, Ty::Date);
        } else if (typed.type == Ty::Number) {
            if (other.src == Out::Src::StringLit) other = numberLiteral(other);
            else if (other.type == Ty::Text && other.src != Out::Src::Param)
                other = wrap("ora_to_number", other, Ty::Number);
            // A text bound for a number column is read as a number (ORA-01722 when it is not
            // one); SQLite would compare it as text. PostgreSQL casts the parameter instead.
            else if (other.src == Out::Src::Param && other.type == Ty::Unknown && typed.src == Out::Src::Column &&
                     !pr_.needsTypes())
                other = wrap("ora_to_number", other, Ty::Number);
        } else if (typed.type == Ty::Text && typed.src == Out::Src::Column) {
            if (other.src == Out::Src::Param) other = wrap("ora_param_text", other, Ty::Text);
        }
    }
    // Tries both directions. For a date column against '2024-01-31', the first call wraps the
    // literal in ora_to_date and the second finds two dates and does nothing. When textVsParam
    // applies, both calls are skipped, since the run-time routine already settles how the two
    // compare.
    void coerce(Out& a, Out& b) {
        if (textVsParam(a, b) || textVsParam(b, a)) return;
        coerceOne(a, b);
        coerceOne(b, a);
    }
    // Text compared with a parameter of unknown type: Oracle converts the text to a
    // number when the bound value is one, so the value bound decides at run time.
    bool textVsParam(Out& text, const Out& param) {
        // Changes the text side and leaves the parameter alone. Once a pass knows the parameter's
        // type, as the second one can, this returns false and the ordinary conversions apply.
        if (param.src != Out::Src::Param || param.type != Ty::Unknown || text.type != Ty::Text ||
            text.src == Out::Src::Param)
            return false;
        text = fn("ora_tn", withParamName({text, param}, param), Ty::Unknown);
        return true;
    }

    // SQLite binds a date as ISO text: a function whose meaning depends on the
    // bound type is told the parameter's name, and the session says which are dates.
    std::vector<Out> withParamName(std::vector<Out> args, const Out& param) const {
        if (!pr_.needsTypes()) {
            Out name{pr_.stringLiteral(param.param), Ty::Text};
            args.push_back(std::move(name));
        }
        return args;
    }
    static bool untypedParam(const Out& o) { return o.src == Out::Src::Param && o.type == Ty::Unknown; }
    // An untyped parameter where the server must know a type and any bound value can go (IS NULL).
    Out anyTyped(Out o) const {
        if (pr_.needsTypes() && untypedParam(o)) o.sql = pr_.param(o.sql, Ty::Text);
        return o;
    }

    // A value converted to the type of a result (DECODE, NVL: the first one decides).
    Out toType(Out v, Ty t) const {
        // Unlike coerceOne it records no parameter type, and it converts just the cases listed: a
        // text column wanted as a number or a date, for one, passes through unchanged. In
        // NVL(name, 5) the 5 becomes text through ora_num_to_char.
        if (t == Ty::Text) {
            if (v.type == Ty::Number) return wrap("ora_num_to_char", v, Ty::Text);
            if (v.src == Out::Src::Param) return wrap("ora_param_text", v, Ty::Text);
        } else if (t == Ty::Number) {
            if (v.src == Out::Src::StringLit) return numberLiteral(v);
        } else if (t == Ty::Date) {
            if (v.src == Out::Src::StringLit) return wrap("ora_to_date", v, Ty::Date);
        }
        return v;
    }

    Out text(Out o) const {
        if (o.type == Ty::Date) return wrap("ora_date_to_char", o, Ty::Text);
        return o;
    }
    // An argument a text function reads as text (PostgreSQL needs the conversion spelled).
    Out textArg(Out o) const {
        o = text(o);
        if (pr_.needsTypes() && o.type != Ty::Text) o.sql = pr_.concatOperand(o.sql, o.type);
        return o;
    }

    // Makes an operand usable in arithmetic. A parameter is recorded as a number as a side effect,
    // so call this when the value really is used as one. A date comes back unchanged, which is why
    // the sign and operator code test for dates themselves.
    Out numeric(Out o) {
        o = typedAs(o, Ty::Number);
        if (o.type == Ty::Text) return wrap("ora_to_number", o, Ty::Number);
        if (o.src == Out::Src::Param && o.type == Ty::Unknown) {
            paramTypes_.emplace(o.param, Ty::Number);
            if (pr_.needsTypes()) o.sql = "CAST(" + o.sql + " AS numeric)";
        }
        return o;
    }

    // ---- expressions -----------------------------------------------------------

    std::vector<Out> args(const Expr& e, Scope& sc) {
        std::vector<Out> v;
        for (const auto& a : e.args) v.push_back(expr(*a, sc));
        return v;
    }

    Out expr(const Expr& e, Scope& sc) {
        // Printing recurses with the nesting of the statement, whose depth the text decides.
        // Testing the room at each level turns a statement that is too deep into a
        // TranslationError instead of a stack overflow.
        if (stackRoom() < kStackReserve) fail("aninhamento profundo demais para a pilha desta thread");
        switch (e.kind) {
        case EK::Number: {
            Out o{e.text, Ty::Number};
            o.src = Out::Src::NumberLit;
            return o;
        }
        case EK::String: {
            Out o{pr_.stringLiteral(e.text), Ty::Text};
            o.src = Out::Src::StringLit;
            o.lit = e.text;
            return o;
        }
        case EK::Null: return Out{"NULL", Ty::Null};
        case EK::Param: {
            ++paramsRead_;
            Out o;
            o.src = Out::Src::Param;
            o.param = upperAscii(e.text);
            Ty known = Ty::Unknown;
            if (knownParams_) {
                auto it = knownParams_->find(o.param);
                if (it != knownParams_->end()) known = it->second;
            }
            std::string value = ":" + e.text;
            // In a batched run the parameter reads its column in the key table. The lookup goes
            // through column(), so a subquery finds the key table of an enclosing SELECT and the
            // mention enters the condition's refs. Just the text is taken: the value keeps its
            // Param origin, so it is converted as it would be in a single run.
            if (paramColumns_) {
                if (auto it = paramColumns_->find(o.param); it != paramColumns_->end()) {
                    Expr col(EK::Column);
                    col.name = it->second;
                    value = column(col, sc).sql;
                }
            }
            o.sql = pr_.param(value, known);
            // Where the printer needs no types the parameter stays Unknown even if a use suggests
            // one, because the bound value decides at run time.
            o.type = pr_.needsTypes() ? known : Ty::Unknown;
            return o;
        }
        case EK::Column: return column(e, sc);
        case EK::Call: return call(e, sc);
        case EK::Unary: {
            Out x = expr(*e.args[0], sc);
            if (e.text == "NOT") return Out{"NOT " + paren(x), Ty::Unknown, false};
            if (x.type == Ty::Date) fail("sinal aplicado a uma data");
            return Out{e.text + paren(numeric(x)), Ty::Number, false};
        }
        case EK::Binary: return binary(e, sc);
        case EK::Between: {
            Out x = expr(*e.args[0], sc), lo = expr(*e.args[1], sc), hi = expr(*e.args[2], sc);
            // Each bound is converted on its own, so a date column between two string literals
            // gets ora_to_date around both. x is adjusted in place, and hi meets it as the
            // comparison with lo left it.
            coerce(x, lo);
            coerce(x, hi);
            return Out{paren(x) + (e.negated ? " NOT" : "") + " BETWEEN " + paren(lo) + " AND " + paren(hi),
                       Ty::Unknown, false};
        }
        case EK::In: {
            Out x = expr(*e.args[0], sc);
            std::string list;
            if (e.sub) {
                // The subquery gets this scope as its parent and may refer to the outer row. Its
                // column is compared as it stands, without conversion.
                list = query(*e.sub, &sc).sql;
            } else {
                // Text against a list holding numbers compares as numbers, as "=" would.
                const bool numbers = std::any_of(e.args.begin() + 1, e.args.end(),
                                                 [](const ExprPtr& a) { return a->kind == EK::Number; });
                // Decided once, before the loop, because x is printed once and compared with the
                // whole list. For CODE IN (1, 2) with a text column, x becomes ora_to_number(code)
                // and the items stay numbers.
                if (numbers && x.type == Ty::Text && x.src != Out::Src::StringLit && x.src != Out::Src::Param)
                    x = wrap("ora_to_number", x, Ty::Number);
                for (std::size_t i = 1; i < e.args.size(); ++i) {
                    Out v = expr(*e.args[i], sc);
                    // x is not changed inside the loop; just the item is. When x is an untyped
                    // parameter and the item is text, as in :P IN ('A', 'B'), the item goes
                    // through the run-time comparison routine instead of a fixed conversion.
                    if (!textVsParam(v, x)) coerceOne(x, v);
                    list += (i > 1 ? ", " : "") + v.sql;
                }
            }
            return Out{paren(x) + (e.negated ? " NOT IN (" : " IN (") + list + ")", Ty::Unknown, false};
        }
        case EK::Like: {
            auto likeText = [this](Out o) {
                return o.type == Ty::Number ? wrap("ora_num_to_char", o, Ty::Text) : textArg(o);
            };
            Out x = likeText(expr(*e.args[0], sc)), p = likeText(expr(*e.args[1], sc));
            std::string s = paren(x) + (e.negated ? " NOT LIKE " : " LIKE ") + paren(p);
            if (e.args.size() > 2) s += " ESCAPE " + paren(expr(*e.args[2], sc));
            else s += pr_.likeWithoutEscape();
            return Out{s, Ty::Unknown, false};
        }
        case EK::IsNull: {
            Out x = anyTyped(expr(*e.args[0], sc));
            return Out{paren(x) + (e.negated ? " IS NOT NULL" : " IS NULL"), Ty::Unknown, false};
        }
        case EK::Exists:
            return Out{std::string(e.negated ? "NOT " : "") + "EXISTS (" + query(*e.sub, &sc).sql + ")", Ty::Unknown,
                       false};
        case EK::Case: return caseExpr(e, sc);
        case EK::Subquery: {
            QueryOut q = query(*e.sub, &sc);
            // The type comes from the first column, so a scalar subquery on a date column takes
            // part in date arithmetic and comparisons. The parentheses are already in the text,
            // hence an atom.
            return Out{"(" + q.sql + ")", q.cols.empty() ? Ty::Unknown : q.cols[0].type};
        }
        case EK::List: {
            std::vector<Out> v = args(e, sc);
            std::string s = "(";
            for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i].sql;
            return Out{s + ")", Ty::Unknown};
        }
        }
        fail("expressão não suportada");
    }

    // The printer may have its own way to write a concatenation; when it returns nothing, the
    // support function is called. The operands must have been through text() and concatOperand
    // before they get here.
    Out concatOf(const std::vector<Out>& parts) const {
        std::vector<std::string> operands;
        for (const Out& o : parts) operands.push_back(o.sql);
        if (std::optional<std::string> s = pr_.concat(operands)) return Out{*s, Ty::Text};
        return fn("ora_concat", parts, Ty::Text);
    }

    // Collects a || b || c into one list of three operands, so the result is one concatenation
    // instead of a nest of them. Dates are turned into text first, as Oracle does.
    void flattenConcat(const Expr& e, Scope& sc, std::vector<Out>& parts) {
        if (e.kind == EK::Binary && e.text == "||") {
            flattenConcat(*e.args[0], sc, parts);
            flattenConcat(*e.args[1], sc, parts);
        } else {
            Out o = text(expr(e, sc));
            o.sql = pr_.concatOperand(o.sql, o.type);
            parts.push_back(o);
        }
    }

    // The order of the tests matters. Concatenation, logic and comparison leave first; then come
    // the date forms, then the parameters whose bound type is open, and what remains must be plain
    // numbers.
    Out binary(const Expr& e, Scope& sc) {
        const std::string& op = e.text;
        if (op == "||") {
            std::vector<Out> parts;
            flattenConcat(e, sc, parts);
            return concatOf(parts);
        }
        Out l = expr(*e.args[0], sc), r = expr(*e.args[1], sc);
        if (op == "AND" || op == "OR") return Out{paren(l) + " " + op + " " + paren(r), Ty::Unknown, false};
        if (op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=") {
            coerce(l, r);
            return Out{paren(l) + " " + op + " " + paren(r), Ty::Unknown, false};
        }
        if (op == "/") {
            if (l.type == Ty::Date || r.type == Ty::Date) fail("divisão de data");
            return fn("ora_div", {l, r}, Ty::Number);
        }
        // + - * : date arithmetic counts in days
        if (op == "+" && l.type == Ty::Date && r.type != Ty::Date) return fn("ora_date_add", {l, numeric(r)}, Ty::Date);
        // 5 + SYSDATE is as valid as SYSDATE + 5. The operands are swapped because ora_date_add
        // takes the date first. Subtracting days, just below, is the same call with the number
        // negated.
        if (op == "+" && r.type == Ty::Date && l.type != Ty::Date) return fn("ora_date_add", {r, numeric(l)}, Ty::Date);
        if (op == "-" && l.type == Ty::Date && r.type == Ty::Date) return fn("ora_date_diff", {l, r}, Ty::Number);
        if (op == "-" && l.type == Ty::Date)
            return fn("ora_date_add", {l, Out{"-" + paren(numeric(r)), Ty::Number, false}}, Ty::Date);
        // A parameter's bound type decides: a date plus days, or a number. The
        // sum is of the parameter's type, so it goes on as the parameter would.
        auto paramPlus = [&](const Out& p, Out days) {
            // Origin and parameter name are put back after the call. In :D + 1 compared with a
            // date column, coerceOne can then still record D as a date; as an ordinary call result
            // it would lose that hint.
            Out o = fn("ora_padd", withParamName({p, std::move(days)}, p), Ty::Unknown);
            o.src = Out::Src::Param;
            o.param = p.param;
            return o;
        };
        // With two untyped parameters, as in :A + :B, the left one stays open and the right one is
        // taken as the number of days, so B is recorded as a number while A is not.
        if ((op == "+" || op == "-") && untypedParam(l) && r.type != Ty::Date)
            return paramPlus(l, op == "-" ? Out{"-" + paren(numeric(r)), Ty::Number, false} : numeric(r));
        if (op == "+" && untypedParam(r) && l.type != Ty::Date) return paramPlus(r, numeric(l));
        if (op == "-" && untypedParam(l) && r.type == Ty::Date) {
            paramTypes_.emplace(l.param, Ty::Date);  // only a date less a date is valid
            return fn("ora_date_diff", {Out{pr_.param(l.sql, Ty::Date), Ty::Date}, r}, Ty::Number);
        }
        // What reaches this point with a date has no meaning in Oracle: a sum of two dates, a
        // product with a date, or a number less a date.
        if (l.type == Ty::Date || r.type == Ty::Date) fail("operação inválida com data: " + op);
        l = numeric(l);
        r = numeric(r);
        // Plain operators when the target computes decimals exactly. Otherwise the support
        // functions do the sum, because binary floating point would turn 0.1 + 0.2 into something
        // other than 0.3.
        if (pr_.exactArithmetic()) return Out{paren(l) + " " + op + " " + paren(r), Ty::Number, false};
        return fn(op == "+" ? "ora_add" : op == "-" ? "ora_sub" : "ora_mul", {l, r}, Ty::Number);
    }

    // args holds the operand if there is one, then WHEN and THEN in pairs, then the ELSE. The
    // branches are kept aside before printing because the type of the whole may come from a later
    // branch, and earlier NULL results need that type too.
    Out caseExpr(const Expr& e, Scope& sc) {
        std::string s = "CASE";
        std::size_t i = 0;
        Out operand;
        if (e.hasOperand) {
            operand = expr(*e.args[0], sc);
            s += " " + paren(operand);
            i = 1;
        }
        const std::size_t end = e.args.size() - (e.hasElse ? 1 : 0);
        Ty t = Ty::Unknown;
        bool allNull = true;
        // The first result that is neither Null nor Unknown fixes the type; an Unknown one can be
        // replaced by a later branch, but a NULL does not replace it.
        auto note = [&](Ty r) {
            if ((t == Ty::Unknown || t == Ty::Null) && r != Ty::Null) t = r;
            allNull = allNull && r == Ty::Null;
        };
        std::vector<std::pair<std::string, Out>> branches;  // WHEN text (empty for ELSE), result
        for (; i + 1 < end; i += 2) {
            Out w = expr(*e.args[i], sc);
            // The operand's text is already in s, so the WHEN value is the side that converts. A
            // searched CASE has conditions here, and those need no conversion.
            if (e.hasOperand) coerceOne(operand, w);
            Out th = expr(*e.args[i + 1], sc);
            note(th.type);
            branches.emplace_back(w.sql, std::move(th));
        }
        if (e.hasElse) {
            Out el = expr(*e.args.back(), sc);
            note(el.type);
            branches.emplace_back(std::string(), std::move(el));
        }
        for (auto& [when, result] : branches)
            s += (when.empty() ? " ELSE " : " WHEN " + when + " THEN ") + typedAs(result, t).sql;
        // Only NULLs: a NULL still, whose type its use gives.
        return Out{s + " END", allNull ? Ty::Null : t == Ty::Null ? Ty::Unknown : t};
    }

    // Prints DECODE as a CASE. Its two special rules are that the first result that is not NULL
    // sets the type of the others, and that NULL matches NULL, which a plain CASE comparison does
    // not do.
    Out decode(const Expr& e, Scope& sc) {
        if (e.args.size() < 3) fail("DECODE com argumentos de menos");
        Out x = expr(*e.args[0], sc);
        // After x come pairs of key and result, so an odd count means a default at the end.
        // DECODE(x, 1, 'a', 'b') has four arguments, three after x: one pair and the default 'b',
        // with pairsEnd at 3.
        const bool hasDefault = (e.args.size() - 1) % 2 == 1;
        const std::size_t pairsEnd = e.args.size() - (hasDefault ? 1 : 0);
        // With number and string literals as keys, CASE x WHEN k is enough. Any other key may be
        // NULL, so the long form tests each one with a null-safe equality, or with IS NULL when
        // the key is a NULL itself.
        bool simple = true;
        for (std::size_t i = 1; i < pairsEnd; i += 2) {
            EK k = e.args[i]->kind;
            if (k != EK::Number && k != EK::String) simple = false;
        }
        std::vector<Out> results;
        // All results are printed before the keys because t must be known when the first branch is
        // written.
        for (std::size_t i = 2; i < pairsEnd; i += 2) results.push_back(expr(*e.args[i], sc));
        if (hasDefault) results.push_back(expr(*e.args.back(), sc));
        Ty t = Ty::Unknown;
        for (const Out& r : results)
            if (r.type != Ty::Null) {
                t = r.type;  // the first result decides the type
                break;
            }
        std::string s = simple ? "CASE " + paren(x) : std::string("CASE");
        std::size_t k = 0;
        for (std::size_t i = 1; i < pairsEnd; i += 2, ++k) {
            Out v = expr(*e.args[i], sc);
            coerceOne(x, v);
            // coerceOne records a type for its second argument, which here is the key. A parameter
            // being decoded is the first one, so its type is recorded separately: DECODE(:P, 1,
            // ...) makes P a number.
            if (x.src == Out::Src::Param && (v.type == Ty::Number || v.type == Ty::Text || v.type == Ty::Date))
                paramTypes_.emplace(x.param, v.type);
            Out r = toType(results[k], t);
            if (simple) s += " WHEN " + v.sql + " THEN " + r.sql;
            else if (v.type == Ty::Null) s += " WHEN " + paren(anyTyped(x)) + " IS NULL THEN " + r.sql;
            else s += " WHEN " + pr_.nullSafeEqual(paren(x), paren(v)) + " THEN " + r.sql;
        }
        if (hasDefault) s += " ELSE " + toType(results.back(), t).sql;
        return Out{s + " END", t};
    }

    // Qualified names are stored routines and go out unchecked. Built-in functions are handled one
    // by one where the argument types matter; the rest are looked up in the function table, and a
    // name found nowhere is refused.
    Out call(const Expr& e, Scope& sc) {
        if (e.name.size() > 1) {
            if (e.distinct || e.starArg) fail("DISTINCT/* em chamada de " + dotted(e.name));
            return routineCall(pr_.routine(e.name), args(e, sc), Ty::Unknown);
        }
        const std::string f = e.name[0].upper();
        const std::size_t n = e.args.size();
        auto need = [&](std::size_t lo, std::size_t hi) {
            if (n < lo || n > hi) fail("número de argumentos inválido para " + f);
        };
        if ((e.distinct || e.starArg) && f != "COUNT" && f != "SUM" && f != "AVG" && f != "MIN" && f != "MAX")
            fail("DISTINCT/* em " + f);
        if (f == "COUNT") {
            if (e.starArg) return Out{"count(*)", Ty::Number};
            need(1, 1);
            return Out{"count(" + std::string(e.distinct ? "DISTINCT " : "") + expr(*e.args[0], sc).sql + ")",
                       Ty::Number};
        }
        if (f == "SUM" || f == "AVG" || f == "MIN" || f == "MAX") {
            need(1, 1);
            Out x = expr(*e.args[0], sc);
            if ((f == "SUM" || f == "AVG") && x.type == Ty::Date) fail(f + " de data");
            if (f == "SUM" || f == "AVG") x = numeric(x);
            // Oracle sums NUMBERs in decimal; SQLite's sum() adds doubles.
            const std::string name =
                (f == "SUM" || f == "AVG") && !pr_.exactArithmetic() ? "ora_" + lowerAscii(f) : lowerAscii(f);
            // MIN and MAX keep the type of their argument, so MAX of a date can be compared or
            // subtracted as a date. SUM and AVG give numbers and have refused dates above.
            return Out{name + "(" + (e.distinct ? "DISTINCT " : "") + x.sql + ")",
                       f == "MIN" || f == "MAX" ? x.type : Ty::Number};
        }
        if (f == "DECODE") return decode(e, sc);
        // Printing an argument has side effects, such as counting parameters and collecting
        // arrays, so it is done once for the cases below. The aggregates and DECODE print their
        // own and have returned by now.
        std::vector<Out> a = args(e, sc);
        if (f == "NVL") {
            need(2, 2);
            // NVL takes the type of its first argument unless that is NULL. typedAs then gives a
            // typed NULL to a target that needs one, and the second value is converted to the same
            // type.
            Ty t = a[0].type == Ty::Null ? a[1].type : a[0].type;
            return fn("coalesce", {typedAs(a[0], t), toType(a[1], t)}, t);
        }
        if (f == "NVL2") {
            need(3, 3);
            return Out{"CASE WHEN " + paren(a[0]) + " IS NOT NULL THEN " + a[1].sql + " ELSE " + a[2].sql + " END",
                       a[1].type == Ty::Null ? a[2].type : a[1].type};
        }
        if (f == "COALESCE") {
            need(1, 99);
            // SQLite's coalesce wants at least two arguments, and a single value is its own result
            // anyway.
            if (n == 1) return a[0];
            // Two types are kept: t, from the first argument, drives the conversions, while
            // ofNulls, the first real type in the list, is what NULL arguments take. With a
            // NULL-typed first argument and a number second, t stays Null and the NULL is typed as
            // a number.
            const Ty t = a[0].type;
            Ty ofNulls = t;  // the first type given, for the NULLs
            for (const auto& v : a)
                if (ofNulls == Ty::Null || ofNulls == Ty::Unknown) ofNulls = v.type;
            for (auto& v : a) v = typedAs(toType(v, t), ofNulls);
            return fn("coalesce", a, t);
        }
        if (f == "NULLIF") {
            need(2, 2);
            return fn("nullif", a, a[0].type);
        }
        if (f == "GREATEST" || f == "LEAST") {
            need(1, 99);
            if (n == 1) return a[0];
            for (std::size_t i = 1; i < a.size(); ++i) a[i] = toType(a[i], a[0].type);
            std::vector<std::string> texts;
            for (const Out& v : a) texts.push_back(paren(v));
            return Out{pr_.greatestLeast(f == "GREATEST", texts), a[0].type};
        }
        // Argument counts of the text functions come from the function table.
        const OraFunction* own = findFunction("ora_" + lowerAscii(f));
        // own is null for a name the function table lacks, so this may be called just in the
        // branches below, whose functions must be in the table. Removing one of them there would
        // make this dereference null.
        auto needOwn = [&] { need(static_cast<std::size_t>(own->minArgs), static_cast<std::size_t>(own->maxArgs)); };
        if (f == "UPPER" || f == "LOWER" || f == "INITCAP") {
            needOwn();
            return fn("ora_" + lowerAscii(f), {textArg(a[0])}, Ty::Text);
        }
        if (f == "CONCAT") {
            need(2, 2);
            Out l = text(a[0]), r = text(a[1]);
            l.sql = pr_.concatOperand(l.sql, l.type);
            r.sql = pr_.concatOperand(r.sql, r.type);
            return concatOf({l, r});
        }
        if (f == "SUBSTR" || f == "LTRIM" || f == "RTRIM" || f == "LPAD" || f == "RPAD" || f == "REPLACE" ||
            f == "TRIM") {
            needOwn();
            // Positions and lengths stay numbers: in SUBSTR everything after the first argument,
            // in LPAD and RPAD the second. The others are text, so LPAD(code, 5, '0') spells a
            // conversion for the first and third where the target needs one.
            for (std::size_t i = 0; i < a.size(); ++i)
                a[i] =
                    (f == "SUBSTR" && i > 0) || ((f == "LPAD" || f == "RPAD") && i == 1) ? text(a[i]) : textArg(a[i]);
            return fn("ora_" + lowerAscii(f), a, Ty::Text);
        }
        if (f == "INSTR" || f == "LENGTH") {
            needOwn();
            // The first two arguments of INSTR are text; what follows is a start position and an
            // occurrence, which must not become text.
            for (std::size_t i = 0; i < a.size(); ++i) a[i] = i < 2 ? textArg(a[i]) : text(a[i]);
            return fn("ora_" + lowerAscii(f), a, Ty::Number);
        }
        if (f == "TO_CHAR") {
            need(1, 2);
            const char* name = a[0].type == Ty::Date     ? "ora_date_to_char"
                               : a[0].type == Ty::Number ? "ora_num_to_char"
                                                         : "ora_to_char";
            return fn(name, a, Ty::Text);
        }
        if (f == "TRUNC" || f == "ROUND") {
            need(1, 2);
            if (a[0].type == Ty::Null)
                a[0] = Out{pr_.param(a[0].sql, Ty::Number), Ty::Number};  // NUMBER's, as on Oracle
            if (a[0].type == Ty::Date) return fn(f == "TRUNC" ? "ora_trunc_date" : "ora_round_date", a, Ty::Date);
            // ROUND of a value of unknown type is taken as a number, and a parameter in it is
            // recorded as one. TRUNC of such a value keeps the choice open and lets the routine
            // look at the value.
            if (f == "ROUND") {
                a[0] = numeric(a[0]);
                return fn("ora_round", a, Ty::Number);
            }
            if (a[0].type == Ty::Number) return fn("ora_trunc_num", a, Ty::Number);
            return fn("ora_trunc", a, Ty::Unknown);  // the value decides: ISO text is a date
        }
        if (f == "ASCII") {
            need(1, 1);
            return fn("ora_ascii", {textArg(a[0])}, Ty::Number);
        }
        if (f == "CAST") return cast(e, a[0]);
        if (f == "ABS") {
            need(1, 1);
            return fn("abs", {numeric(a[0])}, Ty::Number);
        }
        // Comes after the special cases, so a function that needs its arguments adjusted must have
        // a branch above; here they are passed on as printed and just counted.
        if (const OraFunction* p = findOracleFunction(f)) {  // one to one onto ours
            need(static_cast<std::size_t>(p->minArgs), static_cast<std::size_t>(p->maxArgs));
            return fn(p->sqlName, a, p->result);
        }
        fail("função não suportada: " + e.name[0].text);
    }

    // CAST(x AS type): the parser keeps the type's name in text, its precision and scale as arguments.
    Out cast(const Expr& e, Out x) {
        // Reads the size given at index i, or -1 when there is none. One to three digits are
        // accepted, so a size above 999 or a negative scale is refused and std::stol cannot
        // overflow.
        auto number = [&](std::size_t i) -> long {
            if (e.args.size() <= i) return -1;
            const std::string& t = e.args[i]->text;
            if (t.empty() || t.size() > 3 ||
                !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
                fail("CAST para " + e.text + " com tamanho inválido");
            return std::stol(t);
        };
        const std::string& type = e.text;
        if (type == "NUMBER" || type == "NUMERIC" || type == "DECIMAL" || type == "DEC" || type == "INTEGER" ||
            type == "INT" || type == "SMALLINT") {
            if (x.type == Ty::Null) return Out{pr_.typedNull(Ty::Number), Ty::Number};
            x = numeric(x);
            long precision = number(1), scale = number(2);
            // The integer names INTEGER, INT and SMALLINT take no size in Oracle and mean
            // NUMBER(38, 0). None of the other names accepted here contains INT.
            if (type.find("INT") != std::string::npos) {
                if (precision >= 0) fail("CAST para " + type + " com tamanho inválido");
                precision = 38, scale = 0;
            }
            // A bare NUMBER has no limits, so the converted value goes out as it is. With a
            // precision and no scale the scale is 0: NUMBER(10) calls the cast with 10 and 0.
            if (precision < 0) return x;
            if (precision < 1 || precision > 38 || scale > 127) fail("CAST para " + type + " com tamanho inválido");
            return fn(
                "ora_cast_number",
                {x, Out{std::to_string(precision), Ty::Number}, Out{std::to_string(scale < 0 ? 0 : scale), Ty::Number}},
                Ty::Number);
        }
        if (type == "VARCHAR2" || type == "VARCHAR" || type == "NVARCHAR2") {
            const long size = number(1);
            // A missing size comes back from number() as -1 and is refused by the same test as a
            // zero. A second size argument has no meaning for text.
            if (size < 1 || e.args.size() > 2) fail("CAST para " + type + " sem tamanho válido");
            if (x.type == Ty::Null) return Out{pr_.typedNull(Ty::Text), Ty::Text};
            Out t = x.type == Ty::Number ? wrap("ora_num_to_char", x, Ty::Text) : textArg(x);
            return fn("ora_cast_text", {t, Out{std::to_string(size), Ty::Number}}, Ty::Text);
        }
        if (type == "DATE") {
            if (e.args.size() > 1) fail("CAST para DATE com tamanho");
            // A date is already what is wanted. Numbers are refused as in Oracle, a NULL is given
            // the type, and anything else is converted by ora_to_date when it runs.
            if (x.type == Ty::Date) return x;
            if (x.type == Ty::Number) fail("CAST de número para DATE (ORA-00932)");
            if (x.type == Ty::Null) return Out{pr_.typedNull(Ty::Date), Ty::Date};
            return wrap("ora_to_date", x, Ty::Date);
        }
        fail("CAST para " + type + " não suportado");
    }

    // ---- queries ---------------------------------------------------------------

    // probe: the value an IN compared with the single select item (see inAsExists);
    // the comparison joins the WHERE and the item's text goes to probeItemSql.
    std::string fromAndWhere(const SelectCore& c, Scope& sc, const Out* probe = nullptr,
                             std::string* probeItemSql = nullptr) {
        // Registers the sources, prints each WHERE condition with a note of the tables it
        // mentions, and then builds the FROM, where conditions marked (+) become the ON of a LEFT
        // JOIN. All sources must be in the scope before the first condition is printed, or its
        // names would not resolve or would look unambiguous too early.
        bool ansi = false;
        for (const FromItem& f : c.from) {
            if (!f.join.empty()) ansi = true;
            addSource(sc, f, clientKey(c, f));
        }
        std::vector<const Expr*> parts;
        if (c.where) splitAnd(c.where.get(), parts);

        struct Conj {
            std::string sql;
            std::vector<Ref> refs;
            int outerSrc = -1;
        };
        std::vector<Conj> conjs;
        for (const Expr* p : parts) {
            Conj k;
            // ref() writes into k.refs through this pointer while the condition is printed. It is
            // cleared before k is moved into conjs, so nothing writes to a list that has gone
            // away.
            sc.collect = &k.refs;
            sc.inWhere = true;
            // Three special forms are tried before the general one, and the first that applies
            // wins. inClientColumn may print the column and then decline, which leaves a repeated
            // entry in refs; that does no harm, because refs are reduced to sets of sources
            // further down.
            std::optional<Out> asExists = inClientColumn(*p, sc);
            if (!asExists) asExists = inAsExists(*p, sc);
            if (!asExists) asExists = itselfOrValue(*p, sc);
            Out o = asExists ? *asExists : expr(*p, sc);
            sc.collect = nullptr;
            sc.inWhere = false;
            k.sql = paren(o);
            std::set<int> outers;
            for (const Ref& r : k.refs)
                if (r.outer) outers.insert(r.source);
            // A condition can complete the join of one optional table. With two marked tables
            // there would be no telling whose ON it belongs to.
            if (outers.size() > 1) fail("um predicado pode marcar com (+) uma tabela só (ORA-01468)");
            if (!outers.empty()) {
                if (hasOrOrIn(*p)) fail("(+) não é permitido em operando de OR ou IN (ORA-01719)");
                if (ansi) fail("(+) junto com JOIN ANSI não suportado");
                k.outerSrc = *outers.begin();
            }
            conjs.push_back(std::move(k));
        }
        // Joins the IN's comparison to this subquery's WHERE. The probe was already printed in the
        // outer scope, so just the item's mentions are collected here. It is added before the FROM
        // is built, so that outerJoins sees the item's source too.
        if (probe) {  // as "x IN (SELECT c ...)" compares: x = c, same affinity rules
            Conj k;
            sc.collect = &k.refs;
            Out item = expr(*c.items[0].expr, sc);
            sc.collect = nullptr;
            *probeItemSql = item.sql;
            k.sql = "(" + paren(*probe) + " = " + paren(item) + ")";
            conjs.push_back(std::move(k));
        }

        const int n = static_cast<int>(sc.sources.size());
        // For each source: whether a (+) makes it optional, which other sources its ON refers to,
        // and the ON conditions. For a.id = b.id(+), b is optional, deps of b holds a, and the
        // condition moves from the WHERE to the join of b. A test such as b.kind(+) = 1 moves too,
        // without adding a dependency.
        std::vector<bool> optional(static_cast<std::size_t>(n), false);
        std::vector<std::set<int>> deps(static_cast<std::size_t>(n));
        std::vector<std::vector<std::string>> on(static_cast<std::size_t>(n));
        for (const Conj& k : conjs) {
            if (k.outerSrc < 0) continue;
            auto o = static_cast<std::size_t>(k.outerSrc);
            optional[o] = true;
            on[o].push_back(k.sql);
            for (const Ref& r : k.refs)
                if (r.source != k.outerSrc) deps[o].insert(r.source);
        }
        std::string from;
        std::vector<std::string> where;
        for (const Conj& k : conjs)
            if (k.outerSrc < 0) where.push_back(k.sql);

        // ANSI joins are printed in their written order, since their meaning depends on it. No
        // condition carries (+) here, because the loop above has refused that mixture.
        if (ansi) {
            for (std::size_t i = 0; i < c.from.size(); ++i) {
                const Source& s = sc.sources[i];
                if (s.dual) fail("DUAL em JOIN ANSI não suportado");
                const std::string& j = c.from[i].join;
                if (i == 0) from = s.fromSql;
                else if (j.empty()) from += ", " + s.fromSql;
                else from += " " + (j == "INNER" ? std::string("JOIN") : j + " JOIN") + " " + s.fromSql;
                // inWhere is false by now, so a (+) inside an ON clause is refused by ref().
                if (c.from[i].on) from += " ON " + expr(*c.from[i].on, sc).sql;
            }
        } else if (std::find(optional.begin(), optional.end(), true) == optional.end()) {
            for (const Source& s : sc.sources)
                if (!s.dual) from += (from.empty() ? "" : ", ") + s.fromSql;
        } else {
            from = outerJoins(
                sc, conjs.size(), [&](std::size_t i) -> const std::vector<Ref>& { return conjs[i].refs; },
                [&](std::size_t i) { return conjs[i].outerSrc >= 0; }, optional, deps, on);
        }
        std::string s;
        // With nothing but DUAL in the FROM the clause disappears: SELECT 1 FROM DUAL becomes
        // SELECT 1, which SQLite and PostgreSQL both accept.
        if (!from.empty()) s += " FROM " + from;
        if (!where.empty()) {
            s += " WHERE ";
            for (std::size_t i = 0; i < where.size(); ++i) s += (i ? " AND " : "") + where[i];
        }
        return s;
    }

    // Inner tables first, then the LEFT JOINs in dependency order. An inner table
    // that meets the others only through optional tables goes after the joins,
    // where its condition can use an index.
    template <class RefsOf, class IsOuter>
    std::string outerJoins(Scope& sc, std::size_t nConj, RefsOf refsOf, IsOuter isOuter,
                           const std::vector<bool>& optional, const std::vector<std::set<int>>& deps,
                           const std::vector<std::vector<std::string>>& on) {
        const int n = static_cast<int>(sc.sources.size());
        {  // optional tables that wait on each other (ORA-01416)
            std::set<int> left;
            for (int i = 0; i < n; ++i)
                if (optional[static_cast<std::size_t>(i)]) left.insert(i);
            // Takes away, round after round, the optional tables that wait on no other one still
            // in the set. What is left when a round removes nothing forms a cycle: a.x(+) = b.x
            // together with b.y(+) = a.y leaves both a and b, and no join order could serve them.
            for (bool progress = true; progress;) {
                progress = false;
                for (auto it = left.begin(); it != left.end();) {
                    bool ready = true;
                    for (int d : deps[static_cast<std::size_t>(*it)])
                        if (left.count(d)) ready = false;
                    if (ready) {
                        it = left.erase(it);
                        progress = true;
                    } else {
                        ++it;
                    }
                }
            }
            if (!left.empty()) fail("duas tabelas não podem ter junção externa uma com a outra (ORA-01416)");
        }
        // Tables that some ON refers to. They have to stand before that LEFT JOIN and so can never
        // go to the late group.
        std::set<int> depTargets;
        for (int i = 0; i < n; ++i)
            if (optional[static_cast<std::size_t>(i)])
                depTargets.insert(deps[static_cast<std::size_t>(i)].begin(), deps[static_cast<std::size_t>(i)].end());
        // Sorts the mandatory tables into those before the LEFT JOINs and those after. Take a.id =
        // b.id(+) AND b.k = c.k: a has no ordinary condition that links it and goes early, while c
        // is linked just through the optional b and goes late, where b.k is already available.
        std::vector<int> early, late;
        for (int i = 0; i < n; ++i) {
            const Source& s = sc.sources[static_cast<std::size_t>(i)];
            if (s.dual || optional[static_cast<std::size_t>(i)]) continue;
            bool linked = false, onlyViaOptional = true;
            for (std::size_t k = 0; k < nConj; ++k) {
                if (isOuter(k)) continue;
                std::set<int> srcs;
                for (const Ref& r : refsOf(k)) srcs.insert(r.source);
                // A condition on table i alone says nothing about the join order, so it counts
                // just when it also mentions another source.
                if (!srcs.count(i) || srcs.size() < 2) continue;
                linked = true;
                bool viaOptional = false;
                for (int x : srcs)
                    if (optional[static_cast<std::size_t>(x)]) viaOptional = true;
                if (!viaOptional) onlyViaOptional = false;
            }
            if (linked && onlyViaOptional && !depTargets.count(i)) late.push_back(i);
            else early.push_back(i);
        }
        // A LEFT JOIN needs something on its left, so when every mandatory table would go late,
        // the first is brought forward.
        if (early.empty() && !late.empty()) {
            early.push_back(late.front());
            late.erase(late.begin());
        }
        if (early.empty()) fail("(+) sem tabela obrigatória na consulta");
        std::string from;
        std::set<int> placed(early.begin(), early.end());
        for (int i : early)
            from += (from.empty() ? "" : pr_.innerJoinBeforeOuter()) + sc.sources[static_cast<std::size_t>(i)].fromSql;
        std::vector<int> pending;
        for (int i = 0; i < n; ++i)
            if (optional[static_cast<std::size_t>(i)]) pending.push_back(i);
        // Adds one optional table per round, the first in FROM order whose dependencies are all
        // placed. The cycle test above ensures that one can be found; the failure is a guard in
        // case that reasoning is ever broken by a change.
        while (!pending.empty()) {
            auto it = std::find_if(pending.begin(), pending.end(), [&](int o) {
                for (int d : deps[static_cast<std::size_t>(o)])
                    if (!placed.count(d)) return false;
                return true;
            });
            if (it == pending.end()) fail("ordem das junções externas");
            const int o = *it;
            std::string cond;
            for (const std::string& c : on[static_cast<std::size_t>(o)]) cond += (cond.empty() ? "" : " AND ") + c;
            from += " LEFT JOIN " + sc.sources[static_cast<std::size_t>(o)].fromSql + " ON " + cond;
            placed.insert(o);
            pending.erase(it);
        }
        for (int i : late) from += pr_.lateInnerJoin() + sc.sources[static_cast<std::size_t>(i)].fromSql;
        return from;
    }

    // Oracle's name of an unaliased expression: its text in upper case, no blanks.
    static std::string defaultName(const std::string& src) {
        // Text inside quotes keeps its case and blanks. From nvl(x, 'a b') the name is NVL(X,'a
        // b'). A doubled quote closes and reopens the quoted part, which copies it unchanged.
        std::string r;
        char quote = 0;
        for (char c : src) {
            if (quote) {
                r += c;
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
                r += c;
            } else if (!std::isspace(static_cast<unsigned char>(c))) {
                r += upperAscii(c);
            }
        }
        return r;
    }

    // Returns false when the columns of the source are unknown, and true without adding anything
    // for DUAL. The caller passes temporary lists, because for a * over several sources some may
    // already have been expanded when one fails.
    bool expandStar(const Source& s, std::vector<std::string>& items, std::vector<Col>& cols) {
        if (s.dual) return true;
        if (!s.known) return false;
        if (s.isView) {
            for (const Col& c : s.viewCols) {
                items.push_back(pr_.ident(s.emitName) + "." + pr_.viewColumn(c.name) + " AS " + pr_.resultName(c.name));
                cols.push_back(c);
            }
        } else {
            for (const std::string& c : s.tableCols) {
                std::string name = upperAscii(c);
                items.push_back(pr_.ident(s.emitName) + "." + pr_.ident(c) + " AS " + pr_.resultName(name));
                cols.push_back(Col{name, tyOf(cat_.columnType(s.folded, c))});
            }
        }
        return true;
    }

    // A conjunct "x IN (SELECT c FROM ...)" of a WHERE, printed as
    // "EXISTS (SELECT 1 FROM ... WHERE ... AND x = c)": SQLite then probes the
    // subquery's indexes with each outer row instead of building the whole list
    // first. A WHERE keeps only TRUE rows, and both forms are TRUE exactly when
    // some row has x = c, so NULLs in x or c give the same rows. NOT IN differs
    // (one NULL c makes it never TRUE) and stays as written, as does an IN
    // under OR or NOT (printed through expr, not here).
    std::optional<Out> inAsExists(const Expr& e, Scope& sc) {
        if (e.kind != EK::In || e.negated || !e.sub) return std::nullopt;
        const Query& q = *e.sub;
        if (q.cores.size() != 1 || !q.orderBy.empty()) return std::nullopt;
        const SelectCore& c = q.cores[0];
        if (c.having || c.items.size() != 1 || c.items[0].star) return std::nullopt;
        const Expr& x = *e.args[0];
        const Expr& item = *c.items[0].expr;
        // A list on the left cannot be written as one equality. A (+) would have to become a join
        // on the other side of the subquery, and an aggregate cannot stand in the WHERE that the
        // comparison moves to.
        if (x.kind == EK::List || hasOuterMark(x) || hasOuterMark(item) || hasAggregate(item)) return std::nullopt;
        // Printed in the outer scope, before the subquery's scope exists, so its names resolve as
        // they do outside. The probe passed to core() then makes that scope avoid outer aliases,
        // which keeps the moved text pointing at the same tables.
        Out probe = expr(x, sc);
        std::vector<Col> cols;
        bool known = true;
        return Out{"EXISTS (" + core(c, &sc, cols, known, nullptr, source_, &probe) + ")", Ty::Unknown, false};
    }

    // A conjunct "x IN (SELECT c FROM <client table>)", the whole column, where
    // the target binds it as an array: "x = ANY(<array>)", which the server
    // plans as a filter or an index condition of x's own table (the same rows:
    // both are TRUE exactly when some c equals x).
    std::optional<Out> inClientColumn(const Expr& e, Scope& sc) {
        if (e.kind != EK::In || e.negated || !e.sub) return std::nullopt;
        const Query& q = *e.sub;
        if (q.cores.size() != 1 || !q.orderBy.empty()) return std::nullopt;
        const SelectCore& c = q.cores[0];
        // Just the whole column qualifies: a filter, a grouping or a second table would change
        // which values belong to the list. DISTINCT needs no test, because repeated values do not
        // alter membership.
        if (c.where || c.having || !c.groupBy.empty() || c.from.size() != 1 || c.items.size() != 1 || c.items[0].star)
            return std::nullopt;
        const FromItem& f = c.from[0];
        const Expr& item = *c.items[0].expr;
        if (f.sub || f.table.empty() || !f.join.empty() || item.kind != EK::Column || item.outer ||
            item.name.size() > 2 || e.args[0]->kind != EK::Column || e.args[0]->outer)
            return std::nullopt;
        const std::string folded = foldParts(f.table, f.table.size());
        const std::string owner = f.hasAlias ? f.alias.upper() : f.table.back().upper();
        if (!cat_.isClientTable(folded) || (item.name.size() == 2 && item.name[0].upper() != owner))
            return std::nullopt;
        const std::string column = lowerAscii(item.name.back().upper());
        const std::vector<std::string> known = cat_.columns(folded);
        if (std::find(known.begin(), known.end(), column) == known.end()) return std::nullopt;
        const Ty type = tyOf(cat_.columnType(folded, column));
        // A working copy, since the printer may add to it before the type test below declines the
        // form. It replaces arrays_ when the form is accepted, so a declined attempt leaves no
        // unused array behind.
        std::vector<BoundArray> arrays = arrays_;
        const std::optional<std::string> values = pr_.clientColumn(folded, column, cat_, arrays);
        if (!values) return std::nullopt;
        Out x = expr(*e.args[0], sc);  // a column: nothing else to undo when it does not apply
        // An equality with an array converts nothing, so both types must be known and equal.
        // Otherwise the condition falls back to the forms that spell out conversions.
        if (type == Ty::Unknown || x.type != type) return std::nullopt;
        arrays_ = std::move(arrays);
        noteTable(folded);
        return Out{paren(x) + " = ANY(" + *values + ")", Ty::Unknown, false};
    }

    // A conjunct "c = DECODE(x, k, c, y)" of a WHERE (a filter where k stands
    // for every value), printed on PostgreSQL as "CASE x WHEN k THEN c IS NOT
    // NULL ELSE c = y END". The server plans each run with its values, which
    // fold the CASE to one test; "c = c" it estimates as one row in two
    // hundred, and with two such filters it expected a few hundred of a
    // million production lots. A WHERE keeps only TRUE rows, and c = c is TRUE
    // exactly when c IS NOT NULL; x NULL matches no k, as in DECODE.
    std::optional<Out> itselfOrValue(const Expr& e, Scope& sc) {
        if (pr_.dialect() != Dialect::PostgreSQL || e.kind != EK::Binary || e.text != "=") return std::nullopt;
        auto sameColumn = [](const Expr& a, const Expr& b) {
            if (a.kind != EK::Column || b.kind != EK::Column || a.outer || b.outer || a.name.size() != b.name.size())
                return false;
            for (std::size_t i = 0; i < a.name.size(); ++i)
                if (a.name[i].upper() != b.name[i].upper()) return false;
            return true;
        };
        // The DECODE may stand on either side of the equality. For c = DECODE(:P, 0, c, :P) the
        // result is CASE :P WHEN 0 THEN c IS NOT NULL ELSE c = :P END, give or take the
        // conversions.
        for (std::size_t side = 0; side < 2; ++side) {
            const Expr& c = *e.args[side];
            const Expr& d = *e.args[1 - side];
            if (d.kind != EK::Call || d.name.size() != 1 || d.name[0].upper() != "DECODE" || d.args.size() != 4 ||
                (d.args[1]->kind != EK::Number && d.args[1]->kind != EK::String) || !sameColumn(c, *d.args[2]) ||
                hasOuterMark(*d.args[0]) || hasOuterMark(*d.args[3]))
                continue;
            Out col = expr(c, sc), x = expr(*d.args[0], sc), k = expr(*d.args[1], sc);
            coerceOne(x, k);  // as DECODE compares them
            if (x.src == Out::Src::Param && (k.type == Ty::Number || k.type == Ty::Text || k.type == Ty::Date))
                paramTypes_.emplace(x.param, k.type);
            // l is a copy because coerce may wrap it for the comparison, while the IS NOT NULL
            // test should keep the plain column.
            Out l = col, r = toType(expr(*d.args[3], sc), col.type);
            coerce(l, r);
            return Out{"CASE " + paren(x) + " WHEN " + k.sql + " THEN " + paren(col) + " IS NOT NULL ELSE " + paren(l) +
                           " = " + paren(r) + " END",
                       Ty::Unknown, false};
        }
        return std::nullopt;
    }

    std::string core(const SelectCore& c, Scope* parent, std::vector<Col>& cols, bool& colsKnown,
                     const std::vector<OrderItem>* order, std::string_view source, const Out* probe = nullptr) {
        // The three settings meant for this SELECT are taken and cleared before anything is
        // printed. Left in place, the first inline view or subquery would pick them up.
        const std::vector<Ty>* branchTypes = branchTypes_;
        branchTypes_ = nullptr;
        const bool freeGroupOrder = freeGroupOrder_;
        freeGroupOrder_ = false;
        const bool tieBreak = tieBreak_;
        tieBreak_ = false;
        Scope sc;
        sc.parent = parent;
        sc.avoidOuterNames = probe != nullptr;
        std::string itemSql;
        // Comes before the select items: it fills sc.sources, without which no column of the item
        // list could be resolved.
        std::string fromWhere = fromAndWhere(c, sc, probe, &itemSql);
        if (probe) {
            // GROUP BY c alone only removes duplicates, which EXISTS ignores.
            std::string s = "SELECT 1" + fromWhere;
            if (c.groupBy.size() == 1 && expr(*c.groupBy[0], sc).sql == itemSql) return s;
            if (!c.groupBy.empty()) {
                s += " GROUP BY ";
                for (std::size_t i = 0; i < c.groupBy.size(); ++i) s += (i ? ", " : "") + expr(*c.groupBy[i], sc).sql;
            }
            return s;
        }
        std::vector<std::string> items;
        colsKnown = true;
        for (const SelectItem& it : c.items) {
            if (it.star) {
                std::vector<const Source*> chosen;
                if (it.starQualifier.empty()) {
                    for (const Source& s : sc.sources) chosen.push_back(&s);
                    bool onlyDual =
                        std::all_of(sc.sources.begin(), sc.sources.end(), [](const Source& s) { return s.dual; });
                    // SELECT * FROM DUAL gives Oracle's one row with the column DUMMY holding X.
                    if (onlyDual) {
                        items.push_back("'X' AS DUMMY");
                        cols.push_back(Col{"DUMMY", Ty::Text});
                        continue;
                    }
                } else {
                    // A qualifier of one part is matched against the alias or table name, a longer
                    // one against the full name of a table without an alias. Exactly one source
                    // must fit.
                    const std::string q = it.starQualifier.back().upper(), full = dotted(it.starQualifier);
                    for (const Source& s : sc.sources)
                        if ((it.starQualifier.size() == 1 && s.match == q) || s.tableMatch == full)
                            chosen.push_back(&s);
                    if (chosen.size() != 1) fail("referência inválida: " + full + ".*");
                }
                // Collected apart and added when every source could be expanded. A partial
                // expansion would list some columns and lose the others.
                std::vector<std::string> its;
                std::vector<Col> cs;
                bool ok = true;
                for (const Source* s : chosen) ok = ok && expandStar(*s, its, cs);
                if (ok) {
                    items.insert(items.end(), its.begin(), its.end());
                    cols.insert(cols.end(), cs.begin(), cs.end());
                } else {
                    // The * goes out as written and the database expands it. From here on the
                    // column list is incomplete, so positions, tie-break terms and result hints
                    // are given up.
                    items.push_back(it.starQualifier.empty() ? "*" : pr_.ident(chosen[0]->emitName) + ".*");
                    colsKnown = false;
                }
                continue;
            }
            Out o = expr(*it.expr, sc);
            if (o.type == Ty::Null && branchTypes && cols.size() < branchTypes->size())
                o.sql = pr_.typedNull((*branchTypes)[cols.size()]);  // PostgreSQL types NULL under DISTINCT as text
            // An alias names the column first, then the column's own name, then the text of the
            // expression as Oracle would show it. Enclosing queries and ORDER BY find the column
            // by this name.
            std::string name;
            if (it.hasAlias) name = it.alias.upper();
            else if (it.expr->kind == EK::Column) name = it.expr->name.back().upper();
            else name = defaultName(std::string(source.substr(it.srcBegin, it.srcEnd - it.srcBegin)));
            items.push_back(o.sql + " AS " + pr_.resultName(name));
            cols.push_back(Col{name, o.type, o.param});
        }
        std::string s = "SELECT ";
        if (c.distinct) s += "DISTINCT ";
        for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i];
        s += fromWhere;
        if (!c.groupBy.empty()) {
            // The groups do not depend on the keys' order, but SQLite's sorter does:
            // number and date columns first compare faster and split the rows sooner.
            // Only where the output order comes from elsewhere (a UNION's own sort).
            std::vector<Out> keys;
            for (const auto& g : c.groupBy) keys.push_back(expr(*g, sc));
            if (freeGroupOrder)
                std::stable_partition(keys.begin(), keys.end(), [](const Out& k) {
                    return k.src == Out::Src::Column && (k.type == Ty::Number || k.type == Ty::Date);
                });
            s += " GROUP BY ";
            for (std::size_t i = 0; i < keys.size(); ++i) s += (i ? ", " : "") + keys[i].sql;
        }
        if (c.having) s += " HAVING " + expr(*c.having, sc).sql;
        if (order && !order->empty())
            s += orderBy(*order, [&](const OrderItem& o) {
                // A key that names a result column is printed as its position, so SELECT a, b ...
                // ORDER BY b ends in ORDER BY 2. When the columns are not fully known positions
                // are off, and an alias is used by name instead. Anything else is printed as an
                // expression.
                std::string term = resultPosition(o, cols, colsKnown);
                if (term.empty() && !colsKnown && o.expr->kind == EK::Column && o.expr->name.size() == 1) {
                    const std::string nm = o.expr->name[0].upper();
                    for (const SelectItem& it : c.items)
                        if (it.hasAlias && it.alias.upper() == nm) term = pr_.resultName(nm);
                }
                return term.empty() ? paren(expr(*o.expr, sc)) : term;
            });
        if (tieBreak && order && !order->empty()) s += tieBreakTerms(*order, cols, colsKnown);
        return s;
    }

    // Rows equal in every ORDER BY key come in whatever order a plan gives, and
    // that differs between targets and between plans of one target. Oracle
    // leaves that order open, so ending the sort on every result column keeps
    // its meaning and gives the same rows in the same order everywhere (and in
    // a batched run as in the single ones).
    static std::string tieBreakTerms(const std::vector<OrderItem>& items, const std::vector<Col>& cols,
                                     bool colsKnown) {
        // Without the full column list a position could point at the wrong column, so no terms are
        // added.
        if (!colsKnown) return {};
        // Indexed by result position, with slot 0 unused. With three columns and ORDER BY 2, slot
        // 2 is set and the added terms are 1 NULLS LAST and 3 NULLS LAST.
        std::vector<bool> named(cols.size() + 1, false);
        for (const OrderItem& o : items) {
            const std::string pos = resultPosition(o, cols, colsKnown);
            if (pos.empty()) continue;
            const auto k = static_cast<std::size_t>(std::strtoul(pos.c_str(), nullptr, 10));
            if (k < named.size()) named[k] = true;
        }
        std::string s;
        for (std::size_t k = 1; k <= cols.size(); ++k)
            if (!named[k]) s += ", " + std::to_string(k) + " NULLS LAST";
        return s;
    }

    // " ORDER BY" and its terms; Oracle sorts NULLs last going up and first going down.
    template <class TermOf>
    static std::string orderBy(const std::vector<OrderItem>& items, TermOf termOf) {
        std::string s = " ORDER BY ";
        for (std::size_t i = 0; i < items.size(); ++i) {
            const OrderItem& o = items[i];
            // The place of NULLs is written out for each key, because SQLite by default takes NULL
            // as the smallest value. A DESC key without a clause of its own becomes DESC NULLS
            // FIRST, an ascending one NULLS LAST.
            const int nulls = o.nulls ? o.nulls : (o.desc ? 1 : 2);
            s += (i ? ", " : "") + termOf(o) + (o.desc ? " DESC" : "") + (nulls == 1 ? " NULLS FIRST" : " NULLS LAST");
        }
        return s;
    }

    // The result column's position an ORDER BY item names (by number or by name); empty when it names none.
    static std::string resultPosition(const OrderItem& o, const std::vector<Col>& cols, bool colsKnown) {
        // A number is returned as written, without a test of its range. A name must be a single
        // part, and the first column with that name is taken.
        if (o.expr->kind == EK::Number) return o.expr->text;
        if (o.expr->kind == EK::Column && o.expr->name.size() == 1 && colsKnown) {
            const std::string nm = o.expr->name[0].upper();
            for (std::size_t k = 0; k < cols.size(); ++k)
                if (cols[k].name == nm) return std::to_string(k + 1);
        }
        return {};
    }

    QueryOut query(const Query& q, Scope* parent) {
        if (stackRoom() < kStackReserve) fail("aninhamento profundo demais para a pilha desta thread");
        QueryOut out;
        // Taken and cleared at once, then handed on for a single SELECT. With set operators the
        // branches must not receive it, since the extra sort terms belong after the whole union.
        const bool tieBreak = tieBreak_;
        tieBreak_ = false;
        if (q.cores.size() == 1) {
            tieBreak_ = tieBreak;
            out.sql = core(q.cores[0], parent, out.cols, out.colsKnown, &q.orderBy, source_);
            return out;
        }
        std::vector<std::vector<Col>> all(q.cores.size());
        const std::vector<Ty>* branchTypes = nullptr;
        // The result types found in the first pass let a NULL in one branch be printed with the
        // type that another branch gives the column.
        if (knownUnions_) {
            auto it = knownUnions_->find(&q);
            if (it != knownUnions_->end()) branchTypes = &it->second;
        }
        // UNION, MINUS and INTERSECT sort their rows themselves: a branch's GROUP BY order never shows.
        const bool distinctSetOps =
            std::none_of(q.ops.begin(), q.ops.end(), [](const std::string& op) { return op == "UNION ALL"; });
        for (std::size_t i = 0; i < q.cores.size(); ++i) {
            bool known = true;
            // Set again for each branch, because core() clears both when it starts.
            branchTypes_ = branchTypes;
            freeGroupOrder_ = distinctSetOps;
            std::string s = core(q.cores[i], parent, all[i], known, nullptr, source_);
            // As in Oracle, the first branch gives the result its column names, so it also decides
            // whether they are known.
            if (i == 0) out.colsKnown = known;
            if (i > 0) {
                const std::string& op = q.ops[i - 1];
                out.sql += " " + (op == "MINUS" ? std::string("EXCEPT") : op) + " ";
            }
            out.sql += s;
        }
        out.cols = all[0];
        for (std::size_t k = 0; k < out.cols.size(); ++k)  // a NULL in the first branch takes a later type
            for (std::size_t i = 1; i < all.size() && (out.cols[k].type == Ty::Null || out.cols[k].type == Ty::Unknown);
                 ++i)
                if (k < all[i].size() && all[i][k].type != Ty::Null) out.cols[k].type = all[i][k].type;
        // Stored for the second pass under this query's address, one type per result column, after
        // later branches have filled in what the first left open.
        std::vector<Ty>& types = unionTypes_[&q];
        for (const Col& c : out.cols) types.push_back(c.type);
        if (!q.orderBy.empty())
            out.sql += orderBy(q.orderBy, [&](const OrderItem& o) {
                std::string term = resultPosition(o, out.cols, out.colsKnown);
                if (term.empty()) fail("ORDER BY de UNION deve citar o nome ou a posição de uma coluna do resultado");
                return term;
            });
        if (tieBreak && !q.orderBy.empty()) out.sql += tieBreakTerms(q.orderBy, out.cols, out.colsKnown);
        return out;
    }

    // ---- data changes -------------------------------------------------------------

    Out valueFor(const Expr& e, Scope& sc, const std::string& table, const std::string& column) {
        // Converts a value to the type of the column that receives it: string literals for numbers
        // during translation, text for dates through ora_to_date. When the column is unknown the
        // value is printed without such a conversion.
        Out v = expr(e, sc);
        Ty t = tyOf(cat_.columnType(table, column));
        if (t == Ty::Date && (v.src == Out::Src::StringLit || (v.type == Ty::Text && v.src != Out::Src::Param)))
            v = wrap("ora_to_date", v, Ty::Date);
        else if (t == Ty::Number && v.src == Out::Src::StringLit) v = numberLiteral(v);
        if (v.src != Out::Src::NumberLit && v.src != Out::Src::StringLit &&
            pr_.emptyTextCheck(v.type, v.src == Out::Src::Param))
            v = fn("nullif", {v, Out{"''", Ty::Text}}, v.type);  // Oracle stores '' as NULL
        return v;
    }

    // The scope of an UPDATE or DELETE holds just its target table. An alias serves to match names
    // in the statement; columns are printed under the folded table name, so the table text the
    // printer gives must answer to that name.
    Scope targetScope(const Statement& st) {
        Scope sc;
        Source s;
        s.folded = foldParts(st.table, st.table.size());
        noteTable(s.folded);
        s.known = cat_.hasTable(s.folded);
        if (s.known) s.tableCols = tableColumns(s.folded);
        s.match = st.hasAlias ? st.alias.upper() : st.table.back().upper();
        if (!st.hasAlias) s.tableMatch = dotted(st.table);
        s.emitName = s.folded;
        sc.sources.push_back(std::move(s));
        return sc;
    }
};

// Prints the whole statement and gathers what its caller needs besides the text. Names, types and
// tables are read from the members after printing, so nothing may be copied into the result before
// the tree has been walked.
Translation Emitter::statement(const Statement& st) {
    Translation t;
    switch (st.kind) {
    case Statement::Kind::Query: {
        t.kind = Translation::Kind::Query;
        tieBreak_ = true;
        QueryOut q = query(*st.query, nullptr);
        t.sql = q.sql;
        for (const Col& c : q.cols) {
            // A bare parameter selected as a column has no type of its own. It takes the one found
            // elsewhere, for instance from a comparison in the WHERE, which is why the lookup
            // waits until the query is printed.
            auto p = paramTypes_.find(c.param);
            t.columns.push_back(hintOf(c.type == Ty::Unknown && p != paramTypes_.end() ? p->second : c.type));
        }
        // The hints go by position, so with an unexpanded * a partial list would describe the
        // wrong columns. No hints are given instead.
        if (!q.colsKnown) t.columns.clear();
        break;
    }
    case Statement::Kind::Insert: {
        t.kind = Translation::Kind::Insert;
        const std::string table = foldParts(st.table, st.table.size());
        noteTable(table);
        std::vector<std::string> cols;
        for (const Ident& c : st.columns) cols.push_back(lowerAscii(c.text));
        // Without a column list the values follow the table's own order, which the catalog
        // supplies so that each value can be converted for its column. If the catalog has none,
        // the count test and the conversions are skipped.
        if (cols.empty() && !st.values.empty()) cols = cat_.columns(table);
        t.sql = "INSERT INTO " + pr_.dmlTable(table, cat_);
        if (!st.columns.empty()) {
            t.sql += " (";
            for (std::size_t i = 0; i < cols.size(); ++i) t.sql += (i ? ", " : "") + pr_.ident(cols[i]);
            t.sql += ")";
        }
        if (st.query) {
            t.sql += " " + query(*st.query, nullptr).sql;
        } else {
            if (!cols.empty() && cols.size() != st.values.size())
                fail("INSERT com número de valores diferente do de colunas");
            // VALUES sees no table, so a column name in it is refused, while a subquery can still
            // bring its own FROM.
            Scope none;
            t.sql += " VALUES (";
            for (std::size_t i = 0; i < st.values.size(); ++i)
                t.sql += (i ? ", " : "") +
                         valueFor(*st.values[i], none, table, i < cols.size() ? cols[i] : std::string()).sql;
            t.sql += ")";
        }
        break;
    }
    case Statement::Kind::Update: {
        t.kind = Translation::Kind::Update;
        Scope sc = targetScope(st);
        const std::string table = sc.sources[0].folded;
        t.sql = "UPDATE " + pr_.dmlTableWithAlias(table, cat_) + " SET ";
        for (std::size_t i = 0; i < st.columns.size(); ++i) {
            const std::string col = lowerAscii(st.columns[i].text);
            t.sql += (i ? ", " : "") + pr_.ident(col) + " = " + valueFor(*st.values[i], sc, table, col).sql;
        }
        // Printed as one expression instead of through fromAndWhere, so the rewriting of IN is not
        // applied, and a (+) is refused because inWhere stays false. DELETE does the same.
        if (st.where) t.sql += " WHERE " + expr(*st.where, sc).sql;
        break;
    }
    case Statement::Kind::Delete: {
        t.kind = Translation::Kind::Delete;
        Scope sc = targetScope(st);
        t.sql = "DELETE FROM " + pr_.dmlTableWithAlias(sc.sources[0].folded, cat_);
        if (st.where) t.sql += " WHERE " + expr(*st.where, sc).sql;
        break;
    }
    case Statement::Kind::Call: {
        t.kind = Translation::Kind::Call;
        Scope none;
        // Each procedure of the block becomes a function call in one SELECT, in the order written.
        // The arguments see no columns.
        t.sql = "SELECT ";
        for (std::size_t i = 0; i < st.calls.size(); ++i)
            t.sql += (i ? ", " : "") +
                     routineCall(pr_.routine(st.calls[i]->name), args(*st.calls[i], none), Ty::Unknown).sql;
        break;
    }
    }
    t.arrays = arrays_;
    t.tables = tables_;
    // Just the statements that change data have a target; it is the same folded name that tables
    // lists.
    if (st.kind == Statement::Kind::Insert || st.kind == Statement::Kind::Update || st.kind == Statement::Kind::Delete)
        t.target = foldParts(st.table, st.table.size());
    return t;
}

}  // namespace

// Runs the passes over one tree and joins their results. The tree, the catalog and the source text
// must stay unchanged until it returns, because later passes look up unions by node address and
// names by position in the text.
Translation emitStatement(const Statement& st, const Catalog& catalog, std::string_view source, Dialect target,
                          const std::map<std::string, Name>* paramColumns) {
    const Printer& pr = printerFor(target);
    Emitter first(catalog, source, pr);
    first.paramColumns_ = paramColumns;
    Translation t = first.statement(st);
    if (pr.needsTypes()) {
        // Second pass: parameters and NULLs take the types the first one found.
        Emitter second(catalog, source, pr);
        // The second Emitter reads the maps of the first, which stays in scope throughout. Its
        // translation replaces the first one completely, so tables and arrays are not listed
        // twice.
        second.paramColumns_ = paramColumns;
        second.knownParams_ = &first.paramTypes_;
        second.knownUnions_ = &first.unionTypes_;
        t = second.statement(st);
        // Adds parameters that just the second pass could type. Where both have an entry the first
        // pass wins, as emplace does not overwrite.
        for (const auto& [name, ty] : second.paramTypes_) first.paramTypes_.emplace(name, ty);
    }
    for (const auto& [name, ty] : first.paramTypes_) t.parameters[name] = hintOf(ty);
    if (first.standaloneViews_ > 0 && !paramColumns && st.kind == Statement::Kind::Query) {
        // One more pass prints the query again with those views read from session tables. The
        // ordinary text stays in t.sql, so the caller holds both forms. A batched run is left out,
        // and addSource counts such views for SQLite alone.
        Emitter cached(catalog, source, pr);
        cached.cacheViews_ = true;
        t.sqlWithCachedViews = cached.statement(st).sql;
        t.cachedViews = std::move(cached.cachedViews_);
    }
    return t;
}

}  // namespace r20::oraclesql
