// The exported field-circuit march against a dense backward-Euler march of
// the matrices it writes, its files, the voltage updates and the spanning
// tree. The problem: a conducting box (1 S/m) of 3 x 3 x 3 cubes of 1 m,
// whose edge rows are of order 1 beside R = 1 ohm and L / dt = 1000 ohm,
// first prepared by a magnetostatic run of the run wrapper.
#include "assembly_fixture.h"
#include "box_mesh.h"
#include "cancelling_progress.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElementList.h"
#include "fem3d_FieldCircuit.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SolutionList.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kR = 0.99971638;
constexpr double kL = 1.0;
constexpr double kDt = 0.001;
constexpr int kSteps = 20;
constexpr double kOmega = 100.0 * std::numbers::pi;
constexpr double kPhase1 = 4.0 * std::numbers::pi / 3.0;

std::string box_json(bool conducting = true, bool magnet = false)
{
    std::string bc;
    for (int side = 1; side <= 6; ++side)
        bc += std::string(side > 1 ? ",\n" : "") +
              R"(      {"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
              R"(, "name": "w", "v_type": "scalar const", "value": 0.0}})";
    const std::string source =
        magnet ? R"({"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [0, 0, 1000.0],
              "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]})"
               : R"({"num": 0, "items": []})";
    return R"({"title": "fc", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "middle", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "carbon", "id": 1, "mu_r": 1.0, "sigma": )" +
           std::string(conducting ? "1.0" : "0.0") + R"(}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [
)" + bc + R"(]},
    "Source": )" +
           source + "}}";
}

template <class F> std::string printed_by(F&& f)
{
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// The box prepared by a magnetostatic run, then marched in its folder.
struct MarchRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    fem3d_FieldCircuit fc;
    std::string printed;
    std::vector<std::string> messages;
    int status = -1;

    // With a progress object, the host cancels at its n-th question.
    explicit MarchRun(bool conducting = true, int cancel_at = 0)
    {
        voluna_test::write_box_domains_prbmsh(base + ".prbmsh", 3, 3.0, [](int i, int j, int k) {
            return i == 1 && j == 1 && k == 1 ? 2 : 1;
        });
        std::ofstream(base + ".json") << box_json(conducting);
        const ombrelix_test::WorkingFolder here(folder.path());
        voluna_test::CancellingProgress progress(cancel_at);
        int context = 0;
        printed = printed_by([&] {
            try {
                if (wrapper.runFem3d(base.c_str(), "ms", nullptr, nullptr, nullptr, -1) != 0)
                    return;
                if (cancel_at > 0) {
                    wrapper.system->context = reinterpret_cast<ISolverContext*>(&context);
                    wrapper.system->progress = &progress;
                }
                status = fc.fem3d_fieldcircuit(wrapper.system, wrapper.mesh);
            } catch (const yException3D& e) {
                std::printf("exception (%d, %d): %s\n", e.type, e.code, e.message.c_str());
            }
        });
        wrapper.system->context = nullptr;
        wrapper.system->progress = nullptr;
        messages = progress.messages;
    }
    fs::path file(const std::string& name) const { return folder.path() / name; }
};

using Dense = std::vector<std::vector<double>>;

// The coordinate dump "row column value" (from 1), entries summed.
Dense read_coordinate(const fs::path& path, int n, int* lines = nullptr)
{
    Dense a(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
    std::ifstream in(path);
    int r = 0, c = 0, count = 0;
    double v = 0.0;
    while (in >> r >> c >> v) {
        a.at(static_cast<std::size_t>(r - 1)).at(static_cast<std::size_t>(c - 1)) += v;
        ++count;
    }
    if (lines)
        *lines = count;
    return a;
}

std::vector<double> read_values(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<double> v;
    for (double x = 0.0; in >> x;)
        v.push_back(x);
    return v;
}

// LU with partial pivoting, factorised once.
class DenseLu {
public:
    explicit DenseLu(Dense a) : a_(std::move(a)), pivot_(a_.size())
    {
        const std::size_t n = a_.size();
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t p = k;
            for (std::size_t i = k + 1; i < n; ++i)
                if (std::fabs(a_[i][k]) > std::fabs(a_[p][k]))
                    p = i;
            pivot_[k] = p;
            std::swap(a_[k], a_[p]);
            for (std::size_t i = k + 1; i < n; ++i) {
                a_[i][k] /= a_[k][k];
                for (std::size_t j = k + 1; j < n; ++j)
                    a_[i][j] -= a_[i][k] * a_[k][j];
            }
        }
    }
    std::vector<double> solve(std::vector<double> b) const
    {
        const std::size_t n = a_.size();
        for (std::size_t k = 0; k < n; ++k)
            std::swap(b[k], b[pivot_[k]]);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                b[i] -= a_[i][j] * b[j];
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = i + 1; j < n; ++j)
                b[i] -= a_[i][j] * b[j];
            b[i] /= a_[i][i];
        }
        return b;
    }

