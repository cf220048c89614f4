/*
 * Draws one page of a report in a scrolling view and lists the pages as thumbnails beside it. In
 * the viewer, page, zoom, margin and window size changes lead to updateScrollBars() and a repaint;
 * the scale is not stored but worked out by pixelsPerUnit() whenever geometry is needed, so
 * painting, scrolling and page placement agree. The document's pageAdded signal brings in pages
 * while it grows: the viewer uses it to show the first one, the thumbnail model to add rows.
 * PageThumbnails::follow() ties the list to a viewer through the viewer's signals. Page numbers
 * start at 1 in the widgets, while document pages and model rows start at 0.
 */
#include "platform/banded/Viewer.h"

#include "platform/banded/Devices.h"

#include <QAbstractListModel>
#include <QCache>
#include <QIcon>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace r20::banded {

ReportViewer::ReportViewer(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

// Replaces the document, or removes it when null. The old one is disconnected first, as others may
// still hold it and let it grow. Highlights and the notice stay until their own setters change
// them.
void ReportViewer::setDocument(std::shared_ptr<Document> doc) {
    if (doc_) doc_->disconnect(this);
    doc_ = std::move(doc);
    // Back to 0, so that gotoPage(1) does not take the new document's first page for the one
    // already shown and return early.
    page_ = 0;
    if (doc_) {
        // Connected before the pages are counted, so a first page finished in between is still
        // announced; if it was counted as well, onPageAdded() ignores it.
        connect(doc_.get(), &Document::pageAdded, this, &ReportViewer::onPageAdded);
        connect(doc_.get(), &Document::statusChanged, this, &ReportViewer::statusChanged);
        if (doc_->pageCount() > 0) gotoPage(1);
        emit statusChanged(doc_->status());
    }
    updateScrollBars();
    viewport()->update();
    // Comes after pageChanged, so a listener that follows both should take document and page again
    // here, as PageThumbnails does.
    emit documentChanged();
}

void ReportViewer::onPageAdded(int index) {
    if (page_ == 0 && index == 0) gotoPage(1);  // the first page shows while the rest is generated
}

void ReportViewer::gotoPage(int page) {
    // Must come before the clamp, whose upper bound may not be below 1.
    if (!doc_ || doc_->pageCount() == 0) return;
    page = std::clamp(page, 1, doc_->pageCount());
    if (page == page_) return;
    page_ = page;
    // Pages share the document's one size, so the scroll position carries over; a caller that
    // wants the top or foot sets it afterwards.
    updateScrollBars();
    viewport()->update();
    emit pageChanged(page_);
}

void ReportViewer::setZoomMode(ZoomMode mode) {
    mode_ = mode;
    updateScrollBars();
    viewport()->update();
}

void ReportViewer::setZoomPercent(int percent) {
    // At least 1, which keeps the scale above zero for the divisions by it.
    percent_ = std::max(1, percent);
    mode_ = ZoomMode::Percent;
    updateScrollBars();
    viewport()->update();
}

const std::vector<int>& ReportViewer::zoomSteps() {
    static const std::vector<int> steps{10, 25, 50, 75, 100, 125, 150, 200, 300, 400};
    return steps;
}

// Starts from the zoom in effect and ends in Percent mode: a fitted page at 87% goes to 100% here
// and to 75% in zoomOut(). At 400% or more nothing changes.
void ReportViewer::zoomIn() {
    const int now = zoomPercent();
    for (int s : zoomSteps())
        if (s > now) return setZoomPercent(s);
}

void ReportViewer::zoomOut() {
    const int now = zoomPercent();
    for (auto it = zoomSteps().rbegin(); it != zoomSteps().rend(); ++it)
        if (*it < now) return setZoomPercent(*it);
}

void ReportViewer::setNotice(const QString& text) {
    notice_ = text;
    viewport()->update();
}

void ReportViewer::setHighlights(std::vector<Highlight> highlights) {
    highlights_ = std::move(highlights);
    viewport()->update();
}

// Scrolls from the margin, or centres sideways when page and margins are narrower than the view. A
// 600 pixel page in a 1000 pixel view with margins of 30 starts at x = 200.
QPointF ReportViewer::pageOrigin() const {
    const QSize size = pageSizePixels();
    int x = space_ - horizontalPosition();
    if (size.width() + 2 * space_ < viewport()->width()) x = (viewport()->width() - size.width()) / 2;
    return QPointF(x, space_ - verticalPosition());
}

// Works on the page being shown at the present zoom, so go to the box's page first. A box already
// in view moves nothing.
void ReportViewer::ensureVisible(const QRectF& box) {
    const double s = pixelsPerUnit();
    // In the page's own pixels (scrolled to 0), with a margin of a few lines.
    const QRectF r(box.x() * s + space_, box.y() * s + space_, box.width() * s, box.height() * s);
    const int margin = 3 * verticalLineIncrement();
    const QSize vp = viewport()->size();
    if (r.top() < verticalPosition() || r.bottom() > verticalPosition() + vp.height())
        setVerticalPosition(static_cast<int>(r.center().y() - vp.height() / 2.0));
    // A narrow box is centred; one too wide for the view shows its beginning. In an 800 pixel view
    // with a margin of 60, a box at 900 scrolls to 550 when 100 wide, but to 840 when 900 wide.
    if (r.left() < horizontalPosition() || r.right() > horizontalPosition() + vp.width())
        setHorizontalPosition(static_cast<int>(std::min(r.left() - margin, r.center().x() - vp.width() / 2.0)));
}

void ReportViewer::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    if (event->modifiers() & Qt::ControlModifier) {
        // A usual wheel notch is 120, while finer devices send less. Three turns of 50 make one
        // zoom step and leave 30 for the next event.
        wheelZoom_ += dy;
        for (; wheelZoom_ >= 120; wheelZoom_ -= 120) zoomIn();
        for (; wheelZoom_ <= -120; wheelZoom_ += 120) zoomOut();
        emit zoomChanged();
        event->accept();
        return;
    }
    // A part step left over from zooming must not count towards a later one.
    wheelZoom_ = 0;
    QScrollBar* v = verticalScrollBar();
    // When the page fits the view the maximum is 0, so each turn of the wheel changes the page. On
    // the last page so far the event falls through to ordinary scrolling.
    if (dy < 0 && v->value() >= v->maximum() && page_ > 0 && page_ < pageCount()) {
        gotoPage(page_ + 1);
        v->setValue(0);
        event->accept();
        return;
    }
    if (dy > 0 && v->value() <= 0 && page_ > 1) {
        gotoPage(page_ - 1);
        // Set after gotoPage(), which refreshes the range this maximum comes from.
        v->setValue(v->maximum());
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void ReportViewer::setSpaceAround(int pixels) {
    space_ = std::max(0, pixels);
    updateScrollBars();
    viewport()->update();
}

// Pixels per layout unit at the zoom in effect; an A4 page stands in when there is no document. In
// PageWidth mode an 860 pixel view with margins of 30 spreads the page over 800 pixels. The floor
// of 1 pixel keeps the scale positive in a tiny window.
double ReportViewer::pixelsPerUnit() const {
    const double actual = unitsToPixels(logicalDpiX());
    const Um w = doc_ ? doc_->pageWidth : mm(210), h = doc_ ? doc_->pageHeight : mm(297);
    const QSize vp = viewport()->size();
    switch (mode_) {
    case ZoomMode::PageWidth: return std::max(1, vp.width() - 2 * space_) / double(w);
    case ZoomMode::WholePage:
        return std::min(std::max(1, vp.width() - 2 * space_) / double(w),
                        std::max(1, vp.height() - 2 * space_) / double(h));
    case ZoomMode::Percent: break;
    }
    return actual * percent_ / 100.0;
}

int ReportViewer::zoomPercent() const {
    return static_cast<int>(std::lround(pixelsPerUnit() / unitsToPixels(logicalDpiX()) * 100.0));
}

QSize ReportViewer::pageSizePixels() const {
    const double s = pixelsPerUnit();
    const Um w = doc_ ? doc_->pageWidth : mm(210), h = doc_ ? doc_->pageHeight : mm(297);
    return QSize(static_cast<int>(std::lround(w * s)), static_cast<int>(std::lround(h * s)));
}

// Must run after anything that changes the page's size in pixels or the view's. When a scroll bar
// comes or goes, the viewport is resized and resizeEvent() calls this again.
void ReportViewer::updateScrollBars() {
    const QSize page = pageSizePixels();
    const QSize vp = viewport()->size();
    verticalScrollBar()->setPageStep(vp.height());
    verticalScrollBar()->setRange(0, std::max(0, page.height() + 2 * space_ - vp.height()));
    horizontalScrollBar()->setPageStep(vp.width());
    horizontalScrollBar()->setRange(0, std::max(0, page.width() + 2 * space_ - vp.width()));
}

int ReportViewer::verticalPosition() const { return verticalScrollBar()->value(); }
void ReportViewer::setVerticalPosition(int v) { verticalScrollBar()->setValue(v); }
// The full scrollable height: a 1000 pixel page with margins of 30 in a 600 pixel view has maximum
// 460 and range 1060. A page that fits gives the view's own height.
int ReportViewer::verticalRange() const { return verticalScrollBar()->maximum() + verticalScrollBar()->pageStep(); }
int ReportViewer::verticalLineIncrement() const { return verticalScrollBar()->singleStep(); }
int ReportViewer::horizontalPosition() const { return horizontalScrollBar()->value(); }
void ReportViewer::setHorizontalPosition(int v) { horizontalScrollBar()->setValue(v); }
int ReportViewer::horizontalRange() const {
    return horizontalScrollBar()->maximum() + horizontalScrollBar()->pageStep();
}
int ReportViewer::horizontalLineIncrement() const { return horizontalScrollBar()->singleStep(); }
int ReportViewer::visibleHeight() const { return viewport()->height(); }
int ReportViewer::visibleWidth() const { return viewport()->width(); }

bool ReportViewer::print() { return doc_ && printWithDialog(*doc_, this); }

void ReportViewer::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void ReportViewer::paintEvent(QPaintEvent*) {
    if (!doc_ || page_ == 0) return;
    const auto page = doc_->page(page_ - 1);  // held while drawing; the cache never changes it
    if (!page) return;
    QPainter p(viewport());
    const QSize size = pageSizePixels();
    const QPointF origin = pageOrigin();
    p.fillRect(QRect(origin.toPoint(), size), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The same rounded origin as the white sheet, so that contents and paper do not drift apart by
    // a pixel.
    p.translate(origin.toPoint());
    const double s = pixelsPerUnit();
    p.scale(s, s);
    drawPage(p, *doc_, *page);
    if (!notice_.isEmpty()) {
        // In the window's pixels, a third down the page, whatever the zoom.
        p.save();
        p.resetTransform();
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.4);
        f.setBold(true);
        p.setFont(f);
        // From here to the end of the block, page is the sheet's rectangle in window pixels, not
        // the document's page.
        const QRect page(origin.toPoint(), size);
        QRect box =
            p.fontMetrics().boundingRect(page.adjusted(20, 0, -20, 0), Qt::AlignCenter | Qt::TextWordWrap, notice_);
        box.moveCenter(QPoint(page.center().x(), page.top() + page.height() / 3));
        const QRect frame = box.adjusted(-16, -10, 16, 10);
        p.setPen(QPen(QColor(0x8b, 0x00, 0x00), 2));
        p.setBrush(QColor(0xff, 0xf4, 0xd6));
        p.drawRoundedRect(frame, 6, 6);
        p.setPen(QColor(0x8b, 0x00, 0x00));
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, notice_);
        // Brings back the page's scale, which the highlight boxes below rely on, being in layout
        // units.
        p.restore();
    }
    // Found text is marked as a reader's marker would, over the page (never in the page itself).
    for (const Highlight& h : highlights_) {
        // Counted from 1 like page_, whereas TextMatch::page counts from 0.
        if (h.page != page_) continue;
        p.fillRect(h.box, h.current ? QColor(255, 140, 0, 110) : QColor(255, 230, 0, 90));
        if (h.current) {
            // The painter is scaled by s, so dividing by it leaves an outline 1.5 pixels wide at
            // any zoom.
            p.setPen(QPen(QColor(230, 90, 0), 1.5 / s));
            p.setBrush(Qt::NoBrush);
            p.drawRect(h.box);
        }
    }
}

// Supplies the thumbnails, drawing a page when its picture is first asked for and keeping up to
// 200 of them. count_ is the number of rows told to the view; it moves only inside a reset or an
// insertion and may lag behind the document's own count.
class PageThumbnails::Model : public QAbstractListModel {
public:
    explicit Model(QObject* parent) : QAbstractListModel(parent), cache_(200) {}

    void setDocument(std::shared_ptr<Document> doc) {
        beginResetModel();
        if (doc_) doc_->disconnect(this);
        doc_ = std::move(doc);
        count_ = doc_ ? doc_->pageCount() : 0;
        cache_.clear();
        if (doc_) connect(doc_.get(), &Document::pageAdded, this, &Model::pageAdded);
        endResetModel();
    }
    // Rows up to the page announced; a signal queued from another thread may find more.
    void pageAdded(int index) {
        if (index < count_) return;
        // The view must hear of the new rows before count_ changes. With 3 rows and page index 5
        // announced, rows 3 to 5 are added together.
        beginInsertRows({}, count_, index);
        count_ = index + 1;
        endInsertRows();
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : count_; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= count_) return {};
        if (role == Qt::DisplayRole) return QString::number(index.row() + 1);
        if (role == Qt::ToolTipRole) return QStringLiteral("Página %1").arg(index.row() + 1);
        if (role == Qt::DecorationRole) {
            // The page keeps its colours when its thumbnail is the current one.
            QIcon icon;
            const QPixmap p = picture(index.row());
            icon.addPixmap(p, QIcon::Normal);
            icon.addPixmap(p, QIcon::Selected);
            return icon;
        }
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignHCenter | Qt::AlignTop);
        return {};
    }
    QPixmap picture(int row) const {
        if (QPixmap* p = cache_.object(row)) return *p;
        const auto page = doc_ ? doc_->page(row) : nullptr;
        // A missing page is not cached, so a later request tries again.
        if (!page) return {};
        const double s = double(kThumbnailWidth) / doc_->pageWidth;
        QImage img(kThumbnailWidth, int(std::lround(doc_->pageHeight * s)), QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            // The block ends the painter before the image is converted to a pixmap.
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.scale(s, s);
            drawPage(p, *doc_, *page);
            p.resetTransform();
            p.setPen(Qt::gray);
            // One pixel less each way, since drawRect() puts its right and bottom lines just
            // outside the rectangle given.
            p.drawRect(img.rect().adjusted(0, 0, -1, -1));
        }
        auto* pm = new QPixmap(QPixmap::fromImage(img));
        // The cache owns pm from the insertion on and deletes it when it makes room; the caller
        // gets a copy, which shares the pixels.
        const QPixmap out = *pm;
        cache_.insert(row, pm);
        return out;
    }

