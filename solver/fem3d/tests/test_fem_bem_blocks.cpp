// The block machinery of the coupled boundary-element systems on small
// hand-built cases: the rows the structure makes from panel kinds, the
// block solver's layout, products and right-hand side against a dense
// system assembled here from the same blocks, BiCGSTAB and restarted GMRES
// against a direct dense solve, the Arnoldi step, the charges by panel id,
// the boundary-element unknowns and the refusals of bad structures.
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "bem_FmmTree.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "bem_PanelInteraction.h"
#include "bem_surface.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem_bem_BlockStructure.h"
#include "fem_bem_Bmatrix.h"
#include "sphere_surface.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr bem_Layout kVertex{1, 0, 0};
constexpr bem_Layout kFacet{0, 0, 1};

// Two triangles sharing the edge (1, 2), read as a surface mesh.
struct TwoTriangles {
    Fem3d_Mesh volume;
    fem3d_Parser parser{nullptr, &volume};
    bem_Mesh* mesh = nullptr;

    TwoTriangles()
    {
        std::string text = "SurfaceMesh\nNode 4\n 0 0 0 0\n 1 2 0 0\n 2 0 1 0\n 3 2 1 0\n"
                           "Element 2\n 0 TRI3LIN 0 -1 0 1 2 1\n 1 TRI3LIN 0 -1 1 3 2 3\n";
        FILE* file = fmemopen(text.data(), text.size(), "r");
        testing::internal::CaptureStdout();
        parser.read_prbmsh(file, false);
        testing::internal::GetCapturedStdout();
        std::fclose(file);
        mesh = parser.bem_mesh;
        std::vector<fem3d_Point*> points;
        for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->bem_next)
            points.push_back(p);
        for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->bem_next)
            f->set_area();
    }
};

// A dense operator of the given size over the test functions of mesh.
std::unique_ptr<bem_Matrix> dense(bem_Mesh* mesh, bem_Layout test, bem_Layout trial, int rows,
                                  int columns, const std::function<double(int, int)>& entry)
{
    auto m = std::make_unique<bem_Matrix>();
    m->test_mesh = m->trial_mesh = mesh;
    m->test_layout = test;
    m->trial_layout = trial;
    m->rows = rows;
    m->columns = columns;
    m->allocate_dense();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            m->dense_rows[i][j] = entry(i, j);
    return m;
}

// Gaussian elimination with partial pivoting of a small dense system.
std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b)
{
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        std::swap(a[c], a[p]);
        std::swap(b[c], b[p]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = c; k < n; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t k = i + 1; k < n; ++k)
            s -= a[i][k] * x[k];
        x[i] = s / a[i][i];
    }
    return x;
}

// A kind-1 system on the two triangles: row 0 the facets (flux unknowns),
// row 1 the points (potentials). Point 0 is known (2 V); points 1 .. 3 are
// unknowns 0 .. 2, facets 0 and 1 unknowns 3 and 4. Row 0 has a source.
struct HandBuilt {
    TwoTriangles t;
    fem_bem_BlockStructure structure;
    std::unique_ptr<bem_Matrix> m00, m01, m10, m11;
    std::vector<double> source{1.0, -2.0};
    double known = 2.0;
    // Unknown number of each block position: facets 0, 1, then points 0 .. 3.
    const int map[6] = {3, 4, -1, 0, 1, 2};

    HandBuilt()
    {
        bem_Mesh* mesh = t.mesh;
        m00 =
            dense(mesh, kFacet, kFacet, 2, 2, [](int i, int j) { return i == j ? 4.0 : 0.5 + i; });
        m01 = dense(mesh, kFacet, kVertex, 2, 4,
                    [](int i, int j) { return 0.25 * (i + 1) - 0.1 * j; });
        m10 = dense(mesh, kVertex, kFacet, 4, 2,
                    [](int i, int j) { return 0.3 * i - 0.2 * j + 0.1; });
        m11 = dense(mesh, kVertex, kVertex, 4, 4,
                    [](int i, int j) { return i == j ? 5.0 + i : 0.2 * (j - i); });
        int k = 0;
        for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->bem_next, ++k) {
            p->bem_id = k;
            p->bem_dof_no[0] = k == 0 ? -2 : k - 1;
        }
        k = 0;
        for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->bem_next, ++k) {
            f->bem_id = k;
            f->bem_dof_no = 3 + k;
        }
        mesh->points->solution = points_.data();
        mesh->facets->value0 = facets_.data();
        points_[0] = known;
        structure.kind = 1;
        structure.bem_mesh = mesh;
        structure.num_blocks = 2;
        structure.first_block = new fem_bem_Block;
        structure.last_block = structure.first_block->next = new fem_bem_Block;
        fem_bem_Block* r0 = structure.first_block;
        fem_bem_Block* r1 = structure.last_block;
        r1->index = 1;
        r0->partners = {0, 1};
        r0->matrices = {m00.get(), m01.get()};
        r0->sources.push_back(new double[2]{source[0], source[1]});
        r1->partners = {0, 1};
        r1->matrices = {m10.get(), m11.get()};
    }
    ~HandBuilt()
    {
        t.mesh->points->solution = nullptr;
        t.mesh->facets->value0 = nullptr;
    }

    // The block matrix entry at positions (row, column): rows 0, 1 the
    // facets, 2 .. 5 the points.
    double block_entry(int r, int c) const
    {
        const bem_Matrix* m =
            r < 2 ? (c < 2 ? m00.get() : m01.get()) : (c < 2 ? m10.get() : m11.get());
        return m->dense_rows[r < 2 ? r : r - 2][c < 2 ? c : c - 2];
    }
    // The dense system in unknown numbering, the known column moved over.
    void reference(std::vector<std::vector<double>>& a, std::vector<double>& b) const
    {
        a.assign(5, std::vector<double>(5, 0.0));
        b.assign(5, 0.0);
        for (int r = 0; r < 6; ++r) {
            if (map[r] < 0)
                continue;
            if (r < 2)
                b[map[r]] += source[r];
            for (int c = 0; c < 6; ++c) {
                if (map[c] >= 0)
                    a[map[r]][map[c]] += block_entry(r, c);
                else
                    b[map[r]] -= block_entry(r, c) * known;
            }
        }
    }

