// The unknowns of the pure boundary-element electrostatic solve (the
// potential of every point without a Dirichlet value and the flux of every
// facet without a Neumann value, points first), the boundary points of a
// finite-element / boundary-element coupling and the dense boundary block
// of the coupled pattern.
#include "fem3d_DofList.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "bem_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "assembly/detail/dof_columns.h"
#include "detail/error_codes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vd = voluna::detail;

namespace {

// States of bem_dof_no before numbering: free entities wait for an index, known ones carry a
// prescribed value. Real indices start at 0, so a test for a negative value covers both states,
// while a test for >= kFree takes free and already numbered entities alike.
constexpr int kFree = -1;
constexpr int kKnown = -2;

void require_mesh(const bem_Mesh* m)
{
    if (m == nullptr || m->points == nullptr || m->facets == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "boundary-element unknowns: the dof list has no boundary-element mesh");
}

// The first entry with the id wins when the chain holds several; null means that the reference has
// no condition of this kind.
template <class Entry> const Entry* entry_of(const fem3d_BndcdChain<Entry>& chain, int id)
{
    for (const Entry* e = chain.head; e != nullptr; e = static_cast<const Entry*>(e->next))
        if (e->id == id)
            return e;
    return nullptr;
}

// A boundary unknown of the finite-element list: its row, its record and
// its boundary index.
struct BoundaryUnknown {
    // Row in the finite-element numbering, which decides what counts as a later column; index is
    // the position in the boundary operator.
    int fem;
    fem3d_Dof* record;
    int index;
};

// The dense boundary block over the unknowns in boundary order: each record
// marks its boundary index, keeps its column count in ncol_fem and takes
// every later boundary unknown it does not list yet.
void widen_by_boundary_block(std::vector<BoundaryUnknown>& boundary, int num_dofs)
{
    for (BoundaryUnknown& u : boundary) {
        u.record->bem = true;
        u.record->bem_index = u.index;
    }
    // One flag per column, shared by all rows. Each pass clears just the flags it set, so the cost
    // follows the row lengths and not num_dofs squared.
    std::vector<unsigned char> listed(static_cast<std::size_t>(std::max(num_dofs, 0)), 0);
    for (const BoundaryUnknown& u : boundary) {
        fem3d_Dof* r = u.record;
        // Saved before anything is appended, so the first ncol_fem columns remain the
        // finite-element part of the row.
        r->ncol_fem = r->ncol;
        for (int k = 0; k < r->ncol; ++k)
            if (r->col[k] >= 0 && r->col[k] < num_dofs)
                listed[static_cast<std::size_t>(r->col[k])] = 1;
        // Only later columns are added, since the storage is symmetric. With boundary rows 2, 5
        // and 7, row 2 gains 5 and 7, row 5 gains 7 and row 7 gains nothing; columns already
        // listed are not repeated.
        for (const BoundaryUnknown& v : boundary)
            if (v.fem > u.fem && v.fem < num_dofs && listed[static_cast<std::size_t>(v.fem)] == 0) {
                vd::append_column(r, v.fem);
                listed[static_cast<std::size_t>(v.fem)] = 1;
            }
        // ncol has grown by now, so this also clears the flags of the columns just appended.
        for (int k = 0; k < r->ncol; ++k)
            if (r->col[k] >= 0 && r->col[k] < num_dofs)
                listed[static_cast<std::size_t>(r->col[k])] = 0;
    }
}

// The record's columns replaced by cols.
void set_columns(fem3d_Dof* d, const std::vector<int>& cols)
{
    // The capacity is read again from d->col after each growth, and the copy must wait until all
    // of cols fits.
    while (vd::column_capacity(d->col) < static_cast<int>(cols.size()))
        vd::grow_columns(d);
    std::copy(cols.begin(), cols.end(), d->col);
    d->ncol = static_cast<int>(cols.size());
}

void require_edges(const bem_Mesh* m, const char* what)
{
    if (m == nullptr || m->edges == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "%s: no boundary-element mesh with edges", what);
}

} // namespace

