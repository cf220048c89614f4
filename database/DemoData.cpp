/*
 * Fills the demo database in two stages: fixed reference rows with hard-coded ids, then random
 * production rows that point to those ids. Generator draws from one seeded Rng, so adding,
 * dropping or moving a draw changes the rows after it. It issues the sales orders first, then goes
 * day by day: it plans the OPs, writes the slaughter that supplies them and debones each OP. Links
 * between rows come from counters and per-company state in memory, as nothing is read back from
 * the database. Slaughter must run before deboning, which picks its carcasses from that state.
 */
#include "database/DemoData.h"

#include "database/Logo.h"
#include "database/SqlWriter.h"

#include <QDate>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace r20::enterprise {

namespace {

// splitmix64: fixed output for a seed on every platform and library.
class Rng {
public:
    // The seed is the whole state, and next() adds a fixed step before mixing, so equal seeds give
    // equal sequences and zero is a usable seed.
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Needs lo <= hi, as hi = lo - 1 would make the modulus zero. between(5, 9) takes next() % 5
    // and gives 5 to 9.
    int between(int lo, int hi) { return lo + int(next() % std::uint64_t(hi - lo + 1)); }  // inclusive
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the
    // fraction starts at 0 and stays below 1. chance() relies on that: a probability of 0 never
    // succeeds and 1 does every time.
    double real(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) / double(1ULL << 53); }
    bool chance(double p) { return real(0, 1) < p; }
    template <typename T>
    const T& pick(const std::vector<T>& v) {
        // The list must not be empty, since its size is the modulus.
        return v[next() % v.size()];
    }

private:
    std::uint64_t s_;
};

// Weights are in kilograms, so three decimals keep whole grams: 61.23456 becomes 61.235.
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// Replaces the time part of day: "2024-01-08 00:00:00" with 21605 seconds gives "2024-01-08
// 06:00:05". The hour wraps at 24 without moving the date, so callers must stay below 86400
// seconds to keep times in order.
std::string at(const std::string& day, int seconds) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%.10s %02d:%02d:%02d", day.c_str(), seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60);
    return buf;
}

// One row of korva_pcp__linha_producao. tipo is 'D' for deboning and 'M' for slaughter.
// deboningLine() picks rows of kLines by position, so a new line belongs at the end of the table.
struct Line {
    int id, company;
    const char* descricao;
    char tipo;
    const char* sif;
    const char* local;
    int ativa;
};

// Deboning and slaughter lines. 11 has neither SIF nor place of its own.
const Line kLines[] = {
    {10, 1, "Desossa 1", 'D', "2979", "Campo Grande - Unidade I", 1},
    {11, 1, "Desossa 2", 'D', nullptr, nullptr, 1},
    {12, 1, "Desossa Noturna", 'D', "2979", "Campo Grande - Unidade I", 0},
    {13, 1, "Abate", 'M', "2979", "Campo Grande - Unidade I", 1},
    {20, 2, "Desossa Goiás", 'D', "4321", "Mozarlândia - GO", 1},
    {21, 2, "Abate Goiás", 'M', "4321", "Mozarlândia - GO", 1},
    {30, 3, "Desossa", 'D', "1111", nullptr, 1},
};

// A destination that random picks may choose. A 0 in paises means an order without a country, and
// a prioridade of 0 is stored as NULL.
struct Destino {
    int id;
    const char* sigla;
    const char* descricao;
    int prioridade;  // 0 = none
    std::vector<int> paises;
};

// Ids 1 to 6 are what rng.pick(kDestinos) can yield for lots, carcass sides and receptions.
// Destinations that should not turn up there are inserted apart, in referenceData().
const std::vector<Destino> kDestinos = {
    {1, "UE", "União Européia", 1, {49, 31, 39, 34, 351}},
    {2, "CHI", "China", 2, {86, 852}},
    {3, "HIL", "Cota Hilton", 0, {49, 31, 39}},
    {4, "LST", "Lista Geral", 4, {56, 20, 7, 0}},
    {5, "EUA", "Estados Unidos", 3, {1}},
    {6, "ARB", "Halal Países Árabes", 5, {966, 971}},
};

