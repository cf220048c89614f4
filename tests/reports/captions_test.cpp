/*
 * Checks the text that buildCaptions makes from the filters of a report. Each test takes the
 * neutral inputs of base(), changes the fields it is about and compares the finished caption
 * exactly, blanks included. Cases that differ only in data sit in tables run by one loop.
 */
#include "reports/Captions.h"

#include <gtest/gtest.h>

using namespace r20::reports;
using r20::db::DateTime;

namespace {
// The label fields hold what a caption shows while nothing specific is chosen. The two date ranges
// differ at both ends, so a caption that mixed them up would fail. Date switches and piece flags
// stay as CaptionInputs sets them, so a test that depends on them must set them itself.
CaptionInputs base() {
    CaptionInputs in;
    in.linhaProducao = "<Todas>";
    in.dataInicio = DateTime::fromParts(2024, 3, 1);
    in.dataFim = DateTime::fromParts(2024, 3, 31);
    in.dataAbateInicio = DateTime::fromParts(2024, 2, 28);
    in.dataAbateFim = DateTime::fromParts(2024, 3, 30);
    in.lblOrdemProducao = "<Todas>";
    in.lblDestinos = "<Todos>";
    in.txtProduto = "<Todos>";
    return in;
}
}  // namespace

TEST(Captions, DateRangesFollowTheirSwitches) {
    struct Case {
        int producao, abate;
        const char* want;
    };
    // The slaughter part brings its own three leading blanks, and they stay when it stands alone,
    // as in the third case.
    const Case cases[] = {
        {1, 1, "Data Produção: 01/03/2024 A 31/03/2024   Data Abate: 28/02/2024 A 30/03/2024"},
        {1, 0, "Data Produção: 01/03/2024 A 31/03/2024"},
        {0, 1, "   Data Abate: 28/02/2024 A 30/03/2024"},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        CaptionInputs in = base();
        in.filtrarDataProducao = c.producao;
        in.filtrarDataAbate = c.abate;
        EXPECT_EQ(buildCaptions(in).datas.toStdString(), c.want) << c.producao << c.abate;
    }
}

TEST(Captions, ListsJoinTrimmedLinesOrFallBackToTheLabel) {
    struct Case {
        const char* memo;
        const char* label;
        const char* want;
    };
    // Lines are trimmed and blank ones dropped before the join, so the empty line between MI and X
    // leaves no empty item. The label is used when nothing remains, even if the memo held blanks
    // and line breaks.
    const Case cases[] = {
        {"MI\n\nX", "", "Destino: MI, X"},
        {"\nX", "", "Destino: X"},
        {"  MI  \r\n UE\r\n", "", "Destino: MI, UE"},
        {"", "<Todos>", "Destino: <Todos>"},
        {" \n \r\n", "<Todos>", "Destino: <Todos>"},
    };
    for (const Case& c : cases) {
        CaptionInputs in = base();
        in.destinos = c.memo;
        in.lblDestinos = c.label;
        EXPECT_EQ(buildCaptions(in).destinos.toStdString(), c.want) << c.memo;
    }
    CaptionInputs in = base();
    EXPECT_EQ(buildCaptions(in).ordens.toStdString(), "Ordem Produção: <Todas>");
    in.lblOrdemProducao = "<Todos>";
    EXPECT_EQ(buildCaptions(in).ordens.toStdString(), "Ordem Produção: <Todos>");
    in.ordensProducao = "1001\n1002";
    EXPECT_EQ(buildCaptions(in).ordens.toStdString(), "Ordem Produção: 1001, 1002");
}

TEST(Captions, PieceTypesKeepTheirBlanksAndSlashes) {
    struct Case {
        bool t, p, d;
        const char* want;
    };
    // The result reads as fixed pieces put together: " Traseiro / ", " Ponta de Agulha / " and "
    // Dianteiro". Hence the double blanks, and the slash left hanging in the second case.
    const Case cases[] = {
        {true, true, true, "Tipo Peça:  Traseiro /  Ponta de Agulha /  Dianteiro"},
        {true, false, false, "Tipo Peça:  Traseiro / "},
        {false, false, true, "Tipo Peça:  Dianteiro"},
        {false, false, false, "Tipo Peça: "},
    };
    for (const Case& c : cases) {
        CaptionInputs in = base();
        in.traseiro = c.t;
        in.pontaAgulha = c.p;
        in.dianteiro = c.d;
        EXPECT_EQ(buildCaptions(in).tipoPeca.toStdString(), c.want);
    }
}

TEST(Captions, ProductAndLineAreRebuiltFromTheirPrefixes) {
    CaptionInputs in = base();
    EXPECT_EQ(buildCaptions(in).produto.toStdString(), "Produto: <Todos>");
    in.produto = 4021;
    in.produtoTexto = "4021";
    in.txtProduto = "PICANHA";
    const Captions first = buildCaptions(in);
    EXPECT_EQ(first.produto.toStdString(), "Produto: 4021 - PICANHA");
    EXPECT_EQ(buildCaptions(in).produto, first.produto);  // nothing accumulates
    in.linhaProducao = "2 - DESOSSA 2";
    EXPECT_EQ(buildCaptions(in).linha.toStdString(), "Linha de Produção: 2 - DESOSSA 2");
}
