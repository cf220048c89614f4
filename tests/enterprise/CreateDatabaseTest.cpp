/*
 * Checks what createDatabase leaves behind: the file and its permissions, the credentials in the
 * configuration, the state after a failure, and the data itself. A Sandbox supplies the paths,
 * readSettings gives the password that was configured, and RawSession uses it to open the result
 * and query it. The configuration lasts from one creation to the next within a test, and several
 * checks rely on this, so the order of calls matters. The later tests examine fixture and demo
 * databases with plain SQL and share expectSound for the rules that hold for both.
 */
#include "support/EnterpriseTestSupport.h"

#include "database/Credentials.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <memory>

using namespace r20::enterprise;
using namespace r20::enterprise::testing;

namespace {

// Reads the raw bytes, so callers can search a database for a password or compare a configuration
// file without interpreting either.
QByteArray fileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

TEST(CreateDatabase, GeneratesCredentialsIntoAPrivateConfigurationFile) {
    Sandbox box;
    CreateOptions o;
    o.kind = DataKind::Fixture;
    const CreatedDatabase made = createDatabase(box.path("a.db"), o);
    EXPECT_EQ(made.user, "DEMO");

    const QString conf = configFilePath();
    // The mask keeps the group and other bits, and an empty result means that none of them is set.
    // The owner's own bits are left out of the comparison.
    EXPECT_EQ(
        QFileInfo(conf).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());
    const EnterpriseSettings s = readSettings();
    EXPECT_EQ(s.databaseFile.toStdString(), made.path);
    EXPECT_EQ(s.user, "DEMO");
    EXPECT_GE(s.password.size(), 16);
    // The role password is exactly 29 characters, capital letters and digits only.
    EXPECT_TRUE(QRegularExpression("^[A-Z0-9]{29}$").match(s.rolePassword).hasMatch()) << s.rolePassword.toStdString();

    // The database keeps hashes only.
    const QByteArray bytes = fileBytes(made.path);
    // Searches the whole file, so a password in clear text would be found in whatever table or
    // page it had been stored.
    EXPECT_FALSE(bytes.contains(s.password.toUtf8()));
    EXPECT_FALSE(bytes.contains(s.rolePassword.toUtf8()));

    // A second database for the same user reuses the configured passwords.
    createDatabase(box.path("b.db"), o);
    const EnterpriseSettings again = readSettings();
    EXPECT_EQ(again.password, s.password);
    EXPECT_EQ(again.rolePassword, s.rolePassword);
    // The passwords stay, but the configured file moves on to the database created last.
    EXPECT_EQ(again.databaseFile.toStdString(), box.path("b.db"));
    // Opens the new database with the reused password, giving the user in lower case although the
    // settings hold DEMO.
    RawSession session(box.path("b.db"), "demo", s.password.toStdString());
}

// The file holds the users' password hashes: only its owner reads it, even
// under a permissive umask, and the folders made for it are private too. It
// is born in WAL mode, so reports read beside writers.
TEST(CreateDatabase, IsPrivateInPrivateFoldersAndInWalMode) {
    Sandbox box;
    // With a mask of 0 the system removes no permission bits, so the modes checked below must come
    // from the creating code. The mask belongs to the whole process, which is why it is put back
    // both after success and before the exception is passed on.
    const mode_t oldMask = ::umask(0);
    CreateOptions o;
    o.kind = DataKind::Fixture;
    const std::string file = box.path("novo/pasta/demo.db");
    CreatedDatabase made;
    try {
        made = createDatabase(file, o);
    } catch (...) {
        ::umask(oldMask);
        throw;
    }
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(made.path.c_str(), &st), 0);
    // The mask 07777 drops the file type bits and keeps the permissions with the set-id and sticky
    // bits, so 0600 also says that none of those is set.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The file was asked for two folder levels down, and both levels must be closed to others, not
    // just the inner one.
    for (const std::string& dir : {box.path("novo/pasta"), box.path("novo")}) {
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
    }
    RawSession session(made.path, "demo", readSettings().password.toStdString());
    EXPECT_EQ(session.scalar("PRAGMA journal_mode"), "wal");
}