private:
    Dense a_;
    std::vector<std::size_t> pivot_;
};

// The circuit currents of the table after its head line, two per step.
std::vector<std::array<double, 2>> table_currents(const fs::path& path, std::string* head)
{
    std::ifstream in(path);
    std::getline(in, *head);
    std::vector<std::array<double, 2>> rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::array<double, 2> r{};
        s >> r[0] >> r[1];
        rows.push_back(r);
    }
    return rows;
}

} // namespace

// Without sources the march starts from rest. Its step system is M with
// L / dt added on the two circuit diagonals (M's own diagonals are the
// field's plus R); the reference marches the dumped M densely with the
// voltages sin(w t) and sin(w t + 4 pi / 3): every step's currents and
// the last state agree (to the dump's seven digits). T holds L on the circuit diagonals alone; the
// table has a head line and 20 rows; each step writes its VTK file.
TEST(FieldCircuitMarch, CurrentsFollowTheDenseBackwardEulerMarch)
{
    MarchRun run;
    ASSERT_EQ(run.status, 0) << run.printed;
    EXPECT_EQ(run.printed.find("Error: "), std::string::npos) << run.printed;
    const std::vector<double> last = read_values(run.file("final_value_linear.txt"));
    const int n = static_cast<int>(last.size());
    ASSERT_GT(n, 10);
    int t_lines = 0;
    const Dense t = read_coordinate(run.file("matrix_T.dat"), n, &t_lines);
    EXPECT_EQ(t_lines, 2);
    EXPECT_EQ(t[n - 2][n - 2], kL);
    EXPECT_EQ(t[n - 1][n - 1], kL);
    Dense s = read_coordinate(run.file("matrix_M.dat"), n);
    for (int r = n - 2; r < n; ++r) {
        EXPECT_GT(s[r][r], kR); // the field's diagonal plus R
        s[r][r] += kL / kDt;
    }
    const DenseLu lu(s);
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    std::string head;
    const auto rows = table_currents(run.file("Kor_Circuit_Current.txt"), &head);
    EXPECT_EQ(head, "stop_time= 0.020000 , dt= 0.001000 ");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSteps));
    double largest = 0.0;
    for (int k = 1; k <= kSteps; ++k) {
        std::vector<double> b(static_cast<std::size_t>(n), 0.0);
        const double time = k * kDt;
        b[n - 2] = kL / kDt * x[n - 2] + std::sin(kOmega * time);
        b[n - 1] = kL / kDt * x[n - 1] + std::sin(kOmega * time + kPhase1);
        x = lu.solve(b);
        EXPECT_NEAR(rows[k - 1][0], x[n - 2], 1e-6) << k;
        EXPECT_NEAR(rows[k - 1][1], x[n - 1], 1e-6) << k;
        largest = std::max(largest, std::fabs(x[n - 2]));
        EXPECT_TRUE(fs::exists(run.file("Kor_" + std::to_string(k) + ".vtk"))) << k;
    }
    EXPECT_GT(largest, 1e-3);
    // The dump's seven digits bound the reference's own accuracy.
    double scale = 0.0;
    for (double v : x)
        scale = std::max(scale, std::fabs(v));
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(last[i], x[i], 2e-5 * scale) << i;
    EXPECT_NE(run.printed.find("time=0.020000\n"), std::string::npos);
}

