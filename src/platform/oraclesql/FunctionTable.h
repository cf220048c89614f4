#pragma once
// The one list of the SQL functions translated text calls: the printers read
// names, argument counts and result types from it, the SQLite registry installs
// it, and the PostgreSQL support schema defines each as ora.<name without ora_>.
#include "platform/oraclesql/Printer.h"

#include <string_view>
#include <vector>

struct sqlite3_context;
struct sqlite3_value;

namespace r20::oraclesql {

struct OraFunction {
    const char* sqlName;   // "ora_to_number"
    int minArgs, maxArgs;  // maxArgs -1: any number
    SqlType result;
    const char* oracleName;  // the Oracle function it stands for one to one, or nullptr
    void (*impl)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
};

const std::vector<OraFunction>& functionTable();
const OraFunction* findFunction(std::string_view sqlName);
const OraFunction* findOracleFunction(std::string_view oracleName);

}  // namespace r20::oraclesql
