// The unknowns of the pure boundary-element electrostatic solve (the
// potential of every point without a Dirichlet value and the flux of every
// facet without a Neumann value, points first), the boundary points of a
// finite-element / boundary-element coupling and the dense boundary block
// of the coupled pattern.
#include "fem3d_DofList.h"

#include "Fem3d_Mesh.h"
#include "bem_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vd = voluna::detail;

namespace {

// Markers held in bem_dof_no until rows are given out: kFree asks for a row, kKnown means the
// value is prescribed. Row numbers start at 0, so neither can be mistaken for one.
constexpr int kFree = -1;
constexpr int kKnown = -2;

void require_mesh(const bem_Mesh* m)
{
    if (m == nullptr || m->points == nullptr || m->facets == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "boundary-element unknowns: the dof list has no boundary-element mesh");
}

// Returns the first entry of the chain with this id, so a repeated id is decided by chain order;
// null means that no condition applies. The cast is needed because next is not declared with the
// Entry type.
template <class Entry> const Entry* entry_of(const fem3d_BndcdChain<Entry>& chain, int id)
{
    for (const Entry* e = chain.head; e != nullptr; e = static_cast<const Entry*>(e->next))
        if (e->id == id)
            return e;
    return nullptr;
}

} // namespace

// Prepares build_bem_global_dof: every point and facet gets its position and a marker, and
// prescribed values are stored. A null bc leaves everything free. The single record made here for
// row 0 is the one the builder hands to its first unknown.
void fem3d_DofList::bem_global_dof_initiation(fem3d_BndcdList* bc)
{
    require_mesh(bem_mesh);
    delete_dof_list();
    head = tail = new fem3d_Dof(0);
    int position = 0;
    for (fem3d_Point* p = bem_mesh->points->head; p != nullptr; p = p->bem_next) {
        p->bem_id = position++;
        p->bem_dof_no[0] = kFree;
        const fem3d_Dirichlet* d = bc ? entry_of(bc->dirichlet, p->ref) : nullptr;
        if (d == nullptr)
            continue;
        p->bem_dof_no[0] = kKnown;
        // The value is stored by position in the boundary chain, not by row, and only if the
        // solution array exists and the position lies below n_points.
        if (bem_mesh->points->solution != nullptr && p->bem_id < bem_mesh->n_points)
            bem_mesh->points->solution[p->bem_id] = d->value;
    }
    position = 0;
    for (fem3d_Facet* f : bem_mesh->facet_chain()) {
        f->bem_id = position++;
        f->bem_dof_no = kFree;
        const fem3d_Neumann* nm = bc ? entry_of(bc->neumann, f->ref) : nullptr;
        if (nm == nullptr)
            continue;
        f->bem_dof_no = kKnown;
        if (bem_mesh->facets->value0 != nullptr)
            bem_mesh->facets->value0[f->bem_id] = nm->value;
    }
}

// Turns the free markers into rows and leaves known ones alone. With three points, the second
// known, and two free facets, the points get rows 0 and 1, the facets rows 2 and 3, and num_dofs
// becomes 4.
void fem3d_DofList::build_bem_global_dof()
{
    require_mesh(bem_mesh);
    if (head == nullptr)
        head = tail = new fem3d_Dof(0);
    int n = 0;
    auto next_record = [&]() {
        // Row 0 reuses the record already at the head; a new one is appended for each later row.
        // The callers raise n only after this returns, so n is still the row being given out.
        if (n == 0)
            return head;
        auto* d = new fem3d_Dof(n);
        tail->next = d;
        tail = d;
        return d;
    };
    for (fem3d_Point* p = bem_mesh->points->head; p != nullptr; p = p->bem_next) {
        if (p->bem_dof_no[0] != kFree)
            continue;
        p->bem_dof = next_record();
        p->bem_dof_no[0] = n++;
    }
    int position = 0;
    for (fem3d_Facet* f : bem_mesh->facet_chain()) {
        f->bem_id = position++;
        if (f->bem_dof_no != kFree)
            continue;
        f->bem_dof = next_record();
        f->bem_dof_no = n++;
    }
    tail->next = nullptr;
    num_dofs = n;
    non_zero_entries = n;
}

