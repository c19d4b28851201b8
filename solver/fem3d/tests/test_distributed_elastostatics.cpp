// The 3-D elastostatic displacements every rank assembles for its own
// tetrahedra under mpirun: the ranks form the elastic stiffness and lift
// the fixed displacements, rank 0 forms the loads. A steel bar of 6 x 2 x 2
// bricks, 100 mm long, on rollers on three faces (x = 0, y = 0, z = 0)
// pulled by a traction or by a prescribed end displacement is in uniaxial
// stress: the displacement is linear, exact at the nodes. A bar clamped at
// one end under its weight, a traction and a total force besides checks
// the loads. The elastic transient's steps and the forced vibration run on
// the same bar, the static piezoelectricity on a plate poled through its
// thickness. Each case
// agrees with rank 0's road to 1e-10. Run under mpirun by CTest.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "spoilt_blocks.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_ElasticDynamicTransient.h"
#include "fem3d_ElasticStationary.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_ForcedVibration.h"
#include "fem3d_Piezo.h"
#include "fem3d_Piezo_Freq.h"
#include "fem3d_Piezo_tran.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"
#include "yException3D.h"
#include "yExceptionLib.h"

#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "formulations/distributed/distributed_solves.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kSteelModulus = 2.1e11; // Pa
constexpr double kSteelPoisson = 0.3;
constexpr double kElasticBar = 0.1; // m

struct ElasticRun {
    int status = -1;
    std::vector<double> u;       // three components a point, by point id (m)
    std::vector<double> records; // every record's point values
    std::vector<double> x, y, z; // by point id (m)
    std::string out;
    std::string refusal; // the message of a refused run
};

// The elastic transient's time points and material (the steel's when
// empty).
struct ElasticTime {
    double dt = 0.0;
    int steps = 0;
    std::string material;
    double frequency = 0.0;    // Hz: a forced vibration
    double phase = 0.0;        // of its sources, degrees (the problem text has none)
    bool force_domain = false; // the bar a force domain (a coupled stage solves only those)
};

