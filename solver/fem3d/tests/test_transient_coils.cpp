// Coil-driven transient magnetics on the ring of ring_mesh.h (1 <= r <= 2
// m, 1 m high, 1 S/m, one cell of air around it), driven through its
// cross-section, against the magnetostatic solve of the same mesh: its
// energy W at a current I gives the inductance L = 2 W / I^2, and its
// voltage coil the resistance R. The ring is a winding (no eddy currents of
// its own) or a solid conductor.
#include "detail/saturation_curve.h"
#include "ring_coil.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using voluna_test::CoilCase;

// A, the weak Ampere law of the field: the mean over the loops phi = c
// (0 < c < 1) of the circulation of H, 1 / (2 pi) times the integral of
// H . grad(phi) x grad(angle) for phi the mesh's linear function that is 1
// at the ring's vertices and 0 at the others (the outer faces': the air is
// one cell): NI for a field whose weak curl is the winding's current.
// H = nu(B) B of the air cells' curve as the solver continues it (0
// without a curve); grad(angle) = e_angle / r by a 4-point rule.
double weak_circulation(const Fem3d_Mesh& mesh, const double* edge)
{
    const auto on_ring = [](const fem3d_Point* v) {
        const double r = std::hypot(v->x, v->y);
        return r > 1.0 - 1e-9 && r < 2.0 + 1e-9 && v->z > -1e-9 && v->z < 1.0 + 1e-9;
    };
    constexpr double kA = 0.5854101966249685, kB = 0.1381966011250105; // the 4-point rule
    double sum = 0.0;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        double phi[4];
        int ones = 0;
        for (int k = 0; k < 4; ++k)
            ones += (phi[k] = on_ring(el->vertices[k]) ? 1.0 : 0.0) > 0.0;
        if (ones == 0 || ones == 4)
            continue;
        if (el->domain == nullptr || el->domain->material == nullptr)
            return 0.0;
        const Fem_Spline* curve = el->domain->material->BH_spline(0);
        if (curve == nullptr)
            return 0.0;
        // grad(phi): the inverse of the edge matrix.
        const fem3d_Point* const* v = el->vertices;
        const double e[3][3] = {{v[1]->x - v[0]->x, v[1]->y - v[0]->y, v[1]->z - v[0]->z},
                                {v[2]->x - v[0]->x, v[2]->y - v[0]->y, v[2]->z - v[0]->z},
                                {v[3]->x - v[0]->x, v[3]->y - v[0]->y, v[3]->z - v[0]->z}};
        const double d[3] = {phi[1] - phi[0], phi[2] - phi[0], phi[3] - phi[0]};
        const auto cross = [](const double* a, const double* b, double* c) {
            c[0] = a[1] * b[2] - a[2] * b[1];
            c[1] = a[2] * b[0] - a[0] * b[2];
            c[2] = a[0] * b[1] - a[1] * b[0];
        };
        double c12[3], c20[3], c01[3];
        cross(e[1], e[2], c12);
        cross(e[2], e[0], c20);
        cross(e[0], e[1], c01);
        const double det = e[0][0] * c12[0] + e[0][1] * c12[1] + e[0][2] * c12[2];
        double grad[3];
        for (int i = 0; i < 3; ++i)
            grad[i] = (d[0] * c12[i] + d[1] * c20[i] + d[2] * c01[i]) / det;
        double mean[3] = {}; // the mean of e_angle / r
        for (int q = 0; q < 4; ++q) {
            double p[3] = {};
            for (int k = 0; k < 4; ++k) {
                const double l = k == q ? kA : kB;
                p[0] += l * v[k]->x;
                p[1] += l * v[k]->y;
                p[2] += l * v[k]->z;
            }
            const double rr = p[0] * p[0] + p[1] * p[1];
            mean[0] -= 0.25 * p[1] / rr;
            mean[1] += 0.25 * p[0] / rr;
        }
        double weight[3];
        cross(grad, mean, weight);
        double b[3];
        el->tetra->curl_field(b, 0.25, 0.25, 0.25, edge, nullptr);
        const double B = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        double nu = 0.0;
        if (B > 0.0)
            voluna::detail::curve_reluctivity(*curve, B, &nu, nullptr);
        sum += nu * (b[0] * weight[0] + b[1] * weight[1] + b[2] * weight[2]) * el->volume;
    }
    return sum / (2.0 * std::numbers::pi);
}

