/*
 * Builds the frame that the forms share and routes keys and focus changes to handlers registered
 * per control. A key goes from the KeyPreview callback to previewKey, which runs the key-down
 * handler of the control first and FormKeyPress second; a true result ends the key there. Focus
 * changes arrive from the application's focusChanged signal at onFocusChanged, which runs the exit
 * handler of the control being left. clearActiveControl runs the same handler on request, and
 * inExit_ keeps the two paths from starting an exit handler inside another one.
 */
#include "forms/C_Global_Form7.h"

#include "platform/widgets/DataGrid.h"
#include "platform/widgets/KeyPreview.h"
#include "platform/widgets/Messages.h"
#include "platform/widgets/ToolbarStrip.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace r20::forms {
namespace {

// The handler of the registered control that is w or holds it.
template <class Map>
typename Map::mapped_type* handlerOf(Map& handlers, QWidget* w, QWidget* form) {
    // Climbs from w towards the form, so the focus or a key in an inner widget finds the handler
    // registered on the control around it; the nearest one wins. The form itself is not looked up,
    // and a null w gives null.
    for (; w && w != form; w = w->parentWidget()) {
        auto it = handlers.find(w);
        // The address stays good while other entries come and go, since std::map does not move its
        // nodes; it ends when this entry is erased.
        if (it != handlers.end()) return &it->second;
    }
    return nullptr;
}

}  // namespace

TCF_Global_Form7::TCF_Global_Form7(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("CF_Global_Form7"));
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    setFont(widgets::formFont());
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    Panel_ToolBar = new widgets::ToolbarStrip(this);
    Panel_TopToolBar = Panel_ToolBar->topSpacer();
    ToolBar1 = Panel_ToolBar->toolBar();
    Bevel_Panel = Panel_ToolBar->bottomLine();
    lay->addWidget(Panel_ToolBar);

    Template_Separator1 = new QWidget(ToolBar1);
    Template_Separator1->setObjectName(QStringLiteral("Template_Separator1"));
    Template_Separator1->setFixedSize(4, 26);
    ToolBar1->addWidget(Template_Separator1);
    Panel_Separator_1 = new QWidget(ToolBar1);
    Panel_Separator_1->setObjectName(QStringLiteral("Panel_Separator_1"));
    Panel_Separator_1->setFixedSize(1, 26);
    ToolBar1->addWidget(Panel_Separator_1);

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("clientArea"));
    lay->addWidget(client_, 1);

    setClientSize(615, 335);

    preview_ = new widgets::KeyPreview(this, [this](QWidget* r, QKeyEvent* e) { return previewKey(r, e); });
    // The signal covers the whole application, so onFocusChanged has to check the windows itself.
    connect(qApp, &QApplication::focusChanged, this, &TCF_Global_Form7::onFocusChanged);
}

TCF_Global_Form7::~TCF_Global_Form7() {
    // The controls die after this object's members: nothing may call back in.
    disconnect(qApp, nullptr, this, nullptr);
    // Qt would drop these connections only in ~QObject, but ~QWidget deletes the child controls
    // before that, and their destroyed signal would call forget() on maps that are already gone.
    for (auto& entry : exitHandlers_) disconnect(entry.first, nullptr, this, nullptr);
    for (auto& entry : keyDownHandlers_) disconnect(entry.first, nullptr, this, nullptr);
    delete preview_;
}

void TCF_Global_Form7::setClientSize(int width, int height) { setFixedSize(width, height); }

void TCF_Global_Form7::showEvent(QShowEvent* e) {
    // Only the first show centres the form; a later one leaves it where the user put it. With 615
    // by 335 in a free area of 1920 by 1040 at the origin, (959, 519) less (307, 167) moves it to
    // (652, 352).
    if (!centred_) {
        centred_ = true;
        if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(e);
}

void TCF_Global_Form7::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: e->ignore(); return;
    // Goes past QDialog to QWidget on purpose: QDialog's version would close the form on Esc and
    // press a default button on Enter.
    default: QWidget::keyPressEvent(e);
    }
}