// conditions and sources: the items of the problem's two lists; prepare
// (when set) sees the problem read before it is solved.
ElasticRun run_bar(const std::string& conditions, const std::string& sources, int n_conditions,
                   int n_sources, const ElasticTime& time = {},
                   const std::function<void(Fem3d_Sys&, Fem3d_Mesh&)>& prepare = {})
{
    const bool transient = time.steps > 0;
    const std::string code = transient ? "eldt" : time.frequency > 0.0 ? "fvbr" : "elst";
    std::ostringstream timing;
    timing.precision(17);
    if (transient)
        timing << R"(, "time": {"apply": true, "dt": )" << time.dt << R"(, "steps": )" << time.steps
               << R"(, "initial value": 0})";
    if (time.frequency > 0.0)
        timing << R"(, "Frequency": )" << time.frequency;
    const std::string material =
        time.material.empty()
            ? R"({"name": "steel", "id": 1, "YoungsModulus": 2.1e11, "PoissonsRatio": 0.3, "rho": 7800})"
            : time.material;
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_bar_prbmsh(base + ".prbmsh", 6, 2, 2, 100.0, 20.0, 20.0);
    std::ofstream(base + ".json")
        << R"({"title": "bar", "Unit": "mm", "ProblemType": ")" << code << R"(",)"
        << (transient ? R"("TimeDependent": true,)" : "") << R"(
  "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": )"
        << (time.force_domain ? "true" : "false") << R"(, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [)"
        << material << R"(]},
  ")" << code
        << R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"})"
        << timing.str() << R"(}},
    "Boundary Condition": {"num": )"
        << n_conditions << R"(, "items": [)" << conditions << R"(]},
    "Source": {"num": )"
        << n_sources << R"(, "items": [)" << sources << "]}}}";
    Fem3d_Sys sys(0);
    Fem3d_Mesh mesh;
    ElasticRun r;
    testing::internal::CaptureStdout();
    voluna_test::read_problem(base, sys, mesh);
    for (fem_Source* source :
         sys.source_list ? sys.source_list->sources : std::vector<fem_Source*>{})
        source->phase_deg = time.phase;
    if (prepare)
        prepare(sys, mesh);
    try {
        if (transient)
            r.status = fem3d_ElasticDynamicTransient().fem3d_elastic_transient(&sys, &mesh);
        else if (code == "fvbr")
            r.status = fem3d_ForcedVibration().fem3d_forced_vibration(&sys, &mesh);
        else
            r.status = fem3d_ElasticStationary().fem3d_elastic_stationary(&sys, &mesh);
    } catch (const yException3D& e) {
        r.out = testing::internal::GetCapturedStdout();
        r.refusal = e.message;
        sys.is_coupled = false;
        return r;
    }
    r.out = testing::internal::GetCapturedStdout();
    sys.is_coupled = false; // a coupled system leaves its materials to the chain
    const fem3d_PointList& points = *mesh.points;
    const int stride = fem3d_Point::get_max_num_dof();
    r.u.assign(3 * static_cast<std::size_t>(points.count), 0.0);
    r.x = r.y = r.z = std::vector<double>(static_cast<std::size_t>(points.count), 0.0);
    for (const fem3d_Point* p = points.head; p; p = p->next) {
        const auto id = static_cast<std::size_t>(p->id);
        for (int c = 0; c < 3 && points.solution; ++c)
            r.u.at(3 * id + c) = points.solution[stride * p->id + c];
        r.x.at(id) = p->x * mesh.scaling_factor;
        r.y.at(id) = p->y * mesh.scaling_factor;
        r.z.at(id) = p->z * mesh.scaling_factor;
    }
    if (code == "fvbr" && points.solution2) // the quadrature part, after the in-phase one in u
        r.records.assign(points.solution2,
                         points.solution2 + static_cast<std::ptrdiff_t>(stride) * points.count);
    for (const fem3d_Solution* record = sys.solution_list->head; record && code != "fvbr";
         record = record->next)
        if (record->nodal)
            r.records.insert(r.records.end(), record->nodal,
                             record->nodal + static_cast<std::ptrdiff_t>(stride) * points.count);
    return r;
}

std::string roller(int face, const char* component, double value = 0.0)
{
    return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(face) +
           R"(, "name": "r)" + std::to_string(face) + R"(", "v_type": "scalar const", ")" +
           component + R"(": )" + std::to_string(value) + "}}";
}

// The bar on rollers on x = 0, y = 0 and z = 0; clamped on x = 0; 1 MPa
// pulling its end x = 100 mm; a soft material (c = 1000 m/s).
std::string rollers()
{
    return roller(1, "x") + ", " + roller(3, "y") + ", " + roller(5, "z");
}

constexpr const char* kClamp =
    R"({"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "c", "v_type": "scalar const",
    "x": 0.0, "y": 0.0, "z": 0.0}})";
constexpr const char* kEndTraction = R"({"SurfaceTraction": {"name": "t", "value": [1e6, 0, 0],
    "v_type": "vector const", "geo_type": "p", "geo_id": 2}})";
constexpr const char* kSoftMaterial =
    R"({"name": "soft", "id": 1, "YoungsModulus": 1e9, "PoissonsRatio": 0.3, "rho": 1000})";

// A coupled stage's point forces: the consistent load of a traction of
// stress pulling the end x = 100 mm along x (A / 3 of each end facet on its
// corners), as a magnetic stage leaves its forces on the points: the
// co-energy's derivatives along the points' mesh coordinates, N times the
// length scale.
void end_point_forces(Fem3d_Sys& sys, Fem3d_Mesh& mesh, double stress)
{
    sys.is_coupled = true;
    mesh.require_facets(); // none referenced: the read kept none
    const double L = mesh.scaling_factor;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        for (int f = 0; f < el->n_facets; ++f) {
            fem3d_Facet* facet = el->facets[f];
            if (!facet || std::any_of(facet->points, facet->points + 3, [L](const fem3d_Point* p) {
                    return std::fabs(p->x * L - kElasticBar) > 1e-12;
                }))
                continue;
            for (int a = 0; a < 3; ++a)
                facet->points[a]->force[0] += stress * facet->area() * L * L / 3.0 * L;
        }
}

} // namespace

