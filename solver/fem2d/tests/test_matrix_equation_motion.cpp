// Motion, dual-cell and mortar kernels: the velocity term of one triangle
// by hand, the dual-cell matrix against the P1 stiffness on non-obtuse
// meshes, and the mortar condensation against its dense block form.
#include "support/element_fixtures.h"

#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Coupling.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_Motion.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_elementary_matrix.h"
#include "fem2d_matrix_equation.h"
#include "fem_Point3.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace element_fixtures;
using Family = AssemblyProblem::Family;

namespace {

struct P1 {
    double grad[3][2], area;
    explicit P1(const fem2d_Triangle* t)
    {
        const fem2d_Point* const* p = t->points;
        const double twice =
            (p[1]->x - p[0]->x) * (p[2]->y - p[0]->y) - (p[2]->x - p[0]->x) * (p[1]->y - p[0]->y);
        area = std::fabs(twice) / 2.0;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            grad[i][0] = (p[j]->y - p[k]->y) / twice;
            grad[i][1] = (p[k]->x - p[j]->x) / twice;
        }
    }
};

// A conducting region of one triangle moving with `motion`, full storage.
struct MovingTriangle {
    fem2d_Motion motion;
    AssemblyProblem pb;
    MovingTriangle(const std::vector<std::array<double, 2>>& points, bool lorentz_flag)
        : pb(points, {{0, 1, 2}}, 3, false)
    {
        pb.material.set_conduc(5.0);
        pb.region.domain->set_lorenz();
        pb.region.domain->set_motion(&motion);
        pb.sys->lorentz_motion = lorentz_flag;
        pb.build(Family::kVectorPotential);
        motion.velocity = new double[3]{0.0, 0.0, 0.0}; // owned by the motion
    }
};

} // namespace

// sigma int N_i v . grad N_j = sigma (area / 3) v . grad N_j for a uniform
// velocity; the record receives the velocity divided by the length unit.
TEST(VelocityTerm, TranslationOfOneTriangleByHand)
{
    MovingTriangle m({{0, 0}, {2, 0}, {0.5, 1}}, true);
    m.motion.set_translation();
    m.motion.velocity[0] = 3.0;
    m.motion.velocity[1] = -1.0;
    m.pb.equation->lorenz_matrix_assembly();
    const P1 e(m.pb.triangle(0));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double expected = 5.0 * e.area / 3.0 * (3.0 * e.grad[j][0] - 1.0 * e.grad[j][1]);
            EXPECT_NEAR(m.pb.entry(m.pb.number(i), m.pb.number(j)), expected, 1e-13)
                << "(" << i << ", " << j << ")";
        }

    m.pb.equation->length_unit = 2.0;
    fem2d_elementary_matrix elm(1, m.pb.triangle(0), m.pb.equation->basis, 0.0, 2.0, 1,
                                m.pb.equation->elm_mtx);
    fem_Point3 velocity;
    m.pb.equation->lorenz_add_to_equation(m.pb.triangle(0), elm, velocity);
    EXPECT_DOUBLE_EQ(velocity.x, 1.5);
    EXPECT_DOUBLE_EQ(velocity.y, -0.5);
}

// A rotation w about the origin gives each vertex w (-y, x): the vertex on
// the positive x axis moves along +y, the row point's velocity is used.
TEST(VelocityTerm, RotationUsesEachRowPointsVelocity)
{
    MovingTriangle m({{1, 0}, {2, 0}, {1, 1}}, false);
    m.motion.set_rotation();
    m.motion.motion_vector[9] = 0.5; // rotation speed
    m.pb.equation->lorenz_matrix_assembly();
    const P1 e(m.pb.triangle(0));
    for (int i = 0; i < 3; ++i) {
        const fem2d_Point* p = m.pb.triangle(0)->points[i];
        const double vx = -0.5 * p->y, vy = 0.5 * p->x;
        for (int j = 0; j < 3; ++j) {
            const double expected = 5.0 * e.area / 3.0 * (vx * e.grad[j][0] + vy * e.grad[j][1]);
            EXPECT_NEAR(m.pb.entry(m.pb.number(i), m.pb.number(j)), expected, 1e-13)
                << "(" << i << ", " << j << ")";
        }
    }
}

