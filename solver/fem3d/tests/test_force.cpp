// Virtual-work forces: the element-matrix derivatives against central
// differences of the element matrices, the plate capacitor's force
// eps A V^2 / (2 d^2) against the closed form and a central difference of
// two energies, no force on a body in a uniform field, the refusals.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "fem3d_Basis.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_FacetList.h"
#include "fem3d_Force.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem3d_elementary_matrix_derivative.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Rows {
    std::vector<std::vector<double>> storage =
        std::vector<std::vector<double>>(20, std::vector<double>(20, 0.0));
    std::vector<double*> rows;
    Rows()
    {
        for (auto& r : storage)
            rows.push_back(r.data());
    }
    double** get() { return rows.data(); }
};

void with_tables(Fem3d_Sys& sys)
{
    sys.tetra_table = new fem3d_Basis;
    sys.prism_table = new fem3d_Prism_Basis;
    sys.hexa_table = new fem3d_Hexa_Basis;
    sys.tetra_table->set_integration(2);
}

double& coordinate(fem3d_Point& p, int d)
{
    return d == 0 ? p.x : d == 1 ? p.y : p.z;
}

using Matrix = std::vector<std::vector<double>>;

// The leading n x m block of the workspace's result rows.
Matrix leading_block(const fem3d_elementary_matrix& w, int n, int m = -1)
{
    m = m < 0 ? n : m;
    Matrix out(n, std::vector<double>(m, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            out[i][j] = w.result[i][j];
    return out;
}

void expect_close_to(const Rows& r, const Matrix& plus, const Matrix& minus, double h, int n, int m)
{
    double largest = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            largest = std::max(largest, std::fabs(plus[i][j] - minus[i][j]) / (2.0 * h));
    ASSERT_GT(largest, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            EXPECT_NEAR(r.storage[i][j], (plus[i][j] - minus[i][j]) / (2.0 * h), 1e-6 * largest)
                << i << " " << j;
}

// Every corner move of el along every axis: the derivative workspace's
// n x m rows against a central difference of `matrix` (the workspace's
// matrix in the same layout, coefficient kind `kind`, metric `metric`).
void expect_central_differences(
    fem3d_Element* el, fem3d_Basis* table, short kind, int metric, int n, int m,
    const std::function<Matrix(fem3d_elementary_matrix&)>& matrix,
    const std::function<void(fem3d_elementary_matrix_derivative&)>& derivative)
{
    const double h = 1e-5; // central difference: error O(h^2) ~ 1e-10 relative
    for (int node = 0; node < 4; ++node)
        for (int dir = 0; dir < 3; ++dir) {
            SCOPED_TRACE(testing::Message() << "corner " << node << " direction " << dir);
            const auto matrix_at = [&](double shift) {
                double& x = coordinate(*el->vertices[node], dir);
                x += shift;
                Rows r;
                fem3d_elementary_matrix w(kind, el, 0.0, r.get(), 0.02, metric);
                w.element_kind = 0;
                w.tetra_basis = table;
                Matrix out = matrix(w);
                x -= shift;
                return out;
            };
            const Matrix plus = matrix_at(h), minus = matrix_at(-h);
            Rows r;
            const int direction[3] = {dir == 0, dir == 1, dir == 2};
            fem3d_elementary_matrix_derivative dm(kind, 0.0, el, table, node, direction, r.get(),
                                                  0.02, metric);
            derivative(dm);
            EXPECT_EQ(dm.rows, n);
            EXPECT_EQ(dm.cols, m);
            expect_close_to(r, plus, minus, h, n, m);
        }
}

void expect_central_differences(
    fem3d_Element* el, fem3d_Basis* table, short kind, int metric, int n,
    const std::function<Matrix(fem3d_elementary_matrix&)>& matrix,
    const std::function<void(fem3d_elementary_matrix_derivative&)>& derivative)
{
    expect_central_differences(el, table, kind, metric, n, n, matrix, derivative);
}

struct MatrixCase {
    const char* what;
    int n;
    int m;
    int metric;
    std::function<void(fem3d_elementary_matrix&)> matrix;
    std::function<void(fem3d_elementary_matrix_derivative&)> derivative;
};

// A domain on the first cube's tetrahedra, whose first element is skewed:
// one corner of the cube moved off the lattice.
fem3d_Element* skewed_element(voluna_test::BoxProblem& box)
{
    with_tables(box.sys);
    fem3d_Element* el = box.mesh->elements->head;
    el->vertices[3]->set_coor(el->vertices[3]->x + 0.17, el->vertices[3]->y - 0.08,
                              el->vertices[3]->z + 0.11);
    return el;
}

void expect_cases(fem3d_Element* el, fem3d_Basis* table, short kind,
                  const std::vector<MatrixCase>& cases)
{
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_central_differences(
            el, table, kind, c.metric, c.n, c.m,
            [&](fem3d_elementary_matrix& w) {
                c.matrix(w);
                return leading_block(w, c.n, c.m);
            },
            c.derivative);
    }
}

TEST(ElementMatrixDerivative, MatchesCentralDifferencesUnderEveryCornerMove)
{
    voluna_test::BoxProblem box(1, 1.0, 0.02, 0);
    fem3d_Domain& d = box.add_domain(1);
    box.material_of(d).set_permit(2.5);
    fem3d_Element* el = skewed_element(box);
    using W = fem3d_elementary_matrix;
    using D = fem3d_elementary_matrix_derivative;
    expect_cases(
        el, box.sys.tetra_table, 0,
        {
            {"nodal stiffness", 4, 4, 1, [](W& w) { w.nodal_stiffness_matrix(); },
             [](D& m) { m.nodal_stiffness_derivative(); }},
            {"edge mass", 6, 6, 1, [](W& w) { w.one_form_mass_matrix(); },
             [](D& m) { m.coenergy_derivative_matrix(); }},
            {"first-order edge mass", 6, 6, 1, [](W& w) { w.one_form_mass_matrix(); },
             [](D& m) { m.one_form_matrix_derivative(); }},
            {"node-edge coupling", 4, 6, 1, [](W& w) { w.nodal_one_form_coupling_matrix(); },
             [](D& m) { m.nodal_one_form_coupling_derivative(); }},
            {"facet mass", 4, 4, 2, [](W& w) { w.two_form_mass_matrix(); },
             [](D& m) { m.energy_derivative_matrix(); }},
            {"first-order facet mass", 4, 4, 2, [](W& w) { w.two_form_mass_matrix(); },
             [](D& m) { m.nodal_matrix_derivative(); }},
            {"edge-facet coupling", 6, 4, 2, [](W& w) { w.one_form_curl_two_form_matrix(); },
             [](D& m) { m.one_form_two_form_coupling_derivative(); }},
            {"curl-curl", 6, 6, 2, [](W& w) { w.one_form_stiffness_matrix(); },
             [](D& m) { m.one_form_stiffness_derivative(); }},
        });
}

// Six second-order nodal functions on the edges: the nodal stiffness, the
// node-edge coupling and the co-energy matrix (edge mass with the
// gradients of the edge functions after the edges) gain their rows.
TEST(ElementMatrixDerivative, SecondOrderNodalBlocksMatchCentralDifferences)
{
    voluna_test::BoxProblem box(1, 1.0, 0.02, 0);
    fem3d_Domain& d = box.add_domain(1);
    d.n_mid_edge_dof = 6;
    box.material_of(d).set_permit(2.5);
    fem3d_Element* el = skewed_element(box);
    const int nen = d.n_mid_edge_dof;
    using W = fem3d_elementary_matrix;
    using D = fem3d_elementary_matrix_derivative;
    expect_cases(
        el, box.sys.tetra_table, 0,
        {
            {"nodal stiffness", 4 + nen, 4 + nen, 1, [](W& w) { w.nodal_stiffness_matrix(); },
             [](D& m) { m.nodal_stiffness_derivative(); }},
            {"node-edge coupling", 4 + nen, 6, 1, [](W& w) { w.nodal_one_form_coupling_matrix(); },
             [](D& m) { m.nodal_one_form_coupling_derivative(); }},
        });
    // The co-energy layout gathered from the workspace's three matrices.
    const auto coenergy = [&](W& w) {
        Matrix out(6 + nen, std::vector<double>(6 + nen, 0.0));
        w.one_form_mass_matrix();
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                out[i][j] = w.result[i][j];
        w.nodal_one_form_coupling_matrix();
        for (int k = 0; k < nen; ++k)
            for (int j = 0; j < 6; ++j)
                out[6 + k][j] = out[j][6 + k] = w.result[4 + k][j];
        w.nodal_stiffness_matrix();
        for (int k = 0; k < nen; ++k)
            for (int l = 0; l < nen; ++l)
                out[6 + k][6 + l] = w.result[4 + k][4 + l];
        return out;
    };
    SCOPED_TRACE("co-energy");
    expect_central_differences(el, box.sys.tetra_table, 0, 1, 6 + nen, coenergy,
                               [](D& m) { m.coenergy_derivative_matrix(); });
}

// The sensitivity form moves corners 0 and 2 together along y: its
// matrices are central differences of that joint move, and its three
// metric blocks the first and mixed second differences of (J^T J)^-1.
TEST(ElementMatrixDerivative, SensitivityFormDifferentiatesAJointMove)
{
    voluna_test::BoxProblem box(1, 1.0, 0.02, 0);
    fem3d_Domain& d = box.add_domain(1);
    box.material_of(d).set_permit(2.5);
    fem3d_Element* el = skewed_element(box);
    const int first_set[4] = {1, 0, 1, 0}, first_direction[3] = {0, 1, 0};
    const int second_set[4] = {0, 1, 0, 1}, second_direction[3] = {1, 0, -1};
    const auto move = [&](const int* set, const int* direction, double shift) {
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                if (set[k])
                    coordinate(*el->vertices[k], c) += shift * direction[c];
    };
    const auto workspace_at = [&](double shift, int metric,
                                  const std::function<void(fem3d_elementary_matrix&)>& f, int n,
                                  int m) {
        move(first_set, first_direction, shift);
        Rows r;
        fem3d_elementary_matrix w(0, el, 0.0, r.get(), 0.02, metric);
        w.element_kind = 0;
        w.tetra_basis = box.sys.tetra_table;
        f(w);
        Matrix out = leading_block(w, n, m);
        move(first_set, first_direction, -shift);
        return out;
    };
    const double h = 1e-5; // central difference: error O(h^2) ~ 1e-10 relative
    const struct {
        const char* what;
        int n, m, metric;
        std::function<void(fem3d_elementary_matrix&)> matrix;
        std::function<void(fem3d_elementary_matrix_derivative&)> derivative;
    } cases[] = {
        {"nodal stiffness", 4, 4, 1, [](fem3d_elementary_matrix& w) { w.nodal_stiffness_matrix(); },
         [](fem3d_elementary_matrix_derivative& m) { m.nodal_stiffness_derivative(); }},
        {"node-edge coupling", 4, 6, 1,
         [](fem3d_elementary_matrix& w) { w.nodal_one_form_coupling_matrix(); },
         [](fem3d_elementary_matrix_derivative& m) { m.nodal_one_form_coupling_derivative(); }},
        {"edge mass", 6, 6, 1, [](fem3d_elementary_matrix& w) { w.one_form_mass_matrix(); },
         [](fem3d_elementary_matrix_derivative& m) { m.one_form_matrix_derivative(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Matrix plus = workspace_at(h, c.metric, c.matrix, c.n, c.m);
        const Matrix minus = workspace_at(-h, c.metric, c.matrix, c.n, c.m);
        Rows r;
        fem3d_elementary_matrix_derivative dm(0, 0.0, el, box.sys.tetra_table, first_set,
                                              first_direction, second_set, second_direction,
                                              r.get(), 0.02, c.metric);
        c.derivative(dm);
        expect_close_to(r, plus, minus, h, c.n, c.m);
    }

    // (J^T J)^-1 of the workspace's Jacobian after both moves.
    const auto inverse_metric = [&](double s1, double s2) {
        move(first_set, first_direction, s1);
        move(second_set, second_direction, s2);
        Rows r;
        fem3d_elementary_matrix w(0, el, 0.0, r.get(), 0.02, 1);
        Matrix out(3, std::vector<double>(3));
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                out[a][b] = w.jacobian.ji_jit[a][b];
        move(first_set, first_direction, -s1);
        move(second_set, second_direction, -s2);
        return out;
    };
    Rows r;
    fem3d_elementary_matrix_derivative dm(0, 0.0, el, box.sys.tetra_table, first_set,
                                          first_direction, second_set, second_direction, r.get(),
                                          0.02, 1);
    const double k =
        1e-4; // mixed second difference: O(k^2) truncation, O(eps / k^2) rounding ~ 1e-8
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const double first =
                (inverse_metric(h, 0)[a][b] - inverse_metric(-h, 0)[a][b]) / (2.0 * h);
            const double second =
                (inverse_metric(0, h)[a][b] - inverse_metric(0, -h)[a][b]) / (2.0 * h);
            const double mixed = (inverse_metric(k, k)[a][b] - inverse_metric(k, -k)[a][b] -
                                  inverse_metric(-k, k)[a][b] + inverse_metric(-k, -k)[a][b]) /
                                 (4.0 * k * k);
            EXPECT_NEAR(dm.metric_derivative[0][a][b], first, 1e-6 * std::fabs(first) + 1e-9);
            EXPECT_NEAR(dm.metric_derivative[1][a][b], second, 1e-6 * std::fabs(second) + 1e-9);
            EXPECT_NEAR(dm.metric_derivative[2][a][b], mixed, 1e-5 * std::fabs(mixed) + 1e-7);
        }
}

// print writes every row of the current block in the house form.
TEST(ElementMatrixDerivative, PrintWritesTheCurrentBlock)
{
    voluna_test::BoxProblem box(1, 1.0, 0.02, 0);
    fem3d_Domain& d = box.add_domain(1);
    box.material_of(d).set_permit(2.5);
    fem3d_Element* el = skewed_element(box);
    Rows r;
    const int direction[3] = {1, 0, 0};
    fem3d_elementary_matrix_derivative dm(0, 0.0, el, box.sys.tetra_table, 1, direction, r.get(),
                                          0.02, 1);
    dm.nodal_stiffness_derivative();
    std::string expected;
    char t[48];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(t, sizeof t, "\n %d ", i);
        expected += t;
        for (int j = 0; j < 4; ++j) {
            std::snprintf(t, sizeof t, " %e ", r.storage[i][j]);
            expected += t;
        }
    }
    testing::internal::CaptureStdout();
    dm.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected + "\n");
}

// With two facet-pair unknowns per facet the flux-side matrix is
// [F, C^T; C, P] (facet functions, then curls of the pair functions) and
// the curl-curl matrix gains the pair rows: both against central
// differences of the workspace's blocks under every corner move.
TEST(ElementMatrixDerivative, FacetPairBlocksMatchCentralDifferences)
{
    voluna_test::BoxProblem box(1, 1.0, 0.02, 0);
    fem3d_Domain& d = box.add_domain(1);
    d.n_facet_dof = 8;
    box.material_of(d).set_permeability(3.0);
    with_tables(box.sys);
    fem3d_Element* el = box.mesh->elements->head;
    el->vertices[3]->set_coor(el->vertices[3]->x + 0.17, el->vertices[3]->y - 0.08,
                              el->vertices[3]->z + 0.11);
    const int nfp = d.n_facet_dof;
    {
        SCOPED_TRACE("flux side");
        // The workspace's blocks gathered into the derivative's layout.
        const auto flux_side = [&](fem3d_elementary_matrix& m) {
            Matrix out(4 + nfp, std::vector<double>(4 + nfp, 0.0));
            m.two_form_mass_matrix();
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    out[i][j] = m.result[i][j];
            m.one_form_curl_two_form_matrix();
            for (int p = 0; p < nfp; ++p)
                for (int j = 0; j < 4; ++j)
                    out[4 + p][j] = out[j][4 + p] = m.result[6 + p][j];
            m.one_form_stiffness_matrix();
            for (int p = 0; p < nfp; ++p)
                for (int l = 0; l < nfp; ++l)
                    out[4 + p][4 + l] = m.result[6 + p][6 + l];
            return out;
        };
        expect_central_differences(
            el, box.sys.tetra_table, 2, 2, 4 + nfp, flux_side,
            [](fem3d_elementary_matrix_derivative& m) { m.energy_derivative_matrix(); });
    }
    {
        SCOPED_TRACE("edge-facet coupling");
        expect_central_differences(
            el, box.sys.tetra_table, 2, 2, 6 + nfp, 4,
            [&](fem3d_elementary_matrix& m) {
                m.one_form_curl_two_form_matrix();
                return leading_block(m, 6 + nfp, 4);
            },
            [](fem3d_elementary_matrix_derivative& m) {
                m.one_form_two_form_coupling_derivative();
            });
    }
    SCOPED_TRACE("curl-curl");
    expect_central_differences(
        el, box.sys.tetra_table, 2, 2, 6 + nfp,
        [&](fem3d_elementary_matrix& m) {
            m.one_form_stiffness_matrix();
            return leading_block(m, 6 + nfp);
        },
        [](fem3d_elementary_matrix_derivative& m) { m.one_form_stiffness_derivative(); });
}

// The plate capacitor: a box of 4 x 4 x 4 cubes (side 4 mesh units of 5 mm),
// the top layer of cubes an electrode slab (force domain) at V, the plane
// z = 0 at 0 V, dielectric in between with Neumann sides: phi = V z / d.
struct PlateCapacitor {
    voluna_test::BoxProblem box{4, 4.0, 0.005, 0};
    fem3d_Domain& dielectric =
        box.add_domain(1, [](const fem3d_Element* el) { return centre_z(el) < 3.0; });
    fem3d_Domain& electrode =
        box.add_domain(2, [](const fem3d_Element* el) { return centre_z(el) > 3.0; });
    double volts = 120.0;

    static double centre_z(const fem3d_Element* el)
    {
        double z = 0.0;
        for (int k = 0; k < 4; ++k)
            z += el->vertices[k]->z / 4.0;
        return z;
    }
    explicit PlateCapacitor(double gap = 3.0)
    {
        with_tables(box.sys);
        box.material_of(dielectric).set_permit(4.0);
        dielectric.set_name("gap");
        electrode.set_name("plate");
        box.material_of(electrode).set_name("Copper");
        for (fem3d_Point* p = box.mesh->points->head; p; p = p->next) {
            if (p->z >= 3.0)
                p->set_coor(p->x, p->y, p->z + gap - 3.0);
            box.nodal[p->id] = p->z >= gap ? volts : volts * p->z / gap;
        }
        for (fem3d_Element* el = box.mesh->elements->head; el; el = el->next)
            el->volume = 0.0;
        box.mesh->elements->calc_volume();
    }
    double eps() { return box.material_of(dielectric).get_material(short{0}); }
};

TEST(VirtualWork, PlateCapacitorForceIsEpsAVSquaredOverTwoDSquared)
{
    PlateCapacitor c;
    c.electrode.set_force();
    fem3d_Force f(&c.box.sys, c.box.mesh.get());
    testing::internal::CaptureStdout();
    f.derivative_of_energy_md(0.0, 0, 0.0, false);
    const std::string printed = testing::internal::GetCapturedStdout();
    const double s = 0.005, area = std::pow(4.0 * s, 2), gap = 3.0 * s;
    const double exact = c.eps() * area * c.volts * c.volts / (2.0 * gap * gap);
    EXPECT_EQ(f.formu, 0); // a primal solution takes the co-energy derivative
    EXPECT_NEAR(f.force[2], -exact, 1e-8 * exact); // attraction towards the grounded plane
    EXPECT_NEAR(f.force[0], 0.0, 1e-8 * exact);
    EXPECT_NEAR(f.force[1], 0.0, 1e-8 * exact);
    double nodal_sum = 0.0;
    for (const fem3d_Point* p = c.box.mesh->points->head; p; p = p->next)
        nodal_sum += f.nodal_force()[2][p->id];
    EXPECT_NEAR(nodal_sum, f.force[2], 1e-12 * exact);
    EXPECT_NE(printed.find(" np=50, nt=96\n"), std::string::npos) << printed;
}

TEST(VirtualWork, PlateForceAgreesWithACentralDifferenceOfEnergies)
{
    const double delta =
        1e-3; // mesh units; W ~ 1/d, so the difference is O(delta^2) ~ 1e-7 relative
    std::vector<double> energies;
    for (double gap : {3.0 - delta, 3.0 + delta}) {
        PlateCapacitor c(gap);
        fem3d_Energy e(&c.box.sys, c.box.mesh.get(), 0);
        testing::internal::CaptureStdout();
        e.nodal_element_energy_integration(false);
        testing::internal::GetCapturedStdout();
        energies.push_back(c.dielectric.energy);
    }
    const double difference = (energies[1] - energies[0]) / (2.0 * delta * 0.005);
    PlateCapacitor c;
    c.electrode.set_force();
    fem3d_Force f(&c.box.sys, c.box.mesh.get());
    testing::internal::CaptureStdout();
    f.derivative_of_energy_md(0.0, 0, 0.0, false);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(f.force[2], difference, 1e-6 * std::fabs(difference));
}

TEST(VirtualWork, BodyInUniformFieldOfHomogeneousMaterialFeelsNoForce)
{
    voluna_test::BoxProblem box(3, 3.0, 0.01, 0);
    const auto middle = [](const fem3d_Element* el) {
        for (int k = 0; k < 4; ++k)
            for (double c : {el->vertices[k]->x, el->vertices[k]->y, el->vertices[k]->z})
                if (c < 1.0 || c > 2.0)
                    return false;
        return true;
    };
    fem3d_Domain& body = box.add_domain(2, middle);
    box.add_domain(1);
    with_tables(box.sys);
    for (const fem3d_Point* p = box.mesh->points->head; p; p = p->next)
        box.nodal[p->id] = 1000.0 * (0.3 * p->x - 0.2 * p->y + p->z) * 0.01;
    body.set_force();
    fem3d_Force f(&box.sys, box.mesh.get());
    testing::internal::CaptureStdout();
    f.derivative_of_energy_md(0.0, 0, 0.0, false);
    testing::internal::GetCapturedStdout();
    // Scale of the single-element contributions: eps E^2 times an area.
    const double scale = 8.854e-12 * 1.13e6 * 1e-4;
    for (double component : f.force)
        EXPECT_NEAR(component, 0.0, 1e-10 * scale);
}

TEST(VirtualWork, RefusalsReportNoForce)
{
    PlateCapacitor c;
    c.electrode.set_force();
    fem3d_Force f(&c.box.sys, c.box.mesh.get());
    testing::internal::CaptureStdout();
    c.box.sys.problem_type = 9;
    try {
        f.derivative_of_coenergy();
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.code, 1050012);
    }
    try {
        f.derivative_of_energy();
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.message, " Invalid problem type: 9\n");
    }
    // More facet-pair unknowns than a tetrahedron has: refused before any sum.
    c.box.sys.problem_type = 2;
    c.dielectric.n_facet_dof = 9;
    try {
        f.derivative_of_energy();
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_NE(e.message.find("facet-pair unknowns"), std::string::npos) << e.message;
    }
    c.dielectric.n_facet_dof = 0;
    EXPECT_EQ(testing::internal::GetCapturedStdout().find(" force ="), std::string::npos);
    EXPECT_EQ(f.force[2], 0.0);
}

