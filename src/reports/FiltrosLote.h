#pragma once
// Filters of a headless run, as NAME=VALUE lines, applied to the report form's controls.
#include "platform/banded/Devices.h"
#include "reports/Planilha.h"

#include <QStringList>

#include <optional>

namespace r20::reports {

class TF_RRastreabilidadeSinteseDesossaV6;

// Names: LINHA, DATA_INICIO, DATA_FIM, FILTRAR_DATA_PRODUCAO (0/1), DATA_ABATE_INICIO,
// DATA_ABATE_FIM, FILTRAR_DATA_ABATE (0/1), ORDENS, DESTINOS (comma lists), TIPOS_PECA
// (traseiro, ponta, dianteiro or 1, 2, 3), PRODUTO, AGRUPAR_HABILITACAO, ASSINATURAS (0/1).
// A name or value it does not know throws std::runtime_error in Portuguese; the form
// keeps the defaults of FormShow for what the lines leave out.
void aplicaFiltros(TF_RRastreabilidadeSinteseDesossaV6& form, const QStringList& lines);

// What to write, given among the filters: FORMATO (pdf, xlsx or csv; without
// it, the file's extension) and PDFA (0/1; without it, the deployment's
// choice). The filter lines come back without them.
struct SaidaLote {
    FormatoSaida formato = FormatoSaida::Pdf;
    banded::PdfKind pdf = banded::PdfKind::Standard;
    QStringList filtros;
    // IMPRESSORA (a print server's queue; empty: its default) and COPIAS: the
    // report goes to that queue instead of a file.
    std::optional<QString> impressora;
    int copias = 1;
};
SaidaLote separaSaida(const QStringList& lines, const QString& arquivo);

}  // namespace r20::reports
