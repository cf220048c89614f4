#pragma once

#include <string>
#include <string_view>

// Small pieces of SQL text shared by the translator, the drivers and the forms.
namespace r20 {

// ASCII case folding, as Oracle folds unquoted names: other bytes (UTF-8
// included) stay as they are, whatever the locale.
inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperAscii(c);
    return r;
}

inline std::string lowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lowerAscii(c);
    return r;
}

// Text between two `quote` characters, each inner one doubled: a string
// literal ('), or a quoted name (").
inline std::string quotedSql(std::string_view text, char quote = '\'') {
    std::string r(1, quote);
    for (char c : text) {
        if (c == quote) r += quote;
        r += c;
    }
    r += quote;
    return r;
}

}  // namespace r20
