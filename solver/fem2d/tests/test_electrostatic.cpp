// The electrostatic formulation through its run entry, against closed-form
// fields. Every field here varies along x only, where P1 elements are exact
// at the nodes, so the nodal tolerances cover rounding in the assembly and
// the direct solve; the energy is exact for a linear potential too.
#include "support/mesh_fixtures.h"
#include "support/ms_problem_files.h"
#include "support/progress_fixtures.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ILogger.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_ElectroStatic.h"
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
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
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

constexpr double kEps0 = 8.8541878128e-12; // F/m
// Nodal values are exact up to rounding of a direct solve of a few hundred
// unknowns.
constexpr double kNodalExact = 1e-9;

using progress_fixtures::NoContext;
using progress_fixtures::Progress;

// An electrostatic problem on [0, d] x [0, w]: the system owns its lists,
// the fixture the materials and the mesh; files go to a fresh folder.
class Problem {
public:
    Problem(int nx, int ny, double d, double w)
        : sys(0, "es_case"), mesh(make_rectangle(nx, ny, 0.0, 0.0, d, w))
    {
        sys.problem_type = 0;
        sys.verbose = false;
        sys.use_direct_solver = true; // MUMPS
        sys.bndcd_list = new fem2d_BndcdList;
        sys.solution_list = new fem2d_SolutionList;
        sys.solution_list->first = sys.solution_list->last = new fem2d_Solution;
        const std::string base = (folder.path() / "es_case").string();
        std::snprintf(sys.case_name_text, sizeof sys.case_name_text, "%s", base.c_str());
        std::snprintf(sys.primal_solution_name, sizeof sys.primal_solution_name,
                      "%s_primal_solution", base.c_str());
        std::snprintf(sys.dual_solution_name, sizeof sys.dual_solution_name, "%s_dual_solution",
                      base.c_str());
    }
    ~Problem()
    {
        // The solutions own the arrays the mesh lists point at.
        detach_solution_arrays(*mesh);
    }
    Problem(const Problem&) = delete;
    Problem& operator=(const Problem&) = delete;

    // Domains 0.. with relative permittivities; region_of picks a
    // triangle's domain from its centroid.
    void set_dielectrics(
        const std::vector<double>& eps_r,
        const std::function<int(double, double)>& region_of = [](double, double) { return 0; })
    {
        std::vector<DomainSpec> specs;
        for (std::size_t i = 0; i < eps_r.size(); ++i) {
            materials.push_back(std::make_unique<fem_Material>(2));
            materials.back()->epsilon = eps_r[i] * kEps0;
            specs.emplace_back(static_cast<int>(i), materials.back().get());
        }
        add_domains(*mesh, specs);
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            double xc = 0.0, yc = 0.0;
            for (const fem2d_Point* p : t->points) {
                xc += p->x / 3.0;
                yc += p->y / 3.0;
            }
            t->domain_index = region_of(xc, yc);
        }
        bind_domains(*mesh);
    }
    void dirichlet(int ref, double value)
    {
        auto* d = new fem2d_Dirichlet;
        d->id = ref;
        d->set_value(value);
        sys.bndcd_list->add_dirichlet(d);
        ++sys.bndcd_list->num_dirichlet;
    }
    fem2d_Floating* floating(int ref)
    {
        auto* f = new fem2d_Floating;
        f->id = ref;
        sys.bndcd_list->add_floating(f);
        ++sys.bndcd_list->num_floats;
        return f;
    }
    // Runs the entry with standard output captured; returns what it printed.
    std::string run()
    {
        fem2d_ElectroStatic es;
        testing::internal::CaptureStdout();
        try {
            es.fem2d_electrostatic(&sys, mesh.get(), 0);
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
    const double* potential() const { return sys.solution_list->first->nodal_values; }
    // Largest nodal deviation from f.
    double max_error(const double* u, const std::function<double(double, double)>& f) const
    {
        double worst = 0.0;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            worst = std::max(worst, std::fabs(u[p->id] - f(p->x, p->y)));
        return worst;
    }
    double energy() const
    {
        double sum = 0.0;
        for (fem2d_Domain* dm = mesh->domains->head; dm; dm = static_cast<fem2d_Domain*>(dm->next))
            sum += dm->energy;
        return sum;
    }

    ombrelix_test::TempFolder folder;
    Fem2d_Sys sys;
    std::unique_ptr<Fem2d_Mesh> mesh;
    std::vector<std::unique_ptr<fem_Material>> materials;
};

} // namespace

