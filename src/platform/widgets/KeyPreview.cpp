#include "platform/widgets/KeyPreview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace r20::widgets {

KeyPreview::KeyPreview(QWidget* window, Handler handler)
    : QObject(window), window_(window), handler_(std::move(handler)) {
    qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview() {
    if (qApp) qApp->removeEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !window_ || !watched->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    // Controls of a child dialog or a pop-up list belong to another window.
    if (receiver->window() != window_) return false;
    // An ignored key climbs the parents through this filter again: see it once.
    QWidget* focus = QApplication::focusWidget();
    if (receiver != (focus ? focus : window_.data())) return false;
    return handler_(receiver, static_cast<QKeyEvent*>(event));
}

}  // namespace r20::widgets
