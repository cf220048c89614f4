/*
 * Runs the SQLite driver behind Connection and Query against real database files, and checks
 * column types, parameter binding, repeated statements, date reading and error texts. The
 * fixture's tests start with an open connection that carries type mapping rules, while the connect
 * and error tests open their own, because failures around opening are part of what they look at.
 * The order matters: the driver is registered and the connection's properties are set before
 * open(), and a Query is opened before its fields are read. Several tests use a second, raw
 * sqlite3 handle on the same file to play another program that locks or changes it.
 */
#include "platform/db/Connection.h"
#include "platform/db/sqlite/SqliteDriver.h"
#include "platform/db/sqlite/SqliteErrors.h"
#include "support/TempDb.h"

#include <QString>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <malloc.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace r20::db;
using r20::test::TempDb;

namespace {

// Row 1 has a value in every column and row 2 has only its key, so one table serves both typed
// reads and null handling. The types are written as Oracle declares them, and the type test
// expects the driver to read precision and scale from them, as in NUMBER(20,2) giving 20 and 2.
const char* kTypesDdl =
    "CREATE TABLE korva__tipos (id NUMBER(8) PRIMARY KEY, n2 NUMBER(2), n4 NUMBER(4), n12 NUMBER(12),"
    " peso NUMBER(20,2), preco NUMBER(15,2), dia DATE, nome VARCHAR2(40), foto BLOB);"
    "INSERT INTO korva__tipos VALUES (1, 7, 1234, 123456789012, 10.25, 3.5, '2024-03-31 14:00:00', 'Traseiro', "
    "x'424D');"
    "INSERT INTO korva__tipos VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);";

// A rule holds the source type, the lowest and highest precision, the lowest and highest scale,
// and the type to deliver instead. NUMBER(4) is reported as BCD with precision 4 and scale 0,
// falls in the range 3 to 4 and comes out as Int16. NUMBER(12) lies above the last BCD range and
// NUMBER(15,2) has a scale other than 0, so both stay BCD. Bounds of -1 set no limit: a DATE with
// precision 0 and scale 0 still matches.
std::vector<MapRule> sessionRules() {
    return {
        {DataType::FmtBCD, 0, 38, 1, 38, DataType::Double},
        {DataType::BCD, 0, 2, 0, 0, DataType::SByte},
        {DataType::BCD, 3, 4, 0, 0, DataType::Int16},
        {DataType::BCD, 5, 8, 0, 0, DataType::Int32},
        {DataType::DateTime, -1, -1, -1, -1, DataType::DateTimeStamp},
    };
}

// googletest builds a new fixture object for each test, so rows or columns added by one test do
// not reach the next.
class SqliteDriverTest : public ::testing::Test {
protected:
    // The path and the rules go in before open(). An exception from open() fails the test here,
    // before its body runs.
    void SetUp() override {
        sqlite::registerSqliteDriver();
        conn.database = db.path();
        conn.mapRules = sessionRules();
        conn.open();
    }
    // Declared before the connection and therefore destroyed after it, so the temporary database
    // outlives the connection that uses it.
    TempDb db{kTypesDdl};
    Connection conn;
};

}  // namespace

