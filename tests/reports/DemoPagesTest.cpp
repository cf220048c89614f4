// The pagination check on whole reports of the demo databases. Too long for the
// unit suite: scripts/check-pages.sh makes the PDFs and runs it by hand with
//   R20_PAGES_PDFS=a.pdf:b.pdf test_reports --gtest_also_run_disabled_tests --gtest_filter='DemoPages.*'
#include "reports/PageCheck.h"

#include <QDir>

namespace {

using namespace r20::reports::testing;

TEST(DemoPages, DISABLED_NoEmptyPageNoHeadingAloneAndNoOverlappingText) {
    const QStringList files = qEnvironmentVariable("R20_PAGES_PDFS").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    ASSERT_FALSE(files.isEmpty()) << "R20_PAGES_PDFS names no PDF";
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const PageFaults f =
            checkPages(r20::banded::test::readPdf(file, 3600000), r20::banded::test::pdfPageCount(file));
        std::printf(
            "%s: %d pages, %lld title-only, %lld header-and-footer-only, %lld stranded headings, "
            "%lld overlapping words\n",
            qPrintable(file), f.pages, static_cast<long long>(f.titleOnly.size()),
            static_cast<long long>(f.empty.size()), static_cast<long long>(f.stranded.size()),
            static_cast<long long>(f.overlaps.size()));
        EXPECT_GT(f.pages, 0);
        EXPECT_EQ(f.total(), 0) << f.describe().toStdString();
    }
}

}  // namespace
