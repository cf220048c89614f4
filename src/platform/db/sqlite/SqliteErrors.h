#pragma once
// SQLite's failures in the words the plant's support knows from Oracle: the
// ORA code for the condition, then SQLite's own text.
#include <string>

struct sqlite3;

namespace r20::db::sqlite {

// The message for a failure with the given (extended) result code, or
// sqliteText unchanged when the code has no condition of its own (an error of
// the statement itself, or a message that is already an ORA error).
std::string oracleMessage(int code, const std::string& sqliteText);
// The same for the last failure on db.
std::string oracleMessage(sqlite3* db);
// The ORA number of oracleMessage(code, ...), 0 for none.
int oracleCode(int code);

}  // namespace r20::db::sqlite
