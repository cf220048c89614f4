/*
 * Draws the text cut to the room available, and recomputes the tooltip when the text, size or font
 * changes, since each can alter whether it fits.
 */
#include "platform/widgets/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace r20::widgets {

// QLabel::setText is not virtual: a call through a QLabel pointer skips the tooltip update.
void ElidedLabel::setText(const QString& text) {
    QLabel::setText(text);
    updateToolTip();
}

QString ElidedLabel::shownText() const {
    // Width 100, margin 2 and indent 5 leave 86 pixels. A negative indent, Qt's automatic setting,
    // counts as 0.
    const int room = contentsRect().width() - 2 * margin() - 2 * std::max(0, indent());
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
}

bool ElidedLabel::isElided() const { return shownText() != text(); }

void ElidedLabel::updateToolTip() { setToolTip(isElided() ? text() : QString()); }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&p, r, static_cast<int>(alignment()), palette(), isEnabled(), shownText(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateToolTip();
}

}  // namespace r20::widgets
