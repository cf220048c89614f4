#include "platform/banded/Engine.h"

#include "platform/banded/Regional.h"
#include "platform/banded/Text.h"
#include "platform/db/Dataset.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace r20::banded {

namespace {

std::string s(const QString& q) { return q.toStdString(); }

// One band instance laid out in band coordinates: x from the left margin, y
// from the band's top. Pagination places it whole or cuts it between items.
// What a text wider than its box does.
enum class Fit : std::uint8_t { Clip, Grow, Shrink };

struct Placed {
    Item item;
    bool cuttable = false;  // shapes may be cut at a page end; text, lines and pictures may not
    bool yields = false;    // a total still to be made to read apart from its neighbours on the line
};
struct Span {
    Um top, bottom;
};
struct Reprint {
    Item item;
    Um rowTop, rowBottom;  // the band instance (row) it belongs to
};
struct BandRender {
    std::vector<Placed> items;
    std::vector<Span> blocks;  // ranges kept on one page when they fit on one
    std::vector<Um> rows;      // tops of the bands stacked into this one (sub-report rows)
    std::vector<Reprint> reprints;
    Um height = 0;
    std::size_t row = 0;
    bool pageBreak = false;  // a request for a new page, kept in order while a group is held together

    void shift(Um dx, Um dy) {
        for (auto& p : items) move(p.item, dx, dy);
        for (auto& b : blocks) b.top += dy, b.bottom += dy;
        for (auto& y : rows) y += dy;
        for (auto& r : reprints) move(r.item, dx, dy), r.rowTop += dy, r.rowBottom += dy;
    }
    static void move(Item& it, Um dx, Um dy) {
        it.x += dx, it.tx += dx;
        it.y += dy, it.ty += dy;
    }
    void append(BandRender&& other, Um dx, Um dy) {
        other.shift(dx, dy);
        std::move(other.items.begin(), other.items.end(), std::back_inserter(items));
        blocks.insert(blocks.end(), other.blocks.begin(), other.blocks.end());
        rows.insert(rows.end(), other.rows.begin(), other.rows.end());
        std::move(other.reprints.begin(), other.reprints.end(), std::back_inserter(reprints));
    }
};

class Run;

// Where a run's bands go: onto pages (main report) or into a stack (sub-report).
class Sink {
public:
    virtual ~Sink() = default;
    virtual void place(BandRender&& band) = 0;
    virtual void newPage() = 0;
    virtual void beginKeep() = 0;
    virtual void endKeep() = 0;
    virtual void finish() = 0;
};

struct Context {
    Report& root;
    Document& doc;
    QLocale locale;
    QString dateFormat;
    QDate today;

    void fire(const QString& handlerName, Band* band) {
        if (handlerName.isEmpty()) return;
        const Handler* h = root.handler(handlerName);
        if (!h) throw ReportError("Evento sem tratador associado: " + s(handlerName));
        Event e{root, band};
        (*h)(e);
    }
};

// One traversal of a report's pipeline, one row per step, in the order of a
// banded job: group footers innermost first, headers outermost first, detail.
class Run {
public:
    Run(Context& ctx, Report& report, Sink& sink) : ctx_(ctx), report_(report), sink_(sink) {
        ds_ = ctx.root.pipelineDataset(report.pipeline);
        if (!ds_)
            throw ReportError("Pipeline sem conjunto de dados associado: " + s(report.pipeline) + " (relatório " +
                              s(report.name) + ")");
        for (const auto& g : report.groups) groupField_.push_back(fieldIndex(g.field));
        counts_.assign(report.groups.size(), 0);
        open_.assign(report.groups.size(), false);
        for (Band* b : report.bands()) collectTotals(b->elements);
    }

    db::Dataset& dataset() { return *ds_; }
    std::size_t row() const { return row_; }
    bool noRows() const { return noRows_; }  // the pipeline had none at all

    bool step() {
        switch (phase_) {
        case Phase::Start:
            if (!ds_->hasRow(0)) {
                noRows_ = true;
                phase_ = Phase::Done;
                sink_.finish();
                return false;
            }
            ds_->moveTo(0);
            emitBand(report_.title.get(), 0, true);
            phase_ = Phase::Rows;
            return true;
        case Phase::Rows:
            doRow();
            if (!ds_->hasRow(++row_)) phase_ = Phase::End;
            return true;
        case Phase::End: {
            const std::size_t last = ds_->rowCount() - 1;
            closeGroups(0, last);
            emitBand(report_.summary.get(), last);
            phase_ = Phase::Done;
            sink_.finish();
            return false;
        }
        case Phase::Done: return false;
        }
        return false;
    }

    void runToEnd() {
        while (step()) {}
    }

    // A band laid out with the dataset on the given row; the position is restored.
    BandRender layoutAt(Band* band, std::size_t row, bool events);

