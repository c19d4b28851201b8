// The steady-current solver against known answers: a bar of section A and
// length L between two electrodes is exact at the nodes and loses V^2 / R
// with R = L / (sigma A); a spherical-shell resistor gives
// R = (1/a - 1/b) / (4 pi sigma) within 1 %, its error falling as h^2.
// Also the refusals and a failed solve.
#include "box_mesh.h"
#include "cancelling_progress.h"
#include "mesh_reading.h"
#include "shell_mesh.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "ISolverProgress.h"
#include "fem3d_Basis.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Hexa_Basis.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Prism_Basis.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

// A mesh read from a .prbmsh file with one conducting domain of
// conductivity sigma for every element, and the system a steady-current
// run needs.
class ScProblem {
public:
    ScProblem(const std::string& path, double sigma) : sys(0)
    {
        mesh = voluna_test::read_prbmsh_file(path);
        mesh->elements->calc_volume();
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        sys.problem_type = 1;
        sys.use_direct_solver = true;
        sys.tetra_table = new fem3d_Basis;
        sys.prism_table = new fem3d_Prism_Basis;
        sys.hexa_table = new fem3d_Hexa_Basis;
        sys.bndcd_list = new fem3d_BndcdList;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = sys.solution_list->tail = new fem3d_Solution;
        domain = new fem3d_Domain;
        domain->id = 1;
        domain->conductor_flag = true;
        material_ = std::make_unique<fem_Material>(3);
        material_->set_conduc(sigma);
        domain->set_material(material_.get());
        mesh->domains->add_domain(domain);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            el->domain = domain;
            el->domain_id = 1;
            el->conductor = 1;
            if (domain->first_element == nullptr)
                domain->first_element = el;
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
        fem3d_DirectCurrent dc;
        testing::internal::CaptureStdout();
        try {
            const int status = dc.fem3d_direct_current(&sys, mesh.get());
            printed = testing::internal::GetCapturedStdout();
            return status;
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            ADD_FAILURE() << printed;
            throw;
        }
    }
    double potential(const fem3d_Point* p) const { return mesh->points->solution[p->id]; }
    // The ohmic loss of the domain (W) as the solver printed it.
    double printed_loss() const
    {
        const std::size_t at = printed.find("losses = ");
        return at == std::string::npos ? -1.0 : std::stod(printed.substr(at + 9));
    }

    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;
    fem3d_Domain* domain = nullptr;
    std::string printed;

private:
    std::unique_ptr<fem_Material> material_;
};

TEST(DirectCurrent, BarIsExactAtTheNodesAndLosesVSquaredOverR)
{
    const double sigma = 5.8e7, V = 0.01;
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "bar.prbmsh").string();
    // A column of 1 x 1 x 3 cubes of a 3 x 3 x 3 box: A = 1/9 m^2, L = 1 m.
    voluna_test::write_box_domains_prbmsh(
        path, 3, 1.0, [](int i, int j, int) { return i == 1 && j == 1 ? 1 : 0; });
    ScProblem p(path, sigma);
    p.add_dirichlet(5, 0.0);
    p.add_dirichlet(6, V);
    ASSERT_EQ(p.solve(), 0) << p.printed;
    for (const fem3d_Element* el = p.mesh->elements->head; el; el = el->next)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(p.potential(el->vertices[k]), V * el->vertices[k]->z, 1e-12)
                << el->vertices[k]->id;
    const double R = 1.0 / (sigma / 9.0);
    // The domain line and the domain's total hold the dissipated power
    // (the six printed digits, rounding).
    EXPECT_NEAR(p.printed_loss(), V * V / R, 1e-6 * V * V / R) << p.printed;
    EXPECT_NEAR(p.domain->energy, V * V / R, 1e-9 * V * V / R);
}

TEST(DirectCurrent, SphericalShellResistorConvergesAsHSquared)
{
    const double a = 1.0, b = 2.0, V = 1.0, sigma = 2.0;
    const double R = (1 / a - 1 / b) / (4 * std::numbers::pi * sigma);
    ombrelix_test::TempFolder folder;
    double previous = 0.0;
    double error = 1.0;
    for (int k : {2, 4}) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        const std::string path = (folder.path() / "shell.prbmsh").string();
        voluna_test::write_shell_prbmsh(path, k, 2 * k, a, b);
        ScProblem p(path, sigma);
        p.add_dirichlet(1, V);
        p.add_dirichlet(2, 0.0);
        ASSERT_EQ(p.solve(), 0);
        error = std::fabs(V * V / p.domain->energy - R) / R;
        if (previous > 0.0) {
            EXPECT_LT(error, previous / 3.0) << error;
        }
        previous = error;
    }
    EXPECT_LT(error, 0.01);
}

