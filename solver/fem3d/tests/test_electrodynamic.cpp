// The quasi-electrostatic solver against a known answer: a two-layer lossy
// plate capacitor (sigma_k, eps_k, d_k) whose complex potential at every
// node is that of the series admittances (sigma_k + j omega eps_k) A / d_k
// (the field is one-dimensional, so P1 is exact), at two frequencies; the
// edge formulation's link current on the same capacitor is the series
// admittance times V. Also the refusal of another problem type and the
// formulations the driver does not run.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_ElectroDynamic.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>

namespace {

using Complex = std::complex<double>;

struct Layer {
    double sigma, eps_r;
};

// A 1 m box of 4^3 cubes: layer 0 below z = 0.5, layer 1 above; 0 V at
// z = 0 and V at z = 1.
class QesProblem {
public:
    QesProblem(const ombrelix_test::TempFolder& folder, const Layer (&layers)[2], double f) : sys(0)
    {
        const std::string path = (folder.path() / "plates.prbmsh").string();
        voluna_test::write_box_domains_prbmsh(path, 4, 1.0,
                                              [](int, int, int k) { return k < 2 ? 1 : 2; });
        mesh = voluna_test::read_prbmsh_file(path);
        mesh->elements->calc_volume();
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        testing::internal::CaptureStdout();
        sys.initiation_sys((folder.path() / "plates").string().c_str());
        testing::internal::GetCapturedStdout();
        std::snprintf(sys.mesh_file, sizeof sys.mesh_file, "%s", path.c_str());
        sys.problem_type = 5;
        sys.frequency = f;
        sys.use_direct_solver = true;
        sys.bndcd_list = new fem3d_BndcdList;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = sys.solution_list->tail = new fem3d_Solution;
        for (int k = 0; k < 2; ++k) {
            auto* d = new fem3d_Domain;
            d->id = k + 1;
            d->conductor_flag = layers[k].sigma != 0.0;
            materials_[k] = std::make_unique<fem_Material>(3);
            materials_[k]->set_conduc(layers[k].sigma);
            materials_[k]->set_permit(layers[k].eps_r);
            d->set_material(materials_[k].get());
            mesh->domains->add_domain(d);
            domains[k] = d;
        }
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            fem3d_Domain* d = domains[el->domain_id - 1];
            el->domain = d;
            if (d->first_element == nullptr)
                d->first_element = el;
        }
    }
    void add_dirichlet(int ref, double value)
    {
        auto* d = new fem3d_Dirichlet;
        d->id = ref;
        d->value = value;
        sys.bndcd_list->dirichlet.append(d);
    }
    int solve()
    {
        fem3d_ElectroDynamic ed;
        testing::internal::CaptureStdout();
        try {
            const int status = ed.fem3d_electrodynamic(&sys, mesh.get());
            printed = testing::internal::GetCapturedStdout();
            return status;
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
    }
    Complex potential(const fem3d_Point* p) const
    {
        return {mesh->points->solution[p->id], mesh->points->solution2[p->id]};
    }
    double epsilon(int k) const { return materials_[k]->epsilon; }

    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;
    fem3d_Domain* domains[2] = {nullptr, nullptr};
    std::string printed;

private:
    std::unique_ptr<fem_Material> materials_[2];
};

TEST(ElectroDynamic, TwoLayerLossyCapacitorGivesTheSeriesAdmittances)
{
    const Layer layers[2] = {{1e-3, 4.0}, {2e-5, 80.0}};
    const double V = 10.0;
    for (const double f : {1e3, 1e6}) {
        SCOPED_TRACE(testing::Message() << "f " << f);
        ombrelix_test::TempFolder folder;
        QesProblem p(folder, layers, f);
        p.add_dirichlet(5, 0.0);
        p.add_dirichlet(6, V);
        ASSERT_EQ(p.solve(), 0) << p.printed;
        const double omega = 2.0 * std::numbers::pi * f;
        // Layers of A = 1 m^2 and d = 0.5 m: the middle plane carries V Y2 / (Y1 + Y2).
        const Complex Y1 = (layers[0].sigma + Complex(0.0, omega * p.epsilon(0))) / 0.5;
        const Complex Y2 = (layers[1].sigma + Complex(0.0, omega * p.epsilon(1))) / 0.5;
        const Complex middle = V * Y2 / (Y1 + Y2);
        for (const fem3d_Element* el = p.mesh->elements->head; el; el = el->next)
            for (int k = 0; k < 4; ++k) {
                const fem3d_Point* pt = el->vertices[k];
                const Complex exact = pt->z <= 0.5 ? middle * (pt->z / 0.5)
                                                   : middle + (V - middle) * ((pt->z - 0.5) / 0.5);
                EXPECT_LT(std::abs(p.potential(pt) - exact), 1e-6 * V) << pt->id;
            }
        EXPECT_NE(p.printed.find("Problem_type: QuasiElectrostatic"), std::string::npos);
        EXPECT_NE(p.printed.find(" Domain 1: ration omega*epsilon/sigma: "), std::string::npos);
    }
}

TEST(ElectroDynamic, RefusesAnotherProblemAndLeavesTheEdgeFormulationUnrun)
{
    const Layer layers[2] = {{1.0, 1.0}, {1.0, 1.0}};
    ombrelix_test::TempFolder folder;
    {
        QesProblem p(folder, layers, 50.0);
        p.sys.problem_type = 0;
        try {
            p.solve();
            ADD_FAILURE() << "no refusal";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 4);
            EXPECT_EQ(e.code, 1050009);
            EXPECT_EQ(e.message, "Electrostatic solver: problem definition incompatible");
        }
    }
    QesProblem p(folder, layers, 50.0);
    p.sys.formulation = 1;
    EXPECT_EQ(p.solve(), 0);
    EXPECT_NE(p.printed.find(" h oriented formulation to be developed.\n"), std::string::npos);
}

