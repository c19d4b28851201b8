// Voltage sources without Dirichlet rows: a bar whose top side is a source
// panel solves, after the elimination and a unit diagonal on the source
// rows, to the potential of a Dirichlet solve; the rolling back leaves the
// assembled matrix bitwise as it was. And the potential gauge coupling's
// refusal of elements other than tetrahedra.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "mesh_reading.h"

#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using voluna_test::BoxProblem;

// A conducting box grounded at z = 0 whose top side (reference 6) is the
// panel of a voltage source of V volts.
struct SourceBar {
    // Relabelling the top and filling the source list come before the dof numbering and assembly.
    // The ground is the one Dirichlet condition added, so top points can still own matrix rows.
    explicit SourceBar(double V) : p(3, 1.0, 1.0, 1)
    {
        fem3d_Domain& d = p.add_domain(1);
        d.conductor_flag = true;
        p.material_of(d).set_conduc(2.0);
        p.add_dirichlet(5, 0.0);
        p.assign_references();
        // Points already on the grounded reference 5 keep it; the others at z = 1 take 6, which
        // must equal the source's panel id below.
        for (fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next)
            if (pt->z == 1.0 && pt->ref != 5)
                pt->ref = 6;
        auto* s = new fem_Source(3);
        s->set_type(2);
        s->set_panel_id(6);
        s->set_value(V);
        sources.sources = {s};
        p.sys.source_list = &sources;
        // The capture only silences the set-up. It has to be ended before a test starts its own,
        // as googletest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        list.nodal_element_dof_initiation(&p.bc, nullptr);
        list.build_nodal_element_dof();
        list.nodal_element_non_zero_entries(nullptr);
        // The matrix is allocated from the list, so numbering the dofs and counting the non-zero
        // entries come first.
        voluna_test::allocate_matrix(m, list, true);
        equation = std::make_unique<fem3d_matrix_equation>(&p.sys, p.mesh.get(), &m, list, 0);
        equation->nodal_element_matrix_assembly(0.0, false, nullptr);
        testing::internal::GetCapturedStdout();
    }
    ~SourceBar()
    {
        // The equation was given a pointer to m, so it goes before the matrix is cleared. The
        // source list is then detached because sources is destroyed before p, whose system points
        // to it.
        equation.reset();
        m.matrix_clear();
        p.sys.source_list = nullptr;
    }

    // Declaration order matters: list is initialised from p's system and mesh, so p has to stand
    // before it.
    BoxProblem p;
    fem3d_SourceList sources;
    fem3d_DofList list{&p.sys, p.mesh.get()};
    Fem_Matrix m;
    std::unique_ptr<fem3d_matrix_equation> equation;
};

TEST(VoltageSources, EliminatedSourcePointsSolveToTheSourceVoltage)
{
    const double V = 3.0;
    SourceBar bar(V);
    bar.equation->nodal_element_matrix_assembly_add_rhs_by_voltage_src_without_dirichelet();
    int source_rows = 0;
    for (const fem3d_Point* pt = bar.p.mesh->points->head; pt; pt = pt->next)
        if (pt->ref == 6 && pt->dof_no[0] >= 0) {
            EXPECT_EQ(bar.m.rhs[pt->dof_no[0]], V);
            // With the right side already V, a unit diagonal turns the row into 1 * x = 3.
            bar.m.diagonal[pt->dof_no[0]] = 1.0;
            ++source_rows;
        }
    // Without a source row the loop above would check nothing and still pass.
    EXPECT_GT(source_rows, 0);
    const std::vector<double> x = voluna_test::solve(bar.m);
    for (const fem3d_Point* pt = bar.p.mesh->points->head; pt; pt = pt->next)
        if (pt->dof_no[0] >= 0) {
            // One conductivity between 0 V and V gives a potential linear in z, for example 1.5 V
            // at z = 0.5, so the tolerance covers rounding only.
            EXPECT_NEAR(x[pt->dof_no[0]], V * pt->z, 1e-12) << pt->id;
        }
}

TEST(VoltageSources, RollingBackLeavesTheMatrixBitwiseUnchanged)
{
    SourceBar bar(3.0);
    const std::vector<double> diagonal(bar.m.diagonal, bar.m.diagonal + bar.m.dim);
    const std::vector<double> terms(bar.m.terms, bar.m.terms + bar.m.size);
    bar.equation->nodal_element_matrix_assembly_add_rhs_by_voltage_src_without_dirichelet();
    // Shows that the elimination really altered the diagonal; otherwise the equalities after the
    // rolling back would prove nothing.
    EXPECT_NE(std::vector<double>(bar.m.diagonal, bar.m.diagonal + bar.m.dim), diagonal);
    for (const fem3d_Point* pt = bar.p.mesh->points->head; pt; pt = pt->next)
        if (pt->ref == 6 && pt->dof_no[0] >= 0)
            bar.m.diagonal[pt->dof_no[0]] = 1.0;
    bar.equation
        ->nodal_element_matrix_assembly_add_rhs_by_voltage_src_without_dirichelet_rolling_back();
    EXPECT_EQ(std::vector<double>(bar.m.diagonal, bar.m.diagonal + bar.m.dim), diagonal);
    EXPECT_EQ(std::vector<double>(bar.m.terms, bar.m.terms + bar.m.size), terms);
}

TEST(PotentialGauge, RefusesAnElementOtherThanATetrahedronNamingIt)
{
    const auto mesh = voluna_test::read_prbmsh_text(voluna_test::solid_box_prbmsh_text(1, 1, 1.0));
    BoxProblem p(1, 1.0, 1.0, 2);
    // Set before the dof list is built on this system. Only p's system is used here; the elements
    // come from the separate mesh above.
    p.sys.lorenz_point_dofs = 1;
    fem3d_DofList list(&p.sys, mesh.get());
    testing::internal::CaptureStdout();
    list.nodal_element_dof_initiation(nullptr, nullptr);
    list.build_nodal_element_dof();
    list.nodal_element_non_zero_entries(nullptr);
    Fem_Matrix m;
    voluna_test::allocate_matrix(m, list, true);
    try {
        // Scoped to the try block, so the equation is destroyed before m is cleared, also when the
        // assembly throws.
        fem3d_matrix_equation eq(&p.sys, mesh.get(), &m, list, 0);
        eq.potential_gauge_matrix_assembly();
        testing::internal::GetCapturedStdout();
        ADD_FAILURE() << "no refusal";
    } catch (const yException3D& e) {
        EXPECT_NE(testing::internal::GetCapturedStdout().find(
                      "The other type of elements are not supported"),
                  std::string::npos);
        // The printed line gives the reason, while the exception's message carries the element's
        // number, counted from 0.
        EXPECT_NE(e.message.find("element 0"), std::string::npos) << e.message;
        EXPECT_NE(e.message.find("not available in this build"), std::string::npos) << e.message;
    }
    m.matrix_clear();
}

} // namespace
