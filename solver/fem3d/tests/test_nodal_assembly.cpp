// Scalar-potential systems assembled from a box mesh and solved with the
// direct solver: a plate capacitor, a two-dielectric stack, a uniform
// charge between grounded plates and a slab with a Neumann flux, each in
// metre and millimetre meshes.
#include "assembly_fixture.h"

#include "Fem_Matrix.h"
#include "fem3d_Basis.h"
#include "fem3d_Bndcd.h"
#include "fem3d_DofList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem3d_matrix_equation.h"
#include "fem_Source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using voluna_test::BoxProblem;

constexpr double kEps0 = 8.854187817e-12;

// Marks, numbers and assembles the nodal system into m.
void nodal_assembly(BoxProblem& p, Fem_Matrix& m)
{
    fem3d_DofList list(&p.sys, p.mesh.get());
    testing::internal::CaptureStdout();
    list.nodal_element_dof_initiation(&p.bc, nullptr);
    list.build_nodal_element_dof();
    list.nodal_element_non_zero_entries(nullptr);
    voluna_test::allocate_matrix(m, list, true);
    {
        fem3d_matrix_equation eq(&p.sys, p.mesh.get(), &m, list, 0);
        eq.nodal_element_matrix_assembly(0.0, false, nullptr);
    }
    testing::internal::GetCapturedStdout();
}

// Solves the nodal system; the potentials go into the problem's nodal
// array.
void nodal_solve(BoxProblem& p)
{
    Fem_Matrix m;
    nodal_assembly(p, m);
    const std::vector<double> x = voluna_test::solve(m);
    for (fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next)
        if (pt->dof_no[0] >= 0)
            p.nodal[pt->id] = x[pt->dof_no[0]];
    m.matrix_clear();
}

// Field energy 1/2 u^T K u summed over the elements (joules).
double energy(BoxProblem& p)
{
    fem3d_Basis basis;
    basis.set_integration(0);
    double values[20][20];
    double* rows[20];
    for (int i = 0; i < 20; ++i)
        rows[i] = values[i];
    double w = 0.0;
    for (fem3d_Element* el = p.mesh->elements->head; el; el = el->next) {
        fem3d_elementary_matrix em(0, el, 0.0, rows, p.mesh->scaling_factor, 1);
        em.tetra_basis = &basis;
        em.nodal_stiffness_matrix();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                w += 0.5 * p.nodal[el->vertices[i]->id] * values[i][j] *
                     p.nodal[el->vertices[j]->id];
    }
    return w;
}

struct Units {
    const char* name;
    double length, scale; // the same 1 m box
};
const Units kUnits[] = {{"m", 1.0, 1.0}, {"mm", 1000.0, 1e-3}};

TEST(NodalAssembly, PlateCapacitorIsExactAtTheNodesWithItsEnergy)
{
    const double V = 10.0, eps_r = 2.0;
    for (const Units& u : kUnits) {
        SCOPED_TRACE(u.name);
        BoxProblem p(3, u.length, u.scale, 0);
        p.material_of(p.add_domain(1)).set_permit(eps_r);
        p.add_dirichlet(5, 0.0);
        p.add_dirichlet(6, V);
        p.assign_references();
        nodal_solve(p);
        for (fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next)
            EXPECT_NEAR(p.nodal[pt->id], V * pt->z / u.length, 1e-10) << pt->id;
        // A = 1 m^2, d = 1 m.
        EXPECT_NEAR(energy(p), 0.5 * eps_r * kEps0 * V * V, 1e-9 * eps_r * kEps0 * V * V);
    }
}

TEST(NodalAssembly, TwoDielectricsSplitTheVoltageByTheirPermittivities)
{
    const double V = 10.0;
    BoxProblem p(4, 1.0, 1.0, 0);
    auto lower = [](const fem3d_Element* el) {
        double z = 0.0;
        for (int k = 0; k < 4; ++k)
            z += el->vertices[k]->z / 4.0;
        return z < 0.5;
    };
    p.material_of(p.add_domain(1, lower)).set_permit(1.0);
    p.material_of(p.add_domain(2)).set_permit(4.0);
    p.add_dirichlet(5, 0.0);
    p.add_dirichlet(6, V);
    p.assign_references();
    nodal_solve(p);
    // Series capacitors: V_interface = V eps2 / (eps1 + eps2).
    for (fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next)
        if (std::fabs(pt->z - 0.5) < 1e-12) {
            EXPECT_NEAR(p.nodal[pt->id], 8.0, 1e-10);
        }
}

