// Devices draw the cached pages as laid out: PDF, printer, screen viewer and archive.
#include "Support.h"

#include "platform/banded/Viewer.h"
#include "platform/db/DatabaseFiles.h"

#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace r20::banded::test {
namespace {

// Lays out one 150-row report and checks what the PDF, printer, viewer and archive outputs make of
// it. Except where generation itself is watched, a test first calls print(), after which doc holds
// the laid-out pages and words the text read back from the PDF. The display list in doc is the
// reference: text positions, viewer images and archive bytes are compared with it or with each
// other. The file tests put prepared files in the fixture's directory and check which survive a
// write.
const char* kLayout = R"(
report R pipeline=P
  page width=210 height=297 margins=12.7,12.7,12.7,12.7 document="Relatório de teste"
  pageHeader PH height=12
    label Titulo "Síntese de Produção" box=0,0,80,6 font="Arial 14 bold"
    shape Caixa box=170,0,14,6 fill=#eeeeee
    label Codigo "R20" box=171,1,12,4 font="Arial 11 bold" align=right fixed
    line Sob box=0,8,184.6,0.265
  detail D height=4.233 dynamic
    text Codigo2 field=COD box=0.529,0,11.377,3.175 font="Arial 7" align=right
    memo Desc field=DESC box=12.7,0,46.831,3.175 font="Arial 7"
    text Peso field=PESO box=109.009,0,14.552,3.175 font="Arial 7" align=right format="#,0.000;-#,0.000"
  pageFooter PF height=10
    label Pag "Pag.:" box=170,4,8,4 font="Arial 9"
    variable Num page box=178,4,6,4 font="Arial 9" align=right
)";

// Binds data by address before it has rows, so SetUp() can fill it afterwards and it must live as
// long as the report uses it.
class Devices : public PdfFixture {
protected:
    db::Dataset data;
    void SetUp() override {
        load(kLayout);
        report->bindPipeline("P", &data);
        std::vector<std::vector<Variant>> rows;
        // Each third row gets a description too long for its 46.831 mm memo, which makes 50 of the
        // 150 rows wrap. The others fit on one line, so pages mix row heights.
        for (int i = 1; i <= 150; ++i)
            rows.push_back({v(1000 + i),
                            v(i % 3 ? QString("PRODUTO %1").arg(i)
                                    : QString("CORTE ESPECIAL NÚMERO %1 COM DESCRIÇÃO LONGA QUE QUEBRA").arg(i)),
                            v(i * 1234.5678)});
        fill(data, {"COD", "DESC", "PESO"}, rows);
    }

    // Every text item of the display list stands in the PDF at the measured place.
    void expectSameTextAsLaidOut(const std::vector<Word>& pdf, const Document& d) {
        // Counts the compared items, so that an empty display list cannot pass by comparing
        // nothing.
        int checked = 0;
        for (int i = 0; i < d.pageCount(); ++i)
            for (const Item& it : d.page(i)->items) {
                if (it.kind != ItemKind::Text) continue;
                // A PDF word has no blanks while an item may hold a whole line, so an item is
                // looked up by its first word. The positions of its later words are not compared.
                const QString first = it.text.section(' ', 0, 0);
                // PDF pages count from 1 and document pages from 0. The horizontal tolerance is
                // tight at 0.05 mm; the vertical one is ten times wider.
                const auto hit = std::find_if(pdf.begin(), pdf.end(), [&](const Word& w) {
                    return w.page == i + 1 && w.text == first && std::abs(w.x0 - toMm(it.tx)) < 0.05 &&
                           std::abs(w.y0 - toMm(it.y)) < 0.5;
                });
                EXPECT_NE(hit, pdf.end()) << "page " << i + 1 << ": " << it.text.toStdString();
                ++checked;
            }
        // The code and weight columns alone give 2 x 150 = 300 items, so passing this limit needs
        // the descriptions too.
        EXPECT_GT(checked, 300);
    }

    // Grabs the viewport alone, leaving the scroll bars and frame out of the comparison.
    QImage render(ReportViewer& viewer) { return viewer.viewport()->grab().toImage(); }
};