// A pole face: uniform B along z from A = 1/2 B x r (edge values in
// metres) in a 4 x 4 x 4 box, the top cube layer an iron slab (force
// domain). With the facet fluxes held, lifting the slab adds gap volume at
// B^2 / (2 mu): the energy derivative pulls it down with B^2 S / (2 mu).
TEST(VirtualWork, PoleFaceForceFromTheEnergyDerivativeIsBSquaredSOverTwoMu)
{
    PlateCapacitor c;
    c.box.sys.problem_type = 2;
    c.box.sys.formulation = 1;
    c.box.material_of(c.dielectric).set_permeability(1.0);
    c.box.material_of(c.electrode).set_permeability(1000.0);
    c.electrode.set_force();
    const double b = 0.8; // T
    const double s = c.box.mesh->scaling_factor;
    for (const fem3d_Edge* e = c.box.mesh->edges->head; e; e = e->next) {
        const fem3d_Point* p = e->p[0];
        const fem3d_Point* q = e->p[1];
        const double mx = 0.5 * s * (p->x + q->x), my = 0.5 * s * (p->y + q->y);
        // A = 1/2 (-b y, b x, 0)
        c.box.edge[e->id] = s * 0.5 * b * (-my * (q->x - p->x) + mx * (q->y - p->y));
    }
    fem3d_Force f(&c.box.sys, c.box.mesh.get());
    f.determine_force_domain();
    testing::internal::CaptureStdout();
    f.derivative_of_energy_md(0.0, 0, 0.0, true);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.formu, 1);
    const double mu = c.box.material_of(c.dielectric).get_material(short{2});
    const double area = std::pow(4.0 * s, 2);
    const double exact = -b * b * area / (2.0 * mu);
    // Uniform fields are exact in the facet space: rounding only.
    EXPECT_NEAR(f.force[2], exact, 1e-9 * std::fabs(exact));
    EXPECT_NEAR(f.force[0], 0.0, 1e-9 * std::fabs(exact));
    EXPECT_NEAR(f.force[1], 0.0, 1e-9 * std::fabs(exact));
    EXPECT_EQ(f.total_force[2], f.force[2]);
    EXPECT_NE(printed.find("total force = "), std::string::npos);
}

