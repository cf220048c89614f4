// A report's run reads one snapshot of the database while other sessions write.
#include "platform/db/Connection.h"
#include "platform/db/sqlite/SqliteDriver.h"
#include "support/TempDb.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <thread>

using namespace r20::db;
using r20::test::TempDb;

namespace {

// Write-ahead log, as the embedded database runs: readers and a writer at once.
const char* kDdl =
    "PRAGMA journal_mode = WAL;"
    "CREATE TABLE korva__lote (id NUMBER(8) PRIMARY KEY, peso NUMBER(10,3));"
    "INSERT INTO korva__lote VALUES (1, 10);";

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The session's private key list, as the server creates it for every session.
        sqlite::registerSqliteDriver([](sqlite3* h, r20::oraclesql::SessionContext&, const ConnectionSettings&) {
            sqlite3_exec(h, "CREATE TEMP TABLE korva__chave (numero NUMBER(8))", nullptr, nullptr, nullptr);
        });
        conn.database = db.path();
        conn.open();
        ASSERT_EQ(sqlite3_open(db.path().c_str(), &other), SQLITE_OK);
    }
    void TearDown() override {
        sqlite3_close(other);
        sqlite::registerSqliteDriver();
    }
    // Another user's committed write; fails rather than waits when it would block.
    void otherWrites(const std::string& sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &err);
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
    }
    std::int64_t scalar(const std::string& sql) {
        Query q(&conn, sql);
        q.open();
        return q.value(0).toInt64();
    }
    std::int64_t lotes() { return scalar("SELECT count(*) FROM korva.lote"); }

    TempDb db{kDdl};
    Connection conn;
    sqlite3* other = nullptr;
};

}  // namespace

TEST_F(SnapshotTest, EveryStatementOfTheRunReadsTheStateAtItsStart) {
    {
        Snapshot run(&conn);
        EXPECT_EQ(lotes(), 1);
        otherWrites("INSERT INTO korva__lote VALUES (2, 20); UPDATE korva__lote SET peso = 11 WHERE id = 1");
        // The same text again and a different text: neither sees the other user's commit.
        EXPECT_EQ(lotes(), 1);
        EXPECT_EQ(scalar("SELECT sum(peso) FROM korva.lote"), 10);
        // The session's own key list is written and read inside the run.
        Query ins(&conn, "INSERT INTO korva.chave (numero) VALUES (:n)");
        ins.param("n").setAsInteger(7);
        ins.execSQL();
        EXPECT_EQ(scalar("SELECT count(*) FROM korva.chave"), 1);
        // An error inside the run leaves the snapshot in place.
        EXPECT_THROW(scalar("SELECT x FROM korva.nenhuma"), DbError);
        EXPECT_EQ(lotes(), 1);
        EXPECT_TRUE(conn.inSnapshot());
    }
    EXPECT_FALSE(conn.inSnapshot());
    EXPECT_EQ(lotes(), 2);
    EXPECT_EQ(scalar("SELECT sum(peso) FROM korva.lote"), 31);
    EXPECT_EQ(scalar("SELECT count(*) FROM korva.chave"), 1);  // the key list written in the run is kept
}

