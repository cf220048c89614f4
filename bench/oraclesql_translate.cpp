// Cost of the Oracle SQL translation next to SQLite's own preparation of the
// same statements. Prints microseconds per call and ratios measured in this run.
#include "platform/oraclesql/Translator.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

using namespace r20::oraclesql;

namespace {

// The test data's files, or the report's own statements (src/reports/sql).
std::string data(const char* name) {
    std::string path = std::string(R20_SOURCE_DIR) + "/tests/oraclesql/data/" + name;
    // A file in the test data wins over a report statement of the same name. The stream made here
    // only probes whether the path opens.
    if (!std::ifstream(path)) path = std::string(R20_SOURCE_DIR) + "/src/reports/sql/" + name;
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

double gMeasureMicros = 300000;  // --smoke: a few calls each

// Mean time of f over repeated calls, until the time budget or the call cap is reached. With the
// default budget, a 50 us call runs about 6,000 times, while one under 1.5 us stops at 200,000
// calls. The body runs before the test, so n is at least 1 when dividing, even if one call
// outlasts the budget.
double microsPerCall(const std::function<void()>& f) {
    using clock = std::chrono::steady_clock;
    int n = 0;
    auto start = clock::now();
    double elapsed = 0;
    do {
        f();
        ++n;
        elapsed = std::chrono::duration<double, std::micro>(clock::now() - start).count();
    } while (elapsed < gMeasureMicros && n < 200000);
    return elapsed / n;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--smoke") {
            std::fprintf(stderr, "uso: %s [--smoke]\n", argv[0]);
            return 2;
        }
        gMeasureMicros = 1000;
    }
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    char* err = nullptr;
    if (sqlite3_exec(db, data("schema.sql").c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "schema: %s\n", err);
        return 1;
    }
    SessionContext ctx;
    registerFunctions(db, &ctx);
    for (const char* f : {"korva_pcp__pkg_parametros__formata_cod_rastreabilidade",
                          "korva_pcp__pkg_parametros__reformata_cod_rastreabilidade"})
        sqlite3_create_function(
            db, f, -1, SQLITE_UTF8, nullptr, [](sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_null(c); },
            nullptr, nullptr);
    auto catalog = sqliteCatalog(db);
    std::printf("%-34s %10s %10s %10s %12s %12s %10s %10s\n", "statement", "bytes", "first us", "cached us",
                "prepare us", "cached/prep", "pg first", "pg/sqlite");
    for (const char* name : {"Q_RelEntrTotalPorHabilit.sql", "Q_RelEntradas.sql", "Q_Relatorio.sql",
                             "Q_LinhaProducao.sql", "limpa_clausula_in.sql"}) {
        const std::string sql = data(name);
        double first = microsPerCall([&] {
            // Clearing inside the timed call makes each round translate afresh; its own cost is
            // part of the figure.
            clearTranslationCache();
            translate(sql, *catalog);
        });
        // Kept outside the timing so that the preparation below measures SQLite alone.
        const std::string sqlite = translate(sql, *catalog).sql;
        double cached = microsPerCall([&] { translate(sql, *catalog); });
        double prepare = microsPerCall([&] {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sqlite.c_str(), -1, &st, nullptr);
            sqlite3_finalize(st);
        });
        // PostgreSQL text: a first pass infers parameter and UNION types, a second prints.
        double pgFirst = microsPerCall([&] {
            clearTranslationCache();
            translate(sql, *catalog, Dialect::PostgreSQL);
        });
        // A cached time of 0.5 us beside a preparation of 50 us prints 0.0100: the translation
        // adds 1% to it.
        std::printf("%-34s %10zu %10.1f %10.2f %12.1f %12.4f %10.1f %10.2f\n", name, sql.size(), first, cached, prepare,
                    cached / prepare, pgFirst, pgFirst / first);
    }
    // Released while the connection it was made from is still open.
    catalog.reset();
    sqlite3_close(db);
    return 0;
}