// Total energy of the mesh by the edge or the nodal loop (all sets of the
// reference tables).
double total_energy(voluna_test::BoxProblem& box, bool edges)
{
    fem3d_Energy energy(&box.sys, box.mesh.get(), 2);
    testing::internal::CaptureStdout();
    if (edges)
        energy.edge_element_energy_integration();
    else
        energy.nodal_element_energy_integration(false);
    testing::internal::GetCapturedStdout();
    double w = 0.0;
    for (const fem3d_Domain* d = box.mesh->domains->head; d; d = d->next)
        w += d->energy;
    return w;
}

// The virtual-work force against a central difference of the total energy
// when the force domain's points move together (the layer deforms, the
// solution is held): -dW/dX for the energy, +dW/dX for the co-energy.
void expect_force_is_energy_difference(PlateCapacitor& c, const fem3d_Force& f, bool edges,
                                       double sign)
{
    const double s = c.box.mesh->scaling_factor;
    const double h = 1e-5; // central difference: error O(h^2) ~ 1e-10 relative
    double largest = 0.0;
    double difference[3];
    for (int d = 0; d < 3; ++d) {
        const auto energy_at = [&](double shift) {
            for (fem3d_Point* p = c.box.mesh->points->head; p; p = p->next)
                if (p->z >= 3.0)
                    coordinate(*p, d) += shift;
            const double w = total_energy(c.box, edges);
            for (fem3d_Point* p = c.box.mesh->points->head; p; p = p->next)
                if (p->z >= 3.0)
                    coordinate(*p, d) -= shift;
            return w;
        };
        difference[d] = sign * (energy_at(h) - energy_at(-h)) / (2.0 * h) / s;
        largest = std::max(largest, std::fabs(difference[d]));
    }
    ASSERT_GT(largest, 0.0);
    for (int d = 0; d < 3; ++d)
        EXPECT_NEAR(f.force[d], difference[d], 1e-6 * largest) << "direction " << d;
}

