#include "platform/widgets/NumEdit.h"

#include <QRegularExpressionValidator>

#include <cmath>

namespace r20::widgets {

NumEdit::NumEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // 15 digits stay exact in a double.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,15}")), this));
}

double NumEdit::value() const {
    bool ok = false;
    double v = text().toDouble(&ok);  // "" and "-" read as 0
    return ok ? v : 0.0;
}

qint64 NumEdit::asInteger() const { return static_cast<qint64>(value()); }

void NumEdit::setValue(double v) {
    setText(QString::number(static_cast<qint64>(std::llround(v))));
}

}  // namespace r20::widgets
