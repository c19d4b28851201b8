// The boundary-element operator against known answers: the compressed
// patterns of small meshes, the exact mass matrix of linear functions in
// both storages, the print forms, the refusal of a panel without a
// condition, the self term of a flat panel, the capacitance and charge
// density of a sphere from the single layer, and the double layer of a
// constant density on a closed sphere.
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "bem/detail/facet_integrals.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "bem_PanelInteraction.h"
#include "bem_QuadratureRule.h"
#include "bem_surface.h"
#include "fem3d_Bndcd.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem3d_numerics.h"
#include "fem_Source.h"
#include "sphere_surface.h"
#include "temp_folder.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kEpsilon0 = 8.8541878176e-12;

using Surface = voluna_test::BemSurface;

// Two triangles sharing the edge (1, 2): points 1 and 2 are on both.
const char kTwoTriangles[] = "SurfaceMesh\nNode 4\n 0 0 0 0\n 1 2 0 0\n 2 0 1 0\n 3 2 1 0\n"
                             "Element 2\n 0 TRI3LIN 0 -1 0 1 2 1\n 1 TRI3LIN 0 -1 1 3 2 1\n";

struct Operator {
    bem_ElementDofMap test, trial;
    bem_Matrix m;

    Operator(bem_Mesh* mesh, bem_Layout test_layout, bem_Layout trial_layout, int dense, int points)
    {
        mesh->number_points(test_layout);
        mesh->number_points(trial_layout);
        test.build(mesh, test_layout);
        trial.build(mesh, trial_layout);
        m.test_map = &test;
        m.trial_map = &trial;
        m.test_layout = test_layout;
        m.trial_layout = trial_layout;
        m.dense = dense;
        m.length_scale = mesh->length_scale;
        if (dense)
            m.initiation(&test, mesh, points);
        else
            m.initiation_pair(mesh, mesh, points);
    }
};

constexpr bem_Layout kVertex{1, 0, 0};
constexpr bem_Layout kFacet{0, 0, 1};

