#include "platform/widgets/DateEdit.h"

#include "platform/db/DateCodec.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QStyle>

namespace r20::widgets {
namespace {
const QString kFormat = QStringLiteral("dd/MM/yyyy");
}

DateEdit::DateEdit(QWidget* parent) : QLineEdit(parent) {
    setInputMask(QStringLiteral("99/99/9999;_"));
    QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("calendarDropDown"));
    connect(drop, &QAction::triggered, this, &DateEdit::showCalendar);
    connect(this, &QLineEdit::returnPressed, this, &DateEdit::commit);
}

QDate DateEdit::date() const {
    db::DateTime d;
    return db::DateTime::parseFormat(text().toStdString(), "dd/mm/yyyy", d) ? d.toQDate() : QDate();
}

bool DateEdit::isEmpty() const {
    for (QChar c : text())
        if (c.isDigit()) return false;
    return true;
}

void DateEdit::setDate(const QDate& d) {
    if (d.isValid())
        setText(d.toString(kFormat));
    else
        clear();
    if (d != last_) {
        last_ = d;
        emit dateChanged(d);
    }
}

void DateEdit::commit() {
    QDate d = date();
    if (d.isValid() || isEmpty())
        setDate(d);
    else
        setDate(last_);
}

void DateEdit::focusOutEvent(QFocusEvent* e) {
    // A pop-up of our own (the calendar) does not end the entry.
    if (e->reason() != Qt::PopupFocusReason) commit();
    QLineEdit::focusOutEvent(e);
}

void DateEdit::showCalendar() {
    if (!calendar_) {
        calendar_ = new QCalendarWidget(this);
        calendar_->setWindowFlags(Qt::Popup);
        calendar_->setGridVisible(true);
        connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate d) {
            calendar_->hide();
            setDate(d);
            setFocus(Qt::OtherFocusReason);
        });
    }
    calendar_->setSelectedDate(date().isValid() ? date() : QDate::currentDate());
    calendar_->move(mapToGlobal(QPoint(0, height())));
    calendar_->show();
}

}  // namespace r20::widgets
