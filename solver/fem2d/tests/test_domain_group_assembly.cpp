// The global system assembled from domain-group blocks equals the system
// of the whole mesh (matrix entries compared by point pairs, solutions by
// point), in both storage modes; the right-hand-side update, the Newton
// residual of linear groups and the release of a rebuilt group's matrices.
#include "support/mesh_fixtures.h"

#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "fem_Material.h"
#include "fem_Source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr int kCurrentDensity = 4;

using Entries = std::map<std::pair<int, int>, double>; // (point id, point id) -> value

// A Fem_Matrix frees nothing itself.
struct MatrixGuard {
    Fem_Matrix matrix;
    ~MatrixGuard()
    {
        matrix.matrix_clear();
        matrix.matrix2_clear();
    }
};

void size_matrix(Fem_Matrix& m, const fem2d_DofList& list, bool symmetric)
{
    const int n = list.num_dofs();
    if (symmetric) {
        m.initiation(n, list.non_zero_entries() - n);
    } else {
        m.initiation_COO(n, list.non_zero_entries());
    }
}

// The stored matrix (value set 1 or 2) as entries between point ids, both
// triangles of a symmetric matrix written out.
Entries point_entries(const Fem_Matrix& m, const fem2d_DofList& list, int set = 1)
{
    const double* diag = set == 1 ? m.diagonal : m.diagonal2;
    const double* values = set == 1 ? m.terms : m.terms2;
    std::vector<int> point_of(static_cast<std::size_t>(list.num_dofs()), -1);
    for (const fem2d_Dof* d = list.head; d; d = d->next)
        if (!d->points.empty())
            point_of[static_cast<std::size_t>(d->number)] = d->points.front()->id;
    Entries e;
    auto add = [&](int i, int j, double v) {
        if (v != 0.0)
            e[{point_of[i], point_of[j]}] += v;
    };
    for (int i = 0; i < m.dim; ++i) {
        if (!m.coo)
            add(i, i, diag[i]);
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k) {
            add(i, m.col_index[k], values[k]);
            if (!m.coo)
                add(m.col_index[k], i, values[k]);
        }
    }
    return e;
}

std::map<int, double> point_rhs(const Fem_Matrix& m, const fem2d_DofList& list)
{
    std::map<int, double> r;
    for (const fem2d_Dof* d = list.head; d; d = d->next)
        r[d->points.front()->id] = m.rhs[d->number];
    return r;
}

std::map<int, double> solve_by_point(Fem_Matrix& m, const fem2d_DofList& list)
{
    std::vector<double> x(static_cast<std::size_t>(list.num_dofs()), 0.0);
    fem_MSolver solver;
    solver.solver(&m, x.data(), nullptr, true, 0, nullptr, 1e-15, 1000, 1, 0, false);
    std::map<int, double> by_point;
    for (const fem2d_Dof* d = list.head; d; d = d->next)
        by_point[d->points.front()->id] = x[static_cast<std::size_t>(d->number)];
    return by_point;
}

// Relative agreement of two assemblies of the same system: both sum the
// same element contributions in different orders (a few roundings each).
constexpr double kSameSums = 1e-12;

void expect_entries_near(const Entries& a, const Entries& b, double scale)
{
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [key, v] : a) {
        const auto it = b.find(key);
        ASSERT_NE(it, b.end()) << "points " << key.first << ", " << key.second;
        EXPECT_NEAR(v, it->second, kSameSums * scale)
            << "points " << key.first << ", " << key.second;
    }
}

// A magnetostatic strip [0, 3] x [0, 1] of three unit cells (domains 1, 2,
// 3 with relative permeabilities 1, 5, 2), a current density in domain 2,
// A = 1e-3 on the left side and 0 on the right.
struct Strip {
    Fem2d_Sys sys{0, "group_assembly"}; // formulation 0: the reluctivity form of A
    std::unique_ptr<Fem2d_Mesh> mesh = make_rectangle(6, 3, 0.0, 0.0, 3.0, 1.0);
    std::vector<std::unique_ptr<fem_Material>> materials;
    std::unique_ptr<fem_Source> source = std::make_unique<fem_Source>(2);
    std::vector<double> nodal, nodal_imag, edge;
    fem2d_BndcdList bc;

