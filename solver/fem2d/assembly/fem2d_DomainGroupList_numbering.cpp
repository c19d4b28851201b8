// Global numbering across the domain groups and its repair after the last
// group (the moving band) is remeshed. Group numbers map to global ones
// through each group list's global_map; global dofs list their group dofs
// as (group id, group dof) pairs. Global rows are built from the group rows
// in one batched merge, so the work is linear in the entries.
//
// Remesh marks of global dofs: 1 belongs to the last group alone (these
// are numbered last), 2 is shared by the last group and another one.
#include "fem2d_DomainGroupList.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "yException2D.h"

#include "detail/dof_marks.h"
#include "detail/dof_row_inserts.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kOwnedByLastGroup = 1;
constexpr int kSharedWithLastGroup = 2;
constexpr int kBrokenChainType = 11;
constexpr int kBrokenChain = 31;

// Records the row of a global dof from the rows of its group dofs: a mapped
// column a enters its row (under symmetric storage only when a > number;
// a smaller a puts number into the row of global dof a instead).
void collect_row(const fem2d_DomainGroupList& groups, fem2d_DofList& global, fem2d_Dof& dof,
                 bool symmetric, planix_detail::DofRowInserts& inserts)
{
    for (const auto& [group_id, group_dof] : dof.group_dofs) {
        const fem2d_DomainGroup* g = groups.get_grp_by_id(group_id);
        if (!g || !g->dofs || !g->dofs->global_map || !group_dof)
            continue;
        const int* map = g->dofs->global_map;
        const int n = g->dofs->n_dofs;
        for (int k = 0; k < group_dof->row_count; ++k) {
            const int c = group_dof->row[k];
            if (c < 0 || c >= n || map[c] < 0)
                continue;
            const int a = map[c];
            if (!symmetric || a > dof.number) {
                inserts.add(&dof, a);
            } else if (a < dof.number) {
                if (fem2d_Dof* lower = global.find_dof(a))
                    inserts.add(lower, dof.number);
            }
        }
    }
}

int last_group_id(const fem2d_DomainGroupList& groups)
{
    return groups.tail ? groups.tail->grp_id : groups.count - 1;
}

// Points of the mesh by id (the first of the list with that id).
std::vector<fem2d_Point*> points_by_id(const Fem2d_Mesh* mesh)
{
    std::vector<fem2d_Point*> by_id;
    for (fem2d_Point* p = mesh && mesh->points ? mesh->points->head : nullptr; p; p = p->next) {
        if (p->id < 0)
            continue;
        if (p->id >= static_cast<int>(by_id.size()))
            by_id.resize(p->id + 1, nullptr);
        if (!by_id[p->id])
            by_id[p->id] = p;
    }
    return by_id;
}

} // namespace

void fem2d_DomainGroupList::build_global_dof(fem2d_DofList& global, fem2d_BndcdList* bc)
{
    global.delete_dof_list();
    global.vector_potential_dof_initiation(bc, nullptr);
    int count = 0;
    fem2d_Dof* cursor = nullptr;
    for (fem2d_DomainGroup* g = head; g; g = g->next) {
        for (fem2d_Dof* d = g->dofs ? g->dofs->head : nullptr; d; d = d->next) {
            fem2d_Dof* group_dof = d;
            g->register_groupdof_global(group_dof, cursor, global, count);
        }
    }
    global.n_dofs = count;
}

void fem2d_DomainGroupList::fill_up_col(fem2d_DofList& global, fem2d_Dof*& dof)
{
    planix_detail::DofRowInserts inserts;
    collect_row(*this, global, *dof, planix_detail::symmetric_storage(sys), inserts);
    inserts.flush();
}

void fem2d_DomainGroupList::fill_up_global_dof(fem2d_DofList& global)
{
    const bool symmetric = planix_detail::symmetric_storage(sys);
    planix_detail::DofRowInserts inserts;
    for (fem2d_Dof* d = global.head; d; d = d->next)
        collect_row(*this, global, *d, symmetric, inserts);
    inserts.flush();
    global.count_non_zero();
}

void fem2d_DomainGroupList::redirect_to_global_dof(fem2d_DofList& global)
{
    if (!mesh || !mesh->points)
        return;
    mesh->points->reset_dof();
    for (fem2d_Dof* d = global.head; d; d = d->next) {
        for (fem2d_Point* p : d->points) {
            *p->current_dof = d;
            *p->current_dof_number = d->number;
        }
    }
}