// The test variant takes a given velocity and moves fixed columns' known
// values to the right-hand side; a rotating region adds nothing to it.
TEST(VelocityTerm, TestVariantWithGivenVelocityAndFixedColumn)
{
    MovingTriangle m({{0, 0}, {1, 0}, {0, 1}}, true);
    m.motion.set_translation();
    fem_Point3 velocity(0, 2.0, 1.0, 0.0);
    // Fix point 2 by hand after numbering: its column carries a known value.
    fem2d_Point* fixed = m.pb.triangle(0)->points[2];
    const int free_rows[2] = {m.pb.number(0), m.pb.number(1)};
    *fixed->current_dof_number = -2;
    m.pb.nodal[fixed->id] = 4.0;
    m.pb.equation->lorenz_matrix_assembly_test(&velocity);
    const P1 e(m.pb.triangle(0));
    const double mu = m.pb.material.mu; // the test variant uses the permeability
    for (int i = 0; i < 2; ++i) {
        const double l2 = mu * e.area / 3.0 * (2.0 * e.grad[2][0] + 1.0 * e.grad[2][1]);
        EXPECT_NEAR(m.pb.matrix->rhs[free_rows[i]], -l2 * 4.0, 1e-18) << "row " << i;
    }

    m.pb.matrix->matrix_reevaluation(true);
    m.motion.translation_flag = false;
    m.pb.equation->lorenz_matrix_assembly_test(&velocity);
    for (int i = 0; i < m.pb.matrix->size; ++i)
        EXPECT_EQ(m.pb.matrix->terms[i], 0.0);
}

// ------------------------------------------------------------------ dual cells

// On a mesh without obtuse angles the box coefficient eps h / L of each
// triangle and edge is eps cot(opposite angle) / 2, so the dual-cell matrix
// equals the P1 stiffness, fixed neighbours included.
TEST(DualCells, EqualTheP1StiffnessOnNonObtuseMeshes)
{
    const struct {
        const char* name;
        std::function<std::unique_ptr<Fem2d_Mesh>()> mesh;
    } meshes[] = {
        {"right triangles", [] { return mesh_fixtures::make_rectangle(3, 2, 0.0, 0.0, 1.5, 1.0); }},
        {"acute triangles",
         [] {
             return mesh_fixtures::make_mesh({{{0, 0}, {2, 0}, {1, 1.7}, {3, 1.7}, {2, 3.4}},
                                              {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}},
                                              {}});
         }},
    };
    for (const auto& m : meshes) {
        SCOPED_TRACE(m.name);
        AssemblyProblem pb(m.mesh(), 0, true);
        pb.material.epsilon = 2.0;
        pb.dirichlet(mesh_fixtures::kLeft, 1.5);
        pb.build(Family::kNodal);
        for (fem2d_Triangle* t = pb.region.mesh->triangles->head; t; t = t->next)
            t->r_center(1, 10);
        testing::internal::CaptureStdout();
        pb.equation->center_based_matrix_assembly();
        const std::string out = testing::internal::GetCapturedStdout();
        char expected_out[256];
        std::snprintf(expected_out, sizeof expected_out,
                      "_______________________________________[1]\nmatrix dim: %d, size: %d\n"
                      "_____________________________%.9e\n",
                      pb.matrix->dim, pb.matrix->size, 2.0);
        EXPECT_EQ(out, expected_out);

        const int n = pb.matrix->dim;
        std::vector<double> k(static_cast<std::size_t>(n) * n, 0.0), rhs(n, 0.0);
        for (const fem2d_Triangle* t = pb.region.mesh->triangles->head; t; t = t->next) {
            const P1 e(t);
            for (int i = 0; i < 3; ++i) {
                const int r = pb.number(t->points[i]->id);
                if (r < 0)
                    continue;
                for (int j = 0; j < 3; ++j) {
                    const double kij =
                        2.0 * e.area * (e.grad[i][0] * e.grad[j][0] + e.grad[i][1] * e.grad[j][1]);
                    const int c = pb.number(t->points[j]->id);
                    if (c >= 0)
                        k[r * n + c] += kij;
                    else
                        rhs[r] -= kij * pb.nodal[t->points[j]->id];
                }
            }
        }
        for (int r = 0; r < n; ++r) {
            EXPECT_NEAR(pb.matrix->rhs[r], rhs[r], 1e-12) << "rhs " << r; // O(1) sums, rounding
            for (int c = r; c < n; ++c)
                EXPECT_NEAR(pb.entry(r, c), k[r * n + c], 1e-12) << "(" << r << ", " << c << ")";
        }
    }
}

