// Nodal (scalar-potential) dofs: marks and prescribed values from the
// boundary list, numbering (floating conductors share one dof, periodic
// slaves share their master's), and the row pattern by rule R. The
// prescribed values go to the point list's `solution` (and, for the phase
// case of problem type 5, `solution_imag`) by point id.
#include "fem2d_DofList.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Dof.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "detail/dof_marks.h"
#include "detail/dof_row_inserts.h"
#include "detail/error_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using planix_detail::clear_slot;
using planix_detail::edge_dof_count;
using planix_detail::kFixedDof;
using planix_detail::kFreeDof;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr const char* kFloatingRefLine = " floating ref = %d\n";
constexpr const char* kFloatingCountLine = " number of floating dof = %d\n";
constexpr const char* kSlaveLineDofListNodal = "pt->nb=%d, pt->master->nb=%d, dof=%d\n";
constexpr const char* kDofCountLogDofListNodal = "num_dofs  =                 %d\n";

fem2d_Point* first_point(const Fem2d_Mesh* mesh)
{
    return mesh && mesh->points ? mesh->points->head : nullptr;
}

fem2d_Edge* first_edge(const Fem2d_Mesh* mesh)
{
    return mesh && mesh->edges ? mesh->edges->head : nullptr;
}

fem2d_Triangle* first_triangle(const Fem2d_Mesh* mesh)
{
    return mesh && mesh->triangles ? mesh->triangles->head : nullptr;
}

double* edge_values(const Fem2d_Mesh* mesh)
{
    return mesh && mesh->edges ? mesh->edges->solution : nullptr;
}

bool is_mortar_master(const fem2d_Triangle& t)
{
    return t.domain && t.domain->mortar_master();
}

bool is_nonlinear(const fem2d_Triangle& t)
{
    return t.domain && t.domain->is_nonlinear();
}

// Ordinary number and both mortar-side indices.
void fix_point(fem2d_Point& p)
{
    *p.current_dof_number = kFixedDof;
    p.mech_dof_numbers[0] = kFixedDof;
    p.mech_dof_numbers[1] = kFixedDof;
}

template <class Entry> std::unordered_map<int, Entry*> first_entry_by_id(Entry* head)
{
    std::unordered_map<int, Entry*> first;
    for (Entry* e = head; e; e = e->next)
        first.try_emplace(e->id, e);
    return first;
}

// The first entry of each id, asked once per point: a scan of a short list
// beats hashing, so the map is kept for long lists only.
template <class Entry> class FirstById {
public:
    explicit FirstById(Entry* head)
    {
        for (Entry* e = head; e; e = e->next)
            if (std::none_of(ids.begin(), ids.end(), [&](int id) { return id == e->id; })) {
                ids.push_back(e->id);
                entries.push_back(e);
            }
        if (ids.size() > kScanLimit)
            map = first_entry_by_id(head);
    }
    Entry* find(int id) const
    {
        if (ids.size() > kScanLimit) {
            const auto it = map.find(id);
            return it == map.end() ? nullptr : it->second;
        }
        for (std::size_t k = 0; k < ids.size(); ++k)
            if (ids[k] == id)
                return entries[k];
        return nullptr;
    }

private:
    static constexpr std::size_t kScanLimit = 16;
    std::vector<int> ids;
    std::vector<Entry*> entries;
    std::unordered_map<int, Entry*> map;
};

// Step 5 of the nodal initiation: the value of the first Dirichlet entry on
// the point's reference, by problem type.
void store_dirichlet_value(fem2d_Dirichlet& d, fem2d_PointList& points, const fem2d_Point& p,
                           int type)
{
    if (d.is_expression()) {
        if (type != 4 && type != 6)
            return;
        d.time = 0.0;
        planix_detail::value_slot(points.solution, points.count, p.id, "nodal value") =
            d.expression_value();
        return;
    }
    double& re = planix_detail::value_slot(points.solution, points.count, p.id, "nodal value");
    if (type != 5) {
        re = d.value();
        return;
    }
    const double phi = d.phase * kPi / 180.0;
    re = d.value() * std::cos(phi);
    planix_detail::value_slot(points.solution_imag, points.count, p.id, "imaginary nodal value") =
        d.value() * std::sin(phi);
}

void fix_dirichlet_points(fem2d_PointList& points, const fem2d_BndcdList& bc, int type)
{
    if (!bc.dirichlet_head)
        return;
    const FirstById<fem2d_Dirichlet> first(bc.dirichlet_head);
    for (fem2d_Point* p = points.head; p; p = p->next) {
        fem2d_Dirichlet* d = first.find(p->reference);
        if (!d) {
            clear_slot(points.solution, points.count, p->id);
            continue;
        }
        fix_point(*p);
        store_dirichlet_value(*d, points, *p, type);
    }
}

