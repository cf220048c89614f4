// Tables written as XLSX and CSV and read back by independent readers.
#include "platform/sheets/Csv.h"
#include "platform/sheets/Xlsx.h"
#include "support/SheetReading.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace r20::sheets;
using r20::testing::readCsv;
using r20::testing::readXlsx;
using r20::testing::XlsxCell;

namespace {

// Holds the characters that force CSV quoting, namely quotes, the semicolon and a line break, plus
// an accented letter for the encoding.
const QString kAwkward = QStringLiteral("Açougue \"Boi; Gordo\"\nFilial 2");

// Sample table shared by the XLSX and CSV tests. In a column the number after the kind is the
// decimals and the flag asks for digit grouping: 0 with false gives the format 0, 3 with true
// gives #,##0.000.
Table amostra() {
    Table t;
    t.name = QStringLiteral("Produção");
    t.columns = {{QStringLiteral("O.P."), CellKind::Number, 0, false, 8},
                 {QStringLiteral("Data"), CellKind::Date, 0, false, 11},
                 {QStringLiteral("Destino"), CellKind::Text, 0, false, 30},
                 {QStringLiteral("Volume (cx)"), CellKind::Number, 0, true, 10},
                 {QStringLiteral("Peso"), CellKind::Number, 3, true, 12}};
    // The rows differ on purpose: a date at midnight, a date with a time, and a missing date. The
    // weight 33.300000000000004 shows whether a writer keeps the value or its rounded display, and
    // the last text looks like a formula.
    t.rows = {{5001.0, QDateTime(QDate(2024, 3, 11), QTime(0, 0)), kAwkward, 1234.0, 33.300000000000004},
              {5002.0, QDateTime(QDate(2024, 3, 12), QTime(6, 30)), QStringLiteral("MERCADO INTERNO"), 2.0, -5.0},
              {5003.0, std::monostate{}, QStringLiteral("=HYPERLINK(\"x\")"), 0.0, 10.25}};
    return t;
}

class Planilhas : public ::testing::Test {
protected:
    // Returns the path of the closed file, so the reader sees all of it on disk. A second call in
    // the same test overwrites it. The checks are EXPECT because ASSERT can't be used in a
    // function that returns a value.
    QString escreveXlsx(const std::vector<const Table*>& tabelas, const DocumentInfo& info = {}) {
        const QString nome = dir.filePath(QStringLiteral("p.xlsx"));
        QFile f(nome);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        writeXlsx(f, tabelas, info);
        f.close();
        return nome;
    }
    QByteArray escreveCsv(const Table& t, CsvFormat formato = {}) {
        // The Brazilian locale replaces whatever the caller set, so the expected decimal comma
        // doesn't depend on the machine; the caller's separator is kept.
        formato.locale = QLocale(QLocale::Portuguese, QLocale::Brazil);
        QFile f(dir.filePath(QStringLiteral("p.csv")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        writeCsv(f, t, formato);
        f.close();
        // Closing and opening again reads what reached the disk, not what was still buffered.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    QTemporaryDir dir;
};

// The second table has a heading and no rows, so the smallest sheet is checked along with the full
// one.
TEST_F(Planilhas, XlsxKeepsTypesFormatsAndAwkwardTexts) {
    const Table t = amostra();
    Table vazia;
    vazia.name = QStringLiteral("Entradas");
    vazia.columns = {{QStringLiteral("O.P."), CellKind::Number, 0, false, 8}};
    DocumentInfo info{QStringLiteral("Relatório R20"), QStringLiteral("FIXTURE"), QDateTime::currentDateTime()};
    const auto book = readXlsx(escreveXlsx({&t, &vazia}, info));

    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.title, QStringLiteral("Relatório R20"));
    EXPECT_EQ(book.author, QStringLiteral("FIXTURE"));
    const auto& s = book.sheets[0];
    EXPECT_EQ(s.name, QStringLiteral("Produção"));
    EXPECT_EQ(s.frozenPane, QStringLiteral("ySplit=1 state=frozen"));
    // Five columns and four rows, the heading included, give A1:E4.
    EXPECT_EQ(s.autoFilter, QStringLiteral("A1:E4"));
    ASSERT_EQ(s.rows.size(), 4u);
    ASSERT_EQ(s.rows[0].size(), 5u);
    EXPECT_EQ(s.rows[0][4].text, QStringLiteral("Peso"));

    const auto& r1 = s.rows[1];
    EXPECT_EQ(r1[0].kind, XlsxCell::Number);
    EXPECT_EQ(r1[0].number, 5001);
    EXPECT_EQ(r1[0].format, QStringLiteral("0"));
    EXPECT_EQ(r1[1].kind, XlsxCell::Number);
    EXPECT_EQ(r1[1].format, QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(r1[1].date(), QDate(2024, 3, 11));
    EXPECT_EQ(r1[2].kind, XlsxCell::Text);
    EXPECT_EQ(r1[2].text, kAwkward);
    EXPECT_EQ(r1[3].format, QStringLiteral("#,##0"));
    EXPECT_EQ(r1[4].format, QStringLiteral("#,##0.000"));
    EXPECT_DOUBLE_EQ(r1[4].number, 33.300000000000004);  // the value itself, not its display
    // A time of day keeps its time; a missing date stays an empty cell; formulas are texts.
    EXPECT_EQ(s.rows[2][1].format, QStringLiteral("dd/mm/yyyy hh:mm:ss"));
    // A spreadsheet date is a day count whose fraction is the time: 06:30 is 6.5 / 24, about
    // 0.2708. Cutting off the whole days leaves that part to compare.
    EXPECT_NEAR(s.rows[2][1].number - static_cast<int>(s.rows[2][1].number), 6.5 / 24, 1e-9);
    EXPECT_EQ(s.rows[3][1].kind, XlsxCell::Empty);
    EXPECT_EQ(s.rows[3][2].kind, XlsxCell::Text);
    EXPECT_EQ(s.rows[3][2].text, QStringLiteral("=HYPERLINK(\"x\")"));

    EXPECT_EQ(book.sheets[1].name, QStringLiteral("Entradas"));
    EXPECT_EQ(book.sheets[1].rows.size(), 1u);
    EXPECT_EQ(book.sheets[1].autoFilter, QStringLiteral("A1"));  // the heading alone
}

// Decimals follow the column, so 33.300000000000004 becomes 33,300 and -5 becomes -5,000. Digit
// grouping isn't used here: 1234 stays 1234 although its column asks for it in XLSX.
TEST_F(Planilhas, CsvIsRfc4180WithBomAndRegionalNumbers) {
    const auto csv = readCsv(escreveCsv(amostra()), u';');
    EXPECT_TRUE(csv.bom);
    ASSERT_EQ(csv.records.size(), 4u);
    EXPECT_EQ(csv.records[0], QStringList({"O.P.", "Data", "Destino", "Volume (cx)", "Peso"}));
    EXPECT_EQ(csv.records[1], QStringList({"5001", "11/03/2024", kAwkward, "1234", "33,300"}));
    EXPECT_EQ(csv.records[2], QStringList({"5002", "12/03/2024 06:30:00", "MERCADO INTERNO", "2", "-5,000"}));
    // A text a spreadsheet would run as a formula goes after an apostrophe.
    EXPECT_EQ(csv.records[3], QStringList({"5003", "", "'=HYPERLINK(\"x\")", "0", "10,250"}));
}

// With a comma as separator the decimal comma collides with it, so numbers need quotes as well as
// texts.
TEST_F(Planilhas, CsvWithAnotherSeparatorQuotesThatOne) {
    Table t;
    t.columns = {{QStringLiteral("Texto")}, {QStringLiteral("Peso"), CellKind::Number, 3, true, 10}};
    t.rows = {{QStringLiteral("a,b;c"), 1.5}, {QStringLiteral("-"), 0.1234}, {QStringLiteral("-1+1"), 1e9}};
    CsvFormat f;
    f.separator = u',';
    const QByteArray bytes = escreveCsv(t, f);
    const auto csv = readCsv(bytes, u',');
    ASSERT_EQ(csv.records.size(), 4u);
    EXPECT_EQ(csv.records[1], QStringList({"a,b;c", "1,500"}));
    // A lone dash is no formula; a value with more decimals than the column keeps them.
    EXPECT_EQ(csv.records[2], QStringList({"-", "0,1234"}));
    // A text starting with a minus and going on gets the apostrophe, and 1e9 is written out in
    // full instead of with an exponent.
    EXPECT_EQ(csv.records[3], QStringList({"'-1+1", "1000000000,000"}));
    // The reader removes quotes, so the quoting and the CRLF line end are checked on the raw
    // bytes.
    EXPECT_TRUE(bytes.contains("\"a,b;c\",\"1,500\"\r\n"));
}

TEST(Separador, SettingValues) {
    EXPECT_EQ(parseSeparator(";"), QChar(u';'));
    EXPECT_EQ(parseSeparator(","), QChar(u','));
    EXPECT_EQ(parseSeparator("TAB"), QChar(u'\t'));
    // Refused are an empty value, more than one character, the quote and line break that CSV needs
    // for itself, and a word other than TAB.
    for (const char* bad : {"", ";;", "\"", "\n", "virgula"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseSeparator(QString::fromUtf8(bad)), SheetError);
    }
}

// The suffix goes before the last dot, so r20.marco.csv keeps its first dot; a name without an
// extension gets the suffix at its end.
TEST(Separador, CompanionFileNamesTheSecondTable) {
    EXPECT_EQ(companionFile("/tmp/r20.csv", "entradas"), QStringLiteral("/tmp/r20_entradas.csv"));
    EXPECT_EQ(companionFile("/tmp/r20.marco.csv", "entradas"), QStringLiteral("/tmp/r20.marco_entradas.csv"));
    EXPECT_EQ(companionFile("/tmp/r20", "entradas"), QStringLiteral("/tmp/r20_entradas"));
}

TEST_F(Planilhas, MoreRowsThanASheetHoldsIsRefusedBeforeWriting) {
    Table t;
    t.name = QStringLiteral("Produção");
    t.columns = {{QStringLiteral("O.P."), CellKind::Number}};
    // The rows have no cells, which keeps a million of them cheap; the row count alone must
    // trigger the error. The heading makes 1048577 against a limit of 1048576.
    t.rows.resize(static_cast<std::size_t>(kMaxSheetRows));  // with the heading, one row too many
    try {
        escreveXlsx({&t});
        FAIL() << "no error";
    } catch (const SheetError& e) {
        EXPECT_NE(std::string(e.what()).find("1048576 linhas"), std::string::npos) << e.what();
    }
}

}  // namespace