    explicit Strip(bool symmetric)
    {
        sys.problem_type = 2;
        sys.sys_option = symmetric ? 1 : 0;
        sys.verbose = false;
        nodal.assign(mesh->points->count, 0.0);
        nodal_imag.assign(mesh->points->count, 0.0);
        edge.assign(mesh->edges->count, 0.0);
        mesh->points->solution = nodal.data();
        mesh->points->solution_imag = nodal_imag.data();
        mesh->edges->solution = edge.data();
        std::vector<DomainSpec> specs;
        for (const double mu : {1.0, 5.0, 2.0}) {
            materials.push_back(std::make_unique<fem_Material>(2));
            materials.back()->set_permeability(mu);
            specs.emplace_back(static_cast<int>(materials.size()), materials.back().get());
        }
        add_domains(*mesh, specs);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            const double xc = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0;
            t->domain_index = static_cast<int>(xc) + 1;
        }
        bind_domains(*mesh);
        source->set_type(kCurrentDensity);
        source->set_value(1e5);
        mesh->domains->get_domain_by_id(2)->set_source(source.get());
        for (const auto& [ref, value] : {std::pair{kLeft, 1e-3}, std::pair{kRight, 0.0}}) {
            auto* d = new fem2d_Dirichlet;
            d->id = ref;
            d->set_value(value);
            bc.add_dirichlet(d);
        }
    }
    ~Strip()
    {
        mesh->points->solution = nullptr;
        mesh->points->solution_imag = nullptr;
        mesh->edges->solution = nullptr;
        bc.delete_bndcd_list();
    }

    bool symmetric() const { return sys.sys_option != 0; }

    // The whole mesh in one list and one matrix.
    void assemble_whole(fem2d_DofList& list, Fem_Matrix& m)
    {
        list.vector_potential_dof_initiation(&bc, nullptr);
        list.build_vector_potential_dof();
        list.vector_potential_non_zero_entries(nullptr);
        size_matrix(m, list, symmetric());
        fem2d_matrix_equation eq(&sys, mesh.get(), &m, &list, 1, true);
        eq.vector_potential_matrix_assembly(-1.0, true, nullptr);
    }

    std::unique_ptr<fem2d_DomainGroupList> make_groups(const std::vector<std::vector<int>>& split)
    {
        auto groups = std::make_unique<fem2d_DomainGroupList>(&sys, mesh.get());
        for (const auto& ids : split) {
            auto* g = new fem2d_DomainGroup;
            for (const int id : ids)
                g->domains.push_back(mesh->domains->get_domain_by_id(id));
            groups->build_domaingroup_list(g);
        }
        return groups;
    }

    // The group blocks assembled into the global matrix.
    void assemble_grouped(fem2d_DomainGroupList& groups, fem2d_DofList& global, Fem_Matrix& m)
    {
        groups.initial_group_doflist_matrix(&bc, 1, -1.0, true);
        groups.build_global_dof(global, &bc);
        groups.fill_up_global_dof(global);
        size_matrix(m, global, symmetric());
        groups.assemble_matrix_blocks(&m, global, 1);
    }
};

} // namespace

// Two and three groups, in either storage mode, give the matrix, the
// right-hand side and the solution of the single assembly.
TEST(GroupAssembly, BlocksGiveTheWholeMeshSystemAndSolution)
{
    const std::vector<std::vector<std::vector<int>>> splits = {{{1, 2}, {3}}, {{1}, {3}, {2}}};
    for (const bool symmetric : {true, false}) {
        for (const auto& split : splits) {
            SCOPED_TRACE(testing::Message() << (symmetric ? "symmetric" : "coordinate") << ", "
                                            << split.size() << " groups");
            Strip strip(symmetric);
            MatrixGuard whole_m;
            fem2d_DofList whole(&strip.sys, strip.mesh.get());
            strip.assemble_whole(whole, whole_m.matrix);
            const Entries expected = point_entries(whole_m.matrix, whole);
            const std::map<int, double> expected_rhs = point_rhs(whole_m.matrix, whole);
            const std::map<int, double> expected_x = solve_by_point(whole_m.matrix, whole);
            double peak = 0.0;
            for (const auto& [id, v] : expected_x)
                peak = std::max(peak, std::fabs(v));
            ASSERT_GT(peak, 1e-4) << "the boundary value and the source drive a field";

            auto groups = strip.make_groups(split);
            MatrixGuard global_m;
            fem2d_DofList global(&strip.sys, strip.mesh.get());
            strip.assemble_grouped(*groups, global, global_m.matrix);
            EXPECT_EQ(global.num_dofs(), whole.num_dofs());
            EXPECT_EQ(global.non_zero_entries(), whole.non_zero_entries());

            double scale = 0.0;
            for (const auto& [key, v] : expected)
                scale = std::max(scale, std::fabs(v));
            expect_entries_near(point_entries(global_m.matrix, global), expected, scale);
            const std::map<int, double> rhs = point_rhs(global_m.matrix, global);
            double rhs_scale = 0.0;
            for (const auto& [id, v] : expected_rhs)
                rhs_scale = std::max(rhs_scale, std::fabs(v));
            for (const auto& [id, v] : expected_rhs)
                EXPECT_NEAR(rhs.at(id), v, kSameSums * rhs_scale) << "point " << id;

            const std::map<int, double> x = solve_by_point(global_m.matrix, global);
            for (const auto& [id, v] : expected_x)
                EXPECT_NEAR(x.at(id), v, 1e-9 * peak)
                    << "point " << id; // conditioning ~1e3 x kSameSums
        }
    }
}

