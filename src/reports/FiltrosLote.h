#pragma once
// Filters of a headless run, as NAME=VALUE lines, applied to the report form's controls.
#include "platform/db/Dataset.h"

#include <QStringList>

#include <cstddef>

namespace r20::reports {

class TF_RRastreabilidadeSinteseDesossaV6;

// Names: LINHA, DATA_INICIO, DATA_FIM, FILTRAR_DATA_PRODUCAO (0/1), DATA_ABATE_INICIO,
// DATA_ABATE_FIM, FILTRAR_DATA_ABATE (0/1), ORDENS, DESTINOS (comma lists), TIPOS_PECA
// (traseiro, ponta, dianteiro or 1, 2, 3), PRODUTO, AGRUPAR_HABILITACAO, ASSINATURAS (0/1).
// A name or value it does not know throws std::runtime_error in Portuguese; the form
// keeps the defaults of FormShow for what the lines leave out.
void aplicaFiltros(TF_RRastreabilidadeSinteseDesossaV6& form, const QStringList& lines);

// The production orders (OPs) among the report's first rows, which come ordered by OP;
// counted on from the rows read before, for a headless run's progress.
class ContaOps {
public:
    int ate(const db::Dataset& relatorio, std::size_t linhas);

private:
    std::size_t lidas_ = 0;
    int ops_ = 0;
    double ultima_ = 0;
};

}  // namespace r20::reports
