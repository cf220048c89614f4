// Banded engine against straight drawing: a synthetic report of about 1,000
// pages (groups, totals, wrapping memos) generated into a PDF, and the same
// text and shapes drawn directly into a PDF writer, in the same run.
#include "platform/banded/Devices.h"
#include "platform/banded/Engine.h"
#include "platform/banded/LayoutFile.h"
#include "platform/db/Dataset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace r20::banded;
using r20::db::Variant;

namespace {

// Boxes read left, top, width, height, in the millimetres of the page line: 210 less two margins
// of 12.7 leaves the 184.6 that full-width lines and shapes use. Totals end where their detail
// column ends, so a change to one box needs the other: Qtd ends at 86.784 + 7.144 = 93.928 and T1
// at 76.729 + 17.198 = 93.927. Field names must match the columns of fillData, and the pipeline
// name the one main binds.
const char* kLayout = R"(
report Bench pipeline=P
  page width=210 height=297 margins=12.7,12.7,12.7,12.7
  pageHeader PH height=20 dynamic
    text Proc field=PROC box=53.446,3.44,131.234,5.842 font="Arial 14 bold" align=right
    line L1 box=0,12,184.6,0.265
    label Filtro "Linha de Produção: todas" box=2.117,13,28.31,3.968 font="Arial 9 italic"
  group G1 field=OP newPage
    header GH1 height=8
      shape Fundo box=0,0,184.6,7 fill=#efefef
      text Op field=OP box=2,1,30,4 font="Arial 9 bold"
      label Cols "Produto  Descrição  Peças  Volume  Peso" box=40,1,120,4 font="Arial 7 bold italic" fixed
    footer GF1 height=5.292
      line L9 box=0,0.265,184.6,0.265
      label Tot "TOTAL" box=0.794,0.794,7.408,2.91 font="Arial 7 bold"
      total T1 field=QTD reset=G1 box=76.729,0.794,17.198,4.498 font="Arial 7 bold" align=right format="#,0;-#,0"
      total T2 field=PESO reset=G1 box=106.363,0.794,17.198,4.498 font="Arial 7 bold" align=right format="#,0.000;-#,0.000"
  group G2 field=HAB
    header GH2 height=4.498
      text Hab field=HAB box=0,0.794,100.806,2.91 font="Arial 7 bold italic"
    footer GF2 height=4.763
      shape S2 box=0,0,184.6,4.763 fill=#efefef
      label TD "TOTAL DO DESTINO:" box=5.027,0.529,24.638,2.921 font="Arial 7 bold"
      total T3 field=QTD reset=G2 box=76.731,0.53,17.198,2.91 font="Arial 7 bold" align=right format="#,0;-#,0"
      total T4 field=PESO reset=G2 box=109.007,0.529,14.552,2.91 font="Arial 7 bold" align=right format="#,0.000;-#,0.000"
  detail D height=4.233 dynamic
    text Cod field=COD box=0.529,0,11.377,3.175 font="Arial 7" align=right
    memo Desc field=DESC box=12.7,0,46.831,3.175 font="Arial 7"
    text Rast field=RAST box=59.796,0,26.458,3.44 font="Arial 7" align=center
    text Qtd field=QTD box=86.784,0,7.144,3.175 font="Arial 7" align=right format="#,0;-#,0"
    text Peso field=PESO box=109.009,0,14.552,3.175 font="Arial 7" align=right format="#,0.000;-#,0.000"
    memo Dest field=DEST box=156.369,0,28.575,3.175 font="Arial 7"
  pageFooter PF height=24.077
    line L6 box=0,19.315,185.209,1.058
    label Soft "R20 - Rastreabilidade" box=0,19.822,29.633,3.725 font="Arial 9"
    label Pag "Pag.:" box=170.392,19.844,7.408,3.704 font="Arial 9"
    variable Num page box=175,19.844,6,3.704 font="Arial 9" align=right
)";