TEST(BoundaryElementMatrix, CompressedPatternsOfTwoTriangles)
{
    Surface s(kTwoTriangles);
    Operator vv(s.mesh, kVertex, kVertex, 0, 7);
    ASSERT_EQ(vv.m.rows, 4);
    const int expected[4] = {3, 4, 4, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(vv.m.row_starts[i + 1] - vv.m.row_starts[i], expected[i]) << "point " << i;
    for (int i = 0; i < 4; ++i)
        for (int k = vv.m.row_starts[i] + 1; k < vv.m.row_starts[i + 1]; ++k)
            EXPECT_LT(vv.m.entry_columns[k - 1], vv.m.entry_columns[k]);

    Operator ff(s.mesh, kFacet, kFacet, 0, 7);
    ASSERT_EQ(ff.m.rows, 2);
    EXPECT_EQ(ff.m.entry_count, 2);
    EXPECT_EQ(ff.m.entry_columns[0], 0);
    EXPECT_EQ(ff.m.entry_columns[1], 1);

    Operator fv(s.mesh, kFacet, kVertex, 0, 7);
    EXPECT_EQ(fv.m.columns, 4);
    EXPECT_EQ(fv.m.entry_count, 6);
    // The facet map holds each facet's place; the vertex map its points' numbers.
    EXPECT_EQ(ff.test.facet_entries(1)[0], 1);
    EXPECT_EQ(vv.test.facet_entries(1)[1], 3);
}

// The local operator of linear functions is the mass matrix: A/6 on the
// diagonal and A/12 off it per facet (the 7-point rule is exact), the same
// in dense and compressed storage, its entries summing to the area in m^2.
TEST(BoundaryElementMatrix, MassMatrixOfLinearFunctionsInBothStorages)
{
    Surface s(kTwoTriangles);
    s.mesh->length_scale = 1e-3; // mm
    Operator dense(s.mesh, kVertex, kVertex, 1, 7);
    Operator sparse(s.mesh, kVertex, kVertex, 0, 7);
    dense.m.assemble_local();
    sparse.m.assemble_local();
    const double a = 1.0 * 1e-6; // each triangle: 1 mm^2
    const double exact[4][4] = {{a / 6, a / 12, a / 12, 0},
                                {a / 12, a / 3, a / 6, a / 12},
                                {a / 12, a / 6, a / 3, a / 12},
                                {0, a / 12, a / 12, a / 6}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(dense.m.entry(i, j), exact[i][j], 1e-14 * a) << i << ", " << j;
            EXPECT_NEAR(sparse.m.entry(i, j), exact[i][j], 1e-14 * a) << i << ", " << j;
        }
    const double x[4] = {0.3, -1.2, 2.5, 0.7};
    double yd[4], ys[4], td[4], ts[4] = {9, 9, 9, 9};
    dense.m.mat_vec(x, yd);
    sparse.m.mat_vec(x, ys);
    dense.m.transpose_mat_vec(x, td);
    sparse.m.transpose_mat_vec(x, ts);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(yd[i], ys[i], 1e-14 * a);
        EXPECT_NEAR(td[i], ts[i], 1e-14 * a);
        EXPECT_NEAR(yd[i], td[i], 1e-14 * a); // symmetric
    }
    sparse.m.add_mat_vec(x, ys);
    dense.m.scale(2.0);
    dense.m.mat_vec(x, yd);
    double total = 0.0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(ys[i], yd[i], 1e-14 * a);
        for (int j = 0; j < 4; ++j)
            total += sparse.m.entry(i, j);
    }
    EXPECT_NEAR(total, 2 * a, 1e-15 * a);
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(BoundaryElementMatrix, PrintForms)
{
    Surface s(kTwoTriangles);
    const std::string path = testing::TempDir() + "bem_matrix_print.txt";
    Operator fv(s.mesh, kFacet, kVertex, 1, 4); // 2 x 4
    fv.m.dense_rows[1][2] = 0.5;
    fv.m.matrix_print(path.c_str(), 1, 0, 0, 0, 0);
    EXPECT_EQ(read_text(path).substr(0, 30), "2\n4\n0.000000e+00\n0.000000e+00\n");
    EXPECT_NE(read_text(path).find("\n5.000000e-01\n"), std::string::npos);
    Operator ff(s.mesh, kFacet, kFacet, 1, 4); // square
    ff.m.dense_rows[0][1] = 0.25;
    ff.m.matrix_print(path.c_str(), 1, 1, 1, 0, 0);
    EXPECT_EQ(read_text(path),
              "2\n2\n0.000000000000000e+00\n2.500000000000000e-01\n0.000000000000000e+00\n"
              "0.000000000000000e+00\n2\n2\nmat(1, 2) = 2.500000e-01;\n2\n"
              "0.000000000000000e+00\n0.000000000000000e+00\n");
    testing::internal::CaptureStdout();
    ff.m.matrix_print("/nonexistent-folder/m.txt", 1, 0, 0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can not open /nonexistent-folder/m.txt!\n");
    std::remove(path.c_str());
}

TEST(BoundaryElementMatrix, APanelWithoutAConditionIsRefused)
{
    Surface s(kTwoTriangles);
    Operator ff(s.mesh, kFacet, kFacet, 1, 4);
    fem3d_Panel panel;
    testing::internal::CaptureStdout();
    try {
        delete[] ff.m.panel_source(&panel);
        ADD_FAILURE() << "accepted";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, 1050028);
        EXPECT_EQ(e.message, "The panel does not affiliate a boundary condition!");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The panel does not affiliate a boundary condition!\n");
}

// The single layer of one flat equilateral panel of side a (mm) with the
// centroid rule: s^3 A sqrt(3) a ln(2 + sqrt(3)); with 7 points it is the
// facet integral's self term, and a second operator reuses the cached row.
TEST(BoundaryElementMatrix, SelfTermOfAFlatPanel)
{
    const double a = 3.0, h = a * std::sqrt(3.0) / 2;
    char text[256];
    std::snprintf(text, sizeof text,
                  "SurfaceMesh\nNode 3\n 0 0 0 0\n 1 %.17g 0 0\n 2 %.17g %.17g 0\n"
                  "Element 1\n 0 TRI3LIN 0 -1 0 1 2 1\n",
                  a, a / 2, h);
    const double s = 1e-3;
    const double area = std::sqrt(3.0) / 4 * a * a;
    const double exact = s * s * s * area * std::sqrt(3.0) * a * std::log(2 + std::sqrt(3.0));
    {
        Surface one(text);
        one.mesh->length_scale = s;
        Operator p(one.mesh, kFacet, kFacet, 1, 1);
        p.m.single_layer = 1;
        p.m.assemble_full();
        EXPECT_NEAR(p.m.dense_rows[0][0], exact, 1e-12 * exact);
    }
    Surface seven(text);
    seven.mesh->length_scale = s;
    Operator p(seven.mesh, kFacet, kFacet, 1, 7);
    p.m.single_layer = 1;
    p.m.assemble_full();
    bem_QuadratureRule rule;
    rule.set_triangle_rule(7);
    const double v[3][3] = {{0, 0, 0}, {a, 0, 0}, {a / 2, h, 0}};
    EXPECT_NEAR(p.m.dense_rows[0][0], voluna::detail::self_single_layer(v, rule, s), 1e-14 * exact);
    Operator again(seven.mesh, kFacet, kFacet, 1, 1);
    again.m.single_layer = 1;
    again.m.assemble_full();
    EXPECT_EQ(again.m.dense_rows[0][0], p.m.dense_rows[0][0]);
}

struct SphereAnswer {
    double capacitance; // F
    double
        density_spread; // the largest deviation of the charge density from its mean, over the mean
};

// The Galerkin single layer with constant functions: P sigma = 4 pi eps0 V A
// at V = 1; the capacitance is the total charge.
SphereAnswer sphere_capacitance(double radius, int level, double length_scale)
{
    Surface s(voluna_test::sphere_surface_text(radius, level));
    s.mesh->length_scale = length_scale;
    s.mesh->set_facet_sizes();
    Operator p(s.mesh, kFacet, kFacet, 1, 7);
    p.m.single_layer = 1;
    p.m.assemble_full();
    const int n = p.m.rows;
    std::vector<double> area;
    for (fem3d_Facet* f = s.mesh->facets->head; f != nullptr; f = f->bem_next)
        area.push_back(f->area() * length_scale * length_scale);
    matrix_inverse(n, p.m.dense_rows);
    double q = 0.0, lo = 1e300, hi = -1e300, mean = 0.0;
    for (int i = 0; i < n; ++i) {
        double sigma = 0.0;
        for (int j = 0; j < n; ++j)
            sigma += p.m.dense_rows[i][j] * 4 * M_PI * kEpsilon0 * area[j];
        q += sigma * area[i];
        lo = std::fmin(lo, sigma);
        hi = std::fmax(hi, sigma);
        mean += sigma / n;
    }
    return {q, std::fmax(hi - mean, mean - lo) / mean};
}

TEST(BoundaryElementMatrix, CapacitanceOfASphere)
{
    const double exact = 4 * M_PI * kEpsilon0 * 1.0;
    double previous = 1.0;
    for (int level = 1; level <= 3; ++level) {
        const SphereAnswer c = sphere_capacitance(1.0, level, 1.0);
        const double error = std::fabs(c.capacitance / exact - 1.0);
        SCOPED_TRACE(testing::Message() << "level " << level << ": error " << error);
        EXPECT_LT(error, previous);
        previous = error;
        if (level == 3) {
            EXPECT_LT(error, 1e-2); // 1280 panels
            // The facets of the icosphere lie at different depths under the
            // sphere, their densities within 3.1 % of the mean (4.6 % at level 1).
            EXPECT_LT(c.density_spread, 3.5e-2);
        }
    }
    // The same sphere in mm, R = 1000 mm, has the same capacitance in farads.
    const double metres = sphere_capacitance(1.0, 2, 1.0).capacitance;
    EXPECT_NEAR(sphere_capacitance(1000.0, 2, 1e-3).capacitance, metres, 1e-10 * metres);
}

// The double layer of density 1 with linear functions: row p sums to
// 2 pi times the integral of phi_p, a third of the area of p's facets (the
// solid angle's half with the test facet's outward normal).
double worst_double_layer(int level)
{
    Surface s(voluna_test::sphere_surface_text(1.0, level));
    for (fem3d_Facet* f = s.mesh->facets->head; f != nullptr; f = f->bem_next) {
        double c[3];
        facet_centroid(f, c);
        EXPECT_GT(c[0] * f->on[0] + c[1] * f->on[1] + c[2] * f->on[2], 0.0); // outward
    }
    Operator k(s.mesh, kVertex, kVertex, 1, 7);
    k.m.assemble_full();
    EXPECT_EQ(k.m.rows, s.mesh->n_points);
    std::vector<double> star(static_cast<std::size_t>(k.m.rows), 0.0);
    for (fem3d_Facet* f = s.mesh->facets->head; f != nullptr; f = f->bem_next)
        for (int j = 0; j < 3; ++j)
            star[static_cast<std::size_t>(f->points[j]->dof_no[0])] += f->area() / 3;
    double worst = 0.0;
    for (int i = 0; i < k.m.rows; ++i) {
        double sum = 0.0;
        for (int j = 0; j < k.m.columns; ++j)
            sum += k.m.dense_rows[i][j];
        worst =
            std::fmax(worst, std::fabs(sum / (4 * M_PI * star[static_cast<std::size_t>(i)]) - 0.5));
    }
    return worst;
}

// The centroid rule of the pairs farther apart than their larger facet
// makes the error first order in the facet size: 2.2e-2, 7.4e-3 and 3.4e-3
// at 80, 320 and 1280 facets.
TEST(BoundaryElementMatrix, DoubleLayerOfAConstantDensityOnASphere)
{
    const double two = worst_double_layer(2), three = worst_double_layer(3);
    EXPECT_LT(three, 0.6 * two);
    EXPECT_LT(three, 4e-3);
}

} // namespace