    // Headers to repeat at the top of a page that continues open groups.
    std::vector<BandRender> continuationHeaders(std::size_t row) {
        std::vector<BandRender> out;
        for (std::size_t g = 0; g < report_.groups.size(); ++g) {
            const Group& grp = report_.groups[g];
            if (open_[g] && grp.reprintHeader && grp.header && grp.header->visible)
                out.push_back(layoutAt(grp.header.get(), row, false));
        }
        return out;
    }

    int fieldIndex(const QString& field) {
        auto it = fields_.constFind(field);
        if (it != fields_.cend()) return *it;
        const int i = ds_->fieldIndex(field.toStdString());
        if (i < 0) throw ReportError("Campo inexistente no pipeline " + s(report_.pipeline) + ": " + s(field));
        fields_.insert(field, i);
        return i;
    }
    double total(const Element* e) const {
        auto it = sums_.find(e);
        return it == sums_.end() ? 0.0 : it->second;
    }
    Context& context() { return ctx_; }

private:
    enum class Phase { Start, Rows, End, Done };
    struct Total {
        const Element* element;
        int field;
        std::size_t resetGroup;  // index of the group whose break resets it; groups.size() = per run
    };

    void collectTotals(const std::vector<std::unique_ptr<Element>>& list) {
        for (const auto& e : list) {
            if (e->kind == ElementKind::Total) {
                std::size_t reset = report_.groups.size();
                if (!e->resetGroup.isEmpty()) {
                    auto it = std::find_if(report_.groups.begin(), report_.groups.end(),
                                           [&](const Group& g) { return g.name == e->resetGroup; });
                    if (it == report_.groups.end())
                        throw ReportError("Grupo inexistente no total " + s(e->name) + ": " + s(e->resetGroup));
                    reset = static_cast<std::size_t>(it - report_.groups.begin());
                }
                totals_.push_back({e.get(), fieldIndex(e->field), reset});
            }
            collectTotals(e->children);  // sub-reports keep their own totals
        }
    }

    void doRow() {
        const std::size_t n = report_.groups.size();
        std::size_t broken = 0;  // outermost group that breaks on this row
        if (row_ > 0) {
            broken = n;
            for (std::size_t g = 0; g < n; ++g) {
                const int f = groupField_[g];
                if (!(ds_->at(row_, f) == ds_->at(row_ - 1, f))) {
                    broken = g;
                    break;
                }
            }
            closeGroups(broken, row_ - 1);
            for (auto& t : totals_)
                if (t.resetGroup >= broken && t.resetGroup < n) sums_[t.element] = 0;
            for (std::size_t g = broken; g < n; ++g)
                if (report_.groups[g].newPage) {
                    sink_.newPage();
                    break;
                }
        }
        ds_->moveTo(row_);
        for (std::size_t g = broken; g < n; ++g) {
            Group& grp = report_.groups[g];
            if (grp.keepTogether) sink_.beginKeep();
            emitBand(grp.header.get(), row_, true);
            counts_[g] = 0;
        }
        for (auto& t : totals_) {
            const db::Variant& v = ds_->at(row_, t.field);
            if (!v.isNull()) sums_[t.element] += v.toDouble();
        }
        for (auto& c : counts_) ++c;
        emitRow(report_.detail.get(), row_);
        // Open only now: a page begun for the headings themselves does not repeat them.
        for (std::size_t g = broken; g < n; ++g) open_[g] = true;
    }

    // Footers of groups from the innermost down to `outer`, on the group's last row.
    void closeGroups(std::size_t outer, std::size_t lastRow) {
        for (std::size_t g = report_.groups.size(); g-- > outer;) {
            Group& grp = report_.groups[g];
            if (grp.footerWhenSingle || counts_[g] != 1) emitBand(grp.footer.get(), lastRow);
            open_[g] = false;
            if (grp.keepTogether) sink_.endKeep();
        }
        ds_->moveTo(row_);
    }

    // A heading (title, group header) waits for the first row printed under it.
    void emitBand(Band* band, std::size_t row, bool heading = false) {
        if (!band) return;
        BandRender r = layoutAt(band, row, true);
        if (r.height < 0) return;  // hidden by its handler
        if (heading) heading_.push_back(std::move(r));
        else sink_.place(std::move(r));
    }

