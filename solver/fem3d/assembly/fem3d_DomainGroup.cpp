// Domain groups: membership, update flags, the group build (its own
// marking, numbering, pattern, matrix and assembly, and what the merge may
// take from them), the redirection of the mesh to a group's records and the
// registration of a group record in the global numbering. A group numbers
// the edges of its own tree gauge: the merge picks the merged system's tree
// from the groups' trees and drops the rows of its branches.
#include "fem3d_DomainGroup.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Source.h"

#include "assembly/detail/dof_marks.h"
#include "assembly/detail/domain_groups.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

namespace vd = voluna::detail;

// The entity's first DOF number and record.
int dof_index(const fem3d_Point* p)
{
    return p->dof_no[0];
}
int dof_index(const fem3d_Edge* e)
{
    return e->dof_no;
}
fem3d_Dof* dof_record(const fem3d_Point* p)
{
    return p->dof[0];
}
fem3d_Dof* dof_record(const fem3d_Edge* e)
{
    return e->dof;
}

// The entity's master, when it is a slave of a matching or sliding pair.
const fem3d_Point* master_of(const fem3d_Point* p)
{
    return p->master ? p->master->point() : nullptr;
}
const fem3d_Edge* master_of(const fem3d_Edge* e)
{
    return e->master ? e->master->edge() : nullptr;
}

// The walk of one group record over its entities (points or edges).
template <class Entity>
void register_entities(const std::vector<Entity*>& entities, vd::GlobalRegistration& reg)
{
    for (std::size_t j = 0; j < entities.size(); ++j) {
        Entity* x = entities[j];
        const int index = dof_index(x);
        if (index == -1) {
            reg.link_new(x);
        } else if (j == 0) {
            if (fem3d_Dof* shared = dof_record(x); shared && index >= 0)
                reg.share(shared);
        } else if (const Entity* m = master_of(x); m && dof_record(m)) {
            x->link_to_dof(dof_record(m), dof_index(m));
        }
    }
}

// A Lorentz eddy-current domain leaves a region out of the tree gauge,
// which a group's own branches know nothing of.
bool has_lorentz_region(const Fem3d_Mesh* mesh, const std::vector<fem3d_Domain*>& own)
{
    auto lorentz = [](const fem3d_Domain* d) { return d && d->is_eddycurrent() && d->lorenz(); };
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (lorentz(d))
            return true;
    return std::any_of(own.begin(), own.end(), lorentz);
}

// A partner on a matched or sliding boundary, which the tree gauge gauges
// with the entity.
bool matched(const fem3d_Point* p)
{
    return p->master || !p->slaves.empty();
}
bool matched(const fem3d_Edge* e)
{
    return e->master || !e->slaves.empty();
}

} // namespace

fem3d_DomainGroup::~fem3d_DomainGroup()
{
    delete_matrix_system();
    delete aux_mtx_eqn;
}

bool fem3d_DomainGroup::contains_domain(const fem3d_Domain* d) const
{
    return std::find(domains.begin(), domains.end(), d) != domains.end();
}

void fem3d_DomainGroup::identity_eddy_current()
{
    for (const fem3d_Domain* d : domains)
        if (d && d->is_eddycurrent())
            eddy_current = true;
}

void fem3d_DomainGroup::matrix_rhs_update_markers_identification()
{
    for (const fem3d_Domain* d : domains) {
        if (!d)
            continue;
        if (!d->sources.empty()) {
            const bool timed = std::any_of(d->sources.begin(), d->sources.end(),
                                           [](const fem_Source* s) { return s && s->is_expr(); });
            if (d->motion || timed)
                upd_rhs = true;
        }
        if (d->is_nonlinear())
            upd_nonlinear = true;
    }
}

void fem3d_DomainGroup::delete_matrix_system()
{
    merge_plan_ = MergePlan{};
    delete mtx_eqn;
    mtx_eqn = nullptr;
    vd::delete_matrix(mtx);
    vd::delete_matrix(nl_mtx);
    delete dofs;
    dofs = nullptr;
}

void fem3d_DomainGroup::initialize_matrix(fem3d_DofList* list, bool symmetric)
{
    if (!mtx)
        mtx = new Fem_Matrix();
    const int n = list->num_dofs;
    const int entries = list->non_zero_entries;
    if (symmetric) {
        mtx->coo = false;
        mtx->symmetric = true;
        mtx->initiation(n, entries - n);
        if (eddy_current)
            mtx->initiation2(n, entries - n);
        return;
    }
    mtx->initiation_COO(n, entries);
    if (eddy_current)
        mtx->initiation2(n, entries);
    mtx->symmetric = false;
}

