// The engine tests' PDF reader, kept apart from the GUI test helpers.
#include "reports/PdfLeitura.h"

#include "banded/Support.h"

namespace r20::reports::testing {

std::vector<Palavra> lePdf(const QString& arquivo) {
    std::vector<Palavra> out;
    for (const auto& w : banded::test::readPdf(arquivo)) out.push_back({w.page, w.text, w.x0, w.y0, w.x1, w.y1});
    return out;
}

int pdfPaginas(const QString& arquivo) { return banded::test::pdfPageCount(arquivo); }

}  // namespace r20::reports::testing
