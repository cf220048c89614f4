#include "platform/widgets/ToolbarStrip.h"

#include <QFontDatabase>
#include <QFontInfo>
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

namespace {
// "MS Sans Serif" is not on Linux. Tahoma takes its place, as it does in the
// dialogs of the original platform itself: the same cell height and close
// widths at 8 pt. Debian ships a metric-compatible Tahoma with fonts-wine,
// outside fontconfig's folders, so it is added here. Its Tahoma Bold has the
// regular face's strokes (only wider spacing), so the bold comes from
// DejaVu Sans Condensed Bold (fonts-dejavu-extra): a true bold within a few
// pixels of Tahoma Bold's widths at 8 pt.
const char* const kBoldFamily = "DejaVu Sans Condensed";

void loadWindowFonts() {
    static const bool loaded = [] {
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Tahoma"));
        return true;
    }();
    (void)loaded;
}
}  // namespace

QFont formFont() {
    loadWindowFonts();
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(8);
    return f;
}

QFont boldFont(QFont f) {
    if (f.family() == QLatin1String("MS Sans Serif") || QFontInfo(f).family() == QLatin1String("Tahoma")) {
        QFont b(QString::fromLatin1(kBoldFamily));
        b.setStyleHint(QFont::SansSerif);
        if (f.pointSizeF() > 0) b.setPointSizeF(f.pointSizeF());
        else b.setPixelSize(f.pixelSize());
        b.setItalic(f.italic());
        b.setUnderline(f.underline());
        f = b;
    }
    f.setBold(true);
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

QToolButton* makeSpeedButton(QWidget* parent, const QString& objectName, const QString& caption, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setText(caption);
    b->setToolTip(hint);
    b->setFixedSize(65, 26);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(boldFont(formFont()));
    QPalette p = b->palette();
    p.setColor(QPalette::Active, QPalette::ButtonText, QColor(0, 0, 128));
    p.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(0, 0, 128));
    // A disabled button must look it: grey caption.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    b->setPalette(p);
    return b;
}

}  // namespace r20::widgets
