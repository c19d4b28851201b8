// Domain groups on a box problem: a busbar in air (and a magnet slab) split
// into two or three groups, each group marked, numbered and assembled on
// its own domains, merged into one global system with one global unknown
// per shared edge. The merged solve equals the ungrouped one to rounding;
// a repair of the band's numbering (the last group rebuilt) keeps every
// row outside the band and the same answer.
#include "assembly_fixture.h"

#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainGroup.h"
#include "fem3d_DomainGroupList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"
#include "fem_Source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using voluna_test::BoxProblem;

constexpr int kVectorPotentialTables = 1;

double centre(const fem3d_Element* el, int axis)
{
    double c = 0.0;
    for (int k = 0; k < 4; ++k)
        c += (axis == 0   ? el->vertices[k]->x
              : axis == 1 ? el->vertices[k]->y
                          : el->vertices[k]->z) /
             4.0;
    return c;
}

// A square bar along z carrying J (domain 2) with a magnet slab (domain 4)
// beside it, in air split at x = 0.5 (domains 1 and 3); n x A = 0 on the
// sides given.
struct GroupedBox {
    BoxProblem p;
    fem_Source current{3}, magnetisation{3};
    std::map<int, fem3d_Domain*> domain;

    GroupedBox(int n, std::vector<int> sides) : p(n, 1.0, 1.0, 2)
    {
        p.sys.formulation = 1;
        auto in_bar = [](const fem3d_Element* el) {
            return std::fabs(centre(el, 0) - 0.5) < 0.25 && std::fabs(centre(el, 1) - 0.5) < 0.25;
        };
        auto in_magnet = [&](const fem3d_Element* el) {
            return !in_bar(el) && centre(el, 1) < 0.25;
        };
        domain[2] = &p.add_domain(2, in_bar);
        domain[2]->set_conductor(true);
        current.set_type(4);
        current.set_value(2, 1e6);
        domain[2]->set_source(&current);
        domain[4] = &p.add_domain(4, in_magnet);
        magnetisation.set_type(6);
        magnetisation.set_value(0, 4e5);
        magnetisation.set_value(2, 2e5);
        domain[4]->set_source(&magnetisation);
        p.material_of(*domain[4]).set_permeability(1.5);
        domain[1] = &p.add_domain(1, [](const fem3d_Element* el) {
            return el->domain == nullptr && centre(el, 0) < 0.5;
        });
        domain[3] = &p.add_domain(3);
        for (int id : {1, 2, 3})
            p.material_of(*domain[id]).set_permeability(1.0);
        for (int side : sides)
            p.add_dirichlet(side, 0.0);
        p.assign_references();
    }
    ~GroupedBox()
    {
        for (auto& [id, d] : domain)
            d->sources.clear();
    }
};

// The edge values of x by the edges' rows.
std::vector<double> edge_values(const BoxProblem& p, const std::vector<double>& x)
{
    std::vector<double> v(p.mesh->edges->count, 0.0);
    for (fem3d_Edge* e = p.mesh->edges->head; e; e = e->next)
        if (e->dof_no >= 0)
            v[e->id] = x[e->dof_no];
    return v;
}

// The ungrouped solve's edge values; entries: its pattern's entry count.
std::vector<double> ungrouped_solve(BoxProblem& p, int* entries = nullptr)
{
    fem3d_DofList list(&p.sys, p.mesh.get());
    testing::internal::CaptureStdout();
    list.edge_element_dof_initiation(&p.bc, nullptr);
    list.build_edge_element_dof();
    list.edge_element_non_zero_entries(nullptr);
    if (entries)
        *entries = list.non_zero_entries;
    Fem_Matrix m;
    voluna_test::allocate_matrix(m, list, p.sys.sys_option != 0);
    {
        fem3d_matrix_equation eq(&p.sys, p.mesh.get(), &m, list, kVectorPotentialTables);
        eq.edge_element_matrix_assembly(nullptr);
    }
    testing::internal::GetCapturedStdout();
    const std::vector<double> v = edge_values(p, voluna_test::solve(m));
    m.matrix_clear();
    return v;
}

// The groups of `split` (domain ids per group) numbered and merged into
// global; returns the merged solve's edge values.
std::vector<double> merged_solve(GroupedBox& b, fem3d_DomainGroupList& groups,
                                 fem3d_DofList& global)
{
    Fem_Matrix m;
    voluna_test::allocate_matrix(m, global, b.p.sys.sys_option != 0);
    groups.assemble_matrix_blocks(&m, &global, kVectorPotentialTables);
    const std::vector<double> v = edge_values(b.p, voluna_test::solve(m));
    m.matrix_clear();
    return v;
}