// -------------------------------------------------------------------- mortar

namespace {

// A symmetric-storage matrix of dimension n holding the upper entries for
// which `stored` holds; values from rng, second set too.
struct Block {
    Fem_Matrix m;
    std::vector<double> dense, dense2; // full symmetric, 0 outside the pattern
    int n;
    Block(int n_, const std::function<bool(int, int)>& stored, std::mt19937& rng) : n(n_)
    {
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        int count = 0;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                count += stored(i, j) ? 1 : 0;
        m.initiation(n, count);
        m.initiation2(n, count);
        dense.assign(static_cast<std::size_t>(n) * n, 0.0);
        dense2 = dense;
        int k = 0;
        for (int i = 0; i < n; ++i) {
            m.row_start[i] = k;
            m.diagonal[i] = dense[i * n + i] = value(rng) + 4.0;
            m.diagonal2[i] = dense2[i * n + i] = value(rng);
            m.rhs[i] = value(rng);
            m.rhs2[i] = value(rng);
            for (int j = i + 1; j < n; ++j) {
                if (!stored(i, j))
                    continue;
                m.col_index[k] = j;
                m.terms[k] = dense[i * n + j] = dense[j * n + i] = value(rng);
                m.terms2[k] = dense2[i * n + j] = dense2[j * n + i] = value(rng);
                ++k;
            }
        }
        m.row_start[n] = k;
    }
    ~Block()
    {
        m.matrix_clear();
        m.matrix2_clear();
    }
};

} // namespace

