#include "platform/widgets/DateEdit.h"
#include "platform/widgets/NumEdit.h"

#include <cmath>
#include "widgets/GuiTest.h"

#include <QVBoxLayout>

using r20::widgets::DateEdit;
using r20::widgets::NumEdit;

namespace {

struct NumCase {
    const char* typed;
    const char* shown;
    double value;
};

TEST(NumEdit, KeepsWholeNumbersAndReadsZeroWhenEmpty) {
    const NumCase cases[] = {
        {"", "", 0},
        {"123", "123", 123},
        {"-45", "-45", -45},
        {"-", "-", 0},
        {"1.234,5", "12345", 12345},  // no separators, no decimals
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
};

TEST(DateEdit, MaskedInputInShortDateFormat) {
    const DateCase cases[] = {
        {"01022024", QDate(2024, 2, 1)},
        {"29022024", QDate(2024, 2, 29)},
        {"31022024", QDate(2024, 3, 15)},  // no such day: the last good date comes back
        {"0102", QDate(2024, 3, 15)},      // incomplete
        {"", QDate()},                     // emptied on purpose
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
        if (c.expected.isValid()) EXPECT_EQ(d->text(), c.expected.toString("dd/MM/yyyy"));
    }
}

}  // namespace
