/*
 * Runs a fixed series of checks on the module's own session connection and reports each one as it
 * finishes. One wrapper runs them: the text a check returns becomes its success message, and an
 * exception becomes its failure message and adds to the count, so later checks still run. Login
 * and session set-up come first and end the run when they fail, because the statements, key list,
 * routines and clock are all tried over that connection.
 */
#include "library/VerificaBanco.h"

#include "library/Module.h"
#include "reports/Statements.h"
#include "session/GlobalLibrary.h"
#include "session/SharedRoutines.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace r20::library {
namespace {

// A key the report never uses: on a database whose key list is not private the
// check must not touch another user's lists.
constexpr std::int32_t kChaveVerificacao = 999999999;

// The types the report binds, by the parameter's name: dates, 0/1 switches, numbers.
db::DataType tipoDoParametro(const std::string& nome) {
    // Folded to upper case first, so the prefixes match in any case: "data_ini" gives DateTime,
    // "Filtrar_op" gives Int32 and "op" falls through to Double.
    std::string n;
    for (char ch : nome) n += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (n.rfind("DATA", 0) == 0) return db::DataType::DateTime;
    if (n.rfind("FILTRAR_", 0) == 0) return db::DataType::Int32;
    return db::DataType::Double;
}

// Counts the rows as the given connection's session sees them, so the same query serves the
// session that wrote the row and a second one.
std::int64_t contaChave(db::Connection& c) {
    db::Query q(&c, "SELECT COUNT(*) N FROM KORVA.CLAUSULA_IN WHERE CHAVE = :CHAVE");
    q.param("CHAVE").setAsInteger(kChaveVerificacao);
    q.open();
    return q.field("N").toInt64();
}

std::string diferenca(double dias) {
    // Rounds to whole seconds and takes the sign apart, so the pieces stay positive: -0.0625 days
    // is -5400 seconds, shown as "-1:30:00". Hours don't wrap at 24; 1.5 days gives "36:00:00".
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
    // A session left open from before must not stand in for the login tried below.
    c.close();

    int falhas = 0;
    auto verifica = [&](const std::string& nome, const std::function<std::string()>& corpo) {
        try {
            linha({nome, true, corpo()});
            return true;
        } catch (const std::exception& e) {
            linha({nome, false, e.what()});
            ++falhas;
            return false;
        }
    };

    // The login alone first (DBSyncXE without the session set-up), then that set-up, so each
    // says where it fails.
    std::function<void(db::Connection&)> preparaSessao = std::move(c.afterConnect);
    // A moved-from std::function has an unspecified state; only this assignment makes the hook
    // surely empty during the login.
    c.afterConnect = nullptr;
    const bool conectou = verifica("conexão", [&] {
        Module::instance().dbSyncXE(connectionText);
        return "usuário " + c.userName;
    });
    // Put back before the early return, so it is restored after a failed login too. Copied, not
    // moved, because the next check calls it directly.
    c.afterConnect = preparaSessao;
    if (!conectou) return falhas;
    if (!verifica("papel KORVA_USER e sessão", [&] {
            preparaSessao(c);
            return std::string("SET ROLE, KORVA.SET_NLS_PARAMETERS, KORVA.PKG_KORVA.SET_EMPRESA");
        })) {
        // Logged in but not set up: the connection must not stay open for later work without its
        // role and settings.
        c.close();
        return falhas;
    }

    for (const auto& [nome, sql] : reports::allStatements()) {
        verifica("instrução " + nome, [&, &sql = sql] {
            std::vector<db::Param> params;
            // Each parameter gets a type but an empty value, since the statement is described here
            // and not opened.
            for (const std::string& p : db::scanParamNames(sql)) params.push_back({p, tipoDoParametro(p), {}});
            const std::size_t n = c.describe(sql, params).size();
            return std::to_string(n) + (n == 1 ? " coluna" : " colunas");
        });
    }

    verifica("lista de chaves KORVA.CLAUSULA_IN", [&] {
        // Rows left under this key by an earlier run would spoil the count of exactly one.
        session::LimpaClausulaIn(kChaveVerificacao);
        session::InsereClausulaIn(kChaveVerificacao, db::Variant::dbl(1));
        if (contaChave(c) != 1)
            throw std::runtime_error(
                "a linha gravada não ficou para o comando seguinte (a tabela perde as linhas a cada "
                "COMMIT: deve guardá-las até o fim da sessão)");
        session::TGlobal_Library outra;
        db::Connection& segunda = outra.DBXConnection;
        segunda.database = c.database;
        segunda.userName = c.userName;
        segunda.password = c.password;
        if (const auto empresa = c.param("DEFAULT COMPANY")) segunda.setParam("DEFAULT COMPANY", *empresa);
        segunda.open();
        const std::int64_t vistas = contaChave(outra.DBXConnection);
        // Removed before the verdict, so the row is gone even when the next test throws.
        session::LimpaClausulaIn(kChaveVerificacao);
        if (vistas != 0)
            throw std::runtime_error(
                "outra sessão vê as linhas desta: a lista de chaves não é privada de cada sessão "
                "(uma tabela temporária da sessão)");
        return std::string("gravável e privada da sessão");
    });

    verifica("rotinas armazenadas", [&] {
        // One SELECT calls all three functions, so a single one that is missing or not permitted
        // fails the check.
        db::Query q(&c,
                    "SELECT KORVA_PCP.PKG_PARAMETROS.FORMATA_COD_RASTREABILIDADE(1, '2979', SYSDATE) F, "
                    "KORVA_PCP.PKG_PARAMETROS.REFORMATA_COD_RASTREABILIDADE(1, '00102979090324') R, "
                    "KORVA.PKG_KORVA.GET_EMPRESA E FROM DUAL");
        q.open();
        return "KORVA.PKG_KORVA, KORVA_PCP.PKG_PARAMETROS (empresa " + q.field("E").toString() + ")";
    });

    verifica("relógio do servidor", [&] {
        const db::DateTime servidor = session::DataHoraServidor();
        const db::DateTime local = db::DateTime::now();
        // Built before the test so that success and failure both show the two clocks; a positive
        // difference means the server is ahead.
        const std::string texto = "servidor " + servidor.format("dd/mm/yyyy hh:nn:ss") + ", este computador " +
                                  local.format("dd/mm/yyyy hh:nn:ss") + " (diferença " +
                                  diferenca(servidor.days - local.days) + ")";
        if (clockMismatch(servidor, local))
            throw std::runtime_error(texto + ": mais de 3 horas; a janela do relatório não abre assim");
        return texto;
    });
    return falhas;
}

}  // namespace r20::library
