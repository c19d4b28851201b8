// Field-circuit coupling against known answers. The case is the coax of the
// magnetostatic tests (inner conductor of radius a = 1 mm, return at b =
// 5 mm with A = 0): its inner conductor in series with R and L_ext, so the
// circuit is an R-L branch with L = L_ext + L' (1 m deep). Backward Euler
// on the coupled system is then exactly the scalar recurrence
// i+ = (L i / dt + V) / (R + L / dt), where L' is the discrete inductance of
// the mesh: the inductance extraction on the same mesh gives it to rounding,
// and the closed form mu0/(8 pi) + mu0/(2 pi) ln(b/a) within the mesh error.
#include "support/circuit_fixtures.h"
#include "support/machine_files.h"
#include "support/mesh_fixtures.h"
#include "support/ms_problem_files.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_CircuitList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_FieldCircuit.h"
#include "fem2d_LinkObj.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_Circuit.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "yException2D.h"

#include "circuits/detail/eliminated_step.h"
#include "circuits/detail/field_circuit_data.h"
#include "detail/run_dispatch.h"

#include "fem_MpiTeam.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "occurrences.h"
#include "relative_difference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi; // H/m
const double kCoaxL = kMu0 / (8 * std::numbers::pi) + kMu0 / (2 * std::numbers::pi) * std::log(5.0);

ms_files::Mesh coax_mesh(int rings_per_mm)
{
    return ms_files::coax(rings_per_mm, 5 * rings_per_mm, 1.0 / rings_per_mm);
}

// L' of the mesh by the inductance extraction (a port on the conductor).
double extracted_inductance(int rings_per_mm)
{
    ms_files::ReadProblem pb(coax_mesh(rings_per_mm), ms_files::coax_json(1e6), [](Fem2d_Sys& sys) {
        std::snprintf(sys.primal_solution_name, sizeof sys.primal_solution_name,
                      "%s_primal_solution", sys.case_name());
    });
    return ms_files::extracted_inductances(pb, {{"coax", {1}, {1}}}).at(0).at(0);
}

using ms_files::read_table;
using ms_files::Table;

// A coupled run of the coax through the magnetostatic entry; the table
// and the solution chain are read back.
struct CoaxRun {
    CoaxRun(int rings, const std::vector<ms_files::CircuitSpec>& circuits, double dt, int steps,
            double thickness = 1.0, bool full_storage = false)
        : pb(coax_mesh(rings), ms_files::coax_circuit_json(circuits, dt, steps, {}, thickness))
    {
        if (full_storage)
            pb.sys->sys_option = 0;
        EXPECT_EQ(ms_files::run_magnetostatic(pb), 0);
        table = read_table((pb.folder.path() / "table_Circuit_Current.txt").string());
    }
    ms_files::ReadProblem pb;
    Table table;
};

} // namespace

TEST(FieldCircuitLinear, StepVoltageFollowsTheBackwardEulerRecurrenceOfTheMeshInductance)
{
    const int rings = 2;
    const double R = 1e-3, L_ext = 2e-7, V = 1e-3;
    const double L_mesh = extracted_inductance(rings);
    // The mesh's L' is within the discretisation error of the closed form.
    EXPECT_NEAR(L_mesh, kCoaxL, 0.02 * kCoaxL);
    const double L = L_ext + L_mesh;
    const double tau = L / R, dt = tau / 5;
    const int steps = 100; // 20 tau: the current has reached V/R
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

// A circuit that starts with a current and no voltage: the first step
// already holds the current's flux linkage L i0 (field and external), so
// the current decays as i+ = (L / dt) i / (R + L / dt) from i0 on.
TEST(FieldCircuitLinear, AnInitialCurrentDecaysFromItsOwnFluxLinkage)
{
    const double R = 1e-3, L_ext = 2e-7, I0 = 1.0;
    const double L = L_ext + extracted_inductance(2);
    const double dt = L / R / 5;
    const int steps = 6;
    CoaxRun run(2, {{"inner", R, L_ext, 0.0, 90.0, 0.0, I0, {1}, {}}}, dt, steps);
    double i = I0;
    int k = 0;
    for (const fem2d_Solution* s = run.pb.sys->solution_list->first; s; s = s->next, ++k) {
        SCOPED_TRACE(testing::Message() << "record " << k);
        ASSERT_NE(s->circuit_values, nullptr);
        EXPECT_NEAR(s->circuit_values[0], i, 1e-8 * std::fabs(i) + 1e-15);
        i = L / dt * i / (R + L / dt);
    }
    EXPECT_EQ(k, steps + 1);
}

TEST(FieldCircuitLinear, ThicknessAndStorageSettingEnterAsTheyShould)
{
    // The circuit sees the flux linkage of the whole depth: L = L_ext +
    // thickness L'. Full (coordinate) storage gives the same run, since the
    // field block is built in symmetric form whatever the setting.
    struct Case {
        const char* name;
        double thickness;
        bool full_storage;
    };
    const Case cases[] = {
        {"1 m, symmetric", 1.0, false}, {"2.5 m", 2.5, false}, {"1 m, full storage", 1.0, true}};
    const double R = 1e-3, L_ext = 2e-7, V = 1e-3;
    const double L_mesh = extracted_inductance(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double L = L_ext + c.thickness * L_mesh, dt = L / R / 5;
        const int steps = 5;
        CoaxRun run(2, {{"inner", R, L_ext, V, 90.0, 0.0, 0.0, {1}, {}}}, dt, steps, c.thickness,
                    c.full_storage);
        double i = 0.0;
        int k = 0;
        for (const fem2d_Solution* s = run.pb.sys->solution_list->first; s; s = s->next, ++k) {
            EXPECT_NEAR(s->circuit_values[0], i, 1e-8 * std::fabs(i) + 1e-15) << "step " << k;
            i = (L * i / dt + V) / (R + L / dt);
        }
        EXPECT_EQ(k, steps + 1);
        EXPECT_EQ(run.pb.sys->sys_option, c.full_storage ? 0 : 1); // restored after the run
    }
}

// The field-circuit solver of "ms" is the one road that reads a
// "Circuits" section: the coax with its circuit, read as another problem,
// is refused by that problem's entry before anything is solved (it used
// to run as if the section were not there), and still steps as "ms".
TEST(FieldCircuitSection, ProblemsThatNoRoadReadsItForRefuseIt)
{
    const struct {
        const char* code;
        const char* refusal; // null: the run steps the circuit
    } cases[] = {
        {"ms", nullptr},
        {"sc", "Direct Current solver: a \"Circuits\" section in a \"sc\" problem is not available "
               "in this build"},
        {"qms", "Eddy Current solver: a \"Circuits\" section in a \"qms\" problem is not available "
                "in this build"},
        {"qmst", "Magneto Dynamic Transient solver: a \"Circuits\" section in a \"qmst\" problem "
                 "is not available "
                 "in this build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string json = ms_files::coax_circuit_json(
            {{"inner", 1e-3, 0.0, 1e-3, 90.0, 0.0, 0.0, {1}, {}}}, kCoaxL / 1e-3 / 20, 2);
        const std::string type = R"("ProblemType": "ms",)", block = R"("ms": {)";
        json.replace(json.find(type), type.size(),
                     std::string(R"("Frequency": 50.0, "ProblemType": ")") + c.code + "\",");
        json.replace(json.find(block), block.size(), std::string("\"") + c.code + "\": {");
        if (std::string(c.code) != "ms") { // the conductor carries eddy currents
            const std::string plain =
                                  R"("materialID": 1, "is_force": false, "is_eddycurrent": false)",
                              copper = R"("id": 1, "mu_r": 1.0)";
            json.replace(json.find(plain), plain.size(),
                         R"("materialID": 1, "is_force": false, "is_eddycurrent": true)");
            json.replace(json.find(copper), copper.size(),
                         R"("id": 1, "mu_r": 1.0, "sigma": 5.8e7)");
        }
        if (std::string(c.code) == "sc") { // the shield's potential needs a conductor beside it
            const std::string air = R"({"name": "air", "id": 2, "mu_r": 1.0})";
            json.replace(json.find(air), air.size(),
                         R"({"name": "air", "id": 2, "mu_r": 1.0, "sigma": 1.0})");
        }
        ms_files::ReadProblem pb(coax_mesh(2), json);
        ASSERT_NE(pb.sys->circuit_list, nullptr);
        ASSERT_NE(pb.sys->circuit_list->head, nullptr);
        int status = -1;
        std::string error;
        testing::internal::CaptureStdout();
        try {
            status =
                planix_detail::dispatch_problem(planix_detail::RunEntry::free_function, c.code,
                                                pb.sys.get(), pb.mesh.get(), nullptr, nullptr, 0);
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 0);
            error = e.message;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        if (!c.refusal) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(std::filesystem::exists(pb.folder.path() / "table_Circuit_Current.txt"));
            continue;
        }
        EXPECT_EQ(error, c.refusal);
        EXPECT_EQ(out.find("energy"), std::string::npos) << out; // nothing solved
    }
}