TEST_F(SqliteDriverTest, ReportsASourceTypeForEveryColumnAndAppliesTheRules) {
    // The last column is an expression with no declared type, which shows what the driver reports
    // when the table definition says nothing about a column.
    Query q(&conn, "SELECT id, n2, n4, n12, peso, preco, dia, nome, foto, id * 2 dobro FROM korva__tipos ORDER BY id");
    q.open();
    // The source type, precision and scale describe the column before the mapping rules, delivered
    // is its type after them, and value is the type that the row's value really holds.
    struct Want {
        const char* name;
        DataType source;
        int precision, scale;
        DataType delivered;
        VarType value;
    };
    // In the n12 and preco rows no rule applies: the column stays BCD, yet its value is still held
    // as a Double. The dobro expression is reported as FmtBCD with precision 38 and scale 10,
    // which lies inside the first rule's ranges, so it is delivered as Double.
    const Want want[] = {
        {"id", DataType::BCD, 8, 0, DataType::Int32, VarType::Int32},
        {"n2", DataType::BCD, 2, 0, DataType::SByte, VarType::Int8},
        {"n4", DataType::BCD, 4, 0, DataType::Int16, VarType::Int16},
        {"n12", DataType::BCD, 12, 0, DataType::BCD, VarType::Double},
        {"peso", DataType::FmtBCD, 20, 2, DataType::Double, VarType::Double},
        {"preco", DataType::BCD, 15, 2, DataType::BCD, VarType::Double},
        {"dia", DataType::DateTime, 0, 0, DataType::DateTimeStamp, VarType::DateTime},
        {"nome", DataType::String, 40, 0, DataType::String, VarType::UnicodeString},
        {"foto", DataType::Blob, 0, 0, DataType::Blob, VarType::AnsiString},
        {"dobro", DataType::FmtBCD, 38, 10, DataType::Double, VarType::Double},
    };
    // This stops the test on a mismatch, because the loop below uses the positions of want to
    // index the columns and would read past the end of a shorter list.
    ASSERT_EQ(q.columns().size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const Column& c = q.columns()[i];
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(c.sourceType, want[i].source);
        EXPECT_EQ(c.precision, want[i].precision);
        EXPECT_EQ(c.scale, want[i].scale);
        EXPECT_EQ(c.type, want[i].delivered);
        EXPECT_EQ(q.value(i).type(), want[i].value);
    }
    // Field names are found without regard to case: DIA and Peso reach the columns selected as dia
    // and peso.
    EXPECT_EQ(q.field("DIA").toDateTime().toIso(), "2024-03-31 14:00:00");
    EXPECT_DOUBLE_EQ(q.field("Peso").toDouble(), 10.25);
    // Moves to row 2, where everything but the key is null.
    q.next();
    EXPECT_TRUE(q.field("n12").isNull());
    q.next();
    EXPECT_TRUE(q.eof());
    // Past the last row a known column reads as null, while an unknown name still throws.
    EXPECT_TRUE(q.field("nome").isNull());
    EXPECT_THROW(q.field("naoexiste"), DbError);
}

TEST_F(SqliteDriverTest, NamedParametersBindByNameWithoutRegardToCase) {
    // Four placeholders make three parameters, because :ID and :id are the same one and a single
    // assignment fills both places.
    Query q(&conn, "SELECT count(*) n FROM korva__tipos WHERE id = :ID OR (n4 = :n and id = :id) OR dia < :Dia");
    ASSERT_EQ(q.params().size(), 3u);
    q.param("id").setAsInteger(1);
    // No row has n4 = -1 and no dia lies before the year 2000, so the count of 1 below comes from
    // id = 1 alone.
    q.param("N").setAsFloat(-1);
    q.param("dia").setAsDate(DateTime::fromParts(2000, 1, 1, 23));
    q.open();
    EXPECT_EQ(q.field("n").toInt64(), 1);

    // Reopening runs the statement again with the parameters as they are now.
    q.param("id").setAsInteger(3);
    // No row has id 3, so this time the count of 1 comes from the date test: row 1 holds 14:00:00,
    // one second before this bound. Row 2 has a null dia, and a comparison with null does not
    // select it.
    q.param("dia").setAsDateTime(DateTime::fromParts(2024, 3, 31, 14, 0, 1));
    q.open();
    EXPECT_EQ(q.field("n").toInt64(), 1);

    Query unbound(&conn, "SELECT 1 FROM korva__tipos WHERE id = :x");
    // Assigning the same text again must leave the statement runnable, with its parameter still
    // unset.
    unbound.setSQL("SELECT 1 FROM korva__tipos WHERE id = :x");
    EXPECT_NO_THROW(unbound.open());  // an unset parameter is null
    // Comparing id with null is true for no row, so the result is empty and not an error.
    EXPECT_TRUE(unbound.isEmpty());
    EXPECT_THROW(unbound.param("y"), DbError);
}