namespace {

// Gaussian elimination with partial pivoting: x = A^-1 b for each column of b.
std::vector<std::vector<double>> solve_columns(std::vector<std::vector<double>> a,
                                               std::vector<std::vector<double>> b)
{
    const std::size_t n = a.size(), m = b[0].size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[pivot][k]))
                pivot = i;
        std::swap(a[k], a[pivot]);
        std::swap(b[k], b[pivot]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            for (std::size_t j = k; j < n; ++j)
                a[i][j] -= f * a[k][j];
            for (std::size_t j = 0; j < m; ++j)
                b[i][j] -= f * b[k][j];
        }
    }
    for (std::size_t k = n; k-- > 0;)
        for (std::size_t j = 0; j < m; ++j) {
            double s = b[k][j];
            for (std::size_t i = k + 1; i < n; ++i)
                s -= a[k][i] * b[i][j];
            b[k][j] = s / a[k][k];
        }
    return b;
}

std::vector<std::vector<double>> rows_of(const bem_Matrix& m)
{
    std::vector<std::vector<double>> out(static_cast<std::size_t>(m.rows));
    for (int i = 0; i < m.rows; ++i)
        out[static_cast<std::size_t>(i)].assign(m.dense_rows[i], m.dense_rows[i] + m.columns);
    return out;
}

// R = Q P^-1 D of an electrostatic problem (factor eps0) against the same
// product by elimination, and its total: with u = 1 on a sphere the
// exterior flux eps0 int du/dn is the capacitance 4 pi eps0 R.
TEST(BoundaryElementCoupling, ElectrostaticOperatorOfASphere)
{
    Surface s(voluna_test::sphere_surface_text(0.5, 2));
    s.mesh->number_points(kVertex);
    Fem3d_Sys sys(0);
    sys.problem_type = 0;
    sys.formulation = 0;
    bem_Matrix r;
    testing::internal::CaptureStdout();
    r.build_coupling_matrix(&sys, s.mesh, nullptr, true);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Time cost in building matrix R...\n"), std::string::npos);
    const int n = s.mesh->n_points;
    ASSERT_EQ(r.rows, n);
    ASSERT_EQ(r.columns, n);

    // The reference from the parts built alone.
    Operator p(s.mesh, kFacet, kFacet, 1, 7);
    p.m.single_layer = 1;
    p.m.assemble_full();
    Operator d(s.mesh, kFacet, kVertex, 1, 4);
    d.m.assemble_local();
    Operator q(s.mesh, kVertex, kFacet, 1, 7);
    q.m.assemble_local();
    q.m.scale(2 * M_PI);
    q.m.assemble_full();
    const auto w = solve_columns(rows_of(p.m), rows_of(d.m));
    const auto qr = rows_of(q.m);
    double total = 0.0, largest = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            largest = std::fmax(largest, std::fabs(r.dense_rows[i][j]));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            auto qw = [&](int a, int b) {
                double sum = 0.0;
                for (std::size_t k = 0; k < w.size(); ++k)
                    sum += qr[static_cast<std::size_t>(a)][k] * w[k][static_cast<std::size_t>(b)];
                return sum;
            };
            const double expected = kEpsilon0 * (qw(i, j) + qw(j, i)) / 2;
            EXPECT_NEAR(r.dense_rows[i][j], expected, 1e-12 * largest) << i << ", " << j;
            total += r.dense_rows[i][j];
        }
    const double capacitance = 4 * M_PI * kEpsilon0 * 0.5;
    EXPECT_NEAR(total, capacitance, 2e-2 * capacitance);
    EXPECT_NE(r.P, nullptr);
    EXPECT_NE(r.Q, nullptr);
    EXPECT_NE(r.D, nullptr);
    for (fem3d_Facet* f = s.mesh->facets->head; f != nullptr; f = f->bem_next)
        EXPECT_EQ(f->eps_ratio, 1.0);
}

