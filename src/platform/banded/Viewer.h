#pragma once
// Screen device: shows one page of a document at a time, while the document
// may still be growing, and scales the cached page to the zoom.
#include "platform/banded/Document.h"

#include <QAbstractScrollArea>
#include <QListView>
#include <QRectF>

#include <vector>

namespace r20::banded {

class ReportViewer : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ZoomMode { PageWidth, WholePage, Percent };

    explicit ReportViewer(QWidget* parent = nullptr);

    void setDocument(std::shared_ptr<Document> doc);
    std::shared_ptr<Document> document() const { return doc_; }

    // Pages are numbered from 1; pages beyond the ones generated so far are clamped.
    int currentPage() const { return page_; }
    int pageCount() const { return doc_ ? doc_->pageCount() : 0; }
    void firstPage() { gotoPage(1); }
    void priorPage() { gotoPage(page_ - 1); }
    void nextPage() { gotoPage(page_ + 1); }
    void lastPage() { gotoPage(pageCount()); }
    void gotoPage(int page);

    QString statusText() const { return doc_ ? doc_->status() : QString(); }

    ZoomMode zoomMode() const { return mode_; }
    void setZoomMode(ZoomMode mode);
    int zoomPercent() const;  // the zoom in effect, whatever the mode
    void setZoomPercent(int percent);

    // A step of the zoom, as PDF viewers step it (10% to 400%), from the zoom in effect.
    void zoomIn();
    void zoomOut();
    static const std::vector<int>& zoomSteps();

    // Boxes (layout units) marked on a page, the current one more strongly; the
    // view scrolls to show a box with ensureVisible.
    struct Highlight {
        int page = 0;  // 1-based
        QRectF box;
        bool current = false;
    };
    void setHighlights(std::vector<Highlight> highlights);
    const std::vector<Highlight>& highlights() const { return highlights_; }
    void ensureVisible(const QRectF& box);

    // A word to the user shown over the page, never part of it (empty: none).
    void setNotice(const QString& text);
    QString notice() const { return notice_; }

    int spaceAround() const { return space_; }  // pixels around the page
    void setSpaceAround(int pixels);

    // Scrolling of the page view: positions run from 0 to range - visible size.
    int verticalPosition() const;
    void setVerticalPosition(int v);
    int verticalRange() const;
    int verticalLineIncrement() const;
    int horizontalPosition() const;
    void setHorizontalPosition(int v);
    int horizontalRange() const;
    int horizontalLineIncrement() const;
    int visibleHeight() const;
    int visibleWidth() const;

    // Prints the document through the print dialog.
    bool print();

signals:
    void pageChanged(int page);
    void zoomChanged();  // by the wheel with Ctrl
    void statusChanged(const QString& text);
    void documentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The wheel scrolls on past a page's foot to the next page's top and back
    // past its top to the previous page's foot; with Ctrl it zooms.
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointF pageOrigin() const;  // pixels of the page's top left in the view
    double pixelsPerUnit() const;
    QSize pageSizePixels() const;
    void updateScrollBars();
    void onPageAdded(int index);

    std::shared_ptr<Document> doc_;
    int page_ = 0;
    ZoomMode mode_ = ZoomMode::PageWidth;
    int percent_ = 100;
    int space_ = 30;
    std::vector<Highlight> highlights_;
    QString notice_;
    int wheelZoom_ = 0;  // eighths of a degree turned with Ctrl, not yet a step
};

// The pages of a document as small pictures, one below the other, made when
// they come into view. A view over the document's pages: rows appear as the
// document announces them (pageAdded), whichever thread lays them out.
class PageThumbnails : public QListView {
    Q_OBJECT
public:
    explicit PageThumbnails(QWidget* parent = nullptr);

    // Shows the viewer's document and marks its page; a click asks for a page (pageChosen).
    void follow(ReportViewer* viewer);
    void setDocument(std::shared_ptr<Document> doc);
    void setCurrentPage(int page);  // 1-based; 0 marks none

    // Picture of the page (0-based) at the thumbnails' width; null when there is no such page.
    QPixmap thumbnail(int index) const;

    static constexpr int kThumbnailWidth = 90;  // pixels
    static constexpr int kDeadSpace = 30;       // pixels around each thumbnail

signals:
    void pageChosen(int page);  // 1-based

private:
    class Model;
    Model* model_;
    int current_ = 0;  // the page to mark, also before its row exists
};

}  // namespace r20::banded
