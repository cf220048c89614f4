/*
 * Reads a banded report layout from indented text into a Report tree, and writes a Report back out
 * as the same kind of text. Reading takes two passes: the lines first become Nodes nested by
 * indentation, then the nodes are walked from the top, each level building its bands, groups and
 * elements and handing nested nodes to the next method. Subreports go through the same body code
 * as the main report, with fewer items allowed. The first problem found throws a ReportError, so a
 * caller gets a whole Report or none. Measures are millimetres in the text and are converted on
 * the way in and out.
 */
#include "platform/banded/LayoutFile.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <set>

namespace r20::banded {

namespace {

// A bare word such as "dynamic" has hasValue false; "key=" has it true with an empty value. flag()
// accepts the first as true and refuses the second.
struct Attr {
    QString key, value;
    bool hasValue = false;
};

// One line of the file, with the lines indented below it.
struct Node {
    // Counted from 1, kept so that errors found in the second pass can still point at the text.
    int line = 0;
    QString kind, name, caption;
    bool hasCaption = false;
    std::vector<Attr> attrs;
    std::vector<Node> children;
};

// Holds no parsing state between calls: position and nesting live in locals, so the recursive
// methods can call each other freely. Only the source name, for messages, and the base folder, for
// pictures, are kept.
class Parser {
public:
    Parser(QString source, QString baseDir) : source_(std::move(source)), baseDir_(std::move(baseDir)) {}

    // Being [[noreturn]] lets callers such as flag() end on a fail() without a return value.
    [[noreturn]] void fail(int line, const QString& msg) const {
        throw ReportError(QString("Layout %1, linha %2: %3").arg(source_).arg(line).arg(msg).toStdString());
    }