TEST_F(Devices, PdfEmbedsTheFontAndKeepsTheTextWhereItWasMeasured) {
    print();
    ASSERT_GE(pages(), 3);
    expectSameTextAsLaidOut(words, *doc);
    // Memo lines break where the layout broke them.
    EXPECT_EQ(find(words, "QUEBRA").size(), 50u);
    // pdffonts is an external program. If it cannot be started the output is empty and the check
    // for the embedded bold font fails.
    QProcess fonts;
    fonts.start("pdffonts", {dir.filePath("out.pdf")});
    fonts.waitForFinished();
    const QString out = QString::fromUtf8(fonts.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression(R"(LiberationSans-Bold\s.*\syes\s)"))) << out.toStdString();
    // Two neighbouring "no" columns are what pdffonts lists for a font that is neither embedded
    // nor a subset.
    EXPECT_FALSE(out.contains(QRegularExpression(R"(\sno\s+no\s)"))) << "a font is not embedded";
    EXPECT_EQ(one(words, "4.938,271").page, 1);  // 4 x 1234,5678 in pt_BR
}

// The archive serves as a fingerprint of the document: it is saved before and after the other
// devices have drawn and compared byte by byte. This needs the archive writer to give equal bytes
// for an equal document.
TEST_F(Devices, PrinterAndViewerDrawTheSameCachedPagesWithoutChangingThem) {
    print();
    QByteArray before;
    {
        saveArchive(*doc, dir.filePath("before.raf"));
        QFile f(dir.filePath("before.raf"));
        f.open(QIODevice::ReadOnly);
        before = f.readAll();
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printer.pdf"));
    // The qualified name is needed because the fixture's own print() hides the namespace function.
    ASSERT_TRUE(r20::banded::print(*doc, printer));
    const auto printed = readPdf(dir.filePath("printer.pdf"));
    expectSameTextAsLaidOut(printed, *doc);

    ReportViewer viewer;
    viewer.resize(900, 700);
    viewer.setDocument(doc);
    viewer.show();
    viewer.setZoomPercent(150);
    // Taken before the PDF export and compared after it, at the same size and zoom, so a
    // difference can only come from drawing.
    const QImage once = render(viewer);
    exportPdf(*doc, dir.filePath("again.pdf"));
    EXPECT_EQ(render(viewer), once);  // drawing to PDF in between changed nothing

    saveArchive(*doc, dir.filePath("after.raf"));
    QFile f(dir.filePath("after.raf"));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);
}

// Every way a report reaches a file (PDF, printing to a file, archive) refuses
// an open database and the files SQLite keeps beside it, and leaves them as they were.
TEST_F(Devices, NoReportFileReplacesAnOpenDatabase) {
    print();
    const QString db = dir.filePath("banco.db");
    {
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SQLite format 3");
    }
    // Registered only after the file has been written and closed, so the bytes compared at the end
    // are already on disk.
    r20::db::registerDatabaseFile(db.toStdString());
    for (const QString& target : {db, db + "-wal", db + "-journal"}) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(target);
        EXPECT_THROW(r20::banded::print(*doc, printer), ReportError) << target.toStdString();
        EXPECT_THROW(exportPdf(*doc, target), ReportError) << target.toStdString();
        EXPECT_THROW(saveArchive(*doc, target), ReportError) << target.toStdString();
    }
    // Registration is kept outside the fixture, so it is undone here rather than left for later
    // tests in the same process.
    r20::db::unregisterDatabaseFile(db.toStdString());
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "SQLite format 3");
    // Hidden files are listed as well, because temporary files have names starting with a dot.
    // Finding just banco.db shows that no -wal, -journal or temporary file was created.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("banco"), QStringList{"banco.db"});
}

