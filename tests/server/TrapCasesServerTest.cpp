// The shared trap cases on the PostgreSQL server, natively and through ODBC:
// the translated statements give Oracle's documented rows or its error.
#include "support/PgTestServer.h"

#include "oraclesql/TrapCases.h"
#include "platform/db/Connection.h"
#include "platform/oraclesql/Translator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

using namespace r20::db;
using namespace r20::enterprise::testing;
using namespace r20::oraclesql::test;

namespace {

// A database of the trap fixture; its session start gives the cases' session
// (user KORVA, dates DD/MM/YYYY), as the enterprise database's does its own.
const std::string& trapDatabase() {
    // The static local builds the database on first use, and the runs for both drivers then share
    // it. The unique name keeps test processes on the same server apart.
    static const std::string name = [] {
        const std::string db = pgUniqueName("r20_traps");
        pgAdminScalar("", "CREATE DATABASE " + db);
        pgAdminScalar(db, r20::oraclesql::postgresSupportSql());
        pgAdminScalar(db, kTrapFixturePostgres);
        // The false passed to set_config makes each value last for the whole session; true would
        // drop it at the end of the transaction.
        pgAdminScalar(db,
                      "CREATE SCHEMA korva; CREATE FUNCTION korva.inicia_sessao() RETURNS void LANGUAGE sql AS $$ "
                      "SELECT set_config('r20.username', 'KORVA', false); "
                      "SELECT set_config('r20.nls_date_format', 'DD/MM/YYYY', false); SELECT $$");
        return db;
    }();
    return name;
}

// "<null>" matches only NULL. Numbers are compared by value within 1e-9, so an expected "1.50"
// matches 1.5, while other cells must match exactly as text.
bool sameCell(const Variant& got, const std::string& want) {
    if (want == "<null>") return got.isNull();
    if (got.isNull()) return false;
    if (got.isNumeric()) {
        try {
            // std::stod throws when the expected text is no number; the handler turns that into a
            // mismatch, so the remaining cases still run.
            return std::fabs(got.toDouble() - std::stod(want)) < 1e-9;
        } catch (...) {
            return false;
        }
    }
    return got.toString() == want;
}

class TrapCasesOnServer : public ::testing::TestWithParam<const char*> {};

// All cases of a driver run on one connection. A wrong result or an unexpected database error is
// recorded and the loop goes on to the next case.
TEST_P(TrapCasesOnServer, HoldAsOnOracle) {
    Connection c;
    c.driverName = GetParam();
    const std::string db = trapDatabase();
    c.database = c.driverName == "odbc" ? odbcConnectionString(db) : pgDatabase(db);
    c.userName = "postgres";
    c.setParam("DIALECT", "postgresql");
    c.open();
    R20_EXPECT_POSTGRES(c);
    for (const TrapCase& k : trapCases()) {
        SCOPED_TRACE(std::string(k.trap) + ": " + k.sql);
        Query q(&c, k.sql);
        for (const TrapParam& p : k.params) {
            Param& x = q.param(p.name);
            switch (p.kind) {
            case TrapParam::Kind::Integer: x.setAsInteger(std::stoi(p.value)); break;
            case TrapParam::Kind::Number: x.setAsFloat(std::stod(p.value)); break;
            case TrapParam::Kind::Text: x.setAsString(p.value); break;
            case TrapParam::Kind::Null: x.clear(); break;
            case TrapParam::Kind::Date: {
                DateTime d;
                // Unlike the other checks, this one ends the whole test for the driver when a case
                // holds a date that cannot be parsed.
                ASSERT_TRUE(DateTime::parseIso(p.value, d));
                x.setAsDateTime(d);
                break;
            }
            }
        }
        if (*k.error) {
            // This text remains when the statement succeeds, so the search below fails and the
            // report shows that no error was raised.
            std::string msg = "(sem erro)";
            try {
                q.open();
            } catch (const DbError& e) {
                msg = e.what();
            }
            EXPECT_NE(msg.find(k.error), std::string::npos) << msg;
            continue;
        }
        try {
            q.open();
        } catch (const DbError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        // The loops stop at the first difference. Row and column counts are compared before any
        // cell, which keeps the indexes within both tables.
        bool same = q.rowCount() == k.rows.size();
        for (std::size_t r = 0; same && r < q.rowCount(); ++r) {
            same = q.columns().size() == k.rows[r].size();
            for (std::size_t i = 0; same && i < k.rows[r].size(); ++i) same = sameCell(q.at(r, i), k.rows[r][i]);
        }
        // The rows are written out for the failure message: a row with 1 and NULL appears as
        // "1|<null>|".
        std::string got;
        for (std::size_t r = 0; r < q.rowCount(); ++r) {
            for (std::size_t i = 0; i < q.columns().size(); ++i)
                got += (q.at(r, i).isNull() ? "<null>" : q.at(r, i).toString()) + "|";
            got += "\n";
        }
        EXPECT_TRUE(same) << got;
    }
}

// The driver's name becomes the suffix of the test name, so one driver can be selected with a
// filter.
INSTANTIATE_TEST_SUITE_P(Drivers, TrapCasesOnServer, ::testing::Values("postgresql", "odbc"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
