// The transient magnetics ("qmst") against the diffusion of a field into
// the conducting slab of transient_slab.h. A step H0 at t = 0+ gives the
// flux per width
//   Phi(t) = mu0 H0 d (1 - sum_n 8 / ((2n+1)^2 pi^2) exp(-(2n+1)^2 t / tau)),
// tau = mu0 sigma d^2 / pi^2.
#include "temp_folder.h"
#include "transient_slab.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "Fem_Spline.h"
#include "ISolverContext.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_MagnetoDynamicTransient.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"
#include "null_progress.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kSigma = voluna_test::kSlabSigma;
constexpr double kThickness = voluna_test::kSlabThickness;
constexpr double kH0 = 1000.0; // A/m
const double kTau = voluna_test::slab_time_constant();

double series_flux(double t)
{
    double sum = 0.0;
    for (int n = 0; n < 200; ++n) {
        const double m = 2.0 * n + 1.0;
        sum += 8.0 / (m * m * std::numbers::pi * std::numbers::pi) * std::exp(-m * m * t / kTau);
    }
    return kMu0 * kH0 * kThickness * (1.0 - sum);
}

using SlabSetup = voluna_test::TransientSlab;

struct SlabRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper wrapper;
    std::string printed;
    int status = -1;
    double h = 0.0; // m

    explicit SlabRun(const SlabSetup& c, ISolverProgress* progress = nullptr)
    {
        h = kThickness / c.layers;
        voluna_test::write_transient_slab_prbmsh(base + ".prbmsh", c);
        std::ofstream(base + ".json") << voluna_test::transient_slab_json(c);
        testing::internal::CaptureStdout();
        try {
            status = wrapper.runFem3d(base.c_str(), c.code.c_str(), nullptr, progress, nullptr, -1);
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
    }

    std::vector<const fem3d_Solution*> records() const
    {
        std::vector<const fem3d_Solution*> out;
        for (const fem3d_Solution* r = wrapper.system->solution_list->head; r; r = r->next)
            out.push_back(r);
        return out;
    }

    // The flux per width (Wb/m) of a record: the mean of B_x over the slab
    // times d (B = curl a is constant in every tetrahedron).
    double flux(const fem3d_Solution* r) const { return flux(r->edge); }
    double flux(const double* edge_values) const
    {
        const double s = wrapper.mesh->scaling_factor;
        double sum = 0.0, volume = 0.0;
        for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
            double b[3];
            el->tetra->curl_field(b, 0.25, 0.25, 0.25, edge_values, nullptr);
            sum += b[0] / (s * s) * el->volume;
            volume += el->volume;
        }
        return sum / volume * kThickness;
    }

    std::string table() const
    {
        std::ifstream in(folder.path() / "table_Circuit_Current.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// A step of surface field: the flux at t = tau / 2 within 1 % of the series
// with dt = tau / 80 (measured 0.53 %; 1.6 % and 0.88 % at twice and four
// times dt), and the error of backward Euler is first order in dt: the
// differences of the runs at dt, dt / 2 and dt / 4 shrink by 2 (measured
// 2.003; the spatial error, the same in the three runs, drops out of them).
// The first record is the state at rest and every record has its step.
TEST(TransientMagneticsSlab, StepOfSurfaceFieldFollowsTheDiffusionSeries)
{
    const double t_end = 0.5 * kTau;
    std::vector<double> flux;
    for (const int divisions : {10, 20, 40}) {
        SlabSetup c;
        c.dt = t_end / divisions;
        c.steps = divisions;
        SlabRun run(c);
        ASSERT_EQ(run.status, 0) << run.printed;
        const auto records = run.records();
        ASSERT_EQ(records.size(), static_cast<std::size_t>(divisions + 1));
        EXPECT_EQ(run.wrapper.system->solution_list->tail, records.back());
        for (std::size_t k = 0; k < records.size(); ++k)
            EXPECT_EQ(records[k]->id, static_cast<int>(k));
        EXPECT_EQ(run.flux(records.front()), 0.0);
        flux.push_back(run.flux(records.back()));
    }
    const double exact = series_flux(t_end);
    EXPECT_NEAR(flux[2] / exact, 1.0, 0.01) << flux[2] << " vs " << exact;
    const double ratio = (flux[0] - flux[1]) / (flux[1] - flux[2]);
    EXPECT_NEAR(ratio, 2.0, 0.1) << flux[0] << ", " << flux[1] << ", " << flux[2];
}

// A sinusoidal surface field H0 sin(omega t) on a slab two skin depths
// thick reaches the time-harmonic ("qms") state of the same mesh: the
// amplitude of the flux over the fifth period within 1 % of the qms one
// (measured 0.55 %; the slab's eddy currents lower it to 0.790 of the
// static flux, the closed form's |tanh(1 + j) / (1 + j)|, and backward
// Euler's effective frequency is off by omega dt / 2 = 1.6 %).
TEST(TransientMagneticsSlab, SinusoidalDriveReachesTheHarmonicState)
{
    constexpr int kPerPeriod = 200;
    const double frequency =
        2.0 / (kMu0 * kSigma * 2.0 * std::numbers::pi * 0.25 * kThickness * kThickness);
    const double omega = 2.0 * std::numbers::pi * frequency;
    SlabSetup harmonic;
    harmonic.code = "qms";
    harmonic.frequency = frequency;
    harmonic.field = "1000";
    SlabRun qms(harmonic);
    ASSERT_EQ(qms.status, 0) << qms.printed;
    const double re = qms.flux(qms.wrapper.mesh->edges->solution);
    const double im = qms.flux(qms.wrapper.mesh->edges->solution2);
    const double amplitude = std::hypot(re, im);
    // The eddy currents matter: the static flux is mu0 H0 d.
    EXPECT_NEAR(amplitude / (kMu0 * kH0 * kThickness), 0.790, 0.005);

    SlabSetup transient;
    transient.frequency = frequency;
    transient.dt = 1.0 / (frequency * kPerPeriod);
    transient.steps = 5 * kPerPeriod;
    transient.field = "1000*sin(" + std::to_string(omega) + "*t)";
    SlabRun qmst(transient);
    ASSERT_EQ(qmst.status, 0) << qmst.printed;
    const auto records = qmst.records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(transient.steps + 1));
    double a = 0.0, b = 0.0;
    for (int k = transient.steps - kPerPeriod; k < transient.steps; ++k) {
        const double t = k * transient.dt;
        const double phi = qmst.flux(records[static_cast<std::size_t>(k)]);
        a += 2.0 / kPerPeriod * phi * std::cos(omega * t);
        b += 2.0 / kPerPeriod * phi * std::sin(omega * t);
    }
    EXPECT_NEAR(std::hypot(a, b) / amplitude, 1.0, 0.01) << std::hypot(a, b) << " vs " << amplitude;
}

// The slab in every length unit, its surface field given as H0 or as the
// flux density mu0 H0: the time-harmonic flux at two skin depths (the
// closed form's 0.790 of the static flux, 1 %) and the stepped flux at
// tau / 2 in ten steps (the series, 3 %; measured 2.1 % low, backward
// Euler's error) are the metres' in mm, cm and km (1e-9), the steps' at
// every step. In mm the flux density's load was a thousand times too large
// in the steps and a million times in the harmonic solve.
TEST(TransientMagneticsSlab, EveryLengthUnitAndSourceKindGiveTheMetresFlux)
{
    const double frequency =
        2.0 / (kMu0 * kSigma * 2.0 * std::numbers::pi * 0.25 * kThickness * kThickness);
    std::ostringstream b0;
    b0.precision(17);
    b0 << kMu0 * kH0;
    for (const char* code : {"qms", "qmst"}) {
        const bool harmonic = std::string(code) == "qms";
        std::vector<double> metres;
        for (const char* source : {"MagneticFieldIntensity", "FluxDensity"})
            for (const char* unit : {"m", "mm", "cm", "km"}) {
                SCOPED_TRACE(std::string(code) + ", " + source + ", " + unit);
                SlabSetup c;
                c.layers = 10;
                c.code = code;
                c.unit = unit;
                c.source = source;
                c.frequency = frequency;
                const std::string amplitude = source[0] == 'F' ? b0.str() : "1000";
                c.field = harmonic ? amplitude : amplitude + "*(t>1e-12)";
                c.dt = 0.5 * kTau / 10;
                c.steps = 10;
                SlabRun run(c);
                ASSERT_EQ(run.status, 0) << run.printed;
                const fem3d_EdgeList* edges = run.wrapper.mesh->edges;
                std::vector<double> flux;
                if (harmonic)
                    flux.push_back(
                        std::hypot(run.flux(edges->solution), run.flux(edges->solution2)));
                else
                    for (const fem3d_Solution* r : run.records())
                        flux.push_back(run.flux(r));
                if (metres.empty()) {
                    metres = flux;
                    if (harmonic)
                        EXPECT_NEAR(flux.back() / (kMu0 * kH0 * kThickness), 0.790, 0.01);
                    else
                        EXPECT_NEAR(flux.back() / series_flux(0.5 * kTau), 1.0, 0.03);
                    continue;
                }
                ASSERT_EQ(flux.size(), metres.size());
                for (std::size_t k = 0; k < flux.size(); ++k)
                    EXPECT_NEAR(flux[k], metres[k], 1e-9 * metres.back()) << "step " << k;
            }
    }
}

// Records for the host to show a stage to, cancelling at the step that
// `cancel_at` names.
class StepProgress : public ombrelix_test::NullProgress {
public:
    explicit StepProgress(std::string cancel_at) : cancel_at_(std::move(cancel_at)) {}
    void setMessage(const char* text) override { last_ = text; }
    bool isCanceled() override
    {
        cancelled_ = cancelled_ || (!cancel_at_.empty() && last_ == cancel_at_);
        return cancelled_;
    }
    void setPosition(int p) override { positions.push_back(p); }
    std::vector<int> positions;

private:
    std::string cancel_at_;
    std::string last_;
    bool cancelled_ = false;
};

std::string table_of_times(int points, double dt, int rows)
{
    std::string out = std::to_string(points) + " 0\n";
    char t[64];
    for (int k = 1; k <= rows; ++k) {
        std::snprintf(t, sizeof t, "%g\n", k * dt);
        out += t;
    }
    return out;
}

// A B-H curve of the form B = mu(H) H: a straight line of mu0 makes the
// Newton steps the linear ones (every record within 1e-8 of the linear
// run's largest edge value, two passes a step: the second finds nothing to
// add); saturable iron (B = mu0 H + 1.5 T (2 / pi) atan(H / 150 A/m)) under
// a step of 1e6 A/m, driven to 2.5 T, converges in every step (no
// "Warning:"; measured 3 to 10 passes with the line search) and lets in
// more flux than the linear copper, as a larger permeability does.
std::string curve_json(const std::vector<double>& h, const std::vector<double>& b)
{
    std::ostringstream hs, bs;
    hs.precision(17);
    bs.precision(17);
    for (std::size_t i = 0; i < h.size(); ++i) {
        hs << (i ? ", " : "") << h[i];
        bs << (i ? ", " : "") << b[i];
    }
    return R"({"bh_curve": {"num": )" + std::to_string(h.size()) + R"(, "H": [)" + hs.str() +
           R"(], "B": [)" + bs.str() + "]}}";
}

TEST(TransientMagneticsNonlinear, StraightCurveIsTheLinearStepping)
{
    SlabSetup c;
    c.layers = 6;
    c.steps = 4;
    c.dt = kTau / 40.0;
    SlabRun linear(c);
    ASSERT_EQ(linear.status, 0) << linear.printed;
    const std::vector<double> h = {0.0, 1e2, 1e3, 1e4, 1e5, 1e6};
    std::vector<double> b;
    for (double x : h)
        b.push_back(kMu0 * x);
    c.mu_r = curve_json(h, b);
    SlabRun curve(c);
    ASSERT_EQ(curve.status, 0) << curve.printed;
    EXPECT_NE(curve.printed.find("newton_raphson=1"), std::string::npos);
    EXPECT_EQ(curve.printed.find("Warning:"), std::string::npos) << curve.printed;
    const auto a = linear.records(), n = curve.records();
    ASSERT_EQ(a.size(), n.size());
    for (std::size_t r = 1; r < a.size(); ++r) {
        double scale = 0.0, worst = 0.0;
        for (int i = 0; i < linear.wrapper.mesh->edges->count; ++i) {
            scale = std::max(scale, std::fabs(a[r]->edge[i]));
            worst = std::max(worst, std::fabs(a[r]->edge[i] - n[r]->edge[i]));
        }
        EXPECT_LT(worst, 1e-8 * scale) << "record " << r;
    }
    EXPECT_EQ(linear.table(), curve.table());

    std::vector<double> hi = {0,    50,   100,   200,   400, 800, 1500,
                              3000, 6000, 12000, 50000, 2e5, 1e6, 4e6};
    std::vector<double> bi;
    for (double x : hi)
        bi.push_back(kMu0 * x + 1.5 * 2.0 / std::numbers::pi * std::atan(x / 150.0));
    c.mu_r = curve_json(hi, bi);
    c.field = "1e6*(t>1e-12)";
    SlabRun iron(c);
    ASSERT_EQ(iron.status, 0) << iron.printed;
    EXPECT_EQ(iron.printed.find("Warning:"), std::string::npos) << iron.printed;
    const auto fe = iron.records();
    EXPECT_GT(iron.flux(fe.back()), 1.5 * linear.flux(a.back()));
}

// The step's Jacobian is the derivative of its residual: on the slab of
// the saturable iron above (elements below the knee and beyond 2 T), at a
// state x and along a direction d, S d equals -(R(x + e d) - R(x - e d)) /
// 2e, with S and R = S.rhs of the walk alone (static) and of the step
// system (the tangent plus M / dt). The linear iron's stiffness in place
// of the step's tangent misses it by the ratio of the reluctivities.
TEST(TransientMagneticsNonlinear, StepJacobianIsTheResidualsDerivative)
{
    SlabSetup c;
    c.layers = 4;
    c.steps = 1;
    c.dt = kTau / 40.0;
    std::vector<double> hi = {0,    50,   100,   200,   400, 800, 1500,
                              3000, 6000, 12000, 50000, 2e5, 1e6, 4e6};
    std::vector<double> bi;
    for (double x : hi)
        bi.push_back(kMu0 * x + 1.5 * 2.0 / std::numbers::pi * std::atan(x / 150.0));
    c.mu_r = curve_json(hi, bi);
    SlabRun run(c);
    ASSERT_EQ(run.status, 0) << run.printed;

    fem3d_MagnetoDynamicTransient t;
    t.fem3d_sys = run.wrapper.system;
    t.fem3d_mesh = run.wrapper.mesh;
    fem3d_DofList dofs(t.fem3d_sys, t.fem3d_mesh);
    testing::internal::CaptureStdout();
    t.e_oriented_variable_management(dofs);
    const int n = dofs.num_dofs;
    t.num_dofs = n;
    const bool symmetric = t.fem3d_sys->sys_option != 0;
    t.num_nonzeros = symmetric ? dofs.non_zero_entries - n : dofs.non_zero_entries;
    t.time_step = c.dt;
    t.theta = 1.0;
    t.solution = new double[n]();
    t.previous = new double[n]();
    Fem_Matrix a, s;
    struct Release {
        Fem_Matrix &a, &s;
        ~Release()
        {
            a.matrix2_clear();
            a.matrix_clear();
            s.matrix_clear();
        }
    } release{a, s};
    t.e_oriented_equation_setup(&a, dofs);
    std::vector<double> v(static_cast<std::size_t>(n), 0.0), x(v), d(v);
    for (int i = 0; i < n; ++i) {
        x[i] = std::sin(1.7 * i + 0.3);
        d[i] = std::cos(2.3 * i + 0.1);
    }
    // R at x + e d (and S there when keep is set).
    bool is_static = false;
    const auto residual = [&](double e, Fem_Matrix& m) {
        for (int i = 0; i < n; ++i)
            t.solution[i] = x[i] + e * d[i];
        // The held edges at zero, as every step's reset leaves them.
        t.fem3d_mesh->edges->reset_solution();
        t.e_oriented_solution_map();
        m.matrix_clear();
        t.e_oriented_update_nl_equation(&a, &m, v.data(), dofs, 2, is_static);
        return std::vector<double>(m.rhs, m.rhs + n);
    };
    // Scale x so that the largest element B is 2.3 T.
    for (int pass = 0; pass < 2; ++pass) {
        residual(0.0, s);
        double largest = 0.0;
        for (const fem3d_Element* el = t.fem3d_mesh->elements->head; el; el = el->next)
            largest = std::max(largest, el->flux_density);
        ASSERT_GT(largest, 0.0);
        for (double& xi : x)
            xi *= 2.3 / largest;
    }
    double xmax = 0.0, bmax = 0.0, bmin = 1e9;
    for (double xi : x)
        xmax = std::max(xmax, std::fabs(xi));
    residual(0.0, s);
    for (const fem3d_Element* el = t.fem3d_mesh->elements->head; el; el = el->next) {
        bmax = std::max(bmax, el->flux_density);
        bmin = std::min(bmin, el->flux_density);
    }
    EXPECT_GT(bmax, 2.0); // beyond the knee (1.5 T) ...
    EXPECT_LT(bmin, 1.0); // ... and below it
    const double eps = 1e-7 * xmax;
    // The walk's tangent alone (static), then the step system.
    for (const bool stat : {true, false}) {
        is_static = stat;
        Fem_Matrix plus, minus;
        const std::vector<double> rp = residual(eps, plus), rm = residual(-eps, minus);
        residual(0.0, s);
        std::vector<double> sd(static_cast<std::size_t>(n), 0.0);
        if (s.coo)
            s.mat_vec_COO(s.size, d.data(), sd.data());
        else if (s.symmetric)
            s.mat_vec(n, d.data(), sd.data());
        else
            s.mat_vec_nosym(n, d.data(), sd.data());
        double worst = 0.0, scale = 0.0;
        for (int i = 0; i < n; ++i) {
            const double fd = -(rp[i] - rm[i]) / (2.0 * eps);
            worst = std::max(worst, std::fabs(sd[i] - fd));
            scale = std::max(scale, std::fabs(fd));
        }
        ASSERT_GT(scale, 0.0);
        EXPECT_LT(worst, 1e-5 * scale) << (stat ? "static" : "step");
        plus.matrix_clear();
        minus.matrix_clear();
    }
    testing::internal::GetCapturedStdout();
}

// Without voltage sources the step table holds the count line (K and 0)
// and the time of every step; "steps" 0 makes one record and no step. The
// positions of K = 5: 20, 40, 60, 80 for the steps 1 to 4.
TEST(TransientMagneticsRun, StepTableAndRecords)
{
    for (const int steps : {4, 0}) {
        SCOPED_TRACE(testing::Message() << steps << " steps");
        SlabSetup c;
        c.layers = 4;
        c.steps = steps;
        StepProgress progress("");
        SlabRun run(c, &progress);
        ASSERT_EQ(run.status, 0) << run.printed;
        EXPECT_EQ(run.table(), table_of_times(steps + 1, c.dt, steps));
        EXPECT_EQ(run.records().size(), static_cast<std::size_t>(steps + 1));
        EXPECT_EQ(run.wrapper.system->solution_list->tail, run.records().back());
        if (steps == 4) {
            const std::vector<int> expected{20, 40, 60, 80};
            EXPECT_NE(std::search(progress.positions.begin(), progress.positions.end(),
                                  expected.begin(), expected.end()),
                      progress.positions.end());
        }
    }
}

// A cancel at the third step's message ends the steps there: two table
// rows, and the record the third step would have filled closes the list.
// A solve that fails (the field turns infinite at the third step) maps
// nothing: an "Error: " line, the failed-solve status, two table rows.
TEST(TransientMagneticsRun, CancelAndFailedSolveEndTheSteps)
{
    SlabSetup c;
    c.layers = 4;
    c.steps = 6;
    {
        StepProgress progress("Calculating the 3 th Time Step...\n");
        SlabRun run(c, &progress);
        EXPECT_EQ(run.status, 0) << run.printed;
        EXPECT_EQ(run.table(), table_of_times(7, c.dt, 2));
        const auto records = run.records();
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(run.wrapper.system->solution_list->tail, records.back());
        EXPECT_EQ(records.back()->next, nullptr);
        EXPECT_EQ(records.back()->id, 3);
    }
    c.field = "1000/(t<" + std::to_string(2.5 * c.dt) + ")";
    SlabRun run(c);
    EXPECT_EQ(run.status, 1040003) << run.printed;
    EXPECT_NE(run.printed.find("Error: "), std::string::npos) << run.printed;
    EXPECT_EQ(run.table(), table_of_times(7, c.dt, 2));
    EXPECT_EQ(run.wrapper.system->solution_list->tail, run.records().back());
}

// Another problem type is refused before anything else, with the two lines;
// a primal or dual solution file that cannot be opened is an error naming
// it (the loaders checked nothing).
TEST(TransientMagneticsRun, RefusalsName)
{
    Fem3d_Sys sys(0);
    Fem3d_Mesh mesh;
    sys.problem_type = 3;
    fem3d_MagnetoDynamicTransient transient;
    testing::internal::CaptureStdout();
    try {
        transient.fem3d_transient_magneto_dynamic(&sys, &mesh);
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.code, 1050009);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Magneto Dynamic Transient solver: problem definition incompatible\n"
              "fem3d_sys->problem_type = 3\n");

    std::snprintf(sys.primal_solution_name, sizeof sys.primal_solution_name,
                  "/nonexistent/Kor_primal_solution");
    std::snprintf(sys.dual_solution_name, sizeof sys.dual_solution_name,
                  "/nonexistent/Kor_dual_solution");
    fem3d_Solution record;
    transient.fem3d_sys = &sys;
    transient.fem3d_mesh = &mesh;
    transient.set_solution(&record);
    for (const bool primal : {true, false}) {
        try {
            primal ? transient.load_primal_solution() : transient.load_dual_solution();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.code, 1050017);
            EXPECT_NE(e.message.find(primal ? "Kor_primal_solution" : "Kor_dual_solution"),
                      std::string::npos);
        }
    }
}