TEST(CreateDatabase, RefusesAnExistingFileAndKeepsIt) {
    Sandbox box;
    const std::string path = box.path("existente.db");
    {
        // The inner scope closes the file, so its content is on disk before createDatabase looks
        // at the path.
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::WriteOnly);
        f.write("dados do usuário");
    }
    CreateOptions o;
    o.kind = DataKind::Fixture;
    try {
        createDatabase(path, o);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("já existe"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fileBytes(path), QByteArray("dados do usuário"));
}

TEST(CreateDatabase, FailureLeavesNoFile) {
    Sandbox box;
    CreateOptions o;
    // Zero orders is refused with an exception, and the path must stay free.
    o.orders = 0;
    EXPECT_THROW(createDatabase(box.path("zero.db"), o), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(box.path("zero.db"))));
}

// The process's file size limit, lowered for a scope (a disk that fills up
// under the database): writes past it fail with EFBIG instead of a signal.
struct FileSizeLimit {
    // The previous limit and signal handler, kept so that the destructor can restore both.
    rlimit before{};
    void (*handler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before);
        // Ignored before the limit is lowered: by default SIGXFSZ ends the process, so the reverse
        // order would leave a gap in which a write could kill the test.
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = before;
        // Lowers the soft limit only. The hard limit stays, so a process without privileges can
        // raise the soft one again in the destructor.
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    // Undone in reverse order, so the signal is still ignored until the old limit is back.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
    }
};

