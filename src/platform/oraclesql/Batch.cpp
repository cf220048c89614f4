// Many runs of one query as one statement: the runs' parameter values become
// rows of a session table joined into every SELECT that reads them, and each
// result row carries the run it belongs to.
//
// Why the rows of run k are exactly those of the single run with those values:
// a SELECT whose FROM gains the key table (a cross join) and whose parameters
// read its columns gives, for the key row k, the single run's rows with k
// attached; DISTINCT, GROUP BY and the set operators see k as one more column,
// so they never merge rows of two runs; the statement's ORDER BY comes after k.
// What this cannot carry is refused: an aggregate without GROUP BY (one row
// even for no input), a * whose columns would shift, and a parameter
// inside a view of a subquery expression (its rows would not follow the outer
// run).
#include "platform/SqlText.h"
#include "platform/oraclesql/Ast.h"
#include "platform/oraclesql/Emitter.h"
#include "platform/oraclesql/Parser.h"
#include "platform/oraclesql/Translator.h"

#include <algorithm>
#include <map>
#include <set>

namespace r20::oraclesql {

using namespace ast;

namespace {

constexpr const char* kKeyAlias = "R20_LOTE";
constexpr const char* kRunColumn = "R20_ORDEM";

Ident ident(const std::string& s) {
    Ident i;
    i.text = s;
    return i;
}

ExprPtr columnRef(const std::string& qualifier, const std::string& column) {
    auto e = std::make_unique<Expr>(EK::Column);
    e->name = {ident(qualifier), ident(column)};
    return e;
}

[[noreturn]] void refuse(const std::string& why) { throw TranslationError("consulta em lote: " + why); }

ExprPtr andOf(ExprPtr a, ExprPtr b) {
    if (!a) return b;
    auto both = std::make_unique<Expr>(EK::Binary);
    both->text = "AND";
    both->height = std::max(a->height, b->height) + 1;
    both->args.push_back(std::move(a));
    both->args.push_back(std::move(b));
    return both;
}

// Inside a subquery expression, "c = :P" with P varying makes the subquery
// follow the outer run's key row: the server cannot restrict it by P and reads
// it whole for every batch (on the report's entries, a million production lots
// for eleven OPs). "c IN (the batch's values of P)" beside it holds for every
// row the run keeps, its own value being one of them, and lets the server
// read only the batch's share.
class Narrower {
public:
    explicit Narrower(const std::map<std::string, std::string>& columnOf) : columnOf_(columnOf) {}

    void query(Query& q, bool inExpression) {
        for (SelectCore& c : q.cores) core(c, inExpression);
    }

private:
    const std::map<std::string, std::string>& columnOf_;

    void core(SelectCore& c, bool inExpression) {
        for (SelectItem& it : c.items)
            if (it.expr) within(*it.expr);
        if (c.where) within(*c.where);
        for (auto& g : c.groupBy) within(*g);
        if (c.having) within(*c.having);
        for (FromItem& f : c.from) {
            if (f.on) within(*f.on);
            if (f.sub) query(*f.sub, inExpression);
        }
        if (!inExpression || !c.where) return;
        std::vector<ExprPtr> added;
        conjuncts(*c.where, added);
        for (ExprPtr& e : added) c.where = andOf(std::move(c.where), std::move(e));
    }

    void within(Expr& e) {
        if (e.sub) query(*e.sub, true);
        for (auto& a : e.args)
            if (a) within(*a);
    }

    void conjuncts(const Expr& e, std::vector<ExprPtr>& added) const {
        if (e.kind == EK::Binary && e.text == "AND") {
            for (const auto& a : e.args) conjuncts(*a, added);
            return;
        }
        if (e.kind != EK::Binary || e.text != "=" || e.args.size() != 2) return;
        for (std::size_t side = 0; side < 2; ++side) {
            const Expr& p = *e.args[side];
            const Expr& col = *e.args[1 - side];
            if (p.kind != EK::Param || col.kind != EK::Column || col.outer) continue;
            const auto v = columnOf_.find(upperAscii(p.text));
            if (v == columnOf_.end()) continue;
            added.push_back(valuesOf(col, v->second));
        }
    }

