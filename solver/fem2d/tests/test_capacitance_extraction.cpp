// Capacitance extraction between external ports against closed forms: the
// parallel-plate capacitor (P1 is exact for its linear field, so only
// rounding of the solve remains), the coaxial pair (the polygonal boundary
// converges as h^2) and a four-electrode box (symmetry, sign and charge
// conservation of the matrix). Capacitances are stored in fF per metre.
#include "support/mesh_fixtures.h"
#include "support/progress_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitExtraction.h"
#include "fem2d_DofList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_ElectroStatic.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_PortList.h"
#include "fem2d_Sensitivity.h"
#include "fem2d_SenstvPrmt.h"
#include "fem2d_SenstvPrmtList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_Param.h"
#include "temp_folder.h"
#include "yException2D.h"

#include "fem_MpiTeam.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"
#include "ySolveFailure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr double kEps0 = 8.8541878128e-12; // F/m
constexpr double kFemto = 1e15;            // stored capacitances are in fF

using progress_fixtures::NoContext;
using CancelAt = progress_fixtures::Progress;

struct Electrode {
    int panel;
    const char* name;
};

// An electrostatic problem with ports on the given boundary panels (each a
// Dirichlet entry of the same id and name); files go to a fresh folder.
class PortProblem {
public:
    PortProblem(std::unique_ptr<Fem2d_Mesh> mesh_, double eps_r,
                const std::vector<Electrode>& ports, const std::vector<Electrode>& grounds = {})
        : sys(0, "cap_case"), mesh(std::move(mesh_))
    {
        sys.problem_type = 0;
        sys.verbose = false;
        sys.use_direct_solver = true; // MUMPS, factorised once
        sys.has_ports = true;
        sys.bndcd_list = new fem2d_BndcdList;
        sys.solution_list = new fem2d_SolutionList;
        sys.solution_list->first = sys.solution_list->last = new fem2d_Solution;
        const std::string base = (folder.path() / "cap_case").string();
        std::snprintf(sys.case_name_text, sizeof sys.case_name_text, "%s", base.c_str());
        std::snprintf(sys.primal_solution_name, sizeof sys.primal_solution_name,
                      "%s_primal_solution", base.c_str());
        std::snprintf(sys.dual_solution_name, sizeof sys.dual_solution_name, "%s_dual_solution",
                      base.c_str());
        material = std::make_unique<fem_Material>(2);
        material->epsilon = eps_r * kEps0;
        add_domains(*mesh, {DomainSpec(0, material.get())});
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->domain_index = 0;
        bind_domains(*mesh);
        auto* list = new fem2d_PortList;
        sys.port_list = list;
        for (const Electrode& e : ports) {
            dirichlet(e);
            auto* port = new fem_Circuit_Port;
            port->set_name(e.name);
            port->count_0 = port->count_1 = 1;
            port->init_pid();
            port->set_pid_0(0, e.panel);
            (list->tail ? list->tail->next : list->head) = port;
            list->tail = port;
            ++list->count;
        }
        for (const Electrode& e : grounds)
            dirichlet(e);
    }
    ~PortProblem()
    {
        // The solutions own the arrays the mesh lists point at.
        detach_solution_arrays(*mesh);
    }
    PortProblem(const PortProblem&) = delete;
    PortProblem& operator=(const PortProblem&) = delete;