// The ring_flux of CoilRun for the edge values a: the integral of H_s . B.
double winding_flux(const Fem3d_Mesh& mesh, const double* a)
{
    double flux = 0.0;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        double x = 0.0, y = 0.0, z = 0.0, b[3];
        for (int k = 0; k < 4; ++k) {
            x += 0.25 * el->vertices[k]->x;
            y += 0.25 * el->vertices[k]->y;
            z += 0.25 * el->vertices[k]->z;
        }
        el->tetra->curl_field(b, 0.25, 0.25, 0.25, a, nullptr);
        const double r = std::hypot(x, y);
        if (z > 0.0 && z < 1.0 && r < 2.0)
            flux += (2.0 - std::max(r, 1.0)) * b[2] * el->volume;
    }
    return flux;
}

struct CoilRun {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    int status = -1;
    std::string printed;
    double energy = 0.0;               // J, the domains' energies after the run
    std::vector<double> step_energies; // J, every step's printed total (conductor + air)
    std::string table;
    double resistance = 0.0, current = 0.0; // the magnetostatic voltage coil's printed R and I
    // T, the mean B_z of the last record in the cells inside the ring (r < a;
    // the mesh's coordinates are in m). Mended: the cut at r = 1000 took in
    // the whole air shell, whose up and down flux nearly cancel.
    double hole_bz = 0.0;
    // The winding's flux linkage times its cross-section S (m, T):
    // the integral of H_s . B for the source field H_s = f(r) e_z of unit
    // current, S f = b - max(r, a) for r < b and 0 <= z <= height (zero
    // elsewhere), the curl of which is e_phi / S in the ring. Being an
    // integral of B it does not depend on the potential's gauge.
    double ring_flux = 0.0;
    std::vector<int> passes; // the Newton passes of every time step
    // Every record's circuit current (A) and, for a field in a medium of
    // mu0 alone, its energy 1 / (2 mu0) integral |curl a|^2 (J) and that
    // of its change from the record before, a_k - a_(k-1) (the first
    // record's entry 0): the field's own energies, from its edge values.
    std::vector<double> record_currents, record_energies, change_energies;
    std::vector<double> record_fluxes; // every record's ring_flux
    double circulation = 0.0;          // A, weak_circulation of the last record