void build_groups(GroupedBox& b, fem3d_DomainGroupList& groups, fem3d_DofList& global,
                  const std::vector<std::vector<int>>& split)
{
    for (const std::vector<int>& ids : split) {
        auto* g = new fem3d_DomainGroup;
        for (int id : ids)
            g->domains.push_back(b.domain.at(id));
        groups.build_domaingroup_list(g);
    }
    global.kind = 1;
    testing::internal::CaptureStdout();
    groups.matrix_rhs_update_markers_identification();
    groups.initial_group_doflist_matrix_edgeelements(&b.p.bc, kVectorPotentialTables, -1.0);
    groups.build_global_dof(global, &b.p.bc);
    groups.fill_up_global_dof(global);
    groups.mark_global_dof(global);
    testing::internal::GetCapturedStdout();
}

double largest(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

void expect_same(const std::vector<double>& a, const std::vector<double>& b)
{
    ASSERT_EQ(a.size(), b.size());
    const double scale = largest(a);
    ASSERT_GT(scale, 0.0);
    for (std::size_t k = 0; k < a.size(); ++k)
        ASSERT_NEAR(a[k], b[k], 1e-10 * scale) << "edge " << k;
}

// B = curl A of every element from edge values.
std::vector<double> flux_densities(const BoxProblem& p, std::vector<double> edge)
{
    std::vector<double> b;
    for (fem3d_Element* el = p.mesh->elements->head; el; el = el->next) {
        double v[3];
        el->tetra->curl_field(v, 0.0, 0.0, 0.0, edge.data(), nullptr);
        b.insert(b.end(), v, v + 3);
    }
    return b;
}

struct SplitCase {
    const char* name;
    std::vector<std::vector<int>> split;
    std::vector<int> sides;
    int sys_option;
};

const SplitCase kSplits[] = {
    {"bar | air and magnet", {{2}, {1, 3, 4}}, {1, 2, 3, 4, 5, 6}, 1},
    {"air and magnet | bar", {{1, 3, 4}, {2}}, {1, 2, 3, 4, 5, 6}, 1},
    {"four groups, natural top and bottom", {{2}, {4}, {1}, {3}}, {1, 2, 3, 4}, 1},
    {"three groups, coordinate storage", {{1}, {2, 4}, {3}}, {1, 2, 3, 4, 5, 6}, 0},
    // Two separate fixed pieces: the tree joins them by one path.
    {"two groups, fixed top and bottom apart", {{2}, {1, 3, 4}}, {5, 6}, 1},
};

} // namespace

TEST(DomainGroups, MergedGroupSystemSolvesAsTheUngroupedOne)
{
    for (const SplitCase& c : kSplits) {
        SCOPED_TRACE(c.name);
        GroupedBox b(4, c.sides);
        b.p.sys.sys_option = static_cast<std::uint8_t>(c.sys_option);
        int ungrouped_entries = 0;
        const std::vector<double> reference = ungrouped_solve(b.p, &ungrouped_entries);
        int ungrouped_rows = 0;
        for (fem3d_Edge* e = b.p.mesh->edges->head; e; e = e->next)
            ungrouped_rows += e->dof_no >= 0;

        fem3d_DomainGroupList groups(&b.p.sys, b.p.mesh.get());
        fem3d_DofList global(&b.p.sys, b.p.mesh.get());
        build_groups(b, groups, global, c.split);
        EXPECT_EQ(global.num_dofs, ungrouped_rows);
        // An edge between two groups is one global unknown standing for
        // both groups' records, each mapped to its row.
        int shared = 0;
        for (fem3d_Dof* d = global.head; d; d = d->next) {
            shared += d->grp_pairs.size() > 1;
            for (const auto& [id, group_dof] : d->grp_pairs)
                ASSERT_EQ(groups.get_grp_by_id(id)->dofs->grp_global_map[group_dof->row], d->row);
        }
        EXPECT_GT(shared, 0);
        // Every coupled pair once: no column twice in a record, and the
        // ungrouped pattern's entry count.
        for (const fem3d_Dof* d = global.head; d; d = d->next) {
            std::vector<int> cols(d->col, d->col + d->ncol);
            std::sort(cols.begin(), cols.end());
            ASSERT_EQ(std::adjacent_find(cols.begin(), cols.end()), cols.end()) << "row " << d->row;
        }
        EXPECT_EQ(global.non_zero_entries, ungrouped_entries);
        EXPECT_EQ(groups.get_grp_by_id(static_cast<int>(c.split.size())), nullptr);
        expect_same(reference, merged_solve(b, groups, global));
    }
}

