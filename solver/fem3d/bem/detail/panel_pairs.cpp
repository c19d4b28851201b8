// The panel meshes and panel-pair records of a boundary-element domain.
#include "bem/detail/panel_pairs.h"

#include "bem_Mesh.h"
#include "bem_PanelInteraction.h"
#include "fem3d_Domain.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "../../detail/error_codes.h"

#include <algorithm>

namespace voluna::detail {

namespace {

// The mesh of a panel's own facets, its points by bem_id; the entities stay
// the parent's. The length scale is the parent's.
std::unique_ptr<bem_Mesh> panel_mesh(const fem3d_Panel* panel, const bem_Mesh* parent)
{
    // The facet list only borrows the parent's chain: head and tail point into it, and no facet is
    // copied or relinked.
    auto m = std::make_unique<bem_Mesh>();
    m->length_scale = parent->length_scale;
    m->facets = new fem3d_FacetList;
    m->facets->head = panel->first_facet;
    std::vector<fem3d_Point*> touched;
    fem3d_Facet* f = panel->first_facet;
    int n = 0;
    // The count bounds the walk, because bem_next may lead on past the panel's last facet. If the
    // chain ends early, n is the number of facets really found, and that number is stored.
    for (; n < panel->n_facets && f != nullptr; ++n, f = f->bem_next) {
        m->facets->tail = f;
        for (int v = 0; v < 3; ++v)
            touched.push_back(f->points[v]);
    }
    m->n_facets = n;
    m->facets->count = n;
    // Sorting by bem_id puts repeats of a point side by side, which unique needs. Two facets
    // sharing an edge push 6 vertices and leave 4 points.
    std::sort(touched.begin(), touched.end(),
              [](const fem3d_Point* a, const fem3d_Point* b) { return a->bem_id < b->bem_id; });
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    m->n_points = static_cast<int>(touched.size());
    m->point_array = new fem3d_Point*[touched.size() + 1];
    std::copy(touched.begin(), touched.end(), m->point_array);
    m->points = new fem3d_PointList;
    // The points keep their own bem_next links, so point_array, not a walk from head, gives the
    // panel's points.
    m->points->head = touched.empty() ? nullptr : touched.front();
    m->points->count = m->n_points;
    return m;
}

} // namespace

PanelPairs::PanelPairs(fem3d_Domain* domain, bem_Mesh* mesh)
    : domain_(domain), n_(static_cast<int>(domain->panels.size()))
{
    for (const fem3d_Panel* p : domain->panels)
        meshes_.push_back(panel_mesh(p, mesh));
    pairs_.reserve(static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i)
        for (int k = 0; k < n_; ++k) {
            auto r = std::make_unique<bem_PanelInteraction>();
            r->first_mesh = meshes_[static_cast<std::size_t>(i)].get();
            r->second_mesh = meshes_[static_cast<std::size_t>(k)].get();
            pairs_.push_back(std::move(r));
        }
    // Registered last, so an exception while the records are built leaves the slot as it was.
    domain_->aux_slot = this;
}

PanelPairs::~PanelPairs()
{
    // A group built later for the same domain may have taken the slot; its entry must survive this
    // destructor.
    if (domain_->aux_slot == this)
        domain_->aux_slot = nullptr;
}

bem_PanelInteraction* PanelPairs::pair(int i, int k) const
{
    if (i < 0 || i >= n_ || k < 0 || k >= n_)
        throw yException3D(kModelRecordType, kModelRecordCode,
                           "panel pair (%d, %d) outside the %d panels of domain %d", i, k, n_,
                           domain_->id);
    // Row-major by test panel, as the constructor filled it: with 3 panels, pair (2, 1) is record
    // 1 + 2 * 3 = 7.
    return pairs_[static_cast<std::size_t>(k + i * n_)].get();
}

std::unique_ptr<PanelPairs> build_panel_interaction_list(fem3d_Domain* domain, bem_Mesh* mesh)
{
    mesh->initiation_facets();
    return std::make_unique<PanelPairs>(domain, mesh);
}

PanelPairs* panel_pairs(const fem3d_Domain* domain)
{
    // The cast holds only while nothing but a PanelPairs is stored in aux_slot.
    return domain ? static_cast<PanelPairs*>(domain->aux_slot) : nullptr;
}

} // namespace voluna::detail