    explicit CoilRun(const CoilCase& c)
    {
        voluna_test::write_coil_case(base, c);
        CFem3dRunWrapper wrapper;
        testing::internal::CaptureStdout();
        try {
            status = wrapper.runFem3d(base.c_str(), c.code.c_str(), nullptr, nullptr, nullptr, -1);
        } catch (const yException3D& e) {
            std::printf("exception (%d, %d): %s\n", e.type, e.code, e.message.c_str());
        }
        printed = testing::internal::GetCapturedStdout();
        if (wrapper.mesh) {
            for (const fem3d_Domain* d = wrapper.mesh->domains->head; d; d = d->next)
                energy += d->energy;
            const fem3d_Solution* last = wrapper.system->solution_list->tail;
            double sum = 0.0, volume = 0.0;
            for (fem3d_Element* el = wrapper.mesh->elements->head; el && last && last->edge;
                 el = el->next) {
                double x = 0.0, y = 0.0;
                for (int k = 0; k < 4; ++k) {
                    x += 0.25 * el->vertices[k]->x;
                    y += 0.25 * el->vertices[k]->y;
                }
                double b[3], z = 0.0;
                el->tetra->curl_field(b, 0.25, 0.25, 0.25, last->edge, nullptr);
                for (int k = 0; k < 4; ++k)
                    z += 0.25 * el->vertices[k]->z;
                const double r = std::hypot(x, y);
                if (z > 0.0 && z < 1.0 && r < 2.0)
                    ring_flux += (2.0 - std::max(r, 1.0)) * b[2] * el->volume;
                if (el->domain_id != 3 || r > 1.0)
                    continue;
                sum += b[2] * el->volume;
                volume += el->volume;
            }
            hole_bz = volume > 0.0 ? sum / volume : 0.0;
            if (last && last->edge)
                circulation = weak_circulation(*wrapper.mesh, last->edge);
            if (c.around == "1.0")
                record_field_energies(*wrapper.mesh, wrapper.system->solution_list->head);
            for (const fem3d_Solution* r = wrapper.system->solution_list->head; r && r->edge;
                 r = r->next)
                record_fluxes.push_back(winding_flux(*wrapper.mesh, r->edge));
        }
        // Each step prints its three domains' energies.
        const std::size_t start = printed.find(" Start time iteration.");
        const std::string key = ": energy = ";
        int n = 0;
        for (std::size_t at = printed.find(key, start == std::string::npos ? 0 : start);
             start != std::string::npos && at != std::string::npos;
             at = printed.find(key, at + 1), ++n) {
            if (n % 3 == 0)
                step_energies.push_back(0.0);
            step_energies.back() += std::stod(printed.substr(at + key.size()));
        }
        // A step's passes: its "iteration k, error" lines.
        if (start != std::string::npos) {
            std::istringstream lines(printed.substr(start));
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("nonlinear iteration=", 0) == 0)
                    passes.push_back(0);
                else if (line.rfind("iteration ", 0) == 0 &&
                         line.find(", error = ") != std::string::npos && !passes.empty())
                    ++passes.back();
            }
        }
        if (const std::size_t at = printed.find(": R = "); at != std::string::npos)
            std::sscanf(printed.c_str() + at, ": R = %lf, I = %lf", &resistance, &current);
        std::ifstream in(folder.path() / "table_Circuit_Current.txt");
        std::stringstream s;
        s << in.rdbuf();
        table = s.str();
    }

    void record_field_energies(const Fem3d_Mesh& mesh, const fem3d_Solution* head)
    {
        constexpr double kMu0 = 4e-7 * std::numbers::pi;
        const auto energy = [&](const double* a) {
            double w = 0.0;
            for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
                double b[3];
                el->tetra->curl_field(b, 0.25, 0.25, 0.25, a, nullptr); // constant in the cell
                w += (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]) * el->volume;
            }
            return 0.5 * w / kMu0;
        };
        std::vector<double> change;
        for (const fem3d_Solution* r = head; r && r->edge; r = r->next) {
            record_currents.push_back(r->circuit ? r->circuit[0] : 0.0);
            record_energies.push_back(energy(r->edge));
            const fem3d_Solution* before = r->previous;
            if (before == nullptr || before->edge == nullptr) {
                change_energies.push_back(0.0);
                continue;
            }
            change.resize(static_cast<std::size_t>(r->n_edges));
            for (int e = 0; e < r->n_edges; ++e)
                change[static_cast<std::size_t>(e)] = r->edge[e] - before->edge[e];
            change_energies.push_back(energy(change.data()));
        }
    }
};

// The magnetostatic energy of the ring at 1 A.
double magnetostatic_energy()
{
    CoilCase c;
    c.code = "ms";
    const CoilRun run(c);
    EXPECT_EQ(run.status, 0) << run.printed;
    EXPECT_GT(run.energy, 0.0);
    return run.energy;
}

// Table rows after the two head lines and the time-0 row: (t, I).
std::vector<std::pair<double, double>> table_rows(const std::string& table)
{
    std::istringstream in(table);
    std::string line;
    for (int k = 0; k < 3; ++k)
        std::getline(in, line);
    std::vector<std::pair<double, double>> rows;
    for (double t, i; in >> t >> i;)
        rows.emplace_back(t, i);
    return rows;
}

} // namespace

// A current-driven coil has at every step the magnetostatic field of its
// current: a winding under I(t) stores W I(t)^2 at every step (W the
// magnetostatic energy at 1 A), a solid ring under a constant current
// (from its static start) too, to the printed digits. Mended: the
// steady-current stage spreads the current as the magnetostatic solve
// does (its DC distribution; a second pass that spread it uniformly over
// the section gave the ring 2 % more energy), and at one ampere per turn
// (solved at the source's value, 2 A gave 16 W and a current rising from
// 0 no field at all).
TEST(TransientCoils, CurrentDrivenCoilHasTheMagnetostaticFieldOfItsCurrentAtEveryStep)
{
    struct Row {
        const char* what;
        bool solid;
        const char* value; // the source's value, a number or an expression in t
        double (*current)(double t);
    };
    const Row rows[] = {
        {"winding, rising from 1 A", false, "\"1+10*t\"", [](double t) { return 1.0 + 10.0 * t; }},
        {"winding, rising from 0", false, "\"20*t\"", [](double t) { return 20.0 * t; }},
        {"solid ring, 2 A", true, "2.0", [](double) { return 2.0; }},
    };
    const double w = magnetostatic_energy();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CoilCase c;
        c.eddy = r.solid;
        c.value = r.value;
        if (r.value[0] == '"')
            c.v_type = "expression";
        const CoilRun run(c);
        ASSERT_EQ(run.status, 0) << run.printed;
        ASSERT_EQ(run.step_energies.size(), static_cast<std::size_t>(c.steps)) << run.printed;
        for (int k = 1; k <= c.steps; ++k) {
            const double i = r.current(k * c.dt);
            EXPECT_NEAR(run.step_energies[k - 1], w * i * i, 1e-6 * w * i * i) << k;
        }
    }
}

