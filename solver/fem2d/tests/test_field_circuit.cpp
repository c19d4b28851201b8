// Field-circuit coupling against known answers. The case is the coax of the
// magnetostatic tests (inner conductor of radius a = 1 mm, return at b =
// 5 mm with A = 0): its inner conductor in series with R and L_ext, so the
// circuit is an R-L branch with L = L_ext + L' (1 m deep). Backward Euler
// on the coupled system is then exactly the scalar recurrence
// i+ = (L i / dt + V) / (R + L / dt), where L' is the discrete inductance of
// the mesh: the inductance extraction on the same mesh gives it to rounding,
// and the closed form mu0/(8 pi) + mu0/(2 pi) ln(b/a) within the mesh error.
#include "support/ms_problem_files.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_PortList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Circuit_Param.h"
#include "fem_Circuit_Port.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi;  // H/m
const double kCoaxL = kMu0 / (8 * std::numbers::pi) + kMu0 / (2 * std::numbers::pi) * std::log(5.0);

ms_files::Mesh coax_mesh(int rings_per_mm)
{
    return ms_files::coax(rings_per_mm, 5 * rings_per_mm, 1.0 / rings_per_mm);
}

// L' of the mesh by the inductance extraction (a port on the conductor).
double extracted_inductance(int rings_per_mm)
{
    ms_files::ReadProblem pb(coax_mesh(rings_per_mm), ms_files::coax_json(1e6), [](Fem2d_Sys& sys) {
        std::snprintf(sys.primal_solution_name, sizeof sys.primal_solution_name, "%s_primal_solution",
                      sys.case_name());
    });
    auto* list = new fem2d_PortList;
    auto* port = new fem_Circuit_Port;
    port->set_name("coax");
    port->count_0 = port->count_1 = 1;
    port->init_pid();
    port->set_pid_0(0, 1);
    port->set_pid_1(0, 1);
    list->head = list->tail = port;
    list->count = 1;
    delete static_cast<fem2d_PortList*>(pb.sys->port_list);
    pb.sys->port_list = list;
    pb.sys->has_ports = true;
    fem2d_MagnetoStatic ms;
    testing::internal::CaptureStdout();
    ms.fem2d_magnetostatic(pb.sys.get(), pb.mesh.get());
    testing::internal::GetCapturedStdout();
    return static_cast<const fem_Circuit_Param*>(list->head->param_list)->port_value(0);
}

struct Table {
    std::vector<std::string> labels;
    int rows = 0, cols = 0;
    std::vector<std::vector<double>> values;
};

Table read_table(const std::string& path)
{
    Table t;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::istringstream names(line);
    for (std::string w; names >> w;)
        t.labels.push_back(w);
    in >> t.rows >> t.cols;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::vector<double> v;
        for (double x; row >> x;)
            v.push_back(x);
        if (!v.empty())
            t.values.push_back(v);
    }
    return t;
}

// A coupled run of the coax through the magnetostatic entry; the table
// and the solution chain are read back.
struct CoaxRun {
    CoaxRun(int rings, const std::vector<ms_files::CircuitSpec>& circuits, double dt, int steps)
        : pb(coax_mesh(rings), ms_files::coax_circuit_json(circuits, dt, steps))
    {
        fem2d_MagnetoStatic ms;
        testing::internal::CaptureStdout();
        try {
            EXPECT_EQ(ms.fem2d_magnetostatic(pb.sys.get(), pb.mesh.get()), 0);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStdout();
        table = read_table((pb.folder.path() / "table_Circuit_Current.txt").string());
    }
    ms_files::ReadProblem pb;
    Table table;
};

}  // namespace