// A permanent magnet in air (the magnetised eighth sphere of the
// magnetostatic tests, M = 8e5 A/m along z) keeps its static field at
// every step: the assembly's right-hand side, which carries the magnet,
// stays in the step's right-hand side (each step cleared it, so the field
// vanished after the first step); the magnetostatic solve of the same mesh
// gives its mean B_z in the magnet.
TEST(TransientMagneticsRun, MagnetKeepsItsStaticFieldInEveryStep)
{
    const auto json = [](const std::string& code) {
        const std::string time =
            code == "qmst"
                ? R"(, "time": {"apply": true, "dt": 0.001, "steps": 2, "initial value": 0})"
                : "";
        return R"({"title": "magnet", "Unit": "m", "ProblemType": ")" + code +
               R"(", "Frequency": 50,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "magnet", "id": 2, "mu_r": 1.05}]},
  ")" + code + R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct")" +
               time + R"(}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "walls", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [0, 0, 800000],
      "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
    };
    std::vector<double> mean_bz;
    for (const std::string code : {"ms", "qmst"}) {
        ombrelix_test::TempFolder folder;
        const std::string base = (folder.path() / "Kor").string();
        std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/magnet_sphere.prbmsh",
                                   base + ".prbmsh");
        std::ofstream(base + ".json") << json(code);
        CFem3dRunWrapper wrapper;
        testing::internal::CaptureStdout();
        const int status =
            wrapper.runFem3d(base.c_str(), code.c_str(), nullptr, nullptr, nullptr, -1);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0) << printed;
        for (const fem3d_Solution* r = wrapper.system->solution_list->head; r; r = r->next) {
            double sum = 0.0, volume = 0.0;
            for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
                if (el->domain_id != 2)
                    continue;
                double b[3];
                el->tetra->curl_field(b, 0.25, 0.25, 0.25, r->edge, nullptr);
                sum += b[2] * el->volume;
                volume += el->volume;
            }
            mean_bz.push_back(sum / volume);
        }
    }
    ASSERT_EQ(mean_bz.size(), 4u); // the static record, then the three time points
    EXPECT_GT(mean_bz[0], 0.3);
    // The two solves differ in their gauges and loads (measured 7e-4).
    EXPECT_NEAR(mean_bz[1] / mean_bz[0], 1.0, 2e-3);
    for (std::size_t k = 2; k < 4; ++k)
        EXPECT_NEAR(mean_bz[k] / mean_bz[1], 1.0, 1e-9) << k;
}

} // namespace