TEST(ElectroStatic, ParallelPlatesAreExactAtTheNodesWithTheCapacitorEnergy)
{
    const double d = 0.02, w = 0.05, V = 100.0;
    Problem pb(10, 4, d, w);
    pb.set_dielectrics({2.0});
    pb.dirichlet(kLeft, V);
    pb.dirichlet(kRight, 0.0);
    pb.run();
    EXPECT_LT(pb.max_error(pb.potential(), [&](double x, double) { return V * (1.0 - x / d); }),
              kNodalExact * V);
    const double exact = 0.5 * 2.0 * kEps0 * w * V * V / d; // J per metre of depth
    EXPECT_NEAR(pb.energy(), exact, 1e-9 * exact);
    // The primal path leaves its error-estimate file beside the case.
    int sol_files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pb.folder.path()))
        sol_files += entry.path().extension() == ".sol";
    EXPECT_EQ(sol_files, 1);
}

TEST(ElectroStatic, TwoDielectricStackSplitsTheVoltageLikeSeriesCapacitors)
{
    // eps1 on [0, a], eps2 on [a, d]: the interface potential is
    // V (eps1/a) / (eps1/a + eps2/(d - a)), the potential linear on each side.
    const double d = 1.0, a = 0.4, V = 10.0, e1 = 1.0, e2 = 4.0;
    Problem pb(10, 3, d, 0.3);
    pb.set_dielectrics({e1, e2}, [&](double x, double) { return x < a ? 0 : 1; });
    pb.dirichlet(kLeft, V);
    pb.dirichlet(kRight, 0.0);
    pb.run();
    const double c1 = e1 / a, c2 = e2 / (d - a);
    const double vi = V * c1 / (c1 + c2);
    auto exact = [&](double x, double) {
        return x < a ? V + (vi - V) * x / a : vi * (d - x) / (d - a);
    };
    EXPECT_LT(pb.max_error(pb.potential(), exact), kNodalExact * V);
}

// The stack's second dielectric anisotropic, its number left at the
// vacuum's as the reader leaves it beside a tensor "eps_r": the field runs
// along x, so the layer works on eps_xx alone (it was solved as vacuum).
TEST(ElectroStatic, AnisotropicDielectricWorksOnTheFieldsComponent)
{
    const double d = 1.0, a = 0.4, V = 10.0;
    const struct {
        double xx, yy, along_x;
    } cases[] = {{4.0, 9.0, 4.0}, {9.0, 4.0, 9.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xx);
        Problem pb(10, 3, d, 0.3);
        pb.set_dielectrics({1.0, 1.0}, [&](double x, double) { return x < a ? 0 : 1; });
        fem_Material& m = *pb.materials[1];
        m.set_anisotropic();
        m.epsilon_tensor[0][0] = c.xx * kEps0;
        m.epsilon_tensor[1][1] = c.yy * kEps0;
        m.epsilon_tensor[2][2] = kEps0;
        pb.dirichlet(kLeft, V);
        pb.dirichlet(kRight, 0.0);
        pb.run();
        const double c1 = 1.0 / a, c2 = c.along_x / (d - a);
        const double vi = V * c1 / (c1 + c2);
        auto exact = [&](double x, double) {
            return x < a ? V + (vi - V) * x / a : vi * (d - x) / (d - a);
        };
        EXPECT_LT(pb.max_error(pb.potential(), exact), kNodalExact * V);
        // The series capacitance's energy per metre of the 0.3 m depth.
        const double energy = 0.5 * kEps0 * 0.3 * V * V / (a + (d - a) / c.along_x);
        EXPECT_NEAR(pb.energy(), energy, 1e-9 * energy);
    }
}

