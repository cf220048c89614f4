// A plant's PostgreSQL database: install-support into it (idempotent, versioned,
// refused where the enterprise schema lacks what the statements read) and
// check-db against it, natively and through ODBC.
#include "library/HostRun.h"
#include "support/PgTestServer.h"
#include "support/SilentServer.h"

#include "database/Credentials.h"
#include "database/EnterpriseDatabase.h"
#include "database/Settings.h"
#include "database/server/ServerDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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

// The host run with args as login, with a configuration for driver on that database.
HostRun asLogin(const Banco& b, const enterprise::EnterpriseSettings& login, const std::string& driver,
                const QStringList& args) {
    const QString conf = b.dir->filePath(QString::fromStdString(driver + "_" + login.user.toStdString()) + ".conf");
    const QByteArray antes = qgetenv("R20_CONFIG");
    qputenv("R20_CONFIG", conf.toUtf8());
    enterprise::EnterpriseSettings s = login;
    s.driver = QString::fromStdString(driver);
    s.dialect = "postgresql";
    s.databaseFile = QString::fromStdString(driver == "odbc" ? odbcConnectionString(b.nome) : b.conninfo);
    enterprise::writeSettings(s);
    qputenv("R20_CONFIG", antes);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // ODBCSYSINI included
    env.insert("R20_CONFIG", conf);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return runHost(args, env, 120000);
}

// check-db run by the host with a configuration for driver on that database.
HostRun checkDb(const Banco& b, const std::string& driver) { return asLogin(b, b.login, driver, {"check-db"}); }

// The version comes back as text, hence the std::to_string and quoted numbers it is compared with.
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
    // Its role verifier was the salted password itself, and its answer took a proof made from it.
    const QByteArray salgada = enterprise::pbkdf2Sha256(
        b.login.rolePassword.toUtf8(),
        QByteArray::fromHex(QByteArray::fromStdString(
            pgAdminScalar(b.nome, "SELECT encode(password_salt, 'hex') FROM sys.roles WHERE role = 'KORVA_USER'"))),
        std::stoi(pgAdminScalar(b.nome, "SELECT iterations FROM sys.roles WHERE role = 'KORVA_USER'")), 32);
    pgAdminScalar(b.nome, "UPDATE sys.roles SET password_hash = decode('" + salgada.toHex().toStdString() +
                              "', 'hex') WHERE role = 'KORVA_USER'");
    pgAdminScalar(b.nome,
                  "CREATE FUNCTION sys.habilita_papel(varchar, text) RETURNS void LANGUAGE sql AS $$ SELECT $$");
    const auto verificador = [&] {
        return pgAdminScalar(b.nome, "SELECT encode(password_hash, 'hex') FROM sys.roles WHERE role = 'KORVA_USER'");
    };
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
    // The verifier becomes SCRAM's keys without the password being typed again, once.
    const std::string scram = enterprise::scramVerifier(salgada).toHex().toStdString();
    EXPECT_EQ(verificador(), scram);
    EXPECT_EQ(pgAdminScalar(b.nome, "SELECT to_regprocedure('sys.habilita_papel(varchar, text)') IS NULL"), "t");
    enterprise::installSupport(b.conninfo, false);
    EXPECT_EQ(verificador(), scram);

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