void fix_nodal_entries(fem2d_PointList& points, const fem2d_BndcdList& bc)
{
    if (!bc.nodal_head)
        return;
    const auto first = first_entry_by_id(bc.nodal_head);
    for (fem2d_Point* p = points.head; p; p = p->next) {
        const auto it = first.find(p->id);
        if (it == first.end())
            continue;
        fix_point(*p);
        planix_detail::value_slot(points.solution, points.count, p->id, "nodal value") =
            it->second->value();
    }
}

// Step 7: edges on a Dirichlet or floating reference carry no dof.
void fix_referenced_edges(fem2d_EdgeList& edges, const fem2d_BndcdList& bc)
{
    std::unordered_set<int> refs;
    for (const fem2d_Dirichlet* d = bc.dirichlet_head; d; d = d->next)
        refs.insert(d->id);
    for (const fem2d_Floating* f = bc.floating_head; f; f = f->next)
        refs.insert(f->id);
    for (fem2d_Edge* e = edges.head; e; e = e->next) {
        if (!refs.count(e->reference))
            continue;
        *e->current_dof_number = kFixedDof;
        clear_slot(edges.solution, edges.count, e->id);
    }
}

// Step 8: slave points and edges of matching pairs never carry a dof of
// their own (a point paired periodically with itself aside).
void exclude_matching_slaves(Fem2d_Mesh& mesh, const fem2d_BndcdList& bc)
{
    std::unordered_set<int> slave_refs;
    for (const fem2d_MtchBndr* m = bc.matching_head; m; m = m->next)
        if (m->slave)
            slave_refs.insert(m->slave->id);
    if (slave_refs.empty())
        return;
    fem2d_PointList& points = *mesh.points;
    for (fem2d_Point* p = points.head; p; p = p->next) {
        if (!slave_refs.count(p->reference) || planix_detail::pairs_with_itself_periodically(*p))
            continue;
        fix_point(*p);
        clear_slot(points.solution, points.count, p->id);
    }
    if (!edge_values(&mesh))
        return;
    for (fem2d_Edge* e = mesh.edges->head; e; e = e->next) {
        if (!slave_refs.count(e->reference))
            continue;
        *e->current_dof_number = kFixedDof;
        clear_slot(mesh.edges->solution, mesh.edges->count, e->id);
    }
}

// Step 9: the first mortar entry's sides.
void exclude_mortar_sides(Fem2d_Mesh& mesh, const fem2d_Mortar& m)
{
    const bool has_slave = m.slave != nullptr;
    const bool has_master = m.master != nullptr;
    for (fem2d_Point* p = first_point(&mesh); p; p = p->next) {
        if (has_slave && p->reference == m.slave->id) {
            *p->current_dof_number = kFixedDof;
            if (p->link)
                p->mech_dof_numbers[1] = kFixedDof;
        }
        if (has_master && p->reference == m.master->id && p->link) {
            p->mech_dof_numbers[0] = kFixedDof;
            *p->current_dof_number = kFixedDof;
        }
    }
    if (!has_slave)
        return;
    for (fem2d_Edge* e = first_edge(&mesh); e; e = e->next)
        if (e->reference == m.slave->id)
            *e->current_dof_number = kFixedDof;
}

// Steps 1 to 3: everything fixed, then the included triangles free, then
// the mortar side of every triangle. Steps 2 and 3 only write the free mark,
// so one walk over the triangles does both.
void mark_free_entities(Fem2d_Mesh& mesh)
{
    for (fem2d_Point* p = first_point(&mesh); p; p = p->next)
        fix_point(*p);
    for (fem2d_Edge* e = first_edge(&mesh); e; e = e->next) {
        *e->current_dof_number = kFixedDof;
        e->aux_ints[0] = kFixedDof;
        e->aux_ints[1] = kFixedDof;
    }
    for (fem2d_Triangle* t = first_triangle(&mesh); t; t = t->next) {
        const int side = is_mortar_master(*t) ? 0 : 1;
        const bool included = !t->excluded;
        for (fem2d_Point* v : t->points) {
            if (included) {
                v->label = kFreeDof;
                *v->current_dof_number = kFreeDof;
            }
            v->mech_dof_numbers[side] = kFreeDof;
        }
        for (fem2d_Edge* e : t->edges) {
            if (!e)
                continue;
            if (included)
                *e->current_dof_number = kFreeDof;
            e->mech_dof_numbers[side] = kFreeDof;
        }
    }
}

// Step 10: the edges of nonlinear domains carry no dof.
void exclude_nonlinear_edges(Fem2d_Mesh& mesh)
{
    if (!edge_values(&mesh))
        return;
    for (fem2d_Triangle* t = first_triangle(&mesh); t; t = t->next) {
        if (t->excluded || !is_nonlinear(*t))
            continue;
        for (fem2d_Edge* e : t->edges) {
            if (!e)
                continue;
            *e->current_dof_number = kFixedDof;
            clear_slot(mesh.edges->solution, mesh.edges->count, e->id);
        }
    }
}

} // namespace