// A report replaces only a file of its own kind (or an empty one): the
// configuration file, a database not open here, a PDF named as an archive or
// an archive named as a PDF are refused with a message and stay as they were.
TEST_F(Devices, AReportReplacesOnlyAFileOfItsOwnKind) {
    print();
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return dir.filePath(name);
    };
    // A missing file gives a marker text instead of empty bytes, so a deleted target is not
    // mistaken for an empty one.
    auto bytes = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(sem arquivo)");
    };
    exportPdf(*doc, dir.filePath("modelo.pdf"));
    saveArchive(*doc, dir.filePath("modelo.raf"));
    // Real output of both writers is the raw material for the cases below, so they start with
    // genuine file contents rather than imitations.
    const QByteArray pdf = bytes(dir.filePath("modelo.pdf")), archive = bytes(dir.filePath("modelo.raf"));
    enum Writer { Pdf, Printer, Archive };
    // The older PDFs and archives are real ones with a few bytes added. They still count as their
    // kind, yet differ from what is written now, which lets the test see whether the file was
    // replaced. The database case passes its length of 20 because the text has a zero byte after
    // 15 characters, where a plain C string would end.
    const struct {
        const char* what;
        QByteArray content;
        Writer writer;
        bool replaced;
    } cases[] = {
        {"configuration file", "[database]\nfile=/planta.db\npassword=segredo\n", Pdf, false},
        {"configuration file", "[database]\nfile=/planta.db\n", Printer, false},
        {"configuration file", "[database]\nfile=/planta.db\n", Archive, false},
        {"database not open here", QByteArray("SQLite format 3\0rest", 20), Pdf, false},
        {"archive named as a PDF", archive, Pdf, false},
        {"PDF named as an archive", pdf, Archive, false},
        {"an older PDF", pdf + "% de ontem\n", Pdf, true},
        {"an older PDF", pdf + "% de ontem\n", Printer, true},
        {"an older archive", archive + "de ontem", Archive, true},
        {"an empty file", QByteArray(), Pdf, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " / " + std::to_string(c.writer));
        // The target has no extension and is rewritten for each case, so the writer has only the
        // content to tell the kind by.
        const QString target = write("alvo", c.content);
        try {
            if (c.writer == Pdf) exportPdf(*doc, target);
            if (c.writer == Archive) saveArchive(*doc, target);
            if (c.writer == Printer) {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(target);
                r20::banded::print(*doc, printer);
            }
            // Reached only when the writer did not throw, so it fails for a case that should have
            // been refused.
            EXPECT_TRUE(c.replaced) << "written over";
        } catch (const ReportError& e) {
            // A refusal must come as ReportError; another exception type leaves the loop and fails
            // the test.
            EXPECT_FALSE(c.replaced) << e.what();
            EXPECT_NE(std::string(e.what()).find("já existe e não é"), std::string::npos) << e.what();
        }
        if (c.replaced) EXPECT_NE(bytes(target), c.content);
        else EXPECT_EQ(bytes(target), c.content);
        // Both outcomes must leave exactly the target: no temporary file beside it, and the target
        // itself still there.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("alvo"), QStringList{"alvo"});
    }
}

// A temporary file of a writer that was killed (SIGKILL: no handler ran) is
// removed by the next write beside it; one a live writer holds, and any other
// name, stay.
TEST_F(Devices, AKilledWritersTemporaryFileIsRemovedByTheNextWrite) {
    print();
    auto make = [&](const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.7 parcial");
        return dir.filePath(name);
    };
    // The first two names follow the pattern for rel.pdf: a dot, the target's name and six
    // characters. The third has eight characters at the end and the fourth belongs to outro.pdf,
    // so neither may be removed by a write to rel.pdf.
    const QString dead = make(".rel.pdf.Ab3dE9"), live = make(".rel.pdf.Zz9yX1"), other = make(".rel.pdf.longo123"),
                  foreign = make(".outro.pdf.Ab3dE9");
    // An flock lock belongs to this opening of the file, so it also conflicts with another opening
    // in the same process. That lets the test play the live writer itself.
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // The export has to run while the lock is held; after the close, the live file would look as
    // abandoned as the dead one.
    exportPdf(*doc, dir.filePath("rel.pdf"));
    ::close(held);
    EXPECT_FALSE(QFileInfo::exists(dead));
    for (const QString& kept : {live, other, foreign}) EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
}

TEST_F(Devices, ArchiveOpensAgainInTheViewerAsGenerated) {
    print();
    saveArchive(*doc, dir.filePath("rel.raf"));
    auto reopened = loadArchive(dir.filePath("rel.raf"));
    ASSERT_EQ(reopened->pageCount(), doc->pageCount());
    EXPECT_EQ(reopened->documentName, "Relatório de teste");
    // Two viewers of equal size, one with the original and one with the reloaded document, make
    // their images directly comparable.
    ReportViewer a, b;
    for (auto* v : {&a, &b}) {
        v->resize(800, 600);
        v->show();
    }
    a.setDocument(doc);
    b.setDocument(reopened);
    a.lastPage();
    b.lastPage();
    EXPECT_EQ(render(a), render(b));
    exportPdf(*reopened, dir.filePath("reopened.pdf"));
    // The reference is the original document, not the reloaded one, so a position lost in the
    // archive would show here.
    expectSameTextAsLaidOut(readPdf(dir.filePath("reopened.pdf")), *doc);

    QFile bad(dir.filePath("bad.raf"));
    bad.open(QIODevice::WriteOnly);
    bad.write("not an archive");
    // Closing writes out the buffered bytes, so loadArchive() meets the bad content and not an
    // empty file.
    bad.close();
    EXPECT_THROW(loadArchive(dir.filePath("bad.raf")), ReportError);
}