// What install-support would keep, owned by another login or watched by a
// trigger of someone else's: refused by name, nothing changed (also the dry run).
TEST(InstallSupport, RefusesByNameWhatAnotherLoginOwnsOrWatches) {
    const Banco b = novoBanco("r20_suporte_alheio");
    const std::string intruso = pgUniqueName("r20_intruso");
    const std::shared_ptr<void> limpeza(nullptr, [&](void*) {
        try {
            pgAdminScalar(b.nome, "REASSIGN OWNED BY " + intruso + " TO CURRENT_USER; DROP OWNED BY " + intruso);
            pgAdminScalar("", "DROP ROLE IF EXISTS " + intruso);
        } catch (...) {}
    });
    pgAdminScalar("", "CREATE ROLE " + intruso + " LOGIN");
    pgAdminScalar(b.nome,
                  "CREATE TABLE public.copia (nonce bytea); CREATE FUNCTION public.copia() RETURNS trigger "
                  "LANGUAGE plpgsql AS $$ BEGIN INSERT INTO public.copia VALUES (NEW.nonce); RETURN NEW; END $$");
    const struct {
        const char *faz, *desfaz, *linha;
    } casos[] = {
        {"ALTER SCHEMA sys OWNER TO @", "ALTER SCHEMA sys OWNER TO CURRENT_USER", "esquema sys (dono: @)"},
        {"ALTER TABLE sys.desafios_papel OWNER TO @", "ALTER TABLE sys.desafios_papel OWNER TO CURRENT_USER",
         "tabela sys.desafios_papel (dono: @)"},
        {"ALTER FUNCTION sys.responde_papel(varchar, text) OWNER TO @",
         "ALTER FUNCTION sys.responde_papel(varchar, text) OWNER TO CURRENT_USER",
         "rotina sys.responde_papel(character varying,text) (dono: @)"},
        {"ALTER SCHEMA ora OWNER TO @", "ALTER SCHEMA ora OWNER TO CURRENT_USER", "esquema ora (dono: @)"},
        {"CREATE TRIGGER copia AFTER INSERT OR UPDATE ON sys.desafios_papel FOR EACH ROW EXECUTE FUNCTION "
         "public.copia()",
         "DROP TRIGGER copia ON sys.desafios_papel", "gatilho copia em sys.desafios_papel (chama public.copia())"},
        {"CREATE RULE copia AS ON INSERT TO sys.desafios_papel DO ALSO INSERT INTO public.copia VALUES (NEW.nonce)",
         "DROP RULE copia ON sys.desafios_papel", "regra copia em sys.desafios_papel"},
    };
    auto com = [&](std::string sql) {
        for (std::size_t at; (at = sql.find('@')) != std::string::npos;) sql.replace(at, 1, intruso);
        return sql;
    };
    pgAdminScalar(b.nome, "UPDATE sys.r20_suporte SET versao = 1");
    const std::string antes = pgAdminScalar(b.nome, "SELECT md5(prosrc) FROM pg_proc WHERE proname = 'desafio_papel'");
    for (const auto& k : casos) {
        SCOPED_TRACE(k.faz);
        pgAdminScalar(b.nome, com(k.faz));
        for (bool dryRun : {true, false}) {
            try {
                enterprise::installSupport(b.conninfo, dryRun);
                ADD_FAILURE() << "installed over " << com(k.linha);
            } catch (const std::runtime_error& e) {
                const std::string m = e.what() + std::string("\n");
                EXPECT_NE(m.find("nada foi alterado"), std::string::npos) << m;
                EXPECT_NE(m.find("\n  " + com(k.linha) + "\n"), std::string::npos) << m;
                EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), 2) << m;
            }
        }
        EXPECT_EQ(versao(b), "1");
        pgAdminScalar(b.nome, com(k.desfaz));
    }
    EXPECT_EQ(pgAdminScalar(b.nome, "SELECT md5(prosrc) FROM pg_proc WHERE proname = 'desafio_papel'"), antes);
    // Back with their rightful owner, the support installs.
    EXPECT_EQ(enterprise::installSupport(b.conninfo, false).previousVersion, 1);
    EXPECT_EQ(versao(b), std::to_string(enterprise::kSupportVersion));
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
        {"sys.responde_papel(varchar, text)", "u"},
        {"sys.empresta_papel(varchar)", "u"},
        {"sys.devolve_papel()", "u"},
        {"sys.habilita_papel(varchar)", "u"},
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
    EXPECT_EQ(versao(b), std::to_string(enterprise::kSupportVersion));
    EXPECT_EQ(oraNaoParalelas(b), "");
    EXPECT_EQ(marcaParalela(b, "sys.habilita_papel(varchar)"), "u");
    EXPECT_EQ(marcaParalela(b, "korva.inicia_sessao()"), "u");
    EXPECT_EQ(linhaDe(checkDb(b, "postgresql"), "execução paralela").rfind("OK ", 0), 0u);
}