void fem3d_DomainGroup::build_dof_matrix_edgeelements(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                      fem3d_BndcdList* bc, int kind)
{
    delete_matrix_system();
    auto list = std::make_unique<fem3d_DofList>(sys, mesh);
    list->kind = 1;
    list->edge_element_dof_initiation(bc, this);
    list->build_edge_element_dof();
    list->edge_element_non_zero_entries(this);
    list->grp_global_map_initial();
    dofs = list.release();
    plan_merge(sys, mesh, bc);
    if (dofs->num_dofs == 0)
        return;
    initialize_matrix(dofs, sys->sys_option != 0);
    mtx_eqn =
        new fem3d_matrix_equation(sys, mesh, mtx, *dofs, eddy_current ? kind : sys->formulation);
    mtx_eqn->edge_element_matrix_assembly(this);
}

void fem3d_DomainGroup::build_dof_matrix_nodalelements(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                                                       fem3d_BndcdList* bc, int kind, double x,
                                                       bool flag)
{
    delete_matrix_system();
    auto list = std::make_unique<fem3d_DofList>(sys, mesh);
    list->kind = 0;
    list->nodal_element_dof_initiation(bc, this);
    list->build_nodal_element_dof();
    list->nodal_element_non_zero_entries(this);
    list->grp_global_map_initial();
    dofs = list.release();
    if (dofs->num_dofs == 0)
        return;
    initialize_matrix(dofs, sys->sys_option != 0);
    mtx_eqn =
        new fem3d_matrix_equation(sys, mesh, mtx, *dofs, eddy_current ? kind : sys->formulation);
    mtx_eqn->nodal_element_matrix_assembly(x, flag, this);
}

// The merge may take the group's edge marking when every unknown stands on
// one edge without matched or sliding partners. Under a direct solve the
// group also keeps the tree gauge of its own edges: in row order, which is
// the edge list's, an edge is a branch when it joins two components of the
// points (the Dirichlet points of one fixed piece counting as one), as the tree gauge decides
// on the group's edges alone. Any other group leaves an empty plan, and the
// merge marks the whole mesh again.
void fem3d_DomainGroup::plan_merge(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh,
                                   const fem3d_BndcdList* bc)
{
    merge_plan_ = MergePlan{};
    const bool gauged = sys->use_direct_solver;
    if ((bc && (bc->matching.head || bc->slip.head)) ||
        (gauged && has_lorentz_region(mesh, domains)))
        return;
    MergePlan plan{true, bc, gauged, {}, {}};
    plan.edges.reserve(static_cast<std::size_t>(dofs->num_dofs));
    const int span = gauged ? vd::point_span(mesh) : 0;
    const vd::FixedPieces pieces(mesh, bc, gauged && vd::separates_fixed_pieces(sys, mesh));
    vd::PointComponents components(span, pieces.count());
    auto outside = [span](const fem3d_Point* p) { return p->id < 0 || p->id >= span; };
    auto node = [&](const fem3d_Point* p) {
        return vd::dirichlet_matches(bc, p->ref) > 0 ? components.dirichlet(pieces.of(p->id))
                                                     : p->id;
    };
    // A branch names a Dirichlet point by -1 - its piece.
    auto named = [&](int n) { return n >= span ? span - 1 - n : n; };
    for (const fem3d_Dof* d = dofs->num_dofs > 0 ? dofs->head : nullptr; d; d = d->next) {
        if (!d->related_pts.empty() || d->related_egs.size() > 1)
            return;
        if (d->related_egs.empty())
            continue;
        fem3d_Edge* e = d->related_egs.front();
        if (matched(e) || matched(e->p[0]) || matched(e->p[1]))
            return;
        plan.edges.push_back(e);
        if (!gauged)
            continue;
        if (outside(e->p[0]) || outside(e->p[1]))
            return;
        const int a = node(e->p[0]), b = node(e->p[1]);
        if (components.join(a, b))
            plan.branches.push_back({e, e->id, named(a), named(b)});
    }
    merge_plan_ = std::move(plan);
}

// The first free entity of the record makes its global unknown; a first
// entity that carries one already (an interface entity) shares it; a later
// slave entity follows its master. A record without entities (a link
// unknown) gets a global unknown of its own, so that its row maps.
void fem3d_DomainGroup::register_groupdof_global(fem3d_Dof*& group_dof, fem3d_Dof*& new_dof,
                                                 fem3d_DofList& global, int& counter)
{
    if (!dofs || !group_dof)
        return;
    vd::GlobalRegistration reg(*this, *group_dof, global, counter, new_dof);
    if (group_dof->related_pts.empty() && group_dof->related_egs.empty()) {
        reg.make();
        return;
    }
    if (group_dof->attach_to == fem3d_Dof::attach_edge)
        register_entities(group_dof->related_egs, reg);
    else
        register_entities(group_dof->related_pts, reg);
}

void fem3d_DomainGroup::redirect_to_grpdofs(Fem3d_Mesh* mesh)
{
    vd::reset_entity_links(mesh);
    for (fem3d_Dof* d = dofs ? dofs->head : nullptr; d; d = d->next)
        vd::link_related(*d, d->row);
}
