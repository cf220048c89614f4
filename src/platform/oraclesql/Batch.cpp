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

    OrderItem byRun;
    byRun.expr = std::make_unique<Expr>(EK::Number);
    byRun.expr->text = std::to_string(q.cores[0].items.size());
    q.orderBy.insert(q.orderBy.begin(), std::move(byRun));
    return emitStatement(st, catalog, oracleSql, target, &columns);
}

}  // namespace r20::oraclesql