// A solid ring switched onto 1 A at t = 0+ (at rest before): its own eddy
// currents keep the field below the static one at first (a third of it
// after 0.2 us); the energy rises at every step and settles to the
// magnetostatic energy within 1e-3 (to the printed digits after 8 us).
TEST(TransientCoils, SolidRingSwitchedOnSettlesToTheMagnetostaticField)
{
    const double w = magnetostatic_energy();
    CoilCase c;
    c.eddy = true;
    c.value = "\"1*(t>0)\"";
    c.v_type = "expression";
    c.dt = 2e-7;
    c.steps = 40;
    const CoilRun run(c);
    ASSERT_EQ(run.status, 0) << run.printed;
    ASSERT_EQ(run.step_energies.size(), static_cast<std::size_t>(c.steps)) << run.printed;
    EXPECT_LT(run.step_energies.front(), 0.9 * w);
    for (std::size_t k = 1; k < run.step_energies.size(); ++k)
        EXPECT_GE(run.step_energies[k], run.step_energies[k - 1] * (1.0 - 1e-12)) << k;
    EXPECT_NEAR(run.step_energies.back(), w, 1e-3 * w);
}

// A voltage-driven winding follows L dI/dt + R I = V with the
// magnetostatic L and R: backward Euler's I_k = (L I_(k-1) / dt + V) /
// (L / dt + R) at every step within the table's six digits, the closed
// form V / R (1 - exp(-t R / L)) within 1 % at dt = tau / 47 (0.39 %
// measured), and the last step's field energy is L I^2 / 2 within 1e-3.
TEST(TransientCoils, VoltageDrivenWindingRisesWithItsInductanceAndResistance)
{
    CoilCase ms;
    ms.code = "ms";
    ms.source = "Voltage";
    const CoilRun statics(ms);
    ASSERT_EQ(statics.status, 0) << statics.printed;
    const double R = statics.resistance, I = statics.current, V = 1.0;
    ASSERT_GT(R, 0.0) << statics.printed;
    EXPECT_NEAR(I, V / R, 1e-6 * I);
    const double L = 2.0 * statics.energy / (I * I);
    const double tau = L / R;

    CoilCase c;
    c.source = "Voltage";
    c.dt = tau / 47.0;
    c.steps = 100;
    const CoilRun run(c);
    ASSERT_EQ(run.status, 0) << run.printed;
    const auto rows = table_rows(run.table);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.steps)) << run.table;
    double euler = 0.0;
    for (int k = 1; k <= c.steps; ++k) {
        SCOPED_TRACE(k);
        const auto [t, i] = rows[static_cast<std::size_t>(k - 1)];
        EXPECT_NEAR(t, k * c.dt, 1e-5 * k * c.dt);
        euler = (L * euler / c.dt + V) / (L / c.dt + R);
        EXPECT_NEAR(i, euler, 1e-5 * V / R);
        EXPECT_NEAR(i, V / R * (1.0 - std::exp(-k * c.dt / tau)), 0.01 * V / R);
    }
    EXPECT_NEAR(run.energy, 0.5 * L * euler * euler, 1e-3 * 0.5 * L * euler * euler);
}