    // col IN (SELECT R20_Vi FROM R20.LOTE_CHAVES)
    static ExprPtr valuesOf(const Expr& col, const std::string& keyColumn) {
        auto copy = std::make_unique<Expr>(EK::Column);
        copy->name = col.name;
        SelectItem item;
        item.expr = std::make_unique<Expr>(EK::Column);
        item.expr->name = {ident(keyColumn)};
        FromItem keys;
        keys.table = {ident("R20"), ident("LOTE_CHAVES")};
        SelectCore core;
        core.items.push_back(std::move(item));
        core.from.push_back(std::move(keys));
        auto in = std::make_unique<Expr>(EK::In);
        in->height = 2;
        in->args.push_back(std::move(copy));
        in->sub = std::make_unique<Query>();
        in->sub->cores.push_back(std::move(core));
        return in;
    }
};

class Rewriter {
public:
    explicit Rewriter(const std::set<std::string>& varying) : varying_(varying) {}

    // Every SELECT of q gains the run column, last.
    void carry(Query& q) {
        for (SelectCore& c : q.cores) carryCore(c);
    }

    bool mentions(const Query& q) const {
        for (const SelectCore& c : q.cores) {
            for (const FromItem& f : c.from)
                if ((f.sub && mentions(*f.sub)) || (f.on && mentions(*f.on))) return true;
            if (mentionsOutsideViews(c)) return true;
        }
        return false;
    }

private:
    const std::set<std::string>& varying_;
    int views_ = 0;

    bool mentions(const Expr& e) const {
        if (e.kind == EK::Param && varying_.count(upperAscii(e.text))) return true;
        for (const auto& a : e.args)
            if (a && mentions(*a)) return true;
        return e.sub && mentions(*e.sub);
    }

    // In the SELECT's own expressions (subquery expressions included), not in its views.
    bool mentionsOutsideViews(const SelectCore& c) const {
        bool any = false;
        auto look = [&](const ExprPtr& e) { any = any || (e && mentions(*e)); };
        for (const SelectItem& it : c.items) look(it.expr);
        look(c.where);
        for (const auto& g : c.groupBy) look(g);
        look(c.having);
        for (const FromItem& f : c.from) look(f.on);
        return any;
    }

    // A view inside a subquery expression cannot see the outer run's key row.
    void refuseInExpressionViews(const Expr& e) const {
        if (e.sub) refuseInViews(*e.sub);
        for (const auto& a : e.args)
            if (a) refuseInExpressionViews(*a);
    }
    void refuseInViews(const Query& q) const {
        for (const SelectCore& c : q.cores) {
            for (const FromItem& f : c.from)
                if (f.sub && mentions(*f.sub)) refuse("parâmetro variável dentro de uma visão de subconsulta");
            forEachExpr(c, [&](const Expr& e) { refuseInExpressionViews(e); });
        }
    }
    template <class F>
    static void forEachExpr(const SelectCore& c, F f) {
        for (const SelectItem& it : c.items)
            if (it.expr) f(*it.expr);
        if (c.where) f(*c.where);
        for (const auto& g : c.groupBy) f(*g);
        if (c.having) f(*c.having);
        for (const FromItem& fi : c.from)
            if (fi.on) f(*fi.on);
    }