    // The detail band, joined to the headings waiting above it so that no
    // heading is left at the foot of a page with its rows on the next: the last
    // piece of each heading and the row form a range kept on one page.
    void emitRow(Band* band, std::size_t row) {
        std::vector<BandRender> parts = std::move(heading_);
        heading_.clear();
        const std::size_t headings = parts.size();
        if (band) {
            BandRender r = layoutAt(band, row, true);
            if (r.height >= 0) parts.push_back(std::move(r));
        }
        if (parts.empty()) return;
        if (parts.size() == 1) {
            sink_.place(std::move(parts.front()));
            return;
        }
        BandRender joined;
        joined.row = row;
        std::vector<Um> tails;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const Um top = joined.height, h = parts[i].height;
            if (i < headings) {
                const Um t = lastPieceTop(parts[i]);
                if (t >= 0) tails.push_back(top + t);
            }
            joined.rows.push_back(top);
            joined.append(std::move(parts[i]), 0, top);
            joined.height = top + h;
        }
        if (headings < parts.size())
            for (Um t : tails) joined.blocks.push_back({t, joined.height});
        sink_.place(std::move(joined));
    }

    // Top of the last piece of a band that no cut may divide; -1 when it draws nothing.
    static Um lastPieceTop(const BandRender& b) {
        if (b.items.empty()) return -1;
        Um c = 0;
        for (const auto& p : b.items) c = std::max(c, p.item.y);
        for (bool moved = true; moved;) {
            moved = false;
            auto lift = [&](Um top, Um bottom) {
                if (top < c && c < bottom) c = top, moved = true;
            };
            for (const auto& p : b.items) lift(p.item.y, p.item.y + p.item.h);
            for (const auto& k : b.blocks) lift(k.top, k.bottom);
        }
        return c;
    }

    Context& ctx_;
    Report& report_;
    Sink& sink_;
    db::Dataset* ds_ = nullptr;
    Phase phase_ = Phase::Start;
    std::size_t row_ = 0;
    bool noRows_ = false;
    std::vector<int> groupField_;
    std::vector<int> counts_;
    std::vector<bool> open_;
    std::vector<Total> totals_;
    std::vector<BandRender> heading_;
    std::unordered_map<const Element*, double> sums_;
    QHash<QString, int> fields_;
};

// Lays out the elements of a band into a BandRender.
class Layouter {
public:
    explicit Layouter(Run& run) : run_(run), ctx_(run.context()) {}

    BandRender band(const Band& band) {
        BandRender out;
        const Um bottom = list(band.elements, out, 0, 0, band.height);
        out.height = band.dynamic ? bottom : band.height;
        if (!band.dynamic) out.blocks.push_back({0, out.height});
        for (auto& r : out.reprints)
            if (r.rowBottom < 0) r.rowTop = 0, r.rowBottom = out.height;  // this band's own
        for (auto& p : out.items)
            if (p.yields) keepApart(p.item, out), p.yields = false;
        return out;
    }

private:
    // Lays out sibling elements shifted down by dy; returns the actual bottom of
    // their container, whose design bottom is designBottom.
    Um list(const std::vector<std::unique_ptr<Element>>& elements, BandRender& out, Um dx, Um dy, Um designBottom) {
        QHash<QString, Um> growth;  // how far each laid-out element grew
        std::vector<const Element*> pending;
        // A stretching shape is sized last but keeps its place in the drawing order.
        std::vector<std::pair<const Element*, std::size_t>> stretching;
        Um bottom = designBottom + dy;
        auto doOne = [&](const Element& e, Um shift) {
            const Um actual = element(e, out, dx, shift);
            const Um grown = std::max(0, actual - (e.bottom() + shift));
            growth.insert(e.name, grown + (shift - dy));
            if (grown > 0) bottom = std::max(bottom, actual + std::max(0, designBottom - e.bottom()));
        };
        for (const auto& e : elements) {
            if (!e->visible) continue;
            if (e->kind == ElementKind::Shape && e->stretchWithParent)
                stretching.push_back({e.get(), out.items.size()});
            else if (!e->shiftRelativeTo.isEmpty()) pending.push_back(e.get());
            else doOne(*e, dy);
        }
        // Elements that move with another one, in the order their references resolve.
        while (!pending.empty()) {
            bool progress = false;
            for (auto it = pending.begin(); it != pending.end();) {
                const Element& e = **it;
                auto ref = growth.constFind(e.shiftRelativeTo);
                const bool refHere = std::any_of(elements.begin(), elements.end(), [&](const auto& x) {
                    return x->name == e.shiftRelativeTo && x->visible;
                });
                if (ref == growth.cend() && refHere) {
                    ++it;
                    continue;
                }
                doOne(e, dy + (ref == growth.cend() ? 0 : *ref));
                it = pending.erase(it);
                progress = true;
            }
            if (!progress)
                throw ReportError("Referência circular de deslocamento no elemento " + s(pending.front()->name));
        }
        for (auto s = stretching.rbegin(); s != stretching.rend(); ++s) {  // later places first
            Item it = box(*s->first, ItemKind::Rect, dx, dy);
            it.h += bottom - (designBottom + dy);
            it.color = s->first->color.rgba();
            out.items.insert(out.items.begin() + static_cast<std::ptrdiff_t>(s->second), {it, true});
        }
        return bottom;
    }