TEST(FieldCircuitObject, CopiesOwnTheirNameAndLinkMatrix)
{
    fem2d_FieldCircuit a;
    a.voltage_file_name = new char[8]{'c', 'a', 's', 'e', '.', 't', 'x', 0};
    a.n_cuts = 1;
    a.link_matrix = new double* [2] {
        new double[1]{0.5}, new double[1]
        {
            -1.0
        }
    };
    fem2d_FieldCircuit b;
    b = a;
    ASSERT_NE(b.voltage_file_name, a.voltage_file_name);
    EXPECT_STREQ(b.voltage_file_name, "case.tx");
    ASSERT_NE(b.link_matrix, a.link_matrix);
    EXPECT_EQ(b.link_matrix[1][0], -1.0);
    const fem2d_FieldCircuit& same = b;
    b = same; // self-assignment keeps everything
    EXPECT_STREQ(b.voltage_file_name, "case.tx");
} // both destructors free their own copies: the sanitizer build checks it

TEST(FieldCircuitLinear, SinusoidalSourceSettlesToTheImpedanceAmplitudeAndPhaseLag)
{
    const double R = 1e-3, L_ext = 2e-7, V = 1e-3;
    const double L = L_ext + extracted_inductance(2);
    const double omega = R / L; // omega L = R: lag of 45 degrees
    const double f = omega / (2 * std::numbers::pi);
    const int per_period = 200;
    const double dt = 1.0 / (f * per_period);
    const int steps = 8 * per_period; // tau = 1/omega: 50 tau of transient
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

namespace {

// B = mu0 H: a "nonlinear" core that is air.
const std::vector<std::array<double, 2>> kStraightLine = {
    {0.0, 0.0}, {1e5, kMu0 * 1e5}, {2e5, kMu0 * 2e5}, {4e5, kMu0 * 4e5}, {8e5, kMu0 * 8e5}};
// A smooth core that saturates at 1.2 T: B = mu0 H + 1.2 tanh(800 mu0 H / 1.2)
// (mu_r about 800 at the start), sampled densely.
std::vector<std::array<double, 2>> saturating_curve()
{
    std::vector<std::array<double, 2>> bh{{0.0, 0.0}};
    for (int k = 0; k <= 40; ++k) {
        const double H = 10.0 * std::pow(10.0, k / 8.0); // 10 A/m to 1e6 A/m
        bh.push_back({H, kMu0 * H + 1.2 * std::tanh(800.0 * kMu0 * H / 1.2)});
    }
    return bh;
}
const std::vector<std::array<double, 2>> kSaturating = saturating_curve();

struct NonlinearRun {
    NonlinearRun(const std::vector<ms_files::CircuitSpec>& circuits, double dt, int steps,
                 const std::vector<std::array<double, 2>>& bh)
        : pb(coax_mesh(2), ms_files::coax_circuit_json(circuits, dt, steps, bh))
    {
        ms_files::run_magnetostatic(pb, &output);
    }
    std::vector<double> currents() const
    {
        std::vector<double> i;
        for (const fem2d_Solution* s = pb.sys->solution_list->first; s; s = s->next)
            i.push_back(s->circuit_values[0]);
        return i;
    }
    ms_files::ReadProblem pb;
    std::string output;
};

using test_support::occurrences;

} // namespace

TEST(FieldCircuitNonlinear, StraightBHLineReproducesTheLinearRunStepByStep)
{
    const std::vector<ms_files::CircuitSpec> circuit = {
        {"inner", 1e-3, 2e-7, 1e-3, 90.0, 0.0, 0.0, {1}, {}}};
    const double dt = 1e-4;
    const int steps = 8;
    NonlinearRun nonlinear(circuit, dt, steps, kStraightLine);
    NonlinearRun linear(circuit, dt, steps, {});
    EXPECT_NE(nonlinear.output.find("total iteration num="), std::string::npos);
    EXPECT_EQ(linear.output.find("total iteration num="), std::string::npos);
    const std::vector<double> a = nonlinear.currents(), b = linear.currents();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        // The spline of a straight line is the line: Newton stops after the
        // second pass with an increment at rounding level.
        EXPECT_NEAR(a[k], b[k], 1e-9 * std::fabs(b[k]) + 1e-15) << "step " << k;
    // Every step starts from zero: its first pass has error 1, so a second
    // pass always follows. (The initial state, without sources or initial
    // currents, stays zero: its error is 0/0 and ends its loop.)
    EXPECT_EQ(occurrences(nonlinear.output, "iteration 1, error = 1.000000e+00"),
              static_cast<std::size_t>(steps));
    EXPECT_GE(occurrences(nonlinear.output, "iteration 2, error"), static_cast<std::size_t>(steps));
    EXPECT_TRUE(std::filesystem::exists(nonlinear.pb.base + "_Voltage.txt"));
}

TEST(FieldCircuitNonlinear, SaturatedFieldOfEachStepIsTheStaticFieldOfItsCurrent)
{
    const double dt = 2e-4;
    const int steps = 4;
    NonlinearRun run({{"inner", 1e-2, 0.0, 2.0, 90.0, 0.0, 0.0, {1}, {}}}, dt, steps, kSaturating);
    const double area = run.pb.sys->circuit_list->head->related_area;
    int k = 0;
    for (const fem2d_Solution* s = run.pb.sys->solution_list->first; s; s = s->next, ++k) {
        if (k == 0)
            continue; // the initial state carries no current
        SCOPED_TRACE(testing::Message() << "step " << k << ", i = " << s->circuit_values[0]);
        std::string json = ms_files::coax_json(s->circuit_values[0] / area);
        const std::string air = R"({"name": "air", "id": 2, "mu_r": 1.0})";
        json.replace(json.find(air), air.size(), ms_files::core_material_json(kSaturating));
        ms_files::ReadProblem stat(coax_mesh(2), json);
        ms_files::run_magnetostatic(stat);
        const fem2d_Solution* st = stat.sys->solution_list->first;
        double diff = 0.0, norm = 0.0;
        for (int p = 0; p < s->num_points; ++p) {
            diff += (s->nodal_values[p] - st->nodal_values[p]) *
                    (s->nodal_values[p] - st->nodal_values[p]);
            norm += st->nodal_values[p] * st->nodal_values[p];
        }
        ASSERT_GT(norm, 0.0);
        // Both Newton loops stop below 1e-4 in squared norm (1e-2 in norm);
        // the iterates converge quadratically, far below that in practice.
        EXPECT_LT(std::sqrt(diff / norm), 1e-3);
    }
    EXPECT_EQ(k, steps + 1);
}

namespace {

// The coordinate-form routines, reached from a derived class.
class CouplingProbe : public fem2d_FieldCircuit {
public:
    using fem2d_FieldCircuit::COO_matrix_assembling;
    using fem2d_FieldCircuit::filed_circuit_rhs_res_update;
    using fem2d_FieldCircuit::filed_circuit_rhs_update;
};

} // namespace

TEST(FieldCircuitDiodes, PhaseVoltageSwitchesTheResistanceOncePerUpdate)
{
    const double t = 0.004; // 4 ms: 72 degrees of 50 Hz, plus 0, 240 and 120 degrees
    struct SwitchCase {
        const char* name;
        double t;
        double expected_r[3];
    };
    const double omega = 314.1592653589793;
    double v[3];
    const double phases[3] = {0.0, 4.1887902047863905, 2.0943951023931953};
    double r_at_t[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = 380.0 * std::sin(omega * t + phases[k]);
        r_at_t[k] = v[k] > 0.7 ? 1.0 : 10000.0;
    }
    const SwitchCase cases[] = {
        {"t = 0 leaves R and gives zero volts", 0.0, {5.0, 5.0, 5.0}},
        {"t = 4 ms conducts above 0.7 V", t, {r_at_t[0], r_at_t[1], r_at_t[2]}},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        CouplingProbe probe;
        Fem_Matrix K, M;
        K.initiation(2, 0);
        K.rhs[0] = 7.0;
        K.rhs[1] = -3.0;
        M.initiation_COO(5, 1);
        planix_circuits::RowArray P(3, 3);
        for (int k = 0; k < 3; ++k)
            P[k][k] = 5.0;
        probe.filed_circuit_rhs_res_update(c.t, 2, 5, &K, &M, P.get());
        EXPECT_EQ(M.rhs[0], 7.0);
        EXPECT_EQ(M.rhs[1], -3.0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(P[k][k], c.expected_r[k]) << "circuit " << k;
            EXPECT_NEAR(M.rhs[2 + k], c.t == 0.0 ? 0.0 : v[k], 1e-9) << "circuit " << k;
        }
        K.matrix_clear();
        M.matrix_clear();
    }
}

TEST(FieldCircuitDiodes, AFourthCircuitIsRefused)
{
    CouplingProbe probe;
    Fem_Matrix K, M;
    K.initiation(1, 0);
    M.initiation_COO(5, 1);
    planix_circuits::RowArray P(4, 4);
    try {
        probe.filed_circuit_rhs_res_update(0.001, 1, 5, &K, &M, P.get());
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 28);
    }
    K.matrix_clear();
    M.matrix_clear();
}