private:
    std::vector<double> points_ = std::vector<double>(4, 0.0);
    std::vector<double> facets_ = std::vector<double>(2, 0.0);
};

void expect_near(const double* x, const std::vector<double>& expected, double tolerance)
{
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(x[i], expected[i], tolerance * (1.0 + std::fabs(expected[i])))
            << "unknown " << i;
}

} // namespace

// The solver's layout, right-hand side, product and diagonal against the
// dense system of the same blocks; both solves against a direct solve.
TEST(FemBemBlockSolver, HandBuiltSystemAgainstADenseSolve)
{
    HandBuilt h;
    std::vector<std::vector<double>> a;
    std::vector<double> b;
    h.reference(a, b);
    const std::vector<double> expected = dense_solve(a, b);

    fem_bem_Bmatrix solver(&h.structure);
    EXPECT_EQ(solver.size, 6);
    EXPECT_EQ(solver.num_unknowns, 5);
    EXPECT_EQ(solver.num_entries, 4);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(solver.dof_map[i], h.map[i] >= 0 ? h.map[i] : ~0) << i;
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(solver.rhs[i], b[static_cast<std::size_t>(i)], 1e-14) << i;
    const double v[6] = {1.0, -0.5, 0.25, 2.0, 3.0, 0.0};
    double y[6];
    solver.mat_vec(v, y);
    for (int i = 0; i < 5; ++i) {
        double expected_y = 0.0;
        for (int j = 0; j < 5; ++j)
            expected_y += a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] * v[j];
        EXPECT_NEAR(y[i], expected_y, 1e-13) << i;
    }
    solver.build_diagonal();
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(solver.diag[i],
                         a[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)])
            << i;

    testing::internal::CaptureStdout();
    const bool solved = solver.solve_bicgstab(solver.x, solver.rhs, 1e-13, 100);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(solved) << printed;
    expect_near(solver.x, expected, 1e-10);
    EXPECT_EQ(printed.find("Error:"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("GMRES"), std::string::npos) << printed; // BiCGSTAB alone
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(solver.rhs[i], b[static_cast<std::size_t>(i)], 1e-14) << "b restored";

    fem_bem_Bmatrix gmres(&h.structure);
    double abs_tol = -1.0;
    std::vector<double> history(30, 0.0);
    testing::internal::CaptureStdout();
    const bool converged =
        gmres.solve_fmm(gmres.x, gmres.rhs, 1e-12, abs_tol, 3, 10, history.data(), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(converged);
    expect_near(gmres.x, expected, 1e-9);
    EXPECT_GT(abs_tol, 0.0); // the first cycle's target replaced -1
}

namespace {

// The hand-built system with its facets' rows turned into `facets` against
// the right-hand side (1, -1), decoupled from the points' rows (the
// identity, no load): the points' unknowns are 0.
void decouple_facets(HandBuilt& h, const double (&facets)[2][2])
{
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j)
            h.m00->dense_rows[i][j] = facets[i][j];
        for (int j = 0; j < 4; ++j)
            h.m01->dense_rows[i][j] = 0.0;
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 2; ++j)
            h.m10->dense_rows[i][j] = 0.0;
        for (int j = 0; j < 4; ++j)
            h.m11->dense_rows[i][j] = i == j ? 1.0 : 0.0;
    }
    h.structure.first_block->sources[0][0] = 1.0;
    h.structure.first_block->sources[0][1] = -1.0;
}

} // namespace