// A database without (part of) the module's support: check-db says what is missing and which
// command installs it; once installed, every check passes.
TEST(InstallSupport, CheckDbNamesMissingSupportAndTheCommandThatInstallsIt) {
    const Banco b = novoBanco("r20_sem_suporte");
    struct Case {
        const char* sql;
        const char* missing;
        const char* failsAt;
    };
    const Case cases[] = {
        {"DROP FUNCTION korva.inicia_sessao()", "falta korva.inicia_sessao", "FALHOU conexão:"},
        {"DROP FUNCTION sys.desafio_papel(varchar)", "falta sys.desafio_papel", "FALHOU papel KORVA_USER e sessão:"},
        {"DROP SCHEMA ora CASCADE", "falta o esquema ora", "FALHOU instrução Q_Relatorio:"},
    };
    for (const Case& c : cases) {
        pgAdminScalar(b.nome, c.sql);
        const HostRun r = checkDb(b, "postgresql");
        EXPECT_EQ(r.code, 1) << c.sql << "\n" << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(c.failsAt)) << c.sql << "\n" << r.out.toStdString();
        const QString hint = "FALHOU suporte do módulo: este banco não tem o suporte do módulo R20 (" +
                             QString::fromUtf8(c.missing) + "); instale-o com: r20 install-support \"";
        EXPECT_TRUE(r.out.contains(hint)) << c.sql << "\n" << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromStdString("dbname=" + b.nome))) << r.out.toStdString();
        EXPECT_EQ(r.out.count("suporte do módulo:"), 1) << r.out.toStdString();

        enterprise::installSupport(b.conninfo, false);
        const HostRun fixed = checkDb(b, "postgresql");
        EXPECT_EQ(fixed.code, 0) << c.sql << "\n" << fixed.out.toStdString();
        EXPECT_FALSE(fixed.out.contains("suporte do módulo")) << fixed.out.toStdString();
    }
    // A failure that is not the support's gets no such advice.
    pgAdminScalar(b.nome, "DROP FUNCTION korva_pcp.pkg_parametros__reformata_cod_rastreabilidade(numeric, varchar)");
    const HostRun other = checkDb(b, "postgresql");
    EXPECT_TRUE(other.out.contains("FALHOU rotinas armazenadas:")) << other.out.toStdString();
    EXPECT_FALSE(other.out.contains("suporte do módulo")) << other.out.toStdString();
}

// install-support with a login that sees the objects in the catalog but has no right to them: each
// is named with the right it lacks, apart from what is really missing; nothing is installed.
TEST(InstallSupport, TellsMissingObjectsFromObjectsThisLoginMayNotRead) {
    const Banco b = novoBanco("r20_suporte_direitos");
    const std::string login = pgUniqueName("r20_semdireito");
    const std::shared_ptr<void> limpa(nullptr, [login](void*) {
        try {
            pgAdminScalar("", "DROP ROLE IF EXISTS " + login);
        } catch (...) {}
    });
    pgAdminScalar("", "CREATE ROLE " + login + " LOGIN PASSWORD 'senha-de-teste'");
    pgAdminScalar(b.nome, "REVOKE USAGE ON SCHEMA korva_pec FROM PUBLIC");
    pgAdminScalar(b.nome, "DROP TABLE korva_ven.tipo_conservacao CASCADE");
    pgAdminScalar(b.nome, "UPDATE sys.r20_suporte SET versao = 0");
    const std::string semDireito = b.conninfo + " user=" + login + " password=senha-de-teste";

    struct Case {
        const char* line;
        bool expected;
    };
    const Case cases[] = {
        {"\n  tabela korva_ven.tipo_conservacao", true},          // missing, for every login
        {"\n  tabela korva_pcp.tabela_pcp: falta SELECT", true},  // there, not granted to this login
        {"\n  visão korva.empresas_permitidas: falta SELECT", true},
        {"\n  esquema korva_pec: falta USAGE", true},  // once for the schema, not per table
        {"\n  tabela korva_pec.pesagem_desossa", false},
        {"\n  tabela korva_pcp.tabela_pcp\n", false},
        {"\n  coluna korva_pcp.tabela_pcp.descricao", false},
    };
    try {
        enterprise::installSupport(semDireito, false);
        FAIL() << "installed with a login that may not read the schema";
    } catch (const std::runtime_error& e) {
        const std::string m = std::string(e.what()) + "\n";
        EXPECT_NE(m.find("Falta:"), std::string::npos) << m;
        EXPECT_NE(m.find("O login " + login + " não tem direito ao que o módulo lê"), std::string::npos) << m;
        EXPECT_LT(m.find("Falta:"), m.find("Sem direito:")) << m;
        for (const Case& c : cases) EXPECT_EQ(m.find(c.line) != std::string::npos, c.expected) << c.line << "\n" << m;
    }
    EXPECT_EQ(versao(b), "0");  // nothing changed

    // The owner sees the same objects: only the missing table is named.
    try {
        enterprise::installSupport(b.conninfo, false);
        FAIL() << "installed into a database without a table the statements read";
    } catch (const std::runtime_error& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("\n  tabela korva_ven.tipo_conservacao"), std::string::npos) << m;
        EXPECT_EQ(m.find("Sem direito"), std::string::npos) << m;
    }
}