// The hybrid method's operator on a closed sphere with every edge a
// finite-element row: R is the electrostatic operator's Q P^-1 D times
// -mu0 (factor 1 for the hybrid kind), P^-1 is symmetric, and the surface
// operators hold the tables of each facet: H1 couples each edge only to the
// points of its two facets and no edge to a constant potential (rows sum to
// 0), H2 sums to the facet count; H2 is built and written only when the
// system asks.
TEST(BoundaryElementCoupling, HybridOperatorAndSurfaceOperatorsOfASphere)
{
    constexpr double kMu0 = 1.2566370614359e-6;
    Surface s(voluna_test::sphere_surface_text(0.5, 1));
    s.mesh->number_points(kVertex);
    std::vector<fem3d_Edge*> edges;
    for (fem3d_Edge* e = s.mesh->edges->head; e != nullptr; e = e->bem_next) {
        e->dof_no = static_cast<int>(edges.size());
        edges.push_back(e);
    }
    const int n = s.mesh->n_points, n_edges = static_cast<int>(edges.size());
    ASSERT_EQ(n_edges, s.mesh->n_edges);
    int n_facets = 0;
    for (fem3d_Facet* f = s.mesh->facets->head; f != nullptr; f = f->bem_next)
        ++n_facets;
    ASSERT_EQ(n_edges, 3 * n_facets / 2); // closed

    Fem3d_Sys es(0);
    es.problem_type = 0;
    es.formulation = 0;
    bem_Matrix reference;
    testing::internal::CaptureStdout();
    reference.build_coupling_matrix(&es, s.mesh, nullptr, true);
    testing::internal::GetCapturedStdout();

    const ombrelix_test::TempFolder folder;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    for (const bool with_h2 : {false, true}) {
        SCOPED_TRACE(with_h2);
        std::filesystem::remove(folder.path() / "H1.txt");
        std::filesystem::remove(folder.path() / "H2.txt");
        Fem3d_Sys sys(0);
        sys.problem_type = 2;
        sys.formulation = 1;
        sys.bem_method = 3;
        EXPECT_EQ(sys.suppress_surface_h2, 1);
        sys.suppress_surface_h2 = with_h2 ? 0 : 1;
        bem_Matrix r;
        testing::internal::CaptureStdout();
        r.build_coupling_matrix(&sys, s.mesh, nullptr, true);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(r.rows, n);
        ASSERT_EQ(r.columns, n);
        double largest = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                largest = std::fmax(largest, std::fabs(reference.dense_rows[i][j]));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_NEAR(r.dense_rows[i][j] * kEpsilon0, -kMu0 * reference.dense_rows[i][j],
                            1e-12 * kMu0 * largest)
                    << i << ", " << j;

        // The Galerkin single layer and so its inverse are symmetric.
        ASSERT_NE(r.P, nullptr);
        double p_largest = 0.0, p_skew = 0.0;
        for (int i = 0; i < r.P->rows; ++i)
            for (int j = 0; j < r.P->columns; ++j) {
                p_largest = std::fmax(p_largest, std::fabs(r.P->dense_rows[i][j]));
                p_skew =
                    std::fmax(p_skew, std::fabs(r.P->dense_rows[i][j] - r.P->dense_rows[j][i]));
            }
        EXPECT_LT(p_skew, 1e-10 * p_largest);

        EXPECT_EQ(r.surface_operator_built, 1);
        EXPECT_EQ(r.surface_operator_dense, 1);
        ASSERT_EQ(r.surface_rows, n_edges);
        ASSERT_EQ(r.surface_columns, n);
        ASSERT_NE(r.H1, nullptr);
        int entries = 0;
        for (const fem3d_Edge* e : edges) {
            std::vector<bool> beside(static_cast<std::size_t>(n), false);
            for (int k = 0; k < 2; ++k)
                if (e->bem_facet[k] != nullptr)
                    for (int l = 0; l < 3; ++l)
                        beside[static_cast<std::size_t>(e->bem_facet[k]->points[l]->dof_no[0])] =
                            true;
            double sum = 0.0;
            for (int t = 0; t < n; ++t) {
                const double h = r.H1[e->dof_no][t];
                sum += h;
                entries += std::fabs(h) > 1e-15 ? 1 : 0;
                if (!beside[static_cast<std::size_t>(t)]) {
                    EXPECT_EQ(h, 0.0) << e->dof_no << ", " << t;
                }
            }
            EXPECT_NEAR(sum, 0.0, 1e-15) << e->dof_no;
        }
        std::ifstream h1(folder.path() / "H1.txt");
        int rows = 0, columns = 0, count = 0;
        h1 >> rows >> columns >> count;
        EXPECT_EQ(rows, n_edges);
        EXPECT_EQ(columns, n);
        EXPECT_EQ(count, entries);
        EXPECT_EQ(std::filesystem::exists(folder.path() / "H2.txt"), with_h2);
        if (!with_h2) {
            EXPECT_EQ(r.H2, nullptr);
            continue;
        }
        ASSERT_NE(r.H2, nullptr);
        double total = 0.0;
        for (int t = 0; t < n; ++t)
            for (int a = 0; a < n_edges; ++a)
                total += r.H2[t][a];
        EXPECT_NEAR(total, n_facets, 1e-12 * n_facets);
    }
    std::filesystem::current_path(before);
}

// Kinds and factors by problem.
TEST(BoundaryElementCoupling, KindAndFactorByProblem)
{
    struct Case {
        int type, formulation, method;
        char kind;
        double factor;
    };
    const Case cases[] = {{0, 0, 2, 't', kEpsilon0},         {2, 0, 2, 't', 1.0},
                          {2, 1, 2, 'a', 795774.7154594876}, {13, 1, 1, 't', 1.0},
                          {3, 0, 1, 'a', 795774.7154594876}, {2, 1, 3, 't', 1.0}};
    for (const Case& c : cases) {
        Fem3d_Sys sys(0);
        sys.problem_type = c.type;
        sys.formulation = c.formulation;
        sys.bem_method = c.method;
        char kind = 0;
        double factor = 0.0;
        bem_Matrix::coupling_kind(&sys, &kind, &factor);
        EXPECT_EQ(kind, c.kind) << c.type << " " << c.formulation;
        EXPECT_EQ(factor, c.factor) << c.type << " " << c.formulation;
    }
}

