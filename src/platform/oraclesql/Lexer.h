#pragma once
// Tokens of Oracle SQL and of the small PL/SQL blocks the module sends.
#include "platform/SqlText.h"

#include <string>
#include <string_view>
#include <vector>

namespace r20::oraclesql {

enum class Tok {
    Ident,        // unquoted identifier or keyword; text as written
    QuotedIdent,  // "..." ; text without the quotes
    String,       // '...' ; text unescaped
    Number,       // text as written
    Param,        // :name or :1 ; text without the colon
    OuterMark,    // (+)
    Op,           // punctuation and operators: ( ) , . ; + - * / || = <> != ^= < <= > >= :=
    End,
};

struct Token {
    Tok kind = Tok::End;
    std::string text;
    std::size_t pos = 0;  // byte offset in the source
    std::size_t end = 0;  // one past the last byte

    bool isOp(std::string_view t) const { return kind == Tok::Op && text == t; }
    bool isWord(std::string_view upperWord) const;  // unquoted identifier, any case
};

// Comments and blanks are dropped; an error names the offending place.
std::vector<Token> tokenize(std::string_view sql);

}  // namespace r20::oraclesql