TEST_F(SnapshotTest, NestedScopesShareTheOutermostAndAnExceptionEndsIt) {
    try {
        Snapshot outer(&conn);
        EXPECT_EQ(lotes(), 1);
        {
            Snapshot inner(&conn);
            otherWrites("INSERT INTO korva__lote VALUES (2, 20)");
        }
        EXPECT_TRUE(conn.inSnapshot());
        EXPECT_EQ(lotes(), 1);  // the inner end did not end the outer snapshot
        throw std::runtime_error("falha no meio da execução");
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(conn.inSnapshot());
    EXPECT_EQ(lotes(), 2);
    // Nothing is left open: another user can take the database for itself.
    otherWrites("BEGIN EXCLUSIVE; DELETE FROM korva__lote WHERE id = 2; COMMIT");
    EXPECT_EQ(lotes(), 1);
}

TEST_F(SnapshotTest, ClosingTheConnectionEndsTheSnapshotAndABeginNeedsAConnection) {
    Snapshot run(&conn);
    EXPECT_EQ(lotes(), 1);
    conn.close();
    EXPECT_FALSE(conn.inSnapshot());
    otherWrites("BEGIN EXCLUSIVE; INSERT INTO korva__lote VALUES (2, 20); COMMIT");
    EXPECT_THROW(conn.beginSnapshot(), DbError);
    conn.open();
    EXPECT_EQ(lotes(), 2);
}

// With a rollback journal a read snapshot would lock every writer out for as
// long as a preview stays open: there the run reads the current data instead.
// An older file opened for writing is switched to the write-ahead log, so a
// run's snapshot never holds a writer off and still reads what it began with.
TEST(SnapshotJournal, AnOlderFileNeverHoldsAWriterOff) {
    sqlite::registerSqliteDriver();
    TempDb db{"CREATE TABLE korva__lote (id NUMBER(8) PRIMARY KEY); INSERT INTO korva__lote VALUES (1);"};
    Connection conn;
    conn.database = db.path();
    conn.open();
    Query q(&conn, "SELECT count(*) FROM korva.lote");
    Snapshot run(&conn);
    q.open();
    EXPECT_EQ(q.value(0).toInt64(), 1);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.path().c_str(), &other), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO korva__lote VALUES (2); COMMIT", nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);
    q.open();
    EXPECT_EQ(q.value(0).toInt64(), 1);
}

// Runs asked for at once are served from the snapshot until the session itself
// writes: a write may change what they read, so they are read again.
TEST_F(SnapshotTest, RunsComputedAheadAreDroppedWhenTheSessionWrites) {
    const std::string peso = "SELECT peso FROM korva.lote WHERE id = :id";
    auto run = [&](double id) {
        Query q(&conn, peso);
        q.param("id").setAsFloat(id);
        q.open();
        return q.isEmpty() ? -1.0 : q.value(0).toDouble();
    };
    auto runs = [&] {
        std::vector<std::vector<Param>> r;
        for (double id : {1.0, 2.0}) {
            Query q(&conn, peso);
            q.param("id").setAsFloat(id);
            r.push_back(q.params());
        }
        return r;
    };
    EXPECT_EQ(conn.prefetch(peso, runs()), 0u);  // outside a snapshot: nothing ahead
    Snapshot snapshot(&conn);
    EXPECT_EQ(conn.prefetch(peso, runs()), 2u);
    EXPECT_EQ(run(1), 10);
    EXPECT_EQ(run(2), -1);
    Query(&conn, "INSERT INTO korva.lote VALUES (2, 20)").execSQL();
    EXPECT_EQ(run(2), 20);
}

namespace {

int viewReads = 0;

}  // namespace

// A view that reads no parameter and no clock has the same rows for every
// statement of the run: computed once into a session table, its rows read the
// same (names, types, values) as the view's, and computed again once the
// session writes (a key list) or the next run begins.
TEST_F(SnapshotTest, ViewsWithoutParametersAreComputedOncePerRun) {
    sqlite::registerSqliteDriver([](sqlite3* h, r20::oraclesql::SessionContext&, const ConnectionSettings&) {
        sqlite3_exec(h, "CREATE TEMP TABLE korva__chave (numero NUMBER(8))", nullptr, nullptr, nullptr);
        // Counts the rows the view reads.
        sqlite3_create_function(
            h, "korva__conta_leitura", 1, SQLITE_UTF8, nullptr,
            [](sqlite3_context* c, int, sqlite3_value** v) {
                ++viewReads;
                sqlite3_result_value(c, v[0]);
            },
            nullptr, nullptr);
    });
    conn.close();
    conn.open();
    otherWrites(
        "CREATE TABLE korva__pesagem (lote NUMBER(8), dia DATE);"
        "INSERT INTO korva__pesagem VALUES (1, '2024-03-11'), (1, '2024-03-11'), (2, '2024-03-12')");
    Query(&conn, "INSERT INTO korva.chave (numero) VALUES (1)").execSQL();
    const std::string sql =
        "SELECT V.DIA, V.LOTE, L.PESO FROM (SELECT DISTINCT KORVA.CONTA_LEITURA(P.LOTE) LOTE, P.DIA FROM KORVA.PESAGEM "
        "P, "
        "KORVA.CHAVE C WHERE C.NUMERO = P.LOTE) V, KORVA.LOTE L WHERE L.ID(+) = V.LOTE AND V.DIA >= :DIA ORDER BY "
        "V.DIA";
    auto rows = [&] {
        Query q(&conn, sql);
        q.param("DIA").setAsDate(DateTime::fromParts(2024, 3, 1));
        q.open();
        std::string out;
        for (const Column& c : q.columns()) out += std::string(dataTypeName(c.type)) + " ";
        for (q.first(); !q.eof(); q.next())
            out += "| " + q.value(0).toString() + " " + q.value(1).toString() + " " + q.value(2).toString();
        return out;
    };
    const std::string alone = rows();
    viewReads = 0;
    {
        Snapshot run(&conn);
        EXPECT_EQ(rows(), alone);
        EXPECT_EQ(viewReads, 2);
        otherWrites("INSERT INTO korva__pesagem VALUES (1, '2024-03-13')");
        EXPECT_EQ(rows(), alone);
        EXPECT_EQ(viewReads, 2) << "the second statement reads the view's table";
        Query(&conn, "INSERT INTO korva.chave (numero) VALUES (2)").execSQL();
        const std::string withKey = rows();
        EXPECT_NE(withKey.find("12/03/2024"), std::string::npos) << withKey;
        EXPECT_EQ(withKey.find("13/03/2024"), std::string::npos) << "still the run's snapshot: " << withKey;
        EXPECT_EQ(viewReads, 2 + 3);
    }
    viewReads = 0;
    Snapshot next(&conn);
    EXPECT_NE(rows().find("13/03/2024"), std::string::npos) << "the next run computes it again";
    EXPECT_EQ(viewReads, 4);
}

