#include "platform/oraclesql/Translator.h"

namespace r20::oraclesql {

std::string postgresSupportSql() { return R"SQL(
CREATE SCHEMA IF NOT EXISTS ora;
)SQL"; }

}  // namespace r20::oraclesql
