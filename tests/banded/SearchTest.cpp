// Finding a word in the pages' display lists as a reader expects, and the box
// marked for it where the PDF of the same pages prints the word.
#include "Support.h"

#include "platform/banded/Search.h"

namespace r20::banded::test {
namespace {

TEST(FoldForSearch, CaseAndAccentsGoAndEachCharacterKnowsWhereItCameFrom) {
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {{"Roterdã", "roterda"},
                 {"AÇÚCAR MASCAVO", "acucar mascavo"},
                 {"São Paulo - SP", "sao paulo - sp"},
                 {"CSN-001410", "csn-001410"},
                 {"Peças", "pecas"},
                 {"ÀÉÎÕÜ àéîõü ñ", "aeiou aeiou n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> origin;
        const QString text = QString::fromUtf8(c.text);
        const QString folded = foldForSearch(text, &origin);
        EXPECT_EQ(folded, QString::fromUtf8(c.folded));
        ASSERT_EQ(origin.size(), static_cast<std::size_t>(folded.size()));
        for (std::size_t i = 0; i < origin.size(); ++i)
            EXPECT_EQ(foldForSearch(text.mid(origin[i], 1)), folded.mid(static_cast<qsizetype>(i), 1));
    }
}

class Localizar : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::vector<Variant>> rows;
        for (int i = 1; i <= 120; ++i)
            rows.push_back({v(QString::fromUtf8(i % 60 == 7 ? "Embarque para Roterdã nº %1" : "Linha %1").arg(i))});
        fill(data, {"N"}, std::move(rows));
        report = parseLayout(R"(
report Teste pipeline=P
  page width=210 height=297 margins=10,10,10,10
  pageHeader Cab height=10
    label Titulo "Relatório de PRODUÇÃO" box=0,0,100,5 font="Arial 12 bold"
  detail Linha height=5
    text Numero field=N box=20,0,120,4 font="Arial 9"
)");
        report->bindPipeline("P", &data);
    }
    db::Dataset data;
    std::unique_ptr<Report> report;
};

TEST_F(Localizar, FindsOnEveryPageAsItIsLaidOutAndMarksThePrintedWord) {
    Generation g(*report);
    const auto doc = g.document();
    TextFinder finder;
    finder.setDocument(doc);
    finder.setWord(QStringLiteral("  ROTERDA "));
    // Pages laid out later are searched on the next call, and only they.
    ASSERT_TRUE(g.step());
    while (doc->pageCount() < 1) ASSERT_TRUE(g.step());
    EXPECT_TRUE(finder.search());
    const std::size_t early = finder.matches().size();
    while (g.step()) {}
    EXPECT_FALSE(finder.search(1));  // one page more, not all of them
    EXPECT_TRUE(finder.search());
    ASSERT_EQ(finder.matches().size(), 2u);  // rows 7 and 67, on pages 1 and 2
    EXPECT_EQ(early, 1u);
    for (std::size_t i = 1; i < finder.matches().size(); ++i)
        EXPECT_LT(finder.matches()[i - 1].page, finder.matches()[i].page);

    // The title, once a page, found by a word of it in another case and without its accents.
    finder.setWord(QStringLiteral("producao"));
    EXPECT_TRUE(finder.search());
    EXPECT_EQ(static_cast<int>(finder.matches().size()), doc->pageCount());
    finder.setWord(QStringLiteral("Hamburgo"));
    EXPECT_TRUE(finder.search());
    EXPECT_TRUE(finder.matches().empty());

    // The box marked is where the PDF of the same pages prints the word.
    finder.setWord(QStringLiteral("roterdã"));
    finder.search();
    QTemporaryDir dir;
    const QString pdf = dir.filePath("p.pdf");
    exportPdf(*doc, pdf);
    const auto words = find(readPdf(pdf), QString::fromUtf8("Roterdã"));
    ASSERT_EQ(words.size(), finder.matches().size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const TextMatch& m = finder.matches()[i];
        EXPECT_EQ(m.length, 7);
        const QRectF box = matchBox(*doc, *doc->page(m.page), m);
        EXPECT_EQ(m.page + 1, words[i].page);
        EXPECT_NEAR(toMm(box.left()), words[i].x0, 0.3);
        EXPECT_NEAR(toMm(box.right()), words[i].x1, 0.3);
        EXPECT_LE(toMm(box.top()), words[i].y0 + 0.3);
        EXPECT_GE(toMm(box.bottom()), words[i].y1 - 0.3);
    }
}

}  // namespace
}  // namespace r20::banded::test
