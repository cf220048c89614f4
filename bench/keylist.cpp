// Key-list writes: one statement per value through InsereClausulaIn (each call
// creates, prepares, runs and releases its statement) next to one prepared
// statement reused inside a transaction on a second connection of the same
// kind to the same file, in the same run; and the time of DBSyncXE's work:
// connecting with the connection parameters and the session set-up.
//
//   bench_keylist [--values N] [--orders N] [--seed S] [--smoke]
#include "BenchSupport.h"
#include "database/Settings.h"
#include "session/GlobalLibrary.h"
#include "session/SharedRoutines.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace r20::bench;

namespace {

constexpr int kKey = 9;  // a key the report never uses

// Values per second of the reused statement: one transaction for all values.
double reusedRate(RawSession& raw, int values, bool text) {
    raw.exec("DELETE FROM temp.korva__clausula_in WHERE chave = " + std::to_string(kKey));
    sqlite3_stmt* st = nullptr;
    const char* sql = text ? "INSERT INTO temp.korva__clausula_in (chave, caracter) VALUES (?1, ?2)"
                           : "INSERT INTO temp.korva__clausula_in (chave, numero) VALUES (?1, ?2)";
    if (sqlite3_prepare_v2(raw.db(), sql, -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(raw.db()));
    const auto t0 = Clock::now();
    raw.exec("BEGIN");
    for (int i = 0; i < values; ++i) {
        sqlite3_bind_int(st, 1, kKey);
        if (text) {
            const std::string v = "UE" + std::to_string(i);
            sqlite3_bind_text(st, 2, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int(st, 2, i);
        }
        if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(raw.db()));
        sqlite3_reset(st);
    }
    raw.exec("COMMIT");
    const double seconds = secondsSince(t0);
    sqlite3_finalize(st);
    return values / seconds;
}

// Values per second through the shared routine, as the report run writes them.
double perValueRate(int values, bool text) {
    r20::session::LimpaClausulaIn(kKey);
    const auto t0 = Clock::now();
    for (int i = 0; i < values; ++i)
        r20::session::InsereClausulaIn(kKey, text ? Variant::unicodeString("UE" + std::to_string(i)) : Variant::dbl(i));
    return values / secondsSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int values = 20000, orders = 40;
    std::uint64_t seed = 20240311;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--values" && i + 1 < argc) values = std::max(1, std::atoi(argv[++i]));
        else if (a == "--orders" && i + 1 < argc) orders = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--smoke") values = 200, orders = 2;  // the smallest data: does it still run
        else {
            std::fprintf(stderr, "uso: %s [--values N] [--orders N] [--seed S] [--smoke]\n", argv[0]);
            return 2;
        }
    }
    try {
        const BenchData data = benchData(seed, orders, false);

        r20::session::TGlobal_Library library;
        setUpSession(library, data, orders, seed);
        r20::db::Connection& conn = library.DBXConnection;

        // Connection and session set-up (user check, role, date format, company).
        std::vector<double> connects;
        for (int i = 0; i < 10; ++i) {
            conn.close();
            const auto t0 = Clock::now();
            conn.open();
            connects.push_back(secondsSince(t0));
        }
        std::sort(connects.begin(), connects.end());
        std::printf("\nConexão com a preparação da sessão (DBSyncXE): mediana %.2f ms, melhor %.2f ms (10 vezes)\n",
                    connects[connects.size() / 2] * 1e3, connects.front() * 1e3);

        RawSession raw(data.file, {data.file, conn.userName, conn.password, {}});
        std::printf("\nEscritas na lista de chaves, %d valores, valores por segundo (melhor de 3):\n", values);
        std::printf("  %-10s %16s %16s %8s  %s\n", "", "uma instrução", "reutilizada", "razão", "meta ≥ 1/3");
        for (bool text : {false, true}) {
            double perValue = 0, reused = 0;
            for (int r = 0; r < 3; ++r) {
                perValue = std::max(perValue, perValueRate(values, text));
                reused = std::max(reused, reusedRate(raw, values, text));
            }
            const double ratio = perValue / reused;
            std::printf("  %-10s %16.0f %16.0f %8.3f  %s\n", text ? "textos" : "números", perValue, reused, ratio,
                        ratio >= 1.0 / 3 ? "ok" : "NÃO ATINGIDA");
        }
        r20::session::LimpaClausulaIn(kKey);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "falha: %s\n", e.what());
        return 1;
    }
}