// Facets' rows [[1, 3], [-1, 1]]: the facets' solution is (1, 0). BiCGSTAB
// breaks down at its first step there (r^ . A r^ = 0, so alpha = 1 / 0), as
// it does on the indefinite couplings of an interface; GMRES from its best
// iterate solves the system.
TEST(FemBemBlockSolver, BicgstabBreakdownIsSolvedByGmres)
{
    HandBuilt h;
    decouple_facets(h, {{1.0, 3.0}, {-1.0, 1.0}});
    fem_bem_Bmatrix solver(&h.structure);
    testing::internal::CaptureStdout();
    const bool solved = solver.solve_bicgstab(solver.x, solver.rhs, 1e-12, 100);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(solved) << printed;
    EXPECT_NE(printed.find("restarted GMRES goes on from its best iterate"), std::string::npos)
        << printed;
    expect_near(solver.x, {0.0, 0.0, 0.0, 1.0, 0.0}, 1e-12);
}

// A solve that misses its tolerance says so on an "Error:" line and
// returns false: BiCGSTAB with its GMRES on a system without a solution
// (facets' rows [[1, 1], [1, 1]] against (1, -1)), and GMRES over the whole
// operator stopped at two steps (on the Schur complement: below).
TEST(FemBemBlockSolver, SolvesThatMissTheirToleranceFail)
{
    HandBuilt h;
    decouple_facets(h, {{1.0, 1.0}, {1.0, 1.0}});
    fem_bem_Bmatrix solver(&h.structure);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(solver.solve_bicgstab(solver.x, solver.rhs, 1e-10, 100));
    const std::string bicgstab = testing::internal::GetCapturedStdout();
    EXPECT_NE(bicgstab.find("BiCGSTAB stopped after"), std::string::npos) << bicgstab;
    EXPECT_NE(bicgstab.find("Error: fem_bem_Bmatrix::solve_bicgstab did not reach its tolerance"),
              std::string::npos)
        << bicgstab;

    HandBuilt regular;
    fem_bem_Bmatrix gmres(&regular.structure);
    double abs_tol = 1e-30;
    testing::internal::CaptureStdout();
    // max_restarts below 1 counts as 1; two inner steps cannot reach 1e-30.
    EXPECT_FALSE(gmres.solve_fmm(gmres.x, gmres.rhs, 1e-30, abs_tol, 0, 2, nullptr, nullptr));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Error: fem_bem_Bmatrix::solve_fmm did not reach its tolerance: 2 "
                           "iterations"),
              std::string::npos)
        << printed;
}

// Bad structures: partners and matrices that differ in number, a matrix
// whose rows are not its block's, a row without a matrix, a panel kind
// outside 0 .. 3.
TEST(FemBemBlockSolver, InconsistentStructuresAreRefused)
{
    const std::vector<std::pair<const char*, std::function<void(HandBuilt&)>>> cases = {
        {"partners without matrices",
         [](HandBuilt& h) { h.structure.first_block->partners.push_back(1); }},
        {"rows not the block's size",
         [](HandBuilt& h) { h.structure.last_block->matrices[1] = h.m01.get(); }},
        {"a row without a matrix",
         [](HandBuilt& h) {
             h.structure.last_block->matrices.clear();
             h.structure.last_block->partners.clear();
         }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        HandBuilt h;
        spoil(h);
        testing::internal::CaptureStdout();
        try {
            fem_bem_Bmatrix solver(&h.structure);
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 1050029);
            EXPECT_EQ(e.message, "The structure of block is incorrect!");
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "The structure of block is incorrect!\n");
    }
}

namespace {

// Domains 1 and 2 with the boundary-element flag and 3 without; panels
// 1 (Dirichlet, domain 1), 2 (interface 1 | 2), 3 (Neumann, domain 2) and
// 4 (kind 0, domain 2).
struct PanelDomains {
    Fem3d_Mesh mesh;
    std::vector<std::unique_ptr<fem3d_Panel>> panels;

    PanelDomains()
    {
        mesh.domains = new fem3d_DomainList;
        for (int id = 1; id <= 3; ++id) {
            auto* d = new fem3d_Domain;
            d->id = id;
            if (id < 3)
                d->set_bem();
            mesh.domains->add_domain(d);
        }
        const int kinds[4] = {2, 3, 1, 0};
        for (int i = 0; i < 4; ++i) {
            panels.push_back(std::make_unique<fem3d_Panel>());
            panels.back()->id = i + 1;
            panels.back()->kind = kinds[i];
        }
        fem3d_Domain* d1 = mesh.domains->head;
        fem3d_Domain* d2 = d1->next;
        d1->panels = {panels[0].get(), panels[1].get()};
        d2->panels = {panels[1].get(), panels[2].get(), panels[3].get()};
        d2->next->panels = {panels[2].get()};
    }
};

} // namespace

