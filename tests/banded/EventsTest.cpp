// Handlers bound by name: captions, visibility, font sizes and data re-opened at print time.
#include "Support.h"

namespace r20::banded::test {
namespace {

const char* kEventsLayout = R"(
report R pipeline=P beforePrint=RelatorioBeforePrint
  page width=210 height=297 margins=10,10,10,10
  pageHeader PH height=10
    label Filtro "Filtro:" box=0,0,100,5
    label Assinatura "ASSINATURA" box=120,0,40,5
  group G field=OP newPage
    header GH height=10 dynamic beforeGenerate=GrupoBeforeGenerate
      region Sub box=0,0,190,5
        subreport Entradas pipeline=C box=0,0,190,5
          detail ED height=6 dynamic beforePrint=EntradaBeforePrint
            memo Desc field=DESCRICAO box=0,0,100,5 font="Arial 8 bold"
          summary ES height=6
            total Soma field=QTD box=120,0,20,5 align=right
  detail D height=6
    text Op field=OP box=0,0,20,5
)";

class Events : public PdfFixture {
protected:
    db::Dataset main, entries;
    // All entries; the group header keeps only those of the current order, as a re-query would.
    std::vector<std::vector<Variant>> allEntries = {
        {v(1), v("TRASEIRO"), v(10)}, {v(1), v("PONTA DE AGULHA"), v(20)}, {v(2), v("DIANTEIRO"), v(5)}};
    QString filter = "linha 1";
    bool signatures = true;
    int reportEvents = 0;

    void SetUp() override {
        load(kEventsLayout);
        report->bindPipeline("P", &main);
        report->bindPipeline("C", &entries);
        fill(main, {"OP"}, {{v(1)}, {v(2)}});
        report->on("RelatorioBeforePrint", [this](Event& e) {
            ++reportEvents;
            e.report.element("Filtro").setCaption("Filtro: " + filter);  // rebuilt, never appended
            e.report.element("Assinatura").visible = signatures;
        });
        report->on("GrupoBeforeGenerate", [this](Event&) {
            const int op = main.at(main.recNo(), 0).toInt32();
            std::vector<std::vector<Variant>> rows;
            for (const auto& r : allEntries)
                if (r[0].toInt32() == op) rows.push_back({r[1], r[2]});
            entries.clear();
            fill(entries, {"DESCRICAO", "QTD"}, rows);
        });
        report->on("EntradaBeforePrint", [this](Event& e) {
            const QString d = QString::fromStdString(entries.at(entries.recNo(), 0).toString());
            e.report.element("Desc").setFontSize(d.size() < 11 ? 8 : 6);
        });
    }
    double height(const QString& w) {
        const Word x = one(words, w);
        return x.y1 - x.y0;
    }
};

TEST_F(Events, SubReportFollowsTheMainRowOnlyThroughTheHandler) {
    print();
    ASSERT_EQ(pages(), 2);
    EXPECT_EQ(one(words, "TRASEIRO").page, 1);
    EXPECT_EQ(one(words, "AGULHA").page, 1);
    EXPECT_EQ(one(words, "DIANTEIRO").page, 2);
    // Each run of the sub-report sums its own rows only.
    EXPECT_EQ(one(words, "30").page, 1);
    EXPECT_EQ(one(words, "5").page, 2);
    // Font size set per row before it prints: 8 pt for up to 10 characters, 6 pt beyond.
    EXPECT_NEAR(height("TRASEIRO") / height("AGULHA"), 8.0 / 6.0, 0.02);
    EXPECT_NEAR(height("DIANTEIRO"), height("TRASEIRO"), 0.01);
}

TEST_F(Events, CaptionsAndVisibilityChangeBetweenGenerationsWithoutAccumulating) {
    print("first.pdf");
    auto first = doc;
    EXPECT_EQ(find(words, "1").size(), 3u);  // caption on both pages and the first order
    EXPECT_EQ(find(words, "ASSINATURA").size(), 2u);

    filter = "linha 2";
    signatures = false;
    print("second.pdf");
    EXPECT_EQ(reportEvents, 2);  // once per generation, not per page
    EXPECT_EQ(find(words, "Filtro:").size(), 2u);
    EXPECT_EQ(find(words, "2").size(), 3u);  // caption on both pages and the second order
    EXPECT_TRUE(find(words, "ASSINATURA").empty());
    // The earlier generation's pages keep what they showed.
    exportPdf(*first, dir.filePath("again.pdf"));
    const auto again = readPdf(dir.filePath("again.pdf"));
    EXPECT_EQ(find(again, "ASSINATURA").size(), 2u);
    EXPECT_EQ(textOfPage(again, 1), textOfPage(readPdf(dir.filePath("first.pdf")), 1));
}

TEST_F(Events, HandlerNamedByTheLayoutMustBeBound) {
    auto r = parseLayout(R"(
report R pipeline=P
  detail D height=5 beforePrint=Ausente
)");
    r->bindPipeline("P", &main);
    Generation g(*r);
    try {
        g.step();
        FAIL() << "generation started without the handler";
    } catch (const ReportError& e) {
        EXPECT_STREQ(e.what(), "Evento sem tratador associado: Ausente");
    }
    EXPECT_EQ(g.document()->pageCount(), 0);
}

TEST_F(Events, HandlerErrorStopsGenerationKeepingThePagesMade) {
    report->on("GrupoBeforeGenerate", [this](Event&) {
        if (main.at(main.recNo(), 0).toInt32() == 2) throw db::DbError("ORA-00942: tabela ou view não existe");
        entries.clear();
        fill(entries, {"DESCRICAO", "QTD"}, {});
    });
    Generation g(*report);
    EXPECT_THROW(g.run(), db::DbError);
    EXPECT_EQ(g.document()->pageCount(), 1);
}

}  // namespace
}  // namespace r20::banded::test
