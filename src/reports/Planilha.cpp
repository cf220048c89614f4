/*
 * Fixes the columns of the two spreadsheet tables, settles the output format and writes the tables
 * to a workbook or to a pair of CSV files. A SaidaPlanilha creates its output files in the
 * constructor, and grava fills and commits them once the report has run. The tables come from here
 * without rows; the code that fills them pairs cells with columns by position, so the order of the
 * columns is a contract between the two.
 */
#include "reports/Planilha.h"

#include "platform/banded/Model.h"
#include "platform/banded/OutputFile.h"
#include "platform/banded/Regional.h"
#include "platform/sheets/Csv.h"
#include "platform/sheets/Xlsx.h"

#include <QFileDevice>
#include <QFileInfo>

#include <stdexcept>

namespace r20::reports {
namespace {

using sheets::CellKind;
using sheets::Column;

Column texto(const char* titulo, double largura) {
    return {QString::fromUtf8(titulo), CellKind::Text, 0, false, largura};
}
Column codigo(const char* titulo, double largura) {
    return {QString::fromUtf8(titulo), CellKind::Number, 0, false, largura};
}
Column data(const char* titulo) { return {QString::fromUtf8(titulo), CellKind::Date, 0, false, 11}; }
Column quantidade(const char* titulo) { return {QString::fromUtf8(titulo), CellKind::Number, 0, true, 10}; }
// The 3 decimals are also the rounding of the cell's value: 3901.732000000003 is stored as
// 3901.732.
Column peso() { return {QStringLiteral("Peso"), CellKind::Number, 3, true, 12}; }

}  // namespace

FormatoSaida formatoSaida(const QString& arquivo, const QString& formato) {
    const QString f = formato.trimmed().toLower();
    if (f.isEmpty()) {
        // suffix() takes what follows the last dot, so "r20.v6.CSV" counts as csv.
        const QString ext = QFileInfo(arquivo).suffix().toLower();
        if (ext == QLatin1String("xlsx")) return FormatoSaida::Xlsx;
        if (ext == QLatin1String("csv")) return FormatoSaida::Csv;
        return FormatoSaida::Pdf;
    }
    if (f == QLatin1String("pdf")) return FormatoSaida::Pdf;
    if (f == QLatin1String("xlsx")) return FormatoSaida::Xlsx;
    if (f == QLatin1String("csv")) return FormatoSaida::Csv;
    throw std::runtime_error(("Formato de saída desconhecido: \"" + formato + "\" (pdf, xlsx ou csv)").toStdString());
}

QString arquivoEntradasCsv(const QString& arquivo) {
    return sheets::companionFile(arquivo, QStringLiteral("entradas"));
}

// Headings as printed; the production date and the qualification, which the
// report shows only by how it groups the lines, are columns of every row.
sheets::Table tabelaProducao() {
    // The order is that of the field names dadosPlanilha lists, from OP to PESO. A column moved or
    // added here needs the same change there.
    sheets::Table t;
    t.name = QStringLiteral("Produção");
    t.columns = {codigo("O.P.", 9),
                 data("Data Produção"),
                 texto("Habilitação", 24),
                 texto("Destino", 24),
                 codigo("Produto", 9),
                 texto("Descrição", 40),
                 texto("Conservação", 14),
                 texto("Código de Rastreabilidade", 22),
                 quantidade("Peças"),
                 quantidade("Volume (cx)"),
                 peso()};
    return t;
}

// Both forms have nine columns and differ in the fourth, Habilitação or Certificado. The flag must
// be the one the rows were gathered with, or that heading does not fit its cells.
sheets::Table tabelaEntradas(bool agrupadas) {
    sheets::Table t;
    t.name = QStringLiteral("Entradas");
    if (agrupadas)
        t.columns = {codigo("O.P.", 9),  texto("Entradas", 30), texto("Rastreabilidade", 18), texto("Habilitação", 18),
                     data("Data Abate"), data("Embalagem"),     quantidade("Peças"),          peso(),
                     texto("SIF", 8)};
    else
        t.columns = {codigo("O.P.", 9),  texto("Entradas", 30), texto("Rastreabilidade", 18), texto("Certificado", 24),
                     data("Data Abate"), data("Embalagem"),     quantidade("Peças"),          peso(),
                     texto("SIF", 8)};
    return t;
}

SaidaPlanilha::SaidaPlanilha(const QString& arquivo, FormatoSaida formato) : formato_(formato) {
    if (formato == FormatoSaida::Pdf) throw std::logic_error("SaidaPlanilha: PDF");
    if (formato == FormatoSaida::Csv) separador_ = sheets::defaultSeparator();
    const banded::FileKind tipo = formato == FormatoSaida::Xlsx ? banded::FileKind::Xlsx : banded::FileKind::Csv;
    principal_ = std::make_unique<banded::OutputFile>(arquivo, tipo);
    // The second name is built from the target the first file settled on, not from the argument,
    // so the two names stay a pair.
    if (formato == FormatoSaida::Csv)
        entradas_ = std::make_unique<banded::OutputFile>(arquivoEntradasCsv(principal_->target()), tipo);
}

// Defined here because the header only declares OutputFile, and unique_ptr needs the complete type
// to delete it.
SaidaPlanilha::~SaidaPlanilha() = default;

QStringList SaidaPlanilha::arquivos() const {
    QStringList out{principal_->target()};
    if (entradas_) out << entradas_->target();
    return out;
}

void SaidaPlanilha::grava(const DadosPlanilha& dados) {
    try {
        gravaArquivos(dados);
    } catch (const sheets::SheetError& e) {
        // A write the system refused is told as a PDF's is: the file and the cause.
        if (!e.systemError()) throw;
        // A workbook has just principal_; for CSV the flag tells which of the two files the writer
        // was on when it failed.
        const banded::OutputFile& onde =
            formato_ == FormatoSaida::Csv && escrevendoEntradas_ ? *entradas_ : *principal_;
        throw banded::ReportError(
            ("Não foi possível gravar o arquivo " + onde.target() + ": " + banded::systemErrorText(e.systemError()))
                .toStdString());
    }
}

void SaidaPlanilha::gravaArquivos(const DadosPlanilha& dados) {
    if (formato_ == FormatoSaida::Xlsx) {
        // The workbook writer takes a QFileDevice, so the device behind principal_ must be one:
        // the cast gives null for other kinds.
        sheets::writeXlsx(*qobject_cast<QFileDevice*>(principal_->device()), {&dados.producao, &dados.entradas},
                          dados.info);
        principal_->commit();
        return;
    }
    sheets::CsvFormat f;
    f.separator = separador_;
    f.dateFormat = banded::shortDateFormat(f.locale);
    escrevendoEntradas_ = false;
    sheets::writeCsv(*principal_->device(), dados.producao, f);
    escrevendoEntradas_ = true;
    sheets::writeCsv(*entradas_->device(), dados.entradas, f);
    // Both files are written in full before either is committed, so an error while writing reaches
    // neither commit. The main file goes last: it is committed only after its companion was.
    entradas_->commit();
    principal_->commit();
}

}  // namespace r20::reports