// One row per panel occurrence: the interface's side B in the first domain
// and side A in the second; a kind-0 panel leaves its domain.
TEST(FemBemBlockStructure, RowsFollowThePanelKinds)
{
    PanelDomains p;
    fem_bem_BlockStructure s;
    s.kind = 1;
    s.mesh = &p.mesh;
    testing::internal::CaptureStdout();
    s.build_blocks();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Number of blocks in the system is 4.\n");
    ASSERT_EQ(s.num_blocks, 4);
    struct Row {
        int panel, side, domain;
    };
    const Row expected[4] = {{1, 1, 1}, {2, 1, 1}, {2, 0, 2}, {3, 0, 2}};
    int i = 0;
    for (const fem_bem_Block* r = s.first_block; r != nullptr; r = r->next, ++i) {
        SCOPED_TRACE(i);
        ASSERT_LT(i, 4);
        EXPECT_EQ(r->index, i);
        EXPECT_EQ(r->panel->id, expected[i].panel);
        EXPECT_EQ(r->side, expected[i].side);
        EXPECT_EQ(r->domain->id, expected[i].domain);
    }
    EXPECT_EQ(s.last_block->index, 3);
    EXPECT_EQ(p.mesh.domains->head->next->panels.size(), 2u);           // panel 4 removed
    EXPECT_EQ(p.panels[1]->aux_pointers[1], s.first_block->next);       // side B
    EXPECT_EQ(p.panels[1]->aux_pointers[0], s.first_block->next->next); // side A
    for (const auto& panel : p.panels)
        EXPECT_EQ(panel->kind, 0) << panel->id;

    // The kinds are consumed: a second structure finds no rows.
    fem_bem_BlockStructure again;
    again.kind = 1;
    again.mesh = &p.mesh;
    testing::internal::CaptureStdout();
    again.build_blocks();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Number of blocks in the system is 0.\n");
    EXPECT_EQ(again.num_blocks, 0);
}

TEST(FemBemBlockStructure, APanelKindOutsideZeroToThreeIsRefused)
{
    PanelDomains p;
    p.panels[2]->kind = 5;
    fem_bem_BlockStructure s;
    s.kind = 1;
    s.mesh = &p.mesh;
    testing::internal::CaptureStdout();
    try {
        s.build_blocks();
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 1050029);
    }
    testing::internal::GetCapturedStdout();
}

// Charges by panel id: id 1, ids 3 and 4, ids 5 and 6; the printed total
// holds every panel.
TEST(FemBemBlockSolver, TotalChargeSortsPanelsById)
{
    TwoTriangles t;
    fem3d_Facet* f0 = t.mesh->facets->head;
    fem3d_Facet* f1 = f0->bem_next;
    f0->bem_id = 0;
    f1->bem_id = 1;
    fem3d_Panel a, b;
    a.id = 3;
    a.first_facet = f0;
    a.n_facets = 1;
    a.next = &b;
    b.id = 7;
    b.first_facet = f1;
    b.n_facets = 1;
    const double values[2] = {2.0, 10.0};
    HandBuilt h;
    fem_bem_Bmatrix solver(&h.structure);
    double out[3];
    testing::internal::CaptureStdout();
    solver.total_charge(&a, values, out);
    char line[64];
    std::snprintf(line, sizeof line, "totalQ: %e\n", 2.0 * f0->area() + 10.0 * f1->area());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[1], 2.0 * f0->area()); // area 1 of the first triangle
    EXPECT_EQ(out[2], 0.0);
}

// The Arnoldi step with its Givens rotations solves a 3 x 3 system exactly
// in three steps: the residual estimate falls to zero and the back
// substitution gives the dense solution.
TEST(FemBemBlockSolver, ArnoldiStepsSolveASmallSystemInNSteps)
{
    const double A[3][3] = {{4.0, 1.0, 0.5}, {-1.0, 3.0, 0.25}, {0.5, 0.0, 2.0}};
    const std::vector<double> b = {1.0, 2.0, 3.0};
    const int n = 3, m = 3;
    std::vector<double> V(n * (m + 1), 0.0), H(m * (m + 1), 0.0), work(m + 1), c(m + 1), s(m + 1),
        g(m + 1, 0.0), y(m + 1);
    const double beta = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    for (int i = 0; i < n; ++i)
        V[i] = b[static_cast<std::size_t>(i)] / beta;
    g[0] = beta;
    double rho = beta;
    for (int k = 0; k < m; ++k) {
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                sum += A[i][j] * V[static_cast<std::size_t>(k * n + j)];
            V[static_cast<std::size_t>((k + 1) * n + i)] = sum;
        }
        const double next = gmres_arnoldi_step(V.data(), H.data(), work.data(), c.data(), s.data(),
                                               g.data(), n, m, k);
        EXPECT_LT(next, rho + 1e-12) << k;
        rho = next;
    }
    EXPECT_LT(rho, 1e-12 * beta);
    fem_MSolver steps;
    std::vector<double> x(n, 0.0);
    steps.gmres_step3(y.data(), g.data(), H.data(), x.data(), V.data(), m, n, m);
    const std::vector<double> expected =
        dense_solve({{4.0, 1.0, 0.5}, {-1.0, 3.0, 0.25}, {0.5, 0.0, 2.0}}, b);
    expect_near(x.data(), expected, 1e-12);
}

