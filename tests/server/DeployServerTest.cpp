// A plant's PostgreSQL database: install-support into it (idempotent, versioned,
// refused where the enterprise schema lacks what the statements read) and
// check-db against it, natively and through ODBC.
#include "library/HostRun.h"
#include "support/PgTestServer.h"
#include "support/SilentServer.h"

#include "database/EnterpriseDatabase.h"
#include "database/Settings.h"
#include "database/server/ServerDatabase.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libpq-fe.h>

using namespace r20;
using namespace r20::enterprise::testing;

namespace {

// A new database made by create-db (the fixture data) with a login of its own,
// so that it never meets the shared fixture's login or another process's; its
// configuration file is the one create-db wrote. Both go when the last copy does.
struct Banco {
    std::string nome, conninfo;
    QString config;
    enterprise::EnterpriseSettings login;
    std::shared_ptr<QTemporaryDir> dir = std::make_shared<QTemporaryDir>();
    std::shared_ptr<void> limpeza;
};

Banco novoBanco(const std::string& prefixo) {
    Banco b;
    b.nome = pgUniqueName(prefixo);
    const std::string usuario = pgUniqueName("r20_dep");
    b.limpeza = std::shared_ptr<void>(nullptr, [nome = b.nome, usuario](void*) {
        try {
            pgAdminScalar("", "DROP DATABASE IF EXISTS " + nome + " WITH (FORCE)");
            pgAdminScalar("", "DROP ROLE IF EXISTS " + usuario);
        } catch (...) {}
    });
    pgAdminScalar("", "CREATE DATABASE " + b.nome);
    b.conninfo = pgDatabase(b.nome);
    b.config = b.dir->filePath("r20.conf");
    const QByteArray antes = qgetenv("R20_CONFIG");
    qputenv("R20_CONFIG", b.config.toUtf8());
    // The login FIXTURE is the cluster's already (the shared fixture's): create-db keeps it only
    // with the configuration that holds its password.
    enterprise::writeSettings(pgFixture().settings);
    enterprise::CreateOptions o;
    o.kind = enterprise::DataKind::Fixture;
    o.user = usuario;
    try {
        enterprise::createServerDatabase(b.conninfo, o);
    } catch (...) {
        qputenv("R20_CONFIG", antes);
        throw;
    }
    b.login = enterprise::readSettings();
    qputenv("R20_CONFIG", antes);
    return b;
}

// check-db run by the host with a configuration for driver on that database.
HostRun checkDb(const Banco& b, const std::string& driver) {
    const QString conf = b.dir->filePath(QString::fromStdString(driver) + ".conf");
    const QByteArray antes = qgetenv("R20_CONFIG");
    qputenv("R20_CONFIG", conf.toUtf8());
    enterprise::EnterpriseSettings s = b.login;
    s.driver = QString::fromStdString(driver);
    s.dialect = "postgresql";
    s.databaseFile = QString::fromStdString(driver == "odbc" ? odbcConnectionString(b.nome) : b.conninfo);
    enterprise::writeSettings(s);
    qputenv("R20_CONFIG", antes);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // ODBCSYSINI included
    env.insert("R20_CONFIG", conf);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return runHost({"check-db"}, env, 120000);
}

std::string versao(const Banco& b) { return pgAdminScalar(b.nome, "SELECT max(versao) FROM sys.r20_suporte"); }

}  // namespace