    // Nests lines by comparing indents, with no fixed step. The stack holds the chain of open
    // ancestors. For indents 0, 2, 4, 2 the last line pops the entries 4 and 2 and becomes a
    // second child of the line at 0.
    Node tree(const QString& text) {
        Node root;
        // The -1 entry is below any real indent, so the root is never popped and the stack is
        // never empty.
        std::vector<std::pair<int, Node*>> stack{{-1, &root}};
        const QStringList lines = text.split(QChar('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            QString raw = lines[i];
            // Lets text with CRLF line ends parse the same as text with LF.
            raw.remove(QChar('\r'));
            const QString trimmed = raw.trimmed();
            // A # starts a comment only as the first visible character of a line; further on it is
            // ordinary text, which color=#ff0000 relies on.
            if (trimmed.isEmpty() || trimmed.startsWith(QChar('#'))) continue;
            // Applies to a tab anywhere in the line, quoted text included. Blank and comment lines
            // have already been skipped, so tabs there do no harm.
            if (raw.contains(QChar('\t'))) fail(i + 1, "use espaços, não tabulações, para recuar");
            int indent = 0;
            while (raw[indent] == ' ') ++indent;
            Node n = lineNode(trimmed, i + 1);
            while (stack.back().first >= indent) stack.pop_back();
            // The raw pointers stay valid because of the order: earlier siblings are popped before
            // push_back, which may move them to new storage. The entries still on the stack are
            // the parent and its ancestors, and their own storage is not touched.
            Node* parent = stack.back().second;
            parent->children.push_back(std::move(n));
            stack.push_back({indent, &parent->children.back()});
        }
        return root;
    }

    // Splits one line into kind, name, caption and attributes. For: label L1 "Total" box=10,0,30,5
    // fixed, the kind is label, the name L1, the caption Total, box gets a value and fixed becomes
    // a bare attribute.
    Node lineNode(const QString& text, int line) {
        Node n;
        n.line = line;
        qsizetype i = 0;
        int positional = 0;
        while (i < text.size()) {
            while (i < text.size() && text[i] == ' ') ++i;
            if (i >= text.size()) break;
            if (text[i] == '"') {
                if (n.hasCaption) fail(line, "texto entre aspas repetido");
                n.caption = quoted(text, i, line);
                n.hasCaption = true;
                continue;
            }
            // A word ends at a space or an equals sign only, so a quote in the middle of a word is
            // part of it.
            qsizetype start = i;
            while (i < text.size() && text[i] != ' ' && text[i] != '=') ++i;
            const QString word = text.mid(start, i - start);
            if (i < text.size() && text[i] == '=') {
                ++i;
                Attr a{word, {}, true};
                // An unquoted value runs to the next space and is taken literally, backslashes and
                // further equals signs included.
                if (i < text.size() && text[i] == '"') {
                    a.value = quoted(text, i, line);
                } else {
                    start = i;
                    while (i < text.size() && text[i] != ' ') ++i;
                    a.value = text.mid(start, i - start);
                }
                n.attrs.push_back(a);
            } else if (positional == 0) {
                n.kind = word;
                ++positional;
            } else if (positional == 1 && n.attrs.empty()) {
                // A name must come before the first attribute. In "detail height=10 dynamic" the
                // band has no name and dynamic is a flag, while in "detail dynamic" the word is
                // taken as the name.
                n.name = word;
                ++positional;
            } else {
                n.attrs.push_back({word, {}, false});
            }
        }
        return n;
    }

    QString quoted(const QString& text, qsizetype& i, int line) {
        QString out;
        ++i;
        while (i < text.size() && text[i] != '"') {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            out += text[i++];
        }
        if (i >= text.size()) fail(line, "aspas sem fechamento");
        ++i;
        return out;
    }

    // Attribute access that complains about anything left unread.
    class Attrs {
    public:
        // Keeps references to the parser and the node, so both must outlive it.
        Attrs(const Parser& p, const Node& n) : p_(p), n_(n) {}
        // The check runs when the object goes out of scope, so its scope decides which reads
        // count. noexcept(false) is required, as a destructor that throws otherwise ends the
        // program. During unwinding it stays silent, because a second exception would do the same
        // and hide the first error.
        ~Attrs() noexcept(false) {
            if (std::uncaught_exceptions()) return;
            for (const auto& a : n_.attrs)
                if (!used_.count(a.key)) p_.fail(n_.line, "atributo desconhecido em " + n_.kind + ": " + a.key);
        }
        // Marks the key as read, so even an optional attribute has to be looked up to be accepted.
        // With a repeated key the first value wins.
        const Attr* find(const QString& key) {
            for (const auto& a : n_.attrs)
                if (a.key == key) {
                    used_.insert(key);
                    return &a;
                }
            return nullptr;
        }
        // The default applies only when the key is absent. A bare word, yes or true turn it on, no
        // or false turn it off, and other values are an error.
        bool flag(const QString& key, bool dflt = false) {
            const Attr* a = find(key);
            if (!a) return dflt;
            if (!a->hasValue || a->value == "yes" || a->value == "true") return true;
            if (a->value == "no" || a->value == "false") return false;
            p_.fail(n_.line, "valor inválido para " + key + ": " + a->value);
        }
        // A bare word returns an empty string, not the default, since the key is present.
        QString text(const QString& key, const QString& dflt = {}) {
            const Attr* a = find(key);
            return a ? a->value : dflt;
        }
        double number(const QString& key, double dflt) {
            const Attr* a = find(key);
            if (!a) return dflt;
            bool ok = false;
            const double v = a->value.toDouble(&ok);
            if (!ok) p_.fail(n_.line, "número inválido em " + key + ": " + a->value);
            return v;
        }
        // An empty result means the key is absent. A present key gives exactly count numbers or
        // fails: even an empty value splits into one part, which is not a number.
        std::vector<double> numbers(const QString& key, int count) {
            const Attr* a = find(key);
            if (!a) return {};
            const QStringList parts = a->value.split(QChar(','));
            std::vector<double> out;
            for (const auto& part : parts) {
                bool ok = false;
                out.push_back(part.toDouble(&ok));
                if (!ok) p_.fail(n_.line, "número inválido em " + key + ": " + a->value);
            }
            if (static_cast<int>(out.size()) != count)
                p_.fail(n_.line, QString("%1 espera %2 números separados por vírgula").arg(key).arg(count));
            return out;
        }

    private:
        const Parser& p_;
        const Node& n_;
        std::set<QString> used_;
    };

    std::unique_ptr<Report> report(const Node& root) {
        if (root.children.size() != 1 || root.children[0].kind != "report")
            fail(root.children.empty() ? 1 : root.children[0].line, "o arquivo deve ter exatamente um 'report'");
        const Node& n = root.children[0];
        auto r = std::make_unique<Report>(n.name);
        {
            // The inner block ends before the body is read, so a misspelt attribute of the report
            // is reported ahead of errors in its bands.
            Attrs a(*this, n);
            r->pipeline = a.text("pipeline");
            r->beforePrint = a.text("beforePrint");
        }
        reportBody(*r, n, true);
        return r;
    }

    // Fills r from the children of n, for the main report and for subreports. With main false,
    // page, pageHeader and pageFooter are refused as unexpected items.
    void reportBody(Report& r, const Node& n, bool main) {
        for (const Node& c : n.children) {
            if (c.kind == "page" && main) {
                Attrs a(*this, c);
                // A page line without width or height gets 210 x 297 mm, while missing margins or
                // document keep what the Report already has.
                r.page.width = mm(a.number("width", 210));
                r.page.height = mm(a.number("height", 297));
                // The order is left, top, right, bottom, the same in which Writer puts them out.
                if (auto m = a.numbers("margins", 4); !m.empty()) {
                    r.page.marginLeft = mm(m[0]), r.page.marginTop = mm(m[1]);
                    r.page.marginRight = mm(m[2]), r.page.marginBottom = mm(m[3]);
                }
                r.page.documentName = a.text("document", r.page.documentName);
            } else if (c.kind == "group") {
                Group g;
                g.name = c.name;
                {
                    Attrs a(*this, c);
                    g.field = a.text("field");
                    if (g.field.isEmpty()) fail(c.line, "grupo sem field=");
                    g.newPage = a.flag("newPage");
                    g.keepTogether = a.flag("keepTogether");
                    g.reprintHeader = a.flag("reprintHeader");
                    // On unless switched off, so the layout has to say footerWhenSingle=no.
                    g.footerWhenSingle = a.flag("footerWhenSingle", true);
                }
                for (const Node& b : c.children) {
                    if (b.kind == "header") g.header = band(b, BandKind::GroupHeader);
                    else if (b.kind == "footer") g.footer = band(b, BandKind::GroupFooter);
                    else fail(b.line, "um grupo só contém header e footer, não " + b.kind);
                }
                // Groups keep the order of the text. Bands go to named slots instead, so their
                // place among the other items does not matter.
                r.groups.push_back(std::move(g));
            } else {
                static const std::pair<const char*, BandKind> kinds[] = {
                    {"pageHeader", BandKind::PageHeader}, {"title", BandKind::Title},
                    {"detail", BandKind::Detail},         {"summary", BandKind::Summary},
                    {"pageFooter", BandKind::PageFooter},
                };
                auto it =
                    std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& k) { return c.kind == k.first; });
                if (it == std::end(kinds) ||
                    (!main && (it->second == BandKind::PageHeader || it->second == BandKind::PageFooter)))
                    fail(c.line, "item inesperado: " + c.kind);
                // Picks the member that holds this kind of band; a slot already filled means the
                // band was given twice.
                std::unique_ptr<Band>* slot = it->second == BandKind::PageHeader ? &r.pageHeader
                                              : it->second == BandKind::Title    ? &r.title
                                              : it->second == BandKind::Detail   ? &r.detail
                                              : it->second == BandKind::Summary  ? &r.summary
                                                                                 : &r.pageFooter;
                if (*slot) fail(c.line, "banda repetida: " + c.kind);
                *slot = band(c, it->second);
            }
        }
    }