    Item box(const Element& e, ItemKind kind, Um dx, Um dy) {
        Item it;
        it.kind = kind;
        it.x = dx + e.left;
        it.y = dy + e.top;
        it.w = e.width;
        it.h = e.height;
        return it;
    }

    // Returns the element's actual bottom.
    Um element(const Element& e, BandRender& out, Um dx, Um dy) {
        switch (e.kind) {
        case ElementKind::Label: text(e, e.caption, out, dx, dy); break;
        case ElementKind::DataText:
        case ElementKind::Memo: {
            const int f = run_.fieldIndex(e.field);
            const db::Variant& v = run_.dataset().at(run_.dataset().recNo(), f);
            const QString t = displayText(v, e.format, ctx_.locale, ctx_.dateFormat);
            if (e.kind == ElementKind::DataText) text(e, t, out, dx, dy, 0, v.isNumeric() ? Fit::Shrink : Fit::Clip);
            else return memo(e, t, out, dx, dy);
            break;
        }
        case ElementKind::Total:
            text(e,
                 formatNumber(run_.total(&e), e.format.isEmpty() ? QStringLiteral("0.##########") : e.format,
                              ctx_.locale),
                 out, dx, dy);
            break;
        case ElementKind::SystemVariable:
            if (e.variable == SystemVariableKind::Date) text(e, ctx_.today.toString(ctx_.dateFormat), out, dx, dy);
            else text(e, QString(), out, dx, dy, PageNumber);
            break;
        case ElementKind::Line: {
            Item it = box(e, ItemKind::Line, dx, dy);
            it.h = pt(e.lineWeight);
            it.color = e.color.rgba();
            out.items.push_back({it, false});
            break;
        }
        case ElementKind::Shape: {
            Item it = box(e, ItemKind::Rect, dx, dy);
            it.color = e.color.rgba();
            out.items.push_back({it, true});
            break;
        }
        case ElementKind::Image:
            if (!e.picture.isNull()) {
                Item it = box(e, ItemKind::Image, dx, dy);
                it.ref = ctx_.doc.imageIndex(e.picture);
                it.flags = e.keepAspect ? KeepAspect : 0;
                out.items.push_back({it, false});
            }
            break;
        case ElementKind::Region: return list(e.children, out, dx, dy, e.bottom());
        case ElementKind::SubReport: return subreport(e, out, dx, dy);
        }
        return e.bottom() + dy;
    }

    // Captions and totals are never cut: wider than their box, they grow to the
    // side their alignment leaves free (a total then keeps clear of the texts
    // beside it, see keepApart). Data texts are cut at their box, except numbers,
    // whose leading digits would be lost: they print smaller to fit.
    void text(const Element& e, const QString& t, BandRender& out, Um dx, Um dy, std::uint8_t flags = 0,
              Fit fit = Fit::Grow) {
        if (t.isEmpty() && !(flags & PageNumber)) return;
        Item it = box(e, ItemKind::Text, dx, dy);
        const FontSpec font = fit == Fit::Shrink && !e.autoSize ? fitted(e.font, t, e.width) : e.font;
        it.ref = ctx_.doc.fontIndex(font);
        it.color = e.color.rgba();
        it.align = e.align;
        it.flags = flags;
        it.text = t;
        it.ty = it.y + fontAscent(e.font);  // a smaller size keeps the line's baseline
        // A page number is not known yet: it is sized when its page is.
        if ((flags & PageNumber) && e.autoSize) it.flags |= SizeToText;
        alignText(it, font, e.autoSize && !(flags & PageNumber), fit);
        out.items.push_back({it, false, e.kind == ElementKind::Total});
        if (e.reprintOnOverflow) out.reprints.push_back({it, 0, -1});
    }

    // A total whose text comes closer than a blank to another text on its line,
    // on the side it grows to, would read as one number with it: it yields,
    // keeping its aligned edge and taking a smaller size until the blank is free.
    void keepApart(Item& p, const BandRender& band) {
        const FontSpec font = ctx_.doc.font(p.ref);
        const Um w = textWidth(font, p.text), gap = textWidth(font, QStringLiteral(" "));
        const Um left = p.tx, right = p.tx + w, centre = p.tx + w / 2;
        const Um top = p.ty - fontAscent(font), bottom = top + lineHeight(font);
        const Um fixed = p.align == Align::Left ? left : p.align == Align::Right ? right : centre;
        Um lo = std::numeric_limits<Um>::min() / 2, hi = std::numeric_limits<Um>::max() / 2;
        for (const auto& q : band.items) {
            const Item& o = q.item;
            if (&o == &p || o.kind != ItemKind::Text || o.text.isEmpty()) continue;
            const FontSpec of = ctx_.doc.font(o.ref);
            const Um otop = o.ty - fontAscent(of);
            if (otop >= bottom || otop + lineHeight(of) <= top) continue;
            Um ol = o.tx, orr = o.tx + textWidth(of, o.text);
            if (o.flags & ClipToBox) ol = std::max(ol, o.x), orr = std::min(orr, o.x + o.w);
            if (orr <= fixed) lo = std::max(lo, orr + gap);
            else if (ol >= fixed) hi = std::min(hi, ol - gap);
        }
        Um room = p.align == Align::Left    ? hi - left
                  : p.align == Align::Right ? right - lo
                                            : 2 * std::min(centre - lo, hi - centre);
        if (w <= room) return;
        const FontSpec smaller = fitted(font, p.text, std::max<Um>(room, 0));
        const Um w2 = textWidth(smaller, p.text);
        p.ref = ctx_.doc.fontIndex(smaller);
        p.tx = p.align == Align::Left ? left : p.align == Align::Right ? right - w2 : centre - w2 / 2;
    }