// rho between grounded plates: V = rho z (d - z) / (2 eps), peak rho d^2 / (8 eps).
// The uncomputed domain volume of a "Charge" source is computed, not divided by.
TEST(NodalAssembly, UniformChargeBetweenGroundedPlates)
{
    const double rho = 1e-6, eps_r = 3.0;
    const double peak = rho / (8.0 * eps_r * kEps0);
    for (int kind : {5, 3}) {
        for (const Units& u : kUnits) {
            double previous = 0.0;
            for (int n : {2, 4, 8}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " " << u.name << " n " << n);
                BoxProblem p(n, u.length, u.scale, 0);
                fem3d_Domain& d = p.add_domain(1);
                p.material_of(d).set_permit(eps_r);
                fem_Source source(3);
                source.set_type(kind);
                source.set_value(kind == 5 ? rho : rho * 1.0); // the box is 1 m^3
                d.set_source(&source);
                ASSERT_EQ(d.volume, 0.0);
                p.add_dirichlet(5, 0.0);
                p.add_dirichlet(6, 0.0);
                p.assign_references();
                nodal_solve(p);
                double error = 0.0;
                for (fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next) {
                    const double z = pt->z * u.scale;
                    const double exact = rho * z * (1.0 - z) / (2.0 * eps_r * kEps0);
                    error = std::max(error, std::fabs(p.nodal[pt->id] - exact));
                    if (std::fabs(z - 0.5) < 1e-9) {
                        EXPECT_NEAR(p.nodal[pt->id], peak, 0.02 * peak);
                    }
                }
                // Nodal values of this one-dimensional field are exact up to
                // rounding, or the error falls as h^2.
                EXPECT_TRUE(error < 1e-9 * peak || previous == 0.0 || error < previous / 3.0)
                    << error;
                previous = error;
                d.sources.clear();
            }
        }
    }
}

// Dirichlet 0 at z = 0, flux g out through z = d: V(d) = g d / eps. A load of
// A/6 per facet point would give half of it on this outer facet.
TEST(NodalAssembly, NeumannSlabTakesTheWholeFacetLoad)
{
    const double g = 2e-9, eps_r = 1.5;
    for (const Units& u : kUnits) {
        SCOPED_TRACE(u.name);
        BoxProblem p(3, u.length, u.scale, 0);
        p.material_of(p.add_domain(1)).set_permit(eps_r);
        p.add_dirichlet(5, 0.0);
        p.assign_references();
        fem3d_Neumann flux;
        flux.value = g;
        fem3d_Panel panel;
        panel.id = 6;
        panel.neumann = &flux;
        panel.area = u.length * u.length;
        for (fem3d_Facet* f = p.mesh->facets->head; f; f = f->next)
            if (f->ref == 6)
                f->terminal = &panel;
        nodal_solve(p);
        for (fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next)
            EXPECT_NEAR(p.nodal[pt->id], g * pt->z * u.scale / (eps_r * kEps0),
                        1e-10 * g / (eps_r * kEps0))
                << pt->id;
        for (fem3d_Facet* f = p.mesh->facets->head; f; f = f->next)
            f->terminal = nullptr;
    }
}

// The right-hand side of the nodal system as assembled (no solve).
std::vector<double> assembled_rhs(BoxProblem& p)
{
    Fem_Matrix m;
    nodal_assembly(p, m);
    std::vector<double> rhs(m.rhs, m.rhs + m.dim);
    m.matrix_clear();
    return rhs;
}

// An impedance panel's facet term (A / 12) / z (twice on the diagonal)
// lifts each fixed corner into the rows of the facet's free corners,
// whatever the corners' order on the facet: the side x = 0 meets the face
// z = 0 held at 2 V. The lift once missed a fixed corner listed before a
// free one.
TEST(NodalAssembly, ImpedancePanelLiftsEveryFixedCornerOfItsFacets)
{
    constexpr double kHeld = 2.0, kImpedance = 4.0;
    BoxProblem p(2, 1.0, 1.0, 0);
    p.material_of(p.add_domain(1)).set_permit(1.0);
    p.add_dirichlet(5, kHeld);
    p.assign_references();
    for (fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next)
        if (std::fabs(pt->z) < 1e-12)
            p.nodal[pt->id] = kHeld;
    const std::vector<double> plain = assembled_rhs(p);
    fem3d_Impedance impedance;
    impedance.value = kImpedance;
    fem3d_Panel panel;
    panel.id = 1;
    panel.impedance = &impedance;
    std::vector<double> expected = plain;
    int fixed_before_free = 0;
    for (fem3d_Facet* f = p.mesh->facets->head; f; f = f->next) {
        if (f->ref != 1)
            continue;
        f->terminal = &panel;
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) {
                const int row = f->points[k]->dof_no[0], column = f->points[j]->dof_no[0];
                if (row < 0 || column >= 0)
                    continue;
                expected[row] -= f->area() / 12.0 / kImpedance * kHeld;
                fixed_before_free += j < k ? 1 : 0;
            }
    }
    ASSERT_GT(fixed_before_free, 0); // the order the lift once missed
    const std::vector<double> lifted = assembled_rhs(p);
    ASSERT_EQ(lifted.size(), expected.size());
    for (std::size_t i = 0; i < lifted.size(); ++i)
        EXPECT_NEAR(lifted[i], expected[i], 1e-14) << i;
    for (fem3d_Facet* f = p.mesh->facets->head; f; f = f->next)
        f->terminal = nullptr;
    panel.impedance = nullptr;
}

} // namespace
