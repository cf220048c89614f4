// The report as PDF/A-1b for archiving, read back with poppler's tools.
#include "FormSupport.h"

#include "reports/Planilha.h"
#include "support/PdfArchival.h"
#include "support/SheetReading.h"

using namespace r20::reports::testing;
using r20::testing::pdfDate;
using r20::testing::readPdfSelf;

namespace {

// Writes the report to a PDF in a temporary directory through the form, once in the archival kind
// and once in the default kind, and reads each file back to compare its metadata, output intent
// and font counts. The last test needs neither form nor file: it hands a bare document and a fixed
// time to the XMP generator and parses the packet it gets. The directory belongs to the fixture
// object, so the PDFs go away with the test that made them.
class PdfArquivamento : public FormularioNoPeriodo {
protected:
    QTemporaryDir dir;
};

TEST_F(PdfArquivamento, SaysWhatItIsWhoMadeItAndWhenWithEveryFontEmbedded) {
    const QString arquivo = dir.filePath(QStringLiteral("arquivo.pdf"));
    // Widened by a second on each side because PDF dates hold whole seconds: a file made at
    // 10:00:05.7 says 10:00:05, which is earlier than an exact start time.
    const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
    form->gerarPdf(arquivo, r20::banded::PdfKind::Archival);
    const QDateTime depois = QDateTime::currentDateTime().addSecs(1);
    const auto pdf = readPdfSelf(arquivo);

    EXPECT_EQ(pdf.version, QStringLiteral("1.4"));
    EXPECT_EQ(pdf.pdfaPart, QStringLiteral("1"));
    EXPECT_EQ(pdf.pdfaConformance, QStringLiteral("B"));
    EXPECT_TRUE(pdf.outputIntent);
    const QString titulo = QStringLiteral("R20 - Rastreabilidade - Sintese de Produção (Desossa)");
    EXPECT_EQ(pdf.title, titulo);
    EXPECT_EQ(pdf.xmpTitle, titulo);
    EXPECT_EQ(pdf.xmpAuthor, QStringLiteral("FIXTURE"));  // the user the footer prints
    // The packet and the information dictionary agree, as PDF/A asks.
    EXPECT_EQ(pdf.creator, QStringLiteral("R20"));
    EXPECT_EQ(pdf.xmpCreatorTool, pdf.creator);
    EXPECT_EQ(pdf.xmpProducer, pdf.producer);
    const QDateTime info = pdfDate(pdf.rawCreationDate);
    EXPECT_EQ(QDateTime::fromString(pdf.xmpCreateDate, Qt::ISODate), info)
        << pdf.xmpCreateDate.toStdString() << " / " << pdf.rawCreationDate.toStdString();
    EXPECT_GE(info, antes);
    EXPECT_LE(info, depois);
    // Without this, a PDF in which no font was found would pass the next check as 0 == 0.
    EXPECT_GT(pdf.fonts, 0);
    EXPECT_EQ(pdf.embeddedFonts, pdf.fonts);
    EXPECT_EQ(pdfPaginas(arquivo), 4);  // the same report as the ordinary PDF
}

// The author is the database user, not a field of the first row read: a
// period without production (one blank page) names him too, in both files.
TEST_F(PdfArquivamento, TheAuthorIsTheDatabaseUserAlsoWhenNothingIsFound) {
    form->dtDataInicio->setDate(QDate(1990, 1, 1));
    form->dtDataFim->setDate(QDate(1990, 1, 2));
    const QString arquivo = dir.filePath(QStringLiteral("vazio.pdf"));
    form->gerarPdf(arquivo, r20::banded::PdfKind::Archival);
    EXPECT_EQ(readPdfSelf(arquivo).xmpAuthor, QStringLiteral("FIXTURE"));
    EXPECT_EQ(pdfPaginas(arquivo), 1);
    const QString planilha = dir.filePath(QStringLiteral("vazio.xlsx"));
    form->gerarPlanilha(planilha, r20::reports::FormatoSaida::Xlsx);
    EXPECT_EQ(r20::testing::readXlsx(planilha).author, QStringLiteral("FIXTURE"));
}

TEST_F(PdfArquivamento, TheOrdinaryPdfIsNoPdfaButEmbedsItsFontsToo) {
    const QString arquivo = dir.filePath(QStringLiteral("comum.pdf"));
    form->gerarPdf(arquivo);
    const auto pdf = readPdfSelf(arquivo);
    EXPECT_TRUE(pdf.pdfaPart.isEmpty());
    EXPECT_FALSE(pdf.outputIntent);
    EXPECT_EQ(pdf.title, QStringLiteral("R20 - Rastreabilidade - Sintese de Produção (Desossa)"));
    EXPECT_GT(pdf.fonts, 0);
    EXPECT_EQ(pdf.embeddedFonts, pdf.fonts);
}

// Names that XML must escape reach the packet intact.
TEST(XmpArquivamento, EscapesAndLeavesOutAnUnknownAuthor) {
    r20::banded::Document doc;
    doc.documentTitle = QStringLiteral("A & B <R20> \"x\"");
    doc.documentAuthor = QStringLiteral("JOSÉ & CIA");
    // A fixed offset keeps the machine's time zone out of the result: 17:20:19 at -03:00 is
    // 20:20:19 in UTC, the two forms expected below.
    const QDateTime t(QDate(2024, 3, 11), QTime(17, 20, 19), Qt::OffsetFromUTC, -3 * 3600);
    const QString xmp = QString::fromUtf8(r20::banded::archivalXmp(doc, t));
    QXmlStreamReader x(xmp);
    QStringList textos;
    while (!x.atEnd())
        if (x.readNext() == QXmlStreamReader::StartElement && x.name() == u"li") textos << x.readElementText();
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    // Comparing the whole list also fixes the order, title before author, and rules out further
    // list items.
    EXPECT_EQ(textos, QStringList({doc.documentTitle, doc.documentAuthor}));
    EXPECT_TRUE(xmp.contains("<xmp:CreateDate>2024-03-11T17:20:19-03:00</xmp:CreateDate>")) << xmp.toStdString();
    doc.documentAuthor.clear();
    doc.documentTitle.clear();
    const QString semAutor = QString::fromUtf8(r20::banded::archivalXmp(doc, t.toUTC()));
    EXPECT_FALSE(semAutor.contains("dc:creator"));
    EXPECT_TRUE(semAutor.contains(">Report</rdf:li>"));  // the document's name stands for a missing title
    EXPECT_TRUE(semAutor.contains("2024-03-11T20:20:19Z"));
}

}  // namespace
