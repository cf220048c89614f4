/*
 * Turns SQL text into a flat token list in one left-to-right pass. The tests in the loop depend on
 * their order: comments go before operators because - and / are operators too, and a number or the
 * outer-join mark is tried before the single characters it starts with. A branch that recognises
 * something moves the index past it and restarts the loop, and text that none accepts raises
 * TranslationError.
 */
#include "platform/oraclesql/Lexer.h"
#include "platform/SqlText.h"

#include "platform/oraclesql/Translator.h"

#include <cctype>

namespace r20::oraclesql {

// Only the token's text is folded, so the argument must already be upper case. A quoted "SELECT"
// never matches because its kind is QuotedIdent.
bool Token::isWord(std::string_view upperWord) const {
    if (kind != Tok::Ident || text.size() != upperWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (upperAscii(text[i]) != upperWord[i]) return false;
    }
    return true;
}

namespace {

// Bytes from 0x80 up count as letters, which keeps multi-byte UTF-8 characters inside one
// identifier.
bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool identChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80; }

// Takes a zero-based byte offset and reports it counted from one.
[[noreturn]] void fail(const std::string& what, std::size_t pos) {
    throw TranslationError(what + " (posição " + std::to_string(pos + 1) + ")");
}

}  // namespace

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0, n = s.size();
    // Captures i by reference for the token's end, so call it only after i has moved past the
    // token.
    auto push = [&](Tok k, std::string text, std::size_t start) { out.push_back(Token{k, std::move(text), start, i}); };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            std::size_t e = s.find("*/", i + 2);
            if (e == std::string_view::npos) fail("comentário sem fim", i);
            i = e + 2;
            continue;
        }
        std::size_t start = i;
        if (c == '\'') {
            std::string text;
            ++i;
            for (;;) {
                if (i >= n) fail("texto entre aspas sem fim", start);
                if (s[i] == '\'') {
                    // A doubled quote must be tested before the closing one: 'it''s' yields it's.
                    if (i + 1 < n && s[i + 1] == '\'') {
                        text.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text.push_back(s[i++]);
            }
            push(Tok::String, std::move(text), start);
            continue;
        }
        if (c == '"') {
            std::size_t e = s.find('"', i + 1);
            if (e == std::string_view::npos) fail("identificador entre aspas sem fim", start);
            i = e + 1;
            if (e == start + 1) fail("identificador vazio", start);
            push(Tok::QuotedIdent, std::string(s.substr(start + 1, e - start - 1)), start);
            continue;
        }
        if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            // Also the path for .5, where no digits were taken above. Digits after the dot are
            // optional, so 1. is a number.
            if (i < n && s[i] == '.' && !(i + 1 < n && s[i + 1] == '.')) {
                ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            }
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                // Looks ahead with k and moves i only if a digit follows. In 1e the letter stays
                // unread and the check below rejects it.
                std::size_t k = i + 1;
                if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
                if (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) {
                    i = k;
                    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                }
            }
            // Rejects 12abc instead of splitting it into a number and a name.
            if (i < n && identStart(static_cast<unsigned char>(s[i]))) fail("número mal formado", start);
            push(Tok::Number, std::string(s.substr(start, i - start)), start);
            continue;
        }
        if (identStart(c)) {
            while (i < n && identChar(static_cast<unsigned char>(s[i]))) ++i;
            push(Tok::Ident, std::string(s.substr(start, i - start)), start);
            continue;
        }
        // In := the next character is no identifier character, so the pair falls through to the
        // operator table.
        if (c == ':' && i + 1 < n && (identChar(static_cast<unsigned char>(s[i + 1])))) {
            ++i;
            while (i < n && identChar(static_cast<unsigned char>(s[i]))) ++i;
            push(Tok::Param, std::string(s.substr(start + 1, i - start - 1)), start);
            continue;
        }
        if (c == '(') {
            // "(+)" with blanks allowed inside
            std::size_t k = i + 1;
            while (k < n && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
            // If the lookahead fails, i has not moved and the parenthesis becomes an ordinary
            // operator, as in (+5).
            if (k < n && s[k] == '+') {
                std::size_t m = k + 1;
                while (m < n && std::isspace(static_cast<unsigned char>(s[m]))) ++m;
                if (m < n && s[m] == ')') {
                    i = m + 1;
                    push(Tok::OuterMark, "(+)", start);
                    continue;
                }
            }
        }
        // Pairs are tried before single characters, otherwise <= would come out as < and =.
        static const char* const two[] = {"||", "<>", "!=", "^=", "<=", ">=", ":=", "=>"};
        bool matched = false;
        for (const char* t : two) {
            if (i + 1 < n && s[i] == t[0] && s[i + 1] == t[1]) {
                i += 2;
                push(Tok::Op, t, start);
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (std::string_view("(),.;+-*/=<>").find(static_cast<char>(c)) != std::string_view::npos) {
            ++i;
            push(Tok::Op, std::string(1, static_cast<char>(c)), start);
            continue;
        }
        fail(std::string("caractere inesperado '") + static_cast<char>(c) + "'", start);
    }
    // The closing End token sits at the text's length, so even empty input gives one token.
    out.push_back(Token{Tok::End, "", n, n});
    return out;
}

}  // namespace r20::oraclesql