TEST(InstallSupport, IdempotentVersionedAndUpgradesAnOlderInstall) {
    const Banco b = novoBanco("r20_suporte");
    EXPECT_EQ(versao(b), std::to_string(enterprise::kSupportVersion));  // create-db installs it too

    for (int vez = 0; vez < 2; ++vez) {
        const auto feito = enterprise::installSupport(b.conninfo, false);
        EXPECT_EQ(feito.previousVersion, enterprise::kSupportVersion);
        EXPECT_EQ(pgAdminScalar(b.nome, "SELECT count(*) FROM sys.r20_suporte"), "1");
    }

    // An older install that had no session start yet: the dry run shows the
    // script and changes nothing; the run brings it up to date.
    pgAdminScalar(b.nome, "UPDATE sys.r20_suporte SET versao = 0");
    pgAdminScalar(b.nome, "DROP FUNCTION korva.inicia_sessao()");
    const auto previa = enterprise::installSupport(b.conninfo, true);
    EXPECT_EQ(previa.previousVersion, 0);
    EXPECT_NE(previa.sql.find("CREATE OR REPLACE FUNCTION korva.inicia_sessao()"), std::string::npos);
    EXPECT_NE(previa.sql.find("CREATE OR REPLACE FUNCTION sys.habilita_papel("), std::string::npos);
    EXPECT_NE(previa.sql.find("CREATE TABLE IF NOT EXISTS sys.papeis_emprestados"), std::string::npos);
    EXPECT_NE(previa.sql.find("DROP TRIGGER IF EXISTS papel_so_no_comando ON sys.papeis_emprestados;"),
              std::string::npos);
    EXPECT_NE(previa.sql.find("CREATE SCHEMA IF NOT EXISTS ora"), std::string::npos);
    EXPECT_EQ(previa.sql.find("korva.pkg_korva__set_empresa"), std::string::npos);  // the enterprise's own
    EXPECT_EQ(versao(b), "0");
    EXPECT_EQ(pgAdminScalar(b.nome, "SELECT count(*) FROM pg_proc WHERE proname = 'inicia_sessao'"), "0");

    const auto feito = enterprise::installSupport(b.conninfo, false);
    EXPECT_EQ(feito.previousVersion, 0);
    EXPECT_EQ(versao(b), std::to_string(enterprise::kSupportVersion));
    EXPECT_EQ(pgAdminScalar(b.nome, "SELECT count(*) FROM pg_proc WHERE proname = 'inicia_sessao'"), "1");

    // The module runs there, natively and through ODBC.
    for (const char* driver : {"postgresql", "odbc"}) {
        const HostRun r = checkDb(b, driver);
        EXPECT_EQ(r.code, 0) << driver << "\n" << r.out.toStdString() << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("FALHOU")) << driver << "\n" << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("OK     lista de chaves KORVA.CLAUSULA_IN: gravável e privada da sessão"))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("OK     instrução Q_RelEntrTotalPorHabilit")) << r.out.toStdString();
    }

    // A support newer than this program is left alone.
    pgAdminScalar(b.nome, "UPDATE sys.r20_suporte SET versao = 99");
    try {
        enterprise::installSupport(b.conninfo, false);
        FAIL() << "a newer support was overwritten";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("versão 99, mais nova"), std::string::npos) << e.what();
    }
    EXPECT_EQ(versao(b), "99");
}

