#pragma once
// Numeric entry of a whole number: right-aligned, no decimals, no thousands
// separator; an empty box reads 0.
#include <QLineEdit>

namespace r20::widgets {

class NumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumEdit(QWidget* parent = nullptr);

    double value() const;        // 0 when empty
    qint64 asInteger() const;    // the same, as an integer
    void setValue(double v);     // rounded to a whole number
};

}  // namespace r20::widgets
