// Virtual-work forces: the element-matrix derivatives against central
// differences of the element matrices, the plate capacitor's force
// eps A V^2 / (2 d^2) against the closed form and a central difference of
// two energies, no force on a body in a uniform field, the refusals.
#include "assembly_fixture.h"

#include "fem3d_Basis.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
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

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rows {
    std::vector<std::vector<double>> storage = std::vector<std::vector<double>>(20, std::vector<double>(20, 0.0));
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

// The leading n x n block of the workspace's result rows.
Matrix leading_block(const fem3d_elementary_matrix& m, int n)
{
    Matrix out(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            out[i][j] = m.result[i][j];
    return out;
}

// Every corner move of el along every axis: the derivative workspace's
// n x n rows against a central difference of `matrix` (the workspace's
// matrix in the same layout, coefficient kind `kind`, metric `metric`).
void expect_central_differences(fem3d_Element* el, fem3d_Basis* table, short kind, int metric, int n,
                                const std::function<Matrix(fem3d_elementary_matrix&)>& matrix,
                                const std::function<void(fem3d_elementary_matrix_derivative&)>& derivative)
{
    const double h = 1e-5;  // central difference: error O(h^2) ~ 1e-10 relative
    for (int node = 0; node < 4; ++node)
        for (int dir = 0; dir < 3; ++dir) {
            SCOPED_TRACE(testing::Message() << "corner " << node << " direction " << dir);
            const auto matrix_at = [&](double shift) {
                double& x = coordinate(*el->vertices[node], dir);
                x += shift;
                Rows r;
                fem3d_elementary_matrix m(kind, el, 0.0, r.get(), 0.02, metric);
                m.element_kind = 0;
                m.tetra_basis = table;
                Matrix out = matrix(m);
                x -= shift;
                return out;
            };
            const Matrix plus = matrix_at(h), minus = matrix_at(-h);
            Rows r;
            const int direction[3] = {dir == 0, dir == 1, dir == 2};
            fem3d_elementary_matrix_derivative dm(kind, 0.0, el, table, node, direction, r.get(), 0.02, metric);
            derivative(dm);
            EXPECT_EQ(dm.rows, n);
            double largest = 0.0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    largest = std::max(largest, std::fabs(plus[i][j] - minus[i][j]) / (2.0 * h));
            ASSERT_GT(largest, 0.0);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    EXPECT_NEAR(r.storage[i][j], (plus[i][j] - minus[i][j]) / (2.0 * h), 1e-6 * largest)
                        << i << " " << j;
        }
}

struct MatrixCase {
    const char* what;
    int n;
    int metric;
    std::function<void(fem3d_elementary_matrix&)> matrix;
    std::function<void(fem3d_elementary_matrix_derivative&)> derivative;
};

TEST(ElementMatrixDerivative, MatchesCentralDifferencesUnderEveryCornerMove)
{
    voluna_test::BoxProblem box(1, 1.0, 0.02, 0);
    fem3d_Domain& d = box.add_domain(1);
    box.material_of(d).set_permit(2.5);
    with_tables(box.sys);
    // A skewed tetrahedron: one corner of the cube moved off the lattice.
    fem3d_Element* el = box.mesh->elements->head;
    el->vertices[3]->set_coor(el->vertices[3]->x + 0.17, el->vertices[3]->y - 0.08, el->vertices[3]->z + 0.11);
    const MatrixCase cases[] = {
        {"nodal stiffness", 4, 1, [](fem3d_elementary_matrix& m) { m.nodal_stiffness_matrix(); },
         [](fem3d_elementary_matrix_derivative& m) { m.nodal_stiffness_derivative(); }},
        {"edge mass", 6, 1, [](fem3d_elementary_matrix& m) { m.one_form_mass_matrix(); },
         [](fem3d_elementary_matrix_derivative& m) { m.coenergy_derivative_matrix(); }},
        {"facet mass", 4, 2, [](fem3d_elementary_matrix& m) { m.two_form_mass_matrix(); },
         [](fem3d_elementary_matrix_derivative& m) { m.energy_derivative_matrix(); }},
        {"curl-curl", 6, 2, [](fem3d_elementary_matrix& m) { m.one_form_stiffness_matrix(); },
         [](fem3d_elementary_matrix_derivative& m) { m.one_form_stiffness_derivative(); }},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_central_differences(
            el, box.sys.tetra_table, 0, c.metric, c.n,
            [&](fem3d_elementary_matrix& m) {
                c.matrix(m);
                return leading_block(m, c.n);
            },
            c.derivative);
    }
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
    el->vertices[3]->set_coor(el->vertices[3]->x + 0.17, el->vertices[3]->y - 0.08, el->vertices[3]->z + 0.11);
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
        expect_central_differences(el, box.sys.tetra_table, 2, 2, 4 + nfp, flux_side,
                                   [](fem3d_elementary_matrix_derivative& m) { m.energy_derivative_matrix(); });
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
    fem3d_Domain& dielectric = box.add_domain(1, [](const fem3d_Element* el) { return centre_z(el) < 3.0; });
    fem3d_Domain& electrode = box.add_domain(2, [](const fem3d_Element* el) { return centre_z(el) > 3.0; });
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
    EXPECT_EQ(f.formu, 0);  // a primal solution takes the co-energy derivative
    EXPECT_NEAR(f.force[2], -exact, 1e-8 * exact);  // attraction towards the grounded plane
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
    const double delta = 1e-3;  // mesh units; W ~ 1/d, so the difference is O(delta^2) ~ 1e-7 relative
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
    // Facet-pair unknowns in the layer: refused before any sum.
    c.box.sys.problem_type = 2;
    c.dielectric.n_facet_dof = 8;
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
    const double b = 0.8;  // T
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

} // namespace