// Sorts points and facets into free and known and stores the prescribed values. It gives no
// unknown a number: build_bem_global_dof does that afterwards from the marks left here. A null bc
// leaves everything free.
void fem3d_DofList::bem_global_dof_initiation(fem3d_BndcdList* bc)
{
    require_mesh(bem_mesh);
    delete_dof_list();
    // A first record for row 0 is made at once; build_bem_global_dof hands it to the first free
    // unknown.
    head = tail = new fem3d_Dof(0);
    int position = 0;
    for (fem3d_Point* p = bem_mesh->points->head; p != nullptr; p = p->bem_next) {
        p->bem_id = position++;
        p->bem_dof_no[0] = kFree;
        const fem3d_Dirichlet* d = bc ? entry_of(bc->dirichlet, p->ref) : nullptr;
        if (d == nullptr)
            continue;
        p->bem_dof_no[0] = kKnown;
        // bem_id was just set to the position in the chain, so it indexes solution directly; the
        // bound guards against a chain longer than n_points.
        if (bem_mesh->points->solution != nullptr && p->bem_id < bem_mesh->n_points)
            bem_mesh->points->solution[p->bem_id] = d->value;
    }
    position = 0;
    // Facets count from 0 again, because bem_id indexes the facet values separately from the point
    // values.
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

// Needs the marks of bem_global_dof_initiation: only entities at kFree get a number, so a second
// call without new marks would find none. With 4 points, one of them known, and 2 free facets, the
// points take rows 0 to 2, the facets rows 3 and 4, and num_dofs is 5.
void fem3d_DofList::build_bem_global_dof()
{
    require_mesh(bem_mesh);
    if (head == nullptr)
        head = tail = new fem3d_Dof(0);
    int n = 0;
    // The first unknown reuses the existing head record; later ones get a new record linked behind
    // tail. The caller must raise n after each call, as n is both the row of the new record and
    // the test for the first one.
    auto next_record = [&]() {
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
    // With no free unknown the head record stays in the chain although num_dofs is 0, so loops
    // over the rows should go by the count.
    tail->next = nullptr;
    num_dofs = n;
    non_zero_entries = n;
}

// Numbers one unknown per boundary point in chain order. With all set, each point not marked known
// takes part, including those numbered before; otherwise only points with a finite-element row do.
void fem3d_DofList::set_bem_nodal_dof(bem_Mesh* m, bool all)
{
    if (m == nullptr || m->points == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "boundary-element unknowns: no boundary-element mesh");
    // Wipes indices of an earlier numbering from the whole mesh, so points skipped below are left
    // as known and not with a stale index. With all set this must not happen, because the test
    // below reads those very marks.
    if (!all && mesh != nullptr && mesh->points != nullptr)
        for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
            p->bem_dof_no[0] = kKnown;
    delete_dof_list();
    int n = 0;
    for (fem3d_Point* p = m->points->head; p != nullptr; p = p->bem_next) {
        const bool numbered = all ? p->bem_dof_no[0] >= kFree : p->dof_no[0] >= 0;
        if (!numbered)
            continue;
        // The first record becomes head and later ones hang behind tail, which relies on
        // delete_dof_list having emptied both.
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

// The boundary points must already carry their indices in bem_dof_no, since these are copied into
// the records as bem_index. Points without a finite-element row or record stay out of the dense
// block.
void fem3d_DofList::nodal_resize_for_bemcoupling(bem_Mesh* m)
{
    if (m == nullptr || m->points == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "boundary-element coupling: no boundary-element mesh");
    std::vector<BoundaryUnknown> boundary;
    for (fem3d_Point* p = m->points->head; p != nullptr; p = p->bem_next)
        if (p->dof_no[0] >= 0 && p->dof[0] != nullptr)
            boundary.push_back({p->dof_no[0], p->dof[0], p->bem_dof_no[0]});
    widen_by_boundary_block(boundary, num_dofs);
    // The rows have grown, so the entry count taken before the widening no longer holds.
    count_non_zero_entries();
}

// Works as the nodal form does, with edge rows: set_bem_edge_dof supplies the boundary indices
// that are passed on here.
void fem3d_DofList::edge_resize_for_bemcoupling(bem_Mesh* m)
{
    require_edges(m, "boundary-element coupling");
    std::vector<BoundaryUnknown> boundary;
    for (fem3d_Edge* e = m->edges->head; e != nullptr; e = e->bem_next)
        if (e->dof_no >= 0 && e->dof != nullptr)
            boundary.push_back({e->dof_no, e->dof, e->bem_dof_no});
    widen_by_boundary_block(boundary, num_dofs);
    count_non_zero_entries();
}

// Follows the boundary edge chain and numbers edges that have a finite-element row. A skipped edge
// keeps whatever bem_dof_no it had, so callers must test dof_no first.
void fem3d_DofList::set_bem_edge_dof(bem_Mesh* m)
{
    require_edges(m, "boundary-element unknowns");
    delete_dof_list();
    int n = 0;
    for (fem3d_Edge* e = m->edges->head; e != nullptr; e = e->bem_next) {
        if (e->dof_no < 0)
            continue;
        auto* d = new fem3d_Dof(n);
        (tail ? tail->next : head) = d;
        tail = d;
        e->bem_dof = d;
        e->bem_dof_no = n++;
    }
    if (tail)
        tail->next = nullptr;
    num_dofs = n;
    std::printf("Number of Dofs for bem system: %d\n", n);
}

// Unlike set_bem_nodal_dof, all here means each boundary point, prescribed or not, as the marks
// are reset in both cases. Facet unknowns follow the points only if facet_counter is given and not
// negative.
void fem3d_DofList::set_bem_nodal_facet_dof(bem_Mesh* m, bool all, int* facet_counter)
{
    if (m == nullptr || m->points == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "boundary-element unknowns: no boundary-element mesh");
    if (mesh != nullptr && mesh->points != nullptr)
        for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next)
            p->bem_dof_no[0] = kKnown;
    delete_dof_list();
    int n = 0;
    const auto append = [&]() {
        auto* d = new fem3d_Dof(n);
        (tail ? tail->next : head) = d;
        tail = d;
        return d;
    };
    for (fem3d_Point* p = m->points->head; p != nullptr; p = p->bem_next) {
        if (!all && p->dof_no[0] < 0)
            continue;
        p->bem_dof = append();
        p->bem_dof_no[0] = n++;
    }
    num_dofs = n;
    std::printf("Number of Dofs for bem system: %d\n", n);
    if (facet_counter != nullptr && *facet_counter >= 0 && m->facets != nullptr) {
        // The rows continue after the points, while bem_id runs on from the caller's counter. A
        // counter of 10 and 4 facets give the ids 10 to 13 and leave 14 for the next call.
        for (fem3d_Facet* f : m->facet_chain()) {
            f->bem_dof = append();
            f->bem_dof_no = n++;
            f->bem_id = (*facet_counter)++;
        }
        num_dofs = n;
        std::printf("Number of Dofs for bem system(nodal and facet dof): %d\n", n);
    }
    if (tail)
        tail->next = nullptr;
}

// Hangs the second list's records behind this one and moves the boundary points to rows after the
// finite-element ones. Both lists then reach the same records until hybrid_return_dof cuts the
// chain, so neither may be deleted in between.
void fem3d_DofList::hybrid_potential_variable_management(fem3d_DofList* bem_list, bem_Mesh* m)
{
    if (bem_list == nullptr || bem_list == this || m == nullptr || m->points == nullptr)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "hybrid boundary-element unknowns: no second dof list or boundary-element mesh");
    // The shift is the count before the merge: with 100 rows here, boundary index 3 becomes row
    // 103. bem_dof_no keeps the 3, which the assembly needs to address the operator.
    const int n = num_dofs;
    if (bem_list->head != nullptr) {
        (tail ? tail->next : head) = bem_list->head;
        tail = bem_list->tail;
    }
    for (fem3d_Point* p = m->points->head; p != nullptr; p = p->bem_next) {
        const int a = p->bem_dof_no[0];
        // A point without a boundary unknown loses its row number too, so later loops that test
        // dof_no pass over it.
        if (a < 0) {
            p->dof_no[0] = -1;
            continue;
        }
        p->dof_no[0] = a + n;
        if (p->bem_dof != nullptr) {
            p->bem_dof->row = a + n;
            p->bem_dof->col[0] = a + n;
        }
    }
    num_dofs = n + bem_list->num_dofs;
}

void fem3d_DofList::hybrid_return_dof(fem3d_DofList* bem_list)
{
    if (bem_list == nullptr || bem_list->head == nullptr)
        return;
    // The chain is singly linked, so the cut needs the record just before the second list's head.
    fem3d_Dof* before = nullptr;
    for (fem3d_Dof* d = head; d != nullptr && d != bem_list->head; d = d->next)
        before = d;
    // Nothing stands before the second list: either this list is empty, or all its records belong
    // to the other one and it must give them all up.
    if (before == nullptr) {
        if (head == bem_list->head)
            head = tail = nullptr;
        return;
    }
    if (before->next != bem_list->head)
        return; // the second list's chain is not spliced behind this one
    before->next = nullptr;
    tail = before;
}

// Builds the coupled pattern in three steps: edge rows gain the points of their facets, point rows
// gain those edges when the storage is unsymmetric, and then each point row gets its part of the
// dense boundary block. It must follow hybrid_potential_variable_management, whose shifted rows it
// reads.
void fem3d_DofList::hybrid_resize_for_bemcoupling(bem_Mesh* m, fem3d_DofList* bem_list)
{
    require_edges(m, "hybrid boundary-element coupling");
    if (bem_list == nullptr || m->points == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "hybrid boundary-element coupling: no second dof list");
    // Without a system the storage counts as symmetric.
    const bool symmetric = sys == nullptr || sys->sys_option != 0;
    // Taken for all edges before any point column goes in, since an edge belongs to several facets
    // and its row grows more than once.
    for (fem3d_Edge* e = m->edges->head; e != nullptr; e = e->bem_next)
        if (e->dof_no >= 0 && e->dof != nullptr)
            e->dof->ncol_fem = e->dof->ncol;
    const std::vector<fem3d_Facet*> facets = m->facet_chain();
    for (fem3d_Facet* f : facets)
        for (int k = 0; k < 3; ++k) {
            fem3d_Edge* e = f->edges[k];
            if (e == nullptr || e->dof_no < 0 || e->dof == nullptr)
                continue;
            for (int l = 0; l < 3; ++l) {
                const fem3d_Point* p = f->points[l];
                const int b = p->dof_no[0];
                // In symmetric storage an edge row lists only columns after itself; the mirrored
                // entry is not stored.
                if (b < 0 || p->bem_dof_no[0] < 0 || (symmetric && e->dof_no >= b))
                    continue;
                vd::insert_column(e->dof, b);
            }
        }
    // Unsymmetric storage needs the transposed coupling as well, so each point record also takes
    // the edges of the facets around it.
    if (!symmetric)
        for (fem3d_Facet* f : facets)
            for (int l = 0; l < 3; ++l) {
                fem3d_Point* p = f->points[l];
                if (p->dof_no[0] < 0 || p->bem_dof == nullptr)
                    continue;
                for (int k = 0; k < 3; ++k)
                    if (f->edges[k] != nullptr && f->edges[k]->dof_no >= 0)
                        vd::insert_column(p->bem_dof, f->edges[k]->dof_no);
            }
    const int count = bem_list->num_dofs;
    for (fem3d_Point* p = m->points->head; p != nullptr; p = p->bem_next) {
        const int d = p->dof_no[0];
        if (d < 0 || p->bem_dof == nullptr)
            continue;
        const int i = p->bem_dof_no[0];
        if (i < 0) {
            std::printf("Error: the fem and bem dofs are not compatible!\n");
            throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                               "the fem and bem dofs are not compatible! (point %d has row %d and "
                               "no boundary index)",
                               p->id, d);
        }
        fem3d_Dof* r = p->bem_dof;
        r->bem = true;
        r->bem_index = i;
        std::vector<int> cols;
        if (symmetric) {
            // The columns run from the point's own row to the last boundary row. With count 4,
            // index 1 and row 101 they are 101, 102 and 103.
            for (int c = d; c < d + (count - i); ++c)
                cols.push_back(c);
        } else {
            // The record's first column is left out and the others go in front of the dense block.
            // ncol_fem counts them, and hybrid_assembly_fem_bem uses that number to tell
            // transposed H1 entries from operator entries.
            for (int k = 1; k < r->ncol; ++k)
                cols.push_back(r->col[k]);
            r->ncol_fem = r->ncol - 1;
            // The whole boundary block, the same for each point row: 104 unknowns with 4 boundary
            // ones give the columns 100 to 103.
            for (int c = num_dofs - count; c < num_dofs; ++c)
                cols.push_back(c);
        }
        set_columns(r, cols);
    }
    count_non_zero_entries();
}