TEST(DirectCurrent, RefusesOtherProblemsAndLaterRoads)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_prbmsh(path, 2, 1.0);
    struct Case {
        const char* what;
        std::function<void(Fem3d_Sys&)> set;
        int type, code;
        const char* text;
    };
    const Case cases[] = {
        {"electrostatic problem", [](Fem3d_Sys& s) { s.problem_type = 0; }, 4, 1050009,
         "Direct Current solver: problem definition incompatible"},
        {"ports flagged but none read", [](Fem3d_Sys& s) { s.port_extraction = 1; }, 4, 1050009,
         "Resistance extraction: the problem has no port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScProblem p(path, 1.0);
        p.add_dirichlet(5, 0.0);
        p.add_dirichlet(6, 1.0);
        c.set(p.sys);
        testing::internal::CaptureStdout();
        try {
            fem3d_DirectCurrent dc;
            dc.fem3d_direct_current(&p.sys, p.mesh.get());
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "no refusal";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.type, c.type);
            EXPECT_EQ(e.code, c.code);
            EXPECT_NE(std::string(e.message).find(c.text), std::string::npos) << e.message;
        }
    }
}

// The source-on-conductor-boundary flag: set by what lies on a panel with
// exactly one conducting side (a missing side does not conduct), never by
// a panel between two conductors, and never cleared.
TEST(DirectCurrent, SourceOnAConductorBoundarySetsItsFlag)
{
    fem3d_Domain copper, air;
    copper.conductor_flag = true;
    struct Case {
        const char* what;
        fem3d_Domain* sides[2];
        bool dirichlet;
        double value;
        int source_kind; // 0: none
        bool port;
        bool flag;
    };
    const Case cases[] = {
        {"zero Dirichlet", {&copper, nullptr}, true, 0.0, 0, false, false},
        {"non-zero Dirichlet", {&copper, nullptr}, true, 1.0, 0, false, true},
        {"NaN Dirichlet", {&copper, &air}, true, std::nan(""), 0, false, true},
        {"Current source", {&air, &copper}, false, 0.0, 1, false, true},
        {"Voltage source", {&copper, nullptr}, false, 0.0, 2, false, true},
        {"CurrentDensity source", {&copper, nullptr}, false, 0.0, 4, false, false},
        {"Current between two conductors", {&copper, &copper}, false, 0.0, 1, false, false},
        {"port terminal", {&copper, nullptr}, false, 0.0, 0, true, true},
        {"port between two conductors", {&copper, &copper}, false, 0.0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fem3d_Sys sys(0);
        Fem3d_Mesh mesh;
        mesh.panels = new fem3d_PanelList;
        auto* panel = new fem3d_Panel;
        panel->id = 7;
        panel->side_domain[0] = c.sides[0];
        panel->side_domain[1] = c.sides[1];
        mesh.panels->add_panel(panel);
        fem3d_Dirichlet entry;
        entry.value = c.value;
        if (c.dirichlet)
            panel->dirichlet = &entry;
        fem_Source source(3);
        source.set_type(c.source_kind);
        if (c.source_kind != 0)
            panel->source = &source;
        fem_Circuit_Port port;
        port.count_0 = 1;
        port.init_pid();
        port.set_pid_0(0, 7);
        if (c.port)
            sys.port_list = &port;
        fem3d_DirectCurrent dc;
        dc.fem3d_sys = &sys;
        dc.fem3d_mesh = &mesh;
        dc.test_if_src_on_bcd();
        EXPECT_EQ(sys.source_on_bcd, c.flag);
        panel->dirichlet = nullptr;
        panel->source = nullptr;
        sys.port_list = nullptr;
    }
}

using voluna_test::CancellingProgress;

// A cancel at a stage ends the run there: nothing is mapped or integrated.
TEST(DirectCurrent, CancelAtAStageEndsTheRun)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_prbmsh(path, 2, 1.0);
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        ScProblem p(path, 1.0);
        p.add_dirichlet(5, 0.0);
        p.add_dirichlet(6, 1.0);
        CancellingProgress progress(n);
        int context = 0;
        p.sys.context = reinterpret_cast<ISolverContext*>(&context);
        p.sys.progress = &progress;
        EXPECT_EQ(p.solve(), 0);
        EXPECT_EQ(progress.messages.back(), n == 1   ? "Variable management ..."
                                            : n == 2 ? "Matrix equation setup ..."
                                                     : "Solving matrix equation ...");
        EXPECT_EQ(p.printed.find("losses = "), std::string::npos);
        for (const fem3d_Point* pt = p.mesh->points->head; pt; pt = pt->next)
            if (pt->z > 0.25 && pt->z < 0.75) {
                EXPECT_EQ(p.potential(pt), 0.0);
            }
        p.sys.context = nullptr;
        p.sys.progress = nullptr;
    }
}

// A conductivity of 0 makes the system singular: the solve fails, nothing
// is mapped and the driver says so.
TEST(DirectCurrent, AFailedSolveReturnsTheFailedStatus)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_prbmsh(path, 2, 1.0);
    ScProblem p(path, 0.0);
    p.add_dirichlet(5, 0.0);
    EXPECT_NE(p.solve(), 0);
    EXPECT_NE(p.printed.find("Error: "), std::string::npos) << p.printed;
    EXPECT_EQ(p.printed.find("losses = "), std::string::npos);
}

} // namespace
