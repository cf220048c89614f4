// The layout of ppRelatorio: every band, group and element against the
// report's tables, then generated over small datasets and read back from PDF.
#include "banded/Support.h"
#include "reports/PageCheck.h"
#include "platform/banded/Text.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it stands in a function of its own at file
// scope. Calling it makes the resource available even when the linker would otherwise leave its
// registration out of a static library.
static void initLayoutResource() { Q_INIT_RESOURCE(layout); }

namespace r20::banded {
namespace {

using db::Variant;
using reports::testing::checkPages;
using reports::testing::PageFaults;
using test::kTol;
using test::readPdf;
using test::v;
using test::Word;

// The path of the compiled-in layout. loadReport builds the model from it, and layoutText reads
// the same resource as plain text.
const char* kLayout = ":/r20/reports/layout/RRastreabilidadeSinteseDesossaV6.layout";

// Text measures need a GUI application; a binary of this folder may already have one.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Qt allows one application object per process. When another one exists, app_ stays empty
        // and TearDown leaves that application alone.
        if (QCoreApplication::instance()) return;
        // The platform is chosen while QApplication is being constructed, so this must come first.
        // A platform already set in the environment is respected.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for its whole life, so these are
        // static and not locals that end with SetUp.
        static int argc = 1;
        static char name[] = "test_reports";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    // The application goes here, before static objects are destroyed at the end of the process.
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
// The variable exists for its initialiser, which registers the environment before main runs.
// GoogleTest takes ownership and deletes the object itself.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Gives a new model at each call. The fixture below attaches handlers and changes captions, font
// sizes and visibility, and none of that may reach another test.
std::unique_ptr<Report> loadReport() {
    initLayoutResource();
    return loadLayout(kLayout);
}

QString layoutText() {
    initLayoutResource();
    QFile f(kLayout);
    // The function returns a value, and ASSERT works in functions returning void, hence EXPECT. If
    // opening fails the text comes out empty and the checks built on it fail too.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

// A positive and a negative pattern with grouped thousands and no decimals. In the locale of these
// tests 1200 reads 1.200.
const char* const F0 = "#,0;-#,0";
// The same with three decimals: 1234.5 reads 1.234,500.
const char* const F3 = "#,0.000;-#,0.000";

// ---------------------------------------------------------------------------
// The tables of the report, transcribed.

struct BandRow {
    const char* report;  // main report or child report
    // The name ties the tables together: kElements and kGroups refer to bands by it, and the
    // checks look bands up by it.
    const char* name;
    const char* kind;
    // In millimetres. The test converts it with mm() and compares in the model's own unit.
    double height;
    bool dynamic;
    // The names of the handlers the layout refers to; an empty text means that the band must have
    // none.
    const char* beforePrint;
    const char* beforeGenerate;
};

// Inside each report the rows stand in print order: page header, title, group headers from outer
// to inner, detail, group footers from inner to outer, summary, page footer. The order is tested
// as well as the values, so a new band goes in at its place and not at the end.
const BandRow kBands[] = {
    {"ppRelatorio", "ppHeaderBand1", "pageHeader", 49.213, true, "", ""},
    {"ppRelatorio", "ppGroupHeaderBand1", "header", 0, true, "", ""},
    {"ppRelatorio", "ppGroupHeaderBand3", "header", 16.14, true, "", "ppGroupHeaderBand3BeforeGenerate"},
    {"ppRelatorio", "ppGroupHeaderBand4", "header", 4.498, true, "", ""},
    {"ppRelatorio", "ppGroupHeaderBand5", "header", 0, false, "", ""},
    {"ppRelatorio", "ppDetailBand1", "detail", 4.233, true, "", ""},
    {"ppRelatorio", "ppGroupFooterBand5", "footer", 4.763, false, "", ""},
    {"ppRelatorio", "ppGroupFooterBand4", "footer", 0, false, "", ""},
    {"ppRelatorio", "ppGroupFooterBand3", "footer", 0, false, "", ""},
    {"ppRelatorio", "ppGroupFooterBand1", "footer", 5.292, false, "", ""},
    {"ppRelatorio", "ppSummaryBand3", "summary", 0, false, "", ""},
    {"ppRelatorio", "ppFooterBand1", "pageFooter", 24.077, false, "", ""},
    {"ppChildReport1", "ppTitleBand1", "title", 8.731, false, "", ""},
    {"ppChildReport1", "ppDetailBand2", "detail", 4.233, true, "ppDetailBand2BeforePrint", ""},
    {"ppChildReport1", "ppSummaryBand1", "summary", 5.821, false, "", ""},
    {"ppChildReport2", "ppTitleBand2", "title", 7.673, false, "", ""},
    {"ppChildReport2", "ppGroupHeaderBand2", "header", 0.265, false, "", ""},
    {"ppChildReport2", "ppDetailBand3", "detail", 4.498, false, "", ""},
    {"ppChildReport2", "ppGroupFooterBand2", "footer", 4.763, false, "", ""},
    {"ppChildReport2", "ppSummaryBand2", "summary", 7.408, false, "", ""},
};

struct GroupRow {
    const char* report;
    const char* name;
    // A change of value in this field closes the group and opens the next one.
    const char* field;
    bool newPage, keepTogether, reprintHeader, footerWhenSingle;
    // Band names, which must be those of kBands.
    const char* header;
    const char* footer;
};

// Outermost first within each report, and tested in that order. ppGroup1 and ppGroup3 both break
// on OP: the first starts a new page and closes with the order totals, the second brings the
// entries and the column headings in its header. HABILITACAO and DESTINO are nested inside them.
const GroupRow kGroups[] = {
    {"ppRelatorio", "ppGroup1", "OP", true, false, false, true, "ppGroupHeaderBand1", "ppGroupFooterBand1"},
    {"ppRelatorio", "ppGroup3", "OP", false, false, false, true, "ppGroupHeaderBand3", "ppGroupFooterBand3"},
    {"ppRelatorio", "ppGroup4", "HABILITACAO", false, false, false, true, "ppGroupHeaderBand4", "ppGroupFooterBand4"},
    {"ppRelatorio", "ppGroup5", "DESTINO", false, false, false, true, "ppGroupHeaderBand5", "ppGroupFooterBand5"},
    {"ppChildReport2", "ppGroup2", "DESCRICAO", false, true, false, true, "ppGroupHeaderBand2", "ppGroupFooterBand2"},
};

struct ElementRow {
    const char* band;
    const char* name;
    const char* kind;
    // Millimetres from the corner of the band, for elements inside a region too: ppLabel2 lies in
    // ppRegion1, which starts at 6.35, and its 10.847 is still counted from the top of the band.
    double left, top, width, height;
    const char* font;  // "size [bold] [italic]", Arial; empty for kinds without text
    char align;        // L, C, R
    // Empty where the value is printed without a number format.
    const char* format;
    const char* content;  // caption, field, or date/page
    const char* notes;    // fixed, autosize, fill=, stretch, reprint, reset=, in=, shift=, pipeline=, report=
};

// The test goes both ways, so an element added to the layout needs a row here and a removed one
// has to go. The words in the notes may stand in any order, since both sides are sorted before
// they are compared.
const ElementRow kElements[] = {
    // Page header.
    {"ppHeaderBand1", "ppImage1", "image", 2.117, 2.117, 47.89, 16.14, "", 'L', "", "", ""},
    {"ppHeaderBand1", "ppDBText6", "text", 53.446, 3.44, 131.234, 5.842, "14 bold", 'R', "", "PROCESSO", ""},
    {"ppHeaderBand1", "ppLine4", "line", 0, 18.785, 184.6, 0.265, "", 'L', "", "", ""},
    {"ppHeaderBand1", "ppLabel20", "label", 2.117, 19.315, 28.31, 3.968, "9 italic", 'L', "", "Linha de Produção:", ""},
    {"ppHeaderBand1", "ppLabel24", "label", 7.408, 23.283, 22.49, 3.969, "9 italic", 'L', "", "Data Produção:", ""},
    {"ppHeaderBand1", "ppLabel16", "label", 4.233, 27.252, 25.665, 3.969, "9 italic", 'L', "", "Ordem Produção:", ""},
    {"ppHeaderBand1", "pplbldestino", "label", 16.933, 31.221, 12.7, 3.969, "9 italic", 'L', "", "Destino: ", ""},
    {"ppHeaderBand1", "pplblTipoPeca", "label", 13.758, 35.19, 16.14, 3.968, "9 italic", 'L', "", "Tipo Peça: ", ""},
    {"ppHeaderBand1", "ppShape31", "shape", 174.361, 37.042, 10.583, 6.35, "", 'L', "", "", "fill=#eeeeee"},
    {"ppHeaderBand1", "ppLabel25", "label", 175.684, 37.835, 7.112, 4.657, "11 bold", 'R', "", "R20", ""},
    {"ppHeaderBand1", "ppLblProduto", "label", 16.933, 39.158, 12.965, 3.969, "9 italic", 'L', "", "Produto: ", ""},
    {"ppHeaderBand1", "ppLine12", "line", 0, 43.921, 185.209, 0.265, "", 'L', "", "", ""},
    {"ppHeaderBand1", "ppDBText13", "text", 0.265, 46.038, 183.357, 2.91, "8 italic", 'L', "", "SIF", ""},
    // Header of ppGroup3: the two regions.
    {"ppGroupHeaderBand3", "rgnSubReports", "region", 0, 0.529, 185.209, 5.556, "", 'L', "", "", ""},
    {"ppGroupHeaderBand3", "ppSubReport1", "subreport", 0, 1.323, 185.209, 3.969, "", 'L', "", "",
     "in=rgnSubReports pipeline=ppBDEPipeline1 report=ppChildReport1"},
    {"ppGroupHeaderBand3", "ppSubRptRelEntrTotalPorHabilit", "subreport", 0, 1.323, 185.209, 3.969, "", 'L', "", "",
     "in=rgnSubReports pipeline=ppRelEntrTotalPorHabilit report=ppChildReport2"},
    {"ppGroupHeaderBand3", "ppRegion1", "region", 0, 6.35, 184.6, 8.731, "", 'L', "", "", "shift=rgnSubReports"},
    {"ppGroupHeaderBand3", "ppShape12", "shape", 0, 7.144, 185.209, 7.673, "", 'L', "", "",
     "in=ppRegion1 fill=#efefef stretch reprint"},
    {"ppGroupHeaderBand3", "ppLabel26", "label", 59.796, 7.673, 26.459, 3.175, "7 bold italic", 'C', "", "Código de",
     "in=ppRegion1 fixed"},
    {"ppGroupHeaderBand3", "ppLabel10", "label", 138.642, 10.584, 15.346, 4.234, "7 bold italic", 'L', "",
     "Conservação", "in=ppRegion1 fixed"},
    {"ppGroupHeaderBand3", "ppLabel2", "label", 12.7, 10.847, 46.831, 4.234, "7 bold italic", 'L', "", "Descrição",
     "in=ppRegion1 fixed"},
    {"ppGroupHeaderBand3", "ppLabel19", "label", 59.796, 10.847, 26.459, 4.234, "7 bold italic", 'C', "",
     "Rastreabilidade", "in=ppRegion1 fixed"},
    {"ppGroupHeaderBand3", "ppLabel4", "label", 86.784, 10.847, 7.144, 4.234, "7 bold italic", 'L', "", "Peças",
     "in=ppRegion1 fixed"},
    {"ppGroupHeaderBand3", "ppLabel5", "label", 94.721, 10.847, 13.758, 4.234, "7 bold italic", 'L', "", "Volume (cx)",
     "in=ppRegion1 fixed"},
    {"ppGroupHeaderBand3", "ppLabel6", "label", 109.009, 10.847, 14.552, 4.234, "7 bold italic", 'R', "", "Peso",
     "in=ppRegion1 fixed"},
    {"ppGroupHeaderBand3", "ppLabel13", "label", 123.825, 10.847, 14.023, 4.234, "7 bold italic", 'R', "", "O.P.",
     "in=ppRegion1 fixed"},
    {"ppGroupHeaderBand3", "ppLabel1", "label", 2.646, 10.848, 9.26, 4.233, "7 bold italic", 'L', "", "Produto",
     "in=ppRegion1 fixed"},
    {"ppGroupHeaderBand3", "ppLabel11", "label", 156.369, 10.848, 15.346, 4.233, "7 bold italic", 'L', "", "Destino",
     "in=ppRegion1 fixed"},
    // Header of ppGroup4.
    {"ppGroupHeaderBand4", "ppDBText4", "text", 0, 0.794, 100.806, 2.91, "7 bold italic", 'L', "", "HABILITACAO", ""},
    // Detail.
    {"ppDetailBand1", "ppDBText25", "text", 0.529, 0, 11.377, 3.175, "7", 'R', "", "CODIGO_PRODUTO", ""},
    {"ppDetailBand1", "ppDBMemoDescProduto", "memo", 12.7, 0, 46.831, 3.175, "7", 'L', "", "DESCRICAO_PRODUTO", ""},
    {"ppDetailBand1", "ppDBText12", "text", 59.796, 0, 26.458, 3.44, "7", 'C', "", "CODIGO_RASTREABILIDADE", ""},
    {"ppDetailBand1", "ppDBText5", "text", 86.784, 0, 7.144, 3.175, "7", 'R', F0, "QUANTIDADE", ""},
    {"ppDetailBand1", "ppDBText8", "text", 94.721, 0, 13.758, 3.175, "7", 'R', F0, "VOLUME", ""},
    {"ppDetailBand1", "ppDBText9", "text", 109.009, 0, 14.552, 3.175, "7", 'R', F3, "PESO", ""},
    {"ppDetailBand1", "ppDBText11", "text", 123.825, 0, 14.023, 2.91, "7", 'R', "", "OP", ""},
    {"ppDetailBand1", "ppDBText29", "text", 138.642, 0, 17.463, 3.175, "7", 'L', "", "CONSERVACAO", ""},
    {"ppDetailBand1", "ppdbMemoDestino", "memo", 156.369, 0, 28.575, 3.175, "7", 'L', "", "DESTINO", ""},
    // Footer of ppGroup5: destination totals.
    {"ppGroupFooterBand5", "ppShape2", "shape", 0, 0, 184.6, 4.763, "", 'L', "", "", "fill=#efefef"},
    {"ppGroupFooterBand5", "ppLabel3", "label", 5.027, 0.529, 24.638, 2.921, "7 bold", 'L', "",
     "TOTAL DO DESTINO:", ""},
    {"ppGroupFooterBand5", "ppDBCalc3", "total", 76.731, 0.53, 17.198, 2.91, "7 bold", 'R', F0, "QUANTIDADE",
     "reset=ppGroup5"},
    {"ppGroupFooterBand5", "ppDBCalc1", "total", 91.281, 0.529, 17.198, 2.91, "7 bold", 'R', F0, "VOLUME",
     "reset=ppGroup5"},
    {"ppGroupFooterBand5", "ppDBCalc2", "total", 109.007, 0.529, 14.552, 2.91, "7 bold", 'R', F3, "PESO",
     "reset=ppGroup5"},
    // Footer of ppGroup1: order totals.
    {"ppGroupFooterBand1", "ppLine9", "line", 0, 0.265, 184.6, 0.265, "", 'L', "", "", ""},
    {"ppGroupFooterBand1", "ppLabel28", "label", 0.794, 0.794, 7.408, 2.91, "7 bold", 'L', "", "TOTAL", ""},
    {"ppGroupFooterBand1", "ppDBCalc8", "total", 76.729, 0.794, 17.198, 4.498, "7 bold", 'R', F0, "QUANTIDADE",
     "reset=ppGroup1"},
    {"ppGroupFooterBand1", "ppDBCalc9", "total", 91.281, 0.794, 17.198, 4.498, "7 bold", 'R', F0, "VOLUME",
     "reset=ppGroup1"},
    {"ppGroupFooterBand1", "ppDBCalc10", "total", 106.363, 0.794, 17.198, 4.498, "7 bold", 'R', F3, "PESO",
     "reset=ppGroup1"},
    {"ppGroupFooterBand1", "ppLine10", "line", 0, 4.233, 184.6, 0.265, "", 'L', "", "", ""},
    // Page footer. The system variables size to their text, so that the date
    // and a page number of several digits are never cut.
    {"ppFooterBand1", "ppLineAssinatura1", "line", 0, 13.229, 56.886, 0.265, "", 'L', "", "", ""},
    {"ppFooterBand1", "ppLabelAssinatura1", "label", 10.054, 13.229, 36.777, 3.175, "8 italic", 'C', "",
     "Inspetor da Rastreabilidade", ""},
    {"ppFooterBand1", "ppLineAssinatura2", "line", 125.413, 13.229, 56.886, 0.265, "", 'L', "", "", ""},
    {"ppFooterBand1", "ppLabelAssinatura2", "label", 134.144, 13.229, 39.158, 3.175, "8 italic", 'C', "",
     "Supervisor da Rastreabilidade", ""},
    {"ppFooterBand1", "ppLine6", "line", 0, 19.315, 185.209, 1.058, "", 'L', "", "", ""},
    {"ppFooterBand1", "ppLabel21", "label", 0, 19.822, 29.633, 3.725, "9", 'L', "", "MARVENTO Software", ""},
    {"ppFooterBand1", "ppNomeUsuario", "label", 64.294, 19.844, 13.494, 3.704, "9", 'R', "", "Usuario:", "fixed"},
    {"ppFooterBand1", "ppDBText10", "text", 79.375, 19.844, 25.654, 3.598, "9", 'L', "", "NOME_USUARIO", "autosize"},
    {"ppFooterBand1", "ppLabelEmissao", "label", 131.234, 19.844, 13.229, 3.704, "9", 'L', "", "Emissão:", ""},
    {"ppFooterBand1", "ppSystemVariableEmissao", "variable", 144.992, 19.844, 14.288, 3.704, "9", 'L', "", "date",
     "autosize"},
    {"ppFooterBand1", "ppLabel23", "label", 170.392, 19.844, 7.408, 3.704, "9", 'L', "", "Pag.:", ""},
    // The page number keeps the left edge of a one-digit number (right edge 180.975)
    // and grows to the right, clear of "Pag.:" up to 9,999 pages.
    {"ppFooterBand1", "ppSystemVariable2", "variable", 179.209, 19.844, 1.766, 3.704, "9", 'L', "", "page", "autosize"},
    // Sub-report 1: entries.
    {"ppTitleBand1", "ppShape1", "shape", 0.265, 0, 184.6, 8.731, "", 'L', "", "", "fill=#efefef"},
    {"ppTitleBand1", "ppLabel12", "label", 0.265, 3.969, 33.867, 3.44, "8 bold italic", 'L', "", "Entradas", ""},
    {"ppTitleBand1", "ppLabel18", "label", 44.695, 3.969, 6.086, 3.439, "8 bold italic", 'R', "", "O.P.", ""},
    {"ppTitleBand1", "ppLabel7", "label", 52.369, 3.969, 25.4, 3.302, "8 bold italic", 'L', "", "Rastreabilidade", ""},
    {"ppTitleBand1", "ppLabel8", "label", 79.093, 3.969, 33.614, 3.704, "8 bold italic", 'L', "", "Certificado", ""},
    {"ppTitleBand1", "ppLabel9", "label", 113.766, 3.969, 16.403, 3.44, "8 bold italic", 'L', "", "Data Abate", ""},
    {"ppTitleBand1", "ppLabel14", "label", 130.962, 3.969, 17.198, 3.438, "8 bold italic", 'L', "", "Embalagem",
     "fixed"},
    {"ppTitleBand1", "ppLabel15", "label", 148.953, 3.969, 9.258, 3.44, "8 bold italic", 'R', "", "Peças", "fixed"},
    {"ppTitleBand1", "ppLabel17", "label", 159.014, 3.969, 16.404, 3.44, "8 bold italic", 'R', "", "Peso", "fixed"},
    {"ppTitleBand1", "ppLabel30", "label", 177.007, 3.967, 8.202, 3.44, "8 bold italic", 'R', "", "SIF", "fixed"},
    {"ppDetailBand2", "ppDBMemoDescricaoMP", "memo", 0.265, 0.265, 36.768, 3.175, "8 bold", 'L', "", "DESCRICAO", ""},
    {"ppDetailBand2", "ppDBText19", "text", 38.345, 0.265, 12.435, 3.175, "8", 'R', "", "OP", "reprint"},
    {"ppDetailBand2", "ppDBText7", "text", 52.369, 0.265, 25.665, 3.44, "8", 'L', "", "RASTREABILIDADE", ""},
    {"ppDetailBand2", "ppDBMemo1", "memo", 79.108, 0.265, 33.578, 3.408, "8", 'L', "", "CERTIFICADO_SANITARIO", ""},
    {"ppDetailBand2", "ppDBText1", "text", 113.766, 0.265, 16.405, 3.44, "8", 'L', "", "DATA_ABATE", ""},
    {"ppDetailBand2", "ppDBText17", "text", 130.962, 0.265, 16.67, 3.44, "8", 'L', "", "DATA_PRODUCAO", ""},
    {"ppDetailBand2", "ppDBText14", "text", 148.953, 0.265, 9.258, 3.44, "8", 'R', F0, "TOTAL", ""},
    {"ppDetailBand2", "ppDBText18", "text", 159.014, 0.265, 16.404, 3.44, "8", 'R', F3, "PESO", ""},
    {"ppDetailBand2", "ppDBText15", "text", 175.684, 0.265, 9.525, 3.44, "8", 'R', "", "SIF", ""},
    {"ppSummaryBand1", "ppLine1", "line", 0, 0.529, 184.6, 1.588, "", 'L', "", "", ""},
    {"ppSummaryBand1", "ppDBCalc11", "total", 148.951, 2.381, 9.258, 4.498, "7 bold", 'R', F0, "TOTAL", ""},
    {"ppSummaryBand1", "ppDBCalc12", "total", 157.679, 2.379, 17.727, 4.498, "7 bold", 'R', F3, "PESO", ""},
    // Sub-report 2: entries totalled by qualification.
    {"ppTitleBand2", "ppShape3", "shape", 0, 0, 184.6, 7.673, "", 'L', "", "", "fill=#efefef"},
    {"ppTitleBand2", "ppLabel45", "label", 0.794, 3.175, 43.921, 3.44, "8 bold italic", 'L', "", "Entradas", ""},
    {"ppTitleBand2", "ppLabel47", "label", 46.786, 3.175, 24.871, 3.302, "8 bold italic", 'L', "", "Rastreabilidade",
     ""},
    {"ppTitleBand2", "ppLabel48", "label", 76.956, 3.175, 17.463, 3.302, "8 bold italic", 'L', "", "Habilitação", ""},
    {"ppTitleBand2", "ppLabel49", "label", 100.512, 3.175, 17.198, 3.44, "8 bold italic", 'L', "", "Data Abate", ""},
    {"ppTitleBand2", "ppLabel50", "label", 123.539, 3.175, 17.198, 4.233, "8 bold italic", 'L', "", "Embalagem",
     "fixed"},
    {"ppTitleBand2", "ppLabel51", "label", 144.709, 3.175, 11.113, 3.44, "8 bold italic", 'R', "", "Peças", "fixed"},
    {"ppTitleBand2", "ppLabel52", "label", 157.146, 3.175, 15.346, 3.44, "8 bold italic", 'R', "", "Peso", "fixed"},
    {"ppTitleBand2", "ppLabel29", "label", 177.27, 3.175, 6.879, 3.44, "8 bold italic", 'R', "", "SIF", "fixed"},
    {"ppDetailBand3", "ppDBText38", "text", 0.265, 0.265, 44.979, 3.44, "8 bold italic", 'L', "", "DESCRICAO",
     "autosize"},
    {"ppDetailBand3", "ppDBText40", "text", 48.948, 0, 24.606, 3.44, "8", 'L', "", "RASTREABILIDADE", ""},
    {"ppDetailBand3", "ppDBText45", "text", 77.254, 0.265, 17.198, 3.44, "8", 'L', "", "HABILITACAO", ""},
    {"ppDetailBand3", "ppDBText41", "text", 101.066, 0.265, 16.669, 3.44, "8", 'L', "", "DATA_ABATE", ""},
    {"ppDetailBand3", "ppDBText42", "text", 124.085, 0.265, 16.669, 3.44, "8", 'L', "", "DATA_PRODUCAO", ""},
    {"ppDetailBand3", "ppDBText43", "text", 144.719, 0.265, 11.113, 3.44, "8", 'R', F0, "TOTAL", ""},
    {"ppDetailBand3", "ppDBText44", "text", 158.212, 0.265, 15.346, 3.44, "8", 'R', F3, "PESO", ""},
    {"ppDetailBand3", "ppDBText3", "text", 175.419, 0.265, 8.731, 3.44, "8", 'R', "", "SIF", ""},
    {"ppGroupFooterBand2", "ppLine8", "line", 0, 0, 184.6, 1.588, "", 'L', "", "", ""},
    {"ppGroupFooterBand2", "ppDBCalc4", "total", 138.634, 0, 17.198, 4.498, "7 bold", 'R', F0, "TOTAL",
     "reset=ppGroup2"},
    {"ppGroupFooterBand2", "ppDBCalc5", "total", 158.212, 0, 15.875, 4.498, "7 bold", 'R', F3, "PESO",
     "reset=ppGroup2"},
    {"ppSummaryBand2", "ppLine5", "line", 0, 0, 184.6, 1.588, "", 'L', "", "", ""},
    {"ppSummaryBand2", "ppLabel27", "label", 0.794, 1.852, 21.166, 3.44, "8 bold italic", 'L', "", "TOTAL GERAL", ""},
    {"ppSummaryBand2", "ppDBCalc6", "total", 138.634, 2.117, 17.198, 4.498, "8 bold", 'R', F0, "TOTAL", ""},
    {"ppSummaryBand2", "ppDBCalc7", "total", 156.889, 2.117, 17.198, 4.498, "8 bold", 'R', F3, "PESO", ""},
    {"ppSummaryBand2", "ppLine7", "line", 0, 5.565, 184.6, 1.588, "", 'L', "", "", ""},
};

struct PipelineRow {
    const char* name;
    // The third pipeline has a user name that differs from its own name, so the two are kept
    // apart.
    const char* user;
    const char* source;
    const char* dataset;
    // The order matters beyond the comparison with the layout: the fixture makes its columns from
    // this list, and its rows give their values by position.
    const char* fields;
};

// The fixture uses these rows by index: 0 is the production data, 1 the entries and 2 the totals
// by qualification. Moving a row would give datasets the wrong columns.
const PipelineRow kPipelines[] = {
    {"PipelineRelatorio", "PipelineRelatorio", "DS_Relatorio", "cds_Relatorio",
     "SIF,CODIGO_RASTREABILIDADE,REFERENCIA_RASTREABILIDADE,VOLUME,PESO,MEDIA_VOLUME,MEDIA_PECAS,DATA_PRODUCAO,"
     "CODIGO_PRODUTO,DESCRICAO_PRODUTO,CONSERVACAO,HABILITACAO,TIPO_PROCESSO,PROCESSO,NOME_USUARIO,QUANTIDADE,OP,"
     "DESTINO"},
    {"ppBDEPipeline1", "ppBDEPipeline1", "DS_RelEntradas", "cds_RelEntradas",
     "DESCRICAO,OP,RASTREABILIDADE,DATA_ABATE,DATA_PRODUCAO,CERTIFICADO_SANITARIO,TOTAL,PESO,SIF"},
    {"ppRelEntrTotalPorHabilit", "RelEntrTotalPorHabilit", "DS_RelEntrTotalPorHabilit", "cds_RelEntrTotalPorHabilit",
     "DESCRICAO,RASTREABILIDADE,DATA_ABATE,DATA_PRODUCAO,CERTIFICADO_SANITARIO,HABILITACAO,TOTAL,PESO,SIF"},
};

// ---------------------------------------------------------------------------
// What the loaded model says, in the same terms as the tables.

const char* kindName(ElementKind k) {
    // Indexed by the value of the enumerator, so the names must follow the order of ElementKind. A
    // new kind needs its name at the same position.
    static const char* names[] = {"label", "text",  "memo",  "total",  "variable",
                                  "line",  "shape", "image", "region", "subreport"};
    return names[static_cast<int>(k)];
}

const char* bandKindName(BandKind k) {
    // The same rule as above, for BandKind.
    static const char* names[] = {"pageHeader", "title", "header", "detail", "footer", "summary", "pageFooter"};
    return names[static_cast<int>(k)];
}

QString fontText(const FontSpec& f) {
    // Builds the words in the order the tables use, as in "7 bold italic". An underlined font
    // gives a word that no row contains, so it fails the comparison.
    return QString::number(f.size) + (f.bold ? " bold" : "") + (f.italic ? " italic" : "") +
           (f.underline ? " underline" : "");
}

// Rests on the order of ElementKind: the kinds with text come first and end with SystemVariable.
bool hasText(ElementKind k) { return k <= ElementKind::SystemVariable; }

QStringList notesOf(const Element& e, const QString& region) {
    QStringList n;
    if (!region.isEmpty()) n << "in=" + region;
    // Labels normally size to their text, so the exception is noted. For the other kinds it is the
    // reverse, and sizing to the text is what gets a note.
    if (e.kind == ElementKind::Label && !e.autoSize) n << "fixed";
    if (e.kind != ElementKind::Label && e.autoSize) n << "autosize";
    if (e.kind == ElementKind::Shape) n << "fill=" + e.color.name();
    if (e.stretchWithParent) n << "stretch";
    if (e.reprintOnOverflow) n << "reprint";
    if (!e.resetGroup.isEmpty()) n << "reset=" + e.resetGroup;
    if (!e.shiftRelativeTo.isEmpty()) n << "shift=" + e.shiftRelativeTo;
    if (e.subreport) n << "pipeline=" + e.subreport->pipeline << "report=" + e.subreport->name;
    // No row lists "keepAspect" or "hidden", so an element with either of them does not match its
    // row.
    if (e.keepAspect) n << "keepAspect";
    if (!e.visible) n << "hidden";
    // The test sorts the words of the table in the same way, which makes the comparison
    // independent of their order.
    n.sort();
    return n;
}

QString contentOf(const Element& e) {
    switch (e.kind) {
    case ElementKind::Label: return e.caption;
    case ElementKind::SystemVariable: return e.variable == SystemVariableKind::Date ? "date" : "page";
    // Lines, shapes and the other kinds without data come through here as well. Their field is
    // empty, like the content column of their rows.
    default: return e.field;
    }
}

struct Found {
    // Both pointers lead into the loaded report and do not own anything, so the report has to
    // outlive the map.
    const Band* band;
    const Element* element;
    // The name of the element that contains this one; empty when it lies directly in the band.
    QString region;
};

// Every element of every band, main and child reports, by name.
void collect(const Report& r, std::map<QString, Found>& out, std::map<QString, const Report*>* owners = nullptr) {
    for (const Band* b : r.bands()) {
        // Notes which report a band belongs to, so that a field can later be looked for in the
        // right pipeline.
        if (owners) (*owners)[b->name] = &r;
        // A std::function and not a plain lambda, because it has to call itself for the children
        // of a region.
        std::function<void(const std::vector<std::unique_ptr<Element>>&, const QString&)> walk =
            [&](const std::vector<std::unique_ptr<Element>>& list, const QString& region) {
                for (const auto& e : list) {
                    // The map is keyed by name alone, over the main and child reports together. A
                    // repeated name would overwrite the first element and hide it from the checks,
                    // so it is reported here.
                    EXPECT_EQ(out.count(e->name), 0u) << "repeated name " << e->name.toStdString();
                    out[e->name] = {b, e.get(), region};
                    walk(e->children, e->name);
                    // The elements of a child report belong to its own bands, so the search starts
                    // afresh there, with no region carried over.
                    if (e->subreport) collect(*e->subreport, out, owners);
                }
            };
        walk(b->elements, {});
    }
}

// Three decimals, as many as the tables give.
QString mmText(Um v) { return QString::number(toMm(v), 'f', 3); }

TEST(ReportLayout, EveryElementIsWhereTheTablesPutIt) {
    auto report = loadReport();
    // Points into the report above, which stays alive until the end of the test.
    std::map<QString, Found> found;
    collect(*report, found);
    std::set<QString> listed;
    for (const ElementRow& row : kElements) {
        SCOPED_TRACE(row.name);
        // Remembered for the reverse check after the loop.
        listed.insert(row.name);
        auto it = found.find(row.name);
        // The iterator is used right below, so the test has to stop here when the element is
        // missing.
        ASSERT_NE(it, found.end());
        const Element& e = *it->second.element;
        EXPECT_EQ(it->second.band->name, row.band);
        EXPECT_STREQ(kindName(e.kind), row.kind);
        // The table's millimetres go through the model's unit and back before they are compared,
        // so the rounding of that unit falls on both sides alike.
        EXPECT_EQ(
            QStringList({mmText(e.left), mmText(e.top), mmText(e.width), mmText(e.height)}),
            QStringList({mmText(mm(row.left)), mmText(mm(row.top)), mmText(mm(row.width)), mmText(mm(row.height))}));
        if (hasText(e.kind)) {
            EXPECT_EQ(e.font.family, "Arial");
            EXPECT_EQ(fontText(e.font), row.font);
            // For kinds with text this is the colour of the letters. For a shape the same member
            // is the fill, which notesOf reports.
            EXPECT_EQ(e.color, QColor(Qt::black));
        } else {
            EXPECT_STREQ(row.font, "");
        }
        EXPECT_EQ(e.align == Align::Left ? 'L' : e.align == Align::Center ? 'C' : 'R', row.align);
        EXPECT_EQ(e.format, row.format);
        EXPECT_EQ(contentOf(e), row.content);
        QStringList notes = QString(row.notes).split(' ', Qt::SkipEmptyParts);
        notes.sort();
        EXPECT_EQ(notesOf(e, it->second.region), notes);
        if (e.kind == ElementKind::Line) {
            // The tables have no column for the weight, because it is the same for all lines.
            EXPECT_DOUBLE_EQ(e.lineWeight, 0.75);
        }
    }
    // The other direction: an element that is in the layout and not in the tables.
    for (const auto& [name, f] : found) EXPECT_TRUE(listed.count(name)) << "not in the tables: " << name.toStdString();
}

TEST(ReportLayout, BandsGroupsAndPageAreThoseOfTheTables) {
    auto report = loadReport();
    EXPECT_EQ(report->name, "ppRelatorio");
    EXPECT_EQ(report->pipeline, "PipelineRelatorio");
    EXPECT_EQ(report->beforePrint, "ppRelatorioBeforePrint");
    EXPECT_EQ(report->page.width, mm(210));
    EXPECT_EQ(report->page.height, mm(297));
    for (Um m : {report->page.marginTop, report->page.marginBottom, report->page.marginLeft, report->page.marginRight})
        EXPECT_EQ(m, mm(12.7));
    // 210 less two margins of 12.7 leaves 184.6.
    EXPECT_EQ(report->page.printableWidth(), mm(184.6));
    EXPECT_EQ(report->page.documentName, "Report");
    EXPECT_FALSE(report->title) << "the main report has no title band";

    // Bands in print order, report by report.
    std::map<QString, Found> found;
    std::map<QString, const Report*> owner;
    collect(*report, found, &owner);
    std::map<QString, std::vector<QString>> printOrder;
    auto bandNames = [](const Report& r) {
        std::vector<QString> out;
        for (const Band* b : r.bands()) out.push_back(b->name);
        return out;
    };
    printOrder["ppRelatorio"] = bandNames(*report);
    // A child report is reached through the element that holds it. Its own name is taken from the
    // model and not assumed.
    for (const char* sub : {"ppSubReport1", "ppSubRptRelEntrTotalPorHabilit"}) {
        const Report& child = *found.at(sub).element->subreport;
        printOrder[child.name] = bandNames(child);
    }
    std::map<QString, std::vector<QString>> expectedOrder;
    for (const BandRow& row : kBands) {
        SCOPED_TRACE(row.name);
        // Builds the expected order from the order of the rows in kBands.
        expectedOrder[row.report].push_back(row.name);
        // Has to stop the test when the band is missing: the lookups with [] below would insert a
        // null report and follow it.
        ASSERT_TRUE(owner.count(row.name));
        const Band* b = nullptr;
        // The search finds the band for certain, since collect filled the owners from these same
        // lists.
        for (const Band* x : owner[row.name]->bands())
            if (x->name == row.name) b = x;
        EXPECT_EQ(owner[row.name]->name, row.report);
        EXPECT_STREQ(bandKindName(b->kind), row.kind);
        EXPECT_EQ(b->height, mm(row.height));
        EXPECT_EQ(b->dynamic, row.dynamic);
        EXPECT_TRUE(b->visible);
        EXPECT_EQ(b->beforePrint, row.beforePrint);
        EXPECT_EQ(b->beforeGenerate, row.beforeGenerate);
    }
    // The loop below goes through the reports of the layout; the sizes catch a report that stands
    // in the tables alone.
    EXPECT_EQ(printOrder.size(), expectedOrder.size());
    for (const auto& [name, bands] : printOrder) EXPECT_EQ(bands, expectedOrder[name]) << name.toStdString();

    // Groups, outermost first.
    std::map<QString, std::vector<QString>> groupOrder;
    for (const GroupRow& row : kGroups) {
        SCOPED_TRACE(row.name);
        groupOrder[row.report].push_back(row.name);
        // The search starts at the main report and reaches the child reports as well: ppGroup2
        // belongs to ppChildReport2.
        const Group* g = report->findGroup(row.name);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->field, row.field);
        EXPECT_EQ(g->newPage, row.newPage);
        EXPECT_EQ(g->keepTogether, row.keepTogether);
        EXPECT_EQ(g->reprintHeader, row.reprintHeader);
        EXPECT_EQ(g->footerWhenSingle, row.footerWhenSingle);
        // Both bands are followed right below, so a group without one of them ends the test.
        ASSERT_TRUE(g->header && g->footer);
        EXPECT_EQ(g->header->name, row.header);
        EXPECT_EQ(g->footer->name, row.footer);
    }
    auto names = [](const Report& r) {
        std::vector<QString> out;
        for (const Group& g : r.groups) out.push_back(g.name);
        return out;
    };
    EXPECT_EQ(names(*report), groupOrder["ppRelatorio"]);
    // ppChildReport1 has no row in kGroups. The lookup then gives an empty list, which says that
    // this child must have no groups.
    EXPECT_EQ(names(*found.at("ppSubReport1").element->subreport), groupOrder["ppChildReport1"]);
    EXPECT_EQ(names(*found.at("ppSubRptRelEntrTotalPorHabilit").element->subreport), groupOrder["ppChildReport2"]);
}

// The pipelines are declared in the file's comments, one line each.
std::map<QString, PipelineRow> declaredPipelines(std::map<QString, QStringList>& fields) {
    // The five captures are name, user, source, dataset and fields. The multiline option lets the
    // anchors match at every line of the text instead of at its two ends.
    static const QRegularExpression rx(
        R"RX(^# pipeline (\S+) user="([^"]*)" source=(\S+) dataset=(\S+) fields=(\S+)$)RX",
        QRegularExpression::MultilineOption);
    std::map<QString, PipelineRow> out;
    // PipelineRow holds bare pointers, so the text behind them must outlive this call. The list is
    // static for that reason and grows with each call.
    static std::vector<QByteArray> keep;
    for (auto it = rx.globalMatch(layoutText()); it.hasNext();) {
        const auto m = it.next();
        // All five are stored before a pointer is taken, because the list may move its items while
        // it grows. Later growth moves the byte arrays but not the characters they own, so the
        // pointers handed out stay good.
        for (int i = 1; i <= 5; ++i) keep.push_back(m.captured(i).toUtf8());
        const auto* base = keep.data() + keep.size() - 5;
        out[m.captured(1)] = {base[0].constData(), base[1].constData(), base[2].constData(), base[3].constData(),
                              base[4].constData()};
        // The same field list once more, split up for the lookups by name.
        fields[m.captured(1)] = m.captured(5).split(',');
    }
    return out;
}

TEST(ReportLayout, PipelinesCarryTheirFieldListsAndEveryFieldUsedIsInItsPipeline) {
    std::map<QString, QStringList> fields;
    const auto declared = declaredPipelines(fields);
    // The loop below goes through the pipelines of the table, so an extra one in the layout shows
    // up here.
    ASSERT_EQ(declared.size(), std::size(kPipelines));
    for (const PipelineRow& p : kPipelines) {
        SCOPED_TRACE(p.name);
        // Guards the at() that follows, which would throw.
        ASSERT_TRUE(declared.count(p.name));
        const PipelineRow& d = declared.at(p.name);
        EXPECT_STREQ(d.user, p.user);
        EXPECT_STREQ(d.source, p.source);
        EXPECT_STREQ(d.dataset, p.dataset);
        EXPECT_STREQ(d.fields, p.fields);
    }
    auto report = loadReport();
    std::map<QString, Found> found;
    std::map<QString, const Report*> owner;
    collect(*report, found, &owner);
    for (const auto& [name, f] : found) {
        // Labels, lines and shapes have no field and nothing to look up.
        if (f.element->field.isEmpty()) continue;
        // The pipeline is that of the report that owns the band. OP in ppDetailBand2 is looked for
        // in ppBDEPipeline1, although the main pipeline has a field of that name too.
        const QString pipeline = owner.at(f.band->name)->pipeline;
        EXPECT_TRUE(fields[pipeline].contains(f.element->field))
            << name.toStdString() << " in " << pipeline.toStdString();
    }
    // A group is placed by its header band, which tells which report and so which pipeline it
    // reads.
    for (const GroupRow& g : kGroups) EXPECT_TRUE(fields[owner.at(g.header)->pipeline].contains(g.field)) << g.name;
    // Declared, never printed.
    QStringList printed;
    // Pipeline and field are joined because the same field name occurs in several pipelines.
    // Elements without a field add a bare "pipeline." that matches nothing below.
    for (const auto& [name, f] : found) printed << owner.at(f.band->name)->pipeline + "." + f.element->field;
    for (const char* unused : {"PipelineRelatorio.REFERENCIA_RASTREABILIDADE", "PipelineRelatorio.MEDIA_VOLUME",
                               "PipelineRelatorio.MEDIA_PECAS", "PipelineRelatorio.TIPO_PROCESSO",
                               "ppRelEntrTotalPorHabilit.CERTIFICADO_SANITARIO"})
        EXPECT_FALSE(printed.contains(unused)) << unused;
}

// ---------------------------------------------------------------------------
// Generation over small datasets, read back from the PDF.

Variant day(int d) { return Variant::dateTime(db::DateTime::fromParts(2024, 3, d)); }

std::vector<db::Column> columns(const char* list) {
    std::vector<db::Column> out;
    // Gives the names alone; the values in the rows bring their own types.
    for (const QString& n : QString(list).split(',')) out.push_back(db::Column{n.toStdString()});
    return out;
}

// The page margins in millimetres. Added to a position from the layout they give the position on
// the paper, which is what the words read from the PDF carry.
constexpr double kLeft = 12.7, kTop = 12.7;
// The page footer stands on the bottom margin, so its top is at 297 - 12.7 - 24.077 = 260.223 mm.
constexpr double kFooterTop = 297 - 12.7 - 24.077;

// SetUp ties the report to three datasets and attaches the handlers. A test then fills relatorio,
// chooses the entries through agrupar, entriesOf and totalsOf, calls generatePdf and looks up
// words by page and position. The two entry datasets are not filled by the test: a handler fills
// them for each order while the report is being generated.
class Generated : public ::testing::Test {
protected:
    std::unique_ptr<Report> report = loadReport();
    db::Dataset relatorio, entradas, totais;
    // False prints the itemised entries, true the totals by qualification.
    bool agrupar = false;
    // The rows of both entry blocks for a given order. Tests put their own functions here to get
    // other lengths or weights.
    std::function<std::vector<std::vector<Variant>>(int)> entriesOf = entries, totalsOf = totalsByQualification;
    int beforePrintCalls = 0;
    QStringList ordersGenerated;
    QTemporaryDir dir;
    std::shared_ptr<Document> doc;
    std::vector<Word> words;

    void SetUp() override {
        // The datasets are still empty here. The report is given their addresses, so rows assigned
        // later are seen without binding again.
        report->bindPipeline("PipelineRelatorio", &relatorio);
        report->bindPipeline("ppBDEPipeline1", &entradas);
        report->bindPipeline("ppRelEntrTotalPorHabilit", &totais);
        // Stand-ins for the form's handlers: what they change, in the way they change it.
        report->on("ppRelatorioBeforePrint", [this](Event& e) {
            // Counted to show that the handler runs once for the whole report, and not once per
            // page or order.
            ++beforePrintCalls;
            e.report.element("ppLabel20").setCaption("Linha de Produção: <Todas>");
            e.report.element("ppLabel24").setCaption("Data Produção: 01/03/2024 A 31/03/2024");
        });
        report->on("ppGroupHeaderBand3BeforeGenerate", [this](Event& e) {
            // The production data stand on a row of the order whose header is about to be
            // generated.
            const int op = relatorio.field("OP").toInt32();
            ordersGenerated << QString::number(op);
            // Both datasets are filled before the band is generated, because the sub-reports
            // inside it read them. Later would print the entries of the order before.
            entradas.assign(columns(kPipelines[1].fields), entriesOf(op));
            totais.assign(columns(kPipelines[2].fields), totalsOf(op));
            // The two sub-reports have the same place in the layout, so exactly one of them is
            // made visible.
            e.report.element("ppSubReport1").visible = !agrupar;
            e.report.element("ppSubRptRelEntrTotalPorHabilit").visible = agrupar;
        });
        report->on("ppDetailBand2BeforePrint", [this](Event& e) {
            const QString d = QString::fromStdString(entradas.field("DESCRICAO").toString());
            // Set again for every row, in both directions; otherwise the size of one row would
            // stay for the next. TRASEIRO has 8 characters and gets size 8, PONTA DE AGULHA has 15
            // and gets size 6.
            e.report.element("ppDBMemoDescricaoMP").setFontSize(d.size() < 11 ? 8 : 6);
        });
    }

    // The totals expected from these two rows are 40 + 1150 = 1.190 pieces and 3200.5 + 800.25 =
    // 4.000,750 of weight. One description is short and the other long, for the two font sizes.
    static std::vector<std::vector<Variant>> entries(int op) {
        // DESCRICAO,OP,RASTREABILIDADE,DATA_ABATE,DATA_PRODUCAO,CERTIFICADO_SANITARIO,TOTAL,PESO,SIF
        return {{v("TRASEIRO"), v(op), v("R-1"), day(1), day(2), v("C-1"), v(40), v(3200.5), v("SIF 1")},
                {v("PONTA DE AGULHA"), v(op), v("R-2"), day(1), day(2), v("C-2"), v(1150), v(800.25), v("SIF 1")}};
    }
    // Two groups by DESCRICAO: DIANTEIRO with 11 + 22 = 33 pieces and TRASEIRO with 5, together
    // 38. The weights are 300 and 50, together 350.
    static std::vector<std::vector<Variant>> totalsByQualification(int op) {
        // DESCRICAO,RASTREABILIDADE,DATA_ABATE,DATA_PRODUCAO,CERTIFICADO_SANITARIO,HABILITACAO,TOTAL,PESO,SIF
        Q_UNUSED(op);
        return {{v("DIANTEIRO"), v("R-1"), day(1), day(2), v("C-1"), v("CHINA"), v(11), v(100.0), v("SIF 1")},
                {v("DIANTEIRO"), v("R-2"), day(1), day(2), v("C-2"), v("UE"), v(22), v(200.0), v("SIF 1")},
                {v("TRASEIRO"), v("R-3"), day(1), day(2), v("C-3"), v("CHINA"), v(5), v(50.0), v("SIF 1")}};
    }

    // One production row; OP 101 has two qualifications and three destinations,
    // OP 102 runs over two pages, OPs 103 to 110 hold one row each.
    static std::vector<Variant> row(int op, const char* habilitacao, const char* destino, int quantidade, int volume,
                                    double peso, const char* descricao = "PICANHA") {
        // SIF,CODIGO_RASTREABILIDADE,REFERENCIA_RASTREABILIDADE,VOLUME,PESO,MEDIA_VOLUME,MEDIA_PECAS,DATA_PRODUCAO,
        // CODIGO_PRODUTO,DESCRICAO_PRODUTO,CONSERVACAO,HABILITACAO,TIPO_PROCESSO,PROCESSO,NOME_USUARIO,QUANTIDADE,OP,DESTINO
        return {v(QString("SIF %1").arg(op)),
                v("0101.2403"),
                v(1),
                v(volume),
                v(peso),
                v(1.0),
                v(1.0),
                day(2),
                v(1234),
                v(descricao),
                v("CONGELADO"),
                v(habilitacao),
                v(1),
                v(QString("DESOSSA %1").arg(op)),
                v("MARIA"),
                v(quantidade),
                v(op),
                v(destino)};
    }
    void fillMain() {
        // The totals of order 101 are 1200 + 34 + 10 + 7 = 1.251 pieces, 30 + 2 + 1 + 3 = 36
        // volumes and 1234.5 + 10.25 + 5 + 70 = 1.319,750 of weight. Rows of one order,
        // qualification and destination must stay together, since the groups break whenever the
        // value changes.
        std::vector<std::vector<Variant>> rows = {
            row(101, "CHINA", "MI", 1200, 30, 1234.5),
            row(101, "CHINA", "MI", 34, 2, 10.25),
            row(101, "CHINA", "HONG KONG", 10, 1, 5,
                "CONTRA FILE COM CAPA DE GORDURA PADRAO EXPORTACAO EMBALADO A VACUO"),
            row(101, "UNIAO EUROPEIA", "ALEMANHA", 7, 3, 70),
        };
        // 70 rows of 4.233 mm make 296 mm, more than one page holds.
        for (int i = 0; i < 70; ++i) rows.push_back(row(102, "CHINA", "MI", 1, 1, 1));
        // Eight orders of one page each. With one page for 101 and two for 102 the report has 11.
        for (int op = 103; op <= 110; ++op) rows.push_back(row(op, "CHINA", "MI", 1, 1, 1));
        relatorio.assign(columns(kPipelines[0].fields), std::move(rows));
    }

    void generatePdf() {
        Generation g(*report);
        // Fixed so that numbers read 1.234,500 on any machine.
        g.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
        // Fixed too, so that the footer shows 05/03/2024 on any day.
        g.today = QDate(2024, 3, 5);
        const QString file = dir.filePath("report.pdf");
        exportPdf(g, file);
        // Taken after the export, which is what generates the pages. The shared pointer keeps them
        // once the local generation is gone.
        doc = g.document();
        // Replaces the words of an earlier run, so a test that generates twice looks at its latest
        // report.
        words = readPdf(file);
    }

    // Pages count from 1 and the text must be a whole word as the PDF gives it: "Linha" is found
    // on its own, "Linha de" is not, and a colon belongs to the word before it.
    std::vector<Word> on(int page, const QString& text) const {
        std::vector<Word> out;
        for (const Word& w : words)
            if (w.page == page && w.text == text) out.push_back(w);
        return out;
    }
    // For a word that must occur exactly once on its page.
    Word one(int page, const QString& text) const { return only(on(page, text), page, text); }
    // The word on the line whose top is at y (mm), or right of x on that line.
    Word at(int page, const QString& text, double y, double xFrom = 0) const {
        std::vector<Word> f;
        for (const Word& w : on(page, text))
            if (std::abs(w.y0 - y) < 1 && w.x0 >= xFrom) f.push_back(w);
        return only(f, page, text);
    }
    Word lastOnLine(int page, double y) const {
        // Starts left of the paper, so the first word on the line replaces it. With nothing on
        // that line the text comes back empty.
        Word last{page, {}, -1, -1, -1, -1};
        for (const Word& w : words)
            if (w.page == page && std::abs(w.y0 - y) < 1 && w.x1 > last.x1) last = w;
        return last;
    }
    static Word only(const std::vector<Word>& f, int page, const QString& text) {
        EXPECT_EQ(f.size(), 1u) << text.toStdString() << " on page " << page;
        // Without a match the coordinates are -1, so the comparisons that follow fail one by one
        // instead of reading an empty list.
        return f.empty() ? Word{page, text, -1, -1, -1, -1} : f.front();
    }
};

TEST_F(Generated, PositionsOnTheFirstPageAreThoseOfTheLayout) {
    fillMain();
    generatePdf();
    ASSERT_EQ(doc->pageCount(), 11);
    EXPECT_EQ(beforePrintCalls, 1);
    // Each order is generated once and in the order of the rows; 102 appears a single time
    // although it takes two pages.
    EXPECT_EQ(ordersGenerated.join(','), "101,102,103,104,105,106,107,108,109,110");

    // Page header.
    EXPECT_NEAR(at(1, "101", kTop + 3.44).x1, kLeft + 53.446 + 131.234, kTol);  // "DESOSSA 101", right-aligned
    EXPECT_NEAR(at(1, "101", kTop + 3.44).y0, kTop + 3.44, kTol);
    EXPECT_NEAR(one(1, "Linha").x0, kLeft + 2.117, kTol);
    EXPECT_NEAR(one(1, "Linha").y0, kTop + 19.315, kTol);
    EXPECT_NEAR(one(1, "<Todas>").y0, kTop + 19.315, kTol);  // the caption grew to the right
    EXPECT_NEAR(one(1, "R20").x1, kLeft + 175.684 + 7.112, kTol);
    EXPECT_NEAR(one(1, "Destino:").x0, kLeft + 16.933, kTol);

    // Entries block at the top of ppGroupHeaderBand3, right under the page header.
    const double group3 = kTop + 49.213;
    // The sub-report starts 1.323 mm down its band: 12.7 + 49.213 + 1.323 = 63.236.
    const double entries = group3 + 1.323;
    const Word titulo = one(1, "Entradas");
    EXPECT_NEAR(titulo.x0, kLeft + 0.265, kTol);
    EXPECT_NEAR(titulo.y0, entries + 3.969, kTol);
    EXPECT_NEAR(one(1, "Certificado").x0, kLeft + 79.093, kTol);
    // Below the title band of 8.731, and 0.265 down the first detail band.
    EXPECT_NEAR(one(1, "R-1").y0, entries + 8.731 + 0.265, kTol);
    // One detail band of 4.233 further down than the first entry.
    EXPECT_NEAR(one(1, "R-2").y0, entries + 8.731 + 4.233 + 0.265, kTol);
    EXPECT_NEAR(one(1, "3.200,500").x1, kLeft + 159.014 + 16.404, kTol);
    EXPECT_NEAR(one(1, "1.190").x1, kLeft + 148.951 + 9.258, kTol);  // entries total of pieces
    EXPECT_NEAR(one(1, "4.000,750").x1, kLeft + 157.679 + 17.727, kTol);
    // The totals stand below the last entry and do not share its line.
    EXPECT_GT(one(1, "4.000,750").y0, one(1, "R-2").y1);

    // Column headings below the entries block, keeping their 0.265 mm gap.
    const double grown = 8.731 + 2 * 4.233 + 5.821 - 3.969;
    // The layout keeps 3.969 mm for the sub-report, and it takes 8.731 + 8.466 + 5.821 = 23.018.
    // The headings move down by the difference of 19.049, because their region is tied to the one
    // with the sub-reports.
    EXPECT_NEAR(one(1, "Descrição").y0, group3 + 10.847 + grown, kTol);
    EXPECT_NEAR(one(1, "Descrição").x0, kLeft + 12.7, kTol);
    EXPECT_NEAR(one(1, "Volume").x0, kLeft + 94.721, kTol);

    // Qualification, detail rows, destination and order totals.
    const double group4 = group3 + 16.14 + grown;
    // One heading for the second qualification; the three CHINA rows before it likewise share a
    // single one, although they go to two destinations.
    EXPECT_EQ(on(1, "UNIAO").size(), 1u);
    const Word china = one(1, "CHINA");
    EXPECT_NEAR(china.y0, group4 + 0.794, kTol);
    EXPECT_NEAR(china.x0, kLeft, kTol);
    // The first detail row: the heading of the qualification starts at 97.102 mm and is 4.498
    // high, which gives 101.6.
    const double detail = group4 + 4.498;
    EXPECT_NEAR(one(1, "1.234,500").y0, detail, kTol);
    EXPECT_NEAR(one(1, "1.234,500").x1, kLeft + 109.009 + 14.552, kTol);
    EXPECT_NEAR(one(1, "1.200").x1, kLeft + 86.784 + 7.144, kTol);
    // The product code is the same in all rows, so the first match is taken. It reads 1234 without
    // a point because the field has no number format, which also keeps it apart from the total
    // 1.234.
    EXPECT_NEAR(on(1, "1234").at(0).x1, kLeft + 0.529 + 11.377, kTol);
    // A centred text has no fixed edge. Its two edges add up to twice the centre of the box, and
    // the tolerance is doubled because both edges count.
    EXPECT_NEAR(on(1, "0101.2403").at(0).x0 + on(1, "0101.2403").at(0).x1, 2 * kLeft + 2 * 59.796 + 26.458, 2 * kTol);
    // Destination MI: 1200 + 34 pieces.
    const Word mi = one(1, "1.234");
    EXPECT_NEAR(mi.x1, kLeft + 76.731 + 17.198, kTol);
    // Two rows of 4.233 and then 0.53 down the footer of the group.
    EXPECT_NEAR(mi.y0, detail + 2 * 4.233 + 0.53, kTol);
    EXPECT_NEAR(one(1, "1.244,750").x1, kLeft + 109.007 + 14.552, kTol);
    // The long description wrapped: its row is taller, its weight stayed on the first line.
    const Word contra = one(1, "CONTRA");
    // The total of the destination HONG KONG also reads 5,000, so the weight is looked for on the
    // line of its description.
    EXPECT_NEAR(at(1, "5,000", contra.y0).x1, kLeft + 109.009 + 14.552, kTol);
    EXPECT_GT(one(1, "VACUO").y0, contra.y0 + 2);
    // Order totals: right edges on the detail columns they sum.
    const Word total = only(
        [&] {
            std::vector<Word> f;
            // The word also opens "TOTAL DO DESTINO:", which starts further right, at 5.027. The
            // left edge picks out the line with the order totals.
            for (const Word& w : on(1, "TOTAL"))
                if (std::abs(w.x0 - (kLeft + 0.794)) < kTol) f.push_back(w);
            return f;
        }(),
        1, "TOTAL");
    // 93.928 is the right edge of the pieces in the detail, 86.784 + 7.144. The next two are made
    // the same way: 94.721 + 13.758 = 108.479 and 109.009 + 14.552 = 123.561.
    EXPECT_NEAR(one(1, "1.251").x1, kLeft + 93.928, kTol);
    EXPECT_NEAR(one(1, "1.251").y0, total.y0, kTol);
    EXPECT_NEAR(one(1, "36").x1, kLeft + 108.479, kTol);
    EXPECT_NEAR(one(1, "1.319,750").x1, kLeft + 123.561, kTol);
    EXPECT_EQ(on(1, "DESTINO:").size(), 3u);  // one per destination group

    // Page footer.
    EXPECT_NEAR(one(1, "Pag.:").x0, kLeft + 170.392, kTol);
    EXPECT_NEAR(one(1, "Pag.:").y0, kFooterTop + 19.844, kTol);
    EXPECT_NEAR(one(1, "MARIA").x0, kLeft + 79.375, kTol);
    EXPECT_NEAR(one(1, "Inspetor").y0, kFooterTop + 13.229, kTol);
}

TEST_F(Generated, EveryPageHasTheHeaderAndFooterAndEachOrderItsOwnPage) {
    fillMain();
    generatePdf();
    ASSERT_EQ(doc->pageCount(), 11);
    // The order expected on each page, with 102 on its two pages.
    const char* processOf[] = {"101", "102", "102", "103", "104", "105", "106", "107", "108", "109", "110"};
    for (int p = 1; p <= 11; ++p) {
        SCOPED_TRACE(p);
        EXPECT_NEAR(one(p, "R20").x1, kLeft + 175.684 + 7.112, kTol);
        // One process line per page. The continuation page of order 102 has it too, since it
        // belongs to the page header.
        EXPECT_EQ(on(p, "DESOSSA").size(), 1u);
        EXPECT_NEAR(at(p, processOf[p - 1], kTop + 3.44).x1, kLeft + 53.446 + 131.234, kTol);
        // The number keeps its left edge whatever its digits, clear of the label.
        const Word last = lastOnLine(p, kFooterTop + 19.844);
        EXPECT_EQ(last.text, QString::number(p));
        EXPECT_NEAR(last.x0, kLeft + 179.209, kTol);
        EXPECT_NEAR(one(p, "Pag.:").x0, kLeft + 170.392, kTol);
        // At least a millimetre of white between the label and the number.
        EXPECT_GT(last.x0, one(p, "Pag.:").x1 + 1);
        EXPECT_NEAR(one(p, "05/03/2024").x0, kLeft + 144.992, kTol);
    }
    // Page 9,999 still ends inside the paper's right margin.
    EXPECT_LT(kLeft + 179.209 + toMm(textWidth(FontSpec{"Arial", 9}, u"9999")), 210 - 10);
    // No footer item is cut at its box: page numbers and the date are whole.
    for (int i = 0; i < doc->pageCount(); ++i)
        for (const Item& it : doc->page(i)->items)
            if (it.text == QString::number(i + 1) || it.text == "05/03/2024") {
                // The pages of the document count from 0 and the printed numbers from 1, hence the
                // i + 1 above. The items are looked at here because the clipping flag is theirs
                // and not part of the words.
                EXPECT_FALSE(it.flags & ClipToBox) << it.text.toStdString();
            }
    // The continuation of OP 102 shows the page header and rows, not the entries nor the headings.
    EXPECT_EQ(on(2, "Entradas").size(), 1u);
    EXPECT_EQ(on(2, "Descrição").size(), 1u);
    EXPECT_EQ(on(3, "Entradas").size(), 0u);
    EXPECT_EQ(on(3, "Descrição").size(), 0u);
    // The result is dropped because the call itself is the check: it fails unless exactly one
    // PICANHA stands right under the page header.
    at(3, "PICANHA", kTop + 49.213);
    // The order's totals (destination and order, 70 rows) close it on its second page.
    EXPECT_EQ(on(2, "70").size(), 0u);
    // Pieces and volumes are 70 each, and both are printed in the destination footer and in the
    // order footer. The weight is printed once in each, which gives the two of the next check.
    EXPECT_EQ(on(3, "70").size(), 4u);
    EXPECT_EQ(on(3, "70,000").size(), 2u);
}

TEST_F(Generated, TheOptionSwapsTheEntriesBlockForTheTotalsByQualification) {
    fillMain();
    // Read by the handler during generation, so it has to be set before generatePdf.
    agrupar = true;
    generatePdf();
    EXPECT_EQ(on(1, "Certificado").size(), 0u);
    EXPECT_EQ(on(1, "Habilitação").size(), 1u);
    // From one text down to the other: the rest of the title below its heading, a group header,
    // three rows, two group footers, the second group header and the label's own top. Together
    // 4.498 + 0.265 + 13.494 + 9.526 + 0.265 + 1.852 = 29.9 mm.
    EXPECT_NEAR(one(1, "GERAL").y0 - one(1, "Habilitação").y0,
                7.673 - 3.175 + 0.265 + 3 * 4.498 + 2 * 4.763 + 0.265 + 1.852, kTol);
    // Group footers of ppGroup2: DIANTEIRO 11 + 22, TRASEIRO 5; summary 38.
    EXPECT_NEAR(one(1, "33").x1, kLeft + 138.634 + 17.198, kTol);
    EXPECT_NEAR(one(1, "38").x1, kLeft + 138.634 + 17.198, kTol);
    EXPECT_NEAR(one(1, "300,000").x1, kLeft + 158.212 + 15.875, kTol);
    // The general total has a narrower place than the group totals and ends further left, so its
    // right edge is worked out from its own box.
    EXPECT_NEAR(one(1, "350,000").x1, kLeft + 156.889 + 17.198, kTol);
    // The headings follow the taller block.
    const double grown = 7.673 + 2 * 0.265 + 3 * 4.498 + 2 * 4.763 + 7.408 - 3.969;
    // This block moves the headings down by 34.662 mm, against the 19.049 of the itemised one.
    EXPECT_NEAR(one(1, "Descrição").y0, kTop + 49.213 + 10.847 + grown, kTol);
}

TEST_F(Generated, EntryDescriptionsTakeTheFontSizeTheirHandlerSets) {
    fillMain();
    generatePdf();
    // Taken from the items of the document, which know their font. An item also holds a whole
    // description, where the PDF is read word by word.
    std::map<QString, double> sizes;
    for (const Item& it : doc->page(0)->items)
        if (it.kind == ItemKind::Text) sizes[it.text] = doc->fonts()[it.ref].size;
    EXPECT_EQ(sizes["TRASEIRO"], 8);
    EXPECT_EQ(sizes["PONTA DE AGULHA"], 6);
}

// Entries and qualification totals of any length, for the pagination cases.
std::vector<std::vector<Variant>> manyEntries(int op, int n) {
    // Descriptions alternate between a short and a long one, so the two font sizes mix as well.
    // The codes run from R-1 to R-n.
    std::vector<std::vector<Variant>> rows;
    for (int i = 1; i <= n; ++i) {
        // Every fifth certificate wraps to two or three lines.
        const QString cert =
            i % 5 ? QString("C-%1").arg(i)
                  : QString("CSN-%1 LOTE %2 RESFRIADO CAMARA %3 DOCA %4").arg(i).arg(op).arg(i % 3).arg(i % 7);
        rows.push_back({v(i % 2 ? "TRASEIRO" : "PONTA DE AGULHA"), v(op), v(QString("R-%1").arg(i)), day(1), day(2),
                        v(cert), v(10 + i), v(100.5 + i), v("SIF 1")});
    }
    return rows;
}
std::vector<std::vector<Variant>> manyTotals(const std::vector<std::pair<const char*, int>>& groups) {
    std::vector<std::vector<Variant>> rows;
    // Runs on from one group to the next, so a code such as R-0 occurs once in the whole list and
    // can be looked for by name.
    int k = 0;
    for (const auto& [descricao, n] : groups)
        for (int i = 0; i < n; ++i, ++k)
            rows.push_back({v(descricao), v(QString("R-%1").arg(k)), day(1), day(2), v("C"), v(i % 2 ? "CHINA" : "UE"),
                            v(5 + i), v(50.25 + i), v("SIF 1")});
    return rows;
}

TEST_F(Generated, AnEntriesGroupTallerThanAPageStartsUnderItsTitle) {
    relatorio.assign(columns(kPipelines[0].fields), {row(201, "CHINA", "MI", 1, 1, 1)});
    agrupar = true;
    totalsOf = [](int) { return manyTotals({{"TRASEIRO", 60}, {"DIANTEIRO", 3}}); };  // 60 rows: 270 mm
    generatePdf();
    ASSERT_GE(doc->pageCount(), 2);
    // The title and the group's first rows share page 1; the group breaks at the page end.
    EXPECT_EQ(one(1, "Habilitação").y0 < one(1, "R-0").y0, true);
    // With R-0 above this makes two rows under the title: the group starts on page 1 and is not
    // moved whole to page 2, although it asks to be kept together.
    EXPECT_EQ(on(1, "R-1").size(), 1u);
    const PageFaults f = checkPages(words, doc->pageCount());
    // The description of the faults is printed when there are some, which saves opening the PDF.
    EXPECT_EQ(f.total(), 0) << f.describe().toStdString();
}

// The title and the first group fit a page only if they stood 1.323 mm higher
// than the layout puts them on an order's first page: no page may close empty
// for them, and the title keeps its place; the group breaks at the page end.
TEST_F(Generated, AnEntriesGroupThatFitsOnlyHigherUpLeavesNoEmptyPage) {
    relatorio.assign(columns(kPipelines[0].fields),
                     {row(201, "CHINA", "MI", 1, 1, 1), row(202, "CHINA", "MI", 1, 1, 1)});
    agrupar = true;
    // The numbers are close on purpose. Title, group header, 41 rows and footer need 7.673 + 0.265
    // + 184.418 + 4.763 = 197.119 mm. Between page header and page footer there are 198.310, but
    // the block starts 1.323 lower and has 196.987. Other heights in the layout call for another
    // count of rows.
    totalsOf = [](int) { return manyTotals({{"TRASEIRO", 41}, {"DIANTEIRO", 3}}); };  // title and group: 197.1 mm
    generatePdf();
    const PageFaults f = checkPages(words, doc->pageCount());
    EXPECT_EQ(f.total(), 0) << f.describe().toStdString();
    ASSERT_EQ(on(1, "Habilitação").size(), 1u);
    // 12.7 + 49.213 + 1.323 + 3.175 = 66.411 mm, the place of the title on a page where nothing
    // was moved.
    EXPECT_NEAR(one(1, "Habilitação").y0, kTop + 49.213 + 1.323 + 3.175, kTol);
    EXPECT_EQ(on(1, "R-0").size(), 1u);
    // The second order's title stands where the first one's did.
    int titles = 0;
    for (int p = 2; p <= doc->pageCount(); ++p)
        for (const Word& w : on(p, "Habilitação")) {
            EXPECT_NEAR(w.y0, kTop + 49.213 + 1.323 + 3.175, kTol) << "page " << p;
            ++titles;
        }
    // The loop would pass without finding a title at all, so their number is checked too.
    EXPECT_EQ(titles, 1);
}

// Orders of several lengths with many qualifications and long entry lists: every
// page break falls somewhere else, and no heading may end a page alone.
TEST_F(Generated, NoHeadingEndsAPageAndNoTextOverlaps) {
    std::vector<std::vector<Variant>> rows;
    // One count for each of the orders 301 to 307, found by op - 301. Another order needs another
    // entry here.
    const int entriesCount[] = {3, 12, 25, 38, 41, 44, 47};
    // The remainders vary the lengths while each run stays the same. Order 301 has 12 + 1 = 13
    // qualifications, and the first of them has two rows because 301 % 4 is 1.
    for (int op = 301; op <= 307; ++op)
        for (int q = 0; q < 12 + op % 5; ++q)
            for (int r = 0; r <= (q * 7 + op) % 4; ++r)
                rows.push_back(
                    row(op, qPrintable(QString("HABILITACAO %1").arg(q, 2, 10, QChar('0'))),
                        r % 2 ? "MI" : "ARABIA SAUDITA", 3, 1, 12.5,
                        r == 1 ? "CONTRA FILE COM CAPA DE GORDURA PADRAO EXPORTACAO EMBALADO A VACUO" : "PICANHA"));
    relatorio.assign(columns(kPipelines[0].fields), std::move(rows));
    entriesOf = [&](int op) { return manyEntries(op, entriesCount[op - 301]); };
    totalsOf = [](int op) {
        // For order 301 the groups have 3 + 4 = 7, 40 - 2 = 38 and 8 rows.
        return manyTotals({{"TRASEIRO", 3 + op % 9}, {"PONTA DE AGULHA", 40 - op % 13}, {"DIANTEIRO", 8}});
    };
    // The same orders with both kinds of entries block, which break in different places.
    for (bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped entries" : "itemised entries");
        agrupar = grouped;
        generatePdf();
        // More than two pages per order on average. With fewer there would be too few page breaks
        // for the check to mean much.
        EXPECT_GT(doc->pageCount(), 14);
        const PageFaults f = checkPages(words, doc->pageCount());
        EXPECT_EQ(f.total(), 0) << f.describe().toStdString();
        // The order number of an entries row, printed again on a new page, is
        // never alone on its line: some text of the row goes on beside it.
        if (!grouped)
            for (const Word& op : words) {
                // Picks the order numbers of the entries by the right edge of their column, 12.7 +
                // 38.345 + 12.435 = 63.48 mm. Words in the page header are passed over.
                if (std::abs(op.x1 - (kLeft + 38.345 + 12.435)) > kTol || op.y0 < kTop + 49) continue;
                const bool beside = std::any_of(words.begin(), words.end(), [&](const Word& w) {
                    // Compares addresses and not texts, so the word itself is left out while an
                    // equal one elsewhere still counts.
                    return &w != &op && w.page == op.page && std::abs(w.y0 - op.y0) < 0.5;
                });
                EXPECT_TRUE(beside) << op.text.toStdString() << " alone on page " << op.page;
            }
    }
}

TEST_F(Generated, WeightsUpToAHundredMillionKilosReadWhole) {
    // The two weights add up to 99.999.999,999, so rows and totals both come close to the largest
    // number that has to fit.
    relatorio.assign(columns(kPipelines[0].fields),
                     {row(401, "CHINA", "MI", 4, 2, 60000000.0), row(401, "CHINA", "MI", 4, 2, 39999999.999)});
    entriesOf = [](int op) {
        return std::vector<std::vector<Variant>>{
            {v("TRASEIRO"), v(op), v("R-1"), day(1), day(2), v("C-1"), v(4), v(99999999.999), v("SIF 1")}};
    };
    totalsOf = [](int) {
        return std::vector<std::vector<Variant>>{
            {v("TRASEIRO"), v("R-1"), day(1), day(2), v("C"), v("CHINA"), v(4), v(99999999.999), v("SIF 1")}};
    };
    for (bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped entries" : "itemised entries");
        agrupar = grouped;
        generatePdf();
        // A single page, which the word counts below rely on.
        ASSERT_EQ(doc->pageCount(), 1);
        EXPECT_EQ(on(1, "60.000.000,000").size(), 1u);
        EXPECT_EQ(on(1, "39.999.999,999").size(), 1u);
        // Destination and order totals, the entries row and its total(s).
        EXPECT_EQ(on(1, "99.999.999,999").size(), grouped ? 5u : 4u);
        const PageFaults f = checkPages(words, 1);
        // Only overlaps matter here: a number too wide for its box would run into its neighbour.
        EXPECT_EQ(f.overlaps, QStringList());
    }
}

TEST_F(Generated, ColumnHeadingsAreNeverCut) {
    fillMain();
    generatePdf();
    for (const char* heading : {"Volume (cx)", "Conservação", "Produto"}) {
        SCOPED_TRACE(heading);
        const auto& items = doc->page(0)->items;
        // Compares the whole caption, so "Produto" does not match the "Produto: " of the page
        // header.
        const auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.text == heading; });
        ASSERT_NE(it, items.end());
        EXPECT_FALSE(it->flags & ClipToBox);
        // The box must be at least as wide as the text in its own font. The flag alone would not
        // show a caption that runs out of its box.
        EXPECT_GE(it->w, textWidth(doc->fonts()[it->ref], it->text));
    }
    // The last word ends where the whole caption ends, counted from the left edge of the label. A
    // cut caption would end earlier or lose the word.
    EXPECT_NEAR(one(1, "(cx)").x1, kLeft + 94.721 + toMm(textWidth(FontSpec{"Arial", 7, true, true}, u"Volume (cx)")),
                kTol);
}

TEST_F(Generated, NoRowsGiveOneBlankPage) {
    // The columns are given even so: it is the rows that are missing, not the fields.
    relatorio.assign(columns(kPipelines[0].fields), {});
    generatePdf();
    EXPECT_EQ(doc->pageCount(), 1);
    // Not even the page header is printed when there is no row.
    EXPECT_TRUE(words.empty());
    // The header of the order group is not generated either, so the entries are not asked for.
    EXPECT_TRUE(ordersGenerated.isEmpty());
}

// Page 1 as a picture, to be looked at; the build keeps it under screenshots/.
TEST_F(Generated, FirstPageRendersToPng) {
    fillMain();
    generatePdf();
    QDir().mkpath(R20_BINARY_DIR "/screenshots");
    const QString base = R20_BINARY_DIR "/screenshots/report-page1";
    QProcess p;
    // -f and -l limit the run to page 1, and -singlefile leaves out the page number that would
    // otherwise be added to the name. The picture is therefore found under base with .png.
    p.start("pdftoppm", {"-png", "-r", "100", "-f", "1", "-l", "1", "-singlefile", dir.filePath("report.pdf"), base});
    // Also false when the program could not be started, as on a machine without it.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    QImage img(base + ".png");
    ASSERT_FALSE(img.isNull());
    // 210 mm at 100 dots per inch are 826.8, so 827 pixels. The same factor turns the millimetres
    // below into pixels.
    EXPECT_EQ(img.width(), qRound(210 / 25.4 * 100));
    // The grey box of the report code sits where the header puts it.
    const QPoint grey(qRound((kLeft + 174.361 + 1) / 25.4 * 100), qRound((kTop + 37.042 + 5.8) / 25.4 * 100));
    // The point lies 1 mm inside the left edge and 5.8 mm down a box of 6.35 mm, left of the text
    // R20 and below it, so that the fill is hit and not a letter.
    EXPECT_EQ(img.pixelColor(grey), QColor("#eeeeee"));
    // The column headings show on their grey band, not under it.
    const Word heading = one(1, "Descrição");
    int dark = 0;
    // Counts dark pixels inside the box of the word. The grey of the band is far above the limit
    // of 128, so what is counted is the lettering; a shape drawn over it would leave none.
    for (int x = qRound(heading.x0 / 25.4 * 100); x <= qRound(heading.x1 / 25.4 * 100); ++x)
        for (int y = qRound(heading.y0 / 25.4 * 100); y <= qRound(heading.y1 / 25.4 * 100); ++y)
            dark += qGray(img.pixel(x, y)) < 128;
    EXPECT_GT(dark, 20);
    // A point just above the heading, to the right of "Código de", where the band has no text: the
    // grey must be there as well as the letters.
    EXPECT_EQ(img.pixelColor(qRound((kLeft + 100) / 25.4 * 100), qRound((heading.y0 - 1) / 25.4 * 100)),
              QColor("#efefef"));
}

}  // namespace
}  // namespace r20::banded