TEST(ElectroStatic, FloatingConductorTakesTheSeriesPotential)
{
    // A floating line at x = 1 between plates at V (x = 0) and 0 (x = 2):
    // it carries no net charge, so it sits at V C1 / (C1 + C2).
    struct Case {
        double e1, e2, expected_fraction;
    };
    const Case cases[] = {{1.0, 1.0, 0.5}, {1.0, 3.0, 0.25}};
    constexpr int kFloat = 9;
    const double V = 12.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e2);
        Problem pb(8, 2, 2.0, 0.5);
        pb.set_dielectrics({c.e1, c.e2}, [](double x, double) { return x < 1.0 ? 0 : 1; });
        tag_edges(
            *pb.mesh, [](double x, double) { return std::fabs(x - 1.0) < 1e-12; }, kFloat);
        pb.dirichlet(kLeft, V);
        pb.dirichlet(kRight, 0.0);
        fem2d_Floating* f = pb.floating(kFloat);
        pb.run();
        const double vf = c.expected_fraction * V;
        EXPECT_NEAR(f->potential, vf, kNodalExact * V);
        auto exact = [&](double x, double) { return x < 1.0 ? V + (vf - V) * x : vf * (2.0 - x); };
        EXPECT_LT(pb.max_error(pb.potential(), exact), kNodalExact * V);
    }
}

TEST(ElectroStatic, PeriodicPairGivesTheSameSolution)
{
    // Plates at x = 0 and x = d; top and bottom tied as a periodic pair
    // instead of left free: the field is uniform either way.
    const double d = 1.0, V = 5.0;
    Problem pb(6, 4, d, 1.0);
    pb.set_dielectrics({1.0});
    pb.dirichlet(kLeft, V);
    pb.dirichlet(kRight, 0.0);
    for (fem2d_Point* p = pb.mesh->points->head; p; p = p->next) // plates own the corners
        if (p->x != 0.0 && p->x != d)
            p->reference = p->y == 0.0 ? kBottom : (p->y == 1.0 ? kTop : p->reference);
    auto* pair = new fem2d_MtchBndr;
    pair->set_name("pair");
    pair->set_master(new fem2d_MasterRef);
    pair->master->id = kBottom;
    pair->set_slave(new fem2d_SlaveRef);
    pair->slave->id = kTop;
    pair->set_sign(1.0);
    pb.sys.bndcd_list->add_matching(pair);
    testing::internal::CaptureStdout();
    pair->match_boundaries(pb.mesh.get());
    testing::internal::GetCapturedStdout();
    pb.run();
    EXPECT_LT(pb.max_error(pb.potential(), [&](double x, double) { return V * (1.0 - x / d); }),
              kNodalExact * V);
}

// The run files of ms_files::paired_halves as an electrostatic problem:
// the potentials v_left and v_right on the left and right sides, the
// bottom halves paired through the centre with sign.
std::string paired_halves_json(double v_left, double v_right, int sign)
{
    char text[1600];
    std::snprintf(text, sizeof text, R"({"title": "half model", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "vacuum", "id": 1, "eps_r": 1.0}]},
  "ProblemType": "es",
  "es": {"Problem Description": {"Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "left", "v_type": "scalar const", "value": %.17g}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "right", "v_type": "scalar const", "value": %.17g}},
      {"matching_boundary": {"name": "bottom", "master": 1, "slave": %d, "sign": %d}}]}}})",
                  v_left, v_right, ms_files::kBottomRight, sign);
    return text;
}