// Rows come out already in group order: all of one OP together, and within it the first half under
// one HAB value and the rest under the other. With 100 rows per order, i = 0..49 and 50..99 give
// two G2 groups inside each G1 group.
void fillData(r20::db::Dataset& ds, int orders, int rowsPerOrder) {
    std::vector<r20::db::Column> cols;
    for (const char* n : {"OP", "PROC", "HAB", "COD", "DESC", "RAST", "QTD", "PESO", "DEST"})
        cols.push_back(r20::db::Column{n});
    std::vector<std::vector<Variant>> rows;
    for (int op = 1; op <= orders; ++op)
        for (int i = 0; i < rowsPerOrder; ++i) {
            // Long descriptions fall on every fourth row and long destinations on every fifth, so
            // detail heights vary: of 100 rows, 25 have the first, 20 the second and 5 (i = 0, 20,
            // 40, 60, 80) both.
            const bool longText = i % 4 == 0;
            rows.push_back({Variant::int32(100000 + op), Variant::unicodeString("DESOSSA LINHA 2"),
                            Variant::unicodeString(i < rowsPerOrder / 2 ? "UNIÃO EUROPEIA" : "LISTA GERAL"),
                            Variant::int32(5000 + i),
                            Variant::unicodeString(longText ? "CONTRA FILÉ COM OSSO RESFRIADO EMBALADO A VÁCUO"
                                                            : "PICANHA RESFRIADA"),
                            Variant::unicodeString("2024.03.05.0042.17"), Variant::int32(i * 7 + 3),
                            Variant::dbl(i * 12.345 + 0.5),
                            Variant::unicodeString(i % 5 == 0 ? "MERCADO INTERNO - SÃO PAULO CAPITAL" : "CHINA")});
        }
    ds.assign(std::move(cols), std::move(rows));
}

// Resident memory (VmRSS) or its peak since the last reset (VmHWM), in kB.
long statusKb(const char* key) {
    // The key must carry its colon, as in "VmRSS:", because the number is parsed right after it;
    // stol skips the padding and stops at the " kB" unit. A key that is not found gives 0.
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return 0;
}
// Linux takes a 5 written here as the order to set VmHWM back to the current resident size. The
// temporary stream flushes and closes at the end of the statement, so the reset is done before the
// caller goes on. A failed write is not reported and leaves the earlier peak in place.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What the display lists hold, roughly.
double displayListMb(const Document& doc) {
    // An estimate: each item counts its struct, two bytes per UTF-16 unit of text and a flat 24
    // bytes, so a 20-character text adds sizeof(Item) + 40 + 24.
    double bytes = 0;
    for (int i = 0; i < doc.pageCount(); ++i)
        for (const Item& it : doc.page(i)->items) bytes += sizeof(Item) + it.text.size() * 2 + 24;
    return bytes / 1e6;
}

// The limit of this stack: the same text and shapes drawn directly with QPainter.
double straight(const Document& doc, const QString& file) {
    // Timing starts before the writer exists and stops after p.end(), so setting up and finishing
    // the PDF both count.
    QElapsedTimer t;
    t.start();
    QPdfWriter w(file);
    w.setResolution(1200);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    // Item coordinates are thousandths of a millimetre, 25400 to the inch, and the writer has 1200
    // dots to the inch. An A4 width of 210000 units thus becomes about 9921 dots.
    p.scale(1200 / 25400.0, 1200 / 25400.0);
    std::vector<QFont> fonts;
    for (const FontSpec& f : doc.fonts()) {
        QFont q(f.family);
        // The painter's scale shrinks glyphs too, so the size is multiplied by its inverse, about
        // 21.17: a 7 point font is set as 148.17 and comes out as 7 points on paper.
        q.setPointSizeF(f.size * 25400.0 / 1200.0);  // points at the painter's scale
        q.setBold(f.bold);
        q.setItalic(f.italic);
        fonts.push_back(q);
    }
    for (int i = 0; i < doc.pageCount(); ++i) {
        // A QPdfWriter starts with its first page open; calling newPage for page 0 would put a
        // blank sheet in front.
        if (i) w.newPage();
        for (const Item& it : doc.page(i)->items) {
            if (it.kind == ItemKind::Text) {
                // The item's ref indexes the document's font table, so fonts has to keep the order
                // of doc.fonts().
                p.setFont(fonts[it.ref]);
                p.setPen(Qt::black);
                // drawText with a point puts the text's baseline start there, with no wrapping or
                // alignment, so line breaking is not part of this time.
                p.drawText(QPointF(it.tx, it.ty), it.text);
            } else {
                p.fillRect(QRectF(it.x, it.y, it.w, it.h), QColor::fromRgba(it.color));
            }
        }
    }
    p.end();
    return t.elapsed() / 1000.0;
}

struct EngineRun {
    double total = 0, firstPage = 0;
    int pages = 0;
    double listMb = 0;
    double peakGrowthMb = 0;  // over what was in use before, the dataset included
};

