// What a plant's IT runs around the report: the version, check-db and the
// headless run as a scheduler sees it.
#include "library/HostRun.h"
#include "support/EnterpriseTestSupport.h"

#include <QDir>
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
    EXPECT_TRUE(v.out.contains(
        QRegularExpression("módulo [0-9.]+\\+[0-9]+\\.g[0-9a-f]{7,} \\(.*libR88506_SE18733\\.so\\.[0-9]+\\)")))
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
    // The first line names the builds a plant runs, as --version does.
    static const QRegularExpression version(QStringLiteral(
        "^OK     versão: r20 ([0-9.]+\\+[0-9]+\\.g[0-9a-f]{7,}), módulo ([0-9.]+\\+[0-9]+\\.g[0-9a-f]{7,})\n"));
    const auto named = version.match(ok.out);
    ASSERT_TRUE(named.hasMatch()) << ok.out.toStdString();
    EXPECT_EQ(named.captured(1), named.captured(2));
    EXPECT_TRUE(runHost({"--version"}, env).out.startsWith("r20 " + named.captured(1) + " (commit "));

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
    const QStringList lines = denied.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << denied.out.toStdString();
    EXPECT_TRUE(lines[1].startsWith("FALHOU conexão: ORA-01017")) << denied.out.toStdString();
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