namespace {

// x of the dense system a x = b (n x n, row-major) by Gaussian elimination
// with partial pivoting: the unreduced coupled step as a reference.
std::vector<double> dense_solve(std::vector<double> a, std::vector<double> b)
{
    const int n = static_cast<int>(b.size());
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c]))
                p = r;
        for (int j = 0; j < n; ++j)
            std::swap(a[c * n + j], a[p * n + j]);
        std::swap(b[c], b[p]);
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / a[c * n + c];
            for (int j = c; j < n; ++j)
                a[r * n + j] -= f * a[c * n + j];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(b.size());
    for (int r = n - 1; r >= 0; --r) {
        double v = b[r];
        for (int j = r + 1; j < n; ++j)
            v -= a[r * n + j] * x[j];
        x[r] = v / a[r * n + r];
    }
    return x;
}

} // namespace

TEST(FieldCircuitElimination, TwoCircuitStepEqualsTheDenseCoupledSolve)
{
    // K a - s G^T i = b, (d G a + L i) / dt + R i = r on three field
    // unknowns and two circuits. Circuit 0 links weakly and has no R or L,
    // so the reduced 2 x 2 system needs a row exchange.
    const double s = 1e-3, d = 2.0, dt = 1e-2;
    const double K[3][3] = {{4, -1, 0}, {-1, 4, -1}, {0, -1, 4}};
    const double G[2][3] = {{0.1, 0.05, 0.0}, {0.0, 1.0, -2.0}};
    const double R[2] = {0.0, 0.5}, L[2] = {0.0, 1e-3};
    const std::vector<double> b = {1.0, 0.0, 2.0}, r = {0.3, -0.7};

    planix_circuits::CoupledSystem cs(3, 2);
    cs.K->initiation(3, 2);
    const int starts[4] = {0, 1, 2, 2}, cols[2] = {1, 2};
    std::copy(starts, starts + 4, cs.K->row_start);
    std::copy(cols, cols + 2, cs.K->col_index);
    cs.K->terms[0] = cs.K->terms[1] = -1.0;
    for (int q = 0; q < 3; ++q) {
        cs.K->diagonal[q] = 4.0;
        cs.K->rhs[q] = b[static_cast<std::size_t>(q)];
    }
    cs.G.resize(2, 3);
    planix_circuits::RowArray Rm(2, 2), Lm(2, 2);
    for (int k = 0; k < 2; ++k) {
        std::copy(G[k], G[k] + 3, cs.G[k]);
        Rm[k][k] = R[k];
        Lm[k][k] = L[k];
    }
    const planix_circuits::EliminatedStep step(cs, Rm, Lm, s, d, dt);
    std::vector<double> x(5);
    step.solve(r.data(), x.data());

    std::vector<double> A(25, 0.0), rhs = {b[0], b[1], b[2], r[0], r[1]};
    for (int q = 0; q < 3; ++q)
        for (int p = 0; p < 3; ++p)
            A[q * 5 + p] = K[q][p];
    for (int k = 0; k < 2; ++k) {
        for (int q = 0; q < 3; ++q) {
            A[q * 5 + 3 + k] = -s * G[k][q];
            A[(3 + k) * 5 + q] = d * G[k][q] / dt;
        }
        A[(3 + k) * 5 + 3 + k] = L[k] / dt + R[k];
    }
    const std::vector<double> expected = dense_solve(A, rhs);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(x[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)],
                    1e-12 * (1.0 + std::fabs(expected[static_cast<std::size_t>(i)])))
            << "unknown " << i;
    EXPECT_EQ(cs.K->rhs[2], 2.0); // the field sources are restored

    // A circuit that links nothing and has neither R nor L is refused.
    cs.G[0][0] = cs.G[0][1] = 0.0;
    try {
        planix_circuits::EliminatedStep singular(cs, Rm, Lm, s, d, dt);
        ADD_FAILURE() << "a singular circuit system was accepted";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.code, 34);
    }
}