TEST(ElectroStatic, PairedHalvesWithFixedEndsAreExact)
{
    // Anti-periodic through the centre with +-V on the sides: the pair's
    // ends are fixed at opposite values and V(x) = -V x / W at every node
    // (W = 1 mm). Periodic with equal sides: V everywhere, the centre that
    // the pairing maps onto itself included.
    const double v = 10.0, w = 1e-3;
    const struct {
        const char* name;
        int sign;
        double v_right;
        std::function<double(double)> exact;
    } cases[] = {{"anti-periodic", -1, -v, [&](double x) { return -v * x / w; }},
                 {"periodic", 1, v, [&](double) { return v; }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ms_files::ReadProblem run(ms_files::paired_halves(8, 4),
                                  paired_halves_json(v, c.v_right, c.sign));
        fem2d_ElectroStatic es;
        testing::internal::CaptureStdout();
        EXPECT_EQ(es.fem2d_electrostatic(run.sys.get(), run.mesh.get(), 0), 0);
        testing::internal::GetCapturedStdout();
        const double* potential = run.sys->solution_list->first->nodal_values;
        for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
            EXPECT_NEAR(potential[p->id], c.exact(p->x), kNodalExact * v)
                << "(" << p->x << ", " << p->y << ")";
    }
}

TEST(ElectroStatic, ParametricRunChainsOneSolutionPerSample)
{
    // The left plate's potential is the swept parameter: 1, 2, 3 V.
    const double d = 1.0;
    Problem pb(4, 2, d, 0.5);
    pb.set_dielectrics({1.0});
    pb.dirichlet(kLeft, 0.0);
    pb.dirichlet(kRight, 0.0);
    auto* p = new fem_Param; // owned by the system
    p->set_name("V");
    const double samples[] = {1.0, 2.0, 3.0};
    p->sampling("table", samples, 3);
    p->is_bound = true;
    p->value_ptr = &pb.sys.bndcd_list->dirichlet_head->value_;
    pb.sys.parameters.push_back(p);
    fem2d_ElectroStatic es;
    testing::internal::CaptureStdout();
    EXPECT_EQ(es.parametric_analysis(&pb.sys, pb.mesh.get()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string separator = "---------------------------------\nSolving with parameters: \n";
    std::size_t separators = 0;
    for (std::size_t at = out.find(separator); at != std::string::npos;
         at = out.find(separator, at + 1))
        ++separators;
    EXPECT_EQ(separators, 3u);
    const fem2d_SolutionList& list = *pb.sys.solution_list;
    std::vector<const fem2d_Solution*> chain;
    for (const fem2d_Solution* s = list.first; s; s = s->next)
        chain.push_back(s);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(list.last, chain.back());
    EXPECT_FALSE(pb.sys.parameter_bound); // the caller's flag is back
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chain[i]->sample, i);
        const double V = samples[i];
        EXPECT_LT(pb.max_error(chain[i]->nodal_values,
                               [&](double x, double) { return V * (1.0 - x / d); }),
                  kNodalExact * V);
    }
}

// The sequence of the two paths, their files and the outer-boundary entry;
// the dual field is checked in DualFieldOfParallelPlates...
TEST(ElectroStatic, BothFormulationsRunPrimalThenDualOnce)
{
    const double d = 0.02, w = 0.05, V = 100.0;
    Problem pb(6, 4, d, w);
    pb.set_dielectrics({1.0});
    pb.dirichlet(kLeft, V);
    pb.dirichlet(kRight, 0.0);
    pb.sys.formulation = 2;
    ombrelix_test::WorkingFolder cwd(pb.folder.path()); // the link code's diagnostic mesh
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        pb.sys.use_direct_solver = true;
        pb.sys.solver_method = 0;
        pb.sys.max_iterations = 10000;
        pb.sys.tolerance = 1e-12;
        try {
            pb.run();
        } catch (const yExceptionBase& e) {
            FAIL() << e.type << " " << e.code << " " << e.message;
        }
        // The dual system is solved iteratively: the flag is cleared for it.
        EXPECT_FALSE(pb.sys.use_direct_solver);
        // One error-estimate file per path.
        int sol_files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(pb.folder.path()))
            sol_files += entry.path().extension() == ".sol";
        EXPECT_EQ(sol_files, 2);
        EXPECT_TRUE(std::filesystem::exists(pb.sys.dual_solution_name));
        int out_boundaries = 0;
        for (const fem2d_Neumann* n = pb.sys.bndcd_list->neumann_head; n; n = n->next)
            out_boundaries += n->name() && std::string(n->name()) == "out_boundary";
        EXPECT_EQ(out_boundaries, 1);
    }
}

