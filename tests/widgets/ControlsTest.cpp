#include "platform/widgets/DateEdit.h"
#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/NumEdit.h"
#include "platform/widgets/ToolbarStrip.h"
#include "platform/widgets/Translations.h"
#include "widgets/GuiTest.h"

#include <QCalendarWidget>
#include <QFontInfo>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <tuple>

using r20::widgets::DateEdit;
using r20::widgets::ElidedLabel;
using r20::widgets::NumEdit;

namespace {

struct NumCase {
    const char* typed;
    const char* shown;
    double value;
};

TEST(NumEdit, KeepsWholeNumbersAndReadsZeroWhenEmpty) {
    const NumCase cases[] = {
        {"", "", 0},           {"123", "123", 123},         {"-45", "-45", -45},
        {"-", "-", 0},         {"1.234,5", "12345", 12345},  // no separators, no decimals
        {"7a8 9", "789", 789},
    };
    for (const auto& c : cases) {
        NumEdit e;
        QTest::keyClicks(&e, QString::fromUtf8(c.typed));
        EXPECT_EQ(e.text(), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(e.value(), c.value) << c.typed;
    }
    NumEdit e;
    EXPECT_TRUE(e.alignment() & Qt::AlignRight);
    e.setValue(4012.6);
    EXPECT_EQ(e.text(), "4013");
    EXPECT_EQ(e.asInteger(), 4013);
}

// A value the box cannot hold (beyond 15 digits, beyond 64 bits, not a
// number) is refused and the box keeps what it had; the edge itself fits.
TEST(NumEdit, RefusesValuesItCannotHold) {
    NumEdit e;
    e.setValue(-999'999'999'999'999.0);
    EXPECT_EQ(e.text(), "-999999999999999");
    e.setValue(999'999'999'999'999.0);
    for (double v : {1e15, 9223372036854775807.0, -9.3e18, std::nan(""), HUGE_VAL}) {
        EXPECT_THROW(e.setValue(v), std::out_of_range) << v;
        EXPECT_EQ(e.text(), "999999999999999");
    }
    QTest::keyClicks(&e, "9");  // one digit more cannot be typed
    EXPECT_EQ(e.text(), "999999999999999");
}

struct DateCase {
    const char* typed;
    QDate expected;  // after leaving the box; it held 15/03/2024 before
    const char* shown;
};

TEST(DateEdit, MaskedInputInShortDateFormat) {
    // What was typed stays: an impossible or incomplete date is no date, and
    // the window that owns the box tells the user (it never silently comes back).
    const DateCase cases[] = {
        {"01022024", QDate(2024, 2, 1), "01/02/2024"},
        {"29022024", QDate(2024, 2, 29), "29/02/2024"},
        {"31022024", QDate(), "31/02/2024"},  // no such day
        {"0102", QDate(), "01/02/____"},      // incomplete
        {"", QDate(), "__/__/____"},          // emptied
    };
    for (const auto& c : cases) {
        QWidget w;
        auto* lay = new QVBoxLayout(&w);
        auto* d = new DateEdit(&w);
        auto* other = new NumEdit(&w);
        lay->addWidget(d);
        lay->addWidget(other);
        d->setDate(QDate(2024, 3, 15));
        EXPECT_EQ(d->text(), "15/03/2024");
        r20::testing::showActive(&w);
        d->setFocus();
        d->selectAll();
        QTest::keyClick(d, Qt::Key_Delete);
        QTest::keyClicks(d, QString::fromUtf8(c.typed));
        other->setFocus();
        EXPECT_EQ(d->date(), c.expected) << c.typed;
        EXPECT_EQ(d->hasValidDate(), c.expected.isValid()) << c.typed;
        EXPECT_EQ(d->displayText(), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(d->isEmpty(), *c.typed == 0) << c.typed;
    }
}

// The boxes follow the regional setting as the report does: its separator in
// the mask, the text and the way messages ask for a date.
TEST(DateEdit, TheRegionalSettingsSeparatorAsInTheReport) {
    const QLocale before;
    struct Restore {
        QLocale l;
        ~Restore() { QLocale::setDefault(l); }
    } restore{before};
    for (const auto& [locale, shown, pattern] :
         {std::tuple{QLocale(QLocale::German, QLocale::Germany), "01.03.2024", "dd.mm.aaaa"},
          std::tuple{QLocale(QLocale::Portuguese, QLocale::Brazil), "01/03/2024", "dd/mm/aaaa"}}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        QWidget w;
        auto* lay = new QVBoxLayout(&w);
        auto* d = new DateEdit(&w);
        lay->addWidget(d);
        r20::testing::showActive(&w);
        d->setFocus();
        d->selectAll();
        QTest::keyClick(d, Qt::Key_Delete);
        QTest::keyClicks(d, "01032024");
        EXPECT_EQ(d->displayText(), shown);
        EXPECT_EQ(d->date(), QDate(2024, 3, 1));
        EXPECT_EQ(DateEdit::pattern(), pattern);
    }
}

// The calendar opens and picks a day from the keyboard alone.
TEST(DateEdit, TheCalendarWorksFromTheKeyboard) {
    QWidget w;
    auto* lay = new QVBoxLayout(&w);
    auto* d = new DateEdit(&w);
    lay->addWidget(d);
    d->setDate(QDate(2024, 3, 15));
    r20::testing::showActive(&w);
    d->setFocus();
    QTest::keyClick(d, Qt::Key_Down, Qt::AltModifier);
    ASSERT_NE(d->calendar(), nullptr);
    ASSERT_TRUE(d->calendar()->isVisible());
    QWidget* keys = QApplication::focusWidget();
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys == d->calendar() || d->calendar()->isAncestorOf(keys));
    QTest::keyClick(keys, Qt::Key_Right);
    QTest::keyClick(keys, Qt::Key_Down);
    QTest::keyClick(keys, Qt::Key_Return);
    EXPECT_FALSE(d->calendar()->isVisible());
    EXPECT_EQ(d->date(), QDate(2024, 3, 23));
    EXPECT_EQ(QApplication::focusWidget(), d);
}

TEST(ElidedLabel, CutsWhatDoesNotFitAndShowsTheWholeTextInItsTooltip) {
    QWidget w;
    auto* l = new ElidedLabel(&w);
    l->setGeometry(0, 0, 120, 21);
    w.show();
    QFont f = r20::widgets::formFont();
    f.setBold(true);
    l->setFont(f);
    const QString longa = QStringLiteral("MUSCULO DIANTEIRO BOVINO RESFRIADO EMBALADO A VACUO CAIXA 20 KG");
    l->setText(longa);
    EXPECT_EQ(l->text(), longa);
    EXPECT_TRUE(l->isElided());
    EXPECT_TRUE(l->shownText().endsWith(QChar(0x2026))) << l->shownText().toStdString();
    EXPECT_EQ(l->toolTip(), longa);
    l->setText(QStringLiteral("<Todos>"));
    EXPECT_FALSE(l->isElided());
    EXPECT_EQ(l->shownText(), "<Todos>");
    EXPECT_TRUE(l->toolTip().isEmpty());
    // Wider, the same long text may fit again.
    l->setText(longa);
    l->resize(2000, 21);
    EXPECT_FALSE(l->isElided());
    EXPECT_TRUE(l->toolTip().isEmpty());
}

// Ink of a text drawn black on white: how heavy its strokes are.
int ink(const QFont& f, const QString& t) {
    QImage img(QFontMetrics(f).horizontalAdvance(t) + 10, QFontMetrics(f).height() + 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(5, 5 + QFontMetrics(f).ascent(), t);
    p.end();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += 255 - qGray(img.pixel(x, y));
    return n / 255;
}

TEST(WindowFont, MsSansSerifIsDrawnWithAFaceOfCloseMetrics) {
    const QFont f = r20::widgets::formFont();
    EXPECT_EQ(f.family(), "MS Sans Serif");
    EXPECT_EQ(f.pointSize(), 8);
    // Installed by fonts-wine; not the wide fallback face (DejaVu Sans).
    EXPECT_EQ(QFontInfo(f).family(), "Tahoma");
    const QFont bold = r20::widgets::boldFont(f);
    EXPECT_TRUE(QFontInfo(bold).bold());
    EXPECT_EQ(bold.pointSize(), 8);
    // A product description as long as the plant's longest fits the 254 pixels
    // of the product label in the window's bold font.
    const QString descricao = QStringLiteral("MUSCULO DIANTEIRO BOVINO RESFRIADO");
    EXPECT_LE(QFontMetrics(bold).horizontalAdvance(descricao), 254);
    // The bold is a real one: wider than the regular, and with heavier strokes.
    EXPECT_GT(QFontMetrics(bold).horizontalAdvance(descricao), QFontMetrics(f).horizontalAdvance(descricao) + 10)
        << QFontMetrics(bold).horizontalAdvance(descricao) << " " << QFontMetrics(f).horizontalAdvance(descricao);
    for (const QString& t : {descricao, QStringLiteral("Visualiza"), QStringLiteral("<Todas>")})
        EXPECT_GT(ink(bold, t), ink(f, t) * 13 / 10) << t.toStdString();
    // Other fonts only turn bold.
    QFont other(QStringLiteral("Liberation Sans"), 9);
    EXPECT_EQ(r20::widgets::boldFont(other).family(), "Liberation Sans");
    EXPECT_TRUE(r20::widgets::boldFont(other).bold());
}

TEST(QtTranslations, TheEditFieldsMenuSpeaksPortugueseWhateverTheRegionalSetting) {
    // German dates and numbers do not make the window German.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Restore {
        QLocale l;
        ~Restore() { QLocale::setDefault(l); }
    } restore{before};
    EXPECT_EQ(r20::widgets::installQtTranslations().name(), "pt_BR");
    QLineEdit e;
    e.setText("abc");
    std::unique_ptr<QMenu> menu(e.createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text().remove('&').section('\t', 0, 0);
    EXPECT_TRUE(texts.contains("Desfazer")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Recortar")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Copiar")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Colar")) << texts.join('|').toStdString();
    // Asked again (the host, then the library): nothing changes.
    EXPECT_EQ(r20::widgets::installQtTranslations().name(), "pt_BR");
}

}  // namespace