// A date is bound as ISO text: the driver tells the functions which parameters
// are dates, so that the same text bound as text keeps comparing as text.
TEST_F(SqliteDriverTest, ADateParameterIsADateWhereOracleReadsItsBoundType) {
    // 31 March plus one day is 01/04/2024. Read as a date, 31 March is before 1 April and the
    // count is 1; read as text, '2024...' sorts after '01-APR-24' because '2' is greater than '0',
    // and the count is 0. In the last case 0.5 is 12 hours and 2/24 is 2 hours, which together
    // reach the 14:00:00 of row 1. That needs 2/24 to be a fraction, where plain SQLite divides
    // two integers to 0.
    const struct {
        const char* sql;
        bool asDate;
        const char* want;
    } cases[] = {
        {"SELECT to_char(:d + 1, 'DD/MM/YYYY') v FROM dual", true, "01/04/2024"},
        {"SELECT count(*) v FROM dual WHERE :d < '01-APR-24'", true, "1"},
        {"SELECT count(*) v FROM dual WHERE :d < '01-APR-24'", false, "0"},
        {"SELECT count(*) v FROM korva__tipos WHERE dia = :d + 0.5 + 2/24", true, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Query q(&conn, c.sql);
        // Both branches give midnight of 31 March, so a different result for the same SQL comes
        // from the bound type and not from the value.
        if (c.asDate) q.param("d").setAsDateTime(DateTime::fromParts(2024, 3, 31));
        else q.param("d").setAsString("2024-03-31 00:00:00");
        q.open();
        EXPECT_EQ(q.field("v").toString(), c.want);
    }
    // The next statement's text parameter is not a date because an earlier one was.
    Query date(&conn, "SELECT count(*) v FROM dual WHERE :d < '01-APR-24'");
    date.param("d").setAsDateTime(DateTime::fromParts(2024, 3, 31));
    date.open();
    Query text(&conn, "SELECT count(*) v FROM dual WHERE :d < '01-APR-24'");
    text.param("d").setAsString("2024-03-31 00:00:00");
    text.open();
    // The date run answers 1 and the text run 0. A joined result of "11" would mean that the mark
    // of the date parameter had carried over to the text one.
    EXPECT_EQ(date.field("v").toString() + text.field("v").toString(), "10");
}

TEST_F(SqliteDriverTest, ExecReportsRowsAndErrorsCarryTheDatabaseMessage) {
    Query ins(&conn, "INSERT INTO korva__tipos (id, nome) VALUES (:id, :nome)");
    ins.param("id").setAsInteger(3);
    ins.param("nome").setAsString("");  // the empty text is stored as NULL
    // For an INSERT the result is the number of rows added.
    EXPECT_EQ(ins.execSQL(), 1);
    Query q(&conn, "SELECT count(*) n FROM korva__tipos WHERE nome IS NULL");
    q.open();
    // Counts row 2 of the initial data and the new row 3, whose empty name became NULL.
    EXPECT_EQ(q.field("n").toInt64(), 2);

    try {
        // Parameters keep their values between runs, so this sends id 3 a second time and breaks
        // the primary key.
        ins.execSQL();  // same key again
        FAIL() << "duplicate key accepted";
    } catch (const DbError& e) {
        // UNIQUE is a word from SQLite's own constraint message, so finding it shows that the
        // database's text reaches the caller.
        EXPECT_NE(std::string(e.what()).find("UNIQUE"), std::string::npos) << e.what();
    }
    Query bad(&conn, "SELECT nada FROM korva__inexistente");
    EXPECT_THROW(bad.open(), DbError);
    // An open() that throws must not leave the query marked as open.
    EXPECT_FALSE(bad.active());
}

// The driver keeps the prepared form of a text run again; a run must still see
// the current data and schema and leave no lock behind.
TEST_F(SqliteDriverTest, ATextRunAgainSeesCurrentDataAndLeavesNoLock) {
    Query q(&conn, "SELECT nome FROM korva__tipos WHERE id = :id");
    // All calls share one Query, so the same text runs again with another id. The marker for an
    // empty result keeps "no such row" apart from a null name, which toString() gives as an empty
    // string.
    auto nameOf = [&](int id) {
        q.param("id").setAsInteger(id);
        q.open();
        return q.isEmpty() ? std::string("<nenhuma>") : q.field("nome").toString();
    };
    EXPECT_EQ(nameOf(1), "Traseiro");
    EXPECT_EQ(nameOf(2), "");

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.path().c_str(), &other), SQLITE_OK);
    // An exclusive lock is refused while any statement of the session is left open.
    EXPECT_EQ(sqlite3_exec(other,
                           "BEGIN EXCLUSIVE; UPDATE korva__tipos SET nome = 'Dianteiro' WHERE id = 1;"
                           " CREATE INDEX korva__tipos_nome ON korva__tipos (nome); COMMIT",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);
    // CREATE INDEX changed the schema as well as the row, so a statement prepared earlier has to
    // be prepared anew; the new name shows that no old row is served.
    EXPECT_EQ(nameOf(1), "Dianteiro");
    EXPECT_EQ(nameOf(3), "<nenhuma>");
}

