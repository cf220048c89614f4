/*
 * Runs SQL on an SQLite handle and turns failures into exceptions whose text suits the user. Both
 * execScript() and Inserter::row() go through sqliteFailure(), which prefers the operating
 * system's cause for disk errors and otherwise gives SQLite's message.
 */
#include "database/SqlWriter.h"

#include "platform/banded/OutputFile.h"

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace r20::enterprise {

std::string fileErrorText(int err) {
    if (err == EFBIG) return "o arquivo passou do tamanho máximo que o sistema permite a este usuário (ulimit -f)";
    return banded::systemErrorText(err).toStdString();
}

std::string sqliteFailure(sqlite3* db, const char* message) {
    // The low byte is the primary code, so extended codes fall into these cases too:
    // SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10, SQLITE_IOERR.
    switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_FULL: return "não há espaço livre no disco (o banco de dados ou o disco está cheio)";
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
        if (const int err = sqlite3_system_errno(db)) return fileErrorText(err);
        return "erro de leitura ou gravação no disco";
    default: return message ? message : sqlite3_errmsg(db);
    }
}

void execScript(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = sqliteFailure(db, err);
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

Inserter::Inserter(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " [" + sql + "]");
}

Inserter::~Inserter() { sqlite3_finalize(st_); }

// The index must lie past the values given to row(), which binds from 1 upwards and would
// overwrite it.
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
        // SQLITE_STATIC makes no copy; the text need only live until the step below.
        case SqlValue::Text: sqlite3_bind_text(st_, i, v.s.data(), int(v.s.size()), SQLITE_STATIC); break;
        }
        ++i;
    }
    const int rc = sqlite3_step(st_);
    sqlite3_reset(st_);
    // Cleared before the throw, so a failed row leaves no pointer to the caller's text behind.
    sqlite3_clear_bindings(st_);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqliteFailure(db_));
}

}  // namespace r20::enterprise
