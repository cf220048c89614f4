#pragma once
// What the GUI test binaries share: a QApplication on the offscreen platform,
// message boxes recorded instead of shown, and screenshots.
#include "platform/widgets/Messages.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace r20::testing {

// Records every message box; onMessage may act while the "box" is up.
class MessageRecorder {
public:
    MessageRecorder() {
        previous_ = widgets::setMessagePresenter([this](QWidget*, const widgets::Message& m) {
            messages.push_back(m);
            if (onMessage) onMessage(m);
        });
    }
    ~MessageRecorder() { widgets::setMessagePresenter(previous_); }
    QStringList texts() const {
        QStringList out;
        for (const auto& m : messages) out << m.text;
        return out;
    }

    std::vector<widgets::Message> messages;
    std::function<void(const widgets::Message&)> onMessage;

private:
    widgets::MessagePresenter previous_;
};

// Shows the window and makes it the active one, so that focus moves as for a person.
inline void showActive(QWidget* w) {
    w->show();
    QApplication::setActiveWindow(w);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Types text key by key; letters beyond ASCII (accents) arrive as a keyboard layout sends them.
inline void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 128) QTest::keyClick(w, c.toLatin1());
        else QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Writes the window as <build>/screenshots/<name>.png and returns the path.
inline QString screenshot(QWidget* w, const QString& name) {
    QDir().mkpath(QStringLiteral(R20_BINARY_DIR "/screenshots"));
    QString path = QStringLiteral(R20_BINARY_DIR "/screenshots/") + name + QStringLiteral(".png");
    EXPECT_TRUE(w->grab().save(path));
    return path;
}

}  // namespace r20::testing

#define R20_GUI_TEST_MAIN()                                                                          \
    int main(int argc, char** argv) {                                                                \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
        QApplication app(argc, argv);                                                                \
        ::testing::InitGoogleTest(&argc, argv);                                                      \
        return RUN_ALL_TESTS();                                                                      \
    }