// A DATE column is read by the one ISO codec: a short form is a date, text
// after the seconds is refused with the value in the message.
TEST_F(SqliteDriverTest, DateColumnsReadWithTheOneCodec) {
    struct Case {
        const char* stored;
        const char* iso;
    };
    // A null iso marks a text that must be refused. Missing parts of the time count as zero, so
    // '2024-05-01' reads as midnight.
    const Case cases[] = {
        {"2024-05-01 10:30", "2024-05-01 10:30:00"},
        {"2024-05-01", "2024-05-01 00:00:00"},
        {"2024-05-01 10:30:00xyz", nullptr},
        {"01/05/2024", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Query upd(&conn, "UPDATE korva__tipos SET dia = :d WHERE id = 2");
        // Bound as text, not as a date, so that the malformed forms can reach the column too.
        upd.param("d").setAsString(c.stored);
        upd.execSQL();
        Query column(&conn, "SELECT dia FROM korva__tipos WHERE id = 2");
        Query function(&conn, "SELECT TO_CHAR(dia, 'YYYY-MM-DD HH24:MI:SS') texto FROM korva__tipos WHERE id = 2");
        if (c.iso) {
            column.open();
            EXPECT_EQ(column.field("dia").toDateTime().toIso(), c.iso);
            function.open();
            EXPECT_EQ(function.field("texto").toString(), c.iso);  // the SQL functions read it alike
        } else {
            // The bad value has to be met by open() itself; getting as far as reading the field
            // already counts as a failure.
            try {
                column.open();
                ADD_FAILURE() << "malformed date read as " << column.field("dia").toString();
            } catch (const DbError& e) {
                EXPECT_NE(std::string(e.what()).find(c.stored), std::string::npos) << e.what();
            }
            EXPECT_THROW(function.open(), DbError);
        }
    }
}

// The same text after another connection changed the table answers with the
// table as it is now, as a new text does.
TEST_F(SqliteDriverTest, ATextRunAgainSeesAColumnAddedByAnotherConnection) {
    // The Query ends with the call, so the names are copied out, and the next call with the same
    // text starts from a new Query on the same connection.
    auto columnsOf = [&](const char* sql) {
        Query q(&conn, sql);
        q.open();
        std::vector<std::string> names;
        for (const Column& c : q.columns()) names.push_back(c.name);
        return names;
    };
    const char* star = "SELECT * FROM korva__tipos WHERE id = 1";
    const std::size_t before = columnsOf(star).size();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "ALTER TABLE korva__tipos ADD COLUMN lote VARCHAR2(10) DEFAULT 'L1'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);
    const std::vector<std::string> after = columnsOf(star);
    // The table starts with nine columns, so ten are expected here.
    ASSERT_EQ(after.size(), before + 1);
    // SQLite adds a new column at the end, so it is the last name. Converting to upper case leaves
    // the letter case of the reported name out of the test.
    EXPECT_EQ(QString::fromStdString(after.back()).toUpper(), "LOTE");
    // The second space makes this a different text that has not run before, so its answer is a
    // fresh one to compare with the repeated text's.
    EXPECT_EQ(columnsOf("SELECT  * FROM korva__tipos WHERE id = 1"), after);
    Query q(&conn, star);
    q.open();
    // SQLite gives existing rows the default of an added column, so row 1 reads 'L1' without an
    // update.
    EXPECT_EQ(q.field("LOTE").toString(), "L1");
}

// Every distinct text is translated and prepared once; a connection that sees
// many (the search dialog makes one per search word) keeps a bounded amount.
TEST_F(SqliteDriverTest, ManyDistinctTextsKeepMemoryBounded) {
    // The number is part of the text and not a parameter, which makes every pass a new statement.
    // Ids without a row serve just as well, since the text is still prepared and run.
    auto run = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            Query q(&conn, "SELECT id FROM korva__tipos WHERE id = " + std::to_string(i));
            q.open();
        }
    };
    run(0, 5000);  // every cache is full by now
    // mallinfo2() is glibc's view of the heap and uordblks the bytes in use. Measuring after the
    // warm-up keeps the normal filling of the caches out of the difference.
    const std::size_t warm = mallinfo2().uordblks;
    run(5000, 30000);
    const std::size_t now = mallinfo2().uordblks;
    // The values are unsigned, so min() turns a shrinking heap into 0 instead of a huge number.
    // The limit is 2 MiB, or 2,097,152 bytes; spread over 25,000 texts that is about 84 bytes
    // each, so keeping something of every statement would soon pass it.
    EXPECT_LT(now - std::min(warm, now), std::size_t{2} << 20) << "bytes still held after 25,000 more distinct texts";
}