TEST_F(Devices, ViewerShowsTheFirstPageWhileLaterOnesAreStillBeingLaidOut) {
    Generation g(*report);
    ReportViewer viewer;
    viewer.resize(800, 600);
    viewer.show();
    // The spies are attached before the document is set and generation starts, so that no early
    // signal is missed.
    QSignalSpy pageSpy(&viewer, &ReportViewer::pageChanged);
    QSignalSpy statusSpy(&viewer, &ReportViewer::statusChanged);
    QSignalSpy done(&g, &Generation::finished);
    // The viewer gets the document while it has no pages yet and must follow it as they are added.
    viewer.setDocument(g.document());
    g.start(0);  // one row per turn of the event loop
    // Stops at the first page. With one row per turn the remaining rows are still to come, which
    // the next checks rely on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.currentPage() == 1; }, 10000));
    EXPECT_FALSE(g.isFinished());
    EXPECT_EQ(g.document()->pageCount(), 1);
    EXPECT_EQ(viewer.statusText(), "Gerando página 2");
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(viewer.statusText(), QString("%1 páginas").arg(g.document()->pageCount()));
    EXPECT_EQ(statusSpy.last().at(0).toString(), viewer.statusText());
    // Just one notification for the whole generation: pages added later do not move the viewer.
    ASSERT_EQ(pageSpy.size(), 1);
    EXPECT_EQ(pageSpy.at(0).at(0).toInt(), 1);
}

TEST_F(Devices, ViewerNavigatesZoomsAndScrolls) {
    print();
    const int n = pages();
    ReportViewer viewer;
    viewer.resize(800, 600);
    viewer.show();
    viewer.setDocument(doc);
    // Attached after setDocument(), so showing the first page is not counted.
    QSignalSpy spy(&viewer, &ReportViewer::pageChanged);
    EXPECT_EQ(viewer.currentPage(), 1);
    viewer.nextPage();
    viewer.lastPage();
    viewer.priorPage();
    viewer.gotoPage(n + 5);  // beyond the last: stays on the last
    viewer.firstPage();
    viewer.gotoPage(1);  // already there: no notification
    std::vector<int> seen;
    for (const auto& args : spy) seen.push_back(args.at(0).toInt());
    // Starting on page 1 the moves give 2, n, n - 1, n and 1. The list needs at least three pages:
    // with two, lastPage() would already be there and notify nothing.
    EXPECT_EQ(seen, (std::vector<int>{2, n, n - 1, n, 1}));

    // Page width: the page and its 30 px margins fill the width exactly.
    EXPECT_EQ(viewer.zoomMode(), ReportViewer::ZoomMode::PageWidth);
    EXPECT_EQ(viewer.horizontalRange(), viewer.visibleWidth());
    EXPECT_GT(viewer.verticalRange(), viewer.visibleHeight());
    // Whole page: nothing to scroll.
    viewer.setZoomMode(ReportViewer::ZoomMode::WholePage);
    EXPECT_EQ(viewer.verticalRange(), viewer.visibleHeight());
    EXPECT_LT(viewer.zoomPercent(), 100);
    // 100 percent: the page at the screen's resolution, plus the space around it.
    viewer.setZoomPercent(100);
    EXPECT_EQ(viewer.zoomPercent(), 100);
    // At 96 dpi, for instance, 297 mm are 1122.5 pixels, rounded to 1123. The comparison allows
    // one pixel for rounding.
    const int pagePx = qRound(297.0 / 25.4 * viewer.logicalDpiY());
    EXPECT_NEAR(viewer.verticalRange(), pagePx + 2 * viewer.spaceAround(), 1);
    EXPECT_GT(viewer.verticalLineIncrement(), 0);
    EXPECT_GT(viewer.horizontalLineIncrement(), 0);
    // Far beyond the end, so the position is held at the range less the visible height; below, -5
    // is held at 0.
    viewer.setVerticalPosition(1 << 20);
    EXPECT_EQ(viewer.verticalPosition(), viewer.verticalRange() - viewer.visibleHeight());
    viewer.setHorizontalPosition(-5);
    EXPECT_EQ(viewer.horizontalPosition(), 0);
    // Scrolling shows another part of the same page.
    const QImage bottom = render(viewer);
    viewer.setVerticalPosition(0);
    EXPECT_NE(render(viewer), bottom);
}

}  // namespace
}  // namespace r20::banded::test
