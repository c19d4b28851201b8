// The global numbering of a grouped system and its repair after the band
// (the last group) is meshed again. A group row maps to a global row
// through the group list's grp_global_map; -1 marks a group unknown that
// the global system fixes (a tree-gauge edge), whose column the merge
// drops. Edge-element groups whose markings the merge can take (plain
// edges, see fem3d_DomainGroup) are not marked again: the groups' markings
// already fixed the Dirichlet edges, and the merged tree is picked from the
// groups' own trees. Remesh states: 1 the band's own unknown (numbered
// last), 2 shared by the band and another group.
#include "fem3d_DomainGroupList.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_DomainGroup.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include "assembly/detail/dof_columns.h"
#include "assembly/detail/dof_marks.h"
#include "assembly/detail/domain_groups.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kBandOnly = 1;
constexpr int kSharedWithBand = 2;
constexpr int kFree = -1;
constexpr int kGauged = -3;
// How far the walks over a plan's edges load ahead: the edges lie across
// the mesh's edge pool, so each one read in turn waits on memory.
constexpr std::size_t kPlanEdgesAhead = 16;

void load_plan_edge_ahead(const std::vector<fem3d_Edge*>& edges, std::size_t k)
{
    if (k + kPlanEdgesAhead < edges.size())
        __builtin_prefetch(edges[k + kPlanEdgesAhead], 1);
}

bool symmetric(const Fem3d_Sys* sys)
{
    return sys && sys->sys_option != 0;
}

// Column c into d; 1 when it was not listed yet.
int add_column(fem3d_DofList& global, fem3d_Dof* d, int c)
{
    const int before = d->ncol;
    global.col_insert(d, c);
    return d->ncol - before;
}

// The columns of the group records of d, through their maps, into the
// global rows: with symmetric storage the diagonal is skipped and a smaller
// row takes d's row instead. A record with one group record and no columns
// yet takes its own without the search for repeats: a group lists each
// coupled pair once (above its diagonal under symmetric storage) and its
// map is one-to-one. Returns the number of columns added.
long insert_columns(const fem3d_DomainGroupList& groups, fem3d_DofList& global, fem3d_Dof& d)
{
    long added = 0;
    const bool sym = symmetric(groups.sys);
    const bool alone = d.grp_pairs.size() == 1 && d.ncol == 1;
    for (const auto& [group_id, group_dof] : d.grp_pairs) {
        const fem3d_DomainGroup* g = groups.get_grp_by_id(group_id);
        if (!g || !g->dofs || !g->dofs->grp_global_map || !group_dof)
            continue;
        const int* map = g->dofs->grp_global_map;
        const int n = g->dofs->num_dofs;
        for (int k = 0; k < group_dof->ncol; ++k) {
            const int c = group_dof->col[k];
            const int i = c >= 0 && c < n ? map[c] : -1;
            if (i < 0 || i == d.row)
                continue;
            if (alone && (!sym || i > d.row)) {
                vd::append_column(&d, i);
                ++added;
            } else if (!sym || i > d.row) {
                added += add_column(global, &d, i);
            } else if (i < global.num_dofs && groups.global_dofs && groups.global_dofs[i]) {
                added += add_column(global, groups.global_dofs[i], d.row);
            }
        }
    }
    return added;
}

// by_row rebuilt for the list's count, a previous array released; returns
// the columns the records hold.
long index_by_row(fem3d_Dof**& by_row, const fem3d_DofList& global)
{
    delete[] by_row;
    by_row = new fem3d_Dof*[global.num_dofs > 0 ? global.num_dofs : 1]();
    long entries = 0;
    for (fem3d_Dof* d = global.head; d; d = d->next) {
        if (d->row >= 0 && d->row < global.num_dofs)
            by_row[d->row] = d;
        entries += d->ncol;
    }
    return entries;
}

void count_entries(fem3d_DofList& global)
{
    long sum = 0;
    for (const fem3d_Dof* d = global.head; d; d = d->next)
        sum += d->ncol;
    global.non_zero_entries = static_cast<int>(sum);
}

// The band's pair and every other group record's entities go; the band's
// own records keep theirs, the new band is linked to them again.
void forget_entities(fem3d_Dof& d)
{
    d.related_pts.clear();
    d.related_egs.clear();
}

