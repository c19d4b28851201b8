// Design sensitivities against a plate capacitor's closed form: a box of
// 4 x 4 x 4 cubes (mesh units of 5 mm, shifted to x > 0), the plane z = 0
// at 0 V and the top z = d at 1 V, Neumann sides, so phi = z / d exactly
// and C = eps A / d. Moving the top panel's points along z changes d: the
// adjoint and the direct co-energy derivative give dC/dd = -eps A / d^2,
// which a central difference of the capacitances of two gaps confirms.
// Then the refusals.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Basis.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Sensitivity.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr double kScale = 0.005; // metres per mesh unit
constexpr double kGap = 4.0;     // mesh units

// Appends a panel-oriented parameter moving panel `panel` along z by dz.
void add_panel_parameter(fem3d_SenstvPrmtList& list, int panel, int dz)
{
    auto* e = new fem3d_SenstvPrmt;
    e->n_panel_ids = 1;
    e->panel_ids = new int[1]{panel};
    e->direction[2] = dz;
    list.add(e);
    ++list.count;
}

struct Capacitor {
    voluna_test::BoxProblem box{4, kGap, kScale, 0};
    fem3d_Domain& dielectric = box.add_domain(1);
    ombrelix_test::TempFolder folder;

    // The top side at z = gap (mesh units); phi = z / gap.
    explicit Capacitor(double gap = kGap)
    {
        box.sys.tetra_table = new fem3d_Basis;
        box.sys.prism_table = new fem3d_Prism_Basis;
        box.sys.hexa_table = new fem3d_Hexa_Basis;
        box.sys.tetra_table->set_integration(2);
        box.material_of(dielectric).set_permit(4.0);
        for (fem3d_Point* p = box.mesh->points->head; p; p = p->next) {
            p->set_coor(p->x + 1.0, p->y, p->z >= kGap ? gap : p->z);
            box.nodal[p->id] = p->z / gap;
        }
        for (fem3d_Element* el = box.mesh->elements->head; el; el = el->next)
            el->volume = 0.0;
        box.mesh->elements->calc_volume();
        std::snprintf(box.sys.primal_solution_name, sizeof box.sys.primal_solution_name, "%s",
                      (folder.path() / "case_primal_solution").c_str());
        box.sys.senstv_params = new fem3d_SenstvPrmtList;
    }
    ~Capacitor()
    {
        box.sys.senstv_params->delete_senstvprmt_list();
        delete box.sys.senstv_params;
        box.sys.senstv_params = nullptr;
    }
    double eps() { return box.material_of(dielectric).get_material(short{0}); }
    // The nodal solution as the primal solution file of `port`, in the
    // form of the solution dumps ("NodalSolution1", ten entries a line).
    void write_solution(int port)
    {
        std::ofstream out(std::string(box.sys.primal_solution_name) + "_" + std::to_string(port));
        out << "NodalSolution1 (nodal dof)\n";
        out.precision(17);
        int written = 0;
        for (const fem3d_Point* p = box.mesh->points->head; p; p = p->next)
            if (box.nodal[p->id] != 0.0) {
                if (written > 0 && written % 10 == 0)
                    out << " \\\n";
                out << ' ' << p->id << ' ' << box.nodal[p->id];
                ++written;
            }
        out << "\nEdgeSource (edge dof)\n\n";
    }
    // C = 2 W at 1 V (F).
    double capacitance()
    {
        fem3d_Energy e(&box.sys, box.mesh.get(), 0);
        testing::internal::CaptureStdout();
        e.nodal_element_energy_integration(false);
        testing::internal::GetCapturedStdout();
        return 2.0 * dielectric.energy;
    }
};

double number_after(const std::string& text, const std::string& key, int skip = 0)
{
    std::size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos) << key << " in " << text;
    if (at == std::string::npos)
        return std::nan("");
    const char* p = text.c_str() + at + key.size();
    double v = 0.0;
    for (int k = 0; k <= skip; ++k)
        v = std::strtod(p, const_cast<char**>(&p));
    return v;
}

} // namespace