// Q = [[P B_ss P^T + A_mm, P B_s,st, A_m,o], [., B_st,st, 0], [., ., A_oo]]
// with right-hand side [P b_s + a_m; b_st; a_o], on both value sets.
TEST(MortarCondensation, CondensedMatrixEqualsTheDenseBlockForm)
{
    const struct {
        int nm, ns, nst, n_other;
    } cases[] = {{2, 3, 2, 3}, {2, 0, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slave interface of " << c.ns);
        std::mt19937 rng(17);
        const int na = c.nm + c.n_other, nb = c.ns + c.nst, n = c.nm + c.nst + c.n_other;
        Block A(
            na, [](int i, int j) { return (i + j) % 4 != 1; }, rng); // some entries missing
        Block B(
            nb, [](int, int) { return true; }, rng);
        Block Q(
            n, [](int, int) { return true; }, rng); // values overwritten
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        std::vector<std::vector<double>> p_rows(c.nm, std::vector<double>(c.ns));
        std::vector<double*> P;
        for (auto& row : p_rows) {
            for (double& v : row)
                v = value(rng);
            P.push_back(row.data());
        }

        AssemblyProblem pb({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, 0, true);
        pb.build(Family::kNodal);
        fem2d_Coupling coupling; // owns the coupled list
        coupling.dofs = new fem2d_DofList(pb.sys.get(), pb.region.mesh.get());
        coupling.dofs->set_num_dofs(n);
        coupling.master = {0, c.nm - 1};
        coupling.slave = {0, c.ns - 1};
        coupling.stationary = {c.nm, c.nm + c.nst - 1};
        coupling.moving = {c.nm + c.nst, n - 1};
        pb.equation->matrix = &Q.m;
        pb.equation->element_type = 3;
        pb.equation->mortar_matrix_assembly(&A.m, &B.m, P.data(), &coupling);
        pb.equation->matrix = pb.matrix.get();

        for (const int set : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "value set " << set);
            const std::vector<double>& a = set == 1 ? A.dense : A.dense2;
            const std::vector<double>& b = set == 1 ? B.dense : B.dense2;
            const double* a_rhs = set == 1 ? A.m.rhs : A.m.rhs2;
            const double* b_rhs = set == 1 ? B.m.rhs : B.m.rhs2;
            // Dense Q by blocks: index of an unknown in A or B, or -1.
            auto a_index = [&](int j) {
                return j < c.nm ? j : (j >= c.nm + c.nst ? j - c.nst : -1);
            };
            auto b_index = [&](int j) {
                return j >= c.nm && j < c.nm + c.nst ? j - c.nm + c.ns : -1;
            };
            for (int i = 0; i < n; ++i) {
                double expected_rhs = a_index(i) >= 0 ? a_rhs[a_index(i)] : b_rhs[b_index(i)];
                if (i < c.nm)
                    for (int k = 0; k < c.ns; ++k)
                        expected_rhs += P[i][k] * b_rhs[k];
                EXPECT_NEAR((set == 1 ? Q.m.rhs : Q.m.rhs2)[i], expected_rhs, 1e-13) << "rhs " << i;
                for (int j = i; j < n; ++j) {
                    double expected = 0.0;
                    if (a_index(i) >= 0 && a_index(j) >= 0)
                        expected += a[a_index(i) * na + a_index(j)];
                    if (b_index(i) >= 0 && b_index(j) >= 0)
                        expected += b[b_index(i) * nb + b_index(j)];
                    for (int k = 0; k < c.ns; ++k) {
                        if (i < c.nm && j < c.nm)
                            for (int l = 0; l < c.ns; ++l)
                                expected += P[i][k] * b[k * nb + l] * P[j][l];
                        if (i < c.nm && b_index(j) >= 0)
                            expected += P[i][k] * b[k * nb + b_index(j)];
                    }
                    double stored = 0.0;
                    if (i == j) {
                        stored = (set == 1 ? Q.m.diagonal : Q.m.diagonal2)[i];
                    } else {
                        for (int k = Q.m.row_start[i]; k < Q.m.row_start[i + 1]; ++k)
                            if (Q.m.col_index[k] == j)
                                stored = (set == 1 ? Q.m.terms : Q.m.terms2)[k];
                    }
                    EXPECT_NEAR(stored, expected, 1e-13)
                        << "(" << i << ", " << j << ")"; // sums of ~20 O(1) terms
                }
            }
        }
    }
}

TEST(MortarCondensation, BlocksThatDoNotFitAreRefused)
{
    std::mt19937 rng(3);
    Block A(
        3, [](int, int) { return true; }, rng);
    Block B(
        3, [](int, int) { return true; }, rng);
    Block Q(
        4, [](int, int) { return true; }, rng);
    AssemblyProblem pb({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, 0, true);
    pb.build(Family::kNodal);
    fem2d_Coupling coupling; // owns the coupled list
    coupling.dofs = new fem2d_DofList(pb.sys.get(), pb.region.mesh.get());
    coupling.dofs->set_num_dofs(9); // more rows than Q has
    coupling.master = {0, 0};
    coupling.slave = {0, 1};
    coupling.stationary = {1, 1};
    pb.equation->matrix = &Q.m;
    double p_row[2] = {1.0, 0.0};
    double* P[1] = {p_row};
    try {
        pb.equation->mortar_matrix_assembly(&A.m, &B.m, P, &coupling);
        FAIL() << "no exception";
    } catch (const yException2D& x) {
        EXPECT_EQ(x.type, 11);
        EXPECT_EQ(x.code, 23);
    }
    pb.equation->matrix = pb.matrix.get();
}