TEST(DistributedSolves, ElastostaticDisplacementsOfEveryRankGiveRankZerosAnswer)
{
    const double stress = 1e6;   // Pa
    const double stretch = 1e-5; // m at x = 100 mm
    const double strain_pulled = stress / kSteelModulus;
    const struct {
        const char* name;
        std::string conditions, sources;
        int n_conditions, n_sources;
        double strain;             // the uniaxial strain along x (0: no closed form)
        bool point_forces = false; // pulled by a coupled stage's forces on the end's points
    } cases[] = {
        {"rollers and a traction", rollers(), kEndTraction, 3, 1, strain_pulled},
        // The end's prescribed displacement is lifted by the ranks' kernels.
        {"rollers and a prescribed end", rollers() + ", " + roller(2, "x", stretch), "", 4, 0,
         stretch / kElasticBar},
        {"clamped under its weight, a traction and a total force", kClamp,
         R"({"Acceleration": {"name": "g", "value": [0, 0, -9.81], "v_type": "vector const", "geo_type": "d",
             "geo_id": 1}}, {"SurfaceTraction": {"name": "t", "value": [2e6, 0, -1e6], "v_type": "vector const",
             "geo_type": "p", "geo_id": 2}}, {"TotalForce": {"name": "f", "value": [0, 50, 0],
             "v_type": "vector const", "geo_type": "p", "geo_id": 6}})",
         1, 3, 0.0},
        // A magneto-mechanical chain's elastic stage: the forces formed by rank 0.
        {"rollers and a coupled stage's point forces", rollers(), "", 3, 0, strain_pulled, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElasticRun spread, alone;
        if (!test_support::both_roads(
                1,
                [&] {
                    ElasticTime settings;
                    settings.force_domain = c.point_forces;
                    return run_bar(c.conditions, c.sources, c.n_conditions, c.n_sources, settings,
                                   [&](Fem3d_Sys& sys, Fem3d_Mesh& mesh) {
                                       if (c.point_forces)
                                           end_point_forces(sys, mesh, stress);
                                   });
                },
                spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_EQ(spread.u.size(), alone.u.size());
        ASSERT_FALSE(alone.u.empty());
        EXPECT_GT(*std::max_element(alone.u.begin(), alone.u.end()), 0.0);
        EXPECT_LT(test_support::relative_difference(spread.u, alone.u), 1e-10);
        if (c.strain == 0.0)
            continue;
        // Uniaxial stress: u = eps (x, -nu y, -nu z).
        const double scale = c.strain * kElasticBar;
        for (std::size_t i = 0; i < spread.x.size(); ++i) {
            EXPECT_NEAR(spread.u[3 * i], c.strain * spread.x[i], 1e-9 * scale) << i;
            EXPECT_NEAR(spread.u[3 * i + 1], -kSteelPoisson * c.strain * spread.y[i], 1e-9 * scale)
                << i;
            EXPECT_NEAR(spread.u[3 * i + 2], -kSteelPoisson * c.strain * spread.z[i], 1e-9 * scale)
                << i;
        }
    }
}

// The elastic transient: the static start K u0 = F and the Newmark steps
// under sin(2 pi t) F, every record against rank 0's. The steel bar on
// rollers starts from its uniaxial closed form; a soft bar (c = 1000 m/s,
// its first period 0.4 ms) clamped, its far end held 10 um aside, vibrates
// through ten steps of 20 us.
TEST(DistributedSolves, ElasticTransientStepsOfEveryRankGiveRankZerosAnswer)
{
    const struct {
        const char* name;
        std::string conditions;
        int n_conditions;
        ElasticTime time;
        bool uniaxial_start;
    } cases[] = {
        {"steel on rollers", rollers(), 3, {0.01, 4, ""}, true},
        {"a soft bar clamped",
         std::string(kClamp) + ", " + roller(2, "y", 1e-5),
         2,
         {2e-5, 10, kSoftMaterial},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElasticRun spread, alone;
        if (!test_support::both_roads(
                1, [&] { return run_bar(c.conditions, kEndTraction, c.n_conditions, 1, c.time); },
                spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_EQ(spread.records.size(), alone.records.size());
        const std::size_t stride = static_cast<std::size_t>(fem3d_Point::get_max_num_dof());
        const std::size_t record = stride * spread.x.size();
        ASSERT_EQ(spread.records.size(), record * static_cast<std::size_t>(c.time.steps + 1));
        EXPECT_LT(test_support::relative_difference(spread.records, alone.records), 1e-10);
        // The records change from step to step.
        EXPECT_GT(
            test_support::relative_difference(
                std::vector<double>(spread.records.end() - static_cast<std::ptrdiff_t>(record),
                                    spread.records.end()),
                std::vector<double>(spread.records.begin(),
                                    spread.records.begin() + static_cast<std::ptrdiff_t>(record))),
            1e-3);
        if (!c.uniaxial_start)
            continue;
        const double strain = 1e6 / kSteelModulus, scale = strain * kElasticBar;
        for (std::size_t i = 0; i < spread.x.size(); ++i) {
            EXPECT_NEAR(spread.records[stride * i], strain * spread.x[i], 1e-9 * scale) << i;
            EXPECT_NEAR(spread.records[stride * i + 1], -kSteelPoisson * strain * spread.y[i],
                        1e-9 * scale)
                << i;
        }
    }
}

// The forced vibration: K - omega^2 M factorised once for the in-phase and
// quadrature loads. A traction at 30 degrees on the bar on rollers at 1 %
// of its first axial frequency (c / (4 L) = 13 kHz) is nearly static: the
// in-phase part is cos 30 of the uniaxial closed form within 1e-3; the
// clamped soft bar at 1.5 kHz, past its first resonance, is not.
TEST(DistributedSolves, ForcedVibrationOfEveryRankGivesRankZerosAnswer)
{
    const struct {
        const char* name;
        std::string conditions;
        int n_conditions;
        ElasticTime time;
        bool quasi_static;
    } cases[] = {
        {"steel on rollers", rollers(), 3, {0.0, 0, "", 130.0, 30.0}, true},
        {"a soft bar clamped", kClamp, 1, {0.0, 0, kSoftMaterial, 1500.0, 30.0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElasticRun spread, alone;
        if (!test_support::both_roads(
                1, [&] { return run_bar(c.conditions, kEndTraction, c.n_conditions, 1, c.time); },
                spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_FALSE(alone.records.empty());
        EXPECT_GT(*std::max_element(alone.records.begin(), alone.records.end()),
                  0.0); // a quadrature part
        EXPECT_LT(test_support::relative_difference(spread.u, alone.u), 1e-10);
        EXPECT_LT(test_support::relative_difference(spread.records, alone.records), 1e-10);
        if (!c.quasi_static)
            continue;
        const double strain = 1e6 / kSteelModulus * std::cos(std::numbers::pi / 6.0);
        for (std::size_t i = 0; i < spread.x.size(); ++i)
            EXPECT_NEAR(spread.u[3 * i], strain * spread.x[i], 1e-3 * strain * kElasticBar) << i;
    }
}

// The elastic steps' kernel on the rank that holds the reference
// tetrahedron (unknowns 0 to 11, an isotropic elasticity, the density's
// coefficient 24, so that each corner's mass row sums to 1): a rigid
// translation has no stiffness, and M times it is 1 on its component of
// every corner; a uniform stretch gives the corners V sigma grad l_i; a
// pass or a block that does not fit fails every rank's assembly with the
// reason.
TEST(DistributedSolves, ElasticStepKernelFormsItsMassAndRefusesBadInput)
{
    constexpr int kOrder = 12;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const auto tetrahedron = [] {
        fem_ElementBlock b;
        for (int k = 0; k < kOrder; ++k)
            b.ints.push_back(k);
        b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}; // the corners
        b.reals.insert(b.reals.end(), 12, 0.0);         // the fixed displacements
        const double lambda = 1.0, mu = 0.5;            // Lame's constants
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                b.reals.push_back((i < 3 && j < 3 ? lambda : 0.0) +
                                  (i == j ? (i < 3 ? 2.0 : 1.0) * mu : 0.0));
        b.reals.push_back(24.0);
        return b;
    };
    voluna_test::expect_refusals(
        voluna::detail::kElasticStepKernel, kOrder, tetrahedron(),
        {
            {"one pass value", 99, 0.0, {1.0}, "three finite pass values"},
            {"a density not finite", 60, std::nan(""), {1.0, 1.0, 0.0}, "density"},
            {"an elasticity not finite", 30, std::nan(""), {1.0, 1.0, 0.0}, "elasticity"},
            {"a flat tetrahedron", 11, 0.0, {1.0, 1.0, 0.0}, "flat"},
        });
    fem_DistributedSystem sound(voluna::detail::kElasticStepKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(tetrahedron()));
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        std::vector<double> x(kOrder, 0.0), stiffness(kOrder), mass(kOrder);
        for (int k = 0; k < 4; ++k)
            x[3 * k + c] = 1.0;
        sound.assemble_vectors({1.0, 0.0, 0.0}, x.data(), nullptr, stiffness.data());
        sound.assemble_vectors({0.0, 1.0, 0.0}, x.data(), nullptr, mass.data());
        for (int i = 0; i < kOrder; ++i) {
            EXPECT_NEAR(stiffness[i], 0.0, 1e-14) << i;
            EXPECT_NEAR(mass[i], i % 3 == c ? 1.0 : 0.0, 1e-14) << i;
        }
    }
    // u = (x, 0, 0), the stress diag(lambda + 2 mu, lambda, lambda) =
    // diag(2, 1, 1): corner i takes V sigma grad l_i, V = 1/6.
    std::vector<double> x(kOrder, 0.0), force(kOrder);
    x[3] = 1.0; // corner 1, at x = 1
    sound.assemble_vectors({1.0, 0.0, 0.0}, x.data(), nullptr, force.data());
    const double sixth = 1.0 / 6.0;
    const std::vector<double> expected = {-2 * sixth, -sixth, -sixth, 2 * sixth, 0, 0,
                                          0,          sixth,  0,      0,         0, sixth};
    for (int i = 0; i < kOrder; ++i)
        EXPECT_NEAR(force[i], expected[i], 1e-14) << i;
}

namespace {

// The piezoelectric plate (4 x 4 x 2 bricks over 1 x 1 x 0.1 mm) on
// sliding supports at x = 0, y = 0 and z = 0, its bottom grounded and its
// top held at top (its items), solved by the static piezoelectric run: the
// four values of every point by id and the run's output.
struct PiezoRun {
    int status = -1;
    std::vector<double> values, z; // four values a point; z in m
    std::vector<double> records;   // every record's point values
    std::string out;
    std::string refusal; // the message of a refused run
};

// frequency >= 0: the harmonic form ("pzef"); steps > 0: the transient one
// ("pzed", steps of 1 us); else the static one.
// sliding_x false: no support at x = 0.
PiezoRun run_piezo_plate(const std::string& top, const std::string& sources, int n_sources,
                         double frequency = -1.0, int steps = 0, bool sliding_x = true)
{
    const bool harmonic = frequency >= 0.0, transient = steps > 0;
    const std::string code = harmonic ? "pzef" : transient ? "pzed" : "pzes";
    std::ostringstream extra;
    extra.precision(17);
    if (harmonic)
        extra << R"(, "Frequency": )" << frequency;
    if (transient)
        extra << R"(, "time": {"apply": true, "dt": 1e-6, "steps": )" << steps
              << R"(, "initial value": 0})";
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_bar_prbmsh(base + ".prbmsh", 4, 4, 2, 1.0, 1.0, 0.1);
    const auto side = [](int face, const std::string& components) {
        return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(face) +
               R"(, "name": "s)" + std::to_string(face) + R"(", "v_type": "scalar const", )" +
               components + "}}";
    };
    std::ofstream(base + ".json")
        << R"({"title": "plate", "Unit": "mm", "ProblemType": ")" << code << R"(",)"
        << (transient ? R"("TimeDependent": true,)" : "") << R"(
  "Domain": {"num": 1, "items": [{"id": 1, "name": "plate", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "ceramic", "id": 1, "YoungsModulus": 1e11, "PoissonsRatio": 0.3, "rho": 7500}]},
  ")" << code
        << R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"})"
        << extra.str() << R"(}},
    "Boundary Condition": {"num": )"
        << (sliding_x ? 4 : 3) << R"(, "items": [)"
        << (sliding_x ? side(1, R"("x": 0.0)") + ", " : "") << side(3, R"("y": 0.0)") << ", "
        << side(5, R"("z": 0.0, "e": 0.0)") << ", " << side(6, top) << R"(]},
    "Source": {"num": )"
        << n_sources << R"(, "items": [)" << sources << "]}}}";
    Fem3d_Sys sys(0);
    Fem3d_Mesh mesh;
    PiezoRun r;
    testing::internal::CaptureStdout();
    voluna_test::read_problem(base, sys, mesh);
    try {
        if (transient)
            r.status = fem3d_Piezo_tran().fem3d_piezo_tran(&sys, &mesh);
        else
            r.status = harmonic ? fem3d_Piezo_Freq().fem3d_piezo_freq(&sys, &mesh)
                                : fem3d_Piezo().fem3d_piezo_stationary(&sys, &mesh);
    } catch (const yException3D& e) {
        r.out = testing::internal::GetCapturedStdout();
        r.refusal = e.message;
        return r;
    }
    r.out = testing::internal::GetCapturedStdout();
    const fem3d_PointList& points = *mesh.points;
    const int stride = fem3d_Point::get_max_num_dof();
    r.values.assign(4 * static_cast<std::size_t>(points.count), 0.0);
    r.z.assign(static_cast<std::size_t>(points.count), 0.0);
    for (const fem3d_Point* p = points.head; p; p = p->next) {
        for (int c = 0; c < 4 && points.solution; ++c)
            r.values.at(4 * static_cast<std::size_t>(p->id) + c) =
                points.solution[stride * p->id + c];
        r.z.at(static_cast<std::size_t>(p->id)) = p->z * mesh.scaling_factor;
    }
    for (const fem3d_Solution* record = sys.solution_list->head; record && transient;
         record = record->next)
        if (record->nodal)
            r.records.insert(r.records.end(), record->nodal,
                             record->nodal + static_cast<std::ptrdiff_t>(stride) * points.count);
    return r;
}

} // namespace

// The static piezoelectricity under mpirun: every rank forms its
// tetrahedra's elastic, coupling and potential blocks with their fixed
// values' lift, rank 0 the tractions. A voltage across the plate gives the
// potential V z / t and the thickness strain -e V / (E t) exactly at the
// nodes; the pressed plate's traction and an open top check the loads;
// the harmonic form at half the plate's lowest mode (near 2 MHz) the mass,
// the transient form's records its Newmark steps.
// Each agrees with rank 0's road to 1e-10.
TEST(DistributedSolves, PiezoelectricPlateOfEveryRankGivesRankZerosAnswer)
{
    constexpr double kVolts = 100.0, kThickness = 1e-4, kCoupling = 155.0, kModulus = 1e11;
    const struct {
        const char* name;
        std::string top, sources;
        int n_sources;
        bool voltage;
        double frequency = -1.0; // the harmonic form's (Hz), else the static one
        int steps = 0;           // the transient form's
    } cases[] = {
        {"a voltage across the plate", R"("e": 100.0)", "", 0, true},
        {"a traction on an open top", R"("y": 0.0)",
         R"({"SurfaceTraction": {"name": "load", "value": [0, 0, -1e6], "v_type": "vector const", "geo_type": "p",
             "geo_id": 6}})",
         1, false},
        {"the harmonic form at 1 MHz", R"("e": 100.0)", "", 0, false, 1e6},
        {"the transient form, ten steps", R"("e": 100.0)", "", 0, false, -1.0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PiezoRun spread, alone;
        if (!test_support::both_roads(
                1,
                [&] {
                    return run_piezo_plate(c.top, c.sources, c.n_sources, c.frequency, c.steps);
                },
                spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_EQ(spread.values.size(), alone.values.size());
        EXPECT_GT(*std::max_element(alone.values.begin(), alone.values.end()), 0.0);
        EXPECT_LT(test_support::relative_difference(spread.values, alone.values), 1e-10);
        ASSERT_EQ(spread.records.size(), alone.records.size());
        if (c.steps > 0) {
            ASSERT_GT(alone.records.size(), spread.values.size());
            EXPECT_LT(test_support::relative_difference(spread.records, alone.records), 1e-10);
        }
        if (!c.voltage)
            continue;
        const double eps = -kCoupling * kVolts / (kModulus * kThickness);
        for (std::size_t i = 0; i < spread.z.size(); ++i) {
            EXPECT_NEAR(spread.values[4 * i + 2], eps * spread.z[i],
                        1e-9 * std::fabs(eps) * kThickness)
                << i;
            EXPECT_NEAR(spread.values[4 * i + 3], kVolts * spread.z[i] / kThickness, 1e-9 * kVolts)
                << i;
        }
    }
}

// The elastic transient of the bar without supports: at rest it starts at
// rest and stays there; pressed on its end, its static start has no
// solution, and both roads refuse it before a solve (a drift of 7e7 m came
// out).
TEST(DistributedSolves, ElasticTransientOfAFreeBarStartsAtRestOrIsRefused)
{
    ElasticTime time;
    time.dt = 1e-5;
    time.steps = 3;
    const std::string press =
        R"({"SurfaceTraction": {"name": "load", "value": [0, 0, -1e6], "v_type": "vector const",
        "geo_type": "p", "geo_id": 2}})";
    ElasticRun rest_spread, rest_alone, pressed_spread, pressed_alone;
    const bool rest = test_support::both_roads(
        1, [&] { return run_bar("", "", 0, 0, time); }, rest_spread, rest_alone);
    const bool pressed = test_support::both_roads(
        1, [&] { return run_bar("", press, 0, 1, time); }, pressed_spread, pressed_alone);
    if (!rest || !pressed)
        return;
    for (const ElasticRun* r : {&rest_spread, &rest_alone}) {
        EXPECT_EQ(r->refusal, "") << r->out;
        EXPECT_EQ(r->status, 0) << r->out;
        ASSERT_FALSE(r->u.empty());
        EXPECT_EQ(*std::max_element(r->u.begin(), r->u.end()), 0.0);
        EXPECT_EQ(*std::min_element(r->u.begin(), r->u.end()), 0.0);
    }
    for (const ElasticRun* r : {&pressed_spread, &pressed_alone})
        EXPECT_EQ(
            r->refusal,
            "Elastic transient solver: the solid of domain 1 is not held: its fixed displacements "
            "leave 6 of its 6 rigid motions free")
            << r->out;
}

// The static piezoelectric plate without its support at x = 0 slides
// along x: both roads refuse it before a solve, naming the free motion.
// Its harmonic form is solved: at 1 kHz, far below the plate's first
// resonance, the mass term makes K - omega^2 M regular on the free motion.
TEST(DistributedSolves, PiezoelectricPlateItsSupportsDoNotHoldIsRefused)
{
    PiezoRun spread, alone, harmonic_spread, harmonic_alone;
    const bool refused = test_support::both_roads(
        1, [&] { return run_piezo_plate(R"("e": 100.0)", "", 0, -1.0, 0, false); }, spread, alone);
    const bool solved = test_support::both_roads(
        1, [&] { return run_piezo_plate(R"("e": 100.0)", "", 0, 1000.0, 0, false); },
        harmonic_spread, harmonic_alone);
    if (!refused || !solved)
        return;
    for (const PiezoRun* r : {&spread, &alone}) {
        EXPECT_EQ(r->refusal, "Piezoelectric solver: the solid of domain 1 is not held: its fixed "
                              "displacements leave 1 "
                              "of its 6 rigid motions free")
            << r->out;
        EXPECT_TRUE(r->values.empty());
    }
    for (const PiezoRun* r : {&harmonic_spread, &harmonic_alone}) {
        EXPECT_EQ(r->refusal, "") << r->out;
        EXPECT_EQ(r->status, 0) << r->out;
        EXPECT_FALSE(r->values.empty()) << r->out;
    }
}

namespace {

// The piezoelectric block of the reference tetrahedron (unknowns 0 to 15,
// no elasticity, L = 1): only the model's potential and coupling blocks.
fem_ElementBlock piezo_tetrahedron()
{
    fem_ElementBlock b;
    for (int i = 0; i < 16; ++i)
        b.ints.push_back(i);
    b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}; // the corners
    b.reals.insert(b.reals.end(), 16, 0.0);         // fixed values
    b.reals.insert(b.reals.end(), 36, 0.0);         // elasticity (reals 28 to 63)
    b.reals.push_back(1.0);                         // L (real 64)
    return b;
}

} // namespace

// The piezoelectric kernel on the rank that holds the one tetrahedron: the
// potential of corner 0 (gradient (-1, -1, -1), volume 1/6) couples to the
// z displacements by 155 / 6 b_iz b_0z and to itself by -9 / 6 * 3; an
// elasticity or length scale that is not finite, a length scale of 0 and
// a flat tetrahedron fail every rank's assembly with the reason.
TEST(DistributedSolves, PiezoKernelFormsItsBlocksAndRefusesBadInput)
{
    constexpr int kOrder = 16;
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    voluna_test::expect_refusals(
        voluna::detail::kPiezoKernel, kOrder, piezo_tetrahedron(),
        {
            {"an elasticity not finite", 30, std::nan(""), {}, "elasticity"},
            {"a length scale of 0", 64, 0.0, {}, "length scale"},
            {"a length scale not finite", 64, std::nan(""), {}, "length scale"},
            {"a flat tetrahedron", 11, 0.0, {}, "flat"},
        });
    fem_DistributedSystem sound(voluna::detail::kPiezoKernel, kOrder, true, false, false,
                                voluna_test::held_by_last(piezo_tetrahedron()));
    std::vector<double> x(kOrder, 0.0), product(kOrder);
    x[12] = 1.0;
    sound.assemble_vectors({}, x.data(), nullptr, product.data());
    std::vector<double> expected(kOrder, 0.0);
    const double bz[4] = {-1.0, 0.0, 0.0, 1.0};
    for (int i = 0; i < 4; ++i)
        expected[3 * i + 2] = 155.0 / 6.0 * bz[i] * bz[0];
    const double b[4][3] = {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 4; ++i)
        expected[12 + i] = -9.0 / 6.0 * (b[i][0] * b[0][0] + b[i][1] * b[0][1] + b[i][2] * b[0][2]);
    for (int i = 0; i < kOrder; ++i)
        EXPECT_NEAR(product[i], expected[i], 1e-12) << i;
}
