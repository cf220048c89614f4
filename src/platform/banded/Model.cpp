/*
 * Adds elements to bands and resolves names in the report tree, where regions hold child elements
 * and sub-reports hold whole reports. Name lookups combine two walks: bands() lists one report's
 * own bands, and forEachElement descends from a band's elements through everything nested in them.
 */
#include "platform/banded/Model.h"

namespace r20::banded {

Element& Band::add(ElementKind kind, const QString& name) {
    // Each element has its own allocation, so the returned reference survives later growth of the
    // vector.
    elements.push_back(std::make_unique<Element>(kind, name));
    return *elements.back();
}

db::Dataset* Report::pipelineDataset(const QString& name) const {
    auto it = pipelines_.find(name);
    return it == pipelines_.end() ? nullptr : it->second;
}

const Handler* Report::handler(const QString& name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
}

// Visits a parent before its children; f must not add to or remove from the list being walked,
// which would invalidate the loop's iterators.
void forEachElement(const std::vector<std::unique_ptr<Element>>& list, const std::function<void(Element&)>& f) {
    for (const auto& e : list) {
        f(*e);
        forEachElement(e->children, f);
        if (e->subreport)
            for (Band* b : e->subreport->bands()) forEachElement(b->elements, f);
    }
}

std::vector<Band*> Report::bands() {
    std::vector<Band*> out;
    auto add = [&](const std::unique_ptr<Band>& b) {
        if (b) out.push_back(b.get());
    };
    add(pageHeader);
    add(title);
    for (auto& g : groups) add(g.header);
    add(detail);
    // Inner groups close first: groups A, B give headers A, B, the detail, then footers B, A.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) add(it->footer);
    add(summary);
    add(pageFooter);
    return out;
}

std::vector<const Band*> Report::bands() const {
    std::vector<const Band*> out;
    for (Band* b : const_cast<Report*>(this)->bands()) out.push_back(b);
    return out;
}

Element* Report::findElement(const QString& name) {
    Element* found = nullptr;
    for (Band* b : bands())
        forEachElement(b->elements, [&](Element& e) {
            // The walk can't stop early, so testing found keeps the first match when names repeat.
            if (!found && e.name == name) found = &e;
        });
    return found;
}

Element& Report::element(const QString& name) {
    if (Element* e = findElement(name)) return *e;
    throw ReportError("Elemento inexistente no relatório: " + name.toStdString());
}

Band* Report::findBand(const QString& name) {
    for (Band* b : bands()) {
        if (b->name == name) return b;
    }
    // Reached only when no band of this report matches, so its own bands win over a sub-report's.
    Band* found = nullptr;
    for (Band* b : bands())
        forEachElement(b->elements, [&](Element& e) {
            if (!found && e.subreport) found = e.subreport->findBand(name);
        });
    return found;
}

Band& Report::band(const QString& name) {
    if (Band* b = findBand(name)) return *b;
    throw ReportError("Banda inexistente no relatório: " + name.toStdString());
}

Group* Report::findGroup(const QString& name) {
    // The result points into the vector itself, so adding a group can leave it dangling.
    for (auto& g : groups)
        if (g.name == name) return &g;
    Group* found = nullptr;
    for (Band* b : bands())
        forEachElement(b->elements, [&](Element& e) {
            if (!found && e.subreport) found = e.subreport->findGroup(name);
        });
    return found;
}

}  // namespace r20::banded
