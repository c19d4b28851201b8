// Vector-potential (dual) and e-oriented dofs: the points of the included
// triangles of a domain group (of the whole mesh without one), then one dof
// per conductor link (problem types 0 and 1), then one per generated
// circuit (problem type 3). Points list their dofs in the dofs' `points`,
// which the domain-group numbering reads.
//
// The link records are kept by the initiation: the electrostatic and
// steady-current schemes build them just before, and the schemes that want
// fresh links reset them themselves.
#include "fem2d_DofList.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Dof.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "detail/dof_marks.h"
#include "detail/dof_row_inserts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using planix_detail::clear_slot;
using planix_detail::edge_dof_count;
using planix_detail::kFixedDof;
using planix_detail::kFreeDof;

namespace {

constexpr const char* kExcludeSlavesLine = "exclude slave points and edges from dof list.\n";
constexpr const char* kPointDofLog = "num_dofs (points) =                 %d\n";
constexpr int kLinkStateDetached = -1;
constexpr int kBadLinkIndexType = 11;
constexpr int kBadLinkIndex = 30;

// The dual (flux-function) schemes with terminal links: electrostatics,
// steady current and the heat classes.
bool has_links(int type)
{
    return type == 0 || type == 1 || type == 11 || type == 12;
}

bool has_circuits(int type, const Fem2d_Sys* sys)
{
    return (type == 3 || type == 4) && sys && sys->circuit_list;
}

bool in_group(const fem2d_Triangle& t, const fem2d_DomainGroup* g)
{
    return !g || (t.domain && g->contains_domain(t.domain));
}

// Step 2: each point takes the value of the last Dirichlet entry on its reference.
void store_dirichlet_values(fem2d_PointList& points, const fem2d_BndcdList* bc)
{
    if (!bc || !bc->dirichlet_head)
        return;
    std::unordered_map<int, double> last_value;
    for (const fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next)
        last_value[d->id] = d->value();
    for (const fem2d_Point* p = points.head; p; p = p->next) {
        const auto it = last_value.find(p->reference);
        if (it != last_value.end())
            planix_detail::value_slot(points.solution, points.count, p->id, "nodal value") =
                it->second;
    }
}

// Steps 3 and 4: everything fixed, then the included triangles of the group free.
void mark_group_entities(Fem2d_Mesh& mesh, const fem2d_DomainGroup* g)
{
    for (fem2d_Point* p = mesh.points->head; p; p = p->next)
        *p->current_dof_number = kFixedDof;
    for (fem2d_Edge* e = mesh.edges ? mesh.edges->head : nullptr; e; e = e->next)
        *e->current_dof_number = kFixedDof;
    for (fem2d_Triangle* t = mesh.triangles ? mesh.triangles->head : nullptr; t; t = t->next) {
        if (t->excluded || !in_group(*t, g))
            continue;
        for (fem2d_Point* v : t->points)
            *v->current_dof_number = kFreeDof;
        for (fem2d_Edge* e : t->edges)
            if (e)
                *e->current_dof_number = kFreeDof;
    }
}

// Steps 5 to 8: Dirichlet references, link states, matching slaves and the
// edges of nonlinear domains.
void fix_constrained_entities(Fem2d_Mesh& mesh, const fem2d_BndcdList* bc, bool verbose)
{
    std::unordered_set<int> dirichlet_refs;
    std::unordered_set<int> slave_refs;
    for (const fem2d_Dirichlet* d = bc ? bc->dirichlet_head : nullptr; d; d = d->next)
        dirichlet_refs.insert(d->id);
    for (const fem2d_MtchBndr* m = bc ? bc->matching_head : nullptr; m; m = m->next)
        if (m->slave)
            slave_refs.insert(m->slave->id);
    fem2d_PointList& points = *mesh.points;
    fem2d_EdgeList* edges = mesh.edges;
    double* edge_values = edges ? edges->solution : nullptr;

    for (fem2d_Point* p = points.head; p; p = p->next)
        if (dirichlet_refs.count(p->reference))
            *p->current_dof_number = kFixedDof;
    for (fem2d_Edge* e = edges ? edges->head : nullptr; e; e = e->next) {
        if (edge_values && dirichlet_refs.count(e->reference))
            *e->current_dof_number = kFixedDof;
        if (e->link_obj)
            e->link_obj->link_dof = kLinkStateDetached;
    }
    if (verbose)
        std::printf("%s", kExcludeSlavesLine);
    for (fem2d_Point* p = points.head; p; p = p->next) {
        if (!slave_refs.count(p->reference) || planix_detail::pairs_with_itself_periodically(*p))
            continue;
        *p->current_dof_number = kFixedDof;
        clear_slot(points.solution, points.count, p->id);
    }
    if (!edge_values)
        return;
    for (fem2d_Edge* e = edges->head; e; e = e->next) {
        if (!slave_refs.count(e->reference))
            continue;
        *e->current_dof_number = kFixedDof;
        clear_slot(edge_values, edges->count, e->id);
    }
    for (fem2d_Triangle* t = mesh.triangles ? mesh.triangles->head : nullptr; t; t = t->next) {
        if (t->excluded || !t->domain || !t->domain->is_nonlinear())
            continue;
        for (fem2d_Edge* e : t->edges) {
            if (!e)
                continue;
            *e->current_dof_number = kFixedDof;
            clear_slot(edge_values, edges->count, e->id);
        }
    }
}

// The dof of every link the edge's record lists (entry j: link |k_j| - 1).
void attach_link_dofs(fem2d_Edge& e, const std::vector<fem2d_Dof*>& link_dofs)
{
    fem2d_LinkObj& rec = *e.link_obj;
    const int n = std::max(rec.n_link, 0);
    auto attached = std::make_unique<fem2d_Dof*[]>(n);
    for (int j = 0; j < n; ++j) {
        const int k = rec.cut_ids ? std::abs(rec.cut_ids[j]) - 1 : -1;
        if (k < 0 || k >= static_cast<int>(link_dofs.size()))
            throw yException2D(
                kBadLinkIndexType, kBadLinkIndex, "link index %d of edge %d outside the %d links",
                rec.cut_ids ? rec.cut_ids[j] : 0, e.id, static_cast<int>(link_dofs.size()));
        attached[j] = link_dofs[k];
    }
    delete[] rec.dofs;
    rec.dofs = attached.release();
}

// The dofs of the links crossing the three edges of t, in edge order.
void crossing_links(const fem2d_Triangle& t, std::vector<fem2d_Dof*>& link_dofs)
{
    link_dofs.clear();
    for (const fem2d_Edge* e : t.edges) {
        if (!e || !e->link_obj || !e->link_obj->dofs)
            continue;
        for (int j = 0; j < e->link_obj->n_link; ++j)
            if (fem2d_Dof* d = e->link_obj->dofs[j])
                link_dofs.push_back(d);
    }
}

} // namespace