    // The largest size in quarter points, down to half the design size, at which the text fits the width.
    static FontSpec fitted(FontSpec f, const QString& t, Um width) {
        const double smallest = std::max(4.0, f.size / 2);
        for (Um w = textWidth(f, t); w > width && f.size > smallest; w = textWidth(f, t)) {
            double size = std::floor(f.size * width / w * 4) / 4;
            if (size >= f.size) size = f.size - 0.25;
            f.size = std::max(smallest, size);
        }
        return f;
    }

    Um memo(const Element& e, const QString& t, BandRender& out, Um dx, Um dy) {
        const auto lines = wrapText(e.font, t, e.width);
        const Um lh = lineHeight(e.font);
        const Um ascent = fontAscent(e.font);
        const std::uint16_t font = ctx_.doc.fontIndex(e.font);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Item it = box(e, ItemKind::Text, dx, dy);
            it.y += static_cast<Um>(i) * lh;
            it.h = lh;
            it.ty = it.y + ascent;
            it.ref = font;
            it.color = e.color.rgba();
            it.align = e.align;
            it.text = lines[i];
            alignText(it, e.font, false);
            out.items.push_back({it, false});
            if (e.reprintOnOverflow && i == 0) out.reprints.push_back({it, 0, -1});
        }
        return std::max(e.bottom() + dy, e.top + dy + static_cast<Um>(lines.size()) * lh);
    }

    Um subreport(const Element& e, BandRender& out, Um dx, Um dy);

    Run& run_;
    Context& ctx_;

public:
    // Horizontal place of a text in its box; an auto-sized box takes the text's
    // width, a growing one widens when the text needs it; other text is clipped.
    static void alignText(Item& it, const FontSpec& font, bool autoSize, Fit fit = Fit::Clip) {
        const Um w = textWidth(font, it.text);
        if (autoSize || (fit == Fit::Grow && w > it.w)) {
            if (it.align == Align::Right) it.x += it.w - w;
            else if (it.align == Align::Center) it.x += (it.w - w) / 2;
            it.w = w;
        }
        switch (it.align) {
        case Align::Left: it.tx = it.x; break;
        case Align::Right: it.tx = it.x + it.w - w; break;
        case Align::Center: it.tx = it.x + (it.w - w) / 2; break;
        }
        if (w > it.w) it.flags |= ClipToBox;
    }
};

BandRender Run::layoutAt(Band* band, std::size_t row, bool events) {
    const std::size_t saved = ds_->recNo();
    ds_->moveTo(row);
    if (events) {
        ctx_.fire(band->beforePrint, band);
        ctx_.fire(band->beforeGenerate, band);
    }
    BandRender r;
    if (band->visible) {
        r = Layouter(*this).band(*band);
    } else {
        r.height = -1;
    }
    r.row = row;
    ds_->moveTo(saved);
    return r;
}

// A sub-report's bands stacked one below the other inside its parent band.
class StackSink : public Sink {
public:
    explicit StackSink(BandRender& out, Um dx, Um top) : out_(out), dx_(dx), cursor_(top) {}
    void place(BandRender&& band) override {
        const Um top = cursor_;
        cursor_ += band.height;
        out_.rows.push_back(top);
        out_.append(std::move(band), dx_, top);
        any_ = true;
    }
    void newPage() override {}
    void beginKeep() override { keeps_.push_back(cursor_); }
    void endKeep() override {
        out_.blocks.push_back({keeps_.back(), cursor_});
        keeps_.pop_back();
    }
    void finish() override {}
    Um cursor() const { return cursor_; }
    bool any() const { return any_; }

private:
    BandRender& out_;
    Um dx_;
    Um cursor_;
    bool any_ = false;
    std::vector<Um> keeps_;
};

