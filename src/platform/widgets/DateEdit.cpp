/*
 * Keeps the date as the text of a masked line edit and parses it on demand, so typing, setDate and
 * the calendar all meet in textChanged. last_ holds the date last announced, which keeps
 * dateChanged from repeating for the same value. The calendar is created on first use and hands
 * its choice to setDate.
 */
#include "platform/widgets/DateEdit.h"

#include "platform/banded/Regional.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QStyle>

namespace r20::widgets {

// The regional setting's date separator, as the report prints dates.
DateEdit::DateEdit(QWidget* parent) : QLineEdit(parent), format_(banded::shortDateFormat()) {
    const QString s(banded::dateSeparator());
    // With "/" the mask is "99/99/9999;_": digits only, with "_" shown in the blanks.
    setInputMask(QStringLiteral("99") + s + QStringLiteral("99") + s + QStringLiteral("9999;_"));
    QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("calendarDropDown"));
    drop->setToolTip(QStringLiteral("Calendário (Alt+Seta para baixo)"));
    connect(drop, &QAction::triggered, this, &DateEdit::showCalendar);
    connect(this, &QLineEdit::textChanged, this, [this] {
        const QDate d = date();
        // Half-typed text does not parse, so it emits nothing and last_ keeps the earlier date.
        if (d.isValid() && d != last_) {
            last_ = d;
            emit dateChanged(d);
        }
    });
}

QString DateEdit::pattern() {
    const QChar s = banded::dateSeparator();
    // Both %1 markers are filled by the single arg call.
    return QStringLiteral("dd%1mm%1aaaa").arg(s);
}

void DateEdit::keyPressEvent(QKeyEvent* e) {
    // The calendar opens from the keyboard too.
    if ((e->key() == Qt::Key_Down && e->modifiers() == Qt::AltModifier) ||
        (e->key() == Qt::Key_F4 && e->modifiers() == Qt::NoModifier)) {
        showCalendar();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

QDate DateEdit::date() const { return QDate::fromString(text(), format_); }

bool DateEdit::isEmpty() const {
    // The mask's separators stay in text() even when nothing is typed, as in "//", so testing for
    // an empty string would not work.
    for (QChar c : text())
        if (c.isDigit()) return false;
    return true;
}

void DateEdit::setDate(const QDate& d) {
    if (d.isValid()) setText(d.toString(format_));
    else clear();
    // For a valid date, setText has normally announced it and updated last_, so this adds no
    // second signal. It matters for a null date, which the textChanged handler skips.
    if (d != last_) {
        last_ = d;
        emit dateChanged(d);
    }
}

void DateEdit::showCalendar() {
    if (!isEnabled()) return;
    if (!calendar_) {
        calendar_ = new QCalendarWidget(this);
        calendar_->setWindowFlags(Qt::Popup);
        calendar_->setGridVisible(true);
        // The module's language, whatever the regional setting.
        calendar_->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
        auto choose = [this](QDate d) {
            calendar_->hide();
            setDate(d);
            setFocus(Qt::OtherFocusReason);
        };
        // Should both signals arrive for one choice, the second finds the date unchanged and emits
        // nothing.
        connect(calendar_, &QCalendarWidget::clicked, this, choose);
        connect(calendar_, &QCalendarWidget::activated, this, choose);  // Enter
    }
    // Selecting from code raises neither clicked nor activated, so opening the calendar does not
    // alter the box.
    calendar_->setSelectedDate(date().isValid() ? date() : QDate::currentDate());
    calendar_->move(mapToGlobal(QPoint(0, height())));
    calendar_->show();
    // Arrows move the day, Enter takes it, Esc closes the pop-up.
    calendar_->activateWindow();
    calendar_->setFocus(Qt::PopupFocusReason);
}

QCalendarWidget* DateEdit::calendar() const { return calendar_; }

}  // namespace r20::widgets
