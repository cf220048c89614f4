// Group breaks, headers and footers in a banded job's order, new pages and continuation pages.
#include "Support.h"

namespace r20::banded::test {
namespace {

// A4 with 10 mm margins; header 10 mm, footer 10 mm: 257 mm for bands.
const char* kGroups = R"(
report R pipeline=P
  page width=210 height=297 margins=10,10,10,10
  pageHeader PH height=10
    label Cabecalho "CABECALHO" box=0,0,40,5 font="Arial 10"
  group G1 field=OP newPage
    header H1 height=6
      text OpHead field=OP box=0,0,30,5 font="Arial 10 bold"
    footer F1 height=6
      label F1Label "FIMOP" box=0,0,30,5
      total F1Total field=QTD reset=G1 box=100,0,30,5 align=right format="#,0;-#,0"
  group G2 field=HAB
    header H2 height=6
      text HabHead field=HAB box=10,0,30,5
    footer F2 height=6
      label F2Label "FIMHAB" box=10,0,30,5
      total F2Total field=QTD reset=G2 box=100,0,30,5 align=right format="#,0;-#,0"
  detail D height=6
    text Nome field=NOME box=20,0,60,5
    text Qtd field=QTD box=100,0,30,5 align=right format="#,0;-#,0"
  summary S height=6
    label SLabel "GERAL" box=0,0,30,5
    total STotal field=QTD box=100,0,30,5 align=right format="#,0;-#,0"
  pageFooter PF height=10
    label PagLabel "Pag.:" box=150,2,10,5
    variable PagNum page box=160,2,10,5 align=right
)";

class Groups : public PdfFixture {
protected:
    db::Dataset data;
    void SetUp() override {
        load(kGroups);
        report->bindPipeline("P", &data);
    }
    // y of the only occurrence of a word on a page.
    double yOf(const QString& text, int page) {
        for (const auto& w : words)
            if (w.text == text && w.page == page) return w.y0;
        ADD_FAILURE() << text.toStdString() << " not on page " << page;
        return -1;
    }
};

TEST_F(Groups, FootersInnermostFirstThenHeadersOutermostFirstAndNewPagePerGroup) {
    fill(data, {"OP", "HAB", "NOME", "QTD"},
         {{v(1), v("HA"), v("um"), v(1000)},
          {v(1), v("HB"), v("dois"), v(2000)},
          {v(1), v("HB"), v("tres"), v(30)},
          {v(2), v("HB"), v("quatro"), v(4)}});
    print();
    ASSERT_EQ(pages(), 2);
    // Page 1: header, OP 1, HA, um, FIMHAB 1.000, HB, dois, tres, FIMHAB 2.030, FIMOP 3.030.
    std::vector<QString> expected1 = {"CABECALHO", "1",    "HA", "um",     "1.000", "FIMHAB", "1.000", "HB",    "dois",
                                      "2.000",     "tres", "30", "FIMHAB", "2.030", "FIMOP",  "3.030", "Pag.:", "1"};
    EXPECT_EQ(textOfPage(words, 1), expected1);
    // The outer break on page 2 also breaks the inner group: HB opens again, with its own total.
    std::vector<QString> expected2 = {"CABECALHO", "2", "HB",    "quatro", "4",     "FIMHAB", "4",
                                      "FIMOP",     "4", "GERAL", "3.034",  "Pag.:", "2"};
    EXPECT_EQ(textOfPage(words, 2), expected2);

    // Bands stack from the top margin: header 10 mm, then 6 mm per band.
    EXPECT_NEAR(yOf("CABECALHO", 1), 10, kTol);
    EXPECT_NEAR(yOf("HA", 1), 26, kTol);
    EXPECT_NEAR(yOf("um", 1), 32, kTol);
    EXPECT_NEAR(yOf("quatro", 2), 32, kTol);
    EXPECT_NEAR(one(words, "um").x0, 30, kTol);
    // The page footer sits at the bottom margin: 297 - 10 - 10 + 2.
    EXPECT_NEAR(yOf("Pag.:", 1), 279, kTol);
    EXPECT_NEAR(yOf("Pag.:", 2), 279, kTol);
}

// Small pages (bands in y 20..80) for continuation and keep-together cases.
const char* kSmall = R"(
report R pipeline=P
  page width=210 height=100 margins=10,10,10,10
  pageHeader PH height=10
    label Top "TOPO" box=0,0,30,5
  group G field=GRP %1
    header GH height=10
      text H field=GRP box=0,0,40,5
    footer GF height=10
      label F "FIM" box=0,0,40,5
  detail D height=10
    text Name field=NOME box=10,0,40,5
  pageFooter PF height=10
    variable Num page box=0,2,10,5
)";

