#pragma once
// Date entry with masked input in the short date format "dd/mm/yyyy" and a
// drop-down calendar. A date that does not exist is refused when the box is
// left: the last good date comes back.
#include <QDate>
#include <QLineEdit>

class QCalendarWidget;

namespace r20::widgets {

class DateEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DateEdit(QWidget* parent = nullptr);

    QDate date() const;                 // null while empty or not a date
    void setDate(const QDate& date);    // a null date empties the box
    bool isEmpty() const;               // no digit typed

signals:
    void dateChanged(const QDate& date);

protected:
    void focusOutEvent(QFocusEvent* e) override;

private:
    void commit();
    void showCalendar();

    QDate last_;
    QCalendarWidget* calendar_ = nullptr;
};

}  // namespace r20::widgets
