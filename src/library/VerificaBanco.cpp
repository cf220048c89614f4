/*
 * Proves a database by doing on the module's own session the work the report needs, and hands the
 * caller one result line per check. verificaBanco runs each check through its local verifica,
 * which turns an exception into a failed line and a count. Login and session set-up come first and
 * end the run if they fail; after them a failed check does not stop the next. For the parallel
 * check, nomesUsados collects the names the translated statements reach, usosDasVisoes lets it
 * follow views, and funcoesNaoParalelas looks the names up among the server's functions.
 */
#include "library/VerificaBanco.h"

#include "database/server/ServerDatabase.h"
#include "library/Module.h"
#include "platform/db/server/ServerSql.h"
#include "platform/oraclesql/Translator.h"
#include "reports/Statements.h"
#include "session/GlobalLibrary.h"
#include "session/SharedRoutines.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

namespace r20::library {
namespace {

// A key the report never uses: on a database whose key list is not private the
// check must not touch another user's lists.
constexpr std::int32_t kChaveVerificacao = 999999999;

// The types the report binds, by the parameter's name: dates, 0/1 switches, numbers.
db::DataType tipoDoParametro(const std::string& nome) {
    // The name is upper-cased first, so the prefixes match in any case: "Data_Ini" becomes
    // "DATA_INI" and is bound as a DateTime. A name with neither prefix falls through to Double,
    // so a new text parameter would need its own case here.
    std::string n;
    for (char ch : nome) n += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (n.rfind("DATA", 0) == 0) return db::DataType::DateTime;
    if (n.rfind("FILTRAR_", 0) == 0) return db::DataType::Int32;
    return db::DataType::Double;
}

// Counts the check's rows as the given connection sees them; the key list check calls it on two
// sessions and compares. COUNT(*) without grouping yields exactly one row, so the field is read
// without testing for the end.
std::int64_t contaChave(db::Connection& c) {
    db::Query q(&c, "SELECT COUNT(*) N FROM KORVA.CLAUSULA_IN WHERE CHAVE = :CHAVE");
    q.param("CHAVE").setAsInteger(kChaveVerificacao);
    q.open();
    return q.field("N").toInt64();
}

std::string minusculas(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// What a view of the server uses: "schema.view" -> the functions and relations its query names.
std::map<std::string, std::set<std::string>> usosDasVisoes(db::Connection& c) {
    // These two pieces are shared by both halves of the UNION below. PostgreSQL records what a
    // view uses as dependencies of its rewrite rule, not of the view, hence the path from
    // PG_DEPEND through PG_REWRITE to the view's PG_CLASS row.
    static const char* const kDe =
        " FROM PG_CATALOG.PG_DEPEND D, PG_CATALOG.PG_REWRITE R, PG_CATALOG.PG_CLASS V, PG_CATALOG.PG_NAMESPACE VN, ";
    // An OID is unique only within its own catalog, so CLASSID and REFCLASSID must pin down which
    // catalog each side belongs to; otherwise a function and a table with the same number would be
    // confused. The text stops at an open comparison, which the caller closes with 'pg_proc') or
    // 'pg_class').
    static const char* const kRegra =
        " AND D.OBJID = R.OID AND R.EV_CLASS = V.OID AND V.RELNAMESPACE = VN.OID AND D.CLASSID IN "
        "(SELECT C.OID FROM PG_CATALOG.PG_CLASS C WHERE C.RELNAME = 'pg_rewrite') AND D.REFCLASSID IN "
        "(SELECT C.OID FROM PG_CATALOG.PG_CLASS C WHERE C.RELNAME = ";
    // The first half lists functions, the second relations. A view's rule also depends on the view
    // itself, and U.OID <> V.OID drops that self-reference.
    db::Query q(&c, std::string("SELECT VN.NSPNAME || '.' || V.RELNAME VISAO, UN.NSPNAME || '.' || U.PRONAME USADA") +
                        kDe + "PG_CATALOG.PG_PROC U, PG_CATALOG.PG_NAMESPACE UN " +
                        "WHERE D.REFOBJID = U.OID AND U.PRONAMESPACE = UN.OID" + kRegra + "'pg_proc') UNION " +
                        "SELECT VN.NSPNAME || '.' || V.RELNAME, UN.NSPNAME || '.' || U.RELNAME" + kDe +
                        "PG_CATALOG.PG_CLASS U, PG_CATALOG.PG_NAMESPACE UN " +
                        "WHERE D.REFOBJID = U.OID AND U.RELNAMESPACE = UN.OID AND U.OID <> V.OID" + kRegra +
                        "'pg_class')");
    q.open();
    std::map<std::string, std::set<std::string>> out;
    for (; !q.eof(); q.next()) out[q.field("VISAO").toString()].insert(q.field("USADA").toString());
    return out;
}

// The functions and relations ("schema.name") the statements reach on this
// server: named in their PostgreSQL text as the driver translates it (with the
// server's catalog), or in the views they read, which the planner expands.
std::set<std::string> nomesUsados(db::Connection& c) {
    db::Query q(&c,
                "SELECT TABLE_SCHEMA ESQUEMA, TABLE_NAME TABELA, COLUMN_NAME COLUNA, DATA_TYPE TIPO "
                "FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA NOT IN ('pg_catalog', 'information_schema') "
                "ORDER BY TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION");
    q.open();
    std::vector<db::server::CatalogColumn> linhas;
    // Other sessions' key lists are granted to PUBLIC too: one copy of each column is enough.
    std::set<std::string> vistas;
    for (; !q.eof(); q.next()) {
        db::server::CatalogColumn col{q.field("ESQUEMA").toString(), q.field("TABELA").toString(),
                                      q.field("COLUNA").toString(), q.field("TIPO").toString(), false};
        // Temporary tables live in per-session schemas such as pg_temp_3, so the prefix is what
        // identifies them.
        col.sessionTemp = col.schema.rfind("pg_temp", 0) == 0;
        // Temporary columns are keyed without their schema: pg_temp_3.t.c and pg_temp_7.t.c both
        // give ".t.c" and only the first is kept. Ordinary columns keep the schema, so equal table
        // names in two schemas stay apart.
        const std::string chave = (col.sessionTemp ? "" : col.schema) + "." + col.relation + "." + col.column;
        if (vistas.insert(chave).second) linhas.push_back(std::move(col));
    }
    const std::unique_ptr<oraclesql::Catalog> catalogo = db::server::postgresCatalog(linhas);
    // Matches any lower-case pair joined by a dot, so alias.column pairs are collected too. They
    // do no harm unless they equal a view or function name, because both later lookups go by exact
    // name.
    static const std::regex nome(R"(\b[a-z_][a-z0-9_]*\.[a-z_][a-z0-9_]*\b)");
    std::set<std::string> out;
    for (const auto& [instrucao, sql] : reports::allStatements()) {
        std::string texto;
        try {
            texto = oraclesql::translate(sql, *catalogo, oraclesql::Dialect::PostgreSQL).sql;
        } catch (const oraclesql::TranslationError&) {
            continue;  // its own line says so
        }
        for (auto it = std::sregex_iterator(texto.begin(), texto.end(), nome); it != std::sregex_iterator(); ++it)
            out.insert(it->str());
    }
    // Follows views to any depth: if a statement reads view a, a reads view b and b calls f, then
    // b and f are both added. A name is queued only when it is new to the result, which keeps the
    // loop finite even if names refer to each other.
    const std::map<std::string, std::set<std::string>> visoes = usosDasVisoes(c);
    std::vector<std::string> aVer(out.begin(), out.end());
    while (!aVer.empty()) {
        const std::string n = aVer.back();
        aVer.pop_back();
        const auto v = visoes.find(n);
        if (v == visoes.end()) continue;
        for (const std::string& u : v->second)
            if (out.insert(u).second) aVer.push_back(u);
    }
    return out;
}

// Every version of those functions the server holds that is not PARALLEL SAFE,
// with its arguments ("ora.to_date(text, text) UNSAFE"); the counts: names the
// server has as functions and their versions.
std::vector<std::string> funcoesNaoParalelas(db::Connection& c, const std::set<std::string>& chamadas,
                                             std::size_t& nomes, std::size_t& versoes) {
    // Reads one row per function version, since overloads share a name and differ in OID. System
    // schemas are left out, so built-in functions are neither counted nor reported.
    db::Query q(&c,
                "SELECT N.NSPNAME ESQUEMA, P.PRONAME NOME, P.PROPARALLEL PARALELO, P.OID ID "
                "FROM PG_CATALOG.PG_PROC P, PG_CATALOG.PG_NAMESPACE N "
                "WHERE N.OID = P.PRONAMESPACE AND N.NSPNAME NOT IN ('pg_catalog', 'information_schema') "
                "ORDER BY N.NSPNAME, P.PRONAME, P.OID");
    q.open();
    std::vector<std::pair<std::string, std::string>> inseguras;  // name, specific name
    std::map<std::string, std::string> marca;                    // specific name -> marking
    std::set<std::string> achados;
    versoes = 0;
    for (; !q.eof(); q.next()) {
        const std::string nome = q.field("ESQUEMA").toString() + "." + q.field("NOME").toString();
        if (!chamadas.count(nome)) continue;
        achados.insert(nome);
        ++versoes;
        // PROPARALLEL holds "s" for safe, "r" for restricted and "u" for unsafe; anything but "s"
        // goes on the list.
        const std::string paralelo = q.field("PARALELO").toString();
        if (paralelo == "s") continue;
        // INFORMATION_SCHEMA identifies a routine by its name, an underscore and its OID, so
        // to_date with OID 16412 is "to_date_16412". Building the same text here lets the second
        // query fetch the arguments of just these versions.
        const std::string especifico = q.field("NOME").toString() + "_" + q.field("ID").toString();
        inseguras.emplace_back(nome, especifico);
        marca[especifico] = paralelo == "r" ? "RESTRICTED" : "UNSAFE";
    }
    // Distinct names, while versoes counts every overload: one function with three versions adds 1
    // here and 3 there.
    nomes = achados.size();
    std::map<std::string, std::string> argumentos;
    // With nothing to report the query is skipped, as an empty IN () list is not valid SQL.
    if (!inseguras.empty()) {
        std::string lista;
        for (const auto& [nome, especifico] : inseguras) lista += (lista.empty() ? "'" : ", '") + especifico + "'";
        // The order by position matters, because the loop appends each type to its function's text
        // as it arrives. Pure OUT parameters are excluded since they are not part of the call's
        // arguments; INOUT ones stay.
        db::Query a(&c,
                    "SELECT SPECIFIC_NAME ESPECIFICO, DATA_TYPE TIPO FROM INFORMATION_SCHEMA.PARAMETERS "
                    "WHERE SPECIFIC_NAME IN (" +
                        lista + ") AND PARAMETER_MODE <> 'OUT' ORDER BY SPECIFIC_NAME, ORDINAL_POSITION");
        a.open();
        for (; !a.eof(); a.next()) {
            std::string& args = argumentos[a.field("ESPECIFICO").toString()];
            args += (args.empty() ? "" : ", ") + a.field("TIPO").toString();
        }
    }
    std::vector<std::string> out;
    // A function without arguments has no row in argumentos, so the lookup creates an empty text
    // and the line reads "schema.name() UNSAFE".
    for (const auto& [nome, especifico] : inseguras)
        out.push_back(nome + "(" + argumentos[especifico] + ") " + marca[especifico]);
    return out;
}

// Turns a difference in days into signed h:mm:ss, rounded to the second. The sign is split off
// first so the divisions work on a positive number: -0.125 days is -10800 seconds and gives
// "-3:00:00". Hours are not wrapped at 24, so 1.5 days gives "36:00:00".
std::string diferenca(double dias) {
    const long long segundos = std::llround(dias * 86400);
    const long long s = segundos < 0 ? -segundos : segundos;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld", segundos < 0 ? "-" : "", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

}  // namespace

int verificaBanco(const char* connectionText, const std::function<void(const Verificacao&)>& linha) {
    session::TGlobal_Library* g = session::Global_Library();
    if (!g) throw std::runtime_error("Módulo não carregado");
    db::Connection& c = g->DBXConnection;
    // Closing first forces a new login with the text under test, instead of reporting on a session
    // that was already open.
    c.close();

    int falhas = 0;
    std::string semSuporte;  // a support object a failure named as missing
    // corpo runs while the argument of linha is being built, so when it throws, no success line
    // has been sent and the catch sends the only one. The return value lets the caller stop after
    // a failure that makes the later checks pointless.
    auto verifica = [&](const std::string& nome, const std::function<std::string()>& corpo) {
        try {
            linha({nome, true, corpo()});
            return true;
        } catch (const std::exception& e) {
            linha({nome, false, e.what()});
            // Only the first missing object is kept, as one is enough to name the remedy.
            if (semSuporte.empty()) semSuporte = enterprise::missingSupportObject(e.what());
            ++falhas;
            return false;
        }
    };
    // What the server's message alone does not say: the module's own objects are not there, and
    // which command puts them there.
    auto faltaSuporte = [&] {
        // Must be called before every return after the checks begin, since it adds the closing
        // advice line and counts it as one more failure. It does nothing when no message named a
        // missing object.
        if (semSuporte.empty()) return;
        const std::string conexao = c.driverName == "postgresql" ? c.database : std::string("host=... dbname=...");
        // A name without a dot is taken as a schema and gets "o esquema " in front; a dotted one
        // is shown as it is.
        linha({"suporte do módulo", false,
               std::string("este banco não tem o suporte do módulo R20 (falta ") +
                   (semSuporte.find('.') == std::string::npos ? "o esquema " : "") + semSuporte +
                   "); instale-o com: r20 install-support \"" + conexao +
                   "\", conectado como o dono dos esquemas ou um superusuário (veja man r20)"});
        ++falhas;
    };

    // The login alone first (DBSyncXE without the session set-up), then that set-up, so each
    // says where it fails.
    std::function<void(db::Connection&)> preparaSessao = std::move(c.afterConnect);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly; otherwise
    // the login might still run the set-up and blur the two checks.
    c.afterConnect = nullptr;
    const bool conectou = verifica("conexão", [&] {
        Module::instance().dbSyncXE(connectionText);
        return "usuário " + c.userName;
    });
    // Put back before the result is looked at, so a failed login also leaves the connection with
    // its set-up. It is copied rather than moved because the next check calls preparaSessao
    // directly.
    c.afterConnect = preparaSessao;
    if (!conectou) {
        faltaSuporte();
        return falhas;
    }
    if (!verifica("papel KORVA_USER e sessão", [&] {
            preparaSessao(c);
            return std::string("SET ROLE, KORVA.SET_NLS_PARAMETERS, KORVA.PKG_KORVA.SET_EMPRESA");
        })) {
        // The login succeeded but the set-up did not, so the session is closed rather than left
        // open half prepared.
        c.close();
        faltaSuporte();
        return falhas;
    }

    for (const auto& [nome, sql] : reports::allStatements()) {
        // The init-capture gives the lambda its own reference to sql, because capturing a
        // structured binding directly is not allowed in every C++ standard.
        verifica("instrução " + nome, [&, &sql = sql] {
            std::vector<db::Param> params;
            for (const std::string& p : db::scanParamNames(sql)) params.push_back({p, tipoDoParametro(p), {}});
            const std::size_t n = c.describe(sql, params).size();
            return std::to_string(n) + (n == 1 ? " coluna" : " colunas");
        });
    }

    verifica("lista de chaves KORVA.CLAUSULA_IN", [&] {
        // The key is cleared before the insert so that rows left under it cannot push the count
        // above 1. The count is a separate command, which is what shows whether the row outlives
        // the one that wrote it.
        session::LimpaClausulaIn(kChaveVerificacao);
        session::InsereClausulaIn(kChaveVerificacao, db::Variant::dbl(1));
        if (contaChave(c) != 1)
            throw std::runtime_error(
                "a linha gravada não ficou para o comando seguinte (a tabela perde as linhas a cada "
                "COMMIT: deve guardá-las até o fim da sessão)");
        // A second session with the same login, alive only for this check. It takes the company
        // setting as well when the first connection has one.
        session::TGlobal_Library outra;
        db::Connection& segunda = outra.DBXConnection;
        segunda.database = c.database;
        segunda.userName = c.userName;
        segunda.password = c.password;
        if (const auto empresa = c.param("DEFAULT COMPANY")) segunda.setParam("DEFAULT COMPANY", *empresa);
        segunda.open();
        const std::int64_t vistas = contaChave(outra.DBXConnection);
        // The second session has already counted by now, and clearing before the test removes the
        // row whether or not the check then fails.
        session::LimpaClausulaIn(kChaveVerificacao);
        if (vistas != 0)
            throw std::runtime_error(
                "outra sessão vê as linhas desta: a lista de chaves não é privada de cada sessão "
                "(uma tabela temporária da sessão)");
        return std::string("gravável e privada da sessão");
    });

    // The two formatting calls are there to be executed, so a missing or broken routine makes the
    // query fail; of the results only the company is shown.
    verifica("rotinas armazenadas", [&] {
        db::Query q(&c,
                    "SELECT KORVA_PCP.PKG_PARAMETROS.FORMATA_COD_RASTREABILIDADE(1, '2979', SYSDATE) F, "
                    "KORVA_PCP.PKG_PARAMETROS.REFORMATA_COD_RASTREABILIDADE(1, '00102979090324') R, "
                    "KORVA.PKG_KORVA.GET_EMPRESA E FROM DUAL");
        q.open();
        return "KORVA.PKG_KORVA, KORVA_PCP.PKG_PARAMETROS (empresa " + q.field("E").toString() + ")";
    });

    // A function left PARALLEL UNSAFE keeps every plan that calls it off parallel workers, silently.
    verifica("execução paralela", [&] {
        // An explicit DIALECT decides first; without one, an odbc connection is taken as Oracle.
        // The embedded database and Oracle pass with a note, since the catalogs read below are
        // PostgreSQL's.
        const std::string dialeto = minusculas(c.param("DIALECT").value_or(""));
        if (c.driverName == "sqlite") return std::string("não se aplica ao banco embutido");
        if (dialeto == "oracle" || (dialeto.empty() && c.driverName == "odbc"))
            return std::string("não se aplica a um servidor Oracle (as instruções vão como estão escritas)");
        std::size_t nomes = 0, versoes = 0;
        const std::vector<std::string> inseguras = funcoesNaoParalelas(c, nomesUsados(c), nomes, versoes);
        if (!inseguras.empty()) {
            std::string texto =
                "rotinas chamadas pelas instruções que não são PARALLEL SAFE (o servidor não "
                "usa planos paralelos onde elas aparecem): ";
            for (std::size_t i = 0; i < inseguras.size(); ++i) texto += (i ? ", " : "") + inseguras[i];
            throw std::runtime_error(texto);
        }
        return std::to_string(nomes) + " rotinas chamadas pelas instruções (" + std::to_string(versoes) +
               " versões), todas PARALLEL SAFE";
    });

    // The text is built before the test because both outcomes show it. The difference is server
    // minus local, so a server four hours behind shows "-4:00:00" and fails.
    verifica("relógio do servidor", [&] {
        const db::DateTime servidor = session::DataHoraServidor();
        const db::DateTime local = db::DateTime::now();
        const std::string texto = "servidor " + servidor.format("dd/mm/yyyy hh:nn:ss") + ", este computador " +
                                  local.format("dd/mm/yyyy hh:nn:ss") + " (diferença " +
                                  diferenca(servidor.days - local.days) + ")";
        if (clockMismatch(servidor, local))
            throw std::runtime_error(texto + ": mais de 3 horas; a janela do relatório não abre assim");
        return texto;
    });
    faltaSuporte();
    return falhas;
}

}  // namespace r20::library
