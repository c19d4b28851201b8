// The nonlinear scalar-potential walk on a box of saturable iron with a
// curve B(H) = mu0 100 H - b H^2 (mu' = -b, below the damping threshold):
// the first step is the linear walk, a later step's matrix is the Jacobian
// of the residual it assembles (central differences), and zero field at a
// later step takes the curve's slope at H = 0 and no Newton term.
#include "assembly_fixture.h"

#include "Fem_Matrix.h"
#include "Fem_Spline.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kQuadratic = 1e-7; // b of the curve, H/m per A/m: B stays monotone to 320 A/m

double curve_b(double h)
{
    return kMu0 * 100.0 * h - kQuadratic * h * h;
}

// A box of one saturable domain, potentials prescribed on two sides.
struct SaturableBox {
    voluna_test::BoxProblem p{2, 1.0, 1.0, 2};
    fem3d_DofList list{&p.sys, p.mesh.get()};

    SaturableBox()
    {
        fem3d_Domain& d = p.add_domain(1);
        fem_Material& m = p.material_of(d);
        const int n = 9;
        m.BH_table_allocate(n);
        for (int i = 0; i < n; ++i) {
            const double h = 40.0 * i;
            m.H_set_value(i, h);
            m.B_set_value(i, curve_b(h));
        }
        m.set_bhnonlinear();
        m.build_spline_BH_interpolation_function(0); // B over H
        double b0 = 0.0, slope0 = 0.0;               // the spline's slope at H = 0
        m.BH_spline(0)->interpolation(0.0, &b0, &slope0);
        m.set_permeability(slope0 / kMu0);
        d.set_nonlinear();
        p.add_dirichlet(1, 0.0);
        p.add_dirichlet(2, 150.0);
        p.assign_references();
        testing::internal::CaptureStdout();
        list.nodal_element_dof_initiation(&p.bc, nullptr);
        list.build_nodal_element_dof();
        list.nodal_element_non_zero_entries(nullptr);
        testing::internal::GetCapturedStdout();
    }
    // One walk at a step: linear (the plain nodal walk) or nonlinear.
    void assemble(Fem_Matrix& m, int step, bool linear_walk = false)
    {
        m.matrix_clear();
        voluna_test::allocate_matrix(m, list, true);
        fem3d_matrix_equation eq(&p.sys, p.mesh.get(), &m, list, 0);
        eq.set_nl_step(step);
        eq.set_nl_type(0);
        if (linear_walk)
            eq.nodal_element_matrix_assembly(0.0, false, nullptr);
        else
            eq.nodal_element_non_linear_matrix_assembly();
    }
};

} // namespace

TEST(NodalNonlinearAssembly, FirstStepIsTheLinearWalk)
{
    SaturableBox box;
    for (fem3d_Point* pt = box.p.mesh->points->head; pt; pt = pt->next)
        box.p.nodal[pt->id] = 150.0 * pt->x; // prescribed points load the rows
    Fem_Matrix linear, first;
    box.assemble(linear, 1, true);
    box.assemble(first, 1);
    ASSERT_GT(first.dim, 0);
    bool loaded = false;
    for (int i = 0; i < first.dim; ++i) {
        EXPECT_EQ(first.diagonal[i], linear.diagonal[i]);
        EXPECT_EQ(first.rhs[i], linear.rhs[i]);
        loaded = loaded || first.rhs[i] != 0.0;
    }
    EXPECT_TRUE(loaded);
    for (int k = 0; k < first.size; ++k)
        EXPECT_EQ(first.terms[k], linear.terms[k]);
    linear.matrix_clear();
    first.matrix_clear();
}

// The residual r(phi) = -K(mu(phi)) phi of a later step and its matrix:
// dr/dphi_j = -J e_j for the Newton matrix J (secant stiffness plus the
// tangent term, about a tenth of the entries here) within 2e-4 of the
// largest entry: the spline's slope is not exactly the derivative of its
// values (4e-5 seen).
TEST(NodalNonlinearAssembly, LaterStepMatrixIsTheResidualsJacobian)
{
    SaturableBox box;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-20.0, 20.0);
    std::vector<fem3d_Point*> free;
    for (fem3d_Point* pt = box.p.mesh->points->head; pt; pt = pt->next) {
        const double x = pt->x;
        box.p.nodal[pt->id] = 150.0 * x + (pt->dof_no[0] >= 0 ? u(gen) : 0.0);
        if (pt->dof_no[0] >= 0)
            free.push_back(pt);
    }
    ASSERT_FALSE(free.empty());
    Fem_Matrix J, plus, minus;
    box.assemble(J, 2);
    const int n = J.dim;
    double largest = 0.0;
    for (int i = 0; i < n; ++i)
        largest = std::fmax(largest, std::fabs(J.diagonal[i]));
    const double eps = 1e-3;
    for (fem3d_Point* pt : free) {
        const int j = pt->dof_no[0];
        const double saved = box.p.nodal[pt->id];
        box.p.nodal[pt->id] = saved + eps;
        box.assemble(plus, 2);
        box.p.nodal[pt->id] = saved - eps;
        box.assemble(minus, 2);
        box.p.nodal[pt->id] = saved;
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR((plus.rhs[i] - minus.rhs[i]) / (2 * eps),
                        -voluna_test::stored_entry(J, i, j), 2e-4 * largest)
                << i << ", " << j;
    }
    // The tangent term is there: the secant stiffness alone misses it.
    Fem_Matrix secant;
    {
        secant.matrix_clear();
        voluna_test::allocate_matrix(secant, box.list, true);
        fem3d_matrix_equation eq(&box.p.sys, box.p.mesh.get(), &secant, box.list, 0);
        eq.set_nl_step(2);
        eq.set_nl_type(1);
        eq.nodal_element_non_linear_matrix_assembly();
    }
    double tangent = 0.0;
    for (int i = 0; i < n; ++i)
        tangent = std::fmax(tangent, std::fabs(J.diagonal[i] - secant.diagonal[i]));
    EXPECT_GT(tangent, 1e-3 * largest);
    for (Fem_Matrix* m : {&J, &plus, &minus, &secant})
        m->matrix_clear();
}

// Zero field at a later step: the curve's slope at H = 0 (here the
// material's linear permeability, the first step's), no Newton term and no
// residual.
TEST(NodalNonlinearAssembly, ZeroFieldAtALaterStepTakesTheCurveAtZero)
{
    SaturableBox box;
    for (fem3d_Point* pt = box.p.mesh->points->head; pt; pt = pt->next)
        box.p.nodal[pt->id] = 0.0;
    Fem_Matrix first, later;
    box.assemble(first, 1);
    ASSERT_NO_THROW(box.assemble(later, 2));
    for (int i = 0; i < first.dim; ++i) {
        EXPECT_NEAR(later.diagonal[i], first.diagonal[i], 1e-9 * std::fabs(first.diagonal[i]));
        EXPECT_EQ(later.rhs[i], 0.0);
    }
    first.matrix_clear();
    later.matrix_clear();
}