// The magnetic kind's applied-field source on one triangle (0, 0, 0),
// (1, 0, 0), (0, 1, 0) with n = z, by hand: the integral of the edge
// function of (a -> b) is A/3 (grad phi_b - grad phi_a), so with
// n x B = (-2, 1, 0) the edges (0 -> 1), (0 -> 2), (1 -> 2) get -1/2, 0
// and 1/2, whatever slot the facet keeps them in.
TEST(BoundaryElementCoupling, MagneticFieldSourceOfATriangle)
{
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        Surface s(reversed ? "SurfaceMesh\nNode 3\n 0 0 1 0\n 1 1 0 0\n 2 0 0 0\nElement 1\n 0 "
                             "TRI3LIN 0 -1 2 1 0 1\n"
                           : "SurfaceMesh\nNode 3\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\nElement 1\n 0 "
                             "TRI3LIN 0 -1 0 1 2 1\n");
        fem3d_Facet* f = s.mesh->facets->head;
        f->on[0] = f->on[1] = 0.0;
        f->on[2] = 1.0;
        const double c[3][3] = {
            {f->points[1]->x - f->points[0]->x, f->points[1]->y - f->points[0]->y, 0.0},
            {f->points[2]->x - f->points[0]->x, f->points[2]->y - f->points[0]->y, 0.0}};
        f->orient = c[0][0] * c[1][1] - c[0][1] * c[1][0] > 0.0 ? 1 : -1;
        std::map<std::pair<int, int>, double> expected = {
            {{0, 1}, -0.5}, {{0, 2}, 0.0}, {{1, 2}, 0.5}};
        int k = 0;
        for (fem3d_Edge* e = s.mesh->edges->head; e != nullptr; e = e->bem_next)
            e->dof_no = k++;
        bem_ElementDofMap map;
        map.build(s.mesh, bem_Layout{0, 1, 0});
        bem_Matrix m;
        m.kind = 'a';
        m.test_map = m.trial_map = &map;
        m.test_layout = m.trial_layout = bem_Layout{0, 1, 0};
        m.initiation(&map, s.mesh, 4);
        m.applied_B[0] = 1.0;
        m.applied_B[1] = 2.0;
        m.applied_B[2] = 0.0;
        m.add_uniform_field_source();
        // Point numbers by position: (0, 0) 0, (1, 0) 1, (0, 1) 2.
        auto number = [](const fem3d_Point* p) { return p->x > 0.5 ? 1 : p->y > 0.5 ? 2 : 0; };
        for (fem3d_Edge* e = s.mesh->edges->head; e != nullptr; e = e->bem_next) {
            int a = number(e->p[0]), b = number(e->p[1]);
            const double sign = a < b ? 1.0 : -1.0;
            if (a > b)
                std::swap(a, b);
            const double want = sign * expected[std::make_pair(a, b)];
            EXPECT_NEAR(m.rhs[e->dof_no], want, 1e-15) << a << " " << b;
        }
    }
}

} // namespace

namespace {

// The normalised double layer with its local term, (M/2 + K/4 pi), of
// linear functions on a closed sphere: a density of 1 gives 1 at every
// point, so row p sums to the integral of phi_p; the single layer's rows
// are the facet pairs' integrals divided by 4 pi, and no map outlives the call.
TEST(BoundaryElementMatrix, OperatorsBetweenMeshes)
{
    Surface s(voluna_test::sphere_surface_text(1.0, 2));
    bem_Matrix k;
    k.build_operator(s.mesh, s.mesh, false, true, kVertex, kVertex, 1);
    EXPECT_EQ(k.test_map, nullptr);
    EXPECT_EQ(k.trial_map, nullptr);
    ASSERT_EQ(k.rows, s.mesh->n_points);
    std::vector<double> star(static_cast<std::size_t>(k.rows), 0.0);
    for (fem3d_Facet* f = s.mesh->facets->head; f != nullptr; f = f->bem_next)
        for (int j = 0; j < 3; ++j)
            star[static_cast<std::size_t>(f->points[j]->dof_no[0])] += f->area() / 3;
    double worst = 0.0;
    for (int i = 0; i < k.rows; ++i) {
        double sum = 0.0;
        for (int j = 0; j < k.columns; ++j)
            sum += k.dense_rows[i][j];
        worst = std::fmax(worst, std::fabs(sum / star[static_cast<std::size_t>(i)] - 1.0));
    }
    EXPECT_LT(worst, 1e-2); // 7.4e-3 at 320 facets, the double layer's rule error

    bem_Matrix p;
    p.build_operator(s.mesh, s.mesh, true, false, kFacet, kFacet, 1);
    Operator reference(s.mesh, kFacet, kFacet, 1, 7);
    reference.m.single_layer = 1;
    reference.m.assemble_full();
    for (int i = 0; i < p.rows; i += 37)
        for (int j = 0; j < p.columns; j += 11)
            EXPECT_NEAR(p.dense_rows[i][j], reference.m.dense_rows[i][j] / (4 * M_PI),
                        1e-15 * std::fabs(reference.m.dense_rows[i][j]));
}

} // namespace

namespace {

// A panel with itself seen from the outside (normals into the sphere), the
// electrostatic assembly's operators normalised by 1/(4 pi): the double
// layer of a unit potential plus its local term over 2 is each facet's
// area, and P sigma = Q 1 gives the charge of the sphere at 1 V, its
// capacitance over eps0. The local term is built only on request.
TEST(PanelInteraction, DenseBlocksOfASphereGiveItsCapacitance)
{
    Surface s(voluna_test::sphere_surface_text(1.0, 3));
    s.mesh->number_points(kVertex);
    for (fem3d_Facet* f = s.mesh->facets->head; f != nullptr; f = f->bem_next)
        for (double& c : f->on)
            c = -c;
    bem_PanelInteraction pair;
    pair.first_mesh = pair.second_mesh = s.mesh;
    pair.test_side = 1;
    pair.build_dense_blocks(1, 0, 1);
    EXPECT_EQ(pair.local, nullptr);
    ASSERT_NE(pair.P, nullptr);
    ASSERT_NE(pair.Q, nullptr);
    const int n = pair.P->rows;
    ASSERT_EQ(pair.Q->rows, n);
    ASSERT_EQ(pair.Q->columns, s.mesh->n_points);
    std::vector<double> area;
    for (fem3d_Facet* f = s.mesh->facets->head; f != nullptr; f = f->bem_next)
        area.push_back(f->area());
    std::vector<std::vector<double>> q1(static_cast<std::size_t>(n), std::vector<double>(1, 0.0));
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < pair.Q->columns; ++j)
            q1[static_cast<std::size_t>(i)][0] += pair.Q->dense_rows[i][j];
        worst = std::fmax(worst, std::fabs(q1[static_cast<std::size_t>(i)][0] / area[i] - 1.0));
    }
    EXPECT_LT(worst, 2e-2);                // the centroid rule of constant test functions
    matrix_inverse(n, pair.P->dense_rows); // P is symmetric
    double charge = 0.0;
    for (int i = 0; i < n; ++i) {
        double sigma = 0.0;
        for (int j = 0; j < n; ++j)
            sigma += pair.P->dense_rows[i][j] * q1[static_cast<std::size_t>(j)][0];
        charge += kEpsilon0 * sigma * area[i];
    }
    const double exact = 4 * M_PI * kEpsilon0;
    EXPECT_NEAR(charge, exact, 2e-2 * exact);

    pair.local_term = 1;
    pair.build_dense_blocks(1, 0, 1);
    ASSERT_NE(pair.local, nullptr);
    EXPECT_EQ(pair.local->dense, 0);
    EXPECT_EQ(pair.local->entry_count, 3 * n);
    double total = 0.0, surface = 0.0;
    for (int k = 0; k < pair.local->entry_count; ++k)
        total += pair.local->values[k];
    for (double a : area)
        surface += a;
    EXPECT_NEAR(total, surface, 1e-12 * surface);
}

} // namespace