Um Layouter::subreport(const Element& e, BandRender& out, Um dx, Um dy) {
    StackSink sink(out, dx + e.left, dy + e.top);
    Run child(ctx_, *e.subreport, sink);
    child.runToEnd();
    return sink.any() ? sink.cursor() : e.top + dy;
}

// The main report's sink: fills pages between the page header and footer,
// cutting bands that do not fit where nothing but a cuttable shape is crossed.
class Paginator : public Sink {
public:
    Paginator(Context& ctx, Report& report) : ctx_(ctx), report_(report) {}
    void setRun(Run* run) { run_ = run; }
    int pagesDone() const { return pageNo_ - (page_ ? 1 : 0); }

    void place(BandRender&& band) override {
        if (keepDepth_ > 0) held_.push_back(std::move(band));
        else put(std::move(band));
    }
    void newPage() override {
        if (keepDepth_ > 0) {
            BandRender marker;
            marker.pageBreak = true;
            held_.push_back(std::move(marker));
        } else if (page_ && !fresh_) {
            closePage();
        }
    }
    void beginKeep() override { ++keepDepth_; }
    void endKeep() override {
        if (--keepDepth_ > 0) return;
        Um total = 0;
        for (const auto& b : held_) total += b.height;
        if (page_ && !fresh_ && total > contentBottom_ - cursor_ && total <= contentBottom_ - freshTop_) closePage();
        auto held = std::move(held_);
        held_.clear();
        for (auto& b : held) put(std::move(b));
    }
    void finish() override {
        if (page_) closePage();
        if (pageNo_ == 0) {  // no data: one blank page
            auto blank = std::make_shared<Page>();
            blank->number = ++pageNo_;
            ctx_.doc.addPage(std::move(blank));
        }
    }

private:
    void put(BandRender&& band) {
        if (band.pageBreak) {
            if (page_ && !fresh_) closePage();
            return;
        }
        for (;;) {
            if (!page_) openPage(band.row);
            const Um avail = contentBottom_ - cursor_;
            if (band.height <= avail) {
                emitItems(band, band.height, false);
                cursor_ += band.height;
                fresh_ = false;
                lastRow_ = band.row;
                return;
            }
            Um cut = findCut(band, avail);
            if (cut <= 0) {
                if (!fresh_) {
                    closePage();
                    continue;
                }
                if (avail <= 0)
                    throw ReportError("O cabeçalho e o rodapé da página não deixam espaço para o conteúdo.");
                cut = avail;  // nothing fits whole even on an empty page: cut where the page ends
            }
            emitItems(band, cut, true);
            lastRow_ = band.row;
            fresh_ = false;
            closePage();
            band = rest(std::move(band), cut);
            if (std::all_of(band.items.begin(), band.items.end(), [](const Placed& p) { return p.cuttable; }))
                return;  // only empty space was left: no page for it
        }
    }

    // The lowest position at or above avail where the band may be cut: no
    // uncuttable item and no kept range crosses it. 0 when nothing can go here.
    // A kept range taller than a whole page could never fit on one: it starts
    // where it is and breaks like any other content. So does one on a fresh
    // page with nothing printed above it: every fresh page would give it the
    // same place, and a cut above it would only close the page empty.
    Um findCut(const BandRender& band, Um avail) const {
        Um cut = avail;
        const Um page = contentBottom_ - freshTop_;
        auto solidAbove = [&](Um y) {
            return std::any_of(band.items.begin(), band.items.end(),
                               [&](const Placed& p) { return !p.cuttable && p.item.y < y; });
        };
        auto crossing = [&](Um top, Um bottom, bool kept, bool& moved) {
            if (!(top < cut && cut < bottom)) return true;
            const bool stays = fresh_ && (top == 0 || (kept && !solidAbove(top)));
            if (!stays) {
                cut = top;
                moved = true;
                return true;
            }
            // May be cut only when it cannot fit where it stands.
            return kept || bottom - top > avail;
        };
        for (bool moved = true; moved;) {
            moved = false;
            for (const auto& p : band.items)
                if (!p.cuttable && !crossing(p.item.y, p.item.y + p.item.h, false, moved)) return 0;
            for (const auto& b : band.blocks)
                if (b.bottom - b.top <= page && !crossing(b.top, b.bottom, true, moved)) return 0;
        }
        // A page closed with none of the band on it would hold only its header and footer.
        return solidAbove(cut) ? cut : 0;
    }