// Every wait of install-support ends with a word that names its setting: another
// session's lock on sys.r20_suporte, a server silent for longer than its answer
// limit, a server that accepts the connect and never answers it.
TEST(InstallSupport, EveryWaitEndsWithItsReason) {
    const Banco b = novoBanco("r20_espera");
    const r20::testing::SilentServer silent;
    ASSERT_FALSE(silent.port().empty());
    const std::string mute = "host=127.0.0.1 port=" + silent.port() + " dbname=r20";
    PGconn* holder = PQconnectdb(b.conninfo.c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    PQclear(PQexec(holder, "BEGIN; LOCK TABLE sys.r20_suporte IN ACCESS EXCLUSIVE MODE"));
    const struct {
        const char *target, *lockMs, *answerS, *error;
    } cases[] = {
        {"", "200", "", "a espera terminou depois de 200 ms (database/lock_timeout_ms)"},
        {"", "60000", "1", "não respondeu em 1 s (database/espera_resposta_s)"},
        {"mudo", "", "", "timeout expired"},
    };
    QTemporaryDir dir;
    const QByteArray antes = qgetenv("R20_CONFIG");
    qputenv("R20_CONFIG", dir.filePath("r20.conf").toUtf8());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        enterprise::EnterpriseSettings s = b.login;
        s.lockTimeoutMs = c.lockMs;
        s.answerTimeoutS = c.answerS;
        s.connectTimeoutS = "1";
        QFile::remove(dir.filePath("r20.conf"));
        enterprise::writeSettings(s);
        std::string error = "(sem erro)";
        try {
            enterprise::installSupport(*c.target ? mute : b.conninfo, false);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    qputenv("R20_CONFIG", antes);
    PQclear(PQexec(holder, "COMMIT"));
    PQfinish(holder);
    EXPECT_EQ(versao(b), std::to_string(enterprise::kSupportVersion)) << "nothing changed";
}

TEST(InstallSupport, RefusesADatabaseMissingWhatTheStatementsReadAndCheckDbNamesIt) {
    const Banco b = novoBanco("r20_suporte_falta");
    pgAdminScalar(b.nome, "ALTER TABLE korva_pcp.tabela_pcp DROP COLUMN descricao");
    pgAdminScalar(b.nome, "DROP TABLE korva_pec.pesagem_desossa CASCADE");
    pgAdminScalar(b.nome, "DROP FUNCTION korva_pcp.pkg_parametros__reformata_cod_rastreabilidade(numeric, varchar)");
    pgAdminScalar(b.nome, "UPDATE sys.r20_suporte SET versao = 0");
    for (bool dryRun : {true, false}) {
        try {
            enterprise::installSupport(b.conninfo, dryRun);
            FAIL() << "installed into a database that lacks what the statements read";
        } catch (const std::runtime_error& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("nada foi instalado"), std::string::npos) << m;
            EXPECT_NE(m.find("coluna korva_pcp.tabela_pcp.descricao"), std::string::npos) << m;
            EXPECT_NE(m.find("tabela korva_pec.pesagem_desossa"), std::string::npos) << m;
            EXPECT_NE(m.find("rotina korva_pcp.pkg_parametros__reformata_cod_rastreabilidade"), std::string::npos) << m;
            EXPECT_EQ(m.find("coluna korva_pcp.tabela_pcp.origem"), std::string::npos) << m;
        }
    }
    EXPECT_EQ(versao(b), "0");  // nothing changed

    // check-db names each statement that cannot be prepared there, with the server's message.
    const HostRun r = checkDb(b, "postgresql");
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("OK     conexão")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("OK     papel KORVA_USER e sessão")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("FALHOU instrução Q_Relatorio:")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("FALHOU instrução pesquisa_op:")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("FALHOU rotinas armazenadas:")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("OK     instrução Q_LinhaProducao")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("OK     lista de chaves KORVA.CLAUSULA_IN")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("verificações falharam")) << r.err.toStdString();

    // The key list is the session's own on the client: a table of that name on
    // the server (one every session would share) is neither read nor written.
    pgAdminScalar(b.nome,
                  "CREATE TABLE korva.clausula_in (chave numeric(9) NOT NULL, numero numeric, "
                  "data timestamp(0), caracter varchar(4000))");
    pgAdminScalar(b.nome, "GRANT ALL ON korva.clausula_in TO korva_user");
    pgAdminScalar(b.nome, "INSERT INTO korva.clausula_in (chave, numero) VALUES (999999999, 1)");
    const HostRun partilhada = checkDb(b, "postgresql");
    EXPECT_TRUE(partilhada.out.contains("OK     lista de chaves KORVA.CLAUSULA_IN")) << partilhada.out.toStdString();
    EXPECT_EQ(pgAdminScalar(b.nome, "SELECT count(*) FROM korva.clausula_in"), "1");
}

namespace {

// pg_proc's marking of one function ('s' safe, 'r' restricted, 'u' unsafe).
std::string marcaParalela(const Banco& b, const std::string& funcao) {
    return pgAdminScalar(b.nome, "SELECT proparallel FROM pg_proc WHERE oid = '" + funcao + "'::regprocedure");
}

// The support's functions (schema ora) not marked PARALLEL SAFE, by signature.
std::string oraNaoParalelas(const Banco& b) {
    return pgAdminScalar(
        b.nome,
        "SELECT coalesce(string_agg(p.oid::regprocedure::text, ', ' ORDER BY 1), '') FROM pg_proc p "
        "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = 'ora' AND p.proparallel <> 's'");
}

std::string linhaDe(const HostRun& r, const QString& verificacao) {
    for (const QString& l : r.out.split('\n'))
        if (l.mid(7).startsWith(verificacao + ":")) return l.toStdString();
    return "(sem a linha " + verificacao.toStdString() + ")\n" + r.out.toStdString();
}

}  // namespace

