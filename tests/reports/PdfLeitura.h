#pragma once
// PDFs read back as words with their boxes, and pages as lines of text.
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace r20::reports::testing {

struct Palavra {
    int pagina;  // from 1
    QString texto;
    double x0, y0, x1, y1;  // mm from the page's top-left corner
};

// Words of a PDF as pdftotext -bbox reads them (PdfLeitura.cpp).
std::vector<Palavra> lePdf(const QString& arquivo);
int pdfPaginas(const QString& arquivo);

// Each page as lines of words (top to bottom, left to right) joined by single blanks.
inline QStringList paginas(const std::vector<Palavra>& palavras) {
    int n = 0;
    for (const auto& p : palavras) n = std::max(n, p.pagina);
    QStringList out;
    for (int pg = 1; pg <= n; ++pg) {
        std::vector<Palavra> nela;
        for (const auto& p : palavras)
            if (p.pagina == pg) nela.push_back(p);
        std::stable_sort(nela.begin(), nela.end(), [](const Palavra& a, const Palavra& b) {
            if (std::abs(a.y1 - b.y1) > 1.0) return a.y1 < b.y1;
            return a.x0 < b.x0;
        });
        QString texto;
        double y = -100;
        for (const auto& p : nela) {
            if (!texto.isEmpty()) texto += std::abs(p.y1 - y) > 1.0 ? QStringLiteral("\n") : QStringLiteral(" ");
            texto += p.texto;
            y = p.y1;
        }
        out << texto;
    }
    return out;
}

}  // namespace r20::reports::testing