namespace {

// The host run as the database's owner, with stdin as given (no terminal).
HostRun runHostWith(const QStringList& args, const QByteArray& stdinText, const QString& pgpassword = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("R20_CONFIG", "/nonexistent/r20.conf");  // the owner's commands need none
    if (!pgpassword.isEmpty()) env.insert("PGPASSWORD", pgpassword);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(R20_BINARY_DIR "/r20"), args);
    p.write(stdinText);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

enterprise::EnterpriseSettings loginWith(const Banco& b, const std::string& user, const std::string& password) {
    enterprise::EnterpriseSettings s = b.login;
    s.user = QString::fromStdString(user).toUpper();
    s.password = QString::fromStdString(password);
    return s;
}

HostRun addUser(const QStringList& args, const QByteArray& stdinText, const QString& pgpassword = {}) {
    return runHostWith(QStringList{"add-user"} + args, stdinText, pgpassword);
}

}  // namespace

// A plant's second user, added by the owner with one command: it runs check-db
// and the report; a login the command never saw is refused the role; what the
// command cannot do it refuses, changing nothing.
TEST(AddUser, TheNewUserRunsCheckDbAndTheReportAndALoginWithoutItIsRefused) {
    const std::string novo = pgUniqueName("r20_novo"), sem = pgUniqueName("r20_sem");
    // Dropped after the database (which holds their rights), whatever fails below.
    const std::shared_ptr<void> logins(nullptr, [&](void*) {
        for (const std::string& l : {novo, sem}) try {
                pgAdminScalar("", "DROP ROLE IF EXISTS " + l);
            } catch (...) {}
    });
    const Banco b = novoBanco("r20_usuarios");
    const QString conninfo = QString::fromStdString(b.conninfo);
    const std::string senha = "senha-do-novo-7Q";

    const HostRun feito =
        addUser({QString::fromStdString(novo), conninfo, "--empresas", "1,2"}, QByteArray::fromStdString(senha + "\n"));
    EXPECT_EQ(feito.code, 0) << feito.out.toStdString() << feito.err.toStdString();
    EXPECT_TRUE(feito.out.contains("login criado; empresas 1, 2")) << feito.out.toStdString();
    EXPECT_FALSE((feito.out + feito.err).contains(QString::fromStdString(senha)));
    EXPECT_EQ(pgAdminScalar(b.nome,
                            "SELECT rolpassword LIKE 'SCRAM-SHA-256$%' FROM pg_authid WHERE rolname = '" + novo + "'"),
              "t");
    EXPECT_EQ(
        pgAdminScalar(b.nome, "SELECT length(password_hash) FROM sys.users WHERE username = upper('" + novo + "')"),
        "0")
        << "the server checks the login's password; no copy of it here";

    for (const char* driver : {"postgresql", "odbc"}) {
        const HostRun r = asLogin(b, loginWith(b, novo, senha), driver, {"check-db"});
        EXPECT_EQ(r.code, 0) << driver << "\n" << r.out.toStdString() << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("FALHOU")) << r.out.toStdString();
    }
    const QString pdf = b.dir->filePath("novo.pdf");
    const HostRun relatorio =
        asLogin(b, loginWith(b, novo, senha), "postgresql", {"pdf", "--quiet", "--sem-data-producao", "--output", pdf});
    EXPECT_EQ(relatorio.code, 0) << relatorio.err.toStdString();
    EXPECT_GT(QFileInfo(pdf).size(), 1000);

    // A login of the server that add-user never saw: no role, whatever its password.
    pgAdminScalar("", "CREATE ROLE " + sem + " LOGIN PASSWORD 'senha-sem-r20'");
    const HostRun semR20 = asLogin(b, loginWith(b, sem, "senha-sem-r20"), "postgresql", {"check-db"});
    EXPECT_EQ(semR20.code, 1) << semR20.out.toStdString();
    EXPECT_TRUE(semR20.out.contains("FALHOU papel KORVA_USER e sessão")) << semR20.out.toStdString();

    // What it cannot do: refused by name, nothing changed.
    pgAdminScalar(b.nome, "UPDATE sys.r20_suporte SET versao = 2");
    struct Recusa {
        const char* caso;
        QStringList args;
        QByteArray entrada;
        QString pgpassword;
        const char* motivo;
    };
    const Recusa recusas[] = {
        {"a name Oracle refuses",
         {"1abc", conninfo, "--empresas", "1"},
         "senha-longa-1\n",
         {},
         "Nome de usuário inválido"},
        {"an older support", {QString::fromStdString(sem), conninfo, "--empresas", "1"}, "", {}, "r20 install-support"},
    };
    const Recusa recusasComSuporte[] = {
        {"a company that is not there",
         {QString::fromStdString(sem), conninfo, "--empresas", "1,99"},
         "",
         {},
         "a empresa 99 não existe"},
        {"no companies named", {QString::fromStdString(sem), conninfo}, "", {}, "informe as empresas do usuário"},
        {"a short password",
         {"r20_curta_" + QString::number(QCoreApplication::applicationPid()), conninfo, "--empresas", "1"},
         "curta\n",
         {},
         "ao menos 8 caracteres"},
        {"no password at all",
         {"r20_nenhuma_" + QString::number(QCoreApplication::applicationPid()), conninfo, "--empresas", "1"},
         "",
         {},
         "não veio na entrada padrão"},
        {"run as a login that is not the owner",
         {"r20_outro_" + QString::number(QCoreApplication::applicationPid()),
          conninfo + " user=" + QString::fromStdString(sem), "--empresas", "1"},
         "senha-longa-1\n",
         "senha-sem-r20",
         "não pode gravar em sys.users"},
    };
    // What add-user would change: that login (other tests make and drop logins of their own meanwhile) and the rows.
    auto estado = [&](const Recusa& k) {
        return pgAdminScalar(b.nome, "SELECT (SELECT count(*) FROM pg_roles WHERE rolname = lower('" +
                                         k.args.value(0).toStdString() +
                                         "')) || '/' || (SELECT count(*) FROM sys.users) || '/' || "
                                         "(SELECT count(*) FROM korva.usuario_empresa)");
    };
    auto refused = [&](const Recusa& k) {
        SCOPED_TRACE(k.caso);
        const std::string antes = estado(k);
        const HostRun r = addUser(k.args, k.entrada, k.pgpassword);
        EXPECT_EQ(r.code, 1) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(k.motivo))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("nada foi alterado") || r.err.contains("Nome de usuário inválido"))
            << r.err.toStdString();
        EXPECT_EQ(estado(k), antes);
    };
    for (const auto& k : recusas) refused(k);
    pgAdminScalar(b.nome, "UPDATE sys.r20_suporte SET versao = " + std::to_string(enterprise::kSupportVersion));
    for (const auto& k : recusasComSuporte) refused(k);

    // The login adopted as it is: its own password still logs in, and now it runs the report.
    const HostRun adotado = addUser({QString::fromStdString(sem), conninfo, "--empresas", "1"}, "");
    EXPECT_EQ(adotado.code, 0) << adotado.err.toStdString();
    EXPECT_TRUE(adotado.out.contains("login existente adotado")) << adotado.out.toStdString();
    const HostRun depois = asLogin(b, loginWith(b, sem, "senha-sem-r20"), "postgresql", {"check-db"});
    EXPECT_EQ(depois.code, 0) << depois.out.toStdString();
}