// Runs asked for at once may go in parallel on readers of the run's snapshot:
// each run then reads exactly what it would read alone, in the run's snapshot,
// with the key list the session wrote inside it; a writer in the middle of its
// transaction when the run begins leaves the runs to the session alone.
TEST_F(SnapshotTest, RunsAheadReadTheRunsSnapshotAndTheSessionsKeyList) {
    const std::string sql = "SELECT L.PESO FROM KORVA.LOTE L, KORVA.CHAVE C WHERE C.NUMERO = L.ID AND L.ID >= :ID";
    auto runs = [&] {
        std::vector<std::vector<Param>> r;
        for (double id : {1.0, 2.0, 3.0}) {
            Query q(&conn, sql);
            q.param("ID").setAsFloat(id);
            r.push_back(q.params());
        }
        return r;
    };
    auto pesos = [&](double id) {
        Query q(&conn, sql);
        q.param("ID").setAsFloat(id);
        q.open();
        std::string out;
        for (q.first(); !q.eof(); q.next()) out += q.value(0).toString() + ";";
        return out;
    };
    otherWrites("INSERT INTO korva__lote VALUES (2, 20), (3, 30)");
    {
        Snapshot run(&conn);
        EXPECT_EQ(pesos(1), "");
        otherWrites("UPDATE korva__lote SET peso = peso + 1; INSERT INTO korva__lote VALUES (4, 40)");
        for (int n : {1, 2, 3, 4}) {
            Query ins(&conn, "INSERT INTO korva.chave (numero) VALUES (:n)");
            ins.param("n").setAsInteger(n);
            ins.execSQL();
        }
        EXPECT_EQ(conn.prefetch(sql, runs()), 3u);
        EXPECT_EQ(pesos(1), "10;20;30;");
        EXPECT_EQ(pesos(2), "20;30;");
        EXPECT_EQ(pesos(3), "30;");
        Query(&conn, "DELETE FROM korva.chave WHERE numero = 3").execSQL();
        EXPECT_EQ(conn.prefetch(sql, runs()), 3u);
        EXPECT_EQ(pesos(2), "20;") << "the key list as the session left it";
    }
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO korva__lote VALUES (5, 50)", nullptr, nullptr, &err),
              SQLITE_OK)
        << (err ? err : "");
    {
        Snapshot run(&conn);
        EXPECT_FALSE(conn.prefersBatches()) << "a writer holds its lock: no readers for this run";
        EXPECT_EQ(conn.prefetch(sql, runs()), 3u);  // computed by the session itself
        EXPECT_EQ(pesos(1), "11;21;40;");
    }
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    Snapshot next(&conn);
    EXPECT_EQ(conn.prefersBatches(), std::thread::hardware_concurrency() > 1);
}