// A changed source reaches the global right-hand side through the groups
// flagged for it; the others keep theirs.
TEST(GroupAssembly, RhsUpdateRecomputesTheFlaggedGroups)
{
    Strip strip(true);
    auto groups = strip.make_groups({{1}, {3}, {2}});
    MatrixGuard global_m;
    fem2d_DofList global(&strip.sys, strip.mesh.get());
    strip.assemble_grouped(*groups, global, global_m.matrix);
    groups->get_grp_by_id(2)->set_update_rhs(true); // the group of domain 2, with the source

    strip.source->set_value(3e5);
    groups->update_rhs(&global_m.matrix, 0);
    groups->redirect_to_global_dof(global);

    MatrixGuard whole_m;
    fem2d_DofList whole(&strip.sys, strip.mesh.get());
    strip.assemble_whole(whole, whole_m.matrix);
    const std::map<int, double> expected = point_rhs(whole_m.matrix, whole);
    const std::map<int, double> rhs = point_rhs(global_m.matrix, global);
    double scale = 0.0;
    for (const auto& [id, v] : expected)
        scale = std::max(scale, std::fabs(v));
    for (const auto& [id, v] : expected)
        EXPECT_NEAR(rhs.at(id), v, kSameSums * scale) << "point " << id;
}

// With linear groups only the Newton system is the linear matrix with the
// residual b - A x as right-hand side: zero at the solution, b at x = 0.
TEST(GroupAssembly, NewtonSystemOfLinearGroupsCarriesTheResidual)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric" : "coordinate");
        Strip strip(symmetric);
        auto groups = strip.make_groups({{1, 2}, {3}});
        MatrixGuard lin;
        fem2d_DofList global(&strip.sys, strip.mesh.get());
        strip.assemble_grouped(*groups, global, lin.matrix);
        const int n = global.num_dofs();
        std::vector<double> x(static_cast<std::size_t>(n), 0.0);
        {
            MatrixGuard copy;
            size_matrix(copy.matrix, global, symmetric);
            groups->assemble_matrix_blocks(&copy.matrix, global, 1);
            fem_MSolver solver;
            solver.solver(&copy.matrix, x.data(), nullptr, true, 0, nullptr, 1e-15, 1000, 1, 0,
                          false);
        }
        MatrixGuard newton;
        size_matrix(newton.matrix, global, symmetric);
        groups->assemble_matrix_blocks_nl(&lin.matrix, &newton.matrix, global, x.data());
        double b_scale = 0.0;
        for (int k = 0; k < n; ++k)
            b_scale = std::max(b_scale, std::fabs(lin.matrix.rhs[k]));
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(newton.matrix.rhs[k], 0.0, 1e-9 * b_scale) << "row " << k; // solve accuracy
        expect_entries_near(point_entries(newton.matrix, global), point_entries(lin.matrix, global),
                            1.0);

        std::fill(x.begin(), x.end(), 0.0);
        groups->assemble_matrix_blocks_nl(&lin.matrix, &newton.matrix, global, x.data());
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(newton.matrix.rhs[k], lin.matrix.rhs[k]);
    }
}

