/*
 * Reads NAME=VALUE lines and turns them into settings of the report form and of its output.
 * separaSaida takes out the names that concern the output and hands the rest on in filtros; it has
 * to come first, since aplicaFiltros throws on a name it does not know, those of the output
 * included. Values pass through small parsers that return a good value or throw an error naming
 * the filter. Lines apply in the order given, so a repeated name ends with its last value, and
 * controls set before a bad line keep what they got.
 */
#include "reports/FiltrosLote.h"

#include "platform/dates/DateCodec.h"
#include "platform/widgets/DateEdit.h"
#include "platform/widgets/NumEdit.h"
#include "reports/U_RRastreabilidadeSinteseDesossaV6.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <stdexcept>

namespace r20::reports {
namespace {

[[noreturn]] void invalido(const QString& nome, const QString& valor, const char* esperado) {
    throw std::runtime_error(
        QStringLiteral("Filtro %1 inválido: \"%2\" (%3)").arg(nome, valor, QString::fromUtf8(esperado)).toStdString());
}

QDate data(const QString& nome, const QString& valor) {
    dates::DateTime d;
    if (!dates::DateTime::parseFormat(valor.trimmed().toStdString(), "dd/mm/yyyy", d))
        invalido(nome, valor, "esperado dd/mm/aaaa");
    return d.toQDate();
}

bool chave(const QString& nome, const QString& valor) {
    // The comparison is exact: "1 " with a blank after it, or "true", throws.
    if (valor == QLatin1String("1")) return true;
    if (valor == QLatin1String("0")) return false;
    invalido(nome, valor, "esperado 0 ou 1");
}

double numero(const QString& nome, const QString& valor) {
    bool ok = false;
    // Whole numbers only: "12.5" and an empty value leave ok false and are refused, while " 12 "
    // gives 12 and 0 passes.
    const qlonglong n = valor.trimmed().toLongLong(&ok);
    // Beyond what the form's numeric box holds is no number the form could take.
    if (!ok || n < 0 || !widgets::NumEdit::inRange(static_cast<double>(n)))
        invalido(nome, valor, "esperado um número inteiro");
    return static_cast<double>(n);
}

// A comma list becomes memo lines, as a person would type them.
QString linhas(const QString& lista) {
    QStringList itens;
    for (const QString& item : lista.split(QLatin1Char(','))) {
        // Blank items drop out: "10, ,20," gives the lines "10" and "20", and a list of commas
        // alone gives an empty text.
        if (!item.trimmed().isEmpty()) itens << item.trimmed();
    }
    return itens.join(QLatin1Char('\n'));
}

}  // namespace

void aplicaFiltros(TF_RRastreabilidadeSinteseDesossaV6& f, const QStringList& lines) {
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) continue;
        // The first "=" splits the line, so a value may hold more of them. A line without one is
        // all name with an empty value: ORDENS alone empties the memo, LINHA alone is refused as
        // no number.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString nome = line.left(eq < 0 ? line.size() : eq).trimmed().toUpper();
        const QString valor = eq < 0 ? QString() : line.mid(eq + 1);
        if (nome == "LINHA") {
            // The combo must be filled by now: the id is looked up among its items.
            f.setLinhaProducao(numero(nome, valor));
        } else if (nome == "DATA_INICIO") {
            f.dtDataInicio->setDate(data(nome, valor));
        } else if (nome == "DATA_FIM") {
            f.dtDataFim->setDate(data(nome, valor));
        } else if (nome == "FILTRAR_DATA_PRODUCAO") {
            // A change of the box fires toggled, through which the form enables or disables both
            // dates and updates its 0/1 flag.
            f.cbFiltrarDataProducao->setChecked(chave(nome, valor));
        } else if (nome == "DATA_ABATE_INICIO") {
            f.dtDataAbateInicio->setDate(data(nome, valor));
        } else if (nome == "DATA_ABATE_FIM") {
            f.dtDataAbateFim->setDate(data(nome, valor));
        } else if (nome == "FILTRAR_DATA_ABATE") {
            f.cbFiltrarDataAbate->setChecked(chave(nome, valor));
        } else if (nome == "ORDENS") {
            // An order is a number above 0: "-5" would give an empty report, never an error
            // (text that is no number the run itself refuses, as the window's).
            for (const QString& op : linhas(valor).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                bool ok = false;
                const qlonglong n = op.toLongLong(&ok);
                if (ok && n < 1) invalido(nome, op, "esperado um número inteiro positivo");
            }
            f.edtOrdemProducao->setPlainText(linhas(valor));
        } else if (nome == "DESTINOS") {
            f.edtDestinos->setPlainText(linhas(valor));
        } else if (nome == "TIPOS_PECA") {
            // The flags start false, so the line states the whole set: "ponta" leaves just that
            // box checked, and an empty value unchecks all three.
            bool t = false, p = false, d = false;
            for (const QString& tipo : valor.split(QLatin1Char(','))) {
                const QString x = tipo.trimmed().toLower();
                if (x == "1" || x == "traseiro") t = true;
                else if (x == "2" || x == "ponta" || x == "ponta de agulha") p = true;
                else if (x == "3" || x == "dianteiro") d = true;
                else if (!x.isEmpty()) invalido(nome, tipo, "tipos: traseiro, ponta, dianteiro");
            }
            f.cbTraseiro->setChecked(t);
            f.cbPontaAgulha->setChecked(p);
            f.cbDianteiro->setChecked(d);
        } else if (nome == "PRODUTO") {
            f.edtProduto->setValue(numero(nome, valor));
        } else if (nome == "AGRUPAR_HABILITACAO") {
            f.chkTotalizarPorHabilitacao->setChecked(chave(nome, valor));
        } else if (nome == "ASSINATURAS") {
            f.chkAssinaturas->setChecked(chave(nome, valor));
        } else {
            throw std::runtime_error(QStringLiteral("Filtro desconhecido: %1").arg(nome).toStdString());
        }
    }
}

SaidaLote separaSaida(const QStringList& lines, const QString& arquivo) {
    SaidaLote out;
    QString formato;
    bool pdfa = banded::archivalByDefault();
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString nome = line.left(eq < 0 ? line.size() : eq).trimmed().toUpper();
        const QString valor = eq < 0 ? QString() : line.mid(eq + 1);
        if (nome == "FORMATO") formato = valor;
        else if (nome == "PDFA") pdfa = chave(nome, valor);
        else if (nome == "IMPRESSORA") out.impressora = valor.trimmed();
        else if (nome == "COPIAS") {
            bool ok = false;
            out.copias = valor.trimmed().toInt(&ok);
            if (!ok || out.copias < 1 || out.copias > 999)
                throw std::runtime_error(
                    ("Número de cópias inválido: \"" + valor + "\" (um número de 1 a 999)").toStdString());
        } else out.filtros << line;
    }
    // Settled after the loop, as FORMATO may stand on any line. It wins over the extension:
    // "r20.csv" with FORMATO=pdf gives Pdf.
    out.formato = formatoSaida(arquivo, formato);
    out.pdf = pdfa ? banded::PdfKind::Archival : banded::PdfKind::Standard;
    return out;
}

}  // namespace r20::reports