// Linear tetrahedra hold the uniform field exactly, so the derivatives are
// the closed form to rounding (limit 1 %) and agree with the central
// difference of two gaps (delta = 1e-3 units: O(delta^2 / d^2) ~ 1e-7;
// limit 1e-4); the direct co-energy derivative of the same move (printed,
// fF per mesh unit) is the same number at 1 V; moved against the panel's
// outer normal, the gap closes and the sign turns.
TEST(Sensitivity, PlateCapacitorDerivativeIsMinusEpsAOverDSquared)
{
    Capacitor c;
    add_panel_parameter(*c.box.sys.senstv_params, 6, 1);
    // The same panel moved against its outer normal (+z): the gap closes.
    add_panel_parameter(*c.box.sys.senstv_params, 6, 1);
    c.box.sys.senstv_params->tail->out_normal = 1;
    c.write_solution(1);
    fem3d_Sensitivity s(&c.box.sys, c.box.mesh.get(), kScale);
    testing::internal::CaptureStdout();
    s.store_reference_solution();
    s.prepare_parameters();
    const double adjoint = s.adjoint_sensitivity(1, 1, 0) * 1e-12 / kScale; // F/m
    const double inward = s.adjoint_sensitivity(1, 1, 1) * 1e-12 / kScale;
    Fem_Matrix m;
    m.initiation(1, 0);
    fem3d_DofList dofs(&c.box.sys, c.box.mesh.get());
    s.scalar_potential_sensitivity(&m, dofs, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    m.matrix_clear();
    const double area = std::pow(4.0 * kScale, 2), d = kGap * kScale;
    const double exact = -c.eps() * area / (d * d);
    EXPECT_NEAR(adjoint, exact, 0.01 * std::fabs(exact));
    EXPECT_NEAR(inward, -exact, 0.01 * std::fabs(exact));
    const double direct = number_after(printed, " up sensitivity = ", 2) * 1e-15 / kScale;
    EXPECT_NEAR(direct, adjoint, 1e-6 * std::fabs(adjoint));   // printed with seven digits
    EXPECT_NE(printed.find(" nelm=96 \n"), std::string::npos); // the top layer of cubes

    constexpr double delta = 1e-3;
    const double difference =
        (Capacitor(kGap + delta).capacitance() - Capacitor(kGap - delta).capacitance()) /
        (2.0 * delta * kScale);
    EXPECT_NEAR(adjoint, difference, 1e-4 * std::fabs(difference));
}

// The flux (edge and facet) form: with the edge values e as the unknowns
// (every edge its own row, no links), the right-hand side is minus the
// derivative of e^T K e / 2 for the move it stands for, each design vertex
// along x away from x = 0; summed against e it gives the printed sums,
// e . rhs = up_x - dn_x (the box of 4 x 4 x 4 cubes spans x in [-0.25,
// 1.75]: no vertex at 0). Only the vertices of domain 2 (z >= 1), flagged
// for sensitivity analysis, move: the design box starts at z = 1, and the
// edges of the bottom layer (no element with a moving vertex) keep rows 0.
TEST(Sensitivity, FluxFormRightHandSideIsTheDerivativeOfItsMove)
{
    voluna_test::BoxProblem box{4, 2.0, kScale, 0};
    box.sys.tetra_table = new fem3d_Basis;
    box.sys.tetra_table->set_integration(2);
    for (fem3d_Point* p = box.mesh->points->head; p; p = p->next)
        p->set_coor(p->x - 0.25, p->y, p->z);
    for (fem3d_Element* el = box.mesh->elements->head; el; el = el->next)
        el->volume = 0.0;
    box.mesh->elements->calc_volume();
    const auto upper = [](const fem3d_Element* el) {
        double z = 0.0;
        for (int k = 0; k < 4; ++k)
            z += el->vertices[k]->z / 4.0;
        return z > 1.0;
    };
    fem3d_Domain& design = box.add_domain(2, upper);
    design.sensitivity_analysis_set(true);
    box.material_of(design).set_permit(2.0);
    box.material_of(box.add_domain(1)).set_permit(4.0);
    const int n = box.mesh->edges->count;
    for (fem3d_Edge* e = box.mesh->edges->head; e; e = e->next) {
        e->dof_no = e->id;
        box.edge[e->id] = 1e-12 * std::sin(1.0 + e->id);
    }
    Fem_Matrix m;
    m.initiation_COO(n, 0);
    fem3d_DofList dofs(&box.sys, box.mesh.get());
    fem3d_Sensitivity s(&box.sys, box.mesh.get(), kScale);
    testing::internal::CaptureStdout();
    s.vector_potential_sensitivity(&m, dofs);
    const std::string printed = testing::internal::GetCapturedStdout();
    double moved = 0.0;
    int still = 0;
    for (const fem3d_Edge* e = box.mesh->edges->head; e; e = e->next) {
        moved += box.edge[e->id] * m.rhs[e->id];
        still += e->p[0]->z < 0.5 && e->p[1]->z < 0.5 && m.rhs[e->id] != 0.0;
    }
    m.matrix_clear();
    const double up = number_after(printed, " up sensitivity = "),
                 dn = number_after(printed, " dn sensitivity = ");
    EXPECT_NE(up, 0.0) << printed;
    EXPECT_NE(dn, 0.0) << printed;
    EXPECT_NEAR(1e15 * moved, up - dn, 1e-5 * (std::fabs(up) + std::fabs(dn))) << printed;
    EXPECT_EQ(still, 0);
    EXPECT_NE(printed.find("zmin=1, zmax=2"), std::string::npos) << printed;
}

// More than the six parameter slots, a missing solution file and a prism
// in the design region are refused, naming what is wrong.
TEST(Sensitivity, RefusesSevenParametersMissingFilesAndPrisms)
{
    {
        Capacitor c;
        for (int k = 0; k < 7; ++k)
            add_panel_parameter(*c.box.sys.senstv_params, 6, 1);
        fem3d_Sensitivity s(&c.box.sys, c.box.mesh.get(), kScale);
        testing::internal::CaptureStdout();
        try {
            s.prepare_parameters();
            ADD_FAILURE() << "no refusal";
        } catch (const yException3D& e) {
            EXPECT_NE(e.message.find("7 sensitivity parameters; at most 6"), std::string::npos)
                << e.message;
        }
        testing::internal::GetCapturedStdout();
    }
    {
        Capacitor c;
        add_panel_parameter(*c.box.sys.senstv_params, 6, 1);
        fem3d_Sensitivity s(&c.box.sys, c.box.mesh.get(), kScale);
        testing::internal::CaptureStdout();
        s.prepare_parameters();
        try {
            s.adjoint_sensitivity(3, 3, 0);
            ADD_FAILURE() << "no refusal";
        } catch (const yException3D& e) {
            EXPECT_NE(e.message.find("case_primal_solution_3"), std::string::npos) << e.message;
        }
        testing::internal::GetCapturedStdout();
    }
    ombrelix_test::TempFolder folder;
    auto mesh = voluna_test::read_prbmsh_text(voluna_test::solid_box_prbmsh_text(1, 1, 1.0));
    Fem3d_Sys sys(0);
    sys.problem_type = 0;
    sys.senstv_params = new fem3d_SenstvPrmtList;
    auto* region = new fem3d_SenstvPrmt;
    region->domain_oriented = 1;
    region->n_domain_ids = 1;
    region->domain_ids = new int[1]{mesh->elements->head->domain_id};
    region->direction[0] = 1;
    sys.senstv_params->add(region);
    sys.senstv_params->count = 1;
    fem3d_Sensitivity s(&sys, mesh.get(), 1.0);
    Fem_Matrix m;
    m.initiation(1, 0);
    fem3d_DofList dofs(&sys, mesh.get());
    testing::internal::CaptureStdout();
    s.store_reference_solution();
    s.prepare_parameters();
    try {
        s.scalar_potential_sensitivity(&m, dofs, 0);
        ADD_FAILURE() << "no refusal";
    } catch (const yException3D& e) {
        EXPECT_NE(e.message.find("the prism element"), std::string::npos) << e.message;
    }
    testing::internal::GetCapturedStdout();
    m.matrix_clear();
    sys.senstv_params->delete_senstvprmt_list();
    delete sys.senstv_params;
    sys.senstv_params = nullptr;
}