// A configuration the commands cannot use is named with what is wrong in it, never an unresolved database.
TEST(Deploy, UnusableConfigurationIsNamedWithWhatIsMissing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString semBanco = dir.filePath("sem-banco.conf");
    {
        QFile f(semBanco);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[database]\nuser=FIXTURE\n");
    }
    QDir(dir.path()).mkdir("pasta.conf");
    struct Case {
        const char* name;
        QString config;  // R20_CONFIG; empty: the default file under an empty HOME
        QString expected;
    };
    const QString home = dir.filePath("home");
    const Case cases[] = {
        {"mistyped R20_CONFIG", dir.filePath("r20.cnf"),
         "arquivo de configuração \"" + dir.filePath("r20.cnf") + "\" (indicado por R20_CONFIG) não existe"},
        {"no file at the default place", "",
         "arquivo de configuração \"" + home + "/.config/r20/r20.conf\" não existe"},
        {"a folder", dir.filePath("pasta.conf"),
         "arquivo de configuração \"" + dir.filePath("pasta.conf") + "\" (indicado por R20_CONFIG) não pode ser lido"},
        {"no database", semBanco,
         "arquivo de configuração \"" + semBanco + "\" (indicado por R20_CONFIG) não define database/file"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = hostEnv();
        env.remove("XDG_CONFIG_HOME");
        if (c.config.isEmpty()) {
            env.remove("R20_CONFIG");
            env.insert("HOME", home);
        } else {
            env.insert("R20_CONFIG", c.config);
        }
        for (const char* command : {"session", "pdf", "check-db"}) {
            const HostRun r = runHost({command}, env);
            EXPECT_EQ(r.code, 1) << c.name << " " << command;
            EXPECT_TRUE(r.err.startsWith("r20: " + c.expected)) << c.name << " " << command << "\n"
                                                                << r.err.toStdString();
            EXPECT_FALSE(r.err.contains("ORA-")) << c.name << " " << command << "\n" << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << c.name << " " << command << "\n" << r.out.toStdString();
        }
    }
    // --server names the database: the default file may then be absent, a named one may not.
    QProcessEnvironment env = hostEnv();
    env.remove("R20_CONFIG");
    env.remove("XDG_CONFIG_HOME");
    env.insert("HOME", home);
    const HostRun direct = runHost({"session", "--server", QString::fromStdString(et::fixtureDatabase())}, env);
    EXPECT_FALSE(direct.err.contains("arquivo de configuração")) << direct.err.toStdString();
}

// A configuration holding a password is the owner's alone; a wider mode gets the chmod that fixes it.
TEST(Deploy, ConfigurationWithPasswordsReadableByOthersIsWarnedAbout) {
    QProcessEnvironment base = hostEnv();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile fixture(base.value("R20_CONFIG"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray withPasswords = fixture.readAll();
    ASSERT_TRUE(withPasswords.contains("password=")) << withPasswords.toStdString();
    QByteArray withoutPasswords;
    for (const QByteArray& line : withPasswords.split('\n'))
        if (!line.contains("password=")) withoutPasswords += line + '\n';
    struct Case {
        const char* name;
        QByteArray content;
        QFileDevice::Permissions mode;
        bool warned;
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const Case cases[] = {
        {"0600 with passwords", withPasswords, owner, false},
        {"0644 with passwords", withPasswords, owner | QFileDevice::ReadGroup | QFileDevice::ReadOther, true},
        {"0660 with passwords", withPasswords, owner | QFileDevice::ReadGroup | QFileDevice::WriteGroup, true},
        {"0644 without passwords", withoutPasswords, owner | QFileDevice::ReadGroup | QFileDevice::ReadOther, false},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_') + ".conf");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        ASSERT_TRUE(QFile::setPermissions(path, c.mode));
        QProcessEnvironment env = base;
        env.insert("R20_CONFIG", path);
        env.insert("R20_PASSWORD", et::fixtureSettings().password);
        env.insert("R20_ROLE_PASSWORD", et::fixtureSettings().rolePassword);
        const HostRun r = runHost({"session"}, env);
        EXPECT_EQ(r.code, 0) << c.name << "\n" << r.err.toStdString();
        const QString warning =
            "r20: aviso: o arquivo de configuração \"" + path + "\" guarda senhas e outros usuários podem lê-lo";
        EXPECT_EQ(r.err.contains(warning), c.warned) << c.name << "\n" << r.err.toStdString();
        if (c.warned) {
            EXPECT_TRUE(r.err.contains("chmod 600 '" + path + "'")) << c.name << "\n" << r.err.toStdString();
        }
    }
}

// The help is Portuguese, headings included, and the manual page names every option it lists.
TEST(Deploy, HelpInPortugueseAndEveryOptionInTheManualPage) {
    const HostRun help = runHost({"--help"}, hostEnv());
    ASSERT_EQ(help.code, 0) << help.err.toStdString();
    for (const char* pt : {"Uso: ", "[opções]", "Opções:", "Argumentos:", "Mostra esta ajuda."})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(pt))) << pt << "\n" << help.out.toStdString();
    for (const char* en : {"Usage:", "Options:", "Arguments:", "Displays", "[options]"})
        EXPECT_FALSE(help.out.contains(en)) << en << "\n" << help.out.toStdString();
    const HostRun unknown = runHost({"--sem-tal-opcao"}, hostEnv());
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains("Opção desconhecida: 'sem-tal-opcao'")) << unknown.err.toStdString();

    QFile man(QStringLiteral(R20_SOURCE_DIR "/docs/r20.1"));
    ASSERT_TRUE(man.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(man.readAll()).replace("\\-", "-");
    static const QRegularExpression option(QStringLiteral("^  (?:-h, )?(--[a-z-]+)"),
                                           QRegularExpression::MultilineOption);
    int named = 0;
    for (auto it = option.globalMatch(help.out); it.hasNext(); ++named) {
        const QString o = it.next().captured(1);
        EXPECT_TRUE(page.contains(QRegularExpression("\\B" + QRegularExpression::escape(o) + "\\b")))
            << o.toStdString() << " is not in the manual page";
    }
    EXPECT_GT(named, 20) << help.out.toStdString();
    // The tag of .TP is the one line after it: a tag continued on a second macro line shows as text.
    const QStringList lines = page.split('\n');
    for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i] != ".TP") continue;
        EXPECT_FALSE(lines[i + 2].startsWith(".B") || lines[i + 2].startsWith(".I"))
            << "line " << i + 3 << ": " << lines[i + 1].toStdString() << " / " << lines[i + 2].toStdString();
    }
}
