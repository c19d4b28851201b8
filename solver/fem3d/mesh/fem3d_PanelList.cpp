// The panel list: one panel per boundary label of the facets, in order of
// first appearance, with the side domains of its first facet and its area;
// the boundary-element path also chains each panel's facets and classifies
// the panels by their boundary condition.
#include "fem3d_PanelList.h"

#include "fem3d_BndcdList.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "yException3D.h"

#include "detail/chain.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* kPanelWithoutFacets = "Domain %d defined but not found in element list.\n";
constexpr int kNoFacetsType = 6;
constexpr int kNoFacetsCode = 1050010;

fem3d_Facet* next_facet(const fem3d_Facet* f, std::uint8_t mode)
{
    return mode == 0 ? f->next : f->bem_next;
}

// The panel's first facet and sides are those of f.
void open_panel(fem3d_Panel& p, fem3d_Facet& f)
{
    p.id = f.ref;
    p.area = f.area();
    p.first_facet = &f;
    for (int s = 0; s < 2; ++s) {
        p.side_index[s] = f.panel_tag[s];
        if (f.panel_tag[s] >= 0 && f.elem[s] != nullptr)
            p.side_domain[s] = f.elem[s]->domain;
    }
    f.terminal = &p;
}

template <class Chain> bool has_id(const Chain& chain, int id)
{
    for (const auto* e = chain.head; e != nullptr; e = e->next)
        if (e->id == id)
            return true;
    return false;
}

} // namespace

void fem3d_PanelList::add_panel(fem3d_Panel* p)
{
    p->next = nullptr;
    if (head == nullptr) {
        head = p;
    } else {
        fem3d_Panel* last = head;
        while (last->next)
            last = last->next;
        last->next = p;
    }
    ++count;
}

void fem3d_PanelList::build_panel_list(fem3d_PanelList* list, fem3d_FacetList* facets,
                                       std::uint8_t mode)
{
    list->delete_panel_list();
    auto* first = new fem3d_Panel();
    list->head = first;
    list->count = 1;
    std::unordered_map<int, fem3d_Panel*> by_id;
    fem3d_Panel* last = first;
    for (fem3d_Facet* f = facets ? facets->head : nullptr; f != nullptr; f = next_facet(f, mode)) {
        f->terminal = nullptr;
        if (f->ref == 0)
            continue;
        if (by_id.empty()) {
            open_panel(*first, *f);
            by_id.emplace(f->ref, first);
            continue;
        }
        const auto found = by_id.find(f->ref);
        if (found != by_id.end()) {
            f->terminal = found->second;
            found->second->area += f->area();
            continue;
        }
        auto* p = new fem3d_Panel();
        last->next = p;
        last = p;
        ++list->count;
        open_panel(*p, *f);
        by_id.emplace(f->ref, p);
    }
}

void fem3d_PanelList::sort_facets_by_panel(fem3d_FacetList* facets)
{
    std::vector<fem3d_Facet*> all;
    all.reserve(static_cast<std::size_t>(std::max(facets->count, 0)));
    for (fem3d_Facet* f = facets->head; f != nullptr; f = f->bem_next)
        all.push_back(f);
    std::unordered_map<int, std::vector<fem3d_Facet*>> by_label;
    for (fem3d_Facet* f : all)
        by_label[f->ref].push_back(f);
    for (fem3d_Panel* p = head; p != nullptr; p = p->next)
        if (by_label.find(p->id) == by_label.end()) {
            std::printf(" Error: ");
            std::printf(kPanelWithoutFacets, p->id);
            throw yException3D(kNoFacetsType, kNoFacetsCode, kPanelWithoutFacets, p->id);
        }
    fem3d_Facet* last = nullptr;
    for (fem3d_Panel* p = head; p != nullptr; p = p->next) {
        const std::vector<fem3d_Facet*>& run = by_label[p->id];
        p->first_facet = run.front();
        p->last_facet = run.back();
        p->n_facets = static_cast<int>(run.size());
        p->side_index[0] = run.front()->panel_tag[0];
        p->side_index[1] = run.front()->panel_tag[1];
        for (fem3d_Facet* f : run) {
            f->terminal = p;
            (last ? last->bem_next : facets->head) = f;
            last = f;
        }
    }
    if (last)
        last->bem_next = nullptr;
}

void fem3d_PanelList::classify_bem_panels(fem3d_Panel* first, const fem3d_BndcdList* bndcds)
{
    for (fem3d_Panel* p = first; p != nullptr; p = p->next) {
        if (p->kind != 0)
            continue;
        if (bndcds && has_id(bndcds->dirichlet, p->id))
            p->kind = 2;
        else if (bndcds && has_id(bndcds->neumann, p->id))
            p->kind = 1;
        else
            p->kind = 3;
    }
}

void fem3d_PanelList::delete_panel_list()
{
    voluna::detail::delete_chain(head);
    head = nullptr;
    aux_tail = nullptr;
    count = 0;
}