void fem2d_DofList::vector_potential_dof_initiation(fem2d_BndcdList* bc, fem2d_DomainGroup* g)
{
    bndcd = bc;
    group = g;
    if (!mesh || !mesh->points)
        return;
    mesh->points->reset_dof();
    if (mesh->edges)
        mesh->edges->reset_dof();
    store_dirichlet_values(*mesh->points, bc);
    mark_group_entities(*mesh, g);
    fix_constrained_entities(*mesh, bc, sys && sys->verbose);
    if (!has_circuits(planix_detail::problem_type(sys), sys))
        return;
    for (fem2d_Circuit* c = sys->circuit_list->domain_circuits; c; c = c->next)
        c->dof_number = kFreeDof;
}

void fem2d_DofList::vector_potential_dirichlet_values(const fem2d_BndcdList* bc)
{
    if (mesh && mesh->points)
        store_dirichlet_values(*mesh->points, bc);
}

void fem2d_DofList::build_vector_potential_dof()
{
    delete_dof_list();
    int i = 0;
    for (fem2d_Point* p = mesh && mesh->points ? mesh->points->head : nullptr; p; p = p->next) {
        if (*p->current_dof_number != kFreeDof)
            continue;
        p->link_to_dof(append_dof(i), i);
        ++i;
    }
    for (fem2d_Point* p = mesh && mesh->points ? mesh->points->head : nullptr; p; p = p->next) {
        const fem2d_Point* master = p->link ? p->link->target.point : nullptr;
        if (master && master != p && *master->current_dof)
            p->link_to_dof(*master->current_dof, *master->current_dof_number);
    }
    if (sys && sys->verbose && !group)
        planix_detail::log_text(sys, kPointDofLog, i);

    const int type = planix_detail::problem_type(sys);
    if (has_links(type) && mesh && mesh->edges) {
        std::vector<fem2d_Dof*> link_dofs(std::max(mesh->edges->cut_count, 0));
        for (fem2d_Dof*& d : link_dofs)
            d = append_dof(i++);
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
            if (e->link_obj && e->link_obj->link_dof == kLinkStateDetached)
                attach_link_dofs(*e, link_dofs);
    }
    // A group's list numbers only the circuits of its own domains, so that
    // every circuit has one unknown across the groups.
    if (has_circuits(type, sys)) {
        for (fem2d_Circuit* c = sys->circuit_list->domain_circuits; c; c = c->next) {
            fem2d_Domain* d =
                mesh && mesh->domains ? mesh->domains->get_domain_by_id(c->domain_id) : nullptr;
            if (c->dof_number != kFreeDof || (group && !group->contains_domain(d)))
                continue;
            c->dof = append_dof(i);
            c->dof_number = i;
            if (d) {
                d->circuit_dof = c->dof;
                d->circuit_dof_id = i;
            }
            ++i;
        }
    }
    n_dofs = i;
}

