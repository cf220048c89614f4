#include "platform/widgets/DateEdit.h"

#include <QAction>
#include <QCalendarWidget>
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
    connect(this, &QLineEdit::textChanged, this, [this] {
        const QDate d = date();
        if (d.isValid() && d != last_) {
            last_ = d;
            emit dateChanged(d);
        }
    });
}

QDate DateEdit::date() const { return QDate::fromString(text(), kFormat); }

bool DateEdit::isEmpty() const {
    for (QChar c : text())
        if (c.isDigit()) return false;
    return true;
}

void DateEdit::setDate(const QDate& d) {
    if (d.isValid()) setText(d.toString(kFormat));
    else clear();
    if (d != last_) {
        last_ = d;
        emit dateChanged(d);
    }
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
