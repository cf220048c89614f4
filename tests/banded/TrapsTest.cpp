// The known traps of banded engines: exact fills, bands taller than a page,
// totals on moved bands, split rows and split sub-reports.
#include "Support.h"

namespace r20::banded::test {
namespace {

// A 100 mm page with 10 mm margins, a 10 mm page header and footer: bands use y 20..80.
const char* kPage = R"(
report R pipeline=P
  page width=210 height=100 margins=10,10,10,10
  pageHeader PH height=10
    label Top "TOPO" box=0,0,30,5
  pageFooter PF height=10
    variable Num page box=0,2,10,5
)";

class Traps : public PdfFixture {
protected:
    db::Dataset data, child;
    void build(const QString& bands) {
        load(QString(kPage) + bands);
        report->bindPipeline("P", &data);
        report->bindPipeline("C", &child);
    }
    std::vector<Word> on(const QString& text) { return find(words, text); }
};

struct FillCase {
    int rows;
    bool summary;
    int pages;
};

class ExactFill : public Traps, public ::testing::WithParamInterface<FillCase> {};

TEST_P(ExactFill, BandThatFillsTheRestOfThePageLeavesNoBlankPage) {
    const FillCase c = GetParam();
    build(QString(R"(  detail D height=10
    text Name field=NOME box=0,0,40,5
)") + (c.summary ? "  summary S height=10\n    label Fim \"FIM\" box=0,0,30,5\n" : ""));
    std::vector<std::vector<Variant>> rows;
    for (int i = 1; i <= c.rows; ++i) rows.push_back({v(QString("linha%1").arg(i).toUtf8().constData())});
    fill(data, {"NOME"}, rows);
    print();
    ASSERT_EQ(pages(), c.pages);
    EXPECT_EQ(pdfPageCount(dir.filePath("out.pdf")), c.pages);
    for (int p = 1; p <= c.pages; ++p) {
        const auto text = textOfPage(words, p);
        EXPECT_GE(text.size(), 3u) << "page " << p << " holds only its header and footer";
    }
    // The band that fills page 1 sits right above the footer.
    EXPECT_NEAR(one(words, c.rows >= 6 ? "linha6" : "FIM").y0, 70, kTol);
    if (c.summary) {
        EXPECT_EQ(one(words, "FIM").page, c.pages);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ExactFill,
                         ::testing::Values(FillCase{6, false, 1}, FillCase{12, false, 2}, FillCase{5, true, 1},
                                           FillCase{6, true, 2}));

TEST_F(Traps, StaticBandTallerThanAPageIsCutAtThePageEndsAndTheNextRowFollows) {
    build(R"(  detail D height=150
    text A field=NOME box=0,0,40,5
    label B "BB" box=0,55,20,5
    label C "CC" box=0,110,20,5
    label D "DD" box=0,145,20,5
)");
    fill(data, {"NOME"}, {{v("um")}, {v("dois")}});
    print();
    // 150 mm on pages of 60: the first row takes pages 1-3; the second can fit no
    // page either, so it starts where the first ended (page 3, y 50) and breaks.
    ASSERT_EQ(pages(), 5);
    EXPECT_EQ(one(words, "um").page, 1);
    EXPECT_EQ(one(words, "dois").page, 3);
    EXPECT_NEAR(one(words, "dois").y0, 50, kTol);
    const auto bb = on("BB"), cc = on("CC"), dd = on("DD");
    ASSERT_EQ(bb.size(), 2u);
    ASSERT_EQ(cc.size(), 2u);
    ASSERT_EQ(dd.size(), 2u);
    EXPECT_EQ(bb[0].page, 1);
    EXPECT_NEAR(bb[0].y0, 75, kTol);
    EXPECT_EQ(cc[0].page, 2);
    EXPECT_NEAR(cc[0].y0, 70, kTol);
    EXPECT_EQ(dd[0].page, 3);
    EXPECT_NEAR(dd[0].y0, 45, kTol);
    EXPECT_EQ(bb[1].page, 4);
    EXPECT_NEAR(bb[1].y0, 45, kTol);
    EXPECT_EQ(cc[1].page, 5);
    EXPECT_NEAR(cc[1].y0, 40, kTol);
    EXPECT_EQ(dd[1].page, 5);
}

TEST_F(Traps, KeepTogetherGroupTallerThanAPageSplitsInsteadOfLooping) {
    build(R"(  group G field=GRP keepTogether
    header GH height=10
      text H field=GRP box=0,0,40,5
    footer GF height=10
      label F "FIMGRUPO" box=0,0,40,5
  detail D height=10
    text Name field=NOME box=10,0,40,5
)");
    std::vector<std::vector<Variant>> rows = {{v("grupoA"), v("a1")}};
    for (int i = 1; i <= 8; ++i) rows.push_back({v("grupoB"), v(QString("b%1").arg(i).toUtf8().constData())});
    fill(data, {"GRP", "NOME"}, rows);
    print();
    // Group A (30 mm) leaves 30 mm; group B (100 mm) cannot fit any page, so it starts right there.
    ASSERT_EQ(pages(), 3);
    EXPECT_EQ(one(words, "grupoB").page, 1);
    EXPECT_NEAR(one(words, "grupoB").y0, 50, kTol);
    EXPECT_EQ(one(words, "b2").page, 1);
    EXPECT_EQ(one(words, "b3").page, 2);
    EXPECT_NEAR(one(words, "b3").y0, 20, kTol);
    EXPECT_EQ(one(words, "b8").page, 2);
    EXPECT_EQ(on("FIMGRUPO").size(), 2u);
    EXPECT_EQ(on("FIMGRUPO").back().page, 3);
}

TEST_F(Traps, TotalsOfABandThatMovesToTheNextPageCountItOnce) {
    build(R"(  detail D height=10
    text Qtd field=QTD box=0,0,20,5 align=right
    total Running field=QTD box=30,0,20,5 align=right
  summary S height=15
    label T "SOMA" box=0,5,20,5
    total Sum field=QTD box=30,5,20,5 align=right
)");
    std::vector<std::vector<Variant>> rows;
    for (int i = 1; i <= 7; ++i) rows.push_back({v(i * 100)});
    fill(data, {"QTD"}, rows);
    print();
    ASSERT_EQ(pages(), 2);
    // Row 7 lands on page 2 with its running sum counted once: 2800, not 3500.
    EXPECT_EQ(one(words, "700").page, 2);
    std::vector<QString> page2 = textOfPage(words, 2);
    std::vector<QString> expected = {"TOPO", "700", "2800", "SOMA", "2800", "2"};
    EXPECT_EQ(page2, expected);
    EXPECT_NEAR(one(words, "700").y0, 20, kTol);
}

TEST_F(Traps, RowSplitByThePageEndContinuesWithTheChosenElementPrintedAgain) {
    QString text;
    for (int i = 1; i <= 20; ++i) text += QString("palavra%1 ").arg(i, 2, 10, QChar('0'));
    build(R"(  detail D height=5 dynamic
    text Op field=OP box=0,0,15,5 reprint
    text Code field=CODE box=60,0,20,5
    memo Desc field=DESC box=20,0,20,5
)");
    fill(data, {"OP", "CODE", "DESC"},
         {{v(4711), v("X1"), v(text.trimmed().toUtf8().constData())}, {v(4712), v("X2"), v("curta")}});
    print();
    ASSERT_EQ(pages(), 2);
    // One word per line, 10 pt lines of 3.94 mm: 15 lines fit in the 60 mm.
    const double line = 10 * 25.4 / 72 * (0.905 + 0.212);
    EXPECT_EQ(one(words, "palavra15").page, 1);
    EXPECT_EQ(one(words, "palavra16").page, 2);
    EXPECT_NEAR(one(words, "palavra16").y0, 20, kTol);
    EXPECT_NEAR(one(words, "palavra20").y0, 20 + 4 * line, kTol);
    // The order number is repeated at the top of the continuation; the other column is not.
    const auto op = on("4711");
    ASSERT_EQ(op.size(), 2u);
    EXPECT_EQ(op[1].page, 2);
    EXPECT_NEAR(op[1].y0, 20, kTol);
    EXPECT_NEAR(op[1].x0, op[0].x0, 0.01);
    EXPECT_EQ(on("X1").size(), 1u);
    // The next row follows the continued one.
    EXPECT_NEAR(one(words, "4712").y0, 20 + 5 * line, kTol);
}

TEST_F(Traps, SubReportLongerThanTheRestOfThePageContinuesWithOnlyWhatIsLeft) {
    build(R"(  group G field=OP
    header GH height=15 dynamic
      region Sub box=0,1,190,6
        subreport Entradas pipeline=C box=0,2,190,4
          title ET height=5
            label ETL "ENTRADAS" box=0,0,40,4
          detail ED height=5
            text EN field=NOME box=5,0,40,4
          summary ES height=5
            label ESL "TOTAL" box=0,0,20,4
            total EST field=QTD box=30,0,20,4
      region Cols box=0,8,190,5 shiftRelativeTo=Sub
        label Col "COLUNAS" box=0,8,40,4
  detail D height=5
    text Name field=NOME box=0,0,40,4
)");
    fill(data, {"OP", "NOME"}, {{v(1), v("principal")}});
    std::vector<std::vector<Variant>> entries;
    for (int i = 1; i <= 15; ++i) entries.push_back({v(QString("E%1").arg(i).toUtf8().constData()), v(1)});
    fill(child, {"NOME", "QTD"}, entries);
    print();
    ASSERT_EQ(pages(), 2);
    EXPECT_NEAR(one(words, "ENTRADAS").y0, 22, kTol);
    EXPECT_NEAR(one(words, "E10").y0, 72, kTol);
    EXPECT_EQ(one(words, "E10").page, 1);
    // Page 2 takes the rest of the sub-report from its top, not its whole height again.
    EXPECT_EQ(one(words, "E11").page, 2);
    EXPECT_NEAR(one(words, "E11").y0, 20, kTol);
    EXPECT_NEAR(one(words, "TOTAL").y0, 45, kTol);
    EXPECT_EQ(one(words, "15").page, 2);
    // The headings move below the sub-report keeping their 1 mm gap, and the detail follows the band.
    EXPECT_NEAR(one(words, "COLUNAS").y0, 52, kTol);
    EXPECT_NEAR(one(words, "principal").y0, 59, kTol);
}

}  // namespace
}  // namespace r20::banded::test