// Arbitrary (not uniform) values, so every direction has a force.
double wobble(int i, double scale)
{
    return scale * std::sin(0.7 * i + 0.3) * (1.0 + 0.1 * (i % 5));
}

// Two one-form unknowns on every facet: the energy derivative includes
// their rows and equals the change of the two-form energy.
TEST(VirtualWork, FacetPairUnknownsEnterTheEnergyDerivative)
{
    PlateCapacitor c;
    c.box.sys.problem_type = 2;
    c.box.sys.formulation = 1;
    c.box.material_of(c.dielectric).set_permeability(1.0);
    c.box.material_of(c.electrode).set_permeability(50.0);
    c.dielectric.n_facet_dof = c.electrode.n_facet_dof = 8;
    c.electrode.set_force();
    for (const fem3d_Edge* e = c.box.mesh->edges->head; e; e = e->next)
        c.box.edge[e->id] = wobble(e->id, 1e-5);
    std::vector<double> first(c.box.mesh->facets->count), second(c.box.mesh->facets->count);
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = wobble(static_cast<int>(i) + 3, 4e-6);
        second[i] = wobble(static_cast<int>(i) + 11, -3e-6);
    }
    double* pairs[2] = {first.data(), second.data()};
    c.box.mesh->facets->solution = pairs;
    fem3d_Force f(&c.box.sys, c.box.mesh.get());
    f.determine_force_domain();
    testing::internal::CaptureStdout();
    f.derivative_of_energy_md(0.0, 0, 0.0, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.formu, 1);
    expect_force_is_energy_difference(c, f, true, -1.0);
    // Without the pair values the force differs: they are counted.
    const double with_pairs = f.force[2];
    c.box.mesh->facets->solution = nullptr;
    testing::internal::CaptureStdout();
    f.derivative_of_energy_md(0.0, 0, 0.0, true);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(std::fabs(f.force[2] - with_pairs), 1e-3 * std::fabs(with_pairs));
}