private:
    std::shared_ptr<Document> doc_;
    int count_ = 0;
    mutable QCache<int, QPixmap> cache_;
};

PageThumbnails::PageThumbnails(QWidget* parent) : QListView(parent), model_(new Model(this)) {
    setModel(model_);
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(kDeadSpace / 2);
    // A4 proportions until setDocument() knows the real ones.
    setIconSize(QSize(kThumbnailWidth, int(std::lround(kThumbnailWidth * 297.0 / 210))));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(kThumbnailWidth + kDeadSpace + verticalScrollBar()->sizeHint().width() + 2 * frameWidth());
    viewport()->setBackgroundRole(QPalette::Dark);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& i) { emit pageChosen(i.row() + 1); });
    // Connected after setModel(), so the view's own handling of the new rows has already run.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // Laid out now: the view's own delayed layout would wait while the generation keeps the loop busy.
        executeDelayedItemsLayout();
        // Marks a page that was asked for before its row existed: with current_ at 5, the
        // insertion of rows 3 to 4 selects it.
        if (current_ - 1 >= first && current_ - 1 <= last) setCurrentPage(current_);
    });
}

// The document goes first, because a page can be marked only once its row exists. The last call
// picks up the viewer's present state. A click just emits pageChosen; turning the viewer's page is
// left to whoever connects to it.
void PageThumbnails::follow(ReportViewer* viewer) {
    auto sync = [this, viewer] {
        setDocument(viewer->document());
        setCurrentPage(viewer->currentPage());
    };
    connect(viewer, &ReportViewer::documentChanged, this, sync);
    connect(viewer, &ReportViewer::pageChanged, this, &PageThumbnails::setCurrentPage);
    sync();
}

void PageThumbnails::setDocument(std::shared_ptr<Document> doc) {
    if (doc) {
        const double h = kThumbnailWidth * double(doc->pageHeight) / doc->pageWidth;
        // Set before the model is reset, so the new rows are laid out in the right proportions: 90
        // by 127 for A4.
        setIconSize(QSize(kThumbnailWidth, int(std::lround(h))));
    }
    model_->setDocument(std::move(doc));
}

void PageThumbnails::setCurrentPage(int page) {
    // Kept even when the row is not there yet; the rowsInserted handler reads it.
    current_ = page;
    if (page <= 0 || page > model_->rowCount({})) {
        clearSelection();
        return;
    }
    const QModelIndex i = model_->index(page - 1);
    // Selects the row without emitting clicked, so following the viewer does not come back as
    // pageChosen.
    setCurrentIndex(i);
    scrollTo(i);
}

// Shares the model's cache with the view, and draws the page if it is not there.
QPixmap PageThumbnails::thumbnail(int index) const {
    return index >= 0 && index < model_->rowCount({}) ? model_->picture(index) : QPixmap();
}

}  // namespace r20::banded
