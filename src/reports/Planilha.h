#pragma once
// The report's data for spreadsheets: the production rows as the detail
// lines print them, and each order's entries as its sub-report prints them
// (itemised, or totalled by piece type and qualification). The rows come
// from the run that prints the report (TF_RRastreabilidadeSinteseDesossaV6::
// dadosPlanilha); this file says only what the columns are and where they go.
#include "platform/sheets/Table.h"

#include <QString>

#include <memory>

namespace r20::banded {
class OutputFile;
}

namespace r20::reports {

enum class FormatoSaida { Pdf, Xlsx, Csv };

// The format asked for ("pdf", "xlsx", "csv", any case), or else the file's
// extension (.xlsx, .csv; anything else is PDF). Throws std::runtime_error
// for a format it does not know.
FormatoSaida formatoSaida(const QString& arquivo, const QString& formato = {});

// Beside the CSV file of the production rows, the one of the entries: "r20.csv" -> "r20_entradas.csv".
QString arquivoEntradasCsv(const QString& arquivo);

struct DadosPlanilha {
    sheets::Table producao;  // sheet "Produção"
    sheets::Table entradas;  // sheet "Entradas"
    sheets::DocumentInfo info;
};

// The columns, without rows.
sheets::Table tabelaProducao();
sheets::Table tabelaEntradas(bool agrupadas);

// The files of one export: opened (and refused, when they may not be
// written) before the run, written whole or not at all by grava.
class SaidaPlanilha {
public:
    SaidaPlanilha(const QString& arquivo, FormatoSaida formato);  // throws
    ~SaidaPlanilha();
    SaidaPlanilha(const SaidaPlanilha&) = delete;
    SaidaPlanilha& operator=(const SaidaPlanilha&) = delete;

    // One workbook of two sheets, or two CSV files; throws, leaving neither.
    void grava(const DadosPlanilha& dados);
    QStringList arquivos() const;  // the files it writes, the main one first

private:
    FormatoSaida formato_;
    QChar separador_;
    void gravaArquivos(const DadosPlanilha& dados);

    std::unique_ptr<banded::OutputFile> principal_, entradas_;
    bool escrevendoEntradas_ = false;  // which CSV file a failed write was for
};

}  // namespace r20::reports