void fem3d_DofList::set_bem_nodal_dof(bem_Mesh* m, bool all)
{
    if (m == nullptr || m->points == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "boundary-element unknowns: no boundary-element mesh");
    // In the coupled case all points of the finite-element mesh are first marked known, so that
    // points off the boundary do not keep a row from an earlier numbering.
    if (!all && mesh != nullptr && mesh->points != nullptr)
        for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
            p->bem_dof_no[0] = kKnown;
    delete_dof_list();
    int n = 0;
    for (fem3d_Point* p = m->points->head; p != nullptr; p = p->bem_next) {
        // With all set, free points and points that already hold a row are numbered, so a repeated
        // call renumbers them. Otherwise the test is on the finite-element row, and points without
        // one are skipped.
        const bool numbered = all ? p->bem_dof_no[0] >= kFree : p->dof_no[0] >= 0;
        if (!numbered)
            continue;
        // The conditional picks the link to fill: the tail's next, or head while the list is still
        // empty.
        auto* d = new fem3d_Dof(n);
        (tail ? tail->next : head) = d;
        tail = d;
        p->bem_dof = d;
        p->bem_dof_no[0] = n++;
    }
    if (tail)
        tail->next = nullptr;
    num_dofs = n;
    std::printf("Number of Dofs for bem system: %d\n", n);
}

// Expects the finite-element rows and their column patterns to be in place, and bem_dof_no to be
// set already, since it is copied into the records as bem_index.
void fem3d_DofList::nodal_resize_for_bemcoupling(bem_Mesh* m)
{
    if (m == nullptr || m->points == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "boundary-element coupling: no boundary-element mesh");
    struct Unknown {
        int fem;
        fem3d_Dof* record;
    };
    std::vector<Unknown> boundary;
    for (fem3d_Point* p = m->points->head; p != nullptr; p = p->bem_next) {
        if (p->dof_no[0] < 0 || p->dof[0] == nullptr)
            continue;
        fem3d_Dof* r = p->dof[0];
        r->bem = true;
        r->bem_index = p->bem_dof_no[0];
        boundary.push_back({p->dof_no[0], r});
    }
    // One flag per column, shared by all rows of the loop below, so that testing for a column
    // needs no search through the row.
    std::vector<unsigned char> listed(static_cast<std::size_t>(std::max(num_dofs, 0)), 0);
    std::vector<unsigned char> on_boundary(listed.size(), 0);
    for (const Unknown& u : boundary)
        if (u.fem < num_dofs)
            on_boundary[static_cast<std::size_t>(u.fem)] = 1;
    for (const Unknown& u : boundary) {
        fem3d_Dof* r = u.record;
        // The column count before the boundary block is added, kept so that the finite-element
        // part of the row can still be told from its full length.
        r->ncol_fem = r->ncol;
        for (int k = 0; k < r->ncol; ++k)
            if (r->col[k] >= 0 && r->col[k] < num_dofs)
                listed[static_cast<std::size_t>(r->col[k])] = 1;
        // Only columns above the row's own number are added, which gives the upper triangle of the
        // dense block. For boundary rows 2, 5 and 9, row 2 receives 5 and 9, row 5 receives 9 and
        // row 9 nothing, apart from columns they already had.
        for (const Unknown& v : boundary)
            if (v.fem > u.fem && listed[static_cast<std::size_t>(v.fem)] == 0)
                col_insert0(r, v.fem);
        // Lowers the flags again for the next record; a flag left standing would make that record
        // skip a column it lacks. Walking the row's own columns is cheaper than clearing the whole
        // array.
        for (int k = 0; k < r->ncol; ++k)
            if (r->col[k] >= 0 && r->col[k] < num_dofs)
                listed[static_cast<std::size_t>(r->col[k])] = 0;
    }
    count_non_zero_entries();
}