// The energy of a voltage-driven winding in air under backward Euler, step
// by step: the source's work V I_k dt goes into the resistance, R I_k^2 dt,
// the field, W_k - W_(k-1), and the scheme's own loss, the energy of the
// field's change W(a_k - a_(k-1)) (1/2 L (I_k - I_(k-1))^2 for a linear
// coil), so that sum V I dt = sum R I^2 dt + W_N + sum W(a_k - a_(k-1))
// within 1e-6 of the work (3e-8 measured), the energies those of the records' fields
// (not L I^2 / 2), the currents the records'. The loss is first order in
// dt: halving dt over the same time halves it (ratio near 2), while W_N
// and the closed-form sum of V I dt - R I^2 dt tend to 1/2 L I(T)^2.
TEST(TransientCoils, VoltageDrivenWindingBalancesItsEnergyStepByStep)
{
    CoilCase ms;
    ms.code = "ms";
    ms.source = "Voltage";
    const CoilRun statics(ms);
    ASSERT_EQ(statics.status, 0) << statics.printed;
    const double R = statics.resistance, V = 1.0;
    ASSERT_GT(R, 0.0) << statics.printed;
    const double L = 2.0 * statics.energy / (statics.current * statics.current);
    const double tau = L / R;

    struct Balance {
        double work = 0.0, heat = 0.0, field = 0.0, loss = 0.0;
    };
    const auto balance = [&](int per_tau) {
        CoilCase c;
        c.source = "Voltage";
        c.dt = tau / per_tau;
        c.steps = 2 * per_tau; // to t = 2 tau
        const CoilRun run(c);
        EXPECT_EQ(run.status, 0) << run.printed;
        const auto rows = table_rows(run.table);
        EXPECT_EQ(run.record_currents.size(), static_cast<std::size_t>(c.steps + 1)) << run.printed;
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(c.steps)) << run.table;
        Balance b;
        if (run.record_currents.size() != rows.size() + 1)
            return b;
        EXPECT_EQ(run.record_currents.front(), 0.0);
        EXPECT_EQ(run.record_energies.front(), 0.0);
        for (std::size_t k = 1; k < run.record_currents.size(); ++k) {
            const double i = run.record_currents[k];
            EXPECT_NEAR(i, rows[k - 1].second, 1e-5 * V / R) << k; // the table's six digits
            b.work += V * i * c.dt;
            b.heat += R * i * i * c.dt;
            b.loss += run.change_energies[k];
        }
        b.field = run.record_energies.back();
        // The linear coil's field energy is 1/2 L I^2 (L from the static solve).
        const double i_end = run.record_currents.back();
        EXPECT_NEAR(b.field, 0.5 * L * i_end * i_end, 1e-3 * b.field);
        return b;
    };
    const Balance coarse = balance(24), fine = balance(48);
    for (const Balance* b : {&coarse, &fine}) {
        SCOPED_TRACE(b == &coarse ? "dt = tau / 24" : "dt = tau / 48");
        ASSERT_GT(b->work, 0.0);
        EXPECT_NEAR(b->work, b->heat + b->field + b->loss, 1e-6 * b->work);
        EXPECT_GT(b->loss, 0.0);
    }
    EXPECT_NEAR(coarse.loss / fine.loss, 2.0, 0.05); // 1.978
    // The loss is a few per cent of the stored energy at tau / 24.
    EXPECT_LT(coarse.loss, 0.1 * coarse.field);
}

// The Newton steps of a voltage-driven coil: the ring in an iron of the
// straight curve B = 1000 mu0 H (a B-H table, so every step is a Newton
// iteration) steps as the same iron given as mu_r 1000, at every step to
// the table's digits, and ends at V / R with the magnetostatic field of
// that current (the mean B_z inside the ring, 1e-6). Mended: the Newton
// passes left the circuit rows as in the linear system (the source added
// again at the first pass, R I left out of the later ones), and the
// current settled 21 times V / R.
TEST(TransientCoils, VoltageDrivenCoilInIronStepsByNewtonAsTheLinearSteps)
{
    const std::string straight =
        R"({"bh_curve": {"num": 3, "H": [0, 1e2, 1e4], "B": [0, 1.2566370614359e-1, 1.2566370614359e1]}})";
    CoilCase c;
    c.source = "Voltage";
    c.value = "1e5";
    c.dt = 2e-4;
    c.steps = 20;
    c.around = "1000.0";
    CoilCase ms = c;
    ms.code = "ms";
    const CoilRun statics(ms);
    ASSERT_EQ(statics.status, 0) << statics.printed;
    const double current = 1e5 / statics.resistance;
    const CoilRun linear(c);
    c.around = straight;
    const CoilRun newton(c);
    for (const CoilRun* r : {&linear, &newton})
        ASSERT_EQ(r->status, 0) << r->printed;
    EXPECT_NE(newton.printed.find("newton_raphson=1"), std::string::npos);
    EXPECT_EQ(newton.printed.find("Warning:"), std::string::npos);
    const auto a = table_rows(linear.table), b = table_rows(newton.table);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(c.steps)) << linear.table;
    ASSERT_EQ(b.size(), a.size()) << newton.table;
    EXPECT_LT(a.front().second, 0.9 * current); // the coil's inductance holds it back
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(b[k].second, a[k].second, 1e-5 * current) << k;
    EXPECT_NEAR(b.back().second, current, 1e-5 * current);
    ASSERT_NE(statics.hole_bz, 0.0);
    EXPECT_NEAR(newton.hole_bz, statics.hole_bz, 1e-6 * std::fabs(statics.hole_bz));
    EXPECT_NEAR(linear.hole_bz, statics.hole_bz, 1e-6 * std::fabs(statics.hole_bz));
}