    std::unique_ptr<Band> band(const Node& n, BandKind kind) {
        // A header or footer of a group comes through here too, with its kind chosen by the
        // caller, since the text only says header or footer.
        auto b = std::make_unique<Band>(kind, n.name);
        {
            Attrs a(*this, n);
            b->height = mm(a.number("height", 0));
            b->dynamic = a.flag("dynamic");
            b->visible = !a.flag("hidden");
            b->beforePrint = a.text("beforePrint");
            b->beforeGenerate = a.text("beforeGenerate");
        }
        for (const Node& c : n.children) b->elements.push_back(element(c));
        return b;
    }

    // Reads what all kinds share first, then what belongs to one kind. Attributes are looked up
    // only where they apply, so weight= on a shape is left unread and refused when the function
    // returns.
    std::unique_ptr<Element> element(const Node& n) {
        static const std::pair<const char*, ElementKind> kinds[] = {
            {"label", ElementKind::Label},
            {"text", ElementKind::DataText},
            {"memo", ElementKind::Memo},
            {"total", ElementKind::Total},
            {"variable", ElementKind::SystemVariable},
            {"line", ElementKind::Line},
            {"shape", ElementKind::Shape},
            {"image", ElementKind::Image},
            {"region", ElementKind::Region},
            {"subreport", ElementKind::SubReport},
        };
        auto k = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& x) { return n.kind == x.first; });
        if (k == std::end(kinds)) fail(n.line, "elemento desconhecido: " + n.kind);
        if (n.name.isEmpty()) fail(n.line, n.kind + " sem nome");
        auto e = std::make_unique<Element>(k->second, n.name);
        e->caption = n.caption;
        if (n.hasCaption && e->kind != ElementKind::Label) fail(n.line, "só label tem texto entre aspas");
        Attrs a(*this, n);
        // The four values are left, top, width and height in millimetres. Without box= the element
        // keeps its initial geometry.
        if (auto b = a.numbers("box", 4); !b.empty())
            e->left = mm(b[0]), e->top = mm(b[1]), e->width = mm(b[2]), e->height = mm(b[3]);
        e->visible = !a.flag("hidden");
        e->reprintOnOverflow = a.flag("reprint");
        e->shiftRelativeTo = a.text("shiftRelativeTo");
        e->field = a.text("field");
        e->format = a.text("format");
        // Labels size themselves unless marked fixed; the other kinds do so only with autosize.
        // The wrong word for the kind is never read and so is refused.
        e->autoSize = e->kind == ElementKind::Label ? !a.flag("fixed") : a.flag("autosize");
        if (const Attr* f = a.find("font")) e->font = font(f->value, n.line);
        const QString align = a.text("align", "left");
        if (align == "left") e->align = Align::Left;
        else if (align == "center") e->align = Align::Center;
        else if (align == "right") e->align = Align::Right;
        else fail(n.line, "alinhamento inválido: " + align);
        // A shape takes its colour from fill= and is white without it. Other kinds use color= and
        // keep the colour Element starts with when it is missing.
        const QString color = a.text(e->kind == ElementKind::Shape ? "fill" : "color");
        if (!color.isEmpty()) {
            e->color = QColor(color);
            if (!e->color.isValid()) fail(n.line, "cor inválida: " + color);
        } else if (e->kind == ElementKind::Shape) {
            e->color = Qt::white;
        }
        switch (e->kind) {
        // Falls through on purpose: a total needs a field just as data text and memos do.
        case ElementKind::Total: e->resetGroup = a.text("reset"); [[fallthrough]];
        case ElementKind::DataText:
        case ElementKind::Memo:
            if (e->field.isEmpty()) fail(n.line, n.kind + " sem field=");
            break;
        case ElementKind::SystemVariable:
            // With both words present, date is never looked up and is then refused as an unknown
            // attribute.
            if (a.flag("page")) e->variable = SystemVariableKind::PageNumber;
            else if (a.flag("date")) e->variable = SystemVariableKind::Date;
            else fail(n.line, "variable deve ser date ou page");
            break;
        // Not passed through mm(), unlike the box. Writer leaves the weight out when it is 0.75,
        // so the two values must change together.
        case ElementKind::Line: e->lineWeight = a.number("weight", 0.75); break;
        case ElementKind::Shape: e->stretchWithParent = a.flag("stretch"); break;
        case ElementKind::Image:
            e->keepAspect = a.flag("keepAspect");
            e->pictureFile = a.text("file");
            if (!e->pictureFile.isEmpty()) {
                // Relative names are taken from the folder of the layout, not the working
                // directory; absolute paths are used unchanged. The picture is loaded while
                // parsing, so a missing file fails the whole layout.
                const QString path = QDir(baseDir_).filePath(e->pictureFile);
                if (!e->picture.load(path)) fail(n.line, "imagem não encontrada: " + path);
            }
            break;
        case ElementKind::SubReport:
            // The report is named after the element unless report= says otherwise.
            e->subreport = std::make_unique<Report>(a.text("report", n.name));
            e->subreport->pipeline = a.text("pipeline");
            if (e->subreport->pipeline.isEmpty()) fail(n.line, "subreport sem pipeline=");
            reportBody(*e->subreport, n, false);
            // Returns before the loop below, because the children here are bands and groups that
            // reportBody() has already read, not elements.
            return e;
        default: break;
        }
        for (const Node& c : n.children) {
            if (e->kind != ElementKind::Region) fail(c.line, "só region e subreport contêm outros itens");
            e->children.push_back(element(c));
        }
        return e;
    }

    // Words before the size form the family, and after it only styles are allowed. "Times New
    // Roman 12 italic" gives the family Times New Roman, size 12, italic. Parts left out keep the
    // defaults of FontSpec, so "12 bold" changes no family.
    FontSpec font(const QString& text, int line) {
        FontSpec f;
        QStringList words = text.split(QChar(' '), Qt::SkipEmptyParts);
        QStringList family;
        bool sized = false;
        for (const QString& w : words) {
            bool ok = false;
            const double size = w.toDouble(&ok);
            // A word that parses as a number is a size wherever it stands, and the last one wins.
            if (ok) f.size = size, sized = true;
            else if (w == "bold") f.bold = true;
            else if (w == "italic") f.italic = true;
            else if (w == "underline") f.underline = true;
            else if (sized) fail(line, "estilo de fonte desconhecido: " + w);
            else family << w;
        }
        if (!family.isEmpty()) f.family = family.join(QChar(' '));
        if (f.size <= 0) fail(line, "tamanho de fonte inválido: " + text);
        return f;
    }

