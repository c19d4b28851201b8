// Steady and transient heat conduction through their entries, against
// closed-form answers. The steady bar cases vary along x only, where P1
// elements are exact at the nodes, so their tolerances only cover rounding.
#include "support/mesh_fixtures.h"
#include "support/prbmsh_file.h"
#include "temp_folder.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_HeatConductionSteady.h"
#include "fem2d_HeatConductionSteady_ms.h"
#include "fem2d_HeatConductionTransient.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_LinkObj.h"
#include "fem2d_MasterRef.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include "both_roads.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

// The sum of a link's coefficients: its value is that times the one cut's
// value, with the sign of the edge's orientation across the cut.
double link_coefficients(const fem2d_LinkObj& link)
{
    double sum = 0.0;
    for (int k = 0; k < link.n_link; ++k)
        sum += link.coefficients[k];
    return sum;
}

constexpr int kHeatSource = 13;

// Relative tolerance of nodally exact answers: rounding in the assembly and
// the direct solve of a small well-conditioned system.
constexpr double kNodalExact = 1e-10;

// One heat problem on an in-memory rectangle of one material, with a
// solution list of one record, solved with MUMPS. Case files go to a
// temporary folder.
class HeatRun {
public:
    HeatRun(int problem_type, std::unique_ptr<Fem2d_Mesh> m)
        : mesh(std::move(m)), sys(0, (folder.path() / "bar").string().c_str())
    {
        sys.problem_type = problem_type;
        sys.use_direct_solver = true;
        sys.solver_method = 0;
        sys.bndcd_list = new fem2d_BndcdList();
        sys.solution_list = new fem2d_SolutionList();
        sys.solution_list->first = sys.solution_list->last = new fem2d_Solution();
        material = std::make_unique<fem_Material>(2);
        material->set_thermal_conductivity(1.0);
        add_domains(*mesh, {DomainSpec(1, material.get())});
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->domain_index = 1;
        bind_domains(*mesh);
    }

    void source(double q)
    {
        sources.push_back(std::make_unique<fem_Source>(2));
        sources.back()->set_type(kHeatSource);
        sources.back()->set_value(q);
        mesh->domains->get_domain_by_id(1)->set_source(sources.back().get());
    }

    void dirichlet(int reference, double value)
    {
        auto* d = new fem2d_Dirichlet();
        d->id = reference;
        d->set_value(value);
        sys.bndcd_list->add_dirichlet(d);
    }

    fem2d_Line* line(int reference)
    {
        if (!mesh->lines)
            fem2d_LineList::build_line_list(mesh.get());
        for (fem2d_Line* l = mesh->lines->head; l; l = l->next)
            if (l->id == reference)
                return l;
        ADD_FAILURE() << "no line " << reference;
        return nullptr;
    }

    void flux(int reference, double q)
    {
        auto* f = new fem2d_Neumann();
        f->id = reference;
        f->set_value(q);
        sys.bndcd_list->add_neumann(f);
        line(reference)->neumann = f;
    }

    void convection(int reference, double h, double ambient)
    {
        auto* r = new fem2d_Mixed();
        r->id = reference;
        r->set_neumann_value(h);
        r->set_dirichlet_value(ambient);
        sys.bndcd_list->add_mixed(r);
        line(reference)->mixed = r;
    }

    // max over the points of |values[id] - exact(x, y)|.
    double max_error(const double* values, const std::function<double(double, double)>& exact) const
    {
        double e = 0.0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            e = std::max(e, std::fabs(values[p->id] - exact(p->x, p->y)));
        return e;
    }

    std::vector<fem2d_Solution*> records() const
    {
        std::vector<fem2d_Solution*> out;
        for (fem2d_Solution* s = sys.solution_list->first; s; s = s->next)
            out.push_back(s);
        return out;
    }

    ombrelix_test::TempFolder folder;
    std::unique_ptr<Fem2d_Mesh> mesh;
    std::unique_ptr<fem_Material> material;
    std::vector<std::unique_ptr<fem_Source>> sources;
    Fem2d_Sys sys; // after the mesh: its solutions free the arrays the mesh points at
};

// A rank test's field and output.
struct Solved {
    std::vector<double> values;
    std::string out;
};

int run_steady(HeatRun& run, std::string* out = nullptr)
{
    fem2d_HeatConductionSteady heat;
    testing::internal::CaptureStdout();
    const int status = heat.fem2d_heatsteady(&run.sys, run.mesh.get());
    const std::string text = testing::internal::GetCapturedStdout();
    if (out)
        *out = text;
    return status;
}

