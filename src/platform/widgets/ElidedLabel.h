#pragma once
// A fixed-size label that cuts a text too long for it with "…" and shows the
// whole text as its tooltip; text() is always the whole text.
#include <QLabel>

namespace r20::widgets {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    void setText(const QString& text);
    bool isElided() const;
    QString shownText() const;  // what the label draws

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToolTip();
};

}  // namespace r20::widgets
