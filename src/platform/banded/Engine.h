#pragma once
// Generation of a report into the page cache. Pages stream: each one enters
// the document as soon as it is full, so a viewer can show the first page while
// later ones are still being laid out.
#include "platform/banded/Document.h"

#include <QDate>
#include <QLocale>
#include <QObject>

#include <functional>

namespace r20::banded {

class Generation : public QObject {
    Q_OBJECT
public:
    // The report and its bound pipelines and handlers must outlive the generation.
    explicit Generation(Report& report, QObject* parent = nullptr);
    ~Generation() override;

    // Settings in effect; change them before the first step.
    QLocale locale;      // number separators; the default locale
    QString dateFormat;  // Qt format of dates and the date variable; empty: shortDateFormat(locale)
    QDate today = QDate::currentDate();
    // Runs before every step; it may throw to stop the generation (a run cancelled).
    std::function<void()> beforeStep;

    std::shared_ptr<Document> document() const { return doc_; }

    // Lays out the next row of the main pipeline (the first call also runs the
    // report's BeforePrint); false once the report is complete. Errors of
    // handlers and datasets propagate; the pages made so far stay in the document.
    bool step();
    void run();  // to the end
    // Runs on the event loop in slices of about sliceMs, so the caller's
    // windows stay responsive; ends with finished() or failed().
    void start(int sliceMs = 40);
    bool isFinished() const { return done_; }

signals:
    void finished();
    void failed(const QString& message);

private:
    void slice();

    struct State;
    Report& report_;
    std::shared_ptr<Document> doc_;
    std::unique_ptr<State> state_;
    bool started_ = false, done_ = false;
    int sliceMs_ = 40;
};

// Generates the whole report and returns its pages.
std::shared_ptr<Document> generate(Report& report, const QLocale& locale = QLocale());

}  // namespace r20::banded