// The energy derivative's torque about +z through the axis point against
// -dW/dtheta when the force domain's points turn together about that axis
// with the edge values held: signed, so axis points on either side of the
// plate (whose couples differ in sign) both match.
TEST(VirtualWork, EnergyDerivativeTorqueIsMinusTheEnergyChangePerTurn)
{
    PlateCapacitor c;
    c.box.sys.problem_type = 2;
    c.box.sys.formulation = 1;
    c.box.material_of(c.dielectric).set_permeability(1.0);
    c.box.material_of(c.electrode).set_permeability(50.0);
    c.electrode.set_force();
    for (const fem3d_Edge* e = c.box.mesh->edges->head; e; e = e->next)
        c.box.edge[e->id] = wobble(e->id, 1e-5);
    double difference[2];
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        double axis[3] = {side == 0 ? -40.0 : 44.0, 2.0, 0.0};
        fem3d_Force f(&c.box.sys, c.box.mesh.get());
        f.set_axis(axis);
        f.set_torque();
        f.determine_force_domain();
        testing::internal::CaptureStdout();
        f.derivative_of_energy_md(0.0, 0, 0.0, true);
        testing::internal::GetCapturedStdout();
        const double h = 1e-6; // radians
        const auto energy_at = [&](double angle) {
            std::vector<std::array<double, 3>> kept;
            for (fem3d_Point* p = c.box.mesh->points->head; p; p = p->next) {
                kept.push_back({p->x, p->y, p->z});
                if (p->z >= 3.0) {
                    const double u = p->x - axis[0], v = p->y - axis[1];
                    p->set_coor(axis[0] + std::cos(angle) * u - std::sin(angle) * v,
                                axis[1] + std::sin(angle) * u + std::cos(angle) * v, p->z);
                }
            }
            const double w = total_energy(c.box, true);
            std::size_t k = 0;
            for (fem3d_Point* p = c.box.mesh->points->head; p; p = p->next, ++k)
                p->set_coor(kept[k][0], kept[k][1], kept[k][2]);
            return w;
        };
        difference[side] = -(energy_at(h) - energy_at(-h)) / (2.0 * h);
        ASSERT_GT(std::fabs(difference[side]), 0.0);
        EXPECT_NEAR(f.torque, difference[side], 1e-5 * std::fabs(difference[side]));
    }
    EXPECT_LT(difference[0] * difference[1], 0.0); // both senses of turn are checked
}