// B = mu0 H + 1.2 (2 / pi) atan(H / 500) as an iron's "mu_r" entry.
const std::string kSaturatingIron =
    R"({"bh_curve": {"num": 12, "H": [0, 100, 200, 400, 600, 1000, 1500, 2000, 3000, 5000, 1e4, 1e5],)"
    R"( "B": [0, 0.150925, 0.290937, 0.515967, 0.670013, 0.847056, 0.956086, 1.01536, 1.07761,)"
    R"( 1.13014, 1.1744, 1.32184]}})";

// A voltage-driven winding in an iron of the saturating curve B = mu0 H +
// 1.2 (2 / pi) atan(H / 500) (the C-core benchmark's), switched onto 6e4 V
// at t = 0+: far beyond the knee at V / R (28 % of the flux linkage
// of the iron at its initial slope). Its Newton steps start from the
// previous step, circuit current included: at most 4 passes a step (from
// x = 0, as before, up to 7 while the current rose and 8 from step 8 on)
// for the same currents (the earlier road's, to the table's digits); the
// current ends at V / R with the flux linkage of the nonlinear
// magnetostatic solve of that current within 1e-6.
TEST(TransientCoils, VoltageDrivenCoilOnSaturatingIronEndsWithTheNonlinearStaticFlux)
{
    CoilCase c;
    c.source = "Voltage";
    c.value = "6e4";
    c.dt = 1e-5;
    c.steps = 30;
    c.around = kSaturatingIron;
    CoilCase ms = c;
    ms.code = "ms";
    const CoilRun statics(ms);
    ASSERT_EQ(statics.status, 0) << statics.printed;
    ASSERT_GT(statics.resistance, 0.0) << statics.printed;
    const double current = 6e4 / statics.resistance;
    CoilCase linear = ms;
    linear.around = "1528.0"; // the curve's initial slope
    const CoilRun initial(linear);
    ASSERT_EQ(initial.status, 0) << initial.printed;
    EXPECT_LT(statics.ring_flux, 0.3 * initial.ring_flux);

    const CoilRun run(c);
    ASSERT_EQ(run.status, 0) << run.printed;
    EXPECT_EQ(run.printed.find("Warning:"), std::string::npos);
    const auto rows = table_rows(run.table);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.steps)) << run.table;
    ASSERT_EQ(run.passes.size(), static_cast<std::size_t>(c.steps)) << run.printed;
    // The currents of the steps from x = 0 (A, as the table printed them).
    const double earlier[] = {536.451, 1087.37, 1716.58, 2506.09, 3522.05, 4695.28, 5623.63,
                              6160.68, 6396.98, 6488.01, 6521.37, 6533.38, 6537.66, 6539.19,
                              6539.74, 6539.93, 6540.0,  6540.03, 6540.03};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_LE(run.passes[k], 4);
        const double before = k < std::size(earlier) ? earlier[k] : 6540.04;
        EXPECT_NEAR(rows[k].second, before, 2e-6 * current);
    }
    EXPECT_NEAR(rows.back().second, current, 1e-5 * current);
    EXPECT_NEAR(run.ring_flux, statics.ring_flux, 1e-6 * statics.ring_flux);
}

