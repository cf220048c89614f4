#pragma once
// The white toolbar strip across the top of the module's windows, closed by a
// bottom line, and the flat speed buttons that sit in it.
#include <QFrame>
#include <QString>

class QToolBar;
class QToolButton;

namespace r20::widgets {

class ToolbarStrip : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHeight = 37;

    explicit ToolbarStrip(QWidget* parent = nullptr);

    QWidget* topSpacer() const { return top_; }
    QToolBar* toolBar() const { return bar_; }
    QFrame* bottomLine() const { return line_; }

private:
    QWidget* top_;
    QToolBar* bar_;
    QFrame* line_;
};

// A flat speed button: 65 x 26, picture above the caption, navy bold caption,
// shows its hint, never takes the focus (so the focused control keeps it).
// The caption's "&" gives its Alt accelerator.
QToolButton* makeSpeedButton(QWidget* parent, const QString& objectName, const QString& caption,
                             const QString& hint = {});

// The windows' font: MS Sans Serif 8 pt, drawn with Tahoma (close metrics) where it is missing.
QFont formFont();
// The font made bold; the windows' font takes a face with a true bold of close widths.
QFont boldFont(QFont font);

}  // namespace r20::widgets
