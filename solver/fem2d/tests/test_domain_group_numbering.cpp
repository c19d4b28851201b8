// Global numbering across domain groups: interface points carry one global
// dof, the global pattern is the union of the group patterns (the pattern
// of the whole mesh), and after the last group is rebuilt the untouched
// groups keep their numbers.
#include "support/mesh_fixtures.h"

#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace mesh_fixtures;

namespace {

using PointPairs = std::set<std::pair<int, int>>;

// Numbers a group's dofs as build_dof_matrix does, without the matrix.
void number_group(fem2d_DomainGroup& g, Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_BndcdList* bc)
{
    g.delete_matrix_system();
    g.set_doflist(new fem2d_DofList(sys, mesh));
    g.dofs->vector_potential_dof_initiation(bc, &g);
    g.dofs->build_vector_potential_dof();
    g.dofs->vector_potential_non_zero_entries(&g);
    g.dofs->allocate_global_map();
}

// The pattern as unordered pairs of point ids, read through the points of
// each dof: independent of the numbering.
PointPairs point_pairs(fem2d_DofList& list)
{
    PointPairs pairs;
    for (const fem2d_Dof* d = list.head; d; d = d->next) {
        for (int k = 0; k < d->row_count; ++k) {
            const fem2d_Dof* other = list.find_dof(d->row[k]);
            if (!other)
                continue;
            for (const fem2d_Point* p : d->points)
                for (const fem2d_Point* q : other->points)
                    pairs.emplace(std::min(p->id, q->id), std::max(p->id, q->id));
        }
    }
    return pairs;
}

void expect_upper_and_unique(const fem2d_DofList& list, bool symmetric)
{
    int sum = 0;
    for (const fem2d_Dof* d = list.head; d; d = d->next) {
        SCOPED_TRACE(testing::Message() << "global dof " << d->number);
        EXPECT_EQ(d->row[0], d->number);
        std::set<int> seen(d->row, d->row + d->row_count);
        EXPECT_EQ(static_cast<int>(seen.size()), d->row_count) << "columns are unique";
        for (int k = 1; symmetric && k < d->row_count; ++k)
            EXPECT_GT(d->row[k], d->number);
        sum += d->row_count;
    }
    EXPECT_EQ(list.n_non_zero, sum);
}

// A strip [0, n] x [0, 1] of n unit cells (each split into `split`
// columns), cell i in domain i + 1; groups are sets of domain ids in list
// order.
struct GroupedStrip {
    std::unique_ptr<Fem2d_Mesh> mesh;
    Fem2d_Sys sys{0, "group_case"};
    fem2d_BndcdList bc;
    fem2d_DomainGroupList groups{&sys, nullptr};
    std::vector<double> nodal; // the Dirichlet values land here

    GroupedStrip(int n_cells, const std::vector<std::vector<int>>& group_domains, bool symmetric,
                 int split = 1)
        : mesh(make_rectangle(n_cells * split, 2, 0.0, 0.0, n_cells, 1.0))
    {
        sys.problem_type = 2;
        sys.sys_option = symmetric ? 1 : 0;
        sys.verbose = false;
        groups.mesh = mesh.get();
        nodal.assign(mesh->points->count, 0.0);
        mesh->points->solution = nodal.data();
        std::vector<DomainSpec> specs;
        for (int i = 0; i < n_cells; ++i)
            specs.emplace_back(i + 1);
        add_domains(*mesh, specs);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            const double xc = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0;
            t->domain_index = static_cast<int>(xc) + 1;
        }
        bind_domains(*mesh);
        auto* d = new fem2d_Dirichlet; // A = 0 on the left side
        d->id = kLeft;
        bc.add_dirichlet(d);
        for (const std::vector<int>& ids : group_domains) {
            auto* g = new fem2d_DomainGroup;
            for (const int id : ids)
                g->domains.push_back(mesh->domains->get_domain_by_id(id));
            groups.build_domaingroup_list(g);
        }
    }
    ~GroupedStrip()
    {
        mesh->points->solution = nullptr;
        bc.delete_bndcd_list();
    }