// A missing path or a directory is answered with ORA-12154, a file whose content is not a database
// with ORA-01578. In both groups open() must throw and the connection must end closed.
TEST(DriverConnect, ANameThatNamesNoDatabaseFailsLikeAnUnreachableServer) {
    sqlite::registerSqliteDriver();
    TempDb locked{"CREATE TABLE t (a NUMBER(1));"};
    // The block of 'x' written here lacks the header text that a SQLite database file begins with.
    const std::string garbage = std::filesystem::temp_directory_path() / "r20-not-a-db.db";
    { std::ofstream(garbage) << std::string(4096, 'x'); }
    const std::string missing = std::filesystem::temp_directory_path() / "r20-missing-dir/none.db";
    // A report never creates or converts a database: an empty file, or one of text, stays as it was.
    const std::string emptyFile = std::filesystem::temp_directory_path() / ("r20-empty-" + std::to_string(::getpid()));
    { std::ofstream{emptyFile}; }
    // The process id in the name keeps test processes running at the same time from sharing the
    // file.
    const std::string textFile = std::filesystem::temp_directory_path() / ("r20-text-" + std::to_string(::getpid()));
    const std::string text = "[database]\nfile=/x.db\n";
    { std::ofstream(textFile) << text; }

    struct Case {
        std::string name;
        std::string database;
        const char* expect;
    };
    // SQLite by itself accepts a zero-byte file as a new, empty database, so the "empty file" case
    // asks for a stricter answer than a plain sqlite3_open gives.
    const Case cases[] = {
        {"missing", missing, "ORA-12154"},
        {"empty", "", "ORA-12154"},
        {"directory", std::filesystem::temp_directory_path().string(), "ORA-12154"},
        {"not a database", garbage, "ORA-01578: ORACLE data block corrupted (file is not a database)"},
        {"empty file", emptyFile, "ORA-01578: ORACLE data block corrupted (file is not a database)"},
        {"text file", textFile, "ORA-01578: ORACLE data block corrupted (file is not a database)"},
    };
    for (const Case& c : cases) {
        // A new connection per case, so nothing left from one failed open() can affect the next.
        Connection conn;
        conn.database = c.database;
        try {
            conn.open();
            ADD_FAILURE() << c.name << ": connected";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(conn.connected()) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));  // connecting never creates a file
    EXPECT_EQ(std::filesystem::file_size(emptyFile), 0u);
    EXPECT_EQ(std::filesystem::file_size(textFile), text.size());
    // These suffixes are those of the side files SQLite places beside a database, so one found
    // here would be a trace of the attempt.
    for (const std::string& f : {emptyFile, textFile})
        for (const char* own : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(std::filesystem::exists(f + own)) << f + own;
    std::filesystem::remove(garbage);
    std::filesystem::remove(emptyFile);
    std::filesystem::remove(textFile);
}

TEST(DriverConnect, ALockedDatabaseFailsWithAClearMessageAndLosesNothing) {
    sqlite::registerSqliteDriver();
    TempDb db{"CREATE TABLE korva__t (a NUMBER(3)); INSERT INTO korva__t VALUES (1);"};
    sqlite3* other = nullptr;
    sqlite3_open(db.path().c_str(), &other);
    // The transaction stays open until the COMMIT below, so the lock is held and the second row is
    // pending during the first open().
    sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO korva__t VALUES (2);", nullptr, nullptr, nullptr);
    Connection conn;
    conn.database = db.path();
    // Set before open(), because opening is already the step that has to wait.
    conn.setParam("LOCK TIMEOUT", "200");
    try {
        conn.open();  // waits for the lock as long as the connection says, then gives up
        ADD_FAILURE() << "connected through an exclusive lock";
    } catch (const DbError& e) {
        EXPECT_STREQ(
            e.what(),
            "ORA-00054: resource busy and acquire with NOWAIT specified or timeout expired (database is locked)");
    }
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The same Connection object can be opened after a failed attempt once the lock is gone. The
    // count of 2 includes the row that the other handle committed.
    conn.open();
    Query q(&conn, "SELECT count(*) n FROM korva__t");
    q.open();
    EXPECT_EQ(q.field("n").toInt64(), 2);
}

TEST(DriverConnect, AFailingAfterConnectLeavesTheConnectionClosed) {
    sqlite::registerSqliteDriver();
    TempDb db{"CREATE TABLE korva__t (a NUMBER(3));"};
    Connection conn;
    conn.database = db.path();
    int runs = 0;
    // The callback runs as part of open(), when the session can already take queries. Its table
    // does not exist, so the DbError leaves the callback and passes on through open().
    conn.afterConnect = [&](Connection& c) {
        ++runs;
        Query q(&c, "SELECT a FROM korva__sem_tabela");
        q.open();
    };
    EXPECT_THROW(conn.open(), DbError);
    // The database itself opened without trouble; the error in the callback alone must be enough
    // to close the connection again.
    EXPECT_FALSE(conn.connected());
    EXPECT_EQ(runs, 1);
    // A Query can be built on a closed connection; the error comes when it is opened.
    Query q(&conn, "SELECT 1 FROM korva__t");
    try {
        q.open();
        FAIL();
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("ORA-03114"), std::string::npos);
    }
}