// A failed creation leaves the configuration exactly as it was, still naming
// the database that works, and says the cause in Portuguese.
TEST(CreateDatabase, AFailureKeepsTheWorkingConfigurationAndSaysWhy) {
    Sandbox box;
    CreateOptions o;
    o.kind = DataKind::Fixture;
    const CreatedDatabase working = createDatabase(box.path("boa.db"), o);
    // A byte copy of the configuration that works, compared again after every failure below.
    const QByteArray conf = fileBytes(configFilePath().toStdString());
    {
        // Creates a plain file whose name the first case then uses as a folder.
        QFile f(QString::fromStdString(box.path("arquivo")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A limit of 0 means that no limit is set; 64 * 1024 is 65,536 bytes. The last case names the
    // working database with another user, so it also shows that a refused creation does not put
    // that user into the configuration.
    const struct {
        const char* caso;
        std::string path;
        std::string user;
        rlim_t limit;
        const char* cause;
    } cases[] = {
        {"a folder that is a file", box.path("arquivo/demo.db"), "", 0, "uma parte do caminho não é uma pasta"},
        {"the disk fills up", box.path("cheio.db"), "", 64 * 1024, "passou do tamanho máximo"},
        {"a user name Oracle refuses", box.path("nome.db"), "1X", 0, "Nome de usuário inválido"},
        {"another user, the file already there", working.path, "OUTRO", 0, "já existe"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.caso);
        CreateOptions other = o;
        other.kind = DataKind::Demo;  // large enough to meet the limit
        other.user = k.user;
        // Stays in place if nothing is thrown, so the search for the cause fails and prints a
        // readable text.
        std::string error = "(sem erro)";
        {
            // The limit ends with this scope, before the checks, so reading files and writing test
            // output are not held to it.
            std::unique_ptr<FileSizeLimit> limit;
            if (k.limit) limit = std::make_unique<FileSizeLimit>(k.limit);
            try {
                createDatabase(k.path, other);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        }
        EXPECT_NE(error.find(k.cause), std::string::npos) << error;
        // The system's and SQLite's own English texts must not show through in the message.
        for (const char* english : {"Not a directory", "disk I/O error", "database or disk is full"})
            EXPECT_EQ(error.find(english), std::string::npos) << error;
        EXPECT_EQ(fileBytes(configFilePath().toStdString()), conf);
        // No file may remain at the failed path. The working database is the exception, as it was
        // there before and has to stay.
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(k.path)) && k.path != working.path) << k.path;
    }
    // After all the failures the first database still opens with the configured password.
    RawSession session(working.path, "demo", readSettings().password.toStdString());
}

TEST(CreateDatabase, PasswordHashesAreSaltedAndVerifiable) {
    // The same password is hashed twice. The salts must differ, and so must the hashes, which
    // means equal passwords cannot be recognized by comparing stored values.
    const PasswordHash a = hashPassword("segredo", 1000), b = hashPassword("segredo", 1000);
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.hash, b.hash);
    EXPECT_TRUE(verifyPassword("segredo", a));
    EXPECT_FALSE(verifyPassword("Segredo", a));
    // RFC 7914 test vector for PBKDF2-HMAC-SHA256.
    EXPECT_EQ(pbkdf2Sha256("passwd", "salt", 1, 64).toHex(),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
}

// Checks every database made here must pass: the declared keys hold, no text
// column holds '', every DATE column holds 'YYYY-MM-DD HH:MM:SS'.
void expectSound(RawSession& s) {
    EXPECT_EQ(s.scalar("SELECT count(*) FROM pragma_foreign_key_check"), "0");
    // Lists the columns of every table from the schema itself, so a new table is checked without a
    // change here. SQLite's internal tables are left out by their name prefix.
    const std::string columns =
        "SELECT m.name, c.name, c.type FROM sqlite_schema m JOIN pragma_table_info(m.name) c"
        " WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite%'";
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(s.db, columns.c_str(), -1, &st, nullptr), SQLITE_OK);
    int dates = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string table = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const std::string column = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        // A prefix test, because the declared type carries a length, as in VARCHAR2(40).
        if (type.rfind("VARCHAR2", 0) == 0) {
            EXPECT_EQ(s.scalar("SELECT count(*) FROM " + table + " WHERE " + column + " = ''"), "0")
                << table << "." << column;
        }
        if (type == "DATE") {
            ++dates;
            // GLOB checks only the shape, and datetime() checks the calendar. '2024-02-31
            // 10:00:00' fits the pattern, but datetime() turns it into 2 March, so the two differ.
            // For a month such as 19 datetime() gives NULL, and IS NOT still counts the row where
            // <> would yield NULL and miss it.
            EXPECT_EQ(s.scalar("SELECT count(*) FROM " + table + " WHERE " + column + " IS NOT NULL AND (" + column +
                               " NOT GLOB '[12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'"
                               " OR datetime(" +
                               column + ") IS NOT " + column + ")"),
                      "0")
                << table << "." << column;
        }
    }
    sqlite3_finalize(st);
    // Guards against a check that passes because it found nothing to check; it counts DATE
    // columns, not rows.
    EXPECT_GT(dates, 10);
}

