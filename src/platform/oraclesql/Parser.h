#pragma once
#include "platform/oraclesql/Ast.h"
#include "platform/oraclesql/Lexer.h"

#include <string_view>

namespace r20::oraclesql {

// Parses one statement (a trailing ';' allowed). Throws TranslationError.
ast::Statement parseStatement(std::string_view sql);

}  // namespace r20::oraclesql