namespace r20::banded::test {
namespace {

// Rows of 10 mm under a 4 mm title: the sixth row's text ends right at the page
// end (y 80) and only its empty bottom padding would spill over.
TEST_F(Traps, RowWhoseOnlyEmptyPaddingCrossesThePageEndIsNotContinued) {
    build(R"(  title T height=4
    label TL "TITULO" box=0,0,30,4
  detail D height=10 dynamic
    text Op field=OP box=0,1,15,5 reprint
    memo Desc field=DESC box=20,1,40,5
)");
    std::vector<std::vector<Variant>> rows;
    for (int i = 1; i <= 8; ++i) rows.push_back({v(100 + i), v(QString("linha%1").arg(i))});
    fill(data, {"OP", "DESC"}, rows);
    print();
    ASSERT_EQ(pages(), 2);
    EXPECT_EQ(one(words, "106").page, 1);  // printed once: none of its text goes on
    EXPECT_NEAR(one(words, "106").y0, 75, kTol);
    // The next page starts with the next row at the top, not below a carried-over tail.
    EXPECT_EQ(one(words, "107").page, 2);
    EXPECT_NEAR(one(words, "107").y0, 21, kTol);
    EXPECT_NEAR(one(words, "108").y0, 31, kTol);
}

// A row cut inside its text: the number printed again sits on the continued
// line, and a continuation shorter than the number pushes the next row down.
TEST_F(Traps, ReprintedElementSitsOnTheContinuedLineAndClearsTheNextRow) {
    QString text;
    for (int i = 1; i <= 26; ++i) text += QString("p%1 ").arg(i, 2, 10, QChar('0'));
    build(R"(  detail D height=4 dynamic
    text Op field=OP box=0,0,15,4 font="Arial 10" reprint
    memo Desc field=DESC box=20,0,5,4 font="Arial 6"
)");
    fill(data, {"OP", "DESC"}, {{v(4711), v(text.trimmed())}, {v(4712), v("curta")}});
    print();
    ASSERT_EQ(pages(), 2);
    // 25 lines of 6 pt fill the 60 mm; the 26th goes on at the top of page 2.
    EXPECT_EQ(one(words, "p25").page, 1);
    const Word last = one(words, "p26");
    ASSERT_EQ(last.page, 2);
    EXPECT_NEAR(last.y0, 20, kTol);
    const auto op = on("4711");
    ASSERT_EQ(op.size(), 2u);
    EXPECT_EQ(op[1].page, 2);
    EXPECT_NEAR(op[1].y0, last.y0, kTol);
    // The next row starts below the reprinted number, not inside it.
    EXPECT_GE(one(words, "4712").y0, op[1].y1 - 0.05);
}

// A sub-report with a title and groups kept together, in a group header.
const char* kKept = R"(  group G field=OP
    header GH height=10 dynamic
      region Sub box=0,0,190,5
        subreport S pipeline=C box=0,0,190,5
          title ST height=5
            label STL "TITULO" box=0,0,40,4
          group SG field=GRP keepTogether
            header SGH height=0
            footer SGF height=5
              label SGFL "FIMGRUPO" box=0,0,30,4
          detail SD height=5
            text SN field=NOME box=5,0,40,4
      region Cols box=0,6,190,4 shiftRelativeTo=Sub
        label Col "COLUNAS" box=0,6,40,4
  detail D height=5
    text Name field=NOME box=0,0,40,4
)";

std::vector<std::vector<Variant>> childGroup(const char* grp, int n) {
    std::vector<std::vector<Variant>> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({v(grp), v(QString("%1%2").arg(grp).arg(i))});
    return rows;
}

TEST_F(Traps, KeptGroupTallerThanAPageStartsUnderTheTitleInsteadOfLeavingItAlone) {
    build(kKept);
    fill(data, {"OP", "NOME"}, {{v(1), v("principal")}});
    fill(child, {"GRP", "NOME"}, childGroup("b", 20));  // 105 mm: fits no page
    print();
    EXPECT_EQ(one(words, "TITULO").page, 1);
    EXPECT_EQ(one(words, "b1").page, 1);
    EXPECT_NEAR(one(words, "b1").y0, 25, kTol);
    EXPECT_EQ(one(words, "b11").page, 1);
    EXPECT_EQ(one(words, "b12").page, 2);
    EXPECT_NEAR(one(words, "b12").y0, 20, kTol);
}

TEST_F(Traps, KeptGroupThatFitsAPageButNotTheRestMovesWhole) {
    build(kKept);
    fill(data, {"OP", "NOME"}, {{v(1), v("principal")}});
    auto rows = childGroup("a", 3);  // 20 mm under the title
    auto b = childGroup("b", 8);     // 45 mm: does not fit in the 35 left
    rows.insert(rows.end(), b.begin(), b.end());
    fill(child, {"GRP", "NOME"}, rows);
    print();
    EXPECT_EQ(one(words, "a3").page, 1);
    EXPECT_EQ(one(words, "b1").page, 2);
    EXPECT_NEAR(one(words, "b1").y0, 20, kTol);
    EXPECT_EQ(one(words, "b8").page, 2);
    // The column headings stay with the first main row.
    EXPECT_EQ(one(words, "COLUNAS").page, one(words, "principal").page);
}

}  // namespace
}  // namespace r20::banded::test