// Rebuilding a group releases its Newton matrix and equation with the old
// dof list they were sized for.
TEST(GroupAssembly, RebuildReleasesTheNewtonMatrix)
{
    Strip strip(true);
    auto groups = strip.make_groups({{1}, {2, 3}});
    fem2d_DomainGroup* g = groups->head;
    g->build_dof_matrix(&strip.sys, strip.mesh.get(), &strip.bc, 1, -1.0, true);
    ASSERT_NE(g->matrix(), nullptr);
    ASSERT_NE(g->matrix_equation(), nullptr);
    g->nl_mtx = new Fem_Matrix();
    g->nl_mtx->initiation(g->dofs->num_dofs(), 1);
    g->nl_mtx_eqn =
        new fem2d_matrix_equation(&strip.sys, strip.mesh.get(), g->mtx, g->dofs, 1, true);
    g->build_dof_matrix(&strip.sys, strip.mesh.get(), &strip.bc, 1, -1.0, true);
    EXPECT_EQ(g->nl_matrix(), nullptr);
    EXPECT_EQ(g->nl_mtx_eqn, nullptr);
    EXPECT_EQ(g->matrix()->dim, g->doflist()->num_dofs());
    g->delete_matrix_system();
    EXPECT_EQ(g->doflist(), nullptr);
    EXPECT_EQ(g->matrix(), nullptr);
}

// The Newton matrix follows the group matrix's storage mode; at the first
// step of linear domains it is the group matrix itself.
TEST(GroupAssembly, NewtonMatrixKeepsTheStorageMode)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric" : "coordinate");
        Strip strip(symmetric);
        auto groups = strip.make_groups({{1, 2}, {3}});
        groups->initial_group_doflist_matrix(&strip.bc, 0, -1.0, true);
        fem2d_DomainGroup* g = groups->head;
        g->set_update_nonlinear(true);
        groups->update_matrix_non_linear(1);
        ASSERT_NE(g->nl_matrix(), nullptr);
        const Fem_Matrix& nl = *g->nl_matrix();
        EXPECT_EQ(nl.coo, g->matrix()->coo);
        EXPECT_EQ(nl.symmetric, g->matrix()->symmetric);
        EXPECT_EQ(nl.dim, g->matrix()->dim);
        EXPECT_EQ(nl.size, g->matrix()->size);
        double scale = 0.0;
        for (int k = 0; k < g->matrix()->size; ++k)
            scale = std::max(scale, std::fabs(g->matrix()->terms[k]));
        expect_entries_near(point_entries(nl, *g->dofs), point_entries(*g->matrix(), *g->dofs),
                            scale);

        groups->update_matrix_non_linear(1); // the second call reuses the matrix
        EXPECT_EQ(g->nl_matrix(), &nl);
        EXPECT_EQ(groups->head->next->nl_matrix(), nullptr) << "linear groups build none";
    }
}

// The conductivity term of an eddy-current group (second value set) moves
// into the global matrix with element type 3 only.
TEST(GroupAssembly, SecondValueSetMovesWithElementTypeThree)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric" : "coordinate");
        Strip strip(symmetric);
        strip.sys.problem_type = 3;
        fem2d_Domain* conductor = strip.mesh->domains->get_domain_by_id(2);
        conductor->set_eddycurrent(1);
        conductor->set_conductor(true);
        strip.materials[1]->set_conduc(5.8e7);

        MatrixGuard whole_m;
        fem2d_DofList whole(&strip.sys, strip.mesh.get());
        whole.vector_potential_dof_initiation(&strip.bc, nullptr);
        whole.build_vector_potential_dof();
        whole.vector_potential_non_zero_entries(nullptr);
        size_matrix(whole_m.matrix, whole, symmetric);
        whole_m.matrix.initiation2(whole_m.matrix.dim, whole_m.matrix.size);
        {
            fem2d_matrix_equation eq(&strip.sys, strip.mesh.get(), &whole_m.matrix, &whole, 3,
                                     true);
            eq.eddy_current_time_term_matrix_assembly();
        }
        const Entries expected = point_entries(whole_m.matrix, whole, 2);
        ASSERT_FALSE(expected.empty());

        auto groups = strip.make_groups({{1, 3}, {2}});
        groups->identify_eddy_current_group();
        ASSERT_TRUE(groups->get_grp_by_id(1)->is_eddy_current_group());
        groups->initial_group_doflist_matrix(&strip.bc, 3, -1.0, true);
        fem2d_DofList global(&strip.sys, strip.mesh.get());
        groups->build_global_dof(global, &strip.bc);
        groups->fill_up_global_dof(global);
        for (const int element_type : {3, 1}) {
            MatrixGuard global_m;
            size_matrix(global_m.matrix, global, symmetric);
            global_m.matrix.initiation2(global_m.matrix.dim, global_m.matrix.size);
            groups->assemble_matrix_blocks(&global_m.matrix, global, element_type);
            const Entries moved = point_entries(global_m.matrix, global, 2);
            if (element_type == 1) {
                EXPECT_TRUE(moved.empty()) << "element type 1 leaves the second set alone";
                continue;
            }
            double scale = 0.0;
            for (const auto& [key, v] : expected)
                scale = std::max(scale, std::fabs(v));
            expect_entries_near(moved, expected, scale);
        }
    }
}