// The C-core benchmark's curve again, now under a winding's 50 Hz current
// (1 ms steps, the iron without eddy currents), peaking at the current I of
// the voltage-driven magnetostatic solve at 6e4 V: every step is the
// nonlinear static field of its current. The steps towards a peak cross the
// knee, where a Newton increment from below lands far up the curve and one
// from above falls short: the secant line search now runs those passes down
// to 5 % of the first directional derivative, and no step takes more than
// 5 passes (6 stopping at half, as before); MUMPS analyses the pattern once
// for all passes. Every step after the first starts from the predictor in
// the last step's factors (the first pass's increment without its
// factorisation) and may end by chord corrections in a pass's factors:
// now at most 4 Newton passes a step (4 at the zero crossings, 3 on the
// knee). The last step, the peak, has the flux linkage of the
// magnetostatic solve within 1e-6, and every step's flux linkage is the
// converged one of this road before the predictor and the corrections (to
// the Newton tolerance), against which a change of the steps' start or
// search is checked.
TEST(TransientCoils, SinusoidalCurrentAcrossTheKneeTakesAtMostFivePassesAStep)
{
    CoilCase ms;
    ms.code = "ms";
    ms.source = "Voltage";
    ms.value = "6e4";
    ms.around = kSaturatingIron;
    const CoilRun statics(ms);
    ASSERT_EQ(statics.status, 0) << statics.printed;
    ASSERT_GT(statics.resistance, 0.0) << statics.printed;
    EXPECT_EQ(statics.printed.find("coef:"), std::string::npos)
        << "the static solve left its Newton passes";

    CoilCase c;
    char drive[96];
    std::snprintf(drive, sizeof drive, "\"%.17g*sin(314.15926535897932*t)\"",
                  6e4 / statics.resistance);
    c.value = drive;
    c.v_type = "expression";
    c.dt = 1e-3;
    c.steps = 25;
    c.around = kSaturatingIron;
    const CoilRun run(c);
    ASSERT_EQ(run.status, 0) << run.printed;
    EXPECT_EQ(run.printed.find("Warning:"), std::string::npos);
    ASSERT_EQ(run.passes.size(), static_cast<std::size_t>(c.steps)) << run.printed;
    for (std::size_t k = 0; k < run.passes.size(); ++k)
        EXPECT_LE(run.passes[k], 4) << k + 1;
    const auto count = [&](const std::string& line) {
        int n = 0;
        for (std::size_t at = run.printed.find(line); at != std::string::npos;
             at = run.printed.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(" predictor (kept factors), error = "), c.steps - 1);
    EXPECT_GT(count(" correction after iteration "), 0);
    EXPECT_NE(run.printed.find("Secant Line Search - initial"), std::string::npos);
    // One analysis of the pattern serves every pass.
    EXPECT_NE(run.printed.find(" Nonlinear stepping: 1 symbolic analyses of the matrix"),
              std::string::npos);
    EXPECT_NEAR(run.ring_flux, statics.ring_flux, 1e-6 * statics.ring_flux);
    // The half period of steps 1 to 10 (Wb m, the next half its negative), as
    // this road gives them; a start on the searched line through the two
    // previous steps gave the same within 1.3e-6.
    const double earlier[] = {1.6583695814, 2.1974774631, 2.3686515250, 2.4332025486, 2.4504491088,
                              2.4332028204, 2.3686485640, 2.1974774610, 1.6583695823, 0.0};
    ASSERT_EQ(run.record_fluxes.size(), static_cast<std::size_t>(c.steps + 1));
    for (int k = 1; k <= c.steps; ++k) {
        const double f = earlier[(k - 1) % 10] * ((k - 1) / 10 % 2 == 0 ? 1.0 : -1.0);
        EXPECT_NEAR(run.record_fluxes[static_cast<std::size_t>(k)], f, 1e-5 * earlier[4]) << k;
    }
}

// The last pass and its error as a static nonlinear solve printed them
// (its Newton and its fixed-point lines).
std::pair<int, double> last_pass(const std::string& printed)
{
    std::pair<int, double> last{0, -1.0};
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        int k = 0;
        double e = 0.0;
        if (std::sscanf(line.c_str(), "nonlinear iteration %d, error = %lf", &k, &e) == 2 ||
            std::sscanf(line.c_str(), "before linesearch and coff(Ax-b) iteration %d, error = %lf",
                        &k, &e) == 2)
            last = {k, e};
    }
    return last;
}