// The tree gauge of a band meshed again, under the direct solver: the edges
// outside the band without a kept unknown (the kept tree and the Dirichlet
// edges) stay out of the system (-3) and join their points; then every new
// band edge that joins two components becomes a tree edge (-3), so the kept
// tree and the band's new branches span the mesh as one tree did before.
void gauge_new_band(Fem3d_Mesh* mesh, const fem3d_DomainGroup* band, const fem3d_BndcdList* L,
                    bool separate)
{
    const vd::FixedPieces pieces(mesh, L, separate);
    vd::PointComponents sets(vd::point_span(mesh), pieces.count());
    for (fem3d_Edge* e = mesh->edges->head; e; e = e->next)
        if (vd::dirichlet_matches(L, e->ref) > 0) {
            if (separate) {
                sets.join(e->p[0]->id, e->p[1]->id);
                continue;
            }
            sets.join(e->p[0]->id, sets.dirichlet());
            sets.join(e->p[1]->id, sets.dirichlet());
        }
    if (separate)
        for (const fem3d_Point* p = mesh->points->head; p; p = p->next)
            if (pieces.of(p->id) >= 0)
                sets.join(p->id, sets.dirichlet(pieces.of(p->id)));
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || band->contains_domain(el->domain))
            continue;
        for (int k = 0; k < el->n_edges; ++k) {
            fem3d_Edge* e = el->edges[k];
            if (e->dof_no != -1 && e->dof_no != -3)
                continue;
            e->dof_no = -3;
            sets.join(e->p[0]->id, e->p[1]->id);
        }
    }
    for (fem3d_Dof* d = band->dofs ? band->dofs->head : nullptr; d; d = d->next) {
        if (d->attach_to != fem3d_Dof::attach_edge || d->related_egs.empty())
            continue;
        fem3d_Edge* e = d->related_egs.front();
        if (e->dof_no == -1 && sets.join(e->p[0]->id, e->p[1]->id))
            e->dof_no = -3;
    }
}

bool has_unknowns(const fem3d_DomainGroup* g)
{
    return g->dofs && g->dofs->num_dofs > 0;
}

} // namespace

bool fem3d_DomainGroupList::plans_cover(const fem3d_BndcdList* bc) const
{
    const bool gauged = sys && sys->use_direct_solver;
    for (const fem3d_DomainGroup* g = head; g; g = g->next)
        if (has_unknowns(g) &&
            (!g->merge_plan_.made || g->merge_plan_.bc != bc || g->merge_plan_.gauged != gauged))
            return false;
    return true;
}

// The groups' edges are freed (what the groups' markings excluded stays
// out: no group record stands on it). The merged tree then takes the
// groups' branches in the order of their edge ids, each when it joins two
// components. The tree gauge takes an edge when it joins two components of
// the free edges before it in the edge list, so each of its branches is a
// branch of every group that has the edge (a cycle among a group's earlier
// edges is one among all), and the groups' trees together connect what the
// groups' edges connect: walked in edge-list order (the ids' order), the
// branches give the tree that the whole mesh's marking would make on the
// groups' elements; in any order, a spanning forest of the groups' edges.
void fem3d_DomainGroupList::mark_from_group_plans()
{
    struct Walk {
        const std::vector<fem3d_DomainGroup::GaugeBranch>* branches;
        std::size_t next;
    };
    std::vector<Walk> walks;
    int span = 0;
    for (fem3d_DomainGroup* g = head; g; g = g->next) {
        if (!has_unknowns(g))
            continue;
        const std::vector<fem3d_Edge*>& edges = g->merge_plan_.edges;
        for (std::size_t k = 0; k < edges.size(); ++k) {
            load_plan_edge_ahead(edges, k);
            edges[k]->dof_no = kFree;
            edges[k]->dof = nullptr;
        }
        if (g->merge_plan_.branches.empty())
            continue;
        walks.push_back({&g->merge_plan_.branches, 0});
        for (const fem3d_DomainGroup::GaugeBranch& b : g->merge_plan_.branches)
            span = std::max({span, b.a + 1, b.b + 1});
    }
    int pieces = 1;
    for (const Walk& w : walks)
        for (const fem3d_DomainGroup::GaugeBranch& b : *w.branches)
            pieces = std::max({pieces, -b.a, -b.b});
    vd::PointComponents components(span, pieces);
    auto node = [&](int p) { return p < 0 ? components.dirichlet(-1 - p) : p; };
    double* const solution = mesh->edges->solution;
    for (;;) {
        Walk* first = nullptr;
        for (Walk& w : walks)
            if (w.next < w.branches->size() &&
                (!first || (*w.branches)[w.next].id < (*first->branches)[first->next].id))
                first = &w;
        if (!first)
            break;
        const fem3d_DomainGroup::GaugeBranch& b = (*first->branches)[first->next++];
        if (components.join(node(b.a), node(b.b))) {
            b.edge->dof_no = kGauged;
            vd::set_value(solution, b.id, 0.0);
        }
    }
}

