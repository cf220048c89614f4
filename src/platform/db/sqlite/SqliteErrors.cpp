/*
 * Turns SQLite result codes into Oracle error numbers and messages. conditionOf holds the one
 * table of pairs; oracleCode takes the number and oracleMessage the text, so both agree for a
 * given code. The overload for a connection reads its last error, so call it before another call
 * on that connection replaces it.
 */
#include "platform/db/sqlite/SqliteErrors.h"

#include <sqlite3.h>

namespace r20::db::sqlite {
namespace {

struct Condition {
    int number;
    const char* text;
};

Condition conditionOf(int code) {
    switch (code) {
    case SQLITE_IOERR_READ:
    case SQLITE_IOERR_SHORT_READ: return {1115, "ORA-01115: IO error reading block from file"};
    default: break;
    }
    // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5,
    // SQLITE_BUSY. Read errors need the earlier switch, since here they would reduce to
    // SQLITE_IOERR and be reported as writes.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return {54, "ORA-00054: resource busy and acquire with NOWAIT specified or timeout expired"};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return {1578, "ORA-01578: ORACLE data block corrupted"};
    case SQLITE_READONLY: return {16000, "ORA-16000: database open for read-only access"};
    case SQLITE_FULL: return {1237, "ORA-01237: cannot extend datafile"};
    case SQLITE_IOERR: return {1114, "ORA-01114: IO error writing block to file"};
    case SQLITE_CANTOPEN: return {1157, "ORA-01157: cannot identify/lock data file"};
    case SQLITE_PERM:
    case SQLITE_AUTH: return {1031, "ORA-01031: insufficient privileges"};
    case SQLITE_NOMEM: return {4030, "ORA-04030: out of process memory"};
    case SQLITE_INTERRUPT: return {1013, "ORA-01013: user requested cancel of current operation"};
    default: return {0, nullptr};
    }
}

}  // namespace

int oracleCode(int code) { return conditionOf(code).number; }

std::string oracleMessage(int code, const std::string& sqliteText) {
    const Condition c = conditionOf(code);
    if (!c.text || sqliteText.rfind("ORA-", 0) == 0) return sqliteText;
    return std::string(c.text) + " (" + sqliteText + ")";
}

std::string oracleMessage(sqlite3* db) { return oracleMessage(sqlite3_extended_errcode(db), sqlite3_errmsg(db)); }

}  // namespace r20::db::sqlite
