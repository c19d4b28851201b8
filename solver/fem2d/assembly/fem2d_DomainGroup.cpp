// Domain groups: membership, update flags, the redirection of the mesh to
// a group's dofs and the registration of a group dof in the global
// numbering; also the group list's own bookkeeping.
#include "fem2d_DomainGroup.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem_Source.h"
#include "yException2D.h"

#include "detail/dof_marks.h"
#include "detail/list_chain.h"

#include <algorithm>

namespace {

constexpr int kBadGroupDofType = 11;
constexpr int kBadGroupDof = 31;

// Global number of a group dof in the group's map.
void set_global_number(fem2d_DofList& list, int group_id, const fem2d_Dof& group_dof,
                       int global_number)
{
    if (!list.global_map)
        list.allocate_global_map();
    if (group_dof.number < 0 || group_dof.number >= list.n_dofs)
        throw yException2D(kBadGroupDofType, kBadGroupDof,
                           "domain group %d: dof number %d outside its %d dofs", group_id,
                           group_dof.number, list.n_dofs);
    list.global_map[group_dof.number] = global_number;
}

} // namespace

fem2d_DomainGroup::~fem2d_DomainGroup()
{
    delete_matrix_system();
}

bool fem2d_DomainGroup::contains_domain(const fem2d_Domain* d) const
{
    return std::find(domains.begin(), domains.end(), d) != domains.end();
}

void fem2d_DomainGroup::identity_eddy_current()
{
    for (const fem2d_Domain* d : domains)
        if (d && d->is_eddycurrent())
            eddy_current = true;
}

void fem2d_DomainGroup::matrix_rhs_update_markers_identification()
{
    for (const fem2d_Domain* d : domains) {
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

void fem2d_DomainGroup::redirect_to_grpdofs(Fem2d_Mesh* mesh)
{
    if (!mesh || !mesh->points)
        return;
    mesh->points->reset_dof();
    for (fem2d_Dof* d = dofs ? dofs->head : nullptr; d; d = d->next) {
        for (fem2d_Point* p : d->points) {
            *p->current_dof = d;
            *p->current_dof_number = d->number;
        }
    }
}

// The first free point of the group dof makes its global dof; a first point
// that already has one (an interface point) shares it; a periodic slave
// follows its master. A group dof without points (a circuit or link
// unknown) gets a global dof of its own, so that its row maps somewhere.
void fem2d_DomainGroup::register_groupdof_global(fem2d_Dof*& group_dof, fem2d_Dof*& cursor,
                                                 fem2d_DofList& global, int& count)
{
    if (!dofs)
        return;
    fem2d_Dof* made = nullptr;
    auto make_global = [&] {
        made = new fem2d_Dof(count);
        planix_detail::append_to_chain(global.head, global.tail, made);
        cursor = made;
        made->register_group_dof(grp_id, group_dof);
        set_global_number(*dofs, grp_id, *group_dof, count);
        ++count;
    };
    if (group_dof->points.empty()) {
        make_global();
        return;
    }
    for (std::size_t i = 0; i < group_dof->points.size(); ++i) {
        fem2d_Point* p = group_dof->points[i];
        const int number = *p->current_dof_number;
        if (number == planix_detail::kFreeDof) {
            if (!made)
                make_global();
            p->link_to_dof(made, made->number);
        } else if (i == 0 && number >= 0 && *p->current_dof) {
            fem2d_Dof* shared = *p->current_dof;
            shared->register_group_dof(grp_id, group_dof);
            set_global_number(*dofs, grp_id, *group_dof, shared->number);
        } else if (const fem2d_Point* master = p->link ? p->link->target.point : nullptr;
                   master && *master->current_dof) {
            p->link_to_dof(*master->current_dof, *master->current_dof_number);
        }
    }
}

void fem2d_DomainGroupList::build_domaingroup_list(fem2d_DomainGroup* g)
{
    if (!g)
        return;
    g->grp_id = count++;
    planix_detail::append_to_chain(head, tail, g);
}

fem2d_DomainGroup* fem2d_DomainGroupList::get_grp_by_id(int id) const
{
    for (fem2d_DomainGroup* g = head; g; g = g->next)
        if (g->grp_id == id)
            return g;
    return nullptr;
}

void fem2d_DomainGroupList::identify_eddy_current_group()
{
    for (fem2d_DomainGroup* g = head; g; g = g->next)
        g->identity_eddy_current();
}

void fem2d_DomainGroupList::matrix_rhs_update_markers_identification()
{
    for (fem2d_DomainGroup* g = head; g; g = g->next)
        g->matrix_rhs_update_markers_identification();
}

void fem2d_DomainGroupList::delete_domaingroup_list()
{
    planix_detail::delete_chain(head);
    head = tail = nullptr;
    count = 0;
}
