// The layout file, display formats and how elements lay out their text.
#include "Support.h"

#include "platform/banded/Text.h"

#include <QPainter>

namespace r20::banded::test {
namespace {

// Checks number and date display, reading and writing of layout text, and how elements place,
// wrap, cut or shrink their text. Formats and layout parsing are tested directly on strings. The
// element tests load a small layout, bind and fill a dataset, call print(), and then measure
// either the words read back from the PDF or the items in doc. Positions include the 10 mm margin,
// while boxes in a layout are relative to the band.
struct FormatCase {
    double value;
    const char* format;
    const char* expected;
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

// QLocale() is the process default, so the expected separators hold only while that is Brazilian
// Portuguese.
TEST_P(Formats, UseTheRegionalSeparators) {
    const auto c = GetParam();
    EXPECT_EQ(formatNumber(c.value, c.format, QLocale()), QString(c.expected));
}

// The part after the semicolon formats negatives, but -3 with the single part "#,0" keeps its
// minus sign too. Decimals are rounded, 12.6 to 13 and 1234.5678 to 1.234,568. "#" decimals are
// optional, so 2.5 with "0.##" is not padded.
INSTANTIATE_TEST_SUITE_P(PtBr, Formats,
                         ::testing::Values(FormatCase{1234567, "#,0;-#,0", "1.234.567"},
                                           FormatCase{-1234, "#,0;-#,0", "-1.234"}, FormatCase{0, "#,0;-#,0", "0"},
                                           FormatCase{12.6, "#,0;-#,0", "13"},
                                           FormatCase{1234.5678, "#,0.000;-#,0.000", "1.234,568"},
                                           FormatCase{-0.5, "#,0.000;-#,0.000", "-0,500"},
                                           FormatCase{7, "#,0.000;-#,0.000", "7,000"}, FormatCase{2.5, "0.##", "2,5"},
                                           FormatCase{-3, "#,0", "-3"}));

TEST(DisplayText, DefaultFormsFollowTheDateFormatAndTheLocale) {
    // Also the process default, whatever the name suggests.
    const QLocale br;
    EXPECT_EQ(displayText(Variant::dateTime(db::DateTime::fromParts(2024, 3, 5)), {}, br, "dd/MM/yyyy"), "05/03/2024");
    // Without a format there is no thousands separator; only the decimal comma follows the locale.
    EXPECT_EQ(displayText(Variant::dbl(1234.5), {}, br, "dd/MM/yyyy"), "1234,5");
    EXPECT_EQ(displayText(Variant::int32(1234), {}, br, "dd/MM/yyyy"), "1234");
    EXPECT_EQ(displayText(Variant::int32(1234), "#,0;-#,0", br, "dd/MM/yyyy"), "1.234");
    // Null shows as empty text even with a numeric format, so it can be told from zero.
    EXPECT_EQ(displayText(Variant::null(), "#,0;-#,0", br, "dd/MM/yyyy"), "");
}

// Nesting is given by indentation: the sub-report carries its own title, group and detail inside a
// region of the outer group's header. The caption of Linha contains escaped quotes to exercise
// both reading and writing, and a # starts a remark on the first line but a colour inside fill=.
const char* kFull = R"(# every kind of item
report Rel pipeline=P beforePrint=Antes
  page width=210 height=297 margins=12.7,12.7,12.7,12.7 document="Relatório"
  pageHeader Cab height=49.213 dynamic
    image Logo box=2.117,2.117,47.89,16.14 keepAspect
    text Proc field=PROCESSO box=53.446,3.44,131.234,5.842 font="Arial 14 bold" align=right
    line L4 box=0,18.785,184.6,0.265
    label Linha "Linha de \"Produção\":" box=2.117,19.315,28.31,3.968 font="Arial 9 italic"
    shape Cinza box=174.361,37.042,10.583,6.35 fill=#eeeeee
    label R20 "R20" box=175.684,37.835,7.112,4.657 font="Arial 11 bold" align=right fixed
  group G1 field=OP newPage
    header GH1 height=16.14 dynamic beforeGenerate=Grupo
      region Subs box=0,0.529,185.209,5.556
        subreport Sub1 pipeline=E box=0,1.323,185.209,3.969
          title T1 height=8.731
            shape S1 box=0.265,0,184.6,8.731 fill=#efefef
          group G2 field=DESCRICAO keepTogether footerWhenSingle=no
            header GH2 height=0.265
            footer GF2 height=4.763
              total C4 field=TOTAL reset=G2 box=138.634,0,17.198,4.498 font="Arial 7 bold" align=right format="#,0;-#,0"
          detail D2 height=4.233 dynamic beforePrint=Linha2
            text OP2 field=OP box=38.345,0.265,12.435,3.175 align=right reprint
      region Cols box=0,6.35,184.6,8.731 shiftRelativeTo=Subs
        shape S12 box=0,7.144,185.209,7.673 fill=#efefef stretch
  detail D height=4.233 dynamic
    memo Desc field=DESCRICAO_PRODUTO box=12.7,0,46.831,3.175 font="Arial 7"
    text Code field=CODIGO box=0,0,11,3 font="Arial 7" autosize hidden
  summary Sum height=0
  pageFooter Rod height=24.077
    variable Emissao date box=144.992,19.844,14.288,3.704 font="Arial 9"
    variable Pag page box=179.123,19.844,1.852,3.704 font="Arial 9" align=right
)";

TEST(LayoutFile, ReadsEveryKindAndWritesItBackTheSame) {
    auto r = parseLayout(kFull);
    EXPECT_EQ(r->page.documentName, "Relatório");
    // Lengths are stored as whole thousandths of a millimetre: 12.7 becomes 12700, and the top of
    // Proc, 3.44, becomes 3440.
    EXPECT_EQ(r->page.marginLeft, 12700);
    ASSERT_EQ(r->groups.size(), 1u);
    EXPECT_TRUE(r->groups[0].newPage);
    const Element& label = r->element("Linha");
    EXPECT_EQ(label.caption, "Linha de \"Produção\":");
    // A label sizes itself unless marked fixed, as R20 is; Code is a text and asks for it with
    // autosize.
    EXPECT_TRUE(label.autoSize);
    EXPECT_FALSE(r->element("R20").autoSize);
    EXPECT_TRUE(r->element("Code").autoSize);
    EXPECT_FALSE(r->element("Code").visible);
    EXPECT_EQ(label.font, (FontSpec{"Arial", 9, false, true}));
    EXPECT_EQ(r->element("Proc").top, 3440);
    EXPECT_EQ(r->element("Cols").shiftRelativeTo, "Subs");
    EXPECT_TRUE(r->element("S12").stretchWithParent);
    EXPECT_EQ(r->element("Pag").variable, SystemVariableKind::PageNumber);
    // Elements of the sub-report are found from the main report, with their groups and events.
    EXPECT_TRUE(r->element("OP2").reprintOnOverflow);
    EXPECT_EQ(r->element("C4").resetGroup, "G2");
    EXPECT_EQ(r->band("D2").beforePrint, "Linha2");
    // Stops the test here on null, because the next checks dereference the result.
    ASSERT_NE(r->findGroup("G2"), nullptr);
    EXPECT_TRUE(r->findGroup("G2")->keepTogether);
    EXPECT_FALSE(r->findGroup("G2")->footerWhenSingle);

    const QString written = writeLayout(*r);
    // The written form is compared with its own rewriting rather than with kFull, whose remark and
    // spacing need not survive. Writing must therefore be stable after one pass.
    EXPECT_EQ(writeLayout(*parseLayout(written)), written);
    EXPECT_TRUE(written.contains("label Linha \"Linha de \\\"Produção\\\":\" box=2.117,19.315,28.31,3.968"));
}

TEST(LayoutFile, MistakesNameTheLineInPortuguese) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"report R\n  detail D height=4\n    label L \"x\" colour=#000\n",
         "Layout t, linha 3: atributo desconhecido em label: colour"},
        {"report R\n  detail D height=quatro\n", "Layout t, linha 2: número inválido em height: quatro"},
        {"report R\n  detail D\n    text T box=1,2,3\n",
         "Layout t, linha 3: box espera 4 números separados por vírgula"},
        {"report R\n  detail D\n    text T box=1,2,3,4\n", "Layout t, linha 3: text sem field="},
        {"report R\n  detail D\n    caixa C\n", "Layout t, linha 3: elemento desconhecido: caixa"},
        {"report R\n  detail D\n  detail E\n", "Layout t, linha 3: banda repetida: detail"},
        {"report R\n  detail D\n    label L \"aberto\n", "Layout t, linha 3: aspas sem fechamento"},
        {"", "Layout t, linha 1: o arquivo deve ter exatamente um 'report'"},
    };
    for (const auto& c : cases) {
        try {
            // The second argument is the name shown at the start of the message.
            parseLayout(c.text, "t");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ReportError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Holds just the dataset; each test loads its own layout and must bind data before printing.
class Elements : public PdfFixture {
protected:
    db::Dataset data;
};

TEST_F(Elements, MemoWrapsAtWordsAndGrowsItsRowWhileOtherColumnsStayOnTheFirstLine) {
    load(R"(
report R pipeline=P
  page width=210 height=297 margins=10,10,10,10
  detail D height=5 dynamic
    memo Desc field=DESC box=20,0,40,4 font="Arial 10"
    text Qtd field=QTD box=70,0,20,4 align=right format="#,0;-#,0"
    shape Fundo box=100,0,10,5 fill=#cccccc stretch
    label Fixo "TEXTO MUITO LONGO" box=120,0,10,4 fixed
    label Auto "AUTOAJUSTE" box=150,0,5,4 align=right
)");
    report->bindPipeline("P", &data);
    fill(data, {"DESC", "QTD"}, {{v("primeira segunda terceira quarta quinta sexta"), v(1500)}, {v("curta"), v(2)}});
    print();
    // Line height in millimetres: 10 pt is 3.528 mm, times the font's ascent and descent of 0.905
    // and 0.212 per em, gives about 3.94.
    const double line = 10 * 25.4 / 72 * (0.905 + 0.212);
    // 40 mm holds two of these words: three lines, never a word cut in two.
    EXPECT_NEAR(one(words, "primeira").y0, 10, kTol);
    EXPECT_NEAR(one(words, "terceira").y0, 10 + line, kTol);
    // Left edge of the memo: 10 margin + 20 = 30. Wrapped lines start there as well.
    EXPECT_NEAR(one(words, "terceira").x0, 30, kTol);
    EXPECT_NEAR(one(words, "quarta").y0, 10 + line, kTol);
    EXPECT_NEAR(one(words, "sexta").y0, 10 + 2 * line, kTol);
    // The quantity stays on the first line of the grown row, with its right edge at 10 + 70 + 20 =
    // 100.
    EXPECT_NEAR(one(words, "1.500").y0, 10, kTol);
    EXPECT_NEAR(one(words, "1.500").x1, 100, kTol);
    // The row grew to three lines plus the 1 mm left below the memo.
    EXPECT_NEAR(one(words, "curta").y0, 10 + 3 * line + 1, kTol);
    // A right-aligned auto-sized label keeps its right edge and grows leftwards.
    EXPECT_NEAR(find(words, "AUTOAJUSTE")[0].x1, 165, kTol);
    // The stretched shape and the clipped label are checked on the display list.
    const auto page = doc->page(0);
    // The first rectangle on the page belongs to the first row, the one that grew. Its height must
    // be about 12.8 mm instead of the 5 in the layout.
    const auto shape =
        std::find_if(page->items.begin(), page->items.end(), [](const Item& i) { return i.kind == ItemKind::Rect; });
    ASSERT_NE(shape, page->items.end());
    EXPECT_NEAR(toMm(shape->h), 3 * line + 1, 0.01);
    const auto fixed = std::find_if(page->items.begin(), page->items.end(),
                                    [](const Item& i) { return i.text == "TEXTO MUITO LONGO"; });
    ASSERT_NE(fixed, page->items.end());
    EXPECT_FALSE(fixed->flags & ClipToBox);  // a caption is never cut: it grows to the right
    EXPECT_EQ(fixed->x, mm(130));
    // The item is as wide as its text, not the 10 mm of its box. FontSpec{} matches because the
    // label names no font.
    EXPECT_EQ(fixed->w, textWidth(FontSpec{}, u"TEXTO MUITO LONGO"));
}

// A word wider than its column (a product name without blanks) is broken at
// the column's edge: nothing of it reaches the next column, and nothing is lost.
TEST_F(Elements, AWordWiderThanItsMemoBreaksAtTheColumnsEdge) {
    load(R"(
report R pipeline=P
  page width=210 height=297 margins=10,10,10,10
  detail D height=5 dynamic
    memo Desc field=DESC box=20,0,25,4 font="Arial 10"
    text Qtd field=QTD box=46,0,20,4
)");
    report->bindPipeline("P", &data);
    // The short words around the name check that breaking it leaves its neighbours whole.
    const QString name = "CONTRAFILECOMCAPADEGORDURAEXPORTACAO";
    fill(data, {"DESC", "QTD"}, {{v("A " + name + " B"), v(7)}});
    print();
    QString joined;
    std::vector<double> tops;
    for (const auto& w : words) {
        if (w.text == "7") continue;
        // The memo ends at 55 mm and the next column starts at 56, so a piece that passes the edge
        // would run into the quantity.
        EXPECT_LE(w.x1, 10 + 20 + 25 + kTol) << w.text.toStdString();  // margin, left, width
        // The comma joins both actions under the one condition: each piece of the name is added to
        // the text and its height recorded. A and B are left out because they may share a line
        // with a piece.
        if (w.text != "A" && w.text != "B") joined += w.text, tops.push_back(w.y0);
    }
    // The pieces must give exactly the name again, so no letter is lost, repeated or replaced by a
    // hyphen.
    EXPECT_EQ(joined, name);
    EXPECT_GE(tops.size(), 3u);
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
}

TEST_F(Elements, TextWiderThanItsBoxIsCutOnlyWhenItIsDataThatIsNotANumber) {
    load(R"(
report R pipeline=P
  page width=210 height=297 margins=10,10,10,10
  detail D height=6
    text Nome field=NOME box=0,0,10,4
    text Peso field=PESO box=20,0,16,4 align=right format="#,0.000;-#,0.000"
    label Rotulo "ROTULO LONGO" box=100,0,10,4 align=right fixed
  summary S height=6
    total Qtd field=QTD box=20,0,20,4 align=right format="#,0;-#,0"
    total Soma field=PESO box=45,0,12,4 align=right format="#,0.000;-#,0.000"
)");
    report->bindPipeline("P", &data);
    // With a single row the sum equals the weight, so "12.345,678" appears twice: first in the
    // detail, then in the summary.
    fill(data, {"NOME", "PESO", "QTD"}, {{v("NOME MUITO COMPRIDO"), v(12345.678), v(7)}});
    print();
    const auto page = doc->page(0);
    // Finds the nth item with a given text, counting from 0. The counter drops only on a text
    // match because && stops before it otherwise: with nth = 1 the first match lowers it to 0 and
    // the second is returned.
    auto item = [&](const QString& text, int nth = 0) {
        for (const Item& i : page->items)
            if (i.text == text && nth-- == 0) return i;
        ADD_FAILURE() << text.toStdString();
        return Item{};
    };
    // An item refers to its font by index into the document's list, which is where a reduced size
    // shows up.
    auto size = [&](const Item& i) { return doc->fonts()[i.ref].size; };
    // Data text: cut at its box.
    EXPECT_TRUE(item("NOME MUITO COMPRIDO").flags & ClipToBox);
    // A number in a data text keeps its digits: smaller, right edge and baseline kept.
    const Item peso = item("12.345,678");
    EXPECT_FALSE(peso.flags & ClipToBox);
    EXPECT_LT(size(peso), 10);
    EXPECT_GE(size(peso), 9);
    // Measured with the item's own smaller font, the number still ends at 10 + 36 = 46 mm.
    EXPECT_EQ(peso.tx + textWidth(doc->fonts()[peso.ref], peso.text), mm(10 + 36));
    // The baseline comes from the ascent of the full-size font, so the smaller number stays in
    // line with its row.
    EXPECT_EQ(peso.ty, mm(10) + fontAscent(FontSpec{}));
    // A right-aligned caption grows to the left.
    const Item rotulo = item("ROTULO LONGO");
    EXPECT_FALSE(rotulo.flags & ClipToBox);
    // Right edge of the box: 10 + 100 + 10 = 120 mm. The text is wider than 10 mm, so it starts
    // left of the box.
    EXPECT_EQ(rotulo.tx + textWidth(FontSpec{}, u"ROTULO LONGO"), mm(10 + 110));
    // The sum grows to the left as far as a blank from the quantity, then gets smaller.
    const Item soma = item("12.345,678", 1);
    EXPECT_EQ(soma.tx + textWidth(doc->fonts()[soma.ref], soma.text), mm(10 + 57));
    EXPECT_LT(size(soma), 10);
    // The quantity's box ends at 10 + 20 + 20 = 50 mm, and at least the width of one blank must
    // remain after it.
    EXPECT_GE(soma.tx, mm(10 + 40) + textWidth(FontSpec{}, u" "));
    const auto somas = find(words, "12.345,678");
    ASSERT_EQ(somas.size(), 2u);
    // The same gap is checked in the PDF itself, where more than 0.5 mm must separate the two
    // numbers.
    EXPECT_GT(somas[1].x0, one(words, "7").x1 + 0.5);
}

TEST_F(Elements, ImageIsStretchedToItsBox) {
    load(R"(
report R pipeline=P
  page width=210 height=297 margins=10,10,10,10
  detail D height=20
    image Logo box=5,2,40,10
)");
    report->bindPipeline("P", &data);
    // The image uses no field, but the detail band needs a row to be printed.
    fill(data, {"X"}, {{v(1)}});
    // At 4 x 2 pixels the picture is 2:1 and its box 4:1. Keeping the proportions would cover only
    // 20 of the 40 mm, leaving one of the tested corners white.
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    report->element("Logo").setPicture(red);
    print();
    QImage img(210 * 4, 297 * 4, QImage::Format_RGB32);  // 4 px per mm
    img.fill(Qt::white);
    QPainter p(&img);
    // Pages are drawn in thousandths of a millimetre, so 1000 units become 4 pixels.
    p.scale(0.004, 0.004);
    drawPage(p, *doc, *doc->page(0));
    p.end();
    // With the margin the box runs from 15 to 55 mm across and 12 to 22 mm down. The samples lie
    // two pixels, half a millimetre, inside or outside its corners, clear of edge blending.
    EXPECT_EQ(img.pixelColor(15 * 4 + 2, 12 * 4 + 2), QColor(Qt::red));    // inside corner
    EXPECT_EQ(img.pixelColor(55 * 4 - 2, 22 * 4 - 2), QColor(Qt::red));    // opposite corner
    EXPECT_EQ(img.pixelColor(55 * 4 + 2, 22 * 4 + 2), QColor(Qt::white));  // just outside
}

}  // namespace
}  // namespace r20::banded::test