private:
    QString source_, baseDir_;
};

// Millimetres with up to three decimals: 12.500 becomes 12.5 and 210.000 becomes 210. The fixed
// three decimals guarantee a point, which stops the loop before it can eat the zero of 210.
QString num(Um v) {
    QString s = QString::number(toMm(v), 'f', 3);
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
    return s;
}

// Inverse of Parser::quoted(). Backslashes are doubled first; in the other order, those added
// before the quotes would be doubled as well.
QString quote(const QString& s) {
    QString out = s;
    out.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + out + '"';
}

// Appends to out while walking the Report. What it writes has to follow the word order and the
// defaults that Parser applies, so a change to one side needs the matching change in the other.
class Writer {
public:
    QString out;

    // For a subreport, main is false: the report and page lines are left out and the bands go one
    // level below depth, where the element line stands.
    void report(const Report& r, int depth, bool main) {
        if (main) {
            line(depth, "report " + r.name + opt("pipeline", r.pipeline) + opt("beforePrint", r.beforePrint));
            const PageSetup& p = r.page;
            // The arg() call with several strings replaces all markers in one pass, so a document
            // name that contains %1 is left as it is.
            line(depth + 1, QString("page width=%1 height=%2 margins=%3,%4,%5,%6 document=%7")
                                .arg(num(p.width), num(p.height), num(p.marginLeft), num(p.marginTop),
                                     num(p.marginRight), num(p.marginBottom), quote(p.documentName)));
        }
        band("pageHeader", r.pageHeader.get(), depth + 1);
        band("title", r.title.get(), depth + 1);
        for (const Group& g : r.groups) {
            line(depth + 1, "group " + g.name + " field=" + g.field + (g.newPage ? " newPage" : "") +
                                (g.keepTogether ? " keepTogether" : "") + (g.reprintHeader ? " reprintHeader" : "") +
                                (g.footerWhenSingle ? "" : " footerWhenSingle=no"));
            band("header", g.header.get(), depth + 2);
            band("footer", g.footer.get(), depth + 2);
        }
        band("detail", r.detail.get(), depth + 1);
        band("summary", r.summary.get(), depth + 1);
        band("pageFooter", r.pageFooter.get(), depth + 1);
    }

private:
    // An empty value is left out, since text() gives an empty string for a missing key. Quotes are
    // added only for a space or a quote; a lone backslash needs none, because unquoted values are
    // read literally.
    static QString opt(const QString& key, const QString& v) {
        if (v.isEmpty()) return {};
        return " " + key + "=" + (v.contains(' ') || v.contains('"') || v.isEmpty() ? quote(v) : v);
    }
    // Two spaces per level; tree() rebuilds the nesting from this alone.
    void line(int depth, const QString& text) { out += QString(depth * 2, ' ') + text + '\n'; }

