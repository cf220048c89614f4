// TEMPORARY until the translator lands: passes SQL through unchanged.
#include "platform/oraclesql/Translator.h"
#include <sqlite3.h>
namespace r20::oraclesql {
namespace { struct C : Catalog { bool hasTable(const std::string&) const override { return true; } std::vector<std::string> columns(const std::string&) const override { return {}; } }; }
// The catalog ignores the handle: every table exists and none has columns.
std::unique_ptr<Catalog> sqliteCatalog(sqlite3*) { return std::make_unique<C>(); }
// The text is copied, so the result does not depend on the view's storage; the catalog goes
// unread.
Translation translate(std::string_view s, const Catalog&) { return {std::string(s), {}}; }
void registerFunctions(sqlite3*, SessionContext*) {}
std::string foldName(std::string_view s) { return std::string(s); }
}
