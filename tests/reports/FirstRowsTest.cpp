// The main rows read in two parts (the first orders at once, the rest when the
// report reaches them) are the statement's own rows in its own order, on the
// fixture and on generated plant data, wherever the cut falls; the key lists
// are those of the whole run afterwards.
#include "FormSupport.h"

#include "platform/widgets/DateEdit.h"

#include <QCheckBox>
#include <QToolButton>

using namespace r20::reports::testing;

namespace {

using LinhasLidas = std::vector<std::vector<r20::db::Variant>>;

LinhasLidas linhasDe(const r20::db::Dataset& d) {
    LinhasLidas out;
    for (std::size_t r = 0; r < d.rowCount(); ++r) {
        std::vector<r20::db::Variant> l;
        for (std::size_t c = 0; c < d.columns().size(); ++c) l.push_back(d.at(r, c));
        out.push_back(std::move(l));
    }
    return out;
}

// One run with the cut after `primeiras` OPs, against the statement read whole on the same key lists.
void confereEmPartes(std::size_t primeiras, bool partes) {
    SCOPED_TRACE(primeiras);
    FormTeste form;
    form.FormShow();
    form.cbFiltrarDataProducao->setChecked(false);
    // Orders without production (key 4) are read for the production period whatever the box says.
    form.dtDataInicio->setDate(dia(11));
    form.dtDataFim->setDate(dia(13));
    form.primeirasOrdens = primeiras;
    form.geraAoVisualizar = true;
    QTest::mouseClick(form.B_Visualiza, Qt::LeftButton);
    ASSERT_EQ(form.previews, 1);
    EXPECT_EQ(form.pendenteAoVisualizar, partes);
    const LinhasLidas lidas = linhasDe(form.Q_Relatorio);
    ASSERT_FALSE(lidas.empty());
    if (partes) {
        EXPECT_LT(form.linhasAoVisualizar, lidas.size());
    }
    EXPECT_FALSE(form.Q_Relatorio.hasPendingRows());
    // Nothing left parked: keys 1 and 4 hold the whole run's orders.
    EXPECT_TRUE(Sessao::instancia().chave(1001).empty());
    EXPECT_TRUE(Sessao::instancia().chave(1004).empty());
    form.Q_Relatorio.close();
    form.Q_Relatorio.open();
    EXPECT_TRUE(linhasDe(form.Q_Relatorio) == lidas);
}

TEST(PrimeirasOrdens, OnTheFixture) {
    Sessao::instancia().empresa(1);
    // Six OPs: 5001, 5002, 5003, 5005 with lots (key 1) and 5004, 5006 without production (key 4).
    for (std::size_t p : {1u, 3u, 4u, 5u}) confereEmPartes(p, true);
    confereEmPartes(6, false);
    confereEmPartes(0, false);
}

TEST(PrimeirasOrdens, OnGeneratedPlantData) {
    // The same session set-up on a database of 40 generated orders. The
    // session comes first: it points the configuration at its own folder, so
    // the demo's passwords never go to the user's file.
    r20::db::Connection& c = Sessao::instancia().conexao();
    QTemporaryDir dir;
    r20::enterprise::CreateOptions o;
    o.kind = r20::enterprise::DataKind::Demo;
    o.orders = 40;
    o.user = "fixture";
    const std::string arquivo = r20::enterprise::createDatabase(dir.filePath("demo.db").toStdString(), o).path;
    const std::string fixture = c.database;
    c.close();
    c.database = arquivo;
    c.open();
    struct Volta {
        r20::db::Connection& c;
        std::string arquivo;
        ~Volta() {
            c.close();
            c.database = arquivo;
            c.open();
        }
    } volta{c, fixture};
    for (std::size_t p : {1u, 8u, 39u}) confereEmPartes(p, true);
}

}  // namespace
