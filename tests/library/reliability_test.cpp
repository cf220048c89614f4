// The headless run as a scheduler, a careless user and a hostile neighbour meet
// it: its output never destroys the database nor follows a planted link, a
// killed run leaves nothing behind, it reads beside a busy writer, and bad
// numbers and damaged or locked files get their own message.
#include "library/HostRun.h"
#include "support/EnterpriseTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

namespace et = r20::enterprise::testing;

namespace {

// A consistent copy of the fixture database (which another test may have open).
bool copyFixture(const QString& to) {
    QFile::remove(to);
    sqlite3* db = nullptr;
    sqlite3_open_v2(et::fixtureDatabase().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &st, nullptr);
    const QByteArray target = to.toUtf8();
    sqlite3_bind_text(st, 1, target.constData(), -1, SQLITE_STATIC);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

// A private folder with its own configuration file and a copy of the fixture database.
class Plant {
public:
    Plant() {
        et::fixtureDatabase();
        db = dir.filePath("planta.db");
        EXPECT_TRUE(copyFixture(db));
        conf = dir.filePath("r20.conf");
        EXPECT_TRUE(QFile::copy(qEnvironmentVariable("R20_CONFIG"), conf));
        setting("database/file", db);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("R20_CONFIG", conf);
        env.remove("R20_PASSWORD");
    }
    void setting(const QString& key, const QVariant& v) {
        QSettings ini(conf, QSettings::IniFormat);
        ini.setValue(key, v);
    }
    HostRun host(const QStringList& args) const { return runHost(args, env, 300000); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // The folder's names, the database's own files (WAL, shared memory) left out.
    QStringList entries() const {
        QStringList names =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        names.removeIf([](const QString& n) { return n.startsWith("planta.db-"); });
        return names;
    }

    QTemporaryDir dir;
    QString db, conf;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

// The state letter of /proc/PID/stat once it settles: T stopped, Z ended.
char processState(pid_t pid) {
    for (int i = 0; i < 5000; ++i) {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) return '?';
        const QByteArray line = f.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const char state = close >= 0 && close + 2 < line.size() ? line[close + 2] : '?';
        if (state == 'T' || state == 'Z' || state == 'X') return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return '?';
}

QByteArray digest(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return "(sem arquivo)";
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

bool isPdf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
}

}  // namespace

// Any name that reaches the database file, or one of the files SQLite keeps
// beside it, is refused before anything is written; the database stays whole.
TEST(HostOutput, RefusesTheDatabaseAndItsOwnFilesThroughAnyName) {
    Plant plant;
    ASSERT_EQ(::symlink(plant.db.toLocal8Bit().constData(), plant.path("atalho.pdf").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::link(plant.db.toLocal8Bit().constData(), plant.path("copia.pdf").toLocal8Bit().constData()), 0);
    ASSERT_TRUE(QDir().mkdir(plant.path("sub")));
    ASSERT_EQ(::symlink(plant.dir.path().toLocal8Bit().constData(), plant.path("sub/volta").toLocal8Bit().constData()),
              0);
    ASSERT_EQ(plant.host({"session"}).code, 0);  // the first open switches the copy to WAL
    const QByteArray before = digest(plant.db);
    const struct {
        QString output;
    } cases[] = {
        {plant.db},
        {plant.path("sub/../planta.db")},
        {plant.path("atalho.pdf")},           // a symbolic link to it
        {plant.path("copia.pdf")},            // a hard link: the same file
        {plant.path("sub/volta/planta.db")},  // through a linked folder
        {plant.db + "-wal"},
        {plant.db + "-shm"},
        {plant.db + "-journal"},
        {plant.path("sub/volta/planta.db-wal")},
    };
    for (const auto& c : cases) {
        const bool existed = QFileInfo::exists(c.output) || QFileInfo(c.output).isSymLink();
        const HostRun r = plant.host({"pdf", "--sem-data-producao", "--output", c.output});
        EXPECT_EQ(r.code, 1) << c.output.toStdString();
        EXPECT_TRUE(r.err.contains("é o banco de dados")) << c.output.toStdString() << ": " << r.err.toStdString();
        EXPECT_EQ(digest(plant.db), before) << c.output.toStdString();
        if (!existed) {
            EXPECT_FALSE(QFileInfo::exists(c.output)) << c.output.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo(plant.path("atalho.pdf")).isSymLink());
    const HostRun after = plant.host({"session"});
    EXPECT_EQ(after.code, 0) << after.err.toStdString();
}

// The output named as a file that is no PDF (the configuration file with the
// generated passwords, the database of another configuration) is refused
// before the run and left as it was.
TEST(HostOutput, RefusesAFileThatIsNoPdf) {
    Plant plant;
    const QString outro = plant.path("outro.db");
    ASSERT_TRUE(copyFixture(outro));
    for (const QString& output : {plant.conf, outro}) {
        const QByteArray before = digest(output);
        const HostRun r = plant.host({"pdf", "--sem-data-producao", "--output", output});
        EXPECT_EQ(r.code, 1) << output.toStdString();
        EXPECT_TRUE(r.err.contains("já existe e não é um arquivo PDF")) << r.err.toStdString();
        EXPECT_EQ(digest(output), before) << output.toStdString();
    }
    const HostRun after = plant.host({"session"});
    EXPECT_EQ(after.code, 0) << "the configuration still works: " << after.err.toStdString();
}

// Links planted at the old fixed temporary name and at the target itself are
// never followed: what they point at is untouched, the target becomes the
// report, and nothing else is left in the folder.
TEST(HostOutput, PlantedLinksAreNeverFollowed) {
    Plant plant;
    const QString vitima = plant.path("vitima.txt"), outra = plant.path("outra.txt");
    for (const QString& f : {vitima, outra}) {
        QFile v(f);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("conteúdo que não pode mudar\n");
    }
    const QString out = plant.path("r20.pdf");
    ASSERT_EQ(::symlink(vitima.toLocal8Bit().constData(), (out + ".parcial").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink(outra.toLocal8Bit().constData(), out.toLocal8Bit().constData()), 0);
    const QStringList before = plant.entries();

    const HostRun r = plant.host({"pdf", "--sem-data-producao", "--output", out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(digest(vitima), digest(outra));
    QFile v(vitima);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("conteúdo que não pode mudar\n"));
    EXPECT_FALSE(QFileInfo(out).isSymLink());
    EXPECT_TRUE(isPdf(out));
    EXPECT_EQ(plant.entries(), before);
}

// A run stopped by SIGTERM or SIGINT while it writes leaves no temporary file,
// and the report it would have replaced is still the old one. The database is
// large enough for the run to be caught in the middle of its writing.
TEST(HostOutput, AKilledRunLeavesNothingBehind) {
    Plant plant;
    QFile::remove(plant.db);
    {
        QProcess create;
        create.setProcessEnvironment(plant.env);
        create.start(QStringLiteral(R20_BINARY_DIR "/r20"), {"create-db", "--orders", "400", plant.db});
        ASSERT_TRUE(create.waitForFinished(300000));
        ASSERT_EQ(create.exitCode(), 0) << create.readAllStandardError().toStdString();
    }
    const QString out = plant.path("r20.pdf");
    for (int sig : {SIGTERM, SIGINT}) {
        {
            QFile old(out);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("%PDF-1.7 relatório de ontem");
        }
        const QByteArray before = digest(out);
        const QStringList entries = plant.entries();
        QProcess p;
        p.setProcessEnvironment(plant.env);
        p.start(QStringLiteral(R20_BINARY_DIR "/r20"), {"pdf", "--sem-data-producao", "--output", out});
        ASSERT_TRUE(p.waitForStarted());
        // Frozen as soon as its temporary file appears, so the signal finds it writing.
        QString temporary;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (temporary.isEmpty() && p.state() == QProcess::Running && std::chrono::steady_clock::now() < limit) {
            for (const QString& e : plant.entries())
                if (e.startsWith(".r20.pdf.")) temporary = e;
            if (temporary.isEmpty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(temporary.isEmpty()) << "sinal " << sig << ": " << p.readAllStandardError().toStdString();
        const auto pid = static_cast<pid_t>(p.processId());
        ::kill(pid, SIGSTOP);
        ASSERT_EQ(processState(pid), 'T') << "the run ended before it could be stopped";
        ::kill(static_cast<pid_t>(p.processId()), sig);
        ::kill(static_cast<pid_t>(p.processId()), SIGCONT);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "sinal " << sig;
        EXPECT_EQ(plant.entries(), entries) << "sinal " << sig;
        EXPECT_EQ(digest(out), before) << "sinal " << sig;
    }
}

// A number beyond what the form holds is no number: the same refusal as
// letters, for the product and the line; a period with three parts is refused.
TEST(HostFilters, OutOfRangeNumbersAreRefusedLikeAnyNonNumber) {
    Plant plant;
    const QString out = plant.path("r20.pdf");
    const struct {
        const char* option;
        const char* value;
        const char* message;
    } cases[] = {
        {"--produto", "abc", "Filtro PRODUTO inválido: \"abc\" (esperado um número inteiro)"},
        {"--produto", "9223372036854775807",
         "Filtro PRODUTO inválido: \"9223372036854775807\" (esperado um número inteiro)"},
        {"--produto", "99999999999999999999",
         "Filtro PRODUTO inválido: \"99999999999999999999\" (esperado um número inteiro)"},
        {"--produto", "1000000000000000", "Filtro PRODUTO inválido: \"1000000000000000\" (esperado um número inteiro)"},
        {"--linha", "abc", "Filtro LINHA inválido: \"abc\" (esperado um número inteiro)"},
        {"--linha", "9223372036854775807",
         "Filtro LINHA inválido: \"9223372036854775807\" (esperado um número inteiro)"},
        {"--producao", "01/03/2024:02/03/2024:03/03/2024",
         "Opção --producao inválida: \"01/03/2024:02/03/2024:03/03/2024\" (esperado dd/mm/aaaa:dd/mm/aaaa)"},
        {"--abate", "01/03/2024", "Opção --abate inválida: \"01/03/2024\" (esperado dd/mm/aaaa:dd/mm/aaaa)"},
        {"--ops", "-5", "Filtro ORDENS inválido: \"-5\" (esperado um número inteiro positivo)"},
        {"--ops", "1001,0", "Filtro ORDENS inválido: \"0\" (esperado um número inteiro positivo)"},
    };
    for (const auto& c : cases) {
        const HostRun r = plant.host({"pdf", c.option, c.value, "--output", out});
        EXPECT_EQ(r.code, 1) << c.option << " " << c.value;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message)))
            << c.option << " " << c.value << ": " << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out)) << c.option << " " << c.value;
    }
    // The largest number the form holds is a number: a product that does not exist.
    const HostRun edge = plant.host({"pdf", "--produto", "999999999999999", "--output", out});
    EXPECT_EQ(edge.code, 1);
    EXPECT_FALSE(edge.err.contains("inválido")) << edge.err.toStdString();
}

// An older file (rollback journal) is switched to WAL when it is opened, and
// then reports read their own snapshot while the plant commits a row every
// 20 ms and now and then holds its write lock for 100 ms.
TEST(HostConcurrency, ReportsSucceedBesideASteadyWriter) {
    Plant plant;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(plant.db.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = DELETE; CREATE TABLE carga (n INTEGER, quando TEXT)", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const HostRun first = plant.host({"session"});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(plant.db.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> commits{0}, failures{0};
    std::thread writer([&] {
        sqlite3* db = nullptr;
        sqlite3_open(plant.db.toUtf8().constData(), &db);
        sqlite3_busy_timeout(db, 5000);
        for (int i = 0; !stop; ++i) {
            const bool hold = i % 10 == 9;
            bool ok =
                sqlite3_exec(db, hold ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            ok = ok && sqlite3_exec(db, "INSERT INTO carga VALUES (1, datetime('now'))", nullptr, nullptr, nullptr) ==
                           SQLITE_OK;
            if (hold) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!ok) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                ++failures;
            } else {
                ++commits;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        sqlite3_close(db);
    });
    const QString out = plant.path("r20.pdf");
    for (int run = 0; run < 4; ++run) {
        const HostRun r = plant.host({"pdf", "--sem-data-producao", "--output", out});
        EXPECT_EQ(r.code, 0) << "execução " << run << ": " << r.err.toStdString();
        EXPECT_TRUE(isPdf(out));
        QFile::remove(out);
    }
    stop = true;
    writer.join();
    EXPECT_GT(commits.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

namespace {

// Overwrites the first page of a table with garbage (the file must be checkpointed).
void damageTable(const QString& file, const char* table) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master"
                                 " WHERE name = ?1",
                                 -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const qint64 page = sqlite3_column_int64(st, 0), size = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek((page - 1) * size));
    f.write(QByteArray(static_cast<int>(size), '\x5a'));
}

}  // namespace

// Real damaged and locked files, at connect time: each condition has its own
// ORA code with SQLite's text after it; a damaged roles table is damage, not
// a role that is missing. The lock wait is the configured one.
TEST(HostErrors, DamagedAndLockedFilesSayWhatHappened) {
    Plant plant;
    plant.setting("database/lock_timeout_ms", 300);
    const struct {
        const char* name;
        std::function<void(const QString&)> harm;
        const char* expected;
        const char* never;
    } cases[] = {
        {"roles", [](const QString& f) { damageTable(f, "sys__roles"); },
         "ORA-01578: ORACLE data block corrupted (database disk image is malformed)", "ORA-01924"},
        {"users", [](const QString& f) { damageTable(f, "sys__users"); },
         "ORA-01578: ORACLE data block corrupted (database disk image is malformed)", "ORA-01034"},
        {"not a database",
         [](const QString& f) {
             QFile t(f);
             t.open(QIODevice::WriteOnly);
             t.write(QByteArray(8192, 'x'));
         },
         "ORA-01578: ORACLE data block corrupted (file is not a database)", "ORA-12154"},
        {"missing", [](const QString& f) { QFile::remove(f); },
         "ORA-12154: TNS:could not resolve the connect identifier specified", "ORA-01578"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(copyFixture(plant.db));
        c.harm(plant.db);
        const HostRun r = plant.host({"session"});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_TRUE(r.err.contains(c.expected)) << c.name << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(c.never)) << c.name << ": " << r.err.toStdString();
    }

    // Another process keeps the whole file to itself.
    ASSERT_TRUE(copyFixture(plant.db));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(plant.db.toUtf8().constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto started = std::chrono::steady_clock::now();
    const HostRun locked = plant.host({"session"});
    const auto waited = std::chrono::steady_clock::now() - started;
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(locked.code, 1);
    EXPECT_TRUE(locked.err.contains(
        "ORA-00054: resource busy and acquire with NOWAIT specified or timeout expired (database is locked)"))
        << locked.err.toStdString();
    EXPECT_GE(waited, std::chrono::milliseconds(300));  // it waited the configured time before giving up
}