namespace {

// The charge at 1 V of the facets of a single-layer operator: P sigma = 4 pi
// eps0 A V, V given per facet (the inverse through LAPACK, P symmetric).
double charge_of(bem_Matrix& p, bem_Mesh* mesh, const std::vector<double>& volts, double share)
{
    const int n = p.rows;
    std::vector<double> area;
    for (fem3d_Facet* f : mesh->facet_chain())
        area.push_back(f->area());
    matrix_inverse(n, p.dense_rows);
    double q = 0.0;
    for (int i = 0; i < n; ++i) {
        if (volts[static_cast<std::size_t>(i)] <= 0.0)
            continue;
        double sigma = 0.0;
        for (int j = 0; j < n; ++j)
            sigma += p.dense_rows[i][j] * 4 * M_PI * kEpsilon0 * area[j] *
                     volts[static_cast<std::size_t>(j)];
        q += sigma * area[i];
    }
    return q * share;
}

// A sphere of radius 1 centred 2 above a grounded plane z = 0 from the
// quarter x, y > 0 of its mesh and the eight images of the symmetric kind:
// the same charge as the whole sphere and its mirror image at -1 V, and the
// image-series capacitance 4 pi eps0 a sinh(u) sum 1/sinh(n u), cosh u = h/a.
TEST(BoundaryElementMatrix, ImagesOfASphereAboveAGroundPlane)
{
    const double centre[3] = {0.0, 0.0, 2.0};
    auto quarter_charge = [&](int level) {
        Surface q(voluna_test::octahedron_sphere_text(1.0, level, centre, true, false));
        bem_Matrix p;
        p.build_matrix_P(q.mesh, 's', 't');
        EXPECT_EQ(p.images, 8);
        EXPECT_EQ(q.mesh->image_count(), 8);
        return charge_of(p, q.mesh, std::vector<double>(static_cast<std::size_t>(p.rows), 1.0),
                         4.0);
    };
    // The whole sphere and its mirror in one mesh.
    const std::string upper = voluna_test::octahedron_sphere_text(1.0, 2, centre, false, false);
    const std::string lower = voluna_test::octahedron_sphere_text(1.0, 2, centre, false, true);
    // Join the two texts: the lower sphere's points after the upper's.
    auto section = [](const std::string& text, const char* head, const char* next) {
        const std::size_t at = text.find(head);
        const std::size_t body = text.find('\n', at) + 1;
        const std::size_t end = next ? text.find(next) : text.size();
        return text.substr(body, end - body);
    };
    const int points = std::stoi(upper.substr(upper.find("Node ") + 5));
    const int facets = std::stoi(upper.substr(upper.find("Element ") + 8));
    std::string lower_nodes, lower_facets;
    {
        std::istringstream in(section(lower, "Node ", "Element "));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream w(line);
            int k;
            std::string x, y, z;
            w >> k >> x >> y >> z;
            lower_nodes += " " + std::to_string(k + points) + " " + x + " " + y + " " + z + "\n";
        }
        std::istringstream fin(section(lower, "Element ", nullptr));
        while (std::getline(fin, line)) {
            std::istringstream w(line);
            int k, s1, s2, a, b, c, ref;
            std::string type;
            w >> k >> type >> s1 >> s2 >> a >> b >> c >> ref;
            lower_facets += " " + std::to_string(k + facets) + " TRI3LIN 0 -1 " +
                            std::to_string(a + points) + " " + std::to_string(b + points) + " " +
                            std::to_string(c + points) + " 2\n";
        }
    }
    const std::string both = "SurfaceMesh\nNode " + std::to_string(2 * points) + "\n" +
                             section(upper, "Node ", "Element ") + lower_nodes + "Element " +
                             std::to_string(2 * facets) + "\n" +
                             section(upper, "Element ", nullptr) + lower_facets;
    Surface whole(both);
    Operator p(whole.mesh, kFacet, kFacet, 1, 7);
    p.m.single_layer = 1;
    p.m.assemble_full();
    std::vector<double> volts;
    for (fem3d_Facet* f : whole.mesh->facet_chain())
        volts.push_back(f->ref == 1 ? 1.0 : -1.0);
    const double direct = charge_of(p.m, whole.mesh, volts, 1.0);
    const double imaged = quarter_charge(2);
    EXPECT_NEAR(imaged, direct, 1e-9 * direct);

    const double u = std::acosh(2.0);
    double series = 0.0;
    for (int n = 1; n < 60; ++n)
        series += 1.0 / std::sinh(n * u);
    const double exact = 4 * M_PI * kEpsilon0 * std::sinh(u) * series;
    EXPECT_NEAR(quarter_charge(4), exact, 3e-3 * exact); // 512 facets in the quarter: 1.0e-3
}

} // namespace