// The unknowns of the boundary-element solve: points of a Dirichlet id and
// facets of a Neumann id known, with their values stored; the rest
// numbered, points first.
TEST(BoundaryElementUnknowns, KnownPointsAndFacetsAreNotNumbered)
{
    TwoTriangles t;
    fem3d_BndcdList bc;
    auto* d = new fem3d_Dirichlet;
    d->id = 5;
    d->value = 7.0;
    bc.dirichlet.append(d);
    auto* nm = new fem3d_Neumann;
    nm->id = 3;
    nm->value = -2.0;
    bc.neumann.append(nm);
    int k = 0;
    for (fem3d_Point* p = t.mesh->points->head; p != nullptr; p = p->bem_next, ++k)
        p->ref = k == 1 ? 5 : -1;
    std::vector<double> points(4, 0.0), facets(2, 0.0);
    t.mesh->points->solution = points.data();
    t.mesh->facets->value0 = facets.data();
    fem3d_DofList dofs;
    dofs.bem_mesh = t.mesh;
    dofs.bem_global_dof_initiation(&bc);
    dofs.build_bem_global_dof();
    EXPECT_EQ(dofs.num_dofs, 4); // points 0, 2, 3 and facet 0
    const int point_dofs[4] = {0, -2, 1, 2};
    k = 0;
    for (fem3d_Point* p = t.mesh->points->head; p != nullptr; p = p->bem_next, ++k) {
        EXPECT_EQ(p->bem_id, k);
        EXPECT_EQ(p->bem_dof_no[0], point_dofs[k]) << k;
    }
    EXPECT_EQ(points[1], 7.0);
    fem3d_Facet* f0 = t.mesh->facets->head;
    EXPECT_EQ(f0->bem_dof_no, 3);
    EXPECT_EQ(f0->bem_next->bem_dof_no, -2); // reference 3: the Neumann id
    EXPECT_EQ(facets[1], -2.0);
    t.mesh->points->solution = nullptr;
    t.mesh->facets->value0 = nullptr;
    bc.delete_bndcd_list();
}

namespace {

// A kind-2 system by hand: the finite-element matrix K (3 x 3, symmetric
// storage: one interior point, unknown 0, and two boundary points,
// unknowns 1 and 2 with boundary indices 0 and 1), row 1's double layer Q
// (boundary points x facets), row 2's local term (facets x points) and
// single layer P; the facets are unknowns 3 and 4.
struct KindTwo {
    Fem3d_Mesh volume;
    fem3d_PointList volume_points;
    fem3d_Point interior, b0, b1;
    fem3d_Facet f0, f1;
    bem_Mesh surface;
    Fem_Matrix K;
    std::unique_ptr<bem_Matrix> Q, local, P;
    fem_bem_BlockStructure structure;
    const double sq = 0.5, sl = -1.0, sp = 2.0;

    KindTwo()
    {
        interior.dof_no[0] = 0;
        b0.dof_no[0] = 1;
        b1.dof_no[0] = 2;
        b0.bem_dof_no[0] = 0;
        b1.bem_dof_no[0] = 1;
        interior.next = &b0;
        b0.next = &b1;
        b0.bem_next = &b1;
        volume_points.head = &interior;
        volume.points = &volume_points;
        f0.bem_dof_no = 3;
        f1.bem_dof_no = 4;
        f0.bem_next = &f1;
        surface.points = new fem3d_PointList;
        surface.points->head = &b0;
        surface.n_points = 2;
        surface.facets = new fem3d_FacetList;
        surface.facets->head = &f0;
        surface.n_facets = 2;
        K.initiation(3, 2);
        const double d[3] = {4.0, 5.0, 6.0};
        for (int i = 0; i < 3; ++i)
            K.diagonal[i] = d[i];
        K.row_start[0] = 0;
        K.row_start[1] = 1;
        K.row_start[2] = 2;
        K.row_start[3] = 2;
        K.col_index[0] = 1;
        K.col_index[1] = 2;
        K.terms[0] = 1.0;
        K.terms[1] = 1.0;
        Q = dense(&surface, kVertex, kFacet, 2, 2,
                  [](int i, int j) { return 0.3 + 0.1 * i - 0.2 * j; });
        local =
            dense(&surface, kFacet, kVertex, 2, 2, [](int i, int j) { return i == j ? 0.5 : 0.1; });
        P = dense(&surface, kFacet, kFacet, 2, 2, [](int i, int j) { return i == j ? 3.0 : 0.4; });
        structure.kind = 2;
        structure.mesh = &volume;
        structure.bem_mesh = &surface;
        testing::internal::CaptureStdout();
        structure.build_blocks();
        testing::internal::GetCapturedStdout();
        fem_bem_Block* r0 = structure.first_block;
        fem_bem_Block* r1 = r0->next;
        fem_bem_Block* r2 = r1->next;
        r0->fem_matrix = &K;
        r0->partners = {1};
        r1->partners = {2};
        r1->matrices = {Q.get()};
        r1->scales = {sq};
        r2->partners = {1, 2};
        r2->matrices = {local.get(), P.get()};
        r2->scales = {sl, sp};
    }
    ~KindTwo()
    {
        volume.points = nullptr;
        K.matrix_clear();
    }