void fem2d_DofList::vector_potential_non_zero_entries(fem2d_DomainGroup* g)
{
    const bool symmetric = planix_detail::symmetric_storage(sys);
    const bool links = has_links(planix_detail::problem_type(sys));
    const bool transient = planix_detail::problem_type(sys) == 4;
    planix_detail::DofRowInserts inserts;
    std::vector<fem2d_Dof*> link_dofs;
    auto add_by_rule = [&](fem2d_Dof* dof, int r, int c) {
        if (planix_detail::enters_row(symmetric, r, c))
            inserts.add(dof, c);
    };
    for (fem2d_Triangle* t = mesh && mesh->triangles ? mesh->triangles->head : nullptr; t;
         t = t->next) {
        if (t->excluded || !in_group(*t, g))
            continue;
        const int n_edges = edge_dof_count(*t);
        int columns[6];
        fem2d_Dof* dofs[6];
        int n_columns = 0;
        for (fem2d_Point* v : t->points) {
            dofs[n_columns] = *v->current_dof;
            columns[n_columns++] = *v->current_dof_number;
        }
        for (int k = 0; k < n_edges; ++k) {
            fem2d_Edge* e = t->edges[k];
            dofs[n_columns] = e ? *e->current_dof : nullptr;
            columns[n_columns++] = e ? *e->current_dof_number : kFixedDof;
        }
        if (links)
            crossing_links(*t, link_dofs);
        // The time-harmonic circuit unknown couples only under full
        // storage, the transient one (a symmetric coupling) under both; a
        // dof left by another list is not this list's and is ignored.
        fem2d_Dof* circuit = nullptr;
        if ((!symmetric || transient) && t->domain && t->domain->circuit_dof &&
            find_dof(t->domain->circuit_dof_id) == t->domain->circuit_dof)
            circuit = t->domain->circuit_dof;

        for (int row = 0; row < n_columns; ++row) {
            const int r = columns[row];
            fem2d_Dof* dof = dofs[row];
            if (r < 0 || !dof)
                continue;
            for (int k = row < 3 ? 0 : 3; k < n_columns; ++k)
                add_by_rule(dof, r, columns[k]);
            for (const fem2d_Dof* link : link_dofs)
                add_by_rule(dof, r, link->number);
            if (row < 3 && circuit) {
                add_by_rule(dof, r, circuit->number);
                add_by_rule(circuit, circuit->number, r);
            }
        }
        // Link rows couple to the triangle's unknowns and to each other,
        // whether or not the domain has edge unknowns.
        for (fem2d_Dof* link : link_dofs) {
            for (int k = 0; k < n_columns; ++k)
                add_by_rule(link, link->number, columns[k]);
            for (const fem2d_Dof* other : link_dofs)
                add_by_rule(link, link->number, other->number);
        }
    }
    inserts.flush();
    count_non_zero();
}