TEST(ElectroStatic, DualFieldOfParallelPlatesCarriesThePlateChargeAndTheCapacitorEnergy)
{
    // Plates at x = 0 (V) and x = d (0). The uniform field D = eps V / d is
    // curl psi plus the link's flux tube, both exact in P1 here, so both
    // paths give 1/2 eps w V^2 / d and the link unknown is the plate charge
    // Q = eps V w / d per metre of depth. The sides are left without a
    // reference (the outer boundary), carry explicit Neumann entries, or lie
    // on panels that no entry names, as the problem reader leaves a free
    // side (the plates then on panels 1 and 3, where the out-boundary id
    // of two entries would fall).
    const double d = 0.02, w = 0.05, V = 100.0, eps_r = 2.0;
    const double energy = 0.5 * eps_r * kEps0 * w * V * V / d;
    const double charge = eps_r * kEps0 * V * w / d;
    const struct {
        const char* name;
        int plates[2]; // references of x = 0 and x = d
        int sides[2];  // of y = w and y = 0
        bool neumann;  // entries on the sides
    } layouts[] = {{"sides on the outer boundary", {1, 2}, {0, 0}, false},
                   {"Neumann entries on the sides", {1, 2}, {3, 4}, true},
                   {"sides on panels without an entry", {1, 3}, {2, 4}, false}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Problem pb(8, 6, d, w);
        pb.set_dielectrics({eps_r});
        for (fem2d_Edge* e = pb.mesh->edges->head; e; e = e->next) {
            const int side = e->reference;
            e->reference = side == kLeft     ? layout.plates[0]
                           : side == kRight  ? layout.plates[1]
                           : side == kTop    ? layout.sides[0]
                           : side == kBottom ? layout.sides[1]
                                             : 0;
        }
        for (fem2d_Point* p = pb.mesh->points->head; p; p = p->next)
            p->reference = 0;
        pb.dirichlet(layout.plates[0], V);
        pb.dirichlet(layout.plates[1], 0.0);
        if (layout.neumann)
            for (int id : layout.sides) {
                auto* n = new fem2d_Neumann;
                n->id = id;
                pb.sys.bndcd_list->add_neumann(n);
                ++pb.sys.bndcd_list->num_neumann;
            }
        ombrelix_test::WorkingFolder cwd(pb.folder.path()); // the link code's diagnostic mesh
        pb.sys.formulation = 0;
        pb.run();
        EXPECT_NEAR(pb.energy(), energy, 1e-9 * energy); // exact up to rounding
        pb.sys.formulation = 1;
        pb.sys.max_iterations = 10000;
        pb.sys.tolerance = 1e-12;
        pb.run();
        // The dual system is solved by CG to a relative residual of 1e-12.
        EXPECT_NEAR(pb.energy(), energy, 1e-8 * energy);
        int linked = 0;
        for (const fem2d_Edge* e = pb.mesh->edges->head; e; e = e->next)
            if (e->link_obj) {
                ++linked;
                // the cut carries +charge
                EXPECT_NEAR(e->link_obj->value, link_coefficients(*e->link_obj) * charge,
                            1e-8 * charge);
            }
        EXPECT_GT(linked, 0);
    }
}

