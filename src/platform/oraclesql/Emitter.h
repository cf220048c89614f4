#pragma once
// The shared passes: resolves every name against the catalog, plans (+) joins,
// infers types and makes Oracle's conversions and NULL rules explicit; the
// target's Printer spells the result ((+) joins, '' as NULL, DECODE, dates, numbers).
#include "platform/oraclesql/Ast.h"
#include "platform/oraclesql/Translator.h"

#include <map>
#include <string>
#include <string_view>

namespace r20::oraclesql {

// An aggregate call in e, outside its subqueries.
bool hasAggregate(const ast::Expr& e);

// source: the statement text (names of unaliased result columns come from it).
// paramColumns: parameters (upper case) read from a column instead, as in a batched run.
Translation emitStatement(const ast::Statement& st, const Catalog& catalog, std::string_view source, Dialect target,
                          const std::map<std::string, ast::Name>* paramColumns = nullptr);

}  // namespace r20::oraclesql
