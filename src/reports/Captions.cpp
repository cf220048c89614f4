/*
 * Turns the filter values in CaptionInputs into the caption texts of the report's header.
 * buildCaptions fills each caption on its own, and joinedLines flattens the two memos with the
 * help of trimBlanks. Nothing is kept between calls except the compiled line-break pattern.
 */
#include "reports/Captions.h"

#include "platform/banded/Regional.h"

#include <QRegularExpression>

namespace r20::reports {

QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= ' ') ++b;
    while (e > b && s[e - 1].unicode() <= ' ') --e;
    return s.mid(b, e - b);
}

QString joinedLines(const QString& memo) {
    if (trimBlanks(memo).isEmpty()) return {};
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList kept;
    for (const QString& line : memo.split(breaks)) {
        const QString t = trimBlanks(line);
        // Tested after the trim, so a line of blanks adds no stray comma: the lines " 12 ", "" and
        // "34" give "12, 34".
        if (!t.isEmpty()) kept << t;
    }
    return kept.join(QStringLiteral(", "));
}

Captions buildCaptions(const CaptionInputs& in) {
    auto date = [](db::DateTime d) {
        return QString::fromStdString(d.format("dd/mm/yyyy")).replace(QLatin1Char('/'), banded::dateSeparator());
    };
    Captions c;
    c.linha = QStringLiteral("Linha de Produção: ") + in.linhaProducao;

    if (in.filtrarDataProducao == 1)
        c.datas = QStringLiteral("Data Produção: ") + date(in.dataInicio) + QStringLiteral(" A ") + date(in.dataFim);
    // Extends the production period instead of replacing it, with three blanks between the two.
    // With only this filter on, the caption starts with those blanks, since just the left part is
    // trimmed.
    if (in.filtrarDataAbate == 1)
        c.datas = trimBlanks(c.datas) + QStringLiteral("   Data Abate: ") + date(in.dataAbateInicio) +
                  QStringLiteral(" A ") + date(in.dataAbateFim);

    // A memo with nothing but blanks falls back on the text of its label.
    const QString destinos = joinedLines(in.destinos);
    c.destinos = QStringLiteral("Destino: ") + (destinos.isEmpty() ? in.lblDestinos : destinos);
    const QString ordens = joinedLines(in.ordensProducao);
    c.ordens = QStringLiteral("Ordem Produção: ") + (ordens.isEmpty() ? in.lblOrdemProducao : ordens);

    c.tipoPeca = QStringLiteral("Tipo Peça: ");
    if (in.traseiro) c.tipoPeca += QStringLiteral(" Traseiro / ");
    if (in.pontaAgulha) c.tipoPeca += QStringLiteral(" Ponta de Agulha / ");
    if (in.dianteiro) c.tipoPeca += QStringLiteral(" Dianteiro");

    c.produto = QStringLiteral("Produto: ") +
                (in.produto != 0 ? in.produtoTexto + QStringLiteral(" - ") + in.txtProduto : QStringLiteral("<Todos>"));
    return c;
}

}  // namespace r20::reports