    // The coupled matrix in unknown numbering.
    std::vector<std::vector<double>> dense_matrix() const
    {
        std::vector<std::vector<double>> a(5, std::vector<double>(5, 0.0));
        const double k[3][3] = {{4, 1, 0}, {1, 5, 1}, {0, 1, 6}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a[i][j] = k[i][j];
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                a[1 + i][3 + j] += sq * Q->dense_rows[i][j];
                a[3 + i][1 + j] += sl * local->dense_rows[i][j];
                a[3 + i][3 + j] += sp * P->dense_rows[i][j];
            }
        return a;
    }
};

} // namespace

// Kind 2: blocks of N - m, m and the facet count, the map of the finite-
// element and facet unknowns, the product against the dense coupled
// matrix, restarted GMRES against a direct solve, and the Schur complement
// of the factorised finite-element block against the same solve with a
// right-hand side in the facet rows only.
TEST(FemBemBlockSolver, FiniteElementBlockCoupledToBoundaryElements)
{
    KindTwo k;
    fem_bem_Bmatrix solver(&k.structure);
    EXPECT_EQ(solver.block_size[0], 1);
    EXPECT_EQ(solver.block_size[1], 2);
    EXPECT_EQ(solver.block_size[2], 2);
    EXPECT_EQ(solver.num_entries, 3);
    solver.size = 5;
    fem3d_DofList dofs;
    dofs.num_dofs = 5;
    solver.set_dof_map(&k.structure, &dofs);
    const int map[5] = {0, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(solver.dof_map[i], map[i]) << i;
    const std::vector<std::vector<double>> a = k.dense_matrix();
    const double v[5] = {1.0, -2.0, 0.5, 3.0, -1.0};
    double y[5];
    solver.mat_vec(v, y);
    for (int i = 0; i < 5; ++i) {
        double expected = 0.0;
        for (int j = 0; j < 5; ++j)
            expected += a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] * v[j];
        EXPECT_NEAR(y[i], expected, 1e-13) << i;
    }

    std::vector<double> b = {1.0, 0.0, 2.0, -1.0, 0.5};
    const std::vector<double> expected = dense_solve(a, b);
    std::vector<double> x(5, 0.0);
    double abs_tol = -1.0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(solver.solve_fmm(x.data(), b.data(), 1e-12, abs_tol, 2, 10, nullptr, nullptr));
    testing::internal::GetCapturedStdout();
    expect_near(x.data(), expected, 1e-9);

    std::vector<double> full = {0.0, 0.0, 0.0, -1.0, 0.5};
    const std::vector<double> coupled = dense_solve(a, full);
    std::vector<double> facets = {-1.0, 0.5}, xs(2, 0.0);
    fem_bem_Bmatrix schur(&k.structure);
    schur.size = 5;
    schur.set_dof_map(&k.structure, &dofs);
    double schur_tol = -1.0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(schur.solve_fmm_motion(xs.data(), facets.data(), 1e-12, schur_tol, 1, 10, nullptr,
                                       nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(xs[0], coupled[3], 1e-9);
    EXPECT_NEAR(xs[1], coupled[4], 1e-9);

    // One step on two facet unknowns cannot reach 1e-30: false, and the line.
    fem_bem_Bmatrix short_schur(&k.structure);
    short_schur.size = 5;
    short_schur.set_dof_map(&k.structure, &dofs);
    std::vector<double> again = {-1.0, 0.5}, ys(2, 0.0);
    double tiny = 1e-30;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(
        short_schur.solve_fmm_motion(ys.data(), again.data(), 1e-30, tiny, 1, 1, nullptr, nullptr));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Error: fem_bem_Bmatrix::solve_fmm_motion did not reach its "
                           "tolerance: 1 iterations"),
              std::string::npos)
        << printed;
}