// A host cancel at "Generating cuts ..." or "Variable management ..."
// ends the run there: no march, no files, status 0. A box without
// conductors leaves the steady-current numbering no unknowns: the march
// refuses it, naming the count.
TEST(FieldCircuitMarch, CancelEndsTheRunAndNoUnknownsAreRefused)
{
    for (int cancel_at : {1, 2}) {
        SCOPED_TRACE(cancel_at);
        MarchRun run(true, cancel_at);
        EXPECT_EQ(run.status, 0) << run.printed;
        ASSERT_EQ(run.messages.size(), static_cast<std::size_t>(cancel_at));
        EXPECT_EQ(run.messages.back(),
                  cancel_at == 1 ? "Generating cuts ..." : "Variable management ...");
        EXPECT_FALSE(fs::exists(run.file("matrix_M.dat")));
        EXPECT_FALSE(fs::exists(run.file("Kor_Circuit_Current.txt")));
        EXPECT_EQ(run.printed.find("Start time iteration"), std::string::npos);
    }
    MarchRun empty(false);
    EXPECT_NE(empty.printed.find("exception (10, 2): field-circuit solve: 0 unknowns"),
              std::string::npos)
        << empty.printed;
    EXPECT_FALSE(fs::exists(empty.file("final_value_linear.txt")));
}

// The uncoupled solves on the run entry's numbering, driven by a magnet in
// the middle cube: Newton passes on these linear materials end at the
// linear solve, the second pass adding no increment.
TEST(FieldCircuitMarch, UncoupledNewtonOnLinearMaterialsIsTheLinearSolve)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_box_domains_prbmsh(base + ".prbmsh", 3, 3.0, [](int i, int j, int k) {
        return i == 1 && j == 1 && k == 1 ? 2 : 1;
    });
    std::ofstream(base + ".json") << box_json(true, true);
    CFem3dRunWrapper wrapper;
    std::vector<double> linear, newton;
    std::string printed;
    printed = printed_by([&] {
        ASSERT_EQ(wrapper.runFem3d(base.c_str(), "ms", nullptr, nullptr, nullptr, -1), 0);
        Fem3d_Sys& sys = *wrapper.system;
        Fem3d_Mesh& mesh = *wrapper.mesh;
        sys.problem_type = 1;
        mesh.elements->element_domain_identification(&sys, &mesh);
        fem3d_FieldCircuit fc;
        fc.fem3d_sys = &sys;
        fc.fem3d_mesh = &mesh;
        fem3d_DofList dofs(&sys, &mesh);
        fc.vector_potential_variable_management(dofs);
        sys.use_direct_solver = true;
        fc.vector_potential_solve_equation(dofs);
        linear.assign(mesh.edges->solution, mesh.edges->solution + mesh.edges->count);
        fc.vector_potential_solve_nl_equation(dofs);
        newton.assign(mesh.edges->solution, mesh.edges->solution + mesh.edges->count);
        EXPECT_EQ(fc.status(), 0);
    });
    ASSERT_EQ(linear.size(), newton.size());
    double scale = 0.0;
    for (double v : linear)
        scale = std::max(scale, std::fabs(v));
    EXPECT_GT(scale, 0.0) << printed;
    for (std::size_t i = 0; i < linear.size(); ++i)
        EXPECT_NEAR(newton[i], linear[i], 1e-9 * scale) << i;
    EXPECT_NE(printed.find("iteration 1, error = 1.000000e+00\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("iteration 2, error = "), std::string::npos);
    EXPECT_EQ(printed.find("iteration 3, error = "), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path(wrapper.system->project_folder) / "solution"));
}