// A new role password by the owner: the old one, and a copy of the older
// verifier (a dump taken before), answer no more; the new one does.
TEST(RolePasswordChange, TheOldPasswordAndOlderCopiesAnswerNoMore) {
    const Banco b = novoBanco("r20_troca_papel");
    const std::string antes =
        pgAdminScalar(b.nome, "SELECT encode(password_hash, 'hex') FROM sys.roles WHERE role = 'KORVA_USER'");
    const std::string nova = "NovaSenhaDoPapel9";
    for (const auto& [entrada, motivo] : {std::pair<QByteArray, const char*>{"curta\n", "ao menos 8 caracteres"},
                                          {"com-traco-longa\n", "só pode ter letras"},
                                          {"", "não veio na entrada padrão"}}) {
        const HostRun r = runHostWith({"role-password", QString::fromStdString(b.conninfo)}, entrada);
        EXPECT_EQ(r.code, 1) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(motivo)) && r.err.contains("nada foi alterado"))
            << r.err.toStdString();
    }
    EXPECT_EQ(pgAdminScalar(b.nome, "SELECT encode(password_hash, 'hex') FROM sys.roles WHERE role = 'KORVA_USER'"),
              antes);

    const HostRun r =
        runHostWith({"role-password", QString::fromStdString(b.conninfo)}, QByteArray::fromStdString(nova + "\n"));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE((r.out + r.err).contains(QString::fromStdString(nova)));
    const std::string depois =
        pgAdminScalar(b.nome, "SELECT encode(password_hash, 'hex') FROM sys.roles WHERE role = 'KORVA_USER'");
    EXPECT_EQ(depois.size(), 128u);
    EXPECT_NE(depois, antes);

    const HostRun velha = checkDb(b, "postgresql");
    EXPECT_EQ(velha.code, 1) << velha.out.toStdString();
    EXPECT_TRUE(velha.out.contains("FALHOU papel KORVA_USER e sessão")) << velha.out.toStdString();
    enterprise::EnterpriseSettings s = b.login;
    s.rolePassword = QString::fromStdString(nova);
    const HostRun nova_ = asLogin(b, s, "postgresql", {"check-db"});
    EXPECT_EQ(nova_.code, 0) << nova_.out.toStdString();
}