namespace {

// The scatter through the edge tree's transformation, by hand: edges 0, 1
// and 2 of one facet, edge 0 the branch 0, edge 1 the branch 1, edge 2
// expressed as branch 0 minus branch 1. Both sides transformed: only the
// upper triangle is stored; one side: every term lands.
TEST(BoundaryElementMatrix, ScatterThroughTheTreeTransformation)
{
    Surface s(
        "SurfaceMesh\nNode 3\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\nElement 1\n 0 TRI3LIN 0 -1 0 1 2 1\n");
    bem_ElementDofMap map;
    map.edge_ids = 1;
    map.build(s.mesh, bem_Layout{0, 1, 0});
    map.dofs = 2;
    bem_Transformation& t = map.transformation;
    t = bem_Transformation{};
    t.rows = 3;
    t.branch = {0, 1, -1};
    t.row_start = {0, 1, 2, 4};
    t.columns = {0, 1, 0, 1};
    t.coefficients = {1, 1, 1, -1};
    t.edge_row.assign(3, -2);
    const int* e = map.facet_entries(0);
    for (int k = 0; k < 3; ++k)
        t.edge_row[static_cast<std::size_t>(e[k])] = k; // the facet's edge k has row k
    bem_Matrix m;
    m.test_map = m.trial_map = &map;
    m.test_layout = m.trial_layout = bem_Layout{0, 1, 0};
    m.transformation = map.transformation;
    m.initiation(&map, s.mesh, 4);
    ASSERT_EQ(m.rows, 2);
    double L[9];
    for (int k = 0; k < 9; ++k)
        L[k] = k + 1; // L[r][c] = 3 r + c + 1
    auto store = [&](int test, int trial) {
        std::fill(m.dense_rows[0], m.dense_rows[0] + 2, 0.0);
        std::fill(m.dense_rows[1], m.dense_rows[1] + 2, 0.0);
        m.test_transformed = test;
        m.trial_transformed = trial;
        std::copy(L, L + 9, m.local_block);
        m.element_matrix_store(0, 0, nullptr);
    };
    // Row r of the test edges in branches: e0 = (1, 0), e1 = (0, 1), e2 = (1, -1).
    const double T[3][2] = {{1, 0}, {0, 1}, {1, -1}};
    double full[2][2] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 2; ++k)
                for (int j = 0; j < 2; ++j)
                    full[k][j] += T[r][k] * T[c][j] * L[3 * r + c];
    store(1, 1);
    EXPECT_DOUBLE_EQ(m.dense_rows[0][0], full[0][0]);
    EXPECT_DOUBLE_EQ(m.dense_rows[0][1], full[0][1]);
    EXPECT_DOUBLE_EQ(m.dense_rows[1][1], full[1][1]);
    EXPECT_EQ(m.dense_rows[1][0], 0.0); // below the diagonal: not stored
}

// The source of a panel of known value: the value times each row's sum;
// a panel without a Dirichlet condition takes its Neumann one.
TEST(BoundaryElementMatrix, PanelSourceIsTheValueTimesTheRowSums)
{
    Surface s(kTwoTriangles);
    Operator ff(s.mesh, kFacet, kFacet, 1, 4);
    ff.m.dense_rows[0][0] = 1.0;
    ff.m.dense_rows[0][1] = 2.0;
    ff.m.dense_rows[1][1] = -0.5;
    fem3d_Panel panel;
    fem3d_Neumann neumann;
    neumann.value = 3.0;
    panel.neumann = &neumann;
    std::unique_ptr<double[]> b(ff.m.panel_source(&panel));
    EXPECT_EQ(b[0], 9.0);
    EXPECT_EQ(b[1], -1.5);
    fem3d_Dirichlet dirichlet;
    dirichlet.value = -2.0;
    panel.dirichlet = &dirichlet;
    b.reset(ff.m.panel_source(&panel));
    EXPECT_EQ(b[0], -6.0);
    EXPECT_EQ(b[1], 1.0);
}

} // namespace

namespace {

// The edge-tree map numbers the edges the mesh marks as carrying unknowns,
// in edge order, and every facet row holds its three edges' numbers.
TEST(BoundaryElementMatrix, EdgeTreeMapOfAClosedSurface)
{
    Surface s(voluna_test::sphere_surface_text(1.0, 1));
    bem_ElementDofMap map;
    map.edge_tree_mode = 1;
    map.build(s.mesh, bem_Layout{0, 1, 0});
    int marked = 0;
    for (int e = 0; e < s.mesh->n_edges; ++e)
        marked += s.mesh->spanning_tree_mark[e] != 0;
    EXPECT_EQ(map.dofs, marked);
    EXPECT_EQ(map.dofs, s.mesh->spanning_tree_count);
    EXPECT_EQ(map.numbered_edges, map.dofs);
    int i = 0;
    for (fem3d_Facet* f : s.mesh->facet_chain()) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(map.facet_entries(i)[k] == -1,
                      s.mesh->spanning_tree_mark[f->edges[k]->bem_id] == 0);
        ++i;
    }
    std::vector<int> seen(static_cast<std::size_t>(map.dofs), 0);
    for (int i = 0; i < s.mesh->n_facets; ++i)
        for (int k = 0; k < 3; ++k) {
            const int d = map.facet_entries(i)[k];
            ASSERT_GE(d, -1);
            ASSERT_LT(d, map.dofs);
            if (d >= 0)
                seen[static_cast<std::size_t>(d)] = 1;
        }
    for (int d = 0; d < map.dofs; ++d)
        EXPECT_EQ(seen[static_cast<std::size_t>(d)], 1) << "edge number " << d;
}

} // namespace

