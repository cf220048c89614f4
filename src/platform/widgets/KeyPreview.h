#pragma once
// Key preview: a window sees each key press aimed at any of its controls
// before the control does.
#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace r20::widgets {

class KeyPreview : public QObject {
    Q_OBJECT
public:
    // handler(receiver, event) returns true when it consumed the key.
    using Handler = std::function<bool(QWidget* receiver, QKeyEvent* event)>;

    KeyPreview(QWidget* window, Handler handler);
    ~KeyPreview() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    Handler handler_;
};

}  // namespace r20::widgets