// Second-order nodal unknowns on the edges: the co-energy derivative of a
// primal solution includes them and equals the change of the nodal energy.
TEST(VirtualWork, SecondOrderNodalValuesEnterTheCoenergyDerivative)
{
    PlateCapacitor c;
    c.dielectric.n_mid_edge_dof = c.electrode.n_mid_edge_dof = 6;
    c.electrode.set_force();
    std::vector<double> mid(c.box.mesh->edges->count);
    for (std::size_t i = 0; i < mid.size(); ++i)
        mid[i] = wobble(static_cast<int>(i), 7.0);
    c.box.mesh->edges->value0 = mid.data();
    fem3d_Force f(&c.box.sys, c.box.mesh.get());
    f.determine_force_domain();
    testing::internal::CaptureStdout();
    f.derivative_of_energy_md(0.0, 0, 0.0, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.formu, 0);
    expect_force_is_energy_difference(c, f, false, 1.0);
    c.box.mesh->edges->value0 = nullptr;
}

// Uniform B0 and J0 from A = 1/2 B0 x r and T = 1/2 J0 x r: the Lorentz
// force on a force domain is J0 x B0 times its volume, for tetrahedra,
// prisms and bricks alike.
TEST(LorentzForce, UniformFieldsGiveJCrossBTimesVolume)
{
    const double b0[3] = {0.2, -0.5, 1.1}, j0[3] = {3.0e5, 1.0e5, -2.0e5};
    const double jxb[3] = {j0[1] * b0[2] - j0[2] * b0[1], j0[2] * b0[0] - j0[0] * b0[2],
                           j0[0] * b0[1] - j0[1] * b0[0]};
    const auto line_integrals = [](Fem3d_Mesh& mesh, const double* v0, double* out) {
        const double s = mesh.scaling_factor;
        for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next) {
            const fem3d_Point* p = e->p[0];
            const fem3d_Point* q = e->p[1];
            const double m[3] = {0.5 * s * (p->x + q->x), 0.5 * s * (p->y + q->y),
                                 0.5 * s * (p->z + q->z)};
            const double a[3] = {0.5 * (v0[1] * m[2] - v0[2] * m[1]),
                                 0.5 * (v0[2] * m[0] - v0[0] * m[2]),
                                 0.5 * (v0[0] * m[1] - v0[1] * m[0])};
            out[e->id] = s * (a[0] * (q->x - p->x) + a[1] * (q->y - p->y) + a[2] * (q->z - p->z));
        }
    };
    const auto expect_force = [&](fem3d_Force& f, double volume) {
        f.determine_force_domain();
        f.calculate_force_lorenz();
        for (int d = 0; d < 3; ++d) // uniform fields are exact in the edge spaces: rounding only
            EXPECT_NEAR(f.force[d], jxb[d] * volume, 1e-9 * std::fabs(jxb[2] * volume)) << d;
    };
    {
        SCOPED_TRACE("tetrahedra");
        PlateCapacitor c;
        c.electrode.set_force();
        Fem3d_Mesh& mesh = *c.box.mesh;
        line_integrals(mesh, b0, c.box.edge.data());
        line_integrals(mesh, j0, c.box.edge_source.data());
        fem3d_Force f(&c.box.sys, &mesh);
        const double s = mesh.scaling_factor;
        expect_force(f, 4.0 * 4.0 * 1.0 * s * s * s);
    }
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : "bricks");
        auto mesh = voluna_test::read_prbmsh_text(voluna_test::solid_box_prbmsh_text(kind, 2, 2.0));
        mesh->scaling_factor = 0.01;
        Fem3d_Sys sys{0};
        sys.problem_type = 2;
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        auto* domain = new fem3d_Domain;
        domain->id = 1;
        domain->set_force();
        mesh->domains->add_domain(domain);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            el->domain = domain;
            el->volume = 0.0;
        }
        std::vector<double> edge(mesh->edges->count), source(mesh->edges->count);
        line_integrals(*mesh, b0, edge.data());
        line_integrals(*mesh, j0, source.data());
        mesh->edges->solution = edge.data();
        mesh->edges->source = source.data();
        fem3d_Force f(&sys, mesh.get());
        expect_force(f, std::pow(2.0 * 0.01, 3));
        mesh->edges->solution = mesh->edges->source = nullptr;
    }
}

} // namespace

