/*
 * Implements the database's stored routines as SQLite functions and registers them on a
 * connection. SQLite hands each function the session context given at registration; through it the
 * functions share the user, the company variable, the date format and the enabled roles. Arguments
 * go through textArg, numberArg or integerArg, which apply Oracle's rule that empty text is NULL.
 * The two traceability functions are plain C++ that can also be called without a database.
 */
#include "database/StoredCode.h"

#include "database/Credentials.h"
#include "database/SqlWriter.h"
#include "platform/db/sqlite/SqliteErrors.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace r20::enterprise {

namespace {

using oraclesql::SessionContext;

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isdigit(c)) return false;
    return true;
}

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Never shortens: text already as long as the width comes back whole.
std::string padded(const std::string& digits, std::size_t width) {
    return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

// The sign is dropped and long codes keep all their digits: 1 gives "001", -7 gives "007" and 1234
// gives "1234".
std::string companyPart(long long empresa) { return padded(std::to_string(empresa < 0 ? -empresa : empresa), 3); }

SessionContext* session(sqlite3_context* c) { return static_cast<SessionContext*>(sqlite3_user_data(c)); }

std::optional<std::string> textArg(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    std::string s = t ? t : "";
    if (s.empty()) return std::nullopt;  // '' is NULL
    return s;
}

// A NUMBER argument; text that is no number fails as Oracle's implicit conversion does.
std::optional<double> numberArg(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return double(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    // Text must be a number as a whole apart from outer blanks: " 12 " gives 12, while "12a" and
    // text of blanks only are refused. strtod also accepts "inf" and "nan", which the finite test
    // rejects.
    default: {
        auto t = textArg(v);
        if (!t) return std::nullopt;
        std::string s = trim(*t);
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        if (s.empty() || *end != '\0' || !std::isfinite(d))
            throw std::invalid_argument(
                "ORA-06502: PL/SQL: numeric or value error: character to number conversion error");
        return d;
    }
    }
}

std::optional<long long> integerArg(sqlite3_value* v) {
    auto d = numberArg(v);
    if (!d) return std::nullopt;
    // Halves are rounded away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<long long>(std::llround(*d));
}

void resultText(sqlite3_context* c, const std::optional<std::string>& s) {
    if (s) sqlite3_result_text(c, s->c_str(), int(s->size()), SQLITE_TRANSIENT);
    else sqlite3_result_null(c);
}

// No C++ exception may cross SQLite's C code, so it is turned into the error of the running
// statement here. Functions whose arguments or queries can fail do their work inside it.
template <typename F>
void guarded(sqlite3_context* c, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        sqlite3_result_error(c, e.what(), -1);
    }
}

void fnUsuarioSessao(sqlite3_context* c, int, sqlite3_value**) {
    resultText(c, session(c)->user.empty() ? std::nullopt : std::optional(session(c)->user));
}

void fnSetNls(sqlite3_context* c, int, sqlite3_value**) {
    session(c)->dateFormat = "DD/MM/YYYY";
    sqlite3_result_null(c);
}

void fnSetEmpresa(sqlite3_context* c, int, sqlite3_value** argv) {
    guarded(c, [&] {
        auto& vars = session(c)->vars;
        auto d = numberArg(argv[0]);
        // NULL removes the variable, and the getter then answers NULL. A whole number below 1e15
        // is kept as plain digits, so 2.0 is stored as "2" and read back as an integer; 2.5 is
        // stored as "2.5" and read back as a real.
        if (!d) {
            vars.erase(kEmpresaVar);
        } else if (*d == std::floor(*d) && std::fabs(*d) < 1e15) {
            vars[kEmpresaVar] = std::to_string(static_cast<long long>(*d));
        } else {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.15g", *d);
            vars[kEmpresaVar] = buf;
        }
        sqlite3_result_null(c);
    });
}

void fnGetEmpresa(sqlite3_context* c, int, sqlite3_value**) {
    const auto& vars = session(c)->vars;
    auto it = vars.find(kEmpresaVar);
    if (it == vars.end() || it->second.empty()) {
        sqlite3_result_null(c);
        return;
    }
    char* end = nullptr;
    long long n = std::strtoll(it->second.c_str(), &end, 10);
    // strtoll stops at the first character that is no digit: for "2.5" that is the point, and the
    // value is then read as a real.
    if (*end == '\0') sqlite3_result_int64(c, n);
    else sqlite3_result_double(c, std::strtod(it->second.c_str(), nullptr));
}

void fnFormata(sqlite3_context* c, int, sqlite3_value** argv) {
    guarded(c,
            [&] { resultText(c, formataCodRastreabilidade(integerArg(argv[0]), textArg(argv[1]), textArg(argv[2]))); });
}

void fnReformata(sqlite3_context* c, int, sqlite3_value** argv) {
    guarded(c, [&] { resultText(c, reformataCodRastreabilidade(integerArg(argv[0]), textArg(argv[1]))); });
}