    void carryCore(SelectCore& c) {
        for (const SelectItem& it : c.items)
            if (it.star) refuse("* na lista de colunas");
        if (c.groupBy.empty()) {
            bool aggregate = c.having != nullptr;
            for (const SelectItem& it : c.items) aggregate = aggregate || hasAggregate(*it.expr);
            if (aggregate) refuse("agregação sem GROUP BY");
        }
        forEachExpr(c, [&](const Expr& e) { refuseInExpressionViews(e); });

        std::vector<std::string> views;  // aliases of views that carry the run column
        for (FromItem& f : c.from) {
            if (!f.sub || !mentions(*f.sub)) continue;
            if (!f.hasAlias) {  // only unqualified names reach it: a name of our own changes none of them
                f.alias = ident("R20_VISAO_" + std::to_string(++views_));
                f.hasAlias = true;
            }
            carry(*f.sub);
            views.push_back(f.alias.text);
        }
        const bool direct = mentionsOutsideViews(c);

        ExprPtr run;
        if (views.size() == 1 && !direct) {
            run = columnRef(views[0], kRunColumn);
        } else {
            // The key table first: the plan starts from the runs and finds each one's rows.
            FromItem keys;
            keys.table = {ident("R20"), ident("LOTE_CHAVES")};
            keys.alias = ident(kKeyAlias);
            keys.hasAlias = true;
            if (!c.from.empty() &&
                std::any_of(c.from.begin(), c.from.end(), [](const FromItem& f) { return !f.join.empty(); }))
                c.from[0].join = "CROSS";
            c.from.insert(c.from.begin(), std::move(keys));
            run = columnRef(kKeyAlias, kRunColumn);
            for (const std::string& v : views) {
                auto eq = std::make_unique<Expr>(EK::Binary);
                eq->text = "=";
                eq->args.push_back(columnRef(v, kRunColumn));
                eq->args.push_back(columnRef(kKeyAlias, kRunColumn));
                if (c.where) {
                    auto both = std::make_unique<Expr>(EK::Binary);
                    both->text = "AND";
                    both->args.push_back(std::move(c.where));
                    both->args.push_back(std::move(eq));
                    c.where = std::move(both);
                } else {
                    c.where = std::move(eq);
                }
            }
        }
        if (!c.groupBy.empty()) c.groupBy.push_back(columnRef(run->name[0].text, run->name[1].text));
        SelectItem item;
        item.expr = std::move(run);
        item.alias = ident(kRunColumn);
        item.hasAlias = true;
        c.items.push_back(std::move(item));
    }
};

}  // namespace

std::string batchKeyTableSql() {
    std::string s = "CREATE TEMP TABLE IF NOT EXISTS r20__lote_chaves (r20_ordem INTEGER PRIMARY KEY";
    for (int i = 1; i <= kBatchParams; ++i) s += ", r20_v" + std::to_string(i);
    return s + ")";
}

Translation translateBatch(std::string_view oracleSql, const Catalog& catalog, Dialect target,
                           const std::vector<std::string>& varying) {
    if (target == Dialect::Oracle) refuse("o texto vai ao servidor como está");
    if (varying.empty() || varying.size() > static_cast<std::size_t>(kBatchParams))
        refuse("de 1 a " + std::to_string(kBatchParams) + " parâmetros variáveis");
    Statement st = parseStatement(oracleSql);
    if (st.kind != Statement::Kind::Query) refuse("só consultas");

    std::set<std::string> names;
    std::map<std::string, Name> columns;
    for (std::size_t i = 0; i < varying.size(); ++i) {
        const std::string n = upperAscii(varying[i]);
        names.insert(n);
        columns[n] = {ident(kKeyAlias), ident("R20_V" + std::to_string(i + 1))};
    }
    Rewriter rw(names);
    Query& q = *st.query;
    if (!rw.mentions(q)) refuse("nenhum parâmetro variável no texto");
    rw.carry(q);
    // The server binds the batch's values as arrays (Printer::clientColumn); SQLite
    // would probe its key table once for every row.
    if (target == Dialect::PostgreSQL) {
        std::map<std::string, std::string> keyColumns;
        for (const auto& [name, column] : columns) keyColumns[name] = column[1].text;
        Narrower(keyColumns).query(q, false);
    }

    OrderItem byRun;
    byRun.expr = std::make_unique<Expr>(EK::Number);
    byRun.expr->text = std::to_string(q.cores[0].items.size());
    q.orderBy.insert(q.orderBy.begin(), std::move(byRun));
    return emitStatement(st, catalog, oracleSql, target, &columns);
}

}  // namespace r20::oraclesql