namespace {

std::string slurp_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int open_descriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The force and energy files are closed when a step after their opening
// fails: the objects own them.
TEST(ResultFilesOfForcesAndEnergies, FilesAreClosedWhenAStepFails)
{
    ombrelix_test::TempFolder dir;
    PlateCapacitor c;
    c.electrode.set_force();
    std::snprintf(c.box.sys.case_name_text, sizeof c.box.sys.case_name_text, "%s",
                  (dir.path() / "plate").c_str());
    const int before = open_descriptors();
    const auto quiet = [](const std::function<void()>& step) {
        testing::internal::CaptureStdout();
        bool thrown = false;
        try {
            step();
        } catch (const yException3D&) {
            thrown = true;
        }
        testing::internal::GetCapturedStdout();
        return thrown;
    };
    {
        fem3d_Force f(&c.box.sys, c.box.mesh.get());
        EXPECT_FALSE(quiet([&] { f.open_force_file(); }));
        c.box.sys.problem_type = 9;
        EXPECT_TRUE(quiet([&] { f.derivative_of_coenergy(); }));
        EXPECT_EQ(open_descriptors(), before + 1);
    }
    {
        fem3d_Energy e(&c.box.sys, c.box.mesh.get(), 1);
        EXPECT_FALSE(quiet([&] { e.open_energy_file(); }));
        EXPECT_TRUE(quiet([&] { e.nodal_element_energy_integration(false); }));
        EXPECT_EQ(open_descriptors(), before + 1);
    }
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(slurp_file((dir.path() / "plate_nodal_force.sol").string()),
              "ElementSolution\nPrbFile " + (dir.path() / "plate").string() +
                  "\nQuantities 1 Force\nTimeSteps 1\n");
}

} // namespace