    void number_groups()
    {
        for (fem2d_DomainGroup* g = groups.head; g; g = g->next)
            number_group(*g, &sys, mesh.get(), &bc);
    }
    PointPairs whole_mesh_pairs()
    {
        fem2d_DofList whole(&sys, mesh.get());
        whole.vector_potential_dof_initiation(&bc, nullptr);
        whole.build_vector_potential_dof();
        whole.vector_potential_non_zero_entries(nullptr);
        return point_pairs(whole);
    }
    fem2d_Point* point_at(double x, double y) const
    {
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (p->x == x && p->y == y)
                return p;
        return nullptr;
    }
};

} // namespace

// Two groups meeting on the line x = 1: each interface point's global dof
// lists both groups, and both maps send their local dof there. Group 0's
// dofs come first, in group-0 order.
TEST(GlobalDofs, InterfacePointsCarryOneDofWithTwoPairs)
{
    GroupedStrip strip(2, {{1}, {2}}, true);
    strip.number_groups();
    fem2d_DofList global(&strip.sys, strip.mesh.get());
    strip.groups.build_global_dof(global, &strip.bc);

    fem2d_DomainGroup* g0 = strip.groups.get_grp_by_id(0);
    fem2d_DomainGroup* g1 = strip.groups.get_grp_by_id(1);
    int n = 0;
    for (const fem2d_Dof* d = g0->dofs->head; d; d = d->next, ++n)
        EXPECT_EQ(g0->dofs->global_map[d->number], d->number) << "group 0 keeps its numbers";
    // Points: 3 x 3 on x = 0, 1, 2; the left column is fixed.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(global.num_dofs(), 3 + 3);
    for (const double y : {0.0, 0.5, 1.0}) {
        const fem2d_Point* p = strip.point_at(1.0, y);
        ASSERT_NE(p, nullptr);
        const fem2d_Dof* shared = *p->current_dof;
        ASSERT_NE(shared, nullptr);
        ASSERT_EQ(shared->group_dofs.size(), 2u) << "y = " << y;
        EXPECT_EQ(shared->group_dofs[0].first, 0);
        EXPECT_EQ(shared->group_dofs[1].first, 1);
        EXPECT_EQ(g0->dofs->global_map[shared->group_dofs[0].second->number], shared->number);
        EXPECT_EQ(g1->dofs->global_map[shared->group_dofs[1].second->number], shared->number);
    }
    for (const double y : {0.0, 0.5, 1.0})
        EXPECT_GE(*strip.point_at(2.0, y)->current_dof_number, 3) << "group 1's own dofs follow";
}

// Two and three groups (also out of domain order) give the pattern of the
// whole mesh, under both storage modes; with symmetric storage a group
// entry whose mapped column is smaller lands in the lower row.
TEST(GlobalDofs, GroupedPatternEqualsTheWholeMeshPattern)
{
    const std::vector<std::vector<std::vector<int>>> splits = {
        {{1, 2}, {3}},
        {{1}, {2}, {3}},
        {{3}, {1}, {2}},
    };
    for (const bool symmetric : {true, false}) {
        for (const auto& split : splits) {
            SCOPED_TRACE(testing::Message()
                         << (symmetric ? "symmetric" : "coordinate") << ", " << split.size()
                         << " groups, first group domain " << split[0][0]);
            GroupedStrip strip(3, split, symmetric);
            strip.number_groups();
            fem2d_DofList global(&strip.sys, strip.mesh.get());
            strip.groups.build_global_dof(global, &strip.bc);
            strip.groups.fill_up_global_dof(global);
            expect_upper_and_unique(global, symmetric);
            EXPECT_EQ(global.num_dofs(), 3 * 3);
            const PointPairs grouped = point_pairs(global);
            EXPECT_EQ(grouped, strip.whole_mesh_pairs());
        }
    }
}