void fem3d_DomainGroupList::build_global_dof(fem3d_DofList& global, fem3d_BndcdList* bc)
{
    delete[] global_dofs;
    global_dofs = nullptr;
    global.delete_dof_list();
    for (fem3d_DomainGroup* g = head; g; g = g->next)
        if (g->dofs && g->dofs->grp_global_map)
            std::fill(g->dofs->grp_global_map, g->dofs->grp_global_map + g->dofs->num_dofs, -1);
    const bool from_plans = global.kind == 1 && plans_cover(bc);
    if (from_plans) {
        global.group = nullptr;
        global.bndcd = bc;
        mark_from_group_plans();
    } else if (global.kind == 0) {
        global.nodal_element_dof_initiation(bc, nullptr);
    } else {
        global.edge_element_dof_initiation(bc, nullptr);
    }
    int counter = 0;
    fem3d_Dof* made = nullptr;
    for (fem3d_DomainGroup* g = head; g; g = g->next) {
        // A plan lists the edges of the records with an edge, in their order.
        const std::vector<fem3d_Edge*>* planned = from_plans ? &g->merge_plan_.edges : nullptr;
        std::size_t k = 0;
        for (fem3d_Dof* d = g->dofs ? g->dofs->head : nullptr; d && g->dofs->num_dofs > 0;
             d = d->next) {
            if (planned && !d->related_egs.empty())
                load_plan_edge_ahead(*planned, k++);
            fem3d_Dof* group_dof = d;
            g->register_groupdof_global(group_dof, made, global, counter);
        }
    }
    global.num_dofs = counter;
}

// One walk indexes the records and fills their columns: the chain holds
// rows 0, 1, ... in order, so the rows below a record's, which take its
// transposed columns, are indexed before it. The entry count: the columns
// each record held before its turn and those the fill adds. A chain in
// another order is indexed whole first and counted again.
void fem3d_DomainGroupList::fill_up_global_dof(fem3d_DofList& global)
{
    delete[] global_dofs;
    global_dofs = new fem3d_Dof*[global.num_dofs > 0 ? global.num_dofs : 1]();
    long entries = 0;
    fem3d_Dof* d = global.head;
    for (int k = 0; d && d->row == k && k < global.num_dofs; d = d->next, ++k) {
        global_dofs[k] = d;
        entries += d->ncol;
        entries += insert_columns(*this, global, *d);
    }
    if (d == nullptr) {
        global.non_zero_entries = static_cast<int>(entries);
        return;
    }
    for (fem3d_Dof* rest = d; rest; rest = rest->next)
        if (rest->row >= 0 && rest->row < global.num_dofs)
            global_dofs[rest->row] = rest;
    for (; d; d = d->next)
        insert_columns(*this, global, *d);
    count_entries(global);
}

void fem3d_DomainGroupList::fill_up_col(fem3d_DofList& global, fem3d_Dof*& d)
{
    if (d)
        insert_columns(*this, global, *d);
}

void fem3d_DomainGroupList::set_up_global_dof_array(fem3d_DofList& global)
{
    index_by_row(global_dofs, global);
}

// Through the band's map when global_dofs indexes the chain: a row the band
// maps to has the band's pair, so one pair means the band's alone. The
// chain holds its rows in order, so the last state-1 record has the
// largest row.
bool fem3d_DomainGroupList::mark_band_rows(fem3d_DofList& global)
{
    const fem3d_DomainGroup* band = get_grp_by_id(count - 1);
    if (!band || !has_unknowns(band) || !band->dofs->grp_global_map || !global_dofs)
        return false;
    const int* map = band->dofs->grp_global_map;
    int last_band_only = -1;
    for (int r = 0; r < band->dofs->num_dofs; ++r) {
        const int R = map[r];
        if (R < 0)
            continue;
        fem3d_Dof* d = R < global.num_dofs ? global_dofs[R] : nullptr;
        if (!d || d->row != R)
            return false; // the walk marks every band record again
        if (d->grp_pairs.size() == 1) {
            d->remesh_state = kBandOnly;
            last_band_only = std::max(last_band_only, R);
        } else {
            d->remesh_state = kSharedWithBand;
        }
    }
    if (last_band_only >= 0)
        global.fixed_row = last_band_only;
    return true;
}

void fem3d_DomainGroupList::mark_global_dof(fem3d_DofList& global)
{
    if (mark_band_rows(global))
        return;
    const int band = count - 1;
    for (fem3d_Dof* d = global.head; d; d = d->next) {
        const auto& pairs = d->grp_pairs;
        const bool in_band = std::any_of(pairs.begin(), pairs.end(),
                                         [band](const auto& p) { return p.first == band; });
        if (pairs.size() == 1 && in_band) {
            d->remesh_state = kBandOnly;
            global.fixed_row = d->row;
        } else if (pairs.size() > 1 && in_band) {
            d->remesh_state = kSharedWithBand;
        }
    }
}