    void band(const char* kind, const Band* b, int depth) {
        // An absent band writes nothing and so stays null when read again.
        if (!b) return;
        line(depth, QString(kind) + " " + b->name + " height=" + num(b->height) + (b->dynamic ? " dynamic" : "") +
                        (b->visible ? "" : " hidden") + opt("beforePrint", b->beforePrint) +
                        opt("beforeGenerate", b->beforeGenerate));
        for (const auto& e : b->elements) element(*e, depth + 1);
    }

    void element(const Element& e, int depth) {
        // Indexed by the numeric value of the kind, so the order must match the declaration of
        // ElementKind; a new kind needs its name at the same position.
        static const char* names[] = {"label", "text",  "memo",  "total",  "variable",
                                      "line",  "shape", "image", "region", "subreport"};
        QString s = QString(names[static_cast<int>(e.kind)]) + " " + e.name;
        if (e.kind == ElementKind::Label) s += " " + quote(e.caption);
        // Has to follow the name: straight after the kind, the word would be read as the name
        // itself.
        if (e.kind == ElementKind::SystemVariable) s += e.variable == SystemVariableKind::Date ? " date" : " page";
        s += opt("field", e.field);
        if (e.kind == ElementKind::Total) s += opt("reset", e.resetGroup);
        if (e.kind == ElementKind::SubReport) s += opt("pipeline", e.subreport->pipeline);
        s += QString(" box=%1,%2,%3,%4").arg(num(e.left), num(e.top), num(e.width), num(e.height));
        // Relies on the order of ElementKind as well: label, text, memo, total and variable come
        // first.
        const bool textual = e.kind <= ElementKind::SystemVariable;
        if (textual) {
            const FontSpec& f = e.font;
            // font() needs this order, as a style word is recognised anywhere but an unknown word
            // is part of the family only before the size.
            s += " font=" + quote(QString("%1 %2%3%4%5")
                                      .arg(f.family, QString::number(f.size), f.bold ? " bold" : "",
                                           f.italic ? " italic" : "", f.underline ? " underline" : ""));
            if (e.align != Align::Left) s += e.align == Align::Right ? " align=right" : " align=center";
            if (!e.format.isEmpty()) s += " format=" + quote(e.format);
            if (e.kind == ElementKind::Label && !e.autoSize) s += " fixed";
            if (e.kind == ElementKind::DataText && e.autoSize) s += " autosize";
        }
        if ((textual || e.kind == ElementKind::Line) && e.color != QColor(Qt::black)) s += " color=" + e.color.name();
        if (e.kind == ElementKind::Line && e.lineWeight != 0.75) s += " weight=" + QString::number(e.lineWeight);
        // The fill is written even when white, while the colour of text and lines is left out when
        // black.
        if (e.kind == ElementKind::Shape) s += " fill=" + e.color.name() + (e.stretchWithParent ? " stretch" : "");
        if (e.kind == ElementKind::Image) s += opt("file", e.pictureFile) + (e.keepAspect ? " keepAspect" : "");
        if (!e.visible) s += " hidden";
        if (e.reprintOnOverflow) s += " reprint";
        s += opt("shiftRelativeTo", e.shiftRelativeTo);
        line(depth, s);
        for (const auto& c : e.children) element(*c, depth + 1);
        // Passes the element's own depth, so the bands of the subreport land one level below its
        // line, as its children.
        if (e.subreport) report(*e.subreport, depth, false);
    }
};

}  // namespace

std::unique_ptr<Report> parseLayout(const QString& text, const QString& sourceName) {
    // The source name serves twice, in error messages and as the path whose folder picture files
    // are relative to. A name without a folder means the working directory.
    Parser p(sourceName, QFileInfo(sourceName).absolutePath());
    return p.report(p.tree(text));
}

std::unique_ptr<Report> loadLayout(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError("Não foi possível abrir o layout " + file.toStdString() + ": " +
                          f.errorString().toStdString());
    // The text is taken as UTF-8. Passing the file path on as the source name lets pictures be
    // found next to the layout.
    return parseLayout(QString::fromUtf8(f.readAll()), file);
}

QString writeLayout(const Report& report) {
    Writer w;
    w.report(report, 0, true);
    return w.out;
}

}  // namespace r20::banded
