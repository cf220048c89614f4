#pragma once
// The layout file: one report per file, one line per report, band, group or
// element, children indented below their parent; sizes in millimetres.
//
//   report ppRelatorio pipeline=PipelineRelatorio beforePrint=ppRelatorioBeforePrint
//     page width=210 height=297 margins=12.7,12.7,12.7,12.7 document="Report"
//     pageHeader ppHeaderBand1 height=49.213 dynamic
//       label ppLabel20 "Linha de Produção:" box=2.117,19.315,28.31,3.968 font="Arial 9 italic"
//     group ppGroup1 field=OP newPage
//       footer ppGroupFooterBand1 height=5.292
//         total ppDBCalc8 field=QUANTIDADE reset=ppGroup1 format="#,0;-#,0" align=right box=...
//     detail ppDetailBand1 height=4.233 dynamic
//       memo ppDBMemoDescProduto field=DESCRICAO_PRODUTO box=12.7,0,46.831,3.175 font="Arial 7"
//
// Bands: pageHeader, title, group (with header and footer), detail, summary,
// pageFooter; a band takes height=, dynamic, hidden, beforePrint=, beforeGenerate=.
// Groups: field=, newPage, keepTogether, reprintHeader, footerWhenSingle=no.
// Elements: label "caption" (fixed: not sized to its text), text (autosize: sizes
// to its text), memo, total (reset=group), variable date|page, line (weight=
// points), shape (fill=#rrggbb, stretch: grows with its parent), image (file=,
// keepAspect), region (children), subreport pipeline= (its bands below it).
// Every element: box=left,top,width,height, hidden, reprint, shiftRelativeTo=,
// and for text kinds field=, format=, font="Family size [bold] [italic] [underline]",
// align=left|center|right, color=#rrggbb. Lines starting with # are comments.
#include "platform/banded/Model.h"

namespace r20::banded {

// Reads a layout; errors name the file and line, in Portuguese (ReportError).
std::unique_ptr<Report> loadLayout(const QString& file);
std::unique_ptr<Report> parseLayout(const QString& text, const QString& sourceName = QStringLiteral("layout"));
// Writes a report back in the same form (pictures loaded by handlers are not written).
QString writeLayout(const Report& report);

}  // namespace r20::banded