void fem2d_DofList::nodal_element_dof_initiation(fem2d_BndcdList* bc)
{
    if (!mesh || !mesh->points)
        return;
    mark_free_entities(*mesh);
    bndcd = bc;
    if (!bc)
        return;
    fix_dirichlet_points(*mesh->points, *bc, planix_detail::problem_type(sys));
    fix_nodal_entries(*mesh->points, *bc);
    if (edge_values(mesh))
        fix_referenced_edges(*mesh->edges, *bc);
    exclude_matching_slaves(*mesh, *bc);
    if (bc->mortar_head)
        exclude_mortar_sides(*mesh, *bc->mortar_head);
    exclude_nonlinear_edges(*mesh);
}

// Numbers floating conductors (one shared dof each, entries without points
// add none), then the free points in list order. A conductor on a reference
// that a Dirichlet entry fixes is refused: its points would be both fixed
// and free.
int fem2d_DofList::number_floating_and_free_points()
{
    delete_dof_list();
    int i = 0;
    for (const fem2d_Floating* f = bndcd ? bndcd->floating_head : nullptr; f; f = f->next) {
        std::printf(kFloatingRefLine, f->id);
        for (const fem2d_Dirichlet* d = bndcd->dirichlet_head; d; d = d->next)
            if (d->id == f->id)
                throw yException2D(
                    planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                    "floating conductor \"%s\": reference %d is also fixed by the Dirichlet "
                    "entry \"%s\"",
                    f->name() ? f->name() : "", f->id, d->name() ? d->name() : "");
        fem2d_Dof* shared = nullptr;
        for (fem2d_Point* p = first_point(mesh); p; p = p->next) {
            if (p->reference != f->id)
                continue;
            if (!shared)
                shared = append_dof(i);
            *p->current_dof_number = i;
            *p->current_dof = shared;
        }
        if (shared)
            ++i;
    }
    return i;
}

void fem2d_DofList::build_nodal_element_dof()
{
    int i = number_floating_and_free_points();
    std::printf(kFloatingCountLine, i);
    std::vector<fem2d_Point*> linked; // in list order
    for (fem2d_Point* p = first_point(mesh); p; p = p->next) {
        if (p->link && p->link->target.point)
            linked.push_back(p);
        if (*p->current_dof_number != kFreeDof)
            continue;
        *p->current_dof = append_dof(i);
        *p->current_dof_number = i++;
    }
    // Periodic and anti-periodic slaves share their master's dof; the sign
    // stays in the link and is applied where values are assembled.
    for (fem2d_Point* p : linked) {
        const fem2d_Point* master = p->link->target.point;
        *p->current_dof = *master->current_dof;
        *p->current_dof_number = *master->current_dof_number;
        std::printf(kSlaveLineDofListNodal, p->id, master->id, *p->current_dof_number);
    }
    n_dofs = i;
    planix_detail::log_text(sys, kDofCountLogDofListNodal, n_dofs);
}

void fem2d_DofList::build_nodal_element_dof_heat()
{
    int i = number_floating_and_free_points();
    for (fem2d_Point* p = first_point(mesh); p; p = p->next) {
        if (*p->current_dof_number != kFreeDof)
            continue;
        *p->current_dof = append_dof(i);
        *p->current_dof_number = i++;
    }
    n_dofs = i;
    planix_detail::log_text(sys, kDofCountLogDofListNodal, n_dofs);
}

void fem2d_DofList::nodal_element_non_zero_entries()
{
    const bool symmetric = planix_detail::symmetric_storage(sys);
    planix_detail::DofRowInserts inserts;
    for (fem2d_Triangle* t = first_triangle(mesh); t; t = t->next) {
        if (t->excluded)
            continue;
        const int n_edges = edge_dof_count(*t);
        int columns[6];
        int n_columns = 0;
        for (const fem2d_Point* v : t->points)
            columns[n_columns++] = planix_detail::side_number(*v, side);
        for (int k = 0; k < n_edges; ++k)
            columns[n_columns++] =
                t->edges[k] ? planix_detail::side_number(*t->edges[k], side) : kFixedDof;

        // Vertex rows take every column, edge rows only the edge columns.
        for (int row = 0; row < 3 + n_edges; ++row) {
            const int r = columns[row];
            if (r < 0)
                continue;
            fem2d_Dof* dof = row < 3 ? planix_detail::side_dof(*t->points[row], side)
                                     : planix_detail::side_dof(*t->edges[row - 3], side);
            if (!dof)
                continue;
            for (int k = row < 3 ? 0 : 3; k < n_columns; ++k)
                if (planix_detail::enters_row(symmetric, r, columns[k]))
                    inserts.add(dof, columns[k]);
        }
    }
    inserts.flush();
    count_non_zero();
}