// The remesh path with the band (the last group) in the middle: the band's
// own dofs are dropped and renumbered behind the kept ones, the other
// groups keep their numbers, and the repaired pattern is that of the
// changed mesh (one diagonal of the band flipped).
TEST(GlobalDofs, RemeshOfTheLastGroupKeepsTheOtherNumbers)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric" : "coordinate");
        GroupedStrip strip(3, {{1}, {3}, {2}}, symmetric);
        strip.number_groups();
        fem2d_DofList global(&strip.sys, strip.mesh.get());
        strip.groups.build_global_dof(global, &strip.bc);
        strip.groups.fill_up_global_dof(global);
        strip.groups.mark_global_dof(global);

        std::map<int, int> before; // point id -> global number
        for (const fem2d_Point* p = strip.mesh->points->head; p; p = p->next)
            before[p->id] = *p->current_dof_number;
        // Band-only points: x = 1.5 does not exist; the band cell [1, 2] has
        // no interior column, so its own dofs are none. Points at x = 1 and
        // x = 2 are shared (mark 2).
        int shared = 0;
        for (const fem2d_Dof* d = global.head; d; d = d->next)
            shared += d->remesh_mark == 2;
        EXPECT_EQ(shared, 6);

        strip.groups.global_dof_clear_before_remesh(global);
        // The "remesh": flip the band's lower diagonal (1,0)-(2,0.5) to (2,0)-(1,0.5).
        fem2d_Triangle* lower[2] = {triangle_by_id(*strip.mesh, 2), triangle_by_id(*strip.mesh, 3)};
        fem2d_Point* a = strip.point_at(1.0, 0.0);
        fem2d_Point* b = strip.point_at(2.0, 0.0);
        fem2d_Point* c = strip.point_at(1.0, 0.5);
        fem2d_Point* d = strip.point_at(2.0, 0.5);
        lower[0]->points[0] = a, lower[0]->points[1] = b, lower[0]->points[2] = c;
        lower[1]->points[0] = b, lower[1]->points[1] = c, lower[1]->points[2] = d;
        strip.groups.recover_dof_points_link_on_remesh_boundary(global);
        number_group(*strip.groups.tail, &strip.sys, strip.mesh.get(), &strip.bc);
        strip.groups.redirect_to_global_dof(global);
        strip.groups.global_dof_update(global);
        strip.groups.fill_up_global_dof_remesh(global);

        for (const fem2d_Point* p = strip.mesh->points->head; p; p = p->next)
            if (before[p->id] >= 0) {
                EXPECT_EQ(*p->current_dof_number, before[p->id]) << "point " << p->id;
            }
        EXPECT_EQ(global.num_dofs(), 9);
        expect_upper_and_unique(global, symmetric);
        const PointPairs repaired = point_pairs(global);
        EXPECT_TRUE(repaired.count({std::min(b->id, c->id), std::max(b->id, c->id)}));
        EXPECT_FALSE(repaired.count({std::min(a->id, d->id), std::max(a->id, d->id)}));
        EXPECT_EQ(repaired, strip.whole_mesh_pairs());
    }
}

// A band with interior points: its own dofs are numbered last, dropped on
// the remesh and renumbered from the count of the kept dofs.
TEST(GlobalDofs, RemeshRenumbersTheBandsOwnDofsBehindTheKeptOnes)
{
    GroupedStrip strip(3, {{1}, {3}, {2}}, true, 2);
    strip.number_groups();
    fem2d_DofList global(&strip.sys, strip.mesh.get());
    strip.groups.build_global_dof(global, &strip.bc);
    strip.groups.fill_up_global_dof(global);
    strip.groups.mark_global_dof(global);
    // 7 x 3 points, the left column fixed: 18 dofs; x = 1.5 is the band's own.
    ASSERT_EQ(global.num_dofs(), 18);
    EXPECT_EQ(global.last_group_dof, 17);
    std::map<int, int> before;
    for (const fem2d_Point* p = strip.mesh->points->head; p; p = p->next)
        before[p->id] = *p->current_dof_number;

    strip.groups.global_dof_clear_before_remesh(global);
    strip.groups.recover_dof_points_link_on_remesh_boundary(global);
    number_group(*strip.groups.tail, &strip.sys, strip.mesh.get(), &strip.bc);
    strip.groups.redirect_to_global_dof(global);
    strip.groups.global_dof_update(global);
    strip.groups.fill_up_global_dof_remesh(global);

    EXPECT_EQ(global.num_dofs(), 18);
    for (const fem2d_Point* p = strip.mesh->points->head; p; p = p->next) {
        if (p->x == 1.5) {
            EXPECT_GE(*p->current_dof_number, 15) << "renumbered behind the 15 kept dofs";
        } else if (before[p->id] >= 0) {
            EXPECT_EQ(*p->current_dof_number, before[p->id]) << "point " << p->id;
        }
    }
    for (const fem2d_Dof* d = global.head; d; d = d->next)
        EXPECT_EQ(d->remesh_mark == 1, d->number >= 15) << "dof " << d->number;
    expect_upper_and_unique(global, true);
    EXPECT_EQ(point_pairs(global), strip.whole_mesh_pairs());
}