    void dirichlet(const Electrode& e)
    {
        auto* d = new fem2d_Dirichlet;
        d->id = d->panel_ref = e.panel;
        d->set_name(e.name);
        sys.bndcd_list->add_dirichlet(d);
        ++sys.bndcd_list->num_dirichlet;
    }
    // A panel-oriented parameter moving the points of panel along (0, 1).
    void move_panel(int panel)
    {
        if (!sys.senstv_prmt_list)
            sys.senstv_prmt_list = new fem2d_SenstvPrmtList;
        auto* r = new fem2d_SenstvPrmt;
        r->set_name("gap");
        r->panel_ids = {panel};
        r->direction[0] = 0;
        r->direction[1] = 1;
        sys.senstv_prmt_list->add(r);
        ++sys.senstv_prmt_list->count;
    }
    // Runs the electrostatic entry (which hands the ports to the
    // extraction) with standard output captured into out, or swallowed.
    void run(std::string* out = nullptr)
    {
        fem2d_ElectroStatic es;
        testing::internal::CaptureStdout();
        try {
            es.fem2d_electrostatic(&sys, mesh.get(), 0);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        const std::string text = testing::internal::GetCapturedStdout();
        if (out)
            *out = text;
    }
    // Entry (i, j) of the port rows, slot 0 or 1.
    double c(int i, int j, int slot = 0) const
    {
        const fem_Circuit_Port* p = static_cast<fem2d_PortList*>(sys.port_list)->head;
        for (int k = 0; k < i; ++k)
            p = p->next;
        const fem_PortParam* e = p->param_list;
        for (int k = 0; k < j; ++k)
            e = e->next;
        return static_cast<const fem_Circuit_Param*>(e)->port_value(slot);
    }
    std::string file(const std::string& suffix) const
    {
        return std::string(sys.case_name_text) + suffix;
    }

    ombrelix_test::TempFolder folder;
    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    std::unique_ptr<fem_Material> material;
};

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool any_file_with(const std::filesystem::path& folder, const std::string& part)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(part) != std::string::npos)
            return true;
    return false;
}

// Plates y = 0 (port "bottom") and y = d (port "top") of width w.
std::unique_ptr<PortProblem> plates(double w, double d, double eps_r, int nx = 6, int ny = 4)
{
    return std::make_unique<PortProblem>(
        make_rectangle(nx, ny, 0.0, 0.0, w, d), eps_r,
        std::vector<Electrode>{{kBottom, "bottom"}, {kTop, "top"}});
}

struct SolverCase {
    const char* name;
    bool direct;
    int method;
};
// MUMPS factorised once; Jacobi-scaled CG on restored values; BiCGSTAB per port.
const SolverCase kSolvers[] = {{"mumps", true, 0}, {"cg", false, 0}, {"bicgstab", false, 3}};

} // namespace

TEST(CapacitanceExtraction, ParallelPlatesGiveEpsWOverDInEverySolverMode)
{
    const double w = 0.05, d = 0.01, eps_r = 2.5;
    const double exact = eps_r * kEps0 * w / d * kFemto; // fF per metre of depth
    for (const SolverCase& s : kSolvers) {
        SCOPED_TRACE(s.name);
        auto pb = plates(w, d, eps_r);
        pb->sys.use_direct_solver = s.direct;
        pb->sys.solver_method = s.method;
        pb->sys.tolerance = 1e-14;
        pb->sys.max_iterations = 10000;
        pb->run();
        // The linear field is exact in P1: what remains is the solve's
        // rounding, or the iterative solvers' residual of 1e-14.
        const double tol = 1e-8 * exact;
        EXPECT_NEAR(pb->c(0, 0), exact, tol);
        EXPECT_NEAR(pb->c(1, 1), exact, tol);
        EXPECT_NEAR(pb->c(0, 1), -exact, tol);
        EXPECT_NEAR(pb->c(1, 0), -exact, tol);
        EXPECT_TRUE(std::filesystem::exists(pb->file("_primal_solution_lumped_capacitance")));
    }
}

TEST(CapacitanceExtraction, CoaxialPairConvergesToTwoPiEpsOverLogRatio)
{
    const double a = 0.001, b = 0.004, eps_r = 3.0;
    const double exact = 2.0 * std::numbers::pi * eps_r * kEps0 / std::log(b / a) * kFemto;
    double errors[3];
    const int radial[3] = {4, 8, 16};
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(radial[m]);
        PortProblem pb(make_annulus(radial[m], 8 * radial[m], a, b), eps_r,
                       {{kInner, "core"}, {kOuter, "shield"}});
        pb.run();
        errors[m] = std::fabs(pb.c(0, 0) - exact) / exact;
        // Charge conservation holds on every mesh: the rows sum to zero.
        EXPECT_NEAR(pb.c(0, 0) + pb.c(0, 1), 0.0, 1e-9 * exact);
    }
    EXPECT_LT(errors[2], 1e-2);
    // Second order: halving h divides the error by about four (three is a
    // margin for the pre-asymptotic coarse mesh).
    EXPECT_GT(errors[0] / errors[1], 3.0);
    EXPECT_GT(errors[1] / errors[2], 3.0);
}