TEST(FixtureDatabase, IsSoundAndCarriesTheLogo) {
    RawSession s(fixtureDatabase(), fixtureSettings().user.toStdString(), fixtureSettings().password.toStdString());
    expectSound(s);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(s.db, "SELECT logotipo FROM korva_fis__empresa WHERE codigo_empresa = 1", -1, &st, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // QByteArray copies the bytes here, which is needed because SQLite's pointer is no longer
    // valid after the finalize.
    const QByteArray bmp(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    // BM is the signature at the start of a BMP file. Decoding it below shows that the rest of the
    // image is usable too.
    EXPECT_TRUE(bmp.startsWith("BM"));
    QImage logo;
    ASSERT_TRUE(logo.loadFromData(bmp, "BMP"));
    EXPECT_GT(logo.width(), 32);
    // A second company without a logo must exist as well, so the fixture also covers the null
    // case.
    EXPECT_EQ(s.scalar("SELECT count(*) FROM korva_fis__empresa WHERE codigo_empresa = 2 AND logotipo IS NULL"), "1");
}

// Hashes the rows of five tables in a fixed table order, sorted by the first column, so that two
// databases can be compared by content and not by file bytes.
std::string contentDigest(RawSession& s) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const char* t : {"korva_pcp__lote_entrada", "korva_pec__pesagem_desossa", "korva_pcp__item_tabela_pcp",
                          "korva_pec__registro_abate", "korva_ven__ordem_venda"}) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(s.db, (std::string("SELECT * FROM ") + t + " ORDER BY 1").c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* v = sqlite3_column_text(st, c);
                // NULL gets a text of its own so that it differs from an empty value, and the
                // separator keeps "ab","c" from hashing like "a","bc".
                h.addData(QByteArrayView(v ? reinterpret_cast<const char*>(v) : "<null>"));
                h.addData("|");
            }
        sqlite3_finalize(st);
    }
    return h.result().toHex().toStdString();
}

TEST(DemoDatabase, IsDeterministicSoundAndScalesWithOrders) {
    Sandbox box;
    CreateOptions o;
    o.orders = 6;
    o.seed = 7;
    createDatabase(box.path("d1.db"), o);
    createDatabase(box.path("d2.db"), o);
    // Only the seed changes for the third database, so a different digest comes from the seed.
    o.seed = 8;
    createDatabase(box.path("d3.db"), o);
    // One password opens all three files, because later creations for the same user reuse the
    // configured one.
    const std::string pw = readSettings().password.toStdString();
    RawSession a(box.path("d1.db"), "DEMO", pw), b(box.path("d2.db"), "DEMO", pw), c(box.path("d3.db"), "DEMO", pw);
    EXPECT_EQ(contentDigest(a), contentDigest(b));
    EXPECT_NE(contentDigest(a), contentDigest(c));
    expectSound(a);

    // Six deboning OPs, each about a thousand lots and two thousand pieces.
    EXPECT_EQ(a.scalar("SELECT count(*) FROM korva_pcp__tabela_pcp t JOIN korva_pcp__linha_producao l"
                       " ON l.id_linha_producao = t.id_linha_producao WHERE l.tipo_processo = 'D'"),
              "6");
    const int lots =
        std::stoi(a.scalar("SELECT count(*) FROM korva_pcp__lote_entrada WHERE especie_movimento <> 'ENT'"));
    const int pieces = std::stoi(a.scalar("SELECT count(*) FROM korva_pec__pesagem_desossa"));
    // The bounds are wide on purpose of the random data: 3,600 to 7,800 lots and 9,000 to 15,000
    // pieces for six orders. They scale with the number of orders set above.
    EXPECT_GT(lots, 6 * 600);
    EXPECT_LT(lots, 6 * 1300);
    EXPECT_GT(pieces, 6 * 1500);
    EXPECT_LT(pieces, 6 * 2500);
    // The three piece types, export and domestic sales, quartered lots.
    EXPECT_EQ(a.scalar("SELECT count(DISTINCT f.referencia_rastreabilidade) FROM korva_pcp__tabela_pcp t"
                       " JOIN korva_pcp__familia f ON f.id_familia = t.id_familia"),
              "3");
    // scalar() returns text, so "not 0" means at least one row. Sales with and without a
    // destination country, and quartered lots, must all occur in a database this small.
    EXPECT_NE(a.scalar("SELECT count(*) FROM korva_ven__ordem_venda WHERE id_destino_abate IS NULL"), "0");
    EXPECT_NE(a.scalar("SELECT count(*) FROM korva_ven__ordem_venda WHERE pais_destino IS NOT NULL"), "0");
    EXPECT_NE(a.scalar("SELECT count(*) FROM korva_pcp__quarteio"), "0");
}

}  // namespace
