#include "platform/widgets/ToolbarStrip.h"

#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace r20::widgets {
namespace {

QWidget* whitePanel(QWidget* parent, const char* name) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
    return w;
}

// A lowered line along the bottom edge: shadow over highlight.
class BottomLine : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(0, height() - 2, width(), height() - 2);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

}  // namespace

QFont formFont() {
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(8);
    return f;
}

ToolbarStrip::ToolbarStrip(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Panel_ToolBar"));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    top_ = whitePanel(this, "Panel_TopToolBar");
    top_->setFixedHeight(5);
    lay->addWidget(top_);

    bar_ = new QToolBar(this);
    bar_->setObjectName(QStringLiteral("ToolBar1"));
    bar_->setFixedHeight(kHeight - 5 - 3);
    bar_->setMovable(false);
    bar_->setFloatable(false);
    bar_->setStyleSheet(QStringLiteral("QToolBar { background: white; border: none; spacing: 0px; padding: 0px; }"));
    lay->addWidget(bar_);

    line_ = new BottomLine(this);
    line_->setObjectName(QStringLiteral("Bevel_Panel"));
    line_->setFixedHeight(3);
    lay->addWidget(line_);
}

QToolButton* makeSpeedButton(QWidget* parent, const QString& objectName, const QString& caption,
                             const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setText(caption);
    b->setToolTip(hint);
    b->setFixedSize(65, 26);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFocusPolicy(Qt::NoFocus);
    QFont f = formFont();
    f.setBold(true);
    b->setFont(f);
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, QColor(0, 0, 128));
    b->setPalette(p);
    return b;
}

}  // namespace r20::widgets