// Without a direct solve there is no tree gauge: the global unknowns are
// the free edges of the whole mesh's marking, one each, and the merged
// pattern has the ungrouped one's entries.
TEST(DomainGroups, WithoutATreeGaugeEveryFreeEdgeIsOneGlobalUnknown)
{
    for (const SplitCase& c : kSplits) {
        SCOPED_TRACE(c.name);
        GroupedBox b(4, c.sides);
        b.p.sys.sys_option = static_cast<std::uint8_t>(c.sys_option);
        b.p.sys.use_direct_solver = false;
        std::vector<bool> free_edge(b.p.mesh->edges->count, false);
        int ungrouped_entries = 0;
        {
            fem3d_DofList list(&b.p.sys, b.p.mesh.get());
            testing::internal::CaptureStdout();
            list.edge_element_dof_initiation(&b.p.bc, nullptr);
            list.build_edge_element_dof();
            list.edge_element_non_zero_entries(nullptr);
            testing::internal::GetCapturedStdout();
            ungrouped_entries = list.non_zero_entries;
            for (fem3d_Edge* e = b.p.mesh->edges->head; e; e = e->next)
                free_edge[e->id] = e->dof_no >= 0;
        }
        fem3d_DomainGroupList groups(&b.p.sys, b.p.mesh.get());
        fem3d_DofList global(&b.p.sys, b.p.mesh.get());
        build_groups(b, groups, global, c.split);
        std::vector<int> edges_of_row(global.num_dofs, 0);
        for (fem3d_Edge* e = b.p.mesh->edges->head; e; e = e->next) {
            ASSERT_EQ(e->dof_no >= 0, free_edge[e->id]) << "edge " << e->id;
            if (e->dof_no >= 0) {
                ASSERT_LT(e->dof_no, global.num_dofs) << "edge " << e->id;
                ++edges_of_row[e->dof_no];
            }
        }
        EXPECT_EQ(std::count(edges_of_row.begin(), edges_of_row.end(), 1), global.num_dofs);
        EXPECT_EQ(global.non_zero_entries, ungrouped_entries);
    }
}

// The merge takes the groups' markings only with the boundary list they
// were marked with; with another list (the same entries) it marks the whole
// mesh again, and both ways give every edge the same global row.
TEST(DomainGroups, TakingTheGroupsMarkingsNumbersAsMarkingTheWholeMesh)
{
    for (const SplitCase& c : kSplits) {
        SCOPED_TRACE(c.name);
        GroupedBox b(4, c.sides);
        b.p.sys.sys_option = static_cast<std::uint8_t>(c.sys_option);
        fem3d_DomainGroupList groups(&b.p.sys, b.p.mesh.get());
        fem3d_DofList global(&b.p.sys, b.p.mesh.get());
        build_groups(b, groups, global, c.split);
        std::vector<int> taken(b.p.mesh->edges->count);
        for (fem3d_Edge* e = b.p.mesh->edges->head; e; e = e->next)
            taken[e->id] = e->dof_no;
        const int taken_entries = global.non_zero_entries;

        fem3d_BndcdList same_entries;
        for (const fem3d_Dirichlet* d = b.p.bc.dirichlet.head; d; d = d->next) {
            auto* copy = new fem3d_Dirichlet;
            copy->id = d->id;
            copy->value = d->value;
            same_entries.dirichlet.append(copy);
        }
        fem3d_DofList marked(&b.p.sys, b.p.mesh.get());
        marked.kind = 1;
        testing::internal::CaptureStdout();
        groups.build_global_dof(marked, &same_entries);
        groups.fill_up_global_dof(marked);
        const std::string printed = testing::internal::GetCapturedStdout();
        same_entries.delete_bndcd_list();
        // The whole mesh was marked: its marking prints the Dirichlet count.
        EXPECT_NE(printed.find("excluded dirichlet edge"), std::string::npos);
        for (fem3d_Edge* e = b.p.mesh->edges->head; e; e = e->next)
            ASSERT_EQ(e->dof_no >= 0 ? e->dof_no : -1, taken[e->id] >= 0 ? taken[e->id] : -1)
                << "edge " << e->id;
        EXPECT_EQ(marked.non_zero_entries, taken_entries);
    }
}