// The step voltages: none at t = 0, then unit sines of the three phases in
// the circuit rows after the copied field rows; the switching form's 380 V
// sines make a circuit conducting (1 ohm) above 0.7 V and blocking
// (10 kohm) below, and leave the resistances alone at t = 0. More circuit
// rows than phases are refused.
TEST(FieldCircuitMarch, StepVoltagesAndSwitchingResistances)
{
    Fem_Matrix source, target;
    source.initiation(5, 0);
    target.initiation(5, 0);
    for (int i = 0; i < 5; ++i)
        source.rhs[i] = 10.0 + i;
    fem3d_FieldCircuit fc;
    fc.n_circuit_rows = 2;
    fc.filed_circuit_rhs_update(0.0, 5, 5, &source, &target);
    const double at_zero[5] = {10.0, 11.0, 12.0, 0.0, 0.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(target.rhs[i], at_zero[i]) << i;
    const double t = 0.004;
    fc.filed_circuit_rhs_update(t, 5, 5, &source, &target);
    EXPECT_DOUBLE_EQ(target.rhs[3], std::sin(kOmega * t));
    EXPECT_DOUBLE_EQ(target.rhs[4], std::sin(kOmega * t + kPhase1));

    double rows[3][3] = {{5.0, 0, 0}, {0, 5.0, 0}, {0, 0, 5.0}};
    double* r[3] = {rows[0], rows[1], rows[2]};
    fc.filed_circuit_rhs_res_update(0.0, 2, 5, &source, &target, r);
    EXPECT_EQ(rows[0][0], 5.0);
    EXPECT_EQ(target.rhs[2], 0.0);
    fc.filed_circuit_rhs_res_update(t, 2, 5, &source, &target, r);
    const double phases[3] = {0.0, kPhase1, 2.0 * std::numbers::pi / 3.0};
    for (int k = 0; k < 3; ++k) {
        const double v = 380.0 * std::sin(kOmega * t + phases[k]);
        EXPECT_DOUBLE_EQ(target.rhs[2 + k], v) << k;
        EXPECT_EQ(rows[k][k], v > 0.7 ? 1.0 : 10000.0) << k;
    }
    EXPECT_EQ(target.rhs[1], 11.0);
    fc.n_circuit_rows = 4;
    EXPECT_THROW(fc.filed_circuit_rhs_update(t, 5, 5, &source, &target), yException3D);
    source.matrix_clear();
    target.matrix_clear();
}

// Over a connected mesh the candidate edges give one branch fewer than the
// points; branches take status 1 and edge value 0, the others keep both.
TEST(FieldCircuitMarch, SpanningTreeOverTheCandidateEdges)
{
    voluna_test::BoxProblem p(2, 1.0, 1.0, 1);
    Fem3d_Mesh& mesh = *p.mesh;
    for (fem3d_Edge* e = mesh.edges->head; e; e = e->next) {
        e->label = 7;
        mesh.edges->solution[e->id] = 3.0;
    }
    for (fem3d_Point* q = mesh.points->head; q; q = q->next)
        q->label = 0;
    fem3d_FieldCircuit fc;
    fc.fem3d_mesh = &mesh;
    const std::string printed = printed_by([&] { fc.build_tree(7); });
    int branches = 0;
    for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next) {
        EXPECT_TRUE(e->label == 1 || e->label == 7);
        EXPECT_EQ(mesh.edges->solution[e->id], e->label == 1 ? 0.0 : 3.0);
        branches += e->label == 1;
    }
    EXPECT_EQ(branches, mesh.points->count - 1);
    EXPECT_NE(printed.find(" number of unknown edges: " + std::to_string(mesh.edges->count) + "\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(" number of tree branches: " + std::to_string(branches) + "\n"),
              std::string::npos);
    const int label = mesh.points->head->label;
    for (const fem3d_Point* q = mesh.points->head; q; q = q->next)
        EXPECT_EQ(q->label, label);
}

// A solution file that is not there is the run-file error naming it.
TEST(FieldCircuitMarch, LoadersRefuseAMissingSolutionFile)
{
    ombrelix_test::TempFolder folder;
    Fem3d_Sys sys(1);
    const std::string missing = (folder.path() / "none.sol").string();
    std::snprintf(sys.primal_solution_name, sizeof sys.primal_solution_name, "%s", missing.c_str());
    std::snprintf(sys.dual_solution_name, sizeof sys.dual_solution_name, "%s", missing.c_str());
    fem3d_FieldCircuit fc;
    fc.fem3d_sys = &sys;
    for (int dual = 0; dual < 2; ++dual) {
        try {
            dual ? fc.load_dual_solution() : fc.load_primal_solution();
            ADD_FAILURE() << "no error";
        } catch (const yException3D& e) {
            EXPECT_NE(std::string(e.message).find("none.sol"), std::string::npos) << e.message;
        }
    }
}