TEST(CapacitanceExtraction, ElectrodeMatrixIsSymmetricWithNegativeCouplingsAndGroundRows)
{
    // Bottom, top and left electrodes; the right side is the ground. The
    // same box with the ground as a fourth port gives C_i,ground.
    const std::vector<Electrode> electrodes = {{kBottom, "bottom"}, {kTop, "top"}, {kLeft, "left"}};
    PortProblem three(make_rectangle(8, 6, 0.0, 0.0, 0.04, 0.03), 1.0, electrodes,
                      {{kRight, "ground"}});
    three.run();
    std::vector<Electrode> all = electrodes;
    all.push_back({kRight, "ground"});
    PortProblem four(make_rectangle(8, 6, 0.0, 0.0, 0.04, 0.03), 1.0, all);
    four.run();
    const double scale = four.c(0, 0);
    // Symmetry and sums hold to the rounding of the solves.
    const double tol = 1e-9 * scale;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        double row = 0.0;
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(three.c(i, j), three.c(j, i), tol);
            if (i != j) {
                EXPECT_LT(three.c(i, j), 0.0);
            }
            row += three.c(i, j);
        }
        EXPECT_GT(row, 0.0);
        EXPECT_NEAR(row, -four.c(i, 3), tol);
    }
    for (int i = 0; i < 4; ++i) {
        double row = 0.0;
        for (int j = 0; j < 4; ++j)
            row += four.c(i, j);
        EXPECT_NEAR(row, 0.0, tol);
    }
}

// The dual pass on the plates: the flux function is fixed on the free sides
// (panels no entry names), free on the plates, and the link carries the
// charge, exact in P1 like the primal potential, so it gives eps w / d in
// fF per metre whatever the model unit. "Both" fills the two slots and
// writes the pair and their mean; the dual alone writes no file.
TEST(CapacitanceExtraction, DualPassGivesEpsWOverDAndBothGiveThePair)
{
    const double w = 0.05, d = 0.01, eps_r = 2.5;
    const double exact = eps_r * kEps0 * w / d * kFemto;
    const struct {
        const char* name;
        int formulation;
        double unit; // metres per model unit
    } cases[] = {{"dual", 1, 1.0}, {"both", 2, 1.0}, {"both in mm", 2, 1e-3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortProblem pb(make_rectangle(6, 4, 0.0, 0.0, w / c.unit, d / c.unit), eps_r,
                       {{kBottom, "bottom"}, {kTop, "top"}});
        pb.mesh->unit = c.unit;
        pb.sys.formulation = c.formulation;
        pb.sys.tolerance = 1e-14;
        pb.sys.max_iterations = 10000;
        ombrelix_test::WorkingFolder cwd(pb.folder.path()); // the link code's diagnostic mesh
        pb.run();
        const double tol = 1e-8 * exact;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                SCOPED_TRACE(testing::Message() << i << ", " << j);
                const double expected = i == j ? exact : -exact;
                EXPECT_NEAR(pb.c(i, j, 1), expected, tol);
                EXPECT_NEAR(pb.c(i, j, 0), c.formulation == 2 ? expected : 0.0, tol);
            }
        if (c.formulation == 1) {
            EXPECT_FALSE(any_file_with(pb.folder.path(), "lumped"));
            continue;
        }
        const std::string text = read_text(pb.file("_lumped_capacitance"));
        for (const char* block : {"LumpedSolution(0)", "LumpedSolution(1)", "LumpedSolution(2)"})
            EXPECT_NE(text.find(block), std::string::npos) << block << "\n" << text;
    }
}

