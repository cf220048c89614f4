#pragma once
// Date entry with masked input in the short date format "dd/mm/yyyy", with
// the regional setting's date separator in place of "/" (as the report prints
// dates), and a drop-down calendar (Alt+Down or F4; arrows, Enter, Esc). What was typed stays as typed: the window that owns the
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
    // "dd/mm/aaaa" with the separator the boxes use: how messages ask for a date.
    static QString pattern();
    QCalendarWidget* calendar() const;  // the pop-up, once opened

protected:
    void keyPressEvent(QKeyEvent* e) override;

signals:
    void dateChanged(const QDate& date);

private:
    void showCalendar();

    QString format_;
    QDate last_;
    QCalendarWidget* calendar_ = nullptr;
};

}  // namespace r20::widgets
