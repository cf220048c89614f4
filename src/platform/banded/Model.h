#pragma once
// The report model: settings, bands, groups and elements, in the fixed layout
// unit. Built from a layout file (LayoutFile.h) or in code; print-time
// handlers change it between and during generations.
#include <QColor>
#include <QImage>
#include <QString>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace r20::db {
class Dataset;
}

namespace r20::banded {

// Layout unit: 1/1000 mm. Everything is laid out once in it; devices only scale.
using Um = std::int32_t;
inline Um mm(double v) { return static_cast<Um>(std::lround(v * 1000.0)); }
inline double toMm(Um v) { return v / 1000.0; }
inline Um pt(double points) { return static_cast<Um>(std::lround(points * 25400.0 / 72.0)); }

// A layout or binding mistake, with a message for the user (Portuguese).
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FontSpec {
    QString family = QStringLiteral("Arial");
    double size = 10;  // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

enum class Align : std::uint8_t { Left, Center, Right };

enum class ElementKind : std::uint8_t {
    Label,           // fixed caption, one line
    DataText,        // one field of the current row, one line
    Memo,            // one field, word-wrapped, stretching downwards
    Total,           // running sum of a field
    SystemVariable,  // date or page number
    Line,            // horizontal line along the top edge
    Shape,           // filled rectangle without border
    Image,
    Region,     // invisible container that stretches with its contents
    SubReport,  // child report printed in place
};

enum class SystemVariableKind : std::uint8_t { Date, PageNumber };

class Report;

struct Element {
    Element(ElementKind k, QString n) : kind(k), name(std::move(n)) {}
    ElementKind kind;
    QString name;
    Um left = 0, top = 0, width = 0, height = 0;  // from the band's top-left corner
    bool visible = true;

    // Text kinds.
    FontSpec font;
    Align align = Align::Left;
    QString caption;        // label
    QString field;          // data text, memo, total
    QString format;         // display format of numbers, e.g. "#,0.000;-#,0.000"
    bool autoSize = false;  // label: box as wide as the text; data text: sizes to its text instead of clipping
    QString resetGroup;     // total: group whose break resets it; empty = per run
    SystemVariableKind variable = SystemVariableKind::Date;

    double lineWeight = 0.75;  // line, points
    QColor color = Qt::black;  // text and line colour, shape fill
    QImage picture;            // image: stretched to the box, centred
    QString pictureFile;       // image: where the layout file took it from
    bool keepAspect = false;
    bool stretchWithParent = false;  // shape: grows with its band or region
    bool reprintOnOverflow = false;  // printed again at the top of a row continued on a new page
    QString shiftRelativeTo;         // moves down as far as that element grew

    std::vector<std::unique_ptr<Element>> children;  // region
    std::unique_ptr<Report> subreport;               // sub-report

    Um bottom() const { return top + height; }
    void setCaption(const QString& c) { caption = c; }
    void setFontSize(double points) { font.size = points; }
    void setPicture(const QImage& p) { picture = p; }
};

enum class BandKind : std::uint8_t { PageHeader, Title, GroupHeader, Detail, GroupFooter, Summary, PageFooter };

struct Band {
    Band(BandKind k, QString n) : kind(k), name(std::move(n)) {}
    BandKind kind;
    QString name;
    Um height = 0;
    bool dynamic = false;  // grows with stretching contents; a static band keeps its height
    bool visible = true;
    QString beforePrint;  // handler names
    QString beforeGenerate;
    std::vector<std::unique_ptr<Element>> elements;

    Element& add(ElementKind kind, const QString& name);
};

struct Group {
    QString name;
    QString field;  // breaks when its value changes between consecutive rows
    bool newPage = false;
    bool keepTogether = false;
    bool reprintHeader = false;    // header again at the top of continuation pages
    bool footerWhenSingle = true;  // footer also after a group of one row
    std::unique_ptr<Band> header, footer;
};

struct PageSetup {
    Um width = mm(210), height = mm(297);
    Um marginTop = mm(12.7), marginBottom = mm(12.7), marginLeft = mm(12.7), marginRight = mm(12.7);
    QString documentName = QStringLiteral("Report");
    Um printableWidth() const { return width - marginLeft - marginRight; }
};

// What an event handler gets: the report being generated and the band, if any.
struct Event {
    Report& report;
    Band* band = nullptr;
};
using Handler = std::function<void(Event&)>;

class Report {
public:
    explicit Report(QString name = {}) : name(std::move(name)) {}
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    QString name;
    PageSetup page;       // the main report's page; a child report uses its parent's
    QString pipeline;     // name of the pipeline it traverses
    QString beforePrint;  // handler name, runs once at the start of every generation
    std::unique_ptr<Band> pageHeader, title, detail, summary, pageFooter;
    std::vector<Group> groups;  // outermost first
    // What the files written from it say of themselves (a PDF's metadata).
    QString documentTitle, documentAuthor;

    // Bindings, kept on the report the layout was loaded into.
    void bindPipeline(const QString& name, db::Dataset* dataset) { pipelines_[name] = dataset; }
    void on(const QString& handlerName, Handler h) { handlers_[handlerName] = std::move(h); }
    db::Dataset* pipelineDataset(const QString& name) const;  // nullptr when unbound
    const Handler* handler(const QString& name) const;
    // Called after each step of a generation, and once at its end, with the pages laid out so far.
    std::function<void(int pages)> afterStep;

    // Lookups across bands, regions and sub-reports; the reference forms throw ReportError.
    Element* findElement(const QString& name);
    Element& element(const QString& name);
    Band* findBand(const QString& name);
    Band& band(const QString& name);
    Group* findGroup(const QString& name);

    // Every band in print order (page header first, page footer last).
    std::vector<Band*> bands();
    std::vector<const Band*> bands() const;

private:
    std::map<QString, db::Dataset*> pipelines_;
    std::map<QString, Handler> handlers_;
};

// Calls f on every element of the list, regions and sub-report bands included.
void forEachElement(const std::vector<std::unique_ptr<Element>>& list, const std::function<void(Element&)>& f);

}  // namespace r20::banded