namespace {

// After the plate capacitor's force: one line per electrode tetrahedron
// with a non-zero corner force, its id and the twelve corner components
// in corner order; the dielectric's elements and force-free ones write none.
TEST(ResultFilesOfForcesAndEnergies, NodalForceFileListsTheForceDomainsCorners)
{
    ombrelix_test::TempFolder dir;
    PlateCapacitor c;
    c.electrode.set_force();
    std::snprintf(c.box.sys.case_name_text, sizeof c.box.sys.case_name_text, "%s",
                  (dir.path() / "plate").c_str());
    fem3d_Force f(&c.box.sys, c.box.mesh.get());
    f.determine_force_domain();
    testing::internal::CaptureStdout();
    f.derivative_of_energy_md(0.0, 0, 0.0, false);
    f.open_force_file();
    f.register_nodal_force();
    f.close_force_file();
    testing::internal::GetCapturedStdout();
    std::string expected = "ElementSolution\nPrbFile " + (dir.path() / "plate").string() +
                           "\nQuantities 1 Force\nTimeSteps 1\n";
    int lines = 0, electrode_elements = 0;
    for (const fem3d_Element* el = c.box.mesh->elements->head; el; el = el->next) {
        if (el->domain != &c.electrode)
            continue;
        ++electrode_elements;
        std::string line = std::to_string(el->tetra->id);
        bool any = false;
        char t[32];
        for (int k = 0; k < 4; ++k)
            for (int d = 0; d < 3; ++d) {
                std::snprintf(t, sizeof t, " %e", el->vertices[k]->force[d]);
                line += t;
                any = any || el->vertices[k]->force[d] != 0.0;
            }
        if (any) {
            expected += line + "\n";
            ++lines;
        }
    }
    // The dielectric's elements, which carry corner forces too, write none.
    EXPECT_EQ(lines, electrode_elements);
    EXPECT_EQ(slurp_file((dir.path() / "plate_nodal_force.sol").string()), expected);
}

} // namespace
