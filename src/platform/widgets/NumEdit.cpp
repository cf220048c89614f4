#include "platform/widgets/NumEdit.h"

#include <QRegularExpressionValidator>

#include <cmath>
#include <stdexcept>

namespace r20::widgets {

NumEdit::NumEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,15}")), this));
    static_assert(kMaximum == 999'999'999'999'999, "the validator's 15 digits");
}

double NumEdit::value() const {
    bool ok = false;
    double v = text().toDouble(&ok);  // "" and "-" read as 0
    return ok ? v : 0.0;
}

qint64 NumEdit::asInteger() const { return static_cast<qint64>(value()); }

void NumEdit::setValue(double v) {
    // Rounding a value beyond 64 bits is undefined; beyond 15 digits the box could not show it typed.
    if (!inRange(v)) throw std::out_of_range("valor fora do intervalo do campo numérico");
    setText(QString::number(static_cast<qint64>(std::llround(v))));
}

}  // namespace r20::widgets
