#pragma once
// The shared passes: resolves every name against the catalog, plans (+) joins,
// infers types and makes Oracle's conversions and NULL rules explicit; the
// target's Printer spells the result ((+) joins, '' as NULL, DECODE, dates, numbers).
#include "platform/oraclesql/Ast.h"
#include "platform/oraclesql/Translator.h"

#include <string_view>

namespace r20::oraclesql {

// source: the statement text (names of unaliased result columns come from it).
Translation emitStatement(const ast::Statement& st, const Catalog& catalog, std::string_view source, Dialect target);

}  // namespace r20::oraclesql
