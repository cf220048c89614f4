#pragma once
// Numeric entry of a whole number: right-aligned, no decimals, no thousands
// separator; an empty box reads 0.
#include <QLineEdit>

namespace r20::widgets {

class NumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumEdit(QWidget* parent = nullptr);

    // The largest magnitude the box holds: 15 digits, exact in a double.
    static constexpr qint64 kMaximum = 999'999'999'999'999;
    static bool inRange(double v) { return v >= -double(kMaximum) && v <= double(kMaximum); }  // false for NaN

    double value() const;      // 0 when empty
    qint64 asInteger() const;  // the same, as an integer
    void setValue(double v);   // rounded to a whole number; throws std::out_of_range beyond inRange
};

}  // namespace r20::widgets