// The edge formulation, which the driver does not run, through its members:
// variable management (links from the first terminal to the others) and
// the complex solve.
struct EdgeRun : fem3d_ElectroDynamic {
    // The complex current into terminal `id` (its link facet's flux: the
    // link row's value with the facet's link sign, times the link's
    // orientation) after a solve of the problem.
    Complex terminal_current(QesProblem& p, int id)
    {
        fem3d_sys = &p.sys;
        fem3d_mesh = p.mesh.get();
        frequency = p.sys.frequency;
        fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
        testing::internal::CaptureStdout();
        vector_potential_variable_management(dofs);
        const bool solved = vector_potential_solve_equation(dofs);
        p.printed = testing::internal::GetCapturedStdout();
        Complex I = 0.0;
        for (const fem3d_Terminal* t = p.sys.bndcd_list->terminal.head; solved && t; t = t->next) {
            const fem3d_EdgeLink* l = t->link_facet ? t->link_facet->links : nullptr;
            if (t->id == id && l && l->n == 1 && l->dofs && l->dofs[0])
                I = complex_solution[l->dofs[0]->row] * (l->ids[0] < 0 ? -1.0 : 1.0) *
                    t->link_coefficient;
        }
        delete[] complex_solution;
        complex_solution = nullptr;
        EXPECT_TRUE(solved) << p.printed;
        return I;
    }
    // The whole edge solver on the problem, its lines kept.
    void run_solver(QesProblem& p)
    {
        fem3d_sys = &p.sys;
        fem3d_mesh = p.mesh.get();
        frequency = p.sys.frequency;
        fem3d_solution = p.sys.solution_list->head;
        fem3d_solution->solution_vector_allocation(fem3d_mesh, 5);
        testing::internal::CaptureStdout();
        try {
            vector_potential_solver();
        } catch (...) {
            p.printed = testing::internal::GetCapturedStdout();
            throw;
        }
        p.printed = testing::internal::GetCapturedStdout();
    }
};