// The edge marking of a group and of the whole mesh, against its rules: an
// edge is free when a kept element of the walk has it and it is off the
// Dirichlet sides; a facet too, unless a kept nonlinear element has it.
TEST(DomainGroups, MarkingFreesTheTakenElementsEdgesAndFacetsOffTheDirichletSides)
{
    GroupedBox b(3, {1, 4});
    b.p.sys.use_direct_solver = false;
    b.domain.at(3)->set_nonlinear();
    b.p.mesh->elements->head->excluded = 1;
    fem3d_DomainGroup air;
    air.domains = {b.domain.at(1), b.domain.at(2)};
    auto dirichlet = [&](int ref) { return ref == 1 || ref == 4; };
    for (fem3d_DomainGroup* g : {static_cast<fem3d_DomainGroup*>(nullptr), &air}) {
        SCOPED_TRACE(g ? "group" : "whole mesh");
        std::map<const fem3d_Edge*, int> edge;
        std::map<const fem3d_Facet*, int> facet;
        std::map<const fem3d_Facet*, bool> in_nonlinear;
        for (fem3d_Element* el = b.p.mesh->elements->head; el; el = el->next) {
            const bool taken = !el->excluded && (!g || g->contains_domain(el->domain));
            for (int k = 0; k < el->n_edges; ++k)
                edge[el->edges[k]] |= taken && !dirichlet(el->edges[k]->ref);
            for (int k = 0; k < el->n_facets; ++k) {
                facet[el->facets[k]] |= taken && !dirichlet(el->facets[k]->ref);
                in_nonlinear[el->facets[k]] =
                    in_nonlinear[el->facets[k]] || (!el->excluded && el->domain->is_nonlinear());
            }
        }
        fem3d_DofList list(&b.p.sys, b.p.mesh.get());
        testing::internal::CaptureStdout();
        list.edge_element_dof_initiation(&b.p.bc, g);
        testing::internal::GetCapturedStdout();
        int free_edges = 0, free_facets = 0;
        for (fem3d_Edge* e = b.p.mesh->edges->head; e; e = e->next) {
            ASSERT_EQ(e->dof_no, edge[e] ? -1 : -2) << "edge " << e->id;
            free_edges += edge[e];
        }
        for (fem3d_Facet* f = b.p.mesh->facets->head; f; f = f->next) {
            const int expected = facet[f] && !in_nonlinear[f] ? -1 : -2;
            ASSERT_EQ(f->dof_no[0], expected) << "facet " << f->id;
            ASSERT_EQ(f->dof_no[1], expected) << "facet " << f->id;
            free_facets += expected == -1;
        }
        EXPECT_GT(free_edges, 0);
        EXPECT_GT(free_facets, 0);
    }
}

// The band's numbering repair on a band meshed "again" as it was: the
// unknowns outside the band keep their rows, the band's own are numbered
// after them with a new tree gauge, and the merged system gives the same
// field (A itself may differ by the gradient the new band tree picks).
TEST(DomainGroups, BandRenumberingKeepsTheOtherRowsAndTheAnswer)
{
    // Every side fixed, and the top and bottom alone: two pieces, which the
    // band's new branches join again where the kept tree joined them through it.
    for (const std::vector<int>& sides :
         {std::vector<int>{1, 2, 3, 4, 5, 6}, std::vector<int>{5, 6}}) {
        SCOPED_TRACE(sides.size());
        GroupedBox b(4, sides);
        const std::vector<double> reference = ungrouped_solve(b.p);
        fem3d_DomainGroupList groups(&b.p.sys, b.p.mesh.get());
        fem3d_DofList global(&b.p.sys, b.p.mesh.get());
        build_groups(b, groups, global, {{2}, {1, 3}, {4}});
        std::map<const fem3d_Dof*, int> rows_outside_band;
        int band_only = 0;
        for (fem3d_Dof* d = global.head; d; d = d->next) {
            if (d->remesh_state == 1)
                ++band_only;
            else
                rows_outside_band[d] = d->row;
        }
        ASSERT_GT(band_only, 0);
        const int total = global.num_dofs;

        testing::internal::CaptureStdout();
        groups.global_dof_clear_before_remesh(global);
        groups.recover_dof_points_link_on_remesh_boundary(global);
        groups.tail->build_dof_matrix_edgeelements(&b.p.sys, b.p.mesh.get(), &b.p.bc,
                                                   kVectorPotentialTables);
        groups.redirect_to_global_dof(global);
        groups.global_dof_update(global);
        groups.fill_up_global_dof_remesh(global);
        testing::internal::GetCapturedStdout();

        EXPECT_EQ(global.num_dofs, total);
        int kept = 0;
        for (fem3d_Dof* d = global.head; d; d = d->next) {
            if (auto at = rows_outside_band.find(d); at != rows_outside_band.end()) {
                EXPECT_EQ(d->row, at->second);
                ++kept;
            } else {
                EXPECT_EQ(d->remesh_state, 1);
                EXPECT_GE(d->row, total - band_only);
            }
        }
        EXPECT_EQ(kept, static_cast<int>(rows_outside_band.size()));
        expect_same(flux_densities(b.p, reference),
                    flux_densities(b.p, merged_solve(b, groups, global)));
    }
}