// Indexed by family, 1 to 4, hence the empty first entry. A cut's position becomes part of its
// product code, so inserting one in the middle renumbers those after it, and a family must stay
// below 100 cuts.
const std::vector<std::vector<const char*>> kCuts = {
    {},
    {"PICANHA", "ALCATRA", "CONTRA FILE", "FILE MIGNON", "COXAO MOLE", "COXAO DURO", "PATINHO", "LAGARTO", "MAMINHA",
     "MUSCULO TRASEIRO"},
    {"COSTELA", "FRALDINHA", "MATAMBRE", "COSTELA JANELA"},
    {"ACEM", "PALETA", "PEITO", "CUPIM", "MUSCULO DIANTEIRO", "PESCOCO", "RAQUETE"},
    {"FIGADO", "CORACAO", "LINGUA", "RABADA"},
};

// Raw pieces weighed into the deboning, by piece type; their weight range (kg).
const int kRawProduct[] = {0, 9001, 9003, 9002};
// Both tables are indexed by family, and the codes do not follow the family order: family 2 is
// product 9003 and family 3 is 9002.
const double kRawWeight[][2] = {{0, 0}, {55, 85}, {14, 26}, {45, 70}};

// Writes the rows that do not depend on the seed. Their ids are repeated as plain numbers in
// Generator, so a change here has to be carried over there.
void referenceData(sqlite3* db) {
    {
        Inserter e(db,
                   "INSERT INTO korva_fis__empresa (codigo_empresa, razao_social, nome_fantasia, cnpj, sif, cidade, "
                   "uf, logotipo)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        const QByteArray logo = demoLogoBmp();
        // The rows below pass seven values each; the logo is the eighth parameter and is bound
        // apart from them, as a blob.
        e.bindBlob(8, logo.constData(), int(logo.size()));
        e.row({1, "Frigorífico Korva Ltda", "Korva MS", "12.345.678/0001-90", "2979", "Campo Grande", "MS"});
        e.row({2, "Korva Alimentos S/A - Filial Goiás", "Korva GO", "12.345.678/0002-71", "4321", "Mozarlândia", "GO"});
        e.row({3, "Frigorífico Parceiro Ltda", "Parceiro", "98.765.432/0001-10", "1111", "Cuiabá", "MT"});
        e.row({4, "Frigorífico Fornecedor S/A", "Fornecedor", "55.444.333/0001-22", "3456", "Rio Verde", "GO"});
    }
    {
        // Covers each non-zero country in kDestinos. salesOrders() writes those ids to
        // pais_destino, so a country added to a destination needs its row here too.
        Inserter p(db, "INSERT INTO korva_fis__pais (id_pais, sigla, descricao) VALUES (?1, ?2, ?3)");
        const std::array<std::tuple<int, const char*, const char*>, 14> paises{{
            {55, "BRA", "BRASIL"},
            {49, "DEU", "ALEMANHA"},
            {31, "NLD", "HOLANDA"},
            {39, "ITA", "ITÁLIA"},
            {34, "ESP", "ESPANHA"},
            {351, "PRT", "PORTUGAL"},
            {86, "CHN", "CHINA"},
            {852, "HKG", "HONG KONG"},
            {56, "CHL", "CHILE"},
            {20, "EGY", "EGITO"},
            {7, "RUS", "RÚSSIA"},
            {1, "USA", "ESTADOS UNIDOS"},
            {966, "SAU", "ARÁBIA SAUDITA"},
            {971, "ARE", "EMIRADOS ÁRABES UNIDOS"},
        }};
        for (const auto& [id, sigla, nome] : paises) p.row({id, sigla, nome});
    }
    {
        Inserter d(
            db,
            "INSERT INTO korva_pec__destino_abate (id_destino_abate, sigla, descricao, prioridade, tipo_destino,"
            " ativo, classificado_abate, classificacao_rastreabilidade) VALUES (?1, ?2, ?3, ?4, 'D', 1, ?5, ?6)");
        // The general list is the one entry stored as not classified, with class LST; the others
        // get 1 and EXP. The string_view makes this a comparison of text, where two plain char
        // pointers would compare addresses.
        for (const auto& x : kDestinos)
            d.row({x.id, x.sigla, x.descricao, x.prioridade ? SqlValue(x.prioridade) : SqlValue(),
                   std::string_view(x.sigla) == "LST" ? 0 : 1, std::string_view(x.sigla) == "LST" ? "LST" : "EXP"});
        // Kept out of kDestinos so that random picks cannot return them. Id 8 is used on purpose
        // by slaughter() for some second sides; id 7 is inactive and the generator does not use
        // it.
        Inserter other(
            db,
            "INSERT INTO korva_pec__destino_abate (id_destino_abate, sigla, descricao, prioridade, tipo_destino,"
            " ativo, classificado_abate, classificacao_rastreabilidade) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, NULL)");
        other.row({7, "RUS", "Rússia (suspenso)", 9, "D", 0});
        other.row({8, "DESC", "Desclassificado", 10, "A", 1});
    }
    // Most of these inserts name no columns, so their values follow the column order of the schema
    // and must change with it. Groups 11, 21, 31 and 41 hold the cuts of families 1 to 4, while
    // 12, 22 and 32 hold the raw pieces.
    execScript(db, R"sql(
INSERT INTO korva_ven__tipo_conservacao VALUES (1, 'RESFRIADO'), (2, 'CONGELADO');
INSERT INTO korva_mat__material VALUES
 (10, 'CARNE BOVINA DESOSSADA', 'KG'), (11, 'MIUDOS BOVINOS', 'KG'),
 (101, 'TRASEIRO BOVINO', 'KG'), (102, 'DIANTEIRO BOVINO', 'KG'), (103, 'PONTA DE AGULHA BOVINA', 'KG');
INSERT INTO korva_pcp__familia VALUES
 (1, 'TRASEIRO BOVINO', 1), (2, 'PONTA DE AGULHA BOVINA', 2), (3, 'DIANTEIRO BOVINO', 3), (4, 'MIUDOS BOVINOS', NULL);
INSERT INTO korva_pcp__grupo VALUES
 (11, 1, 'CORTES DO TRASEIRO'), (12, 1, 'QUARTO TRASEIRO'),
 (21, 2, 'CORTES DA PONTA DE AGULHA'), (22, 2, 'PONTA DE AGULHA INTEIRA'),
 (31, 3, 'CORTES DO DIANTEIRO'), (32, 3, 'QUARTO DIANTEIRO'), (41, 4, 'MIUDOS');
INSERT INTO korva_ven__produto (sequencial_produto, codigo_produto, descricao, id_tipo_conservacao, id_grupo, codigo_material, unidade) VALUES
 (9001, '9001', 'TRASEIRO BOVINO', 1, 12, 101, 'KG'),
 (9002, '9002', 'DIANTEIRO BOVINO', 1, 32, 102, 'KG'),
 (9003, '9003', 'PONTA DE AGULHA', 1, 22, 103, 'KG');
INSERT INTO korva_pcp__familia_materia_prima VALUES (101, 1), (102, 3), (103, 2);
INSERT INTO korva_pcp__grupo_materia_prima VALUES (9001, 12), (9002, 32), (9003, 22);
INSERT INTO korva_pec__parametros VALUES (1, 1, 1), (2, 1, 0), (3, 0, 0);
INSERT INTO korva_pcp__procedencia VALUES (1, 'PRÓPRIA'), (2, 'TERCEIROS'), (3, 'COMPRA DE GADO EM PÉ');
INSERT INTO korva_pec__historico_abertura_camara VALUES
 (1, 'C01', '2024-01-02 06:00:00', 1), (2, 'C02', '2024-01-02 06:00:00', 0);
)sql");
    {
        Inserter p(db,
                   "INSERT INTO korva_ven__produto (sequencial_produto, codigo_produto, descricao, id_tipo_conservacao,"
                   " id_grupo, codigo_material, unidade) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'KG')");
        for (int fam = 1; fam <= 4; ++fam)
            for (int cons = 1; cons <= 2; ++cons)
                for (std::size_t i = 0; i < kCuts[fam].size(); ++i) {
                    // Family in the thousands, conservation in the hundreds, position from 1 in
                    // the rest: family 2, frozen, fourth cut gives 2000 + 100 + 3 + 1 = 2104,
                    // COSTELA JANELA BOVINO CONGELADO. deboning() rebuilds codes by the same rule
                    // instead of looking them up.
                    const int code = fam * 1000 + (cons - 1) * 100 + int(i) + 1;
                    const std::string desc =
                        std::string(kCuts[fam][i]) + " BOVINO " + (cons == 1 ? "RESFRIADO" : "CONGELADO");
                    // The group comes from the family as well, family 3 giving 31. Offal has a
                    // material of its own, 11, and the other cuts share 10.
                    p.row({code, std::to_string(code), desc, cons, fam * 10 + 1, fam == 4 ? 11 : 10});
                }
    }
    {
        Inserter l(db,
                   "INSERT INTO korva_pcp__linha_producao (id_linha_producao, codigo_empresa, descricao, tipo_processo,"
                   " sif, local_producao, ativa) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        for (const Line& x : kLines)
            l.row({x.id, x.company, x.descricao, std::string(1, x.tipo), x.sif, x.local, x.ativa});
    }
}

// Both texts have a fixed layout that the generator cuts by position: the two-digit year is at
// offset 2, the month at 5 and the day at 8.
struct Day {
    std::string date;       // production day, 00:00:00
    std::string slaughter;  // previous working day
};

// Sundays are skipped and prev moves only on working days, so a Monday's slaughter falls on the
// Saturday before. With count = 7 the days are 8 to 13 January and then the 15th, whose slaughter
// day is the 13th.
std::vector<Day> workingDays(int count) {
    std::vector<Day> days;
    QDate d(2024, 1, 8);  // a Monday
    QDate prev(2024, 1, 6);
    while (int(days.size()) < count) {
        if (d.dayOfWeek() != Qt::Sunday) {
            days.push_back(
                {d.toString("yyyy-MM-dd 00:00:00").toStdString(), prev.toString("yyyy-MM-dd 00:00:00").toStdString()});
            prev = d;
        }
        d = d.addDays(1);
    }
    return days;
}

// Holds one insert statement per table, the id counters and the latest slaughter of each company.
// An object is meant for a single run: the counters start at fixed values, so a second object on
// the same database would repeat the ids.
class Generator {
public:
    // The row() calls pass their values by position, so the numbered parameters here and the
    // braces there must change together.
    Generator(sqlite3* db, std::uint64_t seed)
        : rng(seed),
          tabela(db,
                 "INSERT INTO korva_pcp__tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, id_familia,"
                 " descricao, origem, data_programacao) VALUES (?1, ?2, ?3, ?4, ?5, 'P', ?6)"),
          item(db,
               "INSERT INTO korva_pcp__item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, codigo_empresa, "
               "sequencial_produto,"
               " id_ordem_venda, data_producao, data_abate, rastreabilidade, quantidade_planejada)"
               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
          venda(db,
                "INSERT INTO korva_ven__ordem_venda (id_ordem_venda, codigo_empresa, data_emissao, cliente,"
                " id_destino_abate, pais_destino) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
          lote(
              db,
              "INSERT INTO korva_pcp__lote_entrada (id_lote_entrada, codigo_empresa, id_linha_producao, id_tabela_pcp,"
              " id_item_tabela_pcp, sequencial_produto, data_producao, data_abate, quantidade, peso, especie_movimento,"
              " codigo_sif, procedencia, id_item_lote_devolucao, id_item_recepcao_produto)"
              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)"),
          quarteio(db,
                   "INSERT INTO korva_pcp__quarteio (id_quarteio, id_lote_entrada, banda, data_quarteio) VALUES (?1, "
                   "?2, ?3, ?4)"),
          ordem(db,
                "INSERT INTO korva_pcp__ordem_producao (id_ordem_producao, id_tabela_pcp, id_procedencia, data,"
                " numero_certificado, sif) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
          pesagem(db,
                  "INSERT INTO korva_pec__pesagem_desossa (id_pesagem_desossa, id_ordem_producao, id_lote_entrada,"
                  " sequencial_produto, id_registro_abate, data_movimento, peso) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
          loteAbate(db,
                    "INSERT INTO korva_pec__lote_abate (id_lote_abate, codigo_empresa, data_abate, id_destino_abate,"
                    " numero_lote) VALUES (?1, ?2, ?3, ?4, ?5)"),
          registro(
              db,
              "INSERT INTO korva_pec__registro_abate (id_registro_abate, id_lote_abate, sequencia_abate, data_abate,"
              " procedencia_final, procedencia_final_b, peso_carcaca) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
          camaraItem(db,
                     "INSERT INTO korva_pec__historico_abertura_camara_item (id_historico_abertura_camara_item,"
                     " id_historico_abertura_camara, id_registro_abate, banda) VALUES (?1, ?2, ?3, ?4)"),
          recepcao(db,
                   "INSERT INTO korva_ven__recepcao_produto (id_recepcao_produto, codigo_empresa, data_recepcao,"
                   " id_destino_abate, nota_fiscal) VALUES (?1, ?2, ?3, ?4, ?5)"),
          rastreado(
              db,
              "INSERT INTO korva_pcp__recepcao_item_rastreado (id_recepcao_item_rastreado, id_recepcao_produto, sif,"
              " maturacao_sanitaria) VALUES (?1, ?2, ?3, ?4)"),
          itemRecepcao(db,
                       "INSERT INTO korva_ven__item_recepcao_produto (id_item_recepcao_produto, id_recepcao_produto,"
                       " id_recepcao_item_rastreado, sequencial_produto, sif, quantidade, peso)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)") {}

    // Spreads the OPs over at most 60 working days. 130 orders give ceil(130 / 60) = 3 a day and
    // (130 + 2) / 3 = 44 days. orders must be at least 1, because salesOrders() draws a date from
    // the list of days.
    void run(int orders, const std::function<void(int, int)>& afterDay) {
        const int perDay = std::max(1, int(std::ceil(orders / 60.0)));
        const int dayCount = (orders + perDay - 1) / perDay;
        const std::vector<Day> days = workingDays(dayCount);
        salesOrders(days, orders);
        int made = 0;
        for (const Day& day : days) {
            // The last day takes what is left: with 130 orders, 129 are made after 43 days and day
            // 44 gets one.
            const int today = std::min(perDay, orders - made);
            planDay(day, today);
            made += today;
            if (afterDay) afterDay(made, orders);
        }
    }

private:
    // An OP planned for the day. lots counts the production lots to write and pieces the
    // weighings; planDay() draws both before any of the OP's rows exist.
    struct Op {
        std::int64_t id;
        const Line* line;
        int family;
        int lots, pieces;
    };
    // A run of consecutive registro_abate ids, so a random carcass is first plus an offset below
    // count and no list of ids is needed.
    struct Carcasses {
        std::int64_t first = 0, count = 0;
    };

    // Sales orders per company, spread over the period.
    void salesOrders(const std::vector<Day>& days, int orders) {
        // Each of the three companies gets as many sales orders as there are OPs, but at least 4,
        // so the pools that deboning() picks from are not empty.
        const int perCompany = std::max(4, orders);
        static const char* clientes[] = {"Fleisch Import GmbH", "Vlees Handel BV",        "Beijing Meat Co",
                                         "Carnes Andinas",      "Atacadão Central",       "Halal Foods LLC",
                                         "US Beef Traders",     "Supermercados Rede Sul", "Açougue Boi Gordo",
                                         "Carni Italia SpA"};
        for (int company = 1; company <= 3; ++company) {
            auto& pool = vendas_[company];
            for (int i = 0; i < perCompany; ++i) {
                const std::int64_t id = ++nextVenda_;
                const double r = rng.real(0, 1);
                // 30% domestic market (no qualification, no country)
                SqlValue destino, pais;
                if (r >= 0.30) {
                    // Stretches the remaining 0.30 to 1 over the six destinations: r = 0.70 gives
                    // 0.40 / 0.70 * 6 = 3.43, so index 3, the general list. The min keeps the
                    // index in range should rounding reach 6.
                    const Destino& d = kDestinos[std::min<std::size_t>(
                        kDestinos.size() - 1, std::size_t((r - 0.30) / 0.70 * kDestinos.size()))];
                    destino = d.id;
                    const int p = rng.pick(d.paises);
                    // For a drawn 0 the country stays NULL while the destination is kept.
                    if (p) pais = p;
                }
                const std::string& emissao = days[std::size_t(rng.between(0, int(days.size()) - 1))].slaughter;
                venda.row({id, company, emissao, clientes[rng.next() % 10], destino, pais});
                pool.push_back(id);
            }
        }
    }

    const Line* deboningLine() {
        const double r = rng.real(0, 1);
        if (r < 0.45) return &kLines[0];
        if (r < 0.78) return &kLines[1];
        if (r < 0.98) return &kLines[4];
        return &kLines[6];
    }

    // Draws all OPs of the day first, since the number of carcasses depends on the pieces each
    // company will weigh. Only then can the slaughter be written, and after it the deboning that
    // refers to it.
    void planDay(const Day& day, int count) {
        std::vector<Op> ops;
        long piecesByCompany[4] = {0, 0, 0, 0};
        for (int i = 0; i < count; ++i) {
            // The family counter runs on across days, so the families take turns 1, 2, 3 even when
            // a day has a single OP.
            Op op{++nextOp_, deboningLine(), 1 + (nextFamily_++ % 3), 0, 0};
            // With no lots the OP still gets its items, entry lots and weighings, so it shows
            // input without output.
            op.lots = rng.chance(0.03) ? 0 : rng.between(800, 1200);
            op.pieces = rng.between(1600, 2400);
            piecesByCompany[op.line->company] += op.pieces;
            ops.push_back(op);
        }
        // The previous day's slaughter of each company: carcass records and
        // the slaughter OP that owns the quartered lots.
        for (int company = 1; company <= 3; ++company) {
            if (!piecesByCompany[company]) continue;
            // One carcass per six pieces: 4000 pieces give 666 + 1 = 667. The extra one also keeps
            // the count above zero, which deboning() uses as a modulus.
            slaughter(company, day, piecesByCompany[company] / 6 + 1);
        }
        for (const Op& op : ops) deboning(op, day);
    }

    // Writes the slaughter OP, its six lots and the carcasses, and leaves the OP's id and the
    // carcass range in slaughterOp_ and carcasses_ for that day's deboning() calls. Both are
    // overwritten at the company's next slaughter.
    void slaughter(int company, const Day& day, long carcasses) {
        const int slaughterLine = company == 2 ? 21 : 13;
        const std::int64_t op = ++nextOp_;
        tabela.row({op, company, slaughterLine, SqlValue(),
                    "ABATE " + day.slaughter.substr(8, 2) + "/" + day.slaughter.substr(5, 2), day.slaughter});
        slaughterOp_[company] = op;
        const int lots = 6;
        std::int64_t loteIds[lots];
        for (int i = 0; i < lots; ++i) {
            loteIds[i] = ++nextLoteAbate_;
            char numero[16];
            // Day, month and lot number: the first lot of 6 January is "0601-01".
            std::snprintf(numero, sizeof numero, "%.2s%.2s-%02d", day.slaughter.c_str() + 8, day.slaughter.c_str() + 5,
                          i + 1);
            loteAbate.row({loteIds[i], company, day.slaughter, rng.pick(kDestinos).id, numero});
        }
        Carcasses& c = carcasses_[company];
        // Taken before the loop raises the counter, so it is the id the first carcass will get.
        c.first = nextRegistro_ + 1;
        c.count = carcasses;
        for (long k = 0; k < carcasses; ++k) {
            const std::int64_t id = ++nextRegistro_;
            // Integer division splits the carcasses into six nearly equal runs in slaughter order:
            // of 667, k = 0 to 111 fall in the first lot and k = 112 starts the second, as 672 /
            // 667 = 1.
            const std::int64_t lot = loteIds[k * lots / carcasses];
            // Final qualification of each side after the inspection; empty when the lot's holds.
            SqlValue pf = rng.chance(0.75) ? SqlValue(rng.pick(kDestinos).id) : SqlValue();
            // Drawn apart from the first side, so the two halves of a carcass can differ. About 6%
            // of the carcasses (0.6 * 0.1) get destination 8 here.
            SqlValue pfb = rng.chance(0.6) ? SqlValue(rng.chance(0.1) ? 8 : rng.pick(kDestinos).id) : SqlValue();
            registro.row({id, lot, int(k + 1), day.slaughter, pf, pfb, round3(rng.real(220, 320))});
            if (rng.chance(0.05)) {
                // Side 1 goes with chamber opening 1 and side 2 with opening 2, the two rows that
                // referenceData() inserted.
                camaraItem.row({++nextCamaraItem_, 1, id, 1});
                camaraItem.row({++nextCamaraItem_, 2, id, 2});
            }
        }
    }

    // Writes a received delivery as three rows that share one id. The caller stores the returned
    // value as id_item_recepcao_produto, which holds only while the reception and its item keep
    // the same number.
    std::int64_t reception(int company, const Day& day, int product) {
        const std::int64_t rp = ++nextRecepcao_;
        char nf[24];  // room for any 64-bit value
        std::snprintf(nf, sizeof nf, "%06lld", static_cast<long long>(rp));
        recepcao.row({rp, company, at(day.slaughter, 10 * 3600), rng.pick(kDestinos).id, nf});
        rastreado.row({rp, rp, "3456", rng.chance(0.5) ? 1 : 0});
        itemRecepcao.row({rp, rp, rp, product, rng.chance(0.5) ? "3456" : "", 10, round3(rng.real(500, 800))});
        return rp;
    }

    // Writes everything below one OP: its plan row, items, production lots, orders, entry lots and
    // weighings. slaughter() must have run for this company and day.
    void deboning(const Op& op, const Day& day) {
        const int company = op.line->company;
        char desc[80];
        static const char* familia[] = {"", "TRASEIRO", "PONTA DE AGULHA", "DIANTEIRO"};
        std::snprintf(desc, sizeof desc, "DESOSSA %s %.2s/%.2s - LINHA %d", familia[op.family], day.date.c_str() + 8,
                      day.date.c_str() + 5, op.line->id);
        tabela.row({op.id, company, op.line->id, op.family, desc, day.date});

        // Items: cuts of the OP's family, sometimes offal too.
        std::vector<std::int64_t> items;
        std::vector<int> products;
        const int nItems = rng.between(5, 9);
        for (int i = 0; i < nItems; ++i) {
            // Only the last item can be offal, and the short circuit means the chance is drawn for
            // that item alone.
            const bool offal = i == nItems - 1 && rng.chance(0.2);
            const int fam = offal ? 4 : op.family;
            // Follows the code rule of referenceData(): family 3, frozen, second cut gives 3000 +
            // 100 + 2 = 3102. Two items of an OP may draw the same product.
            const int product = fam * 1000 + (rng.chance(0.5) ? 100 : 0) + rng.between(1, int(kCuts[fam].size()));
            const std::int64_t id = ++nextItem_;
            SqlValue ov = rng.chance(0.7) ? SqlValue(rng.pick(vendas_[company])) : SqlValue();
            SqlValue abate = rng.chance(0.95) ? SqlValue(day.slaughter) : SqlValue();
            std::string stored;
            if (rng.chance(0.03)) {
                char buf[20];
                const char* sif = op.line->sif ? op.line->sif : "2979";
                // Three digits of company, five of SIF, then the slaughter date as day, month and
                // year: company 1, SIF 2979 and 6 January 2024 give "00102979060124". A line
                // without a SIF uses 2979.
                std::snprintf(buf, sizeof buf, "%03d%05d%.2s%.2s%.2s", company, std::atoi(sif),
                              day.slaughter.c_str() + 8, day.slaughter.c_str() + 5, day.slaughter.c_str() + 2);
                stored = buf;
            }
            item.row({id, op.id, company, product, ov, day.date, abate, stored, double(rng.between(50, 400))});
            items.push_back(id);
            products.push_back(product);
        }

        for (int i = 0; i < op.lots; ++i) {
            // items and products run in parallel, so one index gives the lot an item and that
            // item's product.
            const std::size_t k = rng.next() % items.size();
            const int product = products[k];
            const int pieces = rng.chance(0.001) ? 0 : rng.between(1, 14);
            // The weight does not depend on the piece count, so a lot with zero pieces still
            // weighs 15 to 30 kg.
            const double peso = round3(rng.real(15, 30));
            const bool dev = rng.chance(0.005);
            SqlValue devolucao = rng.chance(0.002) ? SqlValue(std::int64_t(900000 + i)) : SqlValue();
            lote.row({++nextLote_, company, op.line->id, op.id, items[k], product, day.date, day.slaughter, pieces,
                      peso, dev ? "DEV" : "PRO", "", SqlValue(), devolucao, SqlValue()});
        }

        // Production orders of the deboning (a certificate each).
        std::vector<std::int64_t> ordens;
        const int nOrdens = rng.between(1, 3);
        for (int i = 0; i < nOrdens; ++i) {
            const std::int64_t id = ++nextOrdem_;
            char cert[32];
            std::snprintf(cert, sizeof cert, "CSN-%06lld", static_cast<long long>(id));
            ordem.row({id, op.id, rng.chance(0.9) ? 1 : 2, at(day.date, 5 * 3600), cert,
                       rng.chance(0.1) ? SqlValue(op.line->sif) : SqlValue()});
            ordens.push_back(id);
        }

        // Entry lots: the slaughter OP's quarters, a few received ones.
        const int raw = kRawProduct[op.family];
        std::vector<std::int64_t> entradas;
        // An entry lot stands for 50 pieces and 3000 kg: 2000 pieces give 40 lots. The weighings
        // need at least one to choose from.
        const int nEntradas = std::max(1, op.pieces / 50);
        for (int i = 0; i < nEntradas; ++i) {
            const std::int64_t id = ++nextLote_;
            const bool received = rng.chance(0.02);
            // A received lot points to its reception and has no OP or line; any other points to
            // the company's slaughter OP and line.
            SqlValue irp = received ? SqlValue(reception(company, day, raw)) : SqlValue();
            SqlValue tabelaOp = received ? SqlValue() : SqlValue(slaughterOp_[company]);
            SqlValue linha = received ? SqlValue() : SqlValue(company == 2 ? 21 : 13);
            SqlValue sif = rng.chance(0.1) ? SqlValue("1234") : SqlValue();
            SqlValue procedencia = rng.chance(0.03) ? SqlValue(rng.pick(kDestinos).id) : SqlValue();
            lote.row({id, company, linha, tabelaOp, SqlValue(), raw, day.slaughter, day.slaughter, 50,
                      round3(50 * 60.0), "ENT", sif, procedencia, SqlValue(), irp});
            // The row reuses the lot's id, so these ids have gaps. Received lots always get one,
            // the others in nine cases out of ten.
            if (received || rng.chance(0.9)) quarteio.row({id, id, rng.between(1, 2), day.slaughter});
            entradas.push_back(id);
        }

        const Carcasses& c = carcasses_[company];
        int clock = 6 * 3600;
        for (int i = 0; i < op.pieces; ++i) {
            SqlValue reg =
                rng.chance(0.02) ? SqlValue() : SqlValue(c.first + std::int64_t(rng.next() % std::uint64_t(c.count)));
            SqlValue peso = rng.chance(0.001)
                                ? SqlValue()
                                : SqlValue(round3(rng.real(kRawWeight[op.family][0], kRawWeight[op.family][1])));
            // Starting at 06:00, 2400 pieces at 15 seconds take ten hours, so the last weighing is
            // at 16:00 at the latest and at() does not wrap.
            clock += rng.between(5, 15);
            // Elements in braces are evaluated left to right, so the order is drawn before the
            // entry lot; in plain call arguments that order would be open.
            pesagem.row({++nextPesagem_, ordens[rng.next() % ordens.size()], entradas[rng.next() % entradas.size()],
                         raw, reg, at(day.date, clock), peso});
        }
    }

    Rng rng;
    Inserter tabela, item, venda, lote, quarteio, ordem, pesagem, loteAbate, registro, camaraItem, recepcao, rastreado,
        itemRecepcao;
    // The arrays are indexed by company number, 1 to 3, and slot 0 stays unused.
    std::vector<std::int64_t> vendas_[4];
    Carcasses carcasses_[4];
    std::int64_t slaughterOp_[4] = {0, 0, 0, 0};
    // Each counter is raised before use, so the first OP is 100001 and the other ids start at 1.
    // Slaughter and deboning share nextOp_, and production and entry lots share nextLote_, because
    // they go to the same tables.
    std::int64_t nextOp_ = 100000, nextItem_ = 0, nextVenda_ = 0, nextLote_ = 0, nextOrdem_ = 0, nextPesagem_ = 0,
                 nextLoteAbate_ = 0, nextRegistro_ = 0, nextCamaraItem_ = 0, nextRecepcao_ = 0;
    int nextFamily_ = 0;
};

}  // namespace

void generateDemoData(sqlite3* db, std::uint64_t seed, int orders,
                      const std::function<void(int made, int orders)>& afterDay) {
    referenceData(db);
    Generator g(db, seed);
    g.run(orders, afterDay);
}

}  // namespace r20::enterprise