namespace {

// The grid solves that no entry selects, run on the coax after the entry
// has set the problem up (zero steps). The working folder is the case
// folder while they run: they write their diagnostic files there.
class GridSolves : public fem2d_FieldCircuit {
public:
    using Road = void (fem2d_FieldCircuit::*)(fem2d_DofList&);
    static constexpr Road kTheta = &GridSolves::vector_potential_solve_FCcoupled_equation_test;
    static constexpr Road kResidual =
        &GridSolves::vector_potential_solve_nl_FCcoupled_equation_forlinear;
    static constexpr Road kDiodeOnePass =
        &GridSolves::vector_potential_solve_FCcoupled_diode_equation_former;
    static constexpr Road kDiodeNewton =
        &GridSolves::vector_potential_solve_nl_FCcoupled_diode_equation;

    void run(ms_files::ReadProblem& pb, Road road, int steps)
    {
        ms_files::captured(
            [&] {
                pb.sys->num_time_steps = 0;
                fem2d_fieldcircuit(pb.sys.get(), pb.mesh.get());
                pb.sys->num_time_steps = steps;
                fem2d_DofList list(pb.sys.get(), pb.mesh.get());
                vector_potential_variable_management(list);
                (this->*road)(list);
            },
            pb.folder.path());
    }
};

// The currents of the first circuit: the table's rows (one value each) or
// the rows of "current_nonlinear.txt" after its stop-time line.
std::vector<double> first_currents(const std::filesystem::path& folder, bool newton)
{
    std::vector<double> values;
    if (newton) {
        std::ifstream in(folder / "current_nonlinear.txt");
        std::string line;
        std::getline(in, line);
        for (double v; in >> v;)
            values.push_back(v);
        return values;
    }
    for (const auto& row : read_table((folder / "table_Circuit_Current.txt").string()).values)
        values.push_back(row[0]);
    return values;
}

} // namespace

TEST(FieldCircuitGridSolves, CurrentsFollowTheirSchemesRecurrence)
{
    // With L = L_ext + L' (L' extracted on the same mesh) each road is a
    // scalar recurrence for the coax's current. theta: the weight of the
    // new level; diode: the source 380 sin(100 pi t) switching R between
    // 1 (above 0.7 V) and 10 000 ohm.
    const double L_mesh = extracted_inductance(2);
    struct Case {
        const char* name;
        GridSolves::Road road;
        double R, L_ext, dt, theta;
        int steps;
        bool diode, newton;
        const char* final_file;
    };
    const Case cases[] = {
        {"theta scheme, fixed grid", GridSolves::kTheta, 1e-3, 2e-6, 1e-3, 0.5, 200, false, false,
         "final_value_linear.txt"},
        {"residual by product, fixed grid", GridSolves::kResidual, 1e-3, 2e-6, 1e-3, 1.0, 200,
         false, false, "final_value_nonlinear.txt"},
        {"diode, one pass", GridSolves::kDiodeOnePass, 5.0, 1e-3, 2e-4, 1.0, 60, true, false,
         "final_value_linear.txt"},
        {"diode, Newton", GridSolves::kDiodeNewton, 5.0, 1e-3, 2e-4, 1.0, 60, true, true,
         "final_value_nonlinear.txt"},
    };
    const double V = 1e-3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ms_files::ReadProblem pb(
            coax_mesh(2),
            ms_files::coax_circuit_json({{"inner", c.R, c.L_ext, V, 90.0, 0.0, 0.0, {1}, {}}}, c.dt,
                                        c.steps));
        GridSolves solves;
        solves.run(pb, c.road, c.steps);
        const std::vector<double> currents = first_currents(pb.folder.path(), c.newton);
        ASSERT_EQ(currents.size(), static_cast<std::size_t>(c.steps));
        const double L = c.L_ext + L_mesh;
        double i = 0.0, v_old = 0.0;
        for (int k = 1; k <= c.steps; ++k) {
            const double t = k * c.dt;
            double v = V, R = c.R;
            if (c.diode) {
                v = 380.0 * std::sin(314.1592653589793 * t);
                R = v > 0.7 ? 1.0 : 10000.0;
            }
            i = ((L / c.dt - (1.0 - c.theta) * R) * i + c.theta * v + (1.0 - c.theta) * v_old) /
                (L / c.dt + c.theta * R);
            v_old = v;
            // Rows print six decimals.
            EXPECT_NEAR(currents[static_cast<std::size_t>(k - 1)], i, 1e-6 + 1e-8 * std::fabs(i))
                << "step " << k;
        }
        const std::string vtk_last = pb.base + "_" + std::to_string(c.steps) + ".vtk";
        EXPECT_TRUE(std::filesystem::exists(pb.base + "_1.vtk"));
        EXPECT_TRUE(std::filesystem::exists(vtk_last)) << vtk_last;
        std::ifstream final_values(pb.folder.path() / c.final_file);
        int lines = 0;
        for (std::string line; std::getline(final_values, line);)
            ++lines;
        EXPECT_GT(lines, 0) << c.final_file; // one line per field unknown
    }
}

