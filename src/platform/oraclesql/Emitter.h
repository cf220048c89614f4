#pragma once
// Rewrite and printing: resolves every name against the catalog, turns Oracle's
// meaning into SQLite text ((+) joins, '' as NULL, DECODE, dates, numbers).
#include "platform/oraclesql/Ast.h"
#include "platform/oraclesql/Translator.h"

#include <string_view>

namespace r20::oraclesql {

// source: the statement text (names of unaliased result columns come from it).
Translation emitStatement(const ast::Statement& st, const Catalog& catalog, std::string_view source);

}  // namespace r20::oraclesql
