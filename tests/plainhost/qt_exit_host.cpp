// The exit orders of exit_host.c in a host that is a Qt application: the
// application object is the host's, and lives on main's stack.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#define QT_HOST 1
extern "C" {
#include "exit_host.c"
}

// The report form opened modally; its Visualiza button runs the report into the
// preview, which is drawn (text measured and drawn on this thread) and closed,
// and then the form is closed. Each step waits for the window before it.
int qtHostShowPreview(OpenReport_t openReport) {
    int step = 0;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        const bool preview = modal->inherits("r20::forms::TCF_Preview7");
        if (step == 0 && !preview) {
            if (auto* b = modal->findChild<QAbstractButton*>(QStringLiteral("B_Visualiza"))) {
                step = 1;
                // Queued: a timer's slot is not entered again while it runs (the preview's own loop).
                QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
            }
        } else if (step == 1 && preview) {
            step = 2;
            (void)modal->grab();
            modal->close();
        } else if (step == 2 && !preview) {
            step = 3;
            modal->close();
        }
    });
    driver.start();
    if (openReport(0, 1) != 0) {
        fprintf(stderr, "exit_host: the report form: %s\n", lastError());
        return 3;
    }
    if (step != 3) {
        fprintf(stderr, "exit_host: the preview was not shown (step %d)\n", step);
        return 6;
    }
    return 0;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return exitHost(argc, argv);
}