// The motion's groups: the moving domain, the band that shares facets with
// it (its remesh flag set) and the rest; the motion list frees the groups.
TEST(DomainGroups, AMotionSplitsItsMovingDomainsTheirBandAndTheRest)
{
    BoxProblem p(3, 1.0, 1.0, 2);
    auto in_slab = [](double lo, double hi) {
        return
            [lo, hi](const fem3d_Element* el) { return centre(el, 0) > lo && centre(el, 0) < hi; };
    };
    fem3d_Domain& fixed = p.add_domain(1, in_slab(0.0, 1.0 / 3.0));
    fem3d_Domain& band = p.add_domain(3, in_slab(1.0 / 3.0, 2.0 / 3.0));
    fem3d_Domain& rotor = p.add_domain(2, in_slab(2.0 / 3.0, 1.0));
    fem3d_MotionList motions;
    auto* motion = new fem3d_Motion;
    motions.head = motions.tail = motion;
    motions.count = 1;
    motion->domains.push_back(&rotor);
    EXPECT_EQ(motion->get_remesh_domain_id(), -1);
    motion->build_mv_groups(&p.sys, p.mesh.get());
    const fem3d_DomainGroupList* groups = motion->moving_groups;
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->count, 3);
    EXPECT_EQ(groups->get_grp_by_id(0)->domains, std::vector<fem3d_Domain*>{&rotor});
    EXPECT_EQ(groups->get_grp_by_id(1)->domains, std::vector<fem3d_Domain*>{&fixed});
    EXPECT_EQ(groups->get_grp_by_id(2)->domains, std::vector<fem3d_Domain*>{&band});
    EXPECT_TRUE(band.remesh());
    EXPECT_FALSE(fixed.remesh());
    EXPECT_EQ(motion->get_remesh_domain_id(), 3);
    EXPECT_FALSE(motion->contain_dc_source_domain());
    motions.delete_motions();
}

// The Newton merge with linear groups only: the matrix is the merged one
// and the right-hand side the residual b - K x, which vanishes at the
// merged system's solution x and is b at x = 0.
TEST(DomainGroups, TheNewtonMergeOfLinearGroupsGivesTheResidual)
{
    GroupedBox b(3, {1, 2, 3, 4, 5, 6});
    fem3d_DomainGroupList groups(&b.p.sys, b.p.mesh.get());
    fem3d_DofList global(&b.p.sys, b.p.mesh.get());
    build_groups(b, groups, global, {{2}, {1, 3, 4}});
    Fem_Matrix linear;
    voluna_test::allocate_matrix(linear, global, true);
    groups.assemble_matrix_blocks(&linear, &global, kVectorPotentialTables);
    const std::vector<double> rhs(linear.rhs, linear.rhs + linear.dim);
    Fem_Matrix solved;
    voluna_test::allocate_matrix(solved, global, true);
    groups.assemble_matrix_blocks(&solved, &global, kVectorPotentialTables);
    std::vector<double> x = voluna_test::solve(solved);
    solved.matrix_clear();
    const double scale = largest(rhs);
    ASSERT_GT(scale, 0.0);
    for (const bool at_solution : {true, false}) {
        SCOPED_TRACE(at_solution ? "at the solution" : "at zero");
        if (!at_solution)
            std::fill(x.begin(), x.end(), 0.0);
        Fem_Matrix newton;
        voluna_test::allocate_matrix(newton, global, true);
        groups.assemble_matrix_blocks_nl(&linear, &newton, &global, x.data());
        for (int k = 0; k < linear.size; ++k)
            ASSERT_EQ(newton.terms[k], linear.terms[k]);
        for (int r = 0; r < linear.dim; ++r) {
            ASSERT_EQ(newton.diagonal[r], linear.diagonal[r]);
            ASSERT_NEAR(newton.rhs[r], at_solution ? 0.0 : rhs[r], 1e-9 * scale) << "row " << r;
        }
        newton.matrix_clear();
    }
    linear.matrix_clear();
}