TEST(FieldCircuitLinear, StepVoltageFollowsTheBackwardEulerRecurrenceOfTheMeshInductance)
{
    const int rings = 2;
    const double R = 1e-3, L_ext = 2e-7, V = 1e-3;
    const double L_mesh = extracted_inductance(rings);
    // The mesh's L' is within the discretisation error of the closed form.
    EXPECT_NEAR(L_mesh, kCoaxL, 0.02 * kCoaxL);
    const double L = L_ext + L_mesh;
    const double tau = L / R, dt = tau / 5;
    const int steps = 100;  // 20 tau: the current has reached V/R
    CoaxRun run(rings, {{"inner", R, L_ext, V, 90.0, 0.0, 0.0, {1}, {}}}, dt, steps);

    const Table& t = run.table;
    ASSERT_EQ(t.labels, (std::vector<std::string>{"time", "inner"}));
    EXPECT_EQ(t.rows, steps + 1);
    EXPECT_EQ(t.cols, 2);
    ASSERT_EQ(t.values.size(), static_cast<std::size_t>(steps + 1));
    double i = 0.0;
    for (int k = 0; k <= steps; ++k) {
        SCOPED_TRACE(testing::Message() << "row " << k);
        // The table prints six decimals of seconds: compare times loosely.
        EXPECT_NEAR(t.values[k][0], k * dt, 1e-6);
        // The recurrence with the extracted L' to rounding of the two
        // solves; the table prints %f, so amperes to 1e-6 absolute.
        EXPECT_NEAR(t.values[k][1], i, 1e-6 + 1e-8 * std::fabs(i));
        i = (L * i / dt + V) / (R + L / dt);
    }
    EXPECT_NEAR(t.values.back()[1], V / R, 1e-6);
}

TEST(FieldCircuitLinear, CurrentsOfEveryStepAreKeptInTheSolutionChainAtFullPrecision)
{
    const double R = 1e-3, L_ext = 2e-7, V = 1e-3;
    const double L = L_ext + extracted_inductance(2);
    const double dt = L / R / 5;
    const int steps = 6;
    CoaxRun run(2, {{"inner", R, L_ext, V, 90.0, 0.0, 0.0, {1}, {}}}, dt, steps);
    const fem2d_SolutionList* list = run.pb.sys->solution_list;
    double i = 0.0;
    int count = 0;
    for (const fem2d_Solution* s = list->first; s; s = s->next, ++count) {
        SCOPED_TRACE(testing::Message() << "record " << count);
        EXPECT_EQ(s->sample, count);
        ASSERT_NE(s->circuit_values, nullptr);
        // Two direct solves of a well-conditioned system: 1e-8 relative.
        EXPECT_NEAR(s->circuit_values[0], i, 1e-8 * std::fabs(i) + 1e-15);
        i = (L * i / dt + V) / (R + L / dt);
    }
    EXPECT_EQ(count, steps + 1);
    EXPECT_EQ(list->last->sample, steps);
}

TEST(FieldCircuitLinear, SinusoidalSourceSettlesToTheImpedanceAmplitudeAndPhaseLag)
{
    const double R = 1e-3, L_ext = 2e-7, V = 1e-3;
    const double L = L_ext + extracted_inductance(2);
    const double omega = R / L;  // omega L = R: lag of 45 degrees
    const double f = omega / (2 * std::numbers::pi);
    const int per_period = 200;
    const double dt = 1.0 / (f * per_period);
    const int steps = 8 * per_period;  // tau = 1/omega: 50 tau of transient
    CoaxRun run(2, {{"inner", R, L_ext, V, 0.0, f, 0.0, {1}, {}}}, dt, steps);
    // Least squares of i = c sin(omega t) + s cos(omega t) over the last period.
    double ss = 0, sc = 0, cc = 0, is = 0, ic = 0;
    for (int k = steps - per_period; k <= steps; ++k) {
        const double t = k * dt;
        const double value = run.table.values[static_cast<std::size_t>(k)][1];
        const double sn = std::sin(omega * t), cs = std::cos(omega * t);
        ss += sn * sn;
        sc += sn * cs;
        cc += cs * cs;
        is += value * sn;
        ic += value * cs;
    }
    const double det = ss * cc - sc * sc;
    const double c = (is * cc - ic * sc) / det, s = (ic * ss - is * sc) / det;
    const double amplitude = std::hypot(c, s), lag = std::atan2(-s, c);
    const double omega_dt = omega * dt;
    // Backward Euler is first order: errors of O(omega dt) (3 % here).
    EXPECT_NEAR(amplitude, V / std::hypot(R, omega * L), 2 * omega_dt * V / R);
    EXPECT_NEAR(lag, std::atan(omega * L / R), 2 * omega_dt);
}