bool TCF_Global_Form7::previewKey(QWidget* receiver, QKeyEvent* e) {
    if (KeyDownHandler* down = handlerOf(keyDownHandlers_, receiver, this)) {
        // The handler gets a copy of the key code. Only 0 has an effect; another value written
        // there does not change the event.
        int key = e->key();
        bool consumed = false;
        // A failed handler ends the key too.
        const bool ok = widgets::runUserAction(this, [&] {
            (*down)(receiver, key, e->modifiers());
            consumed = key == 0;
        });
        if (consumed || !ok) return true;
    }
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    char16_t key;
    // The character comes from the key itself for Enter and from the first UTF-16 unit of the text
    // otherwise, so "a" gives 97. Keys without text, such as arrows, leave by the last branch and
    // go on to the control.
    if (enter) key = (e->modifiers() & Qt::ControlModifier) ? 10 : 13;
    else if (!e->text().isEmpty()) key = e->text().at(0).unicode();
    else return false;
    FormKeyPress(this, key);
    if (key == 0) return true;
    // The test of enter keeps out other combinations whose text is also character 10. A read-only
    // memo is passed over, and the key then goes on as usual.
    if (key == 10 && enter) {
        // Ctrl+Enter is a line break in a memo, as the native multi-line edit has it.
        for (QWidget* w = receiver; w && w != this; w = w->parentWidget()) {
            if (auto* pt = qobject_cast<QPlainTextEdit*>(w); pt && !pt->isReadOnly()) {
                pt->insertPlainText(QStringLiteral("\n"));
                return true;
            }
            if (auto* te = qobject_cast<QTextEdit*>(w); te && !te->isReadOnly()) {
                te->insertPlainText(QStringLiteral("\n"));
                return true;
            }
        }
    }
    return false;
}

void TCF_Global_Form7::FormKeyPress(QObject* /*sender*/, char16_t& key) {
    if (key != 13) return;
    for (QWidget* w = focusWidget(); w && w != this; w = w->parentWidget()) {
        if (auto* grid = qobject_cast<widgets::DataGrid*>(w)) {
            // The grid still gets the Enter.
            grid->setSelectedIndex(grid->selectedIndex() < grid->fieldCount() - 1 ? grid->selectedIndex() + 1 : 0);
            return;
        }
    }
    key = 0;
    // Moving the focus brings onFocusChanged into play, so Enter also runs the exit handler of the
    // control being left, which may take the focus back by throwing.
    focusNextChild();
}

void TCF_Global_Form7::forget(QWidget* control) {
    // The pointer serves only as a map key here: destroyed is emitted when the QWidget part of the
    // object is already gone.
    exitHandlers_.erase(control);
    keyDownHandlers_.erase(control);
}

void TCF_Global_Form7::setExitHandler(QWidget* control, ExitHandler handler) {
    // Erasing first makes an empty handler the way to unregister a control.
    exitHandlers_.erase(control);
    if (!handler) return;
    exitHandlers_[control] = std::move(handler);
    connect(control, &QObject::destroyed, this, [this, control] { forget(control); });  // forgetting twice is harmless
}

void TCF_Global_Form7::setKeyDownHandler(QWidget* control, KeyDownHandler handler) {
    keyDownHandlers_.erase(control);
    if (!handler) return;
    keyDownHandlers_[control] = std::move(handler);
    connect(control, &QObject::destroyed, this, [this, control] { forget(control); });  // forgetting twice is harmless
}

TCF_Global_Form7::ExitHandler* TCF_Global_Form7::exitHandlerOf(QWidget* w) { return handlerOf(exitHandlers_, w, this); }

void TCF_Global_Form7::onFocusChanged(QWidget* old, QWidget* now) {
    // A form worked from the keyboard shows where the focus is from the start,
    // not only after the first Tab: arrows change the focused control's value.
    if (now && now->window() == this) setAttribute(Qt::WA_KeyboardFocusChange);
    // Switching to another window is not leaving the control.
    if (inExit_ || !old || !now || old->window() != this || now->window() != this) return;
    ExitHandler* handler = exitHandlerOf(old);
    // Two inner widgets of one registered control find the same entry, so a move between them is
    // no exit.
    if (!handler || exitHandlerOf(now) == handler) return;
    inExit_ = true;
    try {
        (*handler)(old);
    } catch (...) {
        // Done while inExit_ is still set, so that the way back does not run the exit handler of
        // the control just reached.
        old->setFocus(Qt::OtherFocusReason);
        inExit_ = false;
        widgets::showException(this, std::current_exception());
        return;
    }
    inExit_ = false;
}

void TCF_Global_Form7::clearActiveControl() {
    QWidget* w = focusWidget();
    if (!w) return;
    if (ExitHandler* handler = exitHandlerOf(w)) {
        inExit_ = true;
        try {
            (*handler)(w);
        } catch (...) {
            // Must be reset before the exception leaves, or no exit handler would run on later
            // focus changes.
            inExit_ = false;
            throw;
        }
    }
    // The handler has already run for this control; the flag keeps the loss of focus from running
    // it again.
    inExit_ = true;
    w->clearFocus();
    inExit_ = false;
}

}  // namespace r20::forms