void fem2d_DomainGroupList::mark_global_dof(fem2d_DofList& global)
{
    const int last = count - 1;
    for (fem2d_Dof* d = global.head; d; d = d->next) {
        const auto& pairs = d->group_dofs;
        if (pairs.size() == 1 && pairs.front().first == last) {
            d->remesh_mark = kOwnedByLastGroup;
            global.last_group_dof = d->number;
        } else if (pairs.size() > 1 &&
                   std::any_of(pairs.begin(), pairs.end(),
                               [last](const auto& p) { return p.first == last; })) {
            d->remesh_mark = kSharedWithLastGroup;
        }
    }
}

void fem2d_DomainGroupList::global_dof_clear_before_remesh(fem2d_DofList& global)
{
    const int last = last_group_id(*this);
    for (fem2d_Dof* d = global.head; d; d = d->next) {
        if (d->remesh_mark == kOwnedByLastGroup) {
            d->points.clear();
            for (auto& [group_id, group_dof] : d->group_dofs)
                if (group_dof)
                    group_dof->points.clear();
            d->group_dofs.clear();
        } else if (d->remesh_mark == kSharedWithLastGroup) {
            d->save_point_ids();
            d->points.clear();
            for (auto& [group_id, group_dof] : d->group_dofs)
                if (group_id != last && group_dof)
                    group_dof->points.clear();
            std::erase_if(d->group_dofs, [last](const auto& p) { return p.first == last; });
        }
    }
}

void fem2d_DomainGroupList::recover_dof_points_link_on_remesh_boundary(fem2d_DofList& global)
{
    const std::vector<fem2d_Point*> by_id = points_by_id(mesh);
    for (fem2d_Dof* d = global.head; d; d = d->next) {
        if (d->remesh_mark != kSharedWithLastGroup)
            continue;
        for (const int id : d->point_ids) {
            fem2d_Point* p = id >= 0 && id < static_cast<int>(by_id.size()) ? by_id[id] : nullptr;
            if (!p)
                continue;
            p->link_to_dof(d, d->number);
            for (auto& [group_id, group_dof] : d->group_dofs)
                if (group_dof)
                    group_dof->add_pt(p);
        }
    }
}

// The last group's own dofs end the chain: they are dropped and the rebuilt
// group's dofs are registered behind the kept ones.
void fem2d_DomainGroupList::global_dof_update(fem2d_DofList& global)
{
    fem2d_Dof* kept_tail = nullptr;
    int kept = 0;
    for (fem2d_Dof* d = global.head; d;) {
        fem2d_Dof* following = d->next;
        if (d->remesh_mark == kOwnedByLastGroup) {
            (kept_tail ? kept_tail->next : global.head) = following;
            delete d;
        } else {
            if (d->number != kept)
                throw yException2D(
                    kBrokenChainType, kBrokenChain,
                    "global dof update: dof %d kept at position %d; the last group's dofs must "
                    "be numbered last",
                    d->number, kept);
            kept_tail = d;
            ++kept;
        }
        d = following;
    }
    global.tail = kept_tail;
    if (!kept_tail)
        global.head = nullptr;
    global.forget_index();
    global.n_dofs = kept;

    int next_number = kept;
    fem2d_DomainGroup* last = tail;
    for (fem2d_Dof* d = last && last->dofs ? last->dofs->head : nullptr; d; d = d->next) {
        fem2d_Dof* group_dof = d;
        fem2d_Dof* cursor = nullptr;
        last->register_groupdof_global(group_dof, cursor, global, next_number);
        if (cursor)
            cursor->remesh_mark = kOwnedByLastGroup;
    }
    global.n_dofs = next_number;
}

// The shared rows start again from their diagonal; then every marked row
// is refilled from its group rows in one merge.
void fem2d_DomainGroupList::fill_up_global_dof_remesh(fem2d_DofList& global)
{
    for (fem2d_Dof* d = global.head; d; d = d->next)
        if (d->remesh_mark == kSharedWithLastGroup)
            d->reset_row();
    const bool symmetric = planix_detail::symmetric_storage(sys);
    planix_detail::DofRowInserts inserts;
    for (fem2d_Dof* d = global.head; d; d = d->next)
        if (d->remesh_mark != 0)
            collect_row(*this, global, *d, symmetric, inserts);
    inserts.flush();
    global.count_non_zero();
}