TEST(FieldCircuitGridSolves, DiodeSolvesRefuseAFourthCircuit)
{
    std::vector<ms_files::CircuitSpec> four;
    for (const char* name : {"a", "b", "c", "d"})
        four.push_back({name, 1.0, 1e-3, 1.0, 90.0, 0.0, 0.0, {1}, {}});
    ms_files::ReadProblem pb(coax_mesh(2), ms_files::coax_circuit_json(four, 1e-4, 2));
    GridSolves solves;
    try {
        solves.run(pb, GridSolves::kDiodeOnePass, 2);
        ADD_FAILURE() << "four circuits were accepted";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.code, 28);
    }
}

namespace {

// The link matrix operations of the solver object, on a small mesh.
class LinkMatrix : public fem2d_FieldCircuit {
public:
    using fem2d_FieldCircuit::get_link_matrix;
    using fem2d_FieldCircuit::link_matrix_generation;
};

// Gives edge e a link list of (cut, coefficient) pairs.
void link_edge(fem2d_Edge* e, const std::vector<std::pair<int, double>>& terms)
{
    auto* links = new fem2d_LinkObj;
    links->n_link = static_cast<int>(terms.size());
    links->cut_ids = new int[terms.size()];
    links->coefficients = new double[terms.size()];
    for (std::size_t j = 0; j < terms.size(); ++j) {
        links->cut_ids[j] = terms[j].first;
        links->coefficients[j] = terms[j].second;
    }
    delete e->link_obj;
    e->link_obj = links;
    e->n_link = links->n_link;
}

} // namespace

TEST(FieldCircuitLinks, RowsOfCutEdgesThenTheNeumannEdgeAndCopiesWithoutOneRow)
{
    auto mesh = mesh_fixtures::make_rectangle(2, 1);
    fem2d_BndcdList bounds;
    auto neumann = std::make_unique<fem2d_Neumann>(); // the list does not own its entries
    neumann->id = 7;
    bounds.add_neumann(neumann.get());
    std::vector<fem2d_Edge*> edges;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        edges.push_back(e);
    ASSERT_GE(edges.size(), 5u);
    // Two cut edges, a cut-kind edge without links (no row), then two
    // linked edges of the Neumann boundary: only the first takes a row.
    edges[0]->conductor_mark = 1;
    link_edge(edges[0], {{1, 1.0}});
    edges[1]->conductor_mark = 1;
    edges[2]->conductor_mark = 1;
    link_edge(edges[2], {{1, -1.0}, {2, 0.5}});
    edges[3]->reference = edges[4]->reference = 7;
    link_edge(edges[3], {{2, 2.0}});
    link_edge(edges[4], {{1, 9.0}});

    LinkMatrix links;
    links.fem2d_mesh = mesh.get();
    links.n_cuts = 2;
    testing::internal::CaptureStdout();
    links.link_matrix_generation(&bounds);
    links.link_matrix_generation(&bounds); // the first matrix is freed (sanitizer build)
    testing::internal::GetCapturedStdout();
    const double expected[3][2] = {{1.0, 0.0}, {-1.0, 0.5}, {0.0, 2.0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(links.link_matrix[r][c], expected[r][c]) << r << ", " << c;

    for (const int k : {0, 2}) {
        SCOPED_TRACE(k);
        double** rows = links.get_link_matrix(k);
        const int first = k == 0 ? 1 : 0;
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(rows[r][0], expected[first + r][0]);
            EXPECT_EQ(rows[r][1], expected[first + r][1]);
            delete[] rows[r];
        }
        delete[] rows;
    }
    for (const int k : {-1, 3})
        EXPECT_THROW(links.get_link_matrix(k), yException2D) << k;

    // Refusals: a cut number outside 1 .. n_cuts, more linked edges than
    // rows, no Neumann entry.
    struct Refusal {
        const char* name;
        int n_cuts;
        bool with_neumann;
    };
    for (const Refusal& c :
         {Refusal{"cut 2 of one cut", 1, true}, Refusal{"no cut at all", 0, true},
          Refusal{"no Neumann entry", 2, false}}) {
        SCOPED_TRACE(c.name);
        LinkMatrix other;
        other.fem2d_mesh = mesh.get();
        other.n_cuts = c.n_cuts;
        fem2d_BndcdList empty;
        testing::internal::CaptureStdout();
        try {
            other.link_matrix_generation(c.with_neumann ? &bounds : &empty);
            ADD_FAILURE() << "accepted";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.code, 26);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(other.link_matrix, nullptr);
    }
    // Three cut edges of one cut: more rows than the two the matrix has.
    auto crowded = mesh_fixtures::make_rectangle(2, 1);
    int marked = 0;
    for (fem2d_Edge* e = crowded->edges->head; e && marked < 3; e = e->next, ++marked) {
        e->conductor_mark = 1;
        link_edge(e, {{1, 1.0}});
    }
    LinkMatrix full;
    full.fem2d_mesh = crowded.get();
    full.n_cuts = 1;
    testing::internal::CaptureStdout();
    EXPECT_THROW(full.link_matrix_generation(&bounds), yException2D);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(full.link_matrix, nullptr);
}

namespace {

// Runs the legacy material reader of a solver bound to pb on text.
void read_legacy(ms_files::ReadProblem& pb, const std::string& text)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file.get());
    std::rewind(file.get());
    fem2d_FieldCircuit reader;
    reader.fem2d_sys = pb.sys.get();
    reader.fem2d_mesh = pb.mesh.get();
    testing::internal::CaptureStdout();
    try {
        reader.read_tarn_material(file.get());
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    testing::internal::GetCapturedStdout();
}

fem2d_Domain* domain(Fem2d_Mesh& mesh, int id)
{
    for (fem2d_Domain* d = mesh.domains->head; d; d = d->next)
        if (d->id == id)
            return d;
    return nullptr;
}

} // namespace