// The coaxial pair in both formulations: the polygonal rings keep both off
// 2 pi eps / ln(b / a), the primal above and the dual below, each
// converging as h^2. Its terminals are closed rings, with no free side:
// the flux function has no fixed point, and no end on the terminals.
TEST(CapacitanceExtraction, CoaxialPairIsBracketedByThePrimalAndTheDual)
{
    const double a = 0.001, b = 0.004;
    const double exact = 2.0 * std::numbers::pi * kEps0 / std::log(b / a) * kFemto;
    double errors[3][2];
    const int radial[3] = {4, 8, 16};
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(radial[m]);
        PortProblem pb(make_annulus(radial[m], 8 * radial[m], a, b), 1.0,
                       {{kInner, "core"}, {kOuter, "shield"}});
        pb.sys.formulation = 2;
        pb.sys.tolerance = 1e-14;
        pb.sys.max_iterations = 10000;
        ombrelix_test::WorkingFolder cwd(pb.folder.path());
        pb.run();
        EXPECT_GT(pb.c(0, 0, 0), exact);
        EXPECT_LT(pb.c(0, 0, 1), exact);
        for (int slot = 0; slot < 2; ++slot) {
            errors[m][slot] = std::fabs(pb.c(0, 0, slot) - exact) / exact;
            EXPECT_NEAR(pb.c(0, 0, slot) + pb.c(0, 1, slot), 0.0, 1e-9 * exact) << slot;
        }
    }
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_LT(errors[2][slot], 1e-2);
        EXPECT_GT(errors[0][slot] / errors[1][slot], 3.0);
        EXPECT_GT(errors[1][slot] / errors[2][slot], 3.0);
    }
}

// Ground along the bottom and two plates on the top with a free gap between
// them, the sides free: the field is singular at the plates' edges, so
// neither formulation is exact. The primal self-capacitances lie above the
// exact ones and the dual below (the two energy principles), and the two
// close in together as h halves; both matrices are symmetric with rows
// that sum to zero (every boundary that carries flux is a port).
TEST(CapacitanceExtraction, PrimalAndDualBracketTheCapacitancesAndCloseInUnderRefinement)
{
    const double w = 0.05, d = 0.01;
    constexpr int kRight = 5, kGap = 6; // the right plate's and the gap's panels
    double gaps[3];
    for (int m = 0; m < 3; ++m) {
        const int n = 1 << m;
        SCOPED_TRACE(n);
        PortProblem pb(make_rectangle(10 * n, 2 * n, 0.0, 0.0, w, d), 1.0,
                       {{kBottom, "ground"}, {kTop, "left"}, {kRight, "right"}});
        for (fem2d_Edge* e = pb.mesh->edges->head; e; e = e->next) {
            const double x = 0.5 * (e->p1->x + e->p2->x);
            if (e->reference == kTop && x > 0.4 * w)
                e->reference = x < 0.6 * w ? kGap : kRight;
        }
        pb.sys.formulation = 2;
        pb.sys.tolerance = 1e-14;
        pb.sys.max_iterations = 10000;
        ombrelix_test::WorkingFolder cwd(pb.folder.path());
        pb.run();
        const double scale = pb.c(0, 0, 0);
        gaps[m] = 0.0;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_GT(pb.c(i, i, 0), pb.c(i, i, 1));
            EXPECT_GT(pb.c(i, i, 1), 0.0);
            gaps[m] = std::max(gaps[m], (pb.c(i, i, 0) - pb.c(i, i, 1)) / pb.c(i, i, 0));
            for (int slot = 0; slot < 2; ++slot) {
                double row = 0.0;
                for (int j = 0; j < 3; ++j) {
                    EXPECT_NEAR(pb.c(i, j, slot), pb.c(j, i, slot), 1e-8 * scale) << slot << j;
                    row += pb.c(i, j, slot);
                }
                EXPECT_NEAR(row, 0.0, 1e-8 * scale) << slot;
            }
        }
    }
    // The gap is first order in h (the edge singularities): about halved.
    EXPECT_LT(gaps[1], 0.6 * gaps[0]);
    EXPECT_LT(gaps[2], 0.6 * gaps[1]);
    EXPECT_LT(gaps[2], 0.05);
}