namespace {

// The uniform applied field's right-hand side on a closed surface: the
// integrals of n . B phi_p sum to the flux through it, 0, and weighted by
// the points' z they give the enclosed volume times B_z (n . B z summed
// exactly, z being linear on each facet).
TEST(BoundaryElementCoupling, UniformFieldSourceOfAClosedSurface)
{
    Surface s(voluna_test::sphere_surface_text(1.0, 2));
    s.mesh->number_points(kVertex);
    Operator q(s.mesh, kVertex, kFacet, 1, 4);
    q.m.applied_B[2] = 2.0;
    q.m.add_uniform_field_source();
    std::vector<double> z(static_cast<std::size_t>(q.m.rows));
    for (fem3d_Point* p = s.mesh->points->head; p != nullptr; p = p->bem_next)
        z[static_cast<std::size_t>(p->dof_no[0])] = p->z;
    double flux = 0.0, moment = 0.0, volume = 0.0;
    for (int i = 0; i < q.m.rows; ++i) {
        flux += q.m.rhs[i];
        moment += q.m.rhs[i] * z[static_cast<std::size_t>(i)];
    }
    for (fem3d_Facet* f : s.mesh->facet_chain()) {
        const fem3d_Point* const* v = f->points;
        volume += (v[0]->x * (v[1]->y * v[2]->z - v[1]->z * v[2]->y) -
                   v[0]->y * (v[1]->x * v[2]->z - v[1]->z * v[2]->x) +
                   v[0]->z * (v[1]->x * v[2]->y - v[1]->y * v[2]->x)) /
                  6.0;
    }
    EXPECT_NEAR(flux, 0.0, 1e-13);
    EXPECT_NEAR(moment, 2.0 * volume, 1e-12 * volume);

    // The coupling operator takes the field of a "FluxDensity" source.
    Fem3d_Sys sys(0);
    sys.problem_type = 0;
    sys.formulation = 0;
    fem3d_SourceList sources;
    auto* b = new fem_Source;
    b->set_type(8);
    b->set_value(0, 0.0);
    b->set_value(1, 0.0);
    b->set_value(2, 2.0);
    sources.sources.push_back(b);
    sys.source_list = &sources;
    bem_Matrix r;
    testing::internal::CaptureStdout();
    r.build_coupling_matrix(&sys, s.mesh, nullptr, false);
    testing::internal::GetCapturedStdout();
    sys.source_list = nullptr;
    double weighted = 0.0;
    for (int i = 0; i < r.rows; ++i)
        weighted += r.rhs[i] * z[static_cast<std::size_t>(i)];
    EXPECT_NEAR(weighted, 2.0 * volume, 1e-12 * volume);
    EXPECT_NEAR(r.applied_H[2], 2.0 / 1.2566370614359e-6, 1e-6);
    double largest = 0.0; // without the inverse R stays as allocated
    for (int i = 0; i < r.rows; ++i)
        for (int j = 0; j < r.columns; ++j)
            largest = std::fmax(largest, std::fabs(r.dense_rows[i][j]));
    EXPECT_EQ(largest, 0.0);
}

} // namespace

namespace {

// Facet orientation of the electrostatic solve. Fewer than three
// materials: a title not beginning "esbem_" keeps the outer normals; with
// "esbem_capacity" a facet whose first vertex lies at z = 0 turns towards
// (x of the facet before, 0, -0.001). Three or more: the outward normals of
// a metal sphere (side 1) in void (side 2) point out of the metal and in.
TEST(BoundaryElementOrientation, NormalsOfOneAndOfSeveralDomains)
{
    const char* text = "SurfaceMesh\nNode 6\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 -1 0 0.01\n 4 -2 0 "
                       "0.01\n 5 -1 1 0.01\n"
                       "Element 2\n 0 TRI3LIN 0 -1 3 5 4 1\n 1 TRI3LIN 0 -1 0 2 1 1\n";
    Surface plain(text);
    plain.mesh->orient_normals();
    fem3d_Facet* second = plain.mesh->facets->head->bem_next;
    EXPECT_DOUBLE_EQ(second->on[2], -1.0); // (0, 2, 1): clockwise seen from +z
    EXPECT_EQ(second->orient, -1);         // as the surface reader left it

    Surface capacity(text);
    const char title[] = "esbem_capacity";
    capacity.mesh->name = new char[sizeof title];
    std::memcpy(capacity.mesh->name, title, sizeof title);
    capacity.mesh->orient_normals();
    fem3d_Facet* first = capacity.mesh->facets->head;
    // First facet above z = 0.001: reference (-0.004, 0, 0.004), below its
    // plane z = 0.01; its normal +z from (3, 5, 4) points away and turns.
    EXPECT_DOUBLE_EQ(first->on[2], -1.0);
    EXPECT_EQ(first->orient, -1);
    // Second facet at z = 0: reference (-0.004, 0, -0.001), below: the normal -z stays.
    second = first->bem_next;
    EXPECT_DOUBLE_EQ(second->on[2], -1.0);
    EXPECT_EQ(second->orient, 1);

    const double centre[3] = {5.0, 0.0, 0.0};
    Surface sphere(voluna_test::sphere_surface_text(1.0, 1, 1, centre));
    fem3d_DomainList domains;
    auto* metal = new fem3d_Domain;
    metal->set_name("metal");
    auto* air = new fem3d_Domain;
    air->set_name("void");
    domains.add_domain(metal);
    domains.add_domain(air);
    fem3d_PanelList panels;
    auto* panel = new fem3d_Panel;
    panel->id = 1;
    panel->first_facet = sphere.mesh->facets->head;
    panel->n_facets = sphere.mesh->n_facets;
    panel->side_index[0] = 0;
    panel->side_index[1] = 1;
    panel->side_domain[0] = metal;
    panel->side_domain[1] = air;
    panels.add_panel(panel);
    metal->panels.push_back(panel);
    air->panels.push_back(panel);
    sphere.mesh->panels = &panels;
    sphere.mesh->orient_normals_multidomain(&domains);
    for (fem3d_Facet* f : sphere.mesh->facet_chain()) {
        double c[3];
        facet_centroid(f, c);
        const double out[3] = {c[0] - 5.0, c[1], c[2]};
        EXPECT_GT(out[0] * f->side_normals[0] + out[1] * f->side_normals[1] +
                      out[2] * f->side_normals[2],
                  0.0);
        EXPECT_LT(out[0] * f->side_normals[3] + out[1] * f->side_normals[4] +
                      out[2] * f->side_normals[5],
                  0.0);
    }
    // Void on both sides: reported, still oriented.
    panel->side_domain[0] = air;
    testing::internal::CaptureStdout();
    sphere.mesh->orient_normals_multidomain(&domains);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Maybe error, check domain->name in json!\n");
    sphere.mesh->panels = nullptr;
}

} // namespace
