/*
 * Wraps the SQLite calls that run scripts and insert rows, turning their failures into
 * std::runtime_error. An Inserter prepares its statement once; bindBlob, where needed, comes
 * before the row call that executes it.
 */
#include "database/SqlWriter.h"

#include <cctype>
#include <stdexcept>

namespace r20::enterprise {

void execScript(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

Inserter::Inserter(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " [" + sql + "]");
}

Inserter::~Inserter() { sqlite3_finalize(st_); }

// The bytes are copied, so the caller may free them before row() runs. The index must lie beyond
// the values given to row(), which binds from 1 upwards and would replace the blob.
void Inserter::bindBlob(int index, const void* data, int size) {
    sqlite3_bind_blob(st_, index, data, size, SQLITE_TRANSIENT);
}

void Inserter::row(std::initializer_list<SqlValue> values) {
    int i = 1;
    for (const SqlValue& v : values) {
        switch (v.kind) {
        case SqlValue::Null: sqlite3_bind_null(st_, i); break;
        case SqlValue::Int: sqlite3_bind_int64(st_, i, v.i); break;
        case SqlValue::Real: sqlite3_bind_double(st_, i, v.d); break;
        // Not copied: the text only has to live until the step below, and the bindings are cleared
        // before returning.
        case SqlValue::Text: sqlite3_bind_text(st_, i, v.s.data(), int(v.s.size()), SQLITE_STATIC); break;
        }
        ++i;
    }
    const int rc = sqlite3_step(st_);
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
}

}  // namespace r20::enterprise