// The four electrodes of a box meet at its corners, where the flux function
// is free and carries flux from one electrode to the next that the links
// do not see: the dual pass refuses the layout, with either formulation
// choice, and no lumped file is written.
TEST(CapacitanceExtraction, DualPassRefusesElectrodesThatMeet)
{
    for (const int formulation : {1, 2}) {
        SCOPED_TRACE(formulation);
        PortProblem pb(make_rectangle(8, 6, 0.0, 0.0, 0.04, 0.03), 1.0,
                       {{kBottom, "bottom"}, {kTop, "top"}, {kLeft, "left"}}, {{kRight, "ground"}});
        pb.sys.formulation = formulation;
        ombrelix_test::WorkingFolder cwd(pb.folder.path());
        std::string message;
        try {
            pb.run();
        } catch (const yException2D& e) {
            message = e.message;
        }
        EXPECT_NE(message.find("meet at point"), std::string::npos) << message;
        EXPECT_FALSE(any_file_with(pb.folder.path(), "lumped"));
    }
}

TEST(CapacitanceExtraction, PortCountThatDiffersFromTheChainIsRefused)
{
    auto pb = plates(0.05, 0.01, 1.0);
    static_cast<fem2d_PortList*>(pb->sys.port_list)->count = 3; // announces more than it holds
    try {
        pb->run();
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 31);
    }
}

TEST(CapacitanceExtraction, PortWithoutMatchingPanelIsSolvedAtZeroVolts)
{
    auto pb = plates(0.05, 0.01, 1.0);
    static_cast<fem2d_PortList*>(pb->sys.port_list)->head->pid_0[0] = 99;
    pb->run();
    EXPECT_NEAR(pb->c(0, 0), 0.0, 1e-12);
    EXPECT_NEAR(pb->c(0, 1), 0.0, 1e-12);
    EXPECT_GT(pb->c(1, 1), 0.0);
}

namespace {

// d(eps w / d)/dd in pF per metre of depth per metre of gap.
double gap_derivative(double w, double d, double eps_r)
{
    return -eps_r * kEps0 * w / (d * d) * 1e12;
}

} // namespace

// So does a dielectric given as a tensor.
TEST(CapacitanceSensitivity, AdjointGapDerivativeMatchesClosedFormAndCentralDifference)
{
    const double w = 0.05, d = 0.01, eps_r = 2.0, h = 1e-4;
    auto pb = plates(w, d, eps_r);
    pb->move_panel(kTop); // the top plate moves up: the gap grows
    pb->run();
    // Central difference of two extractions (fF -> pF); C = eps w / d is
    // exact on every mesh, so the difference is off by h^2 / d^2 = 1e-4.
    auto shifted = [&](double gap) {
        auto p = plates(w, gap, eps_r);
        p->run();
        return p->c(0, 0);
    };
    const double fd = (shifted(d + h) - shifted(d - h)) / (2.0 * h) * 1e-3;
    const double exact = gap_derivative(w, d, eps_r);
    EXPECT_NEAR(fd, exact, 2e-4 * std::fabs(exact));
    // The port files carry 9 significant digits: 1e-6 covers their rounding.
    const double tol = 1e-6 * std::fabs(exact);
    EXPECT_NEAR(pb->c(0, 0), exact, tol);
    EXPECT_NEAR(pb->c(1, 1), exact, tol);
    EXPECT_NEAR(pb->c(0, 1), -exact, tol);
    EXPECT_NEAR(pb->c(1, 0), -exact, tol);
    const std::string text =
        read_text(pb->file("_primal_solution_lumped_capacitance_sensitivity_1st_0"));
    EXPECT_EQ(text.rfind("LumpedSolution(0)\n 0 ", 0), 0u) << text;
    // The dielectric as a tensor of eps_r across the gap (y), its number
    // the vacuum's: the capacitance and its derivative follow the tensor.
    auto anisotropic = plates(w, d, eps_r);
    fem_Material& m = *anisotropic->material;
    m.epsilon = kEps0;
    m.set_anisotropic();
    m.epsilon_tensor[0][0] = 7.0 * kEps0;
    m.epsilon_tensor[1][1] = eps_r * kEps0;
    m.epsilon_tensor[2][2] = 3.0 * kEps0;
    anisotropic->move_panel(kTop);
    anisotropic->run();
    EXPECT_NEAR(anisotropic->c(0, 0), exact, tol);
    EXPECT_NEAR(anisotropic->c(0, 1), -exact, tol);
}