// set_fem_block: row 0 the finite-element matrix; row 1 the double layer
// over 4 pi; row 2 the local term (-1) and the single layer over 4 pi mu0,
// all from the surface mesh with itself.
TEST(FemBemBlockStructure, FiniteElementBlockAndItsCouplings)
{
    Fem3d_Mesh volume;
    fem3d_Parser parser{nullptr, &volume};
    std::string text = voluna_test::sphere_surface_text(1.0, 1);
    FILE* file = fmemopen(text.data(), text.size(), "r");
    testing::internal::CaptureStdout();
    parser.read_prbmsh(file, false);
    testing::internal::GetCapturedStdout();
    std::fclose(file);
    bem_Mesh* mesh = parser.bem_mesh;
    for (fem3d_Facet* f = mesh->facets->head; f != nullptr; f = f->bem_next) {
        f->get_outer_normal();
        f->set_scalar_potential_base();
    }
    mesh->set_facet_sizes();
    mesh->number_points(kVertex);
    Fem_Matrix K;
    fem_bem_BlockStructure s;
    s.kind = 2;
    s.bem_mesh = mesh;
    testing::internal::CaptureStdout();
    s.build_blocks();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Number of blocks in the system is 3.\n");
    s.set_fem_block(&K, false);
    const fem_bem_Block* r1 = s.first_block->next;
    const fem_bem_Block* r2 = r1->next;
    EXPECT_EQ(s.first_block->fem_matrix, &K);
    EXPECT_EQ(s.first_block->partners, std::vector<int>{1});
    EXPECT_EQ(r1->partners, std::vector<int>{2});
    EXPECT_EQ(r2->partners, (std::vector<int>{1, 2}));
    EXPECT_DOUBLE_EQ(r1->scales[0], 1.0 / (4 * M_PI));
    EXPECT_EQ(r2->scales[0], -1.0);
    EXPECT_NEAR(r2->scales[1], 1.0 / (4 * M_PI * 1.2566370614359e-6), 1e-9);
    ASSERT_NE(s.pair_record, nullptr);
    EXPECT_EQ(r1->matrices[0], s.pair_record->Q);
    EXPECT_EQ(r2->matrices[0], s.pair_record->local);
    EXPECT_EQ(r2->matrices[1], s.pair_record->P);
    EXPECT_EQ(s.pair_record->P->rows, mesh->n_facets);
    EXPECT_EQ(r1->matrices[0]->rows, mesh->n_points);
}

namespace {

// A kind-2 structure over a sphere's surface, K zero (one point per
// boundary unknown, no interior), its solver's block vector numbered
// points then facets.
struct SphereKindTwo : voluna_test::BemSurface {
    Fem_Matrix K;

    explicit SphereKindTwo(int level) : BemSurface(voluna_test::sphere_surface_text(1.0, level))
    {
        mesh->number_points(kVertex);
        for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->bem_next)
            p->dof_no[0] = p->bem_dof_no[0] = p->bem_id;
        int i = mesh->n_points;
        for (fem3d_Facet* f : mesh->facet_chain())
            f->bem_dof_no = i++;
        K.initiation(mesh->n_points, 0);
        for (int k = 0; k <= mesh->n_points; ++k)
            K.row_start[k] = 0;
        for (int k = 0; k < mesh->n_points; ++k)
            K.diagonal[k] = 0.0;
    }
    ~SphereKindTwo() { K.matrix_clear(); }

    // The structure, dense or through trees of the level limit.
    std::unique_ptr<fem_bem_BlockStructure> structure(bool fmm, int num_level)
    {
        auto s = std::make_unique<fem_bem_BlockStructure>();
        s->kind = 2;
        s->bem_mesh = mesh;
        testing::internal::CaptureStdout();
        s->build_blocks();
        s->set_block(&K, fmm, 4, num_level, nullptr);
        testing::internal::GetCapturedStdout();
        return s;
    }
    int size() const { return mesh->n_points + mesh->n_facets; }
};

// The coupled product and diagonal of a structure's solver.
struct CoupledProduct {
    std::vector<double> y, diagonal;
};

CoupledProduct coupled_product(SphereKindTwo& sphere, fem_bem_BlockStructure& s,
                               const std::vector<double>& v)
{
    fem_bem_Bmatrix solver(&s);
    solver.size = sphere.size();
    fem3d_DofList dofs;
    dofs.num_dofs = sphere.size();
    solver.set_dof_map(&s, &dofs);
    CoupledProduct out{std::vector<double>(v.size()), {}};
    solver.mat_vec(v.data(), out.y.data());
    testing::internal::CaptureStdout();
    solver.build_diagonal();
    testing::internal::GetCapturedStdout();
    out.diagonal.assign(solver.diag + sphere.mesh->n_points, solver.diag + sphere.size());
    return out;
}

double relative_difference(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0.0, n = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        d += (a[i] - b[i]) * (a[i] - b[i]);
        n += b[i] * b[i];
    }
    return std::sqrt(d / n);
}

} // namespace

