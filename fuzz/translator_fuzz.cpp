// Any text the translator is given: it translates or refuses with a named
// error, and what it writes is something SQLite can be asked to prepare
// against the embedded database's schema. Never a crash.
#include "platform/oraclesql/Translator.h"

#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

struct Schema {
    sqlite3* db = nullptr;
    r20::oraclesql::SessionContext ctx;
    std::unique_ptr<r20::oraclesql::Catalog> catalog;
    Schema() {
        std::ifstream in(R20_SOURCE_DIR "/database/schema.sql");
        std::stringstream ddl;
        ddl << in.rdbuf();
        sqlite3_open(":memory:", &db);
        if (sqlite3_exec(db, ddl.str().c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) __builtin_trap();
        sqlite3_exec(db,
                     "CREATE TEMP TABLE korva__clausula_in (chave NUMBER(9), numero NUMBER, data DATE,"
                     " caracter VARCHAR2(4000))",
                     nullptr, nullptr, nullptr);
        r20::oraclesql::registerFunctions(db, &ctx);
        catalog = r20::oraclesql::sqliteCatalog(db);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Schema schema;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const r20::oraclesql::Translation t = r20::oraclesql::translate(text, *schema.catalog);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(schema.db, t.sql.c_str(), static_cast<int>(t.sql.size()), &st, nullptr);
        sqlite3_finalize(st);
    } catch (const r20::oraclesql::TranslationError&) {}
    try {  // the server's printer walks the same tree
        r20::oraclesql::translate(text, *schema.catalog, r20::oraclesql::Dialect::PostgreSQL);
    } catch (const r20::oraclesql::TranslationError&) {}
    r20::oraclesql::clearTranslationCache();  // the cache would only grow here
    return 0;
}