TEST(CapacitanceSensitivity, DirectDerivativeOfThePotentialIsYOverDSquared)
{
    // Bottom plate at 1 V: u = 1 - y/d, so du/dd = y/d^2 at the fixed inner
    // points; the moving top plate keeps its potential (du = 0 there).
    const double w = 0.05, d = 0.01;
    auto pb = plates(w, d, 1.0);
    pb->move_panel(kTop);
    pb->move_panel(kTop); // a second parameter is differentiated at the same state
    pb->run();
    fem2d_Sensitivity reader(&pb->sys, pb->mesh.get());
    reader.read_solution_file(0, 3, 0);
    reader.read_solution_file(0, 4, 1);
    // File values carry 9 significant digits of values up to 1/d.
    const double tol = 1e-7 / d;
    for (const fem2d_Point* p = pb->mesh->points->head; p; p = p->next) {
        const double expected = p->y < d - 1e-12 ? p->y / (d * d) : 0.0;
        EXPECT_NEAR(reader.file_solution[2][p->id], expected, tol) << p->id;
        EXPECT_NEAR(reader.file_solution[3][p->id], expected, tol) << p->id;
    }
}

TEST(CapacitanceSensitivity, CancelLeavesNoSensitivityOrLumpedFiles)
{
    for (int cancel_at = 1; cancel_at <= 2; ++cancel_at) {
        SCOPED_TRACE(cancel_at);
        auto pb = plates(0.05, 0.01, 1.0);
        pb->move_panel(kTop);
        NoContext context;
        CancelAt progress(cancel_at);
        pb->sys.context = &context;
        pb->sys.progress = &progress;
        pb->run();
        EXPECT_EQ(progress.queries, cancel_at);
        EXPECT_FALSE(any_file_with(pb->folder.path(), "_senstv_"));
        EXPECT_FALSE(any_file_with(pb->folder.path(), "lumped"));
    }
}

TEST(CapacitanceSensitivity, AdjointOverMorePortsThanTheListHoldsIsRefused)
{
    auto pb = plates(0.05, 0.01, 1.0);
    pb->move_panel(kTop);
    pb->run();
    fem2d_ElectroStatic es;
    es.sys = &pb->sys;
    es.mesh = pb->mesh.get();
    testing::internal::CaptureStdout();
    try {
        es.scalar_potential_solve_sensitivity_adjoint_method(3);
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 31);
    }
    testing::internal::GetCapturedStdout();
}

TEST(ElectroStaticDifference, PointsReturnAndTheUnshiftedSolutionIsMapped)
{
    // Plates at x = 0 (1 V) and x = 1 (0 V); the mesh spans y in [0, 8], so
    // the points below y = 3.71 move for the second solve.
    PortProblem pb(make_rectangle(4, 8, 0.0, 0.0, 1.0, 8.0), 1.0, {});
    pb.sys.has_ports = false;
    pb.dirichlet({kLeft, "hot"});
    pb.dirichlet({kRight, "cold"});
    pb.sys.bndcd_list->dirichlet_head->set_value(1.0);
    std::vector<double> ys;
    for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next)
        ys.push_back(p->y);
    fem2d_ElectroStatic es;
    es.sys = &pb.sys;
    es.mesh = pb.mesh.get();
    es.solution_array_allocation();
    testing::internal::CaptureStdout();
    {
        fem2d_DofList dofs(&pb.sys, pb.mesh.get());
        es.scalar_potential_variable_management(dofs);
        es.scalar_potential_solve_difference(dofs);
    }
    testing::internal::GetCapturedStdout();
    std::size_t i = 0;
    for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next, ++i) {
        EXPECT_EQ(p->y, ys[i]) << p->id; // moved down and back by the same 0.01
        // The linear field is exact in P1; rounding of the solve only.
        EXPECT_NEAR(pb.sys.solution_list->first->nodal_values[p->id], 1.0 - p->x, 1e-9) << p->id;
    }
    EXPECT_EQ(es.x, nullptr);
}