int run_transient(HeatRun& run, std::string* out = nullptr)
{
    fem2d_HeatConductionTransient heat;
    testing::internal::CaptureStdout();
    const int status = heat.fem2d_transient_heat(&run.sys, run.mesh.get());
    const std::string text = testing::internal::GetCapturedStdout();
    if (out)
        *out = text;
    return status;
}

} // namespace

// --- steady ---------------------------------------------------------------------

TEST(HeatSteady, BarCasesThroughTheEntry)
{
    struct Case {
        const char* name;
        double k;
        std::function<void(HeatRun&)> set_up;
        std::function<double(double)> exact;
        double scale;
    };
    const double L = 0.4;
    const std::vector<Case> cases = {
        {"Dirichlet ends", 45.0,
         [](HeatRun& r) {
             r.dirichlet(kLeft, 300.0);
             r.dirichlet(kRight, 350.0);
         },
         [&](double x) { return 300.0 + 50.0 * x / L; }, 350.0},
        {"uniform source", 2.0,
         [](HeatRun& r) {
             r.source(5e4);
             r.dirichlet(kLeft, 0.0);
             r.dirichlet(kRight, 0.0);
         },
         [&](double x) { return 5e4 * x * (L - x) / (2.0 * 2.0); }, 5e4 * L * L / 16.0},
        {"flux end", 15.0,
         [](HeatRun& r) {
             r.dirichlet(kLeft, 20.0);
             r.flux(kRight, 2e3);
         },
         [&](double x) { return 20.0 + 2e3 * x / 15.0; }, 20.0 + 2e3 * L / 15.0},
        {"convection end", 10.0,
         [](HeatRun& r) {
             r.dirichlet(kLeft, 400.0);
             r.convection(kRight, 25.0, 290.0);
         },
         [&](double x) { return 400.0 - 25.0 * (400.0 - 290.0) / (10.0 + 25.0 * L) * x; }, 400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeatRun run(11, make_rectangle(8, 2, 0.0, 0.0, L, 0.1));
        run.material->set_thermal_conductivity(c.k);
        c.set_up(run);
        ASSERT_EQ(run_steady(run), 0);
        const fem2d_Solution* s = run.sys.solution_list->first;
        ASSERT_NE(s->nodal_values, nullptr);
        EXPECT_EQ(run.mesh->points->solution, s->nodal_values);
        EXPECT_LT(run.max_error(s->nodal_values, [&](double x, double) { return c.exact(x); }),
                  kNodalExact * c.scale);
    }
}

TEST(HeatSteady, AxisymmetricShellCasesThroughTheEntry)
{
    // The shell 1 <= r <= 2 about the axis, loaded only along r: r k T' is
    // the heat that crosses radius r, so each case has a closed form. The
    // loads weigh by the radius as the conduction does; P1 on 40 cells is
    // exact to about 1e-5 of the scale.
    struct Case {
        const char* name;
        std::function<void(HeatRun&)> set_up;
        std::function<double(double)> exact;
        double scale;
    };
    const double k = 2.0, Q = 1e3, q = 500.0, h = 25.0, ambient = 290.0, T1 = 400.0;
    const double lift = Q * 3.0 / (4.0 * k * std::log(2.0));
    const double slope = -h * (T1 - ambient) / (k / 2.0 + h * std::log(2.0));
    const std::vector<Case> cases = {
        {"source, both faces at 0",
         [&](HeatRun& r) {
             r.source(Q);
             r.dirichlet(kLeft, 0.0);
             r.dirichlet(kRight, 0.0);
         },
         [&](double x) { return -Q * x * x / (4.0 * k) + lift * std::log(x) + Q / (4.0 * k); },
         60.0},
        {"the same loss on every point",
         [&](HeatRun& r) {
             for (fem2d_Point* p = r.mesh->points->head; p; p = p->next)
                 p->point_loss = Q;
             r.dirichlet(kLeft, 0.0);
             r.dirichlet(kRight, 0.0);
         },
         [&](double x) { return -Q * x * x / (4.0 * k) + lift * std::log(x) + Q / (4.0 * k); },
         60.0},
        {"flux into the outer face",
         [&](HeatRun& r) {
             r.dirichlet(kLeft, T1);
             r.flux(kRight, q);
         },
         [&](double x) { return T1 + 2.0 * q / k * std::log(x); }, T1},
        {"convection from the outer face",
         [&](HeatRun& r) {
             r.dirichlet(kLeft, T1);
             r.convection(kRight, h, ambient);
         },
         [&](double x) { return T1 + slope * std::log(x); }, T1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeatRun run(11, make_rectangle(40, 2, 1.0, 0.0, 2.0, 0.1));
        run.sys.axisymmetric = true;
        run.material->set_thermal_conductivity(k);
        c.set_up(run);
        ASSERT_EQ(run_steady(run), 0);
        const fem2d_Solution* s = run.sys.solution_list->first;
        EXPECT_LT(run.max_error(s->nodal_values, [&](double x, double) { return c.exact(x); }),
                  1e-4 * c.scale);
    }
}

namespace {

// A conductivity tensor whose scalar value is 0 (the element's tensor form):
// kx along x, ky along y.
void tensor_conductivity(HeatRun& r, double kx, double ky)
{
    r.material->set_thermal_conductivity(0.0);
    r.material->set_anisotropic();
    r.material->thermal_conductivity_tensor[0][0] = kx;
    r.material->thermal_conductivity_tensor[1][1] = ky;
    r.material->thermal_conductivity_tensor[2][2] = ky;
}

} // namespace

// The steady temperature under mpirun: every rank assembles the stiffness
// of its own triangles (with convection's edge terms; a conductivity
// tensor's too), rank 0 forming the right-hand side (fixed temperatures, a
// source, a flux end, convection on a side that meets a fixed end, a
// coupled stage's point losses). Each agrees with rank 0's road to 1e-10.
TEST(DistributedPasses, SteadyHeatGivesRankZerosAnswer)
{
    const struct {
        const char* name;
        bool spreads;
        std::function<void(HeatRun&)> set_up;
    } cases[] = {
        {"fixed ends", true,
         [](HeatRun& r) {
             r.dirichlet(kLeft, 300.0);
             r.dirichlet(kRight, 350.0);
         }},
        {"source", true,
         [](HeatRun& r) {
             r.source(5e4);
             r.dirichlet(kLeft, 0.0);
             r.dirichlet(kRight, 0.0);
         }},
        {"flux end", true,
         [](HeatRun& r) {
             r.dirichlet(kLeft, 20.0);
             r.flux(kRight, 2e3);
         }},
        {"convection side", true,
         [](HeatRun& r) {
             r.dirichlet(kLeft, 400.0);
             r.convection(kTop, 25.0, 290.0);
         }},
        {"point losses", true,
         [](HeatRun& r) {
             r.dirichlet(kLeft, 300.0);
             r.dirichlet(kRight, 300.0);
             r.mesh->points->head->next->point_loss = 1e6;
         }},
        // The tensor's x and y weights kept apart: a flux end and a source
        // below a fixed top, and a fixed end beside a convection side.
        {"a tensor, flux end and source", true,
         [](HeatRun& r) {
             tensor_conductivity(r, 15.0, 40.0);
             r.source(5e4);
             r.dirichlet(kTop, 300.0);
             r.flux(kRight, 2e3);
         }},
        {"a tensor, convection side", true,
         [](HeatRun& r) {
             tensor_conductivity(r, 15.0, 40.0);
             r.dirichlet(kLeft, 400.0);
             r.convection(kTop, 25.0, 290.0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&c] {
            HeatRun heat(11, make_rectangle(8, 4, 0.0, 0.0, 0.4, 0.1));
            heat.material->set_thermal_conductivity(15.0);
            c.set_up(heat);
            Solved r;
            EXPECT_EQ(run_steady(heat, &r.out), 0);
            const fem2d_Solution* s = heat.sys.solution_list->first;
            r.values.assign(s->nodal_values, s->nodal_values + heat.mesh->points->count);
            return r;
        };
        test_support::expect_roads_agree(run, c.spreads);
    }
}

// The transient temperature under mpirun: every rank assembles its own
// triangles of K + C / dt, factorised at the first step and substituted at
// the others, rank 0 forming the loads and C T(n) through the ranks: fixed
// ends with a source, planar and about the axis; a flux end with a coupled
// stage's losses; convection on a side that meets a fixed end, about the
// axis. Every record agrees with rank 0's road to 1e-10.
TEST(DistributedPasses, TransientHeatGivesRankZerosAnswer)
{
    const auto heated = [](HeatRun& r) {
        r.source(5e4);
        r.dirichlet(kLeft, 300.0);
        r.dirichlet(kRight, 350.0);
    };
    const struct {
        const char* name;
        bool spreads, axisymmetric;
        std::function<void(HeatRun&)> set_up;
    } cases[] = {
        {"source", true, false, heated},
        {"source about the axis", true, true, heated},
        {"flux end, point losses", true, false,
         [](HeatRun& r) {
             r.dirichlet(kLeft, 300.0);
             r.flux(kRight, 2e3);
             r.mesh->points->head->next->point_loss = 1e6;
         }},
        {"convection side about the axis", true, true,
         [](HeatRun& r) {
             r.dirichlet(kLeft, 400.0);
             r.convection(kTop, 25.0, 290.0);
         }},
        {"a tensor, convection side about the axis", true, true,
         [](HeatRun& r) {
             tensor_conductivity(r, 15.0, 40.0);
             r.dirichlet(kLeft, 400.0);
             r.convection(kTop, 25.0, 290.0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&c] {
            const double x0 = c.axisymmetric ? 0.2 : 0.0;
            HeatRun heat(12, make_rectangle(8, 2, x0, 0.0, x0 + 0.4, 0.1));
            heat.sys.axisymmetric = c.axisymmetric;
            heat.material->set_thermal_conductivity(15.0);
            heat.material->set_density(1000.0);
            heat.material->set_heat_capacity(100.0);
            heat.sys.time_step = 20.0;
            heat.sys.num_time_steps = 4;
            heat.sys.initial_value = 320.0;
            c.set_up(heat);
            Solved r; // every record's temperatures, one after the other
            EXPECT_EQ(run_transient(heat, &r.out), 0);
            for (const fem2d_Solution* s : heat.records())
                r.values.insert(r.values.end(), s->nodal_values,
                                s->nodal_values + heat.mesh->points->count);
            return r;
        };
        test_support::expect_roads_agree(run, c.spreads);
    }
}

TEST(HeatSteady, AntiPeriodicPairThroughTheEntry)
{
    // [0, 2] with k1 | k2 split at x = 1, held at V on x = 1, T(0) = -T(2)
    // and k1 T'(0) = -k2 T'(2): T(0) = V (k1 - k2) / (k1 + k2), linear on
    // each side. The entry assigns the pair's references itself.
    const double k1 = 1.0, k2 = 3.0, V = 8.0;
    HeatRun run(11, make_rectangle(8, 2, 0.0, 0.0, 2.0, 0.5));
    fem_Material right(2);
    right.set_thermal_conductivity(k2);
    run.material->set_thermal_conductivity(k1);
    add_domains(*run.mesh, {DomainSpec(1, run.material.get()), DomainSpec(2, &right)});
    for (fem2d_Triangle* t = run.mesh->triangles->head; t; t = t->next)
        t->domain_index = (t->points[0]->x + t->points[1]->x + t->points[2]->x) / 3.0 < 1.0 ? 1 : 2;
    bind_domains(*run.mesh);
    constexpr int kMiddle = 7;
    tag_edges(
        *run.mesh, [](double x, double) { return std::fabs(x - 1.0) < 1e-12; }, kMiddle);
    run.dirichlet(kMiddle, V);
    auto* pair = new fem2d_MtchBndr();
    pair->set_name("pair");
    pair->set_master(new fem2d_MasterRef);
    pair->master->id = kLeft;
    pair->set_slave(new fem2d_SlaveRef);
    pair->slave->id = kRight;
    pair->set_sign(-1.0);
    run.sys.bndcd_list->add_matching(pair);
    for (fem2d_Point* p = run.mesh->points->head; p; p = p->next) // each side owns its corners
        p->reference = p->x == 0.0 ? kLeft : (p->x == 2.0 ? kRight : 0);
    testing::internal::CaptureStdout();
    pair->match_boundaries(run.mesh.get());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(run_steady(run), 0);
    const double t0 = V * (k1 - k2) / (k1 + k2);
    auto exact = [&](double x, double) {
        return x < 1.0 ? t0 + (V - t0) * x : V + (-t0 - V) * (x - 1.0);
    };
    EXPECT_LT(run.max_error(run.sys.solution_list->first->nodal_values, exact), kNodalExact * V);
}

TEST(HeatSteady, ParametricRunChainsOneRecordPerSample)
{
    // The heat source swept over 0, 1e4, 2e4: each record peaks at
    // Q L^2 / (8 k), for both classes (the variant keeps a record per sample
    // too, rather than writing every sample into the head record).
    const double L = 0.2, k = 2.0;
    for (bool variant : {false, true}) {
        SCOPED_TRACE(variant ? "_ms" : "steady");
        HeatRun run(11, make_rectangle(8, 2, 0.0, 0.0, L, 0.05));
        run.material->set_thermal_conductivity(k);
        run.source(0.0);
        run.dirichlet(kLeft, 0.0);
        run.dirichlet(kRight, 0.0);
        auto* q = new fem_Param();
        q->set_name("q");
        q->set_min(0.0);
        q->set_max(2e4);
        q->set_num_samples(3);
        q->sampling("equal-spaced", nullptr, 0);
        q->is_bound = true;
        q->value_ptr = &run.sources.back()->scalar_value;
        run.sys.parameters.push_back(q);
        testing::internal::CaptureStdout();
        const int status =
            variant ? fem2d_HeatConductionSteady_ms().parametric_analysis(&run.sys, run.mesh.get())
                    : fem2d_HeatConductionSteady().parametric_analysis(&run.sys, run.mesh.get());
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0);
        const auto records = run.records();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(run.sys.solution_list->last, records[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(records[i]->sample, i);
            const double peak = 1e4 * i * L * L / (8.0 * k);
            EXPECT_NEAR(records[i]->nodal_values[4], peak, kNodalExact * 1e4 * L * L / k)
                << "sample " << i;
        }
        std::size_t count = 0;
        for (std::size_t at = out.find("Solving with parameters: \n"); at != std::string::npos;
             at = out.find("Solving with parameters: \n", at + 1))
            ++count;
        EXPECT_EQ(count, 3u);
    }
}

TEST(HeatSteady, MotorApplicationReportsTheHighestNodalTemperature)
{
    // Peak of the heated bar at mid-length: T0 + Q L^2 / (8 k).
    const double L = 0.2, k = 2.0, Q = 5e4, T0 = 320.0;
    HeatRun run(11, make_rectangle(8, 2, 0.0, 0.0, L, 0.05));
    run.material->set_thermal_conductivity(k);
    run.source(Q);
    run.dirichlet(kLeft, T0);
    run.dirichlet(kRight, T0);
    fem2d_HeatConductionSteady heat;
    testing::internal::CaptureStdout();
    const double max = heat.fem2d_heatsteady_motorAPP(&run.sys, run.mesh.get());
    const std::string out = testing::internal::GetCapturedStdout();
    const double peak = T0 + Q * L * L / (8.0 * k);
    EXPECT_NEAR(max, peak, kNodalExact * peak);
    char line[256];
    std::snprintf(line, sizeof line, "Maximum temprature : %e K\n", max);
    EXPECT_NE(out.find(line), std::string::npos) << out;

    // All temperatures below 0: the maximum reported is 0.
    HeatRun cold(11, make_rectangle(4, 1, 0.0, 0.0, L, 0.05));
    cold.dirichlet(kLeft, -10.0);
    cold.dirichlet(kRight, -5.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fem2d_HeatConductionSteady().fem2d_heatsteady_motorAPP(&cold.sys, cold.mesh.get()),
              0.0);
    testing::internal::GetCapturedStdout();
}

TEST(HeatSteady, WrongProblemTypeThrowsBeforeTouchingTheMesh)
{
    HeatRun run(12, make_rectangle(2, 1));
    run.dirichlet(kLeft, 1.0);
    fem2d_HeatConductionSteady heat;
    testing::internal::CaptureStdout();
    try {
        heat.fem2d_heatsteady(&run.sys, run.mesh.get());
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 1);
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.message, "Heat conduction solver: problem definition incompatible");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(heat.sys, &run.sys);
    EXPECT_EQ(run.sys.solution_list->first->nodal_values, nullptr); // nothing allocated
}

// The dual (heat-flux function) path of each class on a bar held at T1 and
// T2 on its ends, the sides insulated: q = k (T1 - T2) / L along the bar,
// so the link unknown is the total flux Q = q w and the energy
// 1/2 int |q|^2 / k equals the primal 1/2 int k |grad T|^2 =
// 1/2 k (T1 - T2)^2 w / L. Both fields are exact in P1 here.
TEST(HeatDual, BarFluxFunctionCarriesTheTotalFluxWithThePrimalEnergy)
{
    const double L = 0.4, w = 0.1, k = 45.0, T1 = 400.0, T2 = 300.0;
    const double Q = k * (T1 - T2) / L * w;
    const double energy = 0.5 * k * (T1 - T2) * (T1 - T2) * w / L;
    enum class Entry { kSteady, kSteadyMs, kTransient };
    struct Case {
        const char* name;
        Entry entry;
        bool neumann_sides; // explicit zero-flux entries, else the outer boundary
    };
    const Case cases[] = {{"steady, outer sides", Entry::kSteady, false},
                          {"steady, Neumann sides", Entry::kSteady, true},
                          {"_ms", Entry::kSteadyMs, false},
                          {"transient", Entry::kTransient, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeatRun run(c.entry == Entry::kTransient ? 12 : 11, make_rectangle(8, 4, 0.0, 0.0, L, w));
        run.material->set_thermal_conductivity(k);
        run.material->set_heat_capacity(500.0); // the transient class's formulation-1 property
        for (fem2d_Edge* e = run.mesh->edges->head; e; e = e->next) {
            const int side = e->reference;
            e->reference = side == kLeft ? 1 : side == kRight ? 2 : 0;
            if (c.neumann_sides && (side == kTop || side == kBottom))
                e->reference = side == kTop ? 3 : 4;
        }
        run.dirichlet(1, T1);
        run.dirichlet(2, T2);
        run.sys.bndcd_list->num_dirichlet = 2;
        if (c.neumann_sides)
            for (int id : {3, 4}) {
                auto* n = new fem2d_Neumann();
                n->id = id; // zero flux
                run.sys.bndcd_list->add_neumann(n);
                ++run.sys.bndcd_list->num_neumann;
            }
        const std::string dual = (run.folder.path() / "bar_dual_solution").string();
        std::snprintf(run.sys.dual_solution_name, sizeof run.sys.dual_solution_name, "%s",
                      dual.c_str());
        // The field files of the dual post-processing read the mesh file back.
        result_fixtures::write_prbmsh(run.sys, *run.mesh, (run.folder.path() / "bar").string());
        run.sys.formulation = c.entry == Entry::kSteady ? 2 : 1;
        run.sys.max_iterations = 10000;
        run.sys.tolerance = 1e-12;
        ombrelix_test::WorkingFolder cwd(run.folder.path()); // the link code's diagnostic mesh
        testing::internal::CaptureStdout();
        int status = -1;
        std::string error;
        try {
            if (c.entry == Entry::kSteady) {
                fem2d_HeatConductionSteady heat;
                status = heat.fem2d_heatsteady(&run.sys, run.mesh.get());
            } else if (c.entry == Entry::kSteadyMs) {
                fem2d_HeatConductionSteady_ms heat;
                status = heat.fem2d_heatsteady_ms(&run.sys, run.mesh.get());
            } else {
                run.sys.time_step = 1.0;
                fem2d_HeatConductionTransient heat;
                status = heat.fem2d_transient_heat(&run.sys, run.mesh.get());
            }
        } catch (const yExceptionBase& e) {
            error = std::to_string(e.type) + " " + std::to_string(e.code) + " " + e.message;
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, "");
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(run.sys.use_direct_solver); // the dual system is always iterative
        EXPECT_TRUE(std::filesystem::exists(run.sys.dual_solution_name));
        // The domains keep the dual energy unless the post-processing's
        // energy derivative reuses them (_ms and transient).
        if (c.entry == Entry::kSteady) {
            double total = 0.0;
            for (const fem2d_Domain* d = run.mesh->domains->head; d; d = d->next)
                total += d->energy;
            // CG to a relative residual of 1e-12 on a system exact in P1.
            EXPECT_NEAR(total, energy, 1e-8 * energy);
        }
        int linked = 0;
        for (const fem2d_Edge* e = run.mesh->edges->head; e; e = e->next)
            if (e->link_obj) {
                ++linked;
                // the cut carries +Q
                EXPECT_NEAR(e->link_obj->value, link_coefficients(*e->link_obj) * Q, 1e-8 * Q);
            }
        EXPECT_GT(linked, 0);
        // The _ms variant and the transient class add the two-form error file
        // to the field files of the dual path.
        int sol_files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(run.folder.path()))
            sol_files += entry.path().extension() == ".sol";
        EXPECT_EQ(sol_files > 0, c.entry != Entry::kSteady);
    }
}

// --- transient --------------------------------------------------------------------

TEST(HeatTransient, OneStepOfAnInsulatedHeatedBodyMatchesHandAlgebra)
{
    // No boundary term: K 1 = 0, and the load of a source (or of the same
    // loss on every point) is Q times the row sums of C / (rho c), so a
    // uniform T stays uniform and backward Euler gives T1 = T0 + Q dt /
    // (rho c) exactly at every node, planar or about the axis (where the
    // load and C both weigh by the radius). Starting at T0 = 350 (not 300)
    // shows the step starts from the initial value. A second step through
    // the Jacobi-scaled CG shows the stepping matrix is rebuilt every step
    // (that solver scales it in place); its relative residual 1e-13 bounds
    // the error (5e-9 on the shell about the axis).
    const double rho = 7800.0, c = 460.0, Q = 2e6, dt = 5.0, T0 = 350.0;
    for (int variant = 0; variant < 8; ++variant) {
        const bool direct = (variant & 1) == 0, axisymmetric = (variant & 2) != 0,
                   losses = (variant & 4) != 0;
        SCOPED_TRACE(std::string(direct ? "direct" : "iterative") +
                     (axisymmetric ? ", axisymmetric" : "") +
                     (losses ? ", point losses" : ", source"));
        const double x0 = axisymmetric ? 1.0 : 0.0;
        HeatRun run(12, make_rectangle(3, 2, x0, 0.0, x0 + 0.3, 0.2));
        run.sys.axisymmetric = axisymmetric;
        run.material->set_thermal_conductivity(45.0);
        run.material->set_density(rho);
        run.material->set_heat_capacity(c);
        if (losses) {
            for (fem2d_Point* p = run.mesh->points->head; p; p = p->next)
                p->point_loss = Q;
        } else {
            run.source(Q);
        }
        run.sys.use_direct_solver = direct;
        run.sys.tolerance = 1e-13;
        run.sys.max_iterations = 1000;
        run.sys.time_step = dt;
        run.sys.num_time_steps = 2;
        run.sys.initial_value = T0;
        ASSERT_EQ(run_transient(run), 0);
        const auto records = run.records();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(run.sys.solution_list->last, records[2]);
        const double tolerance = direct ? kNodalExact : 1e-8;
        for (int j = 0; j < 3; ++j) {
            const double Tj = T0 + j * Q * dt / (rho * c);
            EXPECT_LT(run.max_error(records[j]->nodal_values, [&](double, double) { return Tj; }),
                      tolerance * Tj)
                << "record " << j;
        }
    }
}

TEST(HeatTransient, RecordsAndFilesPerStep)
{
    HeatRun run(12, make_rectangle(4, 1, 0.0, 0.0, 1.0, 0.25));
    run.material->set_density(1.0);
    run.material->set_heat_capacity(1.0);
    run.dirichlet(kLeft, 10.0);
    run.sys.time_step = 0.1;
    run.sys.initial_value = 0.0;
    for (int steps : {3, 0}) { // the second run replaces the first one's records
        SCOPED_TRACE(steps);
        run.sys.num_time_steps = steps;
        std::string out;
        ASSERT_EQ(run_transient(run, &out), 0);
        const auto records = run.records();
        ASSERT_EQ(records.size(), static_cast<std::size_t>(steps + 1)); // no stray zero record
        EXPECT_EQ(run.sys.solution_list->last, records.back());
        for (int i = 0; i <= steps; ++i) {
            EXPECT_EQ(records[i]->sample, i);
            EXPECT_EQ(
                std::filesystem::exists(run.folder.path() / ("bar_" + std::to_string(i) + ".vtk")),
                i > 0);
        }
        EXPECT_EQ(out.find(" step = " + std::to_string(steps + 1)), std::string::npos);
        // The fixed end keeps its value in every record.
        for (const fem2d_Solution* s : records)
            EXPECT_EQ(s->nodal_values[0], 10.0);
    }
}

TEST(HeatTransient, SlabMidPlaneFollowsTheSeriesSolution)
{
    // Slab of thickness L at Ti, both faces held at Ts from t = 0:
    // theta(L/2, t) = sum 4/((2n+1) pi) (-1)^n exp(-(2n+1)^2 pi^2 a t / L^2).
    // h = L/40 and dt = 1/400 of the diffusion time L^2/a keep the
    // discretisation error (O(h^2 + dt)) well under 1 % of Ts - Ti. A shell
    // 100 L from the symmetry axis of an axisymmetric problem is the same
    // slab to within its curvature (the heat capacity weighs by the radius
    // as the conduction does).
    const double L = 0.1, k = 50.0, rho = 8000.0, c = 500.0, Ti = 300.0, Ts = 400.0;
    const double a = k / (rho * c), tau = L * L / a, dt = tau / 400.0;
    const int steps = 60;
    for (const bool axisymmetric : {false, true}) {
        SCOPED_TRACE(axisymmetric ? "shell about the axis" : "planar");
        const double x0 = axisymmetric ? 100.0 * L : 0.0;
        HeatRun run(12, make_rectangle(40, 1, x0, 0.0, x0 + L, L / 40.0));
        run.sys.axisymmetric = axisymmetric;
        run.material->set_thermal_conductivity(k);
        run.material->set_density(rho);
        run.material->set_heat_capacity(c);
        run.dirichlet(kLeft, Ts);
        run.dirichlet(kRight, Ts);
        run.sys.time_step = dt;
        run.sys.num_time_steps = steps;
        run.sys.initial_value = Ti;
        ASSERT_EQ(run_transient(run), 0);
        const auto records = run.records();
        ASSERT_EQ(records.size(), static_cast<std::size_t>(steps + 1));
        int mid = -1;
        for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
            if (std::fabs(p->x - x0 - L / 2) < 1e-12 && p->y == 0.0)
                mid = p->id;
        ASSERT_GE(mid, 0);
        for (int j : {20, 40, 60}) {
            const double t = j * dt;
            double theta = 0.0;
            for (int n = 0; n < 50; ++n) {
                const double m = 2 * n + 1;
                theta += 4.0 / (m * std::numbers::pi) * (n % 2 ? -1.0 : 1.0) *
                         std::exp(-m * m * std::numbers::pi * std::numbers::pi * a * t / (L * L));
            }
            const double exact = Ts + (Ti - Ts) * theta;
            EXPECT_NEAR(records[j]->nodal_values[mid], exact, 0.01 * (Ts - Ti)) << "t = " << t;
        }
    }
}

TEST(HeatTransient, LongTimeLimitIsTheSteadyResult)
{
    // Heated bar with fixed ends: after many diffusion times the backward
    // Euler state equals the steady field (exact at the nodes); residual
    // decay after 30 steps of 10 diffusion times is far below rounding.
    const double L = 0.2, k = 2.0, Q = 5e4, rho = 1000.0, c = 100.0;
    auto set_up = [&](HeatRun& r) {
        r.material->set_thermal_conductivity(k);
        r.material->set_density(rho);
        r.material->set_heat_capacity(c);
        r.source(Q);
        r.dirichlet(kLeft, 300.0);
        r.dirichlet(kRight, 300.0);
    };
    HeatRun transient(12, make_rectangle(8, 2, 0.0, 0.0, L, 0.05));
    set_up(transient);
    transient.sys.time_step = 10.0 * L * L * rho * c / k;
    transient.sys.num_time_steps = 30;
    transient.sys.initial_value = 500.0;
    ASSERT_EQ(run_transient(transient), 0);
    HeatRun steady(11, make_rectangle(8, 2, 0.0, 0.0, L, 0.05));
    set_up(steady);
    ASSERT_EQ(run_steady(steady), 0);
    const double* last = transient.sys.solution_list->last->nodal_values;
    const double* reference = steady.sys.solution_list->first->nodal_values;
    for (const fem2d_Point* p = steady.mesh->points->head; p; p = p->next)
        EXPECT_NEAR(last[p->id], reference[p->id], 1e-8 * 600.0) << "point " << p->id;
    EXPECT_NEAR(reference[4], 300.0 + Q * L * L / (8.0 * k),
                kNodalExact * 600.0); // mid-length node
}

// The transient numbers no periodic slave: a pair is refused by the entry,
// naming the problem code, before anything is allocated.
TEST(HeatTransient, PeriodicPairIsRefusedNamingTheCode)
{
    for (const int formulation : {0, 1, 2}) {
        SCOPED_TRACE(formulation);
        HeatRun run(12, make_rectangle(2, 1));
        run.sys.formulation = formulation;
        auto* pair = new fem2d_MtchBndr();
        pair->set_name("sides");
        pair->set_master(new fem2d_MasterRef);
        pair->master->id = kLeft;
        pair->set_slave(new fem2d_SlaveRef);
        pair->slave->id = kRight;
        run.sys.bndcd_list->add_matching(pair);
        try {
            run_transient(run);
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 0);
            EXPECT_EQ(e.message,
                      "Heat Transient solver: a \"hct\" problem takes no periodic or anti-periodic "
                      "pair (\"matching_boundary\")");
        }
        EXPECT_EQ(run.sys.solution_list->first->nodal_values, nullptr);
    }
}

TEST(HeatTransient, WrongProblemTypeReturnsOneWithItsLine)
{
    HeatRun run(11, make_rectangle(2, 1));
    std::string out;
    EXPECT_EQ(run_transient(run, &out), 1);
    EXPECT_EQ(out, " Heat Transient solver: problem definition incompatible\n");
    EXPECT_EQ(run.sys.solution_list->first->nodal_values, nullptr);
}
