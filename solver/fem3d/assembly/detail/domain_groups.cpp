// The shared steps of the domain groups (see domain_groups.h).
#include "assembly/detail/domain_groups.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_DomainGroup.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "assembly/detail/dof_marks.h"
#include "detail/error_codes.h"

#include <algorithm>
#include <numeric>

namespace voluna::detail {

namespace {

constexpr int kMagnetostaticProblem = 2;

} // namespace

bool in_group(const fem3d_DomainGroup* group, const fem3d_Element* el)
{
    return group == nullptr || group->contains_domain(el->domain);
}

void reset_entity_links(Fem3d_Mesh* mesh)
{
    if (mesh && mesh->points)
        mesh->points->reset_dof();
    if (mesh && mesh->edges)
        for (fem3d_Edge* e = mesh->edges->head; e; e = e->next) {
            e->dof_no = -1;
            e->dof = nullptr;
        }
}

void link_related(fem3d_Dof& d, int row)
{
    for (fem3d_Point* p : d.related_pts)
        p->link_to_dof(&d, row);
    for (fem3d_Edge* e : d.related_egs)
        e->link_to_dof(&d, row);
}

void delete_matrix(Fem_Matrix*& m)
{
    // The pointer is taken by reference and set to null at the end, so a second call on the same
    // member does nothing.
    if (!m)
        return;
    m->matrix_clear();
    m->matrix2_clear();
    m->matrix3_clear();
    delete m;
    m = nullptr;
}

int point_span(const Fem3d_Mesh* mesh)
{
    // The span sizes arrays indexed by point id, so gaps count: ids 0, 4 and 7 give 8. A mesh
    // without points gives 0.
    int span = 0;
    for (const fem3d_Point* p = mesh && mesh->points ? mesh->points->head : nullptr; p; p = p->next)
        span = std::max(span, p->id + 1);
    return span;
}

PointComponents::PointComponents(int span, int pieces)
    : parent_(static_cast<std::size_t>(span) + static_cast<std::size_t>(std::max(pieces, 1))),
      dirichlet_(span)
{
    // Every node starts as its own parent, that is, as a component of one. The piece nodes follow
    // the points: span 5 with 2 pieces makes nodes 0 to 6, and dirichlet(1) is 6.
    std::iota(parent_.begin(), parent_.end(), 0);
}

FixedPieces::FixedPieces(const Fem3d_Mesh* mesh, const fem3d_BndcdList* L, bool separate)
    : piece_(static_cast<std::size_t>(point_span(mesh)), -1)
{
    const int span = static_cast<int>(piece_.size());
    // The id range is checked here because the id later indexes the sets and piece_; a null point
    // counts as not fixed.
    auto fixed = [&](const fem3d_Point* p) {
        return p && p->id >= 0 && p->id < span && dirichlet_matches(L, p->ref) > 0;
    };
    PointComponents sets(span, 0);
    auto join = [&](const fem3d_Point* a, const fem3d_Point* b) {
        // Both ends must be fixed, so a free point never bridges two pieces.
        if (fixed(a) && fixed(b))
            sets.join(a->id, b->id);
    };
    if (separate && mesh && mesh->points) {
        for (const fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f; f = f->next)
            if (dirichlet_of(L, f->ref))
                for (int m = 1; m < f->n_points; ++m)
                    join(f->points[0], f->points[m]);
        for (const fem3d_Edge* e = mesh->edges ? mesh->edges->head : nullptr; e; e = e->next)
            if (dirichlet_matches(L, e->ref) > 0)
                join(e->p[0], e->p[1]);
        // Matching pairs are followed from either side, through the master and through the slaves;
        // joining a pair twice changes nothing.
        for (const fem3d_Point* p = mesh->points->head; p; p = p->next) {
            if (p->master)
                join(p, p->master->point());
            for (const fem3d_MatchingPoint* s : p->slaves)
                join(p, s->point());
        }
    }
    // Pieces numbered in the point list's order of their first point.
    std::vector<int> number(piece_.size(), -1);
    for (const fem3d_Point* p = mesh && mesh->points ? mesh->points->head : nullptr; p;
         p = p->next) {
        if (!fixed(p))
            continue;
        // The number belongs to the component's root, or to slot 0 for all points when pieces are
        // not separated. It is a reference, so the first point met sets it for the rest: points of
        // components A, B, A get pieces 0, 1, 0 and count_ ends at 2.
        int& n = number[separate ? sets.find(p->id) : 0];
        if (n < 0)
            n = count_++;
        piece_[p->id] = n;
    }
}

bool separates_fixed_pieces(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh)
{
    return sys && sys->problem_type == kMagnetostaticProblem && mesh && mesh->edges &&
           mesh->edges->n_link == 0;
}

bool PointComponents::join(int a, int b)
{
    // Only roots may be relinked; hanging a itself below b would tear it from the rest of its
    // component. A false result means that an edge from a to b would close a loop.
    a = find(a);
    b = find(b);
    if (a == b)
        return false;
    parent_[a] = b;
    return true;
}

int PointComponents::find(int x)
{
    while (parent_[x] != x)
        x = parent_[x] = parent_[parent_[x]];
    return x;
}

GlobalRegistration::GlobalRegistration(fem3d_DomainGroup& group, fem3d_Dof& group_dof,
                                       fem3d_DofList& global, int& counter, fem3d_Dof*& new_dof)
    : group_(group), group_dof_(group_dof), global_(global), counter_(counter), new_dof_(new_dof)
{
}

void GlobalRegistration::make()
{
    made_ = new fem3d_Dof(counter_);
    if (global_.head == nullptr)
        global_.head = made_;
    else
        global_.tail->next = made_;
    global_.tail = made_;
    made_->add_grp_pair(group_.grp_id, &group_dof_);
    // The map takes the counter's value before it advances, the same row that the record was made
    // with.
    map_to(counter_);
    ++counter_;
    new_dof_ = made_;
}

void GlobalRegistration::share(fem3d_Dof* shared)
{
    // No row is used up: the counter stays as it is, and the group records sharing this global
    // record map to one global row.
    shared->add_grp_pair(group_.grp_id, &group_dof_);
    map_to(shared->row);
}

void GlobalRegistration::map_to(int row)
{
    fem3d_DofList* list = group_.dofs;
    // The row indexes grp_global_map, so it is checked before the write; with 5 unknowns, rows 0
    // to 4 pass and row 5 throws.
    if (group_dof_.row < 0 || group_dof_.row >= list->num_dofs)
        throw yException3D(kInputErrorType, kBadInputCode,
                           "domain group %d: row %d outside its %d unknowns", group_.grp_id,
                           group_dof_.row, list->num_dofs);
    list->grp_global_map[group_dof_.row] = row;
}

} // namespace voluna::detail