// The two-layer capacitor with Neumann sides, 0 V at z = 0 and V at z = 1,
// its terminals listed.
void edge_problem(QesProblem& p, double V)
{
    for (int side : {1, 2, 3, 4}) {
        auto* n = new fem3d_Neumann;
        n->id = side;
        p.sys.bndcd_list->neumann.append(n);
    }
    p.add_dirichlet(5, 0.0);
    p.add_dirichlet(6, V);
    testing::internal::CaptureStdout();
    p.sys.bndcd_list->build_terminal_list(&p.sys, p.mesh.get());
    testing::internal::GetCapturedStdout();
}

// I = Y V through the two layers (A = 1 m^2, d = 0.5 m each) in series.
Complex series_current(const QesProblem& p, const Layer (&layers)[2], double f, double V)
{
    const double omega = 2.0 * std::numbers::pi * f;
    const Complex Y1 = (layers[0].sigma + Complex(0.0, omega * p.epsilon(0))) / 0.5;
    const Complex Y2 = (layers[1].sigma + Complex(0.0, omega * p.epsilon(1))) / 0.5;
    return Y1 * Y2 / (Y1 + Y2) * V;
}

// The same two-layer capacitor in the edge formulation: the link of the
// plate at V carries I = Y V, Y the series admittance of the layers, at
// both frequencies (the current density is uniform: Whitney facet
// functions hold it exactly).
TEST(ElectroDynamic, EdgeFormulationCarriesTheSeriesAdmittanceCurrent)
{
    const Layer layers[2] = {{1e-3, 4.0}, {2e-5, 80.0}};
    const double V = 10.0;
    for (const double f : {1e3, 1e6}) {
        SCOPED_TRACE(testing::Message() << "f " << f);
        ombrelix_test::TempFolder folder;
        QesProblem p(folder, layers, f);
        edge_problem(p, V);
        const Complex I = series_current(p, layers, f, V);
        EdgeRun run;
        const Complex got = run.terminal_current(p, 6);
        EXPECT_LT(std::abs(got - I), 1e-6 * std::abs(I)) << p.printed;
    }
}

// The edge solver's last steps: the field at phase 0 goes onto the mesh
// and into the two-form field file, whose point values are |Re J| = |Re(Y
// V)| / A everywhere (J is uniform through both layers); a domain that asks
// for a force is refused (the energy derivatives have no time-harmonic
// electric kind).
TEST(ElectroDynamic, EdgeSolverWritesTheRealCurrentDensityField)
{
    const Layer layers[2] = {{1e-3, 4.0}, {2e-5, 80.0}};
    const double V = 10.0, f = 1e6;
    ombrelix_test::TempFolder folder;
    QesProblem p(folder, layers, f);
    edge_problem(p, V);
    const double J = std::fabs(series_current(p, layers, f, V).real()); // A = 1 m^2
    EdgeRun run;
    try {
        run.run_solver(p);
    } catch (const yException3D& e) {
        FAIL() << e.message << "\n" << p.printed;
    }
    std::ifstream in((folder.path() / "plates_two_form_field.sol").string());
    ASSERT_TRUE(in) << p.printed;
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int id = 0;
        double v[4];
        if (!(words >> id >> v[0] >> v[1] >> v[2] >> v[3]))
            continue;
        ++rows;
        for (double x : v)
            ASSERT_NEAR(x, J, 1e-5 * J) << line;
    }
    EXPECT_EQ(rows, 6 * 64);
    EXPECT_EQ(run.complex_solution, nullptr);

    ombrelix_test::TempFolder other;
    QesProblem forced(other, layers, f);
    edge_problem(forced, V);
    forced.domains[1]->set_force();
    EdgeRun refused;
    try {
        refused.run_solver(forced);
        ADD_FAILURE() << "no refusal";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_NE(e.message.find("not available in this build"), std::string::npos) << e.message;
    }
}

} // namespace