// The difference run under mpirun: both meshes' potentials assembled by
// every rank for its own triangles, the mapped field rank 0's to 1e-10.
TEST(DistributedPasses, ElectrostaticDifferenceRunGivesRankZerosAnswer)
{
    struct Solved {
        std::vector<double> values;
        std::string out;
    };
    const auto run = [] {
        PortProblem pb(make_rectangle(4, 8, 0.0, 0.0, 1.0, 8.0), 2.5, {});
        pb.sys.has_ports = false;
        pb.dirichlet({kLeft, "hot"});
        pb.dirichlet({kBottom, "cold"});
        pb.sys.bndcd_list->dirichlet_head->set_value(1.0);
        fem2d_ElectroStatic es;
        es.sys = &pb.sys;
        es.mesh = pb.mesh.get();
        es.solution_array_allocation();
        Solved r;
        testing::internal::CaptureStdout();
        {
            fem2d_DofList dofs(&pb.sys, pb.mesh.get());
            es.scalar_potential_variable_management(dofs);
            es.scalar_potential_solve_difference(dofs);
        }
        r.out = testing::internal::GetCapturedStdout();
        const double* v = pb.sys.solution_list->first->nodal_values;
        r.values.assign(v, v + pb.mesh->points->count);
        return r;
    };
    test_support::expect_roads_agree(run, true);
}

