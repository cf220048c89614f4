// A run's pages stream into the preview from the run's thread while the
// window's thread keeps turning its event loop; closing the preview cancels
// the run at once.
#include "forms/ReportRun.h"
#include "forms/U_Preview7.h"
#include "platform/banded/LayoutFile.h"
#include "platform/banded/Viewer.h"
#include "platform/db/Dataset.h"
#include "widgets/GuiTest.h"

#include <QLabel>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using r20::forms::ReportRun;
using r20::forms::TCF_Preview7;

namespace {

// 53 rows a page: 2,000 rows make 38 pages.
const char* kRunLayout = R"(
report Teste pipeline=P
  page width=210 height=297 margins=10,10,10,10
  detail Linha height=5 beforePrint=Linha
    text Numero field=N box=0,0,40,4 font="Arial 9"
  pageFooter Rod height=8
    variable Pagina page box=170,2,20,4 font="Arial 9" align=right
)";

class RunInPreview : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::vector<r20::db::Variant>> rows;
        for (int i = 1; i <= 2000; ++i) rows.push_back({r20::db::Variant::unicodeString("Linha " + std::to_string(i))});
        data.assign({r20::db::Column{"N"}}, std::move(rows));
        report->bindPipeline("P", &data);
        // On the run's thread: row 300 (page 6) waits until the test lets it go, or the run is cancelled.
        report->on("Linha", [this](r20::banded::Event&) {
            if (data.recNo() != 300) return;
            emEspera = true;
            while (!solto && !run->cancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        heart.setInterval(5);
        QObject::connect(&heart, &QTimer::timeout, [this] { ++beats; });
        heart.start();
    }

    r20::db::Dataset data;
    std::unique_ptr<r20::banded::Report> report = r20::banded::parseLayout(kRunLayout);
    std::unique_ptr<ReportRun> run;
    std::atomic<bool> solto{false}, emEspera{false};
    QTimer heart;
    int beats = 0;
};

TEST_F(RunInPreview, PagesStreamWhileTheWindowAnswersAndClosingCancels) {
    run = std::make_unique<ReportRun>(nullptr, *report, [] {});
    run->start();
    ASSERT_EQ(run->waitForData(), ReportRun::State::Prepared);
    TCF_Preview7 w;
    bool ran = false;
    QTimer::singleShot(0, &w, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        auto& v = *w.ppViewer1;
        // The first pages are on screen while the run's thread waits at page 6.
        ASSERT_TRUE(QTest::qWaitFor([&] { return emEspera && v.pageCount() >= 5 && v.currentPage() == 1; }, 20000));
        EXPECT_EQ(run->state(), ReportRun::State::Generating);
        EXPECT_FALSE(v.document()->isComplete());
        // The heartbeat goes on meanwhile, and the page box answers.
        const int before = beats;
        EXPECT_TRUE(QTest::qWaitFor([&] { return beats >= before + 10; }, 20000));
        QTest::keyClick(w.NumEdit1, Qt::Key_PageDown);
        QTest::keyClick(w.NumEdit1, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(w.awaitedPage(), TCF_Preview7::kLastPage);
        QTest::keyClick(w.NumEdit1, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
        ran = true;
    });
    w.Execute(*run);
    EXPECT_TRUE(ran);
    EXPECT_EQ(run->waitForEnd(), ReportRun::State::Cancelled);
    EXPECT_LT(w.ppViewer1->pageCount(), 38);
    EXPECT_EQ(w.ppViewer1->statusText(), "Cancelado");
}

TEST_F(RunInPreview, ARunLetGoEndsWithEveryPage) {
    run = std::make_unique<ReportRun>(nullptr, *report, [] {});
    run->start();
    ASSERT_EQ(run->waitForData(), ReportRun::State::Prepared);
    TCF_Preview7 w;
    QTimer::singleShot(0, &w, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        ASSERT_TRUE(QTest::qWaitFor([&] { return emEspera.load(); }, 20000));
        // A page asked for before it exists is shown once the run has made it.
        QTest::keyClick(w.NumEdit1, Qt::Key_End, Qt::ControlModifier);
        solto = true;
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.ppViewer1->currentPage() == 38; }, 20000));
        EXPECT_EQ(w.L_Status->text(), "38 páginas");
        w.close();
    });
    w.Execute(*run);
    EXPECT_EQ(run->waitForEnd(), ReportRun::State::Done);
    EXPECT_EQ(w.ppViewer1->pageCount(), 38);
}

// A failing step reaches the waiting caller as it was thrown; nothing is laid out.
TEST_F(RunInPreview, AStepsErrorIsTheRunsError) {
    run = std::make_unique<ReportRun>(nullptr, *report, [] { throw std::invalid_argument("Filtro inválido"); });
    run->start();
    ASSERT_EQ(run->waitForData(), ReportRun::State::Failed);
    EXPECT_THROW(run->rethrowError(), std::invalid_argument);
    run->generate();
    EXPECT_EQ(run->waitForEnd(), ReportRun::State::Failed);
    EXPECT_EQ(run->document()->pageCount(), 0);
}

}  // namespace