// A motion step rebuilds the groups flagged for it from the step's
// solution and reassembles the global matrix; without a flagged group, or
// while a group's dofs move, the global matrix is left alone.
TEST(GroupAssembly, MotionStepRebuildsTheFlaggedGroups)
{
    Strip strip(true);
    auto groups = strip.make_groups({{1}, {3}, {2}});
    MatrixGuard global_m;
    fem2d_DofList global(&strip.sys, strip.mesh.get());
    strip.assemble_grouped(*groups, global, global_m.matrix);
    fem2d_Solution step; // the step's values: the same prescribed values as the mesh's
    step.nodal_values = new double[strip.nodal.size()];
    step.edge_values = new double[strip.edge.size()];
    std::copy(strip.nodal.begin(), strip.nodal.end(), step.nodal_values);
    std::copy(strip.edge.begin(), strip.edge.end(), step.edge_values);
    const double sentinel = 12345.0;
    global_m.matrix.terms[0] = sentinel;
    groups->update_matrix_system(&global_m.matrix, global, &step);
    EXPECT_EQ(global_m.matrix.terms[0], sentinel) << "no group follows the motion";

    fem2d_DomainGroup* band = groups->tail;
    band->set_update_matrix_motion(true);
    strip.materials[1]->set_permeability(50.0); // the band's material changes with the step
    groups->head->set_update_dof_motion(true);
    groups->update_matrix_system(&global_m.matrix, global, &step);
    EXPECT_EQ(global_m.matrix.terms[0], sentinel) << "moving dofs are renumbered first";

    groups->head->set_update_dof_motion(false);
    groups->update_matrix_system(&global_m.matrix, global, &step);
    groups->redirect_to_global_dof(global);
    MatrixGuard whole_m;
    fem2d_DofList whole(&strip.sys, strip.mesh.get());
    strip.assemble_whole(whole, whole_m.matrix);
    const Entries expected = point_entries(whole_m.matrix, whole);
    double scale = 0.0;
    for (const auto& [key, v] : expected)
        scale = std::max(scale, std::fabs(v));
    expect_entries_near(point_entries(global_m.matrix, global), expected, scale);
}

// The transient formulation's domain-group Newton on linear groups: the
// first pass solves the assembled matrix, the second finds the residual
// zero, so the unknowns are the single assembly's solution (both solves
// to 1e-14 on the residual: 1e-9 of the largest value), in either storage.
TEST(GroupAssembly, TransientGroupNewtonOfLinearGroupsGivesTheWholeSolution)
{
    for (const bool symmetric : {true, false}) {
        SCOPED_TRACE(symmetric ? "symmetric" : "coordinate");
        Strip strip(symmetric);
        MatrixGuard whole_m;
        fem2d_DofList whole(&strip.sys, strip.mesh.get());
        strip.assemble_whole(whole, whole_m.matrix);
        const std::map<int, double> expected = solve_by_point(whole_m.matrix, whole);
        auto groups = strip.make_groups({{1, 2}, {3}});
        MatrixGuard lin;
        fem2d_DofList global(&strip.sys, strip.mesh.get());
        strip.assemble_grouped(*groups, global, lin.matrix);

        fem2d_Solution record;
        record.solution_vector_allocation(strip.mesh.get(), strip.sys.problem_type, nullptr);
        fem2d_MagnetoDynamicTransient f;
        f.system = &strip.sys;
        f.mesh = strip.mesh.get();
        f.solution = &record;
        testing::internal::CaptureStdout();
        f.solve_mtxeqn_nonlinear(&lin.matrix, groups.get(), global, 1e-14);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(f.num_dofs, global.num_dofs());
        double scale = 0.0;
        for (const auto& [id, v] : expected)
            scale = std::max(scale, std::fabs(v));
        for (const fem2d_Dof* d = global.head; d; d = d->next)
            EXPECT_NEAR(f.unknowns[d->number], expected.at(d->points.front()->id), 1e-9 * scale)
                << "point " << d->points.front()->id;
        EXPECT_NE(out.find("iteration 2, error"), std::string::npos) << out;
        EXPECT_EQ(out.find("iteration 3, error"), std::string::npos) << out;
        strip.mesh->points->solution = nullptr; // the record's arrays go with it
    }
}