void fnSetRole(sqlite3_context* c, int, sqlite3_value** argv) {
    // Looks the role up together with its grant to the session's user, checks the password where
    // the role has one, and only then changes the session. A failure on the way leaves the enabled
    // roles as they were.
    guarded(c, [&] {
        SessionContext* ctx = session(c);
        // A NULL name becomes empty text and goes through the same lookup as other names.
        const std::string role = upperAscii(trim(textArg(argv[0]).value_or("")));
        const std::optional<std::string> password = textArg(argv[1]);
        const std::string notGranted = "ORA-01924: role '" + role + "' not granted or does not exist";

        sqlite3* db = sqlite3_context_db_handle(c);
        sqlite3_stmt* st = nullptr;
        const char* sql =
            "SELECT r.password_salt, r.password_hash, r.iterations FROM sys__roles r"
            " JOIN sys__role_privs p ON p.granted_role = r.role"
            " WHERE r.role = ?1 AND p.grantee = ?2";
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            throw std::runtime_error(db::sqlite::oracleMessage(db));
        }
        sqlite3_bind_text(st, 1, role.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, ctx->user.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) {
            // Only a role that is truly absent is "not granted"; a table that cannot be read says why.
            const std::string why = rc == SQLITE_DONE ? notGranted : db::sqlite::oracleMessage(db);
            sqlite3_finalize(st);
            throw std::runtime_error(why);
        }
        PasswordHash stored;
        auto blob = [&](int col) {
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, col)), sqlite3_column_bytes(st, col));
        };
        // A role stored with a NULL hash needs no password. The type is asked before the blobs are
        // fetched, and these are copied before the statement that owns them is finalized.
        const bool hasPassword = sqlite3_column_type(st, 1) != SQLITE_NULL;
        stored.salt = blob(0);
        stored.hash = blob(1);
        stored.iterations = sqlite3_column_int(st, 2);
        sqlite3_finalize(st);
        if (hasPassword && (!password || !verifyPassword(QString::fromStdString(*password), stored)))
            throw std::runtime_error("ORA-01979: missing or invalid password for role '" + role + "'");
        // Replaces the whole set: enabling one role disables those enabled before.
        ctx->enabledRoles = {role};
        sqlite3_result_null(c);
    });
}

struct FunctionDef {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    int flags;
};

}  // namespace

std::optional<std::string> formataCodRastreabilidade(std::optional<long long> empresa, std::optional<std::string> sif,
                                                     std::optional<std::string> dateIso) {
    if (!empresa || !sif || !dateIso) return std::nullopt;
    std::string s = upperAscii(trim(*sif));
    if (s.empty()) return std::nullopt;
    // Only a number is padded: "2979" becomes "02979", while "12a" is already "12A" by now and
    // stays so.
    if (allDigits(s)) s = padded(s, 5);
    const std::string d = trim(*dateIso);
    // The %c takes the character after the date. With exactly 10 characters there is none, and
    // three fields are enough; in longer text it must be a blank or a T, so "2024-03-09 10:00:00"
    // passes and "2024-03-091" is refused.
    int y = 0, m = 0, day = 0;
    char tail = 0;
    if (d.size() < 10 || std::sscanf(d.c_str(), "%4d-%2d-%2d%c", &y, &m, &day, &tail) < 3 || m < 1 || m > 12 ||
        day < 1 || day > 31 || (d.size() > 10 && tail != ' ' && tail != 'T'))
        throw std::invalid_argument("ORA-01861: literal does not match format string");
    char date[8];
    // 2024-03-09 gives "090324": day, month and the year modulo 100.
    std::snprintf(date, sizeof date, "%02d%02d%02d", day, m, y % 100);
    return companyPart(*empresa) + "." + s + "." + date;
}

std::optional<std::string> reformataCodRastreabilidade(std::optional<long long> empresa,
                                                       std::optional<std::string> codigo) {
    if (!codigo) return std::nullopt;
    const std::string c = trim(*codigo);
    if (c.empty()) return std::nullopt;
    // "00102979090324" is cut after 3 and 8 digits into "001.02979.090324". The 11-digit
    // "02979090324" gives the same for company 1; without a company it falls through and is
    // returned unchanged.
    if (allDigits(c) && c.size() == 14) return c.substr(0, 3) + "." + c.substr(3, 5) + "." + c.substr(8, 6);
    if (allDigits(c) && c.size() == 11 && empresa)
        return companyPart(*empresa) + "." + c.substr(0, 5) + "." + c.substr(5, 6);
    return c;
}

// Hands ctx to every function as its user data, the pointer that session() reads back. DIRECTONLY
// keeps the functions that change the session out of views and triggers, where reading a row could
// run them; INNOCUOUS marks those that a view may call.
void registerStoredCode(sqlite3* db, oraclesql::SessionContext* ctx) {
    // Session state changes and the clock are not deterministic; the pure
    // formatting functions are.
    static const FunctionDef defs[] = {
        {"korva__usuario_sessao", 0, fnUsuarioSessao, SQLITE_INNOCUOUS},
        {"korva__set_nls_parameters", 0, fnSetNls, SQLITE_DIRECTONLY},
        {"korva__pkg_korva__set_empresa", 1, fnSetEmpresa, SQLITE_DIRECTONLY},
        {"korva__pkg_korva__get_empresa", 0, fnGetEmpresa, SQLITE_INNOCUOUS},
        {"korva_pcp__pkg_parametros__formata_cod_rastreabilidade", 3, fnFormata,
         SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS},
        {"korva_pcp__pkg_parametros__reformata_cod_rastreabilidade", 2, fnReformata,
         SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS},
        {"sys__set_role", 2, fnSetRole, SQLITE_DIRECTONLY},
    };
    for (const auto& d : defs) {
        int rc =
            sqlite3_create_function_v2(db, d.name, d.args, SQLITE_UTF8 | d.flags, ctx, d.fn, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    }
}

}  // namespace r20::enterprise
