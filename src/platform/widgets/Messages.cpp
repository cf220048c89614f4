/*
 * Routes message boxes through one present function, which fills in the caption and then calls the
 * installed presenter or, without one, a modal QMessageBox. runUserAction turns an exception into
 * such a message and a false result. The presenter and default caption are process-wide and have
 * no lock.
 */
#include "platform/widgets/Messages.h"

#include <QApplication>
#include <QMessageBox>

namespace r20::widgets {
namespace {

MessagePresenter& presenter() {
    // A local static is built on first use, so callers don't depend on initialization order
    // between source files.
    static MessagePresenter p;
    return p;
}

QString& defaultCaption() {
    static QString c;
    return c;
}

void present(QWidget* parent, Message m) {
    if (m.caption.isEmpty()) m.caption = defaultCaption();
    if (m.caption.isEmpty()) m.caption = QApplication::applicationDisplayName();
    if (presenter()) {
        presenter()(parent, m);
        return;
    }
    QMessageBox box(m.kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information, m.caption, m.text,
                    QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace

void setMessageCaption(const QString& caption) { defaultCaption() = caption; }

MessagePresenter setMessagePresenter(MessagePresenter p) {
    MessagePresenter old = std::move(presenter());
    presenter() = std::move(p);
    return old;
}

void showInformation(QWidget* parent, const QString& text) { present(parent, {MessageKind::Information, {}, text}); }

void showError(QWidget* parent, const QString& text) { present(parent, {MessageKind::Error, {}, text}); }

void showException(QWidget* parent, std::exception_ptr error) {
    try {
        // Rethrowing lets the handlers sort by type, so error must not be null. SilentAbort comes
        // first because it derives from std::exception, whose handler would otherwise show it.
        std::rethrow_exception(error);
    } catch (const SilentAbort&) {
    } catch (const std::exception& e) {
        showError(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        showError(parent, QStringLiteral("Erro desconhecido."));
    }
}

bool runUserAction(QWidget* parent, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (...) {
        showException(parent, std::current_exception());
        return false;
    }
}

}  // namespace r20::widgets