TEST(CapacitanceExtraction, TerminalFormBuildsItsPortsFromTheDirichletEntries)
{
    // No port list: the terminal form makes one port per terminal entry
    // (a non-zero value marks one) with one entry per Dirichlet entry.
    const double w = 0.05, d = 0.01;
    PortProblem pb(make_rectangle(6, 4, 0.0, 0.0, w, d), 1.0, {});
    pb.sys.has_ports = false;
    pb.dirichlet({kBottom, "bottom"});
    pb.dirichlet({kTop, "top"});
    pb.sys.bndcd_list->dirichlet_head->set_value(5.0);
    pb.sys.bndcd_list->dirichlet_head->next->extract = true;
    fem2d_CircuitExtraction extraction;
    testing::internal::CaptureStdout();
    EXPECT_EQ(extraction.fem2d_circuit_parameter_extraction(&pb.sys, pb.mesh.get()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n extraction port: bottom\n"), std::string::npos);
    const double exact = kEps0 * w / d * kFemto;
    ASSERT_EQ(static_cast<fem2d_PortList*>(pb.sys.port_list)->count, 2);
    // Exact field in P1: rounding of the solve only.
    EXPECT_NEAR(pb.c(0, 0), exact, 1e-8 * exact);
    EXPECT_NEAR(pb.c(0, 1), -exact, 1e-8 * exact);
    EXPECT_NEAR(pb.c(1, 1), exact, 1e-8 * exact);
    EXPECT_FALSE(any_file_with(pb.folder.path(), "lumped"));
}

TEST(CapacitanceSensitivity, UnwritableAndMissingSolutionFilesAreReported)
{
    auto pb = plates(0.05, 0.01, 1.0);
    pb->move_panel(kTop);
    const std::string missing =
        (pb->folder.path() / "no_such_folder" / "cap_case_primal_solution").string();
    std::snprintf(pb->sys.primal_solution_name, sizeof pb->sys.primal_solution_name, "%s",
                  missing.c_str());
    try {
        pb->run();
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(e.code, 5);
        EXPECT_NE(e.message.find("no_such_folder"), std::string::npos) << e.message;
    }
    fem2d_Sensitivity reader(&pb->sys, pb->mesh.get());
    try {
        reader.read_solution_file(0, 1, -1);
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(e.code, 2);
    }
    EXPECT_THROW(reader.read_solution_file(0, 5, -1), yException2D); // kinds are 1 to 4
}

TEST(CapacitanceSensitivity, NormalOrientedPanelMovesAgainstItsEdgeNormals)
{
    // With "Out_normal" the points move along minus the mean normal of the
    // panel's edges; the top edges of this mesh have +y normals, so the top
    // plate moves down: the gap shrinks and C grows.
    const double w = 0.05, d = 0.01;
    auto pb = plates(w, d, 1.0);
    pb->move_panel(kTop);
    pb->sys.senstv_prmt_list->head->outward_normal = true;
    pb->sys.senstv_prmt_list->head->direction[1] = 0; // not read with the normals
    pb->run();
    const double shrinking = -gap_derivative(w, d, 1.0);
    EXPECT_NEAR(pb->c(0, 0), shrinking, 1e-6 * shrinking); // the files' 9 digits
    EXPECT_NEAR(pb->c(0, 1), -shrinking, 1e-6 * shrinking);
}

TEST(CapacitanceExtraction, ParametricRunRecomputesTheRowsPerSample)
{
    // The permittivity is swept; every sample extracts its matrix afresh.
    const double w = 0.05, d = 0.01;
    auto pb = plates(w, d, 1.0);
    auto* p = new fem_Param; // owned by the system
    p->set_name("eps");
    const double samples[] = {kEps0, 3.0 * kEps0};
    p->sampling("table", samples, 2);
    p->is_bound = true;
    p->value_ptr = &pb->material->epsilon;
    pb->sys.parameters.push_back(p);
    fem2d_ElectroStatic es;
    testing::internal::CaptureStdout();
    EXPECT_EQ(es.parametric_analysis(&pb->sys, pb->mesh.get()), 0);
    testing::internal::GetCapturedStdout();
    const double last = 3.0 * kEps0 * w / d * kFemto;
    EXPECT_NEAR(pb->c(0, 0), last, 1e-8 * last); // exact field: rounding only
    EXPECT_NEAR(pb->c(1, 0), -last, 1e-8 * last);
    const fem_Circuit_Port* port = static_cast<fem2d_PortList*>(pb->sys.port_list)->head;
    int entries = 0;
    for (const fem_PortParam* e = port->param_list; e; e = e->next)
        ++entries;
    EXPECT_EQ(entries, 2);
}

// The primal pass under mpirun: every rank assembles the stiffness of its
// own triangles, factorised at the first port and substituted for the
// others and for a sensitivity parameter's derivative solves, rank 0
// lifting each port's potentials. The three electrodes' matrix agrees with
// rank 0's road to 1e-10; with the parameter, the matrix's derivatives
// (the adjoint method's, read back from the port files) and every port's
// direct derivative file (nine digits) to 1e-8.
TEST(DistributedPasses, CapacitanceExtractionGivesRankZerosAnswer)
{
    struct Extracted {
        std::vector<double> c;          // row by row
        std::vector<double> derivative; // every port's direct derivative by point id
        std::string out;
    };
    for (const bool sensitive : {false, true}) {
        const auto run = [sensitive] {
            const std::vector<Electrode> electrodes = {
                {kBottom, "bottom"}, {kTop, "top"}, {kLeft, "left"}};
            PortProblem pb(make_rectangle(8, 6, 0.0, 0.0, 0.04, 0.03), 2.0, electrodes,
                           {{kRight, "ground"}});
            if (sensitive)
                pb.move_panel(kTop);
            Extracted r;
            pb.run(&r.out);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    r.c.push_back(pb.c(i, j));
            fem2d_Sensitivity reader(&pb.sys, pb.mesh.get());
            for (int i = 0; sensitive && i < 3; ++i) {
                reader.read_solution_file(i, 3, 0);
                r.derivative.insert(r.derivative.end(), reader.file_solution[2].begin(),
                                    reader.file_solution[2].end());
            }
            return r;
        };
        Extracted spread, alone;
        if (!test_support::both_roads(1, run, spread, alone))
            continue;
        test_support::expect_spread_note(spread.out, alone.out);
        EXPECT_EQ(spread.c.size(), alone.c.size());
        EXPECT_LT(test_support::relative_difference(spread.c, alone.c), sensitive ? 1e-8 : 1e-10)
            << sensitive;
        EXPECT_EQ(spread.derivative.size(), alone.derivative.size());
        EXPECT_LT(test_support::relative_difference(spread.derivative, alone.derivative), 1e-8);
        EXPECT_EQ(alone.derivative.empty(), !sensitive);
        if (!sensitive) {
            EXPECT_GT(alone.c.front(), 0.0);
        }
    }
}