// A static solve that ends above the tolerance says so: the ring in an
// iron of a knee far sharper than the mesh resolves (B 1.2 T at 10 A/m,
// 1.3 T at 1e5 A/m) at 7000 A leaves Newton for the fixed-point update
// and stops after 50 passes; it keeps its last field (status 0, an
// energy) and prints a "Warning:" line with the passes and the last
// printed error. The converged solves of the C-core curve print none.
// Mended: an unconverged solve was written like a converged one.
TEST(TransientCoils, UnconvergedStaticSolvePrintsAWarning)
{
    const std::string warning = "Warning: the nonlinear magnetostatic solve stopped after ";
    const std::string sharp =
        R"({"bh_curve": {"num": 4, "H": [0, 10, 20, 1e5], "B": [0, 1.2, 1.25, 1.3]}})";
    const struct {
        const char* current;
        const std::string& curve;
        bool converges;
    } rows[] = {{"6540.0", kSaturatingIron, true},
                {"7000.0", kSaturatingIron, true},
                {"7000.0", sharp, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.current) +
                     (row.converges ? " A, converging" : " A, sharp knee"));
        CoilCase c;
        c.code = "ms";
        c.value = row.current;
        c.around = row.curve;
        const CoilRun run(c);
        ASSERT_EQ(run.status, 0) << run.printed;
        EXPECT_GT(run.energy, 0.0);
        const auto [pass, error] = last_pass(run.printed);
        ASSERT_GT(pass, 0) << run.printed;
        const std::size_t at = run.printed.find(warning);
        if (row.converges) {
            EXPECT_LT(error, 1e-7);
            EXPECT_EQ(at, std::string::npos) << run.printed.substr(at);
            continue;
        }
        EXPECT_EQ(pass, 50);
        EXPECT_GT(error, 1e-7);
        ASSERT_NE(at, std::string::npos) << run.printed;
        int passes = 0;
        double printed_error = 0.0;
        ASSERT_EQ(std::sscanf(run.printed.c_str() + at + warning.size(),
                              "%d passes at the error %lf", &passes, &printed_error),
                  2);
        EXPECT_EQ(passes, 50);
        EXPECT_NEAR(printed_error, error, 1e-6 * error);
    }
}

// Newton solves the ring in the C-core curve's iron beyond the current of
// the 6e4 V coil: at 7000, 1e4 and 2e4 A to 1e-7 in at most 13 passes, the
// last quadratic, never falling back to the fixed-point update; at 7000 A
// the weak Ampere law of the air cells gives NI within 1 % (at 1 A, on
// the curve's initial slope, within 1e-3). Mended: a Newton step whose increment grew
// while the residual fell (3.1e-3 then 4.3e-3, the residual halved) was
// damped to a tenth and the next pass switched to the fixed-point
// update, which stopped after 50 passes at errors up to 2e-2.
TEST(TransientCoils, SaturatedStaticRingConvergesByNewtonAndFollowsAmpere)
{
    const struct {
        double current;
        double ampere; // the circulation's relative tolerance, 0: unchecked
    } rows[] = {{1.0, 1e-3}, {7000.0, 0.01}, {1e4, 0.0}, {2e4, 0.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.current);
        CoilCase c;
        c.code = "ms";
        char value[32];
        std::snprintf(value, sizeof value, "%.17g", row.current);
        c.value = value;
        c.around = kSaturatingIron;
        const CoilRun run(c);
        ASSERT_EQ(run.status, 0) << run.printed;
        EXPECT_EQ(run.printed.find("Warning:"), std::string::npos) << run.printed;
        if (row.ampere > 0.0) {
            EXPECT_NEAR(run.circulation / row.current, 1.0, row.ampere);
        }
        if (row.current < 10.0)
            continue; // the initial slope: two passes
        EXPECT_EQ(run.printed.find("coef: "), std::string::npos)
            << "fell back to the fixed-point update";
        std::vector<double> e;
        std::istringstream lines(run.printed);
        for (std::string line; std::getline(lines, line);) {
            int k = 0;
            double err = 0.0;
            if (std::sscanf(line.c_str(),
                            "before linesearch and coff(Ax-b) iteration %d, error = %lf", &k,
                            &err) == 2)
                e.push_back(err);
        }
        ASSERT_GE(e.size(), 3u) << run.printed;
        EXPECT_LE(e.size(), 13u);
        EXPECT_LT(e.back(), 1e-7);
        // Quadratic: the relative increment sqrt(e) of the last pass
        // against the one before.
        EXPECT_LE(std::sqrt(e.back()), 30.0 * e[e.size() - 2]);
    }
}
