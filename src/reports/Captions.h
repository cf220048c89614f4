#pragma once
// Header captions of the report, rebuilt from the filters at every print.
#include "platform/db/Variant.h"

#include <QString>

namespace r20::reports {

struct CaptionInputs {
    QString linhaProducao;  // text shown by the line combo
    int filtrarDataProducao = 0;
    db::DateTime dataInicio, dataFim;
    int filtrarDataAbate = 0;
    db::DateTime dataAbateInicio, dataAbateFim;
    QString ordensProducao;    // memo text, one OP per line
    QString lblOrdemProducao;  // label beside the memo
    QString destinos;          // memo text, one code per line
    QString lblDestinos;
    bool traseiro = false, pontaAgulha = false, dianteiro = false;
    double produto = 0;
    QString produtoTexto;  // the code as the numeric edit shows it
    QString txtProduto;    // the product's description label
};

struct Captions {
    QString linha;     // ppLabel20
    QString datas;     // ppLabel24
    QString ordens;    // ppLabel16
    QString destinos;  // pplbldestino
    QString tipoPeca;  // pplblTipoPeca
    QString produto;   // ppLblProduto
};

Captions buildCaptions(const CaptionInputs& in);

// Trim as the platform does it: every character up to the blank goes, line breaks included.
QString trimBlanks(const QString& s);

// Non-empty lines of a memo, each trimmed, joined with ", "; empty when the memo is blank.
QString joinedLines(const QString& memo);

}  // namespace r20::reports
