#pragma once
// Root of the module's form hierarchy: the white toolbar strip, a fixed
// border, centred on the screen, and the Enter rule of FormKeyPress.
#include <QDialog>

#include <functional>
#include <map>

class QFrame;
class QToolBar;
class QToolButton;

namespace r20::widgets {
class KeyPreview;
class ToolbarStrip;
}  // namespace r20::widgets

namespace r20::forms {

class TCF_Global_Form7 : public QDialog {
    Q_OBJECT
public:
    explicit TCF_Global_Form7(QWidget* parent = nullptr);
    ~TCF_Global_Form7() override;

    // Window frame.
    widgets::ToolbarStrip* Panel_ToolBar;
    QWidget* Panel_TopToolBar;
    QToolBar* ToolBar1;
    QWidget* Template_Separator1;
    QWidget* Panel_Separator_1;
    QFrame* Bevel_Panel;

    // Where a derived form puts its controls (everything below the strip);
    // children may be placed by pixel position or by a layout.
    QWidget* clientArea() const { return client_; }

    // The border is fixed, so the size is set here and stays.
    void setClientSize(int width, int height);

    // Seen for every typed character while any control of the form has the
    // focus; setting key to 0 keeps it from the control. Enter is 13, Ctrl+Enter 10.
    virtual void FormKeyPress(QObject* sender, char16_t& key);

    // Exit handling of a control: runs when the focus leaves it for another
    // control of the form, or when the active control is cleared. An exception
    // there keeps the focus in the control (and ends a click that cleared it).
    using ExitHandler = std::function<void(QObject* sender)>;
    void setExitHandler(QWidget* control, ExitHandler handler);

    // Key-down handling of a control (F3 opening a lookup, say): sees the key
    // code before the control does; setting it to 0 keeps it from the control.
    using KeyDownHandler = std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers shift)>;
    void setKeyDownHandler(QWidget* control, KeyDownHandler handler);

    // Takes the focus from the active control after running its exit handling;
    // an exception of that handling propagates and the control keeps the focus.
    void clearActiveControl();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;  // no dialog default keys (Esc, Enter)

private:
    bool previewKey(QWidget* receiver, QKeyEvent* e);
    void onFocusChanged(QWidget* old, QWidget* now);
    ExitHandler* exitHandlerOf(QWidget* control);
    void forget(QWidget* control);

    QWidget* client_;
    widgets::KeyPreview* preview_;
    std::map<QWidget*, ExitHandler> exitHandlers_;
    std::map<QWidget*, KeyDownHandler> keyDownHandlers_;
    bool inExit_ = false;
    bool centred_ = false;
};

}  // namespace r20::forms