void fem3d_DomainGroupList::global_dof_clear_before_remesh(fem3d_DofList& global)
{
    const int band = count - 1;
    for (fem3d_DomainGroup* g = head; g; g = g->next)
        g->merge_plan_ = fem3d_DomainGroup::MergePlan{};
    for (fem3d_Dof* d = global.head; d; d = d->next) {
        if (d->remesh_state == kBandOnly) {
            forget_entities(*d);
            for (auto& [group_id, group_dof] : d->grp_pairs)
                if (group_dof)
                    forget_entities(*group_dof);
            d->grp_pairs.clear();
        } else if (d->remesh_state == kSharedWithBand) {
            d->get_related_pts_id();
            d->get_related_egs_id();
            forget_entities(*d);
            for (auto& [group_id, group_dof] : d->grp_pairs)
                if (group_id != band && group_dof)
                    forget_entities(*group_dof);
            std::erase_if(d->grp_pairs, [band](const auto& p) { return p.first == band; });
        }
    }
}

// The kept records come first in the chain (the band's own were numbered
// last): the band's are destroyed, the new band's records are registered
// behind the kept ones.
void fem3d_DomainGroupList::global_dof_update(fem3d_DofList& global)
{
    fem3d_Dof* kept_tail = nullptr;
    int kept = 0;
    for (fem3d_Dof* d = global.head; d;) {
        fem3d_Dof* following = d->next;
        if (d->remesh_state == kBandOnly) {
            (kept_tail ? kept_tail->next : global.head) = following;
            delete d;
        } else {
            kept_tail = d;
            ++kept;
        }
        d = following;
    }
    global.tail = kept_tail;
    if (kept_tail)
        kept_tail->next = nullptr;
    else
        global.head = nullptr;
    global.num_dofs = kept;

    int counter = kept;
    fem3d_DomainGroup* band = tail;
    if (band && global.kind == 1 && sys && sys->use_direct_solver)
        gauge_new_band(mesh, band, global.bndcd, vd::separates_fixed_pieces(sys, mesh));
    if (band && band->dofs && band->dofs->grp_global_map)
        std::fill(band->dofs->grp_global_map, band->dofs->grp_global_map + band->dofs->num_dofs,
                  -1);
    for (fem3d_Dof* d = band && band->dofs && band->dofs->num_dofs > 0 ? band->dofs->head : nullptr;
         d; d = d->next) {
        fem3d_Dof* group_dof = d;
        fem3d_Dof* made = nullptr;
        band->register_groupdof_global(group_dof, made, global, counter);
        if (made)
            made->remesh_state = kBandOnly;
    }
    global.num_dofs = counter;
    set_up_global_dof_array(global);
}

void fem3d_DomainGroupList::fill_up_global_dof_remesh(fem3d_DofList& global)
{
    for (fem3d_Dof* d = global.head; d; d = d->next)
        if (d->remesh_state == kSharedWithBand)
            d->reset_col();
    for (fem3d_Dof* d = global.head; d; d = d->next)
        if (d->remesh_state == kBandOnly || d->remesh_state == kSharedWithBand)
            insert_columns(*this, global, *d);
    count_entries(global);
}

// The remembered boundary ids find their entities in the newest part mesh
// (the main mesh when none is stored).
void fem3d_DomainGroupList::recover_dof_points_link_on_remesh_boundary(fem3d_DofList& global)
{
    const Fem3d_Mesh* part = mesh && !mesh->part_meshes.empty() ? mesh->part_meshes.back() : mesh;
    std::unordered_map<int, fem3d_Point*> points;
    std::unordered_map<int, fem3d_Edge*> edges;
    for (fem3d_Point* p = part && part->points ? part->points->head : nullptr; p; p = p->next)
        points.emplace(p->id, p);
    for (fem3d_Edge* e = part && part->edges ? part->edges->head : nullptr; e; e = e->next)
        edges.emplace(e->id, e);
    for (fem3d_Dof* d = global.head; d; d = d->next) {
        if (d->remesh_state != kSharedWithBand)
            continue;
        for (const int id : d->related_pts_id)
            if (auto at = points.find(id); at != points.end()) {
                at->second->link_to_dof(d, d->row);
                for (auto& [group_id, group_dof] : d->grp_pairs)
                    if (group_dof)
                        group_dof->add_pt(at->second);
            }
        for (const int id : d->related_egs_id)
            if (auto at = edges.find(id); at != edges.end()) {
                at->second->link_to_dof(d, d->row);
                for (auto& [group_id, group_dof] : d->grp_pairs)
                    if (group_dof)
                        group_dof->add_eg(at->second);
            }
    }
}

void fem3d_DomainGroupList::redirect_to_global_dof(fem3d_DofList& global)
{
    vd::reset_entity_links(mesh);
    for (fem3d_Dof* d = global.head; d; d = d->next)
        vd::link_related(*d, d->row);
}
