/*
 * Gives a test its own in-memory SQLite database and a session for Oracle statements to run in.
 * query translates the text against the catalog and hands the result to run, which prepares, binds
 * and steps it and returns every value as text; scalar and error build on query, while refusal
 * stops after translation. Fixtures go through exec untranslated, so they use stored names such as
 * t__a for T.A. The registered SQL functions share ctx with run, which refills its date marks
 * before the first step.
 */
#pragma once
// An in-memory SQLite database that runs Oracle text through the translator,
// as the driver does: translate, prepare, bind by name without regard to case.
#include "platform/oraclesql/Translator.h"
#include "platform/SqlText.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace r20::oraclesql::test {

// A date bound as the driver binds it: ISO text, the parameter marked as a date.
struct IsoDate {
    std::string iso;
};
using Value = std::variant<std::monostate, long long, double, std::string, IsoDate>;
using Params = std::map<std::string, Value>;
using Row = std::vector<std::string>;
inline const std::string kNull = "<null>";

inline std::string readFile(const std::string& path) {
    // Binary mode keeps the bytes and line endings as they are stored, so the translator sees the
    // file's exact text.
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The report's own statements are read from the report's files, so the tests run what the module sends.
inline std::string dataFile(const std::string& name) {
    // Maps a test's name for a statement to the report's own file, without its extension:
    // op_search_pieces.txt reads src/reports/sql/pesquisa_op.sql. A name not listed here is read
    // from the tests' data folder.
    static const std::map<std::string, std::string> report = {
        {"destination_search.sql", "pesquisa_destino"},
        {"product_search.sql", "pesquisa_produto"},
        {"issue_date_switch.sql", "emissao"},
        {"q_linha_producao.sql", "Q_LinhaProducao"},
        {"q_relatorio.sql", "Q_Relatorio"},
        {"q_rel_entradas.sql", "Q_RelEntradas"},
        {"q_rel_entr_total_por_habilit.sql", "Q_RelEntrTotalPorHabilit"},
        {"q_entradas_sem_saidas.sql", "Q_EntradasSemSaidas"},
        {"op_search_pieces.txt", "pesquisa_op"},
        {"orders_of_period_lines.txt", "ordens_periodo"}};
    const auto it = report.find(name);
    if (it != report.end()) return readFile(std::string(R20_SOURCE_DIR) + "/src/reports/sql/" + it->second + ".sql");
    return readFile(std::string(R20_SOURCE_DIR) + "/tests/oraclesql/data/" + name);
}

class OraDb {
public:
    SessionContext ctx;

    OraDb() {
        sqlite3_open(":memory:", &db_);
        ctx.user = "KORVA";
        ctx.dateFormat = "DD/MM/YYYY";
        // The functions get the address of ctx, not a copy, so later changes to ctx can reach
        // them. That address must stay valid as long as the connection, which is one reason
        // copying is deleted below.
        registerFunctions(db_, &ctx);
        catalog_ = sqliteCatalog(db_);
    }
    ~OraDb() {
        // catalog_ was built from this connection, and members are destroyed only after this body,
        // so without the reset it would outlive the closed handle.
        catalog_.reset();
        sqlite3_close(db_);
    }
    OraDb(const OraDb&) = delete;
    OraDb& operator=(const OraDb&) = delete;

    sqlite3* db() const { return db_; }
    const Catalog& catalog() const { return *catalog_; }

    // Plain SQLite, for building fixtures.
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string m = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(m + " in: " + sql);
        }
    }

    Translation translate(const std::string& oracle) { return oraclesql::translate(oracle, *catalog_); }

    // Runs an Oracle statement; values as SQLite's text, NULL as <null>.
    std::vector<Row> query(const std::string& oracle, const Params& params = {}) {
        Translation t = translate(oracle);
        return run(t.sql, params);
    }

    std::string scalar(const std::string& oracle, const Params& params = {}) {
        auto rows = query(oracle, params);
        if (rows.size() != 1 || rows[0].size() != 1) throw std::runtime_error("not one value: " + oracle);
        return rows[0][0];
    }

    // The message of the TranslationError the text is refused with ("" when it translates).
    std::string refusal(const std::string& oracle) {
        // Only a TranslationError becomes a result; another exception still fails the test.
        // Nothing is prepared, so a statement that translates but cannot run also gives "".
        try {
            translate(oracle);
        } catch (const TranslationError& e) {
            return e.what();
        }
        return "";
    }

    // The error the statement ends with ("" when it succeeds).
    std::string error(const std::string& oracle, const Params& params = {}) {
        // Covers translation, prepare and step alike, so a refused text returns its message here
        // too.
        try {
            query(oracle, params);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    std::vector<Row> run(const std::string& sql, const Params& params = {}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        // Marks left by the previous statement would make a text parameter of the same name count
        // as a date.
        ctx.dateParams.clear();
        for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
            // SQLite returns the name with its prefix; skipping one character and raising the case
            // turns :d into D, the form of the keys in params and dateParams.
            std::string name = sqlite3_bind_parameter_name(st, i) + 1;
            name = r20::upperAscii(name);
            auto it = params.find(name);
            // A parameter left unbound is NULL to SQLite. A std::monostate value ends the same
            // way, since no branch below binds it.
            if (it == params.end()) continue;
            const Value& v = it->second;
            if (auto d = std::get_if<IsoDate>(&v)) {
                ctx.dateParams.insert(name);
                sqlite3_bind_text(st, i, d->iso.c_str(), -1, SQLITE_TRANSIENT);
            }
            if (auto p = std::get_if<long long>(&v)) sqlite3_bind_int64(st, i, *p);
            else if (auto d = std::get_if<double>(&v)) sqlite3_bind_double(st, i, *d);
            else if (auto s = std::get_if<std::string>(&v)) sqlite3_bind_text(st, i, s->c_str(), -1, SQLITE_TRANSIENT);
        }
        std::vector<Row> rows;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            Row r;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // A null pointer means SQL NULL; an empty string comes back as "" and stays
                // distinct from kNull.
                const unsigned char* p = sqlite3_column_text(st, c);
                r.push_back(p ? reinterpret_cast<const char*>(p) : kNull);
            }
            rows.push_back(std::move(r));
        }
        // The message is copied before finalize, as later SQLite calls may replace it, and thrown
        // after it, so that a failed statement does not stay open and keep sqlite3_close from
        // closing.
        std::string msg = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        if (!msg.empty()) throw std::runtime_error(msg);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<Catalog> catalog_;
};

// Params keys are upper case, as the driver matches names.
inline Params P(std::initializer_list<std::pair<const std::string, Value>> l) {
    Params p;
    for (const auto& [k, v] : l) {
        // Names that differ only in case fall on one key, and the later value wins.
        p[r20::upperAscii(k)] = v;
    }
    return p;
}

}  // namespace r20::oraclesql::test
