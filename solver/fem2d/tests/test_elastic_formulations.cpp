// Plane elasticity through its entries, against closed-form answers: a
// plate under uniform traction (a linear field that P1 reproduces at the
// nodes) and a slender cantilever against beam theory.
#include "support/mesh_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ISolverContext.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_ElasticDynamicTransient.h"
#include "fem2d_ElasticStationary.h"
#include "fem2d_ForcedVibration.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_DistributedSystem.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "null_progress.h"
#include "yException2D.h"
#include "yExceptionLib.h"

#include "formulations/detail/spread_elastic.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "both_roads.h"
#include "temp_folder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr int kSurfaceTraction = 15;
constexpr int kBodyForce = 16;

// One elastic problem on a rectangle of one material, one solution record.
class ElasticRun {
public:
    ElasticRun(int problem_type, std::unique_ptr<Fem2d_Mesh> m, double E, double nu)
        : mesh(std::move(m)), sys(0, "plate")
    {
        sys.problem_type = problem_type;
        sys.use_direct_solver = true;
        sys.solver_method = 0;
        sys.bndcd_list = new fem2d_BndcdList();
        sys.solution_list = new fem2d_SolutionList();
        sys.solution_list->first = sys.solution_list->last = new fem2d_Solution();
        material = std::make_unique<fem_Material>(2);
        material->set_youngs_modulus(E);
        material->set_poissons_ratio(nu);
        add_domains(*mesh, {DomainSpec(1, material.get())});
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            t->domain_index = 1;
        bind_domains(*mesh);
    }

    // Fixed displacement 0 of the given components on a boundary.
    void fix(int reference, std::initializer_list<int> components)
    {
        auto* d = new fem2d_Dirichlet();
        d->id = reference;
        for (int c : components)
            d->set_component_value(0.0, c);
        sys.bndcd_list->add_dirichlet(d);
    }

    void traction(int reference, double tx, double ty)
    {
        if (!mesh->lines)
            fem2d_LineList::build_line_list(mesh.get());
        sources.push_back(std::make_unique<fem_Source>(2));
        fem_Source* s = sources.back().get();
        s->set_type(kSurfaceTraction);
        s->set_value(0, tx);
        s->set_value(1, ty);
        for (fem2d_Line* l = mesh->lines->head; l; l = l->next)
            if (l->id == reference)
                l->source = s;
    }

    int run(std::string* out = nullptr)
    {
        return call(
            [](Fem2d_Sys* s, Fem2d_Mesh* m) {
                return fem2d_ElasticStationary().fem2d_elastic_stationary(s, m);
            },
            out);
    }
    int run_transient(std::string* out = nullptr)
    {
        return call(
            [](Fem2d_Sys* s, Fem2d_Mesh* m) {
                return fem2d_ElasticDynamicTransient().fem2d_elastic_transient(s, m);
            },
            out);
    }
    int run_vibration(std::string* out = nullptr)
    {
        return call(
            [](Fem2d_Sys* s, Fem2d_Mesh* m) {
                return fem2d_ForcedVibration().fem2d_forced_vibration(s, m);
            },
            out);
    }

    // Runs an entry with standard output captured.
    template <class Entry> int call(Entry entry, std::string* out = nullptr)
    {
        testing::internal::CaptureStdout();
        const int status = entry(&sys, mesh.get());
        const std::string text = testing::internal::GetCapturedStdout();
        if (out)
            *out = text;
        return status;
    }

    std::vector<fem2d_Solution*> records() const
    {
        std::vector<fem2d_Solution*> out;
        for (fem2d_Solution* s = sys.solution_list->first; s; s = s->next)
            out.push_back(s);
        return out;
    }

    const fem2d_Point* point_at(double x, double y) const
    {
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (std::fabs(p->x - x) < 1e-9 && std::fabs(p->y - y) < 1e-9)
                return p;
        ADD_FAILURE() << "no point at " << x << ", " << y;
        return mesh->points->head;
    }

    // Displacement component a of point p in the head record.
    double u(const fem2d_Point* p, int a) const
    {
        return sys.solution_list->first->nodal_values[2 * p->id + a];
    }

    std::unique_ptr<Fem2d_Mesh> mesh;
    std::unique_ptr<fem_Material> material;
    std::vector<std::unique_ptr<fem_Source>> sources;
    Fem2d_Sys sys;
};

} // namespace

TEST(ElasticStationary, PlateUnderTractionIsExactWithDirectAndIterativeSolvers)
{
    // Rollers on x = 0 (ux = 0) and y = 0 (uy = 0), traction sigma on x = L:
    // ux = sigma x / E, uy = -nu sigma y / E. The iterative solve stops at
    // a relative residual of 1e-12, hence its looser bound.
    const double L = 2.0, H = 1.0, E = 2e11, nu = 0.3, sigma = 1e8;
    struct Solver {
        bool direct;
        int kind;
        double tolerance;
    };
    for (const Solver& s : {Solver{true, 0, 1e-10}, Solver{false, 0, 1e-7}}) {
        SCOPED_TRACE(s.direct ? "direct" : "iterative");
        ElasticRun run(15, make_rectangle(4, 2, 0.0, 0.0, L, H), E, nu);
        // A point carries one reference, the later entry's: the corner
        // (0, 0) must take the left side's, which has the reaction in x.
        run.fix(kBottom, {1});
        run.fix(kLeft, {0});
        run.traction(kRight, sigma, 0.0);
        run.sys.use_direct_solver = s.direct;
        run.sys.solver_method = s.kind;
        run.sys.tolerance = 1e-12;
        run.sys.max_iterations = 10000;
        ASSERT_EQ(run.run(), 0);
        EXPECT_EQ(run.sys.solution_list->first->num_components, 2);
        const double scale = sigma * L / E;
        for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next) {
            SCOPED_TRACE(testing::Message() << "point " << p->id);
            EXPECT_NEAR(run.u(p, 0), sigma * p->x / E, s.tolerance * scale);
            EXPECT_NEAR(run.u(p, 1), -nu * sigma * p->y / E, s.tolerance * scale);
        }
    }
}