    // The part of the band below the cut, moved to the top of the next page.
    // It starts at the first thing that continues (or the next row), so the
    // empty tail of a cut row is not carried over. A row cut inside its text
    // gets its reprinted elements on the line where its text goes on.
    BandRender rest(BandRender&& band, Um cut) const {
        // The row the cut falls in, from the tops of the rows, kept ranges and reprint rows.
        Um rowBegin = 0, rowEnd = band.height;
        auto bound = [&](Um y) {
            if (y < cut) rowBegin = std::max(rowBegin, y);
            else rowEnd = std::min(rowEnd, y);
        };
        for (Um y : band.rows) bound(y);
        for (const auto& b : band.blocks) bound(b.top);
        for (const auto& r : band.reprints) bound(r.rowTop);
        auto solidIn = [&](Um from, Um to) {
            return std::any_of(band.items.begin(), band.items.end(),
                               [&](const Placed& p) { return !p.cuttable && p.item.y >= from && p.item.y < to; });
        };
        Um start = cut;
        if (rowBegin > 0 && !solidIn(rowBegin, cut)) start = rowBegin;  // cut above the row's first line
        else if (!solidIn(cut, rowEnd)) start = rowEnd;                 // only the row's empty tail is left

        BandRender out;
        out.row = band.row;
        out.height = band.height - start;
        for (auto& p : band.items) {
            const Um top = p.item.y, bottom = p.item.y + p.item.h;
            if (top >= start || (p.cuttable && bottom > start)) {
                Item it = p.item;
                if (top < start) it.y = start, it.h = bottom - start;
                BandRender::move(it, 0, -start);
                out.items.push_back({it, p.cuttable});
            }
        }
        for (const auto& b : band.blocks)
            if (b.bottom > start) out.blocks.push_back({std::max(b.top, start) - start, b.bottom - start});
        for (Um y : band.rows)
            if (y >= start) out.rows.push_back(y - start);
        for (auto& r : band.reprints) {
            if (r.rowBottom <= cut) continue;
            if (r.rowTop >= start || r.item.y >= cut) {  // the element itself goes over
                Item it = r.item;
                BandRender::move(it, 0, -start);
                out.reprints.push_back({it, std::max(r.rowTop, start) - start, r.rowBottom - start});
                continue;
            }
            // The row is cut: is some of its text on the next page?
            Um line = -1;
            for (const auto& p : band.items)
                if (p.item.kind == ItemKind::Text && !p.cuttable && p.item.y >= cut && p.item.y < r.rowBottom &&
                    (line < 0 || p.item.y < line))
                    line = p.item.y;
            if (line < 0) continue;
            Item again = r.item;
            BandRender::move(again, 0, line - again.y - start);
            const Um rowEnd = r.rowBottom - start;
            const Um over = again.y + std::max(again.h, lineHeight(ctx_.doc.font(again.ref))) - rowEnd;
            if (over > 0) pushDown(out, rowEnd, over);  // the reprint must not reach into the next row
            out.items.push_back({again, false});
            out.reprints.push_back({again, 0, rowEnd + std::max(0, over)});
        }
        return out;
    }

    // Everything at or below y moves down by d; the band grows by d.
    static void pushDown(BandRender& b, Um y, Um d) {
        for (auto& p : b.items)
            if (p.item.y >= y) BandRender::move(p.item, 0, d);
            else if (p.cuttable && p.item.y + p.item.h > y) p.item.h += d;
        for (auto& k : b.blocks) {
            if (k.top >= y) k.top += d;
            if (k.bottom > y) k.bottom += d;
        }
        for (auto& r : b.reprints) {
            if (r.item.y >= y) BandRender::move(r.item, 0, d);
            if (r.rowTop >= y) r.rowTop += d;
            if (r.rowBottom > y) r.rowBottom += d;
        }
        b.height += d;
    }

    // Items of the band above `limit` go onto the page at the cursor.
    void emitItems(const BandRender& band, Um limit, bool cutting) {
        const Um dx = report_.page.marginLeft;
        for (const auto& p : band.items) {
            if (cutting && p.item.y >= limit) continue;
            Item it = p.item;
            if (cutting && p.cuttable && it.y + it.h > limit) it.h = limit - it.y;
            add(std::move(it), dx, cursor_);
        }
    }

    void add(Item it, Um dx, Um dy) {
        BandRender::move(it, dx, dy);
        if (it.flags & PageNumber) {
            it.text = QString::number(page_->number);
            Layouter::alignText(it, ctx_.doc.font(it.ref), it.flags & SizeToText);
        }
        page_->items.push_back(std::move(it));
    }

    void openPage(std::size_t row) {
        page_ = std::make_shared<Page>();
        page_->number = ++pageNo_;
        cursor_ = report_.page.marginTop;
        const Um footer = report_.pageFooter && report_.pageFooter->visible ? report_.pageFooter->height : 0;
        contentBottom_ = report_.page.height - report_.page.marginBottom - footer;
        if (report_.pageHeader) {
            BandRender h = run_->layoutAt(report_.pageHeader.get(), row, true);
            if (h.height >= 0) {
                emitItems(h, h.height, false);
                cursor_ += h.height;
            }
        }
        for (auto& h : run_->continuationHeaders(row)) {
            emitItems(h, h.height, false);
            cursor_ += h.height;
        }
        freshTop_ = cursor_;
        fresh_ = true;
    }