// What the statements call is PARALLEL SAFE, so the server may plan parallel
// workers; what writes or sets state stays UNSAFE. check-db names a function
// left unsafe, also one reached only through a view.
TEST(ParallelSafety, CreateDbMarksWhatTheStatementsCallAndCheckDbNamesWhatIsNot) {
    const Banco b = novoBanco("r20_paralelo");
    EXPECT_EQ(oraNaoParalelas(b), "");
    const struct {
        const char* funcao;
        const char* marca;
    } casos[] = {
        {"ora.to_date(text, text)", "s"},
        {"ora.nls_date_format()", "s"},
        {"ora.sysdate()", "s"},
        {"korva.usuario_sessao()", "s"},
        {"korva.pkg_korva__get_empresa()", "s"},
        {"korva_pcp.pkg_parametros__formata_cod_rastreabilidade(numeric, varchar, timestamp)", "s"},
        {"korva_pcp.pkg_parametros__reformata_cod_rastreabilidade(numeric, varchar)", "s"},
        {"korva.inicia_sessao()", "u"},
        {"korva.set_nls_parameters()", "u"},
        {"korva.pkg_korva__set_empresa(numeric)", "u"},
        {"sys.desafio_papel(varchar)", "u"},
        {"sys.empresta_papel(varchar, text)", "u"},
        {"sys.devolve_papel()", "u"},
        {"sys.habilita_papel(varchar, text)", "u"},
    };
    for (const auto& k : casos) EXPECT_EQ(marcaParalela(b, k.funcao), k.marca) << k.funcao;

    for (const char* driver : {"postgresql", "odbc"}) {
        const HostRun r = checkDb(b, driver);
        EXPECT_EQ(r.code, 0) << driver << "\n" << r.out.toStdString() << r.err.toStdString();
        const std::string linha = linhaDe(r, "execução paralela");
        EXPECT_EQ(linha.rfind("OK     execução paralela: ", 0), 0u) << linha;
        EXPECT_NE(linha.find("todas PARALLEL SAFE"), std::string::npos) << linha;
    }

    // korva.usuario_sessao is called by the view of permitted companies only.
    pgAdminScalar(b.nome, "ALTER FUNCTION ora.to_date(text, text) PARALLEL UNSAFE");
    pgAdminScalar(b.nome, "ALTER FUNCTION korva.usuario_sessao() PARALLEL RESTRICTED");
    for (const char* driver : {"postgresql", "odbc"}) {
        const HostRun r = checkDb(b, driver);
        EXPECT_EQ(r.code, 1) << driver << "\n" << r.out.toStdString();
        const std::string linha = linhaDe(r, "execução paralela");
        EXPECT_EQ(linha.rfind("FALHOU execução paralela: ", 0), 0u) << linha;
        EXPECT_NE(linha.find("ora.to_date(text, text) UNSAFE"), std::string::npos) << linha;
        EXPECT_NE(linha.find("korva.usuario_sessao() RESTRICTED"), std::string::npos) << linha;
        EXPECT_EQ(linha.find("ora.nls_date_format"), std::string::npos) << linha;
        EXPECT_EQ(r.out.count("FALHOU"), 1) << r.out.toStdString();
    }
}

TEST(ParallelSafety, InstallSupportUpgradesAVersionOneInstall) {
    const Banco b = novoBanco("r20_paralelo_v1");
    // Version 1 made every function with CREATE FUNCTION's default.
    pgAdminScalar(b.nome,
                  "DO $$ DECLARE f regprocedure; BEGIN FOR f IN SELECT p.oid FROM pg_proc p JOIN pg_namespace n "
                  "ON n.oid = p.pronamespace WHERE n.nspname = 'ora' LOOP "
                  "EXECUTE format('ALTER FUNCTION %s PARALLEL UNSAFE', f); END LOOP; END $$");
    pgAdminScalar(b.nome, "UPDATE sys.r20_suporte SET versao = 1");
    ASSERT_NE(oraNaoParalelas(b), "");

    const auto previa = enterprise::installSupport(b.conninfo, true);
    EXPECT_EQ(previa.previousVersion, 1);
    EXPECT_NE(oraNaoParalelas(b), "");  // a dry run changes nothing

    const auto feito = enterprise::installSupport(b.conninfo, false);
    EXPECT_EQ(feito.previousVersion, 1);
    EXPECT_EQ(versao(b), "2");
    EXPECT_EQ(oraNaoParalelas(b), "");
    EXPECT_EQ(marcaParalela(b, "sys.habilita_papel(varchar, text)"), "u");
    EXPECT_EQ(marcaParalela(b, "korva.inicia_sessao()"), "u");
    EXPECT_EQ(linhaDe(checkDb(b, "postgresql"), "execução paralela").rfind("OK ", 0), 0u);
}