TEST(LegacyMaterials, BlocksBuildTheMaterialsAndLinkTheirDomains)
{
    ms_files::ReadProblem pb(
        coax_mesh(1),
        ms_files::coax_circuit_json({{"inner", 1.0, 1e-3, 1.0, 90.0, 0.0, 0.0, {1}, {}}}, 1e-3, 0));
    read_legacy(pb, R"(before the module
[BG] MaterialModule
[BG] DomainMaterial
Name = copper
ID = 3
GeometryData = 9 , 1 , \
2 ,
[BG] Conductivity
Isotropic = true
ScalarValue = 5.8e7
[ED] Conductivity
[BG] Permeability
TensorValue = 9 9 9 9 9 9 9 9 9
Isotropic = false
ScalarValue = 7
TensorValue = 1 0 0 0 2 0 0 0 3
[ED] Permeability
[BG] Unknown
ScalarValue = 11
[ED] Unknown
[ED] DomainMaterial
[BG] DomainMaterial
NameOfMagnet = magnet
ID = 4
[BG] PermanentMagnet
PermnantMagnetMu = 0
PermnantMagnetBr = 0.1 -0.2 0.3
[ED] PermanentMagnet
[BG] BHCurve
XColumn = 0 100 200 \
400 800
YColumn = 0 0.5 1.0 1.2
[ED] BHCurve
[ED] DomainMaterial
[BG] DomainMaterial
Name = short
[BG] BHCurve
XColumn = 0 100 200
YColumn = 0 0.5
[ED] BHCurve
[ED] DomainMaterial
[ED] MaterialModule
[BG] DomainMaterial
Name = after the module
[ED] DomainMaterial
)");
    const fem_MaterialList* list = pb.sys->material_list;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3);
    fem_Material* copper = list->head;
    fem_Material* magnet = copper->next;
    fem_Material* short_curve = magnet->next;
    EXPECT_EQ(list->tail, short_curve);
    EXPECT_EQ(short_curve->next, nullptr);

    const fem_Material vacuum(2);
    EXPECT_STREQ(copper->name, "copper");
    EXPECT_EQ(copper->id, 3);
    EXPECT_EQ(copper->get_material("SIGMA"), 5.8e7);
    // Only the tensor after "Isotropic = false" counts.
    EXPECT_EQ(copper->mu, vacuum.mu);
    EXPECT_DOUBLE_EQ(copper->mu_tensor[0][0], vacuum.mu);
    EXPECT_DOUBLE_EQ(copper->mu_tensor[1][1], 2 * vacuum.mu);
    EXPECT_DOUBLE_EQ(copper->mu_tensor[2][2], 3 * vacuum.mu);
    EXPECT_EQ(copper->mu_tensor[0][1], 0.0);
    // The continued "GeometryData" names domains 9 (none), 1 and 2.
    EXPECT_EQ(domain(*pb.mesh, 1)->material, copper);
    EXPECT_EQ(domain(*pb.mesh, 2)->material, copper);

    EXPECT_STREQ(magnet->name, "magnet"); // "Name" matches by its leading characters
    EXPECT_EQ(magnet->id, 4);
    EXPECT_EQ(magnet->mu, vacuum.mu); // a magnet mu of 0 changes nothing
    EXPECT_EQ(magnet->get_perm_mag(1), -0.2);
    // X of 5 values, then Y of 4: the last column's count, single precision.
    ASSERT_EQ(magnet->bh_count, 4);
    EXPECT_EQ(magnet->bh_h[3], 400.0);
    EXPECT_EQ(magnet->bh_b[3], static_cast<double>(1.2f));
    EXPECT_EQ(short_curve->bh_count, 0); // two points set no table
}

TEST(LegacyMaterials, OverlongLinesTokensAndColumnsAreErrorsNamingTheLine)
{
    const std::string long_token(64, 'x');
    std::string column = "XColumn =";
    for (int k = 0; k < 101; ++k)
        column += " " + std::to_string(k);
    struct Case {
        const char* name;
        std::string line;
    };
    const Case cases[] = {
        {"line of 1024 characters", "Name = " + std::string(1017, 'a')},
        {"token of 64 characters", "Name = " + long_token},
        {"column of 101 values", column},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ms_files::ReadProblem pb(
            coax_mesh(1), ms_files::coax_circuit_json(
                              {{"inner", 1.0, 1e-3, 1.0, 90.0, 0.0, 0.0, {1}, {}}}, 1e-3, 0));
        fem_MaterialList* before = pb.sys->material_list;
        try {
            read_legacy(pb, "[BG] MaterialModule\n[BG] DomainMaterial\n[BG] BHCurve\n" + c.line +
                                "\n[ED] BHCurve\n[ED] DomainMaterial\n[ED] MaterialModule\n");
            ADD_FAILURE() << "accepted";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.code, 2);
            EXPECT_NE(e.message.find("line 4"), std::string::npos) << e.message;
        }
        EXPECT_EQ(pb.sys->material_list, before); // the problem keeps its materials
    }
}