// set_block with the fast-multipole operators: row 1 takes the Q tree's
// matrix over 4 pi and the transposed local term over 2 (the tree leaves
// the local term out), row 2 the local term and the P tree's matrix. The
// coupled product equals the dense structure's: to rounding when the tree
// is all near field (level limit 1), within the p = 4 truncation at level
// limit 2; the facet diagonal is the dense one's either way.
TEST(FemBemBlockStructure, FastMultipoleBlocksGiveTheDenseCoupledProduct)
{
    SphereKindTwo sphere(2);
    const auto dense = sphere.structure(false, 0);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(sphere.size()));
    for (double& a : v)
        a = u(gen);
    const CoupledProduct reference = coupled_product(sphere, *dense, v);
    for (const auto& [num_level, tolerance] : {std::pair{1, 1e-12}, std::pair{2, 5e-3}}) {
        SCOPED_TRACE(testing::Message() << "level limit " << num_level);
        const auto fast = sphere.structure(true, num_level);
        const fem_bem_Block* r1 = fast->first_block->next;
        const fem_bem_Block* r2 = r1->next;
        EXPECT_EQ(r1->partners, (std::vector<int>{2, ~2}));
        EXPECT_EQ(r2->partners, (std::vector<int>{1, 2}));
        ASSERT_NE(fast->pair_record->q_tree, nullptr);
        EXPECT_EQ(r1->matrices[0], fast->pair_record->q_tree->matrix);
        EXPECT_EQ(r1->matrices[1], fast->pair_record->local);
        EXPECT_EQ(r1->scales[1], 0.5);
        EXPECT_EQ(r2->matrices[1], fast->pair_record->p_tree->matrix);
        const CoupledProduct p = coupled_product(sphere, *fast, v);
        EXPECT_LT(relative_difference(p.y, reference.y), tolerance);
        for (std::size_t i = 0; i < p.diagonal.size(); ++i)
            ASSERT_NEAR(p.diagonal[i], reference.diagonal[i], 1e-12 * reference.diagonal[i]);
    }
}

// The dense boundary block of the coupled pattern: every boundary unknown
// takes the later boundary unknowns it is not coupled to yet, once; the
// earlier column count stays in ncol_fem and the boundary index in
// bem_index. A point with a prescribed value gets no boundary index.
TEST(BoundaryElementUnknowns, CoupledPatternAddsTheDenseBoundaryBlock)
{
    Fem3d_Mesh volume;
    fem3d_PointList volume_points;
    fem3d_Point interior, a, b, c, fixed;
    fem3d_DofList dofs;
    dofs.mesh = &volume;
    fem3d_Dof* records[4];
    for (int r = 0; r < 4; ++r) {
        records[r] = new fem3d_Dof(r);
        (dofs.tail ? dofs.tail->next : dofs.head) = records[r];
        dofs.tail = records[r];
    }
    dofs.num_dofs = 4;
    dofs.col_insert(records[0], 1);
    dofs.col_insert(records[1], 2); // a and b already coupled
    fem3d_Point* pts[4] = {&interior, &a, &b, &c};
    for (int r = 0; r < 4; ++r) {
        pts[r]->dof_no[0] = r;
        pts[r]->dof[0] = records[r];
    }
    fixed.dof_no[0] = -2;
    interior.next = &a;
    a.next = &b;
    b.next = &c;
    c.next = &fixed;
    volume_points.head = &interior;
    volume.points = &volume_points;
    a.bem_next = &b;
    b.bem_next = &fixed;
    fixed.bem_next = &c;
    bem_Mesh surface;
    surface.points = new fem3d_PointList;
    surface.points->head = &a;
    fem3d_DofList boundary;
    boundary.mesh = &volume;
    testing::internal::CaptureStdout();
    boundary.set_bem_nodal_dof(&surface, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Number of Dofs for bem system: 3\n");
    EXPECT_EQ(boundary.num_dofs, 3);
    EXPECT_EQ(a.bem_dof_no[0], 0);
    EXPECT_EQ(b.bem_dof_no[0], 1);
    EXPECT_EQ(fixed.bem_dof_no[0], -2);
    EXPECT_EQ(c.bem_dof_no[0], 2);
    EXPECT_EQ(interior.bem_dof_no[0], -2);
    dofs.nodal_resize_for_bemcoupling(&surface);
    const std::vector<std::vector<int>> columns = {{0, 1}, {1, 2, 3}, {2, 3}, {3}};
    const int ncol_fem[4] = {0, 2, 1, 1};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(std::vector<int>(records[r]->col, records[r]->col + records[r]->ncol),
                  columns[static_cast<std::size_t>(r)]);
        EXPECT_EQ(records[r]->ncol_fem, ncol_fem[r]);
        EXPECT_EQ(records[r]->bem, r > 0);
        EXPECT_EQ(records[r]->bem_index, r > 0 ? r - 1 : -1);
    }
    EXPECT_EQ(dofs.non_zero_entries, 8);
    volume.points = nullptr;
}