TEST(ElectroStatic, WrongProblemTypeThrowsLogsAndAllocatesNothing)
{
    struct Logger : KOR::ILogger {
        void log(const char* line) override { lines.emplace_back(line); }
        std::vector<std::string> lines;
    } logger;
    Problem pb(2, 2, 1.0, 1.0);
    pb.set_dielectrics({1.0});
    pb.sys.problem_type = 11;
    pb.sys.logger = &logger;
    testing::internal::CaptureStdout();
    fem2d_ElectroStatic es;
    try {
        es.fem2d_electrostatic(&pb.sys, pb.mesh.get(), 0);
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.message, "Electrostatic solver: problem definition incompatible.");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Electrostatic solver: problem definition incompatible\n");
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0], "Electrostatic solver: problem definition incompatible.");
    EXPECT_EQ(pb.sys.solution_list->first->nodal_values, nullptr);
}

TEST(ElectroStatic, CancelAtEachCheckpointStopsWithoutOutputAndFreesTheSolve)
{
    // Checkpoints of a primal run: set-up (5), solving (10), after the
    // solve (90). The sanitizer run checks that nothing leaks.
    for (int cancel_at = 1; cancel_at <= 3; ++cancel_at) {
        SCOPED_TRACE(cancel_at);
        Problem pb(4, 2, 1.0, 0.5);
        pb.set_dielectrics({1.0});
        pb.dirichlet(kLeft, 1.0);
        pb.dirichlet(kRight, 0.0);
        NoContext context;
        Progress progress(cancel_at);
        pb.sys.context = &context;
        pb.sys.progress = &progress;
        fem2d_ElectroStatic es;
        testing::internal::CaptureStdout();
        es.fem2d_electrostatic(&pb.sys, pb.mesh.get(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(progress.queries, cancel_at);
        EXPECT_EQ(es.x, nullptr);
        for (const std::string& m : progress.messages)
            EXPECT_NE(m, "Post processing and registering solution ...");
        // Nothing mapped: the free points keep their zeroed allocation (the
        // plates get their values when the equations are set up).
        const double* u = pb.potential();
        for (const fem2d_Point* p = pb.mesh->points->head; p; p = p->next)
            if (p->x > 0.0 && p->x < 1.0) {
                EXPECT_EQ(u[p->id], 0.0) << p->id;
            }
    }
    // The dual path has the same three checkpoints; a cancel writes no
    // dual file.
    for (int cancel_at = 1; cancel_at <= 3; ++cancel_at) {
        SCOPED_TRACE(cancel_at);
        Problem pb(4, 2, 1.0, 0.5);
        pb.set_dielectrics({1.0});
        pb.dirichlet(kLeft, 1.0);
        pb.dirichlet(kRight, 0.0);
        pb.sys.formulation = 1;
        ombrelix_test::WorkingFolder cwd(pb.folder.path()); // the link code's diagnostic mesh
        NoContext context;
        Progress progress(cancel_at);
        pb.sys.context = &context;
        pb.sys.progress = &progress;
        fem2d_ElectroStatic es;
        testing::internal::CaptureStdout();
        es.fem2d_electrostatic(&pb.sys, pb.mesh.get(), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_GE(progress.queries, cancel_at); // the iterative solver asks as well
        EXPECT_EQ(es.x, nullptr);
        EXPECT_FALSE(std::filesystem::exists(pb.sys.dual_solution_name));
    }
    // Not cancelled: all three checkpoints pass and the run posts its results.
    Problem pb(4, 2, 1.0, 0.5);
    pb.set_dielectrics({1.0});
    pb.dirichlet(kLeft, 1.0);
    pb.dirichlet(kRight, 0.0);
    NoContext context;
    Progress progress(1000);
    pb.sys.context = &context;
    pb.sys.progress = &progress;
    pb.run();
    EXPECT_EQ(progress.positions, (std::vector<int>{5, 10, 90}));
    EXPECT_EQ(progress.messages.back(), "Post processing and registering solution ...");
}

namespace {

struct EsSolved {
    std::vector<double> potential; // by point id
    double energy = 0.0;
    std::string out;
};

// One of the rank test's problems solved through the entry.
enum class EsCase {
    kStack,
    kAxisymmetricStack,
    kFloating,
    kAntiPeriodic,
    kCharged,
    kAnisotropicStack
};

EsSolved solve_es_case(EsCase c)
{
    EsSolved r;
    if (c == EsCase::kAntiPeriodic || c == EsCase::kCharged) {
        ms_files::ReadProblem run(
            c == EsCase::kCharged ? ms_files::rectangle(6, 20, 10.0, 10.0,
                                                        [](double, double y) {
                                                            return std::fabs(y - 5.0) < 1.0 ? 2 : 1;
                                                        })
                                  : ms_files::paired_halves(8, 4),
            c == EsCase::kCharged ? ms_files::charged_layer_json("m", "ChargeDensity", 1e-11)
                                  : paired_halves_json(10.0, -10.0, -1));
        fem2d_ElectroStatic es;
        testing::internal::CaptureStdout();
        EXPECT_EQ(es.fem2d_electrostatic(run.sys.get(), run.mesh.get(), 0), 0);
        r.out = testing::internal::GetCapturedStdout();
        const double* v = run.sys->solution_list->first->nodal_values;
        r.potential.assign(v, v + run.mesh->points->count);
        for (fem2d_Domain* d = run.mesh->domains->head; d; d = static_cast<fem2d_Domain*>(d->next))
            r.energy += d->energy;
        return r;
    }
    Problem pb(10, 6, 1.0, 0.6);
    pb.set_dielectrics({1.0, 4.0}, [](double x, double) { return x < 0.4 ? 0 : 1; });
    pb.sys.axisymmetric = c == EsCase::kAxisymmetricStack;
    if (c == EsCase::kAnisotropicStack) {
        // Its number kept beside the tensor: the tensor weighs the field.
        fem_Material& m = *pb.materials[1];
        m.set_anisotropic();
        m.epsilon_tensor[0][0] = 6.0 * kEps0;
        m.epsilon_tensor[1][1] = 2.0 * kEps0;
        m.epsilon_tensor[2][2] = kEps0;
    }
    pb.dirichlet(kLeft, 10.0);
    pb.dirichlet(kRight, 0.0);
    if (c == EsCase::kFloating) {
        constexpr int kFloat = 9;
        tag_edges(
            *pb.mesh, [](double x, double) { return std::fabs(x - 0.6) < 1e-12; }, kFloat);
        pb.floating(kFloat);
    }
    r.out = pb.run();
    r.potential.assign(pb.potential(), pb.potential() + pb.mesh->points->count);
    r.energy = pb.energy();
    return r;
}

} // namespace

// The primal potential under mpirun: every rank assembles the point
// stiffness of its own triangles, rank 0 forming the right-hand side: two
// dielectrics, planar and axisymmetric, a floating conductor (one shared
// unknown), an anti-periodic pair (factors -1), a charged layer and an
// anisotropic dielectric (its tensor's metric weights). Each agrees with
// rank 0's road to 1e-10.
TEST(DistributedPasses, ElectrostaticPotentialGivesRankZerosAnswer)
{
    for (const EsCase c : {EsCase::kStack, EsCase::kAxisymmetricStack, EsCase::kFloating,
                           EsCase::kAntiPeriodic, EsCase::kCharged, EsCase::kAnisotropicStack}) {
        const int k = static_cast<int>(c);
        EsSolved spread, alone;
        if (!test_support::both_roads(
                1, [c] { return solve_es_case(c); }, spread, alone))
            continue;
        test_support::expect_spread_note(spread.out, alone.out, true);
        EXPECT_EQ(spread.potential.size(), alone.potential.size()) << k;
        EXPECT_LT(test_support::relative_difference(spread.potential, alone.potential), 1e-10) << k;
        EXPECT_GT(alone.energy, 0.0) << k;
        EXPECT_NEAR(spread.energy, alone.energy, 1e-10 * alone.energy) << k;
    }
}