// Failures after connecting, on real files: a lock held by another connection
// and a damaged table keep their own ORA code and SQLite's text; the lock wait
// is the connection's LOCK TIMEOUT. Full disk and a read-only database come
// from SQLite itself on a raw handle (the driver sends no PRAGMA).
TEST(SqliteDriverErrors, EachConditionHasItsOwnMessage) {
    sqlite::registerSqliteDriver();
    TempDb file{kTypesDdl};
    Connection conn;
    conn.database = file.path();
    conn.setParam("LOCK TIMEOUT", "200");
    conn.open();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.path().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once and the transaction is left open, so the insert
    // through conn waits for its timeout and then fails.
    ASSERT_EQ(
        sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO korva__tipos (id) VALUES (3)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    try {
        Query(&conn, "INSERT INTO korva__tipos (id) VALUES (4)").execSQL();
        ADD_FAILURE() << "a write beside another writer's lock went through";
    } catch (const DbError& e) {
        EXPECT_STREQ(
            e.what(),
            "ORA-00054: resource busy and acquire with NOWAIT specified or timeout expired (database is locked)");
        // The code is the number in the message's prefix: ORA-00054 gives 54.
        EXPECT_EQ(e.code(), 54);
    }
    // Readers see the last commit meanwhile (WAL).
    Query count(&conn, "SELECT COUNT(*) n FROM korva__tipos");
    count.open();
    // The two initial rows; row 3 is not committed and must not be counted.
    EXPECT_EQ(count.field("n").toInt64(), 2);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);

    // A damaged table, found by a statement after the connection opened.
    sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    // The checkpoint has just moved the write-ahead log into the main file. Without it, a good
    // copy of the page could still be read from the log and hide the damage. The root page number
    // tells which page of the main file to overwrite.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(other, "SELECT rootpage FROM sqlite_master WHERE name = 'korva__tipos'", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const long page = static_cast<long>(sqlite3_column_int64(st, 0));
    // Finalized first, because sqlite3_close refuses to close a handle that still has a statement.
    sqlite3_finalize(st);
    sqlite3_close(other);
    // Closed before the file is altered, so that no page kept in memory stands in for the damaged
    // one.
    conn.close();
    {
        std::fstream f(file.path(), std::ios::in | std::ios::out | std::ios::binary);
        // SQLite numbers pages from 1, so page 2 starts at byte 4096. The calculation relies on a
        // page size of 4096.
        f.seekp((page - 1) * 4096);
        // A page starts with a byte that gives its b-tree type, and 0x5a is none of the valid
        // ones, so SQLite reports the page as malformed when it reads it.
        const std::string junk(4096, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // Opening still works, since the schema on page 1 is intact; the damage is met when the table
    // is read.
    conn.open();
    try {
        Query(&conn, "SELECT nome FROM korva__tipos").open();
        ADD_FAILURE() << "a damaged table was read";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "ORA-01578: ORACLE data block corrupted (database disk image is malformed)");
    }
    conn.close();

    // Full and read-only, raised by SQLite on a file of its own.
    TempDb small{"CREATE TABLE t (x)"};
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(small.path().c_str(), &db), SQLITE_OK);
    // The page limit belongs to this handle and is not stored in the file, so the insert has to
    // use the same handle. With 4096-byte pages, two pages hold 8192 bytes, far less than the
    // 100,000-byte blob.
    sqlite3_exec(db, "PRAGMA max_page_count = 2", nullptr, nullptr, nullptr);
    EXPECT_NE(sqlite3_exec(db, "INSERT INTO t SELECT zeroblob(100000)", nullptr, nullptr, nullptr), SQLITE_OK);
    // This overload gets only the handle, so it is called straight after the failing statement,
    // before another call can replace the handle's error.
    EXPECT_EQ(sqlite::oracleMessage(db), "ORA-01237: cannot extend datafile (database or disk is full)");
    sqlite3_close(db);
    ASSERT_EQ(sqlite3_open_v2(small.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite::oracleMessage(db),
              "ORA-16000: database open for read-only access (attempt to write a readonly database)");
    sqlite3_close(db);

    // An error of the statement itself, or one already in Oracle's words, is left alone.
    EXPECT_EQ(sqlite::oracleMessage(SQLITE_ERROR, "no such table: x"), "no such table: x");
    // A text that already starts with an ORA code does not get a second one, even though
    // SQLITE_BUSY has a code of its own.
    EXPECT_EQ(sqlite::oracleMessage(SQLITE_BUSY, "ORA-00054: x"), "ORA-00054: x");
    // Both I/O errors carry the same SQLite text, so it is the extended result code that separates
    // writing, ORA-01114, from reading, ORA-01115.
    EXPECT_EQ(sqlite::oracleMessage(SQLITE_IOERR_WRITE, "disk I/O error"),
              "ORA-01114: IO error writing block to file (disk I/O error)");
    EXPECT_EQ(sqlite::oracleMessage(SQLITE_IOERR_SHORT_READ, "disk I/O error"),
              "ORA-01115: IO error reading block from file (disk I/O error)");
}
