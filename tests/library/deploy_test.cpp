// What a plant's IT runs around the report: the version, check-db and the
// headless run as a scheduler sees it.
#include "library/HostRun.h"
#include "support/EnterpriseTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace et = r20::enterprise::testing;

namespace {

QProcessEnvironment hostEnv() {
    et::fixtureDatabase();  // writes the configuration file the host reads
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("R20_SERVER_CLOCK_OFFSET");
    return env;
}

// The lines of check-db, by check: "OK" or "FALHOU".
std::map<QString, QString> verdicts(const QString& out) {
    std::map<QString, QString> v;
    static const QRegularExpression line(QStringLiteral("^(OK|FALHOU) +([^:]+):"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        v[m.captured(2)] = m.captured(1);
    }
    return v;
}

}  // namespace

TEST(Deploy, VersionNamesTheProgramAndTheModuleItLoaded) {
    const HostRun v = runHost({"--version"}, hostEnv());
    ASSERT_EQ(v.code, 0) << v.err.toStdString();
    EXPECT_TRUE(v.out.startsWith("r20 ")) << v.out.toStdString();
    EXPECT_TRUE(v.out.contains(QRegularExpression("módulo [0-9.]+ \\(.*libR88506_SE18733\\.so\\.[0-9]+\\)")))
        << v.out.toStdString();
}

TEST(Deploy, CheckDbOnTheEmbeddedDatabase) {
    QProcessEnvironment env = hostEnv();
    const HostRun ok = runHost({"check-db"}, env);
    EXPECT_EQ(ok.code, 0) << ok.out.toStdString() << ok.err.toStdString();
    const auto v = verdicts(ok.out);
    for (const char* check :
         {"conexão", "papel KORVA_USER e sessão", "instrução Q_Relatorio", "instrução Q_RelEntradas",
          "instrução pesquisa_op", "instrução ordens_periodo", "lista de chaves KORVA.CLAUSULA_IN",
          "rotinas armazenadas", "execução paralela", "relógio do servidor"})
        EXPECT_EQ(v.count(check) ? v.at(check) : QString("ausente"), "OK") << check << "\n" << ok.out.toStdString();
    EXPECT_TRUE(ok.out.contains("OK     execução paralela: não se aplica ao banco embutido")) << ok.out.toStdString();
    EXPECT_FALSE(ok.out.contains("FALHOU")) << ok.out.toStdString();

    // The server's clock 3 hours and a minute ahead: only that check fails, and the command does.
    env.insert("R20_SERVER_CLOCK_OFFSET", "10860");
    const HostRun clock = runHost({"check-db"}, env);
    EXPECT_EQ(clock.code, 1);
    EXPECT_EQ(verdicts(clock.out)["relógio do servidor"], "FALHOU") << clock.out.toStdString();
    EXPECT_EQ(clock.out.count("FALHOU"), 1) << clock.out.toStdString();
    EXPECT_TRUE(clock.err.contains("1 verificação falhou")) << clock.err.toStdString();

    // A wrong login stops at the first line, with the server's message.
    env.remove("R20_SERVER_CLOCK_OFFSET");
    env.insert("R20_PASSWORD", "errada");
    const HostRun denied = runHost({"check-db"}, env);
    EXPECT_EQ(denied.code, 1);
    EXPECT_TRUE(denied.out.startsWith("FALHOU conexão: ORA-01017")) << denied.out.toStdString();
    EXPECT_EQ(denied.out.count('\n'), 1) << denied.out.toStdString();
}

TEST(Deploy, HeadlessRunThatFindsNoProductionSaysSoAndSucceeds) {
    const QString pdf = QString::fromStdString(et::fixtureDatabase()) + "-vazio.pdf";
    const HostRun empty = runHost({"pdf", "--producao", "01/01/2000:02/01/2000", "--output", pdf}, hostEnv());
    EXPECT_EQ(empty.code, 0) << empty.err.toStdString();
    EXPECT_TRUE(empty.err.contains("nenhuma produção encontrada")) << empty.err.toStdString();
    EXPECT_EQ(empty.out.trimmed(), pdf);  // what a scheduler reads stays the file alone
    EXPECT_TRUE(QFile::exists(pdf));

    // Off a terminal nothing but the path, whatever the run finds.
    const HostRun some = runHost({"pdf", "--sem-data-producao", "--output", pdf}, hostEnv());
    EXPECT_EQ(some.code, 0) << some.err.toStdString();
    EXPECT_EQ(some.out.trimmed(), pdf);
    EXPECT_TRUE(some.err.isEmpty()) << some.err.toStdString();
}

// r20 with these arguments on a terminal (script(1) gives it one): its exit code and what the terminal showed.
std::pair<int, QString> onTerminal(const QString& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("script", {"-qec", QStringLiteral("'" R20_BINARY_DIR "/r20' ") + args, "/dev/null"});
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

// On a terminal the run shows how far it is and ends with one summary line;
// --quiet leaves only the path.
TEST(Deploy, HeadlessRunShowsProgressOnATerminalOnly) {
    const QString pdf = QString::fromStdString(et::fixtureDatabase()) + "-terminal.pdf";
    const QString run = QStringLiteral("pdf --sem-data-producao --output '%1' ").arg(pdf);
    const auto [code, shown] = onTerminal(run, hostEnv());
    EXPECT_EQ(code, 0) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QRegularExpression("relatório: OP [0-9]+/[0-9]+, [0-9]+ página")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(
        QRegularExpression("[0-9]+ páginas, [0-9]+ OPs, [0-9]+,[0-9] s: " + QRegularExpression::escape(pdf))))
        << shown.toStdString();

    const auto [quietCode, quiet] = onTerminal(run + "--quiet", hostEnv());
    EXPECT_EQ(quietCode, 0) << quiet.toStdString();
    EXPECT_EQ(quiet.trimmed(), pdf);
}

// create-db says what it is loading and how far, and takes that line away before its own.
TEST(Deploy, CreateDbShowsWhatItLoadsOnATerminal) {
    QTemporaryDir dir;
    QProcessEnvironment env = hostEnv();
    env.insert("R20_CONFIG", dir.filePath("r20.conf"));
    const auto [code, shown] = onTerminal("create-db --orders 3 '" + dir.filePath("demo.db") + "'", env);
    EXPECT_EQ(code, 0) << shown.toStdString();
    EXPECT_TRUE(shown.contains("criando o banco: dados de demonstração: ordens de produção 3/3 (100%)"))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("criando o banco: índices")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\r\033[Kbanco criado: " + dir.filePath("demo.db"))) << shown.toStdString();
}