class SmallPages : public PdfFixture {
protected:
    db::Dataset data;
    void build(const QString& groupOptions, std::vector<std::vector<Variant>> rows) {
        load(QString(kSmall).arg(groupOptions));
        report->bindPipeline("P", &data);
        fill(data, {"GRP", "NOME"}, std::move(rows));
        print();
    }
    static std::vector<std::vector<Variant>> group(const char* name, int n, int from = 1) {
        std::vector<std::vector<Variant>> rows;
        for (int i = from; i < from + n; ++i) rows.push_back({v(name), v(QString("r%1").arg(i))});
        return rows;
    }
};

TEST_F(SmallPages, ContinuationPageHasNoGroupHeaderUnlessAskedFor) {
    build("", group("grupoA", 7));
    ASSERT_EQ(pages(), 2);
    // Header + 5 rows fill page 1; page 2 goes on with the rows right under the page header.
    EXPECT_EQ(find(words, "grupoA").size(), 1u);
    EXPECT_EQ(one(words, "r6").page, 2);
    EXPECT_NEAR(one(words, "r6").y0, 20, kTol);
    EXPECT_EQ(find(words, "TOPO").size(), 2u);

    build("reprintHeader", group("grupoA", 7));
    const auto headers = find(words, "grupoA");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[1].page, 2);
    EXPECT_NEAR(headers[1].y0, 20, kTol);
    EXPECT_NEAR(one(words, "r6").y0, 30, kTol);
}

TEST_F(SmallPages, KeepTogetherMovesAGroupThatFitsOnAFreshPage) {
    auto rows = group("grupoA", 2);
    auto b = group("grupoB", 3, 3);
    rows.insert(rows.end(), b.begin(), b.end());
    build("keepTogether", rows);
    // Group A takes 40 mm; group B (50 mm) does not fit in the 20 left and goes whole to page 2.
    ASSERT_EQ(pages(), 2);
    EXPECT_EQ(one(words, "grupoB").page, 2);
    EXPECT_NEAR(one(words, "grupoB").y0, 20, kTol);
    EXPECT_EQ(one(words, "r5").page, 2);

    build("", rows);  // without the option group B starts on page 1
    EXPECT_EQ(one(words, "grupoB").page, 1);
}

TEST_F(SmallPages, GroupHeaderIsNotLeftAtTheFootOfAPageWithoutItsFirstRow) {
    auto rows = group("grupoA", 3);
    auto b = group("grupoB", 2, 4);
    rows.insert(rows.end(), b.begin(), b.end());
    build("", rows);
    // Group A ends at 70; B's header would fill the page and leave its first row to the next.
    ASSERT_EQ(pages(), 2);
    EXPECT_EQ(one(words, "grupoB").page, 2);
    EXPECT_NEAR(one(words, "grupoB").y0, 20, kTol);
    EXPECT_NEAR(one(words, "r4").y0, 30, kTol);
    EXPECT_EQ(find(words, "FIM").front().page, 1);  // A's own footer stays where it fitted
}

TEST_F(SmallPages, FooterOfASingleRowGroupFollowsTheOption) {
    auto rows = group("grupoA", 1);
    auto b = group("grupoB", 2, 2);
    rows.insert(rows.end(), b.begin(), b.end());
    build("", rows);
    EXPECT_EQ(find(words, "FIM").size(), 2u);
    build("footerWhenSingle=no", rows);
    ASSERT_EQ(find(words, "FIM").size(), 1u);
    EXPECT_GT(one(words, "FIM").y0, one(words, "r3").y0);
}

TEST_F(SmallPages, EmptyMainDatasetGivesOneBlankPage) {
    build("", {});
    EXPECT_EQ(pages(), 1);
    EXPECT_EQ(pdfPageCount(dir.filePath("out.pdf")), 1);
    EXPECT_TRUE(words.empty());
}

}  // namespace
}  // namespace r20::banded::test