    void closePage() {
        if (report_.pageFooter) {
            BandRender f = run_->layoutAt(report_.pageFooter.get(), lastRow_, true);
            if (f.height >= 0) {
                cursor_ = report_.page.height - report_.page.marginBottom - report_.pageFooter->height;
                emitItems(f, f.height, false);
            }
        }
        page_->items.shrink_to_fit();
        ctx_.doc.addPage(std::move(page_));
        page_.reset();
        ctx_.doc.setStatus(QString("Gerando página %1").arg(pageNo_ + 1));
    }

    Context& ctx_;
    Report& report_;
    Run* run_ = nullptr;
    std::shared_ptr<Page> page_;
    int pageNo_ = 0;
    Um cursor_ = 0, contentBottom_ = 0, freshTop_ = 0;
    bool fresh_ = true;
    std::size_t lastRow_ = 0;
    int keepDepth_ = 0;
    std::vector<BandRender> held_;
};

// Every handler the layout names must be bound before anything is generated.
void checkHandlers(Report& root, Report& report) {
    auto need = [&](const QString& name) {
        if (!name.isEmpty() && !root.handler(name)) throw ReportError("Evento sem tratador associado: " + s(name));
    };
    need(report.beforePrint);
    for (Band* b : report.bands()) {
        need(b->beforePrint);
        need(b->beforeGenerate);
        forEachElement(b->elements, [&](Element& e) {
            if (e.kind == ElementKind::SubReport && !e.subreport)
                throw ReportError("Sub-relatório sem relatório filho: " + s(e.name));
            if (e.subreport) {
                need(e.subreport->beforePrint);
                for (Band* cb : e.subreport->bands()) need(cb->beforePrint), need(cb->beforeGenerate);
            }
        });
    }
}

}  // namespace

struct Generation::State {
    Context ctx;
    Paginator paginator;
    std::unique_ptr<Run> run;
    State(Report& r, Document& d, const QLocale& l, const QString& f, const QDate& t)
        : ctx{r, d, l, f, t}, paginator(ctx, r) {}
};

Generation::Generation(Report& report, QObject* parent)
    : QObject(parent), report_(report), doc_(std::make_shared<Document>()) {
    doc_->pageWidth = report.page.width;
    doc_->pageHeight = report.page.height;
    doc_->documentName = report.page.documentName;
}

Generation::~Generation() = default;

bool Generation::step() {
    if (done_) return false;
    if (beforeStep) beforeStep();
    if (!started_) {
        started_ = true;
        checkHandlers(report_, report_);
        state_ = std::make_unique<State>(report_, *doc_, locale,
                                         dateFormat.isEmpty() ? shortDateFormat(locale) : dateFormat, today);
        doc_->setStatus(QStringLiteral("Gerando página 1"));
        state_->ctx.fire(report_.beforePrint, nullptr);
        // As the report stands when its pages begin (a run sets them with its data).
        doc_->documentTitle = report_.documentTitle;
        doc_->documentAuthor = report_.documentAuthor;
        state_->run = std::make_unique<Run>(state_->ctx, report_, state_->paginator);
        state_->paginator.setRun(state_->run.get());
    }
    if (state_->run->step()) {
        const db::Dataset& rows = state_->run->dataset();
        doc_->setProgress(static_cast<int>(state_->run->row()),
                          rows.hasPendingRows() ? 0 : static_cast<int>(rows.rowCount()));
        if (report_.afterStep) report_.afterStep(doc_->pageCount());
        return true;
    }
    done_ = true;
    doc_->setStatus(pagesText(doc_->pageCount()));
    if (state_->run->noRows()) doc_->setNoRows();
    doc_->setProgress(static_cast<int>(state_->run->dataset().rowCount()),
                      static_cast<int>(state_->run->dataset().rowCount()));
    doc_->setComplete();
    if (report_.afterStep) report_.afterStep(doc_->pageCount());
    return false;
}

void Generation::run() {
    while (step()) {}
}

void Generation::start(int sliceMs) {
    sliceMs_ = sliceMs;
    QTimer::singleShot(0, this, &Generation::slice);
}

void Generation::slice() {
    QElapsedTimer t;
    t.start();
    try {
        while (step())
            if (t.elapsed() >= sliceMs_) {
                QTimer::singleShot(0, this, &Generation::slice);
                return;
            }
        emit finished();
    } catch (const std::exception& e) {
        done_ = true;
        const QString msg = QString::fromStdString(e.what());
        doc_->setStatus(msg);
        emit failed(msg);
    }
}

std::shared_ptr<Document> generate(Report& report, const QLocale& locale) {
    Generation g(report);
    g.locale = locale;
    g.run();
    return g.document();
}

}  // namespace r20::banded