namespace {

struct CircuitLevels {
    int status = -1;
    std::string out;
    std::vector<double> currents;            // every record's first circuit current
    std::vector<std::vector<double>> fields; // every record's A by point id
};

// The run of pb: its status, output and every record.
CircuitLevels run_levels(ms_files::ReadProblem& pb)
{
    CircuitLevels r;
    r.status = ms_files::run_magnetostatic(pb, &r.out);
    for (const fem2d_Solution* s = pb.sys->solution_list->first; s; s = s->next) {
        r.currents.push_back(s->circuit_values ? s->circuit_values[0] : std::nan(""));
        if (s->nodal_values)
            r.fields.emplace_back(s->nodal_values, s->nodal_values + s->num_points);
    }
    return r;
}

// The run of a coax problem text on coax_mesh(2), or axisymmetric: the
// coax moved 10 units off the axis, a ring.
CircuitLevels run_coax_text(std::string json, bool axisymmetric)
{
    ms_files::Mesh mesh = coax_mesh(2);
    if (axisymmetric) {
        for (auto& p : mesh.nodes)
            p[0] += 10.0;
        const std::string primal = R"("Formulation": {"type": "primal")";
        json.insert(json.find(primal) + primal.size(), R"(, "axisymmetric": true)");
    }
    ms_files::ReadProblem pb(mesh, json);
    return run_levels(pb);
}

// The coax in series with R and L_ext, driven by V (a sine when
// frequency is not 0) from its initial current, through the magnetostatic
// entry.
CircuitLevels coupled_coax(double frequency, double initial, bool full_storage,
                           bool axisymmetric = false)
{
    const double R = 1e-3, L_ext = 2e-7, V = 1e-3;
    const double dt = (L_ext + kCoaxL) / R / 5;
    const std::string json = ms_files::coax_circuit_json(
        {{"inner", R, L_ext, V, 90.0, frequency, initial, {1}, {}}}, dt, 6, {}, 1.0);
    if (axisymmetric)
        return run_coax_text(json, true);
    ms_files::ReadProblem pb(coax_mesh(2), json);
    if (full_storage)
        pb.sys->sys_option = 0;
    return run_levels(pb);
}

// The coax of the saturating core in series with R, driven by V (a sine
// when frequency is not 0) from its initial current: Newton steps. A
// material's own mu_r other than 0 is not the curve's at B = 0.
CircuitLevels saturating_coax(double frequency, double initial, double own_mu, bool axisymmetric)
{
    std::string json = ms_files::coax_circuit_json(
        {{"inner", 1e-2, 0.0, 2.0, 90.0, frequency, initial, {1}, {}}}, 2e-4, 4, kSaturating);
    if (own_mu != 0.0) {
        const std::string curve = R"("bh_curve": {)";
        json.insert(json.find(curve) + curve.size(),
                    R"("initial": )" + std::to_string(own_mu) + ", ");
    }
    return run_coax_text(json, axisymmetric);
}

// The half cylinder of 10 mm turning one degree a step on its moving band
// in the field b0 of the box's side (the diameter an anti-periodic pair),
// the conductor of a series R circuit under a direct voltage; its "mu_r"
// rotor_mu (a number or a B-H curve).
CircuitLevels turning_circuit(const std::string& rotor_mu, int steps)
{
    namespace mf = machine_files;
    const double b0 = 0.5, box = 0.04, degrees_per_second = 100.0 * 180.0 / std::numbers::pi;
    char text[4096];
    std::snprintf(
        text, sizeof text, R"({
  "title": "turning conductor in a circuit", "version": "v1.1", "Unit": "m", "nr_sym": 2, "thickness": 1.0,
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "rotor", "materialID": 2, "is_force": true, "is_eddycurrent": false},
    {"id": %d, "name": "ring", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "metal", "id": 2, "mu_r": %s}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 1,
    "mov_domains": [%d], "steps_motion": %d,
    "rotation": {"speed": %.17g, "initial_angle": 0.0, "direction": [0, 0, 1]}}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": %.17g, "steps": %d}}},
    "Boundary Condition": {"num": 2, "items": [
      {"matching_boundary": {"name": "diameter", "master": %d, "slave": %d, "sign": -1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}}]},
    %s
  }
}
)",
        mf::kRotor, mf::kBand, mf::kAir, rotor_mu.c_str(), mf::kRotor, steps, degrees_per_second,
        1.0 / degrees_per_second, steps, mf::kMasterSide, mf::kSlaveSide, mf::kBoxRight, -b0 * box,
        ms_files::circuits_json({{"rotor", 1e-3, 1e-6, 1e-3, 90.0, 0.0, 0.0, {mf::kRotor}, {}}})
            .c_str());
    ms_files::ReadProblem pb(mf::sector(mf::cylinder_sector(10.0, 40.0, 180.0, -90.0, 180)), text);
    return run_levels(pb);
}

// The records of two roads agree to 1e-10, the spread road says so.
void expect_same_levels(const CircuitLevels& spread, const CircuitLevels& alone,
                        std::size_t records)
{
    EXPECT_EQ(spread.status, 0) << spread.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    test_support::expect_spread_note(spread.out, alone.out);
    EXPECT_EQ(alone.currents.size(), records);
    if (spread.currents.size() != alone.currents.size() ||
        spread.fields.size() != alone.fields.size()) {
        ADD_FAILURE() << "the roads' records differ in number";
        return;
    }
    for (std::size_t k = 0; k < alone.currents.size(); ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        EXPECT_NEAR(spread.currents[k], alone.currents[k], 1e-10 * std::abs(alone.currents[k]));
        EXPECT_LT(test_support::relative_difference(spread.fields[k], alone.fields[k]), 1e-10);
    }
}

} // namespace

