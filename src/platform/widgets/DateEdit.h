#pragma once
// Date entry with masked input in the short date format "dd/mm/yyyy" and a
// drop-down calendar. What was typed stays as typed: the window that owns the
// box decides what an impossible or incomplete date means (see hasValidDate).
#include <QDate>
#include <QLineEdit>

class QCalendarWidget;

namespace r20::widgets {

class DateEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DateEdit(QWidget* parent = nullptr);

    QDate date() const;               // null while empty, incomplete or not a date
    void setDate(const QDate& date);  // a null date empties the box
    bool isEmpty() const;             // no digit typed
    bool hasValidDate() const { return date().isValid(); }

signals:
    void dateChanged(const QDate& date);

private:
    void showCalendar();

    QDate last_;
    QCalendarWidget* calendar_ = nullptr;
};

}  // namespace r20::widgets