EngineRun engine(Report& report, const QString& file) {
    EngineRun r;
    // The peak is reset before the baseline is read, so that VmHWM in the end covers just this
    // run.
    resetPeak();
    const long before = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    Generation g(report);
    // Connected before exportPdf so the first page is caught as it is added; if page 0 were
    // already there, firstPage would stay 0. The lambda holds r and t by reference, and both are
    // declared before g and so outlive it.
    QObject::connect(g.document().get(), &Document::pageAdded, [&](int index) {
        if (index == 0) r.firstPage = t.nsecsElapsed() / 1e9;
    });
    exportPdf(g, file);
    r.total = t.nsecsElapsed() / 1e9;
    r.pages = g.document()->pageCount();
    r.listMb = displayListMb(*g.document());
    r.peakGrowthMb = (statusKb("VmHWM:") - before) / 1024.0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first.
    // Offscreen needs no display, and a value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // The directory and the PDFs in it are deleted when tmp goes out of scope at the end of main.
    QTemporaryDir tmp;
    // --keep DIR leaves the PDFs there, to look at.
    const QStringList args = app.arguments();
    // indexOf gives -1 when the option is absent, and a --keep with nothing after it falls back to
    // the temporary directory.
    const qsizetype keep = args.indexOf("--keep");
    const QDir dir(keep > 0 && keep + 1 < args.size() ? args[keep + 1] : tmp.path());
    // --smoke: the smallest report, once (the test command's check that the program still runs).
    const bool smoke = args.contains("--smoke");
    auto report = parseLayout(kLayout);
    r20::db::Dataset data;
    // The report is bound to the address of data, so refilling the same dataset later needs no new
    // binding.
    report->bindPipeline("P", &data);

    // A quarter of the report first: memory beyond the display lists must not grow with the pages.
    fillData(data, smoke ? 2 : 84, smoke ? 10 : 100);
    // The small run goes before the big one: memory freed by a larger run can stay resident, which
    // would raise the baseline and hide growth.
    const EngineRun small = engine(*report, dir.filePath("small.pdf"));
    // 334 orders of 100 rows make 33400 rows against the 8400 before, about four times as many.
    fillData(data, smoke ? 4 : 334, smoke ? 10 : 100);
    const EngineRun big = engine(*report, dir.filePath("big.pdf"));

    auto reference = generate(*report);  // what the straight drawing draws, laid out untimed
    double straightBest = 1e9;
    // The big run counts as the engine's first timing. A faster round replaces the whole struct,
    // so the first-page time and the total printed together belong to the same run.
    EngineRun run = big;
    for (int round = 0; round < (smoke ? 1 : 2); ++round) {
        straightBest = std::min(straightBest, straight(*reference, dir.filePath("straight.pdf")));
        EngineRun e = engine(*report, dir.filePath("engine.pdf"));
        if (e.total < run.total) run = e;
    }

    std::printf("banded engine, %d pages (%zu rows, groups, totals, wrapping memos)\n", run.pages, data.rowCount());
    std::printf("  engine to PDF:        %8.3f s  %8.1f pages/s\n", run.total, run.pages / run.total);
    std::printf("  straight drawing:     %8.3f s  %8.1f pages/s\n", straightBest, run.pages / straightBest);
    std::printf("  ratio engine/straight: %7.2f  (goal <= 1.30)\n", run.total / straightBest);
    std::printf("  time to first page:   %8.4f s  = %.3f%% of the total (goal < 1%%)\n", run.firstPage,
                100.0 * run.firstPage / run.total);
    // Memory figures come from big and small, not from the timed rounds, which run with the
    // reference document also in memory.
    std::printf("  display lists:        %8.1f MB for %d pages, %.1f MB for %d pages (%.1f / %.1f kB a page)\n",
                big.listMb, big.pages, small.listMb, small.pages, 1000 * big.listMb / big.pages,
                1000 * small.listMb / small.pages);
    std::printf("  peak memory growth:   %8.1f MB for %d pages, %.1f MB for %d pages\n", big.peakGrowthMb, big.pages,
                small.peakGrowthMb, small.pages);
    // The peak includes the display lists, so they are subtracted; what is left should be similar
    // for both page counts if nothing else grows with the pages.
    std::printf("  beyond the lists:     %8.1f MB for %d pages, %.1f MB for %d pages\n", big.peakGrowthMb - big.listMb,
                big.pages, small.peakGrowthMb - small.listMb, small.pages);
    // This peak dates from the last reset, made by the last engine call, and includes the dataset
    // and the reference document still held.
    std::printf("  peak memory of the run: %6.1f MB\n", statusKb("VmHWM:") / 1024.0);
    // The goals are only printed; missing one does not change the exit status.
    return 0;
}
