#pragma once
// Syntax tree of the Oracle statements the translator accepts.
#include <memory>
#include <string>
#include <vector>

namespace r20::oraclesql::ast {

struct Query;
struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

// An identifier as written: unquoted ones compare without regard to case.
struct Ident {
    std::string text;
    bool quoted = false;
    std::string upper() const;   // Oracle's dictionary form
    std::string folded() const;  // SQLite form: lower case unless quoted
};
using Name = std::vector<Ident>;  // a.b.c

enum class EK {
    Number,
    String,
    Null,
    Param,
    Column,    // name (1 to 3 parts), maybe with (+)
    Call,      // name(args)
    Unary,     // op: - + NOT
    Binary,    // op: + - * / || = <> < <= > >= AND OR
    Between,   // args: x, low, high
    In,        // args: x, list...; or sub
    Like,      // args: x, pattern [, escape]
    IsNull,    // args: x
    Exists,    // sub
    Case,      // [operand] (when, then)* [else]
    Subquery,  // scalar subquery
    List,      // (a, b)
};

struct Expr {
    EK kind;
    std::string text;         // literal, parameter name, operator (upper case)
    Name name;                // Column / Call
    bool outer = false;       // Column followed by (+)
    bool negated = false;     // NOT BETWEEN / NOT IN / NOT LIKE / IS NOT NULL / NOT EXISTS
    bool distinct = false;    // Call(DISTINCT x)
    bool starArg = false;     // COUNT(*)
    bool hasOperand = false;  // Case: simple CASE x WHEN ...
    bool hasElse = false;
    std::vector<ExprPtr> args;
    std::unique_ptr<Query> sub;
    std::size_t srcBegin = 0, srcEnd = 0;  // byte span in the source
    int height = 1;                        // levels of expressions below and including this one

    explicit Expr(EK k) : kind(k) {}
};

struct SelectItem {
    ExprPtr expr;  // null for * and t.*
    bool star = false;
    Name starQualifier;  // empty for a bare *
    Ident alias;
    bool hasAlias = false;
    std::size_t srcBegin = 0, srcEnd = 0;
};

struct FromItem {
    Name table;                  // a table or view; empty for an inline view
    std::unique_ptr<Query> sub;  // inline view
    Ident alias;
    bool hasAlias = false;
    std::string join;  // "" (comma or first), INNER, LEFT, RIGHT, FULL, CROSS
    ExprPtr on;
};

struct SelectCore {
    bool distinct = false;
    std::vector<SelectItem> items;
    std::vector<FromItem> from;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
};

struct OrderItem {
    ExprPtr expr;
    bool desc = false;
    int nulls = 0;  // 0 as Oracle's default, 1 NULLS FIRST, 2 NULLS LAST
};

struct Query {
    std::vector<SelectCore> cores;
    std::vector<std::string> ops;  // between cores: UNION, UNION ALL, MINUS, INTERSECT
    std::vector<OrderItem> orderBy;
};

struct Statement {
    enum class Kind { Query, Insert, Update, Delete, Call } kind = Kind::Query;
    std::unique_ptr<Query> query;  // Query; Insert ... SELECT
    Name table;                    // Insert / Update / Delete
    Ident alias;
    bool hasAlias = false;
    std::vector<Ident> columns;   // Insert column list; Update targets
    std::vector<ExprPtr> values;  // Insert VALUES; Update new values
    ExprPtr where;                // Update / Delete
    std::vector<ExprPtr> calls;   // Call: the block's procedure calls
};

}  // namespace r20::oraclesql::ast