TEST(ElasticStationary, ParametricRunChainsOneRecordPerSample)
{
    // The traction swept over 0, 1e8, 2e8: record i holds ux(L) = sigma_i L / E
    // with two unknowns per node.
    const double L = 2.0, E = 2e11, nu = 0.3;
    ElasticRun run(15, make_rectangle(4, 2, 0.0, 0.0, L, 1.0), E, nu);
    run.fix(kBottom, {1});
    run.fix(kLeft, {0});
    run.traction(kRight, 0.0, 0.0);
    auto* sigma = new fem_Param();
    sigma->set_name("sigma");
    sigma->set_min(0.0);
    sigma->set_max(2e8);
    sigma->set_num_samples(3);
    sigma->sampling("equal-spaced", nullptr, 0);
    sigma->is_bound = true;
    sigma->value_ptr = &run.sources.back()->vector_value[0];
    run.sys.parameters.push_back(sigma);
    ASSERT_EQ(run.call([](Fem2d_Sys* s, Fem2d_Mesh* m) {
        return fem2d_ElasticStationary().parametric_analysis(s, m);
    }),
              0);
    const auto records = run.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(run.sys.solution_list->last, records[2]);
    const int at = 2 * run.point_at(L, 0.0)->id;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i]->sample, i);
        EXPECT_EQ(records[i]->num_components, 2);
        EXPECT_NEAR(records[i]->nodal_values[at], 1e8 * i * L / E, 1e-10 * 2e8 * L / E)
            << "sample " << i;
    }
}

TEST(ElasticStationary, CantileverTipDeflectionMatchesBeamTheory)
{
    // Clamped at x = 0, shear traction tau on x = L (load P = tau H per
    // depth): Timoshenko tip deflection P L^3 / (3 E I) + P L / (k G A),
    // k = 5/6. Linear triangles are stiff in bending; 160 x 16 cells bring
    // them within 5 %.
    const double L = 10.0, H = 1.0, E = 1e5, nu = 0.3, tau = -1.0;
    ElasticRun run(15, make_rectangle(160, 16, 0.0, 0.0, L, H), E, nu);
    run.fix(kLeft, {0, 1});
    run.traction(kRight, 0.0, tau);
    ASSERT_EQ(run.run(), 0);
    const double P = tau * H, I = H * H * H / 12.0, G = E / (2.0 * (1.0 + nu));
    const double exact = P * L * L * L / (3.0 * E * I) + P * L / (5.0 / 6.0 * G * H);
    const fem2d_Point* tip = nullptr;
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
        if (std::fabs(p->x - L) < 1e-9 && std::fabs(p->y - H / 2) < 1e-9)
            tip = p;
    ASSERT_NE(tip, nullptr);
    EXPECT_NEAR(run.u(tip, 1), exact, 0.05 * std::fabs(exact));
}