// The linear field-circuit steps on a fixed mesh under mpirun: every rank
// assembles the field block of its own triangles, factorised once; rank 0
// substitutes the coupling's columns and eliminates the circuits as
// before, the initial field y + Z I0 of the factors. The currents and
// fields of every record agree with rank 0's road (a direct voltage from
// rest and from an initial current, a sine, symmetric and full storage,
// axisymmetric),
// and the direct voltage's current rises from rest.
TEST(DistributedPasses, FieldCircuitStepsGiveRankZerosAnswer)
{
    const struct {
        const char* name;
        double frequency, initial;
        bool full_storage, axisymmetric;
    } cases[] = {{"a direct voltage", 0.0, 0.0, false, false},
                 {"an initial current", 0.0, 0.5, false, false},
                 {"a sine of 50 Hz", 50.0, 0.0, false, false},
                 {"full storage", 0.0, 0.0, true, false},
                 {"axisymmetric, from an initial current", 0.0, 0.5, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CircuitLevels spread, alone;
        const auto run = [&] {
            return coupled_coax(c.frequency, c.initial, c.full_storage, c.axisymmetric);
        };
        if (!test_support::both_roads(1, run, spread, alone))
            continue;
        expect_same_levels(spread, alone, 7);
        if (c.frequency == 0.0 && c.initial == 0.0) {
            EXPECT_GT(alone.currents.back(), alone.currents[1]);
        }
        if (c.initial != 0.0 && !alone.fields.empty()) {
            EXPECT_GT(*std::max_element(alone.fields[0].begin(), alone.fields[0].end()), 0.0);
        }
    }
}

// The Newton field-circuit steps on a fixed mesh under mpirun: every rank
// assembles each pass's Jacobian of its own triangles, and rank 0
// eliminates the circuit rows with the pass's factors. The currents and
// fields of every record agree with rank 0's road, through the initial
// Newton solve of an initial current too (its first pass on the curve's
// reluctivity, not the material's own), and so do the passes.
TEST(DistributedPasses, NewtonFieldCircuitStepsGiveRankZerosAnswer)
{
    const struct {
        const char* name;
        double frequency, initial, own_mu;
        bool axisymmetric;
    } cases[] = {
        {"a direct voltage", 0.0, 0.0, 0.0, false},
        {"an initial current", 0.0, 150.0, 0.0, false},
        {"an initial current, the material's own mu_r not the curve's", 0.0, 150.0, 200.0, false},
        {"a sine of 1 kHz", 1e3, 0.0, 0.0, false},
        {"an initial current, axisymmetric", 0.0, 150.0, 0.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CircuitLevels spread, alone;
        const auto run = [&] {
            return saturating_coax(c.frequency, c.initial, c.own_mu, c.axisymmetric);
        };
        if (!test_support::both_roads(1, run, spread, alone))
            continue;
        expect_same_levels(spread, alone, 5);
        const auto passes = [](const std::string& out) {
            const std::size_t p = out.find("total iteration num=");
            return p == std::string::npos ? std::string() : out.substr(p, out.find('\n', p) - p);
        };
        EXPECT_FALSE(passes(alone.out).empty()) << alone.out;
        EXPECT_EQ(passes(spread.out), passes(alone.out));
        EXPECT_GT(std::abs(alone.currents.back()), 0.0);
        if (c.initial != 0.0) {
            EXPECT_NEAR(alone.currents[0], c.initial, 1e-12 * c.initial);
        }
    }
}

// The field-circuit steps on a moving band under mpirun: at every position
// every rank assembles the field block of its own triangles, packed anew,
// and rank 0 eliminates the circuit rows: linear steps (each position's
// factors), and Newton passes of a saturable rotor. The currents and fields
// of every record agree with rank 0's road, and so do the passes; the
// current the direct voltage drives through the copper rotor rises.
TEST(DistributedPasses, MovingBandFieldCircuitStepsGiveRankZerosAnswer)
{
    const std::string air = ms_files::core_material_json({}),
                      core = ms_files::core_material_json(kSaturating);
    const std::string curve = core.substr(core.find("{\"bh_curve\""), std::string::npos);
    const struct {
        const char* name;
        std::string rotor_mu;
    } cases[] = {{"linear", "1.0"}, {"saturable", curve.substr(0, curve.size() - 1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CircuitLevels spread, alone;
        if (!test_support::both_roads(
                1, [&] { return turning_circuit(c.rotor_mu, 3); }, spread, alone))
            continue;
        expect_same_levels(spread, alone, 4);
        EXPECT_EQ(occurrences(spread.out, "assemble their own blocks") >= 4,
                  fem_MpiTeam::world_size() > 1);
        EXPECT_EQ(occurrences(spread.out, "iteration"), occurrences(alone.out, "iteration"));
        if (c.rotor_mu != "1.0") {
            EXPECT_GT(occurrences(alone.out, "iteration 3"), 0u) << alone.out;
        }
        if (c.rotor_mu == "1.0" && alone.currents.size() == 4) {
            EXPECT_GT(alone.currents[3], alone.currents[1]);
        }
    }
}

// The first pass of the initial field's Newton solve is the linear field
// of the curves' reluctivity at B = 0, axisymmetric too (it was formed as
// a planar field there, so Newton started far off and needed many more
// passes): on a straight B-H line the second pass changes the field by
// rounding only, and the initial field is the air core's.
TEST(FieldCircuitNonlinear, AxisymmetricInitialPassIsTheLinearField)
{
    const auto run = [](const std::vector<std::array<double, 2>>& bh) {
        return run_coax_text(
            ms_files::coax_circuit_json({{"inner", 1e-3, 2e-7, 0.0, 90.0, 0.0, 150.0, {1}, {}}},
                                        1e-4, 2, bh),
            true);
    };
    const CircuitLevels line = run(kStraightLine), air = run({});
    ASSERT_EQ(line.status, 0) << line.out;
    ASSERT_EQ(air.status, 0) << air.out;
    const std::string second = "iteration 2, error = ";
    const std::size_t p = line.out.find(second);
    ASSERT_NE(p, std::string::npos) << line.out;
    ASSERT_LT(p, line.out.find("Start time iteration")); // the initial loop's
    EXPECT_LT(std::stod(line.out.substr(p + second.size())), 1e-20) << line.out;
    ASSERT_FALSE(line.fields.empty());
    ASSERT_FALSE(air.fields.empty());
    EXPECT_LT(test_support::relative_difference(line.fields[0], air.fields[0]), 1e-9);
    EXPECT_GT(*std::max_element(air.fields[0].begin(), air.fields[0].end()), 0.0);
}

// The inductance extraction under mpirun: every rank assembles the
// stiffness of its own triangles, factorised at the first port and
// substituted for the others, rank 0 forming the ports' right-hand sides.
// The coax's one port and the machine's two windings (mutual inductances
// from the substitution) agree with rank 0's road, and the coax's L' is
// the closed-form one to its mesh's few per cent.
TEST(DistributedPasses, InductanceExtractionGivesRankZerosAnswer)
{
    struct Extracted {
        std::vector<std::vector<double>> L;
        std::string out;
    };
    const auto coax = [] {
        Extracted r;
        ms_files::ReadProblem pb(coax_mesh(2), ms_files::coax_json(1e6), [](Fem2d_Sys& sys) {
            std::snprintf(sys.primal_solution_name, sizeof sys.primal_solution_name,
                          "%s_primal_solution", sys.case_name());
        });
        r.L = ms_files::extracted_inductances(pb, {{"coax", {1}, {1}}}, &r.out);
        return r;
    };
    const auto machine = [] {
        Extracted r;
        ms_files::ReadProblem pb(ms_files::machine_mesh(),
                                 ms_files::machine_json({}, 0.0, 0.0, 1e-3, 1));
        r.L = ms_files::extracted_inductances(pb, ms_files::machine_windings(), &r.out);
        return r;
    };
    const struct {
        const char* name;
        std::function<Extracted()> run;
        std::size_t ports;
    } cases[] = {{"the coax's one port", coax, 1}, {"the machine's two windings", machine, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Extracted spread, alone;
        if (!test_support::both_roads(1, c.run, spread, alone))
            continue;
        test_support::expect_spread_note(spread.out, alone.out);
        if (spread.L.size() != c.ports || alone.L.size() != c.ports) {
            ADD_FAILURE() << spread.L.size() << " and " << alone.L.size() << " rows";
            continue;
        }
        for (std::size_t j = 0; j < c.ports; ++j)
            for (std::size_t k = 0; k < c.ports && k < alone.L[j].size() && k < spread.L[j].size();
                 ++k)
                EXPECT_NEAR(spread.L[j][k], alone.L[j][k], 1e-10 * std::abs(alone.L[0][0]))
                    << j << ", " << k;
        if (c.ports == 1)
            EXPECT_NEAR(alone.L[0][0], kCoaxL, 0.05 * kCoaxL);
        else
            EXPECT_GT(std::abs(alone.L[0][1]), 0.1 * alone.L[0][0]); // the windings couple
    }
}