// Plane elasticity under mpirun: every rank assembles the stiffness of its
// own triangles, rank 0 forming the right-hand side: a plate on rollers
// under traction, and a clamped beam under its weight whose far end is
// pulled by a prescribed displacement (the lift of a fixed value other
// than 0). Each agrees with rank 0's road to 1e-10.
TEST(DistributedPasses, PlaneElasticityGivesRankZerosAnswer)
{
    struct Solved {
        std::vector<double> values; // ux, uy by point
        std::string out;
    };
    constexpr double kPull = 1e-4;
    const struct {
        const char* name;
        std::function<void(ElasticRun&)> set_up;
    } cases[] = {
        {"plate on rollers",
         [](ElasticRun& r) {
             r.fix(kBottom, {1});
             r.fix(kLeft, {0});
             r.traction(kRight, 1e8, 0.0);
         }},
        {"pulled beam under its weight",
         [](ElasticRun& r) {
             r.fix(kLeft, {0, 1});
             auto* pulled = new fem2d_Dirichlet();
             pulled->id = kRight;
             pulled->set_component_value(kPull, 0);
             r.sys.bndcd_list->add_dirichlet(pulled);
             r.sources.push_back(std::make_unique<fem_Source>(2));
             fem_Source* weight = r.sources.back().get();
             weight->set_type(kBodyForce);
             weight->set_value(0, 0.0);
             weight->set_value(1, -7.8e4);
             r.mesh->domains->get_domain_by_id(1)->set_source(weight);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto solve = [&c] {
            ElasticRun run(15, make_rectangle(12, 4, 0.0, 0.0, 2.0, 0.5), 2e11, 0.3);
            c.set_up(run);
            Solved r;
            EXPECT_EQ(run.run(&r.out), 0);
            const double* u = run.sys.solution_list->first->nodal_values;
            r.values.assign(u, u + 2 * run.mesh->points->count);
            if (std::string(c.name) == "pulled beam under its weight") {
                EXPECT_NEAR(run.u(run.point_at(2.0, 0.25), 0), kPull, 1e-12);
            }
            return r;
        };
        test_support::expect_roads_agree(solve, true);
    }
}

// The elastic kernel on the reference triangle (0, 0), (1, 0), (0, 1),
// unknowns 0 to 5, E the identity: K's first column is B^T B e_0 / 2 =
// (1, 1/2, -1/2, -1/2, -1/2, 0); with a mass coefficient of 24 and the
// weights (1, 0) the consistent mass of the ux components, (2, 0, 1, 0, 1,
// 0). A block or pass values that do not fit fail the assembly on every
// rank with the kernel's message.
TEST(DistributedPasses, ElasticKernelFormsItsEntriesAndRefusesBadInput)
{
    constexpr int kOrder = 6;
    const auto triangle = [](bool mass, std::size_t drop) {
        fem_ElementBlock b;
        b.ints = {0, 1, 2, 3, 4, 5};
        b.reals = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
                   1.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
        if (mass)
            b.reals.push_back(24.0);
        b.reals.resize(b.reals.size() - drop);
        return b;
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    const auto blocks = [&](bool mass, std::size_t drop) {
        return [=](int rank) { return rank == holder ? triangle(mass, drop) : fem_ElementBlock{}; };
    };
    const std::vector<double> e0{1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    std::vector<double> y(kOrder);
    {
        fem_DistributedSystem stiffness(planix::formulations::kElasticKernel, kOrder, false, false,
                                        false, blocks(false, 0));
        stiffness.assemble_vectors({}, e0.data(), nullptr, y.data());
        EXPECT_EQ(y, (std::vector<double>{1.0, 0.5, -0.5, -0.5, -0.5, 0.0}));
        fem_DistributedSystem mass(planix::formulations::kElasticKernel, kOrder, false, false,
                                   false, blocks(true, 0));
        mass.assemble_vectors({1.0, 0.0}, e0.data(), nullptr, y.data());
        EXPECT_EQ(y, (std::vector<double>{2.0, 0.0, 1.0, 0.0, 1.0, 0.0}));
    }
    // A bad block fails its holder; bad pass values fail every rank, the
    // first to report any of them.
    const struct {
        const char* name;
        std::size_t drop;
        std::vector<double> pass;
        bool any_rank;
        const char* message;
    } cases[] = {{"a real short",
                  1,
                  {},
                  false,
                  "elastic block: 6 ints, 20 reals and 0 pass values do not fit"},
                 {"three pass values", 0, {1.0, 0.0, 0.0}, true, "3 pass values do not fit"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fem_DistributedSystem system(planix::formulations::kElasticKernel, kOrder, false, false,
                                     false, blocks(false, c.drop));
        try {
            system.assemble_vectors(c.pass, e0.data(), nullptr, y.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, c.any_rank ? -1 : holder, c.message);
        }
    }
}

TEST(ElasticStationary, WrongProblemTypeReturnsOneWithItsLine)
{
    ElasticRun run(17, make_rectangle(2, 1), 1e5, 0.3);
    std::string out;
    EXPECT_EQ(run.run(&out), 1);
    EXPECT_EQ(out, " Elastic stationary state solver: problem definition incompatible\n");
    EXPECT_EQ(run.sys.solution_list->first->nodal_values, nullptr);
}

// --- transient elasticity ------------------------------------------------------------

namespace {

// A 1 x 1 block clamped on x = 0 with a traction on x = L, nu = 0 and
// density 1: few modes, so the response of a sudden load is easy to bound.
std::unique_ptr<ElasticRun> block(int problem_type)
{
    auto run = std::make_unique<ElasticRun>(problem_type, make_rectangle(1, 1), 1e3, 0.0);
    run->material->set_density(1.0);
    run->fix(kLeft, {0, 1});
    run->sys.time_step = 0.01;
    return run;
}

// Mean x displacement of the loaded end in record s.
double end_ux(const ElasticRun& run, const fem2d_Solution* s)
{
    double sum = 0.0;
    for (double y : {0.0, 1.0})
        sum += s->nodal_values[2 * run.point_at(1.0, y)->id];
    return sum / 2.0;
}

} // namespace

TEST(ElasticTransient, ConstantLoadKeepsEveryRecordStatic)
{
    // F(0) = F: u(0) solves K u = F, so M a = F - K u = 0 and nothing moves.
    auto run = block(17);
    run->traction(kRight, 10.0, 0.0);
    run->sys.num_time_steps = 10;
    ASSERT_EQ(run->run_transient(), 0);
    const auto records = run->records();
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(run->sys.solution_list->last, records.back());
    const double u0 = end_ux(*run, records[0]);
    EXPECT_GT(u0, 0.0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]->sample, static_cast<int>(i));
        EXPECT_NEAR(end_ux(*run, records[i]), u0, 1e-10 * u0) << "record " << i; // rounding only
    }
}

TEST(ElasticTransient, ZeroLoadStaysAtRestAndZeroStepsLeaveOneRecord)
{
    for (int steps : {0, 5}) {
        SCOPED_TRACE(steps);
        auto run = block(17);
        run->sys.num_time_steps = steps;
        ASSERT_EQ(run->run_transient(), 0);
        const auto records = run->records();
        ASSERT_EQ(records.size(), static_cast<std::size_t>(steps + 1));
        for (const fem2d_Solution* s : records)
            EXPECT_TRUE(std::all_of(s->nodal_values, s->nodal_values + 2 * s->num_points,
                                    [](double u) { return u == 0.0; }));
    }
}

TEST(ElasticTransient, SuddenLoadSwingsBetweenZeroAndTwiceTheStaticValue)
{
    // Each mode answers a step load with c (1 - cos w t), c >= 0 for the
    // load-weighted end displacement, and the trapezoidal Newmark rule keeps
    // that amplitude: 0 <= u <= 2 u_static. 400 steps of 0.01 span several
    // periods of the stiffest mode, so the peak comes close to 2 u_static.
    auto statics = block(15);
    statics->traction(kRight, 10.0, 0.0);
    ASSERT_EQ(statics->run(), 0);
    const double u_static = end_ux(*statics, statics->sys.solution_list->first);

    auto run = block(17);
    run->traction(kRight, 0.0, 0.0);
    run->sources.back()->set_string_type("SurfaceTraction");
    ASSERT_EQ(run->sources.back()->parsefromJsonSolver(
                  nlohmann::json::parse(
                      R"j({"v_type": "vector expression", "value": ["10*(t>0)", "0", "0"]})j"),
                  1.0),
              0);
    ASSERT_EQ(run->sources.back()->compile_expressions_initial(), 0);
    run->sources.back()->set_type(kSurfaceTraction);
    run->sys.num_time_steps = 400;
    ASSERT_EQ(run->run_transient(), 0);
    const auto records = run->records();
    EXPECT_EQ(end_ux(*run, records[0]), 0.0); // no static solve for F(0) = 0
    double lo = 1e300, hi = -1e300;
    for (const fem2d_Solution* s : records) {
        lo = std::min(lo, end_ux(*run, s));
        hi = std::max(hi, end_ux(*run, s));
    }
    EXPECT_GE(lo, -1e-9 * u_static);
    EXPECT_LE(hi, 2.0 * u_static * (1.0 + 1e-9));
    EXPECT_GT(hi, 1.9 * u_static);
}

// The elastic transient under mpirun: every rank assembles its own
// triangles' K and M, M + beta dt^2 K factorised once and K x formed
// through the ranks; rank 0 forms the tractions. A clamped block under a
// traction switched on after t = 0, and under one raised after a static
// start (the static K solved first, then the steps' matrix): both swing.
// Every record agrees with rank 0's road to 1e-10.
TEST(DistributedPasses, ElasticTransientGivesRankZerosAnswer)
{
    struct Solved {
        std::vector<double> values; // every record's ux, uy, one after the other
        std::string out;
    };
    for (const char* load :
         {R"j(["10*(t>0)", "-2*(t>0)", "0"])j", R"j(["10+5*(t>0)", "-2", "0"])j"}) {
        SCOPED_TRACE(load);
        const auto solve = [load] {
            auto run = std::make_unique<ElasticRun>(17, make_rectangle(8, 4, 0.0, 0.0, 1.0, 0.5),
                                                    1e3, 0.25);
            run->material->set_density(1.0);
            run->fix(kLeft, {0, 1});
            run->sys.time_step = 0.01;
            run->sys.num_time_steps = 20;
            run->traction(kRight, 0.0, 0.0);
            fem_Source* s = run->sources.back().get();
            s->set_string_type("SurfaceTraction");
            const auto value = nlohmann::json::parse(
                std::string(R"j({"v_type": "vector expression", "value": )j") + load + "}");
            EXPECT_EQ(s->parsefromJsonSolver(value, 1.0), 0);
            EXPECT_EQ(s->compile_expressions_initial(), 0);
            s->set_type(kSurfaceTraction);
            Solved r;
            EXPECT_EQ(run->run_transient(&r.out), 0);
            for (const fem2d_Solution* rec : run->records())
                r.values.insert(r.values.end(), rec->nodal_values,
                                rec->nodal_values + 2 * run->mesh->points->count);
            return r;
        };
        test_support::expect_roads_agree(solve, true);
    }
}

TEST(ElasticTransient, RefusedAndUnsolvedRunsReturnAnErrorStatus)
{
    {
        auto run = block(17);
        run->sys.formulation = 1;
        std::string out;
        EXPECT_EQ(run->run_transient(&out), 2);
        EXPECT_NE(out.find("Error: "), std::string::npos) << out;
    }
    {
        auto run = block(17);
        run->mesh->domains->head->set_nonlinear();
        std::string out;
        EXPECT_EQ(run->run_transient(&out), 2);
        EXPECT_NE(out.find("Error: Do not support nonlinear elastic problems.\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(run->records().size(), 1u);
    }
    {
        auto run = block(15);
        std::string out;
        EXPECT_EQ(run->run_transient(&out), 1);
        EXPECT_EQ(out, "Transient elastic solver: problem definition "
                       "incompatible\nfem2d_sys->problem_type = 15\n");
    }
}

// --- forced vibration ---------------------------------------------------------------

TEST(ForcedVibration, RodEndDisplacementFollowsTheWaveSolution)
{
    // Rod 0 <= x <= 1 (nu = 0, E = rho = 1), held at x = 0, axial traction
    // sigma at x = 1: u(1) = sigma tan(kL) / (E k), k = omega sqrt(rho/E);
    // at 0 Hz the static sigma L / E, exact at the nodes. 100 elements put
    // the O((kh)^2) dispersion error far under the 0.5 % bound at kL = 1.
    const double sigma = 1e-3;
    for (double omega : {0.0, 1.0}) {
        SCOPED_TRACE(omega);
        ElasticRun run(16, make_rectangle(100, 1, 0.0, 0.0, 1.0, 0.01), 1.0, 0.0);
        run.material->set_density(1.0);
        run.material->set_conduc(1.0); // the domain identification of type 16 asks for it
        run.fix(kBottom, {1});
        run.fix(kTop, {1});
        run.fix(kLeft, {0});
        run.traction(kRight, sigma, 0.0);
        run.sys.frequency = omega / (2.0 * std::numbers::pi);
        ASSERT_EQ(run.run_vibration(), 0);
        EXPECT_TRUE(run.sys.complex_valued);
        const double exact = omega == 0.0 ? sigma : sigma * std::tan(omega) / omega;
        const fem2d_Point* end = run.point_at(1.0, 0.0);
        const double u = run.u(end, 0);
        EXPECT_NEAR(u, exact, (omega == 0.0 ? 1e-9 : 5e-3) * exact);
        EXPECT_EQ(run.sys.solution_list->first->nodal_values_imag[2 * end->id], 0.0); // no phase
    }
}

TEST(ForcedVibration, QuarterPeriodPhaseLoadsOnlyTheImaginaryPart)
{
    // The same rod with the traction's phase at 90 degrees: the response is
    // i times the in-phase one (cos 90 degrees leaves rounding only).
    const double sigma = 1e-3, omega = 1.0;
    ElasticRun run(16, make_rectangle(100, 1, 0.0, 0.0, 1.0, 0.01), 1.0, 0.0);
    run.material->set_density(1.0);
    run.material->set_conduc(1.0);
    run.fix(kBottom, {1});
    run.fix(kTop, {1});
    run.fix(kLeft, {0});
    run.traction(kRight, sigma, 0.0);
    run.sources.back()->phase_flag = true;
    run.sources.back()->phase_deg = 90.0;
    run.sys.frequency = omega / (2.0 * std::numbers::pi);
    ASSERT_EQ(run.run_vibration(), 0);
    const double exact = sigma * std::tan(omega) / omega;
    const int at = 2 * run.point_at(1.0, 0.0)->id;
    EXPECT_NEAR(run.sys.solution_list->first->nodal_values[at], 0.0, 1e-12 * exact);
    EXPECT_NEAR(run.sys.solution_list->first->nodal_values_imag[at], exact, 5e-3 * exact);
}

// The forced vibration under mpirun: every rank assembles its own
// triangles' K and M, K - omega^2 M factorised once for the in-phase and
// the quadrature load, which rank 0 forms: the rod's traction at a phase
// of 30 degrees. Real and imaginary parts agree with rank 0's road to
// 1e-10.
TEST(DistributedPasses, ForcedVibrationGivesRankZerosAnswer)
{
    struct Solved {
        std::vector<double> values; // real parts, then imaginary parts
        std::string out;
    };
    const auto solve = [] {
        ElasticRun run(16, make_rectangle(40, 2, 0.0, 0.0, 1.0, 0.05), 1.0, 0.2);
        run.material->set_density(1.0);
        run.material->set_conduc(1.0); // the domain identification of type 16 asks for it
        run.fix(kLeft, {0, 1});
        run.traction(kRight, 1e-3, 2e-4);
        run.sources.back()->phase_flag = true;
        run.sources.back()->phase_deg = 30.0;
        run.sys.frequency = 1.0 / (2.0 * std::numbers::pi);
        Solved r;
        EXPECT_EQ(run.run_vibration(&r.out), 0);
        const fem2d_Solution* head = run.sys.solution_list->first;
        const std::size_t n = 2 * static_cast<std::size_t>(run.mesh->points->count);
        r.values.assign(head->nodal_values, head->nodal_values + n);
        r.values.insert(r.values.end(), head->nodal_values_imag, head->nodal_values_imag + n);
        return r;
    };
    test_support::expect_roads_agree(solve, true);
}

TEST(ForcedVibration, WrongTypeAndUnsolvedFormulation)
{
    ElasticRun wrong(17, make_rectangle(1, 1), 1.0, 0.0);
    std::string out;
    EXPECT_EQ(wrong.run_vibration(&out), 1);
    EXPECT_EQ(out, "Vibration under periodic force solver: problem definition incompatible\n");
    ElasticRun dual(16, make_rectangle(1, 1), 1.0, 0.0);
    dual.sys.formulation = 1;
    EXPECT_EQ(dual.run_vibration(&out), 2);
    EXPECT_NE(out.find("Error: "), std::string::npos) << out;
}

namespace {

struct Host : ISolverContext {};

// Records stage messages; answers the n-th cancel query (and later ones) with true.
class CancellingProgress : public ombrelix_test::NullProgress {
public:
    explicit CancellingProgress(int cancel_at) : cancel_at_(cancel_at) {}
    std::vector<std::string> messages;
    void setMessage(const char* text) override { messages.emplace_back(text); }
    bool isCanceled() override { return cancel_at_ > 0 && ++queries_ >= cancel_at_; }

private:
    int cancel_at_;
    int queries_ = 0;
};

} // namespace

TEST(ForcedVibration, CancelAtEachCheckpointMapsNothing)
{
    // Checkpoints: before the set-up, before the solve, after the solve.
    // A cancelled run returns without mapping (the record stays zero) and
    // releases what it made; an uncancelled one ends with the post-processing stage.
    for (int cancel_at : {1, 2, 3, 0}) {
        SCOPED_TRACE(cancel_at);
        ElasticRun run(16, make_rectangle(10, 1, 0.0, 0.0, 1.0, 0.1), 1.0, 0.0);
        run.material->set_density(1.0);
        run.material->set_conduc(1.0);
        run.fix(kLeft, {0, 1});
        run.traction(kRight, 1e-3, 0.0);
        run.sys.frequency = 0.1;
        Host host;
        CancellingProgress progress(cancel_at);
        run.sys.context = &host;
        run.sys.progress = &progress;
        ASSERT_EQ(run.run_vibration(), 0);
        const double u = run.u(run.point_at(1.0, 0.0), 0);
        if (cancel_at == 0) {
            EXPECT_GT(u, 0.0);
            ASSERT_FALSE(progress.messages.empty());
            EXPECT_EQ(progress.messages.back(), "Post processing and registering solution ...");
        } else {
            EXPECT_EQ(u, 0.0);
        }
    }
}

namespace {

// Bar hanging from rollers on y = H (uy = 0) and x = W (ux = 0), loaded on
// y = 0 by a traction (a point carries the later entry's reference: the
// corner (W, H) must take the top's, which carries the reaction); its one domain is a sensitivity
// domain, so the derivative solve moves every point at or below the split height (3.71, between the
// grid lines y = 3.5 and y = 4) down at unit speed: the loaded edge and the lower part of the bar
// translate, the cells between y = 3.5 and y = 4 stretch, and the bar's length grows as H + p.
constexpr double kBarWidth = 1.0, kBarHeight = 6.0, kMovingBelow = 3.71;

// Tractions on y = 0 and x = 0 and a body force, (x, y) each.
struct BarLoads {
    double bottom[2] = {0.0, 0.0};
    double left[2] = {0.0, 0.0};
    double body[2] = {0.0, 0.0};
};

std::unique_ptr<ElasticRun> hanging_bar(double shift, const BarLoads& loads, double E, double nu)
{
    auto run = std::make_unique<ElasticRun>(
        15, make_rectangle(2, 12, 0.0, 0.0, kBarWidth, kBarHeight), E, nu);
    for (fem2d_Point* p = run->mesh->points->head; p; p = p->next)
        if (p->y < kMovingBelow)
            p->y -= shift;
    run->fix(kRight, {0});
    run->fix(kTop, {1});
    run->traction(kBottom, loads.bottom[0], loads.bottom[1]);
    if (loads.left[0] != 0.0 || loads.left[1] != 0.0)
        run->traction(kLeft, loads.left[0], loads.left[1]);
    fem2d_Domain* domain = run->mesh->domains->get_domain_by_id(1);
    if (loads.body[0] != 0.0 || loads.body[1] != 0.0) {
        run->sources.push_back(std::make_unique<fem_Source>(2));
        fem_Source* s = run->sources.back().get();
        s->set_type(kBodyForce);
        s->set_value(0, loads.body[0]);
        s->set_value(1, loads.body[1]);
        domain->set_source(s);
    }
    domain->sensitivity_analysis_set(true);
    return run;
}

// Primal solve, then the derivative solve; the head record then holds
// du/dp at every point.
void solve_sensitivity(ElasticRun& run)
{
    ASSERT_EQ(run.call([](Fem2d_Sys* s, Fem2d_Mesh* m) {
        fem2d_ElasticStationary elastic;
        elastic.fem2d_elastic_stationary(s, m);
        fem2d_DofList dofs(s, m);
        elastic.scalar_potential_variable_management(dofs);
        elastic.scalar_potential_solve_sensitivity(dofs);
        return elastic.x == nullptr ? 0 : 1;
    }),
              0);
}

// ux, uy of every point (by id) of a full solve of the bar moved by shift.
// ux, uy of every point (by id) of a full solve of the bar moved by shift.
std::vector<double> bar_displacements(double shift, const BarLoads& loads, double E, double nu)
{
    auto run = hanging_bar(shift, loads, E, nu);
    EXPECT_EQ(run->run(), 0);
    std::vector<double> out;
    for (const fem2d_Point* p = run->mesh->points->head; p; p = p->next) {
        out.resize(std::max(out.size(), 2 * static_cast<std::size_t>(p->id) + 2));
        out[2 * p->id] = run->u(p, 0);
        out[2 * p->id + 1] = run->u(p, 1);
    }
    return out;
}

} // namespace

TEST(ElasticStationary, SensitivityOfABarUnderTensionIsSigmaOverE)
{
    // Traction -sigma along y on y = 0: uniform stress, uy(y) = -sigma (H - y) / E
    // in the current shape, ux = nu sigma (W - x) / E whatever the length. A point
    // that moves with the loaded end (at y0 - p) has uy = -sigma (H - y0 + p) / E,
    // so d uy/dp = -sigma / E (the lengthening bar's end displacement grows as
    // sigma / E per unit length); the fixed points keep theirs (0). The field
    // is linear on every mesh, so P1 is exact at the nodes; the bound is
    // rounding plus the 1e-8 relative error of the differenced element matrix.
    const double E = 2e11, nu = 0.3, sigma = 1e8;
    BarLoads tension;
    tension.bottom[1] = -sigma;
    auto run = hanging_bar(0.0, tension, E, nu);
    solve_sensitivity(*run);
    for (const fem2d_Point* p = run->mesh->points->head; p; p = p->next) {
        SCOPED_TRACE(testing::Message() << "point " << p->id << " y=" << p->y);
        EXPECT_NEAR(run->u(p, 0), 0.0, 1e-7 * sigma / E);
        EXPECT_NEAR(run->u(p, 1), p->y < kMovingBelow ? -sigma / E : 0.0, 1e-7 * sigma / E);
    }
}

// Both runs under mpirun, on the shear-bent bar: the ranks assemble the
// stiffness once, the derivative's right-hand side (or the shifted mesh's
// load) is rank 0's; each mapped field agrees with rank 0's road to 1e-10.
TEST(DistributedPasses, ElasticSensitivityAndDifferenceRunsGiveRankZerosAnswer)
{
    struct Solved {
        std::vector<double> values;
        std::string out; // the sensitivity's or difference's own lines
    };
    BarLoads loads;
    loads.bottom[1] = -1e8;
    loads.left[0] = 2e7;
    loads.body[1] = -5e5;
    for (const bool difference : {false, true}) {
        SCOPED_TRACE(difference ? "difference run" : "sensitivity");
        const auto run = [&] {
            auto bar = hanging_bar(0.0, loads, 2e11, 0.3);
            fem2d_ElasticStationary elastic;
            EXPECT_EQ(bar->call([&](Fem2d_Sys* s, Fem2d_Mesh* m) {
                return elastic.fem2d_elastic_stationary(s, m);
            }),
                      0);
            Solved r;
            EXPECT_EQ(bar->call(
                          [&](Fem2d_Sys* s, Fem2d_Mesh* m) {
                              fem2d_DofList dofs(s, m);
                              elastic.scalar_potential_variable_management(dofs);
                              if (difference)
                                  elastic.scalar_potential_solve_difference(dofs);
                              else
                                  elastic.scalar_potential_solve_sensitivity(dofs);
                              return elastic.x == nullptr ? 0 : 1;
                          },
                          &r.out),
                      0);
            for (const fem2d_Point* p = bar->mesh->points->head; p; p = p->next) {
                r.values.push_back(bar->u(p, 0));
                r.values.push_back(bar->u(p, 1));
            }
            return r;
        };
        test_support::expect_roads_agree(run, true);
    }
}

TEST(ElasticStationary, SensitivityMatchesACentralDifferenceOfTwoSolves)
{
    // Fields P1 does not reproduce (shear bends the bar), so the derivative
    // of the discrete solution is checked against (u(p + d) - u(p - d)) / 2d
    // of two full solves on the moved meshes. The loaded bottom edge only
    // translates; the side traction's edges between y = 3.5 and y = 4
    // stretch and the body force's cells there grow, so those loads change
    // with p and their df/dp must be in the right-hand side. With d = 1e-4
    // the difference errs by O(d^2) relative, far below the 1e-6 bound
    // (scaled by the largest derivative); the differenced element terms
    // add about 1e-8.
    const double E = 1e5, nu = 0.3, d = 1e-4;
    struct Case {
        const char* name;
        BarLoads loads;
    };
    const Case cases[] = {
        {"bottom tension and shear", {{2.0, -1.0}, {0.0, 0.0}, {0.0, 0.0}}},
        {"side traction", {{0.0, 0.0}, {-1.0, 0.5}, {0.0, 0.0}}},
        {"body force", {{0.0, 0.0}, {0.0, 0.0}, {0.3, -1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = hanging_bar(0.0, c.loads, E, nu);
        solve_sensitivity(*run);
        const std::vector<double> up = bar_displacements(d, c.loads, E, nu);
        const std::vector<double> down = bar_displacements(-d, c.loads, E, nu);
        double scale = 0.0;
        for (const fem2d_Point* p = run->mesh->points->head; p; p = p->next)
            scale = std::max({scale, std::fabs(run->u(p, 0)), std::fabs(run->u(p, 1))});
        ASSERT_GT(scale, 0.0);
        for (const fem2d_Point* p = run->mesh->points->head; p; p = p->next)
            for (int a = 0; a < 2; ++a) {
                const std::size_t k = 2 * static_cast<std::size_t>(p->id) + a;
                EXPECT_NEAR(run->u(p, a), (up[k] - down[k]) / (2.0 * d), 1e-6 * scale)
                    << "point " << p->id << " component " << a;
            }
    }
}

// --- the dual (stress-function) form ----------------------------------------------

namespace {

// The energy of domain 1 after a run of one formulation (0 primal, 1 dual)
// in J per metre of depth, the dual's field written into folder.
double energy_of(ElasticRun& run, int formulation, const ombrelix_test::TempFolder& folder,
                 std::string* out = nullptr)
{
    run.sys.formulation = formulation;
    std::snprintf(run.sys.dual_solution_name, sizeof run.sys.dual_solution_name, "%s",
                  (folder.path() / "plate_dual_solution").string().c_str());
    EXPECT_EQ(run.run(out), 0);
    return run.mesh->domains->get_domain_by_id(1)->energy;
}

// phi, phi_x, phi_y by point id of a dual solution file.
std::vector<double> dual_field(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string header;
    std::getline(in, header);
    std::vector<double> v;
    int id = 0;
    double a = 0.0, b = 0.0, c = 0.0;
    while (in >> id >> a >> b >> c) {
        v.resize(std::max(v.size(), 3 * static_cast<std::size_t>(id) + 3));
        v[3 * id] = a;
        v[3 * id + 1] = b;
        v[3 * id + 2] = c;
    }
    return v;
}

} // namespace

TEST(ElasticDual, UniformStressesAreExactInBothForms)
{
    // A uniform stress is a quadratic stress function, which the reduced HCT
    // triangle holds, and linear displacements, which P1 holds: both energies
    // are sigma^T S sigma / 2 times the area, the dual to the iterative
    // solve's 1e-9, on every mesh. Tension alone reads 1/E, the biaxial case
    // also -nu/E (its top load rests on the corner held by both rollers), the
    // shear on a clamped base 2 (1 + nu)/E; each loaded side's traction fixes
    // the stress function along it.
    const double L = 2.0, H = 1.0, E = 2e11, nu = 0.3, s = 1e8;
    struct Case {
        const char* name;
        double s11, s22, s12;
        bool clamped_base;
    };
    for (const Case& c :
         {Case{"tension", s, 0.0, 0.0, false}, Case{"biaxial", s, -0.4 * s, 0.0, false},
          Case{"shear", 0.0, 0.0, s, true}}) {
        SCOPED_TRACE(c.name);
        const double exact = 0.5 * L * H *
                             (c.s11 * c.s11 + c.s22 * c.s22 - 2.0 * nu * c.s11 * c.s22 +
                              2.0 * (1.0 + nu) * c.s12 * c.s12) /
                             E;
        for (int formulation = 0; formulation < 2; ++formulation) {
            SCOPED_TRACE(formulation == 0 ? "primal" : "dual");
            ombrelix_test::TempFolder folder;
            ElasticRun run(15, make_rectangle(5, 3, 0.0, 0.0, L, H), E, nu);
            if (c.clamped_base) {
                run.fix(kBottom, {0, 1});
                run.traction(kLeft, 0.0, -c.s12);
            } else {
                run.fix(kBottom, {1});
                run.fix(kLeft, {0});
            }
            run.traction(kRight, c.s11, c.s12);
            run.traction(kTop, c.s12, c.s22);
            EXPECT_NEAR(energy_of(run, formulation, folder), exact, 1e-9 * exact);
        }
    }
}

TEST(ElasticDual, ColumnUnderItsWeightIsBracketedAndBothFormsConverge)
{
    // A column W x H clamped at its base under its weight rho g, nu = 0:
    // s22 = -rho g (H - y) and nothing else (the clamp holds ux = 0, which nu
    // = 0 keeps), so U = (rho g)^2 W H^3 / (6 E). The primal energy lies
    // below, the dual's above (its stresses balance the weight exactly: the
    // hydrostatic -f . x carries it), and both errors fall by about 4 per
    // halving (O(h^2)); 3 leaves room for the coarse meshes.
    const double W = 1.0, H = 2.0, E = 1e9, rho_g = 1e5;
    const double exact = rho_g * rho_g * W * H * H * H / (6.0 * E);
    double previous[2] = {0.0, 0.0};
    for (const int n : {2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << n << " x " << 2 * n << " cells");
        ombrelix_test::TempFolder folder;
        double energy[2];
        for (int formulation = 0; formulation < 2; ++formulation) {
            ElasticRun run(15, make_rectangle(n, 2 * n, 0.0, 0.0, W, H), E, 0.0);
            run.fix(kBottom, {0, 1});
            run.sources.push_back(std::make_unique<fem_Source>(2));
            fem_Source* weight = run.sources.back().get();
            weight->set_type(kBodyForce);
            weight->set_value(0, 0.0);
            weight->set_value(1, -rho_g);
            run.mesh->domains->get_domain_by_id(1)->set_source(weight);
            energy[formulation] = energy_of(run, formulation, folder);
        }
        EXPECT_LT(energy[0], exact);
        EXPECT_GT(energy[1], exact);
        const double errors[2] = {exact - energy[0], energy[1] - exact};
        for (int f = 0; f < 2; ++f) {
            if (previous[f] > 0.0) {
                EXPECT_LT(errors[f], previous[f] / 3.0) << (f == 0 ? "primal" : "dual");
            }
            previous[f] = errors[f];
        }
    }
}

TEST(ElasticDual, SensitivityMatchesACentralDifferenceOfTwoDualSolves)
{
    // The hanging bar under a bottom traction, a side traction and its
    // weight, the lower part moving down: d(phi, phi_x, phi_y)/dp of the
    // derivative solve against (field(p + d) - field(p - d)) / 2d of two
    // dual solves on moved meshes. The moving tractions' ends carry the held
    // values along, so the right-hand side holds their change too. With d =
    // 1e-4 the two solves' rounding (the stress function's system is stiff)
    // divided by 2d leaves about 2e-7 of the largest derivative: 1e-6.
    const double E = 1e5, nu = 0.3, d = 1e-4;
    BarLoads loads;
    loads.bottom[0] = 0.3;
    loads.bottom[1] = -1.0;
    loads.left[0] = -0.5;
    loads.body[1] = -0.2;
    // The entry prepares the run (its primal solve aside); MUMPS then solves
    // the dual systems, so that the two solves' difference is not the
    // iterative solver's tolerance divided by 2d.
    const auto solved = [&](double shift, bool sensitivity) {
        auto bar = hanging_bar(shift, loads, E, nu);
        ombrelix_test::TempFolder folder;
        const std::filesystem::path file = folder.path() / "bar_dual_solution";
        std::snprintf(bar->sys.dual_solution_name, sizeof bar->sys.dual_solution_name, "%s",
                      file.string().c_str());
        EXPECT_EQ(bar->call([&](Fem2d_Sys* s, Fem2d_Mesh* m) {
            fem2d_ElasticStationary elastic;
            elastic.fem2d_elastic_stationary(s, m);
            s->use_direct_solver = true;
            s->solver_method = 0;
            fem2d_DofList dofs(s, m);
            elastic.vector_potential_variable_management(dofs);
            if (sensitivity)
                elastic.vector_potential_solve_sensitivity(dofs);
            else
                elastic.vector_potential_solve_equation(dofs);
            return elastic.x == nullptr ? 0 : 1;
        }),
                  0);
        return dual_field(file);
    };
    const std::vector<double> derivative = solved(0.0, true);
    const std::vector<double> up = solved(d, false), down = solved(-d, false);
    ASSERT_EQ(derivative.size(), up.size());
    ASSERT_EQ(up.size(), down.size());
    double scale[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < derivative.size(); ++i)
        scale[i % 3] = std::max(scale[i % 3], std::fabs(derivative[i]));
    ASSERT_GT(scale[0], 0.0);
    for (std::size_t i = 0; i < derivative.size(); ++i)
        EXPECT_NEAR(derivative[i], (up[i] - down[i]) / (2.0 * d), 1e-6 * scale[i % 3])
            << "point " << i / 3 << " unknown " << i % 3;
}

TEST(ElasticDual, RefusesLoadsNoStressFunctionCarries)
{
    // Each refusal comes before anything is solved, with its reason.
    struct Case {
        const char* name;
        std::function<void(ElasticRun&)> set_up;
        const char* text;
    };
    const Case cases[] = {
        {"coupled point loads", [](ElasticRun& r) { r.sys.coupled = true; }, "point loads"},
        {"a free body pulled one way", [](ElasticRun& r) { r.traction(kRight, 1e6, 0.0); },
         "do not balance (force)"},
        {"two body forces",
         [](ElasticRun& r) {
             r.sources.push_back(std::make_unique<fem_Source>(2));
             r.sources.back()->set_type(kBodyForce);
             r.sources.back()->set_value(1, -1.0);
             set_domain_range(*r.mesh, 0, 2, 2);
             add_domains(*r.mesh,
                         {DomainSpec(1, r.material.get()), DomainSpec(2, r.material.get())});
             bind_domains(*r.mesh);
             r.mesh->domains->get_domain_by_id(2)->set_source(r.sources.back().get());
             r.fix(kLeft, {0, 1});
         },
         "different body forces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElasticRun run(15, make_rectangle(2, 2), 1e5, 0.3);
        c.set_up(run);
        run.sys.formulation = 1;
        try {
            fem2d_ElasticStationary().fem2d_elastic_stationary(&run.sys, run.mesh.get());
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 1);
            EXPECT_NE(e.message.find(c.text), std::string::npos) << e.message;
        }
    }
    // The later steps need the numbering of the variable management.
    ElasticRun run(15, make_rectangle(1, 1), 1e5, 0.3);
    fem2d_ElasticStationary elastic;
    elastic.sys = &run.sys;
    elastic.mesh = run.mesh.get();
    fem2d_DofList list(&run.sys, run.mesh.get());
    try {
        elastic.vector_potential_solve_equation(list);
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 2);
    }
}
